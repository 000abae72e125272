// baresip as a real user agent against SIPp on loopback, driven through its
// control connection: it calls and hangs up, answers a call, and holds and
// resumes with re-INVITEs the peer's scenario checks.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "BaresipPeer.h"
#include "SippPeer.h"
#include "TestFiles.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;

// baresip's trace as it reaches its console: a log line of another thread
// may cut a route line in two or stand before it; every message is still
// read with its route and text.
TEST(BaresipTrace, MessagesAreReadAroundLogLinesOfOtherThreads) {
    const std::string notify =
        "NOTIFY sip:alice@127.0.0.1:23983 SIP/2.0\r\nEvent: refer;id=3\r\n\r\n";
    const std::string ok = "SIP/2.0 200 OK\r\nCSeq: 2 NOTIFY\r\n\r\n";
    const std::string log =
        "baresip is ready.\n"
        "\x1b[36;1m#\nUDP 127.0.0.1:28077 -> 127.0.0.1:23983\n" +
        notify +
        "\x1b[;m\n"
        "\x1b[36;1m#\nUDP 127.0.0.1aubridge: thread start: 8000 Hz, 1 "
        "channels, format=S16LE\n:28077 -> 127.0.0.1:23983\n" +
        notify +
        "\x1b[;m\n"
        "\x1b[36;1m#\nua: using AF from sdp offer: af=AF_INET\n"
        "UDP 127.0.0.1:23983 -> 127.0.0.1:28077\n" +
        ok +
        "\x1b[;m\n"
        // Not a route at all: skipped.
        "\x1b[36;1m#\nsomething else\nnot a route either\n" +
        ok + "\x1b[;m\n";
    const auto messages = ParseBaresipTrace(log);
    ASSERT_EQ(messages.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(messages[i].source, "127.0.0.1:28077") << i;
        EXPECT_EQ(messages[i].destination, "127.0.0.1:23983") << i;
        EXPECT_EQ(messages[i].text, notify) << i;
        EXPECT_EQ(messages[i].Header("Event"), "refer;id=3") << i;
    }
    EXPECT_EQ(messages[2].source, "127.0.0.1:23983");
    EXPECT_EQ(messages[2].destination, "127.0.0.1:28077");
    EXPECT_EQ(messages[2].text, ok);
}

// A response to the last request; `tag` is appended to its To (the first
// answer of a dialog); `sdp` carries an audio answer with that direction.
std::string Reply(const std::string& status, const std::string& tag = "",
                  const std::string& direction = "") {
    std::string text = "  <send><![CDATA[\nSIP/2.0 " + status +
                       "\n[last_Via:]\n[last_From:]\n[last_To:]" + tag +
                       "\n[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:service@[local_ip]:"
                       "[local_port]>\n";
    if (direction.empty()) {
        return text + "Content-Length: 0\n\n]]></send>\n";
    }
    return text +
           "Content-Type: application/sdp\nContent-Length: [len]\n\n"
           "v=0\no=sipp 1 1 IN IP4 [media_ip]\ns=-\nc=IN IP4 [media_ip]\nt=0 0\n"
           "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=" +
           direction + "\n]]></send>\n";
}

// Receives a request whose SDP must match `regexp`.
std::string RecvChecked(const std::string& method, const std::string& regexp,
                        const std::string& variable) {
    return "  <recv request=\"" + method + "\">\n    <action>\n      <ereg regexp=\"" + regexp +
           "\" search_in=\"body\" check_it=\"true\" assign_to=\"" + variable +
           "\"/>\n    </action>\n  </recv>\n  <Reference variables=\"" + variable + "\"/>\n";
}

const char* const kTag = ";tag=[pid]uas[call_number]";

class BaresipPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveSipp()) {
            GTEST_SKIP() << kSippMissing;
        }
        if (!HaveBaresip()) {
            GTEST_SKIP() << kBaresipMissing;
        }
        BaresipOptions options;
        options.directory = m_dir.MakeDirectory("baresip");
        m_baresip = std::make_unique<BaresipPeer>(options);
        ASSERT_TRUE(m_baresip->Ready()) << m_baresip->Log();
    }

    // A SIPp answering on its own port.
    std::unique_ptr<SippPeer> StartUas(const std::string& body) {
        SippOptions options;
        options.directory = m_dir.Path();
        options.name = "uas";
        options.scenario = SippScenario(body, "uas");
        return std::make_unique<SippPeer>(std::move(options));
    }
    std::string UasUri(const SippPeer& peer) const {
        return "sip:service@127.0.0.1:" + std::to_string(peer.Port());
    }
    // Takes the next event of `type`, failing with what baresip saw.
    void Expect(const std::string& type) {
        const auto event = m_baresip->WaitEvent(type);
        EXPECT_EQ(event.type, type)
            << ::testing::PrintToString(m_baresip->EventTypes()) << m_baresip->Log();
    }

    zor::test::TempDir m_dir;
    std::unique_ptr<BaresipPeer> m_baresip;
};

TEST_F(BaresipPeerTest, CallsAnsweringSippAndHangsUp) {
    auto uas = StartUas("  <recv request=\"INVITE\"/>\n" + Reply("180 Ringing", kTag) +
                        Reply("200 OK", kTag, "sendrecv") +
                        "  <recv request=\"ACK\"/>\n  <recv request=\"BYE\"/>\n" + Reply("200 OK"));
    ASSERT_TRUE(m_baresip->Dial(UasUri(*uas)).ok);
    Expect("CALL_RINGING");
    const auto established = m_baresip->WaitEvent("CALL_ESTABLISHED");
    ASSERT_EQ(established.type, "CALL_ESTABLISHED") << m_baresip->Log() << uas->Failure();
    EXPECT_EQ(established.direction, "outgoing");
    EXPECT_EQ(established.peerUri, UasUri(*uas));
    EXPECT_TRUE(m_baresip->Hangup().ok);
    Expect("CALL_CLOSED");
    EXPECT_EQ(uas->Wait(10s), 0) << uas->Failure();
}

