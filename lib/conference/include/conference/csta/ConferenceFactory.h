#pragma once

// The CSTA flavour's conferences: each creating entry builds a CSTA
// conference with its CSTA state context and the state machine of the way
// into the conference. One per CSTA conference service, which owns it; used
// on the engine's default dispatcher.

#include <memory>
#include <string>

#include "conference/ConferenceFactory.h"

class EndpointCall;

namespace zor::log {
class Category;
}

namespace conference {
class CSTAConference;
class ConferenceService;
}  // namespace conference

namespace conference::fsm::csta {
class ConferenceStateContext;
}

namespace conference::csta {

class ConferenceFactory : public conference::ConferenceFactory {
public:
    static constexpr const char* CONFID_PARAM_NAME = "confid";

    // `service` owns the factory and outlives it.
    explicit ConferenceFactory(ConferenceService* service);
    ~ConferenceFactory() override;

    // Each throws UnsupportedServiceTypeException while the endpoint has
    // CSTA sessions disabled.
    // A conference this endpoint creates; the focus URI comes later.
    std::shared_ptr<Conference> NewInstance() override;
    // Joining the conference at `uri`.
    std::shared_ptr<Conference> NewInstance_OnJoin(const std::string& uri,
                                                   const std::string& conversationId) override;
    // None: the flavour has no invitations.
    std::shared_ptr<Conference> NewInstance_OnIncomingInvitation(
        const std::shared_ptr<InviteSession>& session) override;
    // A call the conference engine placed to this endpoint; throws
    // ConferenceURINotFoundException when the call names no conference.
    std::shared_ptr<Conference> NewInstance_OnReceivedCallFromConference(
        const std::shared_ptr<EndpointCall>& call) override;
    // An established call that leads into a conference.
    std::shared_ptr<Conference> NewInstance_OnCalledIntoConference(
        const std::shared_ptr<EndpointCall>& call) override;

    // The remote address or contact that names the conference ("confid"
    // first, then an address with a user part, else the contact); may be
    // empty.
    static std::string GetConferenceURI(const EndpointCall& call);
    // Holds "confid"; unless `onlyConfId`, also any SIP URL with a user part.
    static bool IsConferenceURI(const std::string& uri, bool onlyConfId);

private:
    // What an entry's own work completes before the machine is made.
    struct Built {
        std::shared_ptr<fsm::csta::ConferenceStateContext> context;
        std::shared_ptr<CSTAConference> conference;
    };

    // Logs and throws UnsupportedServiceTypeException while the endpoint has
    // CSTA sessions disabled.
    void CheckSessionsEnabled(const char* entry) const;
    // The conference with its context; `machine` does the entry's settings
    // and makes the machine.
    template <class Machine>
    std::shared_ptr<Conference> Build(const char* entry, const std::string& conversationId,
                                      Machine machine, bool outgoing = false);

    ConferenceService* m_service;
    zor::log::Category& m_log;
};

}  // namespace conference::csta
