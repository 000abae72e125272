#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ZVME/ZVMECSTASession.h"
#include "ZVME/ZVMECall.h"
#include "ZVME/ZVMECertificate.h"
#include "ZVME/ZVMEConference.h"
#include "ZVME/ZVMEConferenceService.h"
#include "ZVME/ZVMEDevice.h"
#include "ZVME/ZVMEMessagesSummary.h"

// The endpoint's events, delivered on the main executor in the order the
// engine raised them. Every method is optional: an event whose method is not
// overridden is dropped. Enumerations are the engine's, as 32-bit values;
// every object argument is a new facade object (null for none).
class ZVMEEndpointEvents {
public:
    virtual ~ZVMEEndpointEvents() = default;

    virtual void OnNetworkingState(std::int32_t /*newState*/, std::int32_t /*newReasonCode*/,
                                   const std::string& /*contactURL*/,
                                   const std::string& /*secureContactURL*/,
                                   const std::string& /*currentSIPProxy*/,
                                   const std::string& /*h323ContactURL*/,
                                   std::int64_t /*h323RASPort*/) {}
    virtual void OnSIPRegistrationState(std::int32_t /*state*/, std::int32_t /*reasonCode*/,
                                        std::int64_t /*SIPResponseCode*/,
                                        const std::shared_ptr<ZVMECertificate>& /*pCertificate*/,
                                        const std::string& /*stsURI*/) {}
    virtual void OnH323RegistrationState(std::int32_t /*state*/, std::int32_t /*reasonCode*/) {}
    // The retrieved key and certificate are secrets: the facade's copies are
    // wiped after the call.
    virtual void OnCertificateRetrievalState(std::int32_t /*state*/, std::int32_t /*reasonCode*/,
                                             const std::string& /*privateKey*/,
                                             const std::string& /*certificate*/) {}
    virtual void OnDeviceAvailabilityChanged() {}
    virtual void OnDeviceSelectionChanged() {}
    virtual void OnDeviceEnumerationFinished() {}
    virtual void OnDevicePnpEvent(bool /*added*/, const std::shared_ptr<ZVMEDevice>& /*dev*/) {}
    virtual void OnAudioInputVolumeChanged(std::int64_t /*volume*/) {}
    virtual void OnAudioOutputVolumeChanged(std::int64_t /*volume*/) {}
    virtual void OnRingingVolumeChanged(std::int64_t /*volume*/) {}
    virtual void OnOffHook(const std::string& /*digits*/) {}
    virtual void OnRedial() {}
    virtual void OnAudioInputMute(bool /*muted*/) {}
    virtual void OnAudioOutputMute(bool /*muted*/) {}
    virtual void OnMailboxStateChanged(std::int32_t /*state*/, std::int32_t /*reason*/) {}
    virtual void OnMailboxUpdate(std::int32_t /*messageType*/, bool /*bMessageWaiting*/,
                                 const std::shared_ptr<ZVMEMessagesSummary>& /*pSummary*/) {}
    virtual void OnMailboxServerChanged(const std::string& /*mailboxURI*/) {}
    virtual void OnIceStateChanged(std::int32_t /*state*/) {}
    virtual void OnIncomingCall(const std::shared_ptr<ZVMECall>& /*call*/,
                                const std::shared_ptr<ZVMEConference>& /*pConference*/) {}
    virtual void OnOutgoingCall(const std::shared_ptr<ZVMECall>& /*call*/) {}
    virtual void OnNewCallAllowedState(bool /*allowed*/, std::int32_t /*reasonCode*/) {}
    virtual void OnIncomingCSTASession(const std::shared_ptr<ZVMECSTASession>& /*session*/) {}
    virtual void OnNewConferenceAllowedState(bool /*allowed*/, std::int32_t /*reasonCode*/) {}
    virtual void OnIncomingInvitationToConference(
        const std::shared_ptr<ZVMEConference>& /*conference*/, const std::string& /*inviteFromURI*/,
        const std::string& /*inviteFromDisplayName*/,
        const std::shared_ptr<ZVMECall>& /*pCorrelatedCall*/) {}
    virtual void OnCalledIntoConference(const std::shared_ptr<ZVMEConference>& /*conference*/,
                                        const std::shared_ptr<ZVMECall>& /*pCall*/) {}
    virtual void OnConferenceServiceProvisioned(
        const std::shared_ptr<ZVMEConferenceService>& /*service*/) {}
};
