// What a new call takes from the endpoint's networking, and what the
// endpoint's handlers hear of a networking state, over a networking core
// built from stored settings.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "IsolatedNetwork.h"
#include "RootCapture.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "endpoint/EndpointEventHandler.h"
#include "endpoint/EndpointNetworking.h"
#include "endpoint/NetworkingCore.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "support/TestCall.h"
#include "support/TestEndpoint.h"
#include "zor/base/ProtectionKey.h"
#include "zor/log/Category.h"
#include "zor/msproto/ProvisioningData.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/SIPRegistrationSettings.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipLocalEndpoint.h"
#include "zor/sip/SipURL.h"

namespace endpoint::test {
namespace {

constexpr const char* kPassword = "pr0xy-Secr3t";
constexpr const char* kAor = "sip:bob@example.com";

// The process networking: a networking core over the test's store.
class TestProcessNetworking : public NetworkingCore, public zor::sip::INetworking {
public:
    using NetworkingCore::NetworkingCore;
    void shutdown() override { ClearAll(true); }
    zor::sip::INetworkingCore* GetNetworkingCore() override { return this; }
};

class TestH323Networking : public IH323EndpointNetworking {
public:
    bool initialize() override { return true; }
    void terminate() override {}
    std::string getContactUrl() const override { return "h323:bob@198.18.0.1:1720"; }
    std::uint32_t getRasPort() const override { return 1719; }
};

// The endpoint's networking with its secure contact URL too.
class SecureTestNetworking : public TestNetworking {
public:
    std::string secureContactUrl;
    std::string GetSecureContactUrl() const override { return secureContactUrl; }
};

class SecureTestParts : public TestEndpointParts {
public:
    std::shared_ptr<EndpointBaseNetworking> MakeNetworking(
        EndpointBase&, const KDSIPCompatibilityMode*, const zor::base::SettingsIO&, bool,
        const std::shared_ptr<CertificateManagment>&) override {
        secure = std::make_shared<SecureTestNetworking>();
        networking = secure;
        return secure;
    }
    std::shared_ptr<SecureTestNetworking> secure;
};

struct NetworkingReport {
    int state;
    int reason;
    std::string contactUrl;
    std::string secureContactUrl;
    std::string currentProxy;
    std::string h323ContactUrl;
    long rasPort;
    bool operator==(const NetworkingReport&) const = default;
    friend void PrintTo(const NetworkingReport& r, std::ostream* os) {
        *os << "{" << r.state << ", " << r.reason << ", \"" << r.contactUrl << "\", \""
            << r.secureContactUrl << "\", \"" << r.currentProxy << "\", \"" << r.h323ContactUrl
            << "\", " << r.rasPort << "}";
    }
};

class NetworkingReports : public EndpointEventHandlerDefaultImpl {
public:
    void OnNetworkingState(KDNetworkingState state, KDNetworkingReasonCode reason,
                           const std::string& contactUrl, const std::string& secureContactUrl,
                           const std::string& currentProxy, const std::string& h323ContactUrl,
                           long rasPort) override {
        got.push_back(
            {state, reason, contactUrl, secureContactUrl, currentProxy, h323ContactUrl, rasPort});
    }
    std::vector<NetworkingReport> got;
};

// An endpoint with test parts and a process networking made from the
// proxy settings of each case, all on the endpoint's dispatcher.
class CallNetworkingTest : public ::testing::Test {
protected:
    // The stored proxy password is encrypted with a key of the test's own.
    void SetUp() override {
        m_previousKeyFile = zor::base::GetProtectionKeyFile();
        zor::base::SetProtectionKeyFile(m_directory.Path("key"));
    }
    void TearDown() override {
        OnDispatcher([this] { Drop(); });
        zor::base::SetProtectionKeyFile(m_previousKeyFile);
    }

    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }

    // The stored proxy settings, then the networking and the endpoint.
    void Make(KDSIPProxyMode mode, const std::string& proxy, const std::string& user) {
        NetworkingSettings settings(m_store.CreateSubkeySettingsIO(NW_SUBKEY), true);
        ASSERT_TRUE(settings.SetSipProxyMode(mode));
        ASSERT_TRUE(settings.SetSipProxy(proxy));
        ASSERT_TRUE(settings.SetSipProxyUser(user));
        ASSERT_TRUE(settings.SetSipProxyPassword(kPassword, true));
        m_networking = std::make_shared<TestProcessNetworking>(m_store, nullptr, nullptr);
        zor::sip::INetworking::SetInstance(m_networking);
        m_endpoint = std::make_shared<TestEndpoint>("net", m_store, m_parts);
        m_endpoint->Create();
        ASSERT_NE(m_endpoint->GetRegistration(), nullptr);
        ASSERT_TRUE(m_endpoint->GetRegistration()->GetContext().m_pSettings->SetAOR(kAor));
    }
    void Drop() {
        m_endpoint.reset();
        zor::sip::INetworking::SetInstance(nullptr);
        m_networking.reset();
        delete SipCore::g_pCore;
        SipCore::g_pCore = nullptr;
    }

