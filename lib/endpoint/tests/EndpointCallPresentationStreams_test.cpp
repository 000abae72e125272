// The presentation streams of an endpoint call: which presentation stream
// kind the call makes; presentation and BFCP streams with their sockets in a
// network namespace, placed after the call's other streams; the BFCP floor
// roles settled from the peer's a=floorctrl; the RDP identifiers and channel
// switch; whether a re-INVITE brings presentation in; the BFCP numbering of
// the networking settings reaching the BFCP control.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CallFakes.h"
#include "EndpointCallMediaTestSupport.h"
#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/SessionTranslator.h"
#include "presentation/BfcpPresentationMediaControl.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/DualVideoPresentationStream.h"
#include "zor/endpoint/RdpPresentationVideoStream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/TollanPresentationVideoStream.h"
#include "zor/endpoint/WebRTCPresentationVideoStream.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SdpFloorControlAttributes.h"
#include "zor/sip/SdpTransportAttributes.h"

namespace endpoint::test {
namespace {

using Strings = std::vector<std::string>;
using Kind = EndpointCall::KDPresentationStreamType;
using Role = BfcpApplicationStream::FloorControlRole;

// Logger that the captures below listen on. They compare message texts on it, so each expected
// text in this file has to match what the call writes there.
constexpr char kCallLog[] = "endpoint.call.#desk";

// Puts the media lines under a fixed session header. `media` must hold whole lines ending in CRLF,
// since nothing is added between or after them. The caller owns the result. Callers check it for
// null or, as in the RDP tests, pass it straight on.
std::unique_ptr<zor::sip::SdpSession> Sdp(const std::string& media) {
    const std::string text =
        "v=0\r\no=bob 1 1 IN IP4 192.0.2.2\r\ns=-\r\nc=IN IP4 192.0.2.2\r\nt=0 0\r\n" + media;
    return std::unique_ptr<zor::sip::SdpSession>(zor::sip::SdpSession::Scan(text));
}

// The same host as in the header of Sdp() and the same port as the accepted BFCP lines of the
// floor table, so a stream given this address by hand looks like one that read it from the peer.
zor::net::inet_address PeerAddress() {
    return zor::net::inet_address::from_string("192.0.2.2:5070");
}

// A BFCP stream without sockets at `channel`.
std::shared_ptr<BfcpApplicationStream> BareBfcp(int channel) {
    auto stream =
        std::make_shared<BfcpApplicationStream>(StreamTransportChannels::nothing(), "UDP/BFCP");
    // The position is given by hand because the tests using this stream never call
    // AssignChannelNumbers(). For the stream kind test, 0 or 1 here is what changes the result.
    stream->SetChannelNumber(channel);
    return stream;
}

// A disabled stream of the given kind that still holds a position in the session. StreamTable()
// prints such a stream with a leading minus, as in "-secondary video 0 0".
std::shared_ptr<DisabledStream> Placeholder(zor::medialib::MediaStreamType kind, int channel) {
    auto stream = std::make_shared<DisabledStream>(kind, 0);
    stream->SetChannelNumber(channel);
    return stream;
}

// Matches a whole message, not a part of one, so a changed word or full stop in a logged text
// makes this return false.
bool Has(const Strings& messages, const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

using PresentationStreamsTest = CallMediaTest;

// No network namespace is needed here: the BFCP streams put into the sessions have no sockets. The
// test covers the choice of kind, then the peer's offer as its source when no session exists, and
// then the BFCP line lookup that works on plain SDP.
TEST_F(PresentationStreamsTest, StreamKindFromTheCallAndThePeer) {
    // What the call's session holds before the question is asked. NoSession leaves the call
    // without a session, which differs from an empty one. The placeholder has the BFCP kind and
    // position 1 but is disabled.
    enum Setup { NoSession, BfcpAt1, BfcpAt0, BfcpPlaceholderAt1 };
    struct Case {
        const char* name;
        SIPSubType subType;
        Setup setup;
        // These two flags are passed on to GetPresentationStreamType(). The next one is the
        // expected answer of the separate dual video query, not an input.
        bool answering;
        bool remoteControl;
        bool dualVideo;
        Kind kind;
    };
    // RDP and WebRTC calls get their kind from the sub type. When answering, the control line
    // decides: with it the kind is Tollan although the dual video query says true, without it dual
    // video although the query says false. When offering, the query decides: BFCP at 1 gives true
    // and dual video, while BFCP at 0 or a placeholder at 1 gives false and Tollan.
    const Case cases[] = {
        {"RDP", zor::sip::SIP_RDP, NoSession, true, true, false, EndpointCall::KDPST_RDP},
        {"WebRTC presentation", zor::sip::SIP_WEBRTC_PRESENATION, NoSession, false, false, false,
         EndpointCall::KDPST_WEBRTC},
        {"answer to a control line", zor::sip::SIP_STANDARD, BfcpAt1, true, true, true,
         EndpointCall::KDPST_TOLLAN},
        {"answer without a control line", zor::sip::SIP_STANDARD, NoSession, true, false, false,
         EndpointCall::KDPST_DUAL_VIDEO},
        {"offer, H.323", zor::sip::SIP_H323, NoSession, false, false, true,
         EndpointCall::KDPST_DUAL_VIDEO},
        {"offer, BFCP placed at 1", zor::sip::SIP_STANDARD, BfcpAt1, false, false, true,
         EndpointCall::KDPST_DUAL_VIDEO},
        {"offer, BFCP only at 0", zor::sip::SIP_STANDARD, BfcpAt0, false, false, false,
         EndpointCall::KDPST_TOLLAN},
        {"offer, BFCP placeholder at 1", zor::sip::SIP_STANDARD, BfcpPlaceholderAt1, false, false,
         false, EndpointCall::KDPST_TOLLAN},
        {"offer, no session and no dialog", zor::sip::SIP_STANDARD, NoSession, false, false, false,
         EndpointCall::KDPST_TOLLAN},
    };
    // Runs on into the loop over the offers, so the nine calls here are kind-0 to kind-8 and the
    // three incoming ones offer-9 to offer-11.
    int n = 0;
    for (const Case& c : cases) {
        // This trace belongs to the test's thread. The checks inside OnLoop run on the loop
        // thread, which is why they add the row's name themselves.
        SCOPED_TRACE(c.name);
        auto call = Outgoing("kind-" + std::to_string(n++), c.subType);
        OnLoop([&] {
            if (c.setup != NoSession) {
                auto session = std::make_shared<Session>();
                // The cast gives both branches of the conditional one common pointer type, as a
                // disabled stream and a BFCP stream are unrelated to the compiler here.
                session->AddStream(
                    c.setup == BfcpPlaceholderAt1
                        ? std::shared_ptr<Stream>(Placeholder(zor::medialib::MEDIA_STREAM_BFCP, 1))
                        : BareBfcp(c.setup == BfcpAt1 ? 1 : 0));
                call->SetMediaSession(session);
            }
            EXPECT_EQ(call->isSIPDualVideoPresentationEnabledForRemoteEndpoint(), c.dualVideo)
                << c.name;
            EXPECT_EQ(call->GetPresentationStreamType(c.answering, c.remoteControl), c.kind)
                << c.name;
            call->SetMediaSession(nullptr);
        });
    }

    // Without a session the peer's offer decides.
    const std::pair<const char*, bool> offers[] = {
        {"m=audio 4000 RTP/AVP 0\r\nm=application 4002 UDP/BFCP *\r\na=floorctrl:c-s\r\n", true},
        {"m=audio 4000 RTP/AVP 0\r\nm=application 0 UDP/BFCP *\r\n", false},
        {"m=audio 4000 RTP/AVP 0\r\n", false},
    };
    // A BFCP line with a port counts as support for dual video. The same line with port 0 is a
    // refused one and counts like no line at all.
    for (const auto& [media, dualVideo] : offers) {
        auto call = Incoming("offer-" + std::to_string(n++),
                             "v=0\r\no=bob 1 1 IN IP4 192.0.2.2\r\ns=-\r\nc=IN IP4 "
                             "192.0.2.2\r\nt=0 0\r\n" +
                                 std::string(media));
        ASSERT_NE(call, nullptr);
        OnLoop([&] {
            // Makes sure that the result below comes from the offer: with a session in place its
            // streams would be looked at instead.
            EXPECT_FALSE(call->HasMediaSession());
            EXPECT_EQ(call->isSIPDualVideoPresentationEnabledForRemoteEndpoint(), dualVideo)
                << media;
            call->Hangup();
        });
    }
    FinishTransactions();

    struct Line {
        const char* media;
        bool present;
    };
    // The transport before "/BFCP" makes no difference, while port 0 or another profile on an
    // application line gives false. The last row has audio first, so the lookup must go on past a
    // line that does not match.
    const Line lines[] = {
        {"m=application 5070 UDP/BFCP *\r\n", true},
        {"m=application 5070 TCP/BFCP *\r\n", true},
        {"m=application 5070 TCP/TLS/BFCP *\r\n", true},
        {"m=application 0 UDP/BFCP *\r\n", false},
        {"m=application 5070 RTP/AVP 100\r\n", false},
        {"m=audio 5070 RTP/AVP 0\r\nm=application 5072 UDP/BFCP *\r\n", true},
    };
    for (const Line& line : lines) {
        const auto sdp = Sdp(line.media);
        ASSERT_NE(sdp, nullptr) << line.media;
        EXPECT_EQ(EndpointCall::is_BFCP_channel_present(sdp.get()), line.present) << line.media;
    }
    // Callers may ask without having an SDP; null reads as no BFCP line.
    EXPECT_FALSE(EndpointCall::is_BFCP_channel_present(nullptr));
}

// Presentation streams of each kind after the call's four streams: the
// rate is the data share of the receive bandwidth, the stream takes the
// next position and its own sockets, and the offer names its port.
TEST_F(PresentationStreamsTest, PresentationStreamTakesTheNextPositionWithItsSockets) {
    // The streams made from here on open real sockets, and the test compares their ports, so it
    // runs in a network namespace of its own.
    VELMORA_NET_ISOLATED();
    struct Case {
        const char* name;
        Kind kind;
        // Becomes the call's current receive bandwidth, from which the presentation rate is worked
        // out. The sending side plays no part in this table.
        unsigned receiveKbps;
        bool favorPrimaryVideo;
        bool created;
        // Expected m_PresentationRate in whole kbit/s, rounded down: 1285333 bit/s gives 1285 and
        // 642666 gives 642. It is checked for the refused rows too. The unknown kind still shows
        // 1285, so the rate is set before the kind is found to be unusable.
        unsigned rateKbps;
        // Looked at only where the created stream is a DualVideoPresentationStream; for other rows
        // the value has no effect.
        bool paused;
    };
    // 2000 kbit/s less 72000 bit/s for audio and video leaves 1928000 bit/s:
    // two thirds (1285333) or, favouring the main video, one third (642666).
    // 300 kbit/s leaves 152000 bit/s, under the 220000 floor.
    const Case cases[] = {
        {"dual video", EndpointCall::KDPST_DUAL_VIDEO, 2000, false, true, 1285, true},
        {"dual video, main video favoured", EndpointCall::KDPST_DUAL_VIDEO, 2000, true, true, 642,
         true},
        {"dual video, nothing held back", EndpointCall::KDPST_DUAL_VIDEO_UNPAUSED, 2000, false,
         true, 1285, false},
        {"Tollan", EndpointCall::KDPST_TOLLAN, 2000, false, true, 1285, true},
        {"dual video, too little bandwidth", EndpointCall::KDPST_DUAL_VIDEO, 300, false, false, 0,
         false},
        {"Tollan, too little bandwidth", EndpointCall::KDPST_TOLLAN, 300, false, false, 0, false},
        {"WebRTC, too little bandwidth", EndpointCall::KDPST_WEBRTC, 300, false, true, 0, false},
        {"unknown kind", static_cast<Kind>(7), 2000, false, false, 1285, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row, so an error logged for one kind cannot be taken for that of
        // the next. At this priority a successful row must log nothing.
        zor::net::test::LogCapture log(kCallLog, zor::log::Priority::Error);
        // The settings object is shared by all rows. It is written every time, false included, so
        // that the row favouring the main video does not change the rate of those after it.
        OnLoop([&] { parts->networking->favorPrimaryVideo = c.favorPrimaryVideo; });
        auto call = Outgoing("presentation-" + std::to_string(n++));
        OnLoop([&] {
            // Builds the session with audio, video, FECC and text that the presentation stream is
            // added to. A failed ASSERT in this lambda leaves only the lambda, and the loop goes
            // on with the next row.
            ASSERT_TRUE(call->prepareActiveState(zor::sip::PointCall::PASR_INVITE, false))
                << c.name;
            const auto session = call->getMediaSession();
            // Numbers the four existing streams 0 to 3 first, so that the later numbering has just
            // the new stream left to place.
            session->AssignChannelNumbers();
            // Has to be set before the stream is created, because creation reads it to share out
            // the bandwidth.
            call->GetBandwidthInfo().m_CurrentReceive = c.receiveKbps;
            const auto stream = call->createPresentationVideoStream(zor::net::ITT_UDP, c.kind,
                                                                    false, nullptr, false);
            EXPECT_EQ(call->GetBandwidthInfo().m_PresentationRate, c.rateKbps) << c.name;
            ASSERT_EQ(stream != nullptr, c.created) << c.name;
            if (!c.created) {
                // A refusal for lack of bandwidth is logged with this text. The unknown kind got
                // its rate and fails later for another reason, so there the message must be
                // absent.
                EXPECT_EQ(Has(log.Messages(),
                              "createPresentationVideoStream failed due to allocate bitrate for "
                              "presentation channel"),
                          c.kind != static_cast<Kind>(7))
                    << c.name;
                // This path leaves early, so it has to undo prepareActiveState() itself, just as
                // the end of the lambda does for the created streams.
                call->cleanupActiveState();
                return;
            }
            EXPECT_TRUE(log.Messages().empty()) << c.name;
            const auto* presentation = dynamic_cast<PresentationVideoStream*>(stream.get());
            ASSERT_NE(presentation, nullptr) << c.name;
            // Compared in both directions: the Tollan kind must give this class and no other kind
            // may. The WebRTC check works alike, so a dual video row must fail both casts.
            EXPECT_EQ(dynamic_cast<TollanPresentationVideoStream*>(stream.get()) != nullptr,
                      c.kind == EndpointCall::KDPST_TOLLAN)
                << c.name;
            EXPECT_EQ(dynamic_cast<WebRTCPresentationVideoStream*>(stream.get()) != nullptr,
                      c.kind == EndpointCall::KDPST_WEBRTC)
                << c.name;
            if (const auto* dual = dynamic_cast<DualVideoPresentationStream*>(stream.get())) {
                EXPECT_EQ(dual->IsSendingPaused(), c.paused) << c.name;
                EXPECT_EQ(dual->IsReceivingPaused(), c.paused) << c.name;
            }
            // The stream takes the rounded rate times 1000, so the first row gives 1285000 bit/s
            // and not 1285333. For WebRTC without enough bandwidth this is 0, and the stream
            // exists all the same.
            EXPECT_EQ(stream->GetPreferredBitrate(), c.rateKbps * 1000) << c.name;
            EXPECT_EQ(stream->GetLabel(), "3") << c.name;
            // Added without a position; AssignChannelNumbers() then gives it the next one after
            // the text stream, which is 4.
            call->add_stream(stream, Stream::CHANNEL_NOT_PLACED);
            session->AssignChannelNumbers();
            EXPECT_EQ(StreamTable(session.get()), (Strings{"audio 0 0", "video 0 1", "FECC 0 2",
                                                           "text 0 3", "secondary video 0 4"}))
                << c.name;
            const std::uint16_t port = stream->localRTPv4Port();
            EXPECT_NE(port, 0) << c.name;
            // A shared port would mean that the stream had reused another stream's sockets instead
            // of opening its own.
            for (const auto& other : session->GetStreams()) {
                if (other != stream) {
                    EXPECT_NE(other->localRTPv4Port(), port) << c.name;
                }
            }
            const auto offer = EndpointCall::getSDPSession(call->createActiveSession(true));
            ASSERT_NE(offer, nullptr) << c.name;
            // Must hold before index 4 is used below. The lines of the offer follow the stream
            // positions, so the line at 4 belongs to the presentation stream.
            ASSERT_EQ(offer->m_MediaChannels.size(), 5u) << c.name;
            // A Tollan peer's presentation channel is a control line.
            EXPECT_EQ(offer->m_MediaChannels[4]->m_nMediaType,
                      c.kind == EndpointCall::KDPST_TOLLAN
                          ? zor::sip::SdpMediaChannel::MEDIA_CONTROL
                          : zor::sip::SdpMediaChannel::MEDIA_VIDEO)
                << c.name;
            EXPECT_EQ(offer->m_MediaChannels[4]->m_nPort, port) << c.name;
            call->cleanupActiveState();
        });
    }
}

// Shows the state of a newly made BFCP stream, from which the floor role test below starts. A
// transport without a BFCP profile gives no stream.
TEST_F(PresentationStreamsTest, BfcpStreamByTransport) {
    VELMORA_NET_ISOLATED();
    struct Case {
        zor::net::InetTransportType transport;
        const char* profile;
    };
    const Case cases[] = {
        {zor::net::ITT_UDP, "UDP/BFCP"},
        {zor::net::ITT_TCP_PASSIVE, "TCP/BFCP"},
        {zor::net::ITT_UNKNOWN, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The row without a stream has a null profile, so it needs a text of its own for the trace
        // and the messages.
        const char* const label = c.profile != nullptr ? c.profile : "none";
        SCOPED_TRACE(label);
        auto call = Outgoing("bfcp-" + std::to_string(n++));
        OnLoop([&] {
            const auto stream = call->createBfcpStream(c.transport);
            ASSERT_EQ(stream != nullptr, c.profile != nullptr) << label;
            if (stream == nullptr) {
                return;
            }
            EXPECT_EQ(stream->GetTransport(), c.profile) << label;
            EXPECT_NE(stream->localRTPv4Port(), 0) << label;
            // Until the peer's role is known the stream offers both roles, c-s, with conference 1
            // and user 2 as its own identifiers.
            EXPECT_EQ(stream->GetFloorControlRole(), BfcpApplicationStream::C_S) << label;
            EXPECT_EQ(stream->GetRemoteFloorControlRole(), BfcpApplicationStream::ROLE_NONE)
                << label;
            EXPECT_EQ(stream->GetConferenceId(), 1u) << label;
            EXPECT_EQ(stream->GetUserId(), 2u) << label;
            // -1 means that no floor is set. A floor and its label come when the roles are
            // settled.
            EXPECT_EQ(stream->GetFloorId(), -1) << label;
            EXPECT_EQ(stream->GetFloorMediaStreamLabel(), "") << label;
        });
    }
}

// The peer's role read from its SDP settles ours; the server side
// describes the conference and user, and the floor names label "3".
TEST_F(PresentationStreamsTest, FloorRolesFromThePeersFloorctrl) {
    VELMORA_NET_ISOLATED();
    struct Case {
        const char* name;
        // Empty: the peer's SDP is not read and the peer has no role.
        std::string remote;
        // Tells the translator and the role update which side made the offer. Its opposite is used
        // when our own line is described, as we answer an offer and offer otherwise.
        bool remoteIsOffer;
        Role localBefore;
        // Expected result of OnUpdateBfcpMediaSession(). It can be true without a role having
        // changed, as in the row where the peer has no role and we stay c-s.
        bool settled;
        Role role;
        std::uint32_t confid;
        std::uint32_t userid;
        std::int32_t floorid;
        // The a=confid and a=userid of our description.
        bool describesIds;
        // What reading the peer's line gives: 6 for a refused line.
        int processed = 0;
    };
    // A peer that can be a client makes us the server, with our own 1 and 2 and floor 1. A peer
    // that is s-only makes us the client, and its 4321, 7 and 5 replace ours; what it leaves out
    // keeps the earlier value, so the floor stays -1. Its label 11 is not taken over, since the
    // expected label is "3" in each settled row.
    const Case cases[] = {
        {"peer c-s", "m=application 5070 UDP/BFCP *\r\na=floorctrl:c-s\r\n", true,
         BfcpApplicationStream::C_S, true, BfcpApplicationStream::S_ONLY, 1, 2, 1, true},
        {"peer c-only", "m=application 5070 UDP/BFCP *\r\na=floorctrl:c-only\r\n", false,
         BfcpApplicationStream::C_S, true, BfcpApplicationStream::S_ONLY, 1, 2, 1, true},
        {"peer s-only with its identifiers",
         "m=application 5070 UDP/BFCP *\r\na=floorctrl:s-only\r\na=confid:4321\r\n"
         "a=userid:7\r\na=floorid:5 m-stream:11\r\n",
         true, BfcpApplicationStream::C_S, true, BfcpApplicationStream::C_ONLY, 4321, 7, 5, false},
        {"peer s-only without a floor", "m=application 5070 UDP/BFCP *\r\na=floorctrl:s-only\r\n",
         true, BfcpApplicationStream::C_S, true, BfcpApplicationStream::C_ONLY, 1, 2, -1, false},
        {"offer without a role: a client", "m=application 5070 UDP/BFCP *\r\n", true,
         BfcpApplicationStream::C_S, true, BfcpApplicationStream::S_ONLY, 1, 2, 1, true},
        {"no peer role, we serve", "", true, BfcpApplicationStream::S_ONLY, true,
         BfcpApplicationStream::S_ONLY, 1, 2, 1, true},
        {"no peer role, we are c-s", "", true, BfcpApplicationStream::C_S, true,
         BfcpApplicationStream::C_S, 1, 2, -1, false},
        {"peer refused the line", "m=application 0 UDP/BFCP *\r\na=floorctrl:c-s\r\n", false,
         BfcpApplicationStream::C_S, false, BfcpApplicationStream::C_S, 1, 2, -1, false, 6},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zor::net::test::LogCapture log(kCallLog, zor::log::Priority::Debug);
        auto call = Outgoing("floor-" + std::to_string(n++));
        OnLoop([&] {
            auto session = std::make_shared<Session>();
            call->SetMediaSession(session);
            const auto bfcp = call->createBfcpStream(zor::net::ITT_UDP);
            ASSERT_NE(bfcp, nullptr) << c.name;
            // Position 0 matches the single media line of the remote SDP, which is read by index 0
            // below.
            call->add_stream(bfcp, 0);
            // Set before the peer's line is read, because the row "we serve" differs from the c-s
            // one in nothing but this starting role.
            bfcp->SetFloorControlRole(c.localBefore);
            if (c.remote.empty()) {
                // No line is read for these rows, so the peer's address, which reading would have
                // provided, is set by hand. The remote role stays unset.
                bfcp->SetRemoteRtpAddress(PeerAddress());
            } else {
                const auto remote = Sdp(c.remote);
                ASSERT_NE(remote, nullptr) << c.name;
                EXPECT_EQ(
                    call->GetSessionTranslator().processChannel(*bfcp, *remote->m_MediaChannels[0],
                                                                *remote, *session, c.remoteIsOffer),
                    c.processed)
                    << c.name;
            }
            // Comes after the peer's line was read: that step stores the remote role and
            // identifiers, and this one turns them into our role, floor and label.
            EXPECT_EQ(call->OnUpdateBfcpMediaSession(session, c.remoteIsOffer), c.settled)
                << c.name;
            EXPECT_EQ(bfcp->GetFloorControlRole(), c.role) << c.name;
            EXPECT_EQ(bfcp->GetConferenceId(), c.confid) << c.name;
            EXPECT_EQ(bfcp->GetUserId(), c.userid) << c.name;
            EXPECT_EQ(bfcp->GetFloorId(), c.floorid) << c.name;
            EXPECT_EQ(bfcp->GetFloorMediaStreamLabel(), c.settled ? "3" : "") << c.name;
            // Presentation is allowed both ways once the roles are settled and not at all when the
            // line was refused.
            EXPECT_EQ(call->GetAllowedPresentationMode(), c.settled ? KDMM_ALL : KDMM_NONE)
                << c.name;
            EXPECT_EQ(Has(log.Messages(), "BFCP application stream is not defined or disabled."),
                      !c.settled)
                << c.name;
            // The refused line leaves nothing to describe, so the checks of our own SDP apply to
            // settled rows.
            if (!c.settled) {
                return;
            }
            const auto ours =
                call->GetSessionTranslator().createChannel(*session, *bfcp, !c.remoteIsOffer);
            ASSERT_NE(ours, nullptr) << c.name;
            using zor::sip::SdpAttribute;
            // FindAttribute() is asked by type, which is what makes the downcast valid. A missing
            // attribute stays null through the cast, so the null checks below still work.
            const auto* floorctrl = static_cast<const zor::sip::SdpFloorCtrl*>(
                ours->FindAttribute(SdpAttribute::FLOOR_CTRL));
            ASSERT_NE(floorctrl, nullptr) << c.name;
            EXPECT_EQ(floorctrl->GetRole(), c.role) << c.name;
            const auto* confid =
                static_cast<const zor::sip::SdpConfId*>(ours->FindAttribute(SdpAttribute::CONF_ID));
            const auto* userid =
                static_cast<const zor::sip::SdpUserId*>(ours->FindAttribute(SdpAttribute::USER_ID));
            // The server side writes both identifiers and a client neither, even when it took them
            // from the peer. Being an ASSERT, it also guards the pointers used in the next block.
            ASSERT_EQ(confid != nullptr, c.describesIds) << c.name;
            ASSERT_EQ(userid != nullptr, c.describesIds) << c.name;
            if (c.describesIds) {
                EXPECT_EQ(confid->GetConfId(), c.confid) << c.name;
                EXPECT_EQ(userid->GetUserId(), c.userid) << c.name;
            }
            const auto* floorid = static_cast<const zor::sip::SdpFloorId*>(
                ours->FindAttribute(SdpAttribute::FLOOR_ID));
            // The floor line is tied to the identifier, not to the role: the client on floor 5
            // writes it, while the client without a floor and the c-s side, both at -1, do not.
            ASSERT_EQ(floorid != nullptr, c.floorid >= 0) << c.name;
            if (floorid != nullptr) {
                EXPECT_EQ(floorid->GetFloorId(), c.floorid) << c.name;
                EXPECT_EQ(floorid->GetMediaStreamLabel(), "3") << c.name;
            }
        });
    }
    // Without a BFCP stream nothing is settled.
    auto call = Outgoing("floor-none");
    OnLoop([&] {
        auto session = std::make_shared<Session>();
        call->SetMediaSession(session);
        // An empty session and a null one both give false, so callers need not look for a BFCP
        // stream first.
        EXPECT_FALSE(call->OnUpdateBfcpMediaSession(session, true));
        EXPECT_FALSE(call->OnUpdateBfcpMediaSession(nullptr, true));
    });
}

// RDP identifiers: offers count up from the last one given, an answer
// takes the peer's a=mid; the switch needs a different non-zero one.
TEST_F(PresentationStreamsTest, RdpIdentifiersAndChannelSwitch) {
    VELMORA_NET_ISOLATED();
    auto call = Outgoing("rdp", zor::sip::SIP_RDP);
    // Ends before any a=mid line, so a row can append an identifier of its own or use the line as
    // it stands.
    const std::string sharing = "m=applicationsharing 5070 TCP/RTP/AVP 127\r\n";
    OnLoop([&] {
        call->SetMediaSession(std::make_shared<Session>());
        struct Step {
            bool answering;
            std::string remote;
            std::uint32_t identifier;
        };
        // The steps share one call and depend on their order. Two offers give 1 and 2. The answer
        // skips the refused line with identifier 3 and takes 7 from the next one, and the
        // following offer goes on with 8. An answer to a line without an identifier gives 0.
        const Step steps[] = {
            {false, "", 1},
            {false, "", 2},
            {true,
             "m=applicationsharing 0 TCP/RTP/AVP 127\r\na=mid:3\r\n" + sharing + "a=mid:7\r\n", 7},
            {false, "", 8},
            {true, sharing, 0},
        };
        for (const Step& step : steps) {
            // Kept in a local so that the SDP lives through the call below, which gets a plain
            // pointer. An empty text means that no remote SDP is passed.
            const auto remote = step.remote.empty() ? nullptr : Sdp(step.remote);
            const auto stream = call->createPresentationVideoStream(
                zor::net::ITT_TCP_PASSIVE, EndpointCall::KDPST_RDP, step.answering, remote.get(),
                false);
            ASSERT_NE(stream, nullptr);
            const auto* rdp = dynamic_cast<RdpPresentationVideoStream*>(stream.get());
            ASSERT_NE(rdp, nullptr);
            EXPECT_EQ(rdp->GetMediaIdentifier(), step.identifier);
            // The counter follows the identifier in answers as well, dropping back to 0 after the
            // last step. This is how the 7 taken from the peer leads to 8 in the next offer.
            EXPECT_EQ(call->GetPresentationStreamCounter(), static_cast<int>(step.identifier));
            EXPECT_EQ(stream->GetSetupRole(), zor::sip::SdpSetup::ACTIVE);
            EXPECT_EQ(stream->GetConnectionKind(), zor::sip::SdpConnection::NEW);
            EXPECT_TRUE(stream->IsRtcpMuxWanted());
            // No bandwidth is needed, and none is given.
            EXPECT_EQ(stream->GetPreferredBitrate(), 0u);
            EXPECT_EQ(stream->GetLabel(), "3");
            EXPECT_NE(stream->localRTPv4Port(), 0);
        }
    });

    struct Case {
        const char* name;
        // The peer's a=mid the current stream was answered with.
        std::string current;
        // No value stands for a missing SDP, passed as null, which is different from an SDP
        // without a=mid.
        std::optional<std::string> remote;
        bool switched;
    };
    // It is the current stream's identifier that must be set: with none, the peer's 5 is no
    // switch. Once it is 4, a peer line with 5, one without an identifier and a refused one all
    // count as a switch, while the same 4 or no SDP at all does not.
    const Case cases[] = {
        {"same identifier", "a=mid:4\r\n", sharing + "a=mid:4\r\n", false},
        {"new identifier", "a=mid:4\r\n", sharing + "a=mid:5\r\n", true},
        {"peer gives none", "a=mid:4\r\n", sharing, true},
        {"peer's line refused", "a=mid:4\r\n",
         "m=applicationsharing 0 TCP/RTP/AVP 127\r\na=mid:5\r\n", true},
        {"stream has none", "", sharing + "a=mid:5\r\n", false},
        {"no SDP", "a=mid:4\r\n", std::nullopt, false},
    };
    for (const Case& c : cases) {
        OnLoop([&] {
            auto session = std::make_shared<Session>();
            call->SetMediaSession(session);
            // Created as an answer to this SDP, the stream takes its identifier from the a=mid
            // given here. An offered stream would get the next number of the counter instead.
            const auto current = Sdp(sharing + c.current);
            call->add_stream(
                call->createPresentationVideoStream(
                    zor::net::ITT_TCP_PASSIVE, EndpointCall::KDPST_RDP, true, current.get(), false),
                0);
            const auto remote = c.remote ? Sdp(*c.remote) : nullptr;
            EXPECT_EQ(call->HasSwitchedRDPChannel(remote.get()), c.switched) << c.name;
        });
    }

    // The switch: a placeholder keeps the old position, the new stream is
    // offered at the next one with the next identifier and the old stream's
    // multiplexing.
    zor::net::test::LogCapture log(kCallLog, zor::log::Priority::Trace);
    OnLoop([&] {
        auto session = std::make_shared<Session>();
        call->SetMediaSession(session);
        const auto old = call->createPresentationVideoStream(
            zor::net::ITT_TCP_PASSIVE, EndpointCall::KDPST_RDP, false, nullptr, false);
        call->add_stream(old, 0);
        // Set before the switch, since the new stream is expected to carry on with the
        // multiplexing the old one had in use.
        old->SetRtcpMuxInUse(true);
        // Read before the switch, which raises it. The rows above have already moved the counter,
        // so the expected identifier is worked out from it rather than written as a number.
        const int identifier = call->GetPresentationStreamCounter();
        call->SwitchRDPPresentation();
        session->AssignChannelNumbers();
        EXPECT_EQ(StreamTable(session.get()),
                  (Strings{"-secondary video 0 0", "secondary video 0 1"}));
        // The session no longer lists the old stream, but this pointer still holds it. It must
        // have given up its position and its sockets and must be inactive.
        EXPECT_EQ(old->GetChannelNumber(), Stream::CHANNEL_NONE);
        EXPECT_EQ(old->GetTransportChannels(), nullptr);
        EXPECT_EQ(old->GetActualMode(), KDMM_INACTIVE);
        // The replacement is added at the end of the session, after the placeholder that took the
        // old position.
        const auto fresh = session->GetStreams().back();
        const auto* rdp = dynamic_cast<RdpPresentationVideoStream*>(fresh.get());
        ASSERT_NE(rdp, nullptr);
        EXPECT_EQ(rdp->GetMediaIdentifier(), static_cast<std::uint32_t>(identifier + 1));
        EXPECT_TRUE(fresh->IsRtcpMuxInUse());
        EXPECT_TRUE(fresh->IsRtcpMuxWanted());
        EXPECT_NE(fresh->localRTPv4Port(), 0);

        // Nothing to switch without an enabled presentation stream.
        call->SetMediaSession(std::make_shared<Session>());
        call->getMediaSession()->AddStream(
            Placeholder(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0));
        call->SwitchRDPPresentation();
        // The disabled stream does not count as one to switch, so the session keeps its single
        // placeholder and gains no new stream.
        EXPECT_EQ(StreamTable(call->getMediaSession().get()), (Strings{"-secondary video 0 0"}));
    });
    // Both calls write this entry, also the second one that had nothing to switch.
    EXPECT_EQ(log.Count("SwitchRDPPresentation"), 2u);
}

// After our INVITE succeeded: a re-INVITE brings presentation in when the
// BFCP stream is ready and there is no presentation stream yet.
TEST_F(PresentationStreamsTest, PresentationReinviteDecision) {
    VELMORA_NET_ISOLATED();
    // Ready and NoRemotePort both use a real BFCP stream with sockets and differ only in the
    // peer's address. BfcpPlaceholder is a disabled line at the same position.
    enum Bfcp { NoBfcp, Ready, NoRemotePort, BfcpPlaceholder };
    struct Case {
        const char* name;
        bool session;
        bool bfcpEnabled;
        unsigned transmitKbps;
        unsigned receiveKbps;
        Bfcp bfcp;
        bool presentation;
        // The deferred mark before the query, and below what it must be afterwards. Rows that
        // expect it cleared mostly start with it set, so that the change can be seen.
        bool deferredBefore;
        bool required;
        bool deferredAfter;
        const char* log;
    };
    const char* const noSession =
        "is_reinvite_presentation_required: m_pSession is NULL. Cannot execute this function";
    const char* const noBandwidth =
        "is_reinvite_presentation_required: There is no enough bandwidth for introducing "
        "presentation channel";
    // The mark is set when a re-INVITE is required and cleared when BFCP or the session's streams
    // rule it out, as from true to false without the peer's port. Too little bandwidth leaves it
    // as it was: true stays true in the transmit row, false stays false in the receive row. The
    // lower rate of 300 leaves 152000 bit/s, under the 220000 needed.
    const Case cases[] = {
        {"no session", false, true, 2000, 2000, NoBfcp, false, false, false, false, noSession},
        {"BFCP ready", true, true, 2000, 2000, Ready, false, false, true, true, nullptr},
        {"presentation placeholder there", true, true, 2000, 2000, Ready, true, true, false, false,
         nullptr},
        {"BFCP without the peer's port", true, true, 2000, 2000, NoRemotePort, false, true, false,
         false, nullptr},
        {"BFCP placeholder", true, true, 2000, 2000, BfcpPlaceholder, false, false, false, false,
         nullptr},
        {"empty session", true, true, 2000, 2000, NoBfcp, false, true, false, false, nullptr},
        {"BFCP switched off", true, false, 2000, 2000, Ready, false, true, false, false, nullptr},
        // The lower of the two rates decides: 300 kbit/s leaves too little.
        {"transmit too low", true, true, 300, 2000, Ready, false, true, false, true, noBandwidth},
        {"receive too low", true, true, 2000, 300, Ready, false, false, false, false, noBandwidth},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zor::net::test::LogCapture log(kCallLog, zor::log::Priority::Debug);
        // Shared by all rows, so it is written for each one; otherwise the row with BFCP switched
        // off would affect the bandwidth rows after it.
        OnLoop([&] { parts->networking->bfcp = c.bfcpEnabled; });
        auto call = Outgoing("reinvite-" + std::to_string(n++));
        // Checked here, under this thread's trace: a trace made on the loop
        // thread stays with that thread.
        bool required = false;
        bool deferredAfter = false;
        OnLoop([&] {
            call->GetBandwidthInfo().m_CurrentTransmit = c.transmitKbps;
            call->GetBandwidthInfo().m_CurrentReceive = c.receiveKbps;
            call->SetPresentationReinviteDeferred(c.deferredBefore);
            if (c.session) {
                call->SetMediaSession(std::make_shared<Session>());
                if (c.bfcp == Ready || c.bfcp == NoRemotePort) {
                    const auto bfcp = call->createBfcpStream(zor::net::ITT_UDP);
                    ASSERT_NE(bfcp, nullptr);
                    if (c.bfcp == Ready) {
                        // This address is what makes the stream ready. Without it the call does
                        // not know where to send BFCP, and no re-INVITE is wanted.
                        bfcp->SetRemoteRtpAddress(PeerAddress());
                    }
                    call->add_stream(bfcp, 0);
                } else if (c.bfcp == BfcpPlaceholder) {
                    call->add_stream(Placeholder(zor::medialib::MEDIA_STREAM_BFCP, 0), 0);
                }
                if (c.presentation) {
                    // A disabled presentation line is enough to stop the re-INVITE: what counts is
                    // that the session already has a line of this kind.
                    call->add_stream(Placeholder(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 1),
                                     1);
                }
            }
            required = call->is_reinvite_presentation_required();
            // Read after the query, because asking whether a re-INVITE is required also updates
            // this mark.
            deferredAfter = call->IsPresentationReinviteDeferred();
        });
        EXPECT_EQ(required, c.required);
        EXPECT_EQ(deferredAfter, c.deferredAfter);
        const Strings messages = log.Messages();
        if (c.log != nullptr) {
            EXPECT_TRUE(Has(messages, c.log)) << c.log;
        } else {
            // A row without an expected text must give neither message, which shows that it was
            // refused, if at all, for a reason other than the session or the bandwidth.
            EXPECT_FALSE(Has(messages, noSession) || Has(messages, noBandwidth));
        }
    }
}

// "BfcpRfc8855Numbering" of the networking settings (off unless set)
// reaches the BFCP control the call makes.
TEST_F(PresentationStreamsTest, BfcpNumberingFromTheNetworkingSettings) {
    struct Case {
        const char* name;
        // Without a value nothing is written to the store, so the row sees the setting's default.
        std::optional<bool> setting;
        bfcp::BfcpNumbering numbering;
    };
    // The order matters, as all rows use one store: "not set" has to come before the rows that
    // write the setting.
    const Case cases[] = {
        {"not set", std::nullopt, bfcp::BfcpNumbering::Default},
        {"0", false, bfcp::BfcpNumbering::Default},
        {"1", true, bfcp::BfcpNumbering::Rfc8855},
    };
    auto call = Outgoing("numbering");
    // Declared before the store and therefore destroyed after it, so the directory outlives the
    // settings object that uses a file in it.
    zor::test::TempDir directory;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(directory.Path("settings.json"));
    zor::mediaengine::test::FakePresentationCallControl control;
    auto stream = BareBfcp(0);
    OnLoop([&] {
        // Before any networking object exists the call already answers with the default numbering.
        EXPECT_EQ(call->GetBfcpNumbering(), bfcp::BfcpNumbering::Default);
        // The call is not handed this object, yet its numbering follows the settings from here on.
        // That is why it has to be released at the end.
        const auto networking = NetworkingImpl::Create(store, nullptr, nullptr);
        for (const Case& c : cases) {
            if (c.setting) {
                ASSERT_TRUE(networking->GetSettings().SetBfcpRfc8855Numbering(*c.setting))
                    << c.name;
            }
            // The same call is asked in each row, so the setting must be read anew every time and
            // not kept from when the call was made.
            EXPECT_EQ(call->GetBfcpNumbering(), c.numbering) << c.name;
            // A new control for each row, which must have the numbering in force when it is made.
            const auto made = call->createBfcpPresentationMediaControl(control, *stream, nullptr);
            ASSERT_NE(made, nullptr) << c.name;
            EXPECT_EQ(made->GetNumbering(), c.numbering) << c.name;
        }
        // Done on the loop thread, like the creation, so that no networking object from this test
        // remains for the next one.
        NetworkingImpl::Release();
    });
}

}  // namespace
}  // namespace endpoint::test
