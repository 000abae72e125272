#pragma once

// Helpers shared by the fmtp parameter readers.

#include <cstdint>
#include <limits>
#include <string>

#include "zor/base/RegExp.h"

namespace zor::sip::fmtp {

// Decimal digits, saturated at 2^32 - 1 so a huge value never wraps into
// an accepted range.
inline std::uint32_t ToU32(const zor::base::SubString& digits) {
    std::uint64_t value = 0;
    for (char c : digits.view()) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::numeric_limits<std::uint32_t>::max();
        }
    }
    return static_cast<std::uint32_t>(value);
}

// Number of times `group` took part in the current match.
inline std::size_t Count(const zor::base::RegExp& re, std::size_t group) {
    return re.CaptureSpans(group);
}

// The last occurrence of `group` (the caller checked Count > 0).
inline zor::base::SubString Last(const zor::base::RegExp& re, std::size_t group) {
    return re.GetCapture(group, re.CaptureSpans(group) - 1);
}

// Matches the item pattern from the start of the text, ignoring case. The
// pattern admits an empty stretch, so only a pathological text that exhausts
// the engine's step budget fails; the caller then reads no item.
inline bool MatchItems(zor::base::RegExp& re, const std::string& text) {
    return re.Match(zor::base::SubString(text), true);
}

}  // namespace zor::sip::fmtp
