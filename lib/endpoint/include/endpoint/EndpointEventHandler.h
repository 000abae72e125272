#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointEventHandlerTypes.h"
#include "zor/base/EventSource.h"

// Reports of one endpoint: registration, networking, new calls, devices,
// volumes, CSTA sessions, call-log records, hook, transfers, message waiting.
class EndpointEventHandler : public events::EventsHandler {
public:
    virtual void OnIceStateChanged(zor::fwt::KDIceState state) = 0;
    virtual void OnSIPRegistrationState(
        zor::sip::KDSIPRegistrationState state, zor::sip::KDSIPRegistrationReasonCode reason,
        long sipCode, const std::shared_ptr<zor::net::CertificateWrapper>& certificate,
        const std::string& stsUri) = 0;
    virtual void OnH323RegistrationState(KDH323RegistrationState state,
                                         KDH323RegistrationReasonCode reason) = 0;
    virtual void OnIncomingCall(const std::shared_ptr<EndpointCall>& call) = 0;
    virtual void OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) = 0;
    virtual void OnNetworkingState(KDNetworkingState state, KDNetworkingReasonCode reason,
                                   const std::string& contactUrl,
                                   const std::string& secureContactUrl,
                                   const std::string& currentSipProxy,
                                   const std::string& h323ContactUrl, long h323RasPort) = 0;
    virtual void OnNewCallAllowedState(bool allowed, KDNewCallAllowedReasonCode reason) = 0;
    virtual void OnDeviceAvailabilityChanged() = 0;
    virtual void OnDevicePnpEvent(bool added, const std::shared_ptr<ZvDevice>& device) = 0;
    virtual void OnDeviceSelectionChanged() = 0;
    virtual void OnDeviceEnumerationFinished() = 0;
    virtual void OnAudioInputVolumeChanged(long volume) = 0;
    virtual void OnAudioOutputVolumeChanged(long volume) = 0;
    virtual void OnRingingVolumeChanged(long volume) = 0;
    virtual void OnIncomingCSTASession(const std::shared_ptr<EndpointCSTASession>& session) = 0;
    virtual void OnCallLogRecordCreated(long long recordId,
                                        std::shared_ptr<EndpointObject::CallInfo> info) = 0;
    virtual void OnCallLogRecordUpdated(long long recordId,
                                        std::shared_ptr<EndpointObject::CallInfo> info) = 0;
    virtual void OnCallLogRecordsDeleted(const std::vector<long long>& recordIds) = 0;
    virtual void OnOffHook(const std::string& digits) = 0;
    virtual void OnRedial() = 0;
    virtual void OnAudioInputMute(bool muted) = 0;
    virtual void OnAudioOutputMute(bool muted) = 0;
    virtual void OnNewHardwareState(HardwareHandler::State state) = 0;
    virtual void OnCallTransferAccepted(const std::shared_ptr<EndpointCall>& call) = 0;
    virtual void OnCallTransferRejected(const std::shared_ptr<EndpointCall>& call) = 0;
    // The key and certificate are secrets: never log or keep them.
    virtual void OnCertificateRetrievalState(KDCertificateRetrievalState state,
                                             KDCertificateRetrievalReasonCode reason,
                                             const std::string& privateKey,
                                             const std::string& clientCertificate) = 0;
    virtual void OnMWIMailboxNotify(const std::shared_ptr<SipRequest>& request) = 0;
};

// Ignores every report; handlers override what they need.
class EndpointEventHandlerDefaultImpl : public EndpointEventHandler {
public:
    void OnIceStateChanged(zor::fwt::KDIceState) override {}
    void OnSIPRegistrationState(zor::sip::KDSIPRegistrationState,
                                zor::sip::KDSIPRegistrationReasonCode, long,
                                const std::shared_ptr<zor::net::CertificateWrapper>&,
                                const std::string&) override {}
    void OnH323RegistrationState(KDH323RegistrationState, KDH323RegistrationReasonCode) override {}
    void OnIncomingCall(const std::shared_ptr<EndpointCall>&) override {}
    void OnOutgoingCall(const std::shared_ptr<EndpointCall>&) override {}
    void OnNetworkingState(KDNetworkingState, KDNetworkingReasonCode, const std::string&,
                           const std::string&, const std::string&, const std::string&,
                           long) override {}
    void OnNewCallAllowedState(bool, KDNewCallAllowedReasonCode) override {}
    void OnDeviceAvailabilityChanged() override {}
    void OnDevicePnpEvent(bool, const std::shared_ptr<ZvDevice>&) override {}
    void OnDeviceSelectionChanged() override {}
    void OnDeviceEnumerationFinished() override {}
    void OnAudioInputVolumeChanged(long) override {}
    void OnAudioOutputVolumeChanged(long) override {}
    void OnRingingVolumeChanged(long) override {}
    void OnIncomingCSTASession(const std::shared_ptr<EndpointCSTASession>&) override {}
    void OnCallLogRecordCreated(long long, std::shared_ptr<EndpointObject::CallInfo>) override {}
    void OnCallLogRecordUpdated(long long, std::shared_ptr<EndpointObject::CallInfo>) override {}
    void OnCallLogRecordsDeleted(const std::vector<long long>&) override {}
    void OnOffHook(const std::string&) override {}
    void OnRedial() override {}
    void OnAudioInputMute(bool) override {}
    void OnAudioOutputMute(bool) override {}
    void OnNewHardwareState(HardwareHandler::State) override {}
    void OnCallTransferAccepted(const std::shared_ptr<EndpointCall>&) override {}
    void OnCallTransferRejected(const std::shared_ptr<EndpointCall>&) override {}
    void OnCertificateRetrievalState(KDCertificateRetrievalState, KDCertificateRetrievalReasonCode,
                                     const std::string&, const std::string&) override {}
    void OnMWIMailboxNotify(const std::shared_ptr<SipRequest>&) override {}
};
