/*
 * Forwards presentation, bandwidth and re-INVITE requests to an endpoint call through a pointer
 * that may be null. Each forwarding method first checks that it runs on the proxy's sequence and
 * then tests m_call. Without a call, actions do nothing and queries give a neutral value: false,
 * 0, KDMM_NONE or a null session.
 */
#include "endpoint/EndpointCallProxy.h"

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointCall.h"

EndpointCallProxy::~EndpointCallProxy() = default;

bool EndpointCallProxy::reallocate_transmit_bandwidth() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_call != nullptr && m_call->reallocate_transmit_bandwidth();
}

void EndpointCallProxy::OnUpdatedMediaSession() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    HardwareHandler* handler = m_call != nullptr ? m_call->GetCallHardwareHandler() : nullptr;
    // The handler is told only while its media is active. In any other state the notification is
    // dropped, not kept for later.
    if (handler != nullptr && handler->GetState() == HardwareHandler::State::MediaActive) {
        handler->OnUpdatedMediaSession();
    }
}

void EndpointCallProxy::OnPresentationStoppedBeforeLocalHold() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_call != nullptr) {
        m_call->OnPresentationStoppedBeforeLocalHold();
    }
}

void EndpointCallProxy::SetOfferPresentation(bool offer) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_call != nullptr) {
        m_call->SetOfferPresentation(offer);
    }
}

void EndpointCallProxy::SetAcceptPresentation(bool accept) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_call != nullptr) {
        m_call->SetAcceptPresentation(accept);
    }
}

unsigned EndpointCallProxy::GetReceiveBandwidth() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_call != nullptr ? m_call->GetBandwidthInfo().m_CurrentReceive : 0;
}

unsigned EndpointCallProxy::GetTransmitBandwidth() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_call != nullptr ? m_call->GetBandwidthInfo().m_CurrentTransmit : 0;
}

void EndpointCallProxy::Reinvite() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_call != nullptr) {
        // The cast makes the name lookup start in IEndpointCall, so the interface's Reinvite is
        // selected and not another one of that name in EndpointCall.
        static_cast<endpoint::IEndpointCall&>(*m_call).Reinvite();
    }
}

KDMediaMode EndpointCallProxy::GetAllowedPresentationMode() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_call != nullptr ? m_call->GetAllowedPresentationMode() : KDMM_NONE;
}

void EndpointCallProxy::SetAllowedPresentationMode(KDMediaMode modes) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_call != nullptr) {
        m_call->SetAllowedPresentationMode(modes);
    }
}

bool EndpointCallProxy::IsEnoughResourcesForDualVideo() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const HardwareHandler* handler = m_call != nullptr ? m_call->GetCallHardwareHandler() : nullptr;
    // A missing call or handler counts as not having the resources.
    return handler != nullptr && handler->IsEnoughResourcesForDualVideo();
}

std::shared_ptr<endpoint::Session> EndpointCallProxy::getMediaSession() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_call != nullptr ? m_call->getMediaSession() : nullptr;
}
