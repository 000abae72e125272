// The audio and main-video streams: payload lists built from the codec
// settings and the encoder/decoder limits, packet time, feedback switches,
// the content attribute and the peer's feedback.

#include <gtest/gtest.h>

#include "StreamTestSupport.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioPayload.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecAvailability.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/SSRCRangeRegistry.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/log/Category.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/sip/SdpH264Parameters.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipPrinter.h"

using endpoint::AudioStream;
using endpoint::Codec;
using endpoint::CodecSettings;
using endpoint::H264;
using endpoint::Payload;
using endpoint::PayloadList;
using endpoint::PerformanceInfo;
using endpoint::PerformanceLimits;
using endpoint::Stream;
using endpoint::StreamTransportChannels;
using endpoint::VideoStream;
using zor::base::SettingsIO;
using zor::medialib::PayloadClass;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;

namespace {

using Media = SdpMediaChannel;

// Hands the streams under test fixed limits. The stream holds this object through a shared
// pointer, so a test can write `encoder` or `decoder` directly after the stream exists and the
// next query sees the new values. Left untouched, both carry no limits, which is itself a tested
// case: no H.264 payload is then sendable.
class FakePerformanceInfo : public PerformanceInfo {
public:
    PerformanceLimits encoder;
    PerformanceLimits decoder;
    // Mutable because the query that appends to it is const. One entry per call holds the
    // presentation flag, so a single comparison checks both how often the stream asked and for
    // which kind of video.
    mutable std::vector<bool> encoderQueries;