    zor::base::test::SimulatedClock m_clock;
    zor::test::TempDir m_directory;
    std::string m_previousKeyFile;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_directory.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::shared_ptr<SecureTestParts> m_parts = std::make_shared<SecureTestParts>();
    std::shared_ptr<TestProcessNetworking> m_networking;
    std::shared_ptr<TestEndpoint> m_endpoint;
};

TEST_F(CallNetworkingTest, NewCallsTakeTheProxyInUseAndTheProxyCredentials) {
    struct Case {
        const char* name;
        KDSIPProxyMode mode;
        std::string configured;
        // What the registration found, for a discovered proxy.
        std::string discovered;
        std::string user;
        zor::sip::SIPSubType kind;
        bool serverAuthentication;
        // The call's outbound proxy as printed; empty for none.
        std::string outboundProxy;
        bool proxyRouting;
        bool authentication;
        bool proxyIdentity;
    };
    const Case cases[] = {
        {"no proxy", KDPM_NoProxy, "sip:proxy.example.com", "", "carol", zor::sip::SIP_STANDARD,
         false, "", false, false, false},
        {"no proxy, the registration's credentials", KDPM_NoProxy, "sip:proxy.example.com", "",
         "carol", zor::sip::SIP_STANDARD, true, "", false, true, false},
        {"configured proxy", KDPM_ConfiguredProxy, "sip:proxy.example.com;lr", "", "carol",
         zor::sip::SIP_STANDARD, false, "sip:proxy.example.com;lr", false, true, true},
        {"configured proxy over TLS (sips)", KDPM_ConfiguredProxy, "sips:proxy.example.com:5061",
         "", "carol", zor::sip::SIP_STANDARD, false, "sips:proxy.example.com:5061", false, true,
         true},
        {"configured proxy over TLS (transport)", KDPM_ConfiguredProxy,
         "sip:proxy.example.com;transport=tls", "", "carol", zor::sip::SIP_WEBRTC, false,
         "sip:proxy.example.com;transport=tls", false, true, true},
        {"discovered proxy", KDPM_DiscoveredProxy, "sip:configured.example.com",
         "sip:198.51.100.7:5060", "carol", zor::sip::SIP_STANDARD, false, "sip:198.51.100.7:5060",
         true, true, true},
        {"discovered proxy over TLS", KDPM_DiscoveredProxy, "", "sips:198.51.100.7:5061", "carol",
         zor::sip::SIP_RDP, false, "sips:198.51.100.7:5061", true, true, true},
        {"discovered proxy, not found yet", KDPM_DiscoveredProxy, "", "", "carol",
         zor::sip::SIP_STANDARD, false, "", true, true, true},
        {"proxy with the registration's credentials", KDPM_DiscoveredProxy, "",
         "sip:198.51.100.7:5060", "carol", zor::sip::SIP_STANDARD, true, "sip:198.51.100.7:5060",
         true, true, false},
        {"proxy without a proxy user", KDPM_ConfiguredProxy, "sip:proxy.example.com", "", "",
         zor::sip::SIP_STANDARD, false, "sip:proxy.example.com", false, true, false},
        {"proxy that does not parse", KDPM_ConfiguredProxy, "not a url", "", "carol",
         zor::sip::SIP_STANDARD, false, "", false, true, true},
        {"H.323 call", KDPM_ConfiguredProxy, "sip:proxy.example.com", "", "carol",
         zor::sip::SIP_H323, false, "", false, false, false},
    };
    zor::log::test::RootCapture log("callnetworkingcapture");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnDispatcher([&] {
            Make(c.mode, c.configured, c.user);
            if (!c.discovered.empty()) {
                m_networking->SetCurrentSIPProxy(c.discovered);
            }
            const auto server =
                c.serverAuthentication ? std::make_shared<SipAuthentication>() : nullptr;
            m_endpoint->SetServerAuthentication(server);

            const std::shared_ptr<EndpointCall> call =
                m_endpoint->CreateCall("sip:alice@198.18.0.2", c.kind);
            ASSERT_TRUE(call);
            // The endpoint's own networking saw the call too.
            EXPECT_EQ(m_parts->networking->setUp, std::vector<zor::sip::Call*>{call.get()});
            EXPECT_EQ(call->outboundProxy ? call->outboundProxy->ToString() : std::string(),
                      c.outboundProxy);
            EXPECT_EQ(call->autodiscoverProxy, c.proxyRouting);
            ASSERT_EQ(call->authentication != nullptr, c.authentication);
            if (server) {
                EXPECT_EQ(call->authentication, server);
            }
            if (call->authentication) {
                const SipAuthentication::Identity* identity =
                    call->authentication->FindIdentity(SipAuthentication::PROXY_SERVER, kAor);
                ASSERT_EQ(identity != nullptr, c.proxyIdentity);
                if (identity != nullptr) {
                    EXPECT_EQ(identity->m_sAOR, "bob@example.com");
                    EXPECT_EQ(identity->m_sUser, c.user);
                    EXPECT_EQ(identity->m_sPassword, kPassword);
                }
            }
            Drop();
        });
    }
    bool passwordStored = false;
    for (const std::string& line : log.Messages()) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        passwordStored = passwordStored || line.find("SetSipProxyPassword") != std::string::npos;
    }
    // The capture saw the store of the password.
    EXPECT_TRUE(passwordStored);
}

