#pragma once

// The first step of a new conference: fetches fresh provisioning data
// through the conference's Lync service and copies its focus factory URI
// and PSTN flag into the outgoing context. It has no time-out of its own.
// It listens through a relay, so the service letting go of it is not its
// release. Used on the engine's default dispatcher.

#include <memory>

#include "conference/ConferenceServiceEventHandler.h"
#include "conference/fsm/ConfProvisionStep.h"

namespace conference {
class LyncConferenceService;
}

namespace conference::fsm::lync {

class ConfProvisioningSubscriptionStep : public ConfProvisionStep,
                                         public ConferenceServiceEventHandler {
public:
    ConfProvisioningSubscriptionStep(State* state,
                                     const std::shared_ptr<StateContextBase>& context);
    ~ConfProvisioningSubscriptionStep() override;

    void Execute() override;
    void Release() override;
    void OnProvisioningDataReceived(const std::shared_ptr<ConferenceService>& service) override;
    void OnProvisioningDataError(const std::shared_ptr<ConferenceService>& service,
                                 const SipStatusCode& status) override;

    // What the step registers on the conference service.
    ConferenceServiceEventHandler* ServiceHandler() { return &m_relay; }

private:
    class Relay final : public ConferenceServiceEventHandler {
    public:
        explicit Relay(ConferenceServiceEventHandler& owner) : m_owner(owner) {}
        void OnBeforeEvent() override { m_owner.OnBeforeEvent(); }
        void OnProvisioningDataReceived(const std::shared_ptr<ConferenceService>& service) override {
            m_owner.OnProvisioningDataReceived(service);
        }
        void OnProvisioningDataError(const std::shared_ptr<ConferenceService>& service,
                                     const SipStatusCode& status) override {
            m_owner.OnProvisioningDataError(service, status);
        }

    private:
        ConferenceServiceEventHandler& m_owner;
    };
    // Off the service it registered on.
    void LeaveService();

    // The service the step registered on; it outlives its conferences'
    // steps only as long as someone holds it, so it is held weakly.
    std::weak_ptr<LyncConferenceService> m_service;
    Relay m_relay{*this};
};

}  // namespace conference::fsm::lync
