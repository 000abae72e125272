#pragma once

// Fakes of a call, its desktop media session control and the endpoint's
// media controls, recording what the device-side classes ask of them.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MediaEngineLib/ISWEPHandler.h"
#include "endpoint/IEndpointCall.h"
#include "endpoint/IMediaControls.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/medialib/AreaCaptureData.h"
#include "zor/medialib/VideoTarget.h"
#include "zor/sip/Call.h"
#include "zor/sip/PointCall.h"
#include "zor/t140/TextManager.h"

namespace zor::mediaengine::test {

// Keeps every tone, mute request and video target in order, so a test can check repeats as well as
// the last value.
class FakeSWEPHandler : public ISWEPHandler {
public:
    void SendDTMFTone(zor::medialib::DTMFTone tone, bool flag) override {
        tones.emplace_back(tone, flag);
    }
    // Mutes, records, then echoes the state like the real handler.
    void SetAudioInputMute(bool mute) override {
        // The order matters: `muted` holds the new value before the signal is raised, so a
        // listener that reads the field sees the state it is told about. Asking for the same state
        // twice records and signals twice.
        muteRequests.push_back(mute);
        muted = mute;
        audio_input_mute_changed(muted);
    }
    void set_video_target(const VideoTarget& target) override { mainTargets.push_back(target); }
    void set_presentation_video_target(const VideoTarget& target) override {
        presentationTargets.push_back(target);
    }
    // Set dualVideo to false to play a machine that is too weak for a second video.
    bool IsEnoughResourcesForDualVideo() const override { return dualVideo; }

    std::vector<std::pair<zor::medialib::DTMFTone, bool>> tones;
    std::vector<bool> muteRequests;
    bool muted = false;
    std::vector<VideoTarget> mainTargets;
    std::vector<VideoTarget> presentationTargets;
    bool dualVideo = true;
};

// Another kind of hardware handler (not the desktop one).
class FakeOtherHandler : public IHardwareHandler {
public:
    void SendDTMFTone(zor::medialib::DTMFTone, bool) override {}
};

// A call whose state changes only when the test changes it. Answer, Hold, Resume and Hangup note
// the request and report success but leave `state` alone, so the test decides when, and whether,
// the call follows.
class FakeEndpointCall : public endpoint::IEndpointCall {
public:
    struct PresentationChange {
        KDPresentationState state;
        KDPresentationReasonCode reason;
    };

    explicit FakeEndpointCall(zor::sip::KDCallState initial = zor::sip::IDLE) : state(initial) {}

    zor::sip::KDCallState GetState() const override { return state; }
    zor::sip::KDCallMode GetMode() const override { return mode; }
    // Only ESTABLISHED counts; in any other state, the initial IDLE included, this is false.
    bool isCallFullyEstablished() const override { return state == zor::sip::ESTABLISHED; }
    bool Hangup() override {
        ++hangups;
        return true;
    }
    bool Answer() override {
        ++answers;
        return true;
    }
    bool Resume() override {
        ++resumes;
        return true;
    }
    bool Hold(zor::sip::KDCallState next) override {
        // Records the state asked for without entering it. To complete the hold, a test calls
        // MoveTo with that state.
        holds.push_back(next);
        return true;
    }
    // The handler and the window holder are plain pointers the fake does not own; the test keeps
    // them alive as long as the call may hand them out. Both are null until set.
    IHardwareHandler* GetHardwareHandler() const override { return handler; }
    endpoint::VideoWindowHolder* GetVideoWindowHolder() const override { return holder; }
    bool HasMediaSession() const override { return mediaSession; }
    bool HasPresentationMediaControl() const override { return presentationControl; }
    bool StartOutgoingPresentation(bool over_main_video) override {
        // The request is recorded even when startResult makes it fail. No state change is reported
        // from here, so presentationChanges holds just what the code under test reported.
        presentationStarts.push_back(over_main_video);
        return startResult;
    }
    void OnOutgoingPresentationStateChanged(KDPresentationState s,
                                            KDPresentationReasonCode reason) override {
        presentationChanges.push_back({s, reason});
    }

