/*
 * Carries endpoint events from the engine thread to one application handler object.
 * AddFacadeEventHandler creates the bridge with new on "DefDisp" and gives it to the event source;
 * an event then passes through the base's Deliver to the main executor, where it is dropped if the
 * root or the handler object is gone. Release ends the bridge: it hands itself to a shared_ptr in
 * a posted block, so it must live on the heap and be released once. Bodies run on "DefDisp" and
 * must not call the handler object directly.
 */
#pragma once

#include <memory>
#include <string>

#include "EngineFacade/FacadeEvents.h"
#include "ZVME/ZVMEEndpointEvents.h"
#include "conference/GlobalEndpointEventHandler.h"

// The bridge of the endpoint's events to one application handler object:
// 27 events, raised on "DefDisp", each posted with its converted arguments
// (new facade objects, texts as facade texts) to the main executor. The
// endpoint's other events keep their empty defaults.
class FacadeEndpointEventHandler final
    : public facadeevents::FacadeEventsHandler<GlobalEndpointEventHandler, ZVMEEndpointEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;
    using GlobalEndpointEventHandler::OnIncomingCall;

    // The texts arrive by reference but are read later on another thread. Deliver takes its values
    // by value, so passing a std::string stores a copy, while passing its c_str() would store a
    // pointer that may dangle by then.
    void OnNetworkingState(KDNetworkingState state, KDNetworkingReasonCode reason,
                           const std::string& contactUrl, const std::string& secureContactUrl,
                           const std::string& currentSipProxy, const std::string& h323ContactUrl,
                           long h323RasPort) override;
    void OnSIPRegistrationState(zor::sip::KDSIPRegistrationState state,
                                zor::sip::KDSIPRegistrationReasonCode reason, long sipCode,
                                const std::shared_ptr<zor::net::CertificateWrapper>& certificate,
                                const std::string& stsUri) override;
    void OnH323RegistrationState(KDH323RegistrationState state,
                                 KDH323RegistrationReasonCode reason) override;
    void OnCertificateRetrievalState(KDCertificateRetrievalState state,
                                     KDCertificateRetrievalReasonCode reason,
                                     const std::string& privateKey,
                                     const std::string& clientCertificate) override;
    // Without arguments the post holds just the event, so state the application reads on delivery
    // may already be newer than the change that raised it.
    void OnDeviceAvailabilityChanged() override;
    void OnDeviceSelectionChanged() override;
    void OnDeviceEnumerationFinished() override;
    void OnDevicePnpEvent(bool added, const std::shared_ptr<ZvDevice>& device) override;
    void OnAudioInputVolumeChanged(long volume) override;
    void OnAudioOutputVolumeChanged(long volume) override;
    void OnRingingVolumeChanged(long volume) override;
    void OnOffHook(const std::string& digits) override;
    void OnRedial() override;
    void OnAudioInputMute(bool muted) override;
    void OnAudioOutputMute(bool muted) override;
    void OnMailboxStateChanged(KDMailboxState state, KDMailboxStateReason reason) override;
    void OnMailboxUpdate(KDMessageType type, bool waiting,
                         const std::shared_ptr<MWI::MessagesSummary>& summary) override;
    void OnMailboxServerChanged(const std::string& mailboxUri) override;
    void OnIceStateChanged(zor::fwt::KDIceState state) override;
    // This declaration would hide the base's other overloads of the name; the using-declaration
    // above keeps them visible.
    void OnIncomingCall(const std::shared_ptr<EndpointCall>& call,
                        const std::shared_ptr<conference::Conference>& conference) override;
    void OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) override;
    void OnNewCallAllowedState(bool allowed, KDNewCallAllowedReasonCode reason) override;
    void OnIncomingCSTASession(const std::shared_ptr<EndpointCSTASession>& session) override;
    void OnNewConferenceAllowedState(bool allowed,
                                     KDNewConferenceAllowedReasonCode reason) override;
    // MakeFacade gives null for an empty reference, so a wrapped conference or call can reach the
    // application as null.
    void OnIncomingInvitationToConference(const std::shared_ptr<conference::Conference>& conference,
                                          const std::string& fromUri,
                                          const std::string& fromDisplayName,
                                          const std::shared_ptr<EndpointCall>& call) override;
    void OnCalledIntoConference(const std::shared_ptr<conference::Conference>& conference,
                                const std::shared_ptr<EndpointCall>& call) override;
    void OnConferenceServiceProvisioned(
        const std::shared_ptr<conference::ConferenceService>& service) override;
};
