// The media controls wrapper over a real engine on a private PulseAudio
// daemon: null sinks "spk", "other" and "builtin" (an internal one), the null
// source "mic", and "loop", which carries what plays on "spk".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <ZVME/ZVMEEndpoint.h>
#include <ZVME/ZVMEMediaControls.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <ZVME/ZVMEWindowHandles.h>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVDevice.h"
#include "App/Bridge/ZVMediaControls.h"
#include "BridgeTestEngine.h"
#include "CapturedLog.h"
#include "Core/Base/NotificationCenter.h"
#include "EglPbufferView.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "TestFiles.h"
#include "ThrowingMediaControls.h"

namespace {

using namespace std::chrono_literals;
using orvo::ZVDeviceList;
using orvo::ZVDevicePtr;
using orvo::ZVMediaControls;
using orvo::test::waitUntil;
using zor::platform::test::Pactl;

// Gives a missing device a text of its own, so a test can compare ids without reading through a
// null pointer and a failure prints both sides.
QString idOf(const ZVDevicePtr& device) {
    return device ? device->uniqueId() : "nil";
}

// Keeps the order of the list, which the report test relies on. The entries are read without a
// null check, so the list must not hold null devices.
QStringList idsOf(const ZVDeviceList& devices) {
    QStringList ids;
    for (const ZVDevicePtr& device : devices) {
        ids << device->uniqueId();
    }
    return ids;
}

// Answers the first device with this id, or null when the list has none; the unplug step of the
// first device test waits for that null.
ZVDevicePtr listed(const ZVDeviceList& devices, const QString& id) {
    for (const ZVDevicePtr& device : devices) {
        if (device->uniqueId() == id) {
            return device;
        }
    }
    return nullptr;
}

// Root mean square, summed in double so that a long recording cannot overflow: samples 3 and -3
// give the root of 18 / 2, which is 3. No samples give 0 instead of a division by zero.
double rms(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (std::int16_t s : samples) {
        sum += double(s) * s;
    }
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// The percentage pactl reports first for `what` ("get-sink-volume spk").
int pactlVolume(const std::string& what) {
    std::string output;
    // A failed command and an output without a percentage both answer -1, which no expected volume
    // equals, so a waiting test goes on polling instead of accepting it.
    if (!Pactl(what, &output)) {
        return -1;
    }
    const auto percent = output.find('%');
    if (percent == std::string::npos) {
        return -1;
    }
    // Steps back from the percent sign to the nearest space or slash. In "24248 /  37% /" that is
    // the space before the 3, and the two characters up to the sign read as 37.
    const auto start = output.find_last_of(" /", percent - 1);
    return std::stoi(output.substr(start + 1, percent - start - 1));
}

// Each test gets fresh sinks, an engine named after the test and a wrapper over that engine's
// media controls. The daemon is furnished before the engine starts, and a test body may take the
// listed devices as present because the set-up waits for them.
class ZVMediaControlsRealPeer : public zor::platform::test::PulseAudioTest {
protected:
    void SetUpOnServer() override {
        ASSERT_TRUE(loadSink("other", "Other", &otherModule));
        // The extra property starts with a space because loadSink appends it straight to the
        // description. It is what makes this sink count as internal in the tests below.
        ASSERT_TRUE(loadSink("builtin", "Builtin", nullptr, " device.form_factor=internal"));
        ASSERT_TRUE(
            Pactl("load-module module-remap-source source_name=loop master=spk.monitor "
                  "source_properties=device.description=Loop"));
        // Both defaults are named outright, since the tests expect "spk" and "mic" to be in use as
        // long as nothing has been chosen.
        ASSERT_TRUE(Pactl("set-default-sink spk"));
        ASSERT_TRUE(Pactl("set-default-source mic"));
        engine = std::make_unique<orvo::test::BridgeTestEngine>(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(engine->error(), nullptr);
        endpoint = engine->root()->endpoint();
        ASSERT_NE(endpoint, nullptr);
        controls = std::make_unique<ZVMediaControls>(endpoint->mediaControls());
        // The engine learns of the daemon's devices some time after it starts. Without this wait a
        // test could read half a list, or find another output in use than the default it counts
        // on.
        ASSERT_TRUE(waitUntil([this] {
            const QStringList outputs =
                idsOf(controls->devicesWithType(orvo::ZVDeviceTypeAudioRender));
            const QStringList inputs =
                idsOf(controls->devicesWithType(orvo::ZVDeviceTypeAudioCapture));
            return outputs.contains("spk") && outputs.contains("other") &&
                   outputs.contains("builtin") && inputs.contains("mic") &&
                   inputs.contains("loop") &&
                   idOf(controls->activeDeviceWithType(orvo::ZVDeviceTypeAudioRender)) == "spk";
        })) << "the daemon's devices never came";
    }
    // Lets go in the reverse order of creation, so the wrapper is gone before the endpoint it was
    // made from and the engine is dropped last. Resetting a pointer that a test has already
    // emptied does nothing.
    void TearDown() override {
        controls.reset();
        endpoint.reset();
        engine.reset();
    }

    // The properties are quoted as one value, so the space in front of a further property does not
    // end them. Callers that never unload the sink pass null for the module.
    static bool loadSink(const std::string& name, const std::string& description,
                         std::string* module, const std::string& more = "") {
        std::string output;
        const bool loaded =
            Pactl("load-module module-null-sink sink_name=" + name +
                      " 'sink_properties=\"device.description=" + description + more + "\"'",
                  &output);
        EXPECT_TRUE(loaded) << output;
        // The command prints the index of the new module, needed later to unload it. Trailing
        // blanks and line ends are cut, so "23\n" becomes "23"; an output of nothing else becomes
        // empty, because npos + 1 wraps to 0.
        if (module) {
            *module = output.substr(0, output.find_last_not_of(" \n") + 1);
        }
        return loaded;
    }

    // Asks the controls for the list anew on each call, so the answer turns null once the engine
    // has dropped the device.
    ZVDevicePtr device(const char* type, const QString& id) {
        return listed(controls->devicesWithType(type), id);
    }

    zor::test::TempDir dir;
    // Index of the module behind the sink "other", kept so that a test can unplug that sink.
    std::string otherModule;
    std::unique_ptr<orvo::test::BridgeTestEngine> engine;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::unique_ptr<ZVMediaControls> controls;
};

// One long sequence on a single wrapper: choose, save, choose something else, restore, unplug,
// restore again, settle. Each step starts from the choice the step before it left, so the steps
// cannot be reordered on their own.
TEST_F(ZVMediaControlsRealPeer, DevicesChosenRememberedAndRestored) {
    using namespace orvo;
    // Lists by type: each holds only its type; the whole list holds them all.
    const struct {
        const char* type;
        QStringList has;
    } lists[] = {
        {ZVDeviceTypeAudioRender, {"spk", "other", "builtin"}},
        {ZVDeviceTypeAudioCapture, {"mic", "loop"}},
        {ZVDeviceTypeVideoCapture, {}},
        {ZVDeviceTypeHumanInterface, {}},
        {ZVDeviceTypeUnknown, {}},
    };
    const QStringList all = idsOf(controls->allAvailableDevices());
    for (const auto& list : lists) {
        SCOPED_TRACE(list.type);
        const ZVDeviceList devices = controls->devicesWithType(list.type);
        // These ids are the least a list must hold, not its whole content, so further devices of
        // the daemon do not fail the test. For the rows without ids the loop below still checks
        // the type of whatever is listed.
        for (const QString& id : list.has) {
            EXPECT_TRUE(idsOf(devices).contains(id)) << id.toStdString();
            EXPECT_TRUE(all.contains(id)) << id.toStdString();
        }
        for (const ZVDevicePtr& each : devices) {
            EXPECT_EQ(each->type(), list.type);
        }
    }
    EXPECT_TRUE(controls->HIDevices().isEmpty());
    const ZVDevicePtr other = device(ZVDeviceTypeAudioRender, "other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->name(), "Other");
    EXPECT_EQ(other->description(), "Other");
    EXPECT_FALSE(other->isInternal());
    // Read without a null check, which rests on the set-up having waited for "builtin".
    EXPECT_TRUE(device(ZVDeviceTypeAudioRender, "builtin")->isInternal());

    // Nothing chosen: no current device; the engine uses the defaults.
    EXPECT_EQ(idOf(controls->currentAudioOutputDevice()), "nil");
    // The current device is the one chosen and the active device is the one in use. With no choice
    // made the first is nil while the second is already the default microphone.
    EXPECT_EQ(idOf(controls->activeDeviceWithType(ZVDeviceTypeAudioCapture)), "mic");
    EXPECT_EQ(idOf(controls->activeDeviceWithType(ZVDeviceTypeHumanInterface)), "nil");

    // A speaker chosen is also the ringing device.
    controls->setCurrentAudioOutputDevice(other);
    EXPECT_EQ(idOf(controls->currentAudioOutputDevice()), "other");
    EXPECT_EQ(idOf(controls->currentRingingDevice()), "other");
    EXPECT_EQ(idOf(controls->preferredDeviceOfType(ZVDeviceTypeAudioRender)), "other");
    // A device without a facade object changes nothing.
    controls->setCurrentAudioOutputDevice(std::make_shared<ZVDevice>(nullptr));
    EXPECT_EQ(idOf(controls->currentAudioOutputDevice()), "other");

    // Saved: the current device, else the one in use, else none.
    controls->saveDeviceData();
    EXPECT_EQ(idOf(controls->storedAudioOutputDevice()), "other");
    // No microphone has been chosen yet, so the one in use was saved. The camera has neither a
    // choice nor a device in use and is stored as nil.
    EXPECT_EQ(idOf(controls->storedAudioInputDevice()), "mic");
    EXPECT_EQ(idOf(controls->storedVideoCaptureDevice()), "nil");
    EXPECT_EQ(idOf(controls->storedDeviceOfType(ZVDeviceTypeAudioRender)), "other");
    EXPECT_EQ(idOf(controls->storedDeviceOfType(ZVDeviceTypeHumanInterface)), "nil");

    // Restored over another choice.
    controls->setCurrentAudioOutputDevice(device(ZVDeviceTypeAudioRender, "spk"));
    // Chosen away from the saved pair, "other" and "mic", so that the restore below has something
    // to change in both roles.
    controls->setCurrentAudioInputDevice(device(ZVDeviceTypeAudioCapture, "loop"));
    EXPECT_EQ(idOf(controls->activeDeviceWithType(ZVDeviceTypeAudioCapture)), "loop");
    controls->restoreDeviceData();
    EXPECT_EQ(idOf(controls->currentAudioOutputDevice()), "other");
    EXPECT_EQ(idOf(controls->currentRingingDevice()), "other");
    // The microphone was saved as merely in use, yet after the restore it counts as chosen.
    EXPECT_EQ(idOf(controls->currentAudioInputDevice()), "mic");

    // An unplugged remembered device is skipped (its object still reads
    // its type: the engine's list tells).
    controls->setCurrentAudioOutputDevice(device(ZVDeviceTypeAudioRender, "spk"));
    // The output was moved to "spk" before the unplugging, so if the restore below still applied
    // "other" the output would no longer read "spk".
    ASSERT_TRUE(Pactl("unload-module " + otherModule));
    // The engine hears of the removal later than the command returns. Restoring before that would
    // still find the device in the list and choose it.
    EXPECT_TRUE(waitUntil([&] { return !device(ZVDeviceTypeAudioRender, "other"); }));
    controls->restoreDeviceData();
    EXPECT_EQ(idOf(controls->currentAudioOutputDevice()), "spk");
    // The skipped output does not keep the microphone from being restored.
    EXPECT_EQ(idOf(controls->currentAudioInputDevice()), "mic");

    // Settling a role: the current device while the engine has it ...
    ZVDevicePtr settled;
    ZVDeviceList settledList;
    bool processing = false;
    std::int64_t volume = -1;
    // The handler runs before the call returns, so the results are read right after it without
    // waiting. For speakers the flag it receives is the echo cancellation and the number is the
    // output volume.
    controls->validateAudioOutputDevicesWithHandler(
        [&](ZVDevicePtr d, ZVDeviceList l, bool p, std::int64_t v) {
            settled = d;
            settledList = l;
            processing = p;
            volume = v;
        });
    EXPECT_EQ(idOf(settled), "spk");
    EXPECT_EQ(idsOf(settledList), idsOf(controls->devicesWithType(ZVDeviceTypeAudioRender)));
    EXPECT_EQ(processing, controls->acousticEchoCancellation());
    EXPECT_EQ(volume, controls->audioOutputVolume());
    // ... no camera at all: the remembered one (none here) and an empty list.
    settled = other;
    // Both start out filled because nil and an empty list are the expected answers; left empty,
    // they would pass even if the handler never ran.
    settledList = {other};
    controls->validateVideoDevicesWithHandler([&](ZVDevicePtr d, ZVDeviceList l) {
        settled = d;
        settledList = l;
    });
    EXPECT_EQ(idOf(settled), "nil");
    EXPECT_TRUE(settledList.isEmpty());
    // For the microphone the same two arguments carry the gain control and the input volume
    // instead.
    controls->validateAudioInputDevicesWithHandler(
        [&](ZVDevicePtr d, ZVDeviceList, bool p, std::int64_t v) {
            settled = d;
            processing = p;
            volume = v;
        });
    EXPECT_EQ(idOf(settled), "mic");
    EXPECT_EQ(processing, controls->microphoneGainControl());
    EXPECT_EQ(volume, controls->audioInputVolume());
}

// Clearing the camera choice is what starts the simulation here. The audio roles join in just
// where no device is chosen, so the test runs it once with both chosen and once with the
// microphone cleared.
TEST_F(ZVMediaControlsRealPeer, NoCameraSimulatesVideoAndAudioOnlyWhereNoneIsChosen) {
    using namespace orvo;
    const QString mic = "mic";
    // Microphone and speaker chosen: only the camera is simulated.
    controls->setCurrentAudioInputDevice(device(ZVDeviceTypeAudioCapture, mic));
    controls->setCurrentAudioOutputDevice(device(ZVDeviceTypeAudioRender, "spk"));
    controls->setCurrentVideoCaptureDevice(nullptr);
    // The id of the simulated camera is not known beforehand, so it is kept and compared with the
    // second run further down.
    const QString simulatedCamera = idOf(controls->currentVideoCaptureDevice());
    EXPECT_NE(simulatedCamera, "nil");
    EXPECT_EQ(idOf(controls->currentAudioInputDevice()), mic);
    EXPECT_EQ(idOf(controls->currentAudioOutputDevice()), "spk");
    // No microphone chosen: the microphone is simulated too.
    ASSERT_FALSE(controls->simulateDevices(false, false, false));
    // A device without a facade object is ignored; the engine's choice is
    // cleared by the facade.
    controls->setCurrentAudioInputDevice(nullptr);
    // Null means different things by role: for the microphone it leaves the choice alone, for the
    // camera it asks for the simulated one.
    EXPECT_EQ(idOf(controls->currentAudioInputDevice()), mic);
    // 2 is the engine's number for microphones, as the table of type names at the end shows. A
    // null answer means that the call went through.
    ASSERT_EQ(controls->mediaControls()->setPreferredDevice(2, nullptr), nullptr);
    EXPECT_EQ(idOf(controls->currentAudioInputDevice()), "nil");
    controls->setCurrentVideoCaptureDevice(nullptr);
    EXPECT_EQ(idOf(controls->currentVideoCaptureDevice()), simulatedCamera);
    const QString input = idOf(controls->currentAudioInputDevice());
    // Neither nil nor "mic": the input is a third device, the simulated microphone, while the
    // speaker chosen earlier is still in place.
    EXPECT_NE(input, "nil");
    EXPECT_NE(input, mic);
    EXPECT_EQ(idOf(controls->currentAudioOutputDevice()), "spk");
    EXPECT_FALSE(controls->simulateDevices(false, false, false));
}

// Runs without a daemon or an engine, since the controls stand on a facade that throws. The
// exception must end up as one log line, and the handler must still be called, with null devices,
// empty lists, false flags and zero volumes, so that a caller waiting for it is not left hanging.
TEST(ZVMediaControlsTest, AFailingDeviceReportIsLoggedAndAnsweredEmpty) {
    using namespace orvo;
    test::CapturedLog log;
    ZVMediaControls controls(std::make_shared<test::ThrowingMediaControls>());
    bool answered = false;
    controls.allDevicesByTypeAsyncWithHandler(
        [&](ZVDevicePtr output, ZVDeviceList outputs, ZVDevicePtr input, ZVDeviceList inputs,
            ZVDevicePtr video, ZVDeviceList videos, bool echo, std::int64_t outputVolume, bool gain,
            std::int64_t inputVolume) {
            answered = true;
            EXPECT_EQ(output, nullptr);
            EXPECT_EQ(input, nullptr);
            EXPECT_EQ(video, nullptr);
            EXPECT_TRUE(outputs.empty() && inputs.empty() && videos.empty());
            EXPECT_FALSE(echo || gain);
            EXPECT_EQ(outputVolume, 0);
            EXPECT_EQ(inputVolume, 0);
        });
    // The answer comes after the call has returned, so the test has to wait for the flag before it
    // counts log lines.
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_EQ(log.count("the facade failed"), 1);
}

TEST_F(ZVMediaControlsRealPeer, AllDevicesReportBuiltInFirstOffTheGuiThread) {
    using namespace orvo;
    const ZVDevicePtr loop = device(ZVDeviceTypeAudioCapture, "loop");
    // Stores a microphone other than the one in use, so that the check for "mic" further down
    // proves that the report overwrote it.
    controls->setStoredAudioInputDevice(loop);
    struct Report {
        ZVDevicePtr output, input, video;
        ZVDeviceList outputs, inputs, videos;
        bool echo = false, gain = false;
        std::int64_t outputVolume = -1, inputVolume = -1;
    };
    // Stays empty until the handler has run, which is what the wait below looks for.
    std::optional<Report> report;
    controls->allDevicesByTypeAsyncWithHandler(
        [&](ZVDevicePtr output, ZVDeviceList outputs, ZVDevicePtr input, ZVDeviceList inputs,
            ZVDevicePtr video, ZVDeviceList videos, bool echo, std::int64_t outputVolume, bool gain,
            std::int64_t inputVolume) {
            // The handler is called back on the application's own thread, the one this test runs
            // on, so filling the report needs no lock.
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            // The values go in the order the struct declares them, the three devices before the
            // lists, which is not the order of the handler's parameters.
            report = Report{output, input, video, outputs,      inputs,
                            videos, echo,  gain,  outputVolume, inputVolume};
        });
    ASSERT_TRUE(waitUntil([&] { return report.has_value(); }));
    // The device in use of each role, remembered from now on.
    EXPECT_EQ(idOf(report->output), "spk");
    EXPECT_EQ(idOf(report->input), "mic");
    EXPECT_EQ(idOf(report->video), "nil");
    EXPECT_EQ(idOf(controls->storedAudioInputDevice()), "mic");
    EXPECT_EQ(idOf(controls->storedAudioOutputDevice()), "spk");
    // Built-in first, the others in the engine's order; no monitor, no HID.
    QStringList expected = idsOf(controls->devicesWithType(ZVDeviceTypeAudioRender));
    // Moves "builtin" to the front and leaves the rest as it was: an engine order of spk, other,
    // builtin becomes builtin, spk, other.
    expected.removeAll("builtin");
    expected.prepend("builtin");
    EXPECT_EQ(idsOf(report->outputs), expected);
    // No internal source was loaded, so the microphones keep the engine's order and need no
    // rearranging.
    EXPECT_EQ(idsOf(report->inputs), idsOf(controls->devicesWithType(ZVDeviceTypeAudioCapture)));
    EXPECT_TRUE(report->videos.isEmpty());
    EXPECT_EQ(report->echo, controls->acousticEchoCancellation());
    EXPECT_EQ(report->gain, controls->microphoneGainControl());
    EXPECT_EQ(report->outputVolume, controls->audioOutputVolume());
    EXPECT_EQ(report->inputVolume, controls->audioInputVolume());

    // A handler whose controls went before the report is dropped.
    bool called = false;
    controls->allDevicesByTypeAsyncWithHandler(
        [&](ZVDevicePtr, ZVDeviceList, ZVDevicePtr, ZVDeviceList, ZVDevicePtr, ZVDeviceList, bool,
            std::int64_t, bool, std::int64_t) { called = true; });
    // The controls go while the report is still due; the events processed next give a pending
    // answer its chance to arrive. The handler writes to a local variable by reference, as a
    // caller's handler well might, so a late call could reach an object that is gone.
    controls.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(ZVMediaControlsRealPeer, VolumesAndMutesReachTheDaemon) {
    controls->setMicrophoneGainControl(false);  // else the input volume is only announced
    EXPECT_FALSE(controls->microphoneGainControl());
    // Setter, getter and daemon query are held as data, so both volumes run through the same rows.
    const struct {
        const char* name;
        void (ZVMediaControls::*set)(std::int64_t);
        std::int64_t (ZVMediaControls::*get)() const;
        const char* pactl;
    } volumes[] = {
        {"output", &ZVMediaControls::setAudioOutputVolume, &ZVMediaControls::audioOutputVolume,
         "get-sink-volume spk"},
        {"input", &ZVMediaControls::setAudioInputVolume, &ZVMediaControls::audioInputVolume,
         "get-source-volume mic"},
    };
    // A refused value leaves the volume as it was.
    const std::pair<std::int64_t, std::int64_t> rows[] = {
        {37, 37}, {101, 37}, {-1, 37}, {0, 0}, {100, 100}};
    for (const auto& volume : volumes) {
        // The rows lean on one another: 37 is set first so that 101 and -1, just outside the range
        // of 0 to 100, have a value to leave standing. 0 and 100 then show that both ends are
        // taken.
        for (const auto& [value, after] : rows) {
            SCOPED_TRACE(std::string(volume.name) + " " + std::to_string(value));
            (controls.get()->*volume.set)(value);
            EXPECT_EQ((controls.get()->*volume.get)(), after);
            // The getter answers at once but the daemon follows later, so its volume is polled. A
            // refused value is checked there as well and must still read 37.
            EXPECT_TRUE(waitUntil([&] { return pactlVolume(volume.pactl) == after; }, 5000))
                << pactlVolume(volume.pactl);
        }
    }
    const struct {
        const char* name;
        void (ZVMediaControls::*set)(bool);
        bool (ZVMediaControls::*get)() const;
    } switches[] = {
        {"input mute", &ZVMediaControls::setAudioInputMute, &ZVMediaControls::audioInputMute},
        {"output mute", &ZVMediaControls::setAudioOutputMute, &ZVMediaControls::audioOutputMute},
        {"echo cancellation", &ZVMediaControls::setAcousticEchoCancellation,
         &ZVMediaControls::acousticEchoCancellation},
        {"gain control", &ZVMediaControls::setMicrophoneGainControl,
         &ZVMediaControls::microphoneGainControl},
        {"start muted", &ZVMediaControls::setStartCallsWithVideoMuteOn,
         &ZVMediaControls::startCallsWithVideoMuteOn},
        {"acceleration", &ZVMediaControls::setVideoAccelerationEnabled,
         &ZVMediaControls::isVideoAccelerationEnabled},
        {"mirror", &ZVMediaControls::setCameraMirror, &ZVMediaControls::isCameraMirror},
        {"grey frozen frames", &ZVMediaControls::setMonochromaticFrozenFramesOn,
         &ZVMediaControls::isMonochromaticFrozenFramesOn},
    };
    // Comes after the volumes because this loop turns the gain control back on, and the input
    // volume rows need it off. The switches are read back through their getters; the daemon is not
    // asked.
    for (const auto& each : switches) {
        // On, off, on takes each switch through a change in both directions whatever state it
        // started in.
        for (const bool on : {true, false, true}) {
            SCOPED_TRACE(std::string(each.name) + (on ? " on" : " off"));
            (controls.get()->*each.set)(on);
            EXPECT_EQ((controls.get()->*each.get)(), on);
        }
    }
}

// The loop source records what "spk" plays, so a file played on the default speaker gives the
// microphone meter a known signal without real sound hardware.
TEST_F(ZVMediaControlsRealPeer, MeteringAToneThroughTheLoopSource) {
    const ZVDevicePtr loop = device(orvo::ZVDeviceTypeAudioCapture, "loop");
    ASSERT_NE(loop, nullptr);
    EXPECT_FALSE(loop->isMeteringEnabled());
    // -100 is the reading whenever metering is off: before it was ever enabled, after it is
    // switched off, and on a speaker.
    EXPECT_EQ(loop->meteringValue(), -100.0);  // never enabled
    loop->setMeteringEnabled(true);
    EXPECT_TRUE(loop->isMeteringEnabled());
    // Speakers meter nothing: metering stays off.
    const ZVDevicePtr speaker = device(orvo::ZVDeviceTypeAudioRender, "spk");
    speaker->setMeteringEnabled(true);
    EXPECT_FALSE(speaker->isMeteringEnabled());
    EXPECT_EQ(speaker->meteringValue(), -100.0);

    const std::string tone = zor::platform::test::MakeToneFile(dir, "tone.wav", 1000, 3);
    ASSERT_FALSE(controls->playAudioFile(QString::fromStdString(tone)));
    double level = -100.0;
    EXPECT_TRUE(waitUntil([&] {
        level = loop->meteringValue();
        // Well above the resting -100, so passing this bound means that a signal was measured.
        return level > -90.0;
    })) << level;
    EXPECT_LT(level, 0.0);
    loop->setMeteringEnabled(false);
    EXPECT_FALSE(loop->isMeteringEnabled());
    // Switched off, the meter goes back to the resting value and does not keep the last level it
    // measured.
    EXPECT_EQ(loop->meteringValue(), -100.0);
}

// What the sink monitor records from the start of `sound` until it is heard
// (RMS of the last 0.1 s above 1000), at most ten seconds.
std::vector<std::int16_t> heardAfter(
    const zor::test::TempDir& dir, const std::function<void()>& sound,
    const std::string& monitor = zor::platform::test::PulseAudioServer::kSinkMonitor) {
    // The recorder has to run before the sound starts, otherwise a short sound could be missed.
    zor::platform::test::MonitorRecorder recorder(dir, monitor);
    EXPECT_TRUE(recorder.Started());
    // Counts what was recorded before the sound, so that the window examined below lies wholly
    // behind this point.
    const std::size_t before = recorder.Samples().size();
    sound();
    std::vector<std::int16_t> heard;
    waitUntil([&] {
        const auto samples = recorder.Samples();
        // 4800 samples are the 0.1 s window, which makes 48000 samples a second. Until that many
        // have come since the sound began there is nothing to judge.
        if (samples.size() < before + 4800) {
            return false;
        }
        // Replaced on each poll, so the result is the latest window. If the time runs out the last
        // quiet window is returned, or an empty one if too few samples came; the callers' own
        // checks then fail.
        heard.assign(samples.end() - 4800, samples.end());
        return rms(heard) > 1000;
    });
    return heard;
}

TEST_F(ZVMediaControlsRealPeer, RingtonePlayerSoundsAreHeardAndItsStopIsAnnounced) {
    // A reference into the controls, so it must not be used once they are gone.
    orvo::ZVRingtonePlayer& player = controls->ringtonePlayer();
    int stops = 0;
    QObject context;
    orvo::NotificationCenter::defaultCenter().observe(orvo::ZVRingtonePlayerDidStoppedNotification,
                                                      &context,
                                                      [&](const orvo::Notification& notification) {
                                                          EXPECT_EQ(notification.sender, nullptr);
                                                          ++stops;
                                                      });
    // Not playing: stop announces nothing.
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(stops, 0);

    const std::string ring = zor::platform::test::MakeToneFile(dir, "ring.wav", 1000, 3);
    // play() takes no file, so the ringtone is set on the facade beforehand.
    ASSERT_EQ(controls->mediaControls()->setRingtoneFile(ring), nullptr);
    std::vector<std::int16_t> heard = heardAfter(dir, [&] { player.play(); });
    EXPECT_GT(rms(heard), 1000);
    // Loudness alone would accept any noise; the share of the 1000 tone shows that it is this file
    // that sounds.
    EXPECT_GT(zor::platform::test::ToneShare(heard, 1000), 0.2);
    EXPECT_TRUE(player.isPlaying());
    player.play();  // already playing: nothing
    EXPECT_TRUE(player.isPlaying());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(stops, 1);
    // A second stop finds nothing playing, so the count stays at one.
    player.stop();
    EXPECT_EQ(stops, 1);
    // The ringing follows the chosen speaker.
    controls->setCurrentAudioOutputDevice(device(orvo::ZVDeviceTypeAudioRender, "other"));
    heard = heardAfter(
        dir, [&] { player.play(); }, "other.monitor");
    EXPECT_GT(zor::platform::test::ToneShare(heard, 1000), 0.2);
    player.stop();
    EXPECT_EQ(stops, 2);
    // Back to "spk", because the recordings that follow listen to the default monitor again.
    controls->setCurrentAudioOutputDevice(device(orvo::ZVDeviceTypeAudioRender, "spk"));

    // Test sounds from a file and from the sounds folder; the flag stays.
    const std::string file = zor::platform::test::MakeToneFile(dir, "test.wav", 600, 2);
    heard = heardAfter(dir, [&] { player.playFromFile(QString::fromStdString(file)); });
    EXPECT_GT(zor::platform::test::ToneShare(heard, 600), 0.2);
    const QString sounds = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           "/Zelvane/Orvo/sounds";
    ASSERT_TRUE(QDir().mkpath(sounds));
    const std::string named = zor::platform::test::MakeToneFile(dir, "chime.wav", 1500, 2);
    // QFile::copy does not overwrite an existing file, so a chime left by an earlier run would
    // make the copy below fail.
    QFile::remove(sounds + "/chime.wav");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(named), sounds + "/chime.wav"));
    // A sound is found by its name with or without the ending, and an unknown name gives an empty
    // path.
    EXPECT_EQ(orvo::soundResourcePath("chime"), sounds + "/chime.wav");
    EXPECT_EQ(orvo::soundResourcePath("chime.wav"), sounds + "/chime.wav");
    EXPECT_EQ(orvo::soundResourcePath("absent"), "");
    heard = heardAfter(dir, [&] { player.playFromResource("chime"); });
    EXPECT_GT(zor::platform::test::ToneShare(heard, 1500), 0.2);
    // Test sounds are not ringing: although one has just been heard, the player does not count as
    // playing, and no further stop is announced.
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(stops, 2);
}

TEST_F(ZVMediaControlsRealPeer, BackgroundEffectsAspectRatioAndAccess) {
    // Flattens an error into domain, code and text, with "ok" for none, so that one comparison
    // covers all three parts.
    const auto description = [](const orvo::Error& error) {
        return error ? QString("%1 %2 %3")
                           .arg(error->domain)
                           .arg(error->code)
                           .arg(error->userInfo.value(orvo::kLocalizedDescriptionKey).toString())
                     : QString("ok");
    };
    // Before the library path: not supported, the engine is not asked.
    EXPECT_FALSE(controls->isPersonifyBlurSupported());
    EXPECT_EQ(description(controls->enablePersonifyBlur(1)),
              "NSCocoaErrorDomain 0 Background blur not supported");
    EXPECT_EQ(description(controls->disablePersonify()),
              "NSCocoaErrorDomain 0 Background blur not supported");
    // The path is accepted without an error and marked as set, yet blur remains unsupported below:
    // a path alone is not enough. With the engine gone, the same call fails and leaves the path
    // unset, as a later test shows.
    EXPECT_EQ(controls->setPersonifyFrameworksPath(dir.Path().c_str()), std::nullopt);
    EXPECT_TRUE(controls->isPersonifyFrameworksPathSet());
    // This engine has no segmentation library: still not supported.
    controls->setPersonifyBlurAllowed(true);
    // Allowed and supported are separate answers: the permission can be switched on while the
    // effect stays unavailable.
    EXPECT_TRUE(controls->isPersonifyBlurAllowed());
    EXPECT_FALSE(controls->isPersonifyBlurSupported());
    EXPECT_EQ(description(controls->enablePersonifyBackground("/none.png")),
              "NSCocoaErrorDomain 0 Background blur not supported");
    controls->setPersonifyBlurAllowed(false);
    EXPECT_FALSE(controls->isPersonifyBlurAllowed());

    int changes = 0;
    QObject context;
    orvo::NotificationCenter::defaultCenter().observe(
        orvo::ZVMediaControlsChangedNotification, &context,
        [&](const orvo::Notification& notification) {
            // The controls name themselves as the sender here, whereas the ringtone player
            // announces its stop without one.
            EXPECT_EQ(notification.sender, controls.get());
            ++changes;
        });
    const std::pair<std::int32_t, std::int32_t> ratios[] = {{1, 1}, {0, 0}, {1, 1}, {7, 0}};
    // An unknown ratio such as 7 reads back as 0. The 1 in front of it makes that fall to 0 a
    // visible change, and the four calls announce four changes.
    for (const auto& [set, read] : ratios) {
        controls->setAspectRatio(set);
        EXPECT_EQ(controls->aspectRatio(), read) << set;
    }
    EXPECT_EQ(changes, 4);

    // Access is granted here, answered before the request returns.
    std::optional<bool> camera, microphone;
    // The optional tells a request that was never answered from one that was refused.
    ZVMediaControls::requestAccessForCameraCompletion([&](bool granted) { camera = granted; });
    ZVMediaControls::requestAccessForMicrophoneCompletion(
        [&](bool granted) { microphone = granted; });
    EXPECT_EQ(camera, std::optional<bool>(true));
    EXPECT_EQ(microphone, std::optional<bool>(true));
}

}  // namespace

namespace {

// Previews over the simulated camera, views on EGL pbuffers (Mesa).
TEST(ZVMediaControlsPreview, OnePreviewAtATimeAndNoneLeftBehind) {
    // Works with a simulated camera, so it needs an engine but not the daemon of the tests above.
    orvo::test::BridgeTestEngine engine("MediaControlsPreview");
    ASSERT_EQ(engine.error(), nullptr);
    // The test keeps the facade and its window handles for itself, so it can still count the views
    // after the controls have been released.
    const std::shared_ptr<ZVMEMediaControls> facade = engine.root()->endpoint()->mediaControls();
    auto controls = std::make_unique<ZVMediaControls>(facade);
    ASSERT_FALSE(controls->simulateDevices(true, false, false));
    const std::shared_ptr<ZVMEWindowHandles> handles = facade->previewWindowHandles();
    ASSERT_NE(handles, nullptr);
    auto first = std::make_shared<zor::medialib::test::EglPbufferView>(160, 120);
    auto second = std::make_shared<zor::medialib::test::EglPbufferView>(160, 120);
    ASSERT_TRUE(first->ok()) << first->error();
    using Views = std::vector<std::shared_ptr<zor::medialib::VideoView>>;
    // Held as the base type, so the expected lists can be compared with the engine's pointer by
    // pointer.
    const std::shared_ptr<zor::medialib::VideoView> one = first, two = second;

    controls->removePreview(one);  // empty: nothing
    EXPECT_EQ(handles->count(), 0u);
    controls->addPreview(one);
    EXPECT_EQ(handles->allObjects(), Views{one});
    // The second view is ignored, not queued: once the first is removed, the count below is 0 and
    // the second does not take its place.
    controls->addPreview(two);  // one shown already: nothing
    EXPECT_EQ(handles->allObjects(), Views{one});
    controls->removePreview(two);  // not shown: nothing
    EXPECT_EQ(handles->allObjects(), Views{one});
    controls->removePreview(one);
    EXPECT_EQ(handles->count(), 0u);
    controls->addPreview(two);
    controls->removeAllPreviews();
    EXPECT_EQ(handles->count(), 0u);
    // Released with a preview shown: none is left.
    controls->addPreview(one);
    EXPECT_EQ(handles->count(), 1u);
    // The release itself has to take the view out, as nothing else removes it before the count is
    // read.
    controls.reset();
    EXPECT_EQ(handles->count(), 0u);
}

}  // namespace

namespace {

// Once the engine is gone every query answers its fallback, every command
// its error, and nothing breaks.
TEST(ZVMediaControlsTest, AfterTheEngineIsGoneEveryCallAnswersItsFallback) {
    using namespace orvo;
    orvo::test::BridgeTestEngine engine("MediaControlsGone");
    ASSERT_EQ(engine.error(), nullptr);
    ZVMediaControls controls(engine.root()->endpoint()->mediaControls());
    // Ends the engine while the controls still hold its media controls, so the calls below go to a
    // wrapper whose engine is gone.
    ASSERT_EQ(engine.terminate(), nullptr);

    for (const char* type :
         {ZVDeviceTypeAudioRender, ZVDeviceTypeAudioCapture, ZVDeviceTypeVideoCapture}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(controls.devicesWithType(type).isEmpty());
        EXPECT_EQ(controls.activeDeviceWithType(type), nullptr);
        EXPECT_EQ(controls.preferredDeviceOfType(type), nullptr);
    }
    EXPECT_TRUE(controls.allAvailableDevices().isEmpty());
    EXPECT_TRUE(controls.HIDevices().isEmpty());
    EXPECT_EQ(controls.currentAudioOutputDevice(), nullptr);
    EXPECT_EQ(controls.currentRingingDevice(), nullptr);
    EXPECT_EQ(controls.activeHIDevice(), nullptr);
    EXPECT_EQ(controls.audioOutputVolume(), 0);
    EXPECT_EQ(controls.aspectRatio(), 0);
    EXPECT_FALSE(controls.isMonochromaticFrozenFramesOn());
    // Compares domain and code alone, as the error texts are not part of what is checked here.
    const auto engineError = [](const Error& error) {
        return error ? QString("%1 %2").arg(error->domain).arg(error->code) : QString("ok");
    };
    EXPECT_EQ(engineError(controls.startRinging()), "ZVMEErrorDomain 0");
    EXPECT_EQ(engineError(controls.playAudioFile("/none.wav")), "ZVMEErrorDomain 0");
    EXPECT_EQ(engineError(controls.simulateDevices(true, false, false)), "ZVMEErrorDomain 0");
    // The refusal comes in another domain than the three above, so a caller that tells errors
    // apart by domain must expect both.
    EXPECT_EQ(engineError(controls.setPersonifyFrameworksPath("/opt/none")),
              "NSCocoaErrorDomain 0");
    EXPECT_FALSE(controls.isPersonifyFrameworksPathSet());
    // With no devices to save or to restore both calls must simply return, and nothing is stored
    // afterwards.
    controls.saveDeviceData();
    controls.restoreDeviceData();
    EXPECT_EQ(controls.storedAudioOutputDevice(), nullptr);
    controls.ringtonePlayer().play();
    EXPECT_FALSE(controls.ringtonePlayer().isPlaying());

    std::optional<int> lists;
    // The handler is still called, with null devices and empty lists, so code waiting for the
    // report does not hang when the engine has gone.
    controls.allDevicesByTypeAsyncWithHandler(
        [&](ZVDevicePtr output, ZVDeviceList outputs, ZVDevicePtr input, ZVDeviceList inputs,
            ZVDevicePtr video, ZVDeviceList videos, bool, std::int64_t, bool, std::int64_t) {
            EXPECT_EQ(output, nullptr);
            EXPECT_EQ(input, nullptr);
            EXPECT_EQ(video, nullptr);
            lists = outputs.size() + inputs.size() + videos.size();
        });
    ASSERT_TRUE(waitUntil([&] { return lists.has_value(); }));
    EXPECT_EQ(*lists, 0);
    // A device of the gone engine reads empty texts and no known type.
    const ZVDevice none(nullptr);
    // A device without an object behind it can still be asked, and it reads -100 like a meter that
    // is off.
    EXPECT_EQ(none.name(), "");
    EXPECT_EQ(none.type(), ZVDeviceTypeUnknown);
    EXPECT_EQ(none.meteringValue(), -100.0);
}

TEST(ZVMediaControlsTest, DeviceTypeNamesAndMediaAccess) {
    using namespace orvo;
    // 1 to 4 are the engine's device types. 0, 5 and -1 lie around that range and must fall back
    // to the unknown type.
    const std::pair<std::int32_t, const char*> types[] = {
        {1, ZVDeviceTypeVideoCapture}, {2, ZVDeviceTypeAudioCapture},
        {3, ZVDeviceTypeAudioRender},  {4, ZVDeviceTypeHumanInterface},
        {0, ZVDeviceTypeUnknown},      {5, ZVDeviceTypeUnknown},
        {-1, ZVDeviceTypeUnknown},
    };
    for (const auto& [engine, name] : types) {
        EXPECT_EQ(ZVDevice::deviceTypeStringValue(engine), name) << engine;
    }
    const std::pair<const char*, bool> media[] = {{"vide", true}, {"soun", true}, {"text", false}};
    for (const auto& [type, granted] : media) {
        std::optional<bool> answer;
        ZVMediaControls::requestAccessForMedia(type, [&](bool yes) { answer = yes; });
        // Compared as an optional, so an unanswered request fails even in the row that expects a
        // refusal, since an empty optional is not equal to false.
        EXPECT_EQ(answer, std::optional<bool>(granted)) << type;
        // Asking for the state must agree with what the request has just answered.
        EXPECT_EQ(ZVMediaControls::isMediaAuthorized(type), granted) << type;
    }
}

}  // namespace
