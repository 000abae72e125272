// The proxy and registrar addresses the endpoint's SIP services take
// requests from, read from the networking core and the registration without
// any lookup, on the test clock in an isolated network.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "IsolatedNetwork.h"
#include "KamailioEndpoint.h"
#include "RegistrationTestSupport.h"
#include "SimulatedClock.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "endpoint/EndpointSipServices.h"
#include "endpoint/IncomingPolicy.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipCore.h"

namespace {

using namespace std::chrono_literals;
using endpoint::test::TestEndpoint;

// Keeps one endpoint at a time, built, driven and destroyed on m_dispatcher's thread while the
// test body runs on its own. Product timers follow m_clock, which moves only through Advance; the
// limit in Settled runs on real time.
class EndpointServicesNetworkingTest : public ::testing::Test {
protected:
    void TearDown() override { Drop(); }

    // Destroys the endpoint before the networking singleton and the SIP core it was built on. Each
    // row ends with a call, and TearDown calls again to clean up after a row that an ASSERT cut
    // short, so a repeated run has to work: m_endpoint is then null, and g_pCore was cleared after
    // its delete.
    void Drop() {
        OnDispatcher([this] {
            m_endpoint.reset();
            endpoint::NetworkingImpl::Release();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
    }
    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }
    void Advance(std::chrono::milliseconds by) {
        m_clock.Advance(by);
        // The empty call makes the test thread meet the dispatcher once after the clock has moved.
        // Work still outstanding after that is left to Settled.
        m_dispatcher->SyncCall([] {});
    }
    // Timers run on the dispatcher after the clock moves: waits, bounded,
    // until `done` holds there.
    bool Settled(const std::function<bool()>& done) {
        // Real time on purpose: the simulated clock stands still during the loop, so a limit taken
        // from it would never pass.
        const auto end = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            bool result = false;
            OnDispatcher([&] { result = done(); });
            // The result is tested along with the limit, so a condition that becomes true on the
            // last poll still counts as settled.
            if (result || std::chrono::steady_clock::now() > end) {
                return result;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    // Writes into whatever m_store holds at the moment, so a row has to replace m_store first and
    // build its endpoint last.
    void Store(const char* key, long value) {
        endpoint::test::StoreNetworking(m_store, key, value);
    }
    void Store(const char* key, const std::string& value) {
        endpoint::test::StoreNetworking(m_store, key, value);
    }

    // Members are destroyed in reverse order, so the clock and the directory outlive the
    // dispatcher, whose timers and settings file depend on them.
    zor::base::test::SimulatedClock m_clock;
    zor::test::TempDir m_directory;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_directory.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::unique_ptr<TestEndpoint> m_endpoint;
};

TEST_F(EndpointServicesNetworkingTest, NumericProxyAndRegistrarHostsOnly) {
    VELMORA_NET_ISOLATED(.veth = true);
    const struct {
        const char* name;
        long mode;
        std::string proxy;
        std::string registrar;  // empty: no registration
        std::vector<std::string> addresses;
    } rows[] = {
        {"numeric proxy", 1, "sip:192.0.2.10:5070", "", {"192.0.2.10"}},
        {"IPv6 proxy", 1, "sip:[2001:db8::10]:5070", "", {"2001:db8::10"}},
        {"proxy by name: not looked up", 1, "sip:proxy.example.com:5070", "", {}},
        {"no proxy in use", 0, "sip:192.0.2.10:5070", "", {}},
        {"numeric registrar", 2, "", "sip:192.0.2.20:5090", {"192.0.2.20"}},
        {"numeric proxy, registrar by name",
         1,
         "sip:192.0.2.10:5070",
         "sip:registrar.example.com:5090",
         {"192.0.2.10"}},
        {"proxy and registrar the same host",
         1,
         "sip:192.0.2.10:5070",
         "sip:192.0.2.10:5090",
         {"192.0.2.10"}},
    };
    // Incremented before use, so the seven rows write settings1.json to settings7.json, apart from
    // the fixture's settings.json.
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Settings of its own: an enabled registration stays enabled.
        m_store = zor::base::SettingsIO::CreateFileSettingsIO(
            m_directory.Path("settings" + std::to_string(++n) + ".json"));
        Store(NW_SIP_PROXY_MODE, row.mode);
        Store(NW_SIP_PROXY, row.proxy);
        OnDispatcher([this] {
            m_endpoint = std::make_unique<TestEndpoint>(
                "ep", m_store, std::make_shared<endpoint::test::KamailioParts>());
            m_endpoint->Create();
        });
        // Five simulated seconds carry the networking core past its start delay at no real cost;
        // the state is then polled until the core reports itself up.
        Advance(5000ms);
        ASSERT_TRUE(Settled(
            [] { return endpoint::NetworkingImpl::getInstancePtr()->GetState() == KDNS_Up; }));
        if (!row.registrar.empty()) {
            OnDispatcher([&] {
                const auto& registration = m_endpoint->GetRegistration();
                ASSERT_TRUE(registration->SetSIPRegistration(
                    std::string("sip:alice@192.0.2.20"), row.registrar, std::string("alice"),
                    std::string("secret"), 3600L, 30L, 60L, false, true, std::nullopt,
                    std::nullopt));
                ASSERT_TRUE(registration->Enable());
            });
            // The registration starts 2 s later; nothing answers it.
            Advance(2000ms);
            // A session shows that the registration has really started; reading the addresses
            // earlier could miss the registrar.
            ASSERT_TRUE(
                Settled([this] { return m_endpoint->GetRegistration()->GetSession() != nullptr; }));
        }
        OnDispatcher([&] {
            endpoint::EndpointSipServices& services = m_endpoint->GetSipServices();
            std::vector<std::string> texts;
            for (const auto& address : services.GetProxyAddresses()) {
                texts.push_back(address.to_address_string());
            }
            // Comparing whole vectors also checks the order and catches duplicates.
            EXPECT_EQ(texts, row.addresses);
            // Not registered: no register channel, so no flow.
            const zor::sip::Hop fromProxy(SipTransportType::UDP,
                                          zor::net::inet_address::from_string("192.0.2.10:5070"),
                                          zor::net::inet_address::from_string("198.18.0.1:5060"));
            EXPECT_FALSE(services.IsRegistrationFlow(fromProxy));
            const zor::sip::Hop other(SipTransportType::UDP,
                                      zor::net::inet_address::from_string("192.0.2.99:5070"),
                                      zor::net::inet_address::from_string("198.18.0.1:5060"));
            EXPECT_EQ(endpoint::IncomingPolicy::IsFromProxy(services, other), row.mode == 0);
        });
        Drop();
    }
}

}  // namespace
