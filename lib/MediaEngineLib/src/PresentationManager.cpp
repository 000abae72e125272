#include "endpoint/PresentationManager.h"

#include "MediaEngineLib/IHardwareHandler.h"
#include "endpoint/IEndpointCall.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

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

PresentationManager::PresentationManager(IEndpointCall* call)
    : m_log(zor::log::Category::GetInstance("endpoint.PresentationManager")),
      m_call(call),
      m_outgoingState(KDPS_INACTIVE) {}

PresentationManager::~PresentationManager() = default;

void PresentationManager::SetOutgoingPresentationState(KDPresentationState state,
                                                       KDPresentationReasonCode reason) {
    m_log.Trace("%s: From %s to %s, reason: %s", "SetOutgoingPresentationState",
                to_string(m_outgoingState), to_string(state), ::to_string(reason));
    m_outgoingState = state;
    m_outgoingReason = reason;
    if (m_call) {
        m_call->OnOutgoingPresentationStateChanged(state, reason);
    }
}

bool PresentationManager::TestStartPresentationConditions(bool start) {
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
        m_log.Debug(
            "Attempted to start or continue a presentation but we currently don't have a media "
            "session.");
        return false;
    }
    return true;
}

bool PresentationManager::StartPresentation() {
    FlfTrace trace(m_log, "StartPresentation");
    if (!m_call || !m_call->isCallFullyEstablished()) {
        m_log.Warn("%s: Start presentation isn't possible because call state is not ESTABLISHED",
                   "StartPresentation");
        return false;
    }
    const bool overMainVideo =
        !m_call->HasPresentationMediaControl() || !IsEnoughResourcesForDualVideo();
    return m_call->StartOutgoingPresentation(overMainVideo);
}

}  // namespace endpoint
