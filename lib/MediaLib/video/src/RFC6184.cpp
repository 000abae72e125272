/*
 * Packs H.264 NAL units into RTP payloads and unpacks them again. Several small units share one
 * STAP-A payload, each behind a two-byte length, while a unit over the size limit is cut into FU-A
 * fragments. No state is kept between calls: the payload being filled and the unit being rebuilt
 * live in the caller's strings.
 */
#include "zor/medialib/RFC6184.h"

#include <algorithm>

#include "zor/log/Category.h"

namespace zor::medialib {

namespace {

zor::log::Category& Log() {
    return zor::log::Category::GetInstance("medialib.H264Depacketizer");
}

constexpr std::uint8_t kF = 0x80;
constexpr std::uint8_t kNri = 0x60;
constexpr std::uint8_t kType = 0x1F;
constexpr std::uint8_t kStart = 0x80;
constexpr std::uint8_t kEnd = 0x40;

}  // namespace

void RFC6184::create_stap_a(byte_string& out, const byte_string& unit) {
    out.assign(1, kStapA);
    add_to_stap_a(out, unit);
}

// Needs the header byte that create_stap_a puts in out[0]. The length goes in high byte first: 300
// becomes 01 2C.
void RFC6184::add_to_stap_a(byte_string& out, const byte_string& unit) {
    const auto size = static_cast<std::uint16_t>(unit.size());
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    out.push_back(static_cast<std::uint8_t>(size & 0xFF));
    out.insert(out.end(), unit.begin(), unit.end());
    if (unit.empty() || out.empty()) {
        return;
    }
    // The shared header carries the F bit if any unit has it, and the highest NRI among the units.
    // Adding 0x41 after 0x67 therefore leaves NRI at 0x60.
    const std::uint8_t f = (out[0] | unit[0]) & kF;
    const std::uint8_t nri = std::max<std::uint8_t>(out[0] & kNri, unit[0] & kNri);
    out[0] = static_cast<std::uint8_t>(f | nri | (out[0] & kType));
}

// Units are appended and the list is not cleared, so the result speaks for this body alone only if
// the list came in empty. Zero lengths are skipped, and a single leftover byte ends the loop.
bool RFC6184::split_payload(const std::uint8_t* body, std::size_t size, byte_string_list& units) {
    std::size_t offset = 0;
    std::size_t remaining = size;
    while (remaining >= 2) {
        const std::size_t s = (std::size_t{body[offset]} << 8) | body[offset + 1];
        offset += 2;
        remaining -= 2;
        if (s > remaining) {
            Log().Warn("indicated NALU length exceed available length");
            return false;
        }
        if (s == 0) {
            continue;
        }
        units.emplace_back(body + offset, body + offset + s);
        offset += s;
        remaining -= s;
    }
    return !units.empty();
}

bool RFC6184::split_payload(const byte_string& body, byte_string_list& units) {
    return split_payload(body.data(), body.size(), units);
}

bool RFC6184::split_stap_a(const byte_string& payload, byte_string_list& units) {
    if (payload.empty()) {
        return false;
    }
    return split_payload(payload.data() + 1, payload.size() - 1, units);
}

bool RFC6184::is_fu_a_start(const byte_string& payload) {
    return payload.size() >= 3 && (payload[1] & kStart) != 0;
}

bool RFC6184::is_fu_a_end(const byte_string& payload) {
    return payload.size() >= 3 && (payload[1] & kEnd) != 0;
}

void RFC6184::split_to_fu_a(const byte_string& unit, std::uint16_t limit,
                            byte_string_list& fragments) {
    const std::size_t length = unit.size();
    if (limit < 3 || length <= limit) {
        return;
    }
    // Both divisions round up. The unit's header byte is not sent as data, and each fragment
    // spends 2 bytes on headers: length 3000 with limit 1400 gives n = 4396 / 1398 = 3 and chunk =
    // 3001 / 3 = 1000, so the fragments carry 1000, 1000 and 999 bytes.
    const std::size_t n = (length + limit - 4) / (limit - 2);
    const std::size_t chunk = (length + n - 2) / n;
    const std::uint8_t header = unit[0];
    fragments.assign(n, byte_string{});
    std::size_t offset = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t take = std::min(chunk, length - offset);
        auto& fragment = fragments[i];
        fragment.reserve(2 + take);
        fragment.push_back(static_cast<std::uint8_t>((header & 0xE0) | kFuA));
        fragment.push_back(header & kType);
        fragment.insert(fragment.end(), unit.begin() + static_cast<std::ptrdiff_t>(offset),
                        unit.begin() + static_cast<std::ptrdiff_t>(offset + take));
        offset += take;
    }
    // A unit over the limit needs at least two fragments, so the start and end bits never meet in
    // one. For header 0x65, the second bytes begin with 0x85 and end with 0x45.
    fragments.front()[1] |= kStart;
    fragments.back()[1] |= kEnd;
}

// An empty accumulator means that a first fragment is expected, so the caller must empty it before
// each new unit. A refused fragment leaves it unchanged.
bool RFC6184::combine_fu_a(const byte_string& fragment, byte_string& accumulator, bool& complete) {
    complete = false;
    if (fragment.size() < 3) {
        Log().Warn("FU-A cannot be less than FU-A header and cannot have empty content");
        return false;
    }
    const std::uint8_t h = fragment[1];
    if (!accumulator.empty()) {
        if ((h & kStart) != 0) {
            Log().Warn("FU-A continuation has start bit set");
            return false;
        }
        if ((h & kType) != (accumulator[0] & kType)) {
            Log().Warn("all FU-A in a sequence should have same NALU type");
            return false;
        }
        accumulator.insert(accumulator.end(), fragment.begin() + 2, fragment.end());
        complete = (h & kEnd) != 0;
        return true;
    }
    if ((h & kStart) == 0) {
        Log().Warn("first FU-A in a sequence have start bit reset");
        return false;
    }
    if ((h & kEnd) != 0) {
        Log().Warn("first FU-A in a sequence have end bit set");
        return false;
    }
    accumulator.reserve(fragment.size() - 1);
    // Rebuilds the original header: F and NRI come from the first byte, the type from the second.
    // 0x60 and 5 give 0x65 again.
    accumulator.push_back(static_cast<std::uint8_t>((h & kType) | (fragment[0] & 0xE0)));
    accumulator.insert(accumulator.end(), fragment.begin() + 2, fragment.end());
    return true;
}

}  // namespace zor::medialib
