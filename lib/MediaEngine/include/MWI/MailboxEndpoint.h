#pragma once

// What the mailbox needs of its endpoint: the event source it registers
// with and raises its events through, and the state of the endpoint's SIP
// registration.

#include <optional>

#include "zor/base/EventSource.h"
#include "zor/sip/KDSIPRegistrationState.h"

class EndpointBase;

namespace MWI {

class IMailboxEndpoint {
public:
    virtual events::GenericEventsSource& GetEventsSource() = 0;
    // Nothing when the endpoint has no SIP registration.
    virtual std::optional<zor::sip::KDSIPRegistrationState> GetSIPRegistrationState() const = 0;

protected:
    ~IMailboxEndpoint() = default;
};

// The mailbox's view of an endpoint base, which must outlive it.
class EndpointBaseMailboxEndpoint final : public IMailboxEndpoint {
public:
    explicit EndpointBaseMailboxEndpoint(EndpointBase& endpoint) : m_endpoint(endpoint) {}
    events::GenericEventsSource& GetEventsSource() override;
    std::optional<zor::sip::KDSIPRegistrationState> GetSIPRegistrationState() const override;

private:
    EndpointBase& m_endpoint;
};

}  // namespace MWI
