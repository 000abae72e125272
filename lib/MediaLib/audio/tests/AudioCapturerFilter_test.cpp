#include "zor/medialib/AudioCapturerFilter.h"

#include <sched.h>

#include <atomic>
#include <future>
#include <numeric>

#include <gtest/gtest.h>

#include "AudioIoTestSupport.h"
#include "LogCapture.h"
#include "zor/medialib/GenericAudioDevice.h"
#include "zor/base/Thread.h"
#include "zor/medialib/WorkerThread.h"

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

struct CaptureFixture {
    CaptureFixture() {
        filter = std::make_unique<AudioCapturerFilter>(factory);
        filter->find_pin(OUT_PIN_NAME)->connect(&sink.input());
    }
    ~CaptureFixture() { filter.reset(); }
    AudioIoFakeDevice& device() { return *factory->last; }
    // A device callback with `frames` 16-bit mono samples counting from `first`.
    void Deliver(std::size_t frames, std::int16_t first, std::int64_t time, std::uint8_t flags) {
        std::vector<std::int16_t> data(frames);
        std::iota(data.begin(), data.end(), first);
        Sample s{data.data(), frames, time, flags};
        filter->on_media_sample(s);
    }

    std::shared_ptr<AudioIoFakeFactory> factory = std::make_shared<AudioIoFakeFactory>();
    AudioIoSink sink;
    std::unique_ptr<AudioCapturerFilter> filter;
};

TEST(AudioCapturerFilter, InitialisesOnceBothDeviceAndFormatAreKnown) {
    CaptureFixture f;
    EXPECT_TRUE(f.filter->set_format(kMono16k));
    EXPECT_TRUE(f.factory->requests.empty());  // no id yet: the device is not touched
    EXPECT_FALSE(f.filter->start());           // nothing to start

    ASSERT_TRUE(f.filter->set_device("mic-1"));
    EXPECT_EQ(f.factory->requests, std::vector<std::string>{"in mic-1"});
    EXPECT_EQ(f.device().arg.device_id, "mic-1");
    EXPECT_EQ(f.device().arg.media.clock_rate, 16000u);
    EXPECT_EQ(f.device().arg.media.ticks_per_frame, 8000u);  // half a second
    EXPECT_EQ(f.device().arg.handler, f.filter.get());

    // The same id or an equal format changes nothing.
    EXPECT_TRUE(f.filter->set_device("mic-1"));
    EXPECT_TRUE(f.filter->set_format(kMono16k));
    EXPECT_EQ(f.factory->requests.size(), 1u);

    // Degenerate formats are refused and the old one stays.
    for (AudioMedia bad : {AudioMedia(0, 16000, 320, AudioMedia::PCM_S16LE),
                           AudioMedia(1, 0, 320, AudioMedia::PCM_S16LE),
                           AudioMedia(1, 16000, 0, AudioMedia::PCM_S16LE)}) {
        EXPECT_FALSE(f.filter->set_format(bad));
    }
    EXPECT_TRUE(f.filter->set_format(kMono16k));
    EXPECT_EQ(f.factory->requests.size(), 1u);

    // A new id re-initialises with the stored format.
    ASSERT_TRUE(f.filter->set_device("mic-2"));
    EXPECT_EQ(f.factory->requests.back(), "in mic-2");
    EXPECT_EQ(f.device().arg.media.ticks_per_frame, 8000u);
}

TEST(AudioCapturerFilter, AFailedInitKeepsTheOldIdAndReportsFalse) {
    zor::net::test::LogCapture log("medialib.AudioCapturerFilter", zor::log::Priority::Error);
    CaptureFixture f;
    ASSERT_TRUE(f.filter->set_device("mic-1"));
    f.factory->configure = [](AudioIoFakeDevice& d) { d.initResult = false; };
    EXPECT_FALSE(f.filter->set_format(kMono16k));
    f.factory->configure = nullptr;
    ASSERT_TRUE(f.filter->set_format(kMono16k));
    f.factory->configure = [](AudioIoFakeDevice& d) { d.initResult = false; };
    EXPECT_FALSE(f.filter->set_device("mic-2"));
    // The old id is still the stored one.
    f.factory->configure = nullptr;
    EXPECT_TRUE(f.filter->set_device("mic-1"));
    EXPECT_EQ(f.factory->requests.size(), 3u);  // "mic-1" was not set up again
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{
                  "failed to init capturer", "failed to init capturer when format set",
                  "failed to init capturer", "failed to init capturer when device set"}));
}

