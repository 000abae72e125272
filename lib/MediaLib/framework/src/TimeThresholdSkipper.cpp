#include "zor/medialib/TimeThresholdSkipper.h"

#include <cstdint>

#include "zor/net/EngineClock.h"

namespace zor::medialib {

namespace {

std::int64_t Nanoseconds(const zor::base::NtpTime& t) {
    return static_cast<std::int64_t>(t.seconds) * 1000000000 + t.Nanoseconds();
}

}  // namespace

TimeThresholdSkipper::TimeThresholdSkipper()
    : category(zor::log::Category::GetInstance("medialib.thresholdskipper")) {
    threshold.SetTimeMicroseconds(0, 30000);
}

TimeThresholdSkipper::~TimeThresholdSkipper() = default;

Error TimeThresholdSkipper::OnStart(IMediaPin*) {
    frames_to_skip = 0;
    return out_pin.OnStart();
}

Error TimeThresholdSkipper::OnFrame(IPutBufferPin*, mem_block* block) {
    if (!enabled) {
        return out_pin.OnFrame(block);
    }
    // The engine clock, so that a simulated clock can stand for a slow chain.
    const auto before = zor::net::EngineClock::now();
    const Error result = out_pin.OnFrame(block);
    const std::int64_t took = (zor::net::EngineClock::now() - before).count();

    if (frames_to_skip > 0) {
        --frames_to_skip;
    } else if (const std::int64_t limit = Nanoseconds(threshold); limit > 0) {
        const std::int64_t n = took / limit;
        frames_to_skip = n >= 6 ? 5 : static_cast<std::uint32_t>(n);
        if (n > 0 && category.IsEnabledFor(zor::log::Priority::Debug)) {
            category.Debug("This current frame took too long.  Skipping the next %u frames",
                           frames_to_skip);
        }
    }
    if ((result == Error::Success || result == Error::NotPassedOn) && frames_to_skip > 0) {
        return Error::SkipFrames;
    }
    return result;
}

}  // namespace zor::medialib