    std::shared_ptr<FilterGraphs::MediaChannelHolder> GetMediaChannelHolder() const override {
        return channelHolder;
    }
    zor::sip::SIPSubType GetSipSubType() const override { return subType; }
    int GetSipCompatibilityMode() const override { return compatibilityMode; }
    void OnNewHardwareState() override { ++hardwareStateReports; }
    void StopOutgoingPresentation() override { ++presentationStops; }

    // Moves to `next` and raises the state signal (previous, next).
    void MoveTo(zor::sip::KDCallState next) {
        // The old state is kept first because the signal carries both. `state` is already the new
        // one when listeners run, so GetState agrees with the signal's last argument. Moving to
        // the current state still raises the signal.
        const auto previous = state;
        state = next;
        call_state_signal(this, previous, next);
    }

    zor::sip::KDCallState state;
    zor::sip::KDCallMode mode = zor::sip::KDCallMode_Active;
    IHardwareHandler* handler = nullptr;
    endpoint::VideoWindowHolder* holder = nullptr;
    // The defaults describe a call with media and presentation control whose presentation starts
    // succeed; a test clears one flag to reach a refusal path.
    bool mediaSession = true;
    bool presentationControl = true;
    bool startResult = true;
    int hangups = 0;
    int answers = 0;
    int resumes = 0;
    std::vector<zor::sip::KDCallState> holds;
    std::vector<bool> presentationStarts;
    std::vector<PresentationChange> presentationChanges;
    std::shared_ptr<FilterGraphs::MediaChannelHolder> channelHolder;
    zor::sip::SIPSubType subType = zor::sip::SIP_STANDARD;
    int compatibilityMode = 0;
    int hardwareStateReports = 0;
    int presentationStops = 0;

    std::shared_ptr<endpoint::Session> getMediaSession() const override { return session; }
    std::shared_ptr<zor::net::IOChannelDispatcher> GetNetworkDispatcher() const override {
        return networkDispatcher;
    }
    bool isTollanPresentationPeer() const override { return tollanPeer; }
    std::shared_ptr<endpoint::Session> session;
    std::shared_ptr<zor::net::IOChannelDispatcher> networkDispatcher;
    bool tollanPeer = false;
    zor::sip::KDCallMode GetPreviousMode() const override { return previousMode; }
    // Independent of `mode`: changing the mode does not update it, so a test that needs a mode
    // transition sets both.
    zor::sip::KDCallMode previousMode = zor::sip::KDCallMode_Invalid;

    void RequestFullIntraframeRefresh() override {
        // The count goes up before the callback runs, so a callback that reads it on the first
        // request sees 1. An empty function is skipped, since calling one would throw.
        ++intraframeRefreshRequests;
        if (onIntraframeRefresh) {
            onIntraframeRefresh();
        }
    }
    // Runs at each refresh request (after the count), when set.
    std::function<void()> onIntraframeRefresh;
    void OnUpdatedStatistics(const zor::medialib::CombinedStatistics&,
                             std::shared_ptr<EndpointObject::MediaInfo> info) override {
        // The statistics themselves are dropped. Only the latest media info is kept, replacing the
        // one before, and it becomes null when null was passed.
        ++statisticsUpdates;
        lastMediaInfo = std::move(info);
    }
    void OnUpdatedFECCState() override { ++feccStateUpdates; }
    int intraframeRefreshRequests = 0;
    int statisticsUpdates = 0;
    int feccStateUpdates = 0;
    std::shared_ptr<EndpointObject::MediaInfo> lastMediaInfo;
    std::shared_ptr<endpoint::PresentationManager> GetOutgoingPresentation() const override {
        return outgoingPresentation;
    }
    std::shared_ptr<endpoint::PresentationManager> outgoingPresentation;

    // ---- real-time text
    std::shared_ptr<t140::TextManager> GetTextManager() const override { return textManager; }
    bool remote_peer_is_focus() const override { return focus; }
    std::string GetRemoteTextAuthor() const override { return remoteTextAuthor; }
    std::shared_ptr<t140::TextManager> textManager;
    bool focus = false;
    std::string remoteTextAuthor;

