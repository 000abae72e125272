// Presentation in a real call against SIPp, with the libre BFCP peer
// speaking BFCP on the port of the SDP, in a network namespace of the
// test's own. SIPp's offer of audio, video, slides and UDP BFCP is answered
// with the floor roles settled, and the floor requests, grants and releases
// of both sides move the call's presentation states; an answer that takes
// our BFCP line brings the re-INVITE that adds the presentation line.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BfcpPeerProcess.h"
#include "EndpointCallPresentationRealPeerFixture.h"
#include "presentation/PresentationMediaControl.h"
#include "presentation/SipDualTokenMessages.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::BfcpPeerOptions;
using zor::mediaengine::test::BfcpPeerProcess;
using Lines = std::vector<std::string>;
constexpr std::size_t npos = BfcpPeerProcess::npos;

const char* const kVideo = kPresentationVideo;

// SIPp's offer, its BFCP line on `bfcpPort` with `floor` attributes.
std::string Offer(std::uint16_t bfcpPort, const std::string& floor) {
    return std::string("v=0\no=- 1 1 IN IP4 198.18.0.2\ns=-\nc=IN IP4 198.18.0.2\nt=0 0\n") +
           "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n" +
           "m=video 6002 RTP/AVP 96\n" + kVideo + "a=sendrecv\n" + "m=video 6004 RTP/AVP 96\n" +
           kVideo + "a=content:slides\na=label:3\na=sendrecv\n" + "m=application " +
           std::to_string(bfcpPort) + " UDP/BFCP *\n" + floor;
}

class EndpointCallPresentationRealPeer : public PresentationRealPeerFixture {
protected:
    // Our BFCP stream's local port.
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
};

