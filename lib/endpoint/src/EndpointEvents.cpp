#include "endpoint/EndpointEvents.h"

#include "EndpointEventsSupport.h"

namespace endpoint::events {

using detail::Bits;
using detail::EmptyOrNot;
using detail::kOperator;

IceStateChangedEvent::IceStateChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void IceStateChangedEvent::operator()(EndpointEventHandler* handler,
                                      zor::fwt::KDIceState state) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    m_log.Trace(
        "IceStateChangedEvent::operator(). => Try raise IceStreamStateChanged event. New State = "
        "%d. ",
        state);
    try {
        handler->OnIceStateChanged(state);
    } catch (...) {
        m_log.Error("%s: Failed to raise IceStreamStateChanged event", kOperator);
    }
}

SIPRegistrationStateEvent::SIPRegistrationStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void SIPRegistrationStateEvent::operator()(
    EndpointEventHandler* handler, zor::sip::KDSIPRegistrationState state,
    zor::sip::KDSIPRegistrationReasonCode reason, long sipCode,
    const std::shared_ptr<zor::net::CertificateWrapper>& certificate,
    const std::string& stsUri) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    m_log.Trace(
        "SIPRegistrationStateEvent::operator(). => Try raise OnSIPRegistrationState event. New "
        "State = %d. Reason Code = %d.SIP code = %ld STS-URI = %s",
        state, reason, sipCode, stsUri.c_str());
    try {
        handler->OnSIPRegistrationState(state, reason, sipCode, certificate, stsUri);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnSIPRegistrationState event", kOperator);
    }
}

H323RegistrationStateEvent::H323RegistrationStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void H323RegistrationStateEvent::operator()(EndpointEventHandler* handler,
                                            KDH323RegistrationState state,
                                            KDH323RegistrationReasonCode reason) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    m_log.Trace(
        "H323RegistrationStateEvent::operator(). => Try raise OnH323RegistrationState event. New "
        "State = %d. Reason Code = %d.",
        state, reason);
    try {
        handler->OnH323RegistrationState(state, reason);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnH323RegistrationState event", kOperator);
    }
}

IncomingCallEvent::IncomingCallEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void IncomingCallEvent::operator()(EndpointEventHandler* handler,
                                   const std::shared_ptr<EndpointCall>& call) const noexcept {
    if (handler == nullptr || call == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator, Bits(handler),
                    Bits(call.get()));
        return;
    }
    try {
        handler->OnIncomingCall(call);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnIncomingCall event", kOperator);
    }
}

OutgoingCallEvent::OutgoingCallEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void OutgoingCallEvent::operator()(EndpointEventHandler* handler,
                                   const std::shared_ptr<EndpointCall>& call) const noexcept {
    if (handler == nullptr || call == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator, Bits(handler),
                    Bits(call.get()));
        return;
    }
    try {
        handler->OnOutgoingCall(call);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnOutgoingCall event", kOperator);
    }
}

NetworkingStateEvent::NetworkingStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void NetworkingStateEvent::operator()(EndpointEventHandler* handler, KDNetworkingState state,
                                      KDNetworkingReasonCode reason, const std::string& contactUrl,
                                      const std::string& secureContactUrl,
                                      const std::string& currentSipProxy,
                                      const std::string& h323ContactUrl,
                                      long h323RasPort) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    try {
        handler->OnNetworkingState(state, reason, contactUrl, secureContactUrl, currentSipProxy,
                                   h323ContactUrl, h323RasPort);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnNetworkingState event", kOperator);
    }
}

NewCallAllowedStateEvent::NewCallAllowedStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void NewCallAllowedStateEvent::operator()(EndpointEventHandler* handler, bool allowed,
                                          KDNewCallAllowedReasonCode reason) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    try {
        handler->OnNewCallAllowedState(allowed, reason);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnNewCallAllowedState event", kOperator);
    }
}

