/*
 * Tests a ring buffer of audio frames that keeps a clock next to its data. Most tests write
 * numbered frames and read them back, so a lost, repeated or reordered frame shows in the values,
 * while the reported times show whether the clock followed the same frames. A fill, a refusal or
 * an overwrite is judged by the counts and times the buffer reports afterwards. The last test
 * compares the text of the trace lines with the same arithmetic worked out by hand.
 */
#include "zor/medialib/AudioCircularBuffer.h"

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "zor/medialib/MediaUtils.h"

namespace zor::medialib {
namespace {

constexpr std::int64_t kT = 5'000'000'000;  // an arbitrary steady-clock time

// The slot that holds ticks_per_frame in an audio format is the ring's capacity in frames here, so
// Mono16(16000, 8000) makes a ring of half a second with 2 bytes a frame.
AudioMedia Mono16(unsigned rate, unsigned capacity) {
    return AudioMedia(1, rate, capacity, AudioMedia::PCM_S16LE);
}

// Frames numbered from `first` (one 16-bit sample each).
std::vector<std::int16_t> Ramp(std::int16_t first, std::size_t count) {
    std::vector<std::int16_t> v(count);
    for (std::size_t i = 0; i < count; ++i) {
        v[i] = static_cast<std::int16_t>(first + i);
    }
    return v;
}

// The defaulted comparison covers the counts and both times, so a refused call that moved just the
// clock would still fail the test.
struct Snapshot {
    std::uint64_t fill, free;
    std::int64_t start, stop;
    bool operator==(const Snapshot&) const = default;
};
Snapshot Take(const AudioCircularBuffer& b) {
    return {b.available_to_read(), b.available_to_write(), b.start_time(), b.stop_time()};
}

// The frame size is channels times sample size: stereo float gives 2 * 4 = 8 bytes. A format with
// no capacity or no clock rate is refused and leaves capacity and frame size at 0.
TEST(AudioCircularBuffer, InitSizesTheRingFromTheFormat) {
    const struct {
        AudioMedia format;
        bool ok;
        std::uint64_t capacity, frameBytes;
    } cases[] = {
        {AudioMedia(1, 16000, 8000, AudioMedia::PCM_S16LE), true, 8000, 2},
        {AudioMedia(2, 48000, 8000, AudioMedia::FLOAT32), true, 8000, 8},
        {AudioMedia(2, 48000, 24000, AudioMedia::PCM_S16LE), true, 24000, 4},
        {AudioMedia(1, 16000, 0, AudioMedia::PCM_S16LE), false, 0, 0},
        {AudioMedia(1, 0, 8000, AudioMedia::PCM_S16LE), false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        AudioCircularBuffer b("medialib.test.CircularBuffer");
        EXPECT_EQ(b.init(c.format), c.ok);
        EXPECT_EQ(b.capacity(), c.capacity);
        EXPECT_EQ(b.frame_bytes(), c.frameBytes);
        EXPECT_EQ(b.available_to_read(), 0u);
        EXPECT_EQ(b.available_to_write(), c.capacity);
    }
}

TEST(AudioCircularBuffer, RefusedWritesAndReadsChangeNothing) {
    AudioCircularBuffer b("medialib.test.CircularBuffer");
    const auto data = Ramp(1, 20);
    // A value that no successful read here would report. It must still be -1 after the three
    // refused reads, which proves that a failing read leaves the caller's time alone.
    std::int64_t t = -1;
    std::vector<std::int16_t> out(20);
    // No storage yet.
    EXPECT_FALSE(b.write(data.data(), 1, kT, true));
    EXPECT_FALSE(b.read(out.data(), 1, t));

    ASSERT_TRUE(b.init(Mono16(16000, 10)));
    ASSERT_TRUE(b.write(data.data(), 6, kT, false));
    // With 6 of 10 frames stored, 4 are free. That makes 5 frames one too many without
    // overwriting, and 11 too many in either mode.
    const Snapshot before = Take(b);
    const struct {
        const void* data;
        std::size_t frames;
        bool overwrite;
    } refused[] = {
        {data.data(), 0, true},   // nothing to write
        {nullptr, 3, true},       // no data
        {data.data(), 5, false},  // 4 free
        {data.data(), 11, true},  // over the capacity even when overwriting
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.frames);
        EXPECT_FALSE(b.write(r.data, r.frames, kT + 1, r.overwrite));
        EXPECT_EQ(Take(b), before);
    }
    EXPECT_FALSE(b.read(out.data(), 7, t));  // only 6 stored
    EXPECT_FALSE(b.read(out.data(), 0, t));
    EXPECT_EQ(t, -1);
    EXPECT_EQ(Take(b), before);
    // Asking for exactly what is stored succeeds, and the ramp shows that the refused calls did
    // not touch the data either.
    ASSERT_TRUE(b.read(out.data(), 6, t));
    EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 6), Ramp(1, 6));
}

