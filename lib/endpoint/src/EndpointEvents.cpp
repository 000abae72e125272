#include "endpoint/EndpointEvents.h"

#include "EndpointEventsSupport.h"

namespace endpoint::events {

using detail::EmptyOrNot;
using detail::kOperator;
using detail::Needs;
using detail::NoTrace;
using detail::Raise;

IceStateChangedEvent::IceStateChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void IceStateChangedEvent::operator()(EndpointEventHandler* handler,
                                      zor::fwt::KDIceState state) const noexcept {
    Raise(
        m_log, Needs::Handler, handler, nullptr,
        [&] {
            m_log.Trace(
                "IceStateChangedEvent::operator(). => Try raise IceStreamStateChanged event. New "
                "State = %d. ",
                state);
        },
        "%s: Failed to raise IceStreamStateChanged event",
        [&] { handler->OnIceStateChanged(state); });
}

SIPRegistrationStateEvent::SIPRegistrationStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void SIPRegistrationStateEvent::operator()(
    EndpointEventHandler* handler, zor::sip::KDSIPRegistrationState state,
    zor::sip::KDSIPRegistrationReasonCode reason, long sipCode,
    const std::shared_ptr<zor::net::CertificateWrapper>& certificate,
    const std::string& stsUri) const noexcept {
    Raise(
        m_log, Needs::Handler, handler, nullptr,
        [&] {
            m_log.Trace(
                "SIPRegistrationStateEvent::operator(). => Try raise OnSIPRegistrationState event. "
                "New State = %d. Reason Code = %d.SIP code = %ld STS-URI = %s",
                state, reason, sipCode, stsUri.c_str());
        },
        "%s: Failed to raise OnSIPRegistrationState event",
        [&] { handler->OnSIPRegistrationState(state, reason, sipCode, certificate, stsUri); });
}

H323RegistrationStateEvent::H323RegistrationStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void H323RegistrationStateEvent::operator()(EndpointEventHandler* handler,
                                            KDH323RegistrationState state,
                                            KDH323RegistrationReasonCode reason) const noexcept {
    Raise(
        m_log, Needs::Handler, handler, nullptr,
        [&] {
            m_log.Trace(
                "H323RegistrationStateEvent::operator(). => Try raise OnH323RegistrationState "
                "event. New State = %d. Reason Code = %d.",
                state, reason);
        },
        "%s: Failed to raise OnH323RegistrationState event",
        [&] { handler->OnH323RegistrationState(state, reason); });
}

IncomingCallEvent::IncomingCallEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void IncomingCallEvent::operator()(EndpointEventHandler* handler,
                                   const std::shared_ptr<EndpointCall>& call) const noexcept {
    Raise(m_log, Needs::Call, handler, call.get(), NoTrace{},
          "%s: Failed to raise OnIncomingCall event", [&] { handler->OnIncomingCall(call); });
}

OutgoingCallEvent::OutgoingCallEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void OutgoingCallEvent::operator()(EndpointEventHandler* handler,
                                   const std::shared_ptr<EndpointCall>& call) const noexcept {
    Raise(m_log, Needs::Call, handler, call.get(), NoTrace{},
          "%s: Failed to raise OnOutgoingCall event", [&] { handler->OnOutgoingCall(call); });
}

NetworkingStateEvent::NetworkingStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void NetworkingStateEvent::operator()(EndpointEventHandler* handler, KDNetworkingState state,
                                      KDNetworkingReasonCode reason, const std::string& contactUrl,
                                      const std::string& secureContactUrl,
                                      const std::string& currentSipProxy,
                                      const std::string& h323ContactUrl,
                                      long h323RasPort) const noexcept {
    Raise(m_log, Needs::Handler, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnNetworkingState event", [&] {
              handler->OnNetworkingState(state, reason, contactUrl, secureContactUrl,
                                         currentSipProxy, h323ContactUrl, h323RasPort);
          });
}

NewCallAllowedStateEvent::NewCallAllowedStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void NewCallAllowedStateEvent::operator()(EndpointEventHandler* handler, bool allowed,
                                          KDNewCallAllowedReasonCode reason) const noexcept {
    Raise(m_log, Needs::Handler, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnNewCallAllowedState event",
          [&] { handler->OnNewCallAllowedState(allowed, reason); });
}

