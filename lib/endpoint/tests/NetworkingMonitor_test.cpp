#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "MockLogind.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "TestLinks.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace {

using namespace std::chrono_literals;
using zor::net::test::Ip;
using zor::net::test::IsolatedVeth;

struct Report {
    int oldState;
    int newState;
    int reason;
    bool operator==(const Report&) const = default;
};

// An endpoint networking with `calls` calls up.
class FakeEndpointNetworking : public endpoint::IEndpointNetworking {
public:
    void setContactUser(const std::string&) override {}
    std::string getSipDisplayName() const override { return {}; }
    void OnNetworkingState(KDNetworkingState oldState, KDNetworkingState newState,
                           KDNetworkingReasonCode reason) override {
        states.push_back({oldState, newState, reason});
    }
    bool initializeSIP(const std::string&) override {
        ++started;
        return true;
    }
    void terminateSIP() override { ++terminated; }
    std::string getContactUser() const override { return "alice"; }
    std::string getContactUrl() const override { return {}; }
    std::string getSecureContactUrl() const override { return {}; }
    bool setSipDisplayName(const std::string&) override { return true; }
    void setMediaEncryptionPolicy(KDMediaEncryptionPolicy) override {}
    bool hasNetworkActivities() const override { return calls > 0; }

    int calls = 0;
    std::vector<Report> states;
    int started = 0;
    int terminated = 0;
};

