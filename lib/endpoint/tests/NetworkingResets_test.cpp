#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "endpoint/NetworkingCore.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace {

using namespace std::chrono_literals;
using zor::net::ip_address_family;
using zor::net::NetworkInterfaceList;
using zor::net::test::IsolatedVeth;

struct Report {
    int oldState;
    int newState;
    int reason;
    bool operator==(const Report&) const = default;
};

class FakeEndpointNetworking : public endpoint::IEndpointNetworking {
public:
    void setContactUser(const std::string& user) override { contactUser = user; }
    std::string getSipDisplayName() const override { return displayName; }
    void OnNetworkingState(KDNetworkingState oldState, KDNetworkingState newState,
                           KDNetworkingReasonCode reason) override {
        states.push_back({oldState, newState, reason});
    }
    bool initializeSIP(const std::string&) override {
        ++started;
        return true;
    }
    void terminateSIP() override { ++terminated; }
    std::string getContactUser() const override { return contactUser; }
    std::string getContactUrl() const override { return {}; }
    std::string getSecureContactUrl() const override { return {}; }
    bool setSipDisplayName(const std::string& name) override {
        displayName = name;
        return true;
    }
    void setMediaEncryptionPolicy(KDMediaEncryptionPolicy) override {}

    std::string contactUser = "alice";
    std::string displayName;
    std::vector<Report> states;
    int started = 0;
    int terminated = 0;
};

// The core with an empty interface list while `noInterfaces` is set.
class TestCore : public NetworkingCore {
public:
    using NetworkingCore::NetworkingCore;
    void shutdown() override { ClearAll(true); }
    int get_current_network_interfaces(NetworkInterfaceList& list,
                                       ip_address_family family) override {
        if (noInterfaces) {
            list.clear();
            return 0;
        }
        return NetworkingCore::get_current_network_interfaces(list, family);
    }
    bool noInterfaces = false;
};

// A simulated clock and the dispatcher that runs the core.
class NetworkingResetsTest : public ::testing::Test {
protected:
    void TearDown() override {
        OnDispatcher([this] {
            m_core.reset();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
    }

    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }
    void Advance(std::chrono::milliseconds by) {
        m_clock.Advance(by);
        m_dispatcher->SyncCall([] {});
    }

    // r = 0: every reset is due 2000 ms after it was asked for.
    void MakeCore(const std::function<void(NetworkingSettings&)>& settings = {}) {
        if (settings) {
            NetworkingSettings stored(m_store.CreateSubkeySettingsIO(NW_SUBKEY), true);
            settings(stored);
        }
        OnDispatcher([this] {
            m_core = std::make_unique<TestCore>(m_store, nullptr, nullptr);
            m_core->SetResetDraw([] { return 0u; });
            m_core->AddEndpointNetworking(&m_endpoint);
        });
    }

    void StartUp() {
        MakeCore();
        OnDispatcher([this] { ASSERT_TRUE(m_core->initialize(false)); });
        m_endpoint.states.clear();
        m_endpoint.started = 0;
        m_endpoint.terminated = 0;
    }

    zor::base::test::SimulatedClock m_clock;
    zor::test::TempDir m_directory;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_directory.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    FakeEndpointNetworking m_endpoint;
    std::unique_ptr<TestCore> m_core;
};

TEST_F(NetworkingResetsTest, DelayDrawnBetween2000And5000Ms) {
    MakeCore();
    const struct {
        std::uint32_t r;
        unsigned delay;
    } cases[] = {{0, 2000},          {1, 2000},          {715827882, 2999},  {1073741823, 3499},
                 {2147483646, 4999}, {2147483647, 5000}, {4294967295u, 5000}};
    OnDispatcher([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.r);
            m_core->SetResetDraw([&c] { return c.r; });
            EXPECT_EQ(m_core->GetResetInterval(), c.delay);
        }
        m_core->SetResetDraw({});
        for (int i = 0; i < 100; ++i) {
            const unsigned delay = m_core->GetResetInterval();
            EXPECT_GE(delay, 2000u);
            EXPECT_LE(delay, 5000u);
        }
    });
}

