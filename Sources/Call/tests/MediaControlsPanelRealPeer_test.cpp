// The device panel over a real engine on a private PulseAudio daemon with
// two sinks: the speaker picker lists both, and picking the other one moves
// the panel's test sound to that sink's monitor.
#include <gtest/gtest.h>

#include <QProcess>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVMediaControls.h"
#include "BridgeTestEngine.h"
#include "Call/MediaControlsCoordinator.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "TestFiles.h"
#include "UIControls/DiscreteLevelIndicator.h"
#include "UIControls/HVNPopUpButton.h"
#include "ZVME/ZVMEEndpoint.h"
#include "ZVME/ZVMEMediaControls.h"
#include "ZVME/ZVMEMediaEngine.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using zor::platform::test::Pactl;

// The sum is kept in double, so the squares of 16-bit samples cannot overflow it: 3000 and -3000
// give 3000. An empty vector gives 0 instead of a division by zero, which the failure message of
// the recording test needs when nothing was recorded.
double rms(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (std::int16_t s : samples) {
        sum += double(s) * s;
    }
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

class MediaControlsPanelRealPeer : public zor::platform::test::PulseAudioTest {
protected:
    // The order matters: the second sink and both defaults are in place before the engine starts,
    // and the wait comes last. A failed assertion leaves only this method, so members that were
    // not reached stay null, which TearDown has to cope with.
    void SetUpOnServer() override {
        std::string output;
        ASSERT_TRUE(
            Pactl("load-module module-null-sink sink_name=other "
                  "'sink_properties=\"device.description=Other\"'",
                  &output))
            << output;
        // With spk as the default, "other" is not the sink in use at the start, so picking it
        // later is a real change.
        ASSERT_TRUE(Pactl("set-default-sink spk"));
        // The microphone a test speaks into (pacat --device=voice.in).
        ASSERT_TRUE(m_server.AddFedSource("voice", &output)) << output;
        ASSERT_TRUE(Pactl("set-default-source voice"));
        // A profile of its own per run: the engine keeps the picked sink in
        // its profile, and a repeat in the same process starts afresh.
        static int runs = 0;
        engine = std::make_unique<test::BridgeTestEngine>("MediaControlsPanel" +
                                                          std::to_string(++runs));
        ASSERT_EQ(engine->error(), nullptr);
        endpoint = engine->root()->endpoint();
        ASSERT_NE(endpoint, nullptr);
        controls = std::make_unique<ZVMediaControls>(endpoint->mediaControls());
        // Devices reach the engine some time after it starts, so the list is polled. Each of the
        // two expected ids adds one to the count and other outputs add nothing; the test goes on
        // at exactly two.
        ASSERT_TRUE(waitUntil([this] {
            int sinks = 0;
            for (const ZVDevicePtr& d : controls->devicesWithType(ZVDeviceTypeAudioRender)) {
                sinks += d->uniqueId() == "spk" || d->uniqueId() == "other";
            }
            return sinks == 2;
        })) << "the daemon's sinks never came";
    }
    // Released in the reverse of the order they were made: the controls wrap what the endpoint
    // handed out, and the endpoint came from the engine. Resetting a pointer that setup never
    // filled does nothing.
    void TearDown() override {
        controls.reset();
        endpoint.reset();
        engine.reset();
    }

    zor::test::TempDir dir;
    std::unique_ptr<test::BridgeTestEngine> engine;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::unique_ptr<ZVMediaControls> controls;
};

TEST_F(MediaControlsPanelRealPeer, PickingTheOtherSinkMovesTheTestSound) {
    const std::string ring = zor::platform::test::MakeToneFile(dir, "ring.wav", 1000, 3);
    ASSERT_EQ(controls->mediaControls()->setRingtoneFile(ring), nullptr);
    ManualAppClock clock;
    NotificationCenter center;
    // Declared after the clock and the notification center, so it is destroyed before them; it
    // holds plain pointers to both.
    MediaControlsCoordinator coordinator(
        {makeMediaControlsService(controls.get()), &clock, engine->executor().get(), &center});
    coordinator.setPlayTestSoundOnVolumeChanged(true);
    std::unique_ptr<MediaControlsViewController> view(coordinator.createRootViewController());
    MediaControlsViewModel* model = view->viewModel();
    ASSERT_NE(model, nullptr);
    coordinator.start();
    // The delay before a listing runs on the manual clock and passes only here. The engine's
    // answer comes in real time, hence the polling wait for the picker's rows below.
    clock.advance(MediaControlsViewModel::kListingDelay);
    HVNPopUpButton& speakers = *view->audioOutputDevicePopupButtonView()->popUpButton();
    ASSERT_TRUE(waitUntil([&] { return speakers.count() >= 2; }));

    int other = -1;
    // The order of the sinks is not fixed, so the row is found by id. The same index serves the
    // picker, whose rows follow the model's list; -1 means not found and fails the check after the
    // loop.
    for (int i = 0; i < model->audioOutputDevices().size(); ++i) {
        if (model->audioOutputDevices()[i]->uniqueId() == "other") {
            other = i;
        }
    }
    ASSERT_GE(other, 0);
    EXPECT_EQ(speakers.itemText(other), "Other");
    EXPECT_NE(speakers.currentIndex(), other);
    speakers.setCurrentIndex(other);
    // Qt's combo boxes send activated for a user's choice and not for an index set from code, so
    // the test sends it itself to act as the user.
    emit speakers.activated(other);
    ASSERT_NE(controls->currentAudioOutputDevice(), nullptr);
    EXPECT_EQ(controls->currentAudioOutputDevice()->uniqueId(), "other");

    // Recording starts before the volume changes, so the start of the sound is captured. It
    // listens to the other sink's monitor alone: sound still going to spk would not be heard here.
    zor::platform::test::MonitorRecorder recorder(dir, "other.monitor");
    ASSERT_TRUE(recorder.Started());
    // Loud enough to be heard either way.
    model->setAudioOutputVolume(model->audioOutputVolume() > 0.95 ? 0.9 : 1.0);
    EXPECT_TRUE(model->isTestSoundPlaying());
    EXPECT_TRUE(controls->ringtonePlayer().isPlaying());
    // The tone is judged on the 0.1 s after the first loud stretch: that
    // stretch holds the sound's start (and the volume's step), whose click
    // is no tone.
    std::vector<std::int16_t> heard;
    // Zero means that no loud stretch was found yet. A found position is at least 4800, so the two
    // cannot be confused.
    std::size_t loudAt = 0;
    EXPECT_TRUE(waitUntil([&] {
        const auto samples = recorder.Samples();
        if (samples.size() < 4800) {
            return false;
        }
        // First phase: each poll looks at the latest 4800 samples. If they turn loud when 20000
        // are recorded, the second phase waits for 24800 and keeps samples 20000 to 24799.
        if (loudAt == 0) {
            heard.assign(samples.end() - 4800, samples.end());
            if (rms(heard) > 1000) {
                loudAt = samples.size();
            }
            return false;
        }
        if (samples.size() < loudAt + 4800) {
            return false;
        }
        heard.assign(samples.begin() + static_cast<std::ptrdiff_t>(loudAt),
                     samples.begin() + static_cast<std::ptrdiff_t>(loudAt + 4800));
        return true;
    })) << "the test sound never reached the other sink: "
        << rms(heard) << " " << recorder.Samples().size();
    EXPECT_GT(rms(heard), 1000);
    // Loudness alone would also accept noise; the share ties what was heard to the tone written to
    // the ring file.
    EXPECT_GT(zor::platform::test::ToneShare(heard, 1000), 0.2) << "rms " << rms(heard);
    // The manual clock stood still during the recording, so the sound's end could not come before
    // this step, however long the wait took.
    clock.advance(MediaControlsViewModel::kTestSoundLength);
    EXPECT_FALSE(model->isTestSoundPlaying());
    EXPECT_FALSE(controls->ringtonePlayer().isPlaying());
    coordinator.stop();
}

// The meter of the chosen microphone: low while it hears nothing, at the
// peak of a tone fed into it (ffmpeg's sine, an eighth of full scale), down
// again once the feed stops.
TEST_F(MediaControlsPanelRealPeer, TheMeterFollowsTheFedMicrophone) {
    // Setup waits for the sinks only, so the source needs a wait of its own before the panel lists
    // its devices.
    ASSERT_TRUE(waitUntil([this] {
        for (const ZVDevicePtr& d : controls->devicesWithType(ZVDeviceTypeAudioCapture)) {
            if (d->uniqueId() == "voice") {
                return true;
            }
        }
        return false;
    })) << "the fed source never came";
    ManualAppClock clock;
    NotificationCenter center;
    MediaControlsCoordinator coordinator(
        {makeMediaControlsService(controls.get()), &clock, engine->executor().get(), &center});
    std::unique_ptr<MediaControlsViewController> view(coordinator.createRootViewController());
    MediaControlsViewModel* model = view->viewModel();
    ASSERT_NE(model, nullptr);
    coordinator.start();
    clock.advance(MediaControlsViewModel::kListingDelay);
    ASSERT_TRUE(waitUntil([&] { return model->selectedAudioInputDevice() != nullptr; }));
    EXPECT_EQ(model->selectedAudioInputDevice()->uniqueId(), "voice");
    EXPECT_TRUE(model->isLevelRefreshing());
    // The meter is refreshed by the manual clock, so each poll advances it by one refresh before
    // reading. The value is scaled to 0..1 over the meter's own range, which lets the predicates
    // work with shares of full scale.
    const auto meterShows = [&](const std::function<bool(double)>& holds) {
        return waitUntil([&] {
            clock.advance(MediaControlsViewModel::kLevelRefresh);
            DiscreteLevelIndicator& meter = *view->audioInputDeviceLevelView();
            return holds((meter.doubleValue() - meter.minValue()) /
                         (meter.maxValue() - meter.minValue()));
        });
    };
    EXPECT_TRUE(meterShows([](double level) { return level < 0.02; })) << model->audioInputLevel();

    const std::string tone = zor::platform::test::MakeToneFile(dir, "voice.wav", 1000, 30);
    QProcess pacat;
    pacat.start(QStringLiteral("pacat"),
                {QStringLiteral("--device=voice.in"), QStringLiteral("--file-format=wav"),
                 QString::fromStdString(tone)});
    ASSERT_TRUE(pacat.waitForStarted());
    // An eighth is 0.125, and the band runs from 0.1 to 0.15: 0.11 passes, 0.16 does not.
    EXPECT_TRUE(meterShows([](double level) { return std::abs(level - 0.125) < 0.025; }))
        << model->audioInputLevel();
    pacat.kill();
    // Waits until the process is gone, so that nothing feeds the source any more and QProcess is
    // not destroyed while its child runs.
    pacat.waitForFinished();
    EXPECT_TRUE(meterShows([](double level) { return level < 0.02; })) << model->audioInputLevel();
    coordinator.stop();
}

}  // namespace
}  // namespace orvo
