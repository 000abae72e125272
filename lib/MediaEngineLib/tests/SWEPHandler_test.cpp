/*
 * Tests the abstract SWEPHandler through a subclass that replaces its device setters, capture
 * modes, recorder creation and voice processing with fields and call lists. The fixture wires a
 * handler to a fake endpoint and scripted media controls on the dispatcher thread, and test bodies
 * then reach it through blocking calls to that thread. Signals raised by the handler are turned
 * into short strings in a log, so a test compares one list to prove what was announced, how often
 * and in what order. Log captures cover behaviour that shows up only as messages, such as the crop
 * handed to a graph. The last test needs no handler and exercises the capture counter alone.
 */
#include "MediaEngineLib/SWEPHandler.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/logic/tribool.hpp>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/VideoChannel.h"
#include "LogCapture.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/VSRVideoState.h"
#include "TestFiles.h"
#include "recording/MultimediaRecorder.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/ZvAudioDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/audio_level_filter.h"
#include "zor/sip/SdpMediaChannel.h"

namespace {

namespace zm = zor::medialib;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeMediaControls;

// Doubles as the log category of the handler under test: the captures that look for handler
// messages are opened with this same name, so the two have to stay equal.
constexpr const char* kName = "test.swephandler";

// A microphone or speaker whose volume and mute reads answer from fields.
class ScriptedAudioDevice : public ZvAudioDevice {
public:
    // One string serves as both unique id and display name, which is why the skip message expected
    // in DeviceSelection shows "mic-1" twice.
    ScriptedAudioDevice(DeviceCategory category, const std::string& id) : ZvAudioDevice(category) {
        SetUniqueId(id);
        SetName(id);
    }
    const char* GetGuid() const override { return ""; }
    void SetGuid(const char*) override {}
    void SetDrvName(const char*) override {}
    // Input and output setters write the same field that both volume getters read, so one object
    // should play only one role in a test. Writing it raises no notification; the test has to
    // report the mixer change itself.
    bool SetInputVolume(long v) override {
        volume = v;
        return true;
    }
    bool GetInputVolume(long& v) override { return Read(v, volume); }
    bool SetOutputVolume(long v) override {
        volume = v;
        return true;
    }
    bool GetOutputVolume(long& v) override { return Read(v, volume); }
    bool SetOutputMute(bool m) override {
        mute = m;
        return true;
    }
    // A failed read returns false and leaves m as the caller had it, so a caller that ignored the
    // result would see its own old value.
    bool GetOutputMute(bool& m) override {
        if (!readable) {
            return false;
        }
        m = mute;
        return true;
    }
    bool GetMasterOutputVolume(long&) override { return false; }
    bool SetMasterOutputVolume(long) override { return false; }
    bool GetMasterOutputMute(bool&) override { return false; }
    bool SetMasterOutputMute(bool) override { return false; }
    bool PlayAudioFile(const std::string&, bool) override { return false; }
    bool StopAudioFile(const std::string&) override { return false; }
    bool StartPlayingTone(ToneType, const std::string&) override { return false; }
    bool StopPlayingTone() override { return false; }
    bool IsTonePlaying() const override { return false; }
    bool MixerInitialize() override { return true; }
    bool MixerUninitialize() override { return true; }

    // These defaults equal the baseline of 50 and unmuted that MixerNotificationTable stores as
    // last reported, so an untouched device counts as unchanged there.
    long volume = 50;
    bool mute = false;
    // Turning this off makes the volume and mute reads fail together, while the setters still
    // succeed.
    bool readable = true;

private:
    // Leaves out untouched on failure, in the same way as GetOutputMute.
    bool Read(long& out, long value) const {
        if (!readable) {
            return false;
        }
        out = value;
        return true;
    }
};

// The mixer number is what a mixer notification is matched against. Tests that send no
// notification leave it at 0; those that do give each device its own number so that only one of
// them can match.
std::shared_ptr<ScriptedAudioDevice> Audio(ZvDevice::DeviceCategory category, const std::string& id,
                                           unsigned mixer = 0) {
    auto device = std::make_shared<ScriptedAudioDevice>(category, id);
    device->mixer_device_id = mixer;
    return device;
}

// The fixture shares one instance with the endpoint, so a field changed by a test takes effect the
// next time the handler reads its controls, for instance in OnHardwareInit.
class ScriptedMediaControls : public FakeMediaControls {
public:
    int GetVideoRenderingMode() const override { return renderingMode; }
    bool GetCropVideoTo16X9() const override { return crop; }
    bool GetAcousticEchoCancellation() const override { return aec; }
    bool GetMicrophoneGainControl() const override { return agc; }

    int renderingMode = 0;
    bool crop = false;
    // Echo cancellation and gain control start on, matching the defaults that
    // StartsWithTheDocumentedValues expects of AudioSettings.
    bool aec = true;
    bool agc = true;
};

// The abstract handler with its device setters, capture modes and the
// platform voice processing replaced by recorders.
class TestSWEPHandler : public SWEPHandler {
public:
    // Uses dummy settings so that no file is needed. The other constructor exists for the profiler
    // test, which must supply a stored value before the handler is built.
    TestSWEPHandler() : TestSWEPHandler(zor::base::SettingsIO::CreateDummySettingsIO("swep")) {}
    explicit TestSWEPHandler(const zor::base::SettingsIO& settings)
        : SWEPHandler(kName, settings) {}

    bool SetAudioOutputMute(bool) override { return false; }
    bool GetAudioOutputMute(bool&) const override { return false; }
    void OnVideoCaptureStartFailed() override {}
    void OnVideoCaptureFailed() override {}