TEST_F(CallNetworkingTest, OutgoingCallsGetTheDefaultReceiveRatesUnlessProvisioned) {
    const struct {
        const char* name;
        // In-band provisioning's video rate; empty for none.
        std::string provisioned;
        unsigned maxReceive;
        unsigned prefReceive;
        unsigned configured;
    } cases[] = {
        {"nothing provisioned", "", 15360, 4680, 0},
        {"provisioned bandwidth", "CIF-250K", 314, 314, 314},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnDispatcher([&] {
            Make(KDPM_NoProxy, "", "");
            if (!c.provisioned.empty()) {
                zor::msproto::ProvisioningData data;
                data.ucMaxVideoRateAllowed = c.provisioned;
                ASSERT_TRUE(m_endpoint->SetProvisioningData(data, true));
            }
            const std::shared_ptr<EndpointCall> call =
                m_endpoint->CreateCall("sip:alice@198.18.0.2", zor::sip::SIP_STANDARD);
            ASSERT_TRUE(call);
            EXPECT_EQ(m_endpoint->extended, std::vector<EndpointCall*>{call.get()});
            EXPECT_EQ(call->GetBandwidthInfo().GetMaxReceive(), c.maxReceive);
            EXPECT_EQ(call->GetBandwidthInfo().GetPrefReceive(), c.prefReceive);
            EXPECT_EQ(call->GetConfiguredBandwidth(), c.configured);
            Drop();
        });
    }
}

TEST_F(CallNetworkingTest, NetworkingStatesCarryTheEndpointsAndTheProcessNetworkingsAddresses) {
    TestH323Networking h323;
    NetworkingReports reports;
    OnDispatcher([&] {
        Make(KDPM_ConfiguredProxy, "sip:proxy.example.com;lr", "carol");
        m_parts->secure->contactUrl = "sip:bob@198.18.0.1:5062";
        m_parts->secure->secureContactUrl = "sip:bob@198.18.0.1:5063;transport=tls";
        static_cast<EndpointBase::EndpointEvents&>(*m_endpoint).AddHandler(&reports);

        m_endpoint->OnNetworkingState(KDNS_Down, KDNS_Up, KDNRC_Success);
        m_networking->AddH323EndpointNetworking(&h323);
        m_parts->secure->contactUrl.clear();
        m_parts->secure->secureContactUrl.clear();
        m_endpoint->OnNetworkingState(KDNS_Up, KDNS_Down, KDNRC_Resetting);

        m_networking->RemoveH323EndpointNetworking(&h323);
        static_cast<EndpointBase::EndpointEvents&>(*m_endpoint).RemoveHandler(&reports);
    });
    const std::vector<NetworkingReport> expected = {
        {KDNS_Up, KDNRC_Success, "sip:bob@198.18.0.1:5062", "sip:bob@198.18.0.1:5063;transport=tls",
         "sip:proxy.example.com;lr", "", 0},
        {KDNS_Down, KDNRC_Resetting, "", "", "sip:proxy.example.com;lr", "h323:bob@198.18.0.1:1720",
         1719},
    };
    EXPECT_EQ(reports.got, expected);
}

