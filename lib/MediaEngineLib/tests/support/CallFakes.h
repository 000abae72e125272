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

namespace zor::mediaengine::test {

class FakeSWEPHandler : public ISWEPHandler {
public:
    void SendDTMFTone(zor::medialib::DTMFTone tone, bool flag) override {
        tones.emplace_back(tone, flag);
    }
    // Mutes, records, then echoes the state like the real handler.
    void SetAudioInputMute(bool mute) override {
        muteRequests.push_back(mute);
        muted = mute;
        audio_input_mute_changed(muted);
    }
    void set_video_target(const VideoTarget& target) override { mainTargets.push_back(target); }
    void set_presentation_video_target(const VideoTarget& target) override {
        presentationTargets.push_back(target);
    }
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

class FakeEndpointCall : public endpoint::IEndpointCall {
public:
    struct PresentationChange {
        KDPresentationState state;
        KDPresentationReasonCode reason;
    };

    explicit FakeEndpointCall(zor::sip::KDCallState initial = zor::sip::IDLE) : state(initial) {}

    zor::sip::KDCallState GetState() const override { return state; }
    zor::sip::KDCallMode GetMode() const override { return mode; }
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
        holds.push_back(next);
        return true;
    }
    IHardwareHandler* GetHardwareHandler() const override { return handler; }
    endpoint::VideoWindowHolder* GetVideoWindowHolder() const override { return holder; }
    bool HasMediaSession() const override { return mediaSession; }
    bool HasPresentationMediaControl() const override { return presentationControl; }
    bool StartOutgoingPresentation(bool over_main_video) override {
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
        const auto previous = state;
        state = next;
        call_state_signal(this, previous, next);
    }

    zor::sip::KDCallState state;
    zor::sip::KDCallMode mode = zor::sip::KDCallMode_Active;
    IHardwareHandler* handler = nullptr;
    endpoint::VideoWindowHolder* holder = nullptr;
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
    zor::sip::KDCallMode previousMode = zor::sip::KDCallMode_Invalid;

    void RequestFullIntraframeRefresh() override {
        ++intraframeRefreshRequests;
        if (onIntraframeRefresh) {
            onIntraframeRefresh();
        }
    }
    // Runs at each refresh request (after the count), when set.
    std::function<void()> onIntraframeRefresh;
    void OnUpdatedStatistics(const zor::medialib::CombinedStatistics&,
                             std::shared_ptr<EndpointObject::MediaInfo> info) override {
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
};

class FakeMediaControls : public endpoint::IMediaControls {
public:
    struct Request {
        std::string kind;  // "monitor", "window" or "area"
        long value = 0;    // display or window handle
        zor::medialib::AreaCaptureData area;
        endpoint::IEndpointCall* call = nullptr;
    };

    bool SetPresentationMonitorCapture(long display, endpoint::IEndpointCall* call) override {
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
