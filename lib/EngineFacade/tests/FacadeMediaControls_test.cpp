// The media controls facade: every operation of the handler-backed audio,
// video and background-effect groups against a scripted desktop handler
// (answers, refuses or throws), the device operations over controls without
// a device inventory, and the whole facade on a private PulseAudio daemon.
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
#include <utility>
#include <vector>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/ZVMEDeviceImpl.h"
#include "EngineFacade/ZVMEEndpointImpl.h"
#include "EngineFacade/ZVMEMediaControlsImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "endpoint/MediaControls.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Event.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;

// The cases of the operation table.
enum Mode { Normal, NoEngine, EngineFalse, ParameterThrows, OtherThrows, RootGone, kModes };
// Indexed by Mode, so the names must keep the order of the enumerators. kModes stands last in the
// enum and is therefore their count; it sizes this array and the expected texts of a Row.
const char* const kModeNames[kModes] = {"normal",          "no engine object",
                                        "engine false",    "parameter exception",
                                        "other exception", "root gone"};

// The desktop handler's operations that the controls forward, answering,
// refusing or throwing as the mode says; on "DefDisp" only.
class ScriptedHandler : public DesktopSWEPHandler {
public:
    explicit ScriptedHandler(zor::base::SettingsIO settings)
        : DesktopSWEPHandler("test.facade.mediacontrols", std::move(settings)) {}

    // Set through OnEngine, on the same thread that calls the handler, so these members need no
    // lock. A new fixture starts in Normal, which the device table below relies on.
    Mode mode = Normal;
    // Set back to 0 before each case of the operation table. The test expects exactly 1 when the
    // operation reaches the engine, so an operation that asked the handler twice would fail.
    int calls = 0;
    std::string argument;  // what the last call was given

    // The volume is written before the mode is looked at, so it holds 57 even when the call then
    // refuses or throws. The rows expect 0 in those cases: the facade must not pass on a value
    // from a failed call.
    bool GetAudioInputVolume(long& volume) const override {
        volume = 57;
        return Answer("");
    }
    bool SetAudioOutputVolume(long volume) override { return Answer(std::to_string(volume)); }
    bool SetRingingVolume(long volume) override { return Answer(std::to_string(volume)); }
    // As with the input volume, mute is already true when the call refuses or throws, yet the rows
    // then expect NO.
    bool GetAudioOutputMute(bool& mute) const override {
        mute = true;
        return Answer("");
    }
    bool SetAudioOutputMute(bool mute) override { return Answer(std::to_string(mute)); }
    bool StartRinging() override { return Answer(""); }
    bool StopRinging() override { return Answer(""); }
    bool PlaybackAudioFile(const std::string& path) override { return Answer(path); }
    bool OptimizeDataSharing() override { return Answer(""); }
    // The overload with an argument is the setter and the one without is the getter. A void
    // operation drops the scripted answer, so in the EngineFalse mode its row reads "ok", while
    // the two throwing modes still show.
    void OptimizeDataSharing(bool on) override { (void)Answer(std::to_string(on)); }
    void set_layout_orientation(int rotation) override { (void)Answer(std::to_string(rotation)); }
    bool is_monochromatic_frozen_frames_enabled() const override { return Answer(""); }
    bool set_monochromatic_frozen_frames_enabled(bool on) override {
        return Answer(std::to_string(on));
    }
    bool is_personify_allowed() const override { return Answer(""); }
    void set_personify_allowed(bool allowed) override { (void)Answer(std::to_string(allowed)); }
    bool is_personify_supported() const override { return Answer(""); }
    bool disable_personify() override { return Answer(""); }
    bool enable_personify_blur(std::uint8_t strength) override {
        // The byte is promoted to int, so the text is a number such as "255" and not a single
        // character.
        return Answer(std::to_string(strength));
    }
    // Writes the path as decimal code points, each followed by a space, so the comparison does not
    // depend on a locale or on how a wide string is printed. The expected text in the table
    // therefore ends with a space.
    bool enable_personify_background(const std::wstring& path) override {
        std::string code_points;
        for (wchar_t c : path) {
            code_points += std::to_string(static_cast<unsigned>(c)) + " ";
        }
        return Answer(code_points);
    }
    bool set_personify_frameworks_path(const std::string& path) override { return Answer(path); }
    bool is_video_hardware_acceleration_enabled() const override { return Answer(""); }
    void set_video_hardware_acceleration_enabled(bool on) override {
        (void)Answer(std::to_string(on));
    }
    void set_camera_mirror(bool on) override { (void)Answer(std::to_string(on)); }
    bool is_camera_mirror() const override { return Answer(""); }

private:
    // The common end of the scripted operations. It is const because the getters are; the
    // const_cast is defined behaviour as the fixture creates the handler as a non-const object.
    // The call is counted and its argument stored before anything is thrown, so a throwing case
    // still counts as having reached the engine.
    bool Answer(std::string given) const {
        auto* self = const_cast<ScriptedHandler*>(this);
        ++self->calls;
        self->argument = std::move(given);
        if (mode == ParameterThrows) {
            // The position 1 and the name "value" come back in the text of REFUSED, which shows
            // that the facade carries the engine's parameter details into its own error.
            throw zor::base::InvalidParameterException(
                zor::base::InvalidParameterException::InvalidValue, 1, "value");
        }
        if (mode == OtherThrows) {
            // The text "busy" and the code 42 are what BUSY expects to find in the resulting
            // error.
            throw zor::base::InvalidOperationException("busy", 42);
        }
        // True in the remaining modes. NoEngine and RootGone need nothing from the handler, since
        // the test expects no call at all there.
        return mode != EngineFalse;
    }
};

// Expected texts as Describe prints them. They are macros so that neighbouring literals join at
// compile time: REFUSED("startRinging") becomes "error -1 ZVMEMediaControls startRinging [1 value
// 9]", and BUSY " NO" appends the flag that a row prints after the error.
#define BUSY "error 0 engine 42 \"busy\""
#define GONE "error 0 \"engine terminated\""
#define REFUSED(selector) "error -1 ZVMEMediaControls " selector " [1 value 9]"

