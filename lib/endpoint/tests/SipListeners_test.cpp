#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "RefusingSettingsStore.h"
#include "TcpPeer.h"
#include "TestFiles.h"
#include "UdpPeer.h"
#include "endpoint/NetworkingCore.h"
#include "zor/base/json/Value.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace {

using zor::net::inet_address;
using zor::net::test::IsolatedVeth;

class TestCore : public NetworkingCore {
public:
    using NetworkingCore::NetworkingCore;
    using NetworkingCore::RefreshInterfaces;
    void shutdown() override { ClearAll(true); }
};

// The core on a dispatcher of its own over a store of its own; listeners
// only inside the test's namespace.
class SipListenersTest : public ::testing::Test {
protected:
    void TearDown() override {
        OnDispatcher([this] {
            m_core.reset();
            DeleteSipCore();
        });
    }

    static void DeleteSipCore() {
        delete SipCore::g_pCore;
        SipCore::g_pCore = nullptr;
    }

    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }

    void MakeCore(const std::function<void(NetworkingSettings&)>& settings = {}) {
        if (settings) {
            NetworkingSettings stored(m_store.CreateSubkeySettingsIO(NW_SUBKEY), true);
            settings(stored);
        }
        OnDispatcher([this] { m_core = std::make_unique<TestCore>(m_store, nullptr, nullptr); });
    }

    // Interfaces listed and an address chosen, as a start does before SIP.
    KDNetworkingReasonCode Listen() {
        KDNetworkingReasonCode result = KDNRC_Success;
        OnDispatcher([&] {
            m_core->RefreshInterfaces();
            result = m_core->GetIP();
            if (result == KDNRC_Success) {
                result = m_core->CreateSipListener();
            }
        });
        return result;
    }

    zor::test::TempDir m_directory;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_directory.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::unique_ptr<TestCore> m_core;
};

// "udp 5062", "tcp 5063", ... of what listens in this namespace.
std::set<std::string> ListeningPorts() {
    const auto r = zor::test::RunTool("ss -lntuH 2>&1", 20);
    EXPECT_EQ(r.status, 0) << r.output;
    std::set<std::string> ports;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string protocol, state, received, sent, local;
        fields >> protocol >> state >> received >> sent >> local;
        ports.insert(protocol + " " + local.substr(local.rfind(':') + 1));
    }
    return ports;
}

TEST_F(SipListenersTest, TakenDefaultPortMovesToTheNextPair) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::net::test::UdpPeer taken(inet_address::from_string("0.0.0.0:5060"));
    MakeCore([](NetworkingSettings& s) {
        s.SetSipTransport(KDSIPT_UdpAndTcp);
        s.SetSecureSipTransport(KDSIPST_Mode1);
    });
    zor::net::test::LogCapture log("net.core");
    ASSERT_EQ(Listen(), KDNRC_Success);
    OnDispatcher([&] {
        EXPECT_EQ(m_core->GetSIPPort(), 5062u);
        EXPECT_EQ(m_core->GetSecureSIPPort(), 5063u);
    });
    EXPECT_EQ(ListeningPorts(),
              (std::set<std::string>{"udp 5060", "udp 5062", "tcp 5062", "tcp 5063"}));
    EXPECT_EQ(
        log.Count("CreateSipListener: Can't create Sip listener on port 5060. Try other port"), 1u);
    EXPECT_EQ(
        log.Count(
            "CreateSipListener: Can't create secure Sip listener on port 5061. Try other port"),
        1u);
    EXPECT_EQ(log.Count("CreateSipListener: Sip listener created on port 5062"), 1u);
    EXPECT_EQ(log.Count("CreateSipListener: secure Sip listener created on port 5063"), 1u);
}

