#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/base/Exception.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace {

using namespace std::chrono_literals;
using std::nullopt;

// An endpoint networking whose registration (when it has one) reports the
// end of un-registration only when the test says so.
class FakeEndpointNetworking : public endpoint::IEndpointNetworking {
public:
    void setContactUser(const std::string&) override {}
    std::string getSipDisplayName() const override { return displayName; }
    void OnNetworkingState(KDNetworkingState, KDNetworkingState, KDNetworkingReasonCode) override {}
    bool initializeSIP(const std::string&) override { return true; }
    void terminateSIP() override {}
    std::string getContactUser() const override { return {}; }
    std::string getContactUrl() const override { return {}; }
    std::string getSecureContactUrl() const override { return {}; }
    bool setSipDisplayName(const std::string& name) override {
        displayName = name;
        return true;
    }
    void setMediaEncryptionPolicy(KDMediaEncryptionPolicy) override {}
    void LaunchStartTimer() override { ++startTimers; }
    bool LaunchUnRegistration(zor::sip::IUnRegistrationEventSubscriber* subscriber) override {
        if (!hasRegistration) {
            return false;
        }
        unregistering.push_back(subscriber);
        return true;
    }
    void ResetProxyCache() override { ++proxyCacheResets; }

    // The registration's report of the oldest un-registration.
    void Unregistered() {
        ASSERT_FALSE(unregistering.empty());
        auto* subscriber = unregistering.front();
        unregistering.erase(unregistering.begin());
        subscriber->OnUnRegistrationFinished();
    }

    bool hasRegistration = true;
    std::string displayName;
    std::vector<zor::sip::IUnRegistrationEventSubscriber*> unregistering;
    int startTimers = 0;
    int proxyCacheResets = 0;
};

