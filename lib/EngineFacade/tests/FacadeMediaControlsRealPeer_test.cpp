// The media controls facade over the engine's desktop endpoint on a private
// PulseAudio daemon: null sinks "spk" and "other", the null source "mic" and
// "loop", a source that carries what plays on "spk".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "PulseTone.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;
using zor::platform::test::Pactl;

// The default limit of Eventually and the time TearDown gives the engine's threads to end. A
// passing run rarely uses it up, because Eventually returns as soon as its condition holds.
constexpr auto kWait = 15s;

// Gives a missing device the text "nil", so one string comparison covers both "which device" and
// "no device" and a null pointer is not dereferenced.
std::string Id(const std::shared_ptr<ZVMEDevice>& device) {
    return device ? device->uniqueId() : "nil";
}

// Keeps the order of the list, which the check of activeMediaDevices relies on. A null list and an
// empty one both give an empty vector here, so a test that must tell them apart asserts the list
// itself first.
std::vector<std::string> Ids(const ZVMEMediaControls::DeviceList& list) {
    std::vector<std::string> ids;
    if (list) {
        for (const auto& device : *list) {
            ids.push_back(device->uniqueId());
        }
    }
    return ids;
}

bool Has(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Polls `holds` every 20 ms for at most `limit`.
bool Eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // limit. It also runs once more after the last sleep, so a condition that came true during
    // that sleep still counts.
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The percentage pactl reports first for `what` ("get-sink-volume spk").
int PactlVolume(const std::string& what) {
    std::string output;
    // A failed command, or output without a percent sign, gives -1. The volumes waited for are 37,
    // 0 and 100, so -1 matches none of them and the caller's poll goes on.
    if (!Pactl(what, &output)) {
        return -1;
    }
    const auto percent = output.find('%');
    if (percent == std::string::npos) {
        return -1;
    }
    // Searches backwards from the percent sign for the space or slash in front of the number. In
    // "/  37%" that is the space before the 3; with it at 20 and the sign at 23, the length is 23
    // - 20 - 1 = 2, giving "37".
    auto start = output.find_last_of(" /", percent - 1);
    return std::stoi(output.substr(start + 1, percent - start - 1));
}

// Sums in double because an int would overflow on the third full-scale sample: 32767 squared is
// already about 1.07e9. For the samples 3 and 4 the sum is 25, the mean 12.5 and the result about
// 3.54.
double Rms(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (std::int16_t s : samples) {
        sum += double(s) * s;
    }
    // An empty vector gives 0 instead of a division by zero, so a failed ringing check can still
    // print its RMS when nothing was recorded.
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// Runs one engine per test. The queue and the root come from member initialisers and exist before
// SetUpOnServer, which initialises the root and takes the endpoint and then the controls from it;
// TearDown lets go of them in the reverse order.
class MediaControlsFacadeRealPeer : public zor::platform::test::PulseAudioTest {
protected:
    void SetUpOnServer() override {
        // pactl prints the index of the module it loads. It is kept so that a test can later
        // unload this very sink, which is how the unplugging is played out.
        ASSERT_TRUE(
            Pactl("load-module module-null-sink sink_name=other "
                  "sink_properties=device.description=Other",
                  &otherModule));
        // Cuts the trailing newline so that the index can be appended to "unload-module ". In
        // "23\n" the last other character is at 1, so the erasing starts at 2. If there were
        // nothing but blanks, npos + 1 wraps to 0 and the whole text goes.
        otherModule.erase(otherModule.find_last_not_of(" \n") + 1);
        // The master is the monitor of spk, so loop does not depend on the sink other and outlives
        // its unloading.
        ASSERT_TRUE(
            Pactl("load-module module-remap-source source_name=loop master=spk.monitor "
                  "source_properties=device.description=Loop"));
        // The defaults are set before the engine is initialised, so its first choice without any
        // preference is known: spk for output and mic for input.
        ASSERT_TRUE(Pactl("set-default-sink spk"));
        ASSERT_TRUE(Pactl("set-default-source mic"));
        ASSERT_NE(root, nullptr);
        // The profile takes the name of the running test, so the tests of this fixture initialise
        // the engine under different profile names.
        const std::string profile = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(root->initialize(profile), nullptr);
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        controls = endpoint->mediaControls();
        ASSERT_NE(controls, nullptr);
        // The device lists may still be filling after initialize returns. Waiting for both
        // outputs, both inputs and the choice of spk lets the tests look a device up once, without
        // polling.
        ASSERT_TRUE(Eventually([this] {
            const auto outputs = Ids(controls->availableAudioOutputDevices());
            const auto inputs = Ids(controls->availableAudioInputDevices());
            return Has(outputs, "spk") && Has(outputs, "other") && Has(inputs, "mic") &&
                   Has(inputs, "loop") && Id(controls->activeAudioOutput()) == "spk";
        })) << "the daemon's devices never came";
    }
    // Releases the facade from the inner object to the outer one, then runs what is pending on the
    // main queue, since queued work could still hold references. The wait for the engine's threads
    // comes last, when nothing here keeps the engine alive. It also runs after a failed set-up,
    // where resetting a null pointer does nothing.
    void TearDown() override {
        controls.reset();
        endpoint.reset();
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(kWait));
    }

    // Returns the first match, or null for a null list or an unknown identifier. Callers pass a
    // temporary list; the returned shared pointer keeps the device alive after that list is gone.
    std::shared_ptr<ZVMEDevice> Listed(const ZVMEMediaControls::DeviceList& list,
                                       const std::string& id) {
        if (list) {
            for (const auto& device : *list) {
                if (device->uniqueId() == id) {
                    return device;
                }
            }
        }
        return nullptr;
    }

    zor::test::TempDir dir;
    std::string otherModule;
    // Must stay declared before root, whose initialiser passes it on: members are initialised in
    // the order of their declaration.
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMEMediaControls> controls;
};

// The sections build on one another. The output preference for other is set early and must survive
// the unplugging, and the pointer fetched before the unplugging is used again for the ringing
// preference near the end, so sections cannot be reordered freely.
TEST_F(MediaControlsFacadeRealPeer, ListsPreferencesAnUnloadedSinkExclusionAndRinging) {
    // Lists: each group in the whole list, in type order.
    const auto all = controls->availableDevices();
    ASSERT_TRUE(all);
    std::vector<std::int32_t> types;
    for (const auto& device : *all) {
        types.push_back(device->type());
    }
    // is_sorted accepts equal neighbours, so several devices of one type pass as long as no lower
    // type follows a higher one.
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    EXPECT_TRUE(Has(Ids(all), "spk"));
    EXPECT_TRUE(Has(Ids(all), "mic"));
    const auto outputs = controls->availableAudioOutputDevices();
    ASSERT_TRUE(outputs);
    for (const auto& device : *outputs) {
        // Type 3 is the speaker's. The same number selects the output preference in
        // setPreferredDevice below, where 2 selects the input preference.
        EXPECT_EQ(device->type(), 3) << device->uniqueId();
    }
    EXPECT_EQ(Id(controls->activeAudioInput()), "mic");
    EXPECT_EQ(Id(controls->activeRingingDevice()), "spk");
    // No camera: microphone, speaker, and the speaker again as ringing device.
    EXPECT_EQ(Ids(controls->activeMediaDevices()), (std::vector<std::string>{"mic", "spk", "spk"}));
    // Active and preferred are separate answers: spk is in use although no preference has been
    // stored.
    EXPECT_EQ(Id(controls->preferredAudioOutput()), "nil");

    // A preference, read back and in force.
    auto other = Listed(controls->availableAudioOutputDevices(), "other");
    ASSERT_NE(other, nullptr);
    // The identifier is the sink_name given to pactl and the name is its device.description, so
    // the two differ in case here.
    EXPECT_EQ(other->name(), "Other");
    EXPECT_EQ(controls->setPreferredDevice(3, other), nullptr);
    EXPECT_EQ(controls->setPreferredDevice(3, other), nullptr);  // unchanged
    EXPECT_EQ(Id(controls->preferredAudioOutput()), "other");
    EXPECT_EQ(Id(controls->activeAudioOutput()), "other");
    // Compares addresses. Both temporaries live until the end of the expression, so they cannot
    // share one address by reuse. Callers therefore have to compare devices by uniqueId and not by
    // pointer.
    EXPECT_NE(controls->preferredAudioOutput(), controls->preferredAudioOutput());  // new objects

    // Unplugged: no preferred device, the preference stays; plugged in
    // again, it is back.
    ASSERT_TRUE(Pactl("unload-module " + otherModule));
    // The change reaches the engine some time after pactl returns, so it is polled for. The list
    // check after the two waits needs no poll, because they have already seen the removal.
    EXPECT_TRUE(Eventually([this] { return Id(controls->preferredAudioOutput()) == "nil"; }));
    EXPECT_TRUE(Eventually([this] { return Id(controls->activeAudioOutput()) == "spk"; }));
    EXPECT_FALSE(Has(Ids(controls->availableAudioOutputDevices()), "other"));
    // The sink comes back under the same sink_name but from a newly loaded module. otherModule
    // still holds the index of the first one and cannot be used to unload this one.
    ASSERT_TRUE(
        Pactl("load-module module-null-sink sink_name=other "
              "sink_properties=device.description=Other"));
    EXPECT_TRUE(Eventually([this] { return Id(controls->preferredAudioOutput()) == "other"; }));
    EXPECT_TRUE(Eventually([this] { return Id(controls->activeAudioOutput()) == "other"; }));

    // Exclusion: still listed, also as excluded, not chosen.
    auto loop = Listed(controls->availableAudioInputDevices(), "loop");
    ASSERT_NE(loop, nullptr);
    // Makes loop the device in use first; without that, the exclusion below would change nothing
    // that activeAudioInput could show.
    EXPECT_EQ(controls->setPreferredDevice(2, loop), nullptr);
    EXPECT_EQ(Id(controls->activeAudioInput()), "loop");
    EXPECT_EQ(controls->excludeDevice(loop, true), nullptr);
    // The object passed in reports the new state at once, and so does one taken from a fresh list
    // just below.
    EXPECT_TRUE(loop->isExcluded());
    auto listed = Listed(controls->availableAudioInputDevices(), "loop");
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(listed->isExcluded());
    EXPECT_EQ(Ids(controls->excludedAudioInputDevices()), std::vector<std::string>{"loop"});
    // Exclusion outranks the preference, so the choice falls back to mic. The preference itself is
    // kept: once the exclusion is lifted, loop is in use again without being set a second time.
    EXPECT_EQ(Id(controls->activeAudioInput()), "mic");
    EXPECT_EQ(controls->excludeDevice(loop, false), nullptr);
    EXPECT_TRUE(Ids(controls->excludedAudioInputDevices()).empty());
    EXPECT_EQ(Id(controls->activeAudioInput()), "loop");
    // A nil device clears the preference; the device in use stays.
    EXPECT_EQ(controls->setPreferredDevice(2, nullptr), nullptr);
    EXPECT_EQ(Id(controls->preferredAudioInput()), "nil");
    EXPECT_EQ(Id(controls->activeAudioInput()), "loop");

    // A microphone is no ringing device: refused, nothing changes.
    auto mic = Listed(controls->availableAudioInputDevices(), "mic");
    ASSERT_NE(mic, nullptr);
    // The plain "error 0" is the engine's refusal. A parameter refused by the facade itself reads
    // "error -1" with the selector and the parameter in brackets, as in the volume test.
    EXPECT_EQ(Describe(controls->setPreferredRingingDevice(mic)), "error 0");
    EXPECT_EQ(Id(controls->preferredRingingDevice()), "nil");
    EXPECT_EQ(Describe(controls->setPreferredHID(mic)), "error 0");
    EXPECT_EQ(controls->setPreferredRingingDevice(other), nullptr);
    EXPECT_EQ(Id(controls->preferredRingingDevice()), "other");
    EXPECT_EQ(Id(controls->activeRingingDevice()), "other");
    EXPECT_EQ(controls->setPreferredRingingDevice(nullptr), nullptr);
    EXPECT_EQ(Id(controls->preferredRingingDevice()), "nil");
}

TEST_F(MediaControlsFacadeRealPeer, AListedMicrophoneMetersATonePlayedIntoTheSink) {
    // Outside a call and the microphone test nothing is measured.
    EXPECT_EQ(controls->audioInputLevel(), -100);
    EXPECT_FALSE(controls->enableAudioInputLevel());
    auto loop = Listed(controls->availableAudioInputDevices(), "loop");
    ASSERT_NE(loop, nullptr);
    // The stale error is passed in on purpose. Starting from null, the check after the call would
    // pass even if the call never touched the parameter; this way a null proves that success
    // cleared it.
    ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
    EXPECT_EQ(loop->queryMeteringValue(1, &error), -100.0);  // off
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(loop->enableMetering(1), nullptr);
    // Gives the meter time to take in some sound. The silent level is close to what a switched-off
    // meter returns, so this step alone does not show that metering works; the tone below does.
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(loop->queryMeteringValue(1, &error), -99.0);  // silence
    // Half of full scale, 1 kHz, three seconds.
    std::thread player = facade::test::PlayToneOnSpk();
    double level = -100.0;
    EXPECT_TRUE(Eventually([&] {
        level = loop->queryMeteringValue(1, &error);
        // The threshold lies well above the -99 allowed for silence, so a quiet reading cannot be
        // taken for the tone.
        return level > -90.0;
    }));
    EXPECT_EQ(error, nullptr);
    EXPECT_GT(level, -100.0);
    EXPECT_LT(level, 0.0);
    player.join();
    EXPECT_EQ(loop->disableMetering(1), nullptr);
    EXPECT_EQ(loop->queryMeteringValue(1, &error), -100.0);
    EXPECT_EQ(error, nullptr);
}

TEST_F(MediaControlsFacadeRealPeer, StartRingingIsHeardOnTheRingingSink) {
    const std::string tone = zor::platform::test::MakeToneFile(dir, "ring.wav", 1000, 3);
    EXPECT_EQ(Describe(controls->setRingtoneFile(dir.Path("gone.wav"))), "error 0");
    EXPECT_EQ(controls->setRingtoneFile(tone), nullptr);
    EXPECT_EQ(controls->ringtoneFile(), tone);
    // The same missing file is refused again now that a good one is set; the getter after it shows
    // that a refused path does not replace the stored one.
    EXPECT_EQ(Describe(controls->setRingtoneFile(dir.Path("gone.wav"))), "error 0");
    EXPECT_EQ(controls->ringtoneFile(), tone);
    ASSERT_EQ(Id(controls->activeRingingDevice()), "spk");

    zor::platform::test::MonitorRecorder recorder(dir);
    ASSERT_TRUE(recorder.Started());
    // Marks where the recording stands before the ringing. The condition below waits for 4800
    // samples beyond this mark, so the window it examines was recorded wholly after it.
    const std::size_t before = recorder.Samples().size();
    ASSERT_EQ(controls->startRinging(), nullptr);
    std::vector<std::int16_t> heard;
    EXPECT_TRUE(Eventually([&] {
        const auto samples = recorder.Samples();
        if (samples.size() < before + 4800) {
            return false;
        }
        // The last 0.1 s.
        heard.assign(samples.end() - 4800, samples.end());
        // heard is declared outside the lambda, so the last window tried stays available for the
        // failure message and for the frequency check that follows.
        return Rms(heard) > 1000;
    })) << "RMS "
        << Rms(heard);
    // Loudness alone could come from any sound; the share at 1000 ties what was heard to the tone
    // of the ring file.
    EXPECT_GT(zor::platform::test::ToneShare(heard, 1000), 0.2);
    EXPECT_EQ(controls->stopRinging(), nullptr);
}

// Each setter and value, then the getter and what the daemon reports.
TEST_F(MediaControlsFacadeRealPeer, VolumesOutsideZeroToHundredAreRefusedOthersApplied) {
    controls->setMicrophoneGainControl(false);  // else the input volume is only announced
    struct Volume {
        const char* name;
        std::function<ZVMEErrorPtr(std::int64_t)> set;
        std::function<std::int64_t()> get;
        const char* pactl;
    };
    // Output and ringing ask the daemon about the same sink, since spk serves both. The lambdas
    // capture the fixture, so the table has to live inside the test.
    const Volume volumes[] = {
        {"output", [this](std::int64_t v) { return controls->setAudioOutputVolume(v); },
         [this] { return controls->audioOutputVolume(); }, "get-sink-volume spk"},
        {"ringing", [this](std::int64_t v) { return controls->setRingingVolume(v); },
         [this] { return controls->ringingVolume(); }, "get-sink-volume spk"},
        {"input", [this](std::int64_t v) { return controls->setAudioInputVolume(v); },
         [this] { return controls->audioInputVolume(); }, "get-source-volume mic"},
    };
    // The rows run in this order for each volume. The two refused values expect 37, which the
    // first row left behind, so a row moved to the front would need another expected value.
    const struct {
        std::int64_t value;
        const char* result;  // %s: the selector
        std::int64_t after;  // the getter's value afterwards
    } rows[] = {
        {37, "ok", 37},
        {101, "error -1 ZVMEMediaControls %s [1 volume 6 101 0-100]", 37},
        {-1, "error -1 ZVMEMediaControls %s [1 volume 6 -1 0-100]", 37},
        {0, "ok", 0},
        {100, "ok", 100},
    };
    for (const Volume& volume : volumes) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(volume.name) + " " + std::to_string(row.value));
            // Builds the selector from the first letter of the name: "output" gives
            // setAudioOutputVolume:, "ringing" gives setRingingVolume:, and anything else the
            // input's.
            const std::string selector = std::string("set") +
                                         (volume.name[0] == 'o'   ? "AudioOutput"
                                          : volume.name[0] == 'r' ? "Ringing"
                                                                  : "AudioInput") +
                                         "Volume:";
            std::string expected = row.result;
            // Puts the selector in place of the two characters %s. An "ok" row has no such mark
            // and stays as it is.
            if (const auto at = expected.find("%s"); at != std::string::npos) {
                expected.replace(at, 2, selector);
            }
            EXPECT_EQ(Describe(volume.set(row.value)), expected);
            EXPECT_EQ(volume.get(), row.after);
            // The daemon may apply a volume a little later than the setter returns, hence the
            // poll. After a refused value it must still report the 37 from before.
            EXPECT_TRUE(Eventually([&] { return PactlVolume(volume.pactl) == row.after; }, 5s))
                << PactlVolume(volume.pactl);
        }
    }
    // Starts at -1, which is no volume, so 100 can just come from the call. It is what the last
    // row left on spk.
    std::int64_t main = -1;
    EXPECT_EQ(controls->getAudioMainOutputVolume(&main), nullptr);
    EXPECT_EQ(main, 100);
    EXPECT_EQ(Describe(controls->getAudioMainOutputVolume(nullptr)), "error 0");
}

}  // namespace

