#pragma once

#include <cstdint>

namespace zor::medialib {

// One telephone event as a 32-bit value, low bits first: duration (0-15, clock
// ticks), volume (16-21), a zero bit (22), end flag (23), event code (24-31,
// a DTMFTone).
struct DTMFEvent {
    std::uint32_t value = 0;

    constexpr DTMFEvent() = default;
    constexpr explicit DTMFEvent(std::uint32_t raw) : value(raw) {}
    constexpr DTMFEvent(std::uint8_t code, bool end, std::uint8_t volume, std::uint16_t duration)
        : value(static_cast<std::uint32_t>(code) << 24 | static_cast<std::uint32_t>(end) << 23 |
                static_cast<std::uint32_t>(volume & 0x3F) << 16 | duration) {}

    constexpr std::uint8_t event_code() const { return static_cast<std::uint8_t>(value >> 24); }
    constexpr bool end() const { return ((value >> 23) & 1) != 0; }
    constexpr std::uint8_t volume() const {
        return static_cast<std::uint8_t>((value >> 16) & 0x3F);
    }
    constexpr std::uint16_t duration() const { return static_cast<std::uint16_t>(value); }

    friend constexpr bool operator==(const DTMFEvent&, const DTMFEvent&) = default;
};

}  // namespace zor::medialib
