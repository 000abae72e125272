/*
 * Checks the media-level SDP attributes from text to object and back to text. One table covers the
 * kind a line is read as and what it prints, and a second does the same for rtcp-fb lines together
 * with their parsed parts. The single tests look at fields, edge values and objects built in code.
 * The last test sends a whole section through one scanner and compares the joined print with the
 * input. Lines are given without a= and the line end except in that last test, and no state passes
 * between tests.
 */
#include "zor/sip/SdpMediaAttributes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SdpAttributeTesting.h"

using namespace zor::sip;
using zor::sip::test::AttributeCase;
using zor::sip::test::MatchAs;
using zor::sip::test::Printed;

namespace {

// Has no members; it gives the general rows a suite of their own, apart from the feedback rows,
// which need more expected values than an AttributeCase is given here.
class SdpMediaAttributeLines : public testing::TestWithParam<AttributeCase> {};

TEST_P(SdpMediaAttributeLines, ReadAndPrintBack) {
    zor::sip::test::CheckCase(GetParam());
}

// Three outcomes are told apart: a line read as its kind, a line outside the pattern that becomes
// a name/value pair (or a property, if it has no colon), and a line that fits the pattern with a
// value that is not accepted, marked -1. Some large numbers would look plausible if cut to 32
// bits: 4295015296 is 2^32 + 48000, a usual clock rate, and 4294967316 is 2^32 + 20. Prints differ
// from the line where a kind normalises: 020 prints as 20, and a channel count of 1 is left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdpMediaAttributeLines,
    testing::Values(
        AttributeCase{"ptime:20", SdpAttribute::INT_VALUE, nullptr},
        AttributeCase{"ptime:-20", SdpAttribute::INT_VALUE, nullptr},
        AttributeCase{"maxptime:120", SdpAttribute::INT_VALUE, nullptr},
        AttributeCase{"X-audio-level:-127", SdpAttribute::INT_VALUE, nullptr},
        AttributeCase{"ptime:020", SdpAttribute::INT_VALUE, "a=ptime:20\r\n"},
        AttributeCase{"ptime:abc", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"Ptime:20", SdpAttribute::STRING_VALUE, nullptr},
        // RFC 4566 section 6 and RFC 7587.
        AttributeCase{"rtpmap:96 H264/90000", SdpAttribute::RTPMAP, nullptr},
        AttributeCase{"rtpmap:0 PCMU/8000/1", SdpAttribute::RTPMAP, "a=rtpmap:0 PCMU/8000\r\n"},
        AttributeCase{"rtpmap:111 opus/48000/2", SdpAttribute::RTPMAP, nullptr},
        AttributeCase{"rtpmap:98 L16/16000/2", SdpAttribute::RTPMAP, nullptr},
        AttributeCase{"rtpmap:99 h263-1998/90000", SdpAttribute::RTPMAP, nullptr},
        AttributeCase{"rtpmap:96 H264", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"rtpmap:96 H.264/90000", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"fmtp:96 profile-level-id=42e01f;packetization-mode=1", SdpAttribute::FMTP,
                      nullptr},
        AttributeCase{"fmtp:111   minptime=10; useinbandfec=1", SdpAttribute::FMTP,
                      "a=fmtp:111 minptime=10; useinbandfec=1\r\n"},
        AttributeCase{"fmtp:96", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"fmtp:96 ", SdpAttribute::STRING_VALUE, nullptr},
        // Spaces only: kept, and the print reads back the same.
        AttributeCase{"fmtp:96   ", SdpAttribute::FMTP, "a=fmtp:96  \r\n"},
        AttributeCase{"inactive", SdpAttribute::DIRECTION, nullptr},
        AttributeCase{"recvonly", SdpAttribute::DIRECTION, nullptr},
        AttributeCase{"sendonly", SdpAttribute::DIRECTION, nullptr},
        AttributeCase{"sendrecv", SdpAttribute::DIRECTION, nullptr},
        AttributeCase{"SendRecv", SdpAttribute::PROPERTY, nullptr},
        // RFC 4796.
        AttributeCase{"content:slides,speaker", SdpAttribute::CONTENT, nullptr},
        AttributeCase{"content:main", SdpAttribute::CONTENT, nullptr},
        AttributeCase{"content:x-(a)|~`'!#$%&*+-.^_", SdpAttribute::CONTENT, nullptr},
        AttributeCase{"content:slides,", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"content:a b", SdpAttribute::STRING_VALUE, nullptr},
        // RFC 8285 / RFC 6464.
        AttributeCase{"extmap:1/sendrecv urn:ietf:params:rtp-hdrext:toffset",
                      SdpAttribute::RTP_HEADER_EXTMAP,
                      "a=extmap:1 urn:ietf:params:rtp-hdrext:toffset\r\n"},
        AttributeCase{"extmap:2 urn:ietf:params:rtp-hdrext:ssrc-audio-level vad=on",
                      SdpAttribute::RTP_HEADER_EXTMAP,
                      "a=extmap:2 urn:ietf:params:rtp-hdrext:ssrc-audio-level vad=off\r\n"},
        AttributeCase{"extmap:3 urn:zelvane:params:rtp-hdrext:frame-info",
                      SdpAttribute::RTP_HEADER_EXTMAP, nullptr},
        AttributeCase{"extmap:4/inactive urn:zelvane:params:rtp-hdrext:active-speaker",
                      SdpAttribute::RTP_HEADER_EXTMAP,
                      "a=extmap:4 urn:zelvane:params:rtp-hdrext:active-speaker\r\n"},
        AttributeCase{"extmap:5 urn:ietf:params:rtp-hdrext:sdes:mid", -1, nullptr},
        AttributeCase{"extmap:1 urn:ietf:params:rtp-hdrext:TOFFSET", -1, nullptr},
        AttributeCase{"extmap:3 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time",
                      SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"extmap:5 urn:3gpp:video-orientation", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"x-caps:121 263:1920:1080:30.0:2000000:1;4359:1280:720:15.5",
                      SdpAttribute::LYNC_VIDEO_CAPABILITY,
                      "a=x-caps:121 263:1920:1080:30:2000000:1;4359:1280:720:15.5:0:0\r\n"},
        AttributeCase{"x-caps:34 x:1:2:3:4:5:6:7", SdpAttribute::LYNC_VIDEO_CAPABILITY,
                      "a=x-caps:34 0:1:2:3:4:5\r\n"},
        AttributeCase{"x-caps:34 ", SdpAttribute::LYNC_VIDEO_CAPABILITY, nullptr},
        AttributeCase{"mid:1", SdpAttribute::MEDIA_IDENTIFIER, nullptr},
        AttributeCase{"mid:audio", SdpAttribute::MEDIA_IDENTIFIER, nullptr},
        AttributeCase{"mid:4294967295", SdpAttribute::MEDIA_IDENTIFIER, nullptr},
        AttributeCase{"mid:99999999999999999999999", SdpAttribute::MEDIA_IDENTIFIER, nullptr},
        AttributeCase{"mid:a-b", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"msid-semantic: WMS lgsCFqt9kN2fVKw5wXigY1QRT5eTFCbkLlmf",
                      SdpAttribute::MSID_SEMANTIC, nullptr},
        AttributeCase{"msid-semantic: WMS *", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"msid-semantic:WMS a", SdpAttribute::STRING_VALUE, nullptr},
        // RFC 5576 sections 4.1 and 4.2.
        AttributeCase{"ssrc:3735928559 cname:4TOk42mSjXCkVIa6", SdpAttribute::SPECIFIC_SOURCE,
                      nullptr},
        AttributeCase{"ssrc:1234 msid:stream track", SdpAttribute::SPECIFIC_SOURCE, nullptr},
        AttributeCase{"ssrc:1234 msid:stream  track more", SdpAttribute::SPECIFIC_SOURCE,
                      "a=ssrc:1234 msid:stream track\r\n"},
        AttributeCase{"ssrc:1 mslabel:a/b+c-d", SdpAttribute::SPECIFIC_SOURCE, nullptr},
        AttributeCase{"ssrc:1 label:x", SdpAttribute::SPECIFIC_SOURCE, nullptr},
        AttributeCase{"ssrc:1234 cname:user@example.com", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"ssrc:1234 cname:{2f4b7ac0-aa0b}", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"ssrc:1234 fmtp:96 a=b", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"ssrc-group:FID 1234 5678", SdpAttribute::SPECIFIC_SOURCE_GROUP, nullptr},
        AttributeCase{"ssrc-group:FEC-FR 1  2", SdpAttribute::SPECIFIC_SOURCE_GROUP,
                      "a=ssrc-group:FEC-FR 1 2\r\n"},
        AttributeCase{"ssrc-group:FID 4294967295 1", SdpAttribute::SPECIFIC_SOURCE_GROUP, nullptr},
        // Spaces only: an empty group that prints back as it was read.
        AttributeCase{"ssrc-group:FID  ", SdpAttribute::SPECIFIC_SOURCE_GROUP, nullptr},
        // A member beyond 32 bits drops the line rather than wrapping.
        AttributeCase{"ssrc-group:FID 4294967297", -1, nullptr},
        AttributeCase{"ssrc-group:FID 1 99999999999999999999999999", -1, nullptr},
        AttributeCase{"ssrc-group:fid 1", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"x-ssrc-range:1-4294967040", SdpAttribute::SSRC_RANGE, nullptr},
        AttributeCase{"x-ssrc-range:5-5", SdpAttribute::SSRC_RANGE, nullptr},
        AttributeCase{"x-ssrc-range:0-5", -1, nullptr},
        AttributeCase{"x-ssrc-range:10-5", -1, nullptr},
        AttributeCase{"x-ssrc-range:1-4294967041", -1, nullptr},
        AttributeCase{"x-ssrc-range:4294967297-4294967298", -1, nullptr},
        AttributeCase{"x-ssrc-range:1-99999999999999999999999", -1, nullptr},
        AttributeCase{"msid:stream track", SdpAttribute::STRING_VALUE, nullptr},
        // Numbers at the edges of their fields. One beyond drops the line,
        // never a wrapped value (a payload type of 2^32 would be PCMU).
        AttributeCase{"ptime:2147483647", SdpAttribute::INT_VALUE, nullptr},
        AttributeCase{"ptime:-2147483648", SdpAttribute::INT_VALUE, nullptr},
        AttributeCase{"ptime:2147483648", -1, nullptr},
        AttributeCase{"ptime:-2147483649", -1, nullptr},
        AttributeCase{"maxptime:4294967316", -1, nullptr},
        AttributeCase{"rtpmap:127 H264/4294967295", SdpAttribute::RTPMAP, nullptr},
        AttributeCase{"rtpmap:128 H264/90000", -1, nullptr},
        AttributeCase{"rtpmap:4294967296 PCMU/8000", -1, nullptr},
        AttributeCase{"rtpmap:111 opus/4294967296/2", -1, nullptr},
        AttributeCase{"rtpmap:111 opus/4295015296/2", -1, nullptr},
        AttributeCase{"rtpmap:98 L16/8000/2147483647", SdpAttribute::RTPMAP, nullptr},
        AttributeCase{"rtpmap:98 L16/8000/2147483648", -1, nullptr},
        AttributeCase{"fmtp:127 apt=96", SdpAttribute::FMTP, nullptr},
        AttributeCase{"fmtp:128 apt=96", -1, nullptr},
        AttributeCase{"fmtp:4294967393 apt=96", -1, nullptr},
        AttributeCase{"rtcp-fb:127 nack", SdpAttribute::RTCP_FEEDBACK, nullptr},
        AttributeCase{"rtcp-fb:128 nack", -1, nullptr},
        AttributeCase{"rtcp-fb:99999999999999999999 nack pli", -1, nullptr},
        AttributeCase{"extmap:2147483647 urn:ietf:params:rtp-hdrext:toffset",
                      SdpAttribute::RTP_HEADER_EXTMAP, nullptr},
        AttributeCase{"extmap:2147483648 urn:ietf:params:rtp-hdrext:toffset", -1, nullptr},
        AttributeCase{"extmap:4294967298/sendonly urn:ietf:params:rtp-hdrext:toffset", -1, nullptr},
        AttributeCase{"x-caps:127 -2147483648:4294967295:1:30:2147483647:-1",
                      SdpAttribute::LYNC_VIDEO_CAPABILITY, nullptr},
        AttributeCase{"x-caps:128 1:1:1:1:1:1", -1, nullptr},
        AttributeCase{"x-caps:121 1:4294967296:1:1:1:1", -1, nullptr},
        AttributeCase{"x-caps:121 1:-1:1:1:1:1", -1, nullptr},
        AttributeCase{"x-caps:121 2147483648:1:1:1:1:1", -1, nullptr},
        AttributeCase{"x-caps:121 1:1:1:1:1:-99999999999", -1, nullptr},
        AttributeCase{"ssrc:4294967295 cname:a", SdpAttribute::SPECIFIC_SOURCE, nullptr},
        AttributeCase{"ssrc:4294967296 cname:a", -1, nullptr},
        AttributeCase{"ssrc:99999999999999999999 msid:a b", -1, nullptr}));