    // ---- the presentation manager's view
    bool Reinvite() override {
        ++reinvites;
        return true;
    }
    bool HasIceManager() const override { return iceManager; }
    void SetOfferPresentation(bool offer) override {
        offerPresentation = offer;
        // One list for both setters, so a test can check their relative order, which the two flags
        // cannot show. Setting the same value again adds another entry: offer on, accept off,
        // offer on gives "offer:1", "accept:0", "offer:1".
        presentationSwitches.push_back(offer ? "offer:1" : "offer:0");
    }
    void SetAcceptPresentation(bool accept) override {
        acceptPresentation = accept;
        presentationSwitches.push_back(accept ? "accept:1" : "accept:0");
    }
    bool IsMultiMLinesEnabled() const override { return multiMLines; }
    void OnIncomingPresentationStateChanged(KDPresentationState s,
                                            KDPresentationReasonCode reason) override {
        // Kept apart from presentationChanges, which takes the outgoing direction, so a report
        // sent to the wrong direction shows up in the wrong list.
        incomingPresentationChanges.push_back({s, reason});
    }
    bool IsTollanDualVideo() const override { return tollanDualVideo; }
    int reinvites = 0;
    bool iceManager = false;
    bool offerPresentation = false;
    bool acceptPresentation = false;
    // "offer:0/1", "accept:0/1", in order.
    std::vector<std::string> presentationSwitches;
    bool multiMLines = false;
    bool tollanDualVideo = false;
    std::vector<PresentationChange> incomingPresentationChanges;
};

// Takes the three kinds of capture request into one list in call order. Each kind has its own
// result, so a test can let a window capture fail while a monitor capture still works.
class FakeMediaControls : public endpoint::IMediaControls {
public:
    struct Request {
        std::string kind;  // "monitor", "window" or "area"
        // Stays 0 for an "area" request, just as `area` stays default-made for the other two
        // kinds; look at `kind` first.
        long value = 0;    // display or window handle
        zor::medialib::AreaCaptureData area;
        // The call as passed in, not owned. Comparing it is fine at any time, but following it
        // needs the call to be still alive.
        endpoint::IEndpointCall* call = nullptr;
    };

    bool SetPresentationMonitorCapture(long display, endpoint::IEndpointCall* call) override {
        // Recorded before the result is returned, so a refused request is in the list too.
        requests.push_back({"monitor", display, {}, call});
        return monitorResult;
    }
    bool SetPresentationWindowCapture(long window, endpoint::IEndpointCall* call) override {
        requests.push_back({"window", window, {}, call});
        return windowResult;
    }
    bool SetPresentationAreaCapture(const zor::medialib::AreaCaptureData& area,
                                    endpoint::IEndpointCall* call) override {
        requests.push_back({"area", 0, area, call});
        return areaResult;
    }

    std::vector<Request> requests;
    bool monitorResult = true;
    bool windowResult = true;
    bool areaResult = true;
};

}  // namespace zor::mediaengine::test

// --- Presentation control's view of the call ---
#include "presentation/PresentationCallControl.h"
#include "presentation/TokenControl.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/DualVideoPresentationStream.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"

