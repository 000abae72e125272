/*
 * Checks when the encoder base class asks for IDR pictures, drops pictures and changes its frame
 * rate, all on a simulated clock. The derived encoder records what the base passes to it and
 * spends a chosen amount of simulated time in each encoding, which the base then measures.
 * Announce has to come before the first picture, since it sets the size and frame rate the base
 * works from. The fixture feeds pictures through OnFrame at exact distances, and the tests compare
 * the recorded calls and returned errors.
 */
#include "zor/medialib/YUVVideoEncoderFilter.h"

#include "zor/base/SettingsIO.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include "LogCapture.h"
#include "RecordingSink.h"
#include "SimulatedClock.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using zor::mediadescription::VideoResolution;

// Encodes nothing: records each call and lets the test clock run for
// `cost` inside it, as a real encoder would take time.
class EncfYuvEncoder : public YUVVideoEncoderFilter {
public:
    explicit EncfYuvEncoder(base::test::SimulatedClock& clock) : m_clock(clock) {}

    const char* GetFilterName() const override { return "EncfYuvEncoder"; }
    void SetPType(std::uint8_t) override {}
    void set_bitrate(unsigned) override {}
    // Records the value and still calls the base, which keeps the current frame rate that
    // frame_rate() reads.
    void set_framerate(unsigned ticks) override {
        framerate_calls.push_back(ticks);
        YUVVideoEncoderFilter::set_framerate(ticks);
    }
    // media is brought up to the new size before the base part runs, so both agree on it.
    void set_resolution(const VideoResolution& size) override {
        media.width = size.width;
        media.height = size.height;
        YUVVideoEncoderFilter::set_resolution(size);
    }
    // Time passes before the result is returned, so a failing encoding takes as long as a good
    // one.
    Error EncodeFrame(const YUV420Block*, bool idr) override {
        idrs.push_back(idr);
        m_clock.Advance(cost);
        return result;
    }

    // Takes the input as an implementation does, then the base part.
    Error Announce(std::uint32_t ticks, std::uint32_t width = 320, std::uint32_t height = 180) {
        // Assigning a fresh description clears whatever an earlier stream left behind.
        media = VideoMedia(VideoMedia::LIVE);
        // Ticks are 1/90000 s: 3000 means 30 pictures a second, and 0 means that no rate is known.
        media.SetTicksPerFrame(ticks);
        media.width = width;
        media.height = height;
        media.color_kind = VideoMedia::COLOR_YUV;
        media.pixel_format = VideoMedia::YV12;
        return OnMediaChange(nullptr, media);
    }

    double frame_rate() const { return current_frame_rate; }

    std::vector<bool> idrs;
    std::vector<unsigned> framerate_calls;
    // 1 ms is far below the drop limit at the rates used here, so tests that leave it alone lose
    // no pictures.
    std::chrono::nanoseconds cost{1ms};
    Error result = Error::Success;

private:
    base::test::SimulatedClock& m_clock;
};

class YuvEncoderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(encoder.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    }

    // One picture, then the clock moves on to the next picture's time.
    Error Picture(std::chrono::nanoseconds step, std::uint32_t flags = 0) {
        // Only size and flags are filled in; the encoder above never looks at the samples.
        YUV420Block picture;
        picture.width = 320;
        picture.height = 180;
        picture.flags = flags;
        const auto before = base::MonotonicNow();
        const Error e = encoder.OnFrame(nullptr, &picture);
        // Encoding has already moved the clock, so only the rest of the step is added: with a 33
        // ms step and 1 ms cost, 32 ms. A dropped picture adds the full step. The step must not be
        // shorter than the cost.
        clock.Advance(step - (base::MonotonicNow() - before));
        return e;
    }

    // The 1-based numbers of the pictures coded as IDR pictures.
    std::vector<int> IdrNumbers() const {
        std::vector<int> out;
        // Dropped pictures never reach EncodeFrame, so the numbers count encoded pictures only.
        for (std::size_t i = 0; i < encoder.idrs.size(); ++i) {
            if (encoder.idrs[i]) {
                out.push_back(static_cast<int>(i) + 1);
            }
        }
        return out;
    }

    base::test::SimulatedClock clock;
    EncfYuvEncoder encoder{clock};
    test::RecordingSink sink;
};

TEST_F(YuvEncoderTest, EveryStreamBeginsWithIdrPicturesAtItsFirstFifteenthAndThirtieth) {
    ASSERT_EQ(encoder.Announce(3000), Error::Success);
    // Pictures 1 and 15 are only 14 * 33 = 462 ms apart, so these opening IDR pictures do not wait
    // for the half second that a requested one has to.
    for (int i = 0; i < 45; ++i) {
        ASSERT_EQ(Picture(33ms), Error::Success);
    }
    EXPECT_EQ(IdrNumbers(), (std::vector<int>{1, 15, 30}));
    // A media change starts the count again.
    encoder.idrs.clear();
    ASSERT_EQ(encoder.Announce(3000), Error::Success);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(Picture(33ms), Error::Success);
    }
    EXPECT_EQ(IdrNumbers(), (std::vector<int>{1, 15}));
}