class DeferredNetworkingChangesTest : public ::testing::Test {
protected:
    void TearDown() override {
        OnDispatcher([] {
            endpoint::NetworkingImpl::Release();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
    }
    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }

    // Up on the veth with the given endpoint networkings attached.
    std::shared_ptr<endpoint::NetworkingImpl> StartUp(
        const std::vector<FakeEndpointNetworking*>& attached) {
        std::shared_ptr<endpoint::NetworkingImpl> networking;
        OnDispatcher([&] {
            endpoint::NetworkingImpl::init(m_store, nullptr, nullptr, false);
            networking = endpoint::NetworkingImpl::getInstancePtr();
            networking->SetResetDraw([] { return 0u; });
            for (auto* a : attached) {
                networking->AddEndpointNetworking(a);
            }
        });
        return networking;
    }

    zor::base::test::SimulatedClock m_clock;
    zor::test::TempDir m_directory;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_directory.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    FakeEndpointNetworking m_first;
    FakeEndpointNetworking m_second;
};

TEST_F(DeferredNetworkingChangesTest, PortChangeWaitsForEveryUnRegistration) {
    VELMORA_NET_ISOLATED(.veth = true);
    const auto networking = StartUp({&m_first, &m_second});
    OnDispatcher([&] {
        EXPECT_TRUE(networking->SetSIPSettings(nullopt, 5070, nullopt, nullopt));
        EXPECT_EQ(m_first.unregistering.size(), 1u);
        EXPECT_EQ(m_second.unregistering.size(), 1u);
        EXPECT_EQ(m_first.proxyCacheResets + m_second.proxyCacheResets, 2);
        // Reported while waiting; nothing stored, nothing reset yet.
        EXPECT_EQ(networking->GetPreferredSIPPort(), 5070u);
        EXPECT_EQ(networking->GetSettings().GetPreferredSIPPort(), 0u);
        EXPECT_EQ(networking->GetState(), KDNS_Up);

        // Values in force again: nothing, and the waiting change stays.
        EXPECT_TRUE(networking->SetSIPSettings(nullopt, 0, nullopt, nullopt));
        EXPECT_EQ(m_first.unregistering.size(), 1u);
        EXPECT_EQ(networking->GetPreferredSIPPort(), 5070u);

        m_first.Unregistered();
        EXPECT_EQ(networking->GetSettings().GetPreferredSIPPort(), 0u);
        m_second.Unregistered();
        EXPECT_EQ(networking->GetSettings().GetPreferredSIPPort(), 5070u);
        EXPECT_EQ(networking->GetPreferredSIPPort(), 5070u);
        EXPECT_EQ(networking->GetPendingReset(), NetworkingCore::ResetType::SIP);
        EXPECT_EQ(networking->GetState(), KDNS_Down);
    });
}

TEST_F(DeferredNetworkingChangesTest, ANewerValueReplacesTheWaitingOne) {
    VELMORA_NET_ISOLATED(.veth = true);
    const auto networking = StartUp({&m_first});
    OnDispatcher([&] {
        networking->SetSecureSIPSettings(5081, nullopt, nullopt, nullopt);
        networking->SetSecureSIPSettings(5091, nullopt, true, nullopt);
        EXPECT_EQ(networking->GetPreferredSecureSIPPort(), 5091u);
        EXPECT_TRUE(networking->GetEnableBestEffortIncomingTLS());
        // The report of the first pass completes the second one.
        m_first.Unregistered();
        EXPECT_EQ(networking->GetSettings().GetPreferredSecureSIPPort(), 5091u);
        EXPECT_TRUE(networking->GetSettings().GetEnableBestEffortIncomingTLS());
        // The replaced pass's report finds nothing left.
        m_first.Unregistered();
        EXPECT_EQ(networking->GetSettings().GetPreferredSecureSIPPort(), 5091u);
    });
}

// Endpoints without a registration are not waited for; with none left the
// change applies at once.
TEST_F(DeferredNetworkingChangesTest, OnlyEndpointsWithARegistrationAreCounted) {
    VELMORA_NET_ISOLATED(.veth = true);
    m_second.hasRegistration = false;
    const auto networking = StartUp({&m_first, &m_second});
    OnDispatcher([&] {
        networking->SetSIPSettings(nullopt, nullopt, KDSIPT_TcpOnly, nullopt);
        EXPECT_EQ(networking->GetSettings().GetSIPTransport(), 0u);
        m_first.Unregistered();
        EXPECT_EQ(networking->GetSettings().GetSIPTransport(), 1u);

        m_first.hasRegistration = false;
        networking->SetPreferredInterface(std::string("vel0"), nullopt);
        EXPECT_EQ(networking->GetSettings().GetPreferredInterface(), "vel0");
        EXPECT_EQ(networking->GetPendingReset(), NetworkingCore::ResetType::Network);
    });
}

TEST_F(DeferredNetworkingChangesTest, DisplayNameAloneAppliesAtOnce) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::net::test::LogCapture log("net.core", zor::log::Priority::Trace);
    const auto networking = StartUp({&m_first});
    OnDispatcher([&] {
        networking->SetSIPSettings(std::string("Alice"), nullopt, nullopt, nullopt);
        EXPECT_TRUE(m_first.unregistering.empty());
        EXPECT_EQ(m_first.displayName, "Alice");
        EXPECT_EQ(networking->GetSettings().GetSIPDisplayName(), "Alice");
        EXPECT_FALSE(networking->GetPendingReset().has_value());
    });
    EXPECT_EQ(log.Count("ContinueSetSipSettings"), 1u);
}

