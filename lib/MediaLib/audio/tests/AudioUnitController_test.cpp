// The audio unit controller and its devices over a fake platform.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "zor/medialib/AudioDeviceDirectory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/LocalNotifications.h"
#include "zor/medialib/SoundException.h"

namespace zor::medialib {
namespace {

constexpr std::uint32_t kNone = AudioDeviceDirectory::kNoAudioDevice;

// Stands in for the system's device list: one capture device, and one known id on each side. Tests
// edit the members directly; emptying the capture list is what leads the controller to a unit
// without voice processing.
class FakeDirectory : public AudioDeviceDirectory {
public:
    std::vector<std::uint32_t> captures{7};
    std::map<std::string, std::uint32_t> sinks{{"spk", 3}};
    std::map<std::string, std::uint32_t> sources{{"mic", 7}};

    std::vector<std::uint32_t> CaptureDeviceIds() override { return captures; }
    std::uint32_t DeviceIdOfUniqueId(bool renderer, const std::string& id) override {
        auto& map = renderer ? sinks : sources;
        // Uses find, since operator[] would insert an unknown id with device number 0 instead of
        // reporting that there is none.
        auto it = map.find(id);
        return it == map.end() ? kNone : it->second;
    }
    std::string DeviceName(bool, std::uint32_t) override { return "name"; }
    std::string DeviceModelUniqueId(bool, std::uint32_t) override { return "model"; }
};

// Records what the controller sets and reports success, status 0, unless a test asks for a
// failure. In the maps and bool parameters for a side, true is render and false is capture. The
// call list holds only init, start and stop calls, in order, so tests can compare whole sequences.
struct FakeUnit : AudioUnitInstance {
    bool voiceProcessing = true;
    std::map<bool, bool> io;
    std::map<bool, std::uint32_t> device;
    std::map<bool, double> deviceRate{{true, 48000}, {false, 48000}};
    std::map<bool, AudioUnitCallback> callback;
    std::vector<std::uint32_t> ioBufferSizes, sliceSizes;
    std::vector<std::string> calls;
    std::optional<bool> bypass, agc;
    float volume = 1.0f;
    bool failBypass = false;
    std::optional<std::uint32_t> reportedDevice;  // overrides the current device
    std::vector<float> captured;                  // what Render hands out

