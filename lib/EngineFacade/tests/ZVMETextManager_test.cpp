// The call text facades over the engine's objects of an engine root on a
// profile: the text manager's operations against the cases of its engine
// object (connected to a text service, not connected, missing, root gone),
// its bridge fed by the text service's own thread, the transcript and its
// save, the transcript settings, and the call's accessors.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMEEndpointImpl.h"
#include "EngineFacade/ZVMEMediaEngineImpl.h"
#include "EngineFacade/ZVMETextHistoryImpl.h"
#include "EngineFacade/ZVMETextHistorySettingsImpl.h"
#include "EngineFacade/ZVMETextManagerImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/DesktopEndpointCall.h"
#include "MediaEngine/Endpoint.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "endpoint/Calls.h"
#include "endpoint/DesktopTextManager.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/TextHistory.h"
#include "endpoint/TextHistorySettings.h"
#include "endpoint/desktop_text_service.h"
#include "zor/sip/PointCall.h"

namespace {

using facade::test::Describe;
using Strings = std::vector<std::string>;
// Upper bound handed to each timed wait here, both the queue's RunUntil and Stop's wait for the
// engine threads to end.
constexpr std::chrono::seconds kLimit{20};
// Each Start uses this one profile and settings outlive the engine root, so a test that changes a
// setting puts it back before it ends.
constexpr const char* kProfile = "TextFacade";

// Runs the work on the engine's default dispatcher and blocks until it is done, so lambdas may
// capture locals by reference. The work's result is passed back, and decltype(auto) keeps a
// reference a reference.
template <class F>
decltype(auto) OnDefDisp(F&& work) {
    return MediaEngine::DefaultDispatcher::Get()->SyncCall(std::forward<F>(work));
}

// What a handler heard, one line per event, on the main executor's thread.
struct TextEvents : ZVMETextManagerEvents {
    // Each event passes through here, so a handler called on an engine thread fails the test even
    // if its line is right.
    void Add(std::string line) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        lines.push_back(std::move(line));
    }
    void OnIncomingMsg(const std::string& author, std::int64_t id,
                       const std::string& text) override {
        Add("new " + author + " " + std::to_string(id) + " " + text);
    }
    void OnIncomingMsgEdited(std::int64_t id, const std::string& text) override {
        Add("edited " + std::to_string(id) + " " + text);
    }
    void OnHistorySave(std::int32_t result,
                       const std::shared_ptr<ZVMETextHistory>& history) override {
        Add("saved " + std::to_string(result) + (history ? " history" : " nil"));
        // Stored even when null, so the n-th "saved" line and histories[n] belong to the same
        // event.
        histories.push_back(history);
    }
    // Taken at construction: a TextEvents must be created on the thread that runs the main queue,
    // or the check in Add fails.
    std::thread::id mainThread = std::this_thread::get_id();
    Strings lines;
    std::vector<std::shared_ptr<ZVMETextHistory>> histories;
};