// One operation with its answer for each mode. run is a plain function pointer, so the lambdas in
// the table cannot capture; whatever a row needs beyond the controls has to be written into it.
struct Row {
    const char* name;
    const char* traced;  // the getter's trace record, or null
    std::string (*run)(ZVMEMediaControls&);
    // Indexed by Mode: normal, no engine object, engine false, parameter exception, other
    // exception, root gone.
    const char* expected[kModes];
    const char* argument;  // what the handler got in the normal case (null: not called)
};

std::string Flag(bool value) {
    return value ? "YES" : "NO";
}

// Getters without an error parameter fall back to 0 or NO in the failing modes. Setters tell the
// failures apart: a false from the engine is "error 0" where the engine reports success as a bool,
// "ok" where it returns nothing, and an exception keeps its details. A new row needs all six texts
// in the order of Mode.
const Row kRows[] = {
    {"audioInputVolume",
     "-[ZVMEMediaControlsImpl audioInputVolume]",
     [](ZVMEMediaControls& o) { return std::to_string(o.audioInputVolume()); },
     {"57", "0", "0", "0", "0", "0"},
     ""},
    {"setAudioOutputVolume:",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.setAudioOutputVolume(40)); },
     {"ok", "error 0", "error 0", REFUSED("setAudioOutputVolume:"), BUSY, GONE},
     "40"},
    {"setRingingVolume:",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.setRingingVolume(100)); },
     {"ok", "error 0", "error 0", REFUSED("setRingingVolume:"), BUSY, GONE},
     "100"},
    // Refused by the facade before anything else, whatever the engine.
    {"setRingingVolume: 101",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.setRingingVolume(101)); },
     {"error -1 ZVMEMediaControls setRingingVolume: [1 volume 6 101 0-100]",
      "error -1 ZVMEMediaControls setRingingVolume: [1 volume 6 101 0-100]",
      "error -1 ZVMEMediaControls setRingingVolume: [1 volume 6 101 0-100]",
      "error -1 ZVMEMediaControls setRingingVolume: [1 volume 6 101 0-100]",
      "error -1 ZVMEMediaControls setRingingVolume: [1 volume 6 101 0-100]",
      "error -1 ZVMEMediaControls setRingingVolume: [1 volume 6 101 0-100]"},
     nullptr},
    {"setAudioOutputVolume: -1",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.setAudioOutputVolume(-1)); },
     {"error -1 ZVMEMediaControls setAudioOutputVolume: [1 volume 6 -1 0-100]",
      "error -1 ZVMEMediaControls setAudioOutputVolume: [1 volume 6 -1 0-100]",
      "error -1 ZVMEMediaControls setAudioOutputVolume: [1 volume 6 -1 0-100]",
      "error -1 ZVMEMediaControls setAudioOutputVolume: [1 volume 6 -1 0-100]",
      "error -1 ZVMEMediaControls setAudioOutputVolume: [1 volume 6 -1 0-100]",
      "error -1 ZVMEMediaControls setAudioOutputVolume: [1 volume 6 -1 0-100]"},
     nullptr},
    {"audioOutputMute",
     "-[ZVMEMediaControlsImpl audioOutputMute]",
     [](ZVMEMediaControls& o) { return Flag(o.audioOutputMute()); },
     {"YES", "NO", "NO", "NO", "NO", "NO"},
     ""},
    {"setAudioOutputMute:",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.setAudioOutputMute(true)); },
     {"ok", "error 0", "error 0", REFUSED("setAudioOutputMute:"), BUSY, GONE},
     "1"},
    {"startRinging",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.startRinging()); },
     {"ok", "error 0", "error 0", REFUSED("startRinging"), BUSY, GONE},
     ""},
    {"stopRinging",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.stopRinging()); },
     {"ok", "error 0", "error 0", REFUSED("stopRinging"), BUSY, GONE},
     ""},
    {"playbackTestAudio:",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.playbackTestAudio("/tmp/test.wav")); },
     {"ok", "error 0", "error 0", REFUSED("playbackTestAudio:"), BUSY, GONE},
     "/tmp/test.wav"},
    // Not given: the empty text, for the engine to judge.
    {"playbackTestAudio: nil",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.playbackTestAudio(std::nullopt)); },
     {"ok", "error 0", "error 0", REFUSED("playbackTestAudio:"), BUSY, GONE},
     ""},
    {"optimizeDataSharing",
     "-[ZVMEMediaControlsImpl optimizeDataSharing]",
     [](ZVMEMediaControls& o) { return Flag(o.optimizeDataSharing()); },
     {"YES", "NO", "NO", "NO", "NO", "NO"},
     ""},
    // The engine has no refusal to give: its false does not exist here.
    {"setOptimizeDataSharing:",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.setOptimizeDataSharing(true)); },
     {"ok", "error 0", "ok", REFUSED("setOptimizeDataSharing:"), BUSY, GONE},
     "1"},
    {"setOrientation:",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.setOrientation(270)); },
     {"ok", "error 0", "ok", REFUSED("setOrientation:"), BUSY, GONE},
     "270"},
    {"isMonochromaticFrozenFramesOn:",
     nullptr,
     [](ZVMEMediaControls& o) {
         // Starts as false, so the YES of the normal case was written by the call, while the
         // failing modes leave NO.
         bool on = false;
         const std::string result = Describe(o.isMonochromaticFrozenFramesOn(&on));
         return result + " " + Flag(on);
     },
     {"ok YES", "error 0 NO", "ok NO", REFUSED("isMonochromaticFrozenFramesOn:") " NO", BUSY " NO",
      GONE " NO"},
     ""},
    {"isMonochromaticFrozenFramesOn: NULL",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.isMonochromaticFrozenFramesOn(nullptr)); },
     {"error 0", "error 0", "error 0", "error 0", "error 0", "error 0"},
     nullptr},
    {"setMonochromaticFrozenFramesOn:error:",
     nullptr,
     [](ZVMEMediaControls& o) {
         // A stale error goes in, so "ok" in the result means that the call cleared it. With
         // EngineFalse the row expects "NO ok": the engine's false is handed back as the result
         // and is not turned into an error.
         ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
         const bool stored = o.setMonochromaticFrozenFramesOn(true, &error);
         return Flag(stored) + " " + Describe(error);
     },
     {"YES ok", "NO error 0", "NO ok", "NO " REFUSED("setMonochromaticFrozenFramesOn:error:"),
      "NO " BUSY, "NO " GONE},
     "1"},
    {"setMonochromaticFrozenFramesOn:error: NULL",
     nullptr,
     [](ZVMEMediaControls& o) { return Flag(o.setMonochromaticFrozenFramesOn(false, nullptr)); },
     {"YES", "NO", "NO", "NO", "NO", "NO"},
     "0"},
    {"videoAccelerationEnabled",
     "-[ZVMEMediaControlsImpl videoAccelerationEnabled]",
     [](ZVMEMediaControls& o) { return Flag(o.videoAccelerationEnabled()); },
     {"YES", "NO", "NO", "NO", "NO", "NO"},
     ""},
    {"setVideoAccelerationEnabled:",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.setVideoAccelerationEnabled(false)); },
     {"ok", "error 0", "ok", REFUSED("setVideoAccelerationEnabled:"), BUSY, GONE},
     "0"},
    {"cameraMirror",
     "-[ZVMEMediaControlsImpl cameraMirror]",
     [](ZVMEMediaControls& o) { return Flag(o.cameraMirror()); },
     {"YES", "NO", "NO", "NO", "NO", "NO"},
     ""},
    {"setCameraMirror:",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.setCameraMirror(true)); },
     {"ok", "error 0", "ok", REFUSED("setCameraMirror:"), BUSY, GONE},
     "1"},
    {"personifyAllowed",
     "-[ZVMEMediaControlsImpl personifyAllowed]",
     [](ZVMEMediaControls& o) { return Flag(o.personifyAllowed()); },
     {"YES", "NO", "NO", "NO", "NO", "NO"},
     ""},
    {"setPersonifyAllowed:",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.setPersonifyAllowed(false)); },
     {"ok", "error 0", "ok", REFUSED("setPersonifyAllowed:"), BUSY, GONE},
     "0"},
    {"isPersonifySupported:",
     nullptr,
     [](ZVMEMediaControls& o) {
         // A false from the engine is an answer here and not a failure, hence "ok NO" in the
         // EngineFalse mode.
         bool supported = false;
         const std::string result = Describe(o.isPersonifySupported(&supported));
         return result + " " + Flag(supported);
     },
     {"ok YES", "error 0 NO", "ok NO", REFUSED("isPersonifySupported:") " NO", BUSY " NO",
      GONE " NO"},
     ""},
    {"isPersonifySupported: NULL",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.isPersonifySupported(nullptr)); },
     {"error 0", "error 0", "error 0", "error 0", "error 0", "error 0"},
     nullptr},
    {"disablePersonify:",
     nullptr,
     [](ZVMEMediaControls& o) {
         // Starts as true, unlike the flags in the rows above. The YES in the error cases thus
         // shows that the out parameter is left untouched on failure, and the NO in the
         // EngineFalse mode that it is written on success.
         bool disabled = true;
         const std::string result = Describe(o.disablePersonify(&disabled));
         return result + " " + Flag(disabled);
     },
     {"ok YES", "error 0 YES", "ok NO", REFUSED("disablePersonify:") " YES", BUSY " YES",
      GONE " YES"},
     ""},
    // The engine keeps the low 8 bits of the strength.
    {"enablePersonifyBlur:error:",
     nullptr,
     [](ZVMEMediaControls& o) {
         // 0x1FF is 511; its low 8 bits are 0xFF, so the handler gets 255. A strength above 255 is
         // thus cut and not refused.
         ZVMEErrorPtr error;
         const bool on = o.enablePersonifyBlur(0x1FF, &error);
         return Flag(on) + " " + Describe(error);
     },
     {"YES ok", "NO error 0", "NO ok", "NO " REFUSED("enablePersonifyBlur:error:"), "NO " BUSY,
      "NO " GONE},
     "255"},
    // UTF-8 in, UTF-32 code points to the handler.
    {"enablePersonifyBackground:error:",
     nullptr,
     [](ZVMEMediaControls& o) {
         // The two escaped bytes are the UTF-8 form of U+00E9, so the handler must get one code
         // point, 233, and not 195 and 169. The slash after them also ends the second escape,
         // since it is no hexadecimal digit.
         ZVMEErrorPtr error;
         const bool on = o.enablePersonifyBackground("\xC3\xA9/b.png", &error);
         return Flag(on) + " " + Describe(error);
     },
     {"YES ok", "NO error 0", "NO ok", "NO " REFUSED("enablePersonifyBackground:error:"),
      "NO " BUSY, "NO " GONE},
     "233 47 98 46 112 110 103 "},
    {"setPersonifyFrameworksPath:",
     nullptr,
     [](ZVMEMediaControls& o) { return Describe(o.setPersonifyFrameworksPath("/opt/none")); },
     {"ok", "error 0", "error 0", REFUSED("setPersonifyFrameworksPath:"), BUSY, GONE},
     "/opt/none"},
};

