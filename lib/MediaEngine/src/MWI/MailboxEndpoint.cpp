/*
 * Adapts an EndpointBase to what the mailbox needs, its event source and registration state, with
 * an empty optional standing for no registration at all.
 */
#include "MWI/MailboxEndpoint.h"

#include "endpoint/EndpointBase.h"
#include "zor/sip/SIPRegistration.h"

namespace MWI {

events::GenericEventsSource& EndpointBaseMailboxEndpoint::GetEventsSource() {
    return m_endpoint.GetEventsSource();
}

std::optional<zor::sip::KDSIPRegistrationState>
EndpointBaseMailboxEndpoint::GetSIPRegistrationState() const {
    const auto& registration = m_endpoint.GetRegistration();
    if (!registration) {
        return std::nullopt;
    }
    return registration->GetContext().m_nState;
}

}  // namespace MWI