DeviceAvailabilityChangedEvent::DeviceAvailabilityChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void DeviceAvailabilityChangedEvent::operator()(EndpointEventHandler* handler) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    m_log.Trace("%s. => Try raise OnDeviceAvailabilityChanged event", kOperator);
    try {
        handler->OnDeviceAvailabilityChanged();
    } catch (...) {
        m_log.Error("%s: Failed to raise OnDeviceAvailabilityChanged event", kOperator);
    }
}

DevicePnpChangedEvent::DevicePnpChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void DevicePnpChangedEvent::operator()(EndpointEventHandler* handler, bool added,
                                       const std::shared_ptr<ZvDevice>& device) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    m_log.Trace("%s. => Try raise DevicePnpChangedEvent", kOperator);
    try {
        handler->OnDevicePnpEvent(added, device);
    } catch (...) {
        m_log.Error("%s: Failed to raise DevicePnpChangedEvent", kOperator);
    }
}

DeviceSelectionChangedEvent::DeviceSelectionChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void DeviceSelectionChangedEvent::operator()(EndpointEventHandler* handler) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    m_log.Trace("%s. => Try raise OnDeviceSelectionChanged event", kOperator);
    try {
        handler->OnDeviceSelectionChanged();
    } catch (...) {
        m_log.Error("%s: Failed to raise OnDeviceSelectionChanged event", kOperator);
    }
}

DeviceEnumerationFinishedEvent::DeviceEnumerationFinishedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void DeviceEnumerationFinishedEvent::operator()(EndpointEventHandler* handler) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    m_log.Trace("%s. => Try raise OnDeviceEnumerationFinished event", kOperator);
    try {
        handler->OnDeviceEnumerationFinished();
    } catch (...) {
        m_log.Error("%s: Failed to raise OnDeviceEnumerationFinished event", kOperator);
    }
}

AudioInputVolumeChangedEvent::AudioInputVolumeChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void AudioInputVolumeChangedEvent::operator()(EndpointEventHandler* handler,
                                              long volume) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    try {
        handler->OnAudioInputVolumeChanged(volume);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnAudioInputVolumeChanged event", kOperator);
    }
}

AudioOutputVolumeChangedEvent::AudioOutputVolumeChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void AudioOutputVolumeChangedEvent::operator()(EndpointEventHandler* handler,
                                               long volume) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    try {
        handler->OnAudioOutputVolumeChanged(volume);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnAudioOutputVolumeChanged event", kOperator);
    }
}

RingingVolumeChangedEvent::RingingVolumeChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void RingingVolumeChangedEvent::operator()(EndpointEventHandler* handler,
                                           long volume) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    try {
        handler->OnRingingVolumeChanged(volume);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnRingingVolumeChanged event", kOperator);
    }
}

IncomingCSTASessionEvent::IncomingCSTASessionEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void IncomingCSTASessionEvent::operator()(
    EndpointEventHandler* handler,
    const std::shared_ptr<EndpointCSTASession>& session) const noexcept {
    if (handler == nullptr || session == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x. Session = %x", kOperator, Bits(handler),
                    Bits(session.get()));
        return;
    }
    try {
        handler->OnIncomingCSTASession(session);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnIncomingCSTASession event", kOperator);
    }
}

CallLogRecordCreatedEvent::CallLogRecordCreatedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CallLogRecordCreatedEvent::operator()(
    EndpointEventHandler* handler, long long recordId,
    std::shared_ptr<EndpointObject::CallInfo> info) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x.", kOperator, Bits(handler));
        return;
    }
    try {
        handler->OnCallLogRecordCreated(recordId, info);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnCallLogRecordCreated event", kOperator);
    }
}

CallLogRecordUpdatedEvent::CallLogRecordUpdatedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CallLogRecordUpdatedEvent::operator()(
    EndpointEventHandler* handler, long long recordId,
    std::shared_ptr<EndpointObject::CallInfo> info) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x.", kOperator, Bits(handler));
        return;
    }
    try {
        handler->OnCallLogRecordUpdated(recordId, info);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnCallLogRecordUpdated event", kOperator);
    }
}

