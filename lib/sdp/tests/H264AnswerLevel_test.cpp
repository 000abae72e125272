// The H.264 level of an answer (RFC 6184 §8.2.2): without
// level-asymmetry-allowed in the offer the answer names a level at or below
// the offered one; with it, the answer names the highest level we receive
// and says level-asymmetry-allowed=1 itself.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TwoPartyTranslator.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SdpH264Parameters.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"

namespace endpoint {
namespace {

using test::TwoPartyTranslator;
using zor::sip::SdpH264AVCParameters;
using zor::sip::SdpSession;

const zor::net::inet_address kHost = zor::net::inet_address::from_string("192.0.2.1:0");

// A peer's offer of H.264 Baseline in packetization mode 1 as payload 96.
std::unique_ptr<SdpSession> Offer(const std::string& fmtp) {
    std::string text =
        "v=0\r\no=peer 1 1 IN IP4 192.0.2.7\r\ns=-\r\nc=IN IP4 192.0.2.7\r\nt=0 0\r\n"
        "m=video 40002 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    if (!fmtp.empty()) {
        text += "a=fmtp:96 " + fmtp + "\r\n";
    }
    text += "a=sendrecv\r\n";
    return std::unique_ptr<SdpSession>(SdpSession::Scan(text));
}

// The fmtp text of payload 96 in an answer; empty without one. (The test
// streams have no sockets, and a description on port 0 is printed without
// attributes, so the answer is read as written.)
std::string Fmtp96(const SdpSession& answer) {
    if (answer.m_MediaChannels.empty()) {
        return {};
    }
    const auto* fmtp = answer.m_MediaChannels.front()->FindFormatParameters(96);
    return fmtp != nullptr ? fmtp->GetParameters() : std::string();
}

// Our main video (receiving up to level 5.0, the level of the largest limits)
// answering peers' offers.
struct Answerer {
    Answerer() {
        auto settings = std::make_shared<CodecSettings>(
            zor::base::SettingsIO::CreateDummySettingsIO(CodecSettings::SETTINGS_KEY));
        stream = std::make_shared<VideoStream>(zor::medialib::MEDIA_STREAM_VIDEO, 0, settings,
                                               StreamTransportChannels::nothing(), KDMM_ALL,
                                               std::make_shared<MaxPerformanceInfo>());
        stream->make_payload_list();
        session->AddStream(stream);
    }

    // The answered fmtp parameters of payload 96, and the text.
    SdpH264AVCParameters Answer(const SdpSession& offer, std::string* fmtp = nullptr) {
        EXPECT_EQ(translator.ProcessRemote(offer, *session, true), Stream::RESULT_OK);
        const std::string text = Fmtp96(*translator.CreateAnswer(*session));
        EXPECT_FALSE(text.empty());
        if (fmtp != nullptr) {
            *fmtp = text;
        }
        SdpH264AVCParameters parameters;
        parameters.parse(text);
        return parameters;
    }

    std::shared_ptr<VideoStream> stream;
    std::shared_ptr<Session> session = std::make_shared<Session>();
    TwoPartyTranslator translator{"neg", kHost};
};

constexpr int kOurLevel = 50;

struct LevelCase {
    const char* offerFmtp;
    int answeredLevel;
    bool asymmetry;  // the answer says level-asymmetry-allowed=1
};

const LevelCase kLevelCases[] = {
    {"profile-level-id=42e01f;packetization-mode=1", 31, false},
    {"profile-level-id=42e00a;packetization-mode=1", 10, false},
    {"profile-level-id=42e028;packetization-mode=1", 40, false},
    {"profile-level-id=42e032;packetization-mode=1", kOurLevel, false},
    // A higher offer leaves us at the highest level we receive.
    {"profile-level-id=42e033;packetization-mode=1", kOurLevel, false},
    {"profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=0", 31, false},
    {"profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1", kOurLevel, true},
    {"level-asymmetry-allowed=1;profile-level-id=42e00a;packetization-mode=1", kOurLevel, true},
    {"profile-level-id=42e033;packetization-mode=1;level-asymmetry-allowed=1", kOurLevel, true},
};

TEST(H264AnswerLevel, AnswerStaysAtOrBelowTheOfferedLevelUnlessAsymmetryIsAllowed) {
    for (const LevelCase& c : kLevelCases) {
        Answerer answerer;
        const auto offer = Offer(c.offerFmtp);
        ASSERT_NE(offer, nullptr);
        std::string fmtp;
        const SdpH264AVCParameters answered = answerer.Answer(*offer, &fmtp);
        EXPECT_EQ(answered.level(), c.answeredLevel) << c.offerFmtp << " -> " << fmtp;
        EXPECT_EQ(answered.packetization_mode(), 1) << fmtp;
        EXPECT_EQ(answered.profile(), 66) << fmtp;
        EXPECT_EQ(fmtp.find("level-asymmetry-allowed=1") != std::string::npos, c.asymmetry)
            << c.offerFmtp << " -> " << fmtp;
    }
}

// The level of a new session receive bitrate keeps the offered ceiling, and a
// later offer sets the ceiling anew.
TEST(H264AnswerLevel, CeilingHoldsThroughReceiveRateChangesAndFollowsTheNextOffer) {
    Answerer answerer;
    const auto low = Offer("profile-level-id=42e01f;packetization-mode=1");
    const auto asymmetric =
        Offer("profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1");
    const auto middle = Offer("profile-level-id=42e028;packetization-mode=1");
    ASSERT_TRUE(low && asymmetric && middle);

    EXPECT_EQ(answerer.Answer(*low).level(), 31);
    answerer.stream->OnNewSessionReceiveBitrate(2000);
    SdpH264AVCParameters again;
    again.parse(Fmtp96(*answerer.translator.CreateAnswer(*answerer.session)));
    EXPECT_EQ(again.level(), 31);

    EXPECT_EQ(answerer.Answer(*asymmetric).level(), kOurLevel);
    EXPECT_EQ(answerer.Answer(*middle).level(), 40);
    EXPECT_EQ(answerer.Answer(*low).level(), 31);
}

// The parameter itself: read in any letter case, written only when set.
TEST(H264AnswerLevel, LevelAsymmetryParameterIsReadAndWritten) {
    struct Case {
        const char* text;
        bool allowed;
    };
    const Case cases[] = {
        {"profile-level-id=42e01f", false},
        {"profile-level-id=42e01f;level-asymmetry-allowed=1", true},
        {"profile-level-id=42e01f; LEVEL-ASYMMETRY-ALLOWED = 1", true},
        {"profile-level-id=42e01f;level-asymmetry-allowed=0", false},
        {"profile-level-id=42e01f;level-asymmetry-allowed=2", false},
    };
    for (const Case& c : cases) {
        SdpH264AVCParameters parameters;
        EXPECT_TRUE(parameters.parse(c.text));
        EXPECT_EQ(parameters.level_asymmetry_allowed(), c.allowed) << c.text;
        EXPECT_EQ(parameters.level(), 31) << c.text;
        EXPECT_EQ(parameters.save().find("level-asymmetry-allowed=1") != std::string::npos,
                  c.allowed)
            << parameters.save();
    }
}

}  // namespace
}  // namespace endpoint
