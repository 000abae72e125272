/*
 * Runs the debug logging and hardware capability facades over fake engine objects and compares
 * results, log records and dispatches with tables. A row holds one facade call and its expected
 * text for each case; RunTable builds a new fake, context and facade for each pairing and makes
 * the call. The fakes note their calls in a Calls member on the dispatcher's thread, so the tests
 * read it back through SyncCall on that same dispatcher. Separate tests cover a null out argument,
 * a root that goes while a call is queued, and the factories with their identity checks.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/ZVMEDebugLoggingImpl.h"
#include "EngineFacade/ZVMEHardwareCapsImpl.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "zor/base/Exception.h"
#include "zor/log/Event.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace facade::test::cases;
using facade::test::Describe;

// Literals that the rows can join with more text, as in BUSY " before". The 42 and the word busy
// are those thrown by Calls::Touch.
#define BUSY "error 0 engine 42 \"busy\""
#define GONE "error 0 \"engine terminated\""

// What every fake records of its calls; touched on "DefDisp" only.
struct Calls {
    // Counts before throwing, so the throwing case also shows one call.
    void Touch(Case mode) {
        ++count;
        thread = std::this_thread::get_id();
        if (mode == Throws) {
            throw zor::base::InvalidOperationException("busy", 42);
        }
    }
    int count = 0;
    std::thread::id thread;
    // Replaced at each call, not added to, and set after Touch, so a call that throws leaves it as
    // it was.
    std::vector<std::string> arguments;
};

// Answers fixed values, false (or nothing) or throws, as the case says.
class FakeDebugLogging : public DebugLogging {
public:
    // The base class wants a directory and a settings path; both lie in the test's temporary
    // directory, so that directory has to outlive the fake.
    FakeDebugLogging(const zor::test::TempDir& dir, Case mode)
        : DebugLogging(dir.Path(), dir.Path("settings.conf")), m_mode(mode) {}

    // The buffer comes from new[] and the fake keeps no pointer to it, so it belongs to the caller
    // and must go by delete[]. The false case gives null with size 0, which the facade is expected
    // to turn into empty data, not into an absent value.
    unsigned char* GetInMemoryLogCompressed(std::uint64_t& size) override {
        calls.Touch(m_mode);
        if (m_mode == EngineFalse) {
            size = 0;
            return nullptr;
        }
        size = 3;
        return new unsigned char[3]{0x1F, 0x8B, 0x08};
    }
    std::string GetInMemoryLogCompressedBase64() override {
        calls.Touch(m_mode);
        return m_mode == EngineFalse ? "" : "H4sI";
    }
    std::string GetConfiguration() override {
        calls.Touch(m_mode);
        // Ignores the false case, so the row expects the same text there as in the normal one. The
        // trailing 0xFF is invalid UTF-8 and must come out as EF BF BD.
        return "{\"root\":{\"priority\":\"DEBUG\xff\"}}";
    }
    bool SetConfiguration(const std::string& jsonText) override {
        calls.Touch(m_mode);
        calls.arguments = {jsonText};
        return m_mode != EngineFalse;
    }
    bool Log(LOG_LEVEL level, const std::string& category, const std::string& message) override {
        calls.Touch(m_mode);
        // The level is kept as a number, so the rows can check that 3 and 9 arrive unchanged.
        calls.arguments = {std::to_string(level), category, message};
        return m_mode != EngineFalse;
    }

    Calls calls;

private:
    const Case m_mode;
};

class FakeHardwareCaps : public HardwareCaps {
public:
    // The base gets a null pointer; the getters the rows reach are all overridden below and answer
    // without it.
    explicit FakeHardwareCaps(Case mode) : HardwareCaps(nullptr), m_mode(mode) {}

    std::string GetSystemEnvironment() const override {
        calls.Touch(m_mode);
        return "<SystemEnvironment/>";
    }
    std::string GetDevicesInformation() const override {
        calls.Touch(m_mode);
        return "<Devices>\xff</Devices>";
    }
    std::string GetProgramInformation() const override {
        calls.Touch(m_mode);
        return "<ProgramInfo/>";
    }
    std::string GetTerminalSystemEnvironment() const override {
        calls.Touch(m_mode);
        // Empty in every case, so the text alone can't tell success from failure for the two
        // terminal getters; their rows rely on the call count and the records.
        return std::string();
    }
    std::string GetTerminalProgramInformation() const override {
        calls.Touch(m_mode);
        return std::string();
    }

    // Mutable because the overridden getters are const.
    mutable Calls calls;

private:
    const Case m_mode;
};

// Tells an absent value from an empty one, which the compressed log row needs: "null" without an
// engine object, "empty" when the engine returns nothing.
std::string Hex(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data) {
        return "null";
    }
    if (data->empty()) {
        return "empty";
    }
    std::string text;
    for (std::uint8_t byte : *data) {
        // Two digits and the terminating zero. The 02 keeps the leading zero, so the byte 0x08
        // prints as "08" and the three bytes of the fake as "1f8b08".
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// No member uses Fake. It is there so that RunTable can deduce from the table alone which fake to
// create.
template <class Object, class Fake>
struct Row {
    const char* name;
    const char* traced;  // the getter's trace record, or null
    std::string (*run)(Object&);
    // Indexed by the case, in the order normal, no engine, engine false, throws, root gone. A text
    // left out would be a null pointer in the comparison.
    const char* expected[kCases];
    // What the engine was given in the normal case (empty: nothing checked).
    std::vector<std::string> arguments;
};

using LoggingRow = Row<ZVMEDebugLoggingImpl, FakeDebugLogging>;
using CapsRow = Row<ZVMEHardwareCapsImpl, FakeHardwareCaps>;

// Absent texts reach the engine as empty ones here. In the arguments column {""} means one empty
// text and is compared, while {} switches the check off.
const LoggingRow kLoggingRows[] = {
    {"log",
     nullptr,
     [](ZVMEDebugLoggingImpl& o) { return Describe(o.log(3, "App.Screen", "shown")); },
     {"ok", "error 0", "error 0", BUSY, GONE},
     {"3", "App.Screen", "shown"}},
    {"log, nothing given",
     nullptr,
     [](ZVMEDebugLoggingImpl& o) { return Describe(o.log(9, std::nullopt, std::nullopt)); },
     {"ok", "error 0", "error 0", BUSY, GONE},
     {"9", "", ""}},
    {"configuration",
     "-[ZVMEDebugLoggingImpl configuration]",
     [](ZVMEDebugLoggingImpl& o) { return o.configuration(); },
     {"{\"root\":{\"priority\":\"DEBUG\xEF\xBF\xBD\"}}", "",
      "{\"root\":{\"priority\":\"DEBUG\xEF\xBF\xBD\"}}", "", ""},
     {}},
    {"setConfiguration:",
     nullptr,
     [](ZVMEDebugLoggingImpl& o) { return Describe(o.setConfiguration("{\"root\":{}}")); },
     {"ok", "error 0", "error 0", BUSY, GONE},
     {"{\"root\":{}}"}},
    {"setConfiguration:, nothing given",
     nullptr,
     [](ZVMEDebugLoggingImpl& o) { return Describe(o.setConfiguration(std::nullopt)); },
     {"ok", "error 0", "error 0", BUSY, GONE},
     {""}},
    {"inMemoryLogCompressed",
     "-[ZVMEDebugLoggingImpl inMemoryLogCompressed]",
     [](ZVMEDebugLoggingImpl& o) { return Hex(o.inMemoryLogCompressed()); },
     {"1f8b08", "null", "empty", "null", "null"},
     {}},
    {"inMemoryLogCompressedBase64",
     "-[ZVMEDebugLoggingImpl inMemoryLogCompressedBase64]",
     [](ZVMEDebugLoggingImpl& o) { return o.inMemoryLogCompressedBase64(); },
     {"H4sI", "", "", "", ""},
     {}},
};

// These fakes have no false answer, so the third column repeats the first. The terminal getters
// are put in quotes to make an empty result visible.
const CapsRow kCapsRows[] = {
    {"systemEnvironment",
     "-[ZVMEHardwareCapsImpl systemEnvironment]",
     [](ZVMEHardwareCapsImpl& o) { return o.systemEnvironment(); },
     {"<SystemEnvironment/>", "", "<SystemEnvironment/>", "", ""},
     {}},
    {"getDevicesInformation:",
     nullptr,
     [](ZVMEHardwareCapsImpl& o) {
         // Preset so that a failed call can be seen to leave the out argument alone: the no engine
         // case must give "error 0 before".
         std::string text = "before";
         return Describe(o.getDevicesInformation(&text)) + " " + text;
     },
     {"ok <Devices>\xEF\xBF\xBD</Devices>", "error 0 before", "ok <Devices>\xEF\xBF\xBD</Devices>",
      BUSY " before", GONE " before"},
     {}},
    {"programInformation",
     "-[ZVMEHardwareCapsImpl programInformation]",
     [](ZVMEHardwareCapsImpl& o) { return o.programInformation(); },
     {"<ProgramInfo/>", "", "<ProgramInfo/>", "", ""},
     {}},
    {"terminalSystemEnvironment",
     "-[ZVMEHardwareCapsImpl terminalSystemEnvironment]",
     [](ZVMEHardwareCapsImpl& o) { return "\"" + o.terminalSystemEnvironment() + "\""; },
     {"\"\"", "\"\"", "\"\"", "\"\"", "\"\""},
     {}},
    {"terminalProgramInformation",
     "-[ZVMEHardwareCapsImpl terminalProgramInformation]",
     [](ZVMEHardwareCapsImpl& o) { return "\"" + o.terminalProgramInformation() + "\""; },
     {"\"\"", "\"\"", "\"\"", "\"\"", "\"\""},
     {}},
};

#undef BUSY
#undef GONE

// Holds the table runner both facades share. Its own temporary directory is a member, so it lasts
// longer than the fakes made in a test.
struct FacadeLoggingCapsTest : facade::test::ContextTest {
    // Runs every row against every case: the result, one dispatch on
    // "DefDisp" for a live engine object and none otherwise, the getters'
    // trace records, an engine exception logged at debug.
    template <class Object, class Fake, std::size_t N, class MakeFake>
    void RunTable(const Row<Object, Fake> (&rows)[N], const char* category, MakeFake&& makeFake) {
        for (const auto& row : rows) {
            for (int c = 0; c < kCases; ++c) {
                SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
                // The case gets its own flag and context, so ending the root here leaves the
                // fixture's context alive; that one serves only to reach the dispatcher.
                zor::base::SafetyFlag ownRoot;
                auto ownContext =
                    std::make_shared<const facade::FacadeContext>(queue, ownRoot.GetToken());
                std::shared_ptr<Fake> fake;
                // The factory isn't called for the case without an engine, and the facade is then
                // built over a null pointer.
                if (c != NoEngine) {
                    fake = makeFake(static_cast<Case>(c));
                }
                Fake* engine = fake.get();
                auto object = std::make_shared<Object>(fake, ownContext);
                // Set after the facade exists, so the call itself must find the root gone.
                if (c == RootGone) {
                    ownRoot.SetNotAlive();
                }
                std::vector<std::string> traces;
                std::vector<std::string> debug;
                std::string result;
                {
                    // Ends before the test's own SyncCall, so the records are those of the one
                    // facade call.
                    zor::log::test::RootCapture capture("facade-logging-caps");
                    result = row.run(*object);
                    facade::test::TraceAndDebugRecords(capture, category, traces, debug);
                }
                EXPECT_EQ(result, row.expected[c]);
                facade::test::ExpectTraced(traces, row.traced);
                // ASSERT because debug[0] is read next. A failure returns from RunTable and so
                // drops the remaining rows and cases.
                if (c == Throws) {
                    ASSERT_EQ(debug.size(), 1u);
                    // For the category DebugLogging this looks for "-[ZVMEDebugLoggingImpl ", so
                    // the record must name the facade class as well as the engine's message.
                    EXPECT_NE(debug[0].find(std::string("-[ZVME") + category + "Impl "),
                              std::string::npos)
                        << debug[0];
                    EXPECT_NE(debug[0].find("busy"), std::string::npos) << debug[0];
                } else {
                    EXPECT_TRUE(debug.empty());
                }
                if (engine) {
                    Calls calls;
                    std::thread::id defDisp;
                    // Copies the whole record on the dispatcher's thread; reading it directly from
                    // here could race with the fake's writes.
                    context->Dispatcher()->SyncCall([&] {
                        calls = engine->calls;
                        defDisp = std::this_thread::get_id();
                    });
                    // A false answer and an exception still count as one call. Only the gone root
                    // must keep the facade from the engine object.
                    EXPECT_EQ(calls.count, c == RootGone ? 0 : 1);
                    if (c != RootGone) {
                        EXPECT_EQ(calls.thread, defDisp);
                    }
                    if (c == Normal && !row.arguments.empty()) {
                        EXPECT_EQ(calls.arguments, row.arguments);
                    }
                }
                object.reset();
                fake.reset();
                context->Dispatcher()->SyncCall([] {});  // the release posted before
            }
        }
    }

    zor::test::TempDir dir;
};

TEST_F(FacadeLoggingCapsTest, DebugLoggingOperationsAnswerEveryCase) {
    // Captures this for the directory, which the fake's base class needs.
    RunTable(kLoggingRows, "DebugLogging",
             [this](Case mode) { return std::make_shared<FakeDebugLogging>(dir, mode); });
}

TEST_F(FacadeLoggingCapsTest, HardwareCapsOperationsAnswerEveryCase) {
    RunTable(kCapsRows, "HardwareCaps",
             [](Case mode) { return std::make_shared<FakeHardwareCaps>(mode); });
}

// A null pointer gives the plain error even though the engine object and the root are both there,
// and the count proves that the engine wasn't asked.
TEST_F(FacadeLoggingCapsTest, AnOutArgumentWithoutAPointerIsRefusedWithoutADispatch) {
    auto fake = std::make_shared<FakeHardwareCaps>(Normal);
    ZVMEHardwareCapsImpl object(fake, context);
    EXPECT_EQ(Describe(object.getDevicesInformation(nullptr)), "error 0");
    // Starts at -1 so that a block that never ran can't pass for a count of 0.
    int count = -1;
    context->Dispatcher()->SyncCall([&] { count = fake->calls.count; });
    EXPECT_EQ(count, 0);
}

// The root goes while a call waits for its turn on "DefDisp": the call
// answers the gone value there and never reaches the engine object (which
// may point into the engine root).
TEST_F(FacadeLoggingCapsTest, ACallQueuedWhenTheRootGoesLeavesTheEngineObjectAlone) {
    zor::base::SafetyFlag ownRoot;
    auto fake = std::make_shared<FakeHardwareCaps>(Normal);
    auto object = std::make_shared<ZVMEHardwareCapsImpl>(
        fake, std::make_shared<const facade::FacadeContext>(queue, ownRoot.GetToken()));
    // The promise holds the dispatcher back until this thread says so. The shared future can be
    // copied, so the posted block keeps its own handle on it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // "DefDisp" is busy until the call has passed its own check; then the
    // root goes, before the call's block has its turn.
    context->Dispatcher()->Post([released, &ownRoot] {
        released.wait();
        ownRoot.SetNotAlive();
    });
    std::string text = "before";
    std::string information = "before";
    ZVMEErrorPtr error;
    {
        zor::log::test::RootCapture capture("facade-queued-call");
        // Needs a thread of its own: the call blocks until the dispatcher is free, and only this
        // thread can free it. Without launch::async the call might not start before get, and the
        // loop below would find no record.
        auto call = std::async(std::launch::async, [&] {
            // The getter is the call caught in the queue. The second starts only once the first
            // has returned, when the root is already gone, and so covers the refusal with an
            // error.
            text = object->programInformation();
            error = object->getDevicesInformation(&information);
        });
        // The getter's trace record comes just before its check.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls with a time limit, so a missing record makes the test fail instead of hang.
        bool traced = false;
        while (!traced && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& message : capture.Messages()) {
                traced = traced || message == "-[ZVMEHardwareCapsImpl programInformation]";
            }
            std::this_thread::yield();
        }
        // Must not be an ASSERT: returning here would skip set_value, and the destructor of the
        // async future would then wait for a call that can't finish.
        EXPECT_TRUE(traced);
        release.set_value();
        call.get();
    }
    EXPECT_EQ(text, "");
    EXPECT_EQ(Describe(error), "error 0 \"engine terminated\"");
    EXPECT_EQ(information, "before");
    int count = -1;
    // Also waits behind the posted block, which refers to ownRoot on this stack, so that block has
    // ended before the test returns.
    context->Dispatcher()->SyncCall([&] { count = fake->calls.count; });
    EXPECT_EQ(count, 0);
}

// The factories give null for a null engine object, and a facade recognises its own engine object
// but not that of the other kind.
TEST_F(FacadeLoggingCapsTest, IdentitiesAndFactories) {
    auto logging = std::make_shared<FakeDebugLogging>(dir, Normal);
    auto caps = std::make_shared<FakeHardwareCaps>(Normal);
    EXPECT_EQ(ZVMEDebugLoggingImpl::CreateFromDebugLogging(nullptr, context), nullptr);
    EXPECT_EQ(ZVMEHardwareCapsImpl::CreateFromHardwareCaps(nullptr, context), nullptr);
    auto loggingObject = ZVMEDebugLoggingImpl::CreateFromDebugLogging(logging, context);
    auto capsObject = ZVMEHardwareCapsImpl::CreateFromHardwareCaps(caps, context);
    ASSERT_NE(loggingObject, nullptr);
    ASSERT_NE(capsObject, nullptr);
    EXPECT_TRUE(loggingObject->isImplementedBy(logging.get()));
    EXPECT_FALSE(loggingObject->isImplementedBy(caps.get()));
    EXPECT_TRUE(capsObject->isImplementedBy(caps.get()));
    // Searching backwards from position 0 tests for a prefix, so the pointer value at the end of
    // the description needn't be known.
    EXPECT_EQ(
        loggingObject->description().rfind("Class: ZVMEDebugLoggingImpl, Superclass: ZVMEObject, "
                                           "Implementor: name=DebugLogging, ptr=",
                                           0),
        0u);
    EXPECT_EQ(capsObject->description().rfind("Class: ZVMEHardwareCapsImpl, Superclass: "
                                              "ZVMEObject, Implementor: name=HardwareCaps, ptr=",
                                              0),
              0u);
    // Debug logging has a collector of its interface; hardware caps none.
    ASSERT_NE(loggingObject->Errors(), nullptr);
    // Read only after the ASSERT above has ruled out a null collector.
    EXPECT_EQ(loggingObject->Errors()->InterfaceName(), "ZVMEDebugLogging");
    EXPECT_EQ(loggingObject->Errors()->InterfaceID(), "13DE6FF5-0005-46C0-8E28-C88C8B12C10C");
    EXPECT_EQ(capsObject->Errors(), nullptr);
}

}  // namespace
