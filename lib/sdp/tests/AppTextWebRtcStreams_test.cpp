// Camera-control, floor-control, text, disabled and WebRTC streams: what
// they accept from a peer's description and what they write back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "StreamTestSupport.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/FECCApplicationStream.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/TextStream.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/endpoint/WebRTCAudioStream.h"
#include "zor/endpoint/WebRTCPresentationVideoStream.h"
#include "zor/endpoint/WebRTCStream.h"
#include "zor/endpoint/WebRTCVideoStream.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/TLSProfile.h"

namespace endpoint {
namespace {

using zor::log::Priority;
using zor::net::test::LogCapture;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;
using zor::sip::SdpSetup;

// Ends inside the session part, so lines appended right after it are read as session attributes
// until an m= line follows.
constexpr const char* kHeader =
    "v=0\r\n"
    "o=- 1 1 IN IP4 192.0.2.1\r\n"
    "s=-\r\n"
    "c=IN IP4 192.0.2.1\r\n"
    "t=0 0\r\n";

// A body of the header, `sessionLines` and one m= section with its lines.
std::string Body(const std::string& mline, const std::vector<std::string>& lines = {},
                 const std::vector<std::string>& sessionLines = {}) {
    std::string text = kHeader;
    for (const std::string& line : sessionLines) {
        text += line + "\r\n";
    }
    // The position matters: lines before the m= line belong to the session, lines after it to the
    // media description. The fallback tests for session fingerprints depend on this split.
    text += mline + "\r\n";
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// Records a test failure and returns null when the text cannot be read or has no m= section.
// Callers stop on null with ASSERT_TRUE, and can then index the first description without a
// further check.
std::unique_ptr<SdpSession> Parse(const std::string& text) {
    std::unique_ptr<SdpSession> session(SdpSession::Scan(text));
    if (!session || session->m_MediaChannels.empty()) {
        ADD_FAILURE() << "no media description in:\n" << text;
        return nullptr;
    }
    return session;
}

// Reads the file below VELMORA_SOURCE_DIR and hands it to Parse, so the result can be null for the
// same reasons.
std::unique_ptr<SdpSession> ParseFixture(const std::string& name) {
    return Parse(zor::test::ReadWholeFile(std::string(VELMORA_SOURCE_DIR) +
                                          "/lib/sdp/tests/data/peers/" + name));
}

// The lines after the m= line.
std::string Attributes(const SdpMediaChannel& description) {
    SipStringPrinter printer;
    description.Print(printer);
    const std::string text = printer.GetText();
    // Skips the first line break and its two characters. This relies on the printed text holding
    // at least the m= line; a description without attributes gives an empty string.
    return text.substr(text.find("\r\n") + 2);
}

// The description the session translator starts from before the stream's
// hooks: media type, port, media name and transport of the stream.
SdpMediaChannel Described(const Stream& stream, unsigned int port) {
    SdpMediaChannel description(stream.sdp_media_type(), port);
    description.m_sMediaName = stream.GetMediaName();
    description.SetTransport(stream.GetTransport());
    return description;
}

// Runs the on_create_channel hook on a fresh description and prints all of it, so a comparison
// covers the m= line, the attributes and their order. The description is written as an offer
// unless isOffer says otherwise.
std::string Written(Stream& stream, unsigned int port, bool isOffer = true) {
    Session session;
    SdpMediaChannel description = Described(stream, port);
    stream.on_create_channel(&description, session, isOffer);
    SipStringPrinter printer;
    description.Print(printer);
    return printer.GetText();
}

// Returns the Stream result code, which the tests compare as a plain number: 0 is RESULT_OK, 3 is
// RESULT_KEY_EXCHANGE_FAILURE and 4 is RESULT_UNABLE_TO_MATCH_CHANNELS.
int Process(Stream& stream, const SdpSession& remote, bool remoteIsOffer, std::size_t index = 0) {
    Session session;
    // An index past the last description makes at() throw, which fails the test instead of reading
    // out of range.
    return stream.on_process_channel(remote, *remote.m_MediaChannels.at(index), session,
                                     remoteIsOffer);
}

std::shared_ptr<CodecSettings> DefaultCodecSettings() {
    return std::make_shared<CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(CodecSettings::SETTINGS_KEY));
}

std::shared_ptr<StreamTransportChannels> NoChannels() {
    return StreamTransportChannels::nothing();
}

std::unique_ptr<FECCApplicationStream> MakeFecc() {
    auto fecc = std::make_unique<FECCApplicationStream>(DefaultCodecSettings(), NoChannels(),
                                                        KDMM_ALL, "RTP/AVP");
    // Builds the payload list here, so tests that go straight to Process already have the H224
    // payload in place.
    fecc->make_payload_list();
    return fecc;
}

// The number 98 has to agree with the format in the m= lines. It is also the type that the stream
// gives its own H224 payload.
constexpr const char* kH224Map = "a=rtpmap:98 H224/4800";

// --- Camera and floor control: which descriptions they take ---

TEST(ApplicationStreams, CameraControlTakesRtpAndFloorControlTakesBfcp) {
    // The fifth line has the media type wrong for both streams, and the fourth spells its
    // transport in mixed case, which the camera stream must still recognise.
    auto remote = Parse(std::string(kHeader) +
                        "m=application 5004 RTP/AVP 98\r\n"
                        "a=rtpmap:98 H224/4800\r\n"
                        "m=application 5004 TCP/BFCP *\r\n"
                        "m=application 5006 UDP/BFCP *\r\n"
                        "m=application 5008 udp/Rtp/avp 98\r\n"
                        "m=video 5010 RTP/AVP 98\r\n");
    ASSERT_TRUE(remote);
    // Collects what the parser kept, so that a wrong number of descriptions can be understood from
    // the failure message.
    std::string read;
    for (const auto& m : remote->m_MediaChannels) {
        read += m->m_sMediaName + " " + m->m_sTransport + "; ";
    }
    ASSERT_EQ(remote->m_MediaChannels.size(), 5u) << read;
    auto fecc = MakeFecc();
    BfcpApplicationStream bfcp(NoChannels(), "TCP/BFCP");
    Session session;
    // Entry i belongs to the i-th m= line. The RTP lines at 0 and 3 go to camera control and the
    // BFCP lines at 1 and 2 to floor control. The floor stream takes both although its own
    // transport is TCP/BFCP, so matching does not compare the exact transport.
    const bool feccTakes[] = {true, false, false, true, false};
    const bool bfcpTakes[] = {false, true, true, false, false};
    for (std::size_t i = 0; i < 5; ++i) {
        const SdpMediaChannel& m = *remote->m_MediaChannels[i];
        EXPECT_EQ(fecc->match_channel(m, session, true), feccTakes[i]) << i;
        EXPECT_EQ(bfcp.match_channel(m, session, true), bfcpTakes[i]) << i;
    }
    // The media type and the media name are separate: the camera stream has the type APPLICATION
    // but carries the name FECC.
    EXPECT_EQ(fecc->GetMediaType(), MediaConstants::APPLICATION);
    EXPECT_EQ(bfcp.GetMediaName(), "application");
    EXPECT_EQ(fecc->GetMediaName(), "FECC");
}

TEST(ApplicationStreams, CameraControlTransports) {
    struct Case {
        const char* mline;
        int expected;
    };
    // RTP/SAVPF counts as secure RTP like RTP/SAVP: it gets past the
    // transport check and then needs keys.
    const Case cases[] = {
        {"m=application 5004 RTP/AVP 98", 0},           {"m=application 5004 RTP/AVPF 98", 0},
        {"m=application 5004 RTP/SAVP 98", 3},          {"m=application 5004 RTP/SAVPF 98", 3},
        {"m=application 5004 UDP/TLS/RTP/SAVPF 98", 5}, {"m=application 5004 TCP/RTP/AVP 98", 5},
        {"m=application 5004 TCP/BFCP *", 5},           {"m=video 5004 RTP/AVP 98", 5},
    };
    for (const Case& c : cases) {
        // The H224 map is sent with each m= line, the BFCP and video ones included, so the m= line
        // is what makes the results differ.
        auto remote = Parse(Body(c.mline, {kH224Map}));
        ASSERT_TRUE(remote);
        // A new stream for each case keeps the state left by one description from reaching the
        // next.
        auto fecc = MakeFecc();
        EXPECT_EQ(Process(*fecc, *remote, true), c.expected) << c.mline;
    }
}

TEST(ApplicationStreams, CameraControlOverSecureRtpWithKeys) {
    for (const char* transport : {"RTP/SAVP", "RTP/SAVPF"}) {
        auto remote = Parse(Body(std::string("m=application 5004 ") + transport + " 98",
                                 {kH224Map,
                                  "a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
                                  "inline:uVU9BRZ32VvnIEWZwnUWepLu8ycZwTTs85ubtchc"}));
        ASSERT_TRUE(remote);
        auto fecc = MakeFecc();
        fecc->SetEncryptionPolicy(1);
        // Our profile has the same suite and the same tag, 1, as the peer's a=crypto line, which
        // gives the key exchange a pair to match. CameraControlTransports sends the same two
        // transports without keys and gets 3.
        auto ours = std::make_shared<zor::sip::SRTPProfile>();
        ours->suite = "AES_CM_128_HMAC_SHA1_80";
        ours->tag = 1;
        fecc->GetOfferedSrtpProfiles().push_back(ours);
        EXPECT_EQ(Process(*fecc, *remote, true), 0) << transport;
        EXPECT_TRUE(fecc->IsEncrypted()) << transport;
    }
}

TEST(ApplicationStreams, CameraControlKeepsRtcpOnTheRtpChannel) {
    auto fecc = MakeFecc();
    EXPECT_TRUE(fecc->IsRtcpMuxInUse());
    fecc->SetRtcpMuxWanted(true);
    // Wanting RTCP multiplexing adds no a=rtcp-mux line here. The hook does not write payload
    // types either: the stream has payload 98, yet the m= line shows 0.
    EXPECT_EQ(Written(*fecc, 5004), "m=application 5004 RTP/AVP 0\r\n");

    // Neither a missing a=rtcp-mux nor an a=rtcp port changes anything.
    auto remote = Parse(Body("m=application 5004 RTP/AVP 98", {kH224Map, "a=rtcp:7000"}));
    ASSERT_TRUE(remote);
    EXPECT_EQ(Process(*fecc, *remote, true), 0);
    EXPECT_TRUE(fecc->IsRtcpMuxInUse());
    EXPECT_TRUE(fecc->IsRtcpMuxWanted());
    // The RTCP port is the RTP port plus one, 5004 + 1 = 5005; the 7000 from the a=rtcp line is
    // not taken.
    EXPECT_EQ(fecc->GetRemoteRtcpAddress().port(), 5005);
}

TEST(ApplicationStreams, CameraControlPayloads) {
    struct Case {
        const char* name;
        bool disableApplicationCodecs;
        std::vector<Codec> offered;
        bool h224;
    };
    // With nothing offered the settings decide, while a list that is not empty has to name H224.
    // Offering just H264 therefore leaves the stream without a payload, although the settings
    // still have the codec.
    const Case cases[] = {
        {"settings have it, nothing chosen", false, {}, true},
        {"offered", false, {{"H224", 1, true}}, true},
        {"another codec offered", false, {{"H264", 4, true}}, false},
        {"not in the settings", true, {}, false},
    };
    for (const Case& c : cases) {
        auto settings = DefaultCodecSettings();
        if (c.disableApplicationCodecs) {
            // Takes H224 out of the settings, which is the whole difference between the last case
            // and the first: neither of them offers a codec.
            settings->ResetEnabledCodecs(CodecSettings::APPLICATION_TABLE);
        }
        FECCApplicationStream fecc(settings, NoChannels(), KDMM_ALL, "RTP/AVP");
        // Has to be set before make_payload_list, which chooses the payloads according to the
        // offered codecs.
        fecc.GetOfferedCodecs() = c.offered;
        fecc.make_payload_list();
        // These are assertions rather than expectations because front() is called below, and that
        // is undefined on an empty list.
        ASSERT_EQ(fecc.GetSendablePayloads().size(), c.h224 ? 1u : 0u) << c.name;
        ASSERT_EQ(fecc.GetReceivablePayloads().size(), c.h224 ? 1u : 0u) << c.name;
        if (c.h224) {
            for (const auto* list : {&fecc.GetSendablePayloads(), &fecc.GetReceivablePayloads()}) {
                EXPECT_NE(dynamic_cast<const H224*>(list->front().get()), nullptr);
                EXPECT_EQ(list->front()->GetPayloadType(), 98u);
            }
        }
        // Holds for each case, with or without a payload: the bitrate is static and zero.
        EXPECT_EQ(fecc.GetBitrateType(), BitrateUser::STATIC) << c.name;
        EXPECT_EQ(fecc.GetBitrate(), 0u) << c.name;
    }
    // A stream without codec settings must also get through make_payload_list, ending with an
    // empty list just like the one whose table was reset.
    FECCApplicationStream none(Stream::NULL_CODEC_SETTINGS, NoChannels(), KDMM_ALL, "RTP/AVP");
    none.make_payload_list();
    EXPECT_TRUE(none.GetSendablePayloads().empty());
}

// --- Floor control ---

struct FloorCase {
    const char* name;
    std::vector<std::string> lines;
    bool remoteIsOffer;
    int expected;
    // The role read from the peer: 1 for a client, 2 for a server, 3 for both, and 0 when none was
    // accepted.
    int remoteRole;
    // The values 1 and 2 for conference and user are what a stream starts with, so finding them
    // means that nothing was taken from the peer.
    std::uint32_t conference;
    std::uint32_t user;
    // Stays at -1 while no floor id has been stored.
    std::int32_t floor;
    const char* remoteLabel;
};

TEST(FloorControlStream, ReadsRolesAndIdentifiers) {
    // An offer without a=floorctrl is read as coming from a client, but an answer without it fails
    // with 4. The identifiers are taken from a peer that is s-only and ignored from one that is
    // c-only. In the c-s case the floor id stays at -1, yet the stream label 11 is stored.
    const FloorCase cases[] = {
        {"offer without a role", {}, true, 0, 1, 1, 2, -1, ""},
        {"answer without a role", {}, false, 4, 0, 1, 2, -1, ""},
        {"server with identifiers",
         {"a=floorctrl:s-only", "a=confid:4321", "a=userid:1234", "a=floorid:2 m-stream:10"},
         false,
         0,
         2,
         4321,
         1234,
         2,
         "10"},
        {"server without identifiers", {"a=floorctrl:s-only"}, true, 0, 2, 1, 2, -1, ""},
        {"client and server",
         {"a=floorctrl:c-s", "a=floorid:5 m-stream:11"},
         false,
         0,
         3,
         1,
         2,
         -1,
         "11"},
        {"client ignores confid",
         {"a=floorctrl:c-only", "a=confid:9", "a=userid:8"},
         true,
         0,
         1,
         1,
         2,
         -1,
         ""},
        {"unknown role", {"a=floorctrl:boss"}, true, 4, 0, 1, 2, -1, ""},
    };
    for (const FloorCase& c : cases) {
        auto remote = Parse(Body("m=application 5070 UDP/BFCP *", c.lines));
        ASSERT_TRUE(remote);
        BfcpApplicationStream bfcp(NoChannels(), "UDP/BFCP");
        EXPECT_EQ(Process(bfcp, *remote, c.remoteIsOffer), c.expected) << c.name;
        EXPECT_EQ(bfcp.GetRemoteFloorControlRole(), c.remoteRole) << c.name;
        EXPECT_EQ(bfcp.GetConferenceId(), c.conference) << c.name;
        EXPECT_EQ(bfcp.GetUserId(), c.user) << c.name;
        EXPECT_EQ(bfcp.GetFloorId(), c.floor) << c.name;
        EXPECT_EQ(bfcp.GetRemoteFloorMediaStreamLabel(), c.remoteLabel) << c.name;
        // Processing records the peer's role apart from our own, so ours remains at its starting
        // value C_S even when the description is refused.
        EXPECT_EQ(bfcp.GetFloorControlRole(), BfcpApplicationStream::C_S) << c.name;
    }
}

TEST(FloorControlStream, TcpSetupRoles) {
    struct Case {
        const char* ourTransport;
        const char* remoteTransport;
        std::vector<std::string> lines;
        int expected;
        int role;
        // Shows which a=connection value was stored: 0 for new, 1 for existing, and -1 when none
        // was.
        int connection;
    };
    // The stored role answers the peer's: active or actpass makes us passive, passive makes us
    // active, and holdconn is accepted without a role. WebRTC streams differ here, since they
    // store -1 for actpass in an answer. A TCP description needs both attributes; with one absent
    // the result is 4 and neither value is stored. A UDP stream refuses TCP, but a TCP stream
    // takes a UDP description, which needs no setup lines.
    const Case cases[] = {
        {"TCP/BFCP", "TCP/BFCP", {"a=setup:actpass", "a=connection:new"}, 0, SdpSetup::PASSIVE, 0},
        {"TCP/BFCP",
         "TCP/BFCP",
         {"a=setup:active", "a=connection:existing"},
         0,
         SdpSetup::PASSIVE,
         1},
        {"TCP/BFCP", "TCP/BFCP", {"a=setup:passive", "a=connection:new"}, 0, SdpSetup::ACTIVE, 0},
        {"TCP/BFCP", "TCP/BFCP", {"a=setup:holdconn", "a=connection:new"}, 0, -1, 0},
        {"TCP/BFCP", "TCP/BFCP", {"a=setup:active"}, 4, -1, -1},
        {"TCP/BFCP", "TCP/BFCP", {"a=connection:new"}, 4, -1, -1},
        {"UDP/BFCP", "TCP/BFCP", {"a=setup:active", "a=connection:new"}, 4, -1, -1},
        {"TCP/BFCP", "UDP/BFCP", {}, 0, -1, -1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = c.lines;
        // The description is processed as an answer, and an answer without a=floorctrl gives 4 by
        // itself. Adding the role to each case leaves transport, setup and connection as the
        // possible causes of a refusal.
        lines.push_back("a=floorctrl:c-only");
        auto remote =
            Parse(Body(std::string("m=application 5070 ") + c.remoteTransport + " *", lines));
        ASSERT_TRUE(remote);
        BfcpApplicationStream bfcp(NoChannels(), c.ourTransport);
        // Uses the case's own lines, which are empty in the last case, so front() is called after
        // a test for that.
        const std::string name = std::string(c.ourTransport) + " " + c.remoteTransport + " " +
                                 (c.lines.empty() ? "" : c.lines.front());
        EXPECT_EQ(Process(bfcp, *remote, false), c.expected) << name;
        EXPECT_EQ(bfcp.GetSetupRole(), c.role) << name;
        EXPECT_EQ(bfcp.GetConnectionKind(), c.connection) << name;
    }
}

TEST(FloorControlStream, TransportsAndKeys) {
    struct Case {
        const char* mline;
        int expected;
        bool logged;
    };
    // TLS floor control is declined (the description is answered disabled)
    // rather than failing the whole negotiation.
    const Case cases[] = {
        {"m=application 5070 UDP/BFCP *", 0, false},
        {"m=application 5070 TCP/TLS/BFCP *", 4, true},
        {"m=application 5070 RTP/AVP 98", 5, false},
        {"m=video 5070 UDP/BFCP *", 5, false},
    };
    for (const Case& c : cases) {
        // Has to exist before Process runs, since it collects what is logged to this category
        // during the case.
        LogCapture log("BFCP.stream");
        // Each case carries a role and a key, so a refusal comes from the transport or the media
        // type and not from an absent attribute.
        auto remote = Parse(Body(c.mline, {"a=floorctrl:c-only",
                                           "a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
                                           "inline:uVU9BRZ32VvnIEWZwnUWepLu8ycZwTTs85ubtchc"}));
        ASSERT_TRUE(remote);
        BfcpApplicationStream bfcp(NoChannels(), "UDP/BFCP");
        bfcp.SetEncryptionPolicy(1);
        EXPECT_EQ(Process(bfcp, *remote, true), c.expected) << c.mline;
        // The whole list is compared. The TLS transport must log exactly one Info message, and the
        // cases refused with 5 must log none.
        EXPECT_EQ(log.Messages(Priority::Info),
                  c.logged ? std::vector<std::string>{"unsupported transport type"}
                           : std::vector<std::string>{})
            << c.mline;
    }
}

TEST(FloorControlStream, WritesFloorAttributesLast) {
    BfcpApplicationStream server(NoChannels(), "TCP/BFCP");
    server.SetFloorControlRole(BfcpApplicationStream::S_ONLY);
    server.SetSetupRole(SdpSetup::PASSIVE);
    server.SetConnectionKind(zor::sip::SdpConnection::NEW);
    server.SetLabel("12");
    // Offers an SRTP profile to show that floor control does not write it: the expected text has
    // no a=crypto line.
    server.GetOfferedSrtpProfiles().push_back(std::make_shared<zor::sip::SRTPProfile>());
    // The sendonly mode passed with false comes out as a=recvonly in the text below, the mirrored
    // direction.
    server.UpdateActualMediaMode(KDMM_SENDONLY, false);
    // A server writes its conference and user ids, here the starting values 1 and 2. It has no
    // floor id set, so no a=floorid line appears. The c-s stream below is the reverse: it writes
    // the floor and leaves the ids out.
    EXPECT_EQ(Written(server, 5070),
              "m=application 5070 TCP/BFCP *\r\n"
              "a=setup:passive\r\n"
              "a=connection:new\r\n"
              "a=recvonly\r\n"
              "a=label:12\r\n"
              "a=floorctrl:s-only\r\n"
              "a=confid:1\r\n"
              "a=userid:2\r\n");

    BfcpApplicationStream client(NoChannels(), "UDP/BFCP");
    client.SetFloorId(3);
    client.SetFloorMediaStreamLabel("12");
    // The bare description has no attributes, which proves that those in the next check come from
    // the stream's hook.
    EXPECT_EQ(Attributes(Described(client, 5070)), "");
    EXPECT_EQ(Written(client, 5070),
              "m=application 5070 UDP/BFCP *\r\n"
              "a=floorctrl:c-s\r\n"
              "a=floorid:3 m-stream:12\r\n");

    BfcpApplicationStream odd(NoChannels(), "UDP/BFCP");
    // A role number without a matching token drops the floor attributes altogether, leaving the m=
    // line alone.
    odd.SetFloorControlRole(7);
    EXPECT_EQ(Written(odd, 5070), "m=application 5070 UDP/BFCP *\r\n");
}

// --- Text ---

TEST(TextStream, T140WhenOffered) {
    struct Case {
        std::vector<Codec> offered;
        bool t140;
    };
    // The rule is the one camera control follows: nothing offered falls back to the settings, and
    // a list without T140 gives no payload, even though red is a text codec too.
    const Case cases[] = {
        {{}, true},
        {{{"T140", 1, true}}, true},
        {{{"red", 2, true}}, false},
    };
    for (const Case& c : cases) {
        TextStream text(DefaultCodecSettings(), NoChannels(), KDMM_ALL);
        text.GetOfferedCodecs() = c.offered;
        text.make_payload_list();
        ASSERT_EQ(text.GetSendablePayloads().size(), c.t140 ? 1u : 0u);
        ASSERT_EQ(text.GetReceivablePayloads().size(), c.t140 ? 1u : 0u);
        if (c.t140) {
            // Index 0 is valid here because the sizes were asserted above.
            EXPECT_NE(dynamic_cast<const T140Payload*>(text.GetSendablePayloads()[0].get()),
                      nullptr);
            EXPECT_EQ(text.GetReceivablePayloads()[0]->GetPayloadType(), 98u);
        }
    }
}

TEST(TextStream, TakesTextDescriptions) {
    TextStream text(DefaultCodecSettings(), NoChannels(), KDMM_ALL);
    EXPECT_EQ(text.GetKind(), zor::medialib::MEDIA_STREAM_TEXT);
    // Compares addresses, so the stream must log to the very object that the name text.stream
    // stands for.
    EXPECT_EQ(&text.GetCategory(), &zor::log::Category::GetInstance("text.stream"));
    EXPECT_EQ(text.GetTransport(), "RTP/AVP");
    auto remote = Parse(Body("m=text 11000 RTP/AVP 98", {"a=rtpmap:98 t140/1000"}));
    ASSERT_TRUE(remote);
    Session session;
    EXPECT_TRUE(text.match_channel(*remote->m_MediaChannels[0], session, true));
    EXPECT_EQ(Written(text, 11000), "m=text 11000 RTP/AVP 0\r\n");
}

// --- Disabled ---

TEST(DisabledStream, MediaTypeFromNameThenKind) {
    using zor::medialib::MediaStreamType;
    struct Case {
        MediaStreamType kind;
        const char* name;  // null keeps the kind text
        int expected;
    };
    // A known name wins over the kind, so a text stream named audio gives 1. With a name that is
    // not recognised, such as message, the kind decides and a video stream gives 2. The kind text
    // goes through the same steps: a BFCP stream without a name of its own gives 8, although
    // application as a name gives 3.
    const Case cases[] = {
        {zor::medialib::MEDIA_STREAM_TEXT, "audio", 1},
        {zor::medialib::MEDIA_STREAM_AUDIO, "video", 2},
        {zor::medialib::MEDIA_STREAM_AUDIO, "control", 5},
        {zor::medialib::MEDIA_STREAM_AUDIO, "application", 3},
        {zor::medialib::MEDIA_STREAM_AUDIO, "applicationsharing", 6},
        {zor::medialib::MEDIA_STREAM_AUDIO, nullptr, 1},
        {zor::medialib::MEDIA_STREAM_VIDEO, nullptr, 2},
        {zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, nullptr, 5},
        {zor::medialib::MEDIA_STREAM_FECC, nullptr, 3},
        {zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, nullptr, 2},
        {zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, nullptr, 2},
        {zor::medialib::MEDIA_STREAM_BFCP, nullptr, 8},
        {zor::medialib::MEDIA_STREAM_TEXT, "text", 7},
        {zor::medialib::MEDIA_STREAM_TEXT, nullptr, 7},
        {zor::medialib::MEDIA_STREAM_VIDEO, "message", 2},
    };
    for (const Case& c : cases) {
        DisabledStream stream(c.kind, 1);
        // The name is a null pointer in the cases that test the kind, so the call is skipped and
        // the constructor's name stays.
        if (c.name != nullptr) {
            stream.SetMediaName(c.name);
        }
        EXPECT_EQ(stream.GetMediaType(), c.expected) << int(c.kind) << " " << stream.GetMediaName();
    }
}

TEST(DisabledStream, PlaceholderState) {
    DisabledStream stream(zor::medialib::MEDIA_STREAM_VIDEO, 2);
    EXPECT_TRUE(stream.IsDisabled());
    EXPECT_EQ(stream.GetIndex(), 2);
    EXPECT_EQ(stream.GetTransport(), "RTP/AVP");
    EXPECT_EQ(stream.GetAllowedModes(), KDMM_INACTIVE);
    EXPECT_EQ(stream.GetActualMode(), KDMM_INACTIVE);
    // A comparison of pointers: the placeholder must hold the same object that nothing() returns,
    // not another empty one.
    EXPECT_EQ(stream.GetTransportChannels(), StreamTransportChannels::nothing());
    EXPECT_FALSE(stream.GetCodecSettings());
    EXPECT_EQ(stream.localRTPv4Port(), 0);
    // Creating an offer and building payloads are steps that a live stream goes through; the
    // placeholder must come out of both still inactive and without payloads.
    stream.on_create_offer();
    stream.make_payload_list();
    EXPECT_EQ(stream.GetActualMode(), KDMM_INACTIVE);
    EXPECT_TRUE(stream.GetSendablePayloads().empty());
}

// The placeholder of a removed presentation stream is offered again with the
// media type the peer saw in that position, whatever its form.
TEST(DisabledStream, ReplacesAPresentationStreamWithItsOwnMediaType) {
    struct Case {
        const char* name;  // the presentation stream's media name
        int mediaType;
        const char* written;
    };
    // The first name is not a token that SDP knows, so the m= line has to come from the media
    // type, and secondary video is written as video. The other two names are written as they are.
    const Case cases[] = {
        {"secondary video", MediaConstants::VIDEO, "m=video 0 RTP/AVP 0\r\n"},
        {"control", 5, "m=control 0 RTP/AVP 0\r\n"},
        {"applicationsharing", MediaConstants::APPLICATION_SHARING,
         "m=applicationsharing 0 RTP/AVP 0\r\n"},
    };
    for (const Case& c : cases) {
        test::TestStream slides(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, c.mediaType);
        slides.SetMediaName(c.name);
        slides.SetChannelNumber(2);
        // Gives the replaced stream a bitrate, so that the exact text below also shows that no
        // bandwidth line is carried into the placeholder.
        slides.SetBitrate(BitrateUser::CONFIGURED, 512000);

        // As the call makes it: the other stream's name, channel and transport.
        DisabledStream disabled(&slides);
        disabled.SetMediaName(slides.GetMediaName());
        disabled.SetChannelNumber(slides.GetChannelNumber());
        disabled.SetTransport(slides.GetTransport());
        EXPECT_EQ(disabled.GetKind(), zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO);
        // The index and the channel number are separate values: copying channel 2 leaves the index
        // at 0.
        EXPECT_EQ(disabled.GetIndex(), 0);
        // Port 0 is how SDP marks a section as not in use while it keeps its place among the m=
        // lines.
        EXPECT_EQ(Written(disabled, 0), c.written) << c.name;
    }
}

TEST(DisabledStream, AnswersRefusedDescriptionsWithTheirOwnTokens) {
    struct Case {
        zor::medialib::MediaStreamType kind;
        const char* mline;
        const char* written;
    };
    // The media name and transport come back as the peer sent them, even message and TCP/MSRP, for
    // which the stream's kind is text. The port becomes 0 and the format list is replaced: BFCP
    // keeps its star, while the star of TCP/MSRP becomes 0.
    const Case cases[] = {
        {zor::medialib::MEDIA_STREAM_TEXT, "m=text 11000 RTP/AVP 98", "m=text 0 RTP/AVP 0\r\n"},
        {zor::medialib::MEDIA_STREAM_BFCP, "m=application 5070 TCP/TLS/BFCP *",
         "m=application 0 TCP/TLS/BFCP *\r\n"},
        {zor::medialib::MEDIA_STREAM_VIDEO, "m=video 5002 UDP/TLS/RTP/SAVP 96",
         "m=video 0 UDP/TLS/RTP/SAVP 0\r\n"},
        {zor::medialib::MEDIA_STREAM_TEXT, "m=message 5000 TCP/MSRP *",
         "m=message 0 TCP/MSRP 0\r\n"},
    };
    for (const Case& c : cases) {
        // The direction is sent to show that none is written back, since each expected answer is a
        // single m= line.
        auto remote = Parse(Body(c.mline, {"a=sendrecv"}));
        ASSERT_TRUE(remote);
        const SdpMediaChannel& m = *remote->m_MediaChannels[0];
        // As the session translator makes it for a description it cannot
        // match.
        DisabledStream disabled(c.kind, 0);
        disabled.SetMediaName(m.m_sMediaName);
        disabled.SetTransport(m.m_sTransport);
        disabled.SetChannelNumber(0);
        EXPECT_EQ(Written(disabled, 0, false), c.written) << c.mline;
    }
}

// --- WebRTC ---

// The WebRTC behaviour on a stream without payloads of its own.
class WebRTCTestStream : public WebRTCStream<test::TestStream> {
public:
    // Any kind other than audio is given the VIDEO media type, so the kind chosen here also
    // decides the m= line that Written produces.
    explicit WebRTCTestStream(
        zor::medialib::MediaStreamType kind = zor::medialib::MEDIA_STREAM_AUDIO)
        : WebRTCStream<test::TestStream>(kind,
                                         kind == zor::medialib::MEDIA_STREAM_AUDIO
                                             ? MediaConstants::AUDIO
                                             : MediaConstants::VIDEO,
                                         KDMM_ALL, "UDP/TLS/RTP/SAVPF") {
        // With policy 0 the encryption check would refuse each description with 3, so the tests
        // start from 1 and EncryptionChecks sets its own value for each case.
        SetEncryptionPolicy(1);
    }
};

// This value and the next differ from the first byte on, so a prefix of six characters, 48:99: or
// FC:2E:, is enough to tell which one was stored.
constexpr const char* kFingerprintA =
    "a=fingerprint:sha-256 "
    "48:99:BC:66:C0:7E:C7:12:2B:5B:7D:A6:AF:A4:FA:7D:02:4E:CF:05:57:B7:E7:9A:76:A0:F0:92:C8:B4:E3:"
    "A9";
constexpr const char* kFingerprintB =
    "a=fingerprint:sha-256 "
    "FC:2E:00:AC:F8:9E:82:B4:E8:29:F7:0E:9B:F7:04:69:4F:18:42:FD:06:8D:44:44:AA:8F:7B:67:54:F7:CF:"
    "9D";

struct EncCase {
    const char* name;
    std::string mline;
    std::vector<std::string> lines;
    // Placed before the m= line by Body, so a fingerprint given here is at session level.
    std::vector<std::string> sessionLines;
    // The value 0 forbids encryption; 1 and 2 both let the fingerprint through.
    std::uint32_t policy;
    int expected;
    const char* warning;  // "" for none
};

TEST(WebRTCStreams, EncryptionChecks) {
    const std::string savpf = "m=audio 5000 UDP/TLS/RTP/SAVPF 0";
    // The warning text tells apart refusals that share a code: four cases with three different
    // causes would otherwise look alike as 3, and the two transport cases return 4. One
    // fingerprint on each level passes, but two on the same level are ambiguous and are refused,
    // whether they stand in the session or in the media description.
    const EncCase cases[] = {
        {"session fingerprint", savpf, {}, {kFingerprintA}, 1, 0, ""},
        {"media fingerprint", savpf, {kFingerprintA}, {}, 2, 0, ""},
        {"plain SRTP transport",
         "m=audio 5000 RTP/SAVPF 0",
         {kFingerprintA},
         {},
         1,
         4,
         "Unknown transport type"},
        {"DTLS without F",
         "m=audio 5000 UDP/TLS/RTP/SAVP 0",
         {kFingerprintA},
         {},
         1,
         4,
         "Unknown transport type"},
        {"encryption not allowed",
         savpf,
         {kFingerprintA},
         {},
         0,
         3,
         "Encryption is present and is disallowed for this session.  Rejecting."},
        {"no fingerprint",
         savpf,
         {},
         {},
         1,
         3,
         "Encryption is not present and we require it for this session.  Rejecting."},
        // The description's own fingerprint stands over the session's.
        {"media and another session fingerprint",
         savpf,
         {kFingerprintA},
         {kFingerprintB},
         1,
         0,
         ""},
        {"two media fingerprints",
         savpf,
         {kFingerprintA, kFingerprintB},
         {},
         1,
         3,
         "Invalid DTLS fingerprint attribute or SDES key is present in SDP.  Rejecting."},
        {"two session fingerprints",
         savpf,
         {},
         {kFingerprintA, kFingerprintB},
         1,
         3,
         "Invalid DTLS fingerprint attribute or SDES key is present in SDP.  Rejecting."},
        {"fingerprint and SDES key",
         savpf,
         {kFingerprintA,
          "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:uVU9BRZ32VvnIEWZwnUWepLu8ycZwTTs85ubtchc"},
         {},
         1,
         3,
         "Invalid DTLS fingerprint attribute or SDES key is present in SDP.  Rejecting."},
    };
    for (const EncCase& c : cases) {
        LogCapture log("audio.stream");
        auto remote = Parse(Body(c.mline, c.lines, c.sessionLines));
        ASSERT_TRUE(remote);
        WebRTCTestStream stream;
        stream.SetEncryptionPolicy(c.policy);
        // Starts with an empty profile in place. Success must replace it, and a refusal for
        // ambiguous keys must remove it, which could not be seen on a stream that had none.
        stream.SetRemoteFingerprint(std::make_shared<zor::sip::TLSProfile>());
        Session session;
        EXPECT_EQ(
            stream.on_process_encryption_attr(*remote, *remote->m_MediaChannels[0], session, true),
            c.expected)
            << c.name;
        const std::vector<std::string> warnings = log.Messages(Priority::Warn);
        // Compares the complete list, so an accepted description must log no warning and a refused
        // one no more than the expected one.
        EXPECT_EQ(warnings, std::string(c.warning).empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.warning})
            << c.name;
        if (c.expected == 0) {
            ASSERT_TRUE(stream.GetRemoteFingerprint()) << c.name;
            EXPECT_EQ(stream.GetRemoteFingerprint()->hashFunction,
                      zor::encryption::HASH_FUNC_SHA256);
            // This is the start of fingerprint A. In the case that has A in the media description
            // and B in the session, it proves that the description's own value was taken.
            EXPECT_EQ(stream.GetRemoteFingerprint()->fingerprint.substr(0, 6), "48:99:");
            EXPECT_TRUE(stream.IsEncrypted());
        }
        // The std::string on the right makes this a comparison of text; two character pointers
        // would be compared by address.
        if (c.warning ==
            std::string("Invalid DTLS fingerprint attribute or SDES key is present in SDP.  "
                        "Rejecting.")) {
            EXPECT_FALSE(stream.GetRemoteFingerprint()) << c.name;
        }
    }
}

TEST(WebRTCStreams, OnlyAudioAndVideoDescriptions) {
    LogCapture log("video.stream");
    // Transport and fingerprint are both acceptable, so the check reaches the media type, which is
    // the last thing examined before the fingerprint is stored.
    auto remote = Parse(Body("m=application 5000 UDP/TLS/RTP/SAVPF 98", {kFingerprintA}));
    ASSERT_TRUE(remote);
    WebRTCTestStream stream(zor::medialib::MEDIA_STREAM_VIDEO);
    stream.SetRemoteFingerprint(std::make_shared<zor::sip::TLSProfile>());
    // Calls the free function directly with the stream's own category, which is why the log is
    // captured from video.stream although the description is of type application.
    EXPECT_EQ(process_webrtc_enc_attr(stream, stream.GetCategory(), *remote,
                                      *remote->m_MediaChannels[0], false),
              3);
    EXPECT_EQ(log.Messages(Priority::Error),
              std::vector<std::string>{
                  "Unknown channel media type application with WebRTC session.  Rejecting."});
    // The profile set at the start must be gone: this refusal also clears what was stored before.
    EXPECT_FALSE(stream.GetRemoteFingerprint());
}

TEST(WebRTCStreams, ChangedFingerprintDropsTheRemoteSrtpProfile) {
    auto first = Parse(Body("m=audio 5000 UDP/TLS/RTP/SAVPF 0", {kFingerprintA}));
    // Carries the same fingerprint at session level instead. The level it was read from plays no
    // part in the comparison, so it must count as unchanged.
    auto same = Parse(Body("m=audio 5000 UDP/TLS/RTP/SAVPF 0", {}, {kFingerprintA}));
    auto changed = Parse(Body("m=audio 5000 UDP/TLS/RTP/SAVPF 0", {kFingerprintB}));
    ASSERT_TRUE(first && same && changed);
    WebRTCTestStream stream;
    Session session;
    auto process = [&](const SdpSession& remote) {
        return stream.on_process_encryption_attr(remote, *remote.m_MediaChannels[0], session, true);
    };
    ASSERT_EQ(process(*first), 0);
    const auto keys = std::make_shared<zor::sip::SRTPProfile>();
    // Set after the first description, because storing a new fingerprint clears the remote SRTP
    // profile.
    stream.SetRemoteSrtpProfile(keys);
    // Copies the shared pointer, so the check further down is about identity: an equal fingerprint
    // must leave the stored object itself in place, not swap it for an equal one.
    const auto kept = stream.GetRemoteFingerprint();

    ASSERT_EQ(process(*same), 0);
    EXPECT_EQ(stream.GetRemoteSrtpProfile(), keys);
    EXPECT_EQ(stream.GetRemoteFingerprint(), kept);

    ASSERT_EQ(process(*changed), 0);
    // The keys belonged to the DTLS session with the old fingerprint, so they must go when another
    // one arrives.
    EXPECT_FALSE(stream.GetRemoteSrtpProfile());
    ASSERT_TRUE(stream.GetRemoteFingerprint());
    EXPECT_EQ(stream.GetRemoteFingerprint()->fingerprint.substr(0, 6), "FC:2E:");
}

TEST(WebRTCStreams, SetupRole) {
    struct Case {
        const char* setup;  // "" for none
        bool remoteIsOffer;
        int expected;
        int role;
    };
    // The answer with actpass and the holdconn case both return 0 but store -1. Without a=setup
    // the function returns 4 before it touches the role, so the ACTPASS from the offer is still
    // there.
    const Case cases[] = {
        {"a=setup:active", true, 0, SdpSetup::PASSIVE},
        {"a=setup:passive", false, 0, SdpSetup::ACTIVE},
        {"a=setup:actpass", true, 0, SdpSetup::ACTIVE},
        {"a=setup:actpass", false, 0, -1},
        {"a=setup:holdconn", true, 0, -1},
        {"", false, 4, SdpSetup::ACTPASS},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = {kFingerprintA};
        if (*c.setup != '\0') {
            lines.push_back(c.setup);
        }
        // a=connection is not read.
        lines.push_back("a=connection:existing");
        auto remote = Parse(Body("m=audio 5000 UDP/TLS/RTP/SAVPF 0", lines));
        ASSERT_TRUE(remote);
        WebRTCTestStream stream;
        // Puts the role at ACTPASS first, so that a -1 afterwards must have been written by the
        // call under test.
        stream.on_create_offer();
        Session session;
        EXPECT_EQ(stream.on_process_setup_connection_attr(*remote, *remote->m_MediaChannels[0],
                                                          session, c.remoteIsOffer),
                  c.expected)
            << c.setup << " " << c.remoteIsOffer;
        EXPECT_EQ(stream.GetSetupRole(), c.role) << c.setup << " " << c.remoteIsOffer;
        EXPECT_EQ(stream.GetConnectionKind(), -1);
    }
}

TEST(WebRTCStreams, SetupCheckedBeforeTransport) {
    struct Case {
        const char* transport;
        bool setup;
        const char* warning;
    };
    // Both cases return 4, so the code alone cannot tell which check refused. The warning can:
    // with a=setup the transport check is reached and logs, and without it the setup step ends the
    // processing first, in silence.
    const Case cases[] = {
        {"RTP/SAVPF", true, "Unknown transport type"},
        {"RTP/SAVPF", false, ""},
    };
    for (const Case& c : cases) {
        LogCapture log("audio.stream");
        std::vector<std::string> lines = {kFingerprintA};
        if (c.setup) {
            lines.push_back("a=setup:actpass");
        }
        auto remote = Parse(Body(std::string("m=audio 5000 ") + c.transport + " 0", lines));
        ASSERT_TRUE(remote);
        WebRTCTestStream stream;
        EXPECT_EQ(Process(stream, *remote, true), 4);
        EXPECT_EQ(log.Count("Unknown transport type"), *c.warning != '\0' ? 1u : 0u);
    }
}

TEST(WebRTCStreams, OffersActpassAndHoldsActive) {
    WebRTCTestStream stream;
    // Chosen to show that a compatibility mode does not switch the WebRTC hold policy off; the
    // direction after the hold is checked below.
    stream.sip_compatibility_mode(KDCM_LyncServer);
    EXPECT_TRUE(stream.GetLocalHoldDirectionPolicy());
    // Masks the value first, so other bits in the priority order do not affect the check.
    EXPECT_EQ(stream.GetPayloadPriorityOrder() & PRIORITY_ORDER_WEBRTC, PRIORITY_ORDER_WEBRTC);

    stream.on_create_offer();
    EXPECT_EQ(stream.GetSetupRole(), SdpSetup::ACTPASS);
    // Holding fixes the role at active, and resuming opens it again to actpass.
    stream.onApplyLocalHold(false, false);
    EXPECT_EQ(stream.GetSetupRole(), SdpSetup::ACTIVE);
    // Held under the Lync mode still sends: the WebRTC hold policy holds.
    EXPECT_EQ(stream.GetActualMode(), KDMM_SENDONLY);
    stream.onApplyLocalResume();
    EXPECT_EQ(stream.GetSetupRole(), SdpSetup::ACTPASS);
    EXPECT_EQ(stream.GetActualMode(), KDMM_SENDRECV);
    // With true as the second argument the hold leaves the role at actpass, unlike the first hold
    // in this test.
    stream.onApplyLocalHold(false, true);
    EXPECT_EQ(stream.GetSetupRole(), SdpSetup::ACTPASS);
}

TEST(WebRTCStreams, WritesOurFingerprintAndNoKeys) {
    WebRTCTestStream stream;
    auto ours = std::make_shared<zor::sip::TLSProfile>();
    ours->hashFunction = zor::encryption::HASH_FUNC_SHA256;
    ours->fingerprint = "AA:BB:CC";
    // Filled in so that the exact text below also proves that the private key is not written.
    ours->privateKey = "secret";
    stream.SetLocalFingerprint(ours);
    // An offered SRTP profile must not turn into an a=crypto line, because the keys of these
    // streams come from DTLS.
    stream.GetOfferedSrtpProfiles().push_back(std::make_shared<zor::sip::SRTPProfile>());
    stream.on_create_offer();
    EXPECT_EQ(Written(stream, 5000),
              "m=audio 5000 UDP/TLS/RTP/SAVPF 0\r\n"
              "a=setup:actpass\r\n"
              "a=fingerprint:sha-256 AA:BB:CC\r\n");

    // No offer was created and no fingerprint set, so neither a=setup nor a=fingerprint is
    // written.
    WebRTCTestStream bare;
    EXPECT_EQ(Written(bare, 5000), "m=audio 5000 UDP/TLS/RTP/SAVPF 0\r\n");
}

TEST(WebRTCStreams, AnswersPeerDtlsOffers) {
    struct Case {
        const char* file;
        int expected;  // for the audio and the video description
    };
    // baresip puts a=setup and a=fingerprint at session level; linphone
    // offers DTLS both with and without feedback.
    const Case cases[] = {
        {"baresip-av-dtls-ice-mux.sdp", 0},
        {"linphone-av-dtls-avpf-ice.sdp", 0},
        {"linphone-av-dtls-ice.sdp", 4},
    };
    auto ours = std::make_shared<zor::sip::TLSProfile>();
    ours->hashFunction = zor::encryption::HASH_FUNC_SHA256;
    ours->fingerprint = "AA:BB:CC";
    auto settings = DefaultCodecSettings();
    auto performance = std::make_shared<MaxPerformanceInfo>();
    for (const Case& c : cases) {
        auto remote = ParseFixture(c.file);
        ASSERT_TRUE(remote);
        ASSERT_EQ(remote->m_MediaChannels.size(), 2u);
        WebRTCAudioStream audio(settings, NoChannels(), KDMM_ALL);
        WebRTCVideoStream video(zor::medialib::MEDIA_STREAM_VIDEO, settings, NoChannels(), KDMM_ALL,
                                performance);
        // Follows the order of the descriptions in the fixtures, audio and then video, because i
        // selects both the stream and the description.
        Stream* streams[] = {&audio, &video};
        for (std::size_t i = 0; i < 2; ++i) {
            Stream& stream = *streams[i];
            const std::string name = std::string(c.file) + " " + stream.GetMediaName();
            // These streams have payloads of their own, so the list is built before the peer's
            // description is processed.
            stream.make_payload_list();
            stream.SetEncryptionPolicy(1);
            stream.SetLocalFingerprint(ours);
            EXPECT_EQ(Process(stream, *remote, true, i), c.expected) << name;
            // A refused description leaves no negotiated role, fingerprint or answer to check.
            if (c.expected != 0) {
                continue;
            }
            EXPECT_EQ(stream.GetSetupRole(), SdpSetup::ACTIVE) << name;
            ASSERT_TRUE(stream.GetRemoteFingerprint()) << name;
            EXPECT_TRUE(stream.IsEncrypted()) << name;
            const std::string answer = Written(stream, 6000, false);
            // The two lines must stand next to each other in this order; what else the answer
            // holds is left open, apart from the a=crypto line ruled out below.
            EXPECT_NE(answer.find("a=setup:active\r\na=fingerprint:sha-256 AA:BB:CC\r\n"),
                      std::string::npos)
                << answer;
            EXPECT_EQ(answer.find("a=crypto"), std::string::npos) << answer;
        }
    }
}

TEST(WebRTCStreams, PlainStreamRefusesDtlsWithAKeyFailure) {
    // The same UDP/TLS/RTP/SAVP offer a WebRTC stream declines with 4.
    auto remote = ParseFixture("linphone-av-dtls-ice.sdp");
    ASSERT_TRUE(remote);
    test::TestStream plain(zor::medialib::MEDIA_STREAM_AUDIO, MediaConstants::AUDIO);
    plain.SetEncryptionPolicy(2);
    // A plain stream reports a key exchange failure, 3, so the two kinds of stream can be told
    // apart by the code.
    EXPECT_EQ(Process(plain, *remote, true), 3);
}

TEST(WebRTCStreams, AudioAndVideoKinds) {
    auto settings = DefaultCodecSettings();
    auto performance = std::make_shared<MaxPerformanceInfo>();

    WebRTCAudioStream audio(settings, NoChannels(), KDMM_ALL);
    // A plain stream built from the same arguments is the baseline, so the checks express just
    // what the WebRTC form adds and do not depend on the actual default flags.
    AudioStream plainAudio(settings, NoChannels(), KDMM_ALL);
    EXPECT_EQ(audio.GetKind(), zor::medialib::MEDIA_STREAM_AUDIO);
    EXPECT_EQ(audio.GetRtcpFeedback(), plainAudio.GetRtcpFeedback());
    EXPECT_EQ(audio.GetPayloadPriorityOrder(),
              plainAudio.GetPayloadPriorityOrder() | PRIORITY_ORDER_WEBRTC);
    audio.sip_compatibility_mode(KDCM_LyncServer);
    EXPECT_TRUE(audio.GetLocalHoldDirectionPolicy());
    audio.on_create_offer();
    EXPECT_EQ(audio.GetSetupRole(), SdpSetup::ACTPASS);

    WebRTCVideoStream video(zor::medialib::MEDIA_STREAM_VIDEO, settings, NoChannels(), KDMM_ALL,
                            performance);
    VideoStream plainVideo(zor::medialib::MEDIA_STREAM_VIDEO, 0, settings, NoChannels(), KDMM_ALL,
                           performance);
    EXPECT_EQ(video.GetIndex(), 0);
    EXPECT_EQ(video.GetRtcpFeedback(),
              plainVideo.GetRtcpFeedback() | SdpMediaChannel::SDP_FB_GOOG_REMB);
    // The plain stream has policy 1, so this shows that the WebRTC constructor really changed it.
    EXPECT_EQ(video.GetReceiveOrderPolicy(), 0u);
    EXPECT_EQ(plainVideo.GetReceiveOrderPolicy(), 1u);
    SdpMediaChannel description(SdpMediaChannel::MEDIA_VIDEO, 6000);
    // Calls the feedback step directly, so the description holds nothing from the stream's other
    // hooks. The star in the expected line applies the feedback to all payload types.
    video.create_rtcp_feedback(&description, false);
    EXPECT_NE(Attributes(description).find("a=rtcp-fb:* goog-remb\r\n"), std::string::npos)
        << Attributes(description);
    // No offer was created for this stream, so the hold alone brings the role to active.
    video.onApplyLocalHold(false, false);
    EXPECT_EQ(video.GetSetupRole(), SdpSetup::ACTIVE);

    WebRTCPresentationVideoStream slides(settings, NoChannels(), performance);
    PresentationVideoStream plainSlides(settings, NoChannels(), performance);
    EXPECT_EQ(slides.GetKind(), zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO);
    EXPECT_EQ(slides.GetAllowedModes(), plainSlides.GetAllowedModes());
    // The feedback flags equal those of the plain stream: slides do not get the REMB bit that the
    // WebRTC video stream adds.
    EXPECT_EQ(slides.GetRtcpFeedback(), plainSlides.GetRtcpFeedback());
    EXPECT_EQ(slides.GetReceiveOrderPolicy(), 0u);
    EXPECT_EQ(slides.GetPayloadPriorityOrder(),
              plainSlides.GetPayloadPriorityOrder() | PRIORITY_ORDER_WEBRTC);
    slides.on_create_offer();
    EXPECT_EQ(slides.GetSetupRole(), SdpSetup::ACTPASS);
    auto remote = Parse(Body("m=video 5002 UDP/TLS/RTP/SAVPF 96",
                             {"a=setup:active", "a=content:slides", kFingerprintB}));
    ASSERT_TRUE(remote);
    Session session;
    // The policy must not be 0 when the encryption hook runs, or the hook would return 3.
    slides.SetEncryptionPolicy(1);
    EXPECT_EQ(slides.on_process_setup_connection_attr(*remote, *remote->m_MediaChannels[0], session,
                                                      false),
              0);
    // The slides offered actpass and the peer answered active, so this side ends up passive.
    EXPECT_EQ(slides.GetSetupRole(), SdpSetup::PASSIVE);
    EXPECT_EQ(
        slides.on_process_encryption_attr(*remote, *remote->m_MediaChannels[0], session, false), 0);
    EXPECT_TRUE(slides.IsEncrypted());
}

}  // namespace
}  // namespace endpoint