    PerformanceLimits GetEncoderLimits(bool presentation) const override {
        encoderQueries.push_back(presentation);
        return encoder;
    }
    PerformanceLimits GetDecoderLimits() const override { return decoder; }
};

// Codec settings on a dummy store, with no file behind them. The tests depend on the codecs being
// enabled in that state: what ends up in a payload list is then decided by the offered
// identifiers, the limits and the availability query.
std::shared_ptr<CodecSettings> AllCodecs() {
    return std::make_shared<CodecSettings>(SettingsIO::CreateDummySettingsIO("endpoint"));
}

// Restricts a stream to the given codec identifiers, as the call does.
void Offer(Stream& stream, const std::vector<std::int32_t>& identifiers) {
    // An empty identifier list adds nothing, and a stream without offered codecs takes that as no
    // restriction. Call this before make_payload_list, which reads the offered codecs while it
    // builds the lists.
    for (std::int32_t id : identifiers) {
        stream.GetOfferedCodecs().push_back(Codec{"", id, true});
    }
}

// Parses a minimal one-media description as the peer would send it. `media` is the whole m= line
// and `lines` are its attributes without line ends. The session name is a parameter because the
// feedback rules look at it to recognise certain peers.
std::unique_ptr<SdpSession> Remote(const std::string& media, const std::vector<std::string>& lines,
                                   const std::string& sessionName = "-") {
    std::string text = "v=0\r\no=- 1 1 IN IP4 192.0.2.7\r\ns=" + sessionName +
                       "\r\nc=IN IP4 192.0.2.7\r\nt=0 0\r\n" + media + "\r\n";
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    std::unique_ptr<SdpSession> session(SdpSession::Scan(text));
    // Checks that the parser accepted the text and found exactly one media section, since callers
    // go straight to m_MediaChannels[0]. ADD_FAILURE is used because the fatal ASSERT macros
    // cannot return from a function with a result.
    if (!session || session->m_MediaChannels.size() != 1) {
        ADD_FAILURE() << "no media description in:\n" << text;
    }
    return session;
}

// Keeps list order, so comparing the result with a literal vector checks the order of the payloads
// as well as which ones are present.
std::vector<unsigned int> Types(const PayloadList& list) {
    std::vector<unsigned int> types;
    for (const auto& p : list) {
        types.push_back(p->GetPayloadType());
    }
    return types;
}

// The reference points into the payload, so it is valid only while a list or a shared pointer
// keeps that payload alive. For another payload type the test is marked failed and a static empty
// set is returned, which lets the remaining expectations run without a null dereference.
const zor::sip::SdpH264AVCParameters& H264Of(const std::shared_ptr<Payload>& payload) {
    const auto* h264 = dynamic_cast<const H264*>(payload.get());
    EXPECT_NE(h264, nullptr);
    static const zor::sip::SdpH264AVCParameters none;
    return h264 != nullptr ? h264->GetParameters() : none;
}

// Installs a process-wide media settings store for one test.
class MediaSettings {
public:
    MediaSettings() : m_io(SettingsIO::CreateFileSettingsIO(m_dir.Path("media.conf"))) {}
    // Puts a dummy store back, because the instance is process-wide and overrides left in it would
    // change the levels and limits seen by tests that run later.
    ~MediaSettings() { root_settings::set_instance(SettingsIO::CreateDummySettingsIO("")); }
    // Writes the value first and installs the store afterwards. Until the first call the
    // process-wide instance is unchanged, and later calls add to the same file, so overrides
    // accumulate within one test.
    void Set(const std::string& key, long value) {
        long error = 0;
        ASSERT_TRUE(m_io.WriteLong(key, value, error));
        root_settings::set_instance(m_io);
    }

private:
    // Must be declared before m_io: members are constructed in this order, and the store's path
    // comes from the directory. Destruction runs in reverse, so the store goes before its
    // directory.
    zor::test::TempDir m_dir;
    SettingsIO m_io;
};

// --- Audio ---

std::unique_ptr<AudioStream> MakeAudio(const std::vector<std::int32_t>& offered = {}) {
    auto stream =
        std::make_unique<AudioStream>(AllCodecs(), StreamTransportChannels::nothing(), KDMM_ALL);
    Offer(*stream, offered);
    return stream;
}

TEST(AudioStream, ConstructionDefaults) {
    auto stream = MakeAudio();
    EXPECT_EQ(stream->GetKind(), zor::medialib::MEDIA_STREAM_AUDIO);
    EXPECT_EQ(stream->GetIndex(), 0);
    EXPECT_EQ(stream->GetMediaType(), 1);
    EXPECT_EQ(stream->GetTransport(), "RTP/AVP");
    EXPECT_EQ(stream->GetPriorityValue(), 0u);
    EXPECT_EQ(stream->GetRtcpFeedback(), Media::SDP_FB_NACK);
    EXPECT_EQ(stream->GetRtpHeaderExtensions(),
              (Stream::RtpHeaderExtensions{{1, 1}, {2, 2}, {4, 4}}));
    EXPECT_EQ(stream->GetPacketTime(), 20u);
    EXPECT_EQ(stream->GetRemotePacketTime(), 0u);
    EXPECT_EQ(stream->GetG7221EndianMode(), zor::medialib::G7221_ENDIAN_UNKNOWN);
    // Compares addresses, not names: GetInstance has to hand out the same object for the same
    // name, and the stream has to hold that very object.
    EXPECT_EQ(&stream->GetCategory(), &zor::log::Category::GetInstance("audio.stream"));
}

TEST(AudioStream, PcmuAndTelephoneEventOnly) {
    auto stream = MakeAudio({CodecSettings::AUDIO_PCMU, CodecSettings::AUDIO_TELEPHONE_EVENT});
    stream->make_payload_list();
    EXPECT_EQ(Types(stream->GetReceivablePayloads()), (std::vector<unsigned>{0, 101}));
    EXPECT_EQ(Types(stream->GetSendablePayloads()), (std::vector<unsigned>{0, 101}));
    // Two objects per codec, never shared between the lists.
    EXPECT_NE(stream->GetReceivablePayloads()[0], stream->GetSendablePayloads()[0]);
    for (const auto& p : stream->GetSendablePayloads()) {
        EXPECT_EQ(p->GetRtcpFeedback(), Media::SDP_FB_NACK);
    }
    // Telephone-event is in the sendable list too, but it carries key presses rather than speech
    // and does not count as a codec here, so PCMU is the answer.
    auto best = stream->GetHighestPrioritySendableCodecPayload();
    ASSERT_TRUE(best);
    EXPECT_EQ(best->GetPayloadClass(), PayloadClass::PCMU);
    EXPECT_EQ(stream->GetLocalSsrcRange(), Stream::NO_SSRC_RANGE);
}

TEST(AudioStream, EachCodecMakesItsPayload) {
    struct Row {
        std::int32_t id;
        PayloadClass payloadClass;
        unsigned int type;
        unsigned int clockRate;
        unsigned int minimumBandwidth;  // 0: not checked
    };
    // Each row is offered alone. A type of 0 means the payload type is not compared, with PCMU as
    // the exception because 0 is its real type; that is why the Opus row can leave its type open.
    const Row rows[] = {
        {CodecSettings::AUDIO_G722, PayloadClass::G722, 9, 8000, 0},
        {CodecSettings::AUDIO_PCMA, PayloadClass::PCMA, 8, 8000, 0},
        {CodecSettings::AUDIO_PCMU, PayloadClass::PCMU, 0, 8000, 0},
        {CodecSettings::AUDIO_G7221C_24K, PayloadClass::G7221, 121, 32000, 24000},
        {CodecSettings::AUDIO_G7221C_32K, PayloadClass::G7221, 122, 32000, 128000},
        {CodecSettings::AUDIO_G7221C_48K, PayloadClass::G7221, 123, 32000, 384000},
        {CodecSettings::AUDIO_TELEPHONE_EVENT, PayloadClass::TELEPHONE_EVENT, 101, 8000, 0},
        {CodecSettings::AUDIO_G7221_24K, PayloadClass::G7221, 124, 16000, 24000},
        {CodecSettings::AUDIO_G7221_32K, PayloadClass::G7221, 125, 16000, 128000},
        {CodecSettings::AUDIO_OPUS, PayloadClass::OPUS, 0, 48000, 0},
        {CodecSettings::AUDIO_CN_8K, PayloadClass::CN, 13, 8000, 0},
        {CodecSettings::AUDIO_CN_16K, PayloadClass::CN, 118, 16000, 0},
        {CodecSettings::AUDIO_CN_32K, PayloadClass::CN, 119, 32000, 0},
        {CodecSettings::AUDIO_CN_48K, PayloadClass::CN, 102, 48000, 0},
        {CodecSettings::AUDIO_SILK_8K, PayloadClass::SILK, 103, 8000, 0},
        {CodecSettings::AUDIO_SILK_16K, PayloadClass::SILK, 104, 16000, 0},
        {CodecSettings::AUDIO_SILK_24K, PayloadClass::SILK, 105, 24000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        auto stream = MakeAudio({row.id});
        stream->make_payload_list();
        ASSERT_EQ(stream->GetReceivablePayloads().size(), 1u);
        ASSERT_EQ(stream->GetSendablePayloads().size(), 1u);
        const auto& p = stream->GetReceivablePayloads()[0];
        EXPECT_EQ(p->GetPayloadClass(), row.payloadClass);
        if (row.type != 0 || row.payloadClass == PayloadClass::PCMU) {
            EXPECT_EQ(p->GetPayloadType(), row.type);
        }
        EXPECT_EQ(p->GetClockRate(), row.clockRate);
        if (row.minimumBandwidth != 0) {
            // The minimum bandwidth accessor belongs to the audio payload class, not to the common
            // base, so the cast is needed before it can be read.
            auto* audio = dynamic_cast<endpoint::AudioPayload*>(p.get());
            ASSERT_NE(audio, nullptr);
            EXPECT_EQ(audio->GetMinimumSessionBandwidth(), row.minimumBandwidth);
        }
    }
    auto opus = MakeAudio({CodecSettings::AUDIO_OPUS});
    opus->make_payload_list();
    auto* payload = dynamic_cast<endpoint::OPUS*>(opus->GetSendablePayloads()[0].get());
    ASSERT_NE(payload, nullptr);
    EXPECT_TRUE(payload->GetInbandFec());

    // Every enabled codec when the stream restricts nothing, table order kept.
    auto all = MakeAudio();
    all->make_payload_list();
    // Ties the table to the codec settings: an unrestricted stream has to give exactly one payload
    // per row. A codec added to the settings and enabled by default makes this fail until it gets
    // a row.
    EXPECT_EQ(all->GetReceivablePayloads().size(), std::size(rows));
}

// Answers "unavailable" for SILK and for CN at 48 kHz; installed for one test.
class NoSilkAvailability : public endpoint::CodecAvailability {
public:
    // The object lives on the test's stack, so the shared pointer gets a deleter that does
    // nothing; the default one would try to delete it. The registration therefore does not keep
    // the object alive, and the destructor has to withdraw it.
    NoSilkAvailability() {
        endpoint::CodecAvailability::SetInstance(
            std::shared_ptr<endpoint::CodecAvailability>(this, [](auto*) {}));
    }
    ~NoSilkAvailability() override { endpoint::CodecAvailability::SetInstance(nullptr); }
    bool IsAvailable(PayloadClass payloadClass, unsigned clockRate) const override {
        // The clock rate matters only for comfort noise. SILK is refused at each rate, while CN is
        // refused at 48000 and still allowed at 8000, 16000 and 32000.
        return payloadClass != PayloadClass::SILK &&
               !(payloadClass == PayloadClass::CN && clockRate == 48000);
    }
};

TEST(AudioStream, UnavailableCodecsAreLeftOutOfBothLists) {
    auto before = MakeAudio();
    before->make_payload_list();
    const auto all = before->GetReceivablePayloads().size();
    {
        NoSilkAvailability availability;
        auto stream = MakeAudio();
        stream->make_payload_list();
        for (const auto* list : {&stream->GetReceivablePayloads(), &stream->GetSendablePayloads()}) {
            // Four payloads go missing: SILK at 8, 16 and 24 kHz, and comfort noise at 48 kHz. The
            // total is measured beforehand rather than written down, so new codecs do not disturb
            // this check.
            EXPECT_EQ(list->size(), all - 4);
            for (const auto& p : *list) {
                EXPECT_NE(p->GetPayloadClass(), PayloadClass::SILK);
                EXPECT_FALSE(p->GetPayloadClass() == PayloadClass::CN && p->GetClockRate() == 48000);
            }
        }
    }
    // Removing the query makes everything available again.
    auto after = MakeAudio();
    after->make_payload_list();
    EXPECT_EQ(after->GetReceivablePayloads().size(), all);
}

TEST(AudioStream, HighestPrioritySkipsEventsAndRanksMissingPriorityLast) {
    auto stream =
        MakeAudio({CodecSettings::AUDIO_G722, CodecSettings::AUDIO_PCMA, CodecSettings::AUDIO_PCMU,
                   CodecSettings::AUDIO_TELEPHONE_EVENT, CodecSettings::AUDIO_CN_8K});
    stream->make_payload_list();
    const PayloadList& send = stream->GetSendablePayloads();
    ASSERT_EQ(send.size(), 5u);
    // Looks payloads up by class so that the test does not depend on the order of the list. It
    // returns a shared pointer to the live object, so priority and active changes made through it
    // reach the stream.
    auto byClass = [&send](PayloadClass c) {
        for (const auto& p : send) {
            if (p->GetPayloadClass() == c) {
                return p;
            }
        }
        ADD_FAILURE() << "no payload of class " << static_cast<int>(c);
        return std::shared_ptr<Payload>();
    };
    auto g722 = byClass(PayloadClass::G722);
    auto pcma = byClass(PayloadClass::PCMA);
    auto pcmu = byClass(PayloadClass::PCMU);
    // A lower number ranks higher. The event and noise payloads get 0, which would beat the 7 of
    // PCMA and PCMU if they took part, and G.722 gets no priority, which has to rank behind any
    // number.
    g722->SetSendPriority(Payload::NO_PRIORITY);
    pcma->SetSendPriority(7);
    pcmu->SetSendPriority(7);
    byClass(PayloadClass::TELEPHONE_EVENT)->SetSendPriority(0);
    byClass(PayloadClass::CN)->SetSendPriority(0);
    // PCMA and PCMU are tied at 7, and a tie goes to the one that comes first in the list. The
    // expected payload is searched for so that the test holds whichever of the two that is.
    const auto firstOfEqual = std::find_if(send.begin(), send.end(),
                                           [&](const auto& p) { return p == pcma || p == pcmu; });
    EXPECT_EQ(stream->GetHighestPrioritySendableCodecPayload(), *firstOfEqual);

    pcma->SetActive(false);
    pcmu->SetActive(false);
    // Without priority still beats nothing.
    EXPECT_EQ(stream->GetHighestPrioritySendableCodecPayload(), g722);
    // With the three speech codecs inactive, the event and noise payloads are still active at
    // priority 0, yet the result is null instead of one of them.
    g722->SetActive(false);
    EXPECT_EQ(stream->GetHighestPrioritySendableCodecPayload(), nullptr);
}

TEST(AudioStream, FindActiveSendablePayloadByClassAndClockRate) {
    auto stream = MakeAudio({CodecSettings::AUDIO_CN_8K, CodecSettings::AUDIO_CN_16K,
                             CodecSettings::AUDIO_TELEPHONE_EVENT});
    stream->make_payload_list();
    const PayloadList& send = stream->GetSendablePayloads();
    // The class alone does not identify a comfort-noise payload, as there is one per clock rate;
    // the rate selects between type 13 and type 118.
    auto cn8 = stream->find_active_sendable_payload(PayloadClass::CN, 8000);
    auto cn16 = stream->find_active_sendable_payload(PayloadClass::CN, 16000);
    ASSERT_TRUE(cn8);
    ASSERT_TRUE(cn16);
    EXPECT_EQ(cn8->GetPayloadType(), 13u);
    EXPECT_EQ(cn16->GetPayloadType(), 118u);
    // Clock rate 0: the first comfort-noise payload in list order.
    const auto firstCn = std::find_if(send.begin(), send.end(), [](const auto& p) {
        return p->GetPayloadClass() == PayloadClass::CN;
    });
    EXPECT_EQ(stream->find_active_sendable_payload(PayloadClass::CN, 0), *firstCn);
    // A nonzero rate has to match exactly, so 48000 finds nothing among the 8000 and 16000
    // entries. Rate 0 drops only the rate condition: a class that was not offered still gives
    // null.
    EXPECT_EQ(stream->find_active_sendable_payload(PayloadClass::CN, 48000), nullptr);
    EXPECT_EQ(stream->find_active_sendable_payload(PayloadClass::OPUS, 0), nullptr);
    (*firstCn)->SetActive(false);
    // After the first match is switched off, the search has to go on to the next payload of the
    // class instead of stopping at the inactive one.
    const auto other = *firstCn == cn8 ? cn16 : cn8;
    EXPECT_EQ(stream->find_active_sendable_payload(PayloadClass::CN, 0), other);
    auto event = stream->find_active_sendable_payload(PayloadClass::TELEPHONE_EVENT, 8000);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->GetPayloadType(), 101u);
}

TEST(AudioStream, PacketTimeIsWrittenFirstAndReadBack) {
    auto stream = MakeAudio();
    endpoint::Session session;
    SdpMediaChannel description(SdpMediaChannel::MEDIA_AUDIO, 4000);
    stream->on_create_channel(&description, session, true);
    auto lines = endpoint::test::AttributeLines(description);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "a=ptime:20");

