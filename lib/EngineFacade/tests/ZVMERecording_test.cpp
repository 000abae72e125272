// The recording facade over the engine's sessions, manager and notification
// service (their media side a fake): every operation against the cases of its
// engine object, the refusals with the engine's logs, and the bridges of the
// state changes to the main queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DetailsHooks.h"
#include "EngineFacade/ZVMERecordingManagerImpl.h"
#include "EngineFacade/ZVMERecordingNotificationServiceImpl.h"
#include "EngineFacade/ZVMERecordingSessionImpl.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "FakeRecordable.h"
#include "NoticeFakes.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "recording/Manager.h"
#include "recording/NotificationService.h"
#include "recording/Session.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Event.h"

namespace {

using facade::test::Describe;
using recording::test::CapturedOpens;
using recording::test::FakeFreeSpace;
using recording::test::FakeRecordable;

// The cases of these classes: the engine refuses, or its operation throws a
// parameter exception or another one.
enum Case { Normal, NoEngine, EngineFalse, ParameterThrows, Throws, RootGone, kCases };
// Indexed by Case, as are the expected arrays of all three tables, so a change to the enum's order
// must be made in each of them. kCases has to stay last, since it serves as the count.
const char* const kCaseNames[kCases] = {"normal",           "no engine object", "engine false",
                                        "parameter throws", "engine throws",    "root gone"};

// These are macros and not constants so that they join with neighbouring literals: GONE " 7" is
// the terminated error followed by an out-parameter that kept its 7.
#define GONE "error 0 \"engine terminated\""
// Index 3 and name "mode" come from the exception that ArmThrow throws; the 6 is the error code of
// its integer-out-of-range kind, laid out as Short prints it.
#define PARAMETER "error -1 [3 mode 6]"
// The code 42 and the text "busy" of the exception must both survive into the facade's error.
#define BUSY "error 0 engine 42 \"busy\""

// Makes the media side's next call throw as the case says.
void ArmThrow(FakeRecordable& media, Case c) {
    // For the other cases nothing is armed and the media side keeps its present behaviour. The
    // tests clear the hook themselves afterwards with SetDuringCall(nullptr).
    if (c == ParameterThrows) {
        media.SetDuringCall([](const std::string&) {
            throw zor::base::InvalidParameterException(
                zor::base::InvalidParameterException::IntegerOutOfRange, 3, "mode");
        });
    } else if (c == Throws) {
        media.SetDuringCall(
            [](const std::string&) { throw zor::base::InvalidOperationException("busy", 42); });
    }
}

// A struct, so that its members are public: the table rows are plain functions outside the fixture
// and reach dir, media and context through a reference to it.
struct RecordingFacadeTest : facade::test::ContextTest {
    template <class F>
    auto OnDefDisp(F&& work) {
        // Engine objects are created, changed and released through this helper. It waits for the
        // work, so locals captured by reference are valid throughout.
        return context->Dispatcher()->SyncCall(std::forward<F>(work));
    }
    // The facade's error entries name neither class nor method here.
    static std::string Short(const ZVMEErrorPtr& error) {
        // Only errors with validation entries are spelled out here; null and all others go to
        // Describe, which gives "ok" for null. An entry with index 3, name "mode" and code 6
        // becomes "error -1 [3 mode 6]".
        if (!error || !error->validationErrors()) {
            return Describe(error);
        }
        std::string text = "error -1";
        for (const auto& entry : error->validationErrors()->allObjects()) {
            text += " [" + std::to_string(entry->parameterIndex()) + " " + entry->parameterName() +
                    " " + std::to_string(entry->errorCode()) + "]";
        }
        return text;
    }
    // The trace records of `category` that `run` writes.
    static std::vector<std::string> Traces(const char* category, const std::function<void()>& run) {
        // The capture lives only around run, so records written while a case is being set up do
        // not count.
        zor::log::test::RootCapture capture("facade-recording");
        run();
        return facade::test::MethodTraces(capture, category);
    }

