#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class YUV420Block;

namespace zor::base::json {
class Object;
}  // namespace zor::base::json

namespace zor::mediadescription {
struct VideoResolution;
}  // namespace zor::mediadescription

namespace zor::medialib {

class Profiler;

// "[-]HH:MM:SS.mmm"; milliseconds truncated toward zero, hours modulo 24. The
// sign shows only from one whole millisecond below zero.
std::string print_duration(std::chrono::nanoseconds d);
// print_duration of the distance from the steady clock's epoch.
std::string print_timestamp(std::chrono::steady_clock::time_point t);
// The local time now as "MM-DD-YYYY--HHMM", for file names.
std::string GetTimestamp();

// A value smoothed toward its inputs with the coefficient gain / 2^32 and
// kept within [minimum, maximum].
struct FilterValue {
    FilterValue(std::uint32_t gain_, std::uint32_t minimum_, std::uint32_t maximum_,
                std::uint32_t current_)
        : gain(gain_), minimum(minimum_), maximum(maximum_), current(current_) {}

    // Sets the value, limited to [minimum, maximum].
    void Value(std::uint32_t x);
    // Moves the value one smoothing step toward x.
    void Update(std::uint32_t x);

    std::uint32_t gain;
    std::uint32_t minimum;
    std::uint32_t maximum;
    std::uint32_t current;
};

// Frame rate over the last `capacity` frame times of the process clock.
struct FrameRateHistory {
    explicit FrameRateHistory(std::uint32_t capacity_) : capacity(capacity_) {}

    // Records one frame now and measures the rate over the window.
    void update();
    void Clear();
    // Forgets the window and the average's sum, keeping the last rates.
    void ClearHistory();

    std::vector<std::int64_t> samples;  // ns of the process clock
    std::uint32_t capacity;
    std::uint32_t next_slot = 0;  // once full: the oldest sample, overwritten next
    std::uint64_t total = 0;
    std::uint64_t count = 0;
    std::uint32_t rate = 0;  // frames per second x 100
    std::uint32_t average_rate = 0;
};

// Merges `source` into `target`: objects recursively, every other value
// appended (deep copy) to an array of the same name, so repeated merges of
// one snapshot shape give each leaf the array of its successive values.
void AppendToHistory(zor::base::json::Object target, zor::base::json::Object source);

// Every 128th completed run of `job`: smooths into `mbps` the 16x16
// macroblocks per second that the fastest recorded run would process at
// `resolution`. True when `mbps` was updated.
bool CalculateMBPS(const std::shared_ptr<Profiler>& profiler, unsigned job,
                   const zor::mediadescription::VideoResolution& resolution, unsigned& mbps);

// Mean of the squared samples; 0 for no samples.
float GetPowerLevel(const short* samples, int count);

// Makes `dst` an aligned copy of `src` in one buffer of src.length bytes,
// planes Y, V, U in that order at src's pitches. False (nothing copied)
// when the buffer cannot be had or the planes do not fit in src.length.
bool CopyYUV420Block(YUV420Block& dst, const YUV420Block& src);
// Frees the buffer of a CopyYUV420Block copy and clears its pointers.
void DisposeYUV420Block(YUV420Block& block);

}  // namespace zor::medialib
