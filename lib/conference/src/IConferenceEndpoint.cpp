/*
 * Supplies the conference endpoint's local address and its announcement of whether new conferences
 * are allowed, both by way of GetEndpointBase().
 */
#include "conference/IConferenceEndpoint.h"

#include "conference/EndpointConferenceEvents.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "endpoint/EndpointBase.h"

namespace conference {

std::string IConferenceEndpoint::GetLocalIdentityAddress() const {
    const EndpointBase& endpoint = GetEndpointBase();
    std::string aor = endpoint.GetRegistrationAor();
    // The registration address wins; the contact URL serves only when that address is empty.
    return aor.empty() ? endpoint.GetContactUrl() : aor;
}

void IConferenceEndpoint::AnnounceConferenceAllowed(bool allowed,
                                                    KDNewConferenceAllowedReasonCode reason) {
    RaiseEndpointConferenceEvent(GetEndpointBase(), ConferenceAllowedEvent(), allowed, reason);
}

}  // namespace conference
