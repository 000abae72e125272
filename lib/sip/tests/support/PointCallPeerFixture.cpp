/*
 * Builds the SIPp scenario text for the peer's messages and runs the fixture that plays it against
 * the real core. SetUp picks two ports, starts the core with short timers and creates the server
 * and its invite service inside OnLoop. A test then starts the peer with a scenario and follows
 * the call through Events and WhenEstablished.
 */
#include "PointCallPeerFixture.h"

#include "UaFixture.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::test {

// The request line takes `method` and the CSeq header `cseqMethod`, so a scenario can make them
// differ. The From tag is built as in InviteMessage, which keeps the request in that dialog. The
// INVITE has CSeq 1, so a new request needs 2 or more, while its ACK repeats 1.
std::string InDialogText(const std::string& method, int cseq, const std::string& cseqMethod,
                         const std::string& extra, const std::string& body) {
    return "  <send><![CDATA[\n" + method + R"( [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]
To: <sip:alice@127.0.0.1:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: )" + std::to_string(cseq) +
           " " + cseqMethod + "\nContact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\n" +
           extra + (body.empty() ? "Content-Length: 0\n\n" : "Content-Length: [len]\n\n" + body) +
           "]]></send>\n";
}

std::string InDialog(const std::string& method, int cseq, const std::string& extra,
                     const std::string& body) {
    return InDialogText(method, cseq, method, extra, body);
}

std::string InviteMessage() {
    // kSdp ends in a line feed, so the a=sendrecv added after it becomes the last attribute of the
    // audio stream.
    return std::string(R"(  <send retrans="500"><![CDATA[
INVITE sip:alice@127.0.0.1:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]
To: <sip:alice@127.0.0.1:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:bob@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

)") + kSdp +
           "a=sendrecv\n]]></send>\n";
}

// SIPp copies the [last_...] headers from the message it received last, so the scenario must
// receive the request before this answer.
std::string Answer(const std::string& status, const std::string& extra, const std::string& body) {
    return R"(  <send><![CDATA[
SIP/2.0 )" +
           status +
           R"(
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:bob@[local_ip]:[local_port]>
)" + extra +
           (body.empty() ? "Content-Length: 0\n\n" : "Content-Length: [len]\n\n" + body) +
           "]]></send>\n";
}

void PointCallPeerFixture::SetUp() {
    if (!HaveSipp()) {
        GTEST_SKIP() << kSippMissing;
    }
    m_port = FreeSipPort();
    m_peerPort = FreeSipPort();
    ASSERT_TRUE(m_port != 0 && m_peerPort != 0 && m_port != m_peerPort);
    m_me = Me();
    SipCoreOptions options;
    options.transports = 2;  // UDP
    ASSERT_TRUE(StartCore(options, [](SipCore& core) {
        // 64 * T1 becomes 3.2 s.
        core.m_defaultTimeout.T1 = 50;
        core.m_defaultTimeout.InviteCompletedTimeout = 1000;
    }));
    OnLoop([&] {
        m_server = std::make_unique<SipStandaloneServer>(&m_endpoint,
                                                         MakeContact("sip:alice@" + m_me), false);
        m_server->AddIdentity(MakeAddress("sip:alice@" + m_me));
        m_service = new TestPointCallInviteService(*m_server, &m_endpoint);
    });
}

// The calls go before the server they were made with. The null check covers a SetUp that ended
// early, since GoogleTest runs TearDown after a skip or a failed assertion too.
void PointCallPeerFixture::TearDown() {
    OnLoop([&] {
        if (m_service != nullptr) {
            m_service->calls.clear();
        }
        m_server.reset();
    });
    SipCorePeerFixture::TearDown();
}

// Copies the list on the loop, so the test compares a snapshot that later hooks cannot change;
// empty while there is no call.
std::vector<std::string> PointCallPeerFixture::Events() {
    return OnLoop([&] {
        TestPointCall* call = Call();
        return call != nullptr ? call->events : std::vector<std::string>{};
    });
}

std::unique_ptr<SippPeer> PointCallPeerFixture::Start(const std::string& scenario) {
    zor::test::WriteWholeFile(m_dir.Path() + "/peer.xml", scenario);
    return StartSippFile(m_dir.Path() + "/peer.xml", m_peerPort, m_dir.Path() + "/peer.log", 30, 1,
                         m_me);
}

// On a timeout the assertion returns from this function only: `step` does not run, and the caller
// goes on unless it checks for the fatal failure.
void PointCallPeerFixture::WhenEstablished(const std::function<void(TestPointCall*)>& step) {
    ASSERT_TRUE(WaitFor([&] { return Call() != nullptr && Call()->state == ESTABLISHED; }))
        << Log();
    OnLoop([&] { step(Call()); });
}

}  // namespace zor::sip::test
