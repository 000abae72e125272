// The hand-written line matchers against the patterns they stand in for:
// every decided answer and every capture must be the pattern's.

#include "../src/SdpLineMatchers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "zor/base/RegExp.h"

using namespace zor::sip::detail;

namespace {

// The patterns that the peer lines are run against. The table has to hold the constants
// themselves, since LineMatcherFor finds nothing for a copy of the text.
const char* const kPatterns[] = {
    kVersionPattern,   kOriginPattern,        kConnectionPattern,   kBandwidthPattern,
    kTimePattern,      kMediaStandardPattern, kCandidatePattern,    kIntValuePattern,
    kRtpMapPattern,    kFmtpPattern,          kDirectionPattern,    kExtMapPattern,
    kMidNumberPattern, kMidTokenPattern,      kMsidSemanticPattern, kSsrcPattern,
    kSsrcGroupPattern, kRtcpFbPattern,        kIcePwdPattern,       kIceUfragPattern,
    kRtcpPattern,      kRtcpMuxPattern,       kCryptoPattern,       kStringValuePattern,
};

// Compares one value; false (with a test failure) on any difference. An
// answer left to the pattern is no difference.
bool SameAsPattern(const char* pattern, const std::string& value) {
    const LineMatcher matcher = LineMatcherFor(pattern);
    if (matcher == nullptr) {
        ADD_FAILURE() << "no matcher for " << pattern;
        return false;
    }
    // Handed in empty, so what is compared below was put there by this one matcher call.
    zor::sip::SdpLineCaptures captures;
    const LineVerdict verdict = matcher(value, captures);
    // A matcher may leave a value to the pattern, so this answer passes. One that left everything
    // would pass too, which is why DecidesTheCommonLines asks for a definite answer on ordinary
    // lines.
    if (verdict == LineVerdict::Undecided) {
        return true;
    }
    zor::base::RegExp re(pattern);
    const zor::base::SubString subject(value);
    // A match that covers just the start of a value counts as none, because the matchers answer
    // for the value as a whole. Finding rtcp-mux at the start of rtcp-mux-only would be 8
    // characters of 13, so whole would be false.
    const bool whole = re.Match(subject) && re.GetMatch().length == value.size();
    if (whole != (verdict == LineVerdict::Match)) {
        ADD_FAILURE() << "pattern " << pattern << "\nvalue [" << value << "]\npattern says "
                      << whole;
        return false;
    }
    // Both agree that the value does not fit, so there are no captures to compare.
    if (!whole) {
        return true;
    }
    for (std::size_t group = 0; group < re.CaptureBuffers(); ++group) {
        // A group inside a repetition can capture several times, and each time is a span of its
        // own. The counts are compared before the spans, so that Find below is asked for spans the
        // matcher has and its result can be dereferenced.
        const std::size_t spans = re.CaptureSpans(group);
        if (captures.Spans(group) != spans) {
            ADD_FAILURE() << "pattern " << pattern << "\nvalue [" << value << "]\ngroup " << group
                          << ": " << spans << " spans, matcher " << captures.Spans(group);
            return false;
        }
        for (std::size_t span = 0; span < spans; ++span) {
            const zor::base::SubString expected = re.GetCapture(group, span);
            const zor::sip::SdpLineCaptures::Span* got = captures.Find(group, span);
            // Compares places, not text. With the same format number twice in a media line the
            // text would be equal for both, and a matcher that pointed at the wrong one would go
            // unnoticed.
            if (got->offset != expected.offset || got->length != expected.length) {
                ADD_FAILURE() << "pattern " << pattern << "\nvalue [" << value << "]\ngroup "
                              << group << " span " << span << ": [" << expected.ToString()
                              << "] matcher [" << value.substr(got->offset, got->length) << "]";
                return false;
            }
        }
    }
    return true;
}

// Values of every kind with the pattern they are meant for, valid and not.
struct Case {
    const char* pattern;
    const char* value;
};

// No row says whether its value is valid, because the pattern itself gives the answer; a new row
// needs just a pattern and a value. Some rows stand in pairs around a limit, such as the candidate
// foundations of 33 and 32 characters.
const Case kCases[] = {
    {kVersionPattern, "0"},
    {kVersionPattern, "1"},
    {kOriginPattern, "- 4611731400430051336 2 IN IP4 192.0.2.10"},
    {kOriginPattern, "linphone 1635 3464 IN IP6 fd00::2"},
    {kOriginPattern, "user\t1 2 3 IN IP4 host.example"},
    {kOriginPattern, "- 1 2 IN IP5 192.0.2.1"},
    {kOriginPattern, "- 1 2 IN IP4 192.0.2.1/3"},
    {kConnectionPattern, "IN IP4 192.0.2.10"},
    {kConnectionPattern, "IN IP4 224.2.1.1/127"},
    {kConnectionPattern, "IN IP6 ::"},
    {kBandwidthPattern, "AS:2500"},
    {kBandwidthPattern, "X-YZ:10"},
    {kBandwidthPattern, "AS:"},
    {kBandwidthPattern, "TIAS:64000x"},
    {kTimePattern, "0 0"},
    {kTimePattern, "3034423619 3042462419"},
    {kTimePattern, "0  0"},
    {kMediaStandardPattern, "audio 49170 RTP/SAVPF 111 103 9 0 8 101"},
    {kMediaStandardPattern, "applicationsharing 0 TCP/RTP/AVP 127"},
    {kMediaStandardPattern, "application 5070 TCP/BFCP *"},
    {kMediaStandardPattern, "video 9 UDP/TLS/RTP/SAVPF 96 97"},
    {kMediaStandardPattern, "audio 49170/2 RTP/AVP 0"},
    {kMediaStandardPattern, "audio 49170 RTP/AVP"},
    {kMediaStandardPattern, "audio 49170 RTP/AVP 0 "},
    {kMediaStandardPattern, "image 49170 udptl t38"},
    {kCandidatePattern, "candidate:1 1 UDP 2130706431 192.0.2.10 49170 typ host"},
    {kCandidatePattern,
     "candidate:2 1 UDP 1694498815 198.51.100.7 61000 typ srflx raddr 192.0.2.10 rport 49170"},
    {kCandidatePattern, "candidate:3 1 TCP 1518280447 192.0.2.10 9 typ host tcptype active"},
    {kCandidatePattern, "x-candidate-ipv6:1 1 UDP 2130706431 2001:db8::1 49170 typ host"},
    {kCandidatePattern, "candidate:1 1 UDP 2130706431 192.0.2.10 49170 typ host generation 0  "},
    {kCandidatePattern, "candidate:1 1 UDP 2130706431 192.0.2.10 49170 typ host "},
    {kCandidatePattern, "candidate:1 1 UDP 2130706431 192.0.2.10 49170 typ host\tx"},
    {kCandidatePattern, "candidate:123456789012345678901234567890123 1 UDP 1 h 1 typ host"},
    {kCandidatePattern, "candidate:12345678901234567890123456789012 1 UDP 1 h 1 typ host"},
    {kCandidatePattern, "candidate:1 123456 UDP 1 h 1 typ host"},
    {kCandidatePattern, "candidate:1 1 UDP 12345678901 h 1 typ host"},
    {kCandidatePattern, "candidate:1 1 UDP 1 h 1 type host"},
    {kIntValuePattern, "ptime:20"},
    {kIntValuePattern, "X-audio-level:-30"},
    {kIntValuePattern, "maxptime:--1"},
    {kIntValuePattern, "ptime:"},
    {kRtpMapPattern, "rtpmap:111 opus/48000/2"},
    {kRtpMapPattern, "rtpmap:101 telephone-event/8000"},
    {kRtpMapPattern, "rtpmap:96 H264/90000/"},
    {kRtpMapPattern, "rtpmap:96 H.264/90000"},
    {kRtpMapPattern, "rtpmap:96  H264/90000"},
    {kFmtpPattern, "fmtp:111 minptime=10;useinbandfec=1"},
    {kFmtpPattern, "fmtp:96 profile-level-id=42e01f;packetization-mode=1 "},
    {kFmtpPattern, "fmtp:96 "},
    {kFmtpPattern, "fmtp:96"},
    {kFmtpPattern, "fmtp:x apt=96"},
    {kDirectionPattern, "sendrecv"},
    {kDirectionPattern, "sendrecv "},
    {kDirectionPattern, "SENDRECV"},
    {kExtMapPattern, "extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level"},
    {kExtMapPattern, "extmap:2/sendonly urn:ietf:params:rtp-hdrext:toffset"},
    {kExtMapPattern, "extmap:2/sideways urn:ietf:params:rtp-hdrext:toffset"},
    {kExtMapPattern, "extmap:3 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"},
    {kExtMapPattern, "extmap:3"},
    {kExtMapPattern, "extmap:3/sendonly"},
    {kMidNumberPattern, "mid:0"},
    {kMidNumberPattern, "mid:audio"},
    {kMidTokenPattern, "mid:audio"},
    {kMidTokenPattern, "mid:a-b"},
    {kMsidSemanticPattern, "msid-semantic: WMS lgsCFqt9kN2fVKw5wg3NKqGdATQoltEwOdMS"},
    {kMsidSemanticPattern, "msid-semantic: WMS *"},
    {kSsrcPattern, "ssrc:3570614608 cname:4TOk42mSjXCkVIa6"},
    {kSsrcPattern, "ssrc:3570614608 msid:lgsCFqt9kN2fVKw5wg3NKqGdATQoltEwOdMS 35429d94"},
    {kSsrcPattern, "ssrc:1 mslabel:a "},
    {kSsrcPattern, "ssrc:1 label:a.b"},
    {kSsrcPattern, "ssrc:1 foo:a"},
    {kSsrcGroupPattern, "ssrc-group:FID 2231627014 632943048"},
    {kSsrcGroupPattern, "ssrc-group:FID  "},
    {kSsrcGroupPattern, "ssrc-group:fid 1"},
    {kRtcpFbPattern, "rtcp-fb:96 nack pli"},
    {kRtcpFbPattern, "rtcp-fb:* trr-int 5000"},
    {kRtcpFbPattern, "rtcp-fb:96 "},
    {kRtcpFbPattern, "rtcp-fb:96  nack"},
    {kIcePwdPattern, "ice-pwd:x9cml/YzichV2+XlhiMu8g"},
    {kIcePwdPattern, "ice-pwd:a b"},
    {kIceUfragPattern, "ice-ufrag:F7gI"},
    {kIceUfragPattern, "ice-ufrag:"},
    {kRtcpPattern, "rtcp:49171 IN IP4 192.0.2.10"},
    {kRtcpPattern, "rtcp:9"},
    {kRtcpPattern, "rtcp:9 \t"},
    {kRtcpPattern, "rtcp:9\tIN \tIP6  ::1 IN IP4 192.0.2.1 "},
    {kRtcpPattern, "rtcp:9 IN IP4"},
    {kRtcpPattern, "rtcp:9 IN IP4 192.0.2.1/2"},
    {kRtcpMuxPattern, "rtcp-mux"},
    {kRtcpMuxPattern, "rtcp-mux-only"},
    {kCryptoPattern,
     "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR"},
    {kCryptoPattern,
     "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhc|2^20|1:4"},
    {kCryptoPattern, "crypto:1\tAES_CM_128_HMAC_SHA1_80 \tinline:PS1uQCVeeCFCanVmcjkp|1:4 "},
    {kCryptoPattern, "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkp|2^"},
    {kCryptoPattern, "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkp KDR=1"},
    {kCryptoPattern, "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFKDR=1"},
    {kCryptoPattern, "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"},
    {kCryptoPattern, "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:abc!"},
    {kCryptoPattern, "crypto: AES_CM_128_HMAC_SHA1_80 inline:abc"},
    {kStringValuePattern, "rtcp-xr:rcvr-rtt=all:10000 stat-summary=loss"},
    {kStringValuePattern, "tool:"},
    {kStringValuePattern, "x_y:1"},
    {kStringValuePattern, "sendrecv"},
};

// Near misses of a value: cut short, a byte dropped, a byte replaced and
// a space put in at every place.
std::vector<std::string> Variants(const std::string& value) {
    // A value of n bytes gives 16n + 2 texts: for each byte a cut, a space, a drop and 13
    // replacements, and at the end one more cut and space. The value 0 gives 18. Duplicates are
    // left in, as they cost nothing but time.
    std::vector<std::string> out;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        // The last turn cuts nothing, so the value itself is among the results; the first turn
        // gives the empty text.
        out.push_back(value.substr(0, i));
        std::string spaced = value;
        spaced.insert(i, 1, ' ');
        out.push_back(spaced);
        // Past the last byte a cut and a space still make sense, but there is no byte left to drop
        // or replace.
        if (i == value.size()) {
            break;
        }
        std::string dropped = value;
        dropped.erase(i, 1);
        out.push_back(dropped);
        // Mostly separators that these lines use, with a letter of each case and a digit. The byte
        // 0x80 is negative where char is signed, so a matcher that used it unconverted as a table
        // index would read before the table.
        for (char c : {' ', '\t', 'x', 'Z', '0', '-', ':', '/', '|', '=', '^', '_', '\x80'}) {
            std::string replaced = value;
            replaced[i] = c;
            out.push_back(replaced);
        }
    }
    return out;
}

