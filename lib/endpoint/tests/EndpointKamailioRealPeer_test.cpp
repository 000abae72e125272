// The endpoint with its own networking, registration and SIP services against
// kamailio as registrar and proxy (digest, usrloc in memory, lookup and
// t_relay), and SIPp as the far caller. Everything runs inside an isolated
// network with a veth pair: the endpoint listens on the veth address,
// kamailio on 127.0.0.2, the direct caller sends from 127.0.0.3.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "IsolatedNetwork.h"
#include "KamailioEndpoint.h"
#include "KamailioPeer.h"
#include "PeerProcess.h"
#include "RegistrationTestSupport.h"
#include "ScriptedSessions.h"
#include "SippPeer.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointEventHandler.h"
#include "endpoint/EndpointSipServices.h"
#include "endpoint/IncomingPolicy.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/RegistrationSession.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipCore.h"

namespace {

using namespace std::chrono_literals;
using endpoint::test::KamailioParts;
using endpoint::test::TestEndpoint;
using zor::net::test::IsolatedVeth;
using zor::sip::test::SippOptions;
using zor::sip::test::SippPeer;

using CstaSessionPtr = std::shared_ptr<EndpointCSTASession>;

constexpr const char* kKamailioAddress = "127.0.0.2";
constexpr const char* kCallerAddress = "127.0.0.3";
constexpr const char* kKamailioName = "kamailio.test";
constexpr const char* kPassword = "Circle Of Life";
constexpr const char* kCallerPassword = "Open Sesame";
constexpr const char* kCstaRequest = "<MakeCall><callingDevice>bob</callingDevice></MakeCall>";
constexpr const char* kCstaResponse = "<MakeCallResponse><callID>1</callID></MakeCallResponse>";

// Each registration report with the SIP port stored in the networking
// settings at that moment.
class RegistrationRecorder : public EndpointEventHandlerDefaultImpl {
public:
    void OnSIPRegistrationState(zor::sip::KDSIPRegistrationState state,
                                zor::sip::KDSIPRegistrationReasonCode reason, long sipCode,
                                const std::shared_ptr<zor::net::CertificateWrapper>&,
                                const std::string&) override {
        described += std::to_string(state) + "/" + std::to_string(reason) + "/" +
                     std::to_string(sipCode) + " ";
        const auto networking = endpoint::NetworkingImpl::getInstancePtr();
        reports.emplace_back(
            state, networking != nullptr ? networking->GetSettings().GetPreferredSIPPort() : 0u);
    }
    std::vector<std::pair<zor::sip::KDSIPRegistrationState, std::uint32_t>> reports;
    // state/reason/status of each report.
    std::string described;
};

struct Request {
    std::string method = "INVITE";
    std::string extra;  // header lines, each ending in "\n"
    std::string contentType;
    std::string body;
    bool viaProxy = true;      // challenged by kamailio's proxy realm first
    int code = 200;            // the final answer expected
    std::string expect;        // a regular expression the final answer's body must match
    bool provisional = false;  // `code` is a provisional answer: the INVITE is left ringing
};

// One request to alice with its digest round when sent through kamailio,
// the final answer, and the ACK of an INVITE.
std::string ScenarioXml(const Request& r) {
    const auto send = [&r](int cseq, bool authenticated) {
        return "  <send retrans=\"500\"><![CDATA[\n" + r.method +
               " sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
               "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
               "From: <sip:carol@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]\n"
               "To: <sip:alice@[remote_ip]:[remote_port]>\n"
               "Call-ID: [call_id]\nCSeq: " +
               std::to_string(cseq) + " " + r.method +
               "\nContact: <sip:carol@[local_ip]:[local_port]>\nMax-Forwards: 70\n" +
               (authenticated ? "[authentication]\n" : "") + r.extra +
               (r.contentType.empty() ? std::string() : "Content-Type: " + r.contentType + "\n") +
               "Content-Length: [len]\n\n" + r.body + "]]></send>\n";
    };
    const auto ack = [](int cseq, const std::string& uri) {
        return "  <send><![CDATA[\nACK " + uri +
               " SIP/2.0\n[last_Via:]\n"
               "From: <sip:carol@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]\n"
               "[last_To:]\nCall-ID: [call_id]\nCSeq: " +
               std::to_string(cseq) + " ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n";
    };
    const bool invite = r.method == "INVITE";
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<scenario name=\"" +
                      r.method + "\">\n" + send(1, false);
    int cseq = 1;
    if (r.viaProxy) {
        xml += "  <recv response=\"407\" auth=\"true\"/>\n";
        if (invite) {
            xml += ack(1, "sip:alice@[remote_ip]:[remote_port]");
        }
        cseq = 2;
        xml += send(cseq, true);
    }
    xml += "  <recv response=\"100\" optional=\"true\"/>\n";
    xml += "  <recv response=\"" + std::to_string(r.code) + "\" timeout=\"30000\"" +
           (invite && r.code < 300 ? " rrs=\"true\"" : "");
    if (r.expect.empty()) {
        xml += "/>\n";
    } else {
        xml += "><action><ereg regexp=\"" + r.expect +
               "\" search_in=\"body\" check_it=\"true\" assign_to=\"seen\"/></action></recv>\n"
               "  <Reference variables=\"seen\"/>\n";
    }
    if (invite && !r.provisional) {
        // A refusal is acknowledged hop by hop, an answer end to end.
        xml += r.code >= 300 ? ack(cseq, "sip:alice@[remote_ip]:[remote_port]")
                             : "  <send><![CDATA[\nACK [next_url] SIP/2.0\n"
                               "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
                               "[routes]\n"
                               "From: <sip:carol@[local_ip]:[local_port]>;tag=[pid]SIPpTag"
                               "[call_number]\n[last_To:]\nCall-ID: [call_id]\nCSeq: " +
                                   std::to_string(cseq) +
                                   " ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n";
    }
    xml += "  <pause milliseconds=\"100\"/>\n</scenario>\n";
    return xml;
}

// Registrar for REGISTER (www digest, usrloc in memory), proxy for the rest
// (proxy digest, then lookup("location") and t_relay); requests inside a
// dialog follow their request URI. UDP and TCP on the same port; its
// control socket answers kamcmd.
std::string KamailioConfig(std::uint16_t port, const std::string& control) {
    return std::string("#!KAMAILIO\n") +
           "debug=2\nlog_stderror=yes\nchildren=2\ndisable_sctp=yes\n" +
           "tcp_children=2\nlisten=tcp:" + std::string(kKamailioAddress) + ":" +
           std::to_string(port) + "\n" + "listen=udp:" + kKamailioAddress + ":" +
           std::to_string(port) + "\nalias=\"" + kKamailioName + ":" + std::to_string(port) +
           "\"\nmpath=\"" + zor::sip::test::kKamailioModules +
           "\"\n"
           "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"pv.so\"\n"
           "loadmodule \"auth.so\"\nloadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\n"
           "loadmodule \"textops.so\"\nloadmodule \"siputils.so\"\nloadmodule \"ctl.so\"\n"
           "loadmodule \"kex.so\"\n"
           "modparam(\"auth\", \"secret\", \"a1b2c3d4e5f60718\")\n"
           "modparam(\"usrloc\", \"db_mode\", 0)\n"
           "modparam(\"ctl\", \"binrpc\", \"unix:" +
           control +
           "\")\n"
           "request_route {\n"
           "    if (is_method(\"ACK\")) {\n"
           "        if (t_check_trans() || has_totag()) { t_relay(); }\n"
           "        exit;\n"
           "    }\n"
           "    if (has_totag()) { t_relay(); exit; }\n"
           "    if (is_method(\"REGISTER\")) {\n"
           "        if (!pv_www_authenticate(\"$fd\", \"" +
           kPassword +
           "\", \"0\")) {\n"
           "            www_challenge(\"$fd\", \"1\");\n"
           "            exit;\n"
           "        }\n"
           "        if (!save(\"location\")) { sl_reply_error(); }\n"
           "        exit;\n"
           "    }\n"
           "    if (!pv_proxy_authenticate(\"$fd\", \"" +
           kCallerPassword +
           "\", \"0\")) {\n"
           "        proxy_challenge(\"$fd\", \"0\");\n"
           "        exit;\n"
           "    }\n"
           "    consume_credentials();\n"
           "    if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Here\"); exit; }\n"
           "    t_relay();\n"
           "}\n";
}

// What a command prints, run with a bound on its time.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(("timeout 10 " + command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += buffer;
        }
        ::pclose(pipe);
    }
    return text;
}

class EndpointKamailioRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveKamailio()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
    }
    void TearDown() override {
        if (m_endpoint != nullptr || endpoint::NetworkingImpl::getInstancePtr() != nullptr) {
            OnDispatcher([this] {
                if (m_endpoint != nullptr) {
                    static_cast<EndpointBase::EndpointEvents&>(*m_endpoint)
                        .RemoveHandler(&m_recorder);
                    m_endpoint->SetHardwareHandler(nullptr);
                }
                m_endpoint.reset();
                m_hardware.reset();
                endpoint::test::ReleaseEndpointNetworking();
            });
        }
        m_kamailio.reset();
    }

    // Inside the namespace: kamailio's name in a hosts file of our own, and
    // kamailio started on 127.0.0.2.
    void StartKamailio() {
        ASSERT_NO_FATAL_FAILURE(
            endpoint::test::NameInHosts(m_dir, kKamailioAddress, kKamailioName));
        m_control = m_dir.Path("kamailio_ctl");
        m_port = zor::sip::test::FreeSipPort();
        ASSERT_NE(m_port, 0);
        m_kamailio.emplace(m_dir.Write("kamailio.cfg", KamailioConfig(m_port, m_control)),
                           m_dir.Path(), 240);
        ASSERT_TRUE(m_kamailio->Started());
        // Its control socket answers once its listeners are up.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (Output("kamcmd -s unix:" + m_control + " core.uptime").find("uptime") ==
               std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << Log();
            std::this_thread::sleep_for(50ms);
        }
    }
    std::string Log() const { return zor::test::ReadWholeFile(m_dir.Path("kamailio.log")); }
    // kamailio's bindings for alice.
    std::string Location() {
        return Output("kamcmd -s unix:" + m_control + " ul.lookup location alice");
    }

    void Store(const char* key, long value) {
        endpoint::test::StoreNetworking(m_store, key, value);
    }
    void Store(const char* key, const std::string& value) {
        endpoint::test::StoreNetworking(m_store, key, value);
    }

    // The endpoint with its proxy settings, its registration with alice's
    // credentials enabled, once its networking is up.
    void StartEndpoint(long proxyMode, const std::string& proxy, const std::string& registrar,
                       const std::string& aor, bool domainCallsOnly = false) {
        Store(NW_SIP_PROXY_MODE, proxyMode);
        Store(NW_SIP_PROXY, proxy);
        Store(NW_SIP_PROXY_DOMAIN_CALLS_ONLY, domainCallsOnly ? 1L : 0L);
        OnDispatcher([&] {
            m_endpoint =
                std::make_unique<TestEndpoint>("ep", m_store, std::make_shared<KamailioParts>());
            endpoint::NetworkingImpl::getInstancePtr()->SetResetDraw([] { return 0u; });
            m_hardware = std::make_unique<zor::mediaengine::test::ScriptedSessionHandler>(
                "endpoint.kamailio.hw");
            ASSERT_TRUE(m_endpoint->SetHardwareHandler(m_hardware.get()));
            static_cast<EndpointBase::EndpointEvents&>(*m_endpoint).AddHandler(&m_recorder);
            ASSERT_TRUE(m_endpoint->SetCSTASettings(true));
            ASSERT_TRUE(m_endpoint->GetRegistration()->SetSIPRegistration(
                aor, registrar, std::string("alice"), std::string(kPassword), 3600L, 30L, 60L,
                false, true, std::nullopt, std::nullopt));
            ASSERT_TRUE(m_endpoint->GetRegistration()->Enable());
        });
        ASSERT_TRUE(WaitFor([] {
            const auto networking = endpoint::NetworkingImpl::getInstancePtr();
            return networking != nullptr && networking->GetState() == KDNS_Up;
        }));
    }

    std::string Describe() {
        std::string text;
        OnDispatcher([&] {
            const auto& registration = m_endpoint->GetRegistration();
            text = "enabled " + std::to_string(registration->IsEnabled()) + " state " +
                   std::to_string(registration->GetContext().m_nState) + " reason " +
                   std::to_string(registration->GetContext().m_nReasonCode) + " reports " +
                   m_recorder.described + " networking states " +
                   std::to_string(m_endpoint->networkingStates.size()) + " recovery timer " +
                   std::to_string(registration->HasRecoveryTimer());
        });
        return text;
    }
    // Registered with kamailio holding our instance's binding for alice.
    void ExpectBound() {
        EXPECT_TRUE(Registered()) << Describe();
        const std::string location = Location();
        EXPECT_NE(location.find("AoR: alice"), std::string::npos) << location;
        EXPECT_NE(location.find("Instance: <" + m_endpoint->GetInstanceUUID() + ">"),
                  std::string::npos)
            << location;
    }
    // What the endpoint's SIP services take as the proxy's addresses.
    std::vector<std::string> ProxyAddresses() {
        std::vector<std::string> texts;
        OnDispatcher([&] {
            for (const auto& address : m_endpoint->GetSipServices().GetProxyAddresses()) {
                texts.push_back(address.to_address_string());
            }
        });
        return texts;
    }
    int ReportsWith(const std::string& what) {
        int n = 0;
        OnDispatcher([&] { n = static_cast<int>(zor::test::CountOf(m_recorder.described, what)); });
        return n;
    }
    bool Registered() {
        bool registered = false;
        OnDispatcher([&] {
            registered =
                m_endpoint->GetRegistration()->IsRegistered() &&
                m_endpoint->GetRegistration()->GetContext().m_nState == zor::sip::KD_Registered;
        });
        return registered;
    }

    // SIPp sends `r` through kamailio, or straight to the endpoint from
    // another loopback address; 0 when the scenario ran as written.
    int Send(const Request& r, const std::function<void()>& whileRunning = {}) {
        SippOptions options;
        options.directory = m_dir.Path();
        options.name = "caller" + std::to_string(++m_runs);
        options.scenario = ScenarioXml(r);
        options.target = r.viaProxy ? std::string(kKamailioAddress) + ":" + std::to_string(m_port)
                                    : std::string(IsolatedVeth::kAddress) + ":5060";
        options.seconds = 60;
        options.extra = {"-s",  "alice", "-nr", "-i",           kCallerAddress,
                         "-au", "carol", "-ap", kCallerPassword};
        options.waitListening = false;
        SippPeer peer(std::move(options));
        if (whileRunning) {
            whileRunning();
        }
        const int status = peer.Wait(60s);
        if (status != 0) {
            ADD_FAILURE() << r.method << (r.viaProxy ? " via kamailio" : " direct") << ": "
                          << peer.Failure() << "\n"
                          << Log();
        }
        return status;
    }

    template <class F>
    bool WaitFor(F&& done, std::chrono::milliseconds limit = 30s) {
        return endpoint::test::WaitOnDispatcher(*m_dispatcher, std::forward<F>(done), limit);
    }
    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }

    // A request the endpoint's policy refuses for its body, so that its
    // status shows the request reached the policy past the sender check.
    static Request TextInvite(bool viaProxy) {
        Request r;
        r.contentType = "text/plain";
        r.body = "hello\n";
        r.viaProxy = viaProxy;
        r.code = viaProxy ? 488 : 403;
        return r;
    }

    zor::test::TempDir m_dir;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::optional<zor::sip::test::KamailioProcess> m_kamailio;
    std::string m_control;
    std::uint16_t m_port = 0;
    int m_runs = 0;
    std::unique_ptr<zor::mediaengine::test::ScriptedSessionHandler> m_hardware;
    RegistrationRecorder m_recorder;
    std::unique_ptr<TestEndpoint> m_endpoint;
};

