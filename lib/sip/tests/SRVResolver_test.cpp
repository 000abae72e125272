// SRV resolution against lookup objects the tests answer by hand: the
// RFC 2782 order, the completion rules and how a search ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DnsHarness.h"
#include "FakeLocatorCore.h"

namespace zor::sip::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using zor::net::dns::SRVAnswer;

class SRVResolverTest : public ::testing::Test {
protected:
    SRVResolverTest() {
        core.lookups = [this](bool fromStart) -> std::shared_ptr<IAsyncDNSLookup> {
            if (next < lookups.size()) {
                return lookups[next++];
            }
            (void)fromStart;
            return nullptr;
        };
    }
    ~SRVResolverTest() override {
        dispatcher.Run([this] { resolver.reset(); });
    }
    // Lookup objects handed out in this order.
    std::shared_ptr<FakeLookup> AddLookup(IDNSLookupService::ServerGroupKeys key) {
        lookups.push_back(std::make_shared<FakeLookup>(key));
        return lookups.back();
    }
    void Found(FakeLookup& lookup, const std::string& name, std::vector<SRVAnswer> answers) {
        dispatcher.Run([&] {
            auto* l = lookup.SrvListener(name);
            ASSERT_NE(l, nullptr) << name;
            l->OnSRVLookupFound(name, answers);
        });
    }
    void Failed(FakeLookup& lookup, const std::string& name) {
        dispatcher.Run([&] {
            auto* l = lookup.SrvListener(name);
            ASSERT_NE(l, nullptr) << name;
            l->OnSRVLookupFailure(name, LookupError::other);
        });
    }
    void Start(SRVResolver* made) {
        dispatcher.Run([&] {
            resolver.reset(made);
            resolver->Start();
        });
        dispatcher.Flush();
    }

    FakeLocatorCore core;
    zor::net::test::DispatcherThread dispatcher;
    std::vector<std::shared_ptr<FakeLookup>> lookups;
    std::size_t next = 0;
    RecordingSRVListener listener;
    std::unique_ptr<SRVResolver> resolver;
};

const std::vector<std::string> kStandardFallback = {
    "tls:sipinternal.example.test:5061", "tcp:sipinternal.example.test:5060",
    "udp:sipinternal.example.test:5060", "tls:sip.example.test:5061",
    "tcp:sip.example.test:5060",         "udp:sip.example.test:5060",
};

TEST_F(SRVResolverTest, PriorityOrderThenServiceTableOrder) {
    auto lookup = AddLookup(IDNSLookupService::default_group);
    Start(new SRVResolver("example.test", &listener));
    ASSERT_EQ(lookup->srvQueries.size(), 3u);
    EXPECT_EQ(lookup->srvQueries[0].name, "_sips._tcp.example.test");
    EXPECT_EQ(lookup->srvQueries[1].name, "_sip._tcp.example.test");
    EXPECT_EQ(lookup->srvQueries[2].name, "_sip._udp.example.test");

    // Answered out of table order; the UDP records out of priority order.
    Found(*lookup, "_sip._udp.example.test",
          {{"p20.example.test", 5070, 20, 0},
           {"p10.example.test", 5071, 10, 0},
           {"p5.example.test", 5072, 5, 0}});
    EXPECT_THAT(listener.reports, IsEmpty());
    Failed(*lookup, "_sip._tcp.example.test");
    EXPECT_THAT(listener.reports, IsEmpty());
    Found(*lookup, "_sips._tcp.EXAMPLE.test", {{"tls.example.test", 5061, 0, 0}});
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_THAT(listener.reports[0],
                ElementsAre("tls:tls.example.test:5061", "udp:p5.example.test:5072",
                            "udp:p10.example.test:5071", "udp:p20.example.test:5070"));
}

// RFC 2782: weight 0 sorts first but is taken only when the draw is 0.
TEST_F(SRVResolverTest, WeightsDrawInProportion) {
    constexpr int kRuns = 3000;
    int zeroFirst = 0, lightFirst = 0;
    for (int run = 0; run < kRuns; ++run) {
        lookups.clear();
        next = 0;
        listener.reports.clear();
        auto lookup = AddLookup(IDNSLookupService::default_group);
        Start(new SRVResolver("example.test", &listener));
        Failed(*lookup, "_sips._tcp.example.test");
        Found(*lookup, "_sip._tcp.example.test",
              {{"heavy.example.test", 1, 10, 100}, {"zero.example.test", 2, 10, 0}});
        Found(*lookup, "_sip._udp.example.test",
              {{"w3.example.test", 3, 1, 300}, {"w1.example.test", 4, 1, 100}});
        ASSERT_EQ(listener.reports.size(), 1u);
        const auto& r = listener.reports[0];
        ASSERT_EQ(r.size(), 4u);
        zeroFirst += r[0] == "tcp:zero.example.test:2";
        lightFirst += r[2] == "udp:w1.example.test:4";
    }
    // Expected 3000/101 ~ 30 and 3000 * 101/401 ~ 756 (the draw is 0..400,
    // the light record wins for draws 0..100).
    EXPECT_GT(zeroFirst, 5);
    EXPECT_LT(zeroFirst, 70);
    EXPECT_GT(lightFirst, 620);
    EXPECT_LT(lightFirst, 900);
}