TEST_F(NetworkingResetsTest, TwoResetsOneSecondApartGiveOneReset) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartUp();
    OnDispatcher([this] { m_core->Reset(); });
    Advance(1000ms);
    OnDispatcher([this] { m_core->Reset(); });
    Advance(1999ms);
    EXPECT_EQ(m_endpoint.states, (std::vector<Report>{{KDNS_Up, KDNS_Down, KDNRC_Resetting}}));
    EXPECT_EQ(m_endpoint.started, 0);
    Advance(1ms);
    EXPECT_EQ(m_endpoint.states, (std::vector<Report>{{KDNS_Up, KDNS_Down, KDNRC_Resetting},
                                                      {KDNS_Down, KDNS_Up, KDNRC_Success}}));
    EXPECT_EQ(m_endpoint.started, 1);
    OnDispatcher([this] {
        EXPECT_FALSE(m_core->GetPendingReset().has_value());
        EXPECT_EQ(m_core->GetIPAddress().to_address_string(), IsolatedVeth::kAddress);
    });
}

TEST_F(NetworkingResetsTest, SipResetRunsAPendingNetworkResetFirst) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartUp();
    OnDispatcher([this] {
        m_core->Reset();
        m_core->ResetSIP();
        // The network reset ran at once and left the report to the SIP reset.
        EXPECT_EQ(m_endpoint.started, 1);
        EXPECT_EQ(m_core->GetState(), KDNS_Down);
        EXPECT_EQ(m_core->GetPendingReset(), NetworkingCore::ResetType::SIP);
    });
    Advance(2000ms);
    EXPECT_EQ(m_endpoint.states, (std::vector<Report>{{KDNS_Up, KDNS_Down, KDNRC_Resetting},
                                                      {KDNS_Down, KDNS_Up, KDNRC_Success}}));
    EXPECT_EQ(m_endpoint.started, 2);
}

TEST_F(NetworkingResetsTest, NetworkResetDropsAPendingSipReset) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartUp();
    OnDispatcher([this] {
        m_core->ResetSIP();
        m_core->Reset();
        EXPECT_EQ(m_endpoint.started, 0);
        EXPECT_EQ(m_core->GetPendingReset(), NetworkingCore::ResetType::Network);
    });
    Advance(2000ms);
    EXPECT_EQ(m_endpoint.started, 1);
    EXPECT_EQ(m_endpoint.states.size(), 2u);
    Advance(10000ms);
    EXPECT_EQ(m_endpoint.started, 1);
}

TEST_F(NetworkingResetsTest, FatalSipErrorRebuildsSipOnTheSameAddress) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::net::test::LogCapture log("net.core", zor::log::Priority::Trace);
    StartUp();
    OnDispatcher([this] {
        m_core->OnSipFatalNetworkError();
        m_core->OnSipFatalNetworkError();
    });
    EXPECT_EQ(log.Count("A major networking error was raised from the SIP stack.  Will attempt a "
                        "reset of the SIP subsystem."),
              2u);
    Advance(2000ms);
    EXPECT_EQ(m_endpoint.states, (std::vector<Report>{{KDNS_Up, KDNS_Down, KDNRC_Resetting},
                                                      {KDNS_Down, KDNS_Up, KDNRC_Success}}));
    // The second request ran the first at once, unreported.
    EXPECT_EQ(m_endpoint.terminated, 2);
    EXPECT_EQ(m_endpoint.started, 2);
    EXPECT_EQ(log.Count("ResetSIP"), 2u);
    OnDispatcher([this] {
        EXPECT_NE(SipCore::g_pCore, nullptr);
        EXPECT_EQ(m_core->GetIPAddress().to_address_string(), IsolatedVeth::kAddress);
        EXPECT_EQ(m_core->GetSIPPort(), 5060u);
    });
}

TEST_F(NetworkingResetsTest, FailedResetRetriedWithDoublingDelay) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartUp();
    OnDispatcher([this] {
        m_core->noInterfaces = true;
        m_core->Reset();
    });
    const unsigned retries[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000};
    unsigned due = 2000;
    for (const unsigned retry : retries) {
        SCOPED_TRACE(retry);
        Advance(std::chrono::milliseconds(due));
        OnDispatcher([&] {
            EXPECT_EQ(m_core->GetReasonCode(), KDNRC_NetworkUnavailable);
            EXPECT_EQ(m_core->GetPendingReset(), NetworkingCore::ResetType::Network);
            EXPECT_EQ(m_core->GetPendingResetDelay(), retry);
        });
        due = retry;
    }
    OnDispatcher([this] { m_core->noInterfaces = false; });
    Advance(std::chrono::milliseconds(due));
    OnDispatcher([this] {
        EXPECT_EQ(m_core->GetState(), KDNS_Up);
        EXPECT_FALSE(m_core->GetPendingReset().has_value());
    });
    EXPECT_EQ(m_endpoint.states.back(), (Report{KDNS_Down, KDNS_Up, KDNRC_Success}));
    // A new request starts the back-off again.
    OnDispatcher([this] {
        m_core->noInterfaces = true;
        m_core->Reset();
    });
    Advance(2000ms);
    OnDispatcher([this] { EXPECT_EQ(m_core->GetPendingResetDelay(), 2000u); });
}

