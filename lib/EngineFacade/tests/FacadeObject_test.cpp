/*
 * Runs a small facade class, ZVMEGaugeImpl, over a test engine object, Gauge, and checks what a
 * caller sees when the engine answers, refuses, throws or is no longer there. The central test
 * crosses a table of method shapes with six engine conditions; each cell renders the outcome as
 * text and then compares the engine's call count, its thread and the log records. Engine counters
 * are read inside a SyncCall on the context's dispatcher, which puts the read behind work already
 * queued there. The remaining tests take up single rules: the wording of failures, identity, where
 * the last engine reference is released, inline calls, and the conversion of text and times.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/Conversions.h"
#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeObject.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "GaugeFacade.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "zor/log/Event.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using gauge::Gauge;
using gauge::ZVMEGaugeImpl;

using facade::test::Describe;

// The values index both kCaseNames and Shape::expected, so a new case needs an entry at the same
// position in each of them. kCases is the count and has to stay last.
enum Case { Normal, NoEngine, EngineFalse, Parameter, Other, RootGone, kCases };
const char* const kCaseNames[kCases] = {"normal",          "no engine object",
                                        "engine false",    "parameter exception",
                                        "other exception", "root gone"};

// One row of the table: a way of calling the facade and the text it must give under each Case.
// Rendering each result as a string lets methods with different return types share one loop.
struct Shape {
    const char* name;
    const char* traced;  // the getter's trace record, or null
    bool dispatches;     // whether a case with a live engine object reaches it
    // The Gauge pointer is null in the NoEngine case, so a lambda that looks at the engine must
    // test it first. The lambdas capture nothing, which is what lets them convert to this plain
    // function pointer.
    std::string (*run)(ZVMEGaugeImpl&, Gauge*);
    // In the order of Case. A row with fewer than kCases texts would compile and leave null
    // pointers at its end, which cannot be compared with a std::string.
    const char* expected[kCases];
};

// The engine's text is converted: a byte that is not UTF-8 becomes U+FFFD.
#define LABEL "gauge\xEF\xBF\xBD"
// What Gauge::Mode::Other leads to: facade code 0, with the engine's own code 42 and its text
// carried along.
#define BUSY "error 0 engine 42 \"busy\""
#define GONE "error 0 \"engine terminated\""
// Adjacent literals are joined, so VOLUME("reset") reads: error -1 ZVMEGauge reset [2 volume 6 101
// 0-100]. Only the selector differs between shapes.
#define VOLUME(sel) "error -1 ZVMEGauge " sel " [2 volume 6 101 0-100]"

// The third column separates reads from commands. With the engine answering false the value getter
// still gives 7 and the query 9, while the action and the validated command turn the refusal into
// "error 0".
const Shape kShapes[] = {
    {"value getter",
     "-[ZVMEGaugeImpl level]",
     true,
     [](ZVMEGaugeImpl& o, Gauge*) { return std::to_string(o.level()); },
     {"7", "0", "7", "0", "0", "0"}},
    {"text getter",
     "-[ZVMEGaugeImpl label]",
     true,
     [](ZVMEGaugeImpl& o, Gauge*) { return "\"" + o.label() + "\""; },
     {"\"" LABEL "\"", "\"\"", "\"" LABEL "\"", "\"\"", "\"\"", "\"\""}},
    {"object getter",
     "-[ZVMEGaugeImpl child]",
     true,
     [](ZVMEGaugeImpl& o, Gauge* g) {
         // The getter hands back a facade, not the engine's child, so the match is made through
         // ImplementedBy against the engine's own pointer.
         auto child = o.child();
         if (!child) {
             return std::string("null");
         }
         return std::string(g && child->ImplementedBy(g->child.get()) ? "child" : "other");
     },
     {"child", "null", "child", "null", "null", "null"}},
    {"action",
     nullptr,
     true,
     [](ZVMEGaugeImpl& o, Gauge*) { return Describe(o.reset()); },
     {"ok", "error 0", "error 0", VOLUME("reset"), BUSY, GONE}},
    {"query",
     nullptr,
     true,
     [](ZVMEGaugeImpl& o, Gauge*) {
         // Starts with an old error in place. The expected "9 ok" therefore also shows that a
         // successful query clears what the caller's pointer held before.
         ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
         const int value = o.find(&error);
         return std::to_string(value) + " " + Describe(error);
     },
     {"9 ok", "0 error 0", "9 ok", "0 " VOLUME("find:"), "0 " BUSY, "0 " GONE}},
    {"validated",
     nullptr,
     true,
     [](ZVMEGaugeImpl& o, Gauge*) { return Describe(o.setVolume(50)); },
     {"ok", "error 0", "error 0", VOLUME("setVolume:"), BUSY, GONE}},
    // Arguments are checked first, whatever the engine object.
    {"validated, rejected",
     nullptr,
     false,
     [](ZVMEGaugeImpl& o, Gauge*) { return Describe(o.setVolume(101)); },
     {"error -1 ZVMEGauge setVolume: [1 volume 6]", "error -1 ZVMEGauge setVolume: [1 volume 6]",
      "error -1 ZVMEGauge setVolume: [1 volume 6]", "error -1 ZVMEGauge setVolume: [1 volume 6]",
      "error -1 ZVMEGauge setVolume: [1 volume 6]", "error -1 ZVMEGauge setVolume: [1 volume 6]"}},
    {"setter",
     nullptr,
     true,
     [](ZVMEGaugeImpl& o, Gauge* g) {
         // A setter reports nothing, so its effect is read from the engine object itself. Without
         // an engine object the answer is "not muted".
         o.setMuted(true);
         return std::string(g && g->muted ? "muted" : "not muted");
     },
     {"muted", "not muted", "muted", "not muted", "not muted", "not muted"}},
    {"out-argument getter",
     nullptr,
     true,
     [](ZVMEGaugeImpl& o, Gauge*) {
         // The text put in beforehand shows that a failing call leaves the caller's string as it
         // was, for example "error 0 before".
         std::string label = "before";
         return Describe(o.getLabel(&label)) + " " + label;
     },
     {"ok " LABEL, "error 0 before", "ok " LABEL, VOLUME("getLabel:") " before", BUSY " before",
      GONE " before"}},
};

#undef LABEL
#undef BUSY
#undef GONE
#undef VOLUME

struct FacadeObjectTest : facade::test::ContextTest {};

TEST_F(FacadeObjectTest, EveryShapeAnswersEveryCase) {
    for (const Shape& shape : kShapes) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(shape.name) + ", " + kCaseNames[c]);
            // Each cell has a root of its own. The RootGone case can end it while the fixture's
            // context keeps working for the SyncCall reads below.
            zor::base::SafetyFlag ownRoot;
            auto ownContext =
                std::make_shared<const facade::FacadeContext>(queue, ownRoot.GetToken());
            std::shared_ptr<Gauge> gauge;
            if (c != NoEngine) {
                gauge = std::make_shared<Gauge>();
                gauge->child = std::make_shared<Gauge>();
                // RootGone falls through to Mode::Normal, so its failures come from the root alone
                // and not from the way the engine answers.
                gauge->mode = c == EngineFalse ? Gauge::Mode::False
                              : c == Parameter ? Gauge::Mode::Parameter
                              : c == Other     ? Gauge::Mode::Other
                                               : Gauge::Mode::Normal;
            }
            // Stays valid until gauge.reset() at the end of the cell, because the local shared_ptr
            // keeps the engine object alive.
            Gauge* engine = gauge.get();
            auto object = std::make_shared<ZVMEGaugeImpl>(gauge, ownContext);
            // The root ends after the facade object is built, so the case covers an object that
            // outlives its engine's root.
            if (c == RootGone) {
                ownRoot.SetNotAlive();
            }
            // Starts after construction and just before the call, so that the records counted
            // below belong to the call under test.
            zor::log::test::RootCapture capture("facade-shapes");
            const std::string result = shape.run(*object, engine);

            EXPECT_EQ(result, shape.expected[c]);

            // Gone and absent objects dispatch nothing; the others once, on "DefDisp".
            const bool dispatched = shape.dispatches && c != NoEngine && c != RootGone;
            // Counter and thread are fetched on the dispatcher. In the RootGone case this goes
            // through the fixture's context, whose root is still alive, and must find zero calls.
            if (engine) {
                ASSERT_NE(context->Dispatcher(), nullptr);
                int calls = 0;
                std::thread::id thread;
                context->Dispatcher()->SyncCall([&] {
                    calls = engine->calls;
                    thread = engine->thread;
                });
                EXPECT_EQ(calls, dispatched ? 1 : 0);
                if (dispatched) {
                    // The call was made from the test thread, so a different thread here shows
                    // that the work was handed over.
                    EXPECT_NE(thread, std::this_thread::get_id());
                }
            }

            // Getters trace their full name first, in every case; nothing
            // else traces. An engine exception is logged at debug with it.
            std::vector<std::string> traces;
            std::vector<std::string> debug;
            facade::test::TraceAndDebugRecords(capture, "Gauge", traces, debug);
            if (shape.traced) {
                // The whole vector is compared: a second trace record would fail just as a wrong
                // name would.
                ASSERT_EQ(traces, std::vector<std::string>{shape.traced});
            } else {
                EXPECT_TRUE(traces.empty());
            }
            // The rejected validation row has dispatches set to false, so even with an engine that
            // would throw it belongs to the last branch, with no debug record.
            if (c == Other && dispatched) {
                ASSERT_EQ(debug.size(), 1u);
                EXPECT_NE(debug[0].find("-[ZVMEGaugeImpl "), std::string::npos) << debug[0];
                EXPECT_NE(debug[0].find("42"), std::string::npos) << debug[0];
                EXPECT_NE(debug[0].find("busy"), std::string::npos) << debug[0];
            } else if (c == Parameter && dispatched) {
                ASSERT_EQ(debug.size(), 1u);
                EXPECT_NE(debug[0].find("volume"), std::string::npos) << debug[0];
            } else {
                EXPECT_TRUE(debug.empty());
            }
            // Both references go before the empty SyncCall, which returns after the queued release
            // has run. The next cell then starts with nothing left over from this one.
            object.reset();
            gauge.reset();
            context->Dispatcher()->SyncCall([] {});  // the release posted before
        }
    }
}

// The code-0 errors of the shapes name their cause in the description.
TEST_F(FacadeObjectTest, TheShapesFailuresNameTheirCause) {
    const struct {
        const char* shape;
        ZVMEErrorPtr (*run)(ZVMEGaugeImpl&);
    } shapes[] = {
        {"action", [](ZVMEGaugeImpl& o) { return o.reset(); }},
        {"query",
         [](ZVMEGaugeImpl& o) {
             // The query reports through its argument; returning that pointer gives this row the
             // same form as the others.
             ZVMEErrorPtr error;
             (void)o.find(&error);
             return error;
         }},
        {"validated", [](ZVMEGaugeImpl& o) { return o.setVolume(50); }},
        {"out-argument getter",
         [](ZVMEGaugeImpl& o) {
             std::string label;
             return o.getLabel(&label);
         }},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        // The constructor accepts a null engine object; each of the four operations must then fail
        // with this one description.
        ZVMEGaugeImpl none(nullptr, context);
        ZVMEErrorPtr error = shape.run(none);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), 0);
        EXPECT_EQ(error->description(), "the object wraps no engine object");

        auto gauge = std::make_shared<Gauge>();
        gauge->mode = Gauge::Mode::False;
        ZVMEGaugeImpl refusing(gauge, context);
        error = shape.run(refusing);
        // For these two the engine's false is no failure, so there is no description to check,
        // only a null error.
        if (std::string(shape.shape) == "query" ||
            std::string(shape.shape) == "out-argument getter") {
            EXPECT_EQ(error, nullptr);  // a read has no refusal
            continue;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), 0);
        EXPECT_EQ(error->description(), "the engine refused the operation");
    }
}

// The null pointer is refused before anything reaches the engine, which is why the call count
// stays 0 after two attempts.
TEST_F(FacadeObjectTest, AnOutArgumentGetterWithoutAPointerAnswersTheFailure) {
    auto gauge = std::make_shared<Gauge>();
    ZVMEGaugeImpl object(gauge, context);
    EXPECT_EQ(Describe(object.getLabel(nullptr)), "error 0");
    EXPECT_EQ(object.getLabel(nullptr)->description(), "no place for the result was given");
    // Set to -1 so that a block that did not run could not pass for zero calls.
    int calls = -1;
    context->Dispatcher()->SyncCall([&] { calls = gauge->calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(FacadeObjectTest, IdentityAndDescriptionNameTheEngineObject) {
    auto gauge = std::make_shared<Gauge>();
    ZVMEGaugeImpl object(gauge, context);
    EXPECT_TRUE(object.ImplementedBy(gauge.get()));
    EXPECT_FALSE(object.ImplementedBy(nullptr));
    EXPECT_FALSE(object.ImplementedBy(gauge->child.get()));
    // The text form of %p depends on the platform, so the expected address is printed with the
    // same format instead of being written out.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(gauge.get()));
    EXPECT_EQ(object.Describe(), std::string("Class: ZVMEGaugeImpl, Superclass: ZVMEObject, "
                                             "Implementor: name=Gauge, ptr=") +
                                     address);
}

// The last reference of a released facade object goes on "DefDisp": while
// the root lives the release does not wait for it; once the root is gone it
// does.
TEST_F(FacadeObjectTest, ReleaseHandsTheEngineReferenceToDefDisp) {
    std::thread::id defDisp;
    context->Dispatcher()->SyncCall([&] { defDisp = std::this_thread::get_id(); });
    for (const bool rootGone : {false, true}) {
        SCOPED_TRACE(rootGone ? "root gone" : "root alive");
        zor::base::SafetyFlag ownRoot;
        // A default id stands for "not destroyed yet". It is declared before the gauge that points
        // to it and so outlives it.
        std::atomic<std::thread::id> destroyedOn{};
        auto gauge = std::make_shared<Gauge>();
        gauge->destroyedOn = &destroyedOn;
        auto object = std::make_shared<ZVMEGaugeImpl>(
            std::move(gauge),
            std::make_shared<const facade::FacadeContext>(queue, ownRoot.GetToken()));
        if (rootGone) {
            ownRoot.SetNotAlive();
            object.reset();
            // Read straight after reset() with no SyncCall between, so the release must already
            // have finished on the other thread.
            EXPECT_EQ(destroyedOn.load(), defDisp);
            continue;
        }
        // "DefDisp" is busy while the object goes: the release is queued.
        std::promise<void> hold;
        // A shared_future can be copied, so the posted lambda keeps its own copy and remains
        // copyable.
        std::shared_future<void> held = hold.get_future().share();
        context->Dispatcher()->Post([held] { held.wait(); });
        object.reset();
        // Still the default id: reset() came back although the dispatcher was blocked, and the
        // engine object has not gone yet.
        EXPECT_EQ(destroyedOn.load(), std::thread::id());
        // Has to come before the SyncCall, which would otherwise wait behind the blocked task for
        // good.
        hold.set_value();
        context->Dispatcher()->SyncCall([] {});
        EXPECT_EQ(destroyedOn.load(), defDisp);
    }
}

// Each byte that cannot be decoded gives its own U+FFFD: the three bytes ED A0 80 become three of
// them. Text ends at the first zero byte, so "cut\0here" gives "cut".
TEST(FacadeTextTest, EngineTextBecomesValidUtf8) {
    const struct {
        // A std::string and not a char pointer, because one row holds a zero byte and needs its
        // length of 8 kept.
        std::string bytes;
        std::string text;
    } rows[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA7", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA7"},
        {std::string("cut\0here", 8), "cut"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
        {"end\xE2\x82", "end\xEF\xBF\xBD\xEF\xBF\xBD"},                            // cut sequence
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const auto& row : rows) {
        EXPECT_EQ(facade::TextFromEngine(row.bytes), row.text);
    }
}

// On "DefDisp" itself (engine code, or a block already running there) the
// operations run inline.
TEST_F(FacadeObjectTest, OperationsOnDefDispRunInline) {
    auto gauge = std::make_shared<Gauge>();
    ZVMEGaugeImpl object(gauge, context);
    int level = 0;
    ZVMEErrorPtr reset = facade::MakeFailure();
    std::string label;
    // The block occupies the dispatcher's thread while it calls the facade, so an operation that
    // queued itself and waited would never return. The count of 3 below is one engine call for
    // each operation.
    context->Dispatcher()->SyncCall([&] {
        level = object.level();
        reset = object.reset();
        label = object.label();
    });
    EXPECT_EQ(level, 7);
    EXPECT_EQ(reset, nullptr);
    EXPECT_EQ(label, "gauge\xEF\xBF\xBD");
    int calls = 0;
    context->Dispatcher()->SyncCall([&] { calls = gauge->calls; });
    EXPECT_EQ(calls, 3);
}

// The factory answers null for an empty reference, whereas calling the constructor directly, as
// other tests do, gives an object whose operations fail.
TEST_F(FacadeObjectTest, TheFactoryGivesNoObjectForAnEmptyEngineReference) {
    EXPECT_EQ(facade::MakeFacade<ZVMEGaugeImpl>(std::shared_ptr<Gauge>(), context), nullptr);
    auto gauge = std::make_shared<Gauge>();
    auto object = facade::MakeFacade<ZVMEGaugeImpl>(gauge, context);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->ImplementedBy(gauge.get()));
}

// Engine times against python3's calendar: whole seconds since 1970, the
// fraction dropped, the unset time as no date.
TEST(FacadeDateTest, EngineTimesBecomeDatesOfWholeSeconds) {
    const struct {
        const char* date;  // python3 datetime arguments, UTC
        std::uint32_t fraction;
    } rows[] = {
        {"1970, 1, 1, 0, 0, 1", 0},
        {"2027, 1, 2, 13, 0, 5", 0x80000000u},
        {"2001, 9, 9, 1, 46, 40", 0xFFFFFFFFu},
        {"2036, 2, 7, 6, 28, 15", 1},  // the last second of the first NTP era
    };
    std::string script = "import datetime\n";
    for (const auto& row : rows) {
        script += std::string("print(int(datetime.datetime(") + row.date +
                  ", tzinfo=datetime.timezone.utc).timestamp()))\n";
    }
    // One python process answers for the whole table, printing one line per row in table order;
    // the second loop relies on that order.
    const zor::test::ToolResult python =
        zor::test::RunTool("python3 -c " + zor::test::ShellQuote(script));
    ASSERT_EQ(python.status, 0) << python.output;
    std::istringstream lines(python.output);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.date);
        std::int64_t unix = -1;
        ASSERT_TRUE(lines >> unix);
        // 2208988800 is the number of seconds from 1900, where NTP time starts, to 1970. For the
        // 2036 row the sum is 2085978495 + 2208988800 = 4294967295, the largest value 32 bits
        // hold.
        const zor::base::NtpTime time(static_cast<std::uint32_t>(unix + 2208988800LL),
                                      row.fraction);
        const auto date = facade::DateFromNtpTime(time);
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(date->time_since_epoch().count(), unix);
        // The way back gives fraction 0, so the fraction is lost for good. The row with 0xFFFFFFFF
        // shows that it is cut off and not rounded up to the next second.
        EXPECT_EQ(facade::NtpTimeFromDate(date), zor::base::NtpTime(time.seconds, 0));
    }
    EXPECT_EQ(facade::DateFromNtpTime(zor::base::NtpTime::ZERO_TIME), std::nullopt);
    EXPECT_EQ(facade::NtpTimeFromDate(std::nullopt), zor::base::NtpTime::ZERO_TIME);
    // -1.25 and 90.5 are sums of powers of two, so they pass through a binary fraction unchanged
    // and can be compared exactly.
    EXPECT_EQ(facade::TimeIntervalFromNtpTime(facade::NtpTimeFromTimeInterval(-1.25)), -1.25);
    EXPECT_EQ(facade::TimeIntervalFromNtpTime(facade::NtpTimeFromTimeInterval(90.5)), 90.5);
}

}  // namespace