// One feedback line with the parts it is read into. In the rows, payloadType is 0 unless the
// format is a number, token is empty unless the format is a token, and other holds the text for
// the kinds that keep it.
struct FeedbackCase {
    const char* line;
    SdpRtcpFeedbackCapability::FBFormat format;
    int payloadType;
    const char* token;
    SdpRtcpFeedbackCapability::FBValueType value;
    const char* other;
    const char* printed;  // null: as read
};

class SdpRtcpFeedbackLines : public testing::TestWithParam<FeedbackCase> {};

// Reads a line, checks its parts, prints it, then reads the print and prints that. The second
// round shows that the print is stable: it must give the same kind of value and the same text
// again.
TEST_P(SdpRtcpFeedbackLines, ReadsFormatAndValue) {
    const FeedbackCase& c = GetParam();
    auto fb = MatchAs<SdpRtcpFeedbackCapability>(c.line);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->GetFormat(), c.format);
    EXPECT_EQ(fb->GetPayloadType(), c.payloadType);
    EXPECT_EQ(fb->GetFormatToken(), c.token);
    EXPECT_EQ(fb->GetValueType(), c.value);
    EXPECT_EQ(fb->GetOtherValue(), c.other);
    // A null printed stands for the line put back between a= and the line end, the form that
    // Printed returns.
    const std::string expected = c.printed ? c.printed : "a=" + std::string(c.line) + "\r\n";
    EXPECT_EQ(Printed(*fb), expected);
    // Takes off the two characters of a= and the two of the line end. For rtcp-fb:* nack the full
    // text has 18 characters, and the 14 from the third on are the line again.
    auto again = MatchAs<SdpRtcpFeedbackCapability>(expected.substr(2, expected.size() - 4));
    ASSERT_NE(again, nullptr);
    // The other text is not compared on this second reading, because it can change: x-message app
    // recv:x-pli,src prints as the fixed text and then reads back as that.
    EXPECT_EQ(again->GetValueType(), c.value);
    EXPECT_EQ(Printed(*again), expected);
}