// Holds one engine root with its facade objects, plus engine objects made directly so that tests
// can wrap them in facades of their own. The queue and the text service belong to the fixture and
// live through a Stop and Start; the rest is rebuilt.
struct TextFacadeTest : ::testing::Test {
    void SetUp() override { Start(); }
    void Start() {
        root = newZVMEMediaEngine(queue);
        ASSERT_NE(root, nullptr);
        // initialize returns an error object, so null means success.
        ASSERT_EQ(root->initialize(kProfile), nullptr);
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        settings = endpoint->textHistorySettings();
        ASSERT_NE(settings, nullptr);
        // The engine object behind the facade settings. Tests hand it to save_history and
        // TextHistory, and read it directly to see what a facade setter really changed.
        engineSettings = std::dynamic_pointer_cast<ZVMETextHistorySettingsImpl>(settings)->Impl();
        // Engine objects are created on the dispatcher and released there in Stop. Only manager
        // gets the service; unconnected stays without one for the "not connected" case.
        OnDefDisp([&] {
            manager = std::make_shared<endpoint::DesktopTextManager>();
            unconnected = std::make_shared<endpoint::DesktopTextManager>();
            manager->connect_with(service);
        });
    }
    // Releases engine objects on their dispatcher first, then the facade from settings up to the
    // root, and only then runs what is still queued for the main thread. A reference a test still
    // holds at this point can keep engine threads alive and fail the last check. Calling it again,
    // or after a test has reset root itself, is fine because resetting an empty pointer does
    // nothing.
    void Stop() {
        objects.clear();
        OnDefDisp([&] {
            manager.reset();
            unconnected.reset();
            engineSettings.reset();
        });
        settings.reset();
        endpoint.reset();
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(kLimit));
    }
    void TearDown() override {
        Stop();
        service.reset();
    }
    // Needs root to be set, since the cast result is dereferenced unchecked. Tests for a lost root
    // therefore build their facade objects before they reset it.
    std::shared_ptr<const facade::FacadeContext> Context() const {
        return std::dynamic_pointer_cast<ZVMEMediaEngineImpl>(root)->Context();
    }
    // A message from "Alice" recorded by the text service on its thread,
    // heard by a facade handler on the main executor.
    void Receive(long id, const std::string& text) {
        // A new handler for each call, so a non-empty list means this message was heard and not an
        // earlier one. Waiting for it lets a test look the message up by its identifier as soon as
        // Receive returns.
        auto heard = std::make_shared<TextEvents>();
        auto object = ZVMETextManagerImpl::CreateFromTextManager(manager, Context());
        object->addEventHandler(heard);
        service->on_new_message_event("Alice", static_cast<int>(id), text);
        EXPECT_TRUE(queue->RunUntil([&] { return !heard->lines.empty(); }, kLimit));
        // Takes the temporary handler off the manager again, so messages sent later in the test do
        // not reach it.
        object->removeEventHandler(heard);
    }

    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMETextHistorySettings> settings;
    std::shared_ptr<endpoint::TextHistorySettings> engineSettings;
    std::shared_ptr<endpoint::desktop_text_service> service =
        std::make_shared<endpoint::desktop_text_service>();
    std::shared_ptr<endpoint::DesktopTextManager> manager;
    std::shared_ptr<endpoint::DesktopTextManager> unconnected;
    std::vector<std::shared_ptr<ZVMEObject>> objects;
};

// ---- the text manager's operations

enum Case { Normal, NoEngine, EngineFalse, RootGone, kCases };
// Indexed by Case, so the order must match the enumerators. kCases comes last in the enum and so
// gives the length of this array and of each row's expected list.
const char* const kCaseNames[kCases] = {"connected", "no engine object", "not connected",
                                        "root gone"};
// A macro and not a constant, because the tables join it to neighbouring literals: "0 " GONE
// becomes the one string 0 error 0 "engine terminated".
#define GONE "error 0 \"engine terminated\""

// One operation with its expected outcome in each Case. run is a plain function pointer, so the
// lambdas in the table cannot capture and get all they need from the manager passed in.
struct ManagerRow {
    const char* name;
    std::string (*run)(ZVMETextManager&);
    const char* expected[kCases];
};

// Takes the getter as a template argument, so the author, text and time getters share one body and
// the result still fits ManagerRow::run.
template <std::string (ZVMETextManager::*Get)(std::int64_t, ZVMEErrorPtr*) const>
std::string Look(ZVMETextManager& m, std::int64_t id) {
    // Starts out as a failure, so an "ok" in the result shows that the getter itself cleared the
    // pointer on success.
    ZVMEErrorPtr error = facade::MakeFailure();
    const std::string text = (m.*Get)(id, &error);
    return "\"" + text + "\" " + Describe(error);
}

