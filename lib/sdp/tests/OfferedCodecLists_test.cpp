// The codecs a stream offers and accepts follow both the endpoint's offered
// lists (the codec settings) and the call's own list for the stream's kind:
// offers carry exactly the codecs both allow, and answers to a peer's offer
// take only those.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TwoPartyTranslator.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SdpSession.h"

namespace endpoint {
namespace {

using Names = std::set<std::string>;
using test::TwoPartyTranslator;
using zor::sip::SdpSession;

const zor::net::inet_address kHost = zor::net::inet_address::from_string("192.0.2.1:0");

std::shared_ptr<CodecSettings> Settings(const std::string& audio, const std::string& video) {
    auto settings = std::make_shared<CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(CodecSettings::SETTINGS_KEY));
    settings->SetOfferedCodecs(audio, video);
    return settings;
}

// The call's list for a stream: codecs by identifier.
void CallList(Stream& stream, const std::vector<std::int32_t>& identifiers) {
    for (std::int32_t id : identifiers) {
        stream.GetOfferedCodecs().push_back(Codec{"", id, true});
    }
}

// The encoding names of the formats of the body's first media description,
// by the payloads of `stream` that carry those numbers.
Names FormatNames(const SdpSession& body, const Stream& stream) {
    Names names;
    if (body.m_MediaChannels.empty()) {
        ADD_FAILURE() << "no media description";
        return names;
    }
    for (unsigned int format : body.m_MediaChannels.front()->m_Formats) {
        const auto& payloads = stream.GetReceivablePayloads();
        const auto it = std::find_if(payloads.begin(), payloads.end(), [&](const auto& p) {
            return p->IsActive() && p->GetPayloadType() == format;
        });
        names.insert(it != payloads.end() ? (*it)->get_encoding_name()
                                          : "?" + std::to_string(format));
    }
    return names;
}

// An audio-only party whose session is written and read by the test
// translator.
struct AudioParty {
    AudioParty(const std::string& endpointList, const std::vector<std::int32_t>& callList)
        : stream(std::make_shared<AudioStream>(Settings(endpointList, ""),
                                               StreamTransportChannels::nothing(), KDMM_ALL)) {
        CallList(*stream, callList);
        stream->make_payload_list();
        session->AddStream(stream);
    }

    // The encoding names our offer lists.
    Names Offer(std::string& text) {
        session->on_create_offer();
        const auto offer =
            TwoPartyTranslator::ThroughText(*translator.CreateOffer(*session), &text);
        return offer ? FormatNames(*offer, *stream) : Names{"unparsable"};
    }