    // A packet time of 0 means there is nothing to announce, so no ptime attribute is written.
    stream->SetPacketTime(0);
    SdpMediaChannel none(SdpMediaChannel::MEDIA_AUDIO, 4000);
    stream->on_create_ptime_attr(&none, session, true);
    EXPECT_TRUE(none.m_Attributes.empty());

    auto with = Remote("m=audio 4000 RTP/AVP 0", {"a=ptime:30"});
    stream->on_process_channel(*with, *with->m_MediaChannels[0], session, true);
    EXPECT_EQ(stream->GetRemotePacketTime(), 30u);

    // A description without ptime is accepted with result 0 and sets the remote value to 20,
    // replacing the 30 read before. The local packet time is 0 at this point, so the 20 is a
    // default and not a copy of the local setting.
    auto without = Remote("m=audio 4000 RTP/AVP 0", {});
    EXPECT_EQ(stream->on_process_ptime_attr(*without, *without->m_MediaChannels[0], session, true),
              0);
    EXPECT_EQ(stream->GetRemotePacketTime(), 20u);
    stream->Reset();
    EXPECT_EQ(stream->GetRemotePacketTime(), 0u);
}

TEST(AudioStream, ResetKeepsTheG7221EndianMode) {
    auto stream = MakeAudio();
    // The same default is compared with G7221_ENDIAN_UNKNOWN in ConstructionDefaults, so the two
    // tests together hold that enumerator at the value 2.
    EXPECT_EQ(stream->GetG7221EndianMode(), 2);
    // Set to something other than the default; otherwise a Reset that restored the default would
    // go unnoticed.
    stream->SetG7221EndianMode(zor::medialib::G7221_ENDIAN_SWAP);
    stream->Reset();
    EXPECT_EQ(stream->GetG7221EndianMode(), zor::medialib::G7221_ENDIAN_SWAP);
}

