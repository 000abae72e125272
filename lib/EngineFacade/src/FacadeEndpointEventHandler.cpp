#include "EngineFacade/FacadeEndpointEventHandler.h"

#include <cstdint>
#include <utility>

#include "EngineFacade/FacadeObject.h"
#include "EngineFacade/ZVMECSTASessionImpl.h"
#include "EngineFacade/ZVMECSTASessionsImpl.h"
#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMECertificateImpl.h"
#include "EngineFacade/ZVMEConferenceImpl.h"
#include "EngineFacade/ZVMEConferenceServiceImpl.h"
#include "EngineFacade/ZVMEDeviceImpl.h"
#include "EngineFacade/ZVMEMessagesSummaryImpl.h"
#include "zor/base/SecureWipe.h"

namespace {

using facade::MakeFacade;
using facade::TextFromEngine;

// A secret text the bridge passes on: one copy, wiped when the delivery (or
// its dropping) lets it go.
struct WipedText {
    explicit WipedText(std::string value) : text(std::move(value)) {}
    ~WipedText() { zor::base::SecureWipe(text.data(), text.size()); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    std::string text;
};

std::int32_t Value(std::int64_t value) {
    return static_cast<std::int32_t>(value);
}

}  // namespace

void FacadeEndpointEventHandler::OnNetworkingState(
    KDNetworkingState state, KDNetworkingReasonCode reason, const std::string& contactUrl,
    const std::string& secureContactUrl, const std::string& currentSipProxy,
    const std::string& h323ContactUrl, long h323RasPort) {
    Deliver(&ZVMEEndpointEvents::OnNetworkingState, Value(state), Value(reason),
            TextFromEngine(contactUrl), TextFromEngine(secureContactUrl),
            TextFromEngine(currentSipProxy), TextFromEngine(h323ContactUrl),
            static_cast<std::int64_t>(h323RasPort));
}

void FacadeEndpointEventHandler::OnSIPRegistrationState(
    zor::sip::KDSIPRegistrationState state, zor::sip::KDSIPRegistrationReasonCode reason,
    long sipCode, const std::shared_ptr<zor::net::CertificateWrapper>& certificate,
    const std::string& stsUri) {
    std::shared_ptr<ZVMECertificate> facadeCertificate =
        MakeFacade<ZVMECertificateImpl>(certificate, Context());
    Deliver(&ZVMEEndpointEvents::OnSIPRegistrationState, Value(state), Value(reason),
            static_cast<std::int64_t>(sipCode), std::move(facadeCertificate),
            TextFromEngine(stsUri));
}

void FacadeEndpointEventHandler::OnH323RegistrationState(KDH323RegistrationState state,
                                                         KDH323RegistrationReasonCode reason) {
    Deliver(&ZVMEEndpointEvents::OnH323RegistrationState, Value(state), Value(reason));
}

void FacadeEndpointEventHandler::OnCertificateRetrievalState(
    KDCertificateRetrievalState state, KDCertificateRetrievalReasonCode reason,
    const std::string& privateKey, const std::string& clientCertificate) {
    // Never logged; the facade's copies are wiped.
    auto key = std::make_shared<const WipedText>(TextFromEngine(privateKey));
    auto certificate = std::make_shared<const WipedText>(TextFromEngine(clientCertificate));
    DispatchBlockInMainThreadAsync(
        [state = Value(state), reason = Value(reason), key = std::move(key),
         certificate = std::move(certificate)](ZVMEEndpointEvents& handler) {
            handler.OnCertificateRetrievalState(state, reason, key->text, certificate->text);
        });
}

void FacadeEndpointEventHandler::OnDeviceAvailabilityChanged() {
    Deliver(&ZVMEEndpointEvents::OnDeviceAvailabilityChanged);
}

void FacadeEndpointEventHandler::OnDeviceSelectionChanged() {
    Deliver(&ZVMEEndpointEvents::OnDeviceSelectionChanged);
}

void FacadeEndpointEventHandler::OnDeviceEnumerationFinished() {
    Deliver(&ZVMEEndpointEvents::OnDeviceEnumerationFinished);
}

void FacadeEndpointEventHandler::OnDevicePnpEvent(bool added,
                                                  const std::shared_ptr<ZvDevice>& device) {
    std::shared_ptr<ZVMEDevice> dev = MakeFacade<ZVMEDeviceImpl>(device, Context());
    Deliver(&ZVMEEndpointEvents::OnDevicePnpEvent, added, std::move(dev));
}

void FacadeEndpointEventHandler::OnAudioInputVolumeChanged(long volume) {
    Deliver(&ZVMEEndpointEvents::OnAudioInputVolumeChanged, static_cast<std::int64_t>(volume));
}

void FacadeEndpointEventHandler::OnAudioOutputVolumeChanged(long volume) {
    Deliver(&ZVMEEndpointEvents::OnAudioOutputVolumeChanged, static_cast<std::int64_t>(volume));
}

void FacadeEndpointEventHandler::OnRingingVolumeChanged(long volume) {
    Deliver(&ZVMEEndpointEvents::OnRingingVolumeChanged, static_cast<std::int64_t>(volume));
}

void FacadeEndpointEventHandler::OnOffHook(const std::string& digits) {
    Deliver(&ZVMEEndpointEvents::OnOffHook, TextFromEngine(digits));
}

void FacadeEndpointEventHandler::OnRedial() {
    Deliver(&ZVMEEndpointEvents::OnRedial);
}

void FacadeEndpointEventHandler::OnAudioInputMute(bool muted) {
    Deliver(&ZVMEEndpointEvents::OnAudioInputMute, muted);
}

void FacadeEndpointEventHandler::OnAudioOutputMute(bool muted) {
    Deliver(&ZVMEEndpointEvents::OnAudioOutputMute, muted);
}

void FacadeEndpointEventHandler::OnMailboxStateChanged(KDMailboxState state,
                                                       KDMailboxStateReason reason) {
    Deliver(&ZVMEEndpointEvents::OnMailboxStateChanged, Value(state), Value(reason));
}

void FacadeEndpointEventHandler::OnMailboxUpdate(
    KDMessageType type, bool waiting, const std::shared_ptr<MWI::MessagesSummary>& summary) {
    std::shared_ptr<ZVMEMessagesSummary> facadeSummary =
        MakeFacade<ZVMEMessagesSummaryImpl>(summary, Context());
    Deliver(&ZVMEEndpointEvents::OnMailboxUpdate, Value(type), waiting, std::move(facadeSummary));
}

void FacadeEndpointEventHandler::OnMailboxServerChanged(const std::string& mailboxUri) {
    Deliver(&ZVMEEndpointEvents::OnMailboxServerChanged, TextFromEngine(mailboxUri));
}

void FacadeEndpointEventHandler::OnIceStateChanged(zor::fwt::KDIceState state) {
    Deliver(&ZVMEEndpointEvents::OnIceStateChanged, Value(state));
}

void FacadeEndpointEventHandler::OnIncomingCall(
    const std::shared_ptr<EndpointCall>& call,
    const std::shared_ptr<conference::Conference>& conference) {
    std::shared_ptr<ZVMECall> facadeCall = MakeFacade<ZVMECallImpl>(call, Context());
    std::shared_ptr<ZVMEConference> facadeConference =
        MakeFacade<ZVMEConferenceImpl>(conference, Context());
    Deliver(&ZVMEEndpointEvents::OnIncomingCall, std::move(facadeCall),
            std::move(facadeConference));
}

void FacadeEndpointEventHandler::OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) {
    std::shared_ptr<ZVMECall> facadeCall = MakeFacade<ZVMECallImpl>(call, Context());
    Deliver(&ZVMEEndpointEvents::OnOutgoingCall, std::move(facadeCall));
}