// The process networking on a simulated clock, made on its dispatcher.
class NetworkingMonitorTest : public ::testing::Test {
protected:
    void TearDown() override {
        OnDispatcher([] {
            endpoint::NetworkingImpl::Release();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
    }

    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }
    void Advance(std::chrono::milliseconds by) {
        m_clock.Advance(by);
        m_dispatcher->SyncCall([] {});
    }
    std::shared_ptr<endpoint::NetworkingImpl> Networking() {
        return endpoint::NetworkingImpl::getInstancePtr();
    }

    // Up on the veth with the endpoint attached; resets due 2000 ms later.
    void StartUp() {
        OnDispatcher([this] {
            endpoint::NetworkingImpl::init(m_store, nullptr, nullptr, false);
            const auto networking = Networking();
            ASSERT_NE(networking, nullptr);
            networking->SetResetDraw([] { return 0u; });
            networking->AddEndpointNetworking(&m_endpoint);
            ASSERT_EQ(networking->GetState(), KDNS_Up);
        });
    }

    // Waits (bounded) until the dispatcher has handled `count` changes.
    bool WaitForChanges(zor::net::test::LogCapture& log, std::size_t count) {
        for (int i = 0; i < 2000; ++i) {
            m_dispatcher->SyncCall([] {});
            if (log.Count("handle network change") >= count) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    zor::base::test::SimulatedClock m_clock;
    zor::test::TempDir m_directory;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_directory.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    FakeEndpointNetworking m_endpoint;
};

TEST_F(NetworkingMonitorTest, SecondInitCreatesNothingAndClearsThePendingReset) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartUp();
    const auto first = Networking();
    OnDispatcher([&] {
        // The selected address stays, another one is preferred, a call is up.
        m_endpoint.calls = 1;
        Ip("route replace default dev vel0p src 198.18.0.2");
        first->handleNetworkChange();
        EXPECT_TRUE(first->IsResetPending());
        zor::base::SettingsIO other =
            zor::base::SettingsIO::CreateFileSettingsIO(m_directory.Path("other.json"));
        endpoint::NetworkingImpl::init(other, nullptr, nullptr, true);
        EXPECT_EQ(Networking(), first);
        EXPECT_FALSE(first->IsResetPending());
    });
}

// Address and route changes made in the namespace reach the decision through
// the system's monitor: no reset, a reset after the last call, a reset now.
TEST_F(NetworkingMonitorTest, AddressAndRouteChangesDecideTheReset) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::net::test::LogCapture log("net.core", zor::log::Priority::Trace);
    StartUp();
    // The monitor is started by a task behind the start-up.
    m_dispatcher->SyncCall([] {});
    std::size_t handled = log.Count("handle network change");

    // Another address on the peer side: the choice stays, the state is told
    // again.
    // The fake is told on the dispatcher, which the monitor keeps busy.
    OnDispatcher([&] { m_endpoint.states.clear(); });
    Ip("addr add 198.18.0.7/24 dev vel0p");
    ASSERT_TRUE(WaitForChanges(log, handled + 1));
    OnDispatcher([&] {
        EXPECT_GE(log.Count("The change is not affecting us"), 1u);
        EXPECT_FALSE(Networking()->GetPendingReset().has_value());
        EXPECT_FALSE(Networking()->IsResetPending());
        EXPECT_EQ(Networking()->GetState(), KDNS_Up);
        ASSERT_FALSE(m_endpoint.states.empty());
        for (const Report& r : m_endpoint.states) {
            EXPECT_EQ(r, (Report{KDNS_Up, KDNS_Up, KDNRC_Success}));
        }
        handled = log.Count("handle network change");
    });

    // The default route now leaves from the peer's address during two calls:
    // the reset waits for the last one.
    OnDispatcher([&] { m_endpoint.calls = 2; });
    Ip("route replace default dev vel0p src 198.18.0.2");
    ASSERT_TRUE(WaitForChanges(log, handled + 1));
    OnDispatcher([&] {
        EXPECT_TRUE(Networking()->IsResetPending());
        EXPECT_FALSE(Networking()->GetPendingReset().has_value());
        EXPECT_EQ(Networking()->GetState(), KDNS_Up);
        m_endpoint.calls = 1;
        Networking()->DoPendingReset();
        EXPECT_TRUE(Networking()->IsResetPending());
        EXPECT_FALSE(Networking()->GetPendingReset().has_value());
        m_endpoint.calls = 0;
        Networking()->DoPendingReset();
        EXPECT_FALSE(Networking()->IsResetPending());
        EXPECT_EQ(Networking()->GetPendingReset(), NetworkingCore::ResetType::Network);
    });
    // A late report of the same change while down asks again; bounded.
    bool pending = true;
    for (int i = 0; i < 10 && pending; ++i) {
        Advance(2000ms);
        OnDispatcher([&] { pending = Networking()->GetPendingReset().has_value(); });
    }
    OnDispatcher([&] {
        EXPECT_EQ(Networking()->GetState(), KDNS_Up);
        EXPECT_EQ(Networking()->GetIPAddress().to_address_string(), IsolatedVeth::kPeerAddress);
        handled = log.Count("handle network change");
    });

    // The selected address goes away during a call: reset at once.
    OnDispatcher([&] { m_endpoint.calls = 1; });
    Ip("addr del 198.18.0.2/24 dev vel0p");
    ASSERT_TRUE(WaitForChanges(log, handled + 1));
    OnDispatcher([&] {
        EXPECT_GE(log.Count("Reset; current IP address not available"), 1u);
        EXPECT_EQ(Networking()->GetState(), KDNS_Down);
        EXPECT_EQ(Networking()->GetPendingReset(), NetworkingCore::ResetType::Network);
        EXPECT_EQ(m_endpoint.states.back(), (Report{KDNS_Up, KDNS_Down, KDNRC_Resetting}));
    });
}

TEST_F(NetworkingMonitorTest, ProxyInUseChangeRunsTheDecision) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::net::test::LogCapture log("net.core", zor::log::Priority::Trace);
    StartUp();
    OnDispatcher([&] {
        const std::size_t before = log.Count("handle network change");
        Networking()->SetCurrentSIPProxy("sip:proxy.example");
        EXPECT_EQ(log.Count("handle network change"), before + 1);
        EXPECT_EQ(log.Count("SetCurrentSIPProxy, new proxy=sip:proxy.example, current proxy="), 1u);
        Networking()->SetCurrentSIPProxy("sip:proxy.example");
        EXPECT_EQ(log.Count("handle network change"), before + 1);
        EXPECT_EQ(Networking()->GetCurrentSIPProxy(), "sip:proxy.example");
    });
}

