#include "EngineFacade/FacadeEndpointEventHandler.h"

#include <cstdint>
#include <utility>

#include "EngineFacade/FacadeObject.h"
#include "EngineFacade/PatternOnlyFacades.h"
#include "EngineFacade/ZVMEDeviceImpl.h"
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
    DispatchBlockInMainThreadAsync(
        [state = Value(state), reason = Value(reason), contact = TextFromEngine(contactUrl),
         secure = TextFromEngine(secureContactUrl), proxy = TextFromEngine(currentSipProxy),
         h323 = TextFromEngine(h323ContactUrl),
         port = static_cast<std::int64_t>(h323RasPort)](ZVMEEndpointEvents& handler) {
            handler.OnNetworkingState(state, reason, contact, secure, proxy, h323, port);
        });
}

void FacadeEndpointEventHandler::OnSIPRegistrationState(
    zor::sip::KDSIPRegistrationState state, zor::sip::KDSIPRegistrationReasonCode reason,
    long sipCode, const std::shared_ptr<zor::net::CertificateWrapper>& certificate,
    const std::string& stsUri) {
    std::shared_ptr<ZVMECertificate> facadeCertificate =
        MakeFacade<ZVMECertificateImpl>(certificate, Context());
    DispatchBlockInMainThreadAsync([state = Value(state), reason = Value(reason),
                                    code = static_cast<std::int64_t>(sipCode),
                                    facadeCertificate = std::move(facadeCertificate),
                                    sts = TextFromEngine(stsUri)](ZVMEEndpointEvents& handler) {
        handler.OnSIPRegistrationState(state, reason, code, facadeCertificate, sts);
    });
}

void FacadeEndpointEventHandler::OnH323RegistrationState(KDH323RegistrationState state,
                                                         KDH323RegistrationReasonCode reason) {
    DispatchBlockInMainThreadAsync(
        [state = Value(state), reason = Value(reason)](ZVMEEndpointEvents& handler) {
            handler.OnH323RegistrationState(state, reason);
        });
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
    DispatchBlockInMainThreadAsync(
        [](ZVMEEndpointEvents& handler) { handler.OnDeviceAvailabilityChanged(); });
}

void FacadeEndpointEventHandler::OnDeviceSelectionChanged() {
    DispatchBlockInMainThreadAsync(
        [](ZVMEEndpointEvents& handler) { handler.OnDeviceSelectionChanged(); });
}

void FacadeEndpointEventHandler::OnDeviceEnumerationFinished() {
    DispatchBlockInMainThreadAsync(
        [](ZVMEEndpointEvents& handler) { handler.OnDeviceEnumerationFinished(); });
}

void FacadeEndpointEventHandler::OnDevicePnpEvent(bool added,
                                                  const std::shared_ptr<ZvDevice>& device) {
    std::shared_ptr<ZVMEDevice> dev = MakeFacade<ZVMEDeviceImpl>(device, Context());
    DispatchBlockInMainThreadAsync([added, dev = std::move(dev)](ZVMEEndpointEvents& handler) {
        handler.OnDevicePnpEvent(added, dev);
    });
}

void FacadeEndpointEventHandler::OnAudioInputVolumeChanged(long volume) {
    DispatchBlockInMainThreadAsync(
        [volume = static_cast<std::int64_t>(volume)](ZVMEEndpointEvents& handler) {
            handler.OnAudioInputVolumeChanged(volume);
        });
}

void FacadeEndpointEventHandler::OnAudioOutputVolumeChanged(long volume) {
    DispatchBlockInMainThreadAsync(
        [volume = static_cast<std::int64_t>(volume)](ZVMEEndpointEvents& handler) {
            handler.OnAudioOutputVolumeChanged(volume);
        });
}

void FacadeEndpointEventHandler::OnRingingVolumeChanged(long volume) {
    DispatchBlockInMainThreadAsync(
        [volume = static_cast<std::int64_t>(volume)](ZVMEEndpointEvents& handler) {
            handler.OnRingingVolumeChanged(volume);
        });
}

void FacadeEndpointEventHandler::OnOffHook(const std::string& digits) {
    DispatchBlockInMainThreadAsync(
        [text = TextFromEngine(digits)](ZVMEEndpointEvents& handler) { handler.OnOffHook(text); });
}

void FacadeEndpointEventHandler::OnRedial() {
    DispatchBlockInMainThreadAsync([](ZVMEEndpointEvents& handler) { handler.OnRedial(); });
}

void FacadeEndpointEventHandler::OnAudioInputMute(bool muted) {
    DispatchBlockInMainThreadAsync(
        [muted](ZVMEEndpointEvents& handler) { handler.OnAudioInputMute(muted); });
}

void FacadeEndpointEventHandler::OnAudioOutputMute(bool muted) {
    DispatchBlockInMainThreadAsync(
        [muted](ZVMEEndpointEvents& handler) { handler.OnAudioOutputMute(muted); });
}

void FacadeEndpointEventHandler::OnMailboxStateChanged(KDMailboxState state,
                                                       KDMailboxStateReason reason) {
    DispatchBlockInMainThreadAsync(
        [state = Value(state), reason = Value(reason)](ZVMEEndpointEvents& handler) {
            handler.OnMailboxStateChanged(state, reason);
        });
}

