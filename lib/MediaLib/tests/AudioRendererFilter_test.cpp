#include "zor/medialib/AudioRendererFilter.h"

#include <numeric>

#include <gtest/gtest.h>

#include "AudioIoTestSupport.h"
#include "LogCapture.h"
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

const AudioMedia kMono16k(1, 16000, 320, AudioMedia::PCM_S16LE);

struct RenderFixture {
    RenderFixture() {
        filter = std::make_unique<AudioRendererFilter>(factory);
        input = static_cast<IPutBufferPin*>(filter->find_pin(IN_PIN_NAME));
        feedback = filter->find_pin(AudioRendererFilter::kFeedbackPinName);
    }
    ~RenderFixture() { filter.reset(); }
    void Connect() { ASSERT_EQ(feedback->connect(&sink.input()), Error::Success); }
    // Pushes `frames` samples counting from `first`.
    Error Push(std::size_t frames, std::int16_t first, std::int64_t time = 0) {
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
    EXPECT_EQ(f.factory->last->arg.media.ticks_per_frame, 8000u);
    EXPECT_EQ(f.input->OnMediaChange(kMono16k), Error::Success);  // the same: nothing done
    EXPECT_EQ(f.factory->requests.size(), 1u);
    // A set-up device does not take a second format.
    EXPECT_EQ(f.input->OnMediaChange(AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE)),
              Error::RendererInitFailed);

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
    EXPECT_EQ(listener.errors, (std::vector<int>{40, 42, 5, 5}));
    f.filter->on_volume_changed(0.254f);
    f.filter->on_volume_changed(0.256f);
    f.filter->on_mute_changed(true);
    f.filter->on_mute_changed(false);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"out 25", "out 26", "muted", "unmuted"}));
}

}  // namespace
}  // namespace zor::medialib