    std::shared_ptr<AudioStream> stream;
    std::shared_ptr<Session> session = std::make_shared<Session>();
    TwoPartyTranslator translator{"neg", kHost};
};

struct ListCase {
    const char* endpointList;            // empty: the default, every codec
    std::vector<std::int32_t> callList;  // empty: no list of the call's own
    Names expected;
};

const std::vector<ListCase>& AudioCases() {
    static const std::vector<ListCase> cases = {
        {"PCMU", {}, {"PCMU"}},
        {"PCMU,opus,telephone-event", {}, {"PCMU", "opus", "telephone-event"}},
        {"",
         {CodecSettings::AUDIO_G722, CodecSettings::AUDIO_TELEPHONE_EVENT},
         {"G722", "telephone-event"}},
        {"PCMU,PCMA", {CodecSettings::AUDIO_PCMA, CodecSettings::AUDIO_OPUS}, {"PCMA"}},
        {"G722,PCMU,telephone-event",
         {CodecSettings::AUDIO_PCMU, CodecSettings::AUDIO_TELEPHONE_EVENT,
          CodecSettings::AUDIO_G722},
         {"G722", "PCMU", "telephone-event"}},
        {"opus", {CodecSettings::AUDIO_PCMU}, {}},
    };
    return cases;
}

std::string Describe(const ListCase& c) {
    std::string text = std::string("endpoint \"") + c.endpointList + "\" call {";
    for (std::int32_t id : c.callList) {
        text += " " + std::to_string(id);
    }
    return text + " }";
}

TEST(OfferedCodecLists, OfferCarriesTheCodecsBothListsAllow) {
    for (const ListCase& c : AudioCases()) {
        AudioParty party(c.endpointList, c.callList);
        std::string offer;
        const Names offered = party.Offer(offer);
        // A description without formats is printed with format 0.
        EXPECT_EQ(offered, c.expected.empty() ? Names{"?0"} : c.expected) << Describe(c) << "\n"
                                                                          << offer;
        EXPECT_EQ(party.stream->GetSendablePayloads().size(), c.expected.size()) << Describe(c);
        EXPECT_EQ(party.stream->GetReceivablePayloads().size(), c.expected.size()) << Describe(c);
    }
}

TEST(OfferedCodecLists, AnswerTakesOnlyTheCodecsBothListsAllow) {
    std::unique_ptr<SdpSession> remote(SdpSession::Scan(
        "v=0\r\no=peer 1 1 IN IP4 192.0.2.7\r\ns=-\r\nc=IN IP4 192.0.2.7\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP 111 9 0 8 101\r\n"
        "a=rtpmap:111 opus/48000/2\r\na=rtpmap:9 G722/8000\r\na=rtpmap:0 PCMU/8000\r\n"
        "a=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
        "a=fmtp:101 0-15\r\na=sendrecv\r\n"));
    ASSERT_NE(remote, nullptr);
    for (const ListCase& c : AudioCases()) {
        if (c.expected.empty()) {
            continue;  // a stream without payloads: nothing to answer with
        }
        AudioParty party(c.endpointList, c.callList);
        ASSERT_EQ(party.translator.ProcessRemote(*remote, *party.session, true), Stream::RESULT_OK)
            << Describe(c);
        std::string text;
        const auto answer =
            TwoPartyTranslator::ThroughText(*party.translator.CreateAnswer(*party.session), &text);
        ASSERT_NE(answer, nullptr) << text;
        EXPECT_EQ(FormatNames(*answer, *party.stream), c.expected) << Describe(c) << "\n" << text;
        Names sending;
        for (const auto& payload : party.stream->GetSendablePayloads()) {
            if (payload->IsActive()) {
                sending.insert(payload->get_encoding_name());
            }
        }
        EXPECT_EQ(sending, c.expected) << Describe(c);
    }
}

// Video alike: the endpoint's video list and the call's list for main video.
TEST(OfferedCodecLists, VideoPayloadsFollowBothLists) {
    struct Case {
        const char* endpointList;
        std::vector<std::int32_t> callList;
        std::vector<unsigned int> receivable;
    };
    const Case cases[] = {
        {"H264", {}, {110, 111}},
        {"H264-AVC-PM1", {}, {100, 101}},
        {"H264,H264-AVC-PM1", {CodecSettings::VIDEO_H264_AVC_PM1}, {100, 101}},
        {"H264-AVC-PM1", {CodecSettings::VIDEO_H264}, {}},
        // Forward error correction needs an offered H.264 codec beside it.
        {"H264UC,X-ULP FEC", {CodecSettings::VIDEO_XULPFEC}, {}},
        {"H264,X-ULP FEC", {}, {110, 111, 123}},
    };
    auto performance = std::make_shared<MaxPerformanceInfo>();
    for (const Case& c : cases) {
        VideoStream stream(zor::medialib::MEDIA_STREAM_VIDEO, 0, Settings("", c.endpointList),
                           StreamTransportChannels::nothing(), KDMM_ALL, performance);
        CallList(stream, c.callList);
        stream.make_payload_list();
        std::vector<unsigned int> types;
        for (const auto& payload : stream.GetReceivablePayloads()) {
            types.push_back(payload->GetPayloadType());
        }
        EXPECT_EQ(types, c.receivable) << c.endpointList;
    }
}

}  // namespace
}  // namespace endpoint
