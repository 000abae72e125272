// The streams of an endpoint call: the stream table each media setting
// gives, with real sockets in a network namespace and the offer the session
// translator writes from it; finding, enabling and taking streams out with
// their positions; the media switches and their log lines; the negotiated
// mode queries; the media address family.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EndpointCallMediaTestSupport.h"
#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/TextStream.h"

namespace endpoint::test {
namespace {

using Strings = std::vector<std::string>;
using zor::medialib::MediaStreamType;

// MediaModeText starts with "NONE" for every mode tried here, not just for KDMM_NONE, and appends
// the names of the set bits in a fixed order: RECVONLY, SENDONLY, SENDRECV, INACTIVE. So RECVONLY
// plus INACTIVE reads "NONE|RECVONLY|INACTIVE". The switch test further down expects the same text
// in a log line.
TEST(EndpointCallMediaModes, TextsOfModesAndKinds) {
    const std::pair<KDMediaMode, const char*> modes[] = {
        {KDMM_NONE, "NONE"},
        {KDMM_ALL, "NONE|RECVONLY|SENDONLY|SENDRECV|INACTIVE"},
        {KDMM_RECVONLY | KDMM_INACTIVE, "NONE|RECVONLY|INACTIVE"},
        {KDMM_SENDONLY | KDMM_INACTIVE, "NONE|SENDONLY|INACTIVE"},
    };
    for (const auto& [mode, text] : modes) {
        EXPECT_EQ(EndpointCall::MediaModeText(mode), text);
    }
    // The array index is the numeric value of MediaStreamType, so the order of the entries
    // matters: 1 is audio, 7 is BFCP. Values 0 and 9 have no name and must give an empty string; a
    // null pointer would fail EXPECT_STREQ.
    const char* kinds[] = {"",
                           "audio",
                           "video",
                           "secondary video",
                           "FECC",
                           "multistream video",
                           "multistream outgoing video",
                           "BFCP",
                           "text",
                           ""};
    // The bound must stay equal to the number of entries in kinds, as the cast accepts any integer
    // and the array is read with the same index.
    for (int kind = 0; kind < 10; ++kind) {
        EXPECT_STREQ(EndpointCall::MediaStreamTypeName(static_cast<MediaStreamType>(kind)),
                     kinds[kind]);
    }
}

// The offering side's streams by the call's switches; each placed stream
// has its own RTP port, which the offer names.
TEST_F(CallMediaTest, StreamTableByMediaSettings) {
    // prepareActiveState opens real sockets for the streams, so this has to come before any call
    // is prepared.
    VELMORA_NET_ISOLATED();
    struct Case {
        const char* name;
        SIPSubType subType;
        bool offerAudio;
        bool offerVideo;
        KDMediaMode audioMode;
        // The StreamTable rows of the session; the last number is the stream's position, which is
        // also its index among the media lines of the offer. With audio off, video moves up from 1
        // to 0.
        Strings streams;
        // The media types of the SDP lines in order. FECC has no type of its own there and shows
        // up as "application".
        Strings offer;
    };
    // The endpoint's stream policy adds camera control and text.
    const Case cases[] = {
        {"defaults",
         zor::sip::SIP_STANDARD,
         true,
         true,
         KDMM_ALL,
         {"audio 0 0", "video 0 1", "FECC 0 2", "text 0 3"},
         {"audio", "video", "application", "text"}},
        // Camera control goes with offered video.
        {"audio only",
         zor::sip::SIP_STANDARD,
         true,
         false,
         KDMM_ALL,
         {"audio 0 0", "text 0 1"},
         {"audio", "text"}},
        {"video only",
         zor::sip::SIP_STANDARD,
         false,
         true,
         KDMM_ALL,
         {"video 0 0", "FECC 0 1", "text 0 2"},
         {"video", "application", "text"}},
        {"audio mode none",
         zor::sip::SIP_STANDARD,
         true,
         true,
         KDMM_NONE,
         {"video 0 0", "FECC 0 1", "text 0 2"},
         {"video", "application", "text"}},
        // No camera control on WebRTC calls.
        {"WebRTC",
         zor::sip::SIP_WEBRTC,
         true,
         true,
         KDMM_ALL,
         {"audio 0 0", "video 0 1", "text 0 2"},
         {"audio", "video", "text"}},
        // Offering media on an RDP call is refused.
        {"RDP", zor::sip::SIP_RDP, true, true, KDMM_ALL, {}, {}},
    };
    // Gives each row a call name of its own: "table-0", "table-1" and so on.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = Outgoing("table-" + std::to_string(n++), c.subType);
        // Call state is touched on the loop. A failed ASSERT returns from this lambda only, so the
        // remaining rows still run.
        OnLoop([&] {
            call->SetOfferAudio(c.offerAudio);
            call->SetOfferVideo(c.offerVideo);
            // The RDP row still goes through both offer switches above, as their refusal is what
            // leaves its table empty; only the mode setting is skipped.
            if (c.subType != zor::sip::SIP_RDP) {
                call->SetAllowedAudioMode(c.audioMode);
            }
            // Builds the session and its streams from the switches, so they must be set before
            // this. It succeeds for RDP too, with a session that has no streams.
            ASSERT_TRUE(call->prepareActiveState(zor::sip::PointCall::PASR_INVITE, false));
            const auto session = call->getMediaSession();
            // Positions are handed out here, counting from 0 over the streams present; the table
            // and the offer below rely on them.
            session->AssignChannelNumbers();
            EXPECT_EQ(StreamTable(session.get()), c.streams);
            Strings kinds;
            const auto offer = call->createActiveSession(true);
            const auto sdp = EndpointCall::getSDPSession(offer);
            ASSERT_NE(sdp, nullptr);
            // An ASSERT because the loop indexes both lists with the same i. For RDP both are
            // empty and the loop body does not run.
            ASSERT_EQ(sdp->m_MediaChannels.size(), session->GetStreams().size());
            for (std::size_t i = 0; i < sdp->m_MediaChannels.size(); ++i) {
                const auto& description = *sdp->m_MediaChannels[i];
                kinds.push_back(zor::sip::SdpMediaChannel::MediaTypeText(description.m_nMediaType));
                EXPECT_EQ(description.m_nPort, session->GetStreams()[i]->localRTPv4Port());
                // Equality alone would also hold if both ports were 0, and port 0 in SDP marks a
                // stream as not in use.
                EXPECT_NE(description.m_nPort, 0u);
            }
            EXPECT_EQ(kinds, c.offer);
            // Drops the call's network objects as well, which the next check confirms before the
            // following row starts.
            call->cleanupActiveState();
            EXPECT_FALSE(call->HasCallNetworkIO());
        });
    }
}

// A stream taken out leaves a placeholder at its position, answered with
// port 0, and its sockets go on the deletion timer; a new stream of that
// kind takes the position back.
TEST_F(CallMediaTest, DisabledStreamKeepsThePositionUntilANewStreamTakesIt) {
    VELMORA_NET_ISOLATED();
    auto call = Outgoing("disable");
    OnLoop([&] {
        ASSERT_TRUE(call->prepareActiveState(zor::sip::PointCall::PASR_INVITE, false));
        auto session = call->getMediaSession();
        session->AssignChannelNumbers();
        // Kept in a local because the checks after disable_stream look at the stream once the
        // session no longer lists it.
        const auto video = session->GetVideoStream();
        ASSERT_NE(video, nullptr);
        EXPECT_NE(video->GetTransportChannels(), nullptr);
        call->disable_stream(zor::medialib::MEDIA_STREAM_VIDEO);
        // The placeholder is appended to the list but carries position 1, so list order and
        // position order differ from here on.
        EXPECT_EQ(StreamTable(session.get()),
                  (Strings{"audio 0 0", "FECC 0 2", "text 0 3", "-video 0 1"}));
        // The position has passed to the placeholder. The old stream falls back to -1, out of
        // negotiation, so two entries never claim the same media line.
        EXPECT_EQ(video->GetChannelNumber(), -1);
        EXPECT_EQ(video->GetTransportChannels(), nullptr);
        EXPECT_EQ(call->GetCallNetworkIO().GetPendingDeletionCount(), 1u);
        // The lines come out by position, not in list order: the placeholder is last in the
        // session yet gives the second line. SDP does not let a media line vanish once negotiated,
        // so it stays with port 0.
        const Strings lines = MediaLines(call->createActiveSession(true));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "audio " + std::to_string(session->GetAudioStream()->localRTPv4Port()));
        EXPECT_EQ(lines[1], "video 0");

        // The lookup finds no live video stream but hands over the placeholder's position. found
        // == false with a channel number of 0 or more tells the caller to create a stream and add
        // it at that position.
        const auto slot =
            call->find_and_enable_stream(zor::medialib::MEDIA_STREAM_VIDEO, 0, KDMM_ALL);
        EXPECT_FALSE(slot.found);
        EXPECT_EQ(slot.channelNumber, 1);
        auto again = call->createMainVideoStream(KDMM_ALL, false);
        ASSERT_NE(again, nullptr);
        call->add_stream(again, slot.channelNumber);
        EXPECT_EQ(StreamTable(session.get()),
                  (Strings{"audio 0 0", "FECC 0 2", "text 0 3", "video 0 1"}));
        // Taking the sockets again cancels their pending deletion.
        EXPECT_EQ(call->GetCallNetworkIO().GetPendingDeletionCount(), 0u);
        call->cleanupActiveState();
    });
}