TEST_F(DeferredNetworkingChangesTest, CompatibilityModeWaitsOnlyAroundLyncServer) {
    VELMORA_NET_ISOLATED(.veth = true);
    const auto networking = StartUp({&m_first});
    OnDispatcher([&] {
        const struct {
            KDSIPCompatibilityMode mode;
            bool waits;
        } steps[] = {{KDCM_PresentationOnly, false},
                     {KDCM_PresentationOnly, false},
                     {KDCM_LyncServer, true},
                     {KDCM_Standard, true}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.mode);
            EXPECT_TRUE(networking->SetSIPCompatibilityMode(step.mode));
            EXPECT_EQ(m_first.unregistering.size(), step.waits ? 1u : 0u);
            if (step.waits) {
                EXPECT_NE(networking->GetSIPCompatibilityMode(), step.mode);
                EXPECT_EQ(networking->GetRequestedSIPCompatibilityMode(), step.mode);
                m_first.Unregistered();
            }
            EXPECT_EQ(networking->GetSIPCompatibilityMode(), step.mode);
            EXPECT_EQ(networking->GetRequestedSIPCompatibilityMode(), step.mode);
        }
    });
}

TEST_F(DeferredNetworkingChangesTest, ProxyValidatedThenAppliedAndRegisteredAgain) {
    VELMORA_NET_ISOLATED(.veth = true);
    const auto networking = StartUp({&m_first, &m_second});
    OnDispatcher([&] {
        const struct {
            const char* name;
            long mode;
            std::optional<std::string> proxy;
            std::optional<std::string> alternative;
            unsigned position;
        } cases[] = {
            {"bad proxy", 1, "not a url", nullopt, 2},
            {"empty proxy is parsed", 1, "", nullopt, 2},
            {"bad alternative", 1, "sip:proxy.example", "sip:", 3},
            {"empty alternative is not parsed", 1, "sip:proxy.example", "", 0},
            {"other modes are not parsed", 2, "not a url", "not either", 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            try {
                endpoint::NetworkingImpl::SetSIPProxy_Validate(c.mode, c.proxy, c.alternative);
                EXPECT_EQ(c.position, 0u);
            } catch (const zor::base::InvalidStringParameterException& e) {
                EXPECT_EQ(e.GetPosition(), c.position);
                EXPECT_EQ(e.GetCode(), zor::base::InvalidParameterException::InvalidSyntax);
                EXPECT_STREQ(e.GetName(), c.position == 2 ? "sipProxy" : "alternativeSipProxy");
            }
        }
        // Nothing stored, nothing launched on a refusal.
        EXPECT_THROW(networking->SetSIPProxy(1, std::string("bad url"), nullopt, nullopt, nullopt,
                                             nullopt, nullopt),
                     zor::base::InvalidStringParameterException);
        EXPECT_TRUE(m_first.unregistering.empty());

        networking->SetSIPProxy(1, std::string("sip:proxy.example"), nullopt, std::string("bob"),
                                std::string("pw"), nullopt, nullopt);
        EXPECT_EQ(networking->GetSIPProxy(), "sip:proxy.example");
        EXPECT_EQ(networking->GetSIPProxyUser(), "bob");
        m_first.Unregistered();
        EXPECT_EQ(m_first.startTimers, 0);
        m_second.Unregistered();
        EXPECT_EQ(networking->GetSettings().GetSIPProxy(), "sip:proxy.example");
        EXPECT_EQ(networking->GetCurrentSIPProxy(), "sip:proxy.example");
        EXPECT_EQ(m_first.startTimers, 1);
        EXPECT_EQ(m_second.startTimers, 1);
    });
}

TEST_F(DeferredNetworkingChangesTest, DualVideoStoresFavourPrimaryVideoAsGiven) {
    VELMORA_NET_ISOLATED(.veth = true);
    const auto networking = StartUp({});
    OnDispatcher([&] {
        EXPECT_TRUE(networking->SetDualVideo(true, true, false));
        EXPECT_TRUE(networking->GetSettings().GetFavorPrimaryVideo());
        EXPECT_FALSE(networking->GetSettings().GetEnableBfcp());
        EXPECT_TRUE(networking->SetDualVideo(nullopt, false, nullopt));
        EXPECT_FALSE(networking->GetSettings().GetFavorPrimaryVideo());
    });
}

}  // namespace