using FB = SdpRtcpFeedbackCapability;
constexpr const char* kSrcPli = "x-message app send:src,x-pli recv:src,x-pli";

// The value is matched as a whole: ccm tmmbr is a kind of its own, while ccm tmmbr smaxpr=120
// falls to OTHER with its text kept for the print. The x-message app kinds keep their text as
// well, though their print is fixed. For the format, digits alone make a payload type and a single
// star means all, so 9a and ** are tokens. The limit of 14 is the length of x-message app with its
// closing space; x-message dsh has 13 and is OTHER.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdpRtcpFeedbackLines,
    testing::Values(
        // RFC 4585 section 4.2, RFC 5104 section 7.1.
        FeedbackCase{"rtcp-fb:* nack", FB::FORMAT_ALL, 0, "", FB::NACK, "", nullptr},
        FeedbackCase{"rtcp-fb:96 nack pli", FB::FORMAT_PAYLOAD_TYPE, 96, "", FB::NACK_PLI, "",
                     nullptr},
        FeedbackCase{"rtcp-fb:96 ccm fir", FB::FORMAT_PAYLOAD_TYPE, 96, "", FB::CCM_FIR, "",
                     nullptr},
        FeedbackCase{"rtcp-fb:96 ccm fir tmmbr", FB::FORMAT_PAYLOAD_TYPE, 96, "", FB::CCM_FIR_TMMBR,
                     "", nullptr},
        FeedbackCase{"rtcp-fb:96 ccm tmmbr", FB::FORMAT_PAYLOAD_TYPE, 96, "", FB::CCM_TMMBR, "",
                     nullptr},
        FeedbackCase{"rtcp-fb:96 ccm tmmbr smaxpr=120", FB::FORMAT_PAYLOAD_TYPE, 96, "", FB::OTHER,
                     "ccm tmmbr smaxpr=120", nullptr},
        FeedbackCase{"rtcp-fb:100 goog-remb", FB::FORMAT_PAYLOAD_TYPE, 100, "", FB::GOOG_REMB, "",
                     nullptr},
        FeedbackCase{"rtcp-fb:100 transport-cc", FB::FORMAT_PAYLOAD_TYPE, 100, "", FB::OTHER,
                     "transport-cc", nullptr},
        FeedbackCase{"rtcp-fb:97 x-message app send:src,x-pli recv:src,x-pli",
                     FB::FORMAT_PAYLOAD_TYPE, 97, "", FB::X_MESSAGE_SRC_XPLI, kSrcPli, nullptr},
        FeedbackCase{"rtcp-fb:97 x-message app send:dsh recv:dsh", FB::FORMAT_PAYLOAD_TYPE, 97, "",
                     FB::X_MESSAGE_DSH, "x-message app send:dsh recv:dsh", nullptr},
        // The roles are looked for anywhere after "x-message app "; the fixed
        // text is printed.
        FeedbackCase{"rtcp-fb:97 x-message app recv:x-pli,src", FB::FORMAT_PAYLOAD_TYPE, 97, "",
                     FB::X_MESSAGE_SRC_XPLI, "x-message app recv:x-pli,src",
                     "a=rtcp-fb:97 x-message app send:src,x-pli recv:src,x-pli\r\n"},
        FeedbackCase{"rtcp-fb:97 x-message foo", FB::FORMAT_PAYLOAD_TYPE, 97, "", FB::OTHER,
                     "x-message foo", nullptr},
        // Up to 14 characters the roles are not looked at.
        FeedbackCase{"rtcp-fb:97 x-message dsh", FB::FORMAT_PAYLOAD_TYPE, 97, "", FB::OTHER,
                     "x-message dsh", nullptr},
        FeedbackCase{"rtcp-fb:97 x-art", FB::FORMAT_PAYLOAD_TYPE, 97, "", FB::X_ART, "", nullptr},
        FeedbackCase{"rtcp-fb:abc nack", FB::FORMAT_TOKEN, 0, "abc", FB::NACK, "", nullptr},
        FeedbackCase{"rtcp-fb:9a nack", FB::FORMAT_TOKEN, 0, "9a", FB::NACK, "", nullptr},
        FeedbackCase{"rtcp-fb:** nack", FB::FORMAT_TOKEN, 0, "**", FB::NACK, "", nullptr}));

