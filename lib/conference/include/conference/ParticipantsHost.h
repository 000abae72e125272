#pragma once

// What participants and their collection ask of the conference that owns
// them. The conference implements it; every call is made on the engine's
// default dispatcher.

#include <memory>
#include <string>

#include "conference/ConferenceTypes.h"
#include "conference/User.h"

class EndpointBase;

namespace conference {

class Conference;
class Participant;
class Participants;
namespace fsm {
class StateContextBase;
}
namespace participant {
class OperationManager;
}
namespace participants {
class OperationManager;
}

class ParticipantsHost {
public:
    // The conference itself, as its events carry it.
    virtual std::shared_ptr<Conference> AsConference() = 0;
    virtual KDConferenceConnectionState GetConnectionState() = 0;
    // Empty once the conference has let it go.
    virtual std::shared_ptr<fsm::StateContextBase> GetStateContext() const = 0;
    // The endpoint base; null once the endpoint is gone.
    virtual EndpointBase* GetParticipantsEndpoint() const = 0;
    // The conference's local address and secure contact address, as text.
    virtual std::string GetLocalAddressText() const = 0;
    virtual std::string GetSecureContactText() const = 0;

    // The flavour's user record for a new participant.
    virtual User BuildUser(const std::string& id, const std::string& uri,
                           const std::string& displayName) = 0;
    virtual std::string GetCallIdFromUser(const User& user) const = 0;
    // The operation managers of the conference's service; empty without one.
    virtual std::shared_ptr<participant::OperationManager> NewParticipantOperationManager()
        const = 0;
    virtual std::shared_ptr<participants::OperationManager> NewParticipantsOperationManager()
        const = 0;
    // Empty until the conference is listed.
    virtual std::shared_ptr<Participants> GetParticipants() const = 0;
    virtual void OnParticipantSelfIsAddedToCollection(
        const std::shared_ptr<Participant>& participant) = 0;

protected:
    ~ParticipantsHost() = default;
};

}  // namespace conference