void FacadeEndpointEventHandler::OnNewCallAllowedState(bool allowed,
                                                       KDNewCallAllowedReasonCode reason) {
    Deliver(&ZVMEEndpointEvents::OnNewCallAllowedState, allowed, Value(reason));
}

void FacadeEndpointEventHandler::OnIncomingCSTASession(
    const std::shared_ptr<EndpointCSTASession>& session) {
    std::shared_ptr<ZVMECSTASession> facadeSession =
        MakeFacade<ZVMECSTASessionImpl>(session, Context());
    Deliver(&ZVMEEndpointEvents::OnIncomingCSTASession, std::move(facadeSession));
}

void FacadeEndpointEventHandler::OnNewConferenceAllowedState(
    bool allowed, KDNewConferenceAllowedReasonCode reason) {
    Deliver(&ZVMEEndpointEvents::OnNewConferenceAllowedState, allowed, Value(reason));
}

void FacadeEndpointEventHandler::OnIncomingInvitationToConference(
    const std::shared_ptr<conference::Conference>& conference, const std::string& fromUri,
    const std::string& fromDisplayName, const std::shared_ptr<EndpointCall>& call) {
    std::shared_ptr<ZVMEConference> facadeConference =
        MakeFacade<ZVMEConferenceImpl>(conference, Context());
    std::shared_ptr<ZVMECall> facadeCall = MakeFacade<ZVMECallImpl>(call, Context());
    Deliver(&ZVMEEndpointEvents::OnIncomingInvitationToConference, std::move(facadeConference),
            TextFromEngine(fromUri), TextFromEngine(fromDisplayName), std::move(facadeCall));
}

void FacadeEndpointEventHandler::OnCalledIntoConference(
    const std::shared_ptr<conference::Conference>& conference,
    const std::shared_ptr<EndpointCall>& call) {
    std::shared_ptr<ZVMEConference> facadeConference =
        MakeFacade<ZVMEConferenceImpl>(conference, Context());
    std::shared_ptr<ZVMECall> facadeCall = MakeFacade<ZVMECallImpl>(call, Context());
    Deliver(&ZVMEEndpointEvents::OnCalledIntoConference, std::move(facadeConference),
            std::move(facadeCall));
}

void FacadeEndpointEventHandler::OnConferenceServiceProvisioned(
    const std::shared_ptr<conference::ConferenceService>& service) {
    std::shared_ptr<ZVMEConferenceService> facadeService =
        MakeFacade<ZVMEConferenceServiceImpl>(service, Context());
    Deliver(&ZVMEEndpointEvents::OnConferenceServiceProvisioned, std::move(facadeService));
}