TEST(SdpMediaAttributes, RtcpFeedbackWithoutValueIsAPair) {
    // MatchLine stands in for MatchAs since the line does not come out as feedback. Without a
    // value it is outside the rtcp-fb pattern and stays a pair; it is not dropped.
    std::unique_ptr<SdpAttribute> a = zor::sip::test::MatchLine("rtcp-fb:96");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetType(), SdpAttribute::STRING_VALUE);
}

TEST(SdpMediaAttributes, BuiltFeedbackPrintsItsFormat) {
    // Built for a payload type but without a number, which starts at 0, so a caller has to set it
    // before printing.
    FB fb(FB::X_MESSAGE_DSH, FB::FORMAT_PAYLOAD_TYPE);
    EXPECT_EQ(fb.GetPayloadType(), 0);
    EXPECT_EQ(fb.GetOtherValue(), "");
    fb.SetPayloadType(122);
    // The text comes from the kind of value, not from the other text, which is still empty here.
    EXPECT_EQ(Printed(fb), "a=rtcp-fb:122 x-message app send:dsh recv:dsh\r\n");
    FB other(FB::OTHER, FB::FORMAT_ALL);
    // OTHER has no text of its own, so it must be given; it is written after the format unchanged.
    other.SetOtherValue("ccm pan");
    EXPECT_EQ(Printed(other), "a=rtcp-fb:* ccm pan\r\n");
}

