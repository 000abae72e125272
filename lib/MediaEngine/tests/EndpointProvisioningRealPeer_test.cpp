// The desktop endpoint registered with kamailio (registrar and proxy: usrloc
// in memory, lookup and t_relay) inside an isolated network with a veth
// pair: the registration starts the provisioning refresh once, un-registering
// or networking going inactive stops it.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "EndpointTestSupport.h"
#include "IsolatedNetwork.h"
#include "KamailioEndpoint.h"
#include "KamailioPeer.h"
#include "RootCapture.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/msproto/ProvisioningMngr.h"
#include "zor/msproto/ProvisioningRefresher.h"
#include "zor/sip/SIPRegistration.h"

namespace mediaengine::test {
namespace {

using namespace std::chrono_literals;

// StartLines compares whole log messages with this text, so it has to match what the refresher
// logs character for character. Any rewording there makes the count 0 and fails both tests.
constexpr const char* kStartLine = "StartRefreshing: requesting the location profile";

// Endpoint state is read and changed on m_dispatcher, through OnDispatcher or WaitFor, while the
// test body runs on its own thread. Each test calls Start itself, after it has entered the
// isolated network.
class EndpointProvisioningRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs, then with no
        // endpoint.
        if (!zor::sip::test::HaveKamailio()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
    }
    void TearDown() override {
        // The networking instance is checked as well as the endpoint, so that it is released even
        // when Start stopped before m_endpoint was set.
        if (m_endpoint != nullptr || endpoint::NetworkingImpl::getInstancePtr() != nullptr) {
            OnDispatcher([this] {
                if (m_endpoint != nullptr) {
                    // The endpoint was given a raw pointer to the handler. It is detached first
                    // because the reset below only drops this fixture's reference, and the handler
                    // must not be destroyed while an endpoint still points to it.
                    m_endpoint->SetHardwareHandler(nullptr);
                }
                m_endpoint.reset();
                m_handler.reset();
                endpoint::test::ReleaseEndpointNetworking();
            });
        }
        // The registrar goes last, so it is still there while the endpoint is taken down.
        m_kamailio.reset();
    }

    // kamailio, then the endpoint started on its hardware handler and
    // registering alice there.
    void Start() {
        ASSERT_NO_FATAL_FAILURE(StartRegistrar(m_kamailio, m_dir, m_port));
        ASSERT_NO_FATAL_FAILURE(StoreProxyRouting(m_store));
        OnDispatcher([&] {
            m_handler = std::make_unique<SignalingHandler>();
            m_endpoint = std::make_shared<Endpoint>(
                std::string(), m_dir.MakeDirectory("profile"), m_store, true, nullptr, false,
                std::make_shared<endpoint::test::KamailioParts>());
            ASSERT_TRUE(m_endpoint->SetHardwareHandler(m_handler.get()));
            // A constant 0 replaces the draw, so its result is the same in every run. The instance
            // is dereferenced unchecked and so must exist by now, with the endpoint constructed.
            endpoint::NetworkingImpl::getInstancePtr()->SetResetDraw([] { return 0u; });
            RegisterAlice(*m_endpoint->GetRegistration(), m_port);
        });
    }

    // A non-null refresher counts as a running refresh. Takes no lock, so call it on the
    // dispatcher.
    bool Refreshing() { return m_endpoint->GetProvisioningRefresher() != nullptr; }
    // The refresher the process's provisioning manager restarts, if any.
    zor::msproto::ProvisioningRefresher* ManagersRefresher() {
        const auto manager = zor::msproto::ProvisioningRefresher::GetProvisioningMngr();
        return manager ? manager->GetRefresher() : nullptr;
    }
    // Counts from the start of the test, as the capture is never cleared: a later 1 means that no
    // second start followed the first.
    int StartLines() const {
        int count = 0;
        for (const std::string& line : m_capture.Messages()) {
            count += line == kStartLine;
        }
        return count;
    }