TEST_F(YuvEncoderTest, RequestedIdrWaitsUntilHalfASecondAfterTheLastOne) {
    net::test::LogCapture log("medialib.videoencoder");
    // 9000 ticks are 100 ms, matching the steps below, so the measured rate agrees with the
    // announced one.
    ASSERT_EQ(encoder.Announce(9000), Error::Success);
    // 10 pictures a second: picture 1 at 0 ms is an IDR picture.
    ASSERT_EQ(Picture(100ms), Error::Success);
    // Forgets what the opening IDR picture logged, so the counts below belong to the request
    // alone.
    log.Clear();
    ASSERT_EQ(Picture(100ms), Error::Success);
    ASSERT_EQ(Picture(100ms), Error::Success);
    // 300 ms after the IDR picture: postponed, and 400 and 500 ms are still
    // no more than 0.5 s after it.
    ASSERT_EQ(Picture(100ms, MEMBLK_FLAG_SEND_IFRAME), Error::Success);
    EXPECT_EQ(log.Count("I-Frame sending is postponed"), 1u);
    ASSERT_EQ(Picture(100ms), Error::Success);
    ASSERT_EQ(Picture(100ms), Error::Success);
    // 600 ms: coded as IDR without a new request; then the request is gone.
    ASSERT_EQ(Picture(100ms), Error::Success);
    ASSERT_EQ(Picture(100ms), Error::Success);
    EXPECT_EQ(IdrNumbers(), (std::vector<int>{1, 7}));
    EXPECT_EQ(log.Count("generate idr"), 1u);
}

TEST_F(YuvEncoderTest, FirIsTakenAtTheNextPicture) {
    ASSERT_EQ(encoder.Announce(9000), Error::Success);
    ASSERT_EQ(Picture(1s), Error::Success);
    ASSERT_EQ(Picture(1s), Error::Success);
    // The request arrives between pictures, 2 s after the only IDR picture, so the half-second
    // rule does not hold it back and picture 3 takes it.
    encoder.on_incoming_fir();
    ASSERT_EQ(Picture(1s), Error::Success);
    ASSERT_EQ(Picture(1s), Error::Success);
    EXPECT_EQ(IdrNumbers(), (std::vector<int>{1, 3}));
}

struct SkipCase {
    const char* name;
    std::uint32_t ticks;
    std::chrono::nanoseconds cost;
    bool skip_enabled;
    const char* pattern;  // E encoded, D dropped
};

// At 30 fps the limit is 0.9 / 30 s = 30 ms.
const SkipCase kSkipCases[] = {
    {"SlowerThanLimitDropsTheNext", 3000, 31ms, true, "EDEDED"},
    {"FasterThanLimitDropsNothing", 3000, 29ms, true, "EEEEEE"},
    {"SkipSwitchedOff", 3000, 31ms, false, "EEEEEE"},
    {"FifteenFpsAllowsSixtyMs", 6000, 59ms, true, "EEEEEE"},
    // No frame rate: nothing to compare with, nothing dropped.
    {"ZeroTicksNeverDrops", 0, 90ms, true, "EEEEEE"},
};

class YuvEncoderSkip : public YuvEncoderTest, public testing::WithParamInterface<SkipCase> {};

TEST_P(YuvEncoderSkip, DropsThePictureAfterASlowEncoding) {
    const SkipCase& c = GetParam();
    // Only the switched-off case writes the setting; the others run without loading any and so
    // also show that skipping is on by default.
    if (!c.skip_enabled) {
        zor::test::TempDir dir;
        auto settings = base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
        long error = 0;
        ASSERT_TRUE(settings.WriteBoolean("EnableFrameSkip", false, error));
        encoder.load_knowledge(settings);
    }
    encoder.cost = c.cost;
    ASSERT_EQ(encoder.Announce(c.ticks), Error::Success);
    std::string pattern;
    for (int i = 0; i < 6; ++i) {
        // 100 ms is longer than the highest cost, 90 ms, so the clock never has to go back. A
        // dropped picture has no encoding time of its own, so the one after it is encoded again:
        // E, D, E, D.
        const Error e = Picture(100ms);
        // Any other error becomes a question mark, which makes the comparison fail and shows at
        // which picture it happened.
        pattern += e == Error::Success ? 'E' : e == Error::NotPassedOn ? 'D' : '?';
    }
    EXPECT_EQ(pattern, c.pattern);
}