// The name on the line picks the subtype. The value is a signed 32-bit number whose two ends are
// read here; one step past either end drops the line, as the table shows.
TEST(SdpMediaAttributes, IntValues) {
    auto ptime = MatchAs<SdpIntValue>("ptime:-20");
    ASSERT_NE(ptime, nullptr);
    EXPECT_EQ(ptime->GetSubType(), SdpIntValue::PTIME);
    EXPECT_EQ(ptime->GetValue(), -20);
    auto level = MatchAs<SdpIntValue>("X-audio-level:2147483647");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetSubType(), SdpIntValue::X_AUDIO_LEVEL);
    EXPECT_EQ(level->GetValue(), 2147483647);
    auto max = MatchAs<SdpIntValue>("maxptime:-2147483648");
    ASSERT_NE(max, nullptr);
    EXPECT_EQ(max->GetSubType(), SdpIntValue::MAXPTIME);
    // Written as a subtraction because 2147483648 does not fit an int, so with a plain minus sign
    // the constant would have a wider type.
    EXPECT_EQ(max->GetValue(), -2147483647 - 1);
}

TEST(SdpMediaAttributes, RtpMapFields) {
    auto opus = MatchAs<SdpRtpMapEntry>("rtpmap:111 opus/48000/2");
    ASSERT_NE(opus, nullptr);
    EXPECT_EQ(opus->GetPayloadType(), 111u);
    EXPECT_EQ(opus->GetEncodingName(), "opus");
    EXPECT_EQ(opus->GetClockRate(), 48000u);
    EXPECT_EQ(opus->GetChannels(), 2);
    // The position is not part of the line's text, and reading leaves it at 0.
    EXPECT_EQ(opus->GetPosition(), 0);
    auto h264 = MatchAs<SdpRtpMapEntry>("rtpmap:96 H264/90000");
    ASSERT_NE(h264, nullptr);
    // 0 stands for a line without a channel count.
    EXPECT_EQ(h264->GetChannels(), 0);
    // The single channel is left out of the print, so an object read back from that line would
    // have 0 channels, not 1.
    SdpRtpMapEntry built(0, "PCMU", 8000, 1);
    EXPECT_EQ(Printed(built), "a=rtpmap:0 PCMU/8000\r\n");
}