TEST_F(SipListenersTest, BindOutcomes) {
    VELMORA_NET_ISOLATED(.veth = true);
    // Taken for the whole table: UDP 5060 and 5070, TCP 5061 by a listener
    // the core makes in the first row.
    zor::net::test::UdpPeer taken5060(inet_address::from_string("0.0.0.0:5060"));
    zor::net::test::UdpPeer taken5070(inet_address::from_string("0.0.0.0:5070"));
    const struct Case {
        const char* name;
        std::uint32_t transport;
        std::uint32_t secure;
        std::uint32_t port;
        std::uint32_t securePort;
        KDNetworkingReasonCode result;
        std::uint32_t boundPort;
        std::uint32_t boundSecurePort;
        std::vector<std::string> lines;
    } cases[] = {
        {"configured SIP port taken",
         KDSIPT_UdpOnly,
         KDSIPST_None,
         5070,
         0,
         KDNRC_SipPortInUse,
         5070,
         5061,
         {"CreateSipListener: Can't create Sip listener on port 5070. Quit"}},
        {"only TLS, automatic, first pair free for TLS",
         KDSIPT_None,
         KDSIPST_Mode1,
         0,
         0,
         KDNRC_Success,
         5060,
         5061,
         {"CreateSipListener: secure Sip listener created on port 5061"}},
        {"no transport at all",
         KDSIPT_None,
         KDSIPST_None,
         0,
         0,
         KDNRC_SipListenerFailed,
         5060,
         5061,
         {"Sip transport is not defined!"}},
        {"UDP only, automatic",
         KDSIPT_UdpOnly,
         KDSIPST_None,
         0,
         0,
         KDNRC_Success,
         5062,
         5063,
         {"CreateSipListener: Can't create Sip listener on port 5060. Try other port",
          "CreateSipListener: Sip listener created on port 5062"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeCore([&](NetworkingSettings& s) {
            s.SetSipTransport(c.transport);
            s.SetSecureSipTransport(c.secure);
            s.SetSipPort(c.port);
            s.SetSecureSipPort(c.securePort);
        });
        zor::net::test::LogCapture log("net.core");
        EXPECT_EQ(Listen(), c.result);
        OnDispatcher([&] {
            EXPECT_EQ(m_core->GetSIPPort(), c.boundPort);
            EXPECT_EQ(m_core->GetSecureSIPPort(), c.boundSecurePort);
            m_core.reset();
            DeleteSipCore();
        });
        for (const auto& line : c.lines) {
            EXPECT_EQ(log.Count(line), 1u) << line;
        }
    }
}

TEST_F(SipListenersTest, OnlyTlsTriesPairsWithTheSecureLineAlone) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::net::test::TestListener taken5061(SOMAXCONN, 5061);
    zor::net::test::TestListener taken5063(SOMAXCONN, 5063);
    MakeCore([](NetworkingSettings& s) {
        s.SetSipTransport(KDSIPT_None);
        s.SetSecureSipTransport(KDSIPST_Mode1);
    });
    zor::net::test::LogCapture log("net.core");
    ASSERT_EQ(Listen(), KDNRC_Success);
    OnDispatcher([&] {
        EXPECT_EQ(m_core->GetSIPPort(), 5064u);
        EXPECT_EQ(m_core->GetSecureSIPPort(), 5065u);
    });
    for (const char* port : {"5061", "5063"}) {
        EXPECT_EQ(log.Count(std::string("CreateSipListener: Can't create secure Sip listener on "
                                        "port ") +
                            port + ". Try other port"),
                  1u);
    }
    for (const auto& m : log.Messages()) {
        EXPECT_EQ(m.find("Can't create Sip listener"), std::string::npos) << m;
    }
    EXPECT_EQ(ListeningPorts(), (std::set<std::string>{"tcp 5061", "tcp 5063", "tcp 5065"}));
}

TEST_F(SipListenersTest, ProductsAndLyncFlagByCompatibilityMode) {
    VELMORA_NET_ISOLATED(.veth = true);
    const struct Case {
        std::int32_t mode;
        const char* product;
        int lync;
    } cases[] = {
        {0, "Brenlo-X7-ME", 0},
        {1, "Brenlo-X7-ME", 1},
        {2, "Brenlo-X7-ME-RUDI", 0},
        {3, "Brenlo-X7-ME-VO", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(NetworkingCore::user_agent_by(static_cast<KDSIPCompatibilityMode>(c.mode)),
                  c.product);
        MakeCore([&](NetworkingSettings& s) {
            s.SetSIPCompatibilityMode(static_cast<KDSIPCompatibilityMode>(c.mode));
            s.SetSipUserAgent("Acme/2.1 (Mac) Tool");
        });
        ASSERT_EQ(Listen(), KDNRC_Success);
        OnDispatcher([&] {
            EXPECT_EQ(SipCore::g_pCore->m_sProductName, c.product);
            EXPECT_EQ(SipCore::g_pCore->m_nLyncServerMode, c.lync);
            EXPECT_EQ(SipCore::g_pCore->GetSipProductString().rfind("Acme/2.1 Tool ", 0), 0u);
            m_core.reset();
            DeleteSipCore();
        });
    }
}

TEST_F(SipListenersTest, UserAgentValidation) {
    const struct Case {
        const char* text;
        bool valid;
        const char* products;
    } cases[] = {
        {"Acme/2.1 (Mac) Tool", true, "Acme/2.1 Tool "},
        {"Acme/2.1 (Mac, OS) Tool", false, "Acme/2.1 "},
        {"Acme/2.1/3 Tool", false, ""},
        {"  Acme  Tool/x ", true, "Acme Tool/x "},
        {"", true, ""},
    };
    MakeCore();
    OnDispatcher([] { SipCore::Init(nullptr, "Velmora", "1", nullptr, nullptr); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        zor::net::test::LogCapture log("net.core");
        OnDispatcher([&] {
            SipCore::g_pCore->m_products.clear();
            EXPECT_EQ(m_core->applySIPUserAgent(std::string(c.text)), c.valid);
            EXPECT_EQ(SipCore::g_pCore->GetSipProductString(),
                      std::string(c.products) + "Velmora/1");
        });
        EXPECT_EQ(
            log.Count(std::string("applySIPUserAgent: validation failed. \"") + c.text + "\""),
            c.valid ? 0u : 1u);
    }
    // Stored while down; the products of a running core change only while up.
    OnDispatcher([&] {
        EXPECT_TRUE(m_core->SetSIPUserAgent(std::string("Other/1")));
        EXPECT_EQ(m_core->GetSIPUserAgent(), "Other/1");
        EXPECT_EQ(m_core->GetSettings().GetSIPUserAgent(), "Other/1");
    });
}

TEST_F(SipListenersTest, PortRanges) {
    const struct Case {
        std::uint32_t first;
        std::uint32_t last;
        bool valid;
        const char* line;
    } cases[] = {
        {10000, 10003, true, nullptr},
        {10000, 10002, false, "Invalid port range"},
        {65531, 65534, true, nullptr},
        {65532, 65535, false, "Invalid port range"},
        {0, 20000, false,
         "Attempting to configure a port range where either first or last is undefined, but not "
         "both"},
        {20000, 0, false,
         "Attempting to configure a port range where either first or last is undefined, but not "
         "both"},
        {0, 0, true, nullptr},
    };
    MakeCore();
    OnDispatcher([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.last));
            ASSERT_TRUE(m_core->SetUdpPortRange(30000, 30100));
            zor::net::test::LogCapture log("net.core");
            EXPECT_EQ(m_core->portRangeCheck(c.first, c.last), c.valid);
            EXPECT_EQ(m_core->SetUdpPortRange(c.first, c.last), c.valid);
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            m_core->GetUdpPortRange(first, last);
            const auto expected = !c.valid                      ? std::make_tuple(30000u, 30100u)
                                  : c.first == 0 && c.last == 0 ? std::make_tuple(49152u, 65535u)
                                                                : std::make_tuple(c.first, c.last);
            EXPECT_EQ(std::make_tuple(first, last), expected);
            if (c.line != nullptr) {
                EXPECT_EQ(log.Count(c.line), 2u);
            }
        }
    });
}

