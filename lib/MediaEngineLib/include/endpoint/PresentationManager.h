#pragma once

// The presentation (content sharing) state of one call, both directions:
// the outgoing and the incoming state with the reason of their last change,
// starting and stopping the outgoing presentation on the call's presentation
// media control (or over the main video channel without one), the 20 s guard
// of an outgoing start, taking up the peer's presentation requests, the
// offer decision before a session is built and the re-INVITE after a remote
// hold. The desktop presentation manager adds the shared source.
//
// Owned by a std::shared_ptr; reaches its call only through IEndpointCall.
// Engine thread only: every entry, the control's signals and both timers.

#include <boost/signals2/connection.hpp>
#include <memory>

#include "MediaEngineLib/KDPresentationReasonCode.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"

// Defined with the presentation stream (zor/endpoint/PresentationVideoStream.h).
enum KDPresentationState : int;

namespace zor::log {
class Category;
}
namespace presentation {
class PresentationMediaControl;
}

namespace endpoint {

class IEndpointCall;

// "KDPS_INACTIVE" ... "KDPS_ACTIVE"; "<<unknown>>" above 3.
const char* to_string(KDPresentationState state);

class PresentationManager : public std::enable_shared_from_this<PresentationManager> {
public:
    class OutgoingPresentationStartTimer;
    class OnRemoteHoldPresentationStreamReinviteTimer;

    // Outgoing start guard and remote-hold re-INVITE delay, milliseconds.
    static constexpr unsigned kOutgoingStartTimeoutMs = 20000;
    static constexpr unsigned kRemoteHoldReinviteDelayMs = 10000;

    explicit PresentationManager(IEndpointCall* call);
    PresentationManager(const PresentationManager&) = delete;
    PresentationManager& operator=(const PresentationManager&) = delete;
    virtual ~PresentationManager();

    // The call prepares to become active again on a local resume.
    virtual void onPrepareActiveState() {}
    // The call's media session control reached its active state.
    virtual void onStartActiveState() {}
    virtual bool IsEnoughResourcesForDualVideo() const { return false; }
    // Records state and reason and tells the call, also when unchanged.
    virtual void SetOutgoingPresentationState(KDPresentationState state,
                                              KDPresentationReasonCode reason);
    void SetIncomingPresentationState(KDPresentationState state, KDPresentationReasonCode reason);

    // Replaces the control (the previous one is no longer heard) and connects
    // its state and request signals; a manager no std::shared_ptr owns throws
    // std::bad_weak_ptr (the control stays stored, unconnected).
    void SetPresentationMediaControl(
        const std::shared_ptr<presentation::PresentationMediaControl>& control);
    const std::shared_ptr<presentation::PresentationMediaControl>& GetPresentationMediaControl()
        const {
        return m_mediaControl;
    }

    // start: the outgoing state must be INACTIVE; continue: ACTIVE. A refusal
    // for the state announces the current state again with
    // KDPR_ActivePresentationExists. False too without a media session.
    bool TestStartPresentationConditions(bool start);
    // False unless the call is fully established; otherwise starts on the
    // presentation media control, or over the main video without one or
    // without resources for a second video stream.
    bool StartPresentation();
    bool StopPresentation();
    bool StopPresentationBeforeLocalHold();

    // Before the call builds a new media session: switches offer and
    // acceptance on for the calls that always carry presentation.
    void onReadyToCreateSession();
    // After the call dropped its media session.
    void onSessionDestroyed();
    // The call's own INVITE or re-INVITE on the current dialog succeeded.
    void onCliInviteSucceeded();

    KDPresentationState GetIncomingPresentationState() const { return m_incomingState; }
    KDPresentationReasonCode GetIncomingPresentationReason() const { return m_incomingReason; }
    KDPresentationState GetOutgoingPresentationState() const { return m_outgoingState; }
    KDPresentationReasonCode GetOutgoingPresentationReason() const { return m_outgoingReason; }
    IEndpointCall* GetCall() const { return m_call; }

    bool HasOutgoingPresentationStartTimer() const { return m_startTimer != nullptr; }
    bool HasRemoteHoldReinviteTimer() const { return m_remoteHoldTimer != nullptr; }

protected:
    void start_presentation_over_main_video();
    void stop_presentation_over_main_video();
    void onOutgoingPresentationStartFailed(KDPresentationReasonCode reason);
    void StartOutgoingPresentationStartTimer();
    void StopOutgoingPresentationStartTimer();
    void StartOnRemoteHoldPresentationStreamReinviteTimer();
    void StopOnRemoteHoldPresentationStreamReinviteTimer();
    // True without a call or once re-INVITEd; false while not established
    // or still on remote hold.
    bool onRemoteHoldPresentationStreamReinvite();

    void OnIncomingPresentationStateChanged(KDPresentationState state,
                                            KDPresentationReasonCode reason);
    void OnOutgoingPresentationStateChanged(KDPresentationState state,
                                            KDPresentationReasonCode reason);
    void on_incoming_presentation_request();
    // Starts the waiting incoming presentation once.
    void start_incoming_presentation();
    // The presentation stream's ICE has completed.
    bool is_ice_probing_completed() const;

    zor::log::Category& m_log;
    IEndpointCall* m_call;
    // Written directly by derived classes that must not report.
    KDPresentationState m_outgoingState;
    KDPresentationReasonCode m_outgoingReason = KDPR_Success;

    zor::base::SequenceGuard m_sequence;

private:
    KDPresentationState m_incomingState;
    KDPresentationReasonCode m_incomingReason = KDPR_Success;
    std::shared_ptr<presentation::PresentationMediaControl> m_mediaControl;
    // To the stored control's signals only: a replaced control is not heard.
    boost::signals2::scoped_connection m_controlConnections[3];
    boost::signals2::connection m_iceWaitConnection;
    std::unique_ptr<OnRemoteHoldPresentationStreamReinviteTimer> m_remoteHoldTimer;
    std::unique_ptr<OutgoingPresentationStartTimer> m_startTimer;
    // Last member: dies first, so no timer expiry reaches a manager being
    // destroyed.
    zor::base::SafetyFlag m_safety;
};

}  // namespace endpoint
