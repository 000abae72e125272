#pragma once

// What the device-side classes use of an endpoint call: its state and mode,
// the call operations the HID buttons trigger, its state signal, its media
// session control, its video window holder and the outgoing-presentation
// hooks. The endpoint's call implements it; tests use fakes.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal_type.hpp>

#include "MediaEngineLib/KDPresentationReasonCode.h"

namespace FilterGraphs {
class MediaChannelHolder;
}
namespace endpoint {
class Session;
}
namespace zor::net {
class IOChannelDispatcher;
}
namespace zor::medialib {
class CombinedStatistics;
}
namespace EndpointObject {
struct MediaInfo;
}
namespace zor::sip {
enum KDCallState : std::int32_t;
enum KDCallMode : std::int32_t;
enum SIPSubType : std::int32_t;
}  // namespace zor::sip

class IHardwareHandler;
namespace t140 {
class TextManager;
}
// Defined with the presentation stream (zor/endpoint/PresentationVideoStream.h).
enum KDPresentationState : int;

namespace endpoint {

class PresentationManager;
class VideoWindowHolder;

class IEndpointCall {
public:
    // (call, previous state, new state), raised after every state change on
    // the call's thread; slots may disconnect themselves while it is raised.
    using state_signal = boost::signals2::signal_type<
        void(IEndpointCall*, zor::sip::KDCallState, zor::sip::KDCallState),
        boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;

    IEndpointCall() = default;
    IEndpointCall(const IEndpointCall&) = delete;
    IEndpointCall& operator=(const IEndpointCall&) = delete;
    virtual ~IEndpointCall() = default;

    virtual zor::sip::KDCallState GetState() const = 0;
    // LocalHold while the call is held from this side.
    virtual zor::sip::KDCallMode GetMode() const = 0;
    // ESTABLISHED with media flowing (no change of mode under way).
    virtual bool isCallFullyEstablished() const = 0;

    // Ends the call with a normal reason, whatever its state.
    virtual bool Hangup() = 0;
    // Answers an incoming call in RECV_RINGING.
    virtual bool Answer() = 0;
    // Takes a fully established call out of local hold.
    virtual bool Resume() = 0;
    // Puts the call on local hold, moving to `next_state`; false for calls
    // that are never held.
    virtual bool Hold(zor::sip::KDCallState next_state) = 0;

    // The call's media session control, or none.
    virtual IHardwareHandler* GetHardwareHandler() const = 0;
    // The call's video window holder (owned by the call), or none.
    virtual VideoWindowHolder* GetVideoWindowHolder() const = 0;

    // Outgoing presentation, for the call's presentation manager.
    virtual bool HasMediaSession() const = 0;
    virtual bool HasPresentationMediaControl() const = 0;
    // Starts the outgoing presentation on the presentation media control, or
    // over the main video channel; true when the start is under way.
    virtual bool StartOutgoingPresentation(bool over_main_video) = 0;
    // The manager's outgoing presentation state changed.
    virtual void OnOutgoingPresentationStateChanged(KDPresentationState state,
                                                    KDPresentationReasonCode reason) = 0;

    // Media session control: the call's channels (made by the handler's
    // CreateCallMediaHolder, owned by the call), none before they are built.
    virtual std::shared_ptr<FilterGraphs::MediaChannelHolder> GetMediaChannelHolder() const = 0;
    virtual zor::sip::SIPSubType GetSipSubType() const = 0;
    // The endpoint's SIP compatibility mode, copied when the call was made;
    // 2 asks for audio and presentation channels only.
    virtual int GetSipCompatibilityMode() const = 0;
    // The handler's state changed (or was re-reported); the call reacts.
    virtual void OnNewHardwareState() = 0;
    // Stops the call's outgoing presentation, if any.
    virtual void StopOutgoingPresentation() = 0;
    // The call's negotiated session (may be empty) and its network I/O dispatcher.
    virtual std::shared_ptr<endpoint::Session> getMediaSession() const = 0;
    virtual std::shared_ptr<zor::net::IOChannelDispatcher> GetNetworkDispatcher() const = 0;
    // The far end announced itself as a Tollan presentation peer.
    virtual bool isTollanPresentationPeer() const = 0;

    // The call's mode before its last mode change (hold and resume); 0
    // (invalid) when the call does not track it.
    virtual zor::sip::KDCallMode GetPreviousMode() const {
        return static_cast<zor::sip::KDCallMode>(0);
    }

    state_signal call_state_signal;

    // Asks the far end for a full I-frame (the SIP picture-refresh request).
    virtual void RequestFullIntraframeRefresh() = 0;
    // Stores the collected statistics and raises the call's statistics event.
    virtual void OnUpdatedStatistics(const zor::medialib::CombinedStatistics& statistics,
                                     std::shared_ptr<EndpointObject::MediaInfo> info) = 0;
    // The far end's camera-control state changed.
    virtual void OnUpdatedFECCState() = 0;
    // The call's flag for Tollan dual video.
    virtual bool IsTollanDualVideo() const { return false; }
    // The call's current transmit bandwidth, kbit/s.
    virtual std::uint32_t GetCurrentTransmitBandwidth() const { return 0; }
    // The call's outgoing presentation manager; none when the call has none.
    virtual std::shared_ptr<PresentationManager> GetOutgoingPresentation() const { return {}; }

    // ---- real-time text
    // The call's text manager; none for calls without one.
    virtual std::shared_ptr<t140::TextManager> GetTextManager() const { return {}; }
    // The far end is a conference focus, which returns every text message
    // to all participants.
    virtual bool remote_peer_is_focus() const { return false; }
    // The far end's name as the author of its text messages (point to
    // point); empty keeps the names the messages carry.
    virtual std::string GetRemoteTextAuthor() const { return {}; }

    // ---- presentation manager
    using notify_signal = boost::signals2::signal_type<
        void(), boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;
    // Raised on the call's thread each time the call's ICE probing ends.
    notify_signal ice_probing_completed_signal;

    // Fully established and held from this side, respectively by the peer.
    virtual bool IsLocalHeld() const {
        return isCallFullyEstablished() && GetMode() == static_cast<zor::sip::KDCallMode>(3);
    }
    virtual bool IsRemoteHeld() const {
        return isCallFullyEstablished() && GetMode() == static_cast<zor::sip::KDCallMode>(4);
    }
    // A re-INVITE on the call's dialog; true when it was started or queued.
    virtual bool Reinvite() = 0;
    // The call runs ICE for its streams.
    virtual bool HasIceManager() const = 0;
    // Whether the next offer carries, and the call accepts, a presentation stream.
    virtual void SetOfferPresentation(bool offer) = 0;
    virtual void SetAcceptPresentation(bool accept) = 0;
    // The endpoint's "TollanInitMultiMLinesEnabled" setting.
    virtual bool IsMultiMLinesEnabled() const = 0;
    // The manager's incoming presentation state changed (the outgoing twin
    // is OnOutgoingPresentationStateChanged).
    virtual void OnIncomingPresentationStateChanged(KDPresentationState state,
                                                    KDPresentationReasonCode reason) = 0;
};

}  // namespace endpoint
