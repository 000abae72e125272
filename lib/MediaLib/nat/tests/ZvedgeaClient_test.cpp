// The edge credential client against SIPp as the edge server, over the real
// SIP core and its UDP channel on loopback: the SERVICE it sends, the version
// fallback after a 501, and the answers it accepts and refuses.

#include "zor/fwt/ZvedgeaClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FakeEndpointInfo.h"
#include "LogCapture.h"
#include "PeerProcess.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "zor/base/Base64.h"
#include "zor/sip/SipAddressParser.h"

namespace zor::fwt {
namespace {

using namespace std::chrono_literals;
using zor::sip::SipAddressParser;
using zor::sip::test::FakeEndpointInfo;

std::string B64(const std::string& text) {
    return zor::base::b64_encode(text.data(), text.size());
}

std::string Relay(const std::string& host, const std::string& ports,
                  const std::string& location = "internet",
                  const std::string& hostElement = "hostName") {
    return "<mediaRelay><location>" + location + "</location><" + hostElement + ">" + host + "</" +
           hostElement + ">" + ports + "</mediaRelay>";
}

// A credentials response; `id` is SIPp's [$id] (the request's) unless given.
std::string Answer(const std::string& relays, const std::string& duration = "480",
                   const std::string& id = "[$id]") {
    return std::string("<?xml version=\"1.0\"?>\n<response xmlns=\"") + kMrasNamespace +
           "\" requestID=\"" + id +
           "\" version=\"2.0\" serverVersion=\"2.0\" to=\"sip:edge@example.com\" "
           "from=\"sip:alice@example.com\" reasonPhrase=\"OK\"><credentialsResponse "
           "credentialsRequestID=\"" +
           id + "\"><credentials><username>" + B64("user-a") + "</username><password>" +
           B64("secret-b") + "</password><realm>edge.example.com</realm><duration>" + duration +
           "</duration></credentials><mediaRelayList>" + relays +
           "</mediaRelayList></credentialsResponse></response>";
}

// SIPp's answer to one SERVICE: a status, and the body when it is a 200.
std::string Send(const std::string& status, const std::string& body = "") {
    std::string out = R"X(
  <send><![CDATA[
SIP/2.0 )X" + status + R"X(
[last_Via:]
[last_From:]
[last_To:];tag=edge1
[last_Call-ID:]
[last_CSeq:]
X-Matched: [$all]
X-Request-Id: [$id]
)X";
    if (body.empty()) {
        out += "Content-Length: 0\n\n]]></send>\n";
    } else {
        out += "Content-Type: application/msrtc-media-relay-auth+xml\nContent-Length: [len]\n\n" +
               body + "\n]]></send>\n";
    }
    return out;
}

// Every request is a call of its own: SIPp answers a "1.0" request with
// `v1` and any other with `v2`.
std::string Reply(const std::string& v2, const std::string& v1 = "") {
    const std::string receive = R"X(
  <recv request="SERVICE">
    <action>
      <ereg regexp="requestID=.([0-9]+)" search_in="body" check_it="true" assign_to="all,id"/>
      <ereg regexp="version=.1[.]0. to=" search_in="body" check_it="false" assign_to="v1"/>
    </action>
  </recv>
  <nop test="v1" next="one"/>
)X";
    return receive + v2 + "  <nop next=\"end\"/>\n  <label id=\"one\"/>\n" +
           (v1.empty() ? v2 : v1) + "  <label id=\"end\"/>\n";
}

class RecordingClient : public ZvedgeaClient {
public:
    using ZvedgeaClient::ZvedgeaClient;

    std::vector<std::string> events;
    std::shared_ptr<MediaRelayInfoList> relays;

protected:
    void OnMediaRelayInfoListObtained(const std::shared_ptr<MediaRelayInfoList>& list) override {
        relays = list;
        events.push_back("obtained");
    }
    void OnMediaRelayRequestFailed() override { events.push_back("failed"); }
};

class ZvedgeaRealPeer : public zor::sip::test::SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        zor::sip::test::SipCoreOptions options;
        options.transports = 2;  // UDP
        options.address = "0.0.0.0";
        ASSERT_TRUE(StartCore(options));
    }
    void TearDown() override {
        if (client) {
            OnLoop([&] { client.reset(); });
        }
        SipCorePeerFixture::TearDown();
    }

