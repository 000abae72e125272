#pragma once

// What the conference model needs of the desktop endpoint: its endpoint
// base, its two conference collections, whether something else keeps it busy
// and the local identity. The desktop endpoint implements it; every call is
// made on the engine's default dispatcher.

#include <memory>
#include <string>

#include "conference/ConferenceServiceTypes.h"

class EndpointBase;

namespace conference {

class Conference;
class Conferences;
class ConferenceServices;

class IConferenceEndpoint {
public:
    virtual EndpointBase& GetEndpointBase() = 0;
    virtual const EndpointBase& GetEndpointBase() const = 0;
    // Each empty before the endpoint made it and after it released it.
    virtual std::shared_ptr<Conferences> GetConferenceCollection() const = 0;
    virtual std::shared_ptr<ConferenceServices> GetConferenceServices() const = 0;
    // Another conference is active, or an active call belongs neither to
    // `conference`'s participants nor to its call nor to its correlated call.
    virtual bool HasActiveConf(const Conference* conference) const = 0;
    // The registration's address of record when it has one, else the SIP
    // contact URL.
    virtual std::string GetLocalIdentityAddress() const;

    // Tells the endpoint's global handlers whether new conferences are
    // possible.
    void AnnounceConferenceAllowed(bool allowed, KDNewConferenceAllowedReasonCode reason);

protected:
    ~IConferenceEndpoint() = default;
};

}  // namespace conference
