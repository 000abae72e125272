// Runs any value through a hand-written line matcher and the pattern it
// stands in for (the first byte picks the pair): a decided answer must be the
// pattern's, with the same captures.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../src/SdpLineMatchers.h"
#include "zor/base/RegExp.h"

using namespace zor::sip::detail;

namespace {

// Longer inputs are skipped, which bounds the work of one regular expression run.
constexpr std::size_t kMaxInput = 4096;

// The first input byte indexes this table, so reordering or inserting entries changes which pair a
// saved input exercises.
const char* const kPatterns[] = {
    kVersionPattern,   kOriginPattern,        kConnectionPattern,   kBandwidthPattern,
    kTimePattern,      kMediaStandardPattern, kCandidatePattern,    kIntValuePattern,
    kRtpMapPattern,    kFmtpPattern,          kDirectionPattern,    kExtMapPattern,
    kMidNumberPattern, kMidTokenPattern,      kMsidSemanticPattern, kSsrcPattern,
    kSsrcGroupPattern, kRtcpFbPattern,        kIcePwdPattern,       kIceUfragPattern,
    kRtcpPattern,      kRtcpMuxPattern,       kCryptoPattern,       kStringValuePattern,
};

// Unlike assert, this also works in builds with NDEBUG, and the abort is what the fuzzer records
// as a crash.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    // The modulo makes every byte a valid index: with 24 entries, byte 25 picks entry 1, the
    // origin pattern.
    const char* pattern = kPatterns[data[0] % (sizeof(kPatterns) / sizeof(kPatterns[0]))];
    const std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);
    zor::sip::SdpLineCaptures captures;
    const LineVerdict verdict = LineMatcherFor(pattern)(value, captures);
    // An undecided matcher makes no claim, so there is nothing to compare.
    if (verdict == LineVerdict::Undecided) {
        return 0;
    }
    zor::base::RegExp re(pattern);
    // The pattern must cover the entire value; matching only part of it counts as no match.
    const bool whole =
        re.Match(zor::base::SubString(value)) && re.GetMatch().length == value.size();
    // Fails in both directions: on a match the pattern rejects and on a rejection the pattern
    // would match.
    check(whole == (verdict == LineVerdict::Match));
    if (!whole) {
        return 0;
    }
    for (std::size_t group = 0; group < re.CaptureBuffers(); ++group) {
        const std::size_t spans = re.CaptureSpans(group);
        // A group can hold several spans, so comparing the counts first catches extra captures
        // that the loop below would not visit.
        check(captures.Spans(group) == spans);
        for (std::size_t span = 0; span < spans; ++span) {
            const zor::base::SubString expected = re.GetCapture(group, span);
            const zor::sip::SdpLineCaptures::Span* got = captures.Find(group, span);
            // Positions are compared, not text, so equal text captured at another place in the
            // value still fails.
            check(got != nullptr && got->offset == expected.offset &&
                  got->length == expected.length);
        }
    }
    return 0;
}