TEST(SdpMediaAttributes, FormatParametersKeepTheText) {
    // The parameters come back as one text, byte for byte. The parameter sets hold a comma and the
    // = padding of base64, which a reader that took the list apart at such characters could
    // damage.
    const std::string sprop =
        "packetization-mode=1;sprop-parameter-sets=Z2QAH6zZQFAFuwFqAgICgAAAAwCAAAAeB4wYyw==,"
        "aOvjyyLA;"
        "profile-level-id=64001F";
    auto fmtp = MatchAs<SdpFormatParameters>("fmtp:96 " + sprop);
    ASSERT_NE(fmtp, nullptr);
    EXPECT_EQ(fmtp->GetPayloadType(), 96u);
    EXPECT_EQ(fmtp->GetParameters(), sprop);
}

TEST(SdpMediaAttributes, DirectionNames) {
    const SdpDirection::Direction all[] = {SdpDirection::INACTIVE, SdpDirection::RECVONLY,
                                           SdpDirection::SENDONLY, SdpDirection::SENDRECV};
    // Goes from direction to name to line and back, so a name that DirectionName and the reader
    // spelt differently would fail here.
    for (SdpDirection::Direction d : all) {
        const std::string name = SdpDirection::DirectionName(d);
        auto read = MatchAs<SdpDirection>(name);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetDirection(), d);
    }
    // 0 is none of the four directions. Such a value prints nothing, which avoids an a= line
    // without a name.
    EXPECT_EQ(Printed(SdpDirection(static_cast<SdpDirection::Direction>(0))), "");
}

TEST(SdpMediaAttributes, ContentValues) {
    auto content = MatchAs<SdpContentAttribute>("content:slides,speaker");
    ASSERT_NE(content, nullptr);
    // The values keep the order of the line, and IsContentType looks for an exact one among them,
    // so Slides is not slides.
    EXPECT_EQ(content->GetValues(), (std::vector<std::string>{"slides", "speaker"}));
    EXPECT_TRUE(content->IsContentType(SdpContentAttribute::SDP_CONTENT_SLIDES));
    EXPECT_TRUE(content->IsContentType("speaker"));
    EXPECT_FALSE(content->IsContentType("Slides"));
    EXPECT_FALSE(content->IsContentType(SdpContentAttribute::SDP_CONTENT_MAIN));
    auto three = MatchAs<SdpContentAttribute>("content:main,alt,sl");
    ASSERT_NE(three, nullptr);
    // Two values could be handled as a first and a last; three show that a middle one is kept too.
    EXPECT_EQ(three->GetValues(), (std::vector<std::string>{"main", "alt", "sl"}));
}

TEST(SdpMediaAttributes, HeaderExtensionTypes) {
    // The direction after the slash and the words after the URI are accepted without changing the
    // type or the identifier. They do not survive printing: in the table /sendrecv is left out and
    // vad=on comes back as vad=off.
    auto level = MatchAs<SdpRtpHeaderExtMap>(
        "extmap:14/recvonly urn:ietf:params:rtp-hdrext:ssrc-audio-level vad=on x=y");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetExtensionType(), SdpRtpHeaderExtMap::AUDIO_LEVEL);
    EXPECT_EQ(level->GetIdentifier(), 14);
    EXPECT_EQ(Printed(SdpRtpHeaderExtMap(SdpRtpHeaderExtMap::FRAME_INFO, 3)),
              "a=extmap:3 urn:zelvane:params:rtp-hdrext:frame-info\r\n");
    // 5 is cast from outside the known types. With no URI to write, the whole line is left out
    // instead of printing a number alone.
    EXPECT_EQ(
        Printed(SdpRtpHeaderExtMap(static_cast<SdpRtpHeaderExtMap::RtpHeaderExtensionType>(5), 3)),
        "");
}