DeviceAvailabilityChangedEvent::DeviceAvailabilityChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void DeviceAvailabilityChangedEvent::operator()(EndpointEventHandler* handler) const noexcept {
    Raise(
        m_log, Needs::Handler, handler, nullptr,
        [&] { m_log.Trace("%s. => Try raise OnDeviceAvailabilityChanged event", kOperator); },
        "%s: Failed to raise OnDeviceAvailabilityChanged event",
        [&] { handler->OnDeviceAvailabilityChanged(); });
}

DevicePnpChangedEvent::DevicePnpChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void DevicePnpChangedEvent::operator()(EndpointEventHandler* handler, bool added,
                                       const std::shared_ptr<ZvDevice>& device) const noexcept {
    Raise(
        m_log, Needs::Handler, handler, nullptr,
        [&] { m_log.Trace("%s. => Try raise DevicePnpChangedEvent", kOperator); },
        "%s: Failed to raise DevicePnpChangedEvent",
        [&] { handler->OnDevicePnpEvent(added, device); });
}

DeviceSelectionChangedEvent::DeviceSelectionChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void DeviceSelectionChangedEvent::operator()(EndpointEventHandler* handler) const noexcept {
    Raise(
        m_log, Needs::Handler, handler, nullptr,
        [&] { m_log.Trace("%s. => Try raise OnDeviceSelectionChanged event", kOperator); },
        "%s: Failed to raise OnDeviceSelectionChanged event",
        [&] { handler->OnDeviceSelectionChanged(); });
}

DeviceEnumerationFinishedEvent::DeviceEnumerationFinishedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void DeviceEnumerationFinishedEvent::operator()(EndpointEventHandler* handler) const noexcept {
    Raise(
        m_log, Needs::Handler, handler, nullptr,
        [&] { m_log.Trace("%s. => Try raise OnDeviceEnumerationFinished event", kOperator); },
        "%s: Failed to raise OnDeviceEnumerationFinished event",
        [&] { handler->OnDeviceEnumerationFinished(); });
}

AudioInputVolumeChangedEvent::AudioInputVolumeChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void AudioInputVolumeChangedEvent::operator()(EndpointEventHandler* handler,
                                              long volume) const noexcept {
    Raise(m_log, Needs::Handler, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnAudioInputVolumeChanged event",
          [&] { handler->OnAudioInputVolumeChanged(volume); });
}

AudioOutputVolumeChangedEvent::AudioOutputVolumeChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void AudioOutputVolumeChangedEvent::operator()(EndpointEventHandler* handler,
                                               long volume) const noexcept {
    Raise(m_log, Needs::Handler, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnAudioOutputVolumeChanged event",
          [&] { handler->OnAudioOutputVolumeChanged(volume); });
}

RingingVolumeChangedEvent::RingingVolumeChangedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void RingingVolumeChangedEvent::operator()(EndpointEventHandler* handler,
                                           long volume) const noexcept {
    Raise(m_log, Needs::Handler, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnRingingVolumeChanged event",
          [&] { handler->OnRingingVolumeChanged(volume); });
}

IncomingCSTASessionEvent::IncomingCSTASessionEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void IncomingCSTASessionEvent::operator()(
    EndpointEventHandler* handler,
    const std::shared_ptr<EndpointCSTASession>& session) const noexcept {
    Raise(m_log, Needs::Session, handler, session.get(), NoTrace{},
          "%s: Failed to raise OnIncomingCSTASession event",
          [&] { handler->OnIncomingCSTASession(session); });
}

CallLogRecordCreatedEvent::CallLogRecordCreatedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CallLogRecordCreatedEvent::operator()(
    EndpointEventHandler* handler, long long recordId,
    std::shared_ptr<EndpointObject::CallInfo> info) const noexcept {
    Raise(m_log, Needs::HandlerDot, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnCallLogRecordCreated event",
          [&] { handler->OnCallLogRecordCreated(recordId, info); });
}

CallLogRecordUpdatedEvent::CallLogRecordUpdatedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CallLogRecordUpdatedEvent::operator()(
    EndpointEventHandler* handler, long long recordId,
    std::shared_ptr<EndpointObject::CallInfo> info) const noexcept {
    Raise(m_log, Needs::HandlerDot, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnCallLogRecordUpdated event",
          [&] { handler->OnCallLogRecordUpdated(recordId, info); });
}