TEST(AudioStream, LyncServerAddsDshFeedbackAndSsrcRange) {
    auto lync = MakeAudio({CodecSettings::AUDIO_PCMU});
    // The mode has to be chosen before make_payload_list, which copies the stream's feedback into
    // the sendable payloads and reserves the SSRC range that this mode needs.
    lync->sip_compatibility_mode(KDCM_LyncServer);
    lync->make_payload_list();
    EXPECT_EQ(lync->GetRtcpFeedback(), Media::SDP_FB_NACK | Media::SDP_FB_X_MESSAGE_DSH);
    EXPECT_EQ(lync->GetSendablePayloads()[0]->GetRtcpFeedback(),
              Media::SDP_FB_NACK | Media::SDP_FB_X_MESSAGE_DSH);
    // Taken by value, because the stream that owns the range is destroyed below and the registry
    // is asked about the same range afterwards. The range is given back by the stream's
    // destructor, so a stream that outlives its call would keep it reserved.
    const auto range = lync->GetLocalSsrcRange();
    EXPECT_NE(range, Stream::NO_SSRC_RANGE);
    EXPECT_EQ(range.first, range.second);  // audio: one SSRC
    EXPECT_TRUE(Stream::m_SSRCRangeRegistry.Contains(range));
    lync.reset();
    EXPECT_FALSE(Stream::m_SSRCRangeRegistry.Contains(range));

    auto standard = MakeAudio({CodecSettings::AUDIO_PCMU});
    // Switching to Lync and back must leave no trace: the extra feedback bit is removed again, and
    // no range is reserved because the mode is standard by the time the lists are built.
    standard->sip_compatibility_mode(KDCM_LyncServer);
    standard->sip_compatibility_mode(KDCM_Standard);
    standard->make_payload_list();
    EXPECT_EQ(standard->GetRtcpFeedback(), Media::SDP_FB_NACK);
    EXPECT_EQ(standard->GetLocalSsrcRange(), Stream::NO_SSRC_RANGE);
}

// --- Video ---

struct VideoFixture {
    // Shared by every stream this fixture makes, so limits set for one stream also apply to the
    // next until the test changes them.
    std::shared_ptr<FakePerformanceInfo> info = std::make_shared<FakePerformanceInfo>();

    std::unique_ptr<VideoStream> Make(
        const std::vector<std::int32_t>& offered,
        zor::medialib::MediaStreamType kind = zor::medialib::MEDIA_STREAM_VIDEO) {
        auto stream = std::make_unique<VideoStream>(
            kind, 0, AllCodecs(), StreamTransportChannels::nothing(), KDMM_ALL, info);
        Offer(*stream, offered);
        return stream;
    }
};

TEST(VideoStream, ConstructionPerKind) {
    struct Row {
        zor::medialib::MediaStreamType kind;
        Stream::RtpHeaderExtensions extensions;
    };
    const Row rows[] = {
        {zor::medialib::MEDIA_STREAM_VIDEO, {{1, 1}, {2, 2}, {3, 3}}},
        {zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, {{1, 1}, {3, 3}}},
        {zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, {{1, 1}}},
    };
    VideoFixture f;
    for (const Row& row : rows) {
        auto stream = f.Make({}, row.kind);
        EXPECT_EQ(stream->GetRtpHeaderExtensions(), row.extensions);
        EXPECT_EQ(stream->GetRtcpFeedback(), 0xBu);
        EXPECT_EQ(stream->GetTransport(), "RTP/AVP");
        EXPECT_EQ(stream->GetMediaType(), 2);
        EXPECT_TRUE(stream->IsDbaAllowed());
        EXPECT_FALSE(stream->IsArtAllowed());
    }
    auto video = f.Make({});
    EXPECT_EQ(&video->GetCategory(), &zor::log::Category::GetInstance("video.stream"));
    EXPECT_EQ(video->GetPriorityValue(), 0u);
    // Building the lists moves the stream's priority value from 0 to 1, even when no codecs were
    // offered explicitly.
    video->make_payload_list();
    EXPECT_EQ(video->GetPriorityValue(), 1u);
}

