#include "endpoint/PresentationManager.h"

#include <boost/signals2/signal.hpp>

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/IEndpointCall.h"
#include "presentation/PresentationMediaControl.h"
#include "zor/base/Dispatcher.h"
#include "zor/base/Timer.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/sip/PointCall.h"

namespace endpoint {

const char* to_string(KDPresentationState state) {
    switch (state) {
        case KDPS_INACTIVE:
            return "KDPS_INACTIVE";
        case KDPS_STOPPING:
            return "KDPS_STOPPING";
        case KDPS_STARTING:
            return "KDPS_STARTING";
        case KDPS_ACTIVE:
            return "KDPS_ACTIVE";
    }
    return "<<unknown>>";
}

// Both timers call their manager only while it is alive.
class PresentationManager::OutgoingPresentationStartTimer : public zor::base::Timer {
public:
    OutgoingPresentationStartTimer(boost::asio::io_context& loop, PresentationManager* manager,
                                   zor::base::SafetyFlag::Token alive)
        : Timer(loop), m_manager(manager), m_alive(std::move(alive)) {}
    ~OutgoingPresentationStartTimer() override { Shutdown(); }

protected:
    // May destroy this timer (the manager stops it).
    void OnExpired() override {
        if (m_alive.IsAlive()) {
            m_manager->onOutgoingPresentationStartFailed(KDPR_Timeout);
        }
    }

private:
    PresentationManager* const m_manager;
    const zor::base::SafetyFlag::Token m_alive;
};

class PresentationManager::OnRemoteHoldPresentationStreamReinviteTimer : public zor::base::Timer {
public:
    OnRemoteHoldPresentationStreamReinviteTimer(boost::asio::io_context& loop,
                                                PresentationManager* manager,
                                                zor::base::SafetyFlag::Token alive)
        : Timer(loop), m_manager(manager), m_alive(std::move(alive)) {}
    ~OnRemoteHoldPresentationStreamReinviteTimer() override { Shutdown(); }

protected:
    void OnExpired() override {
        if (m_alive.IsAlive()) {
            m_manager->onRemoteHoldPresentationStreamReinvite();
        }
    }

private:
    PresentationManager* const m_manager;
    const zor::base::SafetyFlag::Token m_alive;
};

PresentationManager::PresentationManager(IEndpointCall* call)
    : m_log(zor::log::Category::GetInstance("endpoint.PresentationManager")),
      m_call(call),
      m_outgoingState(KDPS_INACTIVE),
      m_incomingState(KDPS_INACTIVE) {}

PresentationManager::~PresentationManager() {
    m_safety.SetNotAlive();
    m_startTimer.reset();
    m_remoteHoldTimer.reset();
    m_call = nullptr;
    m_mediaControl.reset();
    m_iceWaitConnection.disconnect();
}

void PresentationManager::SetIncomingPresentationState(KDPresentationState state,
                                                       KDPresentationReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s: From %s to %s, reason: %s", "SetIncomingPresentationState",
                to_string(m_incomingState), to_string(state), ::to_string(reason));
    m_incomingState = state;
    m_incomingReason = reason;
    if (m_call) {
        m_call->OnIncomingPresentationStateChanged(state, reason);
    }
}

void PresentationManager::SetOutgoingPresentationState(KDPresentationState state,
                                                       KDPresentationReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s: From %s to %s, reason: %s", "SetOutgoingPresentationState",
                to_string(m_outgoingState), to_string(state), ::to_string(reason));
    m_outgoingState = state;
    m_outgoingReason = reason;
    if (m_call) {
        m_call->OnOutgoingPresentationStateChanged(state, reason);
    }
}

