// SIPp as a conference engine that calls us: its INVITE's Contact announces
// the conference API and names the conference by its confid. The call
// becomes a conference; accepted, it is answered, the CSTA session moves
// onto the call's dialog, and the engine answers the CSTA requests that then
// come in that dialog. With kamailio (on 127.0.0.2) as our proxy, only the
// call that came through it is the engine's; the same call sent around it
// stays an ordinary call.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "CstaFactoriesFixture.h"
#include "FakeEndpointInfo.h"
#include "IsolatedNetwork.h"
#include "KamailioPeer.h"
#include "SipCorePeer.h"
#include "SippConferenceEngine.h"
#include "SippEngineInfoAnswer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "UaFixture.h"
#include "conference/Conference.h"
#include "conference/Conferences.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointCall.h"
#include "zor/sip/SipServer.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;

// The engine's INVITE, its Contact with the conference API and a confid.
const char* const kEngineInvite =
    "  <send retrans=\"500\"><![CDATA[\n"
    "INVITE sip:alice@127.0.0.1:[remote_port] SIP/2.0\n"
    "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
    "From: <sip:room@[local_ip]:[local_port]>;tag=[pid]engine[call_number]\n"
    "To: <sip:alice@127.0.0.1:[remote_port]>\n"
    "Call-ID: [call_id]\nCSeq: 1 INVITE\n"
    "Contact: <sip:room@[local_ip]:[local_port];confid=42>;+com.zelvane.confapi.v1\n"
    "Max-Forwards: 70\nContent-Type: application/sdp\nContent-Length: [len]\n\n"
    "v=0\no=engine 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
    "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n]]></send>\n"
    "  <recv response=\"100\" optional=\"true\"/>\n"
    "  <recv response=\"180\" optional=\"true\"/>\n"
    "  <recv response=\"200\" rrs=\"true\"/>\n"
    "  <send><![CDATA[\n"
    "ACK [next_url] SIP/2.0\n"
    "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
    "From: <sip:room@[local_ip]:[local_port]>;tag=[pid]engine[call_number]\n"
    "To: <sip:alice@127.0.0.1:[remote_port]>[peer_tag_param]\n"
    "Call-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n";

// The end of the first test's scenario: SIPp waits for our BYE and answers it with the headers
// copied from that request. Until the BYE comes the scenario can't finish, so a zero exit also
// shows that we hung up.
const char* const kEngineHungUp =
    "  <recv request=\"BYE\"/>\n"
    "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
    "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";

// Adds a SIP server that takes the engine's INVITE to the conferencing fixture. Tests pass
// Answer() to Begin(), then pick up the received call from m_service->last, and BeforeDrop() takes
// the server down again.
class CstaReceivedCallRealPeer : public CstaConferencingPeerFixture {
protected:
    // The calls are emptied and the service pointer is cleared while the server still exists, and
    // the server goes last.
    void BeforeDrop() override {
        // The proxy test installs its own networking and clears it in its last statement, which a
        // failed ASSERT would skip. Clearing it here as well keeps that instance from staying
        // behind.
        zor::sip::INetworking::SetInstance(nullptr);
        parts->calls->calls.clear();
        m_service = nullptr;
        m_server.reset();
    }
    // The INVITE service for the engine's calls to alice.
    void Answer() {
        // The server's contact and the identity added below use the same address, alice at Me(),
        // which is also where SIPp sends a call that goes straight to us.
        m_server = std::make_unique<zor::sip::SipStandaloneServer>(
            &m_info, zor::sip::test::MakeContact("sip:alice@" + Me()), false);
        m_server->AddIdentity(zor::sip::test::MakeAddress("sip:alice@" + Me()));
        m_service = new ReceivedCallService(*m_server, *endpoint, *parts->calls);
    }

    // Declared ahead of m_server because the server is given its address: members are destroyed in
    // reverse order, so this one outlives the server.
    zor::sip::test::FakeEndpointInfo m_info;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
    // Its last member holds the call most recently received; the tests read it, and the proxy test
    // also resets it between rounds.
    ReceivedCallService* m_service = nullptr;
};