#undef REFUSED

// Controls over a scripted handler, made and ended on "DefDisp".
struct MediaControlsFacadeTest : facade::test::ContextTest {
    // The handler is made first because the controls take a reference to it. The call is
    // synchronous, so both members are set when SetUp returns.
    void SetUp() override {
        context->Dispatcher()->SyncCall([this] {
            handler = std::make_unique<ScriptedHandler>(settings);
            controls = std::make_shared<endpoint::MediaControls>(*handler, settings);
        });
    }
    void TearDown() override {
        // The controls go before the handler that they refer to, on the thread that made them. The
        // base's TearDown comes after this, because the context's dispatcher is still needed here.
        context->Dispatcher()->SyncCall([this] {
            controls.reset();
            handler.reset();
        });
        facade::test::ContextTest::TearDown();
    }
    // Runs the work on the engine's dispatcher, waits for it and hands back its result. The test
    // thread uses it to reach the handler and the stored settings without racing the engine.
    template <class F>
    auto OnEngine(F&& work) {
        return context->Dispatcher()->SyncCall(std::forward<F>(work));
    }

    // Must stay declared before settings, whose initialiser asks it for a path.
    zor::test::TempDir dir;
    // The same subkey that the controls are given, so a row can read back from here what an
    // operation stored.
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"))
            .CreateSubkeySettingsIO(endpoint::MediaControls::SETTINGS_KEY);
    // Declared before controls, so even without TearDown the controls, which refer to the handler,
    // would be destroyed first.
    std::unique_ptr<ScriptedHandler> handler;
    std::shared_ptr<endpoint::MediaControls> controls;
};