    // Replaces whatever the caller passed in. Fill modes before calling OnHardwareInit or changing
    // the crop, because the crop decision depends on the largest mode.
    void GetVideoCaptureResolutions(zm::AvailableCaptureResolutions& out) override { out = modes; }
    bool IsCurrentDeviceAECCapable() override { return deviceAec; }
    // The four device setters differ only in the label they record, so setterCalls shows which one
    // the handler chose for a device type.
    zm::Error SetVideoCapDevice(std::shared_ptr<ZvDevice> d) override { return Set("video", d); }
    zm::Error SetAudioCapDevice(std::shared_ptr<ZvDevice> d) override { return Set("mic", d); }
    zm::Error SetAudioRenderer(std::shared_ptr<ZvDevice> d) override { return Set("speaker", d); }
    zm::Error SetRingingDevice(std::shared_ptr<ZvDevice> d) override { return Set("ringer", d); }
    // An empty inputVolume stands for a failed read, and v then keeps its old value.
    bool GetAudioInputVolume(long& v) const override {
        if (!inputVolume) {
            return false;
        }
        v = *inputVolume;
        return true;
    }
    bool SetAudioInputVolume(long v) override {
        appliedInputVolumes.push_back(v);
        return true;
    }
    // Counts each request even when it hands back null. Most tests run with no recorder, so
    // OnHardwareInit has to succeed with a null result; the recording test sets realRecorder
    // first.
    std::unique_ptr<recording::MultimediaRecorder> create_recorder() const override {
        ++recorders;
        return realRecorder ? std::make_unique<recording::MultimediaRecorder>() : nullptr;
    }
    // Appends instead of overwriting, so a test can tell that no hand-off happened at all from a
    // hand-off of two false values.
    void set_voice_processing(bool aec, bool agc) override {
        voiceProcessing.emplace_back(aec, agc);
    }

    using SWEPHandler::audio_flowing;
    using SWEPHandler::audio_graph;
    using SWEPHandler::audio_input_muted;
    using SWEPHandler::audio_output_muted;
    using SWEPHandler::audio_settings;
    using SWEPHandler::capture_counter;
    using SWEPHandler::center_remote_video;
    using SWEPHandler::crop_video_16x9;
    using SWEPHandler::CropValue;
    using SWEPHandler::devices;
    using SWEPHandler::layout_orientation;
    using SWEPHandler::main_video_graph;
    using SWEPHandler::optimize_data_sharing;
    using SWEPHandler::pending_media_errors;
    using SWEPHandler::performance_info;
    using SWEPHandler::preview;
    using SWEPHandler::recorder;
    using SWEPHandler::ResetVsrState;
    using SWEPHandler::ringing_device;
    using SWEPHandler::SetMediaSession;
    using SWEPHandler::transmit_resolution_constraint;
    using SWEPHandler::video_flowing;
    using SWEPHandler::video_graphs;
    using SWEPHandler::video_renderer;