TEST(AudioCircularBuffer, ReadsReportTheTimeOfTheirFirstFrame) {
    AudioCircularBuffer b("medialib.test.CircularBuffer");
    ASSERT_TRUE(b.init(Mono16(16000, 8000)));
    const auto data = Ramp(0, 480);
    ASSERT_TRUE(b.write(data.data(), 320, kT, false));
    // A non-empty buffer keeps its own clock: this timestamp is 7 ms late.
    ASSERT_TRUE(b.write(data.data() + 320, 160, kT + 27'000'000, false));
    // The clock counts frames from the first write: 320 + 160 frames at 16 kHz last 30 ms, so the
    // stop time is kT + 30 ms whatever the second timestamp said.
    EXPECT_EQ(b.start_time(), kT);
    EXPECT_EQ(b.stop_time(), kT + 30'000'000);
    std::vector<std::int16_t> out(160);
    // Each read takes 160 frames, or 10 ms. The third one returns frames of the second write, yet
    // reports kT + 20 ms and not the 27 ms that write was stamped with.
    for (int i = 0; i < 3; ++i) {
        std::int64_t t = 0;
        ASSERT_TRUE(b.read(out.data(), 160, t));
        EXPECT_EQ(t, kT + i * 10'000'000);
        EXPECT_EQ(out, Ramp(static_cast<std::int16_t>(160 * i), 160));
    }
    // Empty again: the next write sets the clock afresh.
    ASSERT_TRUE(b.write(data.data(), 160, kT + 1'000'000'000, false));
    EXPECT_EQ(b.start_time(), kT + 1'000'000'000);
    EXPECT_EQ(b.stop_time(), kT + 1'010'000'000);
}

TEST(AudioCircularBuffer, OverwriteDropsTheOldestFramesAndMovesTheStartTime) {
    AudioCircularBuffer b("medialib.test.CircularBuffer");
    ASSERT_TRUE(b.init(Mono16(8000, 8)));  // one frame lasts 125 us
    const auto first = Ramp(100, 8);
    const auto second = Ramp(200, 8);
    ASSERT_TRUE(b.write(first.data(), 8, kT, false));
    EXPECT_FALSE(b.write(second.data(), 8, kT, false));  // full
    ASSERT_TRUE(b.write(second.data(), 8, kT, true));    // replaces everything
    // Eight dropped frames of 125 us move the start by 1 ms. The timestamp passed with the
    // overwriting write was kT again and has no effect, since the buffer was not empty.
    EXPECT_EQ(b.start_time(), kT + 1'000'000);
    EXPECT_EQ(b.stop_time(), kT + 2'000'000);
    std::vector<std::int16_t> out(8);
    std::int64_t t = 0;
    ASSERT_TRUE(b.read(out.data(), 8, t));
    EXPECT_EQ(out, second);
    EXPECT_EQ(t, kT + 1'000'000);
}

// A write across the end of the storage lands in two pieces and reads back
// in order; checked against a plain queue over many random steps.
TEST(AudioCircularBuffer, KeepsFramesAndTimesLikeAQueue) {
    constexpr unsigned kRate = 48000;
    // Small against 3000 steps of up to 37 frames, so the read and write positions wrap many times
    // and at many different offsets.
    constexpr std::size_t kCapacity = 37;
    AudioCircularBuffer b("medialib.test.CircularBuffer");
    ASSERT_TRUE(b.init(AudioMedia(2, kRate, kCapacity, AudioMedia::FLOAT32)));
    // The fixed seed gives the same steps on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::deque<std::pair<float, float>> model;
    std::int64_t modelStart = 0;  // time of the model's first frame, in frames
    float next = 0;
    // Turns a count of frames into nanoseconds, truncated: 3 frames at 48 kHz give 62,500.
    const auto ns = [](std::int64_t frames) {
        return static_cast<std::int64_t>(frames * 1'000'000'000.0 / kRate);
    };
    for (int step = 0; step < 3000; ++step) {
        // Between 1 and 37, so neither an empty nor an oversized request occurs here. A refusal
        // can then come only from too little room or too few frames.
        const std::size_t n = 1 + random() % kCapacity;
        if (random() % 2 == 0) {
            const bool overwrite = random() % 3 == 0;
            std::vector<float> in(2 * n);
            for (std::size_t i = 0; i < n; ++i) {
                // The two channels carry opposite signs, which exposes a shift by one sample. The
                // numbers stay below 3000 * 37 = 111,000, which a float holds exactly, so they can
                // be compared for equality.
                in[2 * i] = next;
                in[2 * i + 1] = -next;
                next += 1;
            }
            const bool fits = overwrite || model.size() + n <= kCapacity;
            ASSERT_EQ(b.write(in.data(), n, 0, overwrite), fits);
            if (!fits) {
                continue;
            }
            // Writes here carry timestamp 0, and a write into an empty buffer restarts the clock
            // at its timestamp.
            if (model.empty()) {
                modelStart = 0;
            }
            for (std::size_t i = 0; i < n; ++i) {
                model.emplace_back(in[2 * i], in[2 * i + 1]);
            }
            // The model takes in the whole write and then drops from the front. With 30 frames
            // stored and 20 written, 13 go and the start moves on by 13 frames.
            while (model.size() > kCapacity) {
                model.pop_front();
                ++modelStart;
            }
        } else {
            std::vector<float> out(2 * n);
            std::int64_t t = -1;
            const bool enough = model.size() >= n;
            ASSERT_EQ(b.read(out.data(), n, t), enough);
            if (!enough) {
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(out[2 * i], model.front().first);
                ASSERT_EQ(out[2 * i + 1], model.front().second);
                model.pop_front();
            }
            // Each step adds a truncated duration, so allow one ns per step.
            EXPECT_NEAR(static_cast<double>(t), static_cast<double>(ns(modelStart)), 3000);
            // Advanced after the comparison, because the time a read reports belongs to the first
            // frame it returned.
            modelStart += static_cast<std::int64_t>(n);
        }
        ASSERT_EQ(b.available_to_read(), model.size());
        ASSERT_EQ(b.available_to_write(), kCapacity - model.size());
    }
}

TEST(AudioCircularBuffer, ResetEmptiesAndReleaseLetsGo) {
    AudioCircularBuffer b("medialib.test.CircularBuffer");
    ASSERT_TRUE(b.init(Mono16(16000, 100)));
    const auto data = Ramp(0, 50);
    ASSERT_TRUE(b.write(data.data(), 50, kT, false));
    b.reset();
    // After a reset the storage stays, with all 100 frames free and both times back at 0.
    EXPECT_EQ(Take(b), (Snapshot{0, 100, 0, 0}));
    EXPECT_EQ(b.capacity(), 100u);
    ASSERT_TRUE(b.write(data.data(), 50, kT, false));
    b.release();
    // Release also gives up the capacity and the format, so even an overwriting write of one frame
    // is refused until the next init.
    EXPECT_EQ(Take(b), (Snapshot{0, 0, 0, 0}));
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.format().clock_rate, 0u);
    EXPECT_FALSE(b.write(data.data(), 1, kT, true));
    // Usable again after a new init.
    ASSERT_TRUE(b.init(Mono16(16000, 100)));
    EXPECT_TRUE(b.write(data.data(), 50, kT, false));
}

}  // namespace
}  // namespace zor::medialib

namespace zor::medialib {
namespace {

// Formats a time with the library's own function, so the expected lines do not depend on how a
// timestamp is printed.
std::string At(std::int64_t ns) {
    return print_timestamp(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

TEST(AudioCircularBuffer, TraceLinesShowCountsPositionsAndTimes) {
    zor::net::test::LogCapture log("medialib.test.TracedBuffer");
    AudioCircularBuffer b("medialib.test.TracedBuffer");
    ASSERT_TRUE(b.init(Mono16(8000, 8)));  // one frame lasts 125 us
    const auto data = Ramp(0, 8);
    log.Clear();
    ASSERT_TRUE(b.write(data.data(), 6, kT, false));
    ASSERT_TRUE(b.write(data.data(), 6, kT + 5'000'000, true));  // 5 ms gap, 4 overwritten
    // Six frames last 750 us, so the second write, stamped 5 ms, finds a gap of 4.25 ms. Of 6 + 6
    // frames 8 fit: the 4 oldest go and the start moves by 4 * 125 = 500 us. The stop position
    // wraps to 12 - 8 = 4, and the full ring ends 1 ms after its start, at 1.5 ms.
    const std::vector<std::string> expected = {
        "write(6, " + At(kT) + ", 0)",
        "write begin: start     0 = " + At(0) + " stop     0 = " + At(0) +
            ", available to read     0 write     8",
        "write   end: start     0 = " + At(kT) + " stop     6 = " + At(kT + 750'000) +
            ", available to read     6 write     2",
        "write(6, " + At(kT + 5'000'000) + ", 1)",
        "write begin: start     0 = " + At(kT) + " stop     6 = " + At(kT + 750'000) +
            ", available to read     6 write     2",
        "write: gap between stop time and timestamp: " +
            print_duration(std::chrono::nanoseconds(4'250'000)),
        "4 frames will be overwritten",
        "write   end: start     4 = " + At(kT + 500'000) + " stop     4 = " + At(kT + 1'500'000) +
            ", available to read     8 write     0",
    };
    EXPECT_EQ(log.Messages(), expected);
    log.Clear();
    std::vector<std::int16_t> out(8);
    std::int64_t t = 0;
    // Frees two places, so the next write of one frame overwrites nothing. Reading moves the start
    // but leaves the stop time at kT + 1.5 ms, which is what the timestamp kT is measured against.
    ASSERT_TRUE(b.read(out.data(), 2, t));
    ASSERT_TRUE(b.write(data.data(), 1, kT, false));  // 1.5 ms before the stop time
    EXPECT_EQ(log.Count("read(2)"), 1u);
    EXPECT_EQ(log.Count("write: overlap between timestamp and stop time: -" +
                        print_duration(std::chrono::nanoseconds(1'500'000))),
              1u);
}

}  // namespace
}  // namespace zor::medialib