TEST_F(NetworkingResetsTest, DelayedTerminationReportsOnceAndClearsOnce) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartUp();
    OnDispatcher([this] {
        m_core->Reset();
        m_core->terminate(false);
        m_core->terminate(false);
        EXPECT_EQ(m_endpoint.terminated, 0);
    });
    Advance(0ms);
    EXPECT_EQ(m_endpoint.states, (std::vector<Report>{{KDNS_Up, KDNS_Down, KDNRC_Resetting}}));
    EXPECT_EQ(m_endpoint.terminated, 1);
    // The clearing dropped the pending reset.
    Advance(10000ms);
    EXPECT_EQ(m_endpoint.started, 0);
    OnDispatcher([this] {
        EXPECT_FALSE(m_core->GetPendingReset().has_value());
        ASSERT_TRUE(m_core->initialize(false));
        m_core->terminate(true);
        EXPECT_EQ(m_endpoint.terminated, 2);
    });
    EXPECT_EQ(m_endpoint.states.back(), (Report{KDNS_Up, KDNS_Down, KDNRC_NetworkUnavailable}));
}

// A reset asked for on another dispatcher's thread goes to the dispatcher of
// the pending one.
TEST_F(NetworkingResetsTest, ResetFromAnotherDispatcherPostedToThePendingOne) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartUp();
    OnDispatcher([this] { m_core->Reset(); });
    const auto other = zor::net::IOChannelDispatcher::Create("other", zor::base::Thread::Normal);
    other->SyncCall([this] { m_core->StopAndDeleteResetTimer(false); });
    m_dispatcher->SyncCall([] {});
    OnDispatcher([this] { EXPECT_FALSE(m_core->GetPendingReset().has_value()); });
}

using Sip = NetworkingCore::SipSettings;
using Secure = NetworkingCore::SecureSipSettings;
using Proxy = NetworkingCore::SipProxySettings;
using Interface = NetworkingCore::PreferredInterfaceSettings;
using Family = NetworkingCore::PreferredAddressFamilySettings;
using std::nullopt;