TEST_F(EndpointKamailioRealPeer, ProxyRoutingRegistersAndRelaysACall) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartKamailio();
    const std::string registrar = std::string(kKamailioAddress) + ":" + std::to_string(m_port);
    StartEndpoint(2, "", "sip:" + registrar, std::string("sip:alice@") + kKamailioAddress);
    ASSERT_TRUE(WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); }))
        << Describe() << Log();
    ExpectBound();
    // The digest challenge was answered on the way.
    EXPECT_EQ(ReportsWith("/401 "), 1) << Describe();
    EXPECT_EQ(ProxyAddresses(), std::vector<std::string>{kKamailioAddress});
    // kamailio finds us by alice's binding; our policy's answer comes back.
    EXPECT_EQ(Send(TextInvite(true)), 0);
}

TEST_F(EndpointKamailioRealPeer, OutboundProxyByNameRegistersAndRelaysACall) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartKamailio();
    const std::string name = std::string(kKamailioName) + ":" + std::to_string(m_port);
    StartEndpoint(1, "sip:" + name, "sip:" + name, std::string("sip:alice@") + kKamailioName);
    ASSERT_TRUE(WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); }))
        << Describe() << Log();
    ExpectBound();
    EXPECT_EQ(ReportsWith("/401 "), 1) << Describe();
    EXPECT_EQ(Send(TextInvite(true)), 0);
}

