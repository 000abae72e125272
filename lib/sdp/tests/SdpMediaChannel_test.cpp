/*
 * Checks how one media section of a session description is read from text, queried, copied and
 * printed back. Most tests put literal text in a scanner, have Match build a channel from it, then
 * compare the channel's fields, its lookups or its printed form with expected values. The
 * scanner's position is the state that successive matches share: each match starts where the last
 * one stopped, so several tests also check which line is left for the next reader. Two tables of
 * cases drive the m= line forms and the feedback flags. The remaining tests construct channels by
 * hand, or call the static flag helpers with plain numbers.
 */
#include "zor/sip/SdpMediaChannel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "zor/sip/SdpCapabilityAttributes.h"
#include "zor/sip/SdpIceCandidate.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipPrinter.h"

using namespace zor::sip;

namespace {

// Collects the channel's output in memory, so that a test can compare the complete text, line
// endings and line order included.
std::string Printed(const SdpMediaChannel& channel) {
    SipStringPrinter printer;
    channel.Print(printer);
    return printer.GetText();
}

// Match hands back a raw pointer that the caller must free, so it goes straight into a unique_ptr.
// A null result stays null, which is why callers test the pointer before using it. Calling this
// again with the same scanner reads the section after the one just taken.
std::unique_ptr<SdpMediaChannel> MatchOne(SdpScanner& scanner) {
    return std::unique_ptr<SdpMediaChannel>(SdpMediaChannel::Match(scanner));
}

// One m= line and what it must become. The cases fill the members by position, so reordering these
// members means reordering every case. The printed text is kept apart from the input because the
// two can differ: a bare "\n" comes back as "\r\n", and a format without digits comes back as 0.
struct MediaLineCase {
    const char* text;
    SdpMediaChannel::MediaType type;
    const char* mediaName;
    unsigned int port;
    SdpTransportType transport;
    std::vector<unsigned int> formats;
    const char* printed;
};

// Adds no state of its own; it ties the case type to the suite name, which the TEST_P and the
// instantiation below must both use.
class SdpMediaLine : public testing::TestWithParam<MediaLineCase> {};

TEST_P(SdpMediaLine, ReadsTheFormAndPrintsBack) {
    const MediaLineCase& c = GetParam();
    SdpScanner scanner(c.text);
    auto channel = MatchOne(scanner);
    // ASSERT rather than EXPECT, because the lines below dereference the pointer: a failed match
    // ends the case here instead of crashing.
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->m_nMediaType, c.type);
    EXPECT_EQ(channel->m_sMediaName, c.mediaName);
    EXPECT_EQ(channel->m_nPort, c.port);
    EXPECT_EQ(channel->m_nTransportType, c.transport);
    EXPECT_EQ(channel->m_Formats, c.formats);
    // The cases hold no a= line, so no feedback bit may be set whatever the media type or
    // transport is.
    EXPECT_EQ(channel->m_nFeedbackTypes, 0u);
    EXPECT_EQ(Printed(*channel), c.printed);
}