    zm::AvailableCaptureResolutions modes;
    bool deviceAec = false;
    // Shared by all four setters, so set it back to Success after a failure step or the later
    // selections fail too.
    zm::Error setterResult = zm::Error::Success;
    // Lists attempts, not successes: a call is recorded even when setterResult makes it fail. The
    // entries also keep the devices alive as long as the handler.
    std::vector<std::pair<std::string, std::shared_ptr<ZvDevice>>> setterCalls;
    std::optional<long> inputVolume;
    std::vector<long> appliedInputVolumes;
    // Mutable because create_recorder is const and still has to count.
    mutable int recorders = 0;
    bool realRecorder = false;
    // Pairs are echo cancellation first, gain control second.
    std::vector<std::pair<bool, bool>> voiceProcessing;

private:
    zm::Error Set(const char* what, std::shared_ptr<ZvDevice> device) {
        setterCalls.emplace_back(what, std::move(device));
        return setterResult;
    }
};

// The signals of the handler, recorded in the order raised.
struct SignalLog {
    // The slots keep a pointer to this object, so it must not be copied or moved while connected.
    // The fixture holds it through a unique_ptr, which keeps the address fixed.
    explicit SignalLog(TestSWEPHandler& handler) {
        handler.audio_input_mute_changed.connect([this](bool m) { Add("input mute", m); });
        handler.audio_output_mute_changed.connect([this](bool m) { Add("output mute", m); });
        handler.audio_input_volume_changed.connect([this](long v) { Add("input volume", v); });
        handler.audio_output_volume_changed.connect([this](long v) { Add("output volume", v); });
        handler.ringing_volume_changed.connect([this](long v) { Add("ringing volume", v); });
        // This signal carries no value, so a constant 0 is logged and a selection change reads
        // "devices 0".
        handler.device_selection_changed.connect([this] { Add("devices", 0); });
    }
    // Booleans widen to long, so a mute of true is logged as "input mute 1". Both vectors grow
    // together, which lets threads[i] name the thread that raised events[i].
    void Add(const std::string& name, long value) {
        events.push_back(name + " " + std::to_string(value));
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
};

class SWEPHandlerTest : public zor::net::test::DispatcherFixture {
protected:
    // Blocks until the callable has run, so lambdas may capture locals by reference and the test
    // may read the results afterwards. An ASSERT inside the lambda leaves only the lambda, and the
    // rest of the test body still runs.
    template <class F>
    auto OnEngine(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // The endpoint gets its controls before the handler learns of the endpoint. The signal log is
    // connected last, so anything raised during setup does not appear in the events a test
    // compares.
    SWEPHandlerTest() {
        endpoint.mediaControls = controls;
        OnEngine([this] {
            handler = std::make_unique<TestSWEPHandler>();
            handler->SetEndpoint(&endpoint);
            signals = std::make_unique<SignalLog>(*handler);
        });
    }
    // Destroys the handler on the thread that created it, while the dispatcher owned by the base
    // class still exists. Resetting an empty pointer does nothing, so a test may drop the handler
    // earlier by itself.
    ~SWEPHandlerTest() override {
        OnEngine([this] {
            signals.reset();
            handler.reset();
        });
    }

    std::shared_ptr<ScriptedMediaControls> controls = std::make_shared<ScriptedMediaControls>();
    // The handler is given the address of this member, so the handler must be gone before the
    // fixture's members are destroyed; the destructor body sees to that.
    FakeEndpointBase endpoint;
    std::unique_ptr<TestSWEPHandler> handler;
    std::unique_ptr<SignalLog> signals;
};

// OnHardwareInit is deliberately absent here: these are the values left by construction alone,
// which is why there is no camera graph and no recorder has been requested.
TEST_F(SWEPHandlerTest, StartsWithTheDocumentedValues) {
    OnEngine([this] {
        TestSWEPHandler& h = *handler;
        EXPECT_EQ(h.audio_settings, zm::AudioSettings{});
        EXPECT_TRUE(h.audio_settings.AEC && h.audio_settings.MicGainCtrl &&
                    h.audio_settings.EchoSuppression && h.audio_settings.NoiseSuppression &&
                    h.audio_settings.AutoGainCtrl);
        EXPECT_FALSE(h.audio_input_muted);
        EXPECT_FALSE(h.audio_output_muted);
        EXPECT_EQ(h.center_remote_video, 1);
        EXPECT_FALSE(h.crop_video_16x9);
        EXPECT_EQ(h.video_renderer, 2);
        EXPECT_TRUE(h.optimize_data_sharing);
        EXPECT_EQ(h.layout_orientation, INT_MAX);
        EXPECT_EQ(h.transmit_resolution_constraint, 0u);
        EXPECT_EQ(h.video_flowing, 1);
        EXPECT_EQ(h.audio_flowing, 1);
        EXPECT_TRUE(h.pending_media_errors.empty());
        ASSERT_TRUE(h.preview);
        EXPECT_EQ(h.preview->Handler(), &h);
        ASSERT_TRUE(h.performance_info);
        EXPECT_EQ(h.performance_info->handler, &h);
        EXPECT_EQ(h.get_capture_count(), 0);
        EXPECT_FALSE(h.main_video_graph());
        EXPECT_FALSE(h.audio_graph);
        EXPECT_EQ(h.recorders, 0);
        // No audio graph: the level queries answer -100 and the level is off.
        EXPECT_EQ(h.GetAudioInputLevel(), -100);
        EXPECT_FALSE(h.GetEnableAudioInputLevel());
        EXPECT_FALSE(h.SetEnableAudioInputLevel(true));
        // Starts at 0 so that the expected -100 proves the handler wrote the value, not that the
        // variable was left alone.
        long speech = 0;
        long background = 0;
        h.GetAverageSpeechLevel(speech);
        h.GetAverageBackgroundLevel(background);
        EXPECT_EQ(speech, -100);
        EXPECT_EQ(background, -100);
        // Starts at 7 for the same reason: a call that ignored its argument would leave 7 and fail
        // the check for 0.
        KDInputLoudnessState loudness = static_cast<KDInputLoudnessState>(7);
        h.GetLoudnessState(loudness);
        EXPECT_EQ(loudness, 0);
        EXPECT_FALSE(h.get_media_device(KDDeviceType_AudioCapture));
        EXPECT_FALSE(h.get_ringing_device());
        EXPECT_EQ(h.GetMediaControls(), controls);
    });
}

// The preview is shared, so a view can still hold it after the handler has died. The handler must
// therefore clear the pointer back to itself, or the preview would refer to a destroyed object.
TEST_F(SWEPHandlerTest, DestructionClearsThePreviewBackPointer) {
    std::shared_ptr<SWEPHandler::SWEPPreview> preview;
    OnEngine([&] {
        preview = handler->preview;
        signals.reset();
        handler.reset();
    });
    EXPECT_EQ(preview->Handler(), nullptr);
}

// Calls OnHardwareInit three times on one handler. The recorder is requested anew each time,
// giving counts of 1, 2 and 3, while the graphs survive a call with false and are dropped by the
// call with true.
TEST_F(SWEPHandlerTest, HardwareInitKeepsTheCameraGraphUnlessReinitialising) {
    OnEngine([this] {
        TestSWEPHandler& h = *handler;
        EXPECT_EQ(h.OnHardwareInit(false), KDTError::OK);
        const auto camera = h.main_video_graph();
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->GetStreamType(), zm::MEDIA_STREAM_VIDEO);
        EXPECT_EQ(camera->GetIndex(), 0);
        EXPECT_NE(camera->GetErrorListener(), nullptr);
        EXPECT_NE(camera->Settings(), nullptr);
        EXPECT_EQ(h.recorders, 1);

        // Places an audio graph and a secondary video graph by hand, so the next two calls show
        // what happens to graphs that OnHardwareInit did not create in this test.
        h.audio_graph =
            std::make_shared<DesktopAudioIOGraph>(std::make_shared<zm::audio_level_filter>(false));
        h.video_graphs.set(
            zm::MEDIA_STREAM_SECONDARY_VIDEO, 0,
            std::make_shared<DesktopVideoIOGraph>(zm::MEDIA_STREAM_SECONDARY_VIDEO, 0, nullptr));
        EXPECT_EQ(h.OnHardwareInit(false), KDTError::OK);
        EXPECT_EQ(h.main_video_graph(), camera);
        EXPECT_TRUE(h.audio_graph);
        EXPECT_TRUE(h.video_graphs.find(zm::MEDIA_STREAM_SECONDARY_VIDEO, 0));
        EXPECT_EQ(h.recorders, 2);

        // Reinitialising replaces the camera graph but leaves the other two empty. The local
        // camera still holds the old graph, so the new one cannot reuse its address and the
        // inequality below is reliable.
        EXPECT_EQ(h.OnHardwareInit(true), KDTError::OK);
        ASSERT_TRUE(h.main_video_graph());
        EXPECT_NE(h.main_video_graph(), camera);
        EXPECT_FALSE(h.audio_graph);
        EXPECT_FALSE(h.video_graphs.find(zm::MEDIA_STREAM_SECONDARY_VIDEO, 0));
        EXPECT_EQ(h.recorders, 3);
    });
}

// Modes 0 and 1 map to the same renderer number, and other values, negative ones included, end up
// as 2. For example 5 and -1 both give 2.
TEST_F(SWEPHandlerTest, RenderingModeMapsToTheRendererKind) {
    const std::vector<std::pair<int, int>> cases = {{0, 0}, {1, 1}, {2, 2},
                                                    {3, 2}, {5, 2}, {-1, 2}};
    for (const auto& [mode, renderer] : cases) {
        // The handler is reused, so the mode must be read again on every OnHardwareInit, even when
        // the camera graph is kept.
        controls->renderingMode = mode;
        OnEngine([&] {
            handler->OnHardwareInit(false);
            EXPECT_EQ(handler->video_renderer, renderer) << "mode " << mode;
        });
    }
}

// A null controls pointer means there is nothing to read, so initialisation still succeeds and
// builds the camera graph but leaves the audio and video settings alone.
TEST_F(SWEPHandlerTest, WithoutMediaControlsHardwareInitKeepsTheSettings) {
    endpoint.mediaControls = nullptr;
    OnEngine([this] {
        // Each value set here differs from its default (renderer 2, crop off, echo cancellation
        // on), so a reset to defaults would be noticed.
        handler->video_renderer = 1;
        handler->crop_video_16x9 = true;
        zm::AudioSettings settings;
        settings.AEC = false;
        handler->audio_settings = settings;
        EXPECT_EQ(handler->OnHardwareInit(false), KDTError::OK);
        EXPECT_EQ(handler->video_renderer, 1);
        EXPECT_TRUE(handler->crop_video_16x9);
        EXPECT_FALSE(handler->audio_settings.AEC);
        EXPECT_TRUE(handler->main_video_graph());
        EXPECT_TRUE(handler->voiceProcessing.empty());
    });
}

TEST_F(SWEPHandlerTest, FirstHardwareInitStoresTheCropBeforeTheCameraGraphExists) {
    controls->crop = true;
    // Opened before OnHardwareInit because the graph logs its crop while it is being created.
    zor::net::test::LogCapture graphLog("desktop.video", zor::log::Priority::Debug);
    OnEngine([this] {
        // A landscape mode is needed for the crop to be decided at all. With an empty list the
        // answer would stay "none" and the later 16:9 message could not appear.
        handler->modes = {{1280, 720, 5, 30}};
        handler->OnHardwareInit(false);
        EXPECT_TRUE(handler->crop_video_16x9);
    });
    // The new camera graph starts without cropping decided.
    EXPECT_EQ(graphLog.Count("Auto crop: none"), 1u);
    EXPECT_EQ(graphLog.Count("Auto crop: 16:9"), 0u);
    // The stored value is already true, yet the request still has to reach the graph, which has
    // not been told so far. Skipping equal values at this point would leave the camera uncropped.
    OnEngine([this] { handler->SetVideoCropTo16X9(true); });
    EXPECT_EQ(graphLog.Count("Auto crop: 16:9"), 1u);
}

// The result has three states. If the largest mode is landscape the user's crop choice is
// returned; if it is portrait or square, or there are no modes, the result is undecided whatever
// the choice.
TEST_F(SWEPHandlerTest, CropValueFollowsTheLargestCaptureMode) {
    struct Case {
        zm::AvailableCaptureResolutions modes;
        bool crop;
        const char* expected;  // "true", "false" or "none"
    };
    // In the fifth case the longer sides are 1280 and 1440, so 720x1440 counts as the largest. It
    // is portrait, and the answer is "none" even though a landscape mode is on offer.
    const std::vector<Case> cases = {
        {{{640, 480, 5, 30}, {1280, 720, 5, 30}}, true, "true"},
        {{{1280, 720, 5, 30}}, false, "false"},
        {{}, true, "none"},
        {{{720, 1280, 5, 30}}, true, "none"},
        // The longer side decides which mode is the largest.
        {{{1280, 720, 5, 30}, {720, 1440, 5, 30}}, true, "none"},
        {{{960, 960, 5, 30}}, true, "none"},
    };
    for (const auto& c : cases) {
        OnEngine([&] {
            handler->crop_video_16x9 = c.crop;
            const boost::logic::tribool value = handler->CropValue(c.modes);
            // The undecided state has to be tested first: in a condition an indeterminate tribool
            // acts like false, so it would otherwise be reported as "false".
            const char* got = boost::logic::indeterminate(value) ? "none"
                              : value                            ? "true"
                                                                 : "false";
            EXPECT_STREQ(got, c.expected) << c.modes.size() << " modes, crop " << c.crop;
        });
    }
}

// The platform cancels echo only if the user wants it, the device does not do it itself and the
// engine mode is 0. Gain control follows the user's choice alone: with a device that cancels echo,
// the pair handed over is false and true.
TEST_F(SWEPHandlerTest, AudioSettingsHandOffRunsExactlyOneEchoCanceller) {
    struct Case {
        const char* name;
        bool deviceAec;
        int engineMode;
        bool controlsAec;
        bool controlsAgc;
        bool aec;  // what the platform voice processing gets
        bool agc;
    };
    const std::vector<Case> cases = {
        {"all on", false, 0, true, true, true, true},
        {"user turned echo cancellation off", false, 0, false, true, false, true},
        {"user turned gain control off", false, 0, true, false, true, false},
        {"device cancels echo itself", true, 0, true, true, false, true},
        {"fallback engine mode", false, 1, true, true, false, true},
    };
    for (const auto& c : cases) {
        controls->aec = c.controlsAec;
        controls->agc = c.controlsAgc;
        endpoint.engineMode = c.engineMode;
        // Both captures are new for each case, so the counts and the last report below cannot
        // include messages from an earlier case.
        zor::net::test::LogCapture log(kName, zor::log::Priority::Debug);
        zor::net::test::LogCapture apm("medialib.AudioProcessingModuleFilter");
        OnEngine([&] {
            handler->deviceAec = c.deviceAec;
            // The graph is created while apm is listening, so settings applied to its processing
            // module from the start are checked as well.
            handler->audio_graph = std::make_shared<DesktopAudioIOGraph>(
                std::make_shared<zm::audio_level_filter>(false));
            // The handler is shared by all cases. Without this, hand-offs from the previous case
            // could satisfy the check that the list is not empty.
            handler->voiceProcessing.clear();
            handler->UpdateAECState();
            handler->UpdateMicGainControlState();
            ASSERT_FALSE(handler->voiceProcessing.empty()) << c.name;
            // Only the last hand-off is compared, because both settings are up to date only after
            // the two updates have run.
            EXPECT_EQ(handler->voiceProcessing.back(), std::make_pair(c.aec, c.agc)) << c.name;
            EXPECT_EQ(handler->GetAudioSettings().AEC, c.aec) << c.name;
            EXPECT_EQ(handler->GetAudioSettings().MicGainCtrl, c.agc) << c.name;
            handler->audio_graph.reset();
        });
        // The graph's own processing module never cancels echo or controls gain.
        const auto applied = apm.Messages();
        ASSERT_FALSE(applied.empty()) << c.name;
        // Checks every message, not only the last, so the graph's module may not switch anything
        // on even briefly. Noise and echo suppression are expected to be 0 too, although the
        // handler's own default settings have them on.
        for (const auto& line : applied) {
            EXPECT_EQ(line,
                      "set AEC 0, MicGainCtrl 0, AutoGainCtrl 0, NoiseSuppression 0, "
                      "EchoSuppression 0)")
                << c.name;
        }
        std::vector<std::string> reports;
        for (const auto& line : log.Messages()) {
            // A match at position 0 makes this a prefix test, which keeps the reports apart from
            // other messages in the same category.
            if (line.rfind("SetAudioSettings", 0) == 0) {
                reports.push_back(line);
            }
        }
        ASSERT_FALSE(reports.empty()) << c.name;
        EXPECT_EQ(reports.back(), std::string("SetAudioSettings, AEC ") +
                                      (c.aec ? "enabled" : "disabled") + ", AGC " +
                                      (c.agc ? "enabled" : "disabled"))
            << c.name;
        // The message is expected twice for the two updates above. The fallback engine mode also
        // turns echo cancellation off but must not blame the device, so its count is 0.
        EXPECT_EQ(log.Count("Current device is AEC capable, disabling ME AEC for this call."),
                  c.deviceAec ? 2u : 0u)
            << c.name;
    }
}

// Walks one handler through refused, repeated, failed and accepted selections. The setter list and
// the signal count at the end tell attempts apart from changes that took effect.
TEST_F(SWEPHandlerTest, DeviceSelection) {
    const auto mic = Audio(ZvDevice::AUDIO_CAPTURE, "mic-1");
    // A different object with the same id, to show that devices are compared by identity string
    // and not by pointer.
    const auto sameMic = Audio(ZvDevice::AUDIO_CAPTURE, "mic-1");
    const auto otherMic = Audio(ZvDevice::AUDIO_CAPTURE, "mic-2");
    zor::net::test::LogCapture log(kName, zor::log::Priority::Debug);
    OnEngine([&] {
        TestSWEPHandler& h = *handler;
        // A null device is refused before a setter is called, and leaves the message counted at
        // the end.
        EXPECT_FALSE(h.set_media_device(KDDeviceType_AudioCapture, nullptr));
        EXPECT_TRUE(h.setterCalls.empty());

        EXPECT_TRUE(h.set_media_device(KDDeviceType_AudioCapture, mic));
        EXPECT_EQ(h.get_media_device(KDDeviceType_AudioCapture), mic);
        // The same device again (another object for it): skipped.
        EXPECT_FALSE(h.set_media_device(KDDeviceType_AudioCapture, sameMic));
        EXPECT_EQ(h.get_media_device(KDDeviceType_AudioCapture), mic);

        // A failing setter keeps the previous choice.
        h.setterResult = zm::Error::DeviceNotInitialized;
        EXPECT_FALSE(h.set_media_device(KDDeviceType_AudioCapture, otherMic));
        EXPECT_EQ(h.get_media_device(KDDeviceType_AudioCapture), mic);
        // ...and a failing first choice leaves no entry.
        EXPECT_FALSE(
            h.set_media_device(KDDeviceType_AudioRender, Audio(ZvDevice::AUDIO_RENDER, "spk")));
        EXPECT_FALSE(h.get_media_device(KDDeviceType_AudioRender));
        EXPECT_EQ(h.devices.count(KDDeviceType_AudioRender), 0u);
        // Success is restored before the human-interface step, so the refusal there comes from the
        // device type and not from a failing setter.
        h.setterResult = zm::Error::Success;

        // Human-interface devices are not selected here.
        EXPECT_FALSE(
            h.set_media_device(KDDeviceType_HumanInterface,
                               std::make_shared<ZvSimulatedDevice>(ZvDevice::HUMAN_INTERFACE)));
        EXPECT_EQ(h.devices.count(KDDeviceType_HumanInterface), 0u);

        // The same device that failed above must reach the setter again. Had the failed attempt
        // been remembered, this call would be skipped as a repeat.
        EXPECT_TRUE(h.set_media_device(KDDeviceType_AudioCapture, otherMic));
        const auto camera = std::make_shared<ZvVideoDevice>("cam-1", "Camera");
        EXPECT_TRUE(h.set_media_device(KDDeviceType_VideoCapture, camera));

        std::vector<std::string> setters;
        for (const auto& [name, device] : h.setterCalls) {
            setters.push_back(name + ":" + device->GetUniqueId());
        }
        // Five attempts: mic-1, the failed mic-2, the failed speaker, mic-2 again and the camera.
        // The null device, the repeated mic-1 and the human-interface device never got as far as a
        // setter.
        EXPECT_EQ(setters, (std::vector<std::string>{"mic:mic-1", "mic:mic-2", "speaker:spk",
                                                     "mic:mic-2", "video:cam-1"}));
    });
    // Three of the five attempts succeeded (mic-1, mic-2 and the camera), and only those are
    // announced.
    EXPECT_EQ(signals->events, (std::vector<std::string>{"devices 0", "devices 0", "devices 0"}));
    EXPECT_EQ(log.Count("Device is not defined."), 1u);
    EXPECT_EQ(log.Count("Device \"mic-1\" \"mic-1\" is already used. Skipped."), 1u);
}

// The ringing device follows the same rules as the others: null and a repeated id are refused, and
// a failed setter keeps the old choice.
TEST_F(SWEPHandlerTest, RingingDeviceSelection) {
    const auto ringer = Audio(ZvDevice::AUDIO_RENDER, "ringer");
    OnEngine([&] {
        TestSWEPHandler& h = *handler;
        EXPECT_FALSE(h.set_ringing_device(nullptr));
        EXPECT_TRUE(h.set_ringing_device(ringer));
        EXPECT_EQ(h.get_ringing_device(), ringer);
        EXPECT_FALSE(h.set_ringing_device(Audio(ZvDevice::AUDIO_RENDER, "ringer")));

        h.setterResult = zm::Error::RendererInitFailed;
        EXPECT_FALSE(h.set_ringing_device(Audio(ZvDevice::AUDIO_RENDER, "busy")));
        EXPECT_EQ(h.get_ringing_device(), ringer);
        h.setterResult = zm::Error::Success;

        // A simulated ringing device is reported as none.
        const auto simulated = std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_RENDER);
        EXPECT_TRUE(h.set_ringing_device(simulated));
        // The simulated device is really stored; it is only the getter that hides it. Code that
        // needs the actual object must look at the field.
        EXPECT_EQ(h.ringing_device, simulated);
        EXPECT_FALSE(h.get_ringing_device());
    });
    // Two announcements, for the first ringer and the simulated device. The null, repeated and
    // failed requests add none.
    EXPECT_EQ(signals->events, (std::vector<std::string>{"devices 0", "devices 0"}));
}

// Five requests give five announcements, including the first one, which asks for the state already
// in force. Listeners must therefore cope with repeated values.
TEST_F(SWEPHandlerTest, InputMuteAnnouncesEveryRequest) {
    OnEngine([this] {
        TestSWEPHandler& h = *handler;
        h.SetAudioInputMute(false);
        h.SetAudioInputMute(true);
        EXPECT_TRUE(h.GetAudioInputMute());
        h.SetAudioInputMute(true);

        // With an audio graph the graph's capture mute is the truth.
        h.audio_graph =
            std::make_shared<DesktopAudioIOGraph>(std::make_shared<zm::audio_level_filter>(false));
        // The handler's own flag is still true from the request above, but the new graph starts
        // unmuted and its answer wins.
        EXPECT_FALSE(h.GetAudioInputMute());
        h.SetAudioInputMute(true);
        EXPECT_TRUE(h.audio_graph->capturer_muted());
        EXPECT_TRUE(h.GetAudioInputMute());
        h.SetAudioInputMute(false);
        EXPECT_FALSE(h.audio_graph->capturer_muted());
        // No call enabled the level here: having a graph is enough, whereas without one
        // StartsWithTheDocumentedValues expects false. Levels lie between -100 and 0.
        EXPECT_TRUE(h.GetEnableAudioInputLevel());
        EXPECT_GE(h.GetAudioInputLevel(), -100);
        EXPECT_LE(h.GetAudioInputLevel(), 0);
        h.audio_graph.reset();
    });
    EXPECT_EQ(signals->events,
              (std::vector<std::string>{"input mute 0", "input mute 1", "input mute 1",
                                        "input mute 1", "input mute 0"}));
}

// With gain control on, the requested 80 is not applied. The handler reads the current volume
// instead and announces that, here 42, so a slider can return to the real value.
TEST_F(SWEPHandlerTest, InputVolumeUnderGainControlIsOnlyReannounced) {
    OnEngine([this] {
        TestSWEPHandler& h = *handler;
        h.inputVolume = 42;
        EXPECT_TRUE(h.set_audio_input_volume(80));
        // With nothing to read, the call reports failure and announces nothing, so the event list
        // keeps its single entry.
        h.inputVolume.reset();
        EXPECT_FALSE(h.set_audio_input_volume(80));
        EXPECT_TRUE(h.appliedInputVolumes.empty());

        zm::AudioSettings settings;
        // With gain control off the request goes straight to the device. It succeeds even though
        // reads still fail, and it raises no event from this call.
        settings.MicGainCtrl = false;
        h.SetAudioSettings(settings);
        EXPECT_TRUE(h.set_audio_input_volume(80));
        EXPECT_EQ(h.appliedInputVolumes, std::vector<long>{80});
    });
    EXPECT_EQ(signals->events, std::vector<std::string>{"input volume 42"});
}

TEST_F(SWEPHandlerTest, MixerNotificationsRunOnTheEngineThread) {
    const auto mic = Audio(ZvDevice::AUDIO_CAPTURE, "mic", 11);
    const auto speaker = Audio(ZvDevice::AUDIO_RENDER, "speaker", 12);
    const auto ringer = Audio(ZvDevice::AUDIO_RENDER, "ringer", 13);
    std::thread::id engine;
    OnEngine([&] {
        engine = std::this_thread::get_id();
        handler->set_media_device(KDDeviceType_AudioCapture, mic);
        handler->set_media_device(KDDeviceType_AudioRender, speaker);
        handler->set_ringing_device(ringer);
        // Selecting the three devices raised "devices" events; they are removed so that the lists
        // hold only what the mixer report causes.
        signals->events.clear();
        signals->threads.clear();
    });
    // Changed after selection and before the monitor thread starts, so the handler finds 30 when
    // it reads the device.
    mic->volume = 30;
    // The volume monitor reports on its own thread.
    std::thread monitor([this] { handler->MixerControlChanged(11); });
    monitor.join();
    // Joining the monitor only shows that its call has returned. The announcement is made on the
    // engine thread, so pending work there must finish before the lists are read.
    Settle();
    EXPECT_EQ(signals->events, std::vector<std::string>{"input volume 30"});
    ASSERT_EQ(signals->threads.size(), 1u);
    EXPECT_EQ(signals->threads[0], engine);
    // The announced value is remembered on the device, which is how a later report of the same
    // volume can be ignored.
    EXPECT_EQ(mic->reported_volume, 30);
}

// A control number selects one device; its current values are compared with those last announced,
// and only differences are raised. Control 12 covers both volume and mute of the speaker, so one
// report can give two events, volume first.
TEST_F(SWEPHandlerTest, MixerNotificationTable) {
    struct Case {
        const char* name;
        unsigned control;
        long micVolume;
        long speakerVolume;
        bool speakerMute;
        long ringerVolume;
        bool readable;
        std::vector<std::string> expected;
    };
    // The devices last announced 50 (volume) and false (mute).
    const std::vector<Case> cases = {
        {"capture volume changed", 11, 30, 50, false, 50, true, {"input volume 30"}},
        {"capture volume unchanged", 11, 50, 70, true, 70, true, {}},
        {"render mute changed only", 12, 50, 50, true, 50, true, {"output mute 1"}},
        {"render volume and mute",
         12,
         50,
         20,
         true,
         50,
         true,
         {"output volume 20", "output mute 1"}},
        {"ringing volume", 13, 10, 10, true, 65, true, {"ringing volume 65"}},
        {"unknown control", 99, 10, 10, true, 10, true, {}},
        {"reads fail", 12, 10, 10, true, 10, false, {}},
    };
    for (const auto& c : cases) {
        const auto mic = Audio(ZvDevice::AUDIO_CAPTURE, "mic", 11);
        const auto speaker = Audio(ZvDevice::AUDIO_RENDER, "speaker", 12);
        const auto ringer = Audio(ZvDevice::AUDIO_RENDER, "ringer", 13);
        // Sets the last announced values by hand, so each row is measured against 50 and unmuted
        // regardless of the rows before it.
        for (const auto& d : {mic, speaker, ringer}) {
            d->reported_volume = 50;
            d->reported_output_mute = false;
            d->readable = c.readable;
        }
        mic->volume = c.micVolume;
        speaker->volume = c.speakerVolume;
        speaker->mute = c.speakerMute;
        ringer->volume = c.ringerVolume;
        OnEngine([&] {
            // Stored directly because set_media_device would skip the devices of later rows, which
            // carry the same ids as the first. It also avoids extra "devices" events.
            handler->devices[KDDeviceType_AudioCapture] = mic;
            handler->devices[KDDeviceType_AudioRender] = speaker;
            handler->ringing_device = ringer;
            signals->events.clear();
            // Called directly because this code already runs on the engine thread;
            // MixerControlChanged is the entry point for other threads.
            handler->on_mixer_control_changed(c.control);
            EXPECT_EQ(signals->events, c.expected) << c.name;
            // A second report of the same values announces nothing.
            signals->events.clear();
            handler->on_mixer_control_changed(c.control);
            EXPECT_TRUE(signals->events.empty()) << c.name;
        });
    }
}

// No microphone or speaker is set, so the simulated ringer is the only device that could answer,
// and it must stay silent.
TEST_F(SWEPHandlerTest, SimulatedRingingDeviceGivesNoRingingVolume) {
    OnEngine([this] {
        handler->ringing_device = std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_RENDER);
        handler->on_mixer_control_changed(0);
        EXPECT_TRUE(signals->events.empty());
    });
}

