// The full client through the real SIP core and channels against SIPp on
// loopback, in real time: the first hop found by the locator over UDP, a
// redirect followed to a second peer, a TCP connection made before the
// request is sent, and a connection the peer refuses.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "SipCorePeer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "UaFixture.h"
#include "UaTestClient.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Answers one MESSAGE with `status` and the extra header lines.
std::string AnswerScenario(const std::string& status, const std::string& lines) {
    // Builds a SIPp scenario that receives one MESSAGE and sends one response. The last_ keywords
    // echo the headers of the received request, so the response matches the client's transaction,
    // and a tag made from the process id is added to To. The extra lines are inserted right before
    // Content-Length, so each one must bring its own line end; an empty string adds nothing.
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="answer">
  <recv request="MESSAGE"/>
  <send><![CDATA[
SIP/2.0 )" +
           status +
           R"(
[last_Via:]
[last_From:]
[last_To:];tag=[pid]u
[last_Call-ID:]
[last_CSeq:]
)" + lines +
           R"(Content-Length: 0

]]></send>
</scenario>
)";
}

// Runs a real core on the dispatcher and SIPp as the peer process. The test thread only starts
// things, waits and checks, and touches the client through calls onto the loop.
class UaFullClientPeer : public SipCorePeerFixture {
protected:
    void SetUp() override {
        // Without SIPp the tests count as skipped rather than failed, and the core is not started.
        if (!HaveSipp()) {
            GTEST_SKIP() << kSippMissing;
        }
        SipCoreOptions options;
        options.transports = 3;  // UDP and TCP
        // Wildcard: the locator may pick the address of another interface as
        // the local end of a hop to loopback.
        options.address = "0.0.0.0";
        ASSERT_TRUE(StartCore(options));
    }
    void TearDown() override {
        // The client is released on the loop, where it was created and used, and before the base
        // fixture is torn down beneath it.
        OnLoop([&] { m_client.reset(); });
        SipCorePeerFixture::TearDown();
    }

    std::unique_ptr<SippPeer> StartPeer(const std::string& name, const std::string& scenario,
                                        unsigned short port, const std::string& transport) {
        SippOptions options;
        options.directory = m_dir.Path();
        options.name = name;
        options.scenario = scenario;
        options.port = port;
        options.transport = transport;
        options.seconds = 20;
        return std::make_unique<SippPeer>(std::move(options));
    }

