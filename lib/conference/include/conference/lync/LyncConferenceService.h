#pragma once

// The conference service of the Lync flavour: the one service the
// provisioning makes, named by the provisioned focus factory URI. It owns
// the flavour's factories, takes the conferencing invitations and the calls
// a focus places to the endpoint, turns them into conferences, and fetches
// fresh provisioning data for every new conference; that outcome reaches
// the handlers on its event source. Always owned through a shared pointer;
// runs on the engine's default dispatcher.

#include <memory>
#include <string>
#include <vector>

#include "conference/ConferenceService.h"
#include "conference/ConferenceServiceEventHandler.h"
#include "endpoint/EndpointEventHandler.h"
#include "zor/msproto/ProtoEventHandler.h"
#include "zor/msproto/ProvisioningData.h"

class SipStatusCode;

namespace zor::msproto {
class ConfProvisioningSubscribeClient;
}

namespace conference {

class InviteSession;
class LyncConfInviteService;

// Raised on the service's event source.
class ProvisioningDataReceivedEvent {
public:
    void operator()(ConferenceServiceEventHandler* handler,
                    const std::shared_ptr<ConferenceService>& service) const {
        handler->OnProvisioningDataReceived(service);
    }
};
class ProvisioningDataErrorEvent {
public:
    void operator()(ConferenceServiceEventHandler* handler,
                    const std::shared_ptr<ConferenceService>& service,
                    const SipStatusCode& status) const {
        handler->OnProvisioningDataError(service, status);
    }
};

class LyncConferenceService : public ConferenceService,
                              public zor::msproto::ProtoEventHandlerDefaultImpl {
public:
    // The status a provisioning failure without a SIP status is reported
    // with: the request found no answer.
    static constexpr int kProvisioningFailedStatus = 408;

    // The flavour's factories; an empty one is the base's do-nothing form.
    struct Factories {
        std::shared_ptr<ConferenceFactory> conference;
        std::shared_ptr<ConferenceInfoFactory> info;
        std::shared_ptr<participant::OperationFactory> participant;
        std::shared_ptr<participants::OperationFactory> participants;
        std::shared_ptr<ConferenceControlOperationFactory> control;
    };

    class Factory {
    public:
        static std::shared_ptr<LyncConferenceService> NewInstance(IConferenceEndpoint* endpoint,
                                                                  const std::string& uri);
    };

    // `uri`: the focus factory URI of the provisioning data. Registers on the
    // endpoint's events and installs the invitation service there.
    LyncConferenceService(IConferenceEndpoint* endpoint, const std::string& uri,
                          Factories factories = {});
    // Without an endpoint: reaches nothing outside itself.
    explicit LyncConferenceService(const std::string& uri);
    ~LyncConferenceService() override;

    // First among the handlers of every source, never stopping the others.
    void OnBeforeEvent() override { m_propagationAllowed = true; }
    bool IsEventPropagationAllowed() const override { return m_propagationAllowed; }
    bool IsPriorityHandler() const override { return true; }

    std::shared_ptr<ConferenceFactory> GetConferenceFactory() const override;
    std::shared_ptr<ConferenceInfoFactory> GetConferenceInfoFactory() const override;
    std::shared_ptr<participant::OperationFactory> GetParticipantOperationFactory() const override;
    std::shared_ptr<participants::OperationFactory> GetParticipantsOperationFactory()
        const override;
    std::shared_ptr<participant::OperationManager> NewParticipantOperationManager() const override;
    std::shared_ptr<participants::OperationManager> NewParticipantsOperationManager()
        const override;
    std::shared_ptr<ConferenceControlOperationFactory> GetConferenceControlOperationFactory()
        const override;
    std::shared_ptr<ConferenceControlOperationManager> NewConferenceControlOperationManager()
        const override;

    // Starts fetching fresh provisioning data; its outcome is raised to the
    // handlers. False when no request could be made (no outbound proxy, or
    // one is running already: that one's outcome reaches every handler).
    virtual bool ObtainConferenceServiceData();
    // Every received conferencing invitation from the focus factory's host.
    virtual void OnInviteSessionCreated(const std::shared_ptr<InviteSession>& session);
    void OnError(long code) override;
    void OnError(const SipStatusCode& status) override;
    void OnResponse(const std::string& text) override;
    using zor::msproto::ProtoEventHandlerDefaultImpl::OnResponse;
    // The endpoint's incoming-call event.
    virtual void OnIncomingCall(const std::shared_ptr<EndpointCall>& call);

    // The record received last; the defaults before one.
    const zor::msproto::ProvisioningData& GetProvisioningData() const { return m_provisioning; }
    bool IsSubscribing() const { return m_client != nullptr; }
    LyncConfInviteService* GetInviteService() const;
    // Whether the endpoint's events reach the service.
    bool IsListeningToEndpoint() const;

    // Whether a focus at `uri` is this service's: a SIP URI on the very
    // host of the focus factory URI.
    bool IsOnFocusFactoryHost(const std::string& uri) const;
    // A call is a focus's only when it came through the registration's
    // proxy or flow and names a focus on the focus factory's host.
    bool IsFromFocus(const EndpointCall& call) const;

    void AddHandler(ConferenceServiceEventHandler* handler) { m_handlers.AddHandler(handler); }
    void RemoveHandler(ConferenceServiceEventHandler* handler) {
        m_handlers.RemoveHandler(handler);
    }
    bool HasHandler(ConferenceServiceEventHandler* handler) const {
        return m_handlers.HasHandler(handler);
    }

protected:
    void OnServiceTerminate(KDConferenceError error) override;
    void SetProvisioningData(const zor::msproto::ProvisioningData& data) { m_provisioning = data; }
    ConferenceServiceEventSource& ServiceHandlers() { return m_handlers; }

private:
    class EndpointLink;

    void CreateInviteService();
    bool SetupConferenceServiceDataClient(zor::msproto::ProtoEventHandler* handler);
    void CleanupConferenceServiceDataClient();
    void LyncConferenceServiceTerminate();
    void StopFollowingCalls();
    std::shared_ptr<ConferenceService> Self();
    void RaiseProvisioningError(const SipStatusCode& status);

    zor::log::Category& m_log;
    bool m_propagationAllowed = true;
    Factories m_factories;
    // Registered on the endpoint's events; it keeps the invitation service
    // that the endpoint points to for as long as the endpoint holds it.
    EndpointLink* m_link = nullptr;
    // The focus calls it listens to, also those the endpoint no longer lists.
    std::vector<std::weak_ptr<EndpointCall>> m_followed;
    std::shared_ptr<zor::msproto::ConfProvisioningSubscribeClient> m_client;
    zor::msproto::ProvisioningData m_provisioning;
    ConferenceServiceEventSource m_handlers;
};

}  // namespace conference
