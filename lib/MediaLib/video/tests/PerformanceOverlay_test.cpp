// Performance overlay: statistics of profiler jobs drawn over pictures while
// a marker file in the runtime folder is fresh, all on the test clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/base/NtpTime.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/PerformanceOverlay.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Tests set run lengths and marker ages by moving the simulated clock, so the figures are exact
// and nothing has to sleep.
class OverlayTest : public ::testing::Test {
protected:
    // Records one run of `duration` after the profiler's warm-up.
    void Run(unsigned job, std::chrono::nanoseconds duration) {
        profiler->StartJob(job);
        clock.Advance(duration);
        profiler->EndJob(job);
    }
    // Leaves exactly the given durations on record: the profiler keeps none of its first
    // kWarmUpRuns runs, so these are used up with 1 ms runs. They move the shared clock too, which
    // matters to a test that is already measuring time.
    unsigned Job(const std::string& name, const std::vector<std::chrono::nanoseconds>& runs) {
        const unsigned id = profiler->CreateJob(name);
        for (int i = 0; i < Profiler::kWarmUpRuns; ++i) {
            Run(id, 1ms);
        }
        for (auto d : runs) {
            Run(id, d);
        }
        return id;
    }
    // Sets the marker's access time `ago` before the (simulated) wall clock.
    void Touch(const std::string& name, std::chrono::nanoseconds ago) {
        const std::string path = dir.Write(name, "");
        const zor::base::NtpTime wall = zor::base::NtpTime::SystemNow();
        // kEpochOffset takes the NTP seconds to the Unix epoch, and they are widened to 64 bits
        // before the multiplication by a billion. An age of 3 s takes 3,000,000,000 off the sum.
        const std::int64_t ns =
            (static_cast<std::int64_t>(wall.seconds) - zor::base::NtpTime::kEpochOffset) *
                1'000'000'000 +
            wall.Nanoseconds() - ago.count();
        // The first entry is the access time; the second is the modification time, which
        // UTIME_OMIT leaves alone. The file has to exist by now, so it is written first.
        timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {0, UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    zor::base::test::SimulatedClock clock;
    zor::test::TempDir dir;
    std::shared_ptr<Profiler> profiler = std::make_shared<Profiler>();
};

// Whole durations in hundredths of a second: 12 ms prints as 1.20, 1.5 s as
// 150.00; five durations have the third smallest as median.
TEST_F(OverlayTest, StatisticsOfRecordedDurations) {
    Job("five", {10ms, 30ms, 20ms, 50ms, 40ms});
    Job("none", {});
    Job("long", {12ms, 1500ms});
    std::vector<PerformanceOverlay::JobInfo> table;
    PerformanceOverlay::FetchJobInfo(profiler, table);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].name, "five");
    EXPECT_EQ(table[0].durations.size(), 5u);
    // Sorted, the runs are 10, 20, 30, 40 and 50 ms, so the median is 30 and the average 150 / 5 =
    // 30. A duration of 30 ms is held as 0.003, which times 1000 gives 3.00.
    EXPECT_NEAR(table[0].median * 1000, 3.00, 1e-4);
    EXPECT_NEAR(table[0].average * 1000, 3.00, 1e-4);
    EXPECT_NEAR(table[0].minimum * 1000, 1.00, 1e-4);
    EXPECT_NEAR(table[0].maximum * 1000, 5.00, 1e-4);
    // A job with nothing but warm-up runs still has its row in the table, with an average of 0.
    EXPECT_TRUE(table[1].durations.empty());
    EXPECT_EQ(table[1].average, 0);
    EXPECT_NEAR(table[2].minimum * 1000, 1.20, 1e-4);
    EXPECT_NEAR(table[2].maximum * 1000, 150.00, 1e-4);
    // A null profiler leaves the three rows from the earlier fetch in place.
    PerformanceOverlay::FetchJobInfo(nullptr, table);
    EXPECT_EQ(table.size(), 3u);
}

