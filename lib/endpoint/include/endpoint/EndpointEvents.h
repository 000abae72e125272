#pragma once

// Event classes of the endpoint's reports. The raiser builds one on its stack
// and hands it with the report's arguments to the endpoint's event source,
// which invokes it once per handler. An invocation checks its arguments, logs
// at trace where the report has a trace line, calls the handler and turns
// anything the handler throws into an error line: it never throws.

#include <memory>
#include <string>
#include <vector>

#include "endpoint/EndpointEventHandler.h"
#include "zor/log/Category.h"

namespace endpoint::events {

class IceStateChangedEvent {
public:
    using handler_type = EndpointEventHandler;
    IceStateChangedEvent();
    void operator()(EndpointEventHandler* handler, zor::fwt::KDIceState state) const noexcept;

private:
    zor::log::Category& m_log;
};

class SIPRegistrationStateEvent {
public:
    using handler_type = EndpointEventHandler;
    SIPRegistrationStateEvent();
    void operator()(EndpointEventHandler* handler, zor::sip::KDSIPRegistrationState state,
                    zor::sip::KDSIPRegistrationReasonCode reason, long sipCode,
                    const std::shared_ptr<zor::net::CertificateWrapper>& certificate,
                    const std::string& stsUri) const noexcept;

private:
    zor::log::Category& m_log;
};

class H323RegistrationStateEvent {
public:
    using handler_type = EndpointEventHandler;
    H323RegistrationStateEvent();
    void operator()(EndpointEventHandler* handler, KDH323RegistrationState state,
                    KDH323RegistrationReasonCode reason) const noexcept;

private:
    zor::log::Category& m_log;
};

class IncomingCallEvent {
public:
    using handler_type = EndpointEventHandler;
    IncomingCallEvent();
    void operator()(EndpointEventHandler* handler,
                    const std::shared_ptr<EndpointCall>& call) const noexcept;

private:
    zor::log::Category& m_log;
};

class OutgoingCallEvent {
public:
    using handler_type = EndpointEventHandler;
    OutgoingCallEvent();
    void operator()(EndpointEventHandler* handler,
                    const std::shared_ptr<EndpointCall>& call) const noexcept;

private:
    zor::log::Category& m_log;
};

class NetworkingStateEvent {
public:
    using handler_type = EndpointEventHandler;
    NetworkingStateEvent();
    void operator()(EndpointEventHandler* handler, KDNetworkingState state,
                    KDNetworkingReasonCode reason, const std::string& contactUrl,
                    const std::string& secureContactUrl, const std::string& currentSipProxy,
                    const std::string& h323ContactUrl, long h323RasPort) const noexcept;

private:
    zor::log::Category& m_log;
};

class NewCallAllowedStateEvent {
public:
    using handler_type = EndpointEventHandler;
    NewCallAllowedStateEvent();
    void operator()(EndpointEventHandler* handler, bool allowed,
                    KDNewCallAllowedReasonCode reason) const noexcept;

private:
    zor::log::Category& m_log;
};

class DeviceAvailabilityChangedEvent {
public:
    using handler_type = EndpointEventHandler;
    DeviceAvailabilityChangedEvent();
    void operator()(EndpointEventHandler* handler) const noexcept;

private:
    zor::log::Category& m_log;
};

class DevicePnpChangedEvent {
public:
    using handler_type = EndpointEventHandler;
    DevicePnpChangedEvent();
    void operator()(EndpointEventHandler* handler, bool added,
                    const std::shared_ptr<ZvDevice>& device) const noexcept;

private:
    zor::log::Category& m_log;
};

class DeviceSelectionChangedEvent {
public:
    using handler_type = EndpointEventHandler;
    DeviceSelectionChangedEvent();
    void operator()(EndpointEventHandler* handler) const noexcept;

private:
    zor::log::Category& m_log;
};

class DeviceEnumerationFinishedEvent {
public:
    using handler_type = EndpointEventHandler;
    DeviceEnumerationFinishedEvent();
    void operator()(EndpointEventHandler* handler) const noexcept;

private:
    zor::log::Category& m_log;
};

class AudioInputVolumeChangedEvent {
public:
    using handler_type = EndpointEventHandler;
    AudioInputVolumeChangedEvent();
    void operator()(EndpointEventHandler* handler, long volume) const noexcept;

private:
    zor::log::Category& m_log;
};

class AudioOutputVolumeChangedEvent {
public:
    using handler_type = EndpointEventHandler;
    AudioOutputVolumeChangedEvent();
    void operator()(EndpointEventHandler* handler, long volume) const noexcept;

private:
    zor::log::Category& m_log;
};

class RingingVolumeChangedEvent {
public:
    using handler_type = EndpointEventHandler;
    RingingVolumeChangedEvent();
    void operator()(EndpointEventHandler* handler, long volume) const noexcept;

private:
    zor::log::Category& m_log;
};

class IncomingCSTASessionEvent {
public:
    using handler_type = EndpointEventHandler;
    IncomingCSTASessionEvent();
    void operator()(EndpointEventHandler* handler,
                    const std::shared_ptr<EndpointCSTASession>& session) const noexcept;

private:
    zor::log::Category& m_log;
};

class CallLogRecordCreatedEvent {
public:
    using handler_type = EndpointEventHandler;
    CallLogRecordCreatedEvent();
    void operator()(EndpointEventHandler* handler, long long recordId,
                    std::shared_ptr<EndpointObject::CallInfo> info) const noexcept;

private:
    zor::log::Category& m_log;
};

class CallLogRecordUpdatedEvent {
public:
    using handler_type = EndpointEventHandler;
    CallLogRecordUpdatedEvent();
    void operator()(EndpointEventHandler* handler, long long recordId,
                    std::shared_ptr<EndpointObject::CallInfo> info) const noexcept;

private:
    zor::log::Category& m_log;
};

class CallLogRecordsDeletedEvent {
public:
    using handler_type = EndpointEventHandler;
    CallLogRecordsDeletedEvent();
    void operator()(EndpointEventHandler* handler,
                    const std::vector<long long>& recordIds) const noexcept;

private:
    zor::log::Category& m_log;
};

class OffHookEvent {
public:
    using handler_type = EndpointEventHandler;
    OffHookEvent();
    void operator()(EndpointEventHandler* handler, const std::string& digits) const noexcept;

private:
    zor::log::Category& m_log;
};

class RedialEvent {
public:
    using handler_type = EndpointEventHandler;
    RedialEvent();
    void operator()(EndpointEventHandler* handler) const noexcept;

private:
    zor::log::Category& m_log;
};

class AudioInputMuteEvent {
public:
    using handler_type = EndpointEventHandler;
    AudioInputMuteEvent();
    void operator()(EndpointEventHandler* handler, bool muted) const noexcept;

private:
    zor::log::Category& m_log;
};

class AudioOutputMuteEvent {
public:
    using handler_type = EndpointEventHandler;
    AudioOutputMuteEvent();
    void operator()(EndpointEventHandler* handler, bool muted) const noexcept;

private:
    zor::log::Category& m_log;
};

class NewHardwareStateEvent {
public:
    using handler_type = EndpointEventHandler;
    NewHardwareStateEvent();
    void operator()(EndpointEventHandler* handler, HardwareHandler::State state) const noexcept;

private:
    zor::log::Category& m_log;
};

class CallTransferAcceptedEvent {
public:
    using handler_type = EndpointEventHandler;
    CallTransferAcceptedEvent();
    void operator()(EndpointEventHandler* handler,
                    const std::shared_ptr<EndpointCall>& call) const noexcept;

private:
    zor::log::Category& m_log;
};

class CallTransferRejectedEvent {
public:
    using handler_type = EndpointEventHandler;
    CallTransferRejectedEvent();
    void operator()(EndpointEventHandler* handler,
                    const std::shared_ptr<EndpointCall>& call) const noexcept;

private:
    zor::log::Category& m_log;
};

class CertificateRetrievalStateEvent {
public:
    using handler_type = EndpointEventHandler;
    CertificateRetrievalStateEvent();
    void operator()(EndpointEventHandler* handler, KDCertificateRetrievalState state,
                    KDCertificateRetrievalReasonCode reason, const std::string& privateKey,
                    const std::string& clientCertificate) const noexcept;

private:
    zor::log::Category& m_log;
};

class MWIMailboxNotifyEvent {
public:
    using handler_type = EndpointEventHandler;
    MWIMailboxNotifyEvent();
    void operator()(EndpointEventHandler* handler,
                    const std::shared_ptr<SipRequest>& request) const noexcept;

private:
    zor::log::Category& m_log;
};

}  // namespace endpoint::events
