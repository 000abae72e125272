/*
 * Checks the payload classes through the life of a negotiation: the properties they are
 * constructed with, the priority they answer for a bandwidth, the SDP lines they write, how they
 * match a peer's format or another payload, what they take over from a peer, and what Reset
 * restores. Most tests walk a table whose rows build or hold a payload next to the expected
 * values. Peer descriptions are SDP text that Describe parses, and a payload is then tested
 * against the rtpmap entry found by number. Payloads are built inside the test or row that uses
 * them, so no negotiated state passes from one test to another.
 */
#include "zor/endpoint/Payload.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "zor/endpoint/AudioPayload.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SipPrinter.h"

namespace {

using namespace endpoint;
using zor::medialib::PayloadClass;
using zor::sip::SdpH264AVCParameters;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpRtpMapEntry;

// SILK and CN take their priorities from the order they are given. Under the default order CN at
// 8000 answers 75, while under the order without CN and SILK both refuse with -1 even at 1000
// kbps.
constexpr Payload::PriorityOrder kDefault = Payload::PRIORITY_ORDER_DEFAULT;
constexpr Payload::PriorityOrder kNoCnSilk = Payload::PRIORITY_ORDER_NO_CN_SILK;

// Builds H.264 parameters from the text of an fmtp line, without the payload number. The text must
// be well formed, since nothing here reports a parse that failed.
SdpH264AVCParameters H264Params(const char* fmtp) {
    SdpH264AVCParameters p;
    p.parse(fmtp);
    return p;
}

// The payloads the streams make from the codec identifiers, in that order.
std::vector<std::shared_ptr<Payload>> AudioPayloads() {
    // This order is also the order of the numbers and attribute lines expected in
    // WritesRtpmapAndFmtpLines, so a payload added or moved here changes that text. The flag given
    // to G7221 selects its clock rate: true gives 32000 and false gives 16000.
    return {
        std::make_shared<G722>(),
        std::make_shared<G711_ALAW>(),
        std::make_shared<G711_ULAW>(),
        std::make_shared<G7221>(121, true, 24000, 24000),
        std::make_shared<G7221>(122, true, 32000, 128000),
        std::make_shared<G7221>(123, true, 48000, 384000),
        std::make_shared<G7221>(124, false, 24000, 24000),
        std::make_shared<G7221>(125, false, 32000, 128000),
        std::make_shared<TelephoneEvent>(101, 8000),
        std::make_shared<OPUS>(true, kDefault),
        std::make_shared<CNAudio>(13, 8000, kDefault),
        std::make_shared<CNAudio>(118, 16000, kDefault),
        std::make_shared<CNAudio>(119, 32000, kDefault),
        std::make_shared<CNAudio>(102, 48000, kDefault),
        std::make_shared<SILK>(103, 8000, 20000, kDefault),
        std::make_shared<SILK>(104, 16000, 30000, kDefault),
        std::make_shared<SILK>(105, 24000, 40000, kDefault),
    };
}

// Returns the description as it would be sent, with CRLF line ends, so expected texts must spell
// those out.
std::string Print(const SdpMediaChannel& description) {
    SipStringPrinter printer;
    description.Print(printer);
    return printer.GetText();
}

// One media description read from SDP text.
std::unique_ptr<SdpMediaChannel> Describe(const std::string& text) {
    zor::sip::SdpScanner scanner(text);
    // The unique_ptr takes over the description that Match returns. A null result is recorded with
    // EXPECT_NE, because the ASSERT macros need a function returning void; callers therefore
    // assert on the pointer again before they use it.
    std::unique_ptr<SdpMediaChannel> description(SdpMediaChannel::Match(scanner));
    EXPECT_NE(description, nullptr) << text;
    return description;
}

// One row of the property table. The payload comes from a factory, so it is built inside the loop,
// under the row's label, and is in its freshly constructed state when it is checked.
struct PropertyCase {
    const char* label;
    std::function<std::shared_ptr<Payload>()> make;
    PayloadClass payloadClass;
    const char* encoding;
    unsigned clock;
    unsigned channels;
    // Compared with both the current and the predefined number, which are equal as long as nothing
    // has been negotiated.
    unsigned payloadType;
    int priority;  // receive and send, as constructed
    // STATIC goes with a rate known from construction. UNDEFINED goes with a bitrate of 0 and
    // marks payloads such as video, whose rate is handed out later by a BitrateAllocator.
    BitrateUser::BitrateType bitrateType;
    unsigned bitrate;
    MediaConstants::PayloadMediaType mediaType;
    bool auxiliary;
    bool staticType;
    // Zero where the payload reports no frame duration, as the G711, G722, CN and video rows do.
    unsigned frameMs;
    int minimumBandwidth;  // -1: not an audio payload
};

TEST(Payload, ConstructedProperties) {
    const auto B = BitrateUser::STATIC;
    const auto U = BitrateUser::UNDEFINED;
    const auto A = MediaConstants::AUDIO;
    const auto V = MediaConstants::VIDEO;
    // No packetization-mode is given here, which RFC 6184 reads as mode 0. The same two parameter
    // sets go to H264 and to H264AVCPM1, so the rows show that profile and class both move the
    // priority: 11 and 10 for H264, 9 and 8 for H264AVCPM1.
    const SdpH264AVCParameters baseline = H264Params("profile-level-id=42e01f");
    const SdpH264AVCParameters high = H264Params("profile-level-id=640028;packetization-mode=1");
    // The odd rows pin down what happens to values outside the known sets. G7221 at 40000 and CN
    // at 11025 get priority -1 but keep their other properties, while SILK at 12000 still gets
    // send priority 6. Siren7 stays at clock 16000 even when its flag is true, unlike G7221. For
    // G7221 and Siren7 the last constructor argument is the minimum session bandwidth, so 48000
    // with 384000 yields a bitrate of 48000 and a minimum of 384000. The H.264 lambdas capture by
    // reference, which holds because the table does not outlive the two parameter sets.
    const PropertyCase cases[] = {
        {"G722", [] { return std::make_shared<G722>(); }, PayloadClass::G722, "G722", 8000, 1, 9,
         50, B, 64000, A, false, true, 0, 64000},
        {"PCMU", [] { return std::make_shared<G711_ULAW>(); }, PayloadClass::PCMU, "PCMU", 8000, 1,
         0, 61, B, 64000, A, false, true, 0, 64000},
        {"PCMA", [] { return std::make_shared<G711_ALAW>(); }, PayloadClass::PCMA, "PCMA", 8000, 1,
         8, 60, B, 64000, A, false, true, 0, 64000},
        {"G7221C 48k", [] { return std::make_shared<G7221>(123, true, 48000, 384000); },
         PayloadClass::G7221, "G7221", 32000, 1, 123, 10, B, 48000, A, false, false, 20, 384000},
        {"G7221 16k", [] { return std::make_shared<G7221>(126, false, 16000, 16000); },
         PayloadClass::G7221, "G7221", 16000, 1, 126, 22, B, 16000, A, false, false, 20, 16000},
        {"G7221C odd rate", [] { return std::make_shared<G7221>(121, true, 40000, 1); },
         PayloadClass::G7221, "G7221", 32000, 1, 121, -1, B, 40000, A, false, false, 20, 1},
        {"Siren", [] { return std::make_shared<Siren7>(125, true, 32000, 128000); },
         PayloadClass::SIREN, "SIREN", 16000, 1, 125, 11, B, 32000, A, false, false, 20, 128000},
        {"opus", [] { return std::make_shared<OPUS>(true, kDefault); }, PayloadClass::OPUS, "opus",
         48000, 1, 120, 2, B, 32000, A, false, false, 20, 32000},
        {"telephone-event", [] { return std::make_shared<TelephoneEvent>(101, 8000); },
         PayloadClass::TELEPHONE_EVENT, "telephone-event", 8000, 0, 101, 1, B, 1000, A, true, false,
         0, 1000},
        {"CN 32k", [] { return std::make_shared<CNAudio>(119, 32000, kDefault); }, PayloadClass::CN,
         "CN", 32000, 1, 119, 77, B, 0, A, true, false, 0, 1},
        {"CN 11k", [] { return std::make_shared<CNAudio>(13, 11025, kDefault); }, PayloadClass::CN,
         "CN", 11025, 1, 13, -1, B, 0, A, true, false, 0, 1},
        {"SILK 8k", [] { return std::make_shared<SILK>(103, 8000, 20000, kDefault); },
         PayloadClass::SILK, "SILK", 8000, 1, 103, 8, B, 20000, A, false, false, 20, 20000},
        {"SILK 16k", [] { return std::make_shared<SILK>(104, 16000, 30000, kDefault); },
         PayloadClass::SILK, "SILK", 16000, 1, 104, 7, B, 30000, A, false, false, 20, 30000},
        {"SILK 12k", [] { return std::make_shared<SILK>(105, 12000, 40000, kDefault); },
         PayloadClass::SILK, "SILK", 12000, 1, 105, 6, B, 40000, A, false, false, 20, 40000},
        {"H264 baseline", [&] { return std::make_shared<H264>(110, baseline, 0); },
         PayloadClass::H264, "H264", 90000, 0, 110, 11, U, 0, V, false, false, 0, -1},
        {"H264 high", [&] { return std::make_shared<H264>(111, high, 0); }, PayloadClass::H264,
         "H264", 90000, 0, 111, 10, U, 0, V, false, false, 0, -1},
        {"H264 PM1 baseline", [&] { return std::make_shared<H264AVCPM1>(100, baseline, 0); },
         PayloadClass::H264_SVC, "H264", 90000, 0, 100, 9, U, 0, V, false, false, 0, -1},
        {"H264 PM1 high", [&] { return std::make_shared<H264AVCPM1>(101, high, 0); },
         PayloadClass::H264_SVC, "H264", 90000, 0, 101, 8, U, 0, V, false, false, 0, -1},
        {"X-H264UC", [] { return std::make_shared<X_H264UC>(122, 0); }, PayloadClass::H264UC,
         "X-H264UC", 90000, 0, 122, 40, U, 0, V, false, false, 0, -1},
        {"x-data", [] { return std::make_shared<X_RDP>(127, 0); }, PayloadClass::XDATA, "x-data",
         90000, 0, 127, -1, U, 0, MediaConstants::APPLICATION_SHARING, false, false, 0, -1},
        {"x-ulpfecuc", [] { return std::make_shared<XULPFECUCPayload>(123); }, PayloadClass::ULPFEC,
         "x-ulpfecuc", 90000, 0, 123, -1, U, 0, V, false, false, 0, -1},
        {"H224", [] { return std::make_shared<H224>(98); }, PayloadClass::H224, "H224", 4800, 0, 98,
         1, U, 0, MediaConstants::APPLICATION, false, false, 0, -1},
        {"t140", [] { return std::make_shared<T140Payload>(98); }, PayloadClass::T140, "t140", 1000,
         1, 98, 1, B, 2000, MediaConstants::TEXT, false, false, 0, -1},
    };
    for (const auto& c : cases) {
        // Puts the row's label on every failure inside the loop body, since the checks themselves
        // do not name the row.
        SCOPED_TRACE(c.label);
        const std::shared_ptr<Payload> p = c.make();
        EXPECT_EQ(p->GetPayloadClass(), c.payloadClass);
        EXPECT_EQ(p->get_encoding_name(), c.encoding);
        EXPECT_EQ(p->GetClockRate(), c.clock);
        EXPECT_EQ(p->GetChannels(), c.channels);
        EXPECT_EQ(p->GetPayloadType(), c.payloadType);
        EXPECT_EQ(p->GetPredefinedPayloadType(), c.payloadType);
        // The send priority is the one checked here, because the receive priority needs a
        // bandwidth and may differ: telephone-event has send priority 1 but answers 80 when asked
        // for its receive priority.
        EXPECT_EQ(p->GetSendPriority(), c.priority);
        EXPECT_EQ(p->GetBitrateType(), c.bitrateType);
        EXPECT_EQ(p->GetBitrate(), c.bitrate);
        EXPECT_EQ(p->GetMediaType(), c.mediaType);
        EXPECT_EQ(p->IsAuxiliary(), c.auxiliary);
        EXPECT_EQ(p->IsStaticPayloadType(), c.staticType);
        EXPECT_EQ(p->GetFrameDuration(), c.frameMs);
        EXPECT_EQ(p->GetPriorityValue(), 0u);
        EXPECT_TRUE(p->IsActive());
        // Rows with -1 skip the cast to AudioPayload. For the others the cast must succeed before
        // the pointer is used, so a null result ends the test.
        if (c.minimumBandwidth >= 0) {
            const auto* audio = dynamic_cast<const AudioPayload*>(p.get());
            ASSERT_NE(audio, nullptr);
            EXPECT_EQ(audio->GetMinimumSessionBandwidth(),
                      static_cast<unsigned>(c.minimumBandwidth));
        }
    }
}

// The bandwidth passed to GetReceivePriority is in kbps, while the payloads hold their rates in
// bits per second. G722 at 64000 is refused with -1 at 63 and answers its priority 50 from 64
// upwards.
TEST(Payload, ReceivePriorityByBandwidth) {
    struct Case {
        const char* label;
        std::shared_ptr<Payload> payload;
        std::vector<std::pair<unsigned, int>> kbpsToPriority;
    };
    // The threshold for opus follows its current bitrate, not a constant: set to 32000 it needs 32
    // kbps, and set to 64000 it needs 64.
    auto opusAt = [](unsigned bitrate) {
        auto p = std::make_shared<OPUS>(false, kDefault);
        p->SetBitrate(BitrateUser::STATIC, bitrate);
        return p;
    };
    // SILK needs more than its nominal rate: 20000 is accepted from 24 kbps, 30000 from 32 and
    // 40000 from 48. At clock 12000 it is refused even with 1000 kbps, although its send priority
    // is 6. Payloads that answer at 0 kbps, such as CN, telephone-event and the H.264 ones, do not
    // depend on the bandwidth. T140 does, with 2000 bits per second needing 2 kbps.
    const Case cases[] = {
        {"G722", std::make_shared<G722>(), {{63, -1}, {64, 50}, {2000, 50}}},
        {"PCMU", std::make_shared<G711_ULAW>(), {{0, -1}, {64, 61}}},
        {"PCMA", std::make_shared<G711_ALAW>(), {{63, -1}, {65, 60}}},
        {"G7221C 24k", std::make_shared<G7221>(121, true, 24000, 24000), {{23, -1}, {24, 20}}},
        {"G7221 32k", std::make_shared<G7221>(125, false, 32000, 128000), {{31, -1}, {32, 12}}},
        {"Siren 16k", std::make_shared<Siren7>(126, false, 16000, 16000), {{15, -1}, {16, 22}}},
        {"opus 32k", opusAt(32000), {{31, -1}, {32, 2}}},
        {"opus 64k", opusAt(64000), {{63, -1}, {64, 2}}},
        {"SILK 8k", std::make_shared<SILK>(103, 8000, 20000, kDefault), {{23, -1}, {24, 8}}},
        {"SILK 16k", std::make_shared<SILK>(104, 16000, 30000, kDefault), {{31, -1}, {32, 7}}},
        {"SILK 24k", std::make_shared<SILK>(105, 24000, 40000, kDefault), {{47, -1}, {48, 6}}},
        {"SILK 12k", std::make_shared<SILK>(105, 12000, 40000, kDefault), {{1000, -1}}},
        {"SILK no order", std::make_shared<SILK>(103, 8000, 20000, kNoCnSilk), {{1000, -1}}},
        {"CN 8k", std::make_shared<CNAudio>(13, 8000, kDefault), {{0, 75}}},
        {"CN 48k", std::make_shared<CNAudio>(102, 48000, kDefault), {{0, 78}}},
        {"CN no order", std::make_shared<CNAudio>(13, 8000, kNoCnSilk), {{1000, -1}}},
        {"telephone-event", std::make_shared<TelephoneEvent>(101, 8000), {{0, 80}}},
        {"H224", std::make_shared<H224>(98), {{0, 80}}},
        {"x-data", std::make_shared<X_RDP>(127, 0), {{0, 80}}},
        {"x-ulpfecuc", std::make_shared<XULPFECUCPayload>(123), {{0, 80}}},
        {"t140", std::make_shared<T140Payload>(98), {{1, -1}, {2, 1}}},
        {"H264", std::make_shared<H264>(110, SdpH264AVCParameters(), 0), {{0, 11}}},
        {"X-H264UC", std::make_shared<X_H264UC>(122, 0), {{0, 40}}},
    };
    for (const auto& c : cases) {
        // Several bandwidths are asked of the same object, so the message names the row and the
        // bandwidth that failed.
        for (auto [kbps, priority] : c.kbpsToPriority) {
            EXPECT_EQ(c.payload->GetReceivePriority(kbps), priority) << c.label << " at " << kbps;
        }
    }
    // The UC payload answers with its send priority, which negotiation moves.
    X_H264UC uc(122, 0);
    uc.SetSendPriority(3);
    EXPECT_EQ(uc.GetReceivePriority(0), 3);
    // Reset brings back the constructed send priority of 40, and the receive answer follows it.
    uc.Reset();
    EXPECT_EQ(uc.GetReceivePriority(0), 40);
}

TEST(Payload, WritesRtpmapAndFmtpLines) {
    SdpMediaChannel audio(SdpMediaChannel::MEDIA_AUDIO, 5004);
    audio.SetTransport("RTP/AVP");
    for (const auto& p : AudioPayloads()) {
        // AddFormat puts the number on the m= line, and the other two calls append attributes.
        // Calling them in this order for one payload at a time keeps each fmtp line directly below
        // its rtpmap line, as the expected text has it.
        p->AddFormat(&audio);
        p->AddSdpRtpMapEntry(&audio);
        p->AddSdpFormatParameters(&audio);
    }
    // G722, G711, CN and telephone-event write no fmtp line. G7221 announces its bitrate and not
    // its minimum bandwidth, so 123 shows 48000 and not 384000. Opus writes two channels here
    // although GetChannels answers 1 for it, because RFC 7587 demands that form in the rtpmap.
    EXPECT_EQ(
        Print(audio),
        "m=audio 5004 RTP/AVP 9 8 0 121 122 123 124 125 101 120 13 118 119 102 103 104 105\r\n"
        "a=rtpmap:9 G722/8000\r\n"
        "a=rtpmap:8 PCMA/8000\r\n"
        "a=rtpmap:0 PCMU/8000\r\n"
        "a=rtpmap:121 G7221/32000\r\n"
        "a=fmtp:121 bitrate=24000\r\n"
        "a=rtpmap:122 G7221/32000\r\n"
        "a=fmtp:122 bitrate=32000\r\n"
        "a=rtpmap:123 G7221/32000\r\n"
        "a=fmtp:123 bitrate=48000\r\n"
        "a=rtpmap:124 G7221/16000\r\n"
        "a=fmtp:124 bitrate=24000\r\n"
        "a=rtpmap:125 G7221/16000\r\n"
        "a=fmtp:125 bitrate=32000\r\n"
        "a=rtpmap:101 telephone-event/8000\r\n"
        "a=rtpmap:120 opus/48000/2\r\n"
        "a=fmtp:120 useinbandfec=1\r\n"
        "a=rtpmap:13 CN/8000\r\n"
        "a=rtpmap:118 CN/16000\r\n"
        "a=rtpmap:119 CN/32000\r\n"
        "a=rtpmap:102 CN/48000\r\n"
        "a=rtpmap:103 SILK/8000\r\n"
        "a=fmtp:103 bitrate=20000\r\n"
        "a=rtpmap:104 SILK/16000\r\n"
        "a=fmtp:104 bitrate=30000\r\n"
        "a=rtpmap:105 SILK/24000\r\n"
        "a=fmtp:105 bitrate=40000\r\n");

    SdpMediaChannel video(SdpMediaChannel::MEDIA_VIDEO, 5006);
    video.SetTransport("RTP/AVP");
    // Payloads of other media types are put on the video description as well, since the calls
    // below do not depend on its type. T140Payload is given 99 in place of its usual 98, which
    // H224 already uses here; the lookup by number further down needs distinct numbers.
    const std::vector<std::shared_ptr<Payload>> videoPayloads = {
        std::make_shared<H264>(110, H264Params("profile-level-id=42e01f"), 0),
        std::make_shared<H264AVCPM1>(101,
                                     H264Params("profile-level-id=640028;packetization-mode=1"), 0),
        std::make_shared<X_H264UC>(122, 0),
        std::make_shared<XULPFECUCPayload>(123),
        std::make_shared<X_RDP>(127, 0),
        std::make_shared<H224>(98),
        std::make_shared<T140Payload>(99),
    };
    for (const auto& p : videoPayloads) {
        p->AddFormat(&video);
        p->AddSdpRtpMapEntry(&video);
        p->AddSdpFormatParameters(&video);
    }
    // The profile-level-id is written from the parsed parameters and not echoed: 42e01f goes in
    // and 42c01f comes out. Packetization mode 0 is left out for 110, while mode 1 appears for
    // 101. H264AVCPM1 separates its items with a semicolon and a space, X-H264UC with a semicolon
    // alone, and the comparison is exact.
    EXPECT_EQ(Print(video),
              "m=video 5006 RTP/AVP 110 101 122 123 127 98 99\r\n"
              "a=rtpmap:110 H264/90000\r\n"
              "a=fmtp:110 profile-level-id=42c01f\r\n"
              "a=rtpmap:101 H264/90000\r\n"
              "a=fmtp:101 profile-level-id=640028; packetization-mode=1\r\n"
              "a=rtpmap:122 X-H264UC/90000\r\n"
              "a=fmtp:122 packetization-mode=1;mst-mode=NI-TC\r\n"
              "a=rtpmap:123 x-ulpfecuc/90000\r\n"
              "a=rtpmap:127 x-data/90000\r\n"
              "a=rtpmap:98 H224/4800\r\n"
              "a=rtpmap:99 t140/1000\r\n");

    // What we print, we read back as the same formats.
    const std::unique_ptr<SdpMediaChannel> again = Describe(Print(video));
    ASSERT_NE(again, nullptr);
    // For 110 this also shows that a payload built from 42e01f accepts the 42c01f it printed
    // itself.
    for (const auto& p : videoPayloads) {
        const SdpRtpMapEntry* rtpmap = again->FindMapEntry(p->GetPayloadType());
        ASSERT_NE(rtpmap, nullptr);
        EXPECT_TRUE(p->Match(*again, *rtpmap)) << p->get_encoding_name();
    }
}

TEST(Payload, OpusWritesItsNegotiatedParameters) {
    SdpMediaChannel audio(SdpMediaChannel::MEDIA_AUDIO, 5004);
    // Without in-band FEC and without a bitrate cap there is nothing to announce.
    OPUS plain(false, kDefault);
    plain.AddSdpFormatParameters(&audio);
    EXPECT_TRUE(audio.m_Attributes.empty());  // no empty fmtp line
    OPUS capped(true, kDefault);
    capped.SetMaxAverageBitrate(24000);
    capped.AddSdpFormatParameters(&audio);
    // The count shows that the first payload added nothing, and asserting it guards the index
    // below.
    ASSERT_EQ(audio.m_Attributes.size(), 1u);
    SipStringPrinter printer;
    audio.m_Attributes[0]->Print(printer);
    EXPECT_EQ(printer.GetText(), "a=fmtp:120 maxaveragebitrate=24000;useinbandfec=1\r\n");
}

// One row of the peer matching table. The payload's own number and the peer's are independent:
// G7221 built with 122 is tried against the peer's 96, so a match must not rest on equal numbers.
struct MatchCase {
    const char* label;
    // A factory, because the rows are created when the tests are registered; the payload itself is
    // not made until its test runs.
    std::function<std::shared_ptr<Payload>()> make;
    const char* peer;  // one media description
    unsigned peerPayloadType;
    bool match;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the same namespace
// as MatchCase. Without it a failing case would be shown as the raw bytes of the struct in place
// of its label.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.label;
}

class PayloadMatchTest : public ::testing::TestWithParam<MatchCase> {};

// Finds the peer's rtpmap entry by number and asks the payload whether it fits. The whole
// description is passed along with the entry, because the fmtp that may decide the match is a
// separate attribute. Both asserts protect the dereferences that follow them.
TEST_P(PayloadMatchTest, AgainstPeerFormat) {
    const MatchCase& c = GetParam();
    const std::unique_ptr<SdpMediaChannel> description = Describe(c.peer);
    ASSERT_NE(description, nullptr);
    const SdpRtpMapEntry* rtpmap = description->FindMapEntry(c.peerPayloadType);
    ASSERT_NE(rtpmap, nullptr);
    EXPECT_EQ(c.make()->Match(*description, *rtpmap), c.match);
}

// All five entries share the name and the clock rate, so for a 32000 Hz payload it is the fmtp
// line that makes the difference: present, missing, with another rate, out of range, or with
// another item ahead of the bitrate.
const char* const kG7221Peer =
    "m=audio 5004 RTP/AVP 96 97 98 99 100\r\n"
    "a=rtpmap:96 G7221/32000\r\n"
    "a=fmtp:96 bitrate=32000\r\n"
    "a=rtpmap:97 G7221/32000\r\n"
    "a=rtpmap:98 G7221/32000\r\n"
    "a=fmtp:98 bitrate=48000\r\n"
    "a=rtpmap:99 G7221/32000\r\n"
    "a=fmtp:99 bitrate=500\r\n"
    "a=rtpmap:100 G7221/32000\r\n"
    "a=fmtp:100 annexb=no;bitrate=24000\r\n";

// The entries vary one trait at a time: the case of the name for 0 and 112, the clock rate for 9,
// and the channel count for 111 to 113 and for 13. G722 is registered with an RTP clock of 8000
// although it samples at 16000, which is why the 16000 here must not match.
const char* const kAudioPeer =
    "m=audio 5004 RTP/AVP 0 9 111 112 113 101 13\r\n"
    "a=rtpmap:0 pcmu/8000\r\n"
    "a=rtpmap:9 G722/16000\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=rtpmap:112 OPUS/48000\r\n"
    "a=rtpmap:113 opus/48000/3\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=rtpmap:13 CN/8000/2\r\n";

// ffmpeg's libx264 description (High profile, Base64 parameter sets first).
const char* const kVideoPeer =
    "m=video 5006 RTP/AVP 96 97 98 99 100\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1; "
    "sprop-parameter-sets=Z2QAH6zZQFAFuwEQAAADABAAAAMDwPGDGWA=,aOvjyyLA; "
    "profile-level-id=64001F\r\n"
    "a=rtpmap:97 H264/90000\r\n"
    "a=rtpmap:98 H264/90000\r\n"
    "a=fmtp:98 profile-level-id=42e01f;packetization-mode=1\r\n"
    "a=rtpmap:99 X-H264UC/90000\r\n"
    "a=rtpmap:100 h264/90000/1\r\n";

// A function and not a constant, so the row lambdas can call it without capturing anything.
SdpH264AVCParameters BaselinePm1() {
    return H264Params("profile-level-id=42e01f;packetization-mode=1");
}

// A missing or out-of-range G7221 bitrate counts as agreement, so both the 24k and the 32k payload
// match 97, and 24k matches 99, but a valid different rate does not. For H.264 a missing fmtp
// means mode 0 with Baseline: on 97 the mode 0 payload matches and the mode 1 payload fails. The
// last row fails on the explicit channel count of 1, since H264 reports 0 channels and the case of
// a name is ignored.
INSTANTIATE_TEST_SUITE_P(
    Formats, PayloadMatchTest,
    ::testing::Values(
        MatchCase{"G7221C 32k, fmtp 32k",
                  [] { return std::make_shared<G7221>(122, true, 32000, 1); }, kG7221Peer, 96,
                  true},
        MatchCase{"G7221C 32k, no fmtp",
                  [] { return std::make_shared<G7221>(122, true, 32000, 1); }, kG7221Peer, 97,
                  true},
        MatchCase{"G7221C 24k, no fmtp",
                  [] { return std::make_shared<G7221>(121, true, 24000, 1); }, kG7221Peer, 97,
                  true},  // no fmtp: our own bitrate
        MatchCase{"G7221C 32k, fmtp 48k",
                  [] { return std::make_shared<G7221>(122, true, 32000, 1); }, kG7221Peer, 98,
                  false},
        MatchCase{"G7221C 24k, fmtp out of range",
                  [] { return std::make_shared<G7221>(121, true, 24000, 1); }, kG7221Peer, 99,
                  true},
        MatchCase{"G7221C 24k, other item first",
                  [] { return std::make_shared<G7221>(121, true, 24000, 1); }, kG7221Peer, 100,
                  false},
        MatchCase{"G7221C 32k, other item first",
                  [] { return std::make_shared<G7221>(122, true, 32000, 1); }, kG7221Peer, 100,
                  true},
        MatchCase{"G7221 16 kHz against 32 kHz",
                  [] { return std::make_shared<G7221>(125, false, 32000, 1); }, kG7221Peer, 96,
                  false},
        MatchCase{"PCMU, name case", [] { return std::make_shared<G711_ULAW>(); }, kAudioPeer, 0,
                  true},
        MatchCase{"PCMA", [] { return std::make_shared<G711_ALAW>(); }, kAudioPeer, 0, false},
        MatchCase{"G722 clock", [] { return std::make_shared<G722>(); }, kAudioPeer, 9, false},
        MatchCase{"opus stereo", [] { return std::make_shared<OPUS>(true, kDefault); }, kAudioPeer,
                  111, true},
        MatchCase{"opus mono", [] { return std::make_shared<OPUS>(true, kDefault); }, kAudioPeer,
                  112, true},
        MatchCase{"opus 3 channels", [] { return std::make_shared<OPUS>(true, kDefault); },
                  kAudioPeer, 113, false},
        MatchCase{"telephone-event", [] { return std::make_shared<TelephoneEvent>(101, 8000); },
                  kAudioPeer, 101, true},
        MatchCase{"CN stereo", [] { return std::make_shared<CNAudio>(13, 8000, kDefault); },
                  kAudioPeer, 13, false},
        MatchCase{"H264 High PM1 against ffmpeg",
                  [] {
                      // Our level byte is 28 and the peer's is 1F, so the equal High profile and
                      // mode 1 decide. The peer puts its parameter sets first, and their Base64
                      // text contains an equals sign that the parser has to get past to reach the
                      // profile.
                      return std::make_shared<H264AVCPM1>(
                          100, H264Params("profile-level-id=640028;packetization-mode=1"), 0);
                  },
                  kVideoPeer, 96, true},
        MatchCase{"H264 Baseline PM1 against ffmpeg",
                  [] { return std::make_shared<H264AVCPM1>(100, BaselinePm1(), 0); }, kVideoPeer,
                  96, false},
        MatchCase{"H264 mode 1 without fmtp",
                  [] { return std::make_shared<H264AVCPM1>(100, BaselinePm1(), 0); }, kVideoPeer,
                  97, false},
        MatchCase{
            "H264 mode 0 without fmtp",
            [] { return std::make_shared<H264>(110, H264Params("profile-level-id=42e01f"), 0); },
            kVideoPeer, 97, true},
        MatchCase{
            "H264 mode 0 against mode 1",
            [] { return std::make_shared<H264>(110, H264Params("profile-level-id=42e01f"), 0); },
            kVideoPeer, 98, false},
        MatchCase{"H264 levels are not compared",
                  [] {
                      // Level byte 0a here against 1f from the peer, with the same profile and
                      // mode.
                      return std::make_shared<H264AVCPM1>(
                          100, H264Params("profile-level-id=42e00a;packetization-mode=1"), 0);
                  },
                  kVideoPeer, 98, true},
        MatchCase{"X-H264UC", [] { return std::make_shared<X_H264UC>(122, 0); }, kVideoPeer, 99,
                  true},
        MatchCase{
            "H264 channel count 1",
            [] { return std::make_shared<H264>(110, H264Params("profile-level-id=42e01f"), 0); },
            kVideoPeer, 100, false}));

// Match between payloads is not symmetric, so it matters which object is asked. The objects below
// are picked in pairs that differ in one respect, such as the level, the profile, the
// packetization mode or the class, to show which differences count.
TEST(Payload, MatchAnotherPayload) {
    const auto baseline = H264Params("profile-level-id=42e01f");
    const auto baselineHigherLevel = H264Params("profile-level-id=42e028");
    // The second 24k object has another payload number and another minimum bandwidth, and neither
    // may prevent the match. The third differs in bitrate, which does.
    G7221 c24(121, true, 24000, 1), c24b(99, true, 24000, 7), c32(122, true, 32000, 1);
    // Same arguments as the first G7221, so the encoding name is what sets the two apart.
    Siren7 siren(121, true, 24000, 1);
    H264 h(110, baseline, 0), hLevel(96, baselineHigherLevel, 0);
    H264 hHigh(111, H264Params("profile-level-id=640028"), 0);
    H264AVCPM1 pm1(100, BaselinePm1(), 0), pm1b(97, BaselinePm1(), 0);
    // The mode 1 class holding mode 0 parameters. It separates the check on the class from the
    // check on the packetization mode, which the ordinary mode 1 objects would mix.
    H264AVCPM1 pm1Mode0(100, baseline, 0);
    X_H264UC uc(122, 0), uc2(96, 0);
    X_RDP rdp(127, 0);
    G711_ULAW pcmu;
    G711_ALAW pcma;

    EXPECT_TRUE(c24.Match(c24b));
    EXPECT_FALSE(c24.Match(c32));
    EXPECT_FALSE(c24.Match(siren));  // another encoding name
    EXPECT_TRUE(h.Match(hLevel));    // levels are not compared
    EXPECT_FALSE(h.Match(hHigh));
    EXPECT_FALSE(h.Match(pm1));       // packetization modes differ
    EXPECT_TRUE(h.Match(pm1Mode0));   // an H264AVCPM1 is an H264
    EXPECT_FALSE(pm1Mode0.Match(h));  // but not the other way round
    EXPECT_TRUE(pm1.Match(pm1b));
    EXPECT_TRUE(uc.Match(uc2));
    EXPECT_FALSE(uc.Match(rdp));
    EXPECT_TRUE(pcmu.Match(G711_ULAW()));
    EXPECT_FALSE(pcmu.Match(pcma));
}

TEST(Payload, FillParametersFromPeer) {
    // Entry 121 carries a bitrate cap of 2, which opus rejects, and entry 104 has an rtpmap with
    // an unusual clock but no fmtp.
    const std::unique_ptr<SdpMediaChannel> audio = Describe(
        "m=audio 5004 RTP/AVP 120 121 104\r\n"
        "a=rtpmap:120 opus/48000/2\r\n"
        "a=fmtp:120 maxaveragebitrate=20000;useinbandfec=1\r\n"
        "a=rtpmap:121 opus/48000/2\r\n"
        "a=fmtp:121 maxaveragebitrate=2\r\n"
        "a=rtpmap:104 SILK/12000\r\n");
    ASSERT_NE(audio, nullptr);

    // Starts out with number 120, so the first fill finds the fmtp line of 120.
    OPUS opus(false, kDefault);
    EXPECT_EQ(opus.FillParameters(*audio, audio->FindMapEntry(120), true),
              Payload::FILL_PARAMETERS_TAKEN);
    EXPECT_EQ(opus.GetMaxAverageBitrate(), 20000u);
    EXPECT_TRUE(opus.GetInbandFec());
    // The peer's cap becomes the bitrate as well, replacing the 32000 that opus is constructed
    // with.
    EXPECT_EQ(opus.GetBitrateType(), BitrateUser::STATIC);
    EXPECT_EQ(opus.GetBitrate(), 20000u);
    // The fmtp is looked up by the payload's own number; a rejected one
    // clears both parameters.
    opus.SetPayloadType(121);
    EXPECT_EQ(opus.FillParameters(*audio, nullptr, true), Payload::FILL_PARAMETERS_TAKEN);
    EXPECT_EQ(opus.GetMaxAverageBitrate(), 0u);
    EXPECT_FALSE(opus.GetInbandFec());
    // The rejected fmtp resets the cap to 0 but does not touch the bitrate, which is still the
    // 20000 taken from the first fill.
    EXPECT_EQ(opus.GetBitrate(), 20000u);

    SILK silk(104, 16000, 30000, kDefault);
    // With neither an rtpmap entry nor an fmtp line for 104 there is nothing to take, and the
    // clock stays at 16000. Once the entry is passed, its clock of 12000 replaces our own, and
    // that alone counts as parameters taken.
    EXPECT_EQ(silk.FillParameters(*audio, nullptr, true), Payload::FILL_NO_FMTP);
    EXPECT_EQ(silk.GetClockRate(), 16000u);
    EXPECT_EQ(silk.FillParameters(*audio, audio->FindMapEntry(104), false),
              Payload::FILL_PARAMETERS_TAKEN);
    EXPECT_EQ(silk.GetClockRate(), 12000u);

    // G722 has nothing to negotiate and says so.
    G722 g722;
    EXPECT_EQ(g722.FillParameters(*audio, nullptr, true), Payload::FILL_NOT_HANDLED);

    // Entry 100 has no fmtp line, and 123 lacks the packetization-mode that 122 has. The payloads
    // below are pointed at these entries by changing their own number.
    const std::unique_ptr<SdpMediaChannel> video = Describe(
        "m=video 5006 RTP/AVP 110 100 122 123\r\n"
        "a=rtpmap:110 H264/90000\r\n"
        "a=fmtp:110 profile-level-id=4d0028;max-fs=8160;max-mbps=244800;max-br=20000\r\n"
        "a=rtpmap:100 H264/90000\r\n"
        "a=rtpmap:122 X-H264UC/90000\r\n"
        "a=fmtp:122 packetization-mode=1;mst-mode=NI-TC\r\n"
        "a=rtpmap:123 X-H264UC/90000\r\n"
        "a=fmtp:123 mst-mode=NI-TC\r\n");
    ASSERT_NE(video, nullptr);

    H264 h264(110, BaselinePm1(), 0);
    // With the last argument false, H264 leaves its parameters alone, so mode 1 survives. With
    // true, the peer's set replaces them completely: the result equals a fresh parse of the peer's
    // line, and our mode 1 is not merged into it.
    EXPECT_EQ(h264.FillParameters(*video, nullptr, false), Payload::FILL_NOT_HANDLED);
    EXPECT_EQ(h264.GetParameters().packetization_mode(), 1);
    EXPECT_EQ(h264.FillParameters(*video, nullptr, true), Payload::FILL_PARAMETERS_TAKEN);
    EXPECT_EQ(h264.GetParameters(),
              H264Params("profile-level-id=4d0028;max-fs=8160;max-mbps=244800;max-br=20000"));
    h264.SetPayloadType(100);
    // A missing fmtp does not keep the earlier values. The parameters taken from 110 are dropped,
    // and what is left equals a default-constructed set.
    EXPECT_EQ(h264.FillParameters(*video, nullptr, true), Payload::FILL_NO_FMTP);
    EXPECT_EQ(h264.GetParameters(), SdpH264AVCParameters());

    // H264AVCPM1 also falls back when there is no fmtp, but it keeps packetization mode 1. The
    // High profile gives way to 66, which is Baseline, the level becomes 13, and the explicit
    // max-fs of 99 is cleared to 0.
    H264AVCPM1 pm1(100, H264Params("profile-level-id=640028;packetization-mode=1;max-fs=99"), 0);
    EXPECT_EQ(pm1.FillParameters(*video, nullptr, true), Payload::FILL_NO_FMTP);
    EXPECT_EQ(pm1.GetParameters().profile(), 66);
    EXPECT_EQ(pm1.GetParameters().level(), 13);
    EXPECT_EQ(pm1.GetParameters().packetization_mode(), 1);
    EXPECT_EQ(pm1.GetParameters().explicit_max_fs(), 0u);

    X_H264UC uc(122, 0);
    EXPECT_EQ(uc.FillParameters(*video, nullptr, false), Payload::FILL_NOT_HANDLED);
    EXPECT_EQ(uc.FillParameters(*video, nullptr, true), Payload::FILL_PARAMETERS_TAKEN);
    uc.SetPayloadType(123);
    // An mst-mode without a packetization-mode is not enough for this payload.
    EXPECT_EQ(uc.FillParameters(*video, nullptr, true), Payload::FILL_FMTP_UNPARSABLE);
    uc.SetPayloadType(110);
    // The line of 110 is a valid H.264 fmtp, but it has none of the items this payload looks for.
    EXPECT_EQ(uc.FillParameters(*video, nullptr, true), Payload::FILL_FMTP_UNPARSABLE);
    uc.SetPayloadType(100);
    EXPECT_EQ(uc.FillParameters(*video, nullptr, true), Payload::FILL_NO_FMTP);
    // After two lines that could not be parsed and one that was missing, the parameters still
    // print as the complete pair.
    EXPECT_EQ(uc.GetParameters().save(), "packetization-mode=1;mst-mode=NI-TC");
}

TEST(Payload, PredefinedPayloadTypes) {
    const auto high = H264Params("profile-level-id=640028");
    const auto baseline = H264Params("profile-level-id=42e01f");
    struct Case {
        // Kept as an integer so that rows can hold values such as 200 and still be printed in a
        // failure message.
        int payloadClass;
        unsigned clock;
        unsigned bitrate;
        // May be null. The lookup then answers as for Baseline: 110 for class 13 and 100 for class
        // 14, while a High profile moves them to 111 and 101.
        const SdpH264AVCParameters* h264;
        unsigned expected;
    };
    // Unknown values do not all end the same way. Class 7 at 22050 falls back to 13, the number
    // for 8000, and class 8 at 12000 gets 105, while classes 0, 20 and 200 get 255. The numbers
    // are not unique across classes: 122 serves both class 4 at 32000 and class 17, and 98 serves
    // classes 15 and 19, so payloads combined in one description may need other numbers.
    const Case cases[] = {
        {1, 8000, 64000, nullptr, 0},    {2, 8000, 64000, nullptr, 8},
        {3, 8000, 64000, nullptr, 9},    {4, 16000, 32000, nullptr, 125},
        {4, 16000, 16000, nullptr, 126}, {4, 16000, 24000, nullptr, 124},
        {5, 16000, 32000, nullptr, 125}, {4, 32000, 32000, nullptr, 122},
        {4, 32000, 48000, nullptr, 123}, {5, 32000, 24000, nullptr, 121},
        {4, 8000, 32000, nullptr, 120},  {6, 48000, 32000, nullptr, 120},
        {7, 8000, 0, nullptr, 13},       {7, 16000, 0, nullptr, 118},
        {7, 32000, 0, nullptr, 119},     {7, 48000, 0, nullptr, 102},
        {7, 22050, 0, nullptr, 13},      {8, 8000, 0, nullptr, 103},
        {8, 16000, 0, nullptr, 104},     {8, 12000, 0, nullptr, 105},
        {9, 8000, 0, nullptr, 101},      {10, 0, 0, nullptr, 34},
        {11, 0, 0, nullptr, 96},         {12, 0, 0, nullptr, 97},
        {13, 90000, 0, nullptr, 110},    {13, 90000, 0, &baseline, 110},
        {13, 90000, 0, &high, 111},      {14, 90000, 0, nullptr, 100},
        {14, 90000, 0, &baseline, 100},  {14, 90000, 0, &high, 101},
        {15, 4800, 0, nullptr, 98},      {19, 1000, 0, nullptr, 98},
        {16, 90000, 0, nullptr, 127},    {17, 90000, 0, nullptr, 122},
        {18, 90000, 0, nullptr, 123},    {20, 90000, 0, nullptr, 255},
        {0, 0, 0, nullptr, 255},         {200, 0, 0, nullptr, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Payload::get_predefined_payload_type(static_cast<PayloadClass>(c.payloadClass),
                                                       c.clock, c.bitrate, c.h264),
                  c.expected)
            << "class " << c.payloadClass << " at " << c.clock;
    }
}

TEST(Payload, ResetRestoresNegotiatedState) {
    OPUS opus(true, kDefault);
    // Every value set here differs from the constructed one, so a field that Reset forgot would
    // show up below.
    opus.SetPayloadType(111);
    opus.SetSendPriority(9);
    opus.SetActive(false);
    opus.SetBitrate(BitrateUser::ALLOCATED, 12000);
    opus.Reset();
    EXPECT_EQ(opus.GetPayloadType(), 120u);
    EXPECT_EQ(opus.GetSendPriority(), 2);
    EXPECT_TRUE(opus.IsActive());
    // Reset does not restore the constructed bitrate type: a new opus payload is STATIC, but after
    // Reset it is UNDEFINED.
    EXPECT_EQ(opus.GetBitrateType(), BitrateUser::UNDEFINED);

    H264 h264(110, SdpH264AVCParameters(), 0);
    h264.SetBitrate(BitrateUser::CONFIGURED, 500000);
    h264.SetSendPriority(1);
    // The partial resets are independent of each other. Clearing the bitrate leaves the send
    // priority at 1, and it takes ResetSendPriority to bring back 11.
    h264.ResetBitrate();
    EXPECT_EQ(h264.GetBitrate(), 0u);
    EXPECT_EQ(h264.GetSendPriority(), 1);
    h264.ResetSendPriority();
    EXPECT_EQ(h264.GetSendPriority(), 11);
}

TEST(Payload, RtcpFeedbackBits) {
    H264 h264(110, SdpH264AVCParameters(),
              SdpMediaChannel::SDP_FB_NACK_PLI | SdpMediaChannel::SDP_FB_CCM_FIR);
    EXPECT_EQ(h264.GetRtcpFeedback(), 0x3u);
    // Setting and clearing touch just the named bit. From 0x3, dropping NACK_PLI leaves CCM_FIR as
    // 0x2, and adding GOOG_REMB as 0x10 gives 0x12.
    h264.SetRtcpFeedback(SdpMediaChannel::SDP_FB_NACK_PLI, false);
    h264.SetRtcpFeedback(SdpMediaChannel::SDP_FB_GOOG_REMB, true);
    EXPECT_EQ(h264.GetRtcpFeedback(), 0x12u);
    G722 g722;
    EXPECT_EQ(g722.GetRtcpFeedback(), 0u);
}

TEST(Payload, ActivationByBandwidth) {
    auto pcmu = std::make_shared<G711_ULAW>();
    auto g722 = std::make_shared<G722>();
    auto opus = std::make_shared<OPUS>(true, kDefault);
    auto disabled = std::make_shared<G711_ALAW>();
    // Being enabled is separate from being active, and IsActive answers true when both hold.
    disabled->SetEnabled(false);
    const std::vector<std::shared_ptr<Payload>> payloads = {pcmu, g722, opus, disabled};

    // This bandwidth is in bits per second, unlike the kbps of GetReceivePriority. At 48000 the
    // two 64000 codecs drop out and opus with its 32000 stays.
    DeactivatePayloadsByBandwidth(payloads, 48000);
    EXPECT_FALSE(pcmu->IsActive());
    EXPECT_FALSE(g722->IsActive());
    EXPECT_TRUE(opus->IsActive());
    EXPECT_FALSE(disabled->IsActive());

    ActivateAllPayloads(payloads);
    EXPECT_TRUE(pcmu->IsActive());
    EXPECT_TRUE(g722->IsActive());
    EXPECT_FALSE(disabled->IsActive());  // never enabled
    disabled->SetEnabled(true);
    EXPECT_TRUE(disabled->IsActive());  // active all along
}

// Payloads of one stream are alternatives and not simultaneous users, so they share one budget.
// PCMU with 64000 and opus with 32000 would need 96000 together, yet 64000 serves both, and each
// keeps its own static rate.
TEST(Payload, StreamOffersItsBudgetToAlternatives) {
    G711_ULAW pcmu;
    OPUS opus(true, kDefault);
    H264 video(110, SdpH264AVCParameters(), 0);
    BitrateAllocator allocator;
    // The allocator is given plain addresses, so the payloads must outlive its use of them;
    // declaring them first makes sure of that.
    allocator.AddUser(&pcmu);
    allocator.AddUser(&opus);
    EXPECT_EQ(allocator.AllocateSharedBitrate(64000), 64000u);
    EXPECT_EQ(pcmu.GetBitrateType(), BitrateUser::STATIC);
    EXPECT_EQ(opus.GetBitrate(), 32000u);

    BitrateAllocator videoAllocator;
    videoAllocator.AddUser(&video);
    // Video has no rate of its own, so it receives the whole 1500000 and its type changes from
    // UNDEFINED to ALLOCATED. Reset undoes that, which leaves it ready for a new allocation.
    EXPECT_EQ(videoAllocator.AllocateSharedBitrate(1500000), 1500000u);
    EXPECT_EQ(video.GetBitrateType(), BitrateUser::ALLOCATED);
    EXPECT_EQ(video.GetBitrate(), 1500000u);
    video.Reset();
    EXPECT_EQ(video.GetBitrateType(), BitrateUser::UNDEFINED);
}

}  // namespace
