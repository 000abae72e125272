// The session translator between two parties' sessions through SDP text,
// with real UDP sockets for the streams: offers and answers, refused and
// extra descriptions, answers that keep a single description, and the result
// codes of mismatching, removed and broken descriptions.

#include "endpoint/SessionTranslator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "LoopbackSockets.h"
#include "RecordingAppender.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/FECCApplicationStream.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/TextStream.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipPrinter.h"

namespace endpoint {
namespace {

using zor::net::inet_address;
using zor::sip::SdpSession;

constexpr std::uint32_t kSessionId = 4711;

std::string Text(const SdpSession& sdp) {
    SipStringPrinter printer;
    sdp.Print(printer);
    return printer.GetText();
}

std::unique_ptr<SdpSession> Parse(const std::string& text) {
    return std::unique_ptr<SdpSession>(SdpSession::Scan(text));
}

// The media descriptions of a body as "name" or "name:0" for port 0.
std::string Lines(const SdpSession& sdp) {
    std::string text;
    for (const auto& description : sdp.m_MediaChannels) {
        const char* name = zor::sip::SdpMediaChannel::MediaTypeText(description->m_nMediaType);
        text += text.empty() ? "" : " ";
        text += name != nullptr ? name : description->m_sMediaName;
        text += description->m_nPort == 0 ? ":0" : "";
    }
    return text;
}

// A remote body with the given media descriptions.
std::string Body(const std::string& media) {
    return "v=0\r\no=peer 1 1 IN IP4 192.0.2.20\r\ns=-\r\nc=IN IP4 192.0.2.20\r\nt=0 0\r\n" + media;
}

const char* const kAudio = "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
const char* const kVideo =
    "m=video 40002 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 profile-level-id=42e01f;packetization-mode=1\r\n";

class SessionTranslatorTest : public zor::net::test::DispatcherFixture {
protected:
    struct Party {
        std::shared_ptr<Session> session = std::make_shared<Session>();
        std::vector<std::shared_ptr<Stream>> streams;
        std::unique_ptr<SessionTranslator> translator;
    };

    std::shared_ptr<StreamTransportChannels> Channels() {
        return std::make_shared<StreamTransportChannels>(
            zor::net::ITT_UDP, m_sharedDispatcher,
            FilterGraphs::test::BindLoopbackUdp(m_sharedDispatcher, "rtp"),
            FilterGraphs::test::BindLoopbackUdp(m_sharedDispatcher, "rtcp"));
    }

    // One stream per letter: a audio, v video, f camera control, t text.
    Party Make(const std::string& name, const std::string& kinds) {
        Party party;
        party.translator =
            std::make_unique<SessionTranslator>(name, kSessionId, [] { return "Velmora/1.0"; });
        for (char kind : kinds) {
            std::shared_ptr<Stream> stream;
            switch (kind) {
                case 'a':
                    stream = std::make_shared<AudioStream>(m_codecs, Channels(), KDMM_ALL);
                    break;
                case 'v':
                    stream = std::make_shared<VideoStream>(zor::medialib::MEDIA_STREAM_VIDEO, 0,
                                                           m_codecs, Channels(), KDMM_ALL,
                                                           m_performance);
                    break;
                case 'f':
                    stream = std::make_shared<FECCApplicationStream>(m_codecs, Channels(), KDMM_ALL,
                                                                     "RTP/AVP");
                    break;
                case 't':
                    stream = std::make_shared<TextStream>(m_codecs, Channels(), KDMM_ALL);
                    break;
                default:
                    ADD_FAILURE() << kind;
                    continue;
            }
            stream->make_payload_list();
            party.session->AddStream(stream);
            party.streams.push_back(stream);
        }
        return party;
    }

    std::unique_ptr<SdpSession> Offer(Party& party) {
        party.session->on_create_offer();
        return Parse(Text(*party.translator->createSDP(*party.session, true, m_address)));
    }
    std::unique_ptr<SdpSession> Answer(Party& party) {
        return Parse(Text(*party.translator->createSDP(*party.session, false, m_address)));
    }