TEST(SdpMediaAttributes, LyncCapabilityFields) {
    auto caps = MatchAs<SdpLyncVideoCapability>(
        "x-caps:121 263:1920:1080:30.0:2000000:1;4359:1280:720:15.5");
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->GetPayloadType(), 121u);
    ASSERT_EQ(caps->GetCaps().size(), 2u);
    using Info = SdpLyncVideoCapability::VideoCapInfo;
    EXPECT_EQ(caps->GetCaps()[0], (Info{263, 1920, 1080, 30.0f, 2000000, 1}));
    // The second entry stops after four numbers, and the two missing ones are read as 0. They are
    // then written, so the table has this line end in 15.5:0:0.
    EXPECT_EQ(caps->GetCaps()[1], (Info{4359, 1280, 720, 15.5f, 0, 0}));
    // Shows which bad numbers are read without dropping the line. In -5::x:nan:7z the empty part,
    // x and nan give 0, 7z gives the 7 it starts with, and the missing sixth part gives 0. The
    // empty entry between the semicolons is skipped, and 1e50 stands in an integer field, where
    // reading stops at the e and gives 1. Numbers out of range are another matter: the table has
    // those lines dropped.
    auto odd = MatchAs<SdpLyncVideoCapability>("x-caps:1 -5::x:nan:7z;;1e50");
    ASSERT_NE(odd, nullptr);
    ASSERT_EQ(odd->GetCaps().size(), 2u);
    EXPECT_EQ(odd->GetCaps()[0], (Info{-5, 0, 0, 0.0f, 7, 0}));
    EXPECT_EQ(odd->GetCaps()[1], (Info{1, 0, 0, 0.0f, 0, 0}));
    // 12.25 has an exact binary form, so the float prints without stray digits and the text can be
    // compared.
    EXPECT_EQ(Printed(SdpLyncVideoCapability(7, {Info{1, 2, 3, 12.25f, 5, 6}})),
              "a=x-caps:7 1:2:3:12.25:5:6\r\n");
}

TEST(SdpMediaAttributes, MediaIdentifiers) {
    // Digits are held as a number and leave the token empty, so a caller has to ask IsToken before
    // choosing which of the two to use.
    auto number = MatchAs<SdpMediaIdentifier>("mid:1");
    ASSERT_NE(number, nullptr);
    EXPECT_FALSE(number->IsToken());
    EXPECT_EQ(number->GetNumber(), 1u);
    EXPECT_EQ(number->GetToken(), "");
    auto token = MatchAs<SdpMediaIdentifier>("mid:audio");
    ASSERT_NE(token, nullptr);
    EXPECT_TRUE(token->IsToken());
    // The largest 32-bit number in this field marks a token and is not an identifier.
    EXPECT_EQ(token->GetNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(token->GetToken(), "audio");
    // The number that marks a token is read as the token it also is.
    auto edge = MatchAs<SdpMediaIdentifier>("mid:4294967295");
    ASSERT_NE(edge, nullptr);
    EXPECT_TRUE(edge->IsToken());
    EXPECT_EQ(edge->GetToken(), "4294967295");
    // One below the mark, and so the largest value held as a number.
    auto below = MatchAs<SdpMediaIdentifier>("mid:4294967294");
    ASSERT_NE(below, nullptr);
    EXPECT_FALSE(below->IsToken());
}

TEST(SdpMediaAttributes, SourcesAndGroups) {
    auto msid = MatchAs<SdpSpecificSource>("ssrc:1234 msid:stream track");
    ASSERT_NE(msid, nullptr);
    EXPECT_EQ(msid->GetSsrc(), 1234u);
    EXPECT_EQ(msid->GetAttributeName(), SdpSpecificSource::MSID);
    // msid has two parts: the first goes to the value and the second to the application data.
    EXPECT_EQ(msid->GetValue(), "stream");
    EXPECT_EQ(msid->GetApplicationData(), "track");
    auto cname = MatchAs<SdpSpecificSource>("ssrc:4294967295 cname:abc ");
    ASSERT_NE(cname, nullptr);
    EXPECT_EQ(cname->GetSsrc(), 4294967295u);
    EXPECT_EQ(cname->GetAttributeName(), SdpSpecificSource::CNAME);
    // The space at the end of the line does not start a second part, and the print drops it.
    EXPECT_EQ(cname->GetApplicationData(), "");
    EXPECT_EQ(Printed(*cname), "a=ssrc:4294967295 cname:abc\r\n");
    auto label = MatchAs<SdpSpecificSource>("ssrc:1 mslabel:x");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetAttributeName(), SdpSpecificSource::MSLABEL);

    auto group = MatchAs<SdpSpecificSourceGroup>("ssrc-group:FID 2231627014 632943048");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetSemantics(), "FID");
    // The members keep the order of the line. 2231627014 is above 2^31, so a signed 32-bit type
    // would not hold it.
    EXPECT_EQ(group->GetSsrcs(), (std::vector<std::uint32_t>{2231627014u, 632943048u}));
}

