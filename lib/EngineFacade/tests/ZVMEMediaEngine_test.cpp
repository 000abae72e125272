/*
 * Exercises the life of a media engine root: making it on a main queue, starting it on a named
 * profile, ending it and starting it again, with the error that a refusal gives. The fixture holds
 * the queue and a fresh root for each test, and its teardown releases the root, drains the queue
 * and waits until the engine's thread has gone, so that tests do not overlap. The later tests
 * release the root while facade objects still hold engine references, and check what those objects
 * answer and on which thread the engine object dies.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMEMediaEngineImpl.h"
#include "FacadeTestEngine.h"
#include "GaugeFacade.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/webapi/http_client.h"

namespace {

using gauge::Gauge;
using gauge::ZVMEGaugeImpl;

constexpr std::chrono::seconds kLimit{20};

using facade::test::g_home;

bool WaitForNoEngineThread() {
    return facade::test::WaitForNoEngineThread(kLimit);
}

struct MediaEngineRootTest : ::testing::Test {
    // A test may have released or moved the root already; resetting an empty pointer does nothing.
    // The queue is drained only after the release, so that work posted by the engine's end is run
    // as well.
    void TearDown() override {
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(WaitForNoEngineThread());
    }
    std::shared_ptr<ZVMEMediaEngineImpl> Impl() const {
        return std::dynamic_pointer_cast<ZVMEMediaEngineImpl>(root);
    }

    // Declared before root, whose initialiser uses it: members are built in this order and
    // destroyed in reverse.
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
};

TEST_F(MediaEngineRootTest, ProfileNamesAndTheCodesOfAStart) {
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->applicationProfile(), "");
    EXPECT_EQ(root->terminate(), nullptr);  // never started
    const struct {
        std::optional<std::string> profile;
        std::int32_t code;
        const char* description;  // names the parameter and the cause
    } refused[] = {
        {std::nullopt, KDVE_EmptyString,
         "initialize: parameter 1 \"applicationProfile\": Empty string"},
        {"", KDVE_EmptyString, "initialize: parameter 1 \"applicationProfile\": Empty string"},
        {"Orvo.Test", KDVE_InvalidSyntax,
         "initialize: parameter 1 \"applicationProfile\": Invalid syntax"},
        {"a?b:c", KDVE_InvalidCharacter,
         "initialize: parameter 1 \"applicationProfile\": Invalid character"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.profile.value_or("(none)"));
        // No profile and an empty one give the same entry, and its value reads as empty text for
        // both. A refused start leaves the root unstarted, so one row does not affect the next.
        ZVMEErrorPtr error = root->initialize(row.profile);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(error->description(), row.description);
        const auto& entries = error->validationErrors();
        ASSERT_NE(entries, nullptr);
        EXPECT_EQ(entries->interfaceName(), "ZVMEMediaEngine");
        EXPECT_EQ(entries->interfaceID(), "8DCCE080-E942-4B82-8FF0-6C7DAE8E7EC4");
        EXPECT_EQ(entries->methodName(), "initialize:");
        ASSERT_EQ(entries->count(), 1u);
        auto entry = std::dynamic_pointer_cast<ZVMEStringValidationError>(
            entries->objectAtIndex(0, nullptr));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->parameterIndex(), 1);
        EXPECT_EQ(entry->parameterName(), "applicationProfile");
        EXPECT_EQ(entry->errorCode(), row.code);
        EXPECT_EQ(entry->value(), row.profile.value_or(""));
    }
    EXPECT_EQ(root->applicationProfile(), "");

    EXPECT_EQ(root->initialize("FacadeLife"), nullptr);
    EXPECT_EQ(root->applicationProfile(), g_home.home.Path("data/FacadeLife/settings.conf"));
    // A second start with no end between is refused by the engine and not by the parameter check,
    // so the error carries an engine code and no validation entries.
    ZVMEErrorPtr again = root->initialize("FacadeLife");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->code(), 80000);
    EXPECT_EQ(again->engineCode(), 80000);
    EXPECT_EQ(again->description(),
              "Media Engine initialization failed: the engine is already initialized");
    EXPECT_EQ(again->validationErrors(), nullptr);
    EXPECT_EQ(root->terminate(), nullptr);
    EXPECT_EQ(root->terminate(), nullptr);
    // The path stays after the end, and a new start works.
    EXPECT_EQ(root->applicationProfile(), g_home.home.Path("data/FacadeLife/settings.conf"));
    EXPECT_EQ(root->initialize("FacadeLife"), nullptr);
    EXPECT_EQ(root->terminate(), nullptr);
}

TEST_F(MediaEngineRootTest, AProfileHeldByAnotherRootIsRefusedWithTheLockCode) {
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("Shared"), nullptr);
    std::shared_ptr<ZVMEMediaEngine> second = newZVMEMediaEngine(queue);
    ASSERT_NE(second, nullptr);
    // The process named in the error is this one: the lock also holds between two roots of the
    // same process.
    ZVMEErrorPtr error = second->initialize("Shared");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 80001);
    EXPECT_EQ(error->engineCode(), 80001);
    EXPECT_NE(error->description().find("is in use by process " + std::to_string(::getpid())),
              std::string::npos)
        << error->description();
    EXPECT_EQ(root->terminate(), nullptr);  // lets the profile go
    EXPECT_EQ(second->initialize("Shared"), nullptr);
    second.reset();  // terminates on the way
    EXPECT_EQ(root->initialize("Shared"), nullptr);
}

// The application's extra CA file reaches the engine's HTTPS client, before
// initialize as after it; none clears it.
TEST_F(MediaEngineRootTest, TheExtraCaFileReachesTheHttpsClient) {
    ASSERT_NE(root, nullptr);
    // The CA file belongs to the process, not to the root, so it must be cleared for later tests.
    // A destructor does it because a failing ASSERT returns from the test at once.
    struct Reset {
        ~Reset() { zor::webapi::http_client::set_extra_ca_file(""); }
    } reset;
    root->setExtraCAFile("/etc/orvo/extra-ca.pem");
    EXPECT_EQ(zor::webapi::http_client::get_extra_ca_file(), "/etc/orvo/extra-ca.pem");
    EXPECT_EQ(root->extraCAFile(), "/etc/orvo/extra-ca.pem");
    ASSERT_EQ(root->initialize("ExtraCa"), nullptr);
    root->setExtraCAFile(std::nullopt);
    EXPECT_EQ(zor::webapi::http_client::get_extra_ca_file(), "");
    EXPECT_EQ(root->extraCAFile(), "");
    root->setExtraCAFile("/tmp/second.pem");
    EXPECT_EQ(zor::webapi::http_client::get_extra_ca_file(), "/tmp/second.pem");
    EXPECT_EQ(root->terminate(), nullptr);
}

TEST_F(MediaEngineRootTest, VersionTextsAndTheMainExecutorReachTheEngine) {
    ASSERT_NE(root, nullptr);
    const std::string version = root->version();
    EXPECT_FALSE(version.empty());
    const std::string agent = root->appUserAgent();
    // With position 0, rfind can match only at the start, so this is a prefix test. The next line
    // asks for at least one character after the slash.
    EXPECT_EQ(agent.rfind(version + "/", 0), 0u) << agent;
    EXPECT_GT(agent.size(), version.size() + 1);
    EXPECT_FALSE(root->buildDate().empty());
    EXPECT_EQ(Impl()->Impl()->GetUiExecutor(), queue);
    EXPECT_TRUE(root->isImplementedBy(Impl()->Impl().get()));
    EXPECT_EQ(root->description().rfind("Class: ZVMEMediaEngineImpl, Superclass: ZVMEObject, "
                                        "Implementor: name=MediaEngine, ptr=",
                                        0),
              0u);
}

TEST(MediaEngineRootMakeTest, NoRootWithoutAMainExecutor) {
    zor::log::test::RootCapture capture("facade-root");
    EXPECT_EQ(newZVMEMediaEngine(nullptr), nullptr);
    bool logged = false;
    for (const std::string& message : capture.Messages()) {
        logged = logged || message.find("newZVMEMediaEngine: no main executor") == 0;
    }
    EXPECT_TRUE(logged);
    // The refused call must leave no dispatcher reference behind.
    EXPECT_EQ(MediaEngine::DefaultDispatcher::GetRefCount(), 0);
}

// Objects outlive their root: they answer their gone values without a
// dispatch, and their engine references still go on "DefDisp", which lives
// until the last of them.
TEST_F(MediaEngineRootTest, ObjectsAfterTheRootAnswerGoneValuesAndReleaseOnDefDisp) {
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("Outliving"), nullptr);
    std::atomic<std::thread::id> destroyedOn{};
    auto gauge = std::make_shared<Gauge>();
    gauge->destroyedOn = &destroyedOn;
    // Kept for reading the call count later. It stays valid while object holds the gauge, which is
    // past the end of the root.
    Gauge* engine = gauge.get();
    auto object = std::make_shared<ZVMEGaugeImpl>(std::move(gauge), Impl()->Context());
    EXPECT_EQ(object->level(), 7);
    std::thread::id defDisp;
    // Notes the dispatcher's thread while the root still lives, to compare with the thread that
    // destroys the gauge at the end.
    MediaEngine::DefaultDispatcher::Get()->SyncCall([&] { defDisp = std::this_thread::get_id(); });

    root.reset();  // terminates and destroys the engine here
    EXPECT_GT(MediaEngine::DefaultDispatcher::GetRefCount(), 0);
    EXPECT_EQ(object->level(), 0);
    EXPECT_EQ(object->label(), "");
    ZVMEErrorPtr error = object->reset();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 0);
    EXPECT_EQ(error->description(), "engine terminated");
    int calls = 0;
    // The count is read on the dispatcher, in turn with its other work. SyncCall returns after the
    // lambda has run, so calls is set when the next line reads it.
    MediaEngine::DefaultDispatcher::Get()->SyncCall([&] { calls = engine->calls; });
    EXPECT_EQ(calls, 1);  // the first getter alone

    // The last object's release ends "DefDisp" before it returns.
    object.reset();
    EXPECT_EQ(destroyedOn.load(), defDisp);
    EXPECT_EQ(MediaEngine::DefaultDispatcher::GetRefCount(), 0);
}

TEST_F(MediaEngineRootTest, ARootReleasedOnDefDispIsDestroyedOnAnotherThread) {
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("OnDefDisp"), nullptr);
    zor::net::IOChannelDispatcher* defDisp = MediaEngine::DefaultDispatcher::Get();
    ASSERT_NE(defDisp, nullptr);
    // The root's reference moves into the lambda and is dropped on the dispatcher's own thread,
    // which cannot join itself. The fixture's root is left empty, so the test waits for the thread
    // here before it makes a new root.
    defDisp->SyncCall([owner = std::move(root)]() mutable { owner.reset(); });
    EXPECT_TRUE(WaitForNoEngineThread());
    // The profile is free again for a new root.
    std::shared_ptr<ZVMEMediaEngine> next = newZVMEMediaEngine(queue);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->initialize("OnDefDisp"), nullptr);
}

// Application threads keep calling an object while the root goes: each
// answer is the live or the gone one, and after the release only gone ones.
TEST_F(MediaEngineRootTest, TheRootGoesWhileThreadsCallItsObjects) {
    ASSERT_NE(root, nullptr);
    auto gauge = std::make_shared<Gauge>();
    auto object = std::make_shared<ZVMEGaugeImpl>(gauge, Impl()->Context());
    // Leaves the facade object to hold the gauge, so that the engine object goes when the facade
    // object does.
    gauge.reset();
    constexpr int kThreads = 8;
    std::atomic<bool> released{false};
    std::atomic<int> wrong{0};
    std::atomic<int> calling{0};
    std::vector<std::thread> threads;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            bool first = true;
            // Calls before and after the release, twenty after.
            for (int after = 0; after < 20 && std::chrono::steady_clock::now() < deadline;) {
                // Read before the calls: a round counts as gone only if the release had finished
                // before the round began. Until then the level may be 7 or 0, since the root can
                // go at any moment; from then on only 0 together with an error passes.
                const bool gone = released.load();
                const int level = object->level();
                ZVMEErrorPtr error = object->setVolume(50);
                if ((level != 7 && level != 0) || (gone && (level != 0 || !error))) {
                    wrong.fetch_add(1);
                }
                after += gone ? 1 : 0;
                if (first) {
                    calling.fetch_add(1);
                    first = false;
                }
            }
        });
    }
    // The release waits until all eight threads have finished a round, so that it falls among
    // running calls. The shared deadline bounds this wait and the threads' loops.
    while (calling.load() != kThreads && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The flag is set only once the reset has returned. Set earlier, it would make a thread count
    // a live answer as wrong.
    root.reset();
    released.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // Released before the teardown waits for the engine's thread, because an object's engine
    // reference keeps the dispatcher alive after the root.
    object.reset();
}

}  // namespace
