// The whole endpoint registered through kamailio (tls module, a test CA) in
// an isolated network with its veth pair, and SIPp as the UC server behind
// kamailio: the refresher's requests go out on the registration's flow and
// kamailio relays them to SIPp. A record that came over the verified TLS flow
// is applied and names the NAT traversal's edge server; the same over UDP is
// neither.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IsolatedNetwork.h"
#include "KamailioEndpoint.h"
#include "KamailioPeer.h"
#include "ScriptedSessions.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "TlsPeers.h"
#include "UcSippScenarios.h"
#include "UcTestEndpoint.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/ZVEdgeSession.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipTLSChannel.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;
using EdgeClient = zor::fwt::IceFirewallTraversal::ZVEdgeSession::ZVEdgeClient;

constexpr char kKamailioAddress[] = "127.0.0.1";
// The registrar's domain, which the relay service of the record is in.
constexpr char kKamailioName[] = "example.com";
constexpr char kMras[] = "sip:mras.example.com@example.com;gruu;opaque=srvr:MRAS:abc";

class ProvisioningFlowPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveKamailio() || !zor::sip::test::HaveKamailioTls()) {
            GTEST_SKIP() << "kamailio or its tls module (kamailio-tls-modules) is not installed";
        }
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
    }
    void TearDown() override {
        if (m_endpoint != nullptr || endpoint::NetworkingImpl::getInstancePtr() != nullptr) {
            OnDispatcher([this] {
                if (m_endpoint != nullptr) {
                    m_endpoint->SetHardwareHandler(nullptr);
                    m_endpoint->GetIceFirewallTraversal()->SetEdgeSenderForTest({});
                }
                // An orphaned edge request ends with its answer.
                for (EdgeClient* client : m_edgeRequests) {
                    client->OnMediaRelayRequestFailed();
                }
                m_edgeRequests.clear();
                m_endpoint.reset();
                m_hardware.reset();
                endpoint::test::ReleaseEndpointNetworking();
            });
        }
        m_kamailio.reset();
        m_server.reset();
        SipTLSChannel::SetTrustedCAFile(std::string());
    }

    // Inside the namespace: kamailio named in our hosts file, listening on
    // TLS (a certificate of the test CA, which we trust) and UDP; REGISTER is
    // saved, every other request relayed to SIPp on `uc`.
    void StartKamailio(std::uint16_t uc) {
        ASSERT_NO_FATAL_FAILURE(
            endpoint::test::NameInHosts(m_dir, kKamailioAddress, kKamailioName));
        m_pki.emplace();
        const std::string cert =
            m_pki->Issue("kamailio", std::string("/CN=") + kKamailioName,
                         std::string("subjectAltName=DNS:") + kKamailioName + "\n");
        const std::string key = cert.substr(0, cert.size() - 4) + ".key";
        SipTLSChannel::SetTrustedCAFile(m_pki->RootCert());
        const std::string head =
            "enable_tls=yes\nloadmodule \"tls.so\"\n"
            "loadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\n"
            "loadmodule \"xlog.so\"\n"
            "modparam(\"tls\", \"certificate\", \"" +
            cert + "\")\nmodparam(\"tls\", \"private_key\", \"" + key +
            "\")\nmodparam(\"tls\", \"tls_method\", \"TLSv1.2+\")\n"
            "modparam(\"usrloc\", \"db_mode\", 0)\n";
        const std::string route =
            "    xlog(\"L_NOTICE\", \"seen $rm over $proto from $si:$sp\\n\");\n"
            "    if (is_method(\"REGISTER\")) {\n"
            "        if (!save(\"location\")) { sl_reply_error(); }\n"
            "        exit;\n"
            "    }\n"
            "    $du = \"sip:127.0.0.1:" +
            std::to_string(uc) +
            ";transport=udp\";\n"
            "    forward();\n";
        m_kamailioPort = zor::sip::test::StartKamailio(
            m_kamailio, m_dir,
            [&](std::uint16_t port) {
                const std::string at = std::string(kKamailioAddress) + ":" + std::to_string(port);
                return zor::sip::test::KamailioConfig({"tls:" + at, "udp:" + at}, head, route);
            },
            {SOCK_STREAM, SOCK_DGRAM});
        ASSERT_NE(m_kamailioPort, 0) << (m_kamailio ? m_kamailio->Log() : std::string());
    }

    void Store(const char* key, long value) {
        endpoint::test::StoreNetworking(m_store, key, value);
    }
    void Store(const char* key, const std::string& value) {
        endpoint::test::StoreNetworking(m_store, key, value);
    }

    // The endpoint in Lync mode, TLS outgoing only, registering alice with
    // kamailio as registrar and outbound proxy over `transport`; the NAT traversal's edge requests
    // noted.
    void StartEndpoint(const std::string& transport) {
        Store(NW_SIP_COMPATIBILITY_MODE, static_cast<long>(KDCM_LyncServer));
        Store(NW_SECURE_SIP_TRANSPORT, static_cast<long>(KDSIPST_Mode2));
        const std::string registrar = std::string("sip:") + kKamailioName + ":" +
                                      std::to_string(m_kamailioPort) + ";transport=" + transport;
        Store(NW_SIP_PROXY_MODE, 1L);
        Store(NW_SIP_PROXY, registrar);
        Store(NW_SIP_PROXY_DOMAIN_CALLS_ONLY, 0L);
        OnDispatcher([&] {
            m_endpoint = std::make_unique<test::UcTestEndpoint>(
                "ep", m_store, std::make_shared<endpoint::test::KamailioParts>());
            endpoint::NetworkingImpl::getInstancePtr()->SetResetDraw([] { return 0u; });
            m_hardware = std::make_unique<zor::mediaengine::test::ScriptedSessionHandler>(
                "microsoft_uc.flow.hw");
            ASSERT_TRUE(m_endpoint->SetHardwareHandler(m_hardware.get()));
            m_endpoint->GetIceFirewallTraversal()->SetEdgeSenderForTest(
                [this](zor::fwt::ZvedgeaClient& client, const zor::fwt::ZVEdgeContext&) {
                    m_edgeRequests.push_back(static_cast<EdgeClient*>(&client));
                });
            ASSERT_TRUE(m_endpoint->GetRegistration()->SetSIPRegistration(
                std::string("sip:alice@") + kKamailioName, registrar, std::string("alice"),
                std::string("secret"), 3600L, 30L, 60L, false, true, std::nullopt, std::nullopt));
            ASSERT_TRUE(m_endpoint->GetRegistration()->Enable());
        });
    }

    std::string Describe() {
        std::string text;
        OnDispatcher([&] {
            const auto& context = m_endpoint->GetRegistration()->GetContext();
            text = "registration state " + std::to_string(context.m_nState) + " reason " +
                   std::to_string(context.m_nReasonCode) + "\n";
        });
        return text;
    }

    template <class F>
    bool WaitFor(F&& done, std::chrono::milliseconds limit = 30s) {
        return endpoint::test::WaitOnDispatcher(*m_dispatcher, std::forward<F>(done), limit);
    }
    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }

    // Our contact's user, host and port, with the transport when not UDP.
    static std::string OurContact(const std::string& transport) {
        return std::string(R"(alice@127\.0\.0\.1:[0-9]+)") +
               (transport == "udp" ? "" : ";transport=" + transport);
    }

    // SIPp as UC server for one refresh cycle, kamailio in front of it, the
    // endpoint registered over `transport` until the cycle is done.
    void RunCycle(const std::string& transport) {
        const std::uint16_t uc = zor::sip::test::FreeSipPort();
        ASSERT_NE(uc, 0);
        const std::string scenario = m_dir.Path("ucserver.xml");
        zor::test::WriteWholeFile(
            scenario, zor::sip::test::SippScenario(
                          test::UcServer(test::kProfileAnswer, OurContact(transport)), "ucserver"));
        m_server = zor::sip::test::StartSippFile(scenario, uc, m_dir.Path("ucserver.log"), 60, 3);
        ASSERT_NO_FATAL_FAILURE(StartKamailio(uc));
        ASSERT_NO_FATAL_FAILURE(StartEndpoint(transport));
        ASSERT_TRUE(WaitFor([&] { return m_endpoint->GetRegistration()->IsRegistered(); }))
            << Describe() << m_kamailio->Log();
        ASSERT_EQ(m_server->Wait(30s), 0) << m_server->Failure() << m_kamailio->Log();
        // The cycle went out on the registration's transport.
        const std::string log = m_kamailio->Log();
        for (const auto& [method, count] : {std::pair{"SERVICE", 1}, std::pair{"SUBSCRIBE", 2}}) {
            const std::string line = std::string("seen ") + method + " over " + transport;
            int seen = 0;
            for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
                ++seen;
            }
            EXPECT_EQ(seen, count) << line << "\n" << log;
        }
        ASSERT_TRUE(WaitFor([&] { return !m_endpoint->Applied().empty(); }, 10s));
    }

    zor::test::TempDir m_dir;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::optional<zor::net::test::TestPki> m_pki;
    std::unique_ptr<zor::sip::test::SippPeer> m_server;
    std::optional<zor::sip::test::KamailioProcess> m_kamailio;
    std::uint16_t m_kamailioPort = 0;
    std::unique_ptr<zor::mediaengine::test::ScriptedSessionHandler> m_hardware;
    std::unique_ptr<test::UcTestEndpoint> m_endpoint;
    std::vector<EdgeClient*> m_edgeRequests;
};