    std::int32_t EnableIO(bool r, bool e) override {
        io[r] = e;
        return 0;
    }
    std::int32_t SetCurrentDevice(bool r, std::uint32_t id) override {
        device[r] = id;
        return 0;
    }
    std::int32_t GetCurrentDevice(bool r, std::uint32_t& id) override {
        // A forced device wins, then the one that was set, then none. The count check keeps a side
        // that was never set from reading as device 0.
        id = reportedDevice ? *reportedDevice : (device.count(r) ? device[r] : kNone);
        return 0;
    }
    std::int32_t SetClientFormat(bool, double, std::uint32_t) override { return 0; }
    std::int32_t GetClientFormat(bool, double&, std::uint32_t&) override { return 0; }
    std::int32_t GetDeviceRate(bool r, double& rate) override {
        rate = deviceRate[r];
        return 0;
    }
    std::int32_t SetCallback(bool r, AudioUnitCallback c) override {
        callback[r] = c;
        return 0;
    }
    std::int32_t SetIOBufferSize(std::uint32_t n) override {
        ioBufferSizes.push_back(n);
        return 0;
    }
    std::int32_t GetIOBufferSize(std::uint32_t& n) override {
        n = ioBufferSizes.empty() ? 0 : ioBufferSizes.back();
        return 0;
    }
    std::int32_t SetMaxFramesPerSlice(std::uint32_t n) override {
        sliceSizes.push_back(n);
        return 0;
    }
    std::int32_t SetBypassVoiceProcessing(bool b) override {
        // Fails before storing, so the bypass value stays empty and a test can tell a refused
        // setting from an applied one.
        if (failBypass) {
            return -50;
        }
        bypass = b;
        return 0;
    }
    std::int32_t SetAgcEnabled(bool e) override {
        agc = e;
        return 0;
    }
    std::int32_t Reset() override { return 0; }
    std::int32_t Initialize() override {
        calls.push_back("init");
        return 0;
    }
    std::int32_t Uninitialize() override { return 0; }
    std::int32_t Start(bool render, bool capture) override {
        // The text lists the sides started together, for example "start render capture" for both.
        calls.push_back(std::string("start") + (render ? " render" : "") +
                        (capture ? " capture" : ""));
        return 0;
    }
    std::int32_t StopSide(bool r) override {
        calls.push_back(r ? "stop render" : "stop capture");
        return 0;
    }
    std::int32_t Stop() override {
        calls.push_back("stop");
        return 0;
    }
    std::int32_t SetOutputVolume(float v) override {
        volume = v;
        return 0;
    }
    std::int32_t Render(std::uint32_t frames, float* out) override {
        // The prepared samples come first and the rest of the buffer is zero, so a test needs to
        // set only the values it looks at.
        for (std::uint32_t i = 0; i < frames; ++i) {
            out[i] = i < captured.size() ? captured[i] : 0.0f;
        }
        return 0;
    }
};

// Keeps a reference to each unit it creates, so a test can still look at one after the controller
// has replaced or dropped it. The number of units therefore also tells how often the controller
// has built one.
class FakePlatform : public AudioUnitPlatform {
public:
    FakeDirectory directory;
    std::vector<std::shared_ptr<FakeUnit>> units;
    double maxBuffer = 8192;
    std::vector<std::uint32_t> deviceBufferSizes;
    std::map<bool, double> nextRates{{true, 48000}, {false, 48000}};
    bool failBypass = false;

    std::shared_ptr<AudioUnitInstance> NewUnit(bool voiceProcessing) override {
        auto unit = std::make_shared<FakeUnit>();
        unit->voiceProcessing = voiceProcessing;
        // Settings are copied when the unit is made. Changing them on the platform afterwards
        // affects later units, not existing ones.
        unit->deviceRate = nextRates;
        unit->failBypass = failBypass;
        units.push_back(unit);
        return unit;
    }
    std::int32_t GetDeviceBufferSizeRange(bool, std::uint32_t, double& lo, double& hi) override {
        lo = 64;
        hi = maxBuffer;
        return 0;
    }
    std::int32_t GetDeviceBufferSize(bool, std::uint32_t, std::uint32_t& n) override {
        n = 1024;
        return 0;
    }
    std::int32_t SetDeviceBufferSize(bool, std::uint32_t, std::uint32_t n) override {
        deviceBufferSizes.push_back(n);
        return 0;
    }
    AudioDeviceDirectory& Directory() override { return directory; }

    // Needs at least one unit, as back() on an empty vector is undefined.
    FakeUnit& Last() { return *units.back(); }
};

// One handler serves both directions. With fill at 0 it acts as a capture client and copies what
// it is given; with fill above 0 it acts as a playout source and writes samples.
struct Samples : AudioDeviceEventHandler {
    struct Seen {
        std::vector<std::int16_t> data;
        std::uint64_t timestamp;
        std::uint8_t flags;
    };
    std::vector<Seen> seen;
    std::size_t fill = 0;  // playout: frames to fill
    std::int16_t value = 32767;