// Normal: connected to a text service that holds Alice's message -5 but has
// no channel to send on; not connected: a manager without a text service.
const ManagerRow kManagerRows[] = {
    {"sendMsg:error:",
     [](ZVMETextManager& m) {
         // Starts out null, the reverse of Look: here an error is expected in each case, so the
         // call has to set it.
         ZVMEErrorPtr error;
         const std::int64_t id = m.sendMsg("hello", &error);
         return std::to_string(id) + " " + Describe(error);
     },
     {"0 error 0", "0 error 0", "0 error 0", "0 " GONE}},
    {"sendMsg:error: nil",
     [](ZVMETextManager& m) {
         ZVMEErrorPtr error;
         const std::int64_t id = m.sendMsg(std::nullopt, &error);
         return std::to_string(id) + " " + Describe(error);
     },
     {"0 error 0", "0 error 0", "0 error 0", "0 " GONE}},
    {"sendMsg:error: no error pointer",
     [](ZVMETextManager& m) { return std::to_string(m.sendMsg("x", nullptr)); },
     {"0", "0", "0", "0"}},
    {"editMsg:newText:",
     [](ZVMETextManager& m) { return Describe(m.editMsg(-5, "changed")); },
     {"error 0", "error 0", "error 0", GONE}},
    {"getMsgAuthor:error:",
     [](ZVMETextManager& m) { return Look<&ZVMETextManager::getMsgAuthor>(m, -5); },
     {"\"Alice\" ok", "\"\" error 0", "\"\" ok", "\"\" " GONE}},
    {"getMsgText:error:",
     [](ZVMETextManager& m) { return Look<&ZVMETextManager::getMsgText>(m, -5); },
     {"\"hi \xEF\xBF\xBD\" ok", "\"\" error 0", "\"\" ok", "\"\" " GONE}},
    // Only the low 32 bits of an identifier reach the engine.
    {"getMsgText:error: -5 + 2^32",
     [](ZVMETextManager& m) {
         // -5 + 4294967296 is 4294967291, or 0xFFFFFFFB in 32 bits, which read as a signed int is
         // -5 again. The row therefore expects the same message as the plain -5 row.
         return Look<&ZVMETextManager::getMsgText>(m, -5 + (std::int64_t{1} << 32));
     },
     {"\"hi \xEF\xBF\xBD\" ok", "\"\" error 0", "\"\" ok", "\"\" " GONE}},
    {"getMsgText:error: never used",
     [](ZVMETextManager& m) { return Look<&ZVMETextManager::getMsgText>(m, 12345); },
     {"\"\" ok", "\"\" error 0", "\"\" ok", "\"\" " GONE}},
    {"getMsgAuthor:error: never used",
     [](ZVMETextManager& m) { return Look<&ZVMETextManager::getMsgAuthor>(m, 12345); },
     {"\"\" ok", "\"\" error 0", "\"\" ok", "\"\" " GONE}},
    {"getMsgTime:error:",
     [](ZVMETextManager& m) {
         ZVMEErrorPtr error = facade::MakeFailure();
         const std::string time = m.getMsgTime(-5, &error);
         // The time depends on when the test runs, so only its form is checked. The test for empty
         // is needed because find_first_not_of returns npos for an empty string too, which would
         // count as decimal.
         const bool decimal =
             !time.empty() && time.find_first_not_of("0123456789") == std::string::npos;
         return std::string(decimal ? "decimal " : "\"" + time + "\" ") + Describe(error);
     },
     {"decimal ok", "\"\" error 0", "\"\" ok", "\"\" " GONE}},
    {"getMsgTime:error: never used",
     [](ZVMETextManager& m) { return Look<&ZVMETextManager::getMsgTime>(m, 12345); },
     {"\"\" ok", "\"\" error 0", "\"\" ok", "\"\" " GONE}},
};

// Runs the whole table on one object, in order, and goes on after a mismatch so that each failing
// row is named. The rows share state: editMsg is expected to fail, and the getMsgText rows after
// it rely on the text being unchanged.
void CheckManagerRows(ZVMETextManager& manager, Case c) {
    for (const ManagerRow& row : kManagerRows) {
        EXPECT_EQ(row.run(manager), row.expected[c]) << row.name << ", " << kCaseNames[c];
    }
}