void PresentationManager::SetPresentationMediaControl(
    const std::shared_ptr<presentation::PresentationMediaControl>& control) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "SetPresentationMediaControl");
    for (auto& connection : m_controlConnections) {
        connection.disconnect();
    }
    m_mediaControl = control;
    if (!m_mediaControl) {
        return;
    }
    const std::shared_ptr<PresentationManager> self = shared_from_this();
    using StateSlot = presentation::PresentationMediaControl::StateChangedSignal::slot_type;
    using NotifySlot = presentation::PresentationMediaControl::NotifySignal::slot_type;
    PresentationManager* const manager = this;
    m_controlConnections[0] = m_mediaControl->IncomingPresentationStateChanged.connect(
        StateSlot([manager](KDPresentationState state, KDPresentationReasonCode reason) {
            manager->OnIncomingPresentationStateChanged(state, reason);
        }).track_foreign(std::weak_ptr<PresentationManager>(self)),
        boost::signals2::at_back);
    m_controlConnections[1] = m_mediaControl->OutgoingPresentationStateChanged.connect(
        StateSlot([manager](KDPresentationState state, KDPresentationReasonCode reason) {
            manager->OnOutgoingPresentationStateChanged(state, reason);
        }).track_foreign(std::weak_ptr<PresentationManager>(self)),
        boost::signals2::at_back);
    m_controlConnections[2] = m_mediaControl->IncomingPresentationRequest.connect(
        NotifySlot([manager] {
            manager->on_incoming_presentation_request();
        }).track_foreign(std::weak_ptr<PresentationManager>(self)),
        boost::signals2::at_back);
}

void PresentationManager::OnIncomingPresentationStateChanged(KDPresentationState state,
                                                             KDPresentationReasonCode reason) {
    m_log.Trace("%s: state = %s, rc = %s", "OnIncomingPresentationStateChanged", to_string(state),
                ::to_string(reason));
    SetIncomingPresentationState(state, reason);
}

void PresentationManager::OnOutgoingPresentationStateChanged(KDPresentationState state,
                                                             KDPresentationReasonCode reason) {
    m_log.Trace("%s: state = %s, rc = %s", "OnOutgoingPresentationStateChanged", to_string(state),
                ::to_string(reason));
    SetOutgoingPresentationState(state, reason);
    switch (state) {
        case KDPS_INACTIVE:
        case KDPS_ACTIVE:
            StopOutgoingPresentationStartTimer();
            break;
        case KDPS_STARTING:
            StartOutgoingPresentationStartTimer();
            break;
        case KDPS_STOPPING:
            break;
    }
}

void PresentationManager::StartOutgoingPresentationStartTimer() {
    m_log.Trace("StartOutgoingPresentationStartTimer");
    m_startTimer.reset();
    auto* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (!dispatcher) {
        m_log.Error("No dispatcher on this thread; presentation start timer not started.");
        return;
    }
    m_startTimer =
        std::make_unique<OutgoingPresentationStartTimer>(*dispatcher, this, m_safety.GetToken());
    m_startTimer->Start(kOutgoingStartTimeoutMs);
}

void PresentationManager::StopOutgoingPresentationStartTimer() {
    m_log.Trace("StopOutgoingPresentationStartTimer");
    m_startTimer.reset();
}

void PresentationManager::StartOnRemoteHoldPresentationStreamReinviteTimer() {
    m_log.Trace("StartOnRemoteHoldPresentationStreamReinviteTimer");
    m_remoteHoldTimer.reset();
    auto* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (!dispatcher) {
        m_log.Error("No dispatcher on this thread; remote-hold re-INVITE timer not started.");
        return;
    }
    m_remoteHoldTimer = std::make_unique<OnRemoteHoldPresentationStreamReinviteTimer>(
        *dispatcher, this, m_safety.GetToken());
    m_remoteHoldTimer->Start(kRemoteHoldReinviteDelayMs);
}

void PresentationManager::StopOnRemoteHoldPresentationStreamReinviteTimer() {
    m_log.Trace("StopOnRemoteHoldPresentationStreamReinviteTimer");
    m_remoteHoldTimer.reset();
}

void PresentationManager::onOutgoingPresentationStartFailed(KDPresentationReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("%s(): _outgoing_state = %s", "onOutgoingPresentationStartFailed",
                to_string(m_outgoingState));
    if (!m_mediaControl) {
        m_log.Warn("Presentation media control is not defined.");
        return;
    }
    m_mediaControl->StopOutgoingPresentation(reason);
    StopOutgoingPresentationStartTimer();
}