namespace zor::mediaengine::test {

// A dual-video presentation stream whose sending and receiving a test sets.
class ScriptedPresentationStream : public endpoint::DualVideoPresentationStream {
public:
    // The base gets dummy settings and a null second argument; the two overrides below answer from
    // fields, so no media has to run.
    ScriptedPresentationStream()
        : DualVideoPresentationStream(std::make_shared<endpoint::CodecSettings>(
                                          zor::base::SettingsIO::CreateDummySettingsIO("endpoint")),
                                      nullptr, std::make_shared<endpoint::MaxPerformanceInfo>()) {}
    bool IsActuallySending() const override { return sending; }
    bool IsActuallyReceiving() const override { return receiving; }
    bool sending = false;
    bool receiving = false;
};

// A media session holding one scripted presentation stream.
inline std::shared_ptr<endpoint::Session> SessionWith(
    const std::shared_ptr<ScriptedPresentationStream>& stream) {
    // The session shares the stream with the caller, who can go on changing `sending` and
    // `receiving` after it was added.
    auto session = std::make_shared<endpoint::Session>();
    session->AddStream(stream);
    return session;
}

// Records what a presentation control asks of its call; the answers are
// fields a test sets.
class FakePresentationCallControl : public presentation::PresentationCallControl {
public:
    // Counts the request and returns the preset answer; the bandwidth fields do not change.
    bool reallocate_transmit_bandwidth() override {
        ++reallocations;
        return reallocateResult;
    }
    void OnUpdatedMediaSession() override { ++mediaSessionUpdates; }
    void OnPresentationStoppedBeforeLocalHold() override { ++stoppedBeforeHold; }
    void SetOfferPresentation(bool offer) override {
        offerPresentation = offer;
        // `calls` takes the offer and accept switches and the re-invites, because their order
        // matters: a switch made after "reinvite" comes too late for that re-invite. The other
        // operations are only counted or listed apart.
        calls.push_back(offer ? "offer:1" : "offer:0");
    }
    void SetAcceptPresentation(bool accept) override {
        acceptPresentation = accept;
        calls.push_back(accept ? "accept:1" : "accept:0");
    }
    unsigned GetReceiveBandwidth() override {
        // Reads are counted, so a test can tell whether the bandwidth was asked for at all, not
        // only what was done with it.
        ++receiveBandwidthReads;
        return receiveKbps;
    }
    unsigned GetTransmitBandwidth() override {
        ++transmitBandwidthReads;
        return transmitKbps;
    }
    void Reinvite() override {
        ++reinvites;
        calls.push_back("reinvite");
    }
    KDMediaMode GetAllowedPresentationMode() override { return allowedMode; }
    void SetAllowedPresentationMode(KDMediaMode modes) override {
        // The new mode is stored as well as listed, so the next GetAllowedPresentationMode returns
        // it, while allowedModes keeps the earlier ones.
        allowedMode = modes;
        allowedModes.push_back(modes);
    }
    bool IsEnoughResourcesForDualVideo() override { return enoughResources; }
    std::shared_ptr<endpoint::Session> getMediaSession() override { return session; }

    std::shared_ptr<endpoint::Session> session;
    unsigned receiveKbps = 2048;
    unsigned transmitKbps = 2048;
    bool enoughResources = true;
    bool reallocateResult = true;
    KDMediaMode allowedMode = KDMM_INACTIVE;
    // Both switches start on here, unlike in FakeEndpointCall, where they start off. A test that
    // checks for switching on should clear them first or look at `calls`.
    bool offerPresentation = true;
    bool acceptPresentation = true;
    int reallocations = 0;
    int mediaSessionUpdates = 0;
    int stoppedBeforeHold = 0;
    int receiveBandwidthReads = 0;
    int transmitBandwidthReads = 0;
    int reinvites = 0;
    std::vector<KDMediaMode> allowedModes;
    // "offer:0/1", "accept:0/1", "reinvite", in order.
    std::vector<std::string> calls;
};

// A token control whose transport is a list of what it was asked to send;
// a test plays the peer through the Rise* operations.
class RecordingTokenControl : public presentation::TokenControl {
public:
    // A fixed answer; no H.323 signalling stands behind it.
    presentation::TokenControlType GetType() const override {
        return presentation::TokenControlType::H323;
    }

    using TokenControl::RiseOnReceiveTokenControlGranted;
    using TokenControl::RiseOnReceiveTokenControlOwner;
    using TokenControl::RiseOnReceiveTokenControlOwnerResponse;
    using TokenControl::RiseOnReceiveTokenControlRejected;
    using TokenControl::RiseOnReceiveTokenControlRelease;
    using TokenControl::RiseOnReceiveTokenControlReleased;
    using TokenControl::RiseOnReceiveTokenControlRequest;

    // "start", "stop", "request", "release", "grant", "reject", "owner".
    std::vector<std::string> sent;

protected:
    // Each hook only adds its word. Nothing answers a "request", so the token control stays
    // waiting until the test raises a grant or a rejection.
    void OnStart() override { sent.push_back("start"); }
    void OnStop() override { sent.push_back("stop"); }
    void OnSendRequestTokenControl() override { sent.push_back("request"); }
    void OnSendReleaseTokenControl() override { sent.push_back("release"); }
    void OnSendGrantTokenControl() override { sent.push_back("grant"); }
    void OnSendRejectTokenControl() override { sent.push_back("reject"); }
    void OnSendOwnerTokenControl() override { sent.push_back("owner"); }
};

}  // namespace zor::mediaengine::test