TEST(SdpMediaAttributes, SsrcRangeBounds) {
    // A range lies within 1 and MAX_SSRC, which is 4294967040 or 2^32 - 256, with both ends
    // allowed. In the table 0-5 and 1-4294967041 are dropped for leaving it, and 10-5 because its
    // first number is above its last.
    auto range = MatchAs<SdpSsrcRange>("x-ssrc-range:1-4294967040");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->GetFirst(), 1u);
    EXPECT_EQ(range->GetLast(), SdpSsrcRange::MAX_SSRC);
    // The space after the colon belongs to the form: msid-semantic:WMS a is read as a pair in the
    // table.
    auto semantic = MatchAs<SdpMsidSemantic>("msid-semantic: WMS abc");
    ASSERT_NE(semantic, nullptr);
    EXPECT_EQ(semantic->GetSemantic(), SdpMsidSemantic::WMS);
    EXPECT_EQ(semantic->GetIdentifier(), "abc");
}

}  // namespace

namespace {

// A browser's audio section: every line finds its kind through the one
// matcher, and the print differs only where the kinds normalise.
TEST(SdpMediaAttributes, BrowserAudioSection) {
    // Has 18 lines, of which 17 give an attribute. The a= and the line ends are written out
    // because the scanner gets the section as it would stand in a message.
    const std::string body =
        "a=candidate:842163049 1 udp 1677729535 198.51.100.7 51417 typ srflx raddr 10.0.0.5 "
        "rport 51417 generation 0 network-cost 999\r\n"
        "a=ice-ufrag:Oyef\r\n"
        "a=ice-pwd:7OfpRwkYz0+sJGvo+pDnXQW6\r\n"
        "a=fingerprint:sha-256 "
        "49:66:12:17:0D:1C:91:AE:57:4C:C6:36:DD:D5:97:D2:7D:62:C9:9A:7F:B9:A3:F4:70:03:E7:43:91:"
        "73:23:5E\r\n"
        "a=setup:actpass\r\n"
        "a=mid:0\r\n"
        "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
        "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
        "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
        "a=sendrecv\r\n"
        "a=msid:- 8d0d5bd1-7e8b\r\n"
        "a=rtcp-mux\r\n"
        "a=rtpmap:111 opus/48000/2\r\n"
        "a=rtcp-fb:111 transport-cc\r\n"
        "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
        "a=rtpmap:126 telephone-event/8000\r\n"
        "a=ssrc:3735928559 cname:Xy0a9/bQ+c\r\n"
        "a=ssrc:3735928559 msid:- 8d0d5bd1-7e8b\r\n";
    SdpScanner scanner(body);
    std::vector<int> types;
    SipStringPrinter printer;
    // Null ends the loop, so a dropped line must not give null as well: the sdes:mid line is the
    // ninth, and stopping there would leave eight types instead of 17. Holding the result in a
    // unique_ptr declared in the condition frees each attribute at the end of its turn.
    while (std::unique_ptr<SdpAttribute> a{SdpAttribute::Match(scanner)}) {
        types.push_back(a->GetType());
        // One printer gathers the lines in their order, which lets the whole section be compared
        // at the end.
        a->Print(printer);
    }
    EXPECT_EQ(types, (std::vector<int>{
                         SdpAttribute::ICE_CANDIDATE, SdpAttribute::ICE_UFRAG,
                         SdpAttribute::ICE_PWD, SdpAttribute::FINGERPRINT, SdpAttribute::SETUP,
                         SdpAttribute::MEDIA_IDENTIFIER, SdpAttribute::RTP_HEADER_EXTMAP,
                         SdpAttribute::STRING_VALUE, SdpAttribute::DIRECTION,
                         SdpAttribute::STRING_VALUE, SdpAttribute::RTCP_MUX, SdpAttribute::RTPMAP,
                         SdpAttribute::RTCP_FEEDBACK, SdpAttribute::FMTP, SdpAttribute::RTPMAP,
                         SdpAttribute::SPECIFIC_SOURCE, SdpAttribute::SPECIFIC_SOURCE}));
    std::string expected = body;
    // Tokens after rport are not kept; the audio-level extension is written
    // with vad=off; an extension URI of the extmap form that is none of ours
    // drops its line (abs-send-time, with its slashes and dots, is a pair).
    expected.replace(expected.find(" generation 0 network-cost 999"), 30, "");
    const std::string sdesMid = "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n";
    // The searched text includes the line end, so no empty line is left behind.
    expected.replace(expected.find(sdesMid), sdesMid.size(), "");
    // 16 is the length of ssrc-audio-level, which occurs once in the body, so the first hit is the
    // right one.
    expected.replace(expected.find("ssrc-audio-level"), 16, "ssrc-audio-level vad=off");
    EXPECT_EQ(printer.GetText(), expected);
}

}  // namespace
