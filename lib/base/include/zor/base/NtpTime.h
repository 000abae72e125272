#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zor::base {

// 64-bit fixed-point time in the layout of an NTP timestamp (RFC 5905 §6):
// 32 bits of whole seconds, 32 bits of binary fraction. Used both as an
// absolute time (since 1900 for SystemNow, since 1970 for HighResolutionNow)
// and as a signed duration: a negative value is its floor in seconds (two's
// complement) plus a non-negative fraction, so -1.25 s is {-2, 0.75 * 2^32}.
//
// Every "now" is formed from the wall-clock second at load plus the ticks of
// the process clock (zor/base/Clock.h) since load, so later steps of the wall
// clock are not seen, time spent in system sleep is, and a simulated clock
// moves it.
class NtpTime {
public:
    // Seconds from 1900-01-01 to 1970-01-01; a whole number of days.
    static constexpr std::uint32_t kEpochOffset = 2208988800u;

    static const NtpTime ZERO_TIME;

    constexpr NtpTime() = default;
    constexpr NtpTime(std::uint32_t seconds_, std::uint32_t fraction_)
        : seconds(seconds_), fraction(fraction_) {}

    // Seconds since 1970; a value up to kEpochOffset - 1 is taken as already
    // relative and returned unchanged.
    std::uint32_t getTime() const;
    static NtpTime FromTimeT(std::int64_t secondsSince1970);

    // The fraction in whole units, rounded; 0 to 1,000,000 (1,000,000,000).
    std::uint32_t Microseconds() const;
    std::uint32_t Nanoseconds() const;

    void SetTimeMicroseconds(std::uint32_t seconds, std::uint32_t microseconds);
    // `value` must lie in [-2^31, 2^31).
    void SetTimeSeconds(double value);
    double TotalSeconds() const;

    // Now since 1900.
    static NtpTime SystemNow();
    void SetSystemTime();
    // Now since 1970.
    static NtpTime HighResolutionNow();
    void SetHighResolutionTime();
    // Now in nanoseconds since 1970 split into high and low halves, then the
    // tick rate (nanoseconds per second) split the same way.
    static void GetSystemTime(std::uint32_t& nowHigh, std::uint32_t& nowLow,
                              std::uint32_t& rateHigh, std::uint32_t& rateLow);
    static void GetHighResolutionTime(std::uint32_t& nowHigh, std::uint32_t& nowLow,
                                      std::uint32_t& rateHigh, std::uint32_t& rateLow);

    // The time since 1900 of a point on the process clock (MonotonicNow()), to
    // the microsecond. The offset between the two is fixed at the first call.
    void set_time(std::chrono::nanoseconds monotonicTime);

    // Adds ticks / rate seconds, rounded to the nearest fraction; rate > 0.
    void AddTicks(std::int32_t ticks, std::uint32_t rate);
    // The value in ticks of `rate`, modulo 2^32.
    std::uint32_t GetTicks(std::uint32_t rate) const;

    // Local time of day, "HH:MM:SS.mmm".
    std::string string() const;

    NtpTime& operator+=(const NtpTime& other);
    NtpTime& operator-=(const NtpTime& other);

    // Compared on a circle: a < b when b lies ahead of a by more than zero and
    // at most 2^31 seconds. Only values of one kind (two absolute times, or
    // two durations) compare meaningfully.
    friend bool operator<(const NtpTime& a, const NtpTime& b) {
        return ((a.Raw() - b.Raw()) >> 63) != 0;
    }
    friend bool operator==(const NtpTime& a, const NtpTime& b) = default;

    friend NtpTime operator+(NtpTime a, const NtpTime& b) { return a += b; }
    friend NtpTime operator-(NtpTime a, const NtpTime& b) { return a -= b; }

    std::uint32_t seconds = 0;
    std::uint32_t fraction = 0;

private:
    constexpr std::uint64_t Raw() const {
        return (static_cast<std::uint64_t>(seconds) << 32) | fraction;
    }
    void SetRaw(std::uint64_t raw) {
        seconds = static_cast<std::uint32_t>(raw >> 32);
        fraction = static_cast<std::uint32_t>(raw);
    }
};

inline constexpr NtpTime NtpTime::ZERO_TIME{};

}  // namespace zor::base