// find_and_enable_stream over hand-made sessions (no sockets).
TEST_F(CallMediaTest, FindAndEnableByPositions) {
    // No isolated network is needed, as the streams are built directly and never get transport
    // channels.
    auto call = Outgoing("find");
    const auto audio = [&](int channel, KDMediaMode mode = KDMM_ALL) {
        auto s = std::make_shared<AudioStream>(ep->GetCodecSettings(), nullptr, mode);
        s->SetChannelNumber(channel);
        return std::static_pointer_cast<Stream>(s);
    };
    // Stands for a stream that was taken out: a placeholder of kind audio holding the given
    // position.
    const auto disabled = [](int channel) {
        auto s = std::make_shared<DisabledStream>(zor::medialib::MEDIA_STREAM_AUDIO, 0);
        s->SetChannelNumber(channel);
        return std::static_pointer_cast<Stream>(s);
    };
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Stream>> streams;
        KDMediaMode mode;
        bool found;
        // The position reported back: 0 or more is a usable position, -1 a stream that was found
        // but has none yet, -2 means neither a stream nor a reusable placeholder.
        int channel;
        Strings after;
        // Compared only in rows where a stream is found; in the others the value is a filler.
        KDMediaMode allowedAfter;
    };
    // A placeholder with a position is consumed by the lookup, so the table after it is empty,
    // while one at -1 is left alone. KDMM_NONE as the requested mode means no change: a RECVONLY
    // stream stays RECVONLY, whereas KDMM_SENDONLY replaces KDMM_ALL.
    const Case cases[] = {
        {"nothing", {}, KDMM_ALL, false, -2, {}, KDMM_NONE},
        {"placeholder at 1", {disabled(1)}, KDMM_ALL, false, 1, {}, KDMM_NONE},
        {"placeholder out of negotiation",
         {disabled(-1)},
         KDMM_ALL,
         false,
         -2,
         {"-audio 0 -1"},
         KDMM_NONE},
        {"enabled without a position", {audio(-1)}, KDMM_ALL, true, -1, {"audio 0 -1"}, KDMM_ALL},
        {"placed one wins",
         {audio(-1), audio(2)},
         KDMM_ALL,
         true,
         2,
         {"audio 0 -1", "audio 0 2"},
         KDMM_ALL},
        {"mode changes", {audio(0)}, KDMM_SENDONLY, true, 0, {"audio 0 0"}, KDMM_SENDONLY},
        {"mode 0 keeps",
         {audio(0, KDMM_RECVONLY)},
         KDMM_NONE,
         true,
         0,
         {"audio 0 0"},
         KDMM_RECVONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnLoop([&] {
            auto session = std::make_shared<Session>();
            for (const auto& s : c.streams) {
                session->AddStream(s);
            }
            call->SetCurrentSession(session);
            const auto slot =
                call->find_and_enable_stream(zor::medialib::MEDIA_STREAM_AUDIO, 0, c.mode);
            EXPECT_EQ(slot.found, c.found);
            EXPECT_EQ(slot.channelNumber, c.channel);
            EXPECT_EQ(StreamTable(session.get()), c.after);
            // The guard also keeps back() off an empty list, which the first two rows leave
            // behind. In the row with two streams the last one is the stream at position 2, the
            // one the lookup picks.
            if (c.found) {
                EXPECT_EQ(session->GetStreams().back()->GetAllowedModes(), c.allowedAfter);
            }
            // The call is shared by all rows, so each one detaches its session before the next is
            // set.
            call->SetCurrentSession(nullptr);
        });
    }
}