// Over the verified TLS flow the record is applied, and its relay service is
// the NAT traversal's edge server, asked once.
TEST_F(ProvisioningFlowPeer, ARecordOverTheVerifiedTlsFlowIsAppliedAndNamesTheEdgeServer) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(RunCycle("tls"));
    OnDispatcher([&] {
        EXPECT_EQ(m_endpoint->Applied(), std::vector<bool>{true});
        EXPECT_EQ(m_endpoint->GetProvisioningData().mrasUri, kMras);
        EXPECT_EQ(m_endpoint->GetIceFirewallTraversal()->GetZVEdgeURI(), kMras);
        EXPECT_EQ(m_edgeRequests.size(), 1u);
        const auto manager = ProvisioningMngr::Current();
        ASSERT_NE(manager, nullptr);
        EXPECT_TRUE(manager->IsOverVerifiedTls());
    });
}

// Over UDP the same record is neither applied nor given to the NAT traversal.
TEST_F(ProvisioningFlowPeer, ARecordOverUdpIsNotAppliedNorNamesTheEdgeServer) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(RunCycle("udp"));
    OnDispatcher([&] {
        EXPECT_EQ(m_endpoint->Applied(), std::vector<bool>{false});
        EXPECT_EQ(m_endpoint->GetProvisioningData().mrasUri, "?");
        EXPECT_EQ(m_endpoint->GetIceFirewallTraversal()->GetZVEdgeURI(), "");
        EXPECT_TRUE(m_edgeRequests.empty());
        const auto manager = ProvisioningMngr::Current();
        ASSERT_NE(manager, nullptr);
        EXPECT_FALSE(manager->IsOverVerifiedTls());
    });
}

}  // namespace
}  // namespace zor::msproto