TEST_F(EndpointKamailioRealPeer, RegistersAgainAfterASipReset) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartKamailio();
    const std::string registrar = std::string(kKamailioAddress) + ":" + std::to_string(m_port);
    StartEndpoint(2, "", "sip:" + registrar, std::string("sip:alice@") + kKamailioAddress);
    ASSERT_TRUE(WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); }))
        << Describe() << Log();
    const std::string before = Location();
    OnDispatcher([] { endpoint::NetworkingImpl::getInstancePtr()->ResetSIP(); });
    ASSERT_TRUE(WaitFor([this] { return !m_endpoint->GetRegistration()->IsRegistered(); }));
    ASSERT_TRUE(WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); }))
        << Describe() << Log();
    ExpectBound();
    // A second REGISTER of a new session, challenged and answered again.
    EXPECT_EQ(ReportsWith("/401 "), 2) << Describe();
    const std::string after = Location();
    const auto callId = [](const std::string& text) {
        const auto at = text.find("Call-ID: ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_FALSE(callId(after).empty()) << after;
    EXPECT_NE(callId(after), callId(before)) << before << after;
    EXPECT_EQ(Send(TextInvite(true)), 0);
}

// Over UDP, where the contact carries the listening port. (A registrar URI
// without a transport is tried over TCP first while the endpoint listens on
// TCP too, as kamailio does here.)
TEST_F(EndpointKamailioRealPeer, PortChangeWaitsForTheUnRegistration) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartKamailio();
    const std::string registrar =
        std::string(kKamailioAddress) + ":" + std::to_string(m_port) + ";transport=udp";
    StartEndpoint(2, "", "sip:" + registrar, std::string("sip:alice@") + kKamailioAddress);
    ASSERT_TRUE(WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); }))
        << Describe() << Log();
    std::size_t reportsBefore = 0;
    OnDispatcher([&] {
        const auto networking = endpoint::NetworkingImpl::getInstancePtr();
        reportsBefore = m_recorder.reports.size();
        EXPECT_TRUE(networking->SetSIPSettings(std::nullopt, 5070L, std::nullopt, std::nullopt));
        // Pending: reported, not stored, SIP not reset.
        EXPECT_EQ(networking->GetPreferredSIPPort(), 5070u);
        EXPECT_EQ(networking->GetSettings().GetPreferredSIPPort(), 0u);
        EXPECT_EQ(networking->GetState(), KDNS_Up);
    });
    ASSERT_TRUE(WaitFor([this] {
        return endpoint::NetworkingImpl::getInstancePtr()->GetSettings().GetPreferredSIPPort() ==
                   5070u &&
               m_endpoint->GetRegistration()->IsRegistered();
    })) << Describe()
        << Log();
    OnDispatcher([&] {
        // The un-REGISTER's answer came while the old port was still in
        // force; the new binding was made with the new one.
        ASSERT_GT(m_recorder.reports.size(), reportsBefore + 1);
        EXPECT_EQ(m_recorder.reports[reportsBefore].first, zor::sip::KD_NotRegistered)
            << Describe();
        EXPECT_EQ(m_recorder.reports[reportsBefore].second, 0u);
        EXPECT_EQ(m_recorder.reports.back().first, zor::sip::KD_Registered);
        EXPECT_EQ(m_recorder.reports.back().second, 5070u);
    });
    // kamailio removed the old binding on the un-REGISTER and holds the new.
    const std::string location = Location();
    EXPECT_NE(location.find(":5070"), std::string::npos) << location;
    EXPECT_EQ(location.find(":5060"), std::string::npos) << location;
}