    // Members are destroyed in reverse order, so media goes first and the folder that sessions
    // write to goes last.
    zor::test::TempDir dir;
    FakeFreeSpace space;
    CapturedOpens opens;
    FakeRecordable media;
};

// ---- sessions

struct SessionRow {
    const char* name;
    // The single trace record the operation is expected to write, or null when it must write none.
    const char* traced;
    // A plain function pointer, so the lambdas in the table cannot capture; everything a row needs
    // has to come in through its parameter.
    std::string (*run)(ZVMERecordingSessionImpl&);
    const char* expected[kCases];
};

template <class T>
std::string Out(const ZVMEErrorPtr& error, const T& value) {
    // Strings are quoted, so an empty one is still visible in the result. Other values go through
    // std::to_string, which prints a bool as 0 or 1.
    if constexpr (std::is_same_v<T, std::string>) {
        return RecordingFacadeTest::Short(error) + " \"" + value + "\"";
    } else {
        return RecordingFacadeTest::Short(error) + " " + std::to_string(value);
    }
}

// Normal: a recording session; engine false: a stopped one, its file
// missing and the open program failing; the exceptions come from the media
// side's next call.
const SessionRow kSessionRows[] = {
    {"open",
     nullptr,
     [](ZVMERecordingSessionImpl& o) { return RecordingFacadeTest::Short(o.open()); },
     {"ok", "error 0", "error 0", "ok", "ok", GONE}},
    {"play",
     nullptr,
     [](ZVMERecordingSessionImpl& o) { return RecordingFacadeTest::Short(o.play()); },
     {"error 0", "error 0", "error 0", "error 0", "error 0", GONE}},
    {"start",
     nullptr,
     [](ZVMERecordingSessionImpl& o) { return RecordingFacadeTest::Short(o.start()); },
     {"ok", "error 0", "error 0", "ok", "ok", GONE}},
    {"pause",
     nullptr,
     [](ZVMERecordingSessionImpl& o) { return RecordingFacadeTest::Short(o.pause()); },
     {"ok", "error 0", "error 0", PARAMETER, BUSY, GONE}},
    {"stop",
     nullptr,
     [](ZVMERecordingSessionImpl& o) { return RecordingFacadeTest::Short(o.stop()); },
     {"ok", "error 0", "ok", PARAMETER, BUSY, GONE}},
    {"isActive:",
     nullptr,
     [](ZVMERecordingSessionImpl& o) {
         // Starts as true so that an untouched out-parameter shows: a refused call prints "error 0
         // 1", while a stopped session prints "ok 0", which proves the value was written.
         bool active = true;
         const ZVMEErrorPtr error = o.isActive(&active);
         return Out(error, active);
     },
     {"ok 1", "error 0 1", "ok 0", "ok 1", "ok 1", GONE " 1"}},
    {"isActive:, null",
     nullptr,
     [](ZVMERecordingSessionImpl& o) { return RecordingFacadeTest::Short(o.isActive(nullptr)); },
     {"error 0", "error 0", "error 0", "error 0", "error 0", "error 0"}},
    {"sessionType:",
     nullptr,
     [](ZVMERecordingSessionImpl& o) {
         // 7 is a value the engine does not report in these cases, so "error 0 7" shows that a
         // failing call left the variable alone.
         std::int32_t type = 7;
         const ZVMEErrorPtr error = o.sessionType(&type);
         return Out(error, type);
     },
     {"ok 0", "error 0 7", "ok 0", "ok 0", "ok 0", GONE " 7"}},
    {"key:",
     nullptr,
     [](ZVMERecordingSessionImpl& o) {
         std::string key = "before";
         const ZVMEErrorPtr error = o.key(&key);
         // Keeps only the last path component, so the temporary folder's name does not matter. For
         // the untouched "before" there is no slash: rfind gives npos, adding 1 wraps to 0, and
         // the whole word is kept.
         return Out(error, key.substr(key.rfind('/') + 1));
     },
     {"ok \"s1\"", "error 0 \"before\"", "ok \"s1\"", "ok \"s1\"", "ok \"s1\"",
      GONE " \"before\""}},
    {"state",
     "-[ZVMERecordingSessionImpl state]",
     [](ZVMERecordingSessionImpl& o) { return std::to_string(o.state()); },
     {"1", "0", "3", "1", "1", "0"}},
};

TEST_F(RecordingFacadeTest, EverySessionOperationAnswersEveryCase) {
    const std::string location = dir.MakeDirectory("s1");
    for (const SessionRow& row : kSessionRows) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
            // Each case gets its own context, because the root-gone case marks its root as no
            // longer alive and that must not reach the next case.
            facade::test::CaseContext each(queue);
            media.SetDuringCall(nullptr);
            opens.SetResult(c != EngineFalse);
            std::shared_ptr<recording::Session> session;
            // Without an engine object the session stays null, and the facade object is built over
            // that null pointer.
            if (c != NoEngine) {
                OnDefDisp([&] {
                    session = recording::Session::create_new(media, location);
                    // The session is already recording when the row runs. That is why state()
                    // expects 1 in the normal column, and why start() is expected to answer "ok"
                    // even with an exception armed.
                    ASSERT_TRUE(session->Start());
                    if (c == EngineFalse) {
                        ASSERT_TRUE(session->Stop());
                    }
                });
            }
            // Armed only after the set-up, since Start() and Stop() above would otherwise meet the
            // exception in place of the operation under test.
            ArmThrow(media, static_cast<Case>(c));
            auto object = std::make_shared<ZVMERecordingSessionImpl>(session, each.context);
            if (c == RootGone) {
                // The root goes after the facade object has been built, so the row exercises an
                // object that outlived its root.
                each.root.SetNotAlive();
            }
            std::string result;
            const auto traces = Traces("recording::Session", [&] { result = row.run(*object); });
            EXPECT_EQ(result, row.expected[c]);
            EXPECT_EQ(traces, row.traced ? std::vector<std::string>{row.traced}
                                         : std::vector<std::string>{});
            // Rows such as isActive never set off the armed exception. It is cleared here so that
            // releasing the session cannot run into it.
            media.SetDuringCall(nullptr);
            object.reset();
            // The facade object is gone by now, and the test's own reference to the session is
            // given up on the dispatcher.
            OnDefDisp([&] { session.reset(); });
        }
    }
}