namespace {

// Video options and background effects over the desktop handler outside a
// call: stored switches read back, the pipeline's refusals arrive as errors.
TEST_F(MediaControlsFacadeRealPeer, VideoOptionsOutsideACall) {
    ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
    EXPECT_TRUE(controls->setMonochromaticFrozenFramesOn(true, &error));
    EXPECT_EQ(error, nullptr);
    bool on = false;
    EXPECT_EQ(controls->isMonochromaticFrozenFramesOn(&on), nullptr);
    EXPECT_TRUE(on);
    // Cropping is on before any setter has been called, so this reads the default.
    EXPECT_TRUE(controls->cropVideoTo16X9());
    EXPECT_EQ(controls->setCropVideoTo16X9(false), nullptr);
    EXPECT_FALSE(controls->cropVideoTo16X9());
    EXPECT_EQ(controls->setVideoAccelerationEnabled(false), nullptr);
    EXPECT_FALSE(controls->videoAccelerationEnabled());
    EXPECT_EQ(controls->setVideoAccelerationEnabled(true), nullptr);
    EXPECT_EQ(controls->synchronizeVideoAccelerationState(), nullptr);
    EXPECT_TRUE(controls->videoAccelerationEnabled());
    EXPECT_EQ(controls->setStartCallsWithVideoMuteOn(true), nullptr);
    EXPECT_TRUE(controls->startCallsWithVideoMuteOn());
    EXPECT_EQ(controls->setVideoMute(true), nullptr);
    EXPECT_FALSE(controls->videoMute());  // no video channel
    EXPECT_EQ(controls->setCenterRemoteVideo(true), nullptr);
    EXPECT_EQ(controls->setOptimizeDataSharing(true), nullptr);
    // setAECDefault changes the state that acousticEchoCancellation reads. The plain setter after
    // it returns no error, so the getter is what shows that it worked.
    EXPECT_EQ(controls->setAECDefault(false), nullptr);
    EXPECT_FALSE(controls->acousticEchoCancellation());
    controls->setAcousticEchoCancellation(true);
    EXPECT_TRUE(controls->acousticEchoCancellation());
    EXPECT_EQ(controls->setAudioOutputMute(true), nullptr);
    EXPECT_TRUE(controls->audioOutputMute());
    EXPECT_EQ(controls->setAudioOutputMute(false), nullptr);
    EXPECT_FALSE(controls->audioOutputMute());
    EXPECT_EQ(controls->setAudioInputMute(true), nullptr);
    EXPECT_TRUE(controls->audioInputMute());
    EXPECT_EQ(controls->setAudioInputMute(false), nullptr);
    EXPECT_EQ(controls->averageSpeechLevel(), -100);
    EXPECT_EQ(controls->simulateVideoInputDevice(true), nullptr);
    // The simulated camera has a fixed identifier, so it can be named as the preferred input
    // although the machine has no camera.
    EXPECT_EQ(Id(controls->preferredVideoInput()), "B6BA312A-ABC4-444c-B882-36202A2CCCBC");
    EXPECT_EQ(controls->simulateVideoInputDevice(false), nullptr);

    // The camera options and effects reach the camera graph, which the
    // handler has from its start. No segmentation library: unsupported; a
    // missing background image is a plain NO (no error); the library path
    // is ignored.
    EXPECT_EQ(controls->setOrientation(90), nullptr);
    EXPECT_EQ(controls->setCameraMirror(true), nullptr);
    EXPECT_TRUE(controls->cameraMirror());
    EXPECT_EQ(controls->setPersonifyAllowed(true), nullptr);
    EXPECT_TRUE(controls->personifyAllowed());
    // Starts as true, so the false afterwards must have been written by the call.
    bool supported = true;
    EXPECT_EQ(controls->isPersonifySupported(&supported), nullptr);
    EXPECT_FALSE(supported);
    (void)controls->enablePersonifyBlur(1, &error);
    EXPECT_EQ(error, nullptr);
    // Filled again because the earlier calls left it null; otherwise the check below could not
    // tell a cleared error from an untouched one.
    error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
    EXPECT_FALSE(controls->enablePersonifyBackground(dir.Path("back.png"), &error));
    EXPECT_EQ(error, nullptr);
    bool disabled = false;
    EXPECT_EQ(controls->disablePersonify(&disabled), nullptr);
    EXPECT_TRUE(disabled);
    EXPECT_EQ(controls->setPersonifyFrameworksPath("/opt/none"), nullptr);
}

}  // namespace