TEST_F(EndpointKamailioRealPeer, DomainCallsOnlyTakesCallsThroughKamailio) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartKamailio();
    const std::string registrar = std::string(kKamailioAddress) + ":" + std::to_string(m_port);
    StartEndpoint(2, "", "sip:" + registrar, std::string("sip:alice@") + kKamailioAddress, true);
    ASSERT_TRUE(WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); }))
        << Describe() << Log();
    // Past the sender check through kamailio (refused for its body only),
    // 403 from another loopback address.
    EXPECT_EQ(Send(TextInvite(true)), 0);
    EXPECT_EQ(Send(TextInvite(false)), 0);
    // An offer through kamailio makes a call that rings; the same offer sent
    // directly is refused before any call is made.
    Request offer;
    offer.contentType = "application/sdp";
    offer.body =
        "v=0\no=- 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
        "m=audio 6000 RTP/AVP 0\n";
    offer.viaProxy = false;
    offer.code = 403;
    EXPECT_EQ(Send(offer), 0);
    OnDispatcher([&] { EXPECT_EQ(m_endpoint->GetCalls()->GetCount(), 0u); });
    offer.viaProxy = true;
    offer.code = 180;
    offer.provisional = true;
    EXPECT_EQ(Send(offer), 0);
    OnDispatcher([&] { EXPECT_EQ(m_endpoint->GetCalls()->GetCount(), 1u); });
}

