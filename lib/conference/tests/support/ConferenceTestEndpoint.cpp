/*
 * Turns each arriving INVITE into a ReceivedCall made by the endpoint, and answers the
 * active-conference question from the conference collection alone.
 */
#include "ConferenceTestEndpoint.h"

#include "conference/Conferences.h"

namespace conference::test {

// False while no collection is installed, as before setup or after teardown.
bool ConferenceTestEndpoint::HasActiveConf(const Conference* conference) const {
    return conferences != nullptr && conferences->HasActiveConf(conference);
}

std::shared_ptr<EndpointCall> ConferenceTestEndpoint::CreateCallObject(
    const zor::sip::SipInviteService& service, zor::sip::SIPSubType subType) {
    auto call = std::make_shared<ReceivedCall>(*this, service, subType);
    callObjects.push_back(call);
    return call;
}

SipStatusCode ReceivedCallService::AcceptRequest(const zor::sip::Hop&,
                                                 const std::shared_ptr<SipRequest>&) {
    return SipStatusCode(100);
}

std::shared_ptr<zor::sip::SipInviteRequestAcceptor>
ReceivedCallService::CreateInviteRequestAcceptor(const zor::sip::Hop&,
                                                 const std::shared_ptr<SipRequest>&) {
    // The static cast holds because this endpoint's CreateCallObject makes nothing but
    // ReceivedCall; an override returning another type would break it.
    last = std::static_pointer_cast<ReceivedCall>(
        m_endpoint.CreateCallObject(*this, zor::sip::SIP_STANDARD));
    m_calls.calls.push_back(last);
    return last->getInviteRequestAcceptorPtr();
}

}  // namespace conference::test