    void StartClient(const std::string& remote) {
        // Building the context and starting the search happen in one call on the dispatcher
        // thread, so no network event can reach a half-built client. The client has to be held by
        // a shared pointer before ObtainFirstHop, or the search ends in a connection error.
        m_dispatcher->SyncCall([&] {
            auto context = std::make_shared<SipCallContext>(
                &m_endpoint, "", MakeAddress("sip:alice@127.0.0.1"),
                MakeContact("sip:alice@127.0.0.1:" + std::to_string(m_port)), MakeAddress(remote),
                SipAddress(), nullptr, nullptr, "");
            m_client = std::make_shared<TestClient>(context);
            m_client->ObtainFirstHop();
        });
    }
    // Waits until the client was accepted or heard an error or failure.
    void WaitForOutcome() {
        // Real time is used here, so the wait is bounded: it ends on the first outcome or after 15
        // seconds.
        const auto end = Clock::now() + 15s;
        while (Clock::now() < end) {
            // The state is read on the dispatcher thread, which also changes it. The sleep below
            // stays on the test thread, so the loop is free to handle traffic between polls.
            const bool done = m_dispatcher->SyncCall([&] {
                return m_client->GetClientState() == SipFullClient::ACCEPTED ||
                       !m_client->errors.empty() || !m_client->failures.empty();
            });
            if (done) {
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        // This failure is not fatal. The caller goes on to its own checks, whose messages then
        // show the state the client was stuck in.
        ADD_FAILURE() << "no outcome";
    }
    FakeEndpointInfo m_endpoint;
    std::shared_ptr<TestClient> m_client;
};

TEST_F(UaFullClientPeer, RedirectOverUdpReachesTheSecondPeer) {
    const unsigned short first = FreeSipPort();
    const unsigned short second = FreeSipPort();
    // The peers need different ports: they could not both listen on one, and the redirect would
    // point back at its sender.
    ASSERT_NE(first, second);
    // The first peer answers 302 with carol at the second port; the second answers 200. Both are
    // started before the client, because the redirect is followed without further action by the
    // test.
    auto redirecting =
        StartPeer("redirect",
                  AnswerScenario("302 Moved Temporarily",
                                 "Contact: <sip:carol@127.0.0.1:" + std::to_string(second) + ">\n"),
                  first, "u1");
    auto answering = StartPeer("answer", AnswerScenario("200 OK", ""), second, "u1");
    StartClient("sip:bob@127.0.0.1:" + std::to_string(first));
    WaitForOutcome();

    OnLoop([&] {
        EXPECT_EQ(m_client->GetClientState(), SipFullClient::ACCEPTED);
        EXPECT_TRUE(m_client->errors.empty()) << ::testing::PrintToString(m_client->errors);
        EXPECT_TRUE(m_client->failures.empty()) << ::testing::PrintToString(m_client->failures);
        // One send goes to the first peer and one to the second. The redirect itself leaves no
        // event, since the client handled it without telling its owner.
        EXPECT_EQ(m_client->events, (std::vector<std::string>{"send", "send"}));
        // A failed assertion here leaves just the lambda, which is enough to protect the pointer
        // use that follows.
        ASSERT_TRUE(m_client->m_request);
        EXPECT_EQ(m_client->m_request->GetRequestURI()->ToString(),
                  "sip:carol@127.0.0.1:" + std::to_string(second));
    });
    // SIPp exits with 0 when its calls succeeded, so both peers confirm that they got their
    // MESSAGE and completed the scenario.
    EXPECT_EQ(redirecting->Wait(10s), 0);
    EXPECT_EQ(answering->Wait(10s), 0);
}

TEST_F(UaFullClientPeer, TcpConnectionIsMadeBeforeTheRequestIsSent) {
    const unsigned short peerPort = FreeSipPort();
    // The mode t1 makes SIPp listen on TCP with one socket, matching transport=tcp in the client's
    // target; u1 in the redirect test is the UDP counterpart.
    auto answering = StartPeer("answer", AnswerScenario("200 OK", ""), peerPort, "t1");
    StartClient("sip:bob@127.0.0.1:" + std::to_string(peerPort) + ";transport=tcp");
    WaitForOutcome();
    OnLoop([&] {
        EXPECT_EQ(m_client->GetClientState(), SipFullClient::ACCEPTED);
        EXPECT_TRUE(m_client->errors.empty());
        // Checking the hop as well shows that the request was not moved to another transport on
        // the way.
        EXPECT_EQ(m_client->GetContext()->remote.hop.getTransport().GetType(),
                  SipTransportType::TCP);
    });
    EXPECT_EQ(answering->Wait(10s), 0);
}

TEST_F(UaFullClientPeer, RefusedTcpConnectionEndsInNoConnection) {
    // The port was free a moment ago and no peer is started on it, so the loopback connection
    // attempt is refused instead of timing out.
    const unsigned short nobody = FreeSipPort();
    StartClient("sip:bob@127.0.0.1:" + std::to_string(nobody) + ";transport=tcp");
    WaitForOutcome();
    OnLoop([&] {
        // Exactly one error is expected: a refused connection must not be reported twice.
        EXPECT_EQ(m_client->errors,
                  std::vector<SipFullClient::ConnectionError>{SipFullClient::ERR_NO_CONNECTION});
        EXPECT_TRUE(m_client->events.empty()) << "nothing was sent";
    });
}

}  // namespace
}  // namespace zor::sip::test