// A logind on a private bus: sleep terminates, wake-ups re-initialise once,
// 2 s after the last.
TEST_F(NetworkingMonitorTest, SleepTerminatesAndWakeUpsReinitialiseOnce) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::test::MockLogind logind;
    if (!logind.Problem().empty()) {
        GTEST_SKIP() << logind.Problem();
    }
    zor::net::test::LogCapture log("net.core", zor::log::Priority::Trace);
    StartUp();
    m_dispatcher->SyncCall([] {});
    ASSERT_TRUE(logind.WaitForInhibitor("Velmora", true)) << logind.Inhibitors();

    // Bounded waits on what the dispatcher has done.
    auto until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            bool reached = false;
            m_dispatcher->SyncCall([&] { reached = done(); });
            if (reached) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    ASSERT_TRUE(logind.PrepareForSleep(true));
    ASSERT_TRUE(until([&] { return m_endpoint.terminated == 1; }));
    EXPECT_EQ(log.Count("onPowerDown"), 1u);
    EXPECT_EQ(m_endpoint.states.back(), (Report{KDNS_Up, KDNS_Down, KDNRC_NetworkUnavailable}));

    ASSERT_TRUE(logind.PrepareForSleep(false));
    std::optional<zor::base::Timer::time_point> first;
    ASSERT_TRUE(until([&] { return (first = Networking()->GetPowerUpDue()).has_value(); }));
    Advance(1000ms);
    ASSERT_TRUE(logind.PrepareForSleep(false));
    // The second wake-up moves the re-initialisation to 2 s after it.
    std::optional<zor::base::Timer::time_point> second;
    ASSERT_TRUE(until([&] {
        second = Networking()->GetPowerUpDue();
        return second && *second != *first;
    }));
    EXPECT_EQ(*second - *first, std::chrono::milliseconds(1000));
    EXPECT_EQ(log.Count("onPowerUp"), 2u);
    Advance(1999ms);
    EXPECT_EQ(m_endpoint.started, 0);
    EXPECT_EQ(Networking()->GetState(), KDNS_Down);
    Advance(1ms);
    EXPECT_EQ(m_endpoint.started, 1);
    EXPECT_EQ(m_endpoint.states.back(), (Report{KDNS_Down, KDNS_Up, KDNRC_Success}));
    Advance(5000ms);
    EXPECT_EQ(m_endpoint.started, 1);
}

// Stopped on the dispatcher while the monitor's thread waits for it before
// sleep: the thread is let go at once, not joined after its wait's limit.
TEST_F(NetworkingMonitorTest, StoppingDuringTheWaitBeforeSleepLetsTheMonitorThreadGo) {
    VELMORA_NET_ISOLATED(.veth = true);
    const std::vector<std::pair<const char*, std::function<void()>>> stops = {
        {"StopMonitors", [this] { Networking()->StopMonitors(); }},
        {"Release", [] { endpoint::NetworkingImpl::Release(); }},
    };
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        zor::test::MockLogind logind;
        if (!logind.Problem().empty()) {
            GTEST_SKIP() << logind.Problem();
        }
        zor::net::test::LogCapture log("net.core", zor::log::Priority::Trace);
        StartUp();
        m_dispatcher->SyncCall([] {});
        ASSERT_TRUE(logind.WaitForInhibitor("Velmora", true)) << logind.Inhibitors();
        OnDispatcher([&] {
            // Sent from the dispatcher's thread: the monitor's thread, told,
            // waits for this task to end.
            ASSERT_TRUE(logind.PrepareForSleep(true));
            bool told = false;
            for (int i = 0; i < 2000 && !(told = log.Count("onPowerDown") > 0); ++i) {
                std::this_thread::sleep_for(5ms);
            }
            ASSERT_TRUE(told);
            stop();
            EXPECT_EQ(log.Count("onPowerDown: the power-down did not finish in time"), 0u);
        });
        OnDispatcher([] { endpoint::NetworkingImpl::Release(); });
    }
}

TEST_F(NetworkingMonitorTest, AfterShutdownNothingReachesTheCore) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartUp();
    const auto kept = Networking();
    std::size_t told = 0;
    int terminated = 0;
    OnDispatcher([&] {
        endpoint::NetworkingImpl::Release();
        told = m_endpoint.states.size();
        terminated = m_endpoint.terminated;
        EXPECT_EQ(Networking(), nullptr);
        // Reports still arriving change nothing.
        kept->onPowerStateChange(true);
        kept->onPowerStateChange(false);
        kept->onNetworkAddressChange();
        kept->doResetNetwork();
    });
    Advance(5000ms);
    EXPECT_EQ(m_endpoint.started, 0);
    EXPECT_EQ(m_endpoint.states.size(), told);
    EXPECT_EQ(m_endpoint.terminated, terminated);
}

}  // namespace