// kamailio by name: its address is known only from the register channel.
TEST_F(EndpointKamailioRealPeer, MwiAndCstaOnlyFromTheProxy) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartKamailio();
    const std::string name = std::string(kKamailioName) + ":" + std::to_string(m_port);
    StartEndpoint(1, "sip:" + name, "sip:" + name, std::string("sip:alice@") + kKamailioName);
    ASSERT_TRUE(WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); }))
        << Describe() << Log();

    for (const bool viaProxy : {true, false}) {
        SCOPED_TRACE(viaProxy ? "via kamailio" : "direct");
        Request notify;
        notify.method = "NOTIFY";
        notify.extra = "Event: message-summary\nSubscription-State: active\n";
        notify.contentType = "application/simple-message-summary";
        notify.body = "Messages-Waiting: yes\nVoice-Message: 2/8 (0/2)\n";
        notify.viaProxy = viaProxy;
        notify.code = viaProxy ? 200 : 403;
        EXPECT_EQ(Send(notify), 0);
    }

    Request direct;
    direct.contentType = "application/csta+xml";
    direct.body = std::string(kCstaRequest) + "\n";
    direct.viaProxy = false;
    direct.code = 403;
    EXPECT_EQ(Send(direct), 0);
    const auto sessions = [this] {
        return std::dynamic_pointer_cast<EndpointCSTASessions>(m_endpoint->GetCSTASessions());
    };
    OnDispatcher([&] { EXPECT_EQ(sessions()->GetCount(), 0u); });

    Request proxied = direct;
    proxied.viaProxy = true;
    proxied.code = 200;
    proxied.expect = "MakeCallResponse";
    EXPECT_EQ(Send(proxied,
                   [&] {
                       ASSERT_TRUE(WaitFor([&] {
                           CstaSessionPtr session;
                           if (sessions()->GetCount() > 0) {
                               sessions()->GetItem(0u, session);
                           }
                           return session != nullptr &&
                                  session->GetState() == CSTASessionState_Receiving;
                       }));
                       OnDispatcher([&] {
                           CstaSessionPtr session;
                           sessions()->GetItem(0u, session);
                           EXPECT_EQ(session->GetNextIncomingRequest(),
                                     std::string(kCstaRequest) + "\r\n");
                           // Requests are named by their CSeq: 2, after the
                           // digest round.
                           const long id = session->GetNextIncomingRequestID();
                           EXPECT_EQ(id, 2);
                           EXPECT_TRUE(session->SendResponse(id, kCstaResponse));
                       });
                   }),
              0);
}