    void on_media_sample(media_sample_t& s) override {
        auto* p = static_cast<std::int16_t*>(s.data);
        // Capture recording stops after 1000 requests to bound memory; playout requests are
        // recorded without that limit.
        if (fill > 0 || seen.size() < 1000) {
            Seen x{{}, static_cast<std::uint64_t>(s.timestamp), s.flags};
            // In playout the buffer is there to be written to, so its previous content is not
            // recorded.
            if (fill == 0) {
                x.data.assign(p, p + s.frames);
            }
            seen.push_back(x);
        }
        if (fill > 0 || value != 32767) {
            // Never writes past the request, and the count stored back in it tells the device how
            // many frames were supplied. Fill 479 for 480 frames thus makes a short fill.
            const std::size_t n = std::min<std::size_t>(fill, s.frames);
            for (std::size_t i = 0; i < n; ++i) {
                p[i] = value;
            }
            s.frames = n;
        }
    }
    void on_failure(failure_t) override {}
    void on_volume_changed(float) override {}
    void on_mute_changed(bool) override {}
};

// A fiftieth of the rate makes 20 ms packets: 960 frames at 48000, 160 at 8000. The handler is
// passed as a plain pointer, so the tests declare it before the device that uses it.
AudioDevice::init_arg_t Arg(const std::string& id, unsigned rate,
                            AudioDeviceEventHandler* h = nullptr) {
    AudioDevice::init_arg_t arg;
    arg.device_id = id;
    arg.media = AudioMedia(1, rate, rate / 50, AudioMedia::PCM_S16LE);
    arg.handler = h;
    return arg;
}

// Never expected to do anything; its address lets a test check that the registered callback
// reached the unit.
std::int32_t NoCallback(void*, AudioUnitRenderArgs&) {
    return 0;
}
const AudioUnitCallback kCallback{&NoCallback, nullptr};

// Rates are in Hz, and the maximum and expected sizes in frames. The size is the hardware rate
// divided by 50 and then limited: 12853 gives 257, 1000 gives 20 and is raised to 64, and 48000
// gives 960 but is cut to 512 where the device allows no more.
struct BufferCase {
    std::uint32_t hardware, media, maximum, expected;
};

class AudioUnitBufferRule : public testing::TestWithParam<BufferCase> {};

TEST_P(AudioUnitBufferRule, BothSidesRegisteredSetTheIoBufferAndSlice) {
    const BufferCase c = GetParam();
    EXPECT_EQ(AudioUnitController::IoBufferSize(c.hardware, c.media, c.maximum), c.expected);

    auto platform = std::make_shared<FakePlatform>();
    // The capture side runs 100 Hz faster on purpose. At 48000 and 48100 the results would be 960
    // and 962, so the expected value shows that the render side's rate is the one used.
    platform->nextRates = {{true, double(c.hardware)}, {false, double(c.hardware) + 100}};
    platform->maxBuffer = c.maximum;
    AudioUnitController controller(platform);
    controller.device_init(true, Arg("spk", c.media), kCallback);
    EXPECT_TRUE(platform->Last().ioBufferSizes.empty()) << "one side keeps the defaults";
    controller.device_init(false, Arg("mic", c.media), kCallback);
    ASSERT_EQ(platform->Last().ioBufferSizes, std::vector<std::uint32_t>{c.expected});
    EXPECT_EQ(platform->Last().sliceSizes, std::vector<std::uint32_t>{c.expected});
}

// One 20 ms packet at the hardware rate, whatever the media's rate, within
// 64 frames and the devices' maximum.
INSTANTIATE_TEST_SUITE_P(Table, AudioUnitBufferRule,
                         testing::Values(BufferCase{48000, 48000, 8192, 960},
                                         BufferCase{44100, 48000, 8192, 882},
                                         BufferCase{48000, 16000, 4096, 960},
                                         BufferCase{48000, 8000, 8192, 960},
                                         BufferCase{44100, 8000, 8192, 882},
                                         BufferCase{8000, 48000, 8192, 160},
                                         BufferCase{12853, 48000, 8192, 257},
                                         BufferCase{48000, 48000, 512, 512},
                                         BufferCase{1000, 8000, 8192, 64}));

// A capture device exists in the directory, so the voice processing unit is chosen although no
// capture side is registered. Its defaults are bypass off and gain control on.
TEST(AudioUnitController, PlayoutAloneEnablesOnlyOutputAndStillAppliesVoiceProcessing) {
    auto platform = std::make_shared<FakePlatform>();
    AudioUnitController controller(platform);
    controller.device_init(true, Arg("spk", 48000), kCallback);
    FakeUnit& unit = platform->Last();
    EXPECT_TRUE(unit.voiceProcessing);
    EXPECT_TRUE(unit.io[true]);
    EXPECT_FALSE(unit.io[false]);
    EXPECT_EQ(unit.device[true], 3u);
    EXPECT_EQ(unit.bypass, false);
    EXPECT_EQ(unit.agc, true);
}

// Here the playout-only unit takes the device's current buffer size, 1024, for both the device and
// the slice, and no voice processing setting reaches it, neither at setup nor through the later
// switch.
TEST(AudioUnitController, WithoutCaptureDevicesPlaysOnlyAndRefusesCapture) {
    auto platform = std::make_shared<FakePlatform>();
    platform->directory.captures.clear();
    AudioUnitController controller(platform);
    controller.device_init(true, Arg("spk", 48000), kCallback);
    EXPECT_FALSE(platform->Last().voiceProcessing);
    EXPECT_EQ(platform->deviceBufferSizes, std::vector<std::uint32_t>{1024});
    EXPECT_EQ(platform->Last().sliceSizes, std::vector<std::uint32_t>{1024});
    EXPECT_FALSE(platform->Last().bypass.has_value());

    try {
        controller.device_init(false, Arg("mic", 48000), kCallback);
        FAIL() << "capture registered on the playout-only unit";
    } catch (const SoundException& e) {
        EXPECT_STREQ(e.what(), "AudioUnitController: Failed to init audio unit parameters");
        EXPECT_EQ(e.status(), 37);
    }
    // The refusal must come before a rebuild: the count is still one, and the playout callback is
    // still in place.
    EXPECT_EQ(platform->units.size(), 1u) << "the playout unit stays";
    EXPECT_EQ(platform->Last().callback[true].proc, &NoCallback);

    controller.set_voice_processing_sync(false, false);
    EXPECT_FALSE(platform->Last().bypass.has_value());
}

TEST(AudioUnitController, DeviceMismatchFailsTheStart) {
    auto platform = std::make_shared<FakePlatform>();
    AudioUnitController controller(platform);
    controller.device_init(true, Arg("spk", 48000), kCallback);
    // The unit was set to device 3 but now reports 99. The comparison has to come before the unit
    // is initialized or started, which the empty call list confirms.
    platform->Last().reportedDevice = 99;
    try {
        controller.device_start(true);
        FAIL() << "a unit on another device started";
    } catch (const SoundException& e) {
        EXPECT_STREQ(e.what(), "AudioUnitController: Failed to start audio unit");
        EXPECT_EQ(e.status(), 37);
    }
    EXPECT_TRUE(platform->Last().calls.empty());
}

TEST(AudioUnitController, MuteIsReappliedAfterEveryRebuild) {
    auto platform = std::make_shared<FakePlatform>();
    AudioUnitController controller(platform);
    controller.device_init(true, Arg("spk", 48000), kCallback);
    controller.set_output_mute(true);
    EXPECT_EQ(platform->Last().volume, 0.0f);
    // Registering the second side builds a new unit, whose volume starts at 1.0. Finding 0.0 there
    // shows that the controller remembers the mute and applies it again.
    controller.device_init(false, Arg("mic", 48000), kCallback);
    ASSERT_EQ(platform->units.size(), 2u);
    EXPECT_EQ(platform->Last().volume, 0.0f);
    controller.set_output_mute(false);
    controller.device_init(true, Arg("spk", 48000), kCallback);
    EXPECT_EQ(platform->Last().volume, 1.0f);
}

// Capture is registered first and then playout, so the unit examined is the rebuilt one. It must
// carry the earlier side's device and callback as well. As no side was started, the rebuild may
// neither initialize nor start it.
TEST(AudioUnitController, RebuildReappliesTheOtherSideAndStaysStopped) {
    auto platform = std::make_shared<FakePlatform>();
    AudioUnitController controller(platform);
    controller.device_init(false, Arg("mic", 16000), kCallback);
    controller.device_init(true, Arg("spk", 16000), kCallback);
    FakeUnit& unit = platform->Last();
    EXPECT_TRUE(unit.io[true]);
    EXPECT_TRUE(unit.io[false]);
    EXPECT_EQ(unit.device[false], 7u);
    EXPECT_EQ(unit.callback[false].proc, &NoCallback);
    EXPECT_TRUE(unit.calls.empty());
}

TEST(AudioUnitController, VoiceProcessingRestartsOnlyAUnitWithAStartedSide) {
    auto platform = std::make_shared<FakePlatform>();
    AudioUnitController controller(platform);
    controller.device_init(true, Arg("spk", 48000), kCallback);
    // The first argument turns voice processing on, which is the opposite of the bypass value
    // checked below; the second controls gain.
    controller.set_voice_processing_sync(false, false);
    FakeUnit& unit = platform->Last();
    EXPECT_EQ(unit.bypass, true);
    EXPECT_EQ(unit.agc, false);
    EXPECT_EQ(std::count(unit.calls.begin(), unit.calls.end(), "start render"), 0);

    controller.device_start(true);
    unit.calls.clear();
    controller.set_voice_processing_sync(true, true);
    EXPECT_EQ(unit.bypass, false);
    // With a started side, the unit is stopped, initialized again and started with the same side.
    // The exact order is compared, so changing the restart in the controller means changing this
    // list.
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"stop", "stop", "init", "start render"}));
    // Later rebuilds keep the switch.
    controller.set_voice_processing_sync(false, true);
    // This builds another unit, so the bypass found there comes from the value stored in the
    // controller.
    controller.device_init(false, Arg("mic", 48000), kCallback);
    EXPECT_EQ(platform->Last().bypass, true);
}