// The steps form one sequence on a single recorder, so their order matters. A hold pauses without
// ending the recording, which is why writing stays true while paused is true; only the finished
// state ends it.
TEST_F(SWEPHandlerTest, CallStateDrivesTheRecording) {
    using zor::sip::KDCallMode;
    struct Step {
        const char* name;
        zor::sip::KDCallState state;
        KDCallMode mode;
        KDCallMode previous;
        bool writing;
        bool paused;
    };
    // In the third step the mode is already active again, but the state is not ESTABLISHED, so the
    // recording stays paused. It resumes in the next step, when ESTABLISHED is reported with the
    // same modes.
    const std::vector<Step> steps = {
        {"established, active", zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active,
         zor::sip::KDCallMode_Idle, true, false},
        {"remote hold", zor::sip::ESTABLISHED, zor::sip::KDCallMode_RemoteHold,
         zor::sip::KDCallMode_Active, true, true},
        {"other state while held", zor::sip::MODE_REPLYING, zor::sip::KDCallMode_Active,
         zor::sip::KDCallMode_RemoteHold, true, true},
        {"back from remote hold", zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active,
         zor::sip::KDCallMode_RemoteHold, true, false},
        {"local hold", zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold,
         zor::sip::KDCallMode_Active, true, true},
        {"back from local hold", zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active,
         zor::sip::KDCallMode_LocalHold, true, false},
        {"finished", zor::sip::FINISHED, zor::sip::KDCallMode_Idle, zor::sip::KDCallMode_Active,
         false, false},
    };
    zor::test::TempDir dir;
    zor::mediaengine::test::FakeEndpointCall call{zor::sip::ESTABLISHED};
    OnEngine([&] {
        // Must be set before OnHardwareInit, because that is when the recorder is requested.
        handler->realRecorder = true;
        handler->OnHardwareInit(false);
        ASSERT_TRUE(handler->recorder);
        // The recording is started by hand; the call states below only have to pause, resume and
        // stop it.
        ASSERT_TRUE(handler->recorder->start(dir.Path("session.mp4")));
        for (const auto& step : steps) {
            // Both modes are set before the report, since on_call_state gets only the call and the
            // two states and has to take the modes from the call.
            call.mode = step.mode;
            call.previousMode = step.previous;
            handler->on_call_state(&call, zor::sip::MODE_REPLYING, step.state);
            EXPECT_EQ(handler->recorder->is_writing(), step.writing) << step.name;
            EXPECT_EQ(handler->recorder->is_paused(), step.paused) << step.name;
        }
        // Releases the recorder while the temporary directory still exists. The fixture outlives
        // dir, so leaving this to the handler's destruction would keep the recording open past the
        // directory's lifetime.
        handler->recorder.reset();
    });
}