CallLogRecordsDeletedEvent::CallLogRecordsDeletedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CallLogRecordsDeletedEvent::operator()(
    EndpointEventHandler* handler, const std::vector<long long>& recordIds) const noexcept {
    Raise(m_log, Needs::HandlerDot, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnCallLogRecordsDeleted event",
          [&] { handler->OnCallLogRecordsDeleted(recordIds); });
}

OffHookEvent::OffHookEvent() : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void OffHookEvent::operator()(EndpointEventHandler* handler,
                              const std::string& digits) const noexcept {
    Raise(m_log, Needs::HandlerNull, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnOffHook event", [&] { handler->OnOffHook(digits); });
}

RedialEvent::RedialEvent() : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void RedialEvent::operator()(EndpointEventHandler* handler) const noexcept {
    Raise(m_log, Needs::HandlerUnlogged, handler, nullptr, NoTrace{},
          "%s: Failed to raise RedialEvent", [&] { handler->OnRedial(); });
}

AudioInputMuteEvent::AudioInputMuteEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void AudioInputMuteEvent::operator()(EndpointEventHandler* handler, bool muted) const noexcept {
    Raise(m_log, Needs::HandlerNull, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnAudioInputMuteEvent event",
          [&] { handler->OnAudioInputMute(muted); });
}

AudioOutputMuteEvent::AudioOutputMuteEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void AudioOutputMuteEvent::operator()(EndpointEventHandler* handler, bool muted) const noexcept {
    Raise(m_log, Needs::HandlerNull, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnAudioOutputMute event",
          [&] { handler->OnAudioOutputMute(muted); });
}

NewHardwareStateEvent::NewHardwareStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void NewHardwareStateEvent::operator()(EndpointEventHandler* handler,
                                       HardwareHandler::State state) const noexcept {
    Raise(m_log, Needs::HandlerNull, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnNewHardwareState event",
          [&] { handler->OnNewHardwareState(state); });
}

CallTransferAcceptedEvent::CallTransferAcceptedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CallTransferAcceptedEvent::operator()(
    EndpointEventHandler* handler, const std::shared_ptr<EndpointCall>& call) const noexcept {
    Raise(m_log, Needs::HandlerNull, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnCallTransferAccepted event",
          [&] { handler->OnCallTransferAccepted(call); });
}

CallTransferRejectedEvent::CallTransferRejectedEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CallTransferRejectedEvent::operator()(
    EndpointEventHandler* handler, const std::shared_ptr<EndpointCall>& call) const noexcept {
    Raise(m_log, Needs::HandlerNull, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnCallTransferRejected event",
          [&] { handler->OnCallTransferRejected(call); });
}

CertificateRetrievalStateEvent::CertificateRetrievalStateEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void CertificateRetrievalStateEvent::operator()(
    EndpointEventHandler* handler, KDCertificateRetrievalState state,
    KDCertificateRetrievalReasonCode reason, const std::string& privateKey,
    const std::string& clientCertificate) const noexcept {
    Raise(
        m_log, Needs::Handler, handler, nullptr,
        [&] {
            m_log.Trace(
                "%s. => Try raise OnCertificateRetrievalState event. New State = %d. Reason Code = "
                "%d. Private Key = %s. Client Certificate = %s",
                kOperator, state, reason, EmptyOrNot(privateKey), EmptyOrNot(clientCertificate));
        },
        "%s: Failed to raise OnCertificateRetrievalState event",
        [&] {
            handler->OnCertificateRetrievalState(state, reason, privateKey, clientCertificate);
        });
}

MWIMailboxNotifyEvent::MWIMailboxNotifyEvent()
    : m_log(zor::log::Category::GetInstance("endpoint::events")) {}

void MWIMailboxNotifyEvent::operator()(EndpointEventHandler* handler,
                                       const std::shared_ptr<SipRequest>& request) const noexcept {
    Raise(m_log, Needs::HandlerNull, handler, nullptr, NoTrace{},
          "%s: Failed to raise OnMWIMailboxNotify event",
          [&] { handler->OnMWIMailboxNotify(request); });
}

}  // namespace endpoint::events
