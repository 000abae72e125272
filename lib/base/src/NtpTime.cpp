#include "zor/base/NtpTime.h"

#include <time.h>

#include <cmath>
#include <cstdio>

#include "zor/base/Clock.h"

namespace zor::base {

namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1000000000u;

struct Anchors {
    std::int64_t wallSeconds;       // since 1970
    std::int64_t clockNanoseconds;  // process clock
};

const Anchors& LoadAnchors() {
    static const Anchors anchors{static_cast<std::int64_t>(::time(nullptr)),
                                 MonotonicNow().count()};
    return anchors;
}

// Taken when the library is loaded; any earlier use takes them then.
[[maybe_unused]] const Anchors& g_anchorsAtLoad = LoadAnchors();

// Now in nanoseconds since 1970. The sum goes through a double, so present-day
// values are multiples of 256 ns. The elapsed part is signed so a simulated
// clock set behind the reading at load still moves the result.
std::uint64_t NowNanoseconds() {
    const Anchors& anchors = LoadAnchors();
    const std::int64_t elapsed = MonotonicNow().count() - anchors.clockNanoseconds;
    const double sum = static_cast<double>(static_cast<std::uint64_t>(anchors.wallSeconds) *
                                           kNanosecondsPerSecond) +
                       static_cast<double>(elapsed);
    return sum <= 0 ? 0 : static_cast<std::uint64_t>(sum);
}

// round(fraction * unit / 2^32), rounded half up in two 16-bit stages.
std::uint32_t FractionIn(std::uint32_t fraction, std::uint32_t unit) {
    const std::uint64_t product = static_cast<std::uint64_t>(fraction) * unit;
    const std::uint64_t stage = (product + 0x8000u) >> 16;
    return static_cast<std::uint32_t>((stage + 0x8000u) >> 16);
}

// Nearest fraction of `numerator / denominator` (numerator < denominator, or
// equal, which gives 2^32 and wraps to 0). Ties cannot arise for the
// denominators used here.
std::uint32_t FractionOf(std::uint64_t numerator, std::uint64_t denominator) {
    const std::uint64_t scaled = numerator << 32;
    std::uint64_t quotient = scaled / denominator;
    if (2 * (scaled % denominator) > denominator) {
        ++quotient;
    }
    return static_cast<std::uint32_t>(quotient);
}

std::uint32_t MicrosecondsToFraction(std::uint32_t microseconds) {
    return FractionOf(microseconds, 1000000u);
}

NtpTime FromNanoseconds(std::uint64_t nanoseconds, std::uint32_t epochOffset) {
    return NtpTime(static_cast<std::uint32_t>(nanoseconds / kNanosecondsPerSecond + epochOffset),
                   FractionOf(nanoseconds % kNanosecondsPerSecond, kNanosecondsPerSecond));
}

void SplitNow(std::uint32_t& nowHigh, std::uint32_t& nowLow, std::uint32_t& rateHigh,
              std::uint32_t& rateLow) {
    const std::uint64_t now = NowNanoseconds();
    nowHigh = static_cast<std::uint32_t>(now >> 32);
    nowLow = static_cast<std::uint32_t>(now);
    rateHigh = static_cast<std::uint32_t>(kNanosecondsPerSecond >> 32);
    rateLow = static_cast<std::uint32_t>(kNanosecondsPerSecond);
}

}  // namespace

std::uint32_t NtpTime::getTime() const {
    return seconds >= kEpochOffset ? seconds - kEpochOffset : seconds;
}

NtpTime NtpTime::FromTimeT(std::int64_t secondsSince1970) {
    return NtpTime(static_cast<std::uint32_t>(secondsSince1970 + kEpochOffset), 0);
}

std::uint32_t NtpTime::Microseconds() const {
    return FractionIn(fraction, 1000000u);
}

std::uint32_t NtpTime::Nanoseconds() const {
    return FractionIn(fraction, 1000000000u);
}

void NtpTime::SetTimeMicroseconds(std::uint32_t wholeSeconds, std::uint32_t microseconds) {
    seconds = wholeSeconds + microseconds / 1000000u;
    // Exactly 1,000,000 stays: its fraction 2^32 wraps to 0 while the whole
    // second was added above.
    if (microseconds > 1000000u) {
        microseconds %= 1000000u;
    }
    fraction = MicrosecondsToFraction(microseconds);
}

