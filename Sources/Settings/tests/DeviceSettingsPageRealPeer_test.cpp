// The device page over a real engine on a private PulseAudio daemon with a
// second sink "spk2" and a pipe source "mic2": the page lists the daemon's
// devices, follows its volume, refreshes once per sink change and plays the
// test sound (the ring's 440 + 480 Hz) on the sink chosen on the page.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVMediaControls.h"
#include "BridgeTestEngine.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "Settings/HVNDeviceSettingsViewController.h"
#include "Settings/HVNDeviceSettingsViewModel.h"
#include "TestFiles.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNSlider.h"
#include "ZVME/ZVMEEndpoint.h"
#include "ZVME/ZVMEMediaControls.h"
#include "ZVME/ZVMEMediaEngine.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using zor::platform::test::Pactl;

// Drives the settings page against a live daemon and compares three views of the same state: what
// pactl reports, what the engine's controls hold and what the model and page show. The fixture
// brings up the daemon's devices, waits until the engine has seen them, then shows the page and
// lets its first reading finish, so tests count later readings from one. Two kinds of time run
// side by side: daemon and engine work in real time and are polled with waitUntil, while the
// model's delays move when a test advances the manual clock.
double rms(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (std::int16_t s : samples) {
        sum += double(s) * s;
    }
    // No samples count as silence, 0, instead of dividing 0 by 0. For {3, 4} the result is sqrt(25
    // / 2), about 3.54.
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// Keeps the order of the device list, so a position found here is also the row to pick in a
// pop-up.
QStringList ids(const ZVDeviceList& devices) {
    QStringList out;
    for (const ZVDevicePtr& d : devices) {
        out.append(d->uniqueId());
    }
    return out;
}

QStringList items(HVNPopUpButtonView* popUp) {
    QStringList names;
    for (int i = 0; i < popUp->popUpButton()->count(); ++i) {
        names.append(popUp->popUpButton()->itemText(i));
    }
    return names;
}

// The sink inputs the daemon plays into `sink` (its index found by name).
int streamsOn(const std::string& sink) {
    std::string sinks, inputs;
    // A failed pactl gives -1, so a caller waiting for 0 streams does not take the failure for
    // silence.
    if (!Pactl("list short sinks", &sinks) || !Pactl("list short sink-inputs", &inputs)) {
        return -1;
    }
    std::string index;
    // The short lists are tab-separated: a sink line starts with index and name, a sink-input line
    // has the index of its sink second. With the sink line "1, spk2, ..." the index is "1", and
    // the input line "7, 1, ..." counts as one stream.
    for (const QString& line : QString::fromStdString(sinks).split('\n')) {
        const QStringList fields = line.split('\t');
        // The size check also skips the empty piece that split leaves after the last newline.
        if (fields.size() > 1 && fields[1].toStdString() == sink) {
            index = fields[0].toStdString();
        }
    }
    int n = 0;
    for (const QString& line : QString::fromStdString(inputs).split('\n')) {
        const QStringList fields = line.split('\t');
        n += fields.size() > 1 && fields[1].toStdString() == index;
    }
    return n;
}

// Once set up, the daemon has two sinks and two sources, the page is visible and one reading is
// done. The tests rely on that state for row numbers and for comparing deviceUpdates().
class DeviceSettingsPageRealPeer : public zor::platform::test::PulseAudioTest {
protected:
    void SetUpOnServer() override {
        std::string output;
        ASSERT_TRUE(m_server.AddSink("spk2", &output, "spk2")) << output;
        ASSERT_TRUE(
            Pactl("load-module module-pipe-source source_name=mic2 file=" + m_server.Directory() +
                      "/mic2.fifo format=s16le rate=48000 channels=1",
                  &output))
            << output;
        // The defaults are the first pair, so a test that picks spk2 or mic2 chooses something
        // other than the daemon's default.
        ASSERT_TRUE(Pactl("set-default-sink spk"));
        ASSERT_TRUE(Pactl("set-default-source mic"));
        engine = std::make_unique<test::BridgeTestEngine>("DeviceSettingsPage");
        ASSERT_EQ(engine->error(), nullptr);
        endpoint = engine->root()->endpoint();
        ASSERT_NE(endpoint, nullptr);
        endpoint->addEventHandler(events);
        controls = std::make_unique<ZVMediaControls>(endpoint->mediaControls());
        // The engine finds the daemon's devices asynchronously. Waiting for the four of them
        // before the page exists lets its first reading already hold the rows the tests look up.
        ASSERT_TRUE(waitUntil([this] {
            const QStringList speakers = ids(controls->devicesWithType(ZVDeviceTypeAudioRender));
            const QStringList mics = ids(controls->devicesWithType(ZVDeviceTypeAudioCapture));
            return speakers.contains("spk") && speakers.contains("spk2") && mics.contains("mic") &&
                   mics.contains("mic2");
        })) << "the daemon's devices never came";
        // Counting starts here, so notifications from the engine's own start are left out.
        listChanges = 0;
        center().observe(QString::fromLatin1(ZVEngineDeviceListChangedNotification), &context,
                         [this](const Notification&) { ++listChanges; });
        // The adapter is built on a raw pointer to controls, and the model also gets plain
        // pointers to the clock and the center, so these have to outlive the model.
        model =
            std::make_shared<HVNDeviceSettingsViewModel>(HVNDeviceSettingsViewModel::Environment{
                makeDeviceSettingsMediaControls(controls.get()), &clock, &center()});
        model->setAppSettings(&settings);
        page = std::make_unique<HVNDeviceSettingsViewController>(model);
        page->show();
        // show() starts an asynchronous reading. Waiting for it keeps a late first answer from
        // being counted as a refresh in a test.
        ASSERT_TRUE(waitUntil([this] { return model->deviceUpdates() == 1; }));
    }
    // Takes things down from the user to the used: the page before the model, the model before the
    // controls it reaches by raw pointer, and the engine last.
    void TearDown() override {
        page.reset();
        model.reset();
        controls.reset();
        // TearDown also runs when an ASSERT has cut the setup short, and then there may be no
        // endpoint yet.
        if (endpoint) {
            endpoint->removeEventHandler(events);
        }
        endpoint.reset();
        engine.reset();
    }
    static NotificationCenter& center() { return NotificationCenter::defaultCenter(); }
    static int indexOf(const ZVDeviceList& devices, const QString& id) {
        return static_cast<int>(ids(devices).indexOf(id));
    }

    zor::test::TempDir dir;
    zor::test::TempDir otherDir;
    QTemporaryDir settingsDir;
    // Needs settingsDir declared above it, since members are initialized in the order of
    // declaration.
    AppSettings settings{settingsDir.filePath(QStringLiteral("Orvo.conf"))};
    // Stands still until a test advances it, so the refresh delay and the sound's length do not
    // depend on how fast the daemon answers.
    ManualAppClock clock;
    QObject context;
    int listChanges = 0;
    std::unique_ptr<test::BridgeTestEngine> engine;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVEngineNotifications> events = std::make_shared<ZVEngineNotifications>();
    std::unique_ptr<ZVMediaControls> controls;
    std::shared_ptr<HVNDeviceSettingsViewModel> model;
    std::unique_ptr<HVNDeviceSettingsViewController> page;
};

TEST_F(DeviceSettingsPageRealPeer, ThePageListsTheDaemonsDevices) {
    const QStringList speakers = ids(model->speakerDevices());
    const QStringList mics = ids(model->microphoneDevices());
    EXPECT_TRUE(speakers.contains("spk") && speakers.contains("spk2"))
        << speakers.join(' ').toStdString();
    EXPECT_TRUE(mics.contains("mic") && mics.contains("mic2")) << mics.join(' ').toStdString();
    // Rows and model names must agree in order too, because a row's number is what tells the model
    // which device was picked.
    EXPECT_EQ(items(page->speakersPopUpButton()), model->speakersNames());
    EXPECT_EQ(items(page->microphonesPopUpButton()), model->microphonesNames());
    EXPECT_TRUE(model->speakersNames().contains("spk2"));
    ASSERT_NE(model->currentSpeakerDevice(), nullptr);
    EXPECT_EQ(page->speakersPopUpButton()->indexOfSelectedItem(),
              indexOf(model->speakerDevices(), model->currentSpeakerDevice()->uniqueId()));

    // The microphone chosen on the page becomes the engine's, and the one a
    // new reading shows as current.
    const int mic2 = indexOf(model->microphoneDevices(), QStringLiteral("mic2"));
    // A missing device gives -1, which would clear the selection below instead of picking a
    // microphone.
    ASSERT_GE(mic2, 0);
    HVNPopUpButton& microphones = *page->microphonesPopUpButton()->popUpButton();
    // In Qt a combo box emits activated for a user's pick, not for an index set from code, so the
    // test sends the signal itself.
    microphones.setCurrentIndex(mic2);
    emit microphones.activated(mic2);
    ASSERT_NE(controls->preferredDeviceOfType(ZVDeviceTypeAudioCapture), nullptr);
    EXPECT_EQ(controls->preferredDeviceOfType(ZVDeviceTypeAudioCapture)->uniqueId(), "mic2");
    ASSERT_NE(controls->storedAudioInputDevice(), nullptr);
    EXPECT_EQ(controls->storedAudioInputDevice()->uniqueId(), "mic2");
    // The count before the request tells the new reading's answer from the state left by the old
    // one.
    const int updates = model->deviceUpdates();
    model->updateDevices();
    ASSERT_TRUE(waitUntil([&] { return model->deviceUpdates() > updates; }));
    ASSERT_NE(model->currentMicrophoneDevice(), nullptr);
    EXPECT_EQ(model->currentMicrophoneDevice()->uniqueId(), "mic2");
    EXPECT_EQ(page->microphonesPopUpButton()->indexOfSelectedItem(),
              indexOf(model->microphoneDevices(), QStringLiteral("mic2")));
}

TEST_F(DeviceSettingsPageRealPeer, TheSinkVolumeMovesTheSliderAndTheSliderTheSink) {
    // Two different volumes, so a slider that happened to stand at one of them still has to move.
    for (const int percent : {40, 65}) {
        SCOPED_TRACE(percent);
        ASSERT_TRUE(Pactl("set-sink-volume spk " + std::to_string(percent) + "%"));
        EXPECT_TRUE(waitUntil([&] { return page->speakersVolumeSlider()->value() == percent; }))
            << page->speakersVolumeSlider()->value();
    }
    page->speakersVolumeSlider()->setValue(25);
    std::string volume;
    // The change travels through the engine to the daemon, so pactl is asked again until it shows.
    // The leading space in the pattern keeps 125% from matching.
    EXPECT_TRUE(waitUntil([&] {
        return Pactl("get-sink-volume spk", &volume) && volume.find(" 25%") != std::string::npos;
    })) << volume;
}

TEST_F(DeviceSettingsPageRealPeer, ASinkUnloadedAndLoadedAgainRefreshesOnceEach) {
    std::string modules;
    ASSERT_TRUE(Pactl("list short modules", &modules));
    std::string spk2Module;
    // The sink's name stands among the module's arguments and the module's index in the first
    // column. Unloading by that index removes this one sink, not other modules of the same kind.
    for (const QString& line : QString::fromStdString(modules).split('\n')) {
        if (line.contains("sink_name=spk2")) {
            spk2Module = line.split('\t').value(0).toStdString();
        }
    }
    ASSERT_FALSE(spk2Module.empty()) << modules;

    struct Step {
        const char* change;
        std::string pactl;
        bool listed;
    };
    // The order matters: the second step brings back, under the same name, the sink that the first
    // one took away.
    const Step steps[] = {
        {"unloaded", "unload-module " + spk2Module, false},
        {"loaded",
         "load-module module-null-sink rate=48000 channels=1 sink_name=spk2 "
         "sink_properties=device.description=spk2",
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        const int updates = model->deviceUpdates();
        const int changes = listChanges;
        ASSERT_TRUE(Pactl(step.pactl));
        // The engine's whole burst, before the clock moves.
        ASSERT_TRUE(waitUntil([&] {
            // Both conditions are needed: a notification may come early in the burst, and the list
            // may change before its notification arrives.
            return listChanges > changes &&
                   ids(controls->devicesWithType(ZVDeviceTypeAudioRender)).contains("spk2") ==
                       step.listed;
        }));
        // Delivers what is still queued, so no notice of this burst reaches the model after the
        // clock has moved and starts another delay.
        test::drainPosted();
        EXPECT_EQ(model->deviceUpdates(), updates);
        clock.advance(HVNDeviceSettingsViewModel::kDeviceListDelay);
        // The delay's end merely starts the reading; its answer comes asynchronously from the
        // engine.
        ASSERT_TRUE(waitUntil([&] { return model->deviceUpdates() > updates; }));
        // Gives a surplus refresh the chance to show up before the exact count. The first step
        // goes from 1 to 2 updates and the second from 2 to 3, however many notifications came.
        test::drainPosted();
        EXPECT_EQ(model->deviceUpdates(), updates + 1) << listChanges - changes << " notifications";
        EXPECT_EQ(items(page->speakersPopUpButton()).contains("spk2"), step.listed);
        EXPECT_EQ(ids(model->speakerDevices()).contains("spk2"), step.listed);
    }
}

TEST_F(DeviceSettingsPageRealPeer, TheTestSoundPlaysOnTheChosenSinkAndStopsAfterFourSeconds) {
    const int spk2 = indexOf(model->speakerDevices(), QStringLiteral("spk2"));
    ASSERT_GE(spk2, 0);
    HVNPopUpButton& speakers = *page->speakersPopUpButton()->popUpButton();
    speakers.setCurrentIndex(spk2);
    emit speakers.activated(spk2);
    ASSERT_NE(controls->currentAudioOutputDevice(), nullptr);
    EXPECT_EQ(controls->currentAudioOutputDevice()->uniqueId(), "spk2");
    ASSERT_NE(controls->storedAudioOutputDevice(), nullptr);
    EXPECT_EQ(controls->storedAudioOutputDevice()->uniqueId(), "spk2");

    // A sink's monitor source carries what the sink plays. Both recorders run before the sound
    // starts, so one shows that it arrives and the other that it does not leak.
    zor::platform::test::MonitorRecorder chosen(dir, "spk2.monitor");
    // A folder of its own: a recorder's file is named the same in any.
    zor::platform::test::MonitorRecorder other(otherDir, "spk.monitor");
    ASSERT_TRUE(chosen.Started());
    ASSERT_TRUE(other.Started());
    // Marks the end of the silence recorded so far. With 4800 samples here, the check below waits
    // for at least 14400.
    const std::size_t before = chosen.Samples().size();
    page->testSoundAction();
    ASSERT_TRUE(model->isRingingTimerRunning());
    ASSERT_TRUE(controls->ringtonePlayer().isPlaying());
    std::vector<std::int16_t> heard;
    EXPECT_TRUE(waitUntil([&] {
        const auto samples = chosen.Samples();
        if (samples.size() < before + 9600) {
            return false;
        }
        // Takes the newest 9600 samples on each poll, so a quiet start of the ring just leads to
        // another try.
        heard.assign(samples.end() - 9600, samples.end());
        return rms(heard) > 300;
    })) << "no test sound on spk2: "
        << rms(heard);
    // Loudness alone would also accept noise, so both tones of the ring must hold a clear share of
    // the signal.
    EXPECT_GT(zor::platform::test::ToneShare(heard, 440), 0.2);
    EXPECT_GT(zor::platform::test::ToneShare(heard, 480), 0.2);
    const auto elsewhere = other.Samples();
    EXPECT_LT(rms(elsewhere), 30) << "the test sound also reached spk";
    EXPECT_GE(streamsOn("spk2"), 1);

    // Moves the model's clock to one millisecond before the end; the four seconds do not pass in
    // real time.
    clock.advance(HVNDeviceSettingsViewModel::kTestSoundLength - 1ms);
    EXPECT_TRUE(controls->ringtonePlayer().isPlaying());
    clock.advance(1ms);
    EXPECT_FALSE(controls->ringtonePlayer().isPlaying());
    EXPECT_FALSE(model->isRingingTimerRunning());
    // The daemon drops the stream some time after the player reports that it stopped, hence the
    // polling.
    EXPECT_TRUE(waitUntil([] { return streamsOn("spk2") == 0; }))
        << "the ring's stream stayed on spk2";
}

}  // namespace
}  // namespace orvo