TEST(VideoStream, FeedbackSwitches) {
    VideoFixture f;
    auto stream = f.Make({});
    // Each switch owns one feedback bit: DBA adds TMMBR and ART adds X_ART. Switching off has to
    // clear only that bit, which the return to the starting value below checks.
    stream->enable_dba(true);
    stream->enable_art(true);
    EXPECT_EQ(stream->GetRtcpFeedback(), 0xBu | Media::SDP_FB_CCM_TMMBR | Media::SDP_FB_X_ART);
    EXPECT_TRUE(stream->IsArtAllowed());
    stream->enable_dba(false);
    stream->enable_art(false);
    EXPECT_EQ(stream->GetRtcpFeedback(), 0xBu);
    EXPECT_FALSE(stream->IsDbaAllowed());

    // Both switches are off here, so the additional 0xC0 bits can come only from the compatibility
    // mode, and going back to standard has to remove exactly those.
    stream->sip_compatibility_mode(KDCM_LyncServer);
    EXPECT_EQ(stream->GetRtcpFeedback(), 0xBu | 0xC0u);
    EXPECT_EQ(stream->GetCompatibilityMode(), KDCM_LyncServer);
    stream->sip_compatibility_mode(KDCM_Standard);
    EXPECT_EQ(stream->GetRtcpFeedback(), 0xBu);
}

TEST(VideoStream, H264PayloadsFromEncoderLimitsOnly) {
    VideoFixture f;
    // 8160 macroblocks is a 1920x1088 frame (120 x 68 blocks of 16x16), and 245760 per second
    // allows about 30 such frames. The bitrate is left unset and shows up below as an explicit
    // maximum of 0.
    f.info->encoder = {8160, 245760, std::nullopt};
    auto stream = f.Make({CodecSettings::VIDEO_H264});
    stream->make_payload_list();
    // One query for the whole build, with the presentation flag false because this is the main
    // video stream.
    EXPECT_EQ(f.info->encoderQueries, std::vector<bool>{false});

    const PayloadList& send = stream->GetSendablePayloads();
    const PayloadList& receive = stream->GetReceivablePayloads();
    EXPECT_EQ(Types(send), (std::vector<unsigned>{110, 111}));
    EXPECT_EQ(Types(receive), (std::vector<unsigned>{110, 111}));
    // Each H.264 setting yields two payloads in this order: profile 66 (baseline) as type 110 and
    // profile 100 (high) as type 111, at the same index in both lists.
    const int profiles[] = {66, 100};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& s = H264Of(send[i]);
        const auto& r = H264Of(receive[i]);
        EXPECT_EQ(s.profile(), profiles[i]);
        EXPECT_EQ(r.profile(), profiles[i]);
        EXPECT_EQ(s.packetization_mode(), 0);
        // The explicit maxima hold the level where their values allow it:
        // max-fs 8160 is below level 4's 8192, so 3.2.
        EXPECT_EQ(s.level(), 32);
        EXPECT_EQ(s.explicit_max_fs(), 8160u);
        EXPECT_EQ(s.explicit_max_mbps(), 245760u);
        EXPECT_EQ(s.explicit_max_br(), 0u);
        // The encoder limits stay in the receive parameters; level 6.2
        // comes down to what they allow.
        EXPECT_EQ(r.level(), 32);
        EXPECT_EQ(r.explicit_max_fs(), 8160u);
        EXPECT_EQ(r.explicit_max_mbps(), 245760u);
        EXPECT_EQ(send[i]->GetRtcpFeedback(), 0xBu);
        EXPECT_EQ(receive[i]->GetRtcpFeedback(), 0xBu);
    }
}

TEST(VideoStream, WithoutEncoderLimitsOnlyReceivablePayloads) {
    VideoFixture f;
    auto stream = f.Make({CodecSettings::VIDEO_H264, CodecSettings::VIDEO_H264_AVC_PM1});
    stream->make_payload_list();
    // Without encoder limits there is nothing to promise about sending, so the H.264 payloads
    // appear only on the receive side, at level 6.2 and without explicit maxima. The mode 0 pair
    // comes before the mode 1 pair.
    EXPECT_TRUE(stream->GetSendablePayloads().empty());
    EXPECT_EQ(Types(stream->GetReceivablePayloads()), (std::vector<unsigned>{110, 111, 100, 101}));
    for (const auto& p : stream->GetReceivablePayloads()) {
        EXPECT_EQ(H264Of(p).level(), 62);
        EXPECT_EQ(H264Of(p).explicit_max_fs(), 0u);
    }

    MediaSettings settings;
    // Levels are stored as ten times their number, so 31 is level 3.1. The override replaces the
    // default of 62 and applies only to streams whose lists are built after it is set.
    settings.Set("sdp-h264-level", 31);
    auto overridden = f.Make({CodecSettings::VIDEO_H264});
    overridden->make_payload_list();
    for (const auto& p : overridden->GetReceivablePayloads()) {
        EXPECT_EQ(H264Of(p).level(), 31);
    }
}

TEST(VideoStream, PacketizationModeOnePayloads) {
    VideoFixture f;
    // 32400 macroblocks is 3840x2160 (240 x 135 blocks), and 972000 per second is 30 such frames.
    // Level 5.1 would need 36864 and 983040, so both values fall just short of it and the level
    // stays at 5.
    f.info->encoder = {endpoint::MaxPerformanceInfo::MAX_FRAME_SIZE,
                       endpoint::MaxPerformanceInfo::MAX_MACROBLOCK_RATE, std::nullopt};
    f.info->decoder = f.info->encoder;
    auto stream = f.Make({CodecSettings::VIDEO_H264_AVC_PM1});
    stream->make_payload_list();
    ASSERT_EQ(Types(stream->GetSendablePayloads()), (std::vector<unsigned>{100, 101}));
    ASSERT_EQ(Types(stream->GetReceivablePayloads()), (std::vector<unsigned>{100, 101}));
    for (const auto* list : {&stream->GetSendablePayloads(), &stream->GetReceivablePayloads()}) {
        EXPECT_NE(dynamic_cast<endpoint::H264AVCPM1*>((*list)[0].get()), nullptr);
        EXPECT_EQ(H264Of((*list)[0]).packetization_mode(), 1);
        EXPECT_EQ(H264Of((*list)[0]).profile(), 66);
        EXPECT_EQ(H264Of((*list)[1]).profile(), 100);
        // 32400 macroblocks at 972000/s: level 5 by both limits.
        EXPECT_EQ(H264Of((*list)[0]).level(), 50);
    }
}