TEST_F(CallMediaTest, SwitchesLogTheirChangesAndRdpRefusesMedia) {
    // Captures from Debug up, and is in place before the calls are made and switched.
    zor::net::test::LogCapture log("endpoint.call.#desk", zor::log::Priority::Debug);
    auto call = Outgoing("switches");
    auto rdp = Outgoing("switches-rdp", zor::sip::SIP_RDP);
    OnLoop([&] {
        // Offering and accepting are separate switches behind one audio state. Starting with both
        // on, offer off gives "accepted only", accept off as well gives "disabled", and accept on
        // again returns to "accepted only".
        call->SetOfferAudio(false);
        call->SetAcceptAudio(false);
        call->SetAcceptAudio(true);
        call->SetOfferVideo(true);            // unchanged: nothing
        call->SetAllowedVideoMode(KDMM_ALL);  // unchanged: nothing
        call->SetAllowedVideoMode(KDMM_RECVONLY | KDMM_INACTIVE);
        call->SetAllowedTextMode(KDMM_NONE);
        // Each refused switch logs one line and leaves the flag off. The later
        // SetOfferAudio(false) therefore changes nothing and logs nothing.
        rdp->SetOfferAudio(true);
        rdp->SetOfferVideo(true);
        rdp->SetOfferAudio(false);
        EXPECT_FALSE(rdp->IsOfferAudio());
        EXPECT_FALSE(rdp->IsOfferVideo());
        EXPECT_EQ(call->GetAllowedVideoMode(), KDMM_RECVONLY | KDMM_INACTIVE);
    });
    const Strings expected = {"Audio stream will be accepted only",
                              "Audio stream will be disabled",
                              "Audio stream will be accepted only",
                              "Allowed video mode: NONE|RECVONLY|INACTIVE",
                              "Allowed text mode: NONE",
                              "Audio isn't allowed for RDP call",
                              "Main Video isn't allowed for RDP call"};
    Strings lines;
    for (const std::string& message : log.Messages()) {
        // Other messages of the call are ignored. "Video stream" matches no expected line: it is
        // there so that a line from the unchanged video switch would show up and fail the
        // comparison. No two prefixes can match the same message, so none is added twice.
        for (const char* start : {"Audio", "Video stream", "Main Video", "Allowed"}) {
            if (message.rfind(start, 0) == 0) {
                lines.push_back(message);
            }
        }
    }
    EXPECT_EQ(lines, expected);
}