// The bridge: each registration hears each change once, on the main queue,
// in raise order; a removal takes one registration away.
struct Journal : ZVMERecordingSessionEvents {
    // Only the numbers are kept, and the thread is checked on each call, so a notice delivered
    // straight from the dispatcher would fail even if its values were right.
    void OnStateChanged(std::int32_t state, std::int32_t reasonCode) override {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        changes.push_back(std::to_string(state) + "/" + std::to_string(reasonCode));
    }
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> changes;
};

TEST_F(RecordingFacadeTest, SessionChangesReachEachRegistrationOnTheMainQueue) {
    std::shared_ptr<recording::Session> session;
    OnDefDisp([&] { session = recording::Session::create_new(media, dir.MakeDirectory("s2")); });
    auto object = ZVMERecordingSessionImpl::CreateFromRecordingSession(session, context);
    ASSERT_NE(object, nullptr);
    // A null engine session gives a null facade object, not an object without an engine behind it.
    EXPECT_EQ(ZVMERecordingSessionImpl::CreateFromRecordingSession(nullptr, context), nullptr);
    auto journal = std::make_shared<Journal>();
    // An instance of the events class itself, which relies on its default handler and must not
    // disturb the other registrations.
    auto silent = std::make_shared<ZVMERecordingSessionEvents>();
    object->addEventHandler(journal);
    // Adding the same handler again makes a second registration; it is not recognised as a
    // duplicate. Each registration brings its own copy of a change.
    object->addEventHandler(journal);
    object->addEventHandler(silent);
    // A null handler is accepted and must do no harm when changes are raised later.
    object->addEventHandler(nullptr);

    // Refused before the first start: the state stays 0 and no change reaches the journal.
    EXPECT_EQ(Short(object->pause()), "error 0");  // not started yet
    EXPECT_EQ(object->state(), 0);
    EXPECT_EQ(object->start(), nullptr);
    EXPECT_EQ(object->state(), 1);
    // The first start was raised while both registrations existed, but the queue has not run yet.
    // Removing one does not take back notices already on their way, so "1/0" still arrives twice.
    // The one left then hears 2/0, 1/0 and 3/0, which makes five entries.
    object->removeEventHandler(journal);
    EXPECT_EQ(object->pause(), nullptr);
    EXPECT_EQ(object->start(), nullptr);
    EXPECT_EQ(object->stop(), nullptr);
    // Stopping a stopped session succeeds without raising a change, whereas starting it again is
    // refused.
    EXPECT_EQ(object->stop(), nullptr);  // no second event
    EXPECT_EQ(Short(object->start()), "error 0");
    queue->RunPending();
    EXPECT_EQ(journal->changes, (std::vector<std::string>{"1/0", "1/0", "2/0", "1/0", "3/0"}));
    bool active = true;
    EXPECT_EQ(object->isActive(&active), nullptr);
    EXPECT_FALSE(active);

    object.reset();
    OnDefDisp([&] { session.reset(); });
    queue->RunPending();
}

