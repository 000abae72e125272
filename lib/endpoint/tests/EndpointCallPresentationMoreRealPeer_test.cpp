// Presentation in real calls against SIPp and the libre BFCP peer, in a
// network namespace of the test's own: BFCP over TCP, where SIPp's offer
// names the peer as the active side and libre connects to the port of our
// answer; and a call that presents while it is put on hold and resumed.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BfcpPeerProcess.h"
#include "EndpointCallPresentationRealPeerFixture.h"
#include "presentation/PresentationMediaControl.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::BfcpPeerOptions;
using zor::mediaengine::test::BfcpPeerProcess;
using Lines = std::vector<std::string>;
constexpr std::size_t npos = BfcpPeerProcess::npos;

// SIPp calls us, waits for our ACK; `more` follows.
std::string CalledWith(const std::string& offer, const std::string& more) {
    return PeerInvites(offer) +
           "  <recv response=\"100\" optional=\"true\"/>\n"
           "  <recv response=\"180\" optional=\"true\"/>\n"
           "  <recv response=\"200\" rrs=\"true\"/>\n" +
           zor::sip::test::InDialog("ACK", 1) + more + PeerWaitsFor("BYE") + PeerAnswers("200 OK");
}

// A TCP port of `address` that nothing uses now; 0 when none was had.
std::uint16_t FreeTcpPort(const char* address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    std::uint16_t port = 0;
    if (::inet_pton(AF_INET, address, &local.sin_addr) == 1 &&
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        port = ntohs(local.sin_port);
    }
    ::close(fd);
    return port;
}

class EndpointCallPresentationMoreRealPeer : public PresentationRealPeerFixture {
protected:
    std::uint16_t OurBfcpPort() {
        return OnLoop([&]() -> std::uint16_t {
            const auto session = m_call->getMediaSession();
            const auto bfcp = session ? session->GetBFCPStream() : nullptr;
            return bfcp ? bfcp->localRTPv4Port() : 0;
        });
    }
    std::shared_ptr<endpoint::PresentationManager> Manager() {
        return OnLoop([&] { return m_call->GetPresentationManager(); });
    }
    static BfcpPeerOptions LibreClient(const std::string& transport) {
        BfcpPeerOptions options;
        options.role = "client";
        options.transport = transport;
        options.address = zor::net::test::IsolatedVeth::kPeerAddress;
        options.user = 2;
        options.timeoutSeconds = 90;
        return options;
    }
    // libre asks for the floor and releases it: our grant moves the
    // incoming presentation to active, the release back to inactive.
    void LibrePresents(BfcpPeerProcess& libre) {
        const std::size_t before = libre.Lines().size();
        ASSERT_TRUE(libre.Send("request"));
        const std::size_t granted = libre.WaitFor("recv", {"prim=4"}, before);
        ASSERT_NE(granted, npos) << libre.Transcript();
        EXPECT_NE(BfcpPeerProcess::Field(libre.Line(granted), "attrs").value_or("").find("{5m=3/0"),
                  std::string::npos)
            << libre.Line(granted);
        EXPECT_EQ(EventsUntil("in 3 0"), (Lines{"in 2 0", "in 3 0"}));
        ASSERT_TRUE(libre.Send("release"));
        EXPECT_EQ(EventsUntil("in 0 0"), (Lines{"in 0 0"}));
    }
    // We present: libre, the floor client, hears FLOOR-STATUS at once.
    void WePresent(BfcpPeerProcess& libre) {
        const std::size_t before = libre.Lines().size();
        OnLoop([&] { EXPECT_TRUE(Manager()->StartPresentation()); });
        EXPECT_EQ(EventsUntil("out 3 0"), (Lines{"out 2 0", "out 3 0"}));
        ASSERT_NE(libre.WaitFor("recv", {"prim=8", "conf=1", "user=2"}, before), npos)
            << libre.Transcript();
    }
    void HangUp(zor::sip::test::SippPeer& sipp, BfcpPeerProcess& libre) {
        OnLoop([&] { m_call->Hangup(); });
        EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Failure();
        ASSERT_TRUE(CallIs(zor::sip::FINISHED));
        OnLoop([&] { m_call->RemoveHandler(&m_presentations); });
        libre.Finish();
    }
};

