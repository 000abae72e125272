/*
 * Runs the device facade over engine devices, first a fake one and then real ones on a PulseAudio
 * daemon. A table holds, for each operation, a function that turns the answer into text and the
 * text expected in each case: normal, no engine device, engine answering false, engine throwing,
 * root gone. The fake notes its calls, thread and arguments on "DefDisp", and the test fetches
 * them there with SyncCall. The other tests cover devices that refuse metering, the identity of
 * the facade objects, the level of a tone, and a device that is unplugged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/ZVMEDeviceImpl.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "PulseAudioServer.h"
#include "PulseTone.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "zor/base/Exception.h"
#include "zor/log/Event.h"
#include "zor/medialib/ZvDeviceFinder.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/ZvPulseAudioDevice.h"
#include "zor/medialib/ZvPulseAudioDeviceFinder.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace facade::test::cases;
using facade::test::Describe;

// Formats with %g, which drops trailing zeros: -100.0 becomes "-100" and -42.5 stays "-42.5". The
// expected strings in the table rely on this.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// An excluded microphone whose virtual operations answer, answer false or
// throw as the case says; touched on "DefDisp" only.
class FakeDevice : public ZvDevice {
public:
    explicit FakeDevice(Case mode) : ZvDevice(AUDIO_CAPTURE), m_mode(mode) {
        SetUniqueId("mic-1");
        // The last byte is not valid UTF-8. The table expects the facade to give U+FFFD (EF BF BD)
        // in its place.
        SetName("Desk mic\xff");
        SetCompositeIdentifier("usb-7");
        SetDriverVersion("2.1");
        // Set to true so that the engine's answer differs from the 0 given without an engine.
        SetExcluded(true);
    }

    // Touch returns true unless it throws, so this answers 1 even in the EngineFalse case, and the
    // table expects that.
    bool IsInternal() const override { return Touch({}); }
    int GetIndicators() const override { return Touch({}) ? INPUT_LEVEL : 0; }
    // Touch comes first, so the call is recorded even when the answer is false.
    bool EditProperties(std::int64_t value) override { return Touch({value}) && Answer(); }
    bool EnableMetering(DeviceIndicator indicator) override {
        return Touch({indicator}) && Answer();
    }
    // Has no yes or no to give, so EngineFalse returns the same level as Normal. The value differs
    // from -100, which the facade gives when it has no level.
    double QueryMeteringValue(DeviceIndicator indicator) const override {
        Touch({indicator});
        return -42.5;
    }
    bool DisableMetering(DeviceIndicator indicator) override {
        return Touch({indicator}) && Answer();
    }
    bool IsMeteringEnabled(DeviceIndicator indicator) const override {
        return Touch({indicator}) && Answer();
    }

    // Mutable because const operations record here too. A test must read these fields on
    // "DefDisp", where they are written.
    mutable int calls = 0;
    mutable std::thread::id thread;
    mutable std::vector<std::int64_t> arguments;

private:
    // Records the call before it may throw, so a throwing call still counts as one.
    bool Touch(std::vector<std::int64_t> given) const {
        ++calls;
        thread = std::this_thread::get_id();
        arguments = std::move(given);
        if (m_mode == Throws) {
            // The text and the number come back through the facade as: error 0 engine 42 "busy".
            throw zor::base::InvalidOperationException("busy", 42);
        }
        return true;
    }
    // Only EngineFalse gives false here. In the Throws case Touch has already left by exception.
    bool Answer() const { return m_mode != EngineFalse; }

    const Case m_mode;
};

// String literals, so they join with the one before them: "-100 " BUSY is the level followed by
// the error text.
#define BUSY "error 0 engine 42 \"busy\""
#define GONE "error 0 \"engine terminated\""

// One operation of the facade, with what it must answer, trace and pass on.
struct Row {
    const char* name;
    const char* traced;  // the getter's trace record, or null
    // False for the properties stored in the base class. Reading them does not pass through Touch,
    // so the fake cannot count it, and the Throws case still gives the stored value.
    bool virtualCall;    // whether the engine call is one the fake counts
    std::string (*run)(ZVMEDeviceImpl&);
    // Indexed by the Case value, so the columns must keep the order of that enumeration: Normal,
    // NoEngine, EngineFalse, Throws, RootGone.
    const char* expected[kCases];
    std::vector<std::int64_t> arguments;  // given to the engine in the normal case
};

const Row kRows[] = {
    {"uniqueId",
     "-[ZVMEDeviceImpl uniqueId]",
     false,
     [](ZVMEDeviceImpl& o) { return o.uniqueId(); },
     {"mic-1", "", "mic-1", "mic-1", ""},
     {}},
    {"name",
     "-[ZVMEDeviceImpl name]",
     false,
     [](ZVMEDeviceImpl& o) { return o.name(); },
     {"Desk mic\xEF\xBF\xBD", "", "Desk mic\xEF\xBF\xBD", "Desk mic\xEF\xBF\xBD", ""},
     {}},
    {"compositeIdentifier",
     "-[ZVMEDeviceImpl compositeIdentifier]",
     false,
     [](ZVMEDeviceImpl& o) { return o.compositeIdentifier(); },
     {"usb-7", "", "usb-7", "usb-7", ""},
     {}},
    {"driverVersion",
     "-[ZVMEDeviceImpl driverVersion]",
     false,
     [](ZVMEDeviceImpl& o) { return o.driverVersion(); },
     {"2.1", "", "2.1", "2.1", ""},
     {}},
    {"type",
     "-[ZVMEDeviceImpl type]",
     false,
     [](ZVMEDeviceImpl& o) { return std::to_string(o.type()); },
     {"2", "0", "2", "2", "0"},
     {}},
    {"isExcluded",
     "-[ZVMEDeviceImpl isExcluded]",
     false,
     [](ZVMEDeviceImpl& o) { return std::to_string(o.isExcluded()); },
     {"1", "0", "1", "1", "0"},
     {}},
    {"isInternal",
     "-[ZVMEDeviceImpl isInternal]",
     true,
     [](ZVMEDeviceImpl& o) { return std::to_string(o.isInternal()); },
     {"1", "0", "1", "0", "0"},
     {}},
    {"indicators",
     "-[ZVMEDeviceImpl indicators]",
     true,
     [](ZVMEDeviceImpl& o) { return std::to_string(o.indicators()); },
     {"1", "0", "1", "0", "0"},
     {}},
    {"editProperties:",
     nullptr,
     true,
     [](ZVMEDeviceImpl& o) { return Describe(o.editProperties(-7)); },
     {"ok", "error 0", "error 0", BUSY, GONE},
     {-7}},
    {"enableMetering:",
     nullptr,
     true,
     [](ZVMEDeviceImpl& o) { return Describe(o.enableMetering(1)); },
     {"ok", "error 0", "error 0", BUSY, GONE},
     {1}},
    {"disableMetering:",
     nullptr,
     true,
     [](ZVMEDeviceImpl& o) { return Describe(o.disableMetering(2)); },
     {"ok", "error 0", "error 0", BUSY, GONE},
     {2}},
    // No level is silence, never 0 (full scale).
    {"queryMeteringValue:error:",
     nullptr,
     true,
     [](ZVMEDeviceImpl& o) {
         // Starts as an old error, so "ok" in the result shows that a successful call clears the
         // pointer rather than leaving it alone.
         ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
         const double value = o.queryMeteringValue(1, &error);
         return Number(value) + " " + Describe(error);
     },
     {"-42.5 ok", "-100 error 0", "-42.5 ok", "-100 " BUSY, "-100 " GONE},
     {1}},
    {"queryMeteringValue:error:, no error pointer",
     nullptr,
     true,
     [](ZVMEDeviceImpl& o) { return Number(o.queryMeteringValue(1, nullptr)); },
     {"-42.5", "-100", "-42.5", "-100", "-100"},
     {1}},
    {"isMeteringEnabled:error:",
     nullptr,
     true,
     [](ZVMEDeviceImpl& o) {
         ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
         const bool on = o.isMeteringEnabled(1, &error);
         // The error text separates two kinds of no: "0 ok" is the engine's own answer, "0 error
         // 0" means there was no device to ask.
         return std::to_string(on) + " " + Describe(error);
     },
     {"1 ok", "0 error 0", "0 ok", "0 " BUSY, "0 " GONE},
     {1}},
};

#undef BUSY
#undef GONE

struct DeviceFacadeTest : facade::test::ContextTest {};

// Runs each row in each case on a new object, and checks the answer, the trace, and how the call
// reached the engine.
TEST_F(DeviceFacadeTest, EveryOperationAnswersEveryCase) {
    for (const Row& row : kRows) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
            // A context for this pass alone, because RootGone marks its root as dead and that must
            // not carry over to the next pass.
            facade::test::CaseContext each(queue);
            std::shared_ptr<FakeDevice> fake;
            if (c != NoEngine) {
                fake = std::make_shared<FakeDevice>(static_cast<Case>(c));
            }
            // Stays valid until fake is reset at the end of the pass, and is null in the NoEngine
            // case.
            FakeDevice* engine = fake.get();
            // Uses the constructor, since the factory answers null for a null device and NoEngine
            // would have no object to call.
            auto object = std::make_shared<ZVMEDeviceImpl>(fake, each.context);
            if (c == RootGone) {
                // Done after the object is built: the object has seen a living root and must
                // notice the change at the call.
                each.root.SetNotAlive();
            }
            std::vector<std::string> traces;
            std::string result;
            {
                // Open only around the call, so that making and releasing the objects adds no
                // records.
                zor::log::test::RootCapture capture("facade-device");
                result = row.run(*object);
                traces = facade::test::TraceRecords(capture, "ZvDevice");
            }
            EXPECT_EQ(result, row.expected[c]);
            facade::test::ExpectTraced(traces, row.traced);
            if (engine && row.virtualCall) {
                int calls = 0;
                std::thread::id thread;
                std::thread::id defDisp;
                std::vector<std::int64_t> arguments;
                // Fetches the fake's notes on the thread that wrote them, and takes that thread's
                // id to compare with the one the fake noted.
                context->Dispatcher()->SyncCall([&] {
                    calls = engine->calls;
                    thread = engine->thread;
                    arguments = engine->arguments;
                    defDisp = std::this_thread::get_id();
                });
                // Once the root is gone the engine must not be called at all. In the other cases
                // there is exactly one call, the throwing one included.
                EXPECT_EQ(calls, c == RootGone ? 0 : 1);
                if (c != RootGone) {
                    EXPECT_EQ(thread, defDisp);
                }
                if (c == Normal) {
                    EXPECT_EQ(arguments, row.arguments);
                }
            }
            object.reset();
            fake.reset();
            // An empty call that waits its turn on "DefDisp", so work queued there by the two
            // releases is finished before the context goes.
            context->Dispatcher()->SyncCall([] {});
        }
    }
}

// Devices without metering (cameras, pseudo-devices) refuse it with the
// engine's reason; the query gives silence with that error.
TEST_F(DeviceFacadeTest, DevicesWithoutMeteringRefuseItAndMeterSilence) {
    const struct {
        const char* name;
        std::shared_ptr<ZvDevice> device;
        std::int32_t type;
    } rows[] = {
        {"camera", std::make_shared<ZvDevice>(ZvDevice::VIDEO_CAPTURE), 1},
        {"call-control device", std::make_shared<ZvDevice>(ZvDevice::HUMAN_INTERFACE), 4},
        {"screen capture",
         GetDeviceByUniqueIdAndName(
             ZvDevice::VIDEO_CAPTURE,
             std::string(ZvMonitorCaptureDevice::ID_MONITORCAPTURE_INPUT) + ";0", nullptr),
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.device, nullptr);
        auto object = ZVMEDeviceImpl::CreateFromDevice(row.device, context);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->type(), row.type);
        EXPECT_EQ(object->indicators(), 0);
        EXPECT_FALSE(object->isInternal());
        // Unlike metering, editing the properties succeeds on these plain devices: null means no
        // error.
        EXPECT_EQ(object->editProperties(12345), nullptr);
        EXPECT_EQ(Describe(object->enableMetering(1)), "error 0 \"EnableMetering is unsupported\"");
        EXPECT_EQ(Describe(object->disableMetering(1)),
                  "error 0 \"DisableMetering is unsupported\"");
        ZVMEErrorPtr error;
        EXPECT_EQ(object->queryMeteringValue(1, &error), -100.0);
        EXPECT_EQ(Describe(error), "error 0 \"QueryMeteringValue is unsupported\"");
        EXPECT_FALSE(object->isMeteringEnabled(1, &error));
        // The query above left an error in this pointer, so null shows that a plain "no" clears
        // it.
        EXPECT_EQ(error, nullptr);
    }
}

TEST_F(DeviceFacadeTest, IdentityAndTheFactory) {
    auto device = std::make_shared<FakeDevice>(Normal);
    EXPECT_EQ(ZVMEDeviceImpl::CreateFromDevice(nullptr, context), nullptr);
    auto first = ZVMEDeviceImpl::CreateFromDevice(device, context);
    auto second = ZVMEDeviceImpl::CreateFromDevice(device, context);
    ASSERT_NE(first, nullptr);
    // The factory makes a new object at each call, even for the same engine device, so pointers
    // cannot tell whether two objects mean one device.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isImplementedBy(device.get()));
    EXPECT_TRUE(second->isImplementedBy(device.get()));
    EXPECT_EQ(first->impl(), device);
    // Two objects of one device compare by their unique id.
    EXPECT_EQ(first->uniqueId(), second->uniqueId());
    // rfind from position 0 tests for a prefix. The pointer that follows differs from run to run
    // and is not compared.
    EXPECT_EQ(
        first->description().rfind(
            "Class: ZVMEDeviceImpl, Superclass: ZVMEObject, Implementor: name=ZvDevice, ptr=", 0),
        0u);
    ASSERT_NE(first->Errors(), nullptr);
    EXPECT_EQ(first->Errors()->InterfaceName(), "ZVMEDevice");
    EXPECT_EQ(first->Errors()->InterfaceID(), "5B3BD4E8-9DAE-455F-89C9-51CD88833C61");
}

// Metering through the facade on a private PulseAudio daemon: the null
// sink's monitor source is silent until pacat plays a 1 kHz tone into the
// sink.
struct DeviceFacadeRealPeer : facade::test::ContextTestOn<zor::platform::test::PulseAudioTest> {};

// Lists the devices anew at each call, so the answer follows the daemon's present state. It is
// null when no device has that id, and the factory then gives null as well.
std::shared_ptr<ZvDevice> FindPulse(ZvDevice::DeviceCategory category, const std::string& id) {
    ZvPulseAudioDeviceFinder finder(category, nullptr);
    std::vector<std::shared_ptr<ZvDevice>> devices;
    finder.EnumerateDevices(devices);
    for (auto& device : devices) {
        if (device->GetUniqueId() == id) {
            return device;
        }
    }
    return nullptr;
}

TEST_F(DeviceFacadeRealPeer, AToneMetersBetweenSilenceAndFullScale) {
    using zor::platform::test::PulseAudioServer;
    auto monitor = std::make_shared<ZvPulseAudioDevice>(ZvDevice::AUDIO_CAPTURE);
    monitor->SetUniqueId(PulseAudioServer::kSinkMonitor);
    auto microphone = ZVMEDeviceImpl::CreateFromDevice(monitor, context);
    auto speaker = ZVMEDeviceImpl::CreateFromDevice(
        FindPulse(ZvDevice::AUDIO_RENDER, PulseAudioServer::kSink), context);
    ASSERT_NE(microphone, nullptr);
    ASSERT_NE(speaker, nullptr);
    // The microphone offers indicator 1, the input level. The speaker offers none, which is why it
    // refuses metering below.
    EXPECT_EQ(microphone->indicators(), 1);
    EXPECT_EQ(speaker->indicators(), 0);
    EXPECT_EQ(speaker->type(), 3);

    ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
    // Off: silence, no error.
    EXPECT_EQ(microphone->queryMeteringValue(1, &error), -100.0);
    // Being switched off is not a failure: the level is silence and the old error is cleared.
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(speaker->queryMeteringValue(1, &error), -100.0);
    EXPECT_EQ(error, nullptr);
    // An error without a reason, as in the table's EngineFalse column: the engine answered false
    // and did not throw.
    EXPECT_EQ(Describe(speaker->enableMetering(1)), "error 0");
    EXPECT_EQ(Describe(microphone->enableMetering(2)), "error 0");
    // Metering that was never enabled cannot be disabled.
    EXPECT_EQ(Describe(microphone->disableMetering(1)), "error 0");

    ASSERT_EQ(microphone->enableMetering(1), nullptr);
    EXPECT_EQ(microphone->enableMetering(1), nullptr);  // running already
    EXPECT_TRUE(microphone->isMeteringEnabled(1, &error));
    EXPECT_EQ(error, nullptr);
    // Leaves the capture time to start before the level is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Compares with a small margin, since this level is measured and not the fixed -100 of the
    // switched-off state.
    EXPECT_LE(microphone->queryMeteringValue(1, &error), -99.0);  // silence

    // Half of full scale, 1 kHz, three seconds.
    std::thread player = facade::test::PlayToneOnSpk();
    // Starts at silence, so the loop below reads the level at least once.
    double level = -100.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls until the tone is heard, because the player thread needs an unknown time to start. The
    // deadline ends the loop if no sound comes, and the checks below then fail on -100.
    while (level < -90.0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        level = microphone->queryMeteringValue(1, &error);
    }
    EXPECT_EQ(error, nullptr);
    EXPECT_GT(level, -100.0);
    EXPECT_LT(level, 0.0);
    // Half of full scale lies midway between -100 (silence) and 0 (full scale). The tolerance
    // accepts -56 to -44.
    EXPECT_NEAR(level, -50.0, 6.0);
    // The output level is not metered.
    EXPECT_EQ(microphone->queryMeteringValue(2, &error), -100.0);
    EXPECT_EQ(error, nullptr);
    // A std::thread must be joined before it is destroyed, or the program terminates.
    player.join();

    EXPECT_EQ(microphone->disableMetering(1), nullptr);
    // Disabling twice fails the second time, whereas enabling twice is accepted.
    EXPECT_EQ(Describe(microphone->disableMetering(1)), "error 0");
    EXPECT_FALSE(microphone->isMeteringEnabled(1, &error));
    EXPECT_EQ(microphone->queryMeteringValue(1, &error), -100.0);
    EXPECT_EQ(error, nullptr);
}

// The object keeps its engine device: an unplugged device still answers its
// identity.
TEST_F(DeviceFacadeRealPeer, AnUnpluggedDeviceStillAnswersItsIdentity) {
    // Receives the module number that pactl prints on loading, which the unload below needs.
    std::string index;
    ASSERT_TRUE(zor::platform::test::Pactl(
        "load-module module-null-sink sink_name=desk sink_properties=device.description=Desk",
        &index));
    auto desk =
        ZVMEDeviceImpl::CreateFromDevice(FindPulse(ZvDevice::AUDIO_RENDER, "desk"), context);
    ASSERT_NE(desk, nullptr);
    // Read while the sink still exists, to compare with the answer after it is gone.
    const std::string name = desk->name();
    EXPECT_FALSE(name.empty());
    ASSERT_TRUE(zor::platform::test::Pactl("unload-module " + index));
    // A new listing no longer has the sink, so the answers below can only come from the device the
    // object holds.
    EXPECT_EQ(FindPulse(ZvDevice::AUDIO_RENDER, "desk"), nullptr);
    EXPECT_EQ(desk->uniqueId(), "desk");
    EXPECT_EQ(desk->name(), name);
    EXPECT_EQ(desk->type(), 3);
}

}  // namespace