TEST_F(CallMediaTest, NegotiatedModeQueries) {
    auto call = Outgoing("queries");
    OnLoop([&] {
        // Without a session the queries answer KDMM_NONE and false.
        EXPECT_EQ(call->GetAudioMode(), KDMM_NONE);
        EXPECT_FALSE(call->GetHasAudio());
        auto session = std::make_shared<Session>();
        auto audio = std::make_shared<AudioStream>(ep->GetCodecSettings(), nullptr, KDMM_ALL);
        auto text = std::make_shared<TextStream>(ep->GetCodecSettings(), nullptr, KDMM_ALL);
        // Sets the negotiated mode by hand, as no SDP exchange takes place here.
        audio->UpdateActualMediaMode(KDMM_SENDRECV, false);
        text->UpdateActualMediaMode(KDMM_SENDRECV, false);
        session->AddStream(audio);
        session->AddStream(text);
        call->SetCurrentSession(session);
        // Neither has a position: the text mode is reported, the audio one not.
        EXPECT_EQ(call->GetAudioMode(), KDMM_NONE);
        // Compared with the stream's own actual mode, then separately with KDMM_NONE, so that two
        // empty modes cannot pass as a match.
        EXPECT_EQ(call->GetTextMode(), text->GetActualMode());
        EXPECT_NE(call->GetTextMode(), KDMM_NONE);
        EXPECT_FALSE(call->GetHasAudio());
        // The position alone makes the difference: the same stream with the same mode now counts
        // as audio.
        audio->SetChannelNumber(0);
        EXPECT_EQ(call->GetAudioMode(), audio->GetActualMode());
        EXPECT_TRUE(call->GetHasAudio());
        EXPECT_FALSE(call->GetHasVideo());
        EXPECT_EQ(call->GetVideoMode(), KDMM_NONE);
        call->SetCurrentSession(nullptr);
    });
}