// The media type tells which form matched, not just which word was read. "m=audio 5004 RTP/AVP 0
// abc" does not fit the audio form because of "abc", so it falls back to MEDIA_OTHER while the
// name stays "audio". In that generic form a format is its leading digits: "12ab,{}|~" gives 12,
// while "abc" and "*" have none and give 0. Only the BFCP cases end with an empty format list.
// 4294967295 is the largest value that fits a 32-bit format.
INSTANTIATE_TEST_SUITE_P(
    Forms, SdpMediaLine,
    testing::Values(MediaLineCase{"m=audio 49170 RTP/AVP 0 8 101\r\n",
                                  SdpMediaChannel::MEDIA_AUDIO,
                                  "audio",
                                  49170,
                                  SDP_TRANSPORT_RTP_AVP,
                                  {0, 8, 101},
                                  "m=audio 49170 RTP/AVP 0 8 101\r\n"},
                    MediaLineCase{"m=video 5000 UDP/TLS/RTP/SAVPF 96 97\n",
                                  SdpMediaChannel::MEDIA_VIDEO,
                                  "video",
                                  5000,
                                  SDP_TRANSPORT_UDP_TLS_RTP_SAVPF,
                                  {96, 97},
                                  "m=video 5000 UDP/TLS/RTP/SAVPF 96 97\r\n"},
                    MediaLineCase{"m=text 7000 RTP/AVP 98\r\n",
                                  SdpMediaChannel::MEDIA_TEXT,
                                  "text",
                                  7000,
                                  SDP_TRANSPORT_RTP_AVP,
                                  {98},
                                  "m=text 7000 RTP/AVP 98\r\n"},
                    MediaLineCase{"m=applicationsharing 7002 TCP/RTP/AVP 127\r\n",
                                  SdpMediaChannel::MEDIA_APPLICATIONSHARING,
                                  "applicationsharing",
                                  7002,
                                  SDP_TRANSPORT_TCP_RTP_AVP,
                                  {127},
                                  "m=applicationsharing 7002 TCP/RTP/AVP 127\r\n"},
                    // A transport outside the table keeps its text.
                    MediaLineCase{"m=audio 9 RTP/XYZ 0\r\n",
                                  SdpMediaChannel::MEDIA_AUDIO,
                                  "audio",
                                  9,
                                  SDP_TRANSPORT_UNKNOWN,
                                  {0},
                                  "m=audio 9 RTP/XYZ 0\r\n"},
                    // Floor control (RFC 4583): the "*" format is not kept, and comes back.
                    MediaLineCase{"m=application 5070 TCP/BFCP *\r\n",
                                  SdpMediaChannel::MEDIA_APPLICATION,
                                  "application",
                                  5070,
                                  SDP_TRANSPORT_TCP_BFCP,
                                  {},
                                  "m=application 5070 TCP/BFCP *\r\n"},
                    MediaLineCase{"m=application 5070 UDP/BFCP *\r\n",
                                  SdpMediaChannel::MEDIA_APPLICATION,
                                  "application",
                                  5070,
                                  SDP_TRANSPORT_UDP_BFCP,
                                  {},
                                  "m=application 5070 UDP/BFCP *\r\n"},
                    // Other media: generic form, formats by their leading digits.
                    MediaLineCase{"m=message 7394 TCP/MSRP *\r\n",
                                  SdpMediaChannel::MEDIA_OTHER,
                                  "message",
                                  7394,
                                  SDP_TRANSPORT_TCP_MSRP,
                                  {0},
                                  "m=message 7394 TCP/MSRP 0\r\n"},
                    MediaLineCase{"m=image 54111 udptl t38\r\n",
                                  SdpMediaChannel::MEDIA_OTHER,
                                  "image",
                                  54111,
                                  SDP_TRANSPORT_UDPTL,
                                  {0},
                                  "m=image 54111 udptl 0\r\n"},
                    MediaLineCase{"m=audio 5004 RTP/AVP 0 abc\r\n",
                                  SdpMediaChannel::MEDIA_OTHER,
                                  "audio",
                                  5004,
                                  SDP_TRANSPORT_RTP_AVP,
                                  {0, 0},
                                  "m=audio 5004 RTP/AVP 0 0\r\n"},
                    MediaLineCase{"m=x9 1 TCP 12ab,{}|~\r\n",
                                  SdpMediaChannel::MEDIA_OTHER,
                                  "x9",
                                  1,
                                  SDP_TRANSPORT_TCP,
                                  {12},
                                  "m=x9 1 TCP 12\r\n"},
                    // Numbers at the edges of their fields.
                    MediaLineCase{"m=audio 65535 RTP/AVP 0 127\r\n",
                                  SdpMediaChannel::MEDIA_AUDIO,
                                  "audio",
                                  65535,
                                  SDP_TRANSPORT_RTP_AVP,
                                  {0, 127},
                                  "m=audio 65535 RTP/AVP 0 127\r\n"},
                    // Not RTP: the formats are no payload types (an SCTP port).
                    MediaLineCase{"m=application 9 DTLS/SCTP 5000\r\n",
                                  SdpMediaChannel::MEDIA_APPLICATION,
                                  "application",
                                  9,
                                  SDP_TRANSPORT_UNKNOWN,
                                  {5000},
                                  "m=application 9 DTLS/SCTP 5000\r\n"},
                    MediaLineCase{"m=x9 1 TCP 4294967295\r\n",
                                  SdpMediaChannel::MEDIA_OTHER,
                                  "x9",
                                  1,
                                  SDP_TRANSPORT_TCP,
                                  {4294967295u},
                                  "m=x9 1 TCP 4294967295\r\n"}));

// Match looks at the current line only and does not search ahead: the m= line that follows
// a=sendrecv is not found. The scanner must still stand on the 'a' line afterwards, so that
// another reader can take it. Empty input gives null as well.
TEST(SdpMediaChannelMatch, NoMediaLineGivesNullAndLeavesTheLine) {
    SdpScanner scanner("a=sendrecv\r\nm=audio 1 RTP/AVP 0\r\n");
    EXPECT_EQ(MatchOne(scanner), nullptr);
    EXPECT_FALSE(scanner.IsConsumed());
    EXPECT_EQ(scanner.GetLineType(), 'a');

    SdpScanner empty("");
    EXPECT_EQ(MatchOne(empty), nullptr);
}