// A crop change while main video is sent gives the video channel a new
// transmit limit; the same value again, or a change on local hold, does not.
TEST_F(SWEPHandlerTest, CropChangeDuringACallReappliesTheTransmitLimit) {
    // Video has to be allowed before the media session is built from this policy; the two find
    // checks below confirm that the main video entries are there.
    endpoint.policy.video = true;
    zor::mediaengine::test::FakeEndpointCall call{zor::sip::ESTABLISHED};
    zor::net::test::LogCapture log(kName, zor::log::Priority::Info);
    const std::string applied = "Applying new maximum resolution ";
    // Counts by prefix because the message goes on with the resolution, which this test does not
    // fix.
    const auto appliedCount = [&] {
        std::size_t n = 0;
        for (const auto& line : log.Messages()) {
            n += line.rfind(applied, 0) == 0 ? 1 : 0;
        }
        return n;
    };
    std::shared_ptr<HardwareHandler::MediaSession> session;
    OnEngine([&] {
        handler->modes = {{1280, 720, 5, 30}, {640, 360, 5, 30}};
        handler->OnHardwareInit(false);
        // The call gets its channel holder before it becomes the current call, and the session
        // follows only after on_pre_mediainit.
        call.channelHolder = handler->CreateCallMediaHolder(&call);
        handler->SetCurrentCall(&call);
        handler->on_pre_mediainit();
        session = std::make_shared<HardwareHandler::MediaSession>(endpoint.policy);
        ASSERT_TRUE(session->transport.find(zm::MEDIA_STREAM_VIDEO, 0));
        ASSERT_TRUE(session->video.find(zm::MEDIA_STREAM_VIDEO, 0));
        // Sending main video is one of the conditions for a new limit. It is switched off further
        // down to show that a crop change then has no such effect.
        session->transport.at(zm::MEDIA_STREAM_VIDEO, 0).transmit_rtp = true;
        auto& codec = session->video.at(zm::MEDIA_STREAM_VIDEO, 0).transmit_codec;
        codec.payload_class = zm::PayloadClass::H264;
        codec.bitrate = 1000000;
        handler->SetMediaSession(session);
    });
    ASSERT_TRUE(handler->GetMediaChannel(zm::MEDIA_STREAM_VIDEO, 0));

    // The crop goes true, true, false, true, false. Apart from the repeated true, each call is a
    // real change, so a count that stays at 1 is due to the hold or to video not being sent, not
    // to an equal value.
    OnEngine([&] { handler->SetVideoCropTo16X9(true); });
    EXPECT_EQ(appliedCount(), 1u);
    OnEngine([&] { handler->SetVideoCropTo16X9(true); });
    EXPECT_EQ(appliedCount(), 1u);
    OnEngine([&] {
        session->local_hold = true;
        handler->SetVideoCropTo16X9(false);
    });
    EXPECT_EQ(appliedCount(), 1u);
    OnEngine([&] {
        session->local_hold = false;
        session->transport.at(zm::MEDIA_STREAM_VIDEO, 0).transmit_rtp = false;
        handler->SetVideoCropTo16X9(true);
    });
    EXPECT_EQ(appliedCount(), 1u);
    OnEngine([&] {
        session->transport.at(zm::MEDIA_STREAM_VIDEO, 0).transmit_rtp = true;
        handler->SetVideoCropTo16X9(false);
    });
    // Neither hold nor stopped sending applies any more, so this change produces the second limit.
    EXPECT_EQ(appliedCount(), 2u);

    // With X-ART the aspect bits of the request in force follow the crop.
    OnEngine([&] {
        session->video.at(zm::MEDIA_STREAM_VIDEO, 0).rtcp_feedback =
            zor::sip::SdpMediaChannel::SDP_FB_X_ART;
        // The request entries are filled in after the reset, since they are the starting point for
        // the aspect bits checked below.
        handler->ResetVsrState();
        handler->GetVsrState()->request.entries.resize(2);
        // In binary 0x7D is 1111101. Cropping clears bit 0 and sets bit 1, giving 1111110 or 0x7E,
        // and the upper five bits stay. Turning the crop off swaps the two bits back.
        handler->GetVsrState()->request.entries[1].aspect_ratio_bitmask = 0x7D;
        handler->SetVideoCropTo16X9(true);
        // Taken once and read again after the second change, so the entries are expected to be
        // updated in place.
        const auto& entries = handler->GetVsrState()->request.entries;
        EXPECT_EQ(entries[0].aspect_ratio_bitmask, 0x02);
        EXPECT_EQ(entries[1].aspect_ratio_bitmask, 0x7E);
        handler->SetVideoCropTo16X9(false);
        EXPECT_EQ(entries[0].aspect_ratio_bitmask, 0x01);
        EXPECT_EQ(entries[1].aspect_ratio_bitmask, 0x7D);
    });
    OnEngine([&] {
        // The handler was given the address of call, a local that dies before the fixture's
        // destructor runs, so the handler has to go first. The channel holder is released after
        // it, on the same thread.
        signals.reset();
        handler.reset();
        call.channelHolder.reset();
    });
}

