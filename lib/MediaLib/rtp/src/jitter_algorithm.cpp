#include "zor/medialib/jitter_algorithm.h"

#include <algorithm>

#include "zor/medialib/Frame.h"
#include "zor/medialib/Packet.h"

namespace zor::medialib {

namespace {

using std::chrono::nanoseconds;

// average + (sample - average) * num / den, the product first, truncating
// toward zero (signed 64-bit).
nanoseconds Smooth(nanoseconds average, nanoseconds sample, std::int32_t num, std::int32_t den) {
    return average + (sample - average) * num / den;
}

}  // namespace

base_jitter_algorithm::base_jitter_algorithm()
    : base_jitter_algorithm(std::chrono::milliseconds(40), std::chrono::milliseconds(10)) {}

base_jitter_algorithm::base_jitter_algorithm(nanoseconds initialDelay, nanoseconds initialJitter)
    : initial_delay(initialDelay), initial_jitter(initialJitter) {}

base_jitter_algorithm::~base_jitter_algorithm() = default;

void base_jitter_algorithm::reset() {
    average_delay = initial_delay;
    average_jitter = initial_jitter;
}

void base_jitter_algorithm::estimate_jitter(const Packet& packet, time_point first,
                                            time_point second) {
    const time_point nominal{nanoseconds(packet.media_time)};
    const nanoseconds deviation = (packet.arrival_time - first) + (second - nominal);
    const nanoseconds smoothed = Smooth(average_jitter, std::chrono::abs(deviation),
                                        jitter_gain_numerator, jitter_gain_denominator);
    average_jitter = std::clamp(smoothed, min_jitter, max_jitter);
}

void base_jitter_algorithm::on_processed_frame(const Frame& frame) {
    for (const Packet* p = frame.first_packet.get(); p != nullptr;
         p = p == frame.last_packet.get() ? nullptr : p->next.get()) {
        const nanoseconds waited = std::max(frame.time - p->arrival_time, nanoseconds::zero());
        const nanoseconds smoothed =
            Smooth(average_delay, waited, delay_gain_numerator, delay_gain_denominator);
        average_delay = std::clamp(smoothed, min_delay, max_delay);
    }
}

}  // namespace zor::medialib
