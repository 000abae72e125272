// SetFirewallTraversal called on a dispatcher watched by a deadlock detector:
// a change that rebuilds the relays (and so waits for the resolver) gives the
// detector the resolver's worst case first; nothing else does.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "DispatcherFixture.h"
#include "FakeIceEndpoint.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/dispatcher_deadlock_detector.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/net/HostUtils.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::fwt {
namespace {

using namespace std::chrono_literals;

struct WatchedCase {
    const char* name;
    std::optional<std::string> stun;
    std::optional<std::string> turn;
    bool throws;
    bool extraTime;  // the resolver's worst case announced to the detector
};

void PrintTo(const WatchedCase& c, std::ostream* os) {
    *os << c.name;
}

// A dispatcher "cfg" watched with a 15 s time-out: one tick per second of the
// simulated clock, "not responding" from the tenth unanswered tick.
class IceTraversalWatchedGapsTest : public ::testing::TestWithParam<WatchedCase> {
protected:
    zor::base::test::SimulatedClock m_clock;
    zor::net::test::LogCapture m_log{"base.dispatcher.deadlock_detector.cfg",
                                     zor::log::Priority::Error};
    std::atomic<int> m_fired{0};
    std::unique_ptr<zor::net::IOChannelDispatcher> m_watched =
        zor::net::IOChannelDispatcher::Create("cfg", zor::base::Thread::Normal, 15s,
                                              [this] { ++m_fired; });
    test::FakeIceEndpoint endpoint;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateDummySettingsIO("test").CreateSubkeySettingsIO("ICE");
    std::unique_ptr<IceFirewallTraversal> traversal =
        std::make_unique<IceFirewallTraversal>(endpoint, settings);

    void Tick(long count) {
        zor::base::dispatcher_deadlock_detector& detector = *m_watched->GetDeadlockDetector();
        for (long i = 0; i < count; ++i) {
            m_clock.Advance(1s);
            if (auto own = detector.GetOwnDispatcherForTest()) {
                own->SyncCall([] {});
            }
        }
    }
    std::size_t Errors() const { return m_log.Count("dispatcher is not responding"); }
};

TEST_P(IceTraversalWatchedGapsTest, RelayRebuildAnnouncesTheResolversWorstCase) {
    const WatchedCase& c = GetParam();
    ASSERT_EQ(m_watched->GetDeadlockDetector()->get_period(), 1s);
    bool threw = false;
    bool unexpected = false;
    // The call runs on the watched dispatcher, which then stays blocked while
    // the clock moves.
    zor::net::test::Blocker blocker(*m_watched, [&] {
        try {
            traversal->SetFirewallTraversal(c.stun, c.turn, std::nullopt, std::nullopt,
                                            std::nullopt);
        } catch (const zor::base::InvalidParameterException& e) {
            threw = e.GetPosition() == 2;
        } catch (...) {
            unexpected = true;
        }
    });
    EXPECT_FALSE(unexpected);
    EXPECT_EQ(threw, c.throws);
    const long worstCase = zor::net::ResolverWorstCase().count();
    const long firstReport = 10 + (c.extraTime ? worstCase + 1 : 0);
    Tick(firstReport - 1);
    EXPECT_EQ(Errors(), 0u);
    Tick(1);
    EXPECT_EQ(Errors(), 1u) << "at tick " << firstReport;
    EXPECT_EQ(m_fired.load(), 0);
    blocker.Release();
    m_watched->SyncCall([] {});
    if (!c.throws && c.stun) {
        EXPECT_EQ(traversal->GetConfiguredStunServer(), *c.stun);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IceTraversalWatchedGapsTest,
    ::testing::Values(WatchedCase{"NewStunServer", "192.0.2.1:3478", std::nullopt, false, true},
                      WatchedCase{"NewTurnServer", std::nullopt, "192.0.2.2:3478", false, true},
                      WatchedCase{"NothingChanged", std::nullopt, std::nullopt, false, false},
                      WatchedCase{"RefusedIPv6Literal", std::nullopt, "::1", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::fwt