TEST_F(SWEPHandlerTest, TheProfilerFollowsTheSettingWhileAHandlerLives) {
    zor::test::TempDir dir;
    for (const bool enabled : {true, false}) {
        OnEngine([&] {
            // Each pass has its own file, so the second one cannot read the value stored by the
            // first.
            auto settings = zor::base::SettingsIO::CreateFileSettingsIO(
                dir.Path(enabled ? "on.json" : "off.json"));
            long error = 0;
            // Written before the handler is built, because the profiler is expected to follow the
            // setting as soon as construction is done.
            ASSERT_TRUE(settings.WriteBoolean(settingkeys::ENABLE_PROFILER, enabled, error));
            auto profiled = std::make_unique<TestSWEPHandler>(settings);
            const auto profiler = zm::GetGlobalProfiler();
            EXPECT_EQ(profiler->IsEnabled(), enabled);
            // Destroyed explicitly, since the check below is about the state after the handler is
            // gone.
            profiled.reset();
            // Cleared at destruction: the next user gets a fresh profiler.
            EXPECT_NE(zm::GetGlobalProfiler(), profiler);
        });
    }
}

// Building the object is itself part of the test: it compiles only if the desktop class implements
// every pure virtual method. No endpoint is set, so construction and muting must work without one.
TEST_F(SWEPHandlerTest, TheDesktopHandlerIsConcrete) {
    OnEngine([] {
        DesktopSWEPHandler desktop(DesktopSWEPHandler::kName,
                                   zor::base::SettingsIO::CreateDummySettingsIO("desktop"));
        EXPECT_EQ(desktop.GetName(), "desktop.swephandler");
        EXPECT_TRUE(desktop.IsMediaInitDeferred());
        EXPECT_EQ(desktop.GetState(), HardwareHandler::State::Inactive);
        // Mutes through the interface and reads back through the concrete class, to show that both
        // reach the same state.
        ISWEPHandler& seam = desktop;
        seam.SetAudioInputMute(true);
        EXPECT_TRUE(desktop.GetAudioInputMute());
    });
}

