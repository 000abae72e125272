#include "endpoint/EndpointCall.h"

#include "endpoint/EndpointBase.h"
#include "zor/sip/SipCallContext.h"

EndpointCall::EndpointCall(EndpointBase& endpoint, const std::string& callId,
                           zor::sip::SIPSubType subType)
    : zor::sip::PointCall(callId, &endpoint, subType),
      CallEvents(m_events),
      m_endpoint(endpoint),
      m_compatibilityMode(endpoint.SIP_compatibility_mode()) {
    m_callInfo.outbound = true;
    m_callInfo.callId = this->callId;
}

EndpointCall::EndpointCall(EndpointBase& endpoint, const zor::sip::SipInviteService& service,
                           zor::sip::SIPSubType subType)
    : zor::sip::PointCall(service, &endpoint, subType),
      CallEvents(m_events),
      m_endpoint(endpoint),
      m_compatibilityMode(endpoint.SIP_compatibility_mode()) {
    m_callInfo.outbound = false;
    m_callInfo.callId = this->callId;
}

EndpointCall::~EndpointCall() = default;

bool EndpointCall::isCallFullyEstablished() const {
    return zor::sip::PointCall::isCallFullyEstablished();
}

void EndpointCall::reset(const KDTError& error) {
    m_error = error;
    m_callInfo.error = error.GetCode();
    m_callInfo.reasonCode = error.GetCode();
    Hangup();
    if (error == KDTError::FailConnect || error == KDTError(80009)) {
        cleanupRetiredClientsAndDialogs();
    }
}

bool EndpointCall::Remove() {
    if (state != zor::sip::FINISHED) {
        return false;
    }
    m_endpoint.RemoveCall(callId);
    return true;
}

void EndpointCall::SetMaximumReceiveBitrate(unsigned kbps) {
    m_bandwidthInfo.SetMaxReceive(kbps);
}

void EndpointCall::SetPreferredReceiveBitrate(unsigned kbps) {
    m_bandwidthInfo.SetPrefReceive(kbps);
}

void EndpointCall::configureReceiveAndTransmitBandwidth(unsigned kbps) {
    m_configuredBandwidth = kbps;
}

const zor::sip::SipLocalEndpoint* EndpointCall::getLocalEndpoint() const {
    if (activeDialog == nullptr || activeDialog->GetContext() == nullptr) {
        return nullptr;
    }
    return &activeDialog->GetContext()->local;
}

const zor::sip::SipRemoteEndpoint* EndpointCall::get_remote_endpoint() const {
    if (activeDialog == nullptr || activeDialog->GetContext() == nullptr) {
        return nullptr;
    }
    return &activeDialog->GetContext()->remote;
}

bool EndpointCall::Hangup() {
    return zor::sip::Call::Hangup();
}

bool EndpointCall::Answer() {
    return zor::sip::PointCall::Answer();
}

bool EndpointCall::Resume() {
    return zor::sip::PointCall::Resume();
}

bool EndpointCall::Hold(zor::sip::KDCallState next_state) {
    return zor::sip::PointCall::Hold(next_state);
}

IHardwareHandler* EndpointCall::GetHardwareHandler() const {
    HardwareHandler* handler = subType == zor::sip::SIP_RDP ? m_endpoint.GetRDPHardwareHandler()
                                                            : m_endpoint.GetHardwareHandler();
    return handler;
}

void EndpointCall::RequestFullIntraframeRefresh() {
    zor::sip::PointCall::RequestFullIntraframeRefresh();
}

void EndpointCall::OnUpdatedStatistics(const zor::medialib::CombinedStatistics& /*statistics*/,
                                       std::shared_ptr<EndpointObject::MediaInfo> info) {
    m_mediaInfo = std::move(info);
}

void EndpointCall::onNewState() {
    const zor::sip::KDCallState previous = m_reportedState;
    m_reportedState = state;
    call_state_signal(this, previous, state);
}