// A picture without row padding, whose sides should be even. The starting values 200, 90 and 160
// differ from the 255, 100 and 128 expected after drawing, so a change shows. The block points
// into the vectors, so the block of a copied Frame would still refer to the original's samples.
struct Frame {
    Frame(std::uint32_t w, std::uint32_t h)
        : y(std::size_t{w} * h, 200), u(std::size_t{w / 2} * (h / 2), 90), v(u.size(), 160) {
        block.width = w;
        block.height = h;
        block.y = y.data();
        block.u = u.data();
        block.v = v.data();
        block.y_pitch = w;
        block.u_pitch = block.v_pitch = w / 2;
    }
    bool Untouched() const {
        return std::all_of(y.begin(), y.end(), [](auto p) { return p == 200; });
    }
    // The constructor sizes v from u, and members are built in this order, so u has to stay before
    // v.
    Bytes y, u, v;
    YUV420Block block;
};

// A 160 x 48 picture has text rows 2 and 1; the first job with durations
// goes to the bottom row, 20 characters of it; row 0 is never written.
TEST_F(OverlayTest, DrawsLinesUpwardFromTheBottom) {
    // "empty" takes no row, so "beta" lands directly above "alpha", and "gamma" would need row 0
    // and is left out. At 8 pixels a character, a line is cut after 160 / 8 = 20 cells.
    Job("alpha", {12ms});
    Job("empty", {});
    Job("beta", {20ms});
    Job("gamma", {30ms});
    std::vector<PerformanceOverlay::JobInfo> table;
    PerformanceOverlay::FetchJobInfo(profiler, table);
    Frame f(160, 48);
    PerformanceOverlay::OverlayInfo(table, &f.block);

    const std::string first = "alpha: avg:  1.20, m";  // 20 cells
    const std::string second = "beta: avg:  2.00, me";
    auto check = [&](const std::string& text, std::uint32_t row) {
        for (std::uint32_t j = 0; j < text.size(); ++j) {
            const auto g = static_cast<unsigned char>(text[j]);
            for (std::uint32_t k = 0; k < 16; ++k) {
                for (int b = 0; b < 8; ++b) {
                    // A glyph takes 16 bytes, one for each pixel row, with the highest bit
                    // leftmost: 'a' is 97, so its glyph begins at byte 97 x 16 = 1552.
                    const bool set = (overlayBoldFont[g * 16 + k] & (0x80 >> b)) != 0;
                    ASSERT_EQ(f.y[(16 * row + k) * 160 + 8 * j + b], set ? 255 : 100)
                        << text << " char " << j;
                }
            }
            // Chroma has half the resolution, so a cell covers 4 x 8 samples; one plane is checked
            // at the cell's first sample, the other at its last.
            EXPECT_EQ(f.u[(8 * row) * 80 + 4 * j], 128);
            EXPECT_EQ(f.v[(8 * row + 7) * 80 + 4 * j + 3], 128);
        }
    };
    check(first, 2);
    check(second, 1);
    for (std::uint32_t i = 0; i < 16 * 160; ++i) {
        ASSERT_EQ(f.y[i], 200) << i;
    }
}

