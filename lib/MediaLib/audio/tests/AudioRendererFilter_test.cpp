/*
 * Drives the renderer filter through its input pin and its device callback, with a fake device
 * factory in place of sound hardware. Blocks pushed into the input pin land in a ring; a test then
 * plays the device's part by requesting frames, and what was played comes out again on the
 * feedback pin into a sink. The order of calls matters: a media format must be accepted before
 * start or frames are, and the device id is set before the format so that the factory is asked for
 * the right device. Counting ramps serve as audio, which makes a lost, repeated or reordered
 * sample visible.
 */
#include "zor/medialib/AudioRendererFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include <gtest/gtest.h>

#include "AudioIoTestSupport.h"
#include "LogCapture.h"
#include "zor/medialib/WebRTCResampler.h"
#include "zor/medialib/ZvSimulatedDevice.h"

namespace zor::medialib {
namespace {

using test::AudioIoFakeDevice;
using test::AudioIoFakeFactory;
using test::AudioIoListener;
using test::AudioIoSamples;
using test::AudioIoSink;
using Sample = AudioDeviceEventHandler::media_sample_t;

constexpr std::uint8_t kDevice = AudioDeviceEventHandler::kFromDevice;
constexpr std::uint8_t kGap = AudioDeviceEventHandler::kDiscontinuity;

// At this rate 320 frames last 20 ms. The ring holds half a second, so 8000 frames is the capacity
// the tests below work against, and 4000 is a quarter second.
const AudioMedia kMono16k(1, 16000, 320, AudioMedia::PCM_S16LE);

// Both pin pointers are borrowed from the filter and are valid only while it lives. The filter is
// destroyed first, while the sink and factory it was given still exist.
struct RenderFixture {
    RenderFixture() {
        filter = std::make_unique<AudioRendererFilter>(factory);
        input = static_cast<IPutBufferPin*>(filter->find_pin(IN_PIN_NAME));
        feedback = filter->find_pin(AudioRendererFilter::kFeedbackPinName);
    }
    ~RenderFixture() { filter.reset(); }
    // A fatal gtest assertion needs a function returning void, and on failure it leaves this
    // helper, not the calling test.
    void Connect() { ASSERT_EQ(feedback->connect(&sink.input()), Error::Success); }
    // Pushes `frames` samples counting from `first`.
    Error Push(std::size_t frames, std::int16_t first, std::int64_t time = 0) {
        // The block points into this local vector, so the filter has to take the samples before
        // OnFrame returns. The length is in bytes, two for each mono 16-bit sample.
        std::vector<std::int16_t> data(frames);
        std::iota(data.begin(), data.end(), first);
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(data.data());
        block.length = static_cast<std::uint32_t>(frames * 2);
        block.time = time;
        return input->OnFrame(&block);
    }
    // One device request for `frames`; returns what was supplied.
    std::vector<std::int16_t> Pull(std::size_t frames, std::uint8_t flags, std::int64_t time = 0) {
        // The -1 filler can't be mistaken for part of a ramp from zero upwards. The filter writes
        // the number of frames it supplied back into the request, and the buffer is cut to that;
        // an empty result means that nothing was played.
        std::vector<std::int16_t> buffer(frames, -1);
        Sample s{buffer.data(), frames, time, flags};
        filter->on_media_sample(s);
        buffer.resize(s.frames);
        return buffer;
    }
    std::shared_ptr<AudioIoFakeFactory> factory = std::make_shared<AudioIoFakeFactory>();
    AudioIoSink sink;
    std::unique_ptr<AudioRendererFilter> filter;
    IPutBufferPin* input = nullptr;
    IPin* feedback = nullptr;
};

std::vector<std::int16_t> Ramp(std::int16_t first, std::size_t n) {
    std::vector<std::int16_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Unusable formats are turned down before the factory is asked for a device. After the first
// accepted format, the same one again is a successful no-op, while a different one is refused.
TEST(AudioRendererFilter, RefusesWhatItCannotPlay) {
    RenderFixture f;
    EXPECT_EQ(f.Push(160, 0), Error::DeviceNotInitialized);  // before any media
    EXPECT_EQ(f.input->OnStart(), Error::DeviceNotInitialized);
    EXPECT_EQ(f.input->OnMediaChange(VideoMedia()), Error::MediaNotSupported);
    EXPECT_EQ(f.input->OnMediaChange(AudioMedia(0, 16000, 320, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    EXPECT_EQ(f.input->OnMediaChange(AudioMedia(1, 16000, 0, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    EXPECT_TRUE(f.factory->requests.empty());

    f.filter->set_device("spk");
    ASSERT_EQ(f.input->OnMediaChange(kMono16k), Error::Success);
    EXPECT_EQ(f.factory->requests, std::vector<std::string>{"out spk"});
    // The media offered 320 frames, but the device is opened with 8000, which is half a second at
    // 16 kHz.
    EXPECT_EQ(f.factory->last->arg.media.ticks_per_frame, 8000u);
    EXPECT_EQ(f.input->OnMediaChange(kMono16k), Error::Success);  // the same: nothing done
    EXPECT_EQ(f.factory->requests.size(), 1u);
    // A set-up device does not take a second format.
    EXPECT_EQ(f.input->OnMediaChange(AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE)),
              Error::RendererInitFailed);

    // Capture starts here, so earlier refusals don't count. The five messages checked below match
    // the five refused calls in order: the one-byte block holds no whole 16-bit frame, and 8001
    // frames exceed the ring by one. Exactly 8000 fit.
    zor::net::test::LogCapture log("medialib.AudioRendererFilter", zor::log::Priority::Error);
    mem_block empty;
    std::uint8_t byte = 0;
    EXPECT_EQ(f.input->OnFrame(nullptr), Error::InvalidInput);
    EXPECT_EQ(f.input->OnFrame(&empty), Error::NotPassedOn);  // zero length
    empty.length = 2;
    EXPECT_EQ(f.input->OnFrame(&empty), Error::InvalidInput);  // no data
    empty.data = &byte;
    empty.length = 1;
    EXPECT_EQ(f.input->OnFrame(&empty), Error::NotPassedOn);  // less than a frame
    // More than the half-second ring even with overwrite.
    EXPECT_EQ(f.Push(8001, 0), Error::NotPassedOn);
    EXPECT_EQ(f.Push(8000, 0), Error::Success);
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{"input mem_block is null", "input mem_block data is empty",
                                        "input mem_block data is null", "circular buffer overflow",
                                        "circular buffer overflow"}));
}

// The hook must be in place before the media change, because that is when the device is requested.
// A failed setup leaves the filter as if it had no device, so start reports it as not initialized;
// a failed start shows up only in OnStart.
TEST(AudioRendererFilter, AFailingDeviceGivesItsCodes) {
    RenderFixture f;
    f.factory->configure = [](AudioIoFakeDevice& d) { d.initResult = false; };
    f.filter->set_device("spk");
    EXPECT_EQ(f.input->OnMediaChange(kMono16k), Error::RendererInitFailed);
    EXPECT_EQ(f.input->OnStart(), Error::DeviceNotInitialized);

    RenderFixture g;
    g.factory->configure = [](AudioIoFakeDevice& d) { d.startResult = false; };
    g.filter->set_device("spk");
    ASSERT_EQ(g.input->OnMediaChange(kMono16k), Error::Success);
    EXPECT_EQ(g.input->OnStart(), Error::RendererStartFailed);
}

// Of the six requests, four produce feedback: the one that finds the ring empty sends no block,
// and neither does the one without the device flag. The sink is connected before the media change
// so that it receives the format too.
TEST(AudioRendererFilter, PlaysTheRingAndFeedsBackExactlyWhatWasPlayed) {
    RenderFixture f;
    f.Connect();
    f.filter->set_device("spk");
    ASSERT_EQ(f.input->OnMediaChange(kMono16k), Error::Success);
    ASSERT_EQ(f.sink.media.size(), 1u);
    EXPECT_EQ(f.sink.media[0].ticks_per_frame, 8000u);
    ASSERT_EQ(f.input->OnStart(), Error::Success);
    EXPECT_TRUE(f.factory->last->started);
    EXPECT_EQ(f.sink.starts, 1);

    ASSERT_EQ(f.Push(300, 0), Error::Success);
    EXPECT_EQ(f.Pull(160, kDevice, 7'000), Ramp(0, 160));
    // Fewer stored than asked: what there is.
    EXPECT_EQ(f.Pull(160, kDevice, 8'000), Ramp(160, 140));
    EXPECT_TRUE(f.Pull(160, kDevice, 9'000).empty());
    // A request without the device flag plays but is not fed back; the next
    // feedback block then carries the discontinuity flag.
    ASSERT_EQ(f.Push(320, 1000), Error::Success);
    EXPECT_EQ(f.Pull(100, 0, 10'000), Ramp(1000, 100));
    EXPECT_EQ(f.Pull(100, kDevice, 11'000), Ramp(1100, 100));
    EXPECT_EQ(f.Pull(100, kDevice, 12'000), Ramp(1200, 100));

    ASSERT_EQ(f.sink.blocks.size(), 4u);
    // All pushes used time 0, so these times can only have come from the device requests.
    const std::int64_t times[] = {7'000, 8'000, 11'000, 12'000};
    const std::vector<std::int16_t> played[] = {Ramp(0, 160), Ramp(160, 140), Ramp(1100, 100),
                                                Ramp(1200, 100)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.sink.blocks[i].time, times[i]);
        EXPECT_EQ(AudioIoSamples(f.sink.blocks[i]), played[i]);
        EXPECT_EQ(f.sink.blocks[i].flags & MEMBLK_FLAG_DISCONTINUITY,
                  i == 2 ? MEMBLK_FLAG_DISCONTINUITY : 0u);
    }
    f.input->OnStop();
    EXPECT_FALSE(f.factory->last->started);
    EXPECT_EQ(f.sink.stops, 1);
}

// With the gap flag set, a request gets nothing until 4000 frames are stored, and exactly 4000 is
// enough. The refused request consumes nothing, which is why the next one still starts at sample
// 0.
TEST(AudioRendererFilter, AfterAnUnderrunWaitsForAQuarterSecond) {
    RenderFixture f;
    f.filter->set_device("spk");
    ASSERT_EQ(f.input->OnMediaChange(kMono16k), Error::Success);
    ASSERT_EQ(f.input->OnStart(), Error::Success);
    ASSERT_EQ(f.Push(3999, 0), Error::Success);
    EXPECT_TRUE(f.Pull(160, kDevice | kGap).empty());  // 3,999 < 16,000 / 4
    ASSERT_EQ(f.Push(1, 3999), Error::Success);
    EXPECT_EQ(f.Pull(160, kDevice | kGap), Ramp(0, 160));
    EXPECT_EQ(f.Pull(160, kDevice), Ramp(160, 160));  // no gap: whatever is there
}

// The sink is connected here, so the missing start, stop and blocks show that the simulated output
// sends no feedback, and not that nobody was listening.
TEST(AudioRendererFilter, TheSimulatedOutputTakesMediaAndPlaysNothing) {
    RenderFixture f;
    f.Connect();
    f.filter->set_device(ZvSimulatedDevice::ID_SIMULATED_AUDIO_OUTPUT);
    EXPECT_EQ(f.input->OnMediaChange(kMono16k), Error::Success);
    EXPECT_EQ(f.input->OnStart(), Error::Success);
    EXPECT_EQ(f.Push(320, 0), Error::Success);
    f.input->OnStop();
    EXPECT_TRUE(f.factory->requests.empty());
    EXPECT_EQ(f.sink.starts, 0);
    EXPECT_EQ(f.sink.stops, 0);
    EXPECT_TRUE(f.sink.blocks.empty());
}

// Each switch while running opens the new device with the stored format and starts it, with no new
// media change or start from the caller. Frames are still accepted while the simulated output is
// selected.
TEST(AudioRendererFilter, ADeviceChangeWhileRunningSwitchesAtOnce) {
    RenderFixture f;
    f.filter->set_device("spk-1");
    f.filter->set_device("spk-2");  // not running: only recorded
    EXPECT_TRUE(f.factory->requests.empty());
    ASSERT_EQ(f.input->OnMediaChange(kMono16k), Error::Success);
    ASSERT_EQ(f.input->OnStart(), Error::Success);
    EXPECT_EQ(f.factory->requests, std::vector<std::string>{"out spk-2"});

    f.filter->set_device("spk-3");
    EXPECT_EQ(f.factory->requests.back(), "out spk-3");
    EXPECT_TRUE(f.factory->last->started);
    EXPECT_EQ(f.factory->last->arg.media.ticks_per_frame, 8000u);

    // To the simulated output and back: the real device starts at once.
    f.filter->set_device(ZvSimulatedDevice::ID_SIMULATED_AUDIO_OUTPUT);
    EXPECT_EQ(f.factory->requests.size(), 2u);
    EXPECT_EQ(f.Push(160, 0), Error::Success);
    f.filter->set_device("spk-4");
    EXPECT_EQ(f.factory->requests.back(), "out spk-4");
    EXPECT_TRUE(f.factory->last->started);

    // A device that fails to set up keeps the old id.
    f.factory->configure = [](AudioIoFakeDevice& d) { d.initResult = false; };
    f.filter->set_device("spk-5");
    // Devices may set up again from here, so reopening spk-4 would succeed and be recorded. The
    // last request staying at spk-5 proves that the filter still held spk-4 as its id.
    f.factory->configure = nullptr;
    f.filter->set_device("spk-4");  // still the stored id: nothing to do
    EXPECT_EQ(f.factory->requests.back(), "out spk-5");
}

TEST(AudioRendererFilter, ReportsFailuresVolumeAndMute) {
    RenderFixture f;
    AudioIoListener listener;
    f.filter->error_listener = &listener;
    f.filter->event_listener = &listener;
    for (int failure : {1, 2, 0, 9}) {
        f.filter->on_failure(static_cast<AudioDeviceEventHandler::failure_t>(failure));
    }
    // Failures 1 and 2 have codes of their own; 0 and the unlisted 9 share code 5. Volume is
    // reported as a rounded percentage: 25.4 gives 25 and 25.6 gives 26.
    EXPECT_EQ(listener.errors, (std::vector<int>{40, 42, 5, 5}));
    f.filter->on_volume_changed(0.254f);
    f.filter->on_volume_changed(0.256f);
    f.filter->on_mute_changed(true);
    f.filter->on_mute_changed(false);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"out 25", "out 26", "muted", "unmuted"}));
}

// A full ring drops its oldest frames for a new block: where the kept frames
// meet what was played, a tone 1 dB below full scale would jump (up to twice
// its amplitude), and the upsampling after the playout (the sound server's,
// here speexdsp's) would overshoot full scale there. The playout fades across
// the splice instead: no played sample, nor one upsampled to 48 kHz, clips.
TEST(AudioRendererFilter, ASpliceOfAFullRingIsFadedSoNoUpsampledSampleClips) {
    const AudioMedia mono8k(1, 8000, 160, AudioMedia::PCM_S16LE);
    // This is about 29205, some 3560 below full scale, so a sample that reaches the limit can't
    // come from the tone itself.
    const double amplitude = 32768 * std::pow(10.0, -1.0 / 20);
    const double hz = 440;
    // The tone is computed from the running frame number, so it stays continuous from block to
    // block and a jump can arise only where frames were dropped.
    auto tone = [&](std::size_t n) {
        return static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(n) / 8000)));
    };
    struct SpliceCase {
        // For example, 26 blocks of 160 are 4160 frames, 160 more than the ring holds.
        std::size_t blocksBeforePull;  // 20 ms blocks pushed before the first pull
        std::size_t blockFrames;
    };
    // 4000 frames fill the ring; each case drops at a different phase of the tone.
    for (const SpliceCase c : {SpliceCase{26, 160}, SpliceCase{27, 160}, SpliceCase{31, 160},
                               SpliceCase{40, 160}, SpliceCase{45, 111}, SpliceCase{60, 37}}) {
        SCOPED_TRACE(testing::Message() << c.blocksBeforePull << " blocks of " << c.blockFrames);
        RenderFixture f;
        f.filter->set_device("spk");
        ASSERT_EQ(f.input->OnMediaChange(mono8k), Error::Success);
        ASSERT_EQ(f.input->OnStart(), Error::Success);
        std::size_t sent = 0;
        auto push = [&] {
            std::vector<std::int16_t> data(c.blockFrames);
            for (auto& v : data) {
                v = tone(sent++);
            }
            mem_block block;
            block.data = reinterpret_cast<std::uint8_t*>(data.data());
            block.length = static_cast<std::uint32_t>(data.size() * 2);
            return f.input->OnFrame(&block);
        };
        std::vector<std::int16_t> played = f.Pull(160, kDevice);  // nothing yet
        for (std::size_t i = 0; i < c.blocksBeforePull; ++i) {
            ASSERT_EQ(push(), Error::Success);
        }
        // Then the device takes a block's frames for every block, which
        // drops at the first push and at the burst of the 31st.
        for (int i = 0; i < 60; ++i) {
            const std::vector<std::int16_t> got = f.Pull(c.blockFrames, kDevice);
            played.insert(played.end(), got.begin(), got.end());
            ASSERT_EQ(push(), Error::Success);
            // Three more blocks than the device takes arrive at once, to add a burst in the middle
            // of steady playout.
            if (i == 30) {
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(push(), Error::Success);
                }
            }
        }
        // Every request in the loop must be filled completely, so the fade may not shorten the
        // output.
        ASSERT_EQ(played.size(), 60 * c.blockFrames);
        const auto clipped8k = std::count_if(played.begin(), played.end(), [](std::int16_t v) {
            return v >= 32767 || v <= -32767;
        });
        EXPECT_EQ(clipped8k, 0);

        WebRTCResampler<float> up(8000, 48000, 1);
        // The floats keep the 16-bit scale instead of being brought to 1.0, so the limit for the
        // upsampled peak is 32767.
        std::vector<float> in(played.begin(), played.end());
        std::vector<float> out(up.max_output_frames(static_cast<unsigned>(in.size())));
        unsigned count = static_cast<unsigned>(out.size());
        up.resample(in.data(), static_cast<unsigned>(in.size()), out.data(), count);
        out.resize(count);
        // The nominal ratio is 6. For 9600 input frames that would be 57600, and more than 48000
        // must come out, which leaves room for samples held back while making sure that the peak
        // is taken over nearly the whole signal.
        ASSERT_GT(count, played.size() * 5);
        // The comparison is by magnitude but the result keeps its sign, hence the second abs
        // below.
        const float peak = *std::max_element(out.begin(), out.end(), [](float a, float b) {
            return std::abs(a) < std::abs(b);
        });
        EXPECT_LT(std::abs(peak), 32767.0f) << "upsampled peak";
        f.input->OnStop();
    }
}

}  // namespace
}  // namespace zor::medialib