TEST_F(BaresipPeerTest, AnswersACallFromSippThatHangsUp) {
    const std::string invite = R"(  <send retrans="500"><![CDATA[
INVITE sip:bob@127.0.0.1:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: "Alice" <sip:alice@[local_ip]:[local_port]>;tag=[pid]uac[call_number]
To: <sip:bob@127.0.0.1:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:alice@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=sipp 1 1 IN IP4 [media_ip]
s=-
c=IN IP4 [media_ip]
t=0 0
m=audio [media_port] RTP/AVP 0
a=rtpmap:0 PCMU/8000
a=sendrecv
]]></send>
  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="200" rrs="true"/>
  <send><![CDATA[
ACK [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: "Alice" <sip:alice@[local_ip]:[local_port]>;tag=[pid]uac[call_number]
To: <sip:bob@127.0.0.1:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
  <pause milliseconds="500"/>
  <send retrans="500"><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: "Alice" <sip:alice@[local_ip]:[local_port]>;tag=[pid]uac[call_number]
To: <sip:bob@127.0.0.1:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 2 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
)";
    SippOptions options;
    options.directory = m_dir.Path();
    options.name = "uac";
    options.scenario = SippScenario(invite, "uac");
    options.target = "127.0.0.1:" + std::to_string(m_baresip->SipPort());
    SippPeer uac(std::move(options));

    const auto incoming = m_baresip->WaitEvent("CALL_INCOMING");
    ASSERT_EQ(incoming.type, "CALL_INCOMING")
        << ::testing::PrintToString(m_baresip->EventTypes()) << m_baresip->Log() << uac.Failure();
    EXPECT_EQ(incoming.direction, "incoming");
    EXPECT_NE(incoming.peerUri.find("sip:alice@127.0.0.1"), std::string::npos) << incoming.peerUri;
    ASSERT_TRUE(m_baresip->Accept().ok);
    Expect("CALL_ESTABLISHED");
    Expect("CALL_CLOSED");
    EXPECT_EQ(uac.Wait(10s), 0) << uac.Failure();
}

// Hold offers sendonly (or inactive); the peer answers recvonly; resume
// offers sendrecv again. Each re-INVITE completes (the answer's SDP is seen)
// before the next command.
TEST_F(BaresipPeerTest, HoldAndResumeAreReinvitesSippChecks) {
    auto uas =
        StartUas("  <recv request=\"INVITE\"/>\n" + Reply("180 Ringing", kTag) +
                 Reply("200 OK", kTag, "sendrecv") + "  <recv request=\"ACK\"/>\n" +
                 RecvChecked("INVITE", "a=(sendonly|inactive)", "held") +
                 Reply("200 OK", "", "recvonly") + "  <recv request=\"ACK\"/>\n" +
                 RecvChecked("INVITE", "a=sendrecv", "resumed") + Reply("200 OK", "", "sendrecv") +
                 "  <recv request=\"ACK\"/>\n  <recv request=\"BYE\"/>\n" + Reply("200 OK"));
    ASSERT_TRUE(m_baresip->Dial(UasUri(*uas)).ok);
    Expect("CALL_ESTABLISHED");
    Expect("CALL_REMOTE_SDP");  // the answer of the INVITE
    ASSERT_TRUE(m_baresip->Hold().ok);
    Expect("CALL_REMOTE_SDP");
    ASSERT_TRUE(m_baresip->Resume().ok);
    Expect("CALL_REMOTE_SDP");
    EXPECT_TRUE(m_baresip->Hangup().ok);
    Expect("CALL_CLOSED");
    EXPECT_EQ(uas->Wait(10s), 0) << uas->Failure() << m_baresip->Log();
}

// A blind transfer is a REFER inside the dialog naming the target.
TEST_F(BaresipPeerTest, TransferIsAReferSippChecks) {
    auto uas = StartUas(
        "  <recv request=\"INVITE\"/>\n" + Reply("200 OK", kTag, "sendrecv") +
        "  <recv request=\"ACK\"/>\n"
        "  <recv request=\"REFER\">\n    <action>\n"
        "      <ereg regexp=\"sip:carol@127\\.0\\.0\\.1\" search_in=\"hdr\" header=\"Refer-To:\" "
        "check_it=\"true\" assign_to=\"target\"/>\n    </action>\n  </recv>\n"
        "  <Reference variables=\"target\"/>\n" +
        Reply("202 Accepted") + "  <recv request=\"BYE\"/>\n" + Reply("200 OK"));
    ASSERT_TRUE(m_baresip->Dial(UasUri(*uas)).ok);
    Expect("CALL_ESTABLISHED");
    EXPECT_TRUE(m_baresip->Transfer("sip:carol@127.0.0.1").ok);
    // No NOTIFY follows; the call is ended here.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(m_baresip->Hangup().ok);
    Expect("CALL_CLOSED");
    EXPECT_EQ(uas->Wait(10s), 0) << uas->Failure() << m_baresip->Log();
}

}  // namespace
}  // namespace zor::sip::test