// One row per floor role the peer declares: what we answer, then each
// side's presentation through the floor.
TEST_F(EndpointCallPresentationRealPeer, FloorRolesAndPresentationBothWays) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    struct Row {
        const char* name;
        std::string floor;  // the a= lines of SIPp's BFCP description
        std::string libreRole;
        std::uint32_t conference;
        std::uint16_t user;
        std::uint16_t floorId;
        Lines ours;     // a= lines our answer's BFCP description holds
        Lines notOurs;  // and those it must not hold
    };
    const Row rows[] = {
        {"peer c-s: we serve floor 1",
         "a=floorctrl:c-s\n",
         "client",
         1,
         2,
         1,
         {"a=floorctrl:s-only", "a=confid:1", "a=userid:2", "a=floorid:1 m-stream:3"},
         {}},
        {"peer s-only with its identifiers: we are a client on floor 5",
         "a=floorctrl:s-only\na=confid:4321\na=userid:7\na=floorid:5 m-stream:3\n",
         "server",
         4321,
         7,
         5,
         {"a=floorctrl:c-only", "a=floorid:5 m-stream:3"},
         {"a=confid:4321", "a=confid:1", "a=userid:2"}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BfcpPeerOptions options;
        options.role = row.libreRole;
        options.address = zor::net::test::IsolatedVeth::kPeerAddress;
        options.conference = row.conference;
        options.user = row.user;
        options.floor = row.floorId;
        options.timeoutSeconds = 90;
        BfcpPeerProcess libre(options);
        ASSERT_TRUE(libre.Started());
        const std::uint16_t librePort = libre.Port();
        ASSERT_NE(librePort, 0) << libre.Transcript();

        const std::string name = "presentation-" + std::to_string(n++);
        auto sipp = CalledBy(name, PeerInvites(Offer(librePort, row.floor)) +
                                       "  <recv response=\"100\" optional=\"true\"/>\n"
                                       "  <recv response=\"180\" optional=\"true\"/>\n"
                                       "  <recv response=\"200\" rrs=\"true\"/>\n" +
                                       zor::sip::test::InDialog("ACK", 1) + PeerWaitsFor("BYE") +
                                       PeerAnswers("200 OK"));
        ASSERT_TRUE(sipp->Started()) << sipp->Failure();
        ASSERT_TRUE(CallIs(zor::sip::ESTABLISHED)) << Log();

        // Our answer: the slides line taken, the floor roles settled.
        const auto answers = ReceivedBodies("SIP/2.0 200");
        ASSERT_FALSE(answers.empty()) << Log();
        std::printf("our answer:\n%s\n", answers.front().c_str());
        const std::string slides = MediaSection(answers.front(), "video", 1);
        ASSERT_FALSE(slides.empty()) << answers.front();
        EXPECT_EQ(slides.rfind("m=video 0 ", 0), std::string::npos) << slides;
        // Nothing is sent or received on it until a floor is granted.
        EXPECT_TRUE(HasLine(Attributes(slides), "a=inactive")) << slides;
        EXPECT_TRUE(HasLine(Attributes(slides), "a=content:slides")) << slides;
        const Lines bfcp = Attributes(MediaSection(answers.front(), "application"));
        for (const auto& line : row.ours) {
            EXPECT_TRUE(HasLine(bfcp, line)) << line;
        }
        for (const auto& line : row.notOurs) {
            EXPECT_FALSE(HasLine(bfcp, line)) << line;
        }
        const std::uint16_t ourPort = OurBfcpPort();
        ASSERT_NE(ourPort, 0);
        const auto manager = Manager();
        ASSERT_NE(manager, nullptr);
        OnLoop([&] {
            ASSERT_NE(m_call->GetPresentationMediaControl(), nullptr);
            EXPECT_EQ(presentation::to_string(m_call->GetPresentationMediaControl()->GetType()),
                      std::string("BFCP"));
        });
        m_presentations.Take();

        const bool weServe = row.libreRole == "client";
        if (weServe) {
            // libre asks for the floor; we grant it and then see its release.
            ASSERT_TRUE(libre.Send("remote " + std::string(zor::net::test::IsolatedVeth::kAddress) +
                                   ":" + std::to_string(ourPort)));
            ASSERT_TRUE(libre.Send("hello"));
            ASSERT_NE(libre.WaitFor("txn", {"prim=11", "result=ok", "reply=12"}), npos)
                << libre.Transcript();
            ASSERT_TRUE(libre.Send("request"));
            const std::size_t granted = libre.WaitFor("recv", {"prim=4"});
            ASSERT_NE(granted, npos) << libre.Transcript();
            EXPECT_NE(
                BfcpPeerProcess::Field(libre.Line(granted), "attrs").value_or("").find("{5m=3/0"),
                std::string::npos)
                << libre.Line(granted);
            EXPECT_EQ(EventsUntil("in 3 0"), (Lines{"in 2 0", "in 3 0"}));
            ASSERT_TRUE(libre.Send("release"));
            EXPECT_EQ(EventsUntil("in 0 0"), (Lines{"in 0 0"}));

            // Ours: FLOOR-STATUS granted to libre at once, then released.
            const std::size_t before = libre.Lines().size();
            OnLoop([&] { EXPECT_TRUE(manager->StartPresentation()); });
            EXPECT_EQ(EventsUntil("out 3 0"), (Lines{"out 2 0", "out 3 0"}));
            ASSERT_NE(libre.WaitFor("recv", {"prim=8"}, before), npos) << libre.Transcript();
            OnLoop([&] { EXPECT_TRUE(manager->StopPresentation()); });
            EXPECT_EQ(EventsUntil("out 0 0"), (Lines{"out 1 0", "out 0 0"}));
        } else {
            // We ask libre's server for the floor, which grants it.
            ASSERT_NE(libre.WaitFor("recv", {"prim=11", "conf=4321", "user=7"}), npos)
                << libre.Transcript();
            OnLoop([&] { EXPECT_TRUE(manager->StartPresentation()); });
            ASSERT_NE(libre.WaitFor("assigned", {"frid=1"}), npos) << libre.Transcript();
            EXPECT_EQ(EventsUntil("out 2 0"), (Lines{"out 2 0"}));
            ASSERT_TRUE(libre.Send("grant"));
            EXPECT_EQ(EventsUntil("out 3 0"), (Lines{"out 3 0"}));
            const std::size_t before = libre.Lines().size();
            OnLoop([&] { EXPECT_TRUE(manager->StopPresentation()); });
            ASSERT_NE(libre.WaitFor("recv", {"prim=2"}, before), npos) << libre.Transcript();
            EXPECT_EQ(EventsUntil("out 0 0"), (Lines{"out 1 0", "out 0 0"}));

            // libre's server hands the floor to another participant.
            ASSERT_TRUE(libre.Send("status granted 7"));
            EXPECT_EQ(EventsUntil("in 3 0"), (Lines{"in 2 0", "in 3 0"}));
            ASSERT_TRUE(libre.Send("status released 7"));
            EXPECT_EQ(EventsUntil("in 0 0"), (Lines{"in 0 0"}));
        }
        OnLoop([&] {
            EXPECT_EQ(manager->GetOutgoingPresentationState(), KDPS_INACTIVE);
            EXPECT_EQ(manager->GetIncomingPresentationState(), KDPS_INACTIVE);
            m_call->Hangup();
        });
        EXPECT_EQ(sipp->Wait(20s), 0) << sipp->Failure();
        ASSERT_TRUE(CallIs(zor::sip::FINISHED));
        OnLoop([&] {
            m_call->RemoveHandler(&m_presentations);
            m_call.reset();
        });
        libre.Finish();
    }
}