TEST(AudioUnitController, StoppingOneSideStopsOnlyItsStream) {
    auto platform = std::make_shared<FakePlatform>();
    AudioUnitController controller(platform);
    controller.device_init(true, Arg("spk", 48000), kCallback);
    controller.device_init(false, Arg("mic", 48000), kCallback);
    controller.device_start(true);
    controller.device_start(false);
    FakeUnit& unit = platform->Last();
    // Starting the second side issues a start that names both sides, as the unit runs them
    // together.
    EXPECT_EQ(unit.calls.back(), "start render capture");
    unit.calls.clear();
    controller.device_stop(true);
    // While capture still runs, only the render stream is stopped. When the last side stops, the
    // whole unit does.
    EXPECT_EQ(unit.calls, std::vector<std::string>{"stop render"});
    controller.device_stop(false);
    EXPECT_EQ(unit.calls.back(), "stop");
}

TEST(AudioUnitController, ReleaseClearsTheSideAndTheLastReleaseDisposes) {
    auto platform = std::make_shared<FakePlatform>();
    AudioUnitController controller(platform);
    controller.device_init(true, Arg("spk", 48000), kCallback);
    controller.device_init(false, Arg("mic", 48000), kCallback);
    FakeUnit& unit = platform->Last();
    controller.device_deinit(true);
    // Releasing one of two sides keeps the same unit and does not build a new one; its callback is
    // cleared and its input or output disabled.
    EXPECT_EQ(controller.au_voice_processing().get(), &unit);
    EXPECT_EQ(unit.callback[true].proc, nullptr);
    EXPECT_FALSE(unit.io[true]);
    controller.device_deinit(false);
    EXPECT_EQ(controller.au_voice_processing(), nullptr);
    controller.device_deinit(false);  // only a warning
    EXPECT_EQ(controller.au_voice_processing(), nullptr);
}