// Parts with the endpoint's own networking and nothing else.
class NetworkingOnlyParts : public EndpointBaseParts {
public:
    std::shared_ptr<EndpointBaseCalls> MakeCalls(EndpointBase&) override { return nullptr; }
    std::shared_ptr<EndpointBaseCSTASessions> MakeCSTASessions(
        EndpointBase&, const zor::base::SettingsIO&) override {
        return nullptr;
    }
    std::shared_ptr<const zor::sip::SecureSettingsIO::Cipher> MakeSecretCipher() override {
        return nullptr;
    }
    boost::signals2::connection ConnectSIPCompatibilityModeChanged(
        std::function<void(KDSIPCompatibilityMode)>) override {
        return {};
    }
};

// The process networking reports through the endpoint to its handlers, and
// the endpoint's SIP server has a contact on a listener that runs.
TEST(CallNetworkingStartup, TheNetworkingsReportsReachTheEndpointsHandlers) {
    using namespace std::chrono_literals;
    VELMORA_NET_ISOLATED(.veth = true);
    const std::string host = zor::net::test::IsolatedVeth::kAddress;
    const struct {
        const char* name;
        long transport;
        long secureTransport;
        long sips;
        std::string contactUrl;
        std::string secureContactUrl;
        std::string serverContact;
        // The secure URL as the endpoint's networking builds it.
        bool secureScheme;
        bool tlsTransport;
    } cases[] = {
        {"plain and TLS", KDSIPT_UdpAndTcp, KDSIPST_Mode1, 0, "sip:" + host + ":5060",
         "sip:" + host + ":5061;transport=tls", "sip:" + host + ":5060", false, true},
        {"TLS only", KDSIPT_None, KDSIPST_Mode1, 0, "", "sip:" + host + ":5061;transport=tls",
         "sip:" + host + ":5061;transport=tls", false, true},
        {"TLS only, sips URLs", KDSIPT_None, KDSIPST_Mode2, 1, "", "sips:" + host + ":5061",
         "sip:" + host + ":5061;transport=tls", true, false},
        {"plain only, sips URLs", KDSIPT_UdpAndTcp, KDSIPST_None, 1, "sip:" + host + ":5060", "",
         "sip:" + host + ":5060", true, false},
        {"plain only", KDSIPT_UdpAndTcp, KDSIPST_None, 0, "sip:" + host + ":5060", "",
         "sip:" + host + ":5060", false, true},
    };
    zor::base::test::SimulatedClock clock;
    zor::test::TempDir directory;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(directory.Path("settings.json"));
    auto dispatcher = zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            long error = 0;
            zor::base::SettingsIO networking = store.CreateSubkeySettingsIO(NW_SUBKEY);
            ASSERT_TRUE(networking.WriteLong(NW_SIP_TRANSPORT, c.transport, error));
            ASSERT_TRUE(networking.WriteLong(NW_SECURE_SIP_TRANSPORT, c.secureTransport, error));
            ASSERT_TRUE(networking.WriteLong(NW_USE_SIPS_SECURE_URL, c.sips, error));
        }
        std::unique_ptr<TestEndpoint> endpoint;
        NetworkingReports reports;
        dispatcher->SyncCall([&] {
            endpoint = std::make_unique<TestEndpoint>("ep", store,
                                                      std::make_shared<NetworkingOnlyParts>());
            static_cast<EndpointBase::EndpointEvents&>(*endpoint).AddHandler(&reports);
        });
        // The delayed start of the networking.
        clock.Advance(5000ms);
        dispatcher->SyncCall([] {});
        std::string serverContact;
        dispatcher->SyncCall([&] {
            const zor::sip::SipLocalEndpoint* local = endpoint->get_local_contact();
            if (local != nullptr && local->contact.GetSipURL() != nullptr) {
                serverContact = local->contact.GetSipURL()->ToString();
            }
            // Without a TLS listener the secure URL is empty but still marked.
            EndpointNetworking own(nullptr, store, true, nullptr);
            SipURL secure;
            own.MakeSecureSipURL(secure);
            EXPECT_EQ(secure.m_Host.m_sHost.empty(), c.secureTransport == KDSIPST_None);
            EXPECT_EQ(secure.m_bSecure, c.secureScheme);
            EXPECT_EQ(secure.m_Transport.GetType() == SipTransportType::TLS, c.tlsTransport);
            static_cast<EndpointBase::EndpointEvents&>(*endpoint).RemoveHandler(&reports);
            endpoint.reset();
            NetworkingImpl::Release();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
        const std::vector<NetworkingReport> expected = {
            {KDNS_Up, KDNRC_Success, c.contactUrl, c.secureContactUrl, "", "", 0},
        };
        EXPECT_EQ(reports.got, expected);
        EXPECT_EQ(serverContact, c.serverContact);
    }
}

}  // namespace
}  // namespace endpoint::test
