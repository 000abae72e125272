#pragma once

// Helpers shared by the fmtp parameter readers.

#include <algorithm>
#include <array>
#include <cstddef>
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

// What `read` gives for `text`, kept for the last short texts of this
// thread: applying an offer matches each payload against the same few fmtp
// texts many times over. Each `Read` type has its own entries: pass a
// lambda, one per call site. The reference holds until the next call of the same site.
template <class Items, class Read>
const Items& Remembered(const std::string& text, Read read) {
    constexpr std::size_t kEntries = 16;
    constexpr std::size_t kLongestKept = 256;
    struct Entry {
        std::string text;
        Items items;
    };
    thread_local std::array<Entry, kEntries> entries;
    thread_local std::size_t used = 0;
    thread_local std::size_t next = 0;
    thread_local Items uncached;
    for (std::size_t i = 0; i < used; ++i) {
        if (entries[i].text == text) {
            return entries[i].items;
        }
    }
    if (text.size() > kLongestKept) {
        uncached = read(text);
        return uncached;
    }
    Entry& entry = entries[next];
    next = (next + 1) % kEntries;
    used = std::max(used, next == 0 ? kEntries : next);
    entry.text = text;
    entry.items = read(text);
    return entry.items;
}

}  // namespace zor::sip::fmtp