TEST_F(SRVResolverTest, NothingOnEveryGroupGivesTheFallbackHosts) {
    auto first = AddLookup(IDNSLookupService::default_group);
    auto second = AddLookup(IDNSLookupService::fallback_group_1);
    Start(new SRVResolver("example.test", &listener));
    for (const char* s : {"_sips._tcp.", "_sip._tcp.", "_sip._udp."}) {
        Failed(*first, std::string(s) + "example.test");
    }
    // The next group is asked again for every service, and made preferred.
    EXPECT_THAT(listener.reports, IsEmpty());
    ASSERT_EQ(second->srvQueries.size(), 3u);
    EXPECT_THAT(core.preferred, ElementsAre(IDNSLookupService::fallback_group_1));
    Found(*second, "_sips._tcp.example.test", {});
    Found(*second, "_sip._tcp.other.test", {{"x.other.test", 5060, 0, 0}});
    Failed(*second, "_sip._udp.example.test");
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0], kStandardFallback);
}

TEST_F(SRVResolverTest, QueriesThatCannotBeIssuedCountAsFailed) {
    auto lookup = AddLookup(IDNSLookupService::default_group);
    lookup->refuse = true;
    Start(new SRVResolver("example.test", &listener));
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0], kStandardFallback);

    // Without any lookup object (no core) the search ends the same way.
    core.exists = false;
    listener.reports.clear();
    Start(new SRVResolver("example.test", &listener));
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0], kStandardFallback);
}

TEST_F(SRVResolverTest, SecondStartWhileRunningChangesNothing) {
    auto lookup = AddLookup(IDNSLookupService::default_group);
    Start(new SRVResolver("example.test", &listener));
    dispatcher.Run([&] { resolver->Start(); });
    EXPECT_EQ(lookup->srvQueries.size(), 3u);
    // Stopped, answers are ignored; the listener never hears.
    dispatcher.Run([&] { resolver->Stop(); });
    for (const char* s : {"_sips._tcp.", "_sip._tcp.", "_sip._udp."}) {
        Failed(*lookup, std::string(s) + "example.test");
    }
    EXPECT_THAT(listener.reports, IsEmpty());
}

TEST_F(SRVResolverTest, ListenerMayDeleteTheResolver) {
    auto lookup = AddLookup(IDNSLookupService::default_group);
    lookup->refuse = true;
    listener.onDone = [this] { resolver.reset(); };
    Start(new MSLyncSRVResolver("example.test", &listener));
    EXPECT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(resolver, nullptr);
}

class MSLyncResolverTest : public SRVResolverTest {
protected:
    void SetUp() override {
        lookup = AddLookup(IDNSLookupService::default_group);
        Start(new MSLyncSRVResolver("example.test", &listener));
        ASSERT_EQ(lookup->srvQueries.size(), 4u);
    }
    std::shared_ptr<FakeLookup> lookup;
};

TEST_F(MSLyncResolverTest, BothTlsServicesAnsweredReportsAtOnce) {
    Found(*lookup, "_sipinternaltls._tcp.example.test", {{"sipinternal.example.test", 443, 0, 0}});
    EXPECT_THAT(listener.reports, IsEmpty());
    Found(*lookup, "_sip._tls.example.test", {{"edge.example.test", 443, 0, 0}});
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_THAT(listener.reports[0],
                ElementsAre("tls:sipinternal.example.test:443", "tls:edge.example.test:443",
                            // fallback hosts not already present
                            "tcp:sipinternal.example.test:5060", "tls:sip.example.test:443",
                            "tcp:sip.example.test:5060", "tls:sipexternal.example.test:443",
                            "tcp:sipexternal.example.test:5060"));
    // Late answers of the TCP services change nothing.
    Found(*lookup, "_sip._tcp.example.test", {{"late.example.test", 5060, 0, 0}});
    EXPECT_EQ(listener.reports.size(), 1u);
    // No second group is asked.
    EXPECT_THAT(core.queries, ElementsAre(true));
}

TEST_F(MSLyncResolverTest, TlsFailuresWaitForTheInternalTcpService) {
    Failed(*lookup, "_sipinternaltls._tcp.example.test");
    Failed(*lookup, "_sip._tls.example.test");
    EXPECT_THAT(listener.reports, IsEmpty());
    Found(*lookup, "_sipinternal._tcp.example.test", {{"pool.example.test", 5060, 0, 0}});
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].front(), "tcp:pool.example.test:5060");
    EXPECT_EQ(listener.reports[0].size(), 7u);
}

TEST_F(MSLyncResolverTest, NothingFromInternalTcpWaitsForSipTcp) {
    Found(*lookup, "_sipinternaltls._tcp.example.test", {{"a.example.test", 443, 0, 0}});
    Failed(*lookup, "_sip._tls.example.test");
    Failed(*lookup, "_sipinternal._tcp.example.test");
    EXPECT_THAT(listener.reports, IsEmpty());
    Failed(*lookup, "_sip._tcp.example.test");
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].size(), 7u);
    EXPECT_EQ(listener.reports[0].front(), "tls:a.example.test:443");
}

}  // namespace
}  // namespace zor::sip::test