TEST(VideoStream, DecoderLimitsTakeTheLowerLevel) {
    VideoFixture f;
    f.info->decoder = {8192, 108000, 14000};  // level 4 by frame size, 3.1 by rate
    auto stream = f.Make({CodecSettings::VIDEO_H264});
    stream->make_payload_list();
    // The level has to be one the decoder meets in every respect, so the weaker limit decides. The
    // explicit maxima keep the real figures, so the peer still learns that 8192 macroblocks per
    // frame are accepted although level 3.1 alone allows only 3600.
    const auto& r = H264Of(stream->GetReceivablePayloads()[0]);
    EXPECT_EQ(r.level(), 31);
    EXPECT_EQ(r.explicit_max_fs(), 8192u);
    EXPECT_EQ(r.explicit_max_mbps(), 108000u);
    EXPECT_EQ(r.explicit_max_br(), 14000u);
}

TEST(VideoStream, MaxFsOverrideImpliesThirtyFramesPerSecond) {
    MediaSettings settings;
    // 3600 macroblocks is 1280x720 (80 x 45 blocks). With no rate given, the rate becomes 3600 x
    // 30 = 108000 per second, which is exactly the limit of level 3.1.
    settings.Set("sdp-max-fs", 3600);
    VideoFixture f;
    auto stream = f.Make({CodecSettings::VIDEO_H264});
    stream->make_payload_list();
    const auto& r = H264Of(stream->GetReceivablePayloads()[0]);
    EXPECT_EQ(r.explicit_max_fs(), 3600u);
    EXPECT_EQ(r.explicit_max_mbps(), 108000u);
    EXPECT_EQ(r.level(), 31);

    // An explicit rate takes the place of the derived one: 216000 is 60 frames of 3600
    // macroblocks, not the 108000 computed before.
    settings.Set("sdp-max-mbps", 216000);
    auto both = f.Make({CodecSettings::VIDEO_H264});
    both->make_payload_list();
    EXPECT_EQ(H264Of(both->GetReceivablePayloads()[0]).explicit_max_mbps(), 216000u);
}

TEST(VideoStream, HugeMaxFsOverrideDoesNotWrapTheRate) {
    MediaSettings settings;
    settings.Set("sdp-max-fs", INT_MAX);
    VideoFixture f;
    auto stream = f.Make({CodecSettings::VIDEO_H264});
    stream->make_payload_list();
    const auto& r = H264Of(stream->GetReceivablePayloads()[0]);
    EXPECT_EQ(r.explicit_max_fs(), static_cast<unsigned>(INT_MAX));
    // INT_MAX x 30 is 64424509410, far beyond 32 bits, so the rate is held at the largest unsigned
    // value. The exact comparison matters: a wrapped product would be 4294967266, only 29 less and
    // easily taken for a correct result.
    EXPECT_EQ(r.explicit_max_mbps(), 0xFFFFFFFFu);
    EXPECT_EQ(r.level(), 62);
}

TEST(VideoStream, ScalableH264AndItsSsrcRange) {
    VideoFixture f;
    auto stream = f.Make({CodecSettings::VIDEO_H264UC});
    stream->make_payload_list();
    // No encoder limits are set, yet the scalable payload is sendable, unlike plain H.264. The
    // receive copy also carries the 0xC0 feedback bits although the stream is not in Lync mode.
    ASSERT_EQ(Types(stream->GetSendablePayloads()), std::vector<unsigned>{122});
    ASSERT_EQ(Types(stream->GetReceivablePayloads()), std::vector<unsigned>{122});
    EXPECT_EQ(stream->GetSendablePayloads()[0]->GetRtcpFeedback(), 0xBu);
    EXPECT_EQ(stream->GetReceivablePayloads()[0]->GetRtcpFeedback(), 0xBu | 0xC0u);
    const auto range = stream->GetLocalSsrcRange();
    EXPECT_NE(range, Stream::NO_SSRC_RANGE);
    // Both ends belong to the range, so a difference of 99 means 100 SSRCs. Only the scalable
    // codec reserves them here; a stream with plain H.264 has none.
    EXPECT_EQ(range.second - range.first, 99u);

    auto plain = f.Make({CodecSettings::VIDEO_H264});
    plain->make_payload_list();
    EXPECT_EQ(plain->GetLocalSsrcRange(), Stream::NO_SSRC_RANGE);
}

// A stream that already holds payloads when its list is built.
class PreloadedVideoStream : public VideoStream {
public:
    PreloadedVideoStream(const std::shared_ptr<PerformanceInfo>& info,
                         const std::vector<unsigned int>& taken)
        : VideoStream(zor::medialib::MEDIA_STREAM_VIDEO, 0, AllCodecs(),
                      StreamTransportChannels::nothing(), KDMM_ALL, info) {
        // Fills the receive list before make_payload_list runs, so the search for a free payload
        // type meets these types as already in use. The payload class is of no interest to the
        // tests; only the type numbers count.
        for (unsigned int type : taken) {
            AddReceivablePayload(new endpoint::XULPFECUCPayload(type));
        }
    }
};