TEST_F(TextFacadeTest, ManagerOperationsConnectedToATextService) {
    // The byte 0xFF cannot occur in UTF-8. The table expects it back as U+FFFD, the bytes EF BF
    // BD, so the getters are also checked for returning valid text.
    Receive(-5, "hi \xff");
    ZVMETextManagerImpl object(manager, Context());
    CheckManagerRows(object, Normal);
}

TEST_F(TextFacadeTest, ManagerOperationsWithoutEngineObject) {
    // The constructor accepts a null engine object, while the factory below returns null for one.
    // Only direct construction reaches this case.
    ZVMETextManagerImpl object(nullptr, Context());
    CheckManagerRows(object, NoEngine);
    EXPECT_EQ(ZVMETextManagerImpl::CreateFromTextManager(nullptr, Context()), nullptr);
    object.addEventHandler(std::make_shared<TextEvents>());  // nothing happens
}

TEST_F(TextFacadeTest, ManagerOperationsWithoutTextService) {
    // Differs from the case without an engine object: with no text service the getters succeed
    // with empty text, and only sending and editing fail.
    ZVMETextManagerImpl object(unconnected, Context());
    CheckManagerRows(object, EngineFalse);
}

TEST_F(TextFacadeTest, ManagerOperationsOnceTheRootIsGone) {
    Receive(-5, "hi \xff");
    ZVMETextManagerImpl object(manager, Context());
    // The manager and the recorded message are still there, so the errors expected next come from
    // the missing root and not from missing data. Receive and Context had to run before this.
    root.reset();
    CheckManagerRows(object, RootGone);
    auto handler = std::make_shared<TextEvents>();
    object.addEventHandler(handler);
    EXPECT_EQ(handler.use_count(), 1);  // never registered
}

// ---- the bridge

TEST_F(TextFacadeTest, EventsFromTheTextServiceThreadReachTheHandlerInOrder) {
    auto object = ZVMETextManagerImpl::CreateFromTextManager(manager, Context());
    auto handler = std::make_shared<TextEvents>();
    // Registered twice below, so it hears each event twice: the four events give it 8 lines where
    // handler gets 4.
    auto twice = std::make_shared<TextEvents>();
    object->addEventHandler(handler);
    object->addEventHandler(twice);
    object->addEventHandler(twice);
    auto raiseAll = [&] {
        service->on_new_message_event("Bob \xfe", -5, "one");
        service->on_new_message_event("Alice", 7, "two \xff");
        service->on_message_edited_event(-5, "one, edited");
        // After the text service's thread raised the three.
        EXPECT_TRUE(queue->RunUntil([&] { return handler->lines.size() >= 3; }, kLimit));
        // The save is started from the dispatcher and the messages come from the service's thread.
        // Without the wait above, "saved" could arrive before them and the expected order would
        // not be fixed.
        OnDefDisp([&] { manager->save_history(engineSettings); });
    };
    raiseAll();
    // The invalid bytes 0xFE in an author and 0xFF in a text both arrive as U+FFFD, so events are
    // converted as the getters' results are.
    const Strings all = {"new Bob \xEF\xBF\xBD -5 one", "new Alice 7 two \xEF\xBF\xBD",
                         "edited -5 one, edited", "saved 0 history"};
    // Waits for both handlers, as the last copies for twice may still be queued when handler
    // already has its four lines.
    EXPECT_TRUE(queue->RunUntil(
        [&] { return handler->lines.size() == 4 && twice->lines.size() == 8; }, kLimit));
    EXPECT_EQ(handler->lines, all);
    EXPECT_EQ(twice->lines.size(), 8u);

    // The history object of the event saves the transcript again.
    ASSERT_EQ(handler->histories.size(), 1u);
    ASSERT_NE(handler->histories[0], nullptr);
    // Not a value the save is expected to give, so the 0 checked below must have been written by
    // the call.
    std::int32_t result = -1;
    EXPECT_EQ(handler->histories[0]->save(&result), nullptr);
    EXPECT_EQ(result, 0);

    // One removal takes one registration; a handler removed hears nothing.
    object->removeEventHandler(twice);
    object->removeEventHandler(handler);
    handler->lines.clear();
    twice->lines.clear();
    service->on_new_message_event("Alice", 8, "three");
    EXPECT_TRUE(queue->RunUntil([&] { return twice->lines.size() == 1; }, kLimit));
    // Runs whatever is still queued, so a second copy for twice or a stray line for the removed
    // handler would show up in the comparisons below.
    queue->RunPending();
    EXPECT_EQ(twice->lines, Strings{"new Alice 8 three"});
    EXPECT_EQ(handler->lines, Strings{});
    object->removeEventHandler(twice);
}