// ---- the manager

struct ManagerRow {
    const char* name;
    // Unlike a session row, this also receives the fixture and the case, because some operations
    // need other arguments or extra engine objects depending on the case.
    std::string (*run)(ZVMERecordingManagerImpl&, RecordingFacadeTest&, Case);
    const char* expected[kCases];
};

// A session of the manager's own, started, for deleteSession.
std::shared_ptr<ZVMERecordingSession> OwnSession(ZVMERecordingManagerImpl& o,
                                                 RecordingFacadeTest& t) {
    // A second facade over the same engine manager, on the fixture's context. The context of the
    // case may already have lost its root, and the session could then not be created through o.
    // o.Impl() must not be null here.
    auto live = ZVMERecordingManagerImpl::CreateFromRecordingManager(o.Impl(), t.context);
    ZVMEErrorPtr error;
    auto session = live->createSession(0, &error);
    EXPECT_EQ(error, nullptr) << Describe(error);
    if (session) {
        // A started session has to be stopped when it is deleted, and it is that step which
        // reaches the media side and meets the armed exception.
        EXPECT_EQ(session->start(), nullptr);
    }
    return session;
}

// Normal: a manager with a storage root of the test's and a call to record;
// engine false: the arguments it refuses (a file as root, another manager's
// session); the exceptions come from stopping the session being deleted.
const ManagerRow kManagerRows[] = {
    {"getDefaultStorageRoot:",
     [](ZVMERecordingManagerImpl& o, RecordingFacadeTest&, Case) {
         std::string root = "before";
         const ZVMEErrorPtr error = o.getDefaultStorageRoot(&root);
         const std::size_t documents = root.find("Documents");
         // The part before "Documents" depends on the user's home folder and is cut off. An
         // untouched "before" does not contain the word and is returned whole.
         return Out(error, documents == std::string::npos ? root : root.substr(documents));
     },
     {"ok \"Documents/Orvo Recordings/work\"", "error 0 \"before\"",
      "ok \"Documents/Orvo Recordings/work\"", "ok \"Documents/Orvo Recordings/work\"",
      "ok \"Documents/Orvo Recordings/work\"", GONE " \"before\""}},
    {"getStorageRoot:",
     [](ZVMERecordingManagerImpl& o, RecordingFacadeTest&, Case) {
         std::string root = "before";
         const ZVMEErrorPtr error = o.getStorageRoot(&root);
         return Out(error, root.substr(root.rfind('/') + 1));
     },
     {"ok \"records\"", "error 0 \"before\"", "ok \"records\"", "ok \"records\"", "ok \"records\"",
      GONE " \"before\""}},
    {"setStorageRoot:",
     [](ZVMERecordingManagerImpl& o, RecordingFacadeTest& t, Case c) {
         // The refused root is the ordinary file that the test writes before its loops; a storage
         // root has to be usable as a folder.
         return RecordingFacadeTest::Short(
             o.setStorageRoot(c == EngineFalse ? t.dir.Path("a-file") : t.dir.Path("other")));
     },
     {"ok", "error 0", "error 0", "ok", "ok", GONE}},
    {"createSession:error:",
     [](ZVMERecordingManagerImpl& o, RecordingFacadeTest&, Case c) {
         // error starts out filled, so "session ok" proves that a successful creation resets it to
         // null and does not merely leave it alone.
         ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
         auto session = o.createSession(c == EngineFalse ? 1 : 0, &error);
         return std::string(session ? "session " : "null ") + RecordingFacadeTest::Short(error);
     },
     {"session ok", "null error 0",
      "null error 0 engine 2 \"Failed to start recording a meeting. Not supported recording "
      "type.\"",
      "session ok", "session ok", "null " GONE}},
    {"deleteSession:",
     [](ZVMERecordingManagerImpl& o, RecordingFacadeTest& t, Case c) {
         std::shared_ptr<ZVMERecordingSession> session;
         // Without an engine manager there is nothing to create a session with, so the facade is
         // handed null and refuses.
         if (o.Impl() && c != EngineFalse) {
             session = OwnSession(o, t);
         }
         if (c == EngineFalse) {
             // Another manager's session.
             std::shared_ptr<recording::Session> foreign;
             t.OnDefDisp([&] {
                 // Made directly from the engine class on the same media, so it is a real session
                 // that the manager under test does not have in its list.
                 foreign = recording::Session::create_new(t.media, t.dir.MakeDirectory("alien"));
             });
             session = ZVMERecordingSessionImpl::CreateFromRecordingSession(foreign, t.context);
         }
         // Comes after OwnSession has started the session, so only the deletion meets the
         // exception. The hook is cleared before returning because media is shared by all cases.
         ArmThrow(t.media, c);
         const std::string result = RecordingFacadeTest::Short(o.deleteSession(session));
         t.media.SetDuringCall(nullptr);
         return result;
     },
     {"ok", "error 0", "error 0", PARAMETER, BUSY, GONE}},
    {"deleteSession:, null",
     [](ZVMERecordingManagerImpl& o, RecordingFacadeTest&, Case) {
         // The check for a live root comes before the check of the argument, so a null session
         // gives the terminated error once the root is gone. The session's isActive has it the
         // other way round and answers "error 0" for a null pointer in every case.
         return RecordingFacadeTest::Short(o.deleteSession(nullptr));
     },
     {"error 0", "error 0", "error 0", "error 0", "error 0", GONE}},
    {"recordingSessions",
     [](ZVMERecordingManagerImpl& o, RecordingFacadeTest& t, Case) {
         if (o.Impl()) {
             // The returned facade sessions are dropped at once, yet both are counted: the list
             // comes from the engine's manager and not from the facade objects that created them.
             OwnSession(o, t);
             OwnSession(o, t);
         }
         const auto sessions = o.recordingSessions();
         // A null list, for no engine or no root, is told apart from an empty one, which would
         // print "0".
         return sessions ? std::to_string(sessions->size()) : std::string("none");
     },
     {"2", "none", "2", "2", "2", "none"}},
};