// Runs each row in each mode. The handler and the controls are shared by all cases, while the
// facade object and its context are made anew, so one case cannot leave a dead root or an old
// error to the next.
TEST_F(MediaControlsFacadeTest, EveryHandlerOperationAnswersEveryCase) {
    for (const Row& row : kRows) {
        for (int m = 0; m < kModes; ++m) {
            SCOPED_TRACE(std::string(row.name) + ", " + kModeNames[m]);
            // A context with a root of its own, because the root-gone case marks its root as not
            // alive and cannot take that back for later cases.
            facade::test::CaseContext each(queue);
            OnEngine([&] {
                handler->mode = static_cast<Mode>(m);
                handler->calls = 0;
                handler->argument = "<none>";
            });
            // Uses the constructor and not the factory, because CreateFromMediaControls returns
            // null for null controls and the no-engine case needs an object.
            auto object = std::make_shared<ZVMEMediaControlsImpl>(
                m == NoEngine ? nullptr : controls, each.context);
            // The root goes after the object was made: the case is that of an application still
            // holding the controls while the engine has ended.
            if (m == RootGone) {
                each.root.SetNotAlive();
            }
            std::vector<std::string> traces;
            std::string result;
            {
                // The capture lives in a block of its own around the operation, so the records of
                // the preparation and of the later checks stay out of it.
                zor::log::test::RootCapture capture("facade-mediacontrols");
                result = row.run(*object);
                for (const auto& event : capture.Events()) {
                    // Keeps the trace records of this category that start with "-["; rfind with
                    // position 0 looks at the start alone. The text is built from data and size,
                    // so it need not end in a null character.
                    if (event->GetCategoryName() == "endpoint::MediaControls" &&
                        event->GetPriority() == zor::log::Priority::Trace &&
                        std::string(event->data(), event->size()).rfind("-[", 0) == 0) {
                        traces.emplace_back(event->data(), event->size());
                    }
                }
            }
            EXPECT_EQ(result, row.expected[m]);
            // The same expectation goes in for all six modes, so a getter's record is expected
            // even when there is no engine object or the root is gone.
            facade::test::ExpectTraced(traces, row.traced);
            // Takes both values in one call on the engine's thread, where they are written, and
            // returns copies to compare here.
            const auto [calls, argument] =
                OnEngine([&] { return std::make_pair(handler->calls, handler->argument); });
            // A null argument marks a row that the facade answers by itself. For example,
            // setRingingVolume: 101 must make 0 calls even in the normal mode, while a handler
            // that refuses or throws still counts 1.
            const bool reaches = row.argument != nullptr && m != NoEngine && m != RootGone;
            EXPECT_EQ(calls, reaches ? 1 : 0);
            if (m == Normal && row.argument) {
                EXPECT_EQ(argument, row.argument);
            }
            // Drops the facade object while its context still exists, then lets the dispatcher run
            // once, so that anything its end leaves there is done before the next case changes the
            // handler.
            object.reset();
            OnEngine([] {});
        }
    }
}

// A device that the facade did not make.
class ForeignDevice : public ZVMEDevice {
public:
    std::string description() const override { return "foreign"; }
    bool isImplementedBy(const void*) const override { return false; }
    // With this identifier and type 3 it looks like a valid speaker. It has to be refused for
    // being an object of another class, and not for its values.
    std::string uniqueId() const override { return "spk"; }
    std::string name() const override { return "spk"; }
    std::string compositeIdentifier() const override { return ""; }
    std::string driverVersion() const override { return ""; }
    std::int32_t type() const override { return 3; }
    bool isExcluded() const override { return false; }
    bool isInternal() const override { return false; }
    std::int32_t indicators() const override { return 0; }
    ZVMEErrorPtr editProperties(std::int64_t) override { return nullptr; }
    ZVMEErrorPtr enableMetering(std::int32_t) override { return nullptr; }
    ZVMEErrorPtr disableMetering(std::int32_t) override { return nullptr; }
    double queryMeteringValue(std::int32_t, ZVMEErrorPtr*) const override { return 0; }
    bool isMeteringEnabled(std::int32_t, ZVMEErrorPtr*) const override { return false; }
};

// Unlike a plain list of identifiers, this tells a null list, "nil", from an empty one, "[]". The
// table needs the difference: without an inventory the normal case gives an empty list, while a
// missing engine or root gives none.
std::string Ids(const ZVMEMediaControls::DeviceList& list) {
    if (!list) {
        return "nil";
    }
    std::string text = "[";
    for (const auto& device : *list) {
        // The text starts with "[" and so has length 1; a longer text means that a device came
        // before, and a space is put in between, as in "[mic spk]".
        text += (text.size() > 1 ? " " : "") + device->uniqueId();
    }
    return text + "]";
}