// Registrar and proxy by name only: their address comes from the register
// channel, and the registration's flow is that channel's transport and ends.
TEST_F(EndpointKamailioRealPeer, TheProxysAddressAndTheRegistrationFlow) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartKamailio();
    const std::string name =
        std::string(kKamailioName) + ":" + std::to_string(m_port) + ";transport=udp";
    StartEndpoint(1, "sip:" + name, "sip:" + name, std::string("sip:alice@") + kKamailioName);
    ASSERT_TRUE(WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); }))
        << Describe() << Log();
    EXPECT_EQ(ProxyAddresses(), std::vector<std::string>{kKamailioAddress});

    zor::sip::Hop flow;
    OnDispatcher([&] {
        ASSERT_TRUE(m_endpoint->GetRegistration()->GetSession()->GetHopForRegisterChannel(flow));
    });
    ASSERT_EQ(flow.getTransport().GetType(), SipTransportType::UDP);
    ASSERT_EQ(flow.getRemoteAddress().to_string(),
              std::string(kKamailioAddress) + ":" + std::to_string(m_port));
    const auto at = [](const std::string& text) {
        return zor::net::inet_address::from_string(text);
    };
    const std::string kamailio = std::string(kKamailioAddress) + ":" + std::to_string(m_port);
    const std::string otherPort = std::string(kKamailioAddress) + ":" + std::to_string(m_port + 1);
    const std::string local = flow.getLocalAddress().to_string();
    const std::string otherLocal = std::string(IsolatedVeth::kAddress) + ":5060";
    const struct {
        const char* name;
        SipTransportType::Type transport;
        std::string remote;
        std::string local;
        bool flow;
        bool fromProxy;
    } rows[] = {
        {"the register channel", SipTransportType::UDP, kamailio, local, true, true},
        {"UDP to another local end", SipTransportType::UDP, kamailio, otherLocal, true, true},
        {"kamailio's other port", SipTransportType::UDP, otherPort, local, false, true},
        {"another address", SipTransportType::UDP,
         std::string(kCallerAddress) + ":" + std::to_string(m_port), local, false, false},
        {"TCP between the same ends", SipTransportType::TCP, kamailio, local, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const zor::sip::Hop hop(row.transport, at(row.remote), at(row.local));
        OnDispatcher([&] {
            endpoint::EndpointSipServices& services = m_endpoint->GetSipServices();
            EXPECT_EQ(services.IsRegistrationFlow(hop), row.flow);
            EXPECT_EQ(endpoint::IncomingPolicy::IsFromProxy(services, hop), row.fromProxy);
        });
    }
}

// Over TCP the flow is the registration's connection: the same local end too.
TEST_F(EndpointKamailioRealPeer, TheRegistrationFlowOverTcpIsItsConnection) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartKamailio();
    const std::string name =
        std::string(kKamailioName) + ":" + std::to_string(m_port) + ";transport=tcp";
    StartEndpoint(1, "sip:" + name, "sip:" + name, std::string("sip:alice@") + kKamailioName);
    ASSERT_TRUE(WaitFor([this] { return m_endpoint->GetRegistration()->IsRegistered(); }))
        << Describe() << Log();
    EXPECT_EQ(ProxyAddresses(), std::vector<std::string>{kKamailioAddress});
    zor::sip::Hop flow;
    OnDispatcher([&] {
        ASSERT_TRUE(m_endpoint->GetRegistration()->GetSession()->GetHopForRegisterChannel(flow));
    });
    ASSERT_EQ(flow.getTransport().GetType(), SipTransportType::TCP);
    const zor::net::inet_address& local = flow.getLocalAddress();
    zor::net::inet_address otherLocal = local;
    otherLocal.port(static_cast<std::uint16_t>(local.port() + 1));
    const struct {
        const char* name;
        SipTransportType::Type transport;
        zor::net::inet_address local;
        bool flow;
    } rows[] = {
        {"the registration's connection", SipTransportType::TCP, local, true},
        {"another connection to kamailio", SipTransportType::TCP, otherLocal, false},
        {"UDP between the same ends", SipTransportType::UDP, local, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const zor::sip::Hop hop(row.transport, flow.getRemoteAddress(), row.local);
        OnDispatcher(
            [&] { EXPECT_EQ(m_endpoint->GetSipServices().IsRegistrationFlow(hop), row.flow); });
    }
    // An MWI NOTIFY relayed by kamailio over TCP is taken.
    Request notify;
    notify.method = "NOTIFY";
    notify.extra = "Event: message-summary\nSubscription-State: active\n";
    notify.contentType = "application/simple-message-summary";
    notify.body = "Messages-Waiting: yes\n";
    EXPECT_EQ(Send(notify), 0);
}

}  // namespace