// Counts distinct users, not calls: acquiring twice or releasing something not held returns false
// and changes nothing. The count runs 1, 1, 2, 3, then 3, 2, 2.
TEST(SWEPHandlerCaptureCounter, UsersAreASet) {
    using Counter = SWEPHandler::CaptureCounter;
    zor::net::test::LogCapture log("endpoint.capturecount", zor::log::Priority::Debug);
    Counter counter;
    // Only the addresses of these two matter; they tell one preview user from another.
    int viewA = 0;
    int viewB = 0;
    EXPECT_TRUE(counter.Acquire(Counter::SendingVideo()));
    EXPECT_FALSE(counter.Acquire(Counter::SendingVideo()));
    EXPECT_TRUE(counter.Acquire(Counter::Preview(&viewA)));
    EXPECT_TRUE(counter.Acquire(Counter::Preview(&viewB)));
    EXPECT_EQ(counter.count.load(), 3);
    EXPECT_FALSE(counter.Release(Counter::PresentationOverVideo()));
    EXPECT_TRUE(counter.Release(Counter::Preview(&viewA)));
    EXPECT_FALSE(counter.Release(Counter::Preview(&viewA)));
    EXPECT_TRUE(counter.Holds(Counter::Preview(&viewB)));
    EXPECT_FALSE(counter.Holds(Counter::Preview(&viewA)));
    EXPECT_EQ(counter.count.load(), 2);
    // Seven calls but four messages: the repeated acquire and the two refused releases leave no
    // trace in the log.
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{"increment: refcount is 1", "increment: refcount is 2",
                                        "increment: refcount is 3", "decrement: refcount is 2"}));
}

}  // namespace