TEST_F(RecordingFacadeTest, EveryManagerOperationAnswersEveryCase) {
    zor::test::WriteWholeFile(dir.Path("a-file"), "x");
    for (const ManagerRow& row : kManagerRows) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
            facade::test::CaseContext each(queue);
            zor::test::TempDir home;
            // The settings file lies in a folder made for this case, so a storage root stored by
            // one case is not read back by the next.
            zor::base::SettingsIO settings =
                zor::base::SettingsIO::CreateFileSettingsIO(home.Path("settings.json"))
                    .CreateSubkeySettingsIO(recording::Manager::SETTINGS_KEY);
            std::shared_ptr<recording::Manager> manager;
            if (c != NoEngine) {
                OnDefDisp([&] {
                    manager = std::make_shared<recording::Manager>(media, "work", settings);
                    // Gives getStorageRoot a known last component, "records", and keeps the
                    // sessions that rows create inside the case's folder.
                    ASSERT_TRUE(manager->SetStorageRoot(home.MakeDirectory("records")));
                });
            }
            auto object = std::make_shared<ZVMERecordingManagerImpl>(manager, each.context);
            if (c == RootGone) {
                each.root.SetNotAlive();
            }
            std::string result;
            const auto traces = Traces("recording::Manager", [&] {
                result = row.run(*object, *this, static_cast<Case>(c));
            });
            EXPECT_EQ(result, row.expected[c]);
            // None of the manager's operations writes a method trace, so this table has no column
            // for one.
            EXPECT_TRUE(traces.empty());
            object.reset();
            OnDefDisp([&] { manager.reset(); });
        }
    }
}

