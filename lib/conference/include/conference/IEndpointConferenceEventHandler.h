#pragma once

// The endpoint-level conference announcements: whether new conferences are
// possible, a provisioned service, an invitation and a call that leads into
// a conference. They travel over the endpoint's event source and reach only
// handlers that also implement this interface.

#include <memory>
#include <string>

#include "conference/ConferenceServiceTypes.h"

class EndpointCall;

namespace conference {

class Conference;
class ConferenceService;

class IEndpointConferenceEventHandler {
public:
    virtual void OnNewConferenceAllowedState(bool allowed,
                                             KDNewConferenceAllowedReasonCode reason) = 0;
    virtual void OnConferenceServiceProvisioned(
        const std::shared_ptr<ConferenceService>& service) = 0;
    virtual void OnIncomingInvitationToConference(const std::shared_ptr<Conference>& conference,
                                                  const std::string& fromUri,
                                                  const std::string& fromDisplayName,
                                                  const std::shared_ptr<EndpointCall>& call) = 0;
    virtual void OnCalledIntoConference(const std::shared_ptr<Conference>& conference,
                                        const std::shared_ptr<EndpointCall>& call) = 0;

protected:
    // Never deleted through this interface.
    ~IEndpointConferenceEventHandler() = default;
};

}  // namespace conference