TEST(SdpLineMatchers, EveryCaseAndItsNearMissesAsThePatternReadsThem) {
    for (const Case& c : kCases) {
        for (const std::string& variant : Variants(c.value)) {
            // Stops at the first difference, which SameAsPattern has already reported with pattern
            // and value; going on could bury it under many like it.
            ASSERT_TRUE(SameAsPattern(c.pattern, variant));
        }
    }
}

TEST(SdpLineMatchers, PeerOfferLinesUnderEveryPattern) {
    const std::filesystem::path dir =
        std::filesystem::path(VELMORA_SOURCE_DIR) / "lib/sdp/tests/data/peers";
    int lines = 0;
    // The iterator gives the files in no fixed order, which the checks do not depend on, and
    // throws when the directory cannot be opened.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".sdp") {
            continue;
        }
        std::istringstream in(zor::test::ReadWholeFile(entry.path().string()));
        std::string line;
        while (std::getline(in, line)) {
            // getline takes off the line feed alone. A carriage return left in place would become
            // part of the value, and a plain sendrecv would be tested as something else.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // The length is tested first, which keeps line[1] inside the string.
            if (line.size() < 2 || line[1] != '=') {
                continue;
            }
            ++lines;
            // Each line goes to the whole list, not just to the pattern for its kind, so the
            // matchers are also tried on lines that belong to others.
            for (const char* pattern : kPatterns) {
                ASSERT_TRUE(SameAsPattern(pattern, line.substr(2)));
            }
        }
    }
    // Without this the test would pass on a directory with no .sdp files, as the loops would then
    // check nothing.
    EXPECT_GT(lines, 100);
}

// Undecided is not enough here: these ordinary lines must be settled by the matcher without help
// from the regular expression.
TEST(SdpLineMatchers, DecidesTheCommonLines) {
    const Case common[] = {
        {kCandidatePattern, "candidate:1 1 UDP 2130706431 192.0.2.10 49170 typ host"},
        {kCandidatePattern,
         "candidate:2 1 UDP 1694498815 198.51.100.7 61000 typ srflx raddr 192.0.2.10 rport 9 "},
        {kFmtpPattern, "fmtp:111 minptime=10;useinbandfec=1"},
        {kCryptoPattern, "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhc"},
        {kExtMapPattern, "extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level"},
    };
    for (const Case& c : common) {
        zor::sip::SdpLineCaptures captures;
        EXPECT_EQ(LineMatcherFor(c.pattern)(c.value, captures), LineVerdict::Match) << c.value;
    }
    // Another text with the same characters is not a known pattern.
    const std::string copy(kRtpMapPattern);
    // The copy has its text in a buffer of its own. Null for it shows that the lookup compares
    // pointers, not characters, so a caller must pass the constant itself.
    EXPECT_EQ(LineMatcherFor(copy.c_str()), nullptr);
}

}  // namespace