// SIPp offers TCP BFCP as the active side of a new connection: we answer
// passive on a TCP port of ours, libre connects there, and the floor moves
// both ways as over UDP.
TEST_F(EndpointCallPresentationMoreRealPeer, BfcpOverTcpFloorGrantAndRelease) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    // libre connects from the address and port of SIPp's BFCP line.
    BfcpPeerOptions options = LibreClient("tcp");
    options.port = FreeTcpPort(zor::net::test::IsolatedVeth::kPeerAddress);
    ASSERT_NE(options.port, 0);
    BfcpPeerProcess libre(options);
    ASSERT_TRUE(libre.Started());
    ASSERT_NE(libre.WaitFor("ready", {"transport=tcp"}), npos) << libre.Transcript();

    const std::string bfcp = "m=application " + std::to_string(options.port) +
                             " TCP/BFCP *\na=setup:active\na=connection:new\na=floorctrl:c-s\n";
    auto sipp = CalledBy("tcp-bfcp", CalledWith(PresentationSdp("sendrecv", bfcp), ""));
    ASSERT_TRUE(sipp->Started()) << sipp->Failure();
    ASSERT_TRUE(CallIs(zor::sip::ESTABLISHED)) << Log();

    const auto answers = ReceivedBodies("SIP/2.0 200");
    ASSERT_FALSE(answers.empty()) << Log();
    const std::uint16_t ourPort = OurBfcpPort();
    ASSERT_NE(ourPort, 0);
    const std::string section = MediaSection(answers.front(), "application");
    std::printf("our BFCP answer:\n%s\n", section.c_str());
    EXPECT_EQ(section.rfind("m=application " + std::to_string(ourPort) + " TCP/BFCP ", 0), 0u)
        << section;
    const Lines attributes = Attributes(section);
    for (const char* line : {"a=setup:passive", "a=connection:new", "a=floorctrl:s-only",
                             "a=confid:1", "a=userid:2", "a=floorid:1 m-stream:3"}) {
        EXPECT_TRUE(HasLine(attributes, line)) << line << "\n" << section;
    }
    OnLoop([&] {
        ASSERT_NE(m_call->GetPresentationMediaControl(), nullptr);
        EXPECT_EQ(presentation::to_string(m_call->GetPresentationMediaControl()->GetType()),
                  std::string("BFCP"));
    });
    m_presentations.Take();

    ASSERT_TRUE(libre.Send("connect " + std::string(zor::net::test::IsolatedVeth::kAddress) + ":" +
                           std::to_string(ourPort)));
    ASSERT_NE(libre.WaitFor("tcp-connected", {}), npos) << libre.Transcript();
    // Our HELLO, held until libre connected, comes first.
    ASSERT_NE(libre.WaitFor("recv", {"prim=11", "conf=1", "user=2"}), npos) << libre.Transcript();
    LibrePresents(libre);
    WePresent(libre);
    OnLoop([&] { EXPECT_TRUE(Manager()->StopPresentation()); });
    EXPECT_EQ(EventsUntil("out 0 0"), (Lines{"out 1 0", "out 0 0"}));
    HangUp(*sipp, libre);
}