    // "kind@channel" of every stream in session order; "-" for a disabled
    // one.
    static std::string Placement(const Party& party) {
        std::string text;
        for (const auto& stream : party.session->GetStreams()) {
            text += text.empty() ? "" : " ";
            text += stream->IsDisabled() ? "-" : "";
            text += Stream::KindText(stream->GetKind());
            text += "@" + std::to_string(stream->GetChannelNumber());
        }
        return text;
    }

    // The fixture's dispatcher, shared without ownership.
    std::shared_ptr<zor::net::IOChannelDispatcher> m_sharedDispatcher{
        m_dispatcher.get(), [](zor::net::IOChannelDispatcher*) {}};
    const inet_address m_address = inet_address::from_string("127.0.0.1:5060");
    std::shared_ptr<CodecSettings> m_codecs = std::make_shared<CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(CodecSettings::SETTINGS_KEY));
    std::shared_ptr<PerformanceInfo> m_performance = std::make_shared<MaxPerformanceInfo>();
};

TEST_F(SessionTranslatorTest, SessionLinesVersionsAndBandwidth) {
    Party party = Make("alice", "a");
    const std::string empty = Text(*party.translator->createEmptySDP());
    EXPECT_EQ(empty,
              "v=0\r\no=alice 4711 1 IN IP4 0.0.0.0\r\ns=-\r\ni=Velmora/1.0\r\n"
              "c=IN IP4 0.0.0.0\r\nb=AS:0\r\nt=0 0\r\n");

    // Receive limit (kbit/s, -1 unset) and the session's own bitrate (bit/s)
    // against the session-level bandwidth line.
    struct Case {
        int receiveKbps;
        unsigned int bitrate;
        const char* line;
    };
    const Case cases[] = {
        {-1, 0, nullptr},     {2000, 0, "b=AS:2000\r\n"}, {-1, 768000, "b=AS:768\r\n"},
        {0, 768000, nullptr}, {-1, 999, nullptr},
    };
    std::uint32_t version = 1;
    for (const Case& c : cases) {
        party.session->SetReceiveBitrate(c.receiveKbps);
        party.session->SetBitrate(BitrateUser::STATIC, c.bitrate);
        const std::string text =
            Text(*party.translator->createSDP(*party.session, true, m_address));
        ++version;
        SCOPED_TRACE(text);
        EXPECT_EQ(
            text.rfind("v=0\r\no=alice 4711 " + std::to_string(version) +
                           " IN IP4 127.0.0.1\r\ns=-\r\ni=Velmora/1.0\r\nc=IN IP4 127.0.0.1\r\n",
                       0),
            0u);
        EXPECT_EQ(text.find("b=AS:") != std::string::npos && text.find("b=AS:") < text.find("t="),
                  c.line != nullptr);
        if (c.line != nullptr) {
            EXPECT_NE(text.find(c.line), std::string::npos);
        }
    }
    EXPECT_EQ(party.translator->GetVersion(), version);
}

TEST_F(SessionTranslatorTest, OfferAnswerRoundTrips) {
    struct Case {
        const char* offerer;
        const char* answerer;
        const char* answer;  // descriptions of the answer
        int answererResult;
        int offererResult;
        const char* reoffer;  // the offerer's next offer
        const char* offererAfter;
    };
    const Case cases[] = {
        {"av", "av", "audio video", 0, 0, "audio video", "audio@0 video@1"},
        // Refused streams keep their positions as disabled streams.
        {"avt", "a", "audio video:0 text:0", 0, 0, "audio video:0 text:0",
         "audio@0 video@-1 text@-1 -video@1 -text@2"},
        {"a", "av", "audio", 0, 0, "audio", "audio@0"},
        // The answerer has no audio: the audio outcome (removed) decides.
        {"av", "v", "audio:0 video", 0, 6, "audio:0 video", "audio@-1 video@1 -audio@0"},
        {"vf", "vf", "video application", 0, 0, "video application", "video@0 FECC@1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.offerer) + " -> " + c.answerer);
        Party offerer = Make("alice", c.offerer);
        Party answerer = Make("bob", c.answerer);
        auto offer = Offer(offerer);
        ASSERT_TRUE(offer);
        EXPECT_EQ(answerer.translator->processSDP(*offer, true, *answerer.session),
                  c.answererResult);
        auto answer = Answer(answerer);
        ASSERT_TRUE(answer);
        EXPECT_EQ(Lines(*answer), c.answer);
        for (const auto& description : answer->m_MediaChannels) {
            if (description->m_nPort == 0) {
                EXPECT_TRUE(description->m_Formats.empty() ||
                            description->m_Formats == std::vector<unsigned int>{0});
                EXPECT_TRUE(description->m_Attributes.empty());
            }
        }
        EXPECT_EQ(offerer.translator->processSDP(*answer, false, *offerer.session),
                  c.offererResult);
        EXPECT_EQ(Placement(offerer), c.offererAfter);
        auto reoffer = Offer(offerer);
        ASSERT_TRUE(reoffer);
        EXPECT_EQ(Lines(*reoffer), c.reoffer);
    }
}

TEST_F(SessionTranslatorTest, ExtraDescriptionsOfAnOfferAreRefusedInPlace) {
    Party party = Make("bob", "a");
    auto offer =
        Parse(Body(std::string(kAudio) + "m=message 40004 TCP/MSRP *\r\n" + kVideo +
                   "m=application 40006 UDP/BFCP *\r\n" + "m=application 40008 RTP/AVP 100\r\n"));
    ASSERT_TRUE(offer);
    EXPECT_EQ(party.translator->processSDP(*offer, true, *party.session), 0);
    EXPECT_EQ(Placement(party), "audio@0 -audio@1 -video@2 -BFCP@3 -FECC@4");
    auto answer = Answer(party);
    ASSERT_TRUE(answer);
    EXPECT_EQ(Lines(*answer), "audio message:0 video:0 application:0 application:0");
    // The same offer again is answered the same way: placeholders that do
    // not fit a description give way to new ones without failing the
    // audio outcome.
    EXPECT_EQ(party.translator->processSDP(*offer, true, *party.session), 0);
    EXPECT_EQ(Lines(*Answer(party)), "audio message:0 video:0 application:0 application:0");
}

TEST_F(SessionTranslatorTest, ResultCodesOfReceivedDescriptions) {
    const std::string noCommonAudio = "m=audio 40000 RTP/AVP 18\r\na=rtpmap:18 G729/8000\r\n";
    const std::string noCommonVideo = "m=video 40002 RTP/AVP 120\r\na=rtpmap:120 FOO/90000\r\n";
    const std::string keyed =
        "m=audio 40000 RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:uVU9BRZ32VvnIEWZwnUWepLu8ycZwTTs85ubtchc\r\n";
    const std::string brokenIce =
        "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=ice-ufrag:peer\r\n"
        "a=ice-pwd:peerpasswordpeerpassword\r\n"
        "a=candidate:1 1 UDP 2130706431 192.0.2.20 40000 typ host\r\n"
        "a=remote-candidates:3 192.0.2.1 5000\r\n";
    struct Case {
        const char* name;
        const char* local;
        std::string remote;
        bool remoteIsOffer;
        int result;
        const char* after;
        bool audioMismatch;
        bool videoMismatch;
    };
    const Case cases[] = {
        {"single video answer", "av", kVideo, false, 0, "audio@-1 video@0", false, false},
        // The video fails, then the audio stream released for it is tried.
        {"single failing video answer", "av", noCommonVideo, false, 5, "audio@-1 video@-1 -video@0",
         false, true},
        {"audio fails, video works", "av", noCommonAudio + kVideo, false, 4,
         "audio@-1 video@1 -audio@0", true, false},
        {"video removed", "av", std::string(kAudio) + "m=video 0 RTP/AVP 96\r\n", false, 0,
         "audio@0 video@-1 -video@1", false, false},
        {"camera control ignored", "vf", std::string(kVideo) + "m=application 40004 UDP/X 98\r\n",
         true, 0, "video@0 FECC@-2 -audio@1", false, false},
        {"camera control alone", "f", "m=application 40004 RTP/AVP 98\r\n", true, 7,
         "FECC@-2 -FECC@0", false, false},
        {"media types", "a", kVideo, true, 5, "audio@-2 -video@0", false, false},
        {"keys not allowed", "a", keyed, true, 3, "audio@-2 -audio@0", false, false},
        {"malformed remote candidates", "a", brokenIce, true, 1, "audio@-2 -audio@0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Party party = Make("alice", c.local);
        if (!c.remoteIsOffer) {
            ASSERT_TRUE(Offer(party));
        }
        auto remote = Parse(Body(c.remote));
        ASSERT_TRUE(remote);
        EXPECT_EQ(party.translator->processSDP(*remote, c.remoteIsOffer, *party.session), c.result);
        EXPECT_EQ(Placement(party), c.after);
        EXPECT_EQ(party.session->IsAudioCodecMismatch(), c.audioMismatch);
        EXPECT_EQ(party.session->IsVideoCodecMismatch(), c.videoMismatch);
        // Every remote position is answered.
        auto answer = Answer(party);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->m_MediaChannels.size(), remote->m_MediaChannels.size());
    }
}

// A placeholder that answers a removed description says nothing about the
// codecs of its kind.
TEST_F(SessionTranslatorTest, PlaceholdersLeaveTheCodecMismatchAlone) {
    Party party = Make("bob", "a");
    const std::string removed = "m=audio 0 RTP/AVP 0\r\n";
    auto first = Parse(Body(kAudio + removed));
    ASSERT_TRUE(first);
    EXPECT_EQ(party.translator->processSDP(*first, true, *party.session), 0);
    EXPECT_EQ(Placement(party), "audio@0 -audio@1");

    auto second = Parse(Body("m=audio 40000 RTP/AVP 18\r\na=rtpmap:18 G729/8000\r\n" + removed));
    ASSERT_TRUE(second);
    EXPECT_EQ(party.translator->processSDP(*second, true, *party.session), 4);
    EXPECT_EQ(Placement(party), "audio@-1 -audio@1 -audio@0");
    EXPECT_TRUE(party.session->IsAudioCodecMismatch());
}

TEST_F(SessionTranslatorTest, ResultTexts) {
    const std::pair<int, const char*> texts[] = {
        {1, "Malformed SDP"},
        {2, "Stream failure"},
        {3, "Cryptographic key exchange failure"},
        {4, "Unable to match channels"},
        {5, "Unable to match media types"},
        {6, "Channel removed"},
        {9, "Stream failure"},
    };
    for (const auto& [code, text] : texts) {
        EXPECT_STREQ(SessionTranslator::ResultText(code), text) << code;
    }
}

TEST_F(SessionTranslatorTest, HeaderExtensionsFollowTheRemoteSession) {
    Party party = Make("alice", "a");
    party.session->set_rtp_extension(1, 5);
    auto remote =
        Parse(Body(std::string("a=extmap:3 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
                               "a=extmap:300 urn:zelvane:params:rtp-hdrext:frame-info\r\n") +
                   kAudio));
    ASSERT_TRUE(remote);
    EXPECT_EQ(party.translator->processSDP(*remote, true, *party.session), 0);
    EXPECT_EQ(party.session->get_rtp_extension(1), 0);
    EXPECT_EQ(party.session->get_rtp_extension(2), 3);
    // 300 fits no RTP header extension element.
    EXPECT_EQ(party.session->get_rtp_extension(3), 0);
}

// Keys and ICE passwords of both sides never reach a log line.
TEST_F(SessionTranslatorTest, NoKeyOrIcePasswordIsLogged) {
    zor::log::Category& root = zor::log::Category::GetRoot();
    const zor::log::Priority previous = root.GetPriority();
    auto owned = std::make_unique<zor::log::test::RecordingAppender>(zor::log::Priority::NotSet,
                                                                     "translator-secrets");
    auto* appender = owned.get();
    root.AddAppender(std::move(owned));
    root.SetPriority(zor::log::Priority::Trace);

    Party party = Make("bob", "a");
    auto& audio = *party.streams[0];
    audio.SetEncryptionPolicy(1);
    auto ours = std::make_shared<zor::sip::SRTPProfile>();
    ours->suite = "AES_CM_128_HMAC_SHA1_80";
    ours->key = std::make_shared<zor::sip::SRTPKey>();
    ours->tag = 1;
    audio.GetOfferedSrtpProfiles().push_back(ours);
    const std::string peerKey = "uVU9BRZ32VvnIEWZwnUWepLu8ycZwTTs85ubtchc";
    const std::string peerPassword = "peerpasswordpeerpassword";
    const std::string text = Body(
        "m=audio 40000 RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" +
        peerKey +
        "\r\n"
        "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:short\r\n"
        "a=ice-ufrag:peer\r\na=ice-pwd:" +
        peerPassword +
        "\r\n"
        "a=candidate:1 1 UDP 2130706431 192.0.2.20 40000 typ host\r\n"
        "a=candidate:2 1 FOO 2130706431 192.0.2.20 40000 typ host\r\n"
        "a=remote-candidates:3 192.0.2.1 5000\r\n");
    auto remote = Parse(text);
    ASSERT_TRUE(remote);
    party.translator->processSDP(*remote, true, *party.session);
    const std::string answer = Text(*Answer(party));

    root.SetPriority(previous);
    const zor::log::AppenderPtr kept = root.remove_appender_by_type("translator-secrets");
    const std::vector<std::string> messages = appender->Messages();
    EXPECT_FALSE(messages.empty());
    for (const std::string& message : messages) {
        EXPECT_EQ(message.find(peerKey), std::string::npos) << message;
        EXPECT_EQ(message.find(peerPassword), std::string::npos) << message;
        if (ours->key) {
            EXPECT_EQ(message.find(ours->key->getKeyInBase64()), std::string::npos) << message;
        }
    }
}

// Answering an offer of several common codecs, we send the one the answer
// names first, the offer's most preferred; what we would offer first (Opus)
// does not decide.
TEST_F(SessionTranslatorTest, AnAnswerSendsTheFirstFormatItNames) {
    const char* const kMaps =
        "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:9 G722/8000\r\n"
        "a=rtpmap:96 opus/48000/2\r\n";
    struct Case {
        const char* formats;  // of the offer, in its order
        unsigned int first;   // of the answer, and sent
        const char* encoding;
    };
    const Case cases[] = {
        {"0 8 96 9", 0, "PCMU"},
        {"9 0 96", 9, "G722"},
        {"96 0 8 9", 96, "opus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formats);
        Party answerer = Make("bob", "a");
        const auto offer =
            Parse(Body(std::string("m=audio 40000 RTP/AVP ") + c.formats + "\r\n" + kMaps));
        ASSERT_TRUE(offer);
        ASSERT_EQ(answerer.translator->processSDP(*offer, true, *answerer.session), 0);
        const auto answer = Answer(answerer);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->m_MediaChannels.size(), 1u);
        ASSERT_FALSE(answer->m_MediaChannels[0]->m_Formats.empty());
        EXPECT_EQ(answer->m_MediaChannels[0]->m_Formats[0], c.first);
        const auto sent = answerer.streams[0]->GetHighestPrioritySendableCodecPayload();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->GetPayloadType(), c.first);
        EXPECT_EQ(sent->get_encoding_name(), c.encoding);
    }
}

}  // namespace
}  // namespace endpoint