// ---- the transcript

TEST_F(TextFacadeTest, TranscriptSavesIntoTheHistoryFolder) {
    zor::test::TempDir folder;
    settings->setHistoryRoot(folder.Path());
    ASSERT_EQ(settings->historyRoot(), folder.Path());
    // Transcribed speech (negative identifiers) is left out of the file.
    Receive(4, "first line");
    Receive(-6, "spoken");
    Receive(9, "second line");
    std::shared_ptr<endpoint::TextHistory> engine;
    // Built straight from the settings and the service, without a text manager: the transcript
    // takes its messages from the service and its folder from the settings.
    OnDefDisp([&] { engine = std::make_shared<endpoint::TextHistory>(engineSettings, service); });

    struct Row {
        const char* name;
        std::shared_ptr<ZVMETextHistory> object;
        bool nullPointer;
        const char* expected;
    };
    // Lives on the stack, so its table row holds it through a shared_ptr whose deleter does
    // nothing. It must be declared before the rows to outlive them.
    ZVMETextHistoryImpl missing(nullptr, Context());
    auto object = ZVMETextHistoryImpl::CreateFromTextHistory(engine, Context());
    // "saved" has to stay last, because the rows before it check that the folder is still empty.
    const Row rows[] = {
        {"null pointer", object, true, "error 0 -1"},
        {"no engine object", std::shared_ptr<ZVMETextHistory>(&missing, [](auto*) {}), false,
         "error 0 -1"},
        {"saved", object, false, "ok 0"},
    };
    for (const Row& row : rows) {
        // Reset for each row: the failing rows expect -1, which shows that a failed save leaves
        // the caller's result alone.
        std::int32_t result = -1;
        const ZVMEErrorPtr error = row.object->save(row.nullPointer ? nullptr : &result);
        EXPECT_EQ(Describe(error) + " " + std::to_string(result), row.expected) << row.name;
        if (std::string(row.name) != "saved") {
            EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << row.name;
        }
    }
    std::string text;
    // The name of the subfolder is not assumed. Each entry of the history folder must hold a
    // transcription.txt, and their contents are joined.
    for (const auto& day : std::filesystem::directory_iterator(folder.Path())) {
        text += zor::test::ReadWholeFile(day.path() / "transcription.txt");
    }
    EXPECT_NE(text.find("[Alice]:\nfirst line\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Alice]:\nsecond line\n"), std::string::npos) << text;
    EXPECT_LT(text.find("first line"), text.find("second line"));
    EXPECT_EQ(text.find("spoken"), std::string::npos);
    // Must come before root is reset, since a setter without a root changes nothing and the
    // temporary folder would stay in the profile for later tests.
    settings->setHistoryRoot(settings->defaultHistoryRoot());

    root.reset();
    std::int32_t result = -1;
    EXPECT_EQ(Describe(object->save(&result)), GONE);
    EXPECT_EQ(result, -1);
    // rfind with position 0 tests for a prefix. The pointer value after it differs from run to run
    // and is not compared. The description still works with the root gone.
    EXPECT_EQ(object->description().rfind("Class: ZVMETextHistoryImpl, Superclass: ZVMEObject, "
                                          "Implementor: name=endpoint::TextHistory, ptr=",
                                          0),
              0u);
}