// Sections of no known form go whole, with every line a section may have; the
// next section is read.
TEST(SdpMediaChannelMatch, SectionsOfNoFormAreSkippedWhole) {
    // Each entry breaks one rule of the m= line, and none may be rescued by the generic form. Two
    // of the large numbers show what wrapping at 32 bits would do: 4294967297 would become port 1,
    // and 4294967393 would become payload type 97, both of which look valid. "128abc" shows that
    // the payload type limit of 127 also holds for the leading digits in the generic form.
    const char* const kUnreadable[] = {
        "m=audio 49170 RTP/AVP\r\n",         // no format
        "m=video 49170/2 RTP/AVP 31\r\n",    // port count
        "m=audio 49170 RTP/AVP 0 8 \r\n",    // trailing space
        "m=application 9 RTP/AVP *\r\n",     // floor-control form, not BFCP
        "m=application 9 TCP/MSRP 1*2\r\n",  // idem, not a number
        // Numbers beyond their fields, never wrapped: a port past 16 bits,
        // a payload type past 7 (2^32 would read as PCMU), a format past 32.
        "m=audio 65536 RTP/AVP 0\r\n",
        "m=audio 70000 RTP/AVP 0\r\n",
        "m=audio 99999999999999999999 RTP/AVP 0\r\n",
        "m=audio 4294967297 RTP/AVP 0\r\n",
        "m=audio 5 RTP/AVP 0 128\r\n",
        "m=audio 5 RTP/AVP 4294967296\r\n",
        "m=video 5 UDP/TLS/RTP/SAVPF 96 4294967393\r\n",
        "m=audio 5004 RTP/AVP 0 128abc\r\n",
        "m=application 9 DTLS/SCTP 4294967296\r\n",
        "m=application 70000 TCP/BFCP *\r\n",
        "m=message 65536 TCP/MSRP *\r\n",
        "m=x9 1 TCP 4294967296ab\r\n",
    };
    for (const char* first : kUnreadable) {
        // Adds the m= line under test to any failure message, since all entries run through the
        // same checks.
        SCOPED_TRACE(first);
        // The unreadable line is followed by a full set of section lines, then by two good
        // sections. The first good one has port 0, which is a valid value and must not be mistaken
        // for another unreadable line.
        const std::string text = std::string(first) +
                                 "i=dropped\r\nc=IN IP4 192.0.2.1\r\nb=AS:5\r\nb=CT:9\r\n"
                                 "k=prompt\r\na=rtpmap:0 PCMU/8000\r\na=sendonly\r\n"
                                 "m=video 0 RTP/AVP 31\r\n"
                                 "m=text 5 RTP/AVP 98\r\n";
        SdpScanner scanner(text);
        // A single call has to pass over the whole bad section and return the video one. It does
        // not return null for the bad section, since null is what ends the reading of media.
        auto channel = MatchOne(scanner);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->m_nMediaType, SdpMediaChannel::MEDIA_VIDEO);
        // Some bad lines are m=video too, so the type alone would not show which section was
        // returned. The a= lines belong to the bad section only, so an empty list proves that it
        // was the second one and that nothing leaked into it.
        EXPECT_TRUE(channel->m_Attributes.empty());
        auto next = MatchOne(scanner);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->m_nMediaType, SdpMediaChannel::MEDIA_TEXT);
        // After the last section the scanner has no m= line left, and the match gives null.
        EXPECT_EQ(MatchOne(scanner), nullptr);
    }
}

// A section takes its optional lines in a fixed order, with c= before b=. The first line out of
// place ends the section: what was read before it is kept, and the scanner stays on that line for
// the caller.
TEST(SdpMediaChannelMatch, LinesOutOfOrderAreLeftForTheSession) {
    // b= before c= inside a section: the c= line is not the section's.
    SdpScanner scanner("m=audio 5 RTP/AVP 0\r\nb=AS:64\r\nc=IN IP4 192.0.2.1\r\na=sendrecv\r\n");
    auto channel = MatchOne(scanner);
    ASSERT_NE(channel, nullptr);
    ASSERT_NE(channel->m_pBandwidth, nullptr);
    EXPECT_EQ(channel->m_pBandwidth->GetValue(), 64u);
    EXPECT_EQ(channel->m_pConnection, nullptr);
    // The a= line stands behind the misplaced c=, so it is not reached either, although it would
    // be valid in this section.
    EXPECT_TRUE(channel->m_Attributes.empty());
    EXPECT_EQ(scanner.GetLineType(), 'c');
    EXPECT_FALSE(scanner.IsConsumed());

    // A floor-control description takes its own c= line, as any section;
    // one out of order is left as well.
    SdpScanner bfcp("m=application 5070 TCP/BFCP *\r\nc=IN IP4 192.0.2.1\r\n");
    auto floor = MatchOne(bfcp);
    ASSERT_NE(floor, nullptr);
    EXPECT_NE(floor->m_pConnection, nullptr);
    EXPECT_TRUE(bfcp.IsConsumed());
    SdpScanner late("m=application 5070 TCP/BFCP *\r\nb=AS:64\r\nc=IN IP4 192.0.2.1\r\n");
    auto lateFloor = MatchOne(late);
    ASSERT_NE(lateFloor, nullptr);
    EXPECT_EQ(lateFloor->m_pConnection, nullptr);
    EXPECT_EQ(late.GetLineType(), 'c');
    EXPECT_FALSE(late.IsConsumed());
}