TEST(AudioUnitController, FailedBypassFailsRegistrationAndLeavesTheUnitBuilt) {
    auto platform = std::make_shared<FakePlatform>();
    platform->failBypass = true;
    AudioUnitController controller(platform);
    // The registration throws but the controller keeps the unit it had built. The device turns the
    // same exception into a false result from init, so its callers need not catch it.
    EXPECT_THROW(controller.device_init(true, Arg("spk", 48000), kCallback), SoundException);
    EXPECT_NE(controller.au_voice_processing(), nullptr);

    AudioUnitOutputDevice device(true, &controller);
    EXPECT_FALSE(device.init(Arg("spk", 48000)));
}

// The scale is 32767 and fractions are cut towards zero: 0.5 gives 16383.5 and becomes 16383.
// Values outside the range are limited, so -2.0 reaches -32768 while -1.0 stops at -32767.
TEST(AudioUnitDevice, FloatToS16SaturatesAndS16ToFloatScales) {
    const std::vector<float> in{1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -2.0f, 0.0f, 1e-6f};
    std::vector<std::int16_t> out(in.size());
    AudioUnitDevice::FloatToS16(in.data(), out.data(), in.size());
    EXPECT_EQ(out, (std::vector<std::int16_t>{32767, -32767, 16383, -16383, 32767, -32768, 0, 0}));
    const std::int16_t s[] = {32767, -32767, 0};
    float f[3];
    AudioUnitDevice::S16ToFloat(s, f, 3);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], -1.0f);
    EXPECT_EQ(f[2], 0.0f);
}