std::string Id(const std::shared_ptr<ZVMEDevice>& device) {
    return device ? device->uniqueId() : "nil";
}

// The device, source and stored-switch operations over controls that have
// no inventory (never initialised): normal, no engine object, root gone, and
// null or empty arguments.
TEST_F(MediaControlsFacadeTest, DeviceAndStoredOperationsAnswerEveryCase) {
    // Made directly as engine devices, so no daemon or hardware is needed. The identifier and the
    // name come back in the stored preference as "spk-9;Desk".
    auto speaker = std::make_shared<ZvDevice>(ZvDevice::AUDIO_RENDER);
    speaker->SetUniqueId("spk-9");
    speaker->SetName("Desk");
    auto microphone = std::make_shared<ZvDevice>(ZvDevice::AUDIO_CAPTURE);
    microphone->SetUniqueId("mic-9");
    const std::string tone = dir.Path("tone.wav");
    // A ringtone that does not exist is refused, so the file must be there. Its content is no
    // complete sound file; the rows set and read back its path and do not play it.
    zor::test::WriteWholeFile(tone, "RIFF");
    struct DeviceRow {
        const char* name;
        // std::function and not a plain pointer as in Row, because these lambdas capture the
        // devices, the settings and the file. The second argument is the case's context, which a
        // row needs to wrap a device.
        std::function<std::string(ZVMEMediaControls&, std::shared_ptr<const facade::FacadeContext>)>
            run;
        // Indexed by the position in kinds below and not by Mode. The texts are std::string
        // because some contain the path of the temporary file, which is known at run time.
        std::string expected[3];  // normal, no engine object, root gone
    };
    // Wraps an engine device as the facade does, in the context of the current case, so the
    // controls accept it as one of their own. The lambda takes a copy of the shared pointer, which
    // leaves the device usable for later rows.
    auto dev = [&](std::shared_ptr<ZvDevice> d, std::shared_ptr<const facade::FacadeContext> c) {
        return std::shared_ptr<ZVMEDevice>(ZVMEDeviceImpl::CreateFromDevice(std::move(d), c));
    };
    const DeviceRow rows[] = {
        // The re-choice finds no speaker: the engine's placeholder device
        // is no device.
        {"excludeDevice:bExclude:, then the active speaker",
         [&](ZVMEMediaControls& o, auto c) {
             // The empty list in the normal case shows that missing active devices are left out
             // and do not appear as null entries.
             const std::string result = Describe(o.excludeDevice(dev(speaker, c), true));
             return result + " " + Id(o.activeAudioOutput()) + " " + Ids(o.activeMediaDevices());
         },
         {"ok nil []", "error 0 nil nil", GONE " nil nil"}},
        {"availableVideoInputDevices",
         [](ZVMEMediaControls& o, auto) { return Ids(o.availableVideoInputDevices()); },
         {"[]", "nil", "nil"}},
        {"availableAudioInputDevices",
         [](ZVMEMediaControls& o, auto) { return Ids(o.availableAudioInputDevices()); },
         {"[]", "nil", "nil"}},
        {"excludedVideoInputDevices",
         [](ZVMEMediaControls& o, auto) { return Ids(o.excludedVideoInputDevices()); },
         {"[]", "nil", "nil"}},
        {"excludedAudioOutputDevices",
         [](ZVMEMediaControls& o, auto) { return Ids(o.excludedAudioOutputDevices()); },
         {"[]", "nil", "nil"}},
        {"preferredRingingDevice",
         [](ZVMEMediaControls& o, auto) { return Id(o.preferredRingingDevice()); },
         {"nil", "nil", "nil"}},
        {"preferredHID",
         [](ZVMEMediaControls& o, auto) { return Id(o.preferredHID()); },
         {"nil", "nil", "nil"}},
        {"activeVideoInput",
         [](ZVMEMediaControls& o, auto) { return Id(o.activeVideoInput()); },
         {"nil", "nil", "nil"}},
        {"activeAudioOutput",
         [](ZVMEMediaControls& o, auto) { return Id(o.activeAudioOutput()); },
         {"nil", "nil", "nil"}},
        {"activeRingingDevice",
         [](ZVMEMediaControls& o, auto) { return Id(o.activeRingingDevice()); },
         {"nil", "nil", "nil"}},
        {"activeHID",
         [](ZVMEMediaControls& o, auto) { return Id(o.activeHID()); },
         {"nil", "nil", "nil"}},
        {"availableDevices (no inventory)",
         [](ZVMEMediaControls& o, auto) { return Ids(o.availableDevices()); },
         {"[]", "nil", "nil"}},
        {"availableAudioOutputDevices",
         [](ZVMEMediaControls& o, auto) { return Ids(o.availableAudioOutputDevices()); },
         {"[]", "nil", "nil"}},
        {"activeMediaDevices (all four empty)",
         [](ZVMEMediaControls& o, auto) { return Ids(o.activeMediaDevices()); },
         {"[]", "nil", "nil"}},
        {"excludedAudioInputDevices",
         [](ZVMEMediaControls& o, auto) { return Ids(o.excludedAudioInputDevices()); },
         {"[]", "nil", "nil"}},
        {"preferredAudioOutput",
         [](ZVMEMediaControls& o, auto) { return Id(o.preferredAudioOutput()); },
         {"nil", "nil", "nil"}},
        {"activeAudioInput",
         [](ZVMEMediaControls& o, auto) { return Id(o.activeAudioInput()); },
         {"nil", "nil", "nil"}},
        {"setPreferredDevice:device: nil",
         [](ZVMEMediaControls& o, auto) { return Describe(o.setPreferredDevice(3, nullptr)); },
         {"ok", "error 0", GONE}},
        // A type without a preference: nothing stored, the others kept.
        {"setPreferredDevice:device: type 7",
         [&](ZVMEMediaControls& o, auto c) {
             // Stores a speaker first, then tries type 7. The preference read back must still be
             // "spk-9;Desk", so the refused type has neither overwritten nor cleared it. In the
             // other two cases nothing is stored and the text ends after the second error.
             const std::string before = Describe(o.setPreferredDevice(3, dev(speaker, c)));
             const std::string result = Describe(o.setPreferredDevice(7, dev(speaker, c)));
             return before + " " + result + " " + settings.ReadString(g_sPreferredAO);
         },
         {"ok error 0 spk-9;Desk", "error 0 error 0 ", GONE " " GONE " "}},
        {"setPreferredDevice:device: foreign device",
         [](ZVMEMediaControls& o, auto) {
             // The same refusal in all three columns: the facade checks the kind of object before
             // it looks at the engine or the root. The 2 in the text is the position of the device
             // parameter; in excludeDevice:bExclude: the device comes first and the text has a 1.
             return Describe(o.setPreferredDevice(3, std::make_shared<ForeignDevice>()));
         },
         {"error -1 ZVMEMediaControls setPreferredDevice:device: [2 device 8]",
          "error -1 ZVMEMediaControls setPreferredDevice:device: [2 device 8]",
          "error -1 ZVMEMediaControls setPreferredDevice:device: [2 device 8]"}},
        {"setPreferredDevice:device: speaker, then read back",
         [&](ZVMEMediaControls& o, auto c) {
             const std::string result = Describe(o.setPreferredDevice(3, dev(speaker, c)));
             // The key is spelled out and not taken from a constant, so a change of the key's
             // text, which would orphan preferences already stored, fails here.
             return result + " " + settings.ReadString("PreferredAudioOutputDev");
         },
         {"ok spk-9;Desk", "error 0 ", GONE " "}},
        {"setPreferredRingingDevice: microphone",
         [&](ZVMEMediaControls& o, auto c) {
             // Judged later than a foreign device: with the root gone the answer is the terminated
             // engine and not the wrong type.
             return Describe(o.setPreferredRingingDevice(dev(microphone, c)));
         },
         {"error 0", "error 0", GONE}},
        {"setPreferredRingingDevice: nil",
         [](ZVMEMediaControls& o, auto) { return Describe(o.setPreferredRingingDevice(nullptr)); },
         {"ok", "error 0", GONE}},
        {"setPreferredHID: speaker",
         [&](ZVMEMediaControls& o, auto c) { return Describe(o.setPreferredHID(dev(speaker, c))); },
         {"error 0", "error 0", GONE}},
        {"excludeDevice:bExclude: foreign device",
         [](ZVMEMediaControls& o, auto) {
             return Describe(o.excludeDevice(std::make_shared<ForeignDevice>(), true));
         },
         {"error -1 ZVMEMediaControls excludeDevice:bExclude: [1 device 8]",
          "error -1 ZVMEMediaControls excludeDevice:bExclude: [1 device 8]",
          "error -1 ZVMEMediaControls excludeDevice:bExclude: [1 device 8]"}},
        {"setVideoSourceFile: nil",
         [](ZVMEMediaControls& o, auto) { return Describe(o.setVideoSourceFile(std::nullopt)); },
         {"error 0", "error 0", GONE}},
        {"setAudioSourceFile: empty",
         [](ZVMEMediaControls& o, auto) { return Describe(o.setAudioSourceFile("")); },
         {"error 0", "error 0", GONE}},
        {"setVideoMonitorCapture:, then read back",
         [&](ZVMEMediaControls& o, auto) {
             // The preference joins a fixed identifier for screen capture and the monitor number
             // with a semicolon, so 2 ends the stored text.
             const std::string result = Describe(o.setVideoMonitorCapture(2));
             return result + " " + settings.ReadString("PreferredVideoInputDev");
         },
         {"ok C04EC34E-11C8-4032-B11D-CA2F07C8FB91;2", "error 0 ", GONE " "}},
        {"simulateDevices:audioInput:audioOutput:",
         [](ZVMEMediaControls& o, auto) { return Describe(o.simulateDevices(true, true, false)); },
         {"ok", "error 0", GONE}},
        {"setRingtoneFile: nil",
         [](ZVMEMediaControls& o, auto) { return Describe(o.setRingtoneFile(std::nullopt)); },
         {"error 0", "error 0", GONE}},
        {"setRingtoneFile: missing file",
         [&](ZVMEMediaControls& o, auto) {
             return Describe(o.setRingtoneFile(dir.Path("gone.wav")));
         },
         {"error 0", "error 0", GONE}},
        {"setRingtoneFile:, then ringtoneFile",
         [&](ZVMEMediaControls& o, auto) {
             const std::string result = Describe(o.setRingtoneFile(tone));
             const std::string now = o.ringtoneFile();
             // The path differs from run to run, so the row prints "same" for a match and the
             // actual path otherwise, which a failure then shows.
             return result + " " + (now == tone ? "same" : now);
         },
         {"ok same", "error 0 ", GONE " "}},
        {"audioInputLevel (no audio pipeline)",
         [](ZVMEMediaControls& o, auto) { return std::to_string(o.audioInputLevel()); },
         {"-100", "-100", "-100"}},
        {"averageSpeechLevel",
         [](ZVMEMediaControls& o, auto) { return std::to_string(o.averageSpeechLevel()); },
         {"-100", "-100", "-100"}},
        {"getAudioMainOutputVolume: (no speaker)",
         [](ZVMEMediaControls& o, auto) {
             // Starts at 9. The 0 of the normal case was therefore written by the call, and the 9
             // in the failing cases shows that the caller's variable is left alone. A missing
             // speaker counts as volume 0 and not as an error.
             std::int64_t volume = 9;
             const std::string result = Describe(o.getAudioMainOutputVolume(&volume));
             return result + " " + std::to_string(volume);
         },
         {"ok 0", "error 0 9", GONE " 9"}},
        {"getAudioMainOutputVolume: NULL",
         [](ZVMEMediaControls& o, auto) { return Describe(o.getAudioMainOutputVolume(nullptr)); },
         {"error 0", "error 0", "error 0"}},
        {"audioOutputVolume (no speaker)",
         [](ZVMEMediaControls& o, auto) { return std::to_string(o.audioOutputVolume()); },
         {"0", "0", "0"}},
        {"setAECDefault: NO, then acousticEchoCancellation",
         [](ZVMEMediaControls& o, auto) {
             // The getter's NO without an engine is its fallback and looks like the stored one, so
             // for such rows the first column is the one that shows the switch working.
             const std::string result = Describe(o.setAECDefault(false));
             return result + " " + Flag(o.acousticEchoCancellation());
         },
         {"ok NO", "error 0 NO", GONE " NO"}},
        {"setMicrophoneGainControl: NO, then microphoneGainControl",
         [](ZVMEMediaControls& o, auto) {
             // This setter has no result, so a missing engine goes unreported; the row merely
             // shows that the calls can be made and that the getter then falls back to NO.
             o.setMicrophoneGainControl(false);
             return Flag(o.microphoneGainControl());
         },
         {"NO", "NO", "NO"}},
        {"cropVideoTo16X9 (fresh profile)",
         [](ZVMEMediaControls& o, auto) { return Flag(o.cropVideoTo16X9()); },
         {"YES", "NO", "NO"}},
        {"setCropVideoTo16X9: NO, then read back",
         [](ZVMEMediaControls& o, auto) {
             const std::string result = Describe(o.setCropVideoTo16X9(false));
             return result + " " + Flag(o.cropVideoTo16X9());
         },
         {"ok NO", "error 0 NO", GONE " NO"}},
        {"preferredVideoInput, simulated",
         [](ZVMEMediaControls& o, auto) {
             // Simulation works without an inventory: the preferred camera is a device with a
             // fixed identifier that no list of this fixture contains.
             const std::string result = Describe(o.simulateVideoInputDevice(true));
             return result + " " + Id(o.preferredVideoInput());
         },
         {"ok B6BA312A-ABC4-444c-B882-36202A2CCCBC", "error 0 nil", GONE " nil"}},
        {"preferredAudioInput, simulated",
         [](ZVMEMediaControls& o, auto) {
             const std::string result = Describe(o.simulateAudioInputDevice(true));
             return result + " " + Id(o.preferredAudioInput());
         },
         {"ok 4D13FD6B-62BE-4f6a-84D5-6D5B2735638C", "error 0 nil", GONE " nil"}},
        {"simulateAudioOutputDevice: NO (not active)",
         [](ZVMEMediaControls& o, auto) { return Describe(o.simulateAudioOutputDevice(false)); },
         {"ok", "error 0", GONE}},
        {"setAudioSourceFile:, then preferredAudioInput",
         [&](ZVMEMediaControls& o, auto) {
             // A file source is stored like a device preference: a fixed identifier, a semicolon
             // and, in place of the name, the path.
             const std::string result = Describe(o.setAudioSourceFile(tone));
             return result + " " + settings.ReadString(g_sPreferredAI);
         },
         {"ok CABE8A9D-DC5B-438d-9457-445ED75CA9B5;" + tone, "error 0 ", GONE " "}},
        {"setVideoWindowCapture:, then read back",
         [&](ZVMEMediaControls& o, auto) {
             // The window number is stored in decimal: 0x2a00007 is 33554432 + 10485760 + 7 =
             // 44040199.
             const std::string result = Describe(o.setVideoWindowCapture(0x2a00007));
             return result + " " + settings.ReadString(g_sPreferredVI);
         },
         {"ok 0E3448B8-4747-4f9b-A6AA-4F78AA83E6EE;44040199", "error 0 ", GONE " "}},
        {"ringingVolume (no ringing device)",
         [](ZVMEMediaControls& o, auto) { return std::to_string(o.ringingVolume()); },
         {"0", "0", "0"}},
        {"setAudioInputVolume: 101",
         [](ZVMEMediaControls& o, auto) { return Describe(o.setAudioInputVolume(101)); },
         {"error -1 ZVMEMediaControls setAudioInputVolume: [1 volume 6 101 0-100]",
          "error -1 ZVMEMediaControls setAudioInputVolume: [1 volume 6 101 0-100]",
          "error -1 ZVMEMediaControls setAudioInputVolume: [1 volume 6 101 0-100]"}},
        {"enableAudioInputLevel, after setEnableAudioInputLevel: YES",
         [](ZVMEMediaControls& o, auto) {
             // NO even in the normal case: asking for the level does not make the getter answer
             // YES in this fixture, so it cannot be used to read back the request.
             o.setEnableAudioInputLevel(true);
             return Flag(o.enableAudioInputLevel());
         },
         {"NO", "NO", "NO"}},
        {"setAudioInputMute:, then audioInputMute",
         [](ZVMEMediaControls& o, auto) {
             // The mute is remembered although the fixture has no microphone, in contrast to the
             // video mute further down, which reads NO without a channel.
             const std::string result = Describe(o.setAudioInputMute(true));
             return result + " " + Flag(o.audioInputMute());
         },
         {"ok YES", "error 0 NO", GONE " NO"}},
        {"setAcousticEchoCancellation: NO, then read back",
         [](ZVMEMediaControls& o, auto) {
             o.setAcousticEchoCancellation(false);
             return Flag(o.acousticEchoCancellation());
         },
         {"NO", "NO", "NO"}},
        {"setStartCallsWithVideoMuteOn:, then read back",
         [](ZVMEMediaControls& o, auto) {
             const std::string result = Describe(o.setStartCallsWithVideoMuteOn(true));
             return result + " " + Flag(o.startCallsWithVideoMuteOn());
         },
         {"ok YES", "error 0 NO", GONE " NO"}},
        {"setVideoMute:, then videoMute (no video channel)",
         [](ZVMEMediaControls& o, auto) {
             const std::string result = Describe(o.setVideoMute(true));
             return result + " " + Flag(o.videoMute());
         },
         {"ok NO", "error 0 NO", GONE " NO"}},
        {"setCenterRemoteVideo:, then read back",
         [](ZVMEMediaControls& o, auto) {
             const std::string result = Describe(o.setCenterRemoteVideo(true));
             return result + " " + Flag(o.centerRemoteVideo());
         },
         {"ok YES", "error 0 NO", GONE " NO"}},
        {"orientation, after setOrientation: 0x1ff",
         [](ZVMEMediaControls& o, auto) {
             // 0x1ff is 511 and reads back as 255, its low 8 bits. The handler itself gets the
             // full number, as the 270 in the operation table shows, so the getter is no proof of
             // what was passed on.
             const std::string result = Describe(o.setOrientation(0x1ff));
             return result + " " + std::to_string(o.orientation());
         },
         {"ok 255", "error 0 0", GONE " 0"}},
        {"synchronizeVideoAccelerationState",
         [](ZVMEMediaControls& o, auto) { return Describe(o.synchronizeVideoAccelerationState()); },
         {"ok", "error 0", GONE}},
        {"previewWindowHandles",
         [](ZVMEMediaControls& o, auto) {
             // The handles can be had without any video running, so the row checks that there is
             // an object and nothing about its content.
             return std::string(o.previewWindowHandles() ? "object" : "nil");
         },
         {"object", "nil", "nil"}},
    };
    // Maps the three columns of the device table to modes. The refusing and throwing modes do not
    // occur here, and the handler keeps its initial Normal throughout.
    const int kinds[] = {Normal, NoEngine, RootGone};
    for (const DeviceRow& row : rows) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(row.name) + ", " + kModeNames[kinds[k]]);
            facade::test::CaseContext each(queue);
            auto object = std::make_shared<ZVMEMediaControlsImpl>(
                kinds[k] == NoEngine ? nullptr : controls, each.context);
            if (kinds[k] == RootGone) {
                each.root.SetNotAlive();
            }
            // The context of the case goes in as well, so the devices a row wraps belong to the
            // same context and root as the controls they are given to.
            EXPECT_EQ(row.run(*object, each.context), row.expected[k]);
            object.reset();
            OnEngine([] {});
            // Each row starts from the same stored state.
            OnEngine([&] {
                // Removes what the rows may have stored. Without this, the normal case of the type
                // 7 row would leave "spk-9;Desk" behind, and the next column, which expects
                // nothing after its two errors, would read it. The error is not looked at, since a
                // key that the row did not write may be absent.
                long error = 0;
                for (const std::string& key :
                     {g_sPreferredAO, g_sPreferredVI, g_sPreferredAI, g_sRingtoneFile, gs_MGC_KEY,
                      gs_CROP_VIDEO_TO_16X9, gs_AEC_KEY}) {
                    settings.DeleteValue(key, error);
                }
                // Several rows switch echo cancellation off, so it is turned on again through the
                // controls as well as by dropping its key.
                controls->SetAECDefault(true);
            });
        }
    }
}