// 16 kHz / 320 ticks asked of a device that runs at 48 kHz stereo float.
TEST(AudioCapturerFilter, BlocksCarryTheDeviceFormatAtTheRequestedFrameCount) {
    CaptureFixture f;
    f.factory->configure = [](AudioIoFakeDevice& d) {
        d.runsAt = AudioMedia(2, 48000, 0, AudioMedia::FLOAT32);
    };
    ASSERT_TRUE(f.filter->set_format(kMono16k));
    ASSERT_TRUE(f.filter->set_device("mic"));
    ASSERT_TRUE(f.filter->start());
    EXPECT_TRUE(f.device().started);

    // The ring holds kRingSeconds of the device's frames: a callback of one
    // more is dropped whole.
    zor::net::test::LogCapture log("medialib.AudioCapturerFilter", zor::log::Priority::Error);
    constexpr std::size_t kRing = AudioCapturerFilter::kRingSeconds * 48000;
    std::vector<float> data(2 * (kRing + 1), 0.25f);
    Sample over{data.data(), kRing + 1, 1'000, kDevice};
    f.filter->on_media_sample(over);
    Sample full{data.data(), 8000, 2'000'000'000, kDevice};
    f.filter->on_media_sample(full);
    ASSERT_TRUE(f.sink.WaitForBlocks(25));
    f.filter->stop();
    EXPECT_FALSE(f.device().started);
    ASSERT_EQ(f.sink.blocks.size(), 25u);
    ASSERT_EQ(f.sink.media.size(), 1u);
    EXPECT_EQ(f.sink.media[0].clock_rate, 48000u);
    EXPECT_EQ(f.sink.media[0].channels, 2u);
    EXPECT_EQ(f.sink.media[0].format, AudioMedia::FLOAT32);
    EXPECT_EQ(f.sink.media[0].ticks_per_frame, 320u);
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(f.sink.blocks[i].bytes.size(), 2560u);
        // 320 frames at 48 kHz last 6,666,666 ns (truncated).
        EXPECT_EQ(f.sink.blocks[i].time, 2'000'000'000 + static_cast<std::int64_t>(i) * 6'666'666);
    }
    EXPECT_EQ(f.sink.starts, 1);
    EXPECT_EQ(f.sink.stops, 1);
    EXPECT_EQ(log.Count("circular buffer overflow"), 1u);
}

// The worker encodes and sends what the device captured: it runs in the
// real-time class as the device's callback thread does, so that a machine
// loaded with time-shared work does not hold the call's packets back for
// hundreds of milliseconds while the callback goes on filling the ring.
TEST(AudioCapturerFilter, TheWorkerRunsInTheRealTimeClassWhenAllowed) {
    if (!zor::base::Thread::IsRealtimeAllowed()) {
        GTEST_SKIP() << "real-time scheduling is switched off";
    }
    sched_param probe{};
    probe.sched_priority = ::sched_get_priority_min(SCHED_RR);
    if (::sched_setscheduler(0, SCHED_RR, &probe) != 0) {
        GTEST_SKIP() << "this process may not use real-time scheduling";
    }
    sched_param normal{};
    ASSERT_EQ(::sched_setscheduler(0, SCHED_OTHER, &normal), 0);

    CaptureFixture f;
    std::atomic<int> policy{-1};
    f.sink.onFrame = [&] { policy.store(::sched_getscheduler(0)); };
    ASSERT_TRUE(f.filter->set_format(kMono16k));
    ASSERT_TRUE(f.filter->set_device("mic"));
    ASSERT_TRUE(f.filter->start());
    f.Deliver(320, 0, 1'000'000, kDevice);
    ASSERT_TRUE(f.sink.WaitForBlocks(1));
    f.filter->stop();
    EXPECT_EQ(policy.load(), SCHED_RR);
}

// The worker held in its first send (a stall downstream, or the burst a
// stall of the device's callbacks ends in) while the device goes on.
struct HeldWorker {
    explicit HeldWorker(CaptureFixture& f) {
        f.sink.onFrame = [this, first = true]() mutable {
            if (first) {
                first = false;
                entered.set_value();
                released.wait();
            }
        };
    }
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

constexpr std::int64_t kStart = 1'000'000'000;
constexpr std::int64_t kBlockNs = 20'000'000;  // 320 frames at 16 kHz

// Callbacks [from, to) of 320 frames, each continuing the last one's samples
// and time.
void DeliverBlocks(CaptureFixture& f, int from, int to) {
    for (int i = from; i < to; ++i) {
        f.Deliver(320, static_cast<std::int16_t>(i * 320), kStart + i * kBlockNs, kDevice);
    }
}

// Blocks [first, first + count) of the sink hold callbacks [from, ...) whole
// and in order, with their times.
void ExpectBlocksOf(const AudioIoSink& sink, std::size_t first, std::size_t count, int from) {
    ASSERT_GE(sink.blocks.size(), first + count);
    for (std::size_t b = 0; b < count; ++b) {
        const int callback = from + static_cast<int>(b);
        std::vector<std::int16_t> expected(320);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            expected[i] = static_cast<std::int16_t>(callback * 320 + static_cast<int>(i));
        }
        EXPECT_EQ(AudioIoSamples(sink.blocks[first + b]), expected) << "block " << first + b;
        EXPECT_EQ(sink.blocks[first + b].time, kStart + callback * kBlockNs) << "block " << first + b;
    }
}

// Started on 16 kHz mono; returns with the worker held inside its first block.
void StartWithTheWorkerHeldInTheFirstBlock(CaptureFixture& f, HeldWorker& held) {
    ASSERT_TRUE(f.filter->set_format(kMono16k));
    ASSERT_TRUE(f.filter->set_device("mic"));
    ASSERT_TRUE(f.filter->start());
    DeliverBlocks(f, 0, 1);
    held.entered.get_future().wait();
}

// A stall of 1.8 s once cost a call 20 ms frames: the half-second ring
// overwrote what the worker had not sent yet. All the ring holds is sent.
TEST(AudioCapturerFilter, AWorkerBehindByLessThanTheRingLosesNothing) {
    zor::net::test::LogCapture log("medialib.AudioCapturerFilter", zor::log::Priority::Error);
    CaptureFixture f;
    HeldWorker held(f);
    ASSERT_NO_FATAL_FAILURE(StartWithTheWorkerHeldInTheFirstBlock(f, held));
    const int ringBlocks = static_cast<int>(AudioCapturerFilter::kRingSeconds) * 50;
    DeliverBlocks(f, 1, 1 + ringBlocks);
    held.release.set_value();
    ASSERT_TRUE(f.sink.WaitForBlocks(1 + ringBlocks));
    f.filter->stop();
    ASSERT_EQ(f.sink.blocks.size(), std::size_t(1 + ringBlocks));
    ExpectBlocksOf(f.sink, 0, 1 + ringBlocks, 0);
    EXPECT_TRUE(log.Messages().empty());
}

// A whole ring behind, the worker would send stale audio spliced to newer:
// what it has not sent goes at once, and the ring starts again at the time
// of the callback that found no room. One gap, logged with its counts.
TEST(AudioCapturerFilter, AWorkerAWholeRingBehindDropsWhatItHasNotSentAndStartsAgain) {
    zor::net::test::LogCapture log("medialib.AudioCapturerFilter", zor::log::Priority::Error);
    CaptureFixture f;
    HeldWorker held(f);
    ASSERT_NO_FATAL_FAILURE(StartWithTheWorkerHeldInTheFirstBlock(f, held));
    const int ringBlocks = static_cast<int>(AudioCapturerFilter::kRingSeconds) * 50;
    DeliverBlocks(f, 1, 1 + ringBlocks + 3);  // the ring, then 3 more
    held.release.set_value();
    ASSERT_TRUE(f.sink.WaitForBlocks(4));
    f.filter->stop();
    ASSERT_EQ(f.sink.blocks.size(), 4u);
    ExpectBlocksOf(f.sink, 0, 1, 0);
    ExpectBlocksOf(f.sink, 1, 3, 1 + ringBlocks);
    const std::string frames = std::to_string(ringBlocks * 320);
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"capture ring overrun: " + frames +
                                       " frames not sent yet dropped (" +
                                       std::to_string(AudioCapturerFilter::kRingSeconds * 1000) +
                                       " ms), 1 overruns and " + frames +
                                       " frames dropped since start"});
}