// Follows one call from ringing to hangup. The checks made while it rings come before Accept(),
// since accepting changes the states they look at, and Leave() at the end is what lets the
// engine's scenario finish.
TEST_F(CstaReceivedCallRealPeer, TheEnginesCallIsAcceptedAnsweredAndCarriesTheSession) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin([&] { Answer(); });
    const std::uint16_t port = zor::sip::test::FreeSipPort();
    ASSERT_NE(port, 0);
    const std::string file = m_dir.Path() + "/engine.xml";
    const std::string trace = m_dir.Path() + "/engine.log";
    // SIPp plays its steps in order: the INVITE up to its ACK, then the answers for system status,
    // features and monitor start, then the BYE. If our session sends its requests in another
    // order, this list has to follow.
    zor::test::WriteWholeFile(
        file, zor::sip::test::SippScenario(std::string(kEngineInvite) +
                                               EngineInfoAnswer("RequestSystemStatus") +
                                               EngineInfoAnswer("GetCSTAFeatures") +
                                               EngineInfoAnswer("MonitorStart") + kEngineHungUp,
                                           "engine"));
    auto engine = zor::sip::test::StartSippFile(file, port, trace, 30, 1, Me());
    ASSERT_TRUE(engine->Started()) << engine->Failure();

    // The INVITE makes a conference waiting to be accepted.
    ASSERT_TRUE(WaitFor([&] { return OnLoop([&] { return conferences->GetCount() == 1; }); }))
        << engine->Failure() << zor::test::ReadWholeFile(trace);
    // Kept outside the lambdas because later steps on the loop use the same two objects.
    std::shared_ptr<Conference> conference;
    std::shared_ptr<EndpointCall> call;
    // An ASSERT that fails in here leaves just the lambda, not the test. With no call, the checks
    // below it and the Accept() at the end are skipped.
    OnLoop([&] {
        conference = conferences->Snapshot().front();
        call = m_service->last;
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->GetState(), zor::sip::RECV_RINGING);
        // Read from the Contact's feature tag, whose name ends in confapi.v1, hence 1.
        EXPECT_EQ(call->remoteContact.m_nConferenceApiVersion, 1u);
        EXPECT_EQ(conference->GetCall(), call);
        EXPECT_EQ(conference->GetConnectionState(), KDCCS_AcceptPending);
        EXPECT_EQ(conference->GetURI(), "sip:room@127.0.0.1:" + std::to_string(port) + ";confid=42");
        // Comparing the whole list also catches a second announcement of the same call.
        EXPECT_EQ(global.Take(),
                  std::vector<std::string>{"incoming " + call->GetCallId() + " " +
                                           conference->GetID()});
        conference->Accept();
    });

    // Answered; the session's requests go in the call's dialog.
    ASSERT_TRUE(WaitFor([&] {
        return OnLoop([&] { return conference->GetConnectionState() == KDCCS_Active; });
    })) << engine->Failure()
        << zor::test::ReadWholeFile(trace);
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        // The one CSTA session is the call's.
        ASSERT_EQ(parts->cstaSessions->GetCount(), 1u);
        std::shared_ptr<EndpointCSTASession> session;
        parts->cstaSessions->GetItem(0u, session);
        ASSERT_NE(session, nullptr);
        // Compares pointers, so the session must hold this very call object and not an equal one.
        EXPECT_EQ(session->GetEndpointCall(), call);
        // Leaving has to send the BYE that the scenario's last step waits for.
        conference->Leave();
    });
    // Waited for outside OnLoop, so that the loop stays free to carry the hangup through.
    EXPECT_EQ(engine->Wait(20s), 0) << engine->Failure() << zor::test::ReadWholeFile(trace);
    OnLoop([&] {
        // The test's references are dropped on the loop; otherwise they would go at the end of the
        // test body, on the test's own thread.
        call.reset();
        conference.reset();
    });
}

// A stateful proxy that relays every request by its request URI; its
// control socket answers kamcmd.
std::string RelayConfig(std::uint16_t port, const std::string& control) {
    // t_relay() comes from the tm module, and the ctl module opens the unix socket that kamcmd
    // talks to. The route adds no Record-Route, so the proxy does not ask to stay on the path of
    // later requests in the dialog.
    return std::string("#!KAMAILIO\ndebug=2\nlog_stderror=yes\nchildren=2\ndisable_sctp=yes\n") +
           "listen=udp:127.0.0.2:" + std::to_string(port) + "\nmpath=\"" +
           zor::sip::test::kKamailioModules +
           "\"\nloadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"ctl.so\"\n"
           "modparam(\"ctl\", \"binrpc\", \"unix:" +
           control + "\")\nrequest_route {\n    t_relay();\n}\n";
}

// Whether kamailio's control socket answers.
bool Answers(const std::string& control) {
    bool up = false;
    // The timeout keeps a kamcmd that gets no reply from blocking the caller for more than about
    // ten seconds. If the pipe can't be opened, the result stays false.
    if (FILE* pipe = ::popen(("timeout 10 kamcmd -s unix:" + control + " core.uptime 2>&1").c_str(),
                             "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            // A match is remembered and reading goes on to the end of the output, so kamcmd can
            // finish writing before the pipe is closed.
            up = up || std::string(buffer).find("uptime") != std::string::npos;
        }
        ::pclose(pipe);
    }
    return up;
}