TEST_F(RecordingFacadeTest, RefusedCreationsCarryTheEnginesReasonAndLog) {
    zor::test::TempDir home;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(home.Path("settings.json"))
            .CreateSubkeySettingsIO(recording::Manager::SETTINGS_KEY);
    std::shared_ptr<recording::Manager> manager;
    OnDefDisp([&] {
        manager = std::make_shared<recording::Manager>(media, "work", settings);
        ASSERT_TRUE(manager->SetStorageRoot(home.MakeDirectory("records")));
    });
    auto object = ZVMERecordingManagerImpl::CreateFromRecordingManager(manager, context);
    // The two refusals differ in cause: a type that is not supported during a call, giving engine
    // code 2, and a supported type without a call, giving engine code 1.
    const struct {
        std::int32_t type;
        bool inCall;
        const char* error;
    } cases[] = {
        {1, true,
         "error 0 engine 2 \"Failed to start recording a meeting. Not supported "
         "recording type.\""},
        {0, false, "error 0 engine 1 \"Failed to start recording a meeting. No active call.\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        media.SetCanRecord(c.inCall);
        ZVMEErrorPtr error;
        std::vector<std::string> logged;
        {
            // The capture is confined to this block, so only records written during the one
            // refused creation are compared.
            zor::log::test::RootCapture capture("facade-recording");
            EXPECT_EQ(object->createSession(c.type, &error), nullptr);
            for (const auto& event : capture.Events()) {
                // The text is built from pointer and length, so it does not depend on a
                // terminating null.
                logged.push_back(event->GetCategoryName() + ": " +
                                 std::string(event->data(), event->size()));
            }
        }
        EXPECT_EQ(Describe(error), c.error);
        // The engine's own record, then the facade's at debug.
        EXPECT_EQ(logged,
                  (std::vector<std::string>{
                      "recording.Manager: " + error->description(),
                      "recording::Manager: createSession:error:: engine exception " +
                          std::to_string(error->engineCode()) + ": " + error->description()}));
    }
    // An absent and an empty path are both refused, and the root read back afterwards is still the
    // one set at the beginning.
    EXPECT_EQ(Short(object->setStorageRoot(std::nullopt)), "error 0");
    EXPECT_EQ(Short(object->setStorageRoot("")), "error 0");
    std::string root;
    EXPECT_EQ(object->getStorageRoot(&root), nullptr);
    EXPECT_EQ(root, home.Path("records"));
    object.reset();
    OnDefDisp([&] { manager.reset(); });
}

// ---- the notification service

struct ServiceRow {
    const char* name;
    // As in the session table, null means that no trace record may appear.
    const char* traced;
    std::string (*run)(ZVMERecordingNotificationServiceImpl&);
    const char* expected[kCases];
};

// Normal: an endpoint with a call; engine false: the endpoint gone; an
// agent that cannot start throws (no agent checks a parameter, so that
// column is the normal set-up).
const ServiceRow kServiceRows[] = {
    {"start",
     nullptr,
     [](ZVMERecordingNotificationServiceImpl& o) { return RecordingFacadeTest::Short(o.start()); },
     {"ok", "error 0", "error 0", "ok", "error 0 \"Can't activate. CSTA is disabled\"", GONE}},
    {"stop",
     nullptr,
     [](ZVMERecordingNotificationServiceImpl& o) { return RecordingFacadeTest::Short(o.stop()); },
     {"ok", "error 0", "ok", "ok", "ok", GONE}},
    {"isStarted",
     "-[ZVMERecordingNotificationServiceImpl isStarted]",
     [](ZVMERecordingNotificationServiceImpl& o) {
         (void)o.start();
         // The result of start() is dropped on purpose, because the answer shows whether it took
         // effect: 1 with a working endpoint, 0 when the endpoint is gone or starting throws.
         return std::to_string(o.isStarted());
     },
     {"1", "0", "0", "1", "0", "0"}},
};

TEST_F(RecordingFacadeTest, EveryServiceOperationAnswersEveryCase) {
    using recording::notice_test::FakeEndpoint;
    for (const ServiceRow& row : kServiceRows) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
            facade::test::CaseContext each(queue);
            std::shared_ptr<FakeEndpoint> endpoint;
            std::shared_ptr<recording::NotificationService> service;
            if (c != NoEngine) {
                OnDefDisp([&] {
                    endpoint = std::make_shared<FakeEndpoint>();
                    endpoint->AddCall("call-1", recording::call_state::kEstablished);
                    // With CSTA disabled start() throws inside the engine, and the exception's
                    // text must appear in the facade's error. stop() still answers "ok" then, as
                    // nothing was started.
                    endpoint->cstaEnabled = c != Throws;
                    service = std::make_shared<recording::NotificationService>(endpoint);
                    if (c == EngineFalse) {
                        // The service does not keep the endpoint alive, so dropping this reference
                        // leaves it without one. start() is then refused, while stop() still
                        // succeeds.
                        endpoint.reset();
                    }
                });
            }
            auto object =
                std::make_shared<ZVMERecordingNotificationServiceImpl>(service, each.context);
            if (c == RootGone) {
                each.root.SetNotAlive();
            }
            std::string result;
            const auto traces =
                Traces("recording::NotificationService", [&] { result = row.run(*object); });
            EXPECT_EQ(result, row.expected[c]);
            EXPECT_EQ(traces, row.traced ? std::vector<std::string>{row.traced}
                                         : std::vector<std::string>{});
            object.reset();
            OnDefDisp([&] {
                if (service) {
                    // Some rows leave the service started, so it is stopped before its release and
                    // while the endpoint still exists. In the case without an engine object
                    // service is null, hence the check.
                    service->Stop();
                }
                service.reset();
                endpoint.reset();
            });
        }
    }
}