CallLogRecordsDeletedEvent::CallLogRecordsDeletedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CallLogRecordsDeletedEvent::operator()(
    EndpointEventHandler* handler, const std::vector<long long>& recordIds) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x.", kOperator, Bits(handler));
        return;
    }
    try {
        handler->OnCallLogRecordsDeleted(recordIds);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnCallLogRecordsDeleted event", kOperator);
    }
}

OffHookEvent::OffHookEvent() : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void OffHookEvent::operator()(EndpointEventHandler* handler,
                              const std::string& digits) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = NULL", kOperator);
        return;
    }
    try {
        handler->OnOffHook(digits);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnOffHook event", kOperator);
    }
}

RedialEvent::RedialEvent() : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void RedialEvent::operator()(EndpointEventHandler* handler) const noexcept {
    if (handler == nullptr) {
        return;
    }
    try {
        handler->OnRedial();
    } catch (...) {
        m_log.Error("%s: Failed to raise RedialEvent", kOperator);
    }
}

AudioInputMuteEvent::AudioInputMuteEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void AudioInputMuteEvent::operator()(EndpointEventHandler* handler, bool muted) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = NULL", kOperator);
        return;
    }
    try {
        handler->OnAudioInputMute(muted);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnAudioInputMuteEvent event", kOperator);
    }
}

AudioOutputMuteEvent::AudioOutputMuteEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void AudioOutputMuteEvent::operator()(EndpointEventHandler* handler, bool muted) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = NULL", kOperator);
        return;
    }
    try {
        handler->OnAudioOutputMute(muted);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnAudioOutputMute event", kOperator);
    }
}

NewHardwareStateEvent::NewHardwareStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void NewHardwareStateEvent::operator()(EndpointEventHandler* handler,
                                       HardwareHandler::State state) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = NULL", kOperator);
        return;
    }
    try {
        handler->OnNewHardwareState(state);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnNewHardwareState event", kOperator);
    }
}

CallTransferAcceptedEvent::CallTransferAcceptedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CallTransferAcceptedEvent::operator()(
    EndpointEventHandler* handler, const std::shared_ptr<EndpointCall>& call) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = NULL", kOperator);
        return;
    }
    try {
        handler->OnCallTransferAccepted(call);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnCallTransferAccepted event", kOperator);
    }
}

CallTransferRejectedEvent::CallTransferRejectedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CallTransferRejectedEvent::operator()(
    EndpointEventHandler* handler, const std::shared_ptr<EndpointCall>& call) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = NULL", kOperator);
        return;
    }
    try {
        handler->OnCallTransferRejected(call);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnCallTransferRejected event", kOperator);
    }
}

CertificateRetrievalStateEvent::CertificateRetrievalStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CertificateRetrievalStateEvent::operator()(
    EndpointEventHandler* handler, KDCertificateRetrievalState state,
    KDCertificateRetrievalReasonCode reason, const std::string& privateKey,
    const std::string& clientCertificate) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    m_log.Trace(
        "%s. => Try raise OnCertificateRetrievalState event. New State = %d. Reason Code = %d. "
        "Private Key = %s. Client Certificate = %s",
        kOperator, state, reason, EmptyOrNot(privateKey), EmptyOrNot(clientCertificate));
    try {
        handler->OnCertificateRetrievalState(state, reason, privateKey, clientCertificate);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnCertificateRetrievalState event", kOperator);
    }
}

MWIMailboxNotifyEvent::MWIMailboxNotifyEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void MWIMailboxNotifyEvent::operator()(EndpointEventHandler* handler,
                                       const std::shared_ptr<SipRequest>& request) const noexcept {
    if (handler == nullptr) {
        m_log.Error("%s: Invalid arguments. Handler = NULL", kOperator);
        return;
    }
    try {
        handler->OnMWIMailboxNotify(request);
    } catch (...) {
        m_log.Error("%s: Failed to raise OnMWIMailboxNotify event", kOperator);
    }
}

}  // namespace endpoint::events
