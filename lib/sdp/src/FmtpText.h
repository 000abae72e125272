#pragma once

// Helpers shared by the fmtp parameter readers.

#include <cstdint>
#include <optional>
#include <string>

#include "zor/base/DecimalReader.h"
#include "zor/base/RegExp.h"

namespace zor::sip::fmtp {

// A parameter's digits (the patterns admit digits only) within 32 bits;
// nothing for a value beyond, which is out of every parameter's range.
inline std::optional<std::uint32_t> ToU32(const zor::base::SubString& digits) {
    return zor::base::ReadDecimal<std::uint32_t>(digits.view());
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