// The local notice: a new session object over the engine's session, on the
// main queue, for each change of a session of the endpoint's manager.
struct ServiceJournal : ZVMERecordingNotificationServiceEvents {
    void OnLocalRecordingStateChanged(const std::shared_ptr<ZVMERecordingSession>& session,
                                      std::int32_t state, std::int32_t reasonCode) override {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        // The objects are kept so that their identity can be examined after the queue has run.
        // They must be cleared before the engine is taken down.
        sessions.push_back(session);
        changes.push_back(std::to_string(state) + "/" + std::to_string(reasonCode));
    }
    // Remote notices go into the same list as local ones. The test expects local entries only, so
    // an unexpected remote notice would break the comparison.
    void OnRemoteEndpointRecordingStateChanged(const std::shared_ptr<ZVMECall>& call,
                                               std::int32_t state, std::int32_t) override {
        changes.push_back(std::string(call ? "call " : "no call ") + std::to_string(state));
    }
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::shared_ptr<ZVMERecordingSession>> sessions;
    std::vector<std::string> changes;
};

TEST_F(RecordingFacadeTest, LocalChangesReachTheServicesHandlersWithNewSessionObjects) {
    using recording::notice_test::FakeEndpoint;
    zor::test::TempDir home;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(home.Path("settings.json"))
            .CreateSubkeySettingsIO(recording::Manager::SETTINGS_KEY);
    std::shared_ptr<FakeEndpoint> endpoint;
    std::shared_ptr<recording::NotificationService> service;
    OnDefDisp([&] {
        endpoint = std::make_shared<FakeEndpoint>();
        // The service hears of local sessions through the endpoint's manager, so the facade
        // manager built below has to wrap this same object.
        endpoint->manager = std::make_shared<recording::Manager>(media, "work", settings);
        ASSERT_TRUE(endpoint->manager->SetStorageRoot(home.MakeDirectory("records")));
        endpoint->AddCall("call-1", recording::call_state::kEstablished);
        service = std::make_shared<recording::NotificationService>(endpoint);
    });
    auto object = ZVMERecordingNotificationServiceImpl::CreateFromRecordingNotificationService(
        service, context);
    auto manager = ZVMERecordingManagerImpl::CreateFromRecordingManager(endpoint->manager, context);
    auto journal = std::make_shared<ServiceJournal>();
    object->addEventHandler(journal);
    EXPECT_EQ(object->start(), nullptr);
    // Starting again succeeds and must not subscribe a second time; otherwise each change further
    // down would appear twice.
    EXPECT_EQ(object->start(), nullptr);
    EXPECT_TRUE(object->isStarted());

    ZVMEErrorPtr error;
    auto session = manager->createSession(0, &error);
    ASSERT_NE(session, nullptr) << Describe(error);
    EXPECT_EQ(session->start(), nullptr);
    EXPECT_EQ(session->pause(), nullptr);
    EXPECT_EQ(session->stop(), nullptr);
    queue->RunPending();
    EXPECT_EQ(journal->changes, (std::vector<std::string>{"1/0", "2/0", "3/0"}));
    ASSERT_EQ(journal->sessions.size(), 3u);
    // The engine's session behind the caller's object is the common point of comparison: each
    // notice has a different facade object, but all of them stand on this one session.
    auto engineSession = std::dynamic_pointer_cast<ZVMERecordingSessionImpl>(session)->impl();
    for (const auto& reported : journal->sessions) {
        EXPECT_NE(reported, session);
        EXPECT_TRUE(reported->isImplementedBy(engineSession.get()));
    }
    // Gives up the direct hold on the engine's session, so that it does not keep the session alive
    // through the teardown below.
    engineSession.reset();
    object->removeEventHandler(journal);
    EXPECT_EQ(object->stop(), nullptr);
    EXPECT_FALSE(object->isStarted());

    // The facade objects, including those kept by the journal, are released first. The engine's
    // service and endpoint follow on the dispatcher, and a last run of the queue clears what that
    // left pending.
    journal->sessions.clear();
    session.reset();
    manager.reset();
    object.reset();
    OnDefDisp([&] {
        service.reset();
        endpoint.reset();
    });
    queue->RunPending();
}

#undef GONE
#undef PARAMETER
#undef BUSY

}  // namespace