// Device results and values write their full name; lists and actions
// write nothing.
TEST_F(MediaControlsFacadeTest, OnlyValueAndDeviceGettersTrace) {
    // Made before the capture starts, so nothing that the factory may log can get into the
    // comparison.
    auto object = ZVMEMediaControlsImpl::CreateFromMediaControls(controls, context);
    zor::log::test::RootCapture capture("facade-mediacontrols-trace");
    (void)object->availableDevices();
    (void)object->activeMediaDevices();
    (void)object->preferredAudioOutput();
    (void)object->simulateAudioInputDevice(false);
    (void)object->activeHID();
    (void)object->previewWindowHandles();
    (void)object->ringtoneFile();
    // Compared as a whole, so the order counts and an extra record fails. activeHID finds no
    // device in this fixture and is still traced: the record stands for the call and not for a
    // result.
    const std::vector<std::string> traces =
        facade::test::MethodTraces(capture, "endpoint::MediaControls");
    EXPECT_EQ(traces, (std::vector<std::string>{"-[ZVMEMediaControlsImpl preferredAudioOutput]",
                                                "-[ZVMEMediaControlsImpl activeHID]",
                                                "-[ZVMEMediaControlsImpl previewWindowHandles]",
                                                "-[ZVMEMediaControlsImpl ringtoneFile]"}));
}

