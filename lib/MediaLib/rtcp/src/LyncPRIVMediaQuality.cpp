/*
 * Tracks media quality as two 32-bit masks, one for the bits that have been reported and one for
 * those reported as bad, and carries them as text such as "v=1 m=00000003 q=00000001". set()
 * changes both masks together, toString() prints them, and parse() rebuilds an object from such
 * text or throws std::invalid_argument.
 */
#include "zor/medialib/LyncPRIVMediaQuality.h"

#include "zor/base/RegExp.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace zor::medialib {

namespace {

// Hexadecimal digits (the pattern admits more than eight); nothing when the
// value does not fit 32 bits.
std::optional<std::uint32_t> ReadHex(std::string_view digits) {
    // Held in 64 bits so that the range check sees an overflow before it can wrap. Leading zeros
    // do no harm: "0000000001" gives 1, while "100000000" gives nothing.
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + d;
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

[[noreturn]] void Invalid() {
    throw std::invalid_argument("Invalid 'mediaQuality' parameter");
}

}  // namespace

// A set bit in m_quality means bad, so a clear one says good only where m_known has the bit too.
// After set(4, false) and then set(4, true), m_known keeps 4 and m_quality is back to 0.
void LyncPRIVMediaQuality::set(std::uint32_t bits, bool good) {
    m_known |= bits;
    if (good) {
        m_quality &= ~bits;
    } else {
        m_quality |= bits;
    }
}

std::string LyncPRIVMediaQuality::toString() const {
    char text[48];
    std::snprintf(text, sizeof(text), "v=%u m=%08x q=%08x", unsigned{m_version}, m_known,
                  m_quality);
    return text;
}

LyncPRIVMediaQuality LyncPRIVMediaQuality::parse(const std::string& text) {
    zor::base::RegExp pattern(
        "v=([0-9]{1}) m=([0-9A-Fa-f]{8}[0-9A-Fa-f]*) q=([0-9A-Fa-f]{8}[0-9A-Fa-f]*)");
    if (!pattern.Match(text)) {
        Invalid();
    }
    // Capture groups count from 0.
    const std::string_view version = pattern.GetCapture(0).view();
    const auto known = ReadHex(pattern.GetCapture(1).view());
    const auto quality = ReadHex(pattern.GetCapture(2).view());
    // Invalid() does not return, so past this point both optionals hold a value and version[0]
    // exists.
    if (version.size() != 1 || !known || !quality) {
        Invalid();
    }
    LyncPRIVMediaQuality result(static_cast<std::uint8_t>(version[0] - '0'));
    result.m_known = *known;
    result.m_quality = *quality;
    return result;
}

// Compares the whole value, not the bits inside it; anything equal to none of the constants gives
// nullptr, which a caller has to test before printing.
const char* LyncPRIVMediaQuality::BitName(std::uint32_t bit) {
    switch (bit) {
        case QB_SEND_NETWORK:
            return "QB_SEND_NETWORK";
        case QB_RECEIVE_NETWORK:
            return "QB_RECEIVE_NETWORK";
        case QB_NETWORK_LATENCY:
            return "QB_NETWORK_LATENCY";
        case QB_NETWORK_BANDWIDTH:
            return "QB_NETWORK_BANDWIDTH";
        case QB_RECEIVED_VIDEO_RATE_MATCHING:
            return "QB_RECEIVED_VIDEO_RATE_MATCHING";
        case QB_AUDIO_CAPTURE_NOT_FUNCTIONING:
            return "QB_AUDIO_CAPTURE_NOT_FUNCTIONING";
        case QB_AUDIO_RENDER_NOT_FUNCTIONING:
            return "QB_AUDIO_RENDER_NOT_FUNCTIONING";
        case QB_LOW_CPU_CYCLE_AVAILABLE:
            return "QB_LOW_CPU_CYCLE_AVAILABLE";
        default:
            return nullptr;
    }
}

}  // namespace zor::medialib