TEST(AudioUnitDevice, CaptureMarksFirstLateAndPostStopBuffers) {
    auto platform = std::make_shared<FakePlatform>();
    AudioUnitController controller(platform);
    Samples handler;
    AudioUnitInputDevice device(false, &controller);
    AudioUnitRenderArgs args;
    args.frames = 480;
    // The callback can be called before init or without a device, and returns a distinct status
    // for each case without reaching a handler.
    EXPECT_EQ(AudioUnitInputDevice::input_callback(&device, args), -66749) << "no unit";
    EXPECT_TRUE(handler.seen.empty());
    EXPECT_EQ(AudioUnitInputDevice::input_callback(nullptr, args), -10878);

    ASSERT_TRUE(device.init(Arg("mic", 48000, &handler)));
    ASSERT_TRUE(device.start());
    platform->Last().captured = {1.0f, -1.0f, 0.25f};
    const std::uint64_t t0 = 5'000'000'000ull;
    // With 480 frames at 48 kHz a buffer lasts 10 ms. The steps are 10, 20 and 21 ms, and only the
    // last is longer than two buffers.
    const std::uint64_t stamps[] = {t0, t0 + 10'000'000, t0 + 30'000'000, t0 + 51'000'000};
    for (std::uint64_t t : stamps) {
        args.hostTimeNs = t;
        ASSERT_EQ(AudioUnitInputDevice::input_callback(&device, args), 0);
    }
    device.stop();
    // Just 1 ms after the previous buffer, so the mark on this one comes from the stop and not
    // from a late time.
    args.hostTimeNs = t0 + 52'000'000;
    AudioUnitInputDevice::input_callback(&device, args);
    ASSERT_EQ(handler.seen.size(), 5u);
    // The lowest bit is the mark: 3 has it and 2 does not.
    const std::uint8_t expected[] = {3, 2, 2, 3, 3};  // 20 ms = two buffers is not yet a gap
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(handler.seen[i].flags, expected[i]) << i;
    }
    EXPECT_EQ(handler.seen[1].timestamp, t0 + 10'000'000);
    EXPECT_EQ(handler.seen[0].data.size(), 480u);
    EXPECT_EQ(handler.seen[0].data[0], 32767);
    EXPECT_EQ(handler.seen[0].data[1], -32767);
    // 0.25 times 32767 is 8191.75, cut to 8191.
    EXPECT_EQ(handler.seen[0].data[2], 8191);
    EXPECT_EQ(device.get_meter_peak_value(), 0.0f);
    device.free();
}