TEST_F(MediaControlsFacadeTest, IdentityAndTheFactory) {
    // Null controls give no facade object, which spares the callers of the factory an object
    // without an engine behind it.
    EXPECT_EQ(ZVMEMediaControlsImpl::CreateFromMediaControls(nullptr, context), nullptr);
    auto object = ZVMEMediaControlsImpl::CreateFromMediaControls(controls, context);
    ASSERT_NE(object, nullptr);
    // The object recognises the engine's controls by their address, so the raw pointer is what has
    // to be passed.
    EXPECT_TRUE(object->isImplementedBy(controls.get()));
    // rfind with position 0 returns 0 just when the text starts with the prefix. The rest is left
    // out because it holds the address, which changes from run to run.
    EXPECT_EQ(object->description().rfind("Class: ZVMEMediaControlsImpl, Superclass: ZVMEObject, "
                                          "Implementor: name=endpoint::MediaControls, ptr=",
                                          0),
              0u);
    // Asserted because the next two lines dereference it. The interface name checked there is the
    // one that follows "error -1" in the refusals of the tables above.
    ASSERT_NE(object->Errors(), nullptr);
    EXPECT_EQ(object->Errors()->InterfaceName(), "ZVMEMediaControls");
    EXPECT_EQ(object->Errors()->InterfaceID(), "9387A44C-8E9C-4803-AF90-778C04FC3E5E");
}

#undef BUSY
#undef GONE

}  // namespace
