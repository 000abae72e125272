// The factory bases the flavours implement: the endpoint's reason mapped to
// the conference reason, the factory's time on the endpoint's events, and
// the base answers.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "TestEndpoint.h"
#include "conference/ConferenceFactory.h"
#include "conference/ConferenceServiceFactory.h"
#include "endpoint/EndpointEvents.h"
#include "zor/base/SettingsIO.h"

namespace conference::test {
namespace {

using Reports = std::vector<std::pair<bool, int>>;

// Overrides the report handler with a recorder. The base constructor alone does the subscribing,
// so what lands in reports shows how long the base listens.
class RecordingFactory : public ConferenceServiceFactory {
public:
    RecordingFactory(EndpointBase* endpoint)
        : ConferenceServiceFactory(nullptr, zor::base::SettingsIO::CreateDummySettingsIO("f"),
                                   endpoint) {}
    void OnNewCallAllowedState(bool allowed, KDNewCallAllowedReasonCode reason) override {
        reports.emplace_back(allowed, reason);
    }
    Reports reports;
};

// Adds nothing, so the answers checked through it are those of the base.
class PlainConferenceFactory : public ConferenceFactory {};

TEST(ConferenceServiceFactory, CallReasonsMapToConferenceReasons) {
    // The mapping does not keep the numbers. Reasons 3 and 4 share one result, and 5, 7 and -1
    // fall to the general error, so a reason without a counterpart is not passed on as a number
    // with another meaning.
    const std::vector<std::pair<int, KDNewConferenceAllowedReasonCode>> rows = {
        {0, KDNCARC_Success},
        {1, KDNCARC_NetworkDown},
        {2, KDNCARC_FirewallTraversalNotConnected},
        {3, KDNCARC_SIPNotRegistered},
        {4, KDNCARC_SIPNotRegistered},
        {5, KDNCARC_Err},
        {7, KDNCARC_Err},
        {-1, KDNCARC_Err},
    };
    for (const auto& [call, conference] : rows) {
        EXPECT_EQ(ConferenceServiceFactory::ToKDNCARC(call), conference) << call;
    }
    // The worked values as numbers.
    EXPECT_EQ(static_cast<int>(ConferenceServiceFactory::ToKDNCARC(1)), 5);
    EXPECT_EQ(static_cast<int>(ConferenceServiceFactory::ToKDNCARC(7)), 8);
}

TEST(ConferenceServiceFactory, ReceivesTheEndpointsEventsUntilTerminated) {
    endpoint::test::TestEndpoint endpoint("factory",
                                          zor::base::SettingsIO::CreateDummySettingsIO("e"));
    auto& source = endpoint.GetEventsSource();
    // The endpoint's source may have handlers of its own, so later counts are compared with this
    // one and not with zero.
    const std::size_t before = source.HandlerCount();
    auto raise = [&](bool allowed, int reason) {
        source.RaiseEvent(endpoint::events::NewCallAllowedStateEvent(), allowed, reason);
    };

    RecordingFactory factory(&endpoint);
    EXPECT_EQ(source.HandlerCount(), before + 1);
    raise(true, 0);
    factory.Terminate();
    EXPECT_EQ(source.HandlerCount(), before);
    // Raised after Terminate, this must not arrive; the list below still holds only the first
    // report.
    raise(false, 3);
    factory.Terminate();  // a second time changes nothing
    EXPECT_EQ(factory.reports, (Reports{{true, 0}}));

    {
        // This factory is not terminated by hand: leaving the block must unsubscribe it.
        RecordingFactory released(&endpoint);
        raise(false, 1);
        EXPECT_EQ(released.reports, (Reports{{false, 1}}));
    }
    // A handler left behind would be a pointer to a destroyed factory, and the next raise would
    // call it.
    EXPECT_EQ(source.HandlerCount(), before);
    raise(true, 0);  // nothing left to reach

    // Without an endpoint there is nothing to subscribe to, and Terminate has to cope with that as
    // well.
    RecordingFactory detached(nullptr);
    EXPECT_EQ(source.HandlerCount(), before);
    detached.Terminate();
}

TEST(ConferenceServiceFactory, BaseAnswersAreEmpty) {
    endpoint::test::TestEndpoint endpoint("factory",
                                          zor::base::SettingsIO::CreateDummySettingsIO("e"));
    RecordingFactory services(&endpoint);
    // The bases answer null for every way of making or finding something, so a flavour that
    // overrides none of them makes nothing.
    EXPECT_EQ(services.NewInstance("sip:conf@example.org"), nullptr);
    EXPECT_EQ(services.FindSuitableConferenceProvider("sip:conf@example.org"), nullptr);

    PlainConferenceFactory conferences;
    EXPECT_EQ(conferences.NewInstance(), nullptr);
    EXPECT_EQ(conferences.NewInstance_OnJoin("sip:conf@example.org", "c1"), nullptr);
    EXPECT_EQ(conferences.NewInstance_OnIncomingInvitation(nullptr), nullptr);
    EXPECT_EQ(conferences.NewInstance_OnReceivedCallFromConference(nullptr), nullptr);
    EXPECT_EQ(conferences.NewInstance_OnCalledIntoConference(nullptr), nullptr);
}

}  // namespace
}  // namespace conference::test