// Covers the complete path for a section with every optional line present and in order: reading,
// lookup by payload type or kind, and printing.
TEST(SdpMediaChannelMatch, ReadsEveryLineOfAStandardSection) {
    SdpScanner scanner(
        "m=audio 49170 RTP/SAVP 0 8 101\r\n"
        "i=voice\r\n"
        "c=IN IP6 2001:db8::5\r\n"
        "b=AS:512\r\n"
        "b=CT:1000\r\n"
        "k=prompt\r\n"
        "a=sendrecv\r\n"
        "a=ptime:20\r\n"
        "a=rtpmap:0 PCMU/8000\r\n"
        "a=rtpmap:101 telephone-event/8000\r\n"
        "a=fmtp:101 0-15\r\n"
        "a=rtcp-mux\r\n");
    auto channel = MatchOne(scanner);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->m_sInformation, "voice");
    ASSERT_NE(channel->m_pConnection, nullptr);
    EXPECT_EQ(channel->m_pConnection->GetAddress().to_address_string(), "2001:db8::5");
    ASSERT_NE(channel->m_pBandwidth, nullptr);
    EXPECT_EQ(channel->m_pBandwidth->GetModifier(), SdpBandwidthInfo::AS);
    // Of the two b= lines the first is the one kept. The second is still consumed, as the zero
    // remaining count below shows, and it does not come back in the print.
    EXPECT_EQ(channel->m_pBandwidth->GetValue(), 512u);
    ASSERT_EQ(channel->m_Attributes.size(), 6u);
    EXPECT_EQ(scanner.GetRemaining(), 0u);

    // rtpmap entries learn their index in the attribute list.
    ASSERT_NE(channel->FindMapEntry(0), nullptr);
    // Positions count from 0 over all a= lines, not over the rtpmap lines alone: sendrecv is 0,
    // ptime is 1, so payload type 0 is at 2 and 101 at 3.
    EXPECT_EQ(channel->FindMapEntry(0)->GetPosition(), 2);
    EXPECT_EQ(channel->FindMapEntry(101)->GetPosition(), 3);
    // Format 8 is listed in the m= line but has no a=rtpmap line. The lookup reads the attributes
    // only and makes up no default entry for it.
    EXPECT_EQ(channel->FindMapEntry(8), nullptr);
    ASSERT_NE(channel->FindFormatParameters(101), nullptr);
    EXPECT_EQ(channel->FindFormatParameters(101)->GetParameters(), "0-15");
    EXPECT_EQ(channel->FindFormatParameters(0), nullptr);
    ASSERT_NE(channel->FindIntValue(SdpIntValue::PTIME), nullptr);
    EXPECT_EQ(channel->FindIntValue(SdpIntValue::PTIME)->GetValue(), 20);
    EXPECT_EQ(channel->FindIntValue(SdpIntValue::MAXPTIME), nullptr);
    ASSERT_NE(channel->FindDirection(), nullptr);
    EXPECT_EQ(channel->FindDirection()->GetDirection(), SdpDirection::SENDRECV);
    // Accepts either representation of the attribute, a named property or a typed attribute, so
    // the test holds whichever one the reader creates.
    EXPECT_TRUE(channel->HasProperty("rtcp-mux") ||
                channel->FindAttribute(SdpAttribute::RTCP_MUX) != nullptr);

    // The k= line is read and dropped; the print is the rest, in order.
    EXPECT_EQ(Printed(*channel),
              "m=audio 49170 RTP/SAVP 0 8 101\r\n"
              "i=voice\r\n"
              "c=IN IP6 2001:db8::5\r\n"
              "b=AS:512\r\n"
              "a=sendrecv\r\n"
              "a=ptime:20\r\n"
              "a=rtpmap:0 PCMU/8000\r\n"
              "a=rtpmap:101 telephone-event/8000\r\n"
              "a=fmtp:101 0-15\r\n"
              "a=rtcp-mux\r\n");
}

// For media read in the generic form the i= and c= lines are consumed but not stored, whereas
// bandwidth and attributes are kept. Positions are still assigned (payload type 8 is the second
// attribute, so 1), but the rtcp-fb line sets no flag.
TEST(SdpMediaChannelMatch, GenericFormDropsInformationAndConnection) {
    SdpScanner scanner(
        "m=message 7394 TCP/MSRP *\r\ni=chat\r\nc=IN IP4 192.0.2.1\r\nb=AS:10\r\n"
        "k=clear:x\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
        "a=rtcp-fb:* nack pli\r\n");
    auto channel = MatchOne(scanner);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->m_sInformation.empty());
    EXPECT_EQ(channel->m_pConnection, nullptr);
    ASSERT_NE(channel->m_pBandwidth, nullptr);
    ASSERT_EQ(channel->m_Attributes.size(), 3u);
    EXPECT_EQ(channel->FindMapEntry(8)->GetPosition(), 1);
    EXPECT_EQ(channel->m_nFeedbackTypes, 0u);
    EXPECT_EQ(scanner.GetRemaining(), 0u);
}