bool PresentationManager::TestStartPresentationConditions(bool start) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "TestStartPresentationConditions", "start = %d", int(start));
    if (start && m_outgoingState != KDPS_INACTIVE) {
        m_log.Debug("Active presentation in progress, ignoring request to start another one...");
        SetOutgoingPresentationState(m_outgoingState, KDPR_ActivePresentationExists);
        return false;
    }
    if (!start && m_outgoingState != KDPS_ACTIVE) {
        m_log.Debug("There is no active presentation, ignoring request to continue another one...");
        SetOutgoingPresentationState(m_outgoingState, KDPR_ActivePresentationExists);
        return false;
    }
    if (!m_call || !m_call->HasMediaSession()) {
        m_log.Info(
            "Attempted to start or continue a presentation but we currently don't have a media "
            "session.");
        return false;
    }
    return true;
}

bool PresentationManager::StartPresentation() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "StartPresentation");
    if (!m_call || !m_call->isCallFullyEstablished()) {
        m_log.Warn("%s: Start presentation isn't possible because call state is not ESTABLISHED",
                   "StartPresentation");
        return false;
    }
    if (!m_mediaControl) {
        m_log.Warn(
            "%s: Media control is not defined. Presentation will be started over main video.",
            "StartPresentation");
        start_presentation_over_main_video();
        return true;
    }
    if (m_mediaControl->is_enough_resources()) {
        return m_mediaControl->StartOutgouingPresentation();
    }
    m_log.Warn(
        "There is not enough resources to start presentation over secondary video channel. It "
        "will be started over main video.");
    start_presentation_over_main_video();
    return true;
}

namespace {

// The call's media session control when it is in its media-active state.
HardwareHandler* ActiveHandler(const IEndpointCall& call) {
    auto* handler = dynamic_cast<HardwareHandler*>(call.GetHardwareHandler());
    return handler && handler->GetState() == HardwareHandler::State::MediaActive ? handler
                                                                                 : nullptr;
}

}  // namespace

void PresentationManager::start_presentation_over_main_video() {
    FlfTrace trace(m_log, "start_presentation_over_main_video");
    const auto session = m_call ? m_call->getMediaSession() : nullptr;
    if (!session) {
        m_log.Warn("Session is not defined.");
        return;
    }
    SetOutgoingPresentationState(KDPS_ACTIVE, KDPR_Success);
    session->SetPresentationOverMainVideo(true);
    session->SetVideoCodecMismatch(false);
    if (HardwareHandler* handler = m_call ? ActiveHandler(*m_call) : nullptr) {
        handler->OnUpdatedMediaSession();
    }
}

void PresentationManager::stop_presentation_over_main_video() {
    FlfTrace trace(m_log, "stop_presentation_over_main_video");
    const auto session = m_call ? m_call->getMediaSession() : nullptr;
    if (!session) {
        m_log.Warn("Session is not defined.");
        return;
    }
    SetOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
    session->SetPresentationOverMainVideo(false);
    if (HardwareHandler* handler = m_call ? ActiveHandler(*m_call) : nullptr) {
        handler->OnUpdatedMediaSession();
    }
}

bool PresentationManager::StopPresentation() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "StopPresentation");
    const auto session = m_call ? m_call->getMediaSession() : nullptr;
    if (session && session->IsPresentationOverMainVideo()) {
        stop_presentation_over_main_video();
        return true;
    }
    if (m_mediaControl) {
        return m_mediaControl->StopOutgoingPresentation(KDPR_Success);
    }
    m_log.Warn("%s: Presentation media control is not defined. Skipped.", "StopPresentation");
    return false;
}

bool PresentationManager::StopPresentationBeforeLocalHold() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "StopPresentationBeforeLocalHold");
    if (!m_mediaControl) {
        m_log.Warn("%s: Presentation media control is not defined. Skipped.",
                   "StopPresentationBeforeLocalHold");
        return false;
    }
    return m_mediaControl->StopPresentationBeforeLocalHold();
}