TEST_F(OverlayTest, MarkerFilesSwitchTheTables) {
    PerformanceOverlay overlay;
    overlay.marker_folder = dir.Path();
    struct Sink : filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
        const char* GetFilterName() const override { return "OverlaySink"; }
        Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
        Error OnStart(IMediaPin*) override { return Error::Success; }
        void OnStop(IMediaPin*) override {}
        Error OnFrame(IPutBufferPin*, mem_block*) override {
            ++frames;
            return Error::Success;
        }
        int frames = 0;
    } sink;
    ASSERT_EQ(connect_out_to_in(&overlay, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    auto decoding = std::make_shared<Profiler>();
    {
        // Job records into the fixture's profiler, so the two are swapped while the decoding job
        // is made and then swapped back.
        std::swap(profiler, decoding);
        Job("decode", {40ms});
        std::swap(profiler, decoding);
    }
    Job("encode", {12ms});
    overlay.encoding_profiler = profiler;
    overlay.decoding_profiler = decoding;
    ASSERT_EQ(overlay.OnStart(nullptr), Error::Success);
    Touch("lshift.touch", 0s);

    // Off: nothing drawn even with a fresh marker.
    Frame off(160, 32);
    EXPECT_EQ(overlay.OnFrame(nullptr, &off.block), Error::Success);
    EXPECT_TRUE(off.Untouched());

    overlay.enabled = true;
    // Tables are fetched only once five seconds have passed since the start.
    clock.Advance(5001ms);
    // The first touch is over five seconds old by now, so the marker is set again, this time to an
    // age of 3 s.
    Touch("lshift.touch", 3s);
    Frame shown(160, 32);
    EXPECT_EQ(overlay.OnFrame(nullptr, &shown.block), Error::Success);
    EXPECT_FALSE(shown.Untouched());
    EXPECT_EQ(shown.y[16 * 160 + 8 * 0 + 0], 100);  // 'e' cell, top-left pixel clear

    clock.Advance(3s);  // 6 s after the touch
    Frame stale(160, 32);
    EXPECT_EQ(overlay.OnFrame(nullptr, &stale.block), Error::Success);
    EXPECT_TRUE(stale.Untouched());

    // The decoding table shows while only its marker is fresh.
    Touch("lctrl.touch", 1s);
    Frame decode(160, 32);
    EXPECT_EQ(overlay.OnFrame(nullptr, &decode.block), Error::Success);
    // The same table drawn on an equal frame gives the picture to compare with. It does not go
    // through the filter, so the sink does not count it.
    Frame expected(160, 32);
    std::vector<PerformanceOverlay::JobInfo> table;
    PerformanceOverlay::FetchJobInfo(decoding, table);
    PerformanceOverlay::OverlayInfo(table, &expected.block);
    EXPECT_EQ(decode.y, expected.y);
    // Both fresh: the encoding table wins.
    Touch("lshift.touch", 1s);
    Frame both(160, 32);
    EXPECT_EQ(overlay.OnFrame(nullptr, &both.block), Error::Success);
    EXPECT_NE(both.y, expected.y);
    // Off, shown, stale, decode and both: a picture is passed on whether or not anything was drawn
    // on it.
    EXPECT_EQ(sink.frames, 5);
}

// The codec graph switches the overlay from the application's thread while
// pictures pass on the encoding thread.
TEST_F(OverlayTest, SwitchedOnAndOffWhilePicturesPass) {
    PerformanceOverlay overlay;
    overlay.marker_folder = dir.Path();
    struct Sink : filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
        const char* GetFilterName() const override { return "OverlaySink"; }
        Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
        Error OnStart(IMediaPin*) override { return Error::Success; }
        void OnStop(IMediaPin*) override {}
        Error OnFrame(IPutBufferPin*, mem_block*) override { return Error::Success; }
    } sink;
    ASSERT_EQ(connect_out_to_in(&overlay, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    ASSERT_EQ(overlay.OnStart(nullptr), Error::Success);
    std::atomic<bool> done{false};
    // The thread uses overlay and done by reference, so it must be joined before they go out of
    // scope. The ASSERT checks have to stay above it, since returning early with a joinable thread
    // would end the program.
    std::thread pictures([&] {
        while (!done) {
            Frame frame(32, 16);
            overlay.OnFrame(nullptr, &frame.block);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // The last i is 1999, which is odd, so the switch ends as false, the value checked after
        // the join.
        overlay.enabled = i % 2 == 0;
    }
    done = true;
    pictures.join();
    EXPECT_FALSE(overlay.enabled);
}

}  // namespace
}  // namespace zor::medialib