TEST(VideoStream, ForwardErrorCorrectionPayloadType) {
    VideoFixture f;
    // Without an encoder the repair data is only received.
    auto receiving = f.Make({CodecSettings::VIDEO_H264, CodecSettings::VIDEO_XULPFEC});
    receiving->make_payload_list();
    EXPECT_TRUE(receiving->GetSendablePayloads().empty());
    EXPECT_EQ(Types(receiving->GetReceivablePayloads()), (std::vector<unsigned>{110, 111, 123}));

    f.info->encoder = {8160, 245760, std::nullopt};
    auto fec = f.Make({CodecSettings::VIDEO_H264, CodecSettings::VIDEO_XULPFEC});
    fec->make_payload_list();
    EXPECT_EQ(Types(fec->GetSendablePayloads()), (std::vector<unsigned>{110, 111, 123}));
    EXPECT_EQ(fec->GetReceivablePayloads().back()->GetPayloadType(), 123u);
    EXPECT_EQ(fec->GetReceivablePayloads().back()->GetPayloadClass(), PayloadClass::ULPFEC);
    // The fixture's limits are shared, so they are cleared again for the streams below, which
    // expect to have no encoder.
    f.info->encoder = {};

    // Without a codec to protect there is no FEC.
    auto alone = f.Make({CodecSettings::VIDEO_XULPFEC});
    alone->make_payload_list();
    EXPECT_TRUE(alone->GetReceivablePayloads().empty());

    // 123 taken: the lowest free dynamic type (97: 96 is taken too).
    PreloadedVideoStream taken(f.info, {96, 123});
    // The scalable codec is used because it is sendable without encoder limits, so the type chosen
    // for the repair data can be read from the send list. That list holds only what was added
    // during the build, not the preloaded types.
    Offer(taken, {CodecSettings::VIDEO_H264UC, CodecSettings::VIDEO_XULPFEC});
    taken.make_payload_list();
    EXPECT_EQ(Types(taken.GetSendablePayloads()), (std::vector<unsigned>{122, 97}));

    // No dynamic type left: nothing added.
    std::vector<unsigned int> all;
    // 96 to 127 is the dynamic payload type range of RTP, 32 types in total, all occupied here.
    for (unsigned int t = 96; t <= 127; ++t) {
        all.push_back(t);
    }
    PreloadedVideoStream full(f.info, all);
    Offer(full, {CodecSettings::VIDEO_H264, CodecSettings::VIDEO_XULPFEC});
    full.make_payload_list();
    // 32 preloaded payloads plus the H.264 types 110 and 111 make 34. H.264 uses its fixed types
    // even when they are occupied; only the repair payload searches for a free one and is dropped
    // when there is none.
    EXPECT_EQ(full.GetReceivablePayloads().size(), all.size() + 2);  // the two H.264 only
    EXPECT_TRUE(full.GetSendablePayloads().empty());
}

TEST(VideoStream, NewSessionReceiveBitrateRewritesReceivableH264) {
    VideoFixture f;
    auto stream = f.Make({CodecSettings::VIDEO_H264, CodecSettings::VIDEO_H264_AVC_PM1,
                          CodecSettings::VIDEO_H264UC});
    stream->make_payload_list();
    // Changed only after the lists were built without limits, at level 6.2. The new bitrate makes
    // the stream query the decoder again and rewrite the existing payloads, so level 3.1 below
    // shows that the old parameters were replaced.
    f.info->decoder = {3600, 108000, std::nullopt};
    stream->OnNewSessionReceiveBitrate(512);
    for (const auto& p : stream->GetReceivablePayloads()) {
        // The expectations cover only plain H.264 in both packetization modes; the scalable
        // payload is passed over.
        if (p->GetPayloadClass() == PayloadClass::H264UC) {
            continue;
        }
        EXPECT_EQ(H264Of(p).level(), 31);
        EXPECT_EQ(H264Of(p).explicit_max_fs(), 3600u);
        EXPECT_EQ(H264Of(p).explicit_max_mbps(), 108000u);
    }
}

TEST(VideoStream, ContentAttribute) {
    VideoFixture f;
    auto stream = f.Make({});
    endpoint::Session session;
    SdpMediaChannel description(SdpMediaChannel::MEDIA_VIDEO, 4002);
    stream->on_create_content_attr(&description, session, true);
    EXPECT_EQ(endpoint::test::AttributeLines(description),
              std::vector<std::string>{"a=content:main"});

    struct Row {
        std::vector<std::string> lines;
        int result;
    };
    // Result 0 accepts the stream. A missing attribute counts as main, and a list passes if main
    // is anywhere in it; only a list without main gives 4.
    const Row rows[] = {
        {{}, 0},
        {{"a=content:main"}, 0},
        {{"a=content:slides,main"}, 0},
        {{"a=content:slides"}, 4},
    };
    for (const Row& row : rows) {
        auto remote = Remote("m=video 4002 RTP/AVP 110", row.lines);
        EXPECT_EQ(
            stream->on_process_content_attr(*remote, *remote->m_MediaChannels[0], session, true),
            row.result);
    }
}

TEST(VideoStream, PeerFeedbackOnRemoteOffersAndAnswers) {
    struct Row {
        const char* what;
        bool dba;
        bool art;
        std::vector<std::string> lines;
        std::string sessionName;
        bool offer;
        std::uint32_t expected;
    };
    // The asterisk makes a feedback line apply to every payload type of the media section.
    const std::string fb = "a=rtcp-fb:* ";
    // On an offer, an accepted x-art displaces TMMBR, FIR, PLI and REMB but leaves NACK. If ART is
    // not allowed, x-art itself is dropped and TMMBR stays. The session name adds PREFER_PLI only
    // with text after "Mocha/", and only on offers. An answer is taken unfiltered, even with both
    // switches off.
    const Row rows[] = {
        {"x-art with tmmbr, ART allowed",
         true,
         true,
         {fb + "nack pli", fb + "ccm fir", fb + "ccm tmmbr", fb + "x-art", fb + "nack"},
         "-",
         true,
         Media::SDP_FB_X_ART | Media::SDP_FB_NACK},
        {"x-art without ART allowed",
         true,
         false,
         {fb + "ccm tmmbr", fb + "x-art"},
         "-",
         true,
         Media::SDP_FB_CCM_TMMBR},
        {"tmmbr without DBA allowed",
         false,
         false,
         {fb + "ccm tmmbr", fb + "ccm fir"},
         "-",
         true,
         Media::SDP_FB_CCM_FIR},
        {"legacy ART pair with tmmbr",
         true,
         false,
         {fb + "x-message app send:src,x-pli recv:src,x-pli", fb + "ccm tmmbr"},
         "-",
         true,
         Media::SDP_FB_CCM_TMMBR},
        {"x-art drops remb",
         true,
         true,
         {fb + "goog-remb", fb + "x-art"},
         "-",
         true,
         Media::SDP_FB_X_ART},
        {"answers are taken as they are",
         false,
         false,
         {fb + "ccm tmmbr", fb + "x-art"},
         "Mocha/1",
         false,
         Media::SDP_FB_CCM_TMMBR | Media::SDP_FB_X_ART},
        {"Mocha peer offer",
         true,
         false,
         {fb + "ccm fir"},
         "Mocha/1",
         true,
         Media::SDP_FB_CCM_FIR | Media::SDP_FB_PREFER_PLI},
        {"bare Mocha/ name", true, false, {fb + "ccm fir"}, "Mocha/", true, Media::SDP_FB_CCM_FIR},
    };
    VideoFixture f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new stream for each row, because processing replaces the stream's own feedback value
        // with the negotiated one and would carry over into the next row.
        auto stream = f.Make({});
        stream->enable_dba(row.dba);
        stream->enable_art(row.art);
        auto remote = Remote("m=video 4002 RTP/AVP 110", row.lines, row.sessionName);
        endpoint::Session session;
        EXPECT_EQ(stream->on_process_rtcp_feedback_attr(*remote, *remote->m_MediaChannels[0],
                                                        session, row.offer),
                  0);
        EXPECT_EQ(stream->GetRtcpFeedback(), row.expected);
    }
}