    // Starts SIPp with the exchanges and sends one request to it.
    std::unique_ptr<zor::sip::test::SippPeer> Run(const std::string& exchanges, int calls = 1) {
        zor::sip::test::SippOptions options;
        options.directory = m_dir.Path();
        options.name = "edge";
        options.scenario = zor::sip::test::SippScenario(exchanges, "edge");
        options.seconds = 20;
        options.calls = calls;
        auto peer = std::make_unique<zor::sip::test::SippPeer>(options);
        const SipAddress alice = SipAddressParser("<sip:alice@example.com>").GetAddress();
        const SipAddress edge =
            SipAddressParser("<sip:edge@127.0.0.1:" + std::to_string(peer->Port()) + ">")
                .GetAddress();
        OnLoop([&] {
            client = std::make_unique<RecordingClient>(&m_endpoint, alice, edge, nullptr, nullptr);
            client->requestCredentials(alice);
        });
        return peer;
    }
    bool Finished(const zor::sip::test::SippPeer& peer) {
        if (WaitFor([&] { return !client->events.empty(); }, 15s)) {
            return true;
        }
        ADD_FAILURE() << "no result; the peer:\n" << peer.Failure();
        return false;
    }
    // The bodies of the SERVICE requests SIPp received.
    std::vector<std::string> Bodies(const zor::sip::test::SippPeer& peer) const {
        std::vector<std::string> bodies;
        for (const auto& entry : zor::sip::test::ReadSippTrace(peer.TracePath())) {
            if (entry.received && entry.startLine.rfind("SERVICE ", 0) == 0) {
                const std::size_t split = entry.text.find("\n\n");
                bodies.push_back(split == std::string::npos ? "" : entry.text.substr(split + 2));
            }
        }
        return bodies;
    }

    FakeEndpointInfo m_endpoint;
    std::unique_ptr<RecordingClient> client;
};

TEST_F(ZvedgeaRealPeer, A501ToVersionTwoIsRetriedAsOneAndTheRelaysAreObtained) {
    const std::string relays = Relay("127.0.0.1", "<udpPort>3478</udpPort><tcpPort>443</tcpPort>",
                                     "Intranet", "directIPAddress") +
                               Relay("edge-relay.invalid", "<tcpPort>443</tcpPort>");
    auto peer = Run(Reply(Send("501 Not Implemented"), Send("200 OK", Answer(relays))), 2);
    ASSERT_TRUE(Finished(*peer));
    EXPECT_EQ(peer->Wait(10s), 0) << peer->Failure();
    OnLoop([&] {
        ASSERT_EQ(client->events, std::vector<std::string>{"obtained"});
        ASSERT_EQ(client->relays->size(), 2u);
        const MediaRelayInfo& first = client->relays->at(0);
        EXPECT_EQ(first.hostName, "127.0.0.1");
        EXPECT_EQ(first.udpPort, 3478);
        EXPECT_EQ(first.tcpPort, 443);
        EXPECT_FALSE(first.isInternet);
        EXPECT_EQ(first.type, MEDIA_RELAY_MS_EDGE);
        EXPECT_EQ(first.username, "user-a");
        EXPECT_EQ(first.password, "secret-b");
        EXPECT_EQ(first.realm, "edge.example.com");
        EXPECT_EQ(first.duration, 480);
        ASSERT_EQ(first.addresses.size(), 1u);
        EXPECT_EQ(first.addresses[0].to_string(), "127.0.0.1:0");
        const MediaRelayInfo& second = client->relays->at(1);
        EXPECT_EQ(second.hostName, "edge-relay.invalid");
        EXPECT_EQ(second.udpPort, 0);
        EXPECT_EQ(second.tcpPort, 443);
        EXPECT_TRUE(second.isInternet);
        // Unresolvable, it stays in the list without an address.
        EXPECT_TRUE(second.addresses.empty());
        EXPECT_EQ(client->GetVersion(), 1);
    });

    const std::vector<std::string> bodies = Bodies(*peer);
    ASSERT_EQ(bodies.size(), 2u);
    const std::vector<std::string> versions = {"version=\"2.0\"", "version=\"1.0\""};
    unsigned previousId = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const std::string& body = bodies[i];
        EXPECT_NE(body.find(versions[i]), std::string::npos) << body;
        EXPECT_NE(body.find(kMrasNamespace), std::string::npos) << body;
        EXPECT_NE(body.find("<identity>sip:alice@example.com</identity>"), std::string::npos)
            << body;
        EXPECT_NE(body.find("<duration>480</duration>"), std::string::npos) << body;
        const std::size_t at = body.find("requestID=\"");
        ASSERT_NE(at, std::string::npos) << body;
        const unsigned id = std::stoul(body.substr(at + 11));
        EXPECT_NE(body.find("credentialsRequestID=\"" + std::to_string(id) + "\""),
                  std::string::npos)
            << body;
        EXPECT_GT(id, previousId);
        previousId = id;
        const std::string file = m_dir.Path() + "/request" + std::to_string(i) + ".xml";
        zor::test::WriteWholeFile(file, body);
        const auto lint =
            zor::test::RunTool("xmllint --noout " + zor::test::ShellQuote(file) + " 2>&1");
        EXPECT_EQ(lint.status, 0) << lint.output << body;
    }
    OnLoop([&] { EXPECT_EQ(client->GetRequestId(), previousId); });
}

