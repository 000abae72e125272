#pragma once

// The base of the flavour factories that create conference objects. Each
// way of creating one answers empty here, so a flavour supports a way only
// by overriding it.

#include <memory>
#include <string>

class EndpointCall;

namespace conference {

class Conference;
class InviteSession;

class ConferenceFactory {
public:
    virtual ~ConferenceFactory() = default;

    // A new outgoing conference.
    virtual std::shared_ptr<Conference> NewInstance();
    // A conference that joins an existing one.
    virtual std::shared_ptr<Conference> NewInstance_OnJoin(const std::string& conferenceUri,
                                                           const std::string& conversationId);
    virtual std::shared_ptr<Conference> NewInstance_OnIncomingInvitation(
        const std::shared_ptr<InviteSession>& session);
    // A conference for a call a conference engine placed to the endpoint.
    virtual std::shared_ptr<Conference> NewInstance_OnReceivedCallFromConference(
        const std::shared_ptr<EndpointCall>& call);
    // A conference for a call the endpoint placed into a conference.
    virtual std::shared_ptr<Conference> NewInstance_OnCalledIntoConference(
        const std::shared_ptr<EndpointCall>& call);

protected:
    ConferenceFactory() = default;
};

}  // namespace conference
