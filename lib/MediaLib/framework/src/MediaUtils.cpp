/*
 * Collects helpers for time text, smoothed values, frame rates, JSON histories, macroblock
 * throughput, audio power and YUV 4:2:0 buffers. They are mostly independent of each other.
 * FilterValue and FrameRateHistory keep state between updates and take no lock here, so callers
 * must serialise access to an instance. The two YUV functions form a pair: a block filled by
 * CopyYUV420Block owns its buffer until DisposeYUV420Block releases it.
 */
#include "zor/medialib/MediaUtils.h"

#include "zor/base/Clock.h"
#include "zor/base/json/Value.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/AlignedMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace zor::medialib {

std::string print_duration(std::chrono::nanoseconds d) {
    const std::int64_t ns = d.count();
    const char* sign = "";
    std::uint64_t ms = 0;
    // Negative values shorter than one millisecond print as plain zero, without a sign.
    if (ns < -999999) {
        sign = "-";
        // Magnitude without negating INT64_MIN.
        ms = (0 - static_cast<std::uint64_t>(ns)) / 1000000u;
    } else {
        ms = ns > 0 ? static_cast<std::uint64_t>(ns) / 1000000u : 0;
    }
    char text[48];
    std::snprintf(text, sizeof(text), "%s%02u:%02u:%02u.%03u", sign,
                  static_cast<unsigned>(ms / 3600000u % 24u),
                  static_cast<unsigned>(ms / 60000u % 60u), static_cast<unsigned>(ms / 1000u % 60u),
                  static_cast<unsigned>(ms % 1000u));
    return text;
}

std::string print_timestamp(std::chrono::steady_clock::time_point t) {
    return print_duration(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()));
}

// Local time as month-day-year--hourminute. Two calls within the same minute give the same text,
// so it is not a unique key.
std::string GetTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[48];
    std::snprintf(text, sizeof(text), "%02u-%02u-%04u--%02u%02u",
                  static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                  static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_hour),
                  static_cast<unsigned>(local.tm_min));
    return text;
}

void FilterValue::Value(std::uint32_t x) {
    current = std::min(std::max(x, minimum), maximum);
}

// Moves current towards x by the fraction gain / 2^32, rounded to nearest. With gain 0x40000000,
// current 100 and x 200, the step is 25 and current becomes 125, if the maximum allows it.
void FilterValue::Update(std::uint32_t x) {
    const std::uint64_t c = current;
    if (x < c) {
        const std::uint64_t step = (std::uint64_t{gain} * (c - x) + (1ull << 31)) >> 32;
        // step > c is tested first because c - step is unsigned and would wrap.
        current = (step > c || c - step < minimum) ? minimum : static_cast<std::uint32_t>(c - step);
    } else {
        const std::uint64_t step = (std::uint64_t{gain} * (x - c) + (1ull << 31)) >> 32;
        const std::uint64_t next = c + step;
        current = next > maximum ? maximum : static_cast<std::uint32_t>(next);
    }
}

// Keeps the latest timestamps in a ring. While it fills, next_slot stays 0; once it is full,
// next_slot names the oldest entry after each overwrite. Either way samples[next_slot] is the
// start of the measured span.
void FrameRateHistory::update() {
    const std::int64_t t = zor::base::MonotonicNow().count();
    if (samples.size() < capacity) {
        samples.push_back(t);
    } else if (!samples.empty()) {
        samples[next_slot] = t;
        next_slot = next_slot + 1 >= samples.size() ? 0 : next_slot + 1;
    }
    if (samples.size() <= 1) {
        return;
    }
    const std::int64_t oldest = samples[next_slot];
    // Equal stamps would lead to a division by zero below.
    if (t == oldest) {
        return;
    }
    const std::uint64_t span = static_cast<std::uint64_t>(t - oldest);
    // The rate is in hundredths of a frame per second, given nanosecond stamps: 31 samples
    // spanning one second hold 30 intervals and yield 3000.
    rate = static_cast<std::uint32_t>((samples.size() - 1) * 100000000000ull / span);
    total += rate;
    ++count;
    average_rate = static_cast<std::uint32_t>(total / count);
    // The average starts afresh after 1025 rates; average_rate keeps its last value until the next
    // one arrives.
    if (count > 1024) {
        total = 0;
        count = 0;
    }
}

void FrameRateHistory::Clear() {
    samples.clear();
    next_slot = 0;
    total = 0;
    count = 0;
    rate = 0;
    average_rate = 0;
}

// Unlike Clear, leaves rate and average_rate readable until new samples replace them.
void FrameRateHistory::ClearHistory() {
    samples.clear();
    next_slot = 0;
    count = 0;
    total = 0;
}