struct RefusedCase {
    const char* name;
    std::string exchanges;
    std::string line;  // the last notice, which tells why
    int calls = 1;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class ZvedgeaRefusedRealPeer : public ZvedgeaRealPeer,
                               public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ZvedgeaRefusedRealPeer, TheAnswerEndsInFailure) {
    zor::net::test::LogCapture log("ice.fwt.zvedgea", zor::log::Priority::Notice);
    auto peer = Run(GetParam().exchanges, GetParam().calls);
    ASSERT_TRUE(Finished(*peer));
    EXPECT_EQ(peer->Wait(10s), 0) << peer->Failure();
    OnLoop([&] {
        EXPECT_EQ(client->events, std::vector<std::string>{"failed"});
        EXPECT_EQ(client->relays, nullptr);
    });
    std::string line = GetParam().line;
    if (const std::size_t star = line.find('*'); star != std::string::npos) {
        line.replace(star, 1, std::to_string(OnLoop([&] { return client->GetRequestId(); })));
    }
    const std::vector<std::string> messages = log.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), line) << ::testing::PrintToString(messages);
}

const std::string kGoodRelay = Relay("127.0.0.1", "<udpPort>3478</udpPort>");

INSTANTIATE_TEST_SUITE_P(
    Answers, ZvedgeaRefusedRealPeer,
    ::testing::Values(
        RefusedCase{"RequestIdOfAnotherRequest",
                    Reply(Send("200 OK", Answer(kGoodRelay, "480", "999999"))),
                    "OnServiceResponse: missing or mismatching request id '999999', expected '*'"},
        RefusedCase{"DurationZero", Reply(Send("200 OK", Answer(kGoodRelay, "0"))),
                    "OnServiceResponse: bad <duration> value '0'"},
        RefusedCase{"DurationAboveTheLimit", Reply(Send("200 OK", Answer(kGoodRelay, "10000001"))),
                    "OnServiceResponse: bad <duration> value '10000001'"},
        RefusedCase{"OnlyPortZeroRelays",
                    Reply(Send("200 OK", Answer(Relay("127.0.0.1", "<udpPort>0</udpPort>") +
                                                Relay("127.0.0.2", "<tcpPort>0</tcpPort>")))),
                    "OnServiceResponse: no valid media relays"},
        RefusedCase{
            "NoRelayResolves",
            Reply(Send("200 OK", Answer(Relay("edge-a.invalid", "<udpPort>3478</udpPort>")))),
            "dnsLookupDone: no valid media relays (none have IP addresses)"},
        RefusedCase{"AnotherStatus", Reply(Send("403 Forbidden")),
                    "OnServiceResponse: SIP response status 403"},
        RefusedCase{"A501ToVersionOne", Reply(Send("501 Not Implemented")),
                    "OnServiceResponse: SIP response status 501", 2}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(ZvedgeaRealPeer, APortZeroRelayIsSkippedAndTheOthersStay) {
    auto peer = Run(Reply(
        Send("200 OK", Answer(Relay("127.0.0.3", "<udpPort>0</udpPort><tcpPort>443</tcpPort>") +
                              Relay("127.0.0.4", "<udpPort>3478</udpPort>") +
                              Relay("127.0.0.5", "<udpPort>65536</udpPort>")))));
    ASSERT_TRUE(Finished(*peer));
    EXPECT_EQ(peer->Wait(10s), 0) << peer->Failure();
    OnLoop([&] {
        ASSERT_EQ(client->events, std::vector<std::string>{"obtained"});
        ASSERT_EQ(client->relays->size(), 1u);
        EXPECT_EQ(client->relays->at(0).hostName, "127.0.0.4");
    });
}

TEST_F(ZvedgeaRealPeer, ACancelledRequestEndsInFailureEvenWhenAnswered) {
    zor::net::test::LogCapture log("ice.fwt.zvedgea", zor::log::Priority::Debug);
    auto peer = Run(Reply("  <pause milliseconds=\"300\"/>\n" +
                          Send("200 OK", Answer(Relay("127.0.0.1", "<udpPort>3478</udpPort>")))));
    ASSERT_TRUE(WaitFor([&] {
        return log.Count("requestCred (<sip:alice@example.com>) req_id=" +
                         std::to_string(client->GetRequestId())) == 1;
    }));
    OnLoop([&] {
        client->Cancel();
        client->Cancel();  // the second does nothing
    });
    ASSERT_TRUE(Finished(*peer));
    EXPECT_EQ(peer->Wait(10s), 0) << peer->Failure();
    OnLoop([&] {
        EXPECT_EQ(client->events, std::vector<std::string>{"failed"});
        EXPECT_EQ(client->relays, nullptr);
    });
}

}  // namespace
}  // namespace zor::fwt