void NtpTime::SetTimeSeconds(double value) {
    constexpr double kTwoTo32 = 4294967296.0;
    if (!std::isfinite(value)) {
        seconds = 0;
        fraction = 0;
        return;
    }
    const double whole = std::floor(value);
    // Two's complement of the floor, without an out-of-range conversion.
    double wrapped = std::fmod(whole, kTwoTo32);
    if (wrapped < 0) {
        wrapped += kTwoTo32;
    }
    seconds = static_cast<std::uint32_t>(wrapped);
    const double rest = value - whole;
    if (rest < 1e-9) {
        fraction = 0;
    } else if (rest > 0.999999999) {
        fraction = 0xFFFFFFFFu;
    } else {
        fraction = static_cast<std::uint32_t>(rest * kTwoTo32);
    }
}

double NtpTime::TotalSeconds() const {
    return static_cast<double>(static_cast<std::int32_t>(seconds)) +
           static_cast<double>(fraction) / 4294967296.0;
}

NtpTime NtpTime::SystemNow() {
    NtpTime now;
    now.SetSystemTime();
    return now;
}

void NtpTime::SetSystemTime() {
    *this = FromNanoseconds(NowNanoseconds(), kEpochOffset);
}

NtpTime NtpTime::HighResolutionNow() {
    NtpTime now;
    now.SetHighResolutionTime();
    return now;
}

void NtpTime::SetHighResolutionTime() {
    *this = FromNanoseconds(NowNanoseconds(), 0);
}

void NtpTime::GetSystemTime(std::uint32_t& nowHigh, std::uint32_t& nowLow, std::uint32_t& rateHigh,
                            std::uint32_t& rateLow) {
    SplitNow(nowHigh, nowLow, rateHigh, rateLow);
}

void NtpTime::GetHighResolutionTime(std::uint32_t& nowHigh, std::uint32_t& nowLow,
                                    std::uint32_t& rateHigh, std::uint32_t& rateLow) {
    SplitNow(nowHigh, nowLow, rateHigh, rateLow);
}

void NtpTime::set_time(std::chrono::nanoseconds monotonicTime) {
    static const std::int64_t offset = [] {
        const NtpTime now = SystemNow();
        return static_cast<std::int64_t>(now.seconds) *
                   static_cast<std::int64_t>(kNanosecondsPerSecond) +
               now.Nanoseconds() - MonotonicNow().count();
    }();
    const std::int64_t nanoseconds = monotonicTime.count() + offset;
    seconds = static_cast<std::uint32_t>(nanoseconds / 1000000000);
    fraction = MicrosecondsToFraction(static_cast<std::uint32_t>((nanoseconds / 1000) % 1000000));
}

void NtpTime::AddTicks(std::int32_t ticks, std::uint32_t rate) {
    if (rate == 0) {
        return;
    }
    const std::uint32_t magnitude =
        ticks < 0 ? 0u - static_cast<std::uint32_t>(ticks) : static_cast<std::uint32_t>(ticks);
    const std::uint32_t whole = magnitude / rate;
    const std::uint32_t rest = magnitude - whole * rate;
    const std::uint64_t delta = (static_cast<std::uint64_t>(whole) << 32) + FractionOf(rest, rate);
    SetRaw(ticks >= 0 ? Raw() + delta : Raw() - delta);
}

std::uint32_t NtpTime::GetTicks(std::uint32_t rate) const {
    return seconds * rate + FractionIn(fraction, rate);
}

std::string NtpTime::string() const {
    const time_t since1970 = static_cast<time_t>(seconds);
    struct tm local {};
    ::localtime_r(&since1970, &local);
    const int milliseconds = static_cast<int>((static_cast<std::uint64_t>(fraction) * 1000) >> 32);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, milliseconds);
    return text;
}

NtpTime& NtpTime::operator+=(const NtpTime& other) {
    SetRaw(Raw() + other.Raw());
    return *this;
}

NtpTime& NtpTime::operator-=(const NtpTime& other) {
    SetRaw(Raw() - other.Raw());
    return *this;
}

}  // namespace zor::base