// The rtpmap line is the third attribute, at index 2, yet its position stays 0: sections in the
// floor-control form keep their attributes without numbering them. A caller must not use the
// position as an index here. The rtcp-fb line is likewise stored without setting a flag.
TEST(SdpMediaChannelMatch, FloorControlTakesNoPositionsOrFeedback) {
    SdpScanner scanner(
        "m=application 5070 TCP/TLS/BFCP *\r\na=rtcp-fb:* nack pli\r\na=sendrecv\r\n"
        "a=rtpmap:0 PCMU/8000\r\n");
    auto channel = MatchOne(scanner);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->m_nTransportType, SDP_TRANSPORT_TCP_TLS_BFCP);
    ASSERT_EQ(channel->m_Attributes.size(), 3u);
    EXPECT_EQ(channel->FindMapEntry(0)->GetPosition(), 0);
    EXPECT_EQ(channel->m_nFeedbackTypes, 0u);
}

// The media line has no line ending and each entry of lines is only the text after "a=rtcp-fb:";
// the test adds the rest. The flags are the bits of all the lines ORed together.
struct FeedbackCase {
    const char* mediaLine;
    std::vector<const char*> lines;
    std::uint32_t flags;
};

class SdpMediaFeedback : public testing::TestWithParam<FeedbackCase> {};

TEST_P(SdpMediaFeedback, FlagsFollowTheMediaType) {
    const FeedbackCase& c = GetParam();
    std::string text = std::string(c.mediaLine) + "\r\n";
    for (const char* line : c.lines) {
        text += std::string("a=rtcp-fb:") + line + "\r\n";
    }
    SdpScanner scanner(text);
    auto channel = MatchOne(scanner);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->m_nFeedbackTypes, c.flags);
    // Lines that set no flag are still kept as attributes. The audio case with three unsupported
    // lines ends with flags 0 and three attributes.
    EXPECT_EQ(channel->m_Attributes.size(), c.lines.size());
}

// Each line adds its own bits: "nack pli" is 0x1 and "ccm fir" is 0x2, together 0x3; "ccm tmmbr"
// 0x4 and "goog-remb" 0x10 give 0x14. The same line can count for one media type and not for
// another: the DSH message sets 0x20 for audio but nothing for video, and a plain nack sets 0x8
// for audio but nothing for text. Extra parameters matter too, as "ccm tmmbr smaxpr=120" sets no
// bit.
INSTANTIATE_TEST_SUITE_P(
    Lines, SdpMediaFeedback,
    testing::Values(
        FeedbackCase{"m=video 5 RTP/AVPF 96", {"* nack pli", "96 ccm fir"}, 0x3},
        FeedbackCase{"m=video 5 RTP/AVPF 96", {"96 ccm fir tmmbr"}, 0x6},
        FeedbackCase{"m=video 5 RTP/AVPF 96", {"96 ccm tmmbr", "97 goog-remb"}, 0x14},
        // The flags do not depend on the payload type named.
        FeedbackCase{"m=video 5 RTP/AVPF 96", {"120 nack", "abc x-art"}, 0x108},
        FeedbackCase{
            "m=video 5 RTP/AVPF 96", {"96 x-message app send:src,x-pli recv:src,x-pli"}, 0xC0},
        FeedbackCase{"m=video 5 RTP/AVPF 96", {"96 x-message app send:dsh recv:dsh"}, 0x0},
        FeedbackCase{"m=video 5 RTP/AVPF 96", {"96 ccm tmmbr smaxpr=120", "96 trr-int 5"}, 0x0},
        FeedbackCase{"m=control 5 RTP/AVP 100", {"* nack pli"}, 0x1},
        FeedbackCase{"m=audio 5 RTP/AVP 0", {"* nack pli", "* goog-remb", "0 x-art"}, 0x0},
        FeedbackCase{"m=audio 5 RTP/AVP 0", {"0 nack"}, 0x8},
        FeedbackCase{"m=audio 5 RTP/AVP 0", {"0 x-message app send:dsh recv:dsh"}, 0x20},
        FeedbackCase{"m=text 5 RTP/AVP 98", {"* nack", "* nack pli"}, 0x0},
        FeedbackCase{"m=applicationsharing 5 TCP/RTP/AVP 127", {"* nack"}, 0x0}));