// ---- the transcript settings

TEST_F(TextFacadeTest, SettingsReadBackWhatWasSet) {
    zor::test::TempDir folder;
    const std::string defaultRoot = settings->defaultHistoryRoot();
    EXPECT_NE(defaultRoot, "");
    EXPECT_EQ(settings->historyRoot(), defaultRoot);
    // These start values hold only if earlier tests on the profile restored their changes.
    EXPECT_FALSE(settings->isAutosaveEnabled());
    EXPECT_EQ(settings->documentType(), 0);

    // The rows build on each other: each expected string is the full state after its own set and
    // those before it. An empty, nil or unmakeable root and document type 1 are expected to change
    // nothing.
    struct Row {
        const char* name;
        void (*set)(ZVMETextHistorySettings&, const std::string& folder);
        std::string expected;  // autosave, root, type after the set
    };
    // The same path that the second row builds as f + "/transcripts". The folder does not exist
    // yet; setting it as the root has to create it, which is checked after the table.
    const std::string made = folder.Path("transcripts");
    const Row rows[] = {
        {"setIsAutosaveEnabled: YES",
         [](ZVMETextHistorySettings& s, const std::string&) { s.setIsAutosaveEnabled(true); },
         "YES " + defaultRoot + " 0"},
        {"setHistoryRoot: a new folder",
         [](ZVMETextHistorySettings& s, const std::string& f) {
             s.setHistoryRoot(f + "/transcripts");
         },
         "YES " + made + " 0"},
        {"setHistoryRoot: \"\"",
         [](ZVMETextHistorySettings& s, const std::string&) { s.setHistoryRoot(""); },
         "YES " + made + " 0"},
        {"setHistoryRoot: nil",
         [](ZVMETextHistorySettings& s, const std::string&) { s.setHistoryRoot(std::nullopt); },
         "YES " + made + " 0"},
        {"setHistoryRoot: not makeable",
         [](ZVMETextHistorySettings& s, const std::string&) {
             // Linux does not let directories be made under /proc, so this root cannot be created
             // and the earlier one must remain.
             s.setHistoryRoot("/proc/not-a-folder/x");
         },
         "YES " + made + " 0"},
        {"setDocumentType: 1",
         [](ZVMETextHistorySettings& s, const std::string&) { s.setDocumentType(1); },
         "YES " + made + " 0"},
        {"setIsAutosaveEnabled: NO",
         [](ZVMETextHistorySettings& s, const std::string&) { s.setIsAutosaveEnabled(false); },
         "NO " + made + " 0"},
        {"setIsAutosaveEnabled: YES again",
         [](ZVMETextHistorySettings& s, const std::string&) { s.setIsAutosaveEnabled(true); },
         "YES " + made + " 0"},
    };
    auto read = [](ZVMETextHistorySettings& s) {
        return std::string(s.isAutosaveEnabled() ? "YES " : "NO ") + s.historyRoot() + " " +
               std::to_string(s.documentType());
    };
    for (const Row& row : rows) {
        row.set(*settings, folder.Path());
        EXPECT_EQ(read(*settings), row.expected) << row.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(made));

    // The settings store keeps them across a restart of the engine.
    Stop();
    Start();
    EXPECT_EQ(read(*settings), "YES " + made + " 0");
    EXPECT_EQ(settings->defaultHistoryRoot(), defaultRoot);
    settings->setIsAutosaveEnabled(false);
    settings->setHistoryRoot(defaultRoot);
}

