#pragma once

#include <chrono>
#include <cstdint>

namespace zor::medialib {

class Packet;
class Frame;

// Per-source estimates of interarrival jitter and buffering delay. Not
// locked: the receive source's thread calls it.
class jitter_algorithm {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~jitter_algorithm() = default;

    virtual std::chrono::nanoseconds get_average_delay() const = 0;
    virtual std::chrono::nanoseconds get_average_jitter() const = 0;
    // One received packet; `first` and `second` are the caller's references
    // (the deviation is (arrival - first) + (second - nominal time)).
    virtual void estimate_jitter(const Packet& packet, time_point first, time_point second) = 0;
    // The packets of a frame taken out of the jitter queue, against its
    // scheduled playout time.
    virtual void on_processed_frame(const Frame& frame) = 0;
    // Loads the initial delay and jitter.
    virtual void reset() = 0;
};

// Exponential smoothing in integer nanoseconds: jitter with gain 1/16 within
// [1 ms, 1 s], delay with gain 1/10 within [0, 1 s]. Both averages are 0
// until the first reset().
class base_jitter_algorithm : public jitter_algorithm {
public:
    base_jitter_algorithm();
    base_jitter_algorithm(std::chrono::nanoseconds initialDelay,
                          std::chrono::nanoseconds initialJitter);
    ~base_jitter_algorithm() override;

    std::chrono::nanoseconds get_average_delay() const override { return average_delay; }
    std::chrono::nanoseconds get_average_jitter() const override { return average_jitter; }
    void estimate_jitter(const Packet& packet, time_point first, time_point second) override;
    void on_processed_frame(const Frame& frame) override;
    void reset() override;

private:
    std::int32_t jitter_gain_numerator = 1;
    std::int32_t jitter_gain_denominator = 16;
    std::chrono::nanoseconds min_jitter{1000000};
    std::chrono::nanoseconds max_jitter{1000000000};
    std::chrono::nanoseconds average_jitter{0};
    std::int32_t delay_gain_numerator = 1;
    std::int32_t delay_gain_denominator = 10;
    std::chrono::nanoseconds min_delay{0};
    std::chrono::nanoseconds max_delay{1000000000};
    std::chrono::nanoseconds average_delay{0};
    std::chrono::nanoseconds initial_delay;
    std::chrono::nanoseconds initial_jitter;
};

}  // namespace zor::medialib