TEST(SdpMediaChannelMatch, FeedbackIsTracedUnderTheSessionCategory) {
    // The capture must exist before the sections are matched, because the messages are written
    // during matching and not by a later call.
    zor::net::test::LogCapture log("SdpSession");
    SdpScanner scanner(
        "m=audio 5 RTP/AVP 0 97\r\na=rtcp-fb:97 nack\r\na=rtcp-fb:* nack\r\n"
        "a=rtcp-fb:0 x-message app send:dsh recv:dsh\r\n"
        "m=video 6 RTP/AVP 96\r\na=rtcp-fb:96 ccm fir tmmbr\r\n");
    auto audio = MatchOne(scanner);
    auto video = MatchOne(scanner);
    ASSERT_NE(video, nullptr);
    // The list is compared in full, so both the order and the absence of other trace messages
    // count. A "*" line is reported as ptype 0 here, while the last two messages name no payload
    // type at all.
    EXPECT_EQ(log.Messages(zor::log::Priority::Trace),
              (std::vector<std::string>{
                  "RTCP feedback (nack) for ptype 97 is supported",
                  "RTCP feedback (nack) for ptype 0 is supported",
                  "RTCP feedback (x-message with DSH) is supported",
                  "RTCP feedback (ccm fir tmmbr - tollan specific) is supported",
              }));
}

TEST(SdpMediaChannel, SetSdpFeedbackTypeOrsTheBitsOfEachValue) {
    // Indexed by the numeric value of the feedback type, so changing the order of that enum breaks
    // this table. Value 2 sets two bits at once (0x2 and 0x4), value 7 sets 0x40 and 0x80, and
    // value 9 sets none.
    const std::uint32_t kBits[] = {0x1, 0x2, 0x6, 0x4, 0x8, 0x10, 0x20, 0xC0, 0x100, 0x0};
    for (int value = 0; value <= 9; ++value) {
        SdpMediaChannel channel(SdpMediaChannel::MEDIA_VIDEO, 5);
        // A bit outside the table is set beforehand to show that the call adds to the flags and
        // does not replace them: value 2 must give 0x1006. The channel is new in each round, so
        // bits from earlier values cannot hide a missing one.
        channel.m_nFeedbackTypes = 0x1000;
        channel.SetSdpFeedbackType(static_cast<SdpRtcpFeedbackCapability::FBValueType>(value));
        EXPECT_EQ(channel.m_nFeedbackTypes, 0x1000u | kBits[value]) << value;
    }
}

// The art predicate needs either 0x100 or both 0x40 and 0x80; one of the latter two alone is not
// enough. When it holds, it switches the other two off: 0x14 enables dba and remb, but 0xD4 and
// 0x114, which contain the same 0x14, enable art only. Unrelated bits such as 0x1000 change
// nothing.
TEST(SdpMediaChannel, FeedbackPredicates) {
    struct Case {
        std::uint32_t flags;
        bool art;
        bool dba;
        bool remb;
    };
    const Case kCases[] = {
        {0x0, false, false, false},  {0x4, false, true, false},   {0x10, false, false, true},
        {0x14, false, true, true},   {0x40, false, false, false}, {0x80, false, false, false},
        {0xD4, true, false, false},  {0x114, true, false, false}, {0x100, true, false, false},
        {0x1014, false, true, true},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(SdpMediaChannel::is_art_enabled(c.flags), c.art) << std::hex << c.flags;
        EXPECT_EQ(SdpMediaChannel::is_dba_enabled(c.flags), c.dba) << std::hex << c.flags;
        EXPECT_EQ(SdpMediaChannel::is_remb_enabled(c.flags), c.remb) << std::hex << c.flags;
    }
}

// Names are joined with "|" from the lowest bit up: 0x19 is 0x1, 0x8 and 0x10. "UNKNOWN" stands
// for zero only. Bits without a name, 0x20 and 0x1000, are left out silently, so a nonzero value
// can give an empty string and 0x1022 gives just "CCM_FIR".
TEST(SdpMediaChannel, FeedbackText) {
    struct Case {
        std::uint32_t flags;
        const char* text;
    };
    const Case kCases[] = {
        {0x0, "UNKNOWN"},
        {0x19, "NACK_PLI|NACK|GOOG_REMB"},
        {0x20, ""},
        {0x1000, ""},
        {0x1FF, "NACK_PLI|CCM_FIR|CCM_TMMBR|NACK|GOOG_REMB|SRC|X-PLI|X-ART"},
        {0x1022, "CCM_FIR"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ToString(static_cast<SdpMediaChannel::SdpFeedbackType>(c.flags)), c.text);
    }
}