    template <class F>
    bool WaitFor(F&& done, std::chrono::milliseconds limit = 30s) {
        return endpoint::test::WaitOnDispatcher(*m_dispatcher, std::forward<F>(done), limit);
    }
    // Blocks until the work is done; TearDown relies on this when it resets m_kamailio afterwards.
    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }

    zor::log::test::RootCapture m_capture{"endpoint-provisioning"};
    zor::test::TempDir m_dir;
    // Must stay below m_dir, whose path the initializer uses.
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.conf"));
    // Declared before the handler and the endpoint, so it is destroyed after them.
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::optional<zor::sip::test::KamailioProcess> m_kamailio;
    std::uint16_t m_port = 0;
    std::unique_ptr<SignalingHandler> m_handler;
    std::shared_ptr<Endpoint> m_endpoint;
};

TEST_F(EndpointProvisioningRealPeer, RegisteringStartsTheRefreshOnceAndUnregisteringStopsIt) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(Start());
    OnDispatcher([&] { EXPECT_FALSE(Refreshing()); });
    ASSERT_TRUE(WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); }))
        << m_kamailio->Log();
    // There is no further wait: once IsRegistered is seen true, the refresher must already exist,
    // and the manager must hold that same object.
    OnDispatcher([&] {
        ASSERT_TRUE(Refreshing());
        EXPECT_EQ(ManagersRefresher(), m_endpoint->GetProvisioningRefresher().get());
    });
    // Nothing further while the registration holds.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(StartLines(), 1);

    OnDispatcher([&] { ASSERT_TRUE(m_endpoint->GetRegistration()->Disable()); });
    // Disable returning true does not yet mean the refresh has stopped, so the stop is waited for.
    ASSERT_TRUE(WaitFor([this] { return !Refreshing(); })) << m_kamailio->Log();
    OnDispatcher([&] {
        EXPECT_FALSE(m_endpoint->GetRegistration()->IsRegistered());
        EXPECT_EQ(ManagersRefresher(), nullptr);
    });
    EXPECT_EQ(StartLines(), 1);
}

TEST_F(EndpointProvisioningRealPeer,
       NetworkingGoingInactiveStopsTheRefreshAndGoingActiveAppliesTheMode) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(WaitFor([this] { return Refreshing(); })) << m_kamailio->Log();
    OnDispatcher([&] {
        const auto active = static_cast<KDNetworkingState>(0);
        const auto inactive = static_cast<KDNetworkingState>(1);
        const auto ok = static_cast<KDNetworkingReasonCode>(0);
        // The same state twice changes nothing.
        m_endpoint->OnNetworkingState(active, active, ok);
        EXPECT_TRUE(Refreshing());
        // The arguments are the previous state, the new one and the reason. The endpoint's
        // callback is called directly, so the refresher must be gone as soon as it returns.
        m_endpoint->OnNetworkingState(active, inactive, ok);
        EXPECT_FALSE(Refreshing());
        EXPECT_EQ(ManagersRefresher(), nullptr);

        // Networking coming back applies the core's compatibility mode.
        const auto core = endpoint::NetworkingImpl::getInstancePtr();
        ASSERT_NE(core, nullptr);
        core->SetSIPCompatibilityMode(KDCM_ViewOnly);
        // Setting the mode on the core alone leaves the endpoint's policy as it was; the
        // transition to active below is what turns audio off and keeps video on.
        EXPECT_TRUE(m_endpoint->GetStreamSupportPolicy().audio);
        m_endpoint->OnNetworkingState(inactive, active, ok);
        EXPECT_FALSE(m_endpoint->GetStreamSupportPolicy().audio);
        EXPECT_TRUE(m_endpoint->GetStreamSupportPolicy().video);
        // Going active again does not by itself restart the refresh, so the count below stays at
        // the 1 from registering.
        EXPECT_FALSE(Refreshing());
    });
    EXPECT_EQ(StartLines(), 1);
}

}  // namespace
}  // namespace mediaengine::test