TEST(AudioCapturerFilter, ADiscontinuityDiscardsWhatWasBuffered) {
    CaptureFixture f;
    ASSERT_TRUE(f.filter->set_format(kMono16k));
    ASSERT_TRUE(f.filter->set_device("mic"));
    ASSERT_TRUE(f.filter->start());
    f.Deliver(200, 0, 1'000'000, kDevice);  // less than a block: stays in the ring
    f.Deliver(320, 1000, 9'000'000, kDevice | kGap);
    f.Deliver(160, 1320, 0, kDevice);  // continues the ring's own clock
    ASSERT_TRUE(f.sink.WaitForBlocks(1));
    f.filter->stop();
    ASSERT_EQ(f.sink.blocks.size(), 1u);
    std::vector<std::int16_t> expected(320);
    std::iota(expected.begin(), expected.end(), 1000);
    EXPECT_EQ(AudioIoSamples(f.sink.blocks[0]), expected);
    EXPECT_EQ(f.sink.blocks[0].time, 9'000'000);

    // After stop the ring is empty; a restart begins afresh.
    ASSERT_TRUE(f.filter->start());
    f.Deliver(320, 5000, 50'000'000, kDevice);
    ASSERT_TRUE(f.sink.WaitForBlocks(2));
    f.filter->stop();
    EXPECT_EQ(AudioIoSamples(f.sink.blocks[1])[0], 5000);
    EXPECT_EQ(f.sink.blocks[1].time, 50'000'000);
}