TEST(SdpMediaChannel, ConstructedDescriptionPrintsWhatTheBuilderSet) {
    SdpMediaChannel channel(SdpMediaChannel::MEDIA_VIDEO, 5004);
    // A new channel already has a transport type but no transport text. SetTransport derives the
    // type from the text it is given, as the next checks show.
    EXPECT_EQ(channel.m_nTransportType, SDP_TRANSPORT_RTP_AVP);
    EXPECT_TRUE(channel.m_sTransport.empty());
    channel.SetTransport("RTP/SAVPF");
    EXPECT_EQ(channel.m_nTransportType, SDP_TRANSPORT_RTP_SAVPF);
    // With no formats set, an RTP description still prints a 0, so the m= line is never left
    // without a format.
    EXPECT_EQ(Printed(channel), "m=video 5004 RTP/SAVPF 0\r\n");

    channel.m_Formats = {96, 97};
    channel.m_sInformation = "main";
    channel.m_pConnection = std::make_unique<SdpConnectionInfo>(ToInetAddress("192.0.2.7"));
    channel.m_pBandwidth = std::make_unique<SdpBandwidthInfo>(SdpBandwidthInfo::TIAS, 2000000);
    channel.m_Attributes.push_back(std::make_shared<SdpRtpMapEntry>(96, "H264", 90000));
    channel.m_Attributes.push_back(std::make_shared<SdpDirection>(SdpDirection::RECVONLY));
    // The print order is fixed by the channel: information, connection, bandwidth, then the
    // attributes in the order they were added.
    EXPECT_EQ(Printed(channel),
              "m=video 5004 RTP/SAVPF 96 97\r\n"
              "i=main\r\n"
              "c=IN IP4 192.0.2.7\r\n"
              "b=TIAS:2000000\r\n"
              "a=rtpmap:96 H264/90000\r\n"
              "a=recvonly\r\n");

    // A rejected description is its m= line alone.
    channel.m_nPort = 0;
    // The other lines are only held back in the print; information, connection, bandwidth and
    // attributes are still set in the channel at this point.
    EXPECT_EQ(Printed(channel), "m=video 0 RTP/SAVPF 96 97\r\n");

    // Without formats: "*" only for floor control.
    SdpMediaChannel floor(SdpMediaChannel::MEDIA_APPLICATION, 0);
    floor.SetTransport("UDP/BFCP");
    EXPECT_EQ(Printed(floor), "m=application 0 UDP/BFCP *\r\n");
    // Same object and same media type, so only the new transport can turn "*" into 0. The
    // placeholder is chosen when printing and is not stored in the format list.
    floor.SetTransport("TCP/MSRP");
    EXPECT_EQ(Printed(floor), "m=application 0 TCP/MSRP 0\r\n");
}

// The connection and the bandwidth are owned by one channel each, so a copy gets objects of its
// own with equal content. The attributes are shared pointers, and both channels refer to the same
// attribute objects; a change made to one of those would show in both.
TEST(SdpMediaChannel, CopySharesAttributesAndCopiesValues) {
    SdpScanner scanner("m=audio 5 RTP/AVP 0\r\nc=IN IP4 192.0.2.1\r\nb=AS:64\r\na=sendonly\r\n");
    auto channel = MatchOne(scanner);
    ASSERT_NE(channel, nullptr);
    SdpMediaChannel copy(*channel);
    EXPECT_EQ(Printed(copy), Printed(*channel));
    EXPECT_NE(copy.m_pConnection.get(), channel->m_pConnection.get());
    EXPECT_NE(copy.m_pBandwidth.get(), channel->m_pBandwidth.get());
    EXPECT_EQ(copy.m_Attributes[0].get(), channel->m_Attributes[0].get());
}

// The priority is the place in the m= line counted from 1, not the payload type: in "8 0 101", 8
// gives 1 and 101 gives 3. A format that is not listed gives the largest 32-bit value, so it sorts
// behind every listed one.
TEST(SdpMediaChannel, FormatLookups) {
    SdpScanner scanner("m=audio 5 RTP/AVP 8 0 101\r\n");
    auto channel = MatchOne(scanner);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetFormatPriority(8), 1u);
    EXPECT_EQ(channel->GetFormatPriority(101), 3u);
    EXPECT_EQ(channel->GetFormatPriority(9), 0xFFFFFFFFu);
    EXPECT_TRUE(channel->LookupFormat(0));
    EXPECT_FALSE(channel->LookupFormat(96));
}