// While down the values in force are the persisted ones (the size: 0).
TEST_F(NetworkingResetsTest, ChangeDecisionsWhileDown) {
    MakeCore([](NetworkingSettings& s) {
        s.SetSipPort(5070);
        s.SetSipTransport(1);
        s.SetSecureSipPort(5071);
        s.SetSipProxyMode(KDPM_ConfiguredProxy);
        s.SetSipProxy("sip:proxy.example");
        s.SetSipProxyUser("bob");
        s.SetPreferredInterface("vel0");
        s.SetSipProxyDomainCallsOnly(false);
        s.SetAllowUseOtherInterfaces(false);
        s.set_allow_use_other_address_family(false);
    });
    m_endpoint.displayName = "Alice";
    OnDispatcher([&] {
        const struct {
            const char* name;
            Sip request;
            bool expected[4];
            bool is;
        } sip[] = {
            {"nothing", {}, {false, false, false, false}, false},
            {"same name",
             {"Alice", nullopt, nullopt, nullopt},
             {false, false, false, false},
             false},
            {"name only", {"Bob", nullopt, nullopt, nullopt}, {true, false, false, false}, false},
            {"persisted port",
             {nullopt, 5070, nullopt, nullopt},
             {false, false, false, false},
             false},
            {"new port", {nullopt, 5072, nullopt, nullopt}, {false, true, false, false}, true},
            {"persisted transport",
             {nullopt, nullopt, 1, nullopt},
             {false, false, false, false},
             false},
            {"new transport", {nullopt, nullopt, 2, nullopt}, {false, false, true, false}, true},
            {"size 0 while down",
             {nullopt, nullopt, nullopt, 0},
             {false, false, false, false},
             false},
            {"size", {nullopt, nullopt, nullopt, 1300}, {false, false, false, true}, true},
            {"all", {"Bob", 5072, 2, 1300}, {true, true, true, true}, true},
        };
        for (const auto& c : sip) {
            SCOPED_TRACE(c.name);
            bool got[4] = {};
            m_core->GetSipSettingsChanging(c.request, got[0], got[1], got[2], got[3]);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(got[i], c.expected[i]) << i;
            }
            bool name = false;
            EXPECT_EQ(m_core->IsSipSettingsChanging(c.request, name), c.is);
            EXPECT_EQ(name, c.expected[0]);
        }

        const struct {
            Secure request;
            bool is;
        } secure[] = {
            {{5071, nullopt, nullopt, nullopt}, false}, {{5073, nullopt, nullopt, nullopt}, true},
            {{nullopt, 0, nullopt, nullopt}, false},    {{nullopt, 1, nullopt, nullopt}, true},
            {{nullopt, nullopt, false, false}, false},  {{nullopt, nullopt, true, nullopt}, true},
            {{nullopt, nullopt, nullopt, true}, true},
        };
        for (const auto& c : secure) {
            EXPECT_EQ(m_core->IsSecureSipSettingsChanging(c.request), c.is);
        }

        const struct {
            const char* name;
            Proxy request;
            bool is;
        } proxy[] = {
            {"same", {1, "sip:proxy.example", "", "bob", "", false, nullopt}, false},
            {"remember password is not compared",
             {nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, true},
             false},
            {"mode", {2, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt}, true},
            {"proxy",
             {nullopt, "sip:other.example", nullopt, nullopt, nullopt, nullopt, nullopt},
             true},
            {"alternative",
             {nullopt, nullopt, "sip:alt", nullopt, nullopt, nullopt, nullopt},
             true},
            {"user text compares exactly",
             {nullopt, nullopt, nullopt, "Bob", nullopt, nullopt, nullopt},
             true},
            {"password", {nullopt, nullopt, nullopt, nullopt, "secret", nullopt, nullopt}, true},
            {"domain calls only",
             {nullopt, nullopt, nullopt, nullopt, nullopt, true, nullopt},
             true},
        };
        for (const auto& c : proxy) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(m_core->IsSipProxySettingsChanging(c.request), c.is);
        }

        EXPECT_FALSE(m_core->IsPreferredInterfaceChanging({"vel0", false}));
        EXPECT_FALSE(m_core->IsPreferredInterfaceChanging({}));
        EXPECT_TRUE(m_core->IsPreferredInterfaceChanging({"vel0p", nullopt}));
        EXPECT_TRUE(m_core->IsPreferredInterfaceChanging({nullopt, true}));
        EXPECT_FALSE(
            m_core->is_preferred_ip_address_family_changing({ip_address_family::ipv4, false}));
        EXPECT_TRUE(
            m_core->is_preferred_ip_address_family_changing({ip_address_family::ipv6, nullopt}));
        EXPECT_TRUE(m_core->is_preferred_ip_address_family_changing({nullopt, true}));

        // Defaults count only where no explicit value is stored.
        const struct {
            const char* name;
            Sip request;
            bool is;
        } defaults[] = {
            {"port with an explicit port", {nullopt, 6000, nullopt, nullopt}, false},
            {"transport with an explicit transport", {nullopt, nullopt, 2, nullopt}, false},
            {"display name", {"Carol", nullopt, nullopt, nullopt}, true},
            {"size equal to the effective one",
             {nullopt, nullopt, nullopt, NetworkingSettings::DEFAULT_MAX_SIP_REQUEST_SIZE_FOR_UDP},
             false},
            {"size", {nullopt, nullopt, nullopt, 1400}, true},
        };
        for (const auto& c : defaults) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(m_core->IsSipDefaultsChanging(c.request), c.is);
        }
        EXPECT_FALSE(m_core->IsSecureSipDefaultsChanging({6001, nullopt, nullopt, nullopt}));
        EXPECT_TRUE(m_core->IsSecureSipDefaultsChanging({nullopt, 1, nullopt, nullopt}));
        EXPECT_TRUE(m_core->IsSecureSipDefaultsChanging({nullopt, nullopt, true, nullopt}));

        // A display name is compared only with exactly one endpoint networking.
        FakeEndpointNetworking second;
        m_core->AddEndpointNetworking(&second);
        bool name = true;
        EXPECT_FALSE(m_core->IsSipSettingsChanging({"Bob", nullopt, nullopt, nullopt}, name));
        EXPECT_FALSE(name);
        EXPECT_TRUE(m_core->SetSIPSettings({"Bob", nullopt, nullopt, nullopt}));
        EXPECT_EQ(m_endpoint.displayName, "Alice");
        EXPECT_FALSE(m_core->GetPendingReset().has_value());
        m_core->RemoveEndpointNetworking(&second);
    });
}