TEST(AudioCapturerFilter, AFormatChangeWhileRunningRestartsWithTheNewBlocks) {
    CaptureFixture f;
    ASSERT_TRUE(f.filter->set_format(kMono16k));
    ASSERT_TRUE(f.filter->set_device("mic"));
    ASSERT_TRUE(f.filter->start());
    ASSERT_TRUE(f.filter->set_format(AudioMedia(1, 16000, 160, AudioMedia::PCM_S16LE)));
    EXPECT_TRUE(f.device().started);
    f.Deliver(320, 0, 0, kDevice);
    ASSERT_TRUE(f.sink.WaitForBlocks(2));
    f.filter->stop();
    ASSERT_EQ(f.sink.media.size(), 2u);
    EXPECT_EQ(f.sink.media[1].ticks_per_frame, 160u);
    EXPECT_EQ(f.sink.blocks[0].bytes.size(), 320u);
}

TEST(AudioCapturerFilter, ADeviceThatDoesNotStartStopsTheWorker) {
    CaptureFixture f;
    f.factory->configure = [](AudioIoFakeDevice& d) { d.startResult = false; };
    ASSERT_TRUE(f.filter->set_format(kMono16k));
    ASSERT_TRUE(f.filter->set_device("mic"));
    EXPECT_FALSE(f.filter->start());
    EXPECT_FALSE(f.filter->is_running());
    EXPECT_EQ(f.filter->get_meter_peak_value(), 0.0f);
}

TEST(AudioCapturerFilter, ReportsFailuresAndVolumeToTheListeners) {
    CaptureFixture f;
    AudioIoListener listener;
    f.filter->error_listener = &listener;
    f.filter->event_listener = &listener;
    for (int failure : {1, 2, 0, 7}) {
        f.filter->on_failure(static_cast<AudioDeviceEventHandler::failure_t>(failure));
    }
    EXPECT_EQ(listener.errors, (std::vector<int>{38, 8, 5, 5}));
    f.filter->on_volume_changed(0.254f);
    f.filter->on_volume_changed(0.256f);
    f.filter->on_volume_changed(1.0f);
    f.filter->on_mute_changed(true);  // not passed on
    EXPECT_EQ(listener.events, (std::vector<std::string>{"in 25", "in 26", "in 100"}));
}