// Our INVITE offers BFCP without a presentation line; SIPp answers as a
// floor control client. Once the INVITE succeeded the call re-INVITEs to
// bring the presentation line in, and presents on floor 1.
TEST_F(EndpointCallPresentationRealPeer, AnsweredBfcpBringsThePresentationReinvite) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    BfcpPeerOptions options;
    options.role = "client";
    options.address = zor::net::test::IsolatedVeth::kPeerAddress;
    options.user = 2;
    options.timeoutSeconds = 90;
    BfcpPeerProcess libre(options);
    ASSERT_TRUE(libre.Started());
    const std::uint16_t librePort = libre.Port();
    ASSERT_NE(librePort, 0) << libre.Transcript();

    const std::string head =
        "v=0\no=- 1 1 IN IP4 198.18.0.2\ns=-\nc=IN IP4 198.18.0.2\nt=0 0\n"
        "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n"
        "m=video 6002 RTP/AVP 96\n" +
        std::string(kVideo) + "a=sendrecv\n";
    const std::string bfcp =
        "m=application " + std::to_string(librePort) + " UDP/BFCP *\na=floorctrl:c-s\n";
    // Our FECC and text lines refused; then the presentation line taken.
    const std::string first = head + bfcp + "m=application 0 RTP/AVP 98\nm=text 0 RTP/AVP 98\n";
    const std::string second =
        first + "m=video 6004 RTP/AVP 96\n" + kVideo + "a=content:slides\na=label:3\na=sendrecv\n";
    auto sipp =
        Calling("reinvite", PeerWaitsFor("INVITE") + PeerAccepts(first) + PeerWaitsFor("ACK") +
                                PeerWaitsFor("INVITE") + PeerAnswers("200 OK", second) +
                                PeerWaitsFor("ACK") + PeerWaitsFor("BYE") + PeerAnswers("200 OK"));
    ASSERT_TRUE(sipp->Started()) << sipp->Failure();
    ASSERT_TRUE(WaitFor(
        [&] {
            return ReceivedBodies("ACK ").size() >= 2 &&
                   m_call->GetState() == zor::sip::ESTABLISHED;
        },
        20s))
        << Log();
    const auto offers = ReceivedBodies("INVITE ");
    ASSERT_EQ(offers.size(), 2u) << Log();
    std::printf("our re-INVITE:\n%s\n", offers[1].c_str());
    // The first offer: BFCP as c-s, no presentation line.
    EXPECT_TRUE(HasLine(Attributes(MediaSection(offers[0], "application")), "a=floorctrl:c-s"));
    EXPECT_TRUE(MediaSection(offers[0], "video", 1).empty()) << offers[0];
    // The re-INVITE: the roles settled, and the presentation line added
    // after the others, offered both ways.
    const Lines floor = Attributes(MediaSection(offers[1], "application"));
    for (const char* line :
         {"a=floorctrl:s-only", "a=confid:1", "a=userid:2", "a=floorid:1 m-stream:3"}) {
        EXPECT_TRUE(HasLine(floor, line)) << line;
    }
    const std::string slides = MediaSection(offers[1], "video", 1);
    ASSERT_FALSE(slides.empty()) << offers[1];
    EXPECT_EQ(slides.rfind("m=video 0 ", 0), std::string::npos) << slides;
    EXPECT_TRUE(MediaSection(slides, "", 1).empty());
    for (const char* line : {"a=content:slides", "a=label:3"}) {
        EXPECT_TRUE(HasLine(Attributes(slides), line)) << line << "\n" << slides;
    }
    EXPECT_FALSE(HasLine(Attributes(slides), "a=inactive")) << slides;

    // We present on floor 1: libre, the floor client, is told at once.
    const std::uint16_t ourPort = OurBfcpPort();
    ASSERT_NE(ourPort, 0);
    ASSERT_TRUE(libre.Send("remote " + std::string(zor::net::test::IsolatedVeth::kAddress) + ":" +
                           std::to_string(ourPort)));
    const auto manager = Manager();
    ASSERT_NE(manager, nullptr);
    OnLoop([&] {
        ASSERT_NE(m_call->GetPresentationMediaControl(), nullptr);
        m_presentations.Take();
        EXPECT_TRUE(manager->StartPresentation());
    });
    EXPECT_EQ(EventsUntil("out 3 0"), (Lines{"out 2 0", "out 3 0"}));
    ASSERT_NE(libre.WaitFor("recv", {"prim=8", "conf=1", "user=2"}), npos) << libre.Transcript();
    OnLoop([&] { EXPECT_TRUE(manager->StopPresentation()); });
    EXPECT_EQ(EventsUntil("out 0 0"), (Lines{"out 1 0", "out 0 0"}));
    OnLoop([&] { m_call->Hangup(); });
    EXPECT_EQ(sipp->Wait(20s), 0) << sipp->Failure();
    ASSERT_TRUE(CallIs(zor::sip::FINISHED));
    libre.Finish();
}