TEST_F(CallMediaTest, MediaAddressFamilyFromTheRelays) {
    struct Case {
        Strings relays;
        // Works as a bit set: 1 for IPv4 relays, 2 for IPv6, so a list with both gives 3 and an
        // empty list 0.
        int family;
    };
    const Case cases[] = {
        {{}, 0},
        {{"198.18.0.1"}, 1},
        {{"2001:2::1"}, 2},
        {{"198.18.0.1", "2001:2::1"}, 3},
    };
    // One call made before any relays are set serves all rows, so the family has to follow the
    // current relay list at each query. The third row expects 2, not 3, because the new list
    // replaces the former one.
    auto call = Outgoing("family");
    for (const Case& c : cases) {
        OnLoop([&] {
            SetRelays(c.relays);
            EXPECT_EQ(call->get_media_address_family(), c.family) << c.relays.size();
        });
    }
}

// What a new stream takes from the call: the codecs to offer for its kind,
// the RTCP multiplexing setting, the compatibility mode; the multistream
// directions are fixed.
TEST_F(CallMediaTest, NewStreamsTakeTheCallsSettings) {
    VELMORA_NET_ISOLATED();
    auto call = Outgoing("settings");
    OnLoop([&] {
        const std::vector<Codec> only = {{"PCMU", 0, true}};
        // Must precede createAudioStream, as the stream is checked for this list right after it is
        // created. The restriction is per kind, which is why the video stream below has no offered
        // codecs.
        call->OfferCodecsOnly(zor::medialib::MEDIA_STREAM_AUDIO, only);
        const auto audio = call->createAudioStream(KDMM_ALL, false);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->GetOfferedCodecs(), only);
        EXPECT_EQ(audio->IsRtcpMuxWanted(), call->IsRtcpMultiplexingEnabled());
        EXPECT_EQ(audio->GetCompatibilityMode(), call->GetSipCompatibilityMode());
        const auto video = call->createMainVideoStream(KDMM_ALL, false);
        ASSERT_NE(video, nullptr);
        EXPECT_TRUE(video->GetOfferedCodecs().empty());
        // Looks only at whether the call has an entry for video, not at what the entry holds.
        EXPECT_EQ(call->GetOfferCodecs().count(zor::medialib::MEDIA_STREAM_VIDEO), 1u);
        const auto out = call->createMultistreamOutgoingVideoStream(1);
        const auto in = call->createMultistreamIncomingVideoStream(2);
        ASSERT_NE(out, nullptr);
        ASSERT_NE(in, nullptr);
        // The create functions take an index but no mode: outgoing streams may only send and
        // incoming ones only receive, each with INACTIVE as the other choice.
        EXPECT_EQ(out->GetAllowedModes(), KDMM_SENDONLY | KDMM_INACTIVE);
        EXPECT_EQ(in->GetAllowedModes(), KDMM_RECVONLY | KDMM_INACTIVE);
        EXPECT_EQ(in->GetIndex(), 2);
        // Without a session there is nothing to send tones on.
        EXPECT_FALSE(call->SendDTMFTone(static_cast<zor::medialib::DTMFTone>(1)));
        call->cleanupActiveState();
    });
}

// A multistream stream with a negative index takes no sockets at all.
TEST_F(CallMediaTest, NegativeMultistreamIndexAllocatesNothing) {
    auto call = Outgoing("multi");
    OnLoop([&] {
        // The index is refused before the call sets up any network objects, as HasCallNetworkIO
        // shows below; that is why this test runs without an isolated network.
        EXPECT_EQ(call->createMultistreamIncomingVideoStream(-1), nullptr);
        EXPECT_EQ(call->createMultistreamOutgoingVideoStream(-1), nullptr);
        EXPECT_FALSE(call->HasCallNetworkIO());
    });
}

}  // namespace
}  // namespace endpoint::test