// The wrapper's state table, call by call.
TEST(GenericAudioDevice, FollowsItsStateTable) {
    auto factory = std::make_shared<AudioIoFakeFactory>();
    GenericAudioDevice device(factory, AudioDeviceDirection::Output);
    AudioDevice::init_arg_t arg;
    arg.device_id = "spk";
    arg.media = AudioMedia(1, 48000, 24000, AudioMedia::PCM_S16LE);

    // Uninitialized.
    EXPECT_FALSE(device.is_initialized());
    EXPECT_FALSE(device.start());
    EXPECT_EQ(device.audio_media().clock_rate, 0u);
    device.stop();
    device.free();
    EXPECT_TRUE(factory->requests.empty());
    ASSERT_TRUE(device.init(arg));
    EXPECT_EQ(factory->requests, std::vector<std::string>{"out spk"});
    AudioIoFakeDevice& d = *factory->last;

    // Stopped.
    EXPECT_TRUE(device.is_initialized());
    EXPECT_FALSE(device.is_started());
    EXPECT_FALSE(device.init(arg));
    EXPECT_EQ(device.audio_media().clock_rate, 48000u);
    EXPECT_EQ(device.get_meter_peak_value(), 0.0f);
    device.stop();
    EXPECT_EQ(d.stops, 0);
    ASSERT_TRUE(device.start());

    // Started.
    EXPECT_TRUE(device.is_started());
    EXPECT_TRUE(device.start());
    EXPECT_EQ(d.starts, 1);
    EXPECT_EQ(device.get_meter_peak_value(), 0.5f);
    device.stop();
    EXPECT_FALSE(device.is_started());
    EXPECT_EQ(d.stops, 1);
    ASSERT_TRUE(device.start());
    device.free();  // stops, then frees
    EXPECT_FALSE(device.is_initialized());
    EXPECT_EQ(factory->requests.size(), 1u);

    // A failing init leaves it uninitialized; a later one makes a new device.
    factory->configure = [](AudioIoFakeDevice& x) { x.initResult = false; };
    EXPECT_FALSE(device.init(arg));
    EXPECT_FALSE(device.is_initialized());
    factory->configure = nullptr;
    EXPECT_TRUE(device.init(arg));
    EXPECT_EQ(factory->requests.size(), 3u);
}

TEST(GenericAudioDevice, WithoutAFactoryNothingInitialises) {
    GenericAudioDevice device(nullptr, AudioDeviceDirection::Input);
    EXPECT_FALSE(device.init({}));
    EXPECT_FALSE(device.is_initialized());
}

class CountingWorker : public WorkerThread {
public:
    ~CountingWorker() override { stop(); }
    std::atomic<int> bodies{0};

protected:
    void worker_thread() override {
        ++bodies;
        std::unique_lock lock(worker_mutex);
        worker_cv.wait(lock, [&] { return stop_requested(); });
    }
};

class ShortWorker : public WorkerThread {
public:
    ~ShortWorker() override { stop(); }

protected:
    void worker_thread() override {}  // ends at once
};

TEST(WorkerThread, StartsOnceAndStopsByJoining) {
    CountingWorker worker;
    worker.stop();  // harmless while stopped
    ASSERT_TRUE(worker.start());
    EXPECT_TRUE(worker.is_running());
    EXPECT_TRUE(worker.start());  // already started
    worker.stop();
    EXPECT_FALSE(worker.is_running());
    EXPECT_EQ(worker.bodies, 1);
    ASSERT_TRUE(worker.start());  // restartable
    worker.stop();
    EXPECT_EQ(worker.bodies, 2);

    // A body that ends at once does not hang start.
    ShortWorker quick;
    EXPECT_TRUE(quick.start());
    quick.stop();
    EXPECT_TRUE(quick.start());
}

}  // namespace
}  // namespace zor::medialib