void FacadeEndpointEventHandler::OnMailboxUpdate(
    KDMessageType type, bool waiting, const std::shared_ptr<MWI::MessagesSummary>& summary) {
    std::shared_ptr<ZVMEMessagesSummary> facadeSummary =
        MakeFacade<ZVMEMessagesSummaryImpl>(summary, Context());
    DispatchBlockInMainThreadAsync(
        [type = Value(type), waiting,
         facadeSummary = std::move(facadeSummary)](ZVMEEndpointEvents& handler) {
            handler.OnMailboxUpdate(type, waiting, facadeSummary);
        });
}

void FacadeEndpointEventHandler::OnMailboxServerChanged(const std::string& mailboxUri) {
    DispatchBlockInMainThreadAsync([uri = TextFromEngine(mailboxUri)](ZVMEEndpointEvents& handler) {
        handler.OnMailboxServerChanged(uri);
    });
}

void FacadeEndpointEventHandler::OnIceStateChanged(zor::fwt::KDIceState state) {
    DispatchBlockInMainThreadAsync(
        [state = Value(state)](ZVMEEndpointEvents& handler) { handler.OnIceStateChanged(state); });
}

void FacadeEndpointEventHandler::OnIncomingCall(
    const std::shared_ptr<EndpointCall>& call,
    const std::shared_ptr<conference::Conference>& conference) {
    std::shared_ptr<ZVMECall> facadeCall = MakeFacade<ZVMECallImpl>(call, Context());
    std::shared_ptr<ZVMEConference> facadeConference =
        MakeFacade<ZVMEConferenceImpl>(conference, Context());
    DispatchBlockInMainThreadAsync(
        [facadeCall = std::move(facadeCall), facadeConference = std::move(facadeConference)](
            ZVMEEndpointEvents& handler) { handler.OnIncomingCall(facadeCall, facadeConference); });
}

void FacadeEndpointEventHandler::OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) {
    std::shared_ptr<ZVMECall> facadeCall = MakeFacade<ZVMECallImpl>(call, Context());
    DispatchBlockInMainThreadAsync(
        [facadeCall = std::move(facadeCall)](ZVMEEndpointEvents& handler) {
            handler.OnOutgoingCall(facadeCall);
        });
}

void FacadeEndpointEventHandler::OnNewCallAllowedState(bool allowed,
                                                       KDNewCallAllowedReasonCode reason) {
    DispatchBlockInMainThreadAsync([allowed, reason = Value(reason)](ZVMEEndpointEvents& handler) {
        handler.OnNewCallAllowedState(allowed, reason);
    });
}

void FacadeEndpointEventHandler::OnIncomingCSTASession(
    const std::shared_ptr<EndpointCSTASession>& session) {
    std::shared_ptr<ZVMECSTASession> facadeSession =
        MakeFacade<ZVMECSTASessionImpl>(session, Context());
    DispatchBlockInMainThreadAsync(
        [facadeSession = std::move(facadeSession)](ZVMEEndpointEvents& handler) {
            handler.OnIncomingCSTASession(facadeSession);
        });
}

void FacadeEndpointEventHandler::OnNewConferenceAllowedState(
    bool allowed, KDNewConferenceAllowedReasonCode reason) {
    DispatchBlockInMainThreadAsync([allowed, reason = Value(reason)](ZVMEEndpointEvents& handler) {
        handler.OnNewConferenceAllowedState(allowed, reason);
    });
}

void FacadeEndpointEventHandler::OnIncomingInvitationToConference(
    const std::shared_ptr<conference::Conference>& conference, const std::string& fromUri,
    const std::string& fromDisplayName, const std::shared_ptr<EndpointCall>& call) {
    std::shared_ptr<ZVMEConference> facadeConference =
        MakeFacade<ZVMEConferenceImpl>(conference, Context());
    std::shared_ptr<ZVMECall> facadeCall = MakeFacade<ZVMECallImpl>(call, Context());
    DispatchBlockInMainThreadAsync(
        [facadeConference = std::move(facadeConference), uri = TextFromEngine(fromUri),
         name = TextFromEngine(fromDisplayName),
         facadeCall = std::move(facadeCall)](ZVMEEndpointEvents& handler) {
            handler.OnIncomingInvitationToConference(facadeConference, uri, name, facadeCall);
        });
}

void FacadeEndpointEventHandler::OnCalledIntoConference(
    const std::shared_ptr<conference::Conference>& conference,
    const std::shared_ptr<EndpointCall>& call) {
    std::shared_ptr<ZVMEConference> facadeConference =
        MakeFacade<ZVMEConferenceImpl>(conference, Context());
    std::shared_ptr<ZVMECall> facadeCall = MakeFacade<ZVMECallImpl>(call, Context());
    DispatchBlockInMainThreadAsync(
        [facadeConference = std::move(facadeConference),
         facadeCall = std::move(facadeCall)](ZVMEEndpointEvents& handler) {
            handler.OnCalledIntoConference(facadeConference, facadeCall);
        });
}

void FacadeEndpointEventHandler::OnConferenceServiceProvisioned(
    const std::shared_ptr<conference::ConferenceService>& service) {
    std::shared_ptr<ZVMEConferenceService> facadeService =
        MakeFacade<ZVMEConferenceServiceImpl>(service, Context());
    DispatchBlockInMainThreadAsync(
        [facadeService = std::move(facadeService)](ZVMEEndpointEvents& handler) {
            handler.OnConferenceServiceProvisioned(facadeService);
        });
}