// While we present, a hold first stops the presentation (libre hears the
// floor released) and only then sends the sendonly re-INVITE; a floor
// request while held is refused. After the resume the presentation stays
// stopped, and both sides can present again.
TEST_F(EndpointCallPresentationMoreRealPeer, HoldWhilePresentingStopsItFirst) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    BfcpPeerProcess libre(LibreClient("udp"));
    ASSERT_TRUE(libre.Started());
    const std::uint16_t librePort = libre.Port();
    ASSERT_NE(librePort, 0) << libre.Transcript();

    const std::string bfcp = UdpBfcpClient(librePort);
    auto sipp = CalledBy(
        "hold-presenting",
        CalledWith(PresentationSdp("sendrecv", bfcp),
                   PeerWaitsFor("INVITE") + PeerAnswers("200 OK", PresentationSdp("recvonly", bfcp, 2)) +
                       PeerWaitsFor("ACK") + PeerWaitsFor("INVITE") +
                       PeerAnswers("200 OK", PresentationSdp("sendrecv", bfcp, 3)) + PeerWaitsFor("ACK")));
    ASSERT_TRUE(sipp->Started()) << sipp->Failure();
    ASSERT_TRUE(CallIs(zor::sip::ESTABLISHED)) << Log();
    const std::uint16_t ourPort = OurBfcpPort();
    ASSERT_NE(ourPort, 0);
    ASSERT_TRUE(libre.Send("remote " + std::string(zor::net::test::IsolatedVeth::kAddress) + ":" +
                           std::to_string(ourPort)));
    m_presentations.Take();
    WePresent(libre);

    // The hold waits for the presentation to stop.
    const std::size_t beforeHold = libre.Lines().size();
    EXPECT_TRUE(OnLoop([&] { return m_call->Hold(zor::sip::MODE_OFFERING); }));
    EXPECT_EQ(EventsUntil("out 0 0"), (Lines{"out 1 0", "out 0 0"}));
    ASSERT_TRUE(WaitFor([&] { return OnLoop([&] { return m_call->IsLocalHeld(); }); }, 20s))
        << Log();
    const std::size_t released = libre.WaitFor("recv", {"prim=8"}, beforeHold);
    ASSERT_NE(released, npos) << libre.Transcript();
    std::printf("libre while we stop: %s\n", libre.Line(released).c_str());
    const auto offers = ReceivedBodies("INVITE ");
    ASSERT_EQ(offers.size(), 1u) << Log();
    std::printf("our hold re-INVITE:\n%s\n", offers[0].c_str());
    EXPECT_TRUE(HasLine(Attributes(MediaSection(offers[0], "audio")), "a=sendonly")) << offers[0];
    OnLoop([&] { EXPECT_EQ(Manager()->GetOutgoingPresentationState(), KDPS_INACTIVE); });

    // A floor request while we are held is refused.
    const std::size_t beforeRequest = libre.Lines().size();
    ASSERT_TRUE(libre.Send("request"));
    const std::size_t refused = libre.WaitFor("recv", {"prim=4"}, beforeRequest);
    ASSERT_NE(refused, npos) << libre.Transcript();
    EXPECT_NE(BfcpPeerProcess::Field(libre.Line(refused), "attrs").value_or("").find("{5m=4/0"),
              std::string::npos)
        << libre.Line(refused);
    OnLoop([&] { EXPECT_EQ(Manager()->GetIncomingPresentationState(), KDPS_INACTIVE); });

    // Resumed: nothing presents until someone starts again.
    // The released media session control is ready again for the resume.
    OnLoop([&] {
        m_handler->SetState(HardwareHandler::State::HardwareInitializing);
        EXPECT_TRUE(m_call->Resume());
        m_handler->SetState(HardwareHandler::State::MediaActive);
    });
    ASSERT_TRUE(WaitFor(
        [&] {
            return ReceivedBodies("ACK ").size() >= 2 &&
                   OnLoop([&] { return m_call->GetMode() == zor::sip::KDCallMode_Active; });
        },
        20s))
        << Log();
    OnLoop([&] {
        EXPECT_EQ(Manager()->GetOutgoingPresentationState(), KDPS_INACTIVE);
        EXPECT_EQ(Manager()->GetIncomingPresentationState(), KDPS_INACTIVE);
    });
    const auto resumed = ReceivedBodies("INVITE ");
    ASSERT_EQ(resumed.size(), 2u) << Log();
    // Both ways again: no direction line, or sendrecv.
    const Lines audio = Attributes(MediaSection(resumed[1], "audio"));
    EXPECT_FALSE(HasLine(audio, "a=sendonly") || HasLine(audio, "a=inactive")) << resumed[1];
    EXPECT_TRUE(m_presentations.Take().empty());
    LibrePresents(libre);
    WePresent(libre);
    HangUp(*sipp, libre);
}

}  // namespace
}  // namespace endpoint::test