// SIP dual video with a token peer: SIPp asks for the presentation token
// in an INFO, we grant it in one of ours, and its ownership makes the
// incoming presentation active; no BFCP is involved.
TEST_F(EndpointCallPresentationRealPeer, SipDualVideoTokenInfos) {
    using presentation::TokenMessage;
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    OnLoop([&] { m_ep->tollanDualVideo = true; });
    const std::string token = "Content-Type: application/presentation_token_control+xml\n";
    const std::string sdp =
        "v=0\no=- 1 1 IN IP4 198.18.0.2\ns=-\nc=IN IP4 198.18.0.2\nt=0 0\n"
        "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n"
        "m=video 6002 RTP/AVP 96\n" +
        std::string(kVideo) + "a=sendrecv\nm=video 6004 RTP/AVP 96\n" + kVideo +
        "a=content:slides\na=label:3\na=sendrecv\n";
    auto sipp = CalledBy(
        "token",
        PeerInvites(sdp,
                    "Accept: application/sdp, "
                    "application/presentation_token_control+xml;m=video\n") +
            "  <recv response=\"100\" optional=\"true\"/>\n"
            "  <recv response=\"180\" optional=\"true\"/>\n"
            "  <recv response=\"200\" rrs=\"true\"/>\n" +
            zor::sip::test::InDialog("ACK", 1) +
            zor::sip::test::InDialog("INFO", 2, token,
                                     std::string(presentation::token_body(TokenMessage::Request))) +
            "  <recv response=\"200\"/>\n" + PeerWaitsFor("INFO") + PeerAnswers("200 OK") +
            zor::sip::test::InDialog("INFO", 3, token,
                                     std::string(presentation::token_body(TokenMessage::Owner))) +
            "  <recv response=\"200\"/>\n" + PeerWaitsFor("BYE") + PeerAnswers("200 OK"));
    ASSERT_TRUE(sipp->Started()) << sipp->Failure();
    ASSERT_TRUE(CallIs(zor::sip::ESTABLISHED)) << Log();
    EXPECT_EQ(EventsUntil("in 3 0"), (Lines{"in 2 0", "in 3 0"})) << Log();
    OnLoop([&] {
        ASSERT_NE(m_call->GetPresentationMediaControl(), nullptr);
        EXPECT_EQ(presentation::to_string(m_call->GetPresentationMediaControl()->GetType()),
                  std::string("SIP_DUAL"));
        EXPECT_EQ(m_call->GetPresentationManager()->GetIncomingPresentationState(), KDPS_ACTIVE);
    });
    const auto infos = ReceivedBodies("INFO ");
    ASSERT_EQ(infos.size(), 1u) << Log();
    std::string grant = infos[0];
    while (!grant.empty() && (grant.back() == '\n' || grant.back() == '\r')) {
        grant.pop_back();  // the trace's line end
    }
    EXPECT_EQ(grant, std::string(presentation::token_body(TokenMessage::Grant)));
    OnLoop([&] { m_call->Hangup(); });
    EXPECT_EQ(sipp->Wait(20s), 0) << sipp->Failure();
}

}  // namespace
}  // namespace endpoint::test
