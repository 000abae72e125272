/*
 * Builds SIPp scenarios as text and runs them against a SIP core living in the test process. A
 * test joins the message pieces in call order, wraps them with Scenario and hands the result to
 * Start; SIPp then calls the address in m_me. The core, the server and the calls are touched on
 * the dispatcher's loop, so the test thread reaches them through SyncCall, directly or by way of
 * WaitFor, Events and WhenEstablished. SetUp must have succeeded before Start, since it picks both
 * ports.
 */
#pragma once
// Point calls through the real SIP core on a loopback UDP port, answering
// INVITEs with TestPointCall, against a SIPp peer on its own port. T1 is
// 50 ms (64 * T1 becomes 3.2 s) and the INVITE's completed wait 1 s, so
// the real-time tests stay short.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SippPeer.h"
#include "TestFiles.h"
#include "TestPointCall.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::test {

// SIPp scenario pieces of the peer (bob) calling this side (alice).
inline constexpr char kSdp[] =
    "v=0\n"
    "o=- 1 1 IN IP4 127.0.0.1\n"
    "s=-\n"
    "c=IN IP4 127.0.0.1\n"
    "t=0 0\n"
    "m=audio 6000 RTP/AVP 0\n"
    "a=rtpmap:0 PCMU/8000\n";

// A request of the peer in the dialog, with extra header lines (each ended
// by a line feed) and a body.
inline std::string InDialogText(const std::string& method, int cseq, const std::string& cseqMethod,
                                const std::string& extra, const std::string& body) {
    // CDATA keeps the angle brackets of the SIP addresses from being read as XML. [peer_tag_param]
    // brings its own ";tag=", so it follows the address directly. No Content-Type is written here:
    // a caller passing a body names its type in `extra`.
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

// The usual case, where the CSeq names the request's own method: InDialog("BYE", 2) yields "CSeq:
// 2 BYE" and "Content-Length: 0".
inline std::string InDialog(const std::string& method, int cseq, const std::string& extra = "",
                            const std::string& body = "") {
    return InDialogText(method, cseq, method, extra, body);
}

// The INVITE of the peer, with SDP.
inline std::string InviteMessage() {
    // To has no tag yet, as no dialog exists. SIPp repeats the INVITE, first after 500 ms, until
    // something answers. kSdp carries no direction, so it is appended here and SIPp counts it in
    // [len].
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

// The peer's answer to our last request.
inline std::string Answer(const std::string& status, const std::string& extra = "",
                          const std::string& body = "") {
    // The [last_...] fields copy the headers of the request just received, which is what matches
    // the answer to its transaction. `status` is code and reason together, such as "200 OK".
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

// `name` goes into an XML attribute unescaped, so it must hold no quotes, ampersands or angle
// brackets.
inline std::string Scenario(const std::string& name, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"" + name + "\">\n" +
           body + "</scenario>\n";
}

class PointCallPeerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown still runs after a skip, with m_service and m_server null.
        if (!HaveSipp()) {
            GTEST_SKIP() << kSippMissing;
        }
        m_port = FreeSipPort();
        m_peerPort = FreeSipPort();
        // The ports are probed one after the other, so the same number could come back twice.
        ASSERT_TRUE(m_port != 0 && m_peerPort != 0 && m_port != m_peerPort);
        m_me = "127.0.0.1:" + std::to_string(m_port);
        // ASSERT macros need a function returning void, so the lambda reports failure through its
        // bool.
        ASSERT_TRUE(m_dispatcher->SyncCall([&] {
            SipCore::Init(m_dispatcher.get(), "Velmora", "test", nullptr, nullptr);
            SipCore::g_pCore->m_nTransports = 2;  // UDP
            // 64 * T1 becomes 3.2 s.
            SipCore::g_pCore->m_defaultTimeout.T1 = 50;
            SipCore::g_pCore->m_defaultTimeout.InviteCompletedTimeout = 1000;
            const auto local = zor::net::inet_address::from_string(m_me);
            if (!SipCore::g_pCore->addChannels(SipHost(), SipPort(), SipPort(), local, local,
                                               true)) {
                return false;
            }
            m_server = std::make_unique<SipStandaloneServer>(
                &m_endpoint, MakeContact("sip:alice@" + m_me), false);
            m_server->AddIdentity(MakeAddress("sip:alice@" + m_me));
            m_service = new TestPointCallInviteService(*m_server, &m_endpoint);
            return true;
        }));
    }
    void TearDown() override {
        m_dispatcher->SyncCall([&] {
            // Taken down in the reverse of SetUp's order: calls, server, core.
            if (m_service != nullptr) {
                m_service->calls.clear();
            }
            m_server.reset();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
    }

    // `done` runs on the loop, possibly many times, about 10 ms apart. It isn't tried again once
    // the limit has passed, and a zero limit never tries it.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (m_dispatcher->SyncCall(done)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The newest call, or null before the first. Call it on the loop; the pointer stays owned by
    // m_service->calls.
    TestPointCall* Call() {
        return m_service->calls.empty() ? nullptr : m_service->calls.back().get();
    }
    std::vector<std::string> Events() {
        // Returns a copy, so the test thread can inspect it while the loop goes on adding events.
        return m_dispatcher->SyncCall([&] {
            TestPointCall* call = Call();
            return call != nullptr ? call->events : std::vector<std::string>{};
        });
    }
    std::string Log() { return zor::test::ReadWholeFile(m_dir.Path() + "/peer.log"); }
    // The file names are fixed: a second Start in one test rewrites peer.xml and names the same
    // log.
    std::unique_ptr<SippPeer> Start(const std::string& scenario) {
        zor::test::WriteWholeFile(m_dir.Path() + "/peer.xml", scenario);
        return StartSippFile(m_dir.Path() + "/peer.xml", m_peerPort, m_dir.Path() + "/peer.log", 30,
                             1, m_me);
    }

    // Waits for the established call, then runs `step` on the loop.
    void WhenEstablished(const std::function<void(TestPointCall*)>& step) {
        // A failed ASSERT leaves only this function: `step` is skipped, yet the calling test
        // carries on.
        ASSERT_TRUE(WaitFor([&] { return Call() != nullptr && Call()->state == ESTABLISHED; }))
            << Log();
        // The call is looked up afresh, and may have left ESTABLISHED by now.
        m_dispatcher->SyncCall([&] { step(Call()); });
    }

    // Members are destroyed in reverse, so the directory outlasts the rest, and m_endpoint
    // outlasts the server that holds its address.
    zor::test::TempDir m_dir;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("sip", zor::base::Thread::Normal);
    unsigned short m_port = 0;
    unsigned short m_peerPort = 0;
    std::string m_me;
    FakeEndpointInfo m_endpoint;
    std::unique_ptr<SipStandaloneServer> m_server;
    TestPointCallInviteService* m_service = nullptr;
};

}  // namespace zor::sip::test
