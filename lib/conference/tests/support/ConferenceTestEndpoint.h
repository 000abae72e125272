#pragma once

// The least concrete endpoint as the conference model sees it: a
// TestEndpoint with the real CSTA-session collection that also answers as
// the desktop endpoint does, with the two conference collections a test
// makes and installs. Used on the test's thread.

#include <memory>
#include <string>
#include <vector>

#include "CstaTestEndpointParts.h"
#include "EndpointCallTestCalls.h"
#include "TestEndpoint.h"
#include "conference/IConferenceEndpoint.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"

namespace conference::test {

using ConferenceTestParts = endpoint::test::CstaTestEndpointParts;

// A received call with the fake PCMU session whose INVITE reaches the
// endpoint as an incoming call, as the endpoint's own calls do.
class ReceivedCall : public endpoint::test::SdpCall {
public:
    using SdpCall::SdpCall;
    void onInvite(const PayloadPtr& offer) override { EndpointCall::onInvite(offer); }
};

class ConferenceTestEndpoint : public endpoint::test::TestEndpoint,
                               public conference::IConferenceEndpoint {
public:
    ConferenceTestEndpoint(const std::string& name, const zor::base::SettingsIO& settings,
                           std::shared_ptr<endpoint::EndpointBaseParts> parts)
        : TestEndpoint(name, settings, std::move(parts)) {}

    std::shared_ptr<Conferences> conferences;
    std::shared_ptr<ConferenceServices> services;

    EndpointBase& GetEndpointBase() override { return *this; }
    const EndpointBase& GetEndpointBase() const override { return *this; }
    std::shared_ptr<Conferences> GetConferenceCollection() const override { return conferences; }
    std::shared_ptr<ConferenceServices> GetConferenceServices() const override { return services; }
    // Only the conference collection's answer: no call of these tests is
    // unrelated to a conference.
    bool HasActiveConf(const Conference* conference) const override;

    // A ReceivedCall for every INVITE.
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   zor::sip::SIPSubType subType) override;
};

// Makes a call of the endpoint for each INVITE and keeps it in the
// endpoint's calls; answers 100 to each request.
class ReceivedCallService : public zor::sip::SipInviteService {
public:
    ReceivedCallService(zor::sip::SipStandaloneServer& server, ConferenceTestEndpoint& endpoint,
                        endpoint::test::TestCalls& calls)
        : SipInviteService(server), m_endpoint(endpoint), m_calls(calls) {}
    SipStatusCode AcceptRequest(const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override;
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override;

    std::shared_ptr<ReceivedCall> last;

private:
    ConferenceTestEndpoint& m_endpoint;
    endpoint::test::TestCalls& m_calls;
};

}  // namespace conference::test