// Sends the same INVITE twice, first through the proxy and then straight to us. Both calls must
// ring, be answered and hang up; the difference is that only the first becomes a conference.
TEST_F(CstaReceivedCallRealPeer, WithAProxyOnlyTheCallThroughItIsTheEngines) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveKamailio()) {
        GTEST_SKIP() << "kamailio is not installed";
    }
    Begin([&] { Answer(); });
    const std::uint16_t proxyPort = zor::sip::test::FreeSipPort();
    ASSERT_NE(proxyPort, 0);
    const std::string control = m_dir.Path() + "/kamailio_ctl";
    const std::string config = m_dir.Path() + "/kamailio.cfg";
    zor::test::WriteWholeFile(config, RelayConfig(proxyPort, control));
    // Left empty until the configuration file is written, then kept for both rounds.
    std::optional<zor::sip::test::KamailioProcess> kamailio;
    kamailio.emplace(config, m_dir.Path(), 120);
    ASSERT_TRUE(kamailio->Started());
    // A started process may not be ready yet, so the control socket is polled until it answers,
    // before any call is sent.
    ASSERT_TRUE(WaitFor([&] { return Answers(control); }, 30s)) << kamailio->Log();
    const std::string proxy = "127.0.0.2:" + std::to_string(proxyPort);
    zor::base::SettingsIO networkingStore = zor::base::SettingsIO::CreateDummySettingsIO("process");
    const auto networking = std::make_shared<ProxyNetworking>(networkingStore, nullptr, nullptr);
    OnLoop([&] {
        // From here on the process-wide networking names kamailio as the configured proxy. That
        // setting is what makes the call sent around it an ordinary one, although its Contact is
        // the same.
        zor::sip::INetworking::SetInstance(networking);
        ASSERT_TRUE(networking->setSipProxyMode(KDPM_ConfiguredProxy));
        networking->SetCurrentSIPProxy("sip:" + proxy);
    });

    // No CSTA answers are needed here, since the conference is never accepted and the call is
    // answered directly.
    std::string invite = std::string(kEngineInvite) +
                         "  <recv request=\"BYE\"/>\n"
                         "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
                         "[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
    // Addressed to us whichever way it goes.
    for (std::size_t at = invite.find("127.0.0.1:[remote_port]"); at != std::string::npos;
         at = invite.find("127.0.0.1:[remote_port]", at)) {
        // SIPp fills in [remote_port] with the port it sends to, which is the proxy's in the first
        // round. As the proxy relays by request URI, the INVITE would not reach us, so our own
        // address is written in all three places: the request line and the To of both INVITE and
        // ACK.
        invite.replace(at, std::string("127.0.0.1:[remote_port]").size(), Me());
    }
    struct Case {
        const char* name;
        // Picks where SIPp sends the call and is also the expected result: true means a conference
        // must appear.
        bool throughProxy;
    };
    for (const Case c : {Case{"through the proxy", true}, Case{"around the proxy", false}}) {
        const std::uint16_t port = zor::sip::test::FreeSipPort();
        ASSERT_NE(port, 0);
        const std::string file = m_dir.Path() + "/" + (c.throughProxy ? "through" : "around");
        zor::test::WriteWholeFile(file + ".xml", zor::sip::test::SippScenario(invite, "engine"));
        auto engine = zor::sip::test::StartSippFile(file + ".xml", port, file + ".log", 30, 1,
                                                    c.throughProxy ? proxy : Me());
        ASSERT_TRUE(engine->Started()) << c.name << engine->Failure();
        // The pointer is tested first because it is null until this round's call arrives.
        ASSERT_TRUE(WaitFor([&] {
            return OnLoop([&] {
                return m_service->last != nullptr &&
                       m_service->last->GetState() == zor::sip::RECV_RINGING;
            });
        })) << c.name << engine->Failure() << kamailio->Log();
        std::shared_ptr<EndpointCall> call;
        OnLoop([&] {
            call = m_service->last;
            // Cleared so that the next round's wait can't be met by this round's call.
            m_service->last.reset();
            EXPECT_EQ(call->remoteContact.m_nConferenceApiVersion, 1u) << c.name;
            // The count is checked first, as front() on an empty snapshot would be undefined.
            const std::shared_ptr<Conference> conference =
                conferences->GetCount() == 1 ? conferences->Snapshot().front() : nullptr;
            EXPECT_EQ(conference != nullptr, c.throughProxy) << c.name;
            // A call without a conference is announced too, with a dash for the conference:
            // "incoming", the call's id, then "-".
            EXPECT_EQ(global.Take(),
                      std::vector<std::string>{"incoming " + call->GetCallId() + " " +
                                               (conference ? conference->GetID() : "-")})
                << c.name;
            conferences->Terminate();
            // A new, empty collection, so that the count of 1 tested above means this round's
            // conference alone. The fixture and the endpoint each hold a pointer to it, and both
            // have to be changed together.
            conferences = std::make_shared<Conferences>(endpoint.get());
            endpoint->conferences = conferences;
            // The call is answered itself rather than through a conference, so both rounds go on
            // in the same way.
            EXPECT_TRUE(call->Answer()) << c.name;
        });
        ASSERT_TRUE(WaitFor([&] {
            return OnLoop([&] { return call->GetState() == zor::sip::ESTABLISHED; });
        })) << c.name << engine->Failure();
        // Sends the BYE that the scenario waits for, without which the engine would not exit with
        // 0.
        OnLoop([&] { EXPECT_TRUE(call->Hangup()); });
        EXPECT_EQ(engine->Wait(20s), 0) << c.name << engine->Failure();
        OnLoop([&] { call.reset(); });
    }
    // Takes the networking out of the process-wide slot while the settings store it was built on
    // still exists.
    OnLoop([&] { zor::sip::INetworking::SetInstance(nullptr); });
}

}  // namespace
}  // namespace conference::test