TEST_F(NetworkingResetsTest, ChangesStoredAndMadeEffectiveByResets) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::net::test::LogCapture log("net.core", zor::log::Priority::Trace);
    StartUp();
    OnDispatcher([&] {
        // A display name alone is stored and passed on without a reset.
        EXPECT_TRUE(m_core->SetSIPSettings({"Bob", nullopt, nullopt, nullopt}));
        EXPECT_EQ(m_core->GetSettings().GetSIPDisplayName(), "Bob");
        EXPECT_EQ(m_endpoint.displayName, "Bob");
        EXPECT_FALSE(m_core->GetPendingReset().has_value());

        // The persisted port (none) though the fallback in use differs.
        EXPECT_EQ(m_core->GetSIPPort(), 5060u);
        EXPECT_TRUE(m_core->SetSIPSettings({nullopt, 0, nullopt, nullopt}));
        EXPECT_FALSE(m_core->GetPendingReset().has_value());

        // Transports as in force: nothing to do.
        EXPECT_FALSE(m_core->SetSipTransports(
            static_cast<KDSIPTransport>(m_core->GetSIPTransport()),
            static_cast<KDSIPSecureTransport>(m_core->GetSecureSIPTransport())));
        EXPECT_FALSE(m_core->GetPendingReset().has_value());

        // Proxy values equal to the members.
        EXPECT_TRUE(m_core->SetSIPProxy({m_core->GetSIPProxyMode(), m_core->GetSIPProxy(),
                                         m_core->GetAlternativeSIPProxy(),
                                         m_core->GetSIPProxyUser(), m_core->GetSIPProxyPassword(),
                                         m_core->GetSIPProxyDomainCallsOnly(), nullopt}));
        EXPECT_EQ(log.Count("No change in SIP proxy settings"), 1u);
        EXPECT_FALSE(m_core->GetPendingReset().has_value());

        // Other interfaces allowed while up: stored, no reset.
        ASSERT_TRUE(m_core->GetSettings().SetAllowUseOtherInterfaces(false));
        m_core->LoadSettings();
        EXPECT_TRUE(m_core->SetPreferredInterface({nullopt, true}));
        EXPECT_TRUE(m_core->GetSettings().GetAllowUseOtherInterfaces());
        EXPECT_FALSE(m_core->GetPendingReset().has_value());
        EXPECT_EQ(m_core->GetState(), KDNS_Up);
        // Refused again: a network reset.
        EXPECT_TRUE(m_core->SetPreferredInterface({nullopt, false}));
        EXPECT_EQ(m_core->GetPendingReset(), NetworkingCore::ResetType::Network);
    });
    Advance(2000ms);
    OnDispatcher([&] {
        ASSERT_EQ(m_core->GetState(), KDNS_Up);
        // A password alone, not remembered: kept in memory, SIP reset.
        EXPECT_TRUE(
            m_core->SetSIPProxy({nullopt, nullopt, nullopt, nullopt, "pw1", nullopt, nullopt}));
        EXPECT_FALSE(m_core->GetSettings().GetSaveSipProxyPassword());
        EXPECT_EQ(m_core->GetSIPProxyPassword(), "pw1");
        EXPECT_EQ(m_core->GetPendingReset(), NetworkingCore::ResetType::SIP);
        EXPECT_EQ(m_core->GetState(), KDNS_Down);
    });
    Advance(2000ms);
    OnDispatcher([&] {
        ASSERT_EQ(m_core->GetState(), KDNS_Up);
        // A new port (low 16 bits) is stored and bound after the SIP reset.
        EXPECT_TRUE(m_core->SetSIPSettings({nullopt, 65536 + 5070, nullopt, nullopt}));
        EXPECT_EQ(m_core->GetSettings().GetPreferredSIPPort(), 5070u);
        EXPECT_EQ(m_core->GetPendingReset(), NetworkingCore::ResetType::SIP);
        // Presentation-only mode needs no reset, the product name changes now.
        m_core->ClearAll(false);
        EXPECT_TRUE(m_core->SetSIPCompatibilityMode(KDCM_ViewOnly));
        EXPECT_FALSE(m_core->GetPendingReset().has_value());
        EXPECT_TRUE(m_core->SetSIPCompatibilityMode(KDCM_Standard));
        EXPECT_TRUE(m_core->SetSIPCompatibilityMode(KDCM_LyncServer));
        EXPECT_EQ(m_core->GetPendingReset(), NetworkingCore::ResetType::SIP);
    });
    Advance(2000ms);
    OnDispatcher([&] {
        EXPECT_EQ(m_core->GetState(), KDNS_Up);
        EXPECT_EQ(m_core->GetSIPPort(), 5070u);
    });
    for (const auto& message : log.Messages()) {
        EXPECT_EQ(message.find("pw1"), std::string::npos) << message;
    }
}

}  // namespace