TEST(VideoStream, PayloadsKeepNackOnlyWhereThePeerGivesIt) {
    VideoFixture f;
    auto stream = f.Make({CodecSettings::VIDEO_H264, CodecSettings::VIDEO_H264_AVC_PM1});
    stream->make_payload_list();
    const PayloadList& receive = stream->GetReceivablePayloads();  // 110, 111, 100, 101
    // Switched off before the peer's description is processed, so that a payload with a matching
    // entry and NACK still ends up without it.
    receive[3]->SetActive(false);
    // The first two hex digits of profile-level-id are the profile: 42 is 66 (baseline) and 64 is
    // 100 (high). Type 96 has no fmtp line and so falls back to the defaults, baseline with
    // packetization mode 0. Only 96 and 98 are given NACK.
    auto remote =
        Remote("m=video 4002 RTP/AVP 96 97 98",
               {"a=rtpmap:96 H264/90000", "a=rtpmap:97 H264/90000",
                "a=fmtp:97 profile-level-id=42e01f; packetization-mode=1", "a=rtpmap:98 H264/90000",
                "a=fmtp:98 profile-level-id=64001f; packetization-mode=1", "a=rtcp-fb:96 nack",
                "a=rtcp-fb:98 nack"});
    endpoint::Session session;
    stream->on_process_rtcp_feedback_attr(*remote, *remote->m_MediaChannels[0], session, true);
    auto nack = [](const std::shared_ptr<Payload>& p) {
        return (p->GetRtcpFeedback() & Media::SDP_FB_NACK) != 0;
    };
    EXPECT_TRUE(nack(receive[0]));   // baseline mode 0 matches 96, which has nack
    EXPECT_FALSE(nack(receive[1]));  // high profile: no entry
    EXPECT_FALSE(nack(receive[2]));  // matches 97, no nack for it
    EXPECT_FALSE(nack(receive[3]));  // matches 98 with nack, but inactive
}

TEST(VideoStream, PresentationPrefersModeZeroWithoutRetransmission) {
    VideoFixture f;
    // Only the frame size is limited. One known limit is enough for the encoder to count as
    // present, so all four H.264 payloads are sendable.
    f.info->encoder = {endpoint::MaxPerformanceInfo::MAX_FRAME_SIZE, std::nullopt, std::nullopt};
    auto stream = f.Make({CodecSettings::VIDEO_H264, CodecSettings::VIDEO_H264_AVC_PM1},
                         zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO);
    stream->make_payload_list();
    const PayloadList& send = stream->GetSendablePayloads();  // 110, 111 (mode 0), 100, 101
    ASSERT_EQ(send.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // Gives the priorities 10, 9, 8 and 7. The lower number wins, so by priority alone the
        // last payload, a mode 1 one, is the best.
        send[i]->SetSendPriority(10 - i);
    }
    send[0]->SetSendPriority(Payload::NO_PRIORITY);
    // NACK is on: the base's choice.
    EXPECT_EQ(stream->GetHighestPrioritySendableCodecPayload(), send[3]);

    // Replaces the whole feedback value, which takes NACK away. Mode 0 is then preferred: type 111
    // wins with priority 9 although the mode 1 payloads have 8 and 7.
    stream->SetRtcpFeedback(Media::SDP_FB_NACK_PLI);
    EXPECT_EQ(stream->GetHighestPrioritySendableCodecPayload(), send[1]);
    send[1]->SetActive(false);
    EXPECT_EQ(stream->GetHighestPrioritySendableCodecPayload(), send[0]);  // -1 ranks last
    // With no active mode 0 payload left, the choice falls back to plain priority order instead of
    // returning null, so the payload with 7 is chosen.
    send[0]->SetActive(false);
    EXPECT_EQ(stream->GetHighestPrioritySendableCodecPayload(), send[3]);

    // Main video never applies the preference.
    auto main = f.Make({CodecSettings::VIDEO_H264, CodecSettings::VIDEO_H264_AVC_PM1});
    main->make_payload_list();
    // Feedback 0 has no NACK either, so the stream kind is the only difference from the
    // presentation case above.
    main->SetRtcpFeedback(0);
    for (int i = 0; i < 4; ++i) {
        main->GetSendablePayloads()[i]->SetSendPriority(10 - i);
    }
    EXPECT_EQ(main->GetHighestPrioritySendableCodecPayload(), main->GetSendablePayloads()[3]);
}

TEST(VideoStream, ResetClearsTheHeldMark) {
    VideoFixture f;
    auto stream = f.Make({});
    // Sets the held mark even though both arguments are false. The ASSERT makes sure there is
    // something for Reset to clear.
    stream->onApplyLocalHold(false, false);
    ASSERT_TRUE(stream->IsLocallyHeld());
    stream->Reset();
    EXPECT_FALSE(stream->IsLocallyHeld());
    // Reset also empties the header extensions that the constructor filled in, so a reset stream
    // is not in the same state as a new one.
    EXPECT_TRUE(stream->GetRtpHeaderExtensions().empty());
}

}  // namespace