TEST(AudioUnitDevice, PlayoutShortFillIsSilenceAndMarksTheNextRequest) {
    auto platform = std::make_shared<FakePlatform>();
    AudioUnitController controller(platform);
    Samples handler;
    AudioUnitOutputDevice device(true, &controller);
    ASSERT_TRUE(device.init(Arg("spk", 48000, &handler)));
    // Starts at 0.5, so both played samples and written silence differ from what was there before.
    std::vector<float> out(480, 0.5f);
    AudioUnitRenderArgs args;
    args.frames = 480;
    args.buffer = out.data();
    args.hostTimeNs = 123;

    handler.fill = 480;
    ASSERT_EQ(AudioUnitOutputDevice::output_callback(&device, args), 0);
    EXPECT_EQ(handler.seen.back().flags, 3) << "first request";
    EXPECT_EQ(handler.seen.back().timestamp, 123u);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(args.actionFlags, 0u);

    // One frame short is enough: the whole buffer becomes silence, including the 479 frames that
    // were supplied, and the silence flag is set. The mark follows on the next request, not on
    // this one.
    handler.fill = 479;
    AudioUnitOutputDevice::output_callback(&device, args);
    EXPECT_EQ(handler.seen.back().flags, 2);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[479], 0.0f);
    EXPECT_EQ(args.actionFlags, AudioUnitRenderArgs::kOutputIsSilence);

    handler.fill = 480;
    // The same args are used for each call, so the flag from the short fill is cleared by hand.
    args.actionFlags = 0;
    AudioUnitOutputDevice::output_callback(&device, args);
    EXPECT_EQ(handler.seen.back().flags, 3) << "after a short fill";
    // The previous request was filled completely, so the mark is gone. The host time never changes
    // in this test, so time plays no part in it.
    AudioUnitOutputDevice::output_callback(&device, args);
    EXPECT_EQ(handler.seen.back().flags, 2);
    device.stop();
    AudioUnitOutputDevice::output_callback(&device, args);
    EXPECT_EQ(handler.seen.back().flags, 3) << "after stop";
}

TEST(AudioUnitDevice, MuteNotificationMutesOnlyThroughThePlayoutDevice) {
    auto platform = std::make_shared<FakePlatform>();
    AudioUnitController controller(platform);
    AudioUnitInputDevice input(false, &controller);
    ASSERT_TRUE(input.init(Arg("mic", 48000)));
    input.set_mute(true);
    EXPECT_EQ(platform->Last().volume, 1.0f) << "a capture device does not mute";
    {
        AudioUnitOutputDevice output(true, &controller);
        ASSERT_TRUE(output.init(Arg("spk", 48000)));
        // Observers run on the posting thread, so the volume can be checked as soon as Post
        // returns.
        LocalNotifications::Post(kLyncMuteNotification, true);
        EXPECT_EQ(platform->Last().volume, 0.0f);
        // Carries false, so it would unmute if the device ignored the notification's name.
        LocalNotifications::Post("OTHER", false);
        EXPECT_EQ(platform->Last().volume, 0.0f);
        LocalNotifications::Post(kLyncMuteNotification, false);
        EXPECT_EQ(platform->Last().volume, 1.0f);
    }
    // A destroyed device observes nothing any more.
    LocalNotifications::Post(kLyncMuteNotification, true);
    EXPECT_EQ(platform->Last().volume, 1.0f);
}

TEST(LocalNotifications, DeliversOnThePostersThreadToObserversOfTheName) {
    std::vector<std::pair<std::string, bool>> got;
    // The observer holds a reference to the local list, so it has to be removed before the list
    // goes out of scope. Of the three posts only the first arrives: the second has another name,
    // and the third comes after the removal.
    const int a = LocalNotifications::AddObserver(
        "A", [&](const std::string& n, bool v) { got.emplace_back(n, v); });
    LocalNotifications::Post("A", true);
    LocalNotifications::Post("B", true);
    LocalNotifications::RemoveObserver(a);
    LocalNotifications::Post("A", false);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"A", true}}));
}

}  // namespace
}  // namespace zor::medialib