TEST(SdpMediaChannel, AttributeLookups) {
    SdpScanner scanner(
        "m=video 5 RTP/SAVPF 96 97\r\n"
        "a=rtcp-fb:abc nack\r\n"
        "a=rtcp-fb:97 nack\r\n"
        "a=rtcp-fb:* ccm fir\r\n"
        "a=rtpmap:96 H264/90000\r\n"
        "a=rtpmap:96 VP8/90000\r\n"
        "a=extmap:3 urn:ietf:params:rtp-hdrext:toffset\r\n"
        "a=content:slides\r\n"
        "a=x-ssrc-range:100-200\r\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n"
        "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n"
        "a=fingerprint:sha-256 "
        "4A:AD:B9:B1:3F:82:18:3B:54:02:12:DF:3E:5D:49:6B:19:E5:7C:AB:3B:E8:5E:A8:1F:33:4F:1F:"
        "5E:9B:93:7B\r\n"
        "a=ice-ufrag:F7gI\r\n"
        "a=ice-pwd:x9cml/YzichV2+XlhiMu8g\r\n"
        "a=candidate:1 1 UDP 2130706431 192.0.2.3 5000 typ host\r\n"
        "a=candidate:2 1 UDP 1694498815 198.51.100.7 6000 typ srflx raddr 192.0.2.3 rport "
        "5000\r\n"
        "a=remote-candidates:1 192.0.2.9 7000\r\n"
        "a=ice-lite\r\n");
    auto channel = MatchOne(scanner);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(scanner.GetRemaining(), 0u);

    // A token format names no payload type; "*" names every one.
    auto* nack = channel->FindRtcpFeedbackCapability(97, SdpRtcpFeedbackCapability::NACK);
    ASSERT_NE(nack, nullptr);
    EXPECT_EQ(nack->GetPayloadType(), 97);
    EXPECT_EQ(channel->FindRtcpFeedbackCapability(96, SdpRtcpFeedbackCapability::NACK), nullptr);
    EXPECT_NE(channel->FindRtcpFeedbackCapability(96, SdpRtcpFeedbackCapability::CCM_FIR), nullptr);
    EXPECT_EQ(channel->FindRtcpFeedbackCapability(96, SdpRtcpFeedbackCapability::NACK_PLI),
              nullptr);

    ASSERT_NE(channel->FindMapEntry(96), nullptr);
    // Two rtpmap lines name payload type 96; the first one in the text wins.
    EXPECT_EQ(channel->FindMapEntry(96)->GetEncodingName(), "H264");
    ASSERT_NE(channel->FindRtpHeaderExtMap(SdpRtpHeaderExtMap::TRANSMISSION_TIME_OFFSET), nullptr);
    EXPECT_EQ(channel->FindRtpHeaderExtMap(SdpRtpHeaderExtMap::AUDIO_LEVEL), nullptr);
    ASSERT_NE(channel->FindContentAttribute(), nullptr);
    EXPECT_TRUE(channel->FindContentAttribute()->IsContentType("slides"));
    ASSERT_NE(channel->FindSsrcRangeAttribute(), nullptr);
    EXPECT_EQ(channel->FindSsrcRangeAttribute()->GetLast(), 200u);

    EXPECT_EQ(channel->GetNumCryptoAttributes(), 2u);
    EXPECT_EQ(channel->GetNumCryptoFingerprints(), 1u);
    // The argument is an index counted from 0 among the crypto lines, not the tag written in the
    // line: index 1 returns the line with tag 2, and index 2 is past the end and gives null.
    ASSERT_NE(channel->FindCryptoAttribute(1), nullptr);
    EXPECT_EQ(channel->FindCryptoAttribute(1)->GetProfile().tag, 2u);
    EXPECT_EQ(channel->FindCryptoAttribute(2), nullptr);

    ASSERT_NE(channel->FindIceUserFragment(), nullptr);
    EXPECT_EQ(channel->FindIceUserFragment()->GetValue(), "F7gI");
    ASSERT_NE(channel->FindIcePassword(), nullptr);
    EXPECT_TRUE(channel->HasProperty("ice-lite"));
    EXPECT_FALSE(channel->HasProperty("ice-mismatch"));

    std::vector<std::shared_ptr<const IceCandidate>> candidates;
    // The null entry is a marker: the call must append to the caller's list and not clear it, so
    // two candidates make the size 3 and the first one read stands at index 1. The
    // a=remote-candidates line is not among them and has its own lookup.
    candidates.push_back(nullptr);
    channel->GetIceCandidates(candidates);
    ASSERT_EQ(candidates.size(), 3u);
    ASSERT_NE(candidates[1], nullptr);
    EXPECT_EQ(candidates[1]->address, "192.0.2.3");
    EXPECT_EQ(candidates[2]->port, 6000u);
    ASSERT_NE(channel->FindRemoteIceCandidates(), nullptr);
    EXPECT_EQ(channel->FindRemoteIceCandidates()->GetCandidates().size(), 1u);

    // No capability attribute is matched from SDP.
    EXPECT_EQ(channel->FindCapabilitySupported(), nullptr);
    EXPECT_EQ(channel->FindAttributeCapability(0), nullptr);
    EXPECT_EQ(channel->FindAttributeCapability(-1), nullptr);
    EXPECT_EQ(channel->FindPotentialConfiguration(-1), nullptr);
}

}  // namespace