void PresentationManager::on_incoming_presentation_request() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "on_incoming_presentation_request");
    if (!m_mediaControl) {
        m_log.Warn("Presentation media control is not defined.");
        return;
    }
    if (m_call && m_call->IsLocalHeld()) {
        m_log.Warn("%s: Call has local hold state. Incoming presentation will be rejected.",
                   "on_incoming_presentation_request");
        m_mediaControl->RejectIncomingPresentation();
        return;
    }
    m_iceWaitConnection.disconnect();
    if (m_call) {
        // A plain pointer: the manager disconnects when the session goes and
        // in its destructor.
        m_iceWaitConnection =
            m_call->ice_probing_completed_signal.connect([this] { start_incoming_presentation(); });
    }
    if (!m_call || !m_call->HasIceManager() || is_ice_probing_completed()) {
        start_incoming_presentation();
    }
}

void PresentationManager::start_incoming_presentation() {
    FlfTrace trace(m_log, "start_incoming_presentation");
    // Without a call there is no signal to wait for: the request starts here.
    if (m_call && !m_iceWaitConnection.connected()) {
        return;
    }
    m_iceWaitConnection.disconnect();
    if (m_mediaControl) {
        m_mediaControl->StartIncomingPresentation();
    }
}

bool PresentationManager::is_ice_probing_completed() const {
    const auto session = m_call ? m_call->getMediaSession() : nullptr;
    const auto stream = session ? session->GetPresentationStream() : nullptr;
    const auto& ice = stream ? stream->GetIceStream() : nullptr;
    return ice && ice->state == IceStream::COMPLETED;
}

void PresentationManager::onReadyToCreateSession() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "onReadyToCreateSession");
    if (!m_call) {
        return;
    }
    const auto subType = m_call->GetSipSubType();
    const bool tollan = m_call->IsTollanDualVideo() &&
                        (m_call->IsMultiMLinesEnabled() || m_call->isTollanPresentationPeer());
    if (tollan || subType == zor::sip::SIP_H323 || subType == zor::sip::SIP_RDP ||
        subType == zor::sip::SIP_WEBRTC_PRESENATION) {
        m_call->SetOfferPresentation(true);
        m_call->SetAcceptPresentation(true);
    }
}

void PresentationManager::onSessionDestroyed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "onSessionDestroyed");
    // A peer's request still waiting for ICE ends here, and says so.
    const bool waitingForIce = m_iceWaitConnection.connected();
    m_iceWaitConnection.disconnect();
    if (m_incomingState != KDPS_INACTIVE || waitingForIce) {
        SetIncomingPresentationState(KDPS_INACTIVE,
                                     waitingForIce ? KDPR_ReinviteFailed : KDPR_Success);
    }
    StopOutgoingPresentationStartTimer();
    StopOnRemoteHoldPresentationStreamReinviteTimer();
    SetOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
}

void PresentationManager::onCliInviteSucceeded() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "onCliInviteSucceeded");
    if (!m_mediaControl) {
        m_log.Trace("%s: Presentation media control is not defined. Skipped.",
                    "onCliInviteSucceeded");
        return;
    }
    if (!m_call || m_call->GetSipSubType() == zor::sip::SIP_H323) {
        return;
    }
    const bool dependsOnHold =
        (m_call->IsTollanDualVideo() && m_call->isTollanPresentationPeer()) ||
        m_call->GetSipSubType() == zor::sip::SIP_RDP;
    if (dependsOnHold && m_call->IsRemoteHeld()) {
        StartOnRemoteHoldPresentationStreamReinviteTimer();
    }
}

bool PresentationManager::onRemoteHoldPresentationStreamReinvite() {
    FlfTrace trace(m_log, "onRemoteHoldPresentationStreamReinvite");
    if (!m_call) {
        return true;
    }
    if (!m_call->isCallFullyEstablished() || m_call->IsRemoteHeld()) {
        return false;
    }
    m_call->Reinvite();
    return true;
}

}  // namespace endpoint