INSTANTIATE_TEST_SUITE_P(Cases, YuvEncoderSkip, testing::ValuesIn(kSkipCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 14.6 is rounded to 15, which is 90000 / 15 = 6000 ticks. 28 is 6.7 percent below 30, too little
// for a change. 3.2 is raised to 5, which is 18000 ticks.
struct RateCase {
    const char* name;
    double input_fps;
    std::vector<unsigned> retunes;  // set_framerate calls after the first picture's
    double rate_after;
};

// The encoder is set up for 30 fps; the check runs after 5 s of pictures.
const RateCase kRateCases[] = {
    {"HalfRateRetunesTo15", 14.6, {6000}, 15},
    {"SevenPercentOffKeepsThirty", 28.0, {}, 30},
    {"BelowFiveCountsAsFive", 3.2, {18000}, 5},
};

class YuvEncoderRate : public YuvEncoderTest, public testing::WithParamInterface<RateCase> {};

TEST_P(YuvEncoderRate, MeasuresTheInputRateEveryFiveSeconds) {
    const RateCase& c = GetParam();
    ASSERT_EQ(encoder.Announce(3000), Error::Success);
    const auto step = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / c.input_fps));
    // Just past one period: exactly one check.
    const int pictures = static_cast<int>(5.0 * c.input_fps) + 2;
    // At 14.6 fps this is 73 + 2 = 75 pictures, the last one starting at about 5.07 s: past the
    // first check and far from a second.
    for (int i = 0; i < pictures; ++i) {
        Picture(step);
    }
    // Has to stop the test when empty, since front() and begin() + 1 below need at least one
    // element.
    ASSERT_FALSE(encoder.framerate_calls.empty());
    EXPECT_EQ(encoder.framerate_calls.front(), 3000u);  // the first picture's set-up
    const std::vector<unsigned> retunes(encoder.framerate_calls.begin() + 1,
                                        encoder.framerate_calls.end());
    EXPECT_EQ(retunes, c.retunes);
    EXPECT_DOUBLE_EQ(encoder.frame_rate(), c.rate_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, YuvEncoderRate, testing::ValuesIn(kRateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(YuvEncoderTest, EncoderFailureIsPassedBackUntimedAndUnskipped) {
    // Far over the 30 ms limit: had the failed encoding been timed, the next picture would be
    // dropped.
    encoder.cost = 200ms;
    encoder.result = Error::EncoderFailure;
    ASSERT_EQ(encoder.Announce(3000), Error::Success);
    EXPECT_EQ(Picture(300ms), Error::EncoderFailure);
    encoder.result = Error::Success;
    EXPECT_EQ(Picture(300ms), Error::Success);  // not dropped after the failure
}

TEST_F(YuvEncoderTest, RefusesABlockThatIsNoPicture) {
    ASSERT_EQ(encoder.Announce(3000), Error::Success);
    // A plain block is not a YUV420Block. It is refused just as a null pointer is, before
    // EncodeFrame is reached, so no IDR flag is recorded.
    mem_block block;
    EXPECT_EQ(encoder.OnFrame(nullptr, &block), Error::InvalidDestination);
    EXPECT_EQ(encoder.OnFrame(nullptr, nullptr), Error::InvalidDestination);
    EXPECT_TRUE(encoder.idrs.empty());
}

TEST_F(YuvEncoderTest, PictureOfAnotherSizeResetsTheCount) {
    ASSERT_EQ(encoder.Announce(3000, 640, 360), Error::Success);
    // 320x180 pictures: the first one changes the size and restarts the count.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(Picture(33ms), Error::Success);
    }
    // Picture 1 is an IDR picture because the stream is new. The size change then restarts the
    // count, so picture 2 counts as first and picture 16 as fifteenth.
    EXPECT_EQ(IdrNumbers(), (std::vector<int>{1, 2, 16}));
}

TEST_F(YuvEncoderTest, VerboseModeLogsSlowEncodings) {
    net::test::LogCapture log("medialib.videoencoder", log::Priority::Debug);
    zor::test::TempDir dir;
    auto settings = base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    long error = 0;
    ASSERT_TRUE(settings.WriteBoolean("EnableEncoderVerboseMode", true, error));
    encoder.load_knowledge(settings);
    // 25 ms is under the 30 ms drop limit, so verbose mode reports encodings that are slow but not
    // yet slow enough to cost a picture.
    encoder.cost = 25ms;
    ASSERT_EQ(encoder.Announce(3000), Error::Success);
    ASSERT_EQ(Picture(33ms), Error::Success);
    EXPECT_EQ(log.Count("Too much time spent to encode frame: 25.00ms"), 1u);
}

TEST_F(YuvEncoderTest, IsAnEncoderForThePerformanceListener) {
    // These hold right after construction, before any media is announced; the listener stays null
    // until one is set.
    EXPECT_TRUE(encoder.is_encoder);
    EXPECT_FALSE(encoder.is_screen);
    EXPECT_EQ(encoder.listener, nullptr);
}

}  // namespace
}  // namespace zor::medialib