TEST_F(SipListenersTest, RtpSettings) {
    MakeCore();
    OnDispatcher([&] {
        using RTP = NetworkingCore::RTPSettings;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        // Nothing stored: the supplied defaults, then the dynamic range.
        m_core->GetUdpPortRange(first, last);
        EXPECT_EQ(std::make_tuple(first, last), std::make_tuple(49152u, 65535u));
        EXPECT_TRUE(m_core->SetRTPDefaults(
            {20000, 20100, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
        m_core->GetUdpPortRange(first, last);
        EXPECT_EQ(std::make_tuple(first, last), std::make_tuple(20000u, 20100u));

        // One port alone changes neither range.
        EXPECT_TRUE(m_core->SetRTP(
            RTP{12000, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
        m_core->GetTcpPortRange(first, last);
        EXPECT_EQ(std::make_tuple(first, last), std::make_tuple(49152u, 65535u));
        // Both set the UDP and the TCP range; TOS keep their low byte.
        EXPECT_TRUE(m_core->SetRTP(RTP{12000, 12009, 1200, 0x1B8, 0x88, 0x2E0}));
        m_core->GetUdpPortRange(first, last);
        EXPECT_EQ(std::make_tuple(first, last), std::make_tuple(12000u, 12009u));
        m_core->GetTcpPortRange(first, last);
        EXPECT_EQ(std::make_tuple(first, last), std::make_tuple(12000u, 12009u));
        EXPECT_EQ(m_core->GetMaximumRTPPacketSize(), 1200);
        EXPECT_EQ(m_core->GetAudioTOS(), 0xB8);
        EXPECT_EQ(m_core->GetVideoTOS(), 0x88);
        EXPECT_EQ(m_core->GetRtcpTOS(), 0xE0);
        EXPECT_FALSE(m_core->SetRTP(
            RTP{12000, 12001, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

        zor::base::json::Object json;
        json.put("TcpFirstPort", zor::base::json::Integer(40000));
        json.put("TcpLastPort", zor::base::json::Integer(40010));
        json.put("AudioTOS", zor::base::json::Integer(0x128));
        EXPECT_TRUE(m_core->SetRTP(json));
        m_core->GetTcpPortRange(first, last);
        EXPECT_EQ(std::make_tuple(first, last), std::make_tuple(40000u, 40010u));
        m_core->GetUdpPortRange(first, last);
        EXPECT_EQ(std::make_tuple(first, last), std::make_tuple(12000u, 12009u));
        EXPECT_EQ(m_core->GetAudioTOS(), 0x28);
    });
}

TEST_F(SipListenersTest, DualVideoAndTransportsWhileDown) {
    MakeCore([](NetworkingSettings& s) {
        s.SetSipTransport(KDSIPT_TcpOnly);
        s.SetSecureSipTransport(KDSIPST_Mode2);
    });
    zor::net::test::LogCapture log("net.core");
    OnDispatcher([&] {
        EXPECT_TRUE(m_core->GetEnableTollanDualVideo());
        EXPECT_TRUE(m_core->SetDualVideo({false, std::nullopt, std::nullopt}));
        EXPECT_TRUE(m_core->SetDualVideo({std::nullopt, true, false}));
        EXPECT_FALSE(m_core->GetEnableTollanDualVideo());
        EXPECT_TRUE(m_core->GetFavorPrimaryVideo());
        EXPECT_FALSE(m_core->GetEnableBfcp());
        EXPECT_TRUE(m_core->GetSettings().GetFavorPrimaryVideo());
        // Down: the stored transports and no request size.
        EXPECT_EQ(m_core->GetSIPTransport(), KDSIPT_TcpOnly);
        EXPECT_EQ(m_core->GetSecureSIPTransport(), KDSIPST_Mode2);
        EXPECT_EQ(m_core->GetMaximumSIPRequestSizeForUDP(), 0u);
    });
    EXPECT_EQ(log.Count("EnableTollanDualVideo: false, FavorPrimaryVideo: true, EnableBfcp: false"),
              1u);
}

TEST_F(SipListenersTest, Ipv6ListenerAnswersWithTheProducts) {
    VELMORA_NET_ISOLATED(.veth = true);
    MakeCore([](NetworkingSettings& s) {
        s.set_preferred_ip_address_family(zor::net::ip_address_family::ipv6);
        s.SetSipTransport(KDSIPT_UdpOnly);
        s.SetSipUserAgent("Acme/2.1 (Mac) Tool");
    });
    OnDispatcher([&] {
        ASSERT_TRUE(m_core->initialize(false));
        EXPECT_EQ(m_core->GetIPAddress().to_address_string(), IsolatedVeth::kAddress6);
        EXPECT_EQ(m_core->GetIpAddressFamily(), 2);
        // Up: the SIP core's values.
        EXPECT_EQ(m_core->GetSIPTransport(), KDSIPT_UdpOnly);
        EXPECT_EQ(m_core->GetMaximumSIPRequestSizeForUDP(),
                  NetworkingSettings::DEFAULT_MAX_SIP_REQUEST_SIZE_FOR_UDP);
        m_core->ApplySipTransport(KDSIPT_TcpOnly);
        EXPECT_EQ(SipCore::g_pCore->m_nTransports, 1);
        EXPECT_EQ(m_core->GetSIPTransport(), KDSIPT_TcpOnly);
        m_core->ApplySipTransport(KDSIPT_UdpOnly);
        m_core->ApplyTLSSipTransport(KDSIPST_Mode2);
        EXPECT_EQ(m_core->GetSecureSIPTransport(), KDSIPST_Mode2);
        m_core->ApplyTLSSipTransport(KDSIPST_None);
        // Nothing of it is stored.
        EXPECT_EQ(m_core->GetSettings().GetSIPTransport(), KDSIPT_UdpOnly);
    });
    EXPECT_EQ(ListeningPorts(), (std::set<std::string>{"udp 5060"}));
    // From the far end of the veth to the chosen address.
    zor::net::test::UdpPeer peer(inet_address::from_string(IsolatedVeth::kPeerAddress6));
    const std::string via = "[" + std::string(IsolatedVeth::kPeerAddress6) +
                            "]:" + std::to_string(peer.Address().port());
    peer.SendTo(inet_address::from_string("[" + std::string(IsolatedVeth::kAddress6) + "]:5060"),
                "OPTIONS sip:alice@[2001:2::1] SIP/2.0\r\n"
                "Via: SIP/2.0/UDP " +
                    via +
                    ";branch=z9hG4bK-v6\r\n"
                    "Max-Forwards: 70\r\n"
                    "From: <sip:bob@[2001:2::2]>;tag=b1\r\n"
                    "To: <sip:alice@[2001:2::1]>\r\n"
                    "Call-ID: v6-options@test\r\n"
                    "CSeq: 1 OPTIONS\r\n"
                    "Content-Length: 0\r\n\r\n");
    const auto answer = peer.Receive(10000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->bytes.rfind("SIP/2.0 ", 0), 0u) << answer->bytes;
    // The configured products, then the core's own.
    EXPECT_NE(answer->bytes.find(": Acme/2.1 Tool Brenlo-X7-ME/"), std::string::npos)
        << answer->bytes;
}

TEST_F(SipListenersTest, FailedStoresAreReported) {
    zor::base::SettingsIO refusing(std::make_unique<zor::test::RefusingSettingsStore>("Endpoint"));
    std::unique_ptr<TestCore> core;
    OnDispatcher([&] {
        core = std::make_unique<TestCore>(refusing, nullptr, nullptr);
        EXPECT_FALSE(core->SetUdpPortRange(10000, 10003));
        EXPECT_FALSE(core->SetTcpPortRange(10000, 10003));
        // Already what the store reads: nothing to write.
        EXPECT_TRUE(core->SetUdpPortRange(0, 0));
        EXPECT_FALSE(core->SetDualVideo({false, std::nullopt, std::nullopt}));
        EXPECT_TRUE(core->GetEnableTollanDualVideo());
        EXPECT_FALSE(core->SetSIPUserAgent(std::string("Acme/1")));
        EXPECT_EQ(core->GetSIPUserAgent(), "");
        EXPECT_FALSE(core->SetMediaEncryptionPolicy(KDMEP_All));
        EXPECT_FALSE(core->SetRTP(NetworkingCore::RTPSettings{
            std::nullopt, std::nullopt, 900, std::nullopt, std::nullopt, std::nullopt}));
        core.reset();
    });
}

class RecordingH323 : public endpoint::IH323EndpointNetworking {
public:
    bool initialize() override {
        ++initialized;
        return true;
    }
    void terminate() override { ++terminated; }
    std::string getContactUrl() const override { return "h323:alice"; }
    std::uint32_t getRasPort() const override { return 1719; }
    int initialized = 0;
    int terminated = 0;
};

TEST_F(SipListenersTest, H323HooksFollowTheSwitch) {
    RecordingH323 h323;
    MakeCore([](NetworkingSettings& s) { s.SetH323Enabled(false); });
    OnDispatcher([&] {
        EXPECT_EQ(m_core->GetH323ContactURL(), "");
        EXPECT_EQ(m_core->GetH323RASPort(), 0u);
        m_core->AddH323EndpointNetworking(&h323);
        EXPECT_EQ(m_core->InitializeH323(), KDNRC_H323InitializationFailed);
        EXPECT_EQ(h323.initialized, 0);
        EXPECT_FALSE(m_core->GetPendingReset().has_value());
        // Each change is stored and applied through a network reset.
        EXPECT_TRUE(m_core->SetH323Enabled(true));
        EXPECT_EQ(m_core->GetPendingReset(), NetworkingCore::ResetType::Network);
        EXPECT_EQ(m_core->InitializeH323(), KDNRC_Success);
        EXPECT_EQ(h323.initialized, 1);
        EXPECT_TRUE(m_core->SetH323Settings(1721, std::nullopt));
        EXPECT_EQ(m_core->GetPreferredH323Port(), 1721u);
        EXPECT_EQ(m_core->GetH323ContactURL(), "h323:alice");
        EXPECT_EQ(m_core->GetH323RASPort(), 1719u);
        m_core->ClearAll(false);
        EXPECT_EQ(h323.terminated, 1);
        m_core->RemoveH323EndpointNetworking(&h323);
        EXPECT_EQ(m_core->GetH323ContactURL(), "");
    });
}

}  // namespace