TEST_F(TextFacadeTest, SettingsWithoutEngineObjectOrRoot) {
    ZVMETextHistorySettingsImpl missing(nullptr, Context());
    auto object =
        ZVMETextHistorySettingsImpl::CreateFromTextHistorySettings(engineSettings, Context());
    EXPECT_EQ(ZVMETextHistorySettingsImpl::CreateFromTextHistorySettings(nullptr, Context()),
              nullptr);
    // Writes before it reads, so the empty results below show both that the setters had no effect
    // and that the getters fall back to NO, "" and 0.
    auto read = [](ZVMETextHistorySettings& s) {
        s.setIsAutosaveEnabled(true);
        s.setHistoryRoot("/tmp");
        s.setDocumentType(0);
        return std::string(s.isAutosaveEnabled() ? "YES " : "NO ") + "\"" + s.historyRoot() +
               "\" \"" + s.defaultHistoryRoot() + "\" " + std::to_string(s.documentType());
    };
    EXPECT_EQ(read(missing), "NO \"\" \"\" 0");
    root.reset();
    EXPECT_EQ(read(*object), "NO \"\" \"\" 0");
    // Asks the engine object itself, because the facade would report NO without a root in any
    // case. False here proves that the setter did not get through.
    OnDefDisp([&] { EXPECT_FALSE(engineSettings->GetIsAutosaveEnabled()); });
}

// ---- the call's accessors

TEST_F(TextFacadeTest, CallHandsOutNewCameraControlAndTextObjects) {
    // Only a reference; the fixture's endpoint keeps the object alive during the test.
    Endpoint& engine = *std::dynamic_pointer_cast<ZVMEEndpointImpl>(endpoint)->Impl();
    std::shared_ptr<EndpointCall> call = OnDefDisp([&] {
        return std::dynamic_pointer_cast<endpoint::Calls>(engine.GetCalls())
            ->CreateCall("text-facade-call", zor::sip::SIP_STANDARD);
    });
    ASSERT_NE(call, nullptr);
    auto object = ZVMECallImpl::CreateFromCall(call, Context());
    // Each request makes a new facade object, so the two pointers differ, yet both wrap the call's
    // one engine camera control.
    auto first = object->FECCManager();
    auto second = object->FECCManager();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isImplementedBy(call->GetFECCManager().get()));
    EXPECT_TRUE(second->isImplementedBy(call->GetFECCManager().get()));
    // Before media, the control is refused.
    EXPECT_EQ(Describe(first->sendCommandPTZFStart(0x80)), "error 0");

    // Text: only a desktop text manager is handed out, a new object each time.
    auto* desktop = dynamic_cast<endpoint::desktop_endpoint_call*>(call.get());
    ASSERT_NE(desktop, nullptr);
    // Declared outside the loop so that the object from the second pass is still held when the
    // root goes away.
    std::shared_ptr<ZVMETextManager> text;
    for (const bool withManager : {false, true}) {
        std::shared_ptr<endpoint::DesktopTextManager> engineText;
        OnDefDisp([&] {
            if (withManager) {
                engineText = std::make_shared<endpoint::DesktopTextManager>();
            }
            desktop->set_text_manager(engineText);
        });
        text = object->textManager();
        auto again = object->textManager();
        if (withManager) {
            ASSERT_NE(text, nullptr);
            EXPECT_NE(text, again);
            EXPECT_TRUE(text->isImplementedBy(engineText.get()));
            EXPECT_TRUE(again->isImplementedBy(engineText.get()));
        } else {
            EXPECT_EQ(text, nullptr);
        }
        again.reset();
        // Gives up the test's own reference on the dispatcher, as Stop does, and not on this
        // thread at the end of the scope.
        OnDefDisp([&] { engineText.reset(); });
    }

    root.reset();
    // The facade call and its engine call both still exist; without the root the accessors return
    // null and hand out no new objects.
    EXPECT_EQ(object->FECCManager(), nullptr);
    EXPECT_EQ(object->textManager(), nullptr);
    first.reset();
    second.reset();
    text.reset();
    object.reset();
    // The engine call goes last, after the facade objects made from it, and on the dispatcher.
    // TearDown then waits for the engine's threads to end.
    OnDefDisp([&] { call.reset(); });
}

}  // namespace
