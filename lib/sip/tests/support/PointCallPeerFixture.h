#pragma once
// Point calls through the real SIP core on a loopback UDP port, answering
// INVITEs with TestPointCall, against a SIPp peer on its own port. T1 is
// 50 ms (64 * T1 becomes 3.2 s) and the INVITE's completed wait 1 s, so
// the real-time tests stay short.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SipCorePeer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "TestPointCall.h"
#include "UaFixture.h"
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
std::string InDialogText(const std::string& method, int cseq, const std::string& cseqMethod,
                         const std::string& extra, const std::string& body);

std::string InDialog(const std::string& method, int cseq, const std::string& extra = "",
                     const std::string& body = "");

// The INVITE of the peer, with SDP.
std::string InviteMessage();

// The peer's answer to our last request.
std::string Answer(const std::string& status, const std::string& extra = "",
                   const std::string& body = "");

inline std::string Scenario(const std::string& name, const std::string& body) {
    return SippScenario(body, name);
}

class PointCallPeerFixture : public SipCorePeerFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    TestPointCall* Call() {
        return m_service->calls.empty() ? nullptr : m_service->calls.back().get();
    }
    std::vector<std::string> Events();
    std::string Log() { return zor::test::ReadWholeFile(m_dir.Path() + "/peer.log"); }
    std::unique_ptr<SippPeer> Start(const std::string& scenario);

    // Waits for the established call, then runs `step` on the loop.
    void WhenEstablished(const std::function<void(TestPointCall*)>& step);

    std::uint16_t m_peerPort = 0;
    std::string m_me;
    FakeEndpointInfo m_endpoint;
    std::unique_ptr<SipStandaloneServer> m_server;
    TestPointCallInviteService* m_service = nullptr;
};

}  // namespace zor::sip::test