// Merges one snapshot into a tree of the same shape whose leaves are arrays. Merging {"a":{"b":1}}
// and then {"a":{"b":2}} gives {"a":{"b":[1,2]}}. A target entry of the wrong kind is replaced by
// an empty container first.
void AppendToHistory(zor::base::json::Object target, zor::base::json::Object source) {
    namespace json = zor::base::json;
    const std::size_t n = source.getSize();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = source.getName(i);
        const json::Value value = source.get(name);
        if (value.isObject()) {
            if (!target.contains(name) || !target.get(name).isObject()) {
                target.put(name, json::Object(), "");
            }
            AppendToHistory(target.get(name).asObject(), value.asObject());
        } else {
            if (!target.contains(name) || !target.get(name).isArray()) {
                target.put(name, json::Array(), "");
            }
            // The deep copy keeps the history independent of later changes to the source.
            target.get(name).asArray().add(value.deepCopy());
        }
    }
}

bool CalculateMBPS(const std::shared_ptr<Profiler>& profiler, unsigned job,
                   const zor::mediadescription::VideoResolution& resolution, unsigned& mbps) {
    if (!profiler || !profiler->IsEnabled()) {
        return false;
    }
    // A copy taken under the profiler's lock: the job may be running.
    const std::optional<Profiler::Job> record = profiler->GetJob(job);
    // Continues only when the low seven bits of the count are all set, as at 127 or 255, so a call
    // at another count leaves mbps alone.
    if (!record || (record->count & 0x7f) != 0x7f || record->history.empty()) {
        return false;
    }
    double shortest = std::numeric_limits<double>::infinity();
    for (const zor::base::NtpTime& d : record->history) {
        shortest = std::min(shortest, d.TotalSeconds());
    }
    if (!(shortest > 0.0)) {
        return false;
    }
    // Partial macroblocks count as whole ones: 1920x1080 gives 120 * 68 = 8160.
    const double blocks = static_cast<double>((resolution.width + 15) / 16) *
                          static_cast<double>((resolution.height + 15) / 16);
    const double x = blocks / shortest;
    const double previous = mbps != 0 ? static_cast<double>(mbps) : x;
    // Takes one tenth of the new value and nine tenths of the old; an mbps of 0 means no earlier
    // value, so the first result is used as it is.
    const double next = x * 0.09999999999999998 + 0.9 * previous;
    // Converting a double beyond the unsigned range is undefined, hence the cap.
    mbps = next >= 4294967295.0 ? 0xffffffffu : static_cast<unsigned>(next);
    return true;
}

// Returns the mean square, without a root or a decibel scale: samples 3 and -4 give 25 / 2 = 12.5.
// The 64-bit sum cannot overflow for an int count.
float GetPowerLevel(const short* samples, int count) {
    if (count <= 0 || samples == nullptr) {
        return 0.0f;
    }
    std::int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += static_cast<std::int64_t>(samples[i]) * samples[i];
    }
    return static_cast<float>(sum) / static_cast<float>(count);
}

// Copies into one new buffer with the planes in the order Y, V, U. On failure dst is untouched; on
// success its old pointers are overwritten without being freed, so dispose of a filled block
// first.
bool CopyYUV420Block(YUV420Block& dst, const YUV420Block& src) {
    const std::uint64_t h = src.height;
    const std::uint64_t vOffset = h * src.y_pitch;
    // For height 480, y_pitch 640 and chroma pitches of 320, V starts at 307200, U at 384000, and
    // the end is 460800.
    const std::uint64_t uOffset = vOffset + h / 2 * src.v_pitch;
    const std::uint64_t end = uOffset + h / 2 * src.u_pitch;
    // The planes must fit the buffer and each row its pitch.
    if (end > src.length || src.width > src.y_pitch || src.width / 2 > src.v_pitch ||
        src.width / 2 > src.u_pitch) {
        return false;
    }
    std::uint8_t* buffer = zor::platform::AlignedMalloc(src.length);
    if (buffer == nullptr) {
        return false;
    }
    dst.time = src.time;
    dst.width = src.width;
    dst.height = src.height;
    dst.y_pitch = src.y_pitch;
    dst.u_pitch = src.u_pitch;
    dst.v_pitch = src.v_pitch;
    dst.data = buffer;
    dst.y = buffer;
    dst.v = buffer + vOffset;
    dst.u = buffer + uOffset;
    const auto copyPlane = [](const std::uint8_t* from, std::uint8_t* to, std::uint32_t pitch,
                              std::uint32_t width, std::uint64_t rows) {
        if (from == nullptr) {
            return;
        }
        for (std::uint64_t r = 0; r < rows; ++r) {
            // Copies the visible width alone; the padding up to the pitch is not copied.
            std::memcpy(to + r * pitch, from + r * pitch, width);
        }
    };
    copyPlane(src.y, dst.y, src.y_pitch, src.width, h);
    copyPlane(src.v, dst.v, src.v_pitch, src.width / 2, h / 2);
    copyPlane(src.u, dst.u, src.u_pitch, src.width / 2, h / 2);
    return true;
}

void DisposeYUV420Block(YUV420Block& block) {
    if (block.y != nullptr) {
        // y has to point at the start of the allocation, as CopyYUV420Block sets it. Clearing the
        // pointers afterwards makes a second call harmless.
        zor::platform::AlignedFree(block.y);
    }
    block.data = nullptr;
    block.y = nullptr;
    block.u = nullptr;
    block.v = nullptr;
}

}  // namespace zor::medialib
