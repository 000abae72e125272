/*
 * Gives the creation entry points of ConferenceFactory a default that yields no conference: none
 * of them reads an argument, and each returns an empty std::shared_ptr. A caller therefore has to
 * test the result before using it, whichever entry point it went through.
 */
#include "conference/ConferenceFactory.h"

namespace conference {

std::shared_ptr<Conference> ConferenceFactory::NewInstance() {
    return nullptr;
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnJoin(const std::string&,
                                                                  const std::string&) {
    return nullptr;
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnIncomingInvitation(
    const std::shared_ptr<InviteSession>&) {
    return nullptr;
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnReceivedCallFromConference(
    const std::shared_ptr<EndpointCall>&) {
    return nullptr;
}

std::shared_ptr<Conference> ConferenceFactory::NewInstance_OnCalledIntoConference(
    const std::shared_ptr<EndpointCall>&) {
    return nullptr;
}

}  // namespace conference
