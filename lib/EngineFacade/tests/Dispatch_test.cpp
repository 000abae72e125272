/*
 * Checks how blocks get from application threads to the engine's "DefDisp" thread and how engine
 * work gets back to the main queue. The tests cover where a block runs, what a thrown exception
 * turns into, and what happens once the engine is gone or its last owner goes on that very thread.
 * The fixture's context keeps the dispatcher available, so dropping it is how a test ends the
 * engine. Main-queue work runs only when a test pumps the queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "EngineFacade/Dispatch.h"
#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/ValidationErrorsBase.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "ZVME/ZVME.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/net/DefaultDispatcher.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using facade::DispatchBlockInDefaultDispatcher;
using facade::FacadeContext;

// Upper bound for waits that normally end at once; it only keeps a broken run from hanging.
constexpr std::chrono::seconds kLimit{10};

// The order of the members counts: the context takes the queue and a token of root, so both come
// before it and outlive it.
struct DispatchTest : ::testing::Test {
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    zor::base::SafetyFlag root;
    std::unique_ptr<FacadeContext> context =
        std::make_unique<FacadeContext>(queue, root.GetToken());
    zor::log::Category& log = zor::log::Category::GetInstance("EngineFacade");
};

// The nested call has to run inline: queued to the thread that is waiting for it, it would never
// finish.
TEST_F(DispatchTest, BlockRunsOnDefDispFromAnotherThreadAndInlineThere) {
    zor::net::IOChannelDispatcher* defDisp = context->Dispatcher();
    ASSERT_NE(defDisp, nullptr);
    ASSERT_FALSE(defDisp->IsOwnThread());
    std::thread::id outer;
    std::thread::id inner;
    bool innerRanInside = false;
    // Starts out non-null, so the later check for null proves that the nested call really returned
    // success.
    ZVMEErrorPtr innerError = std::make_shared<const ZVMEError>(0, nullptr, 0, "");
    ZVMEErrorPtr error = DispatchBlockInDefaultDispatcher(
        [&] {
            outer = std::this_thread::get_id();
            bool ran = false;
            innerError = DispatchBlockInDefaultDispatcher(
                [&] {
                    inner = std::this_thread::get_id();
                    ran = true;
                },
                "-[ZVMEEndpointImpl calls]", log);
            innerRanInside = ran;  // ran before the inner call returned
        },
        "-[ZVMEMediaEngineImpl endpoint]", log);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(innerError, nullptr);
    EXPECT_TRUE(innerRanInside);
    EXPECT_NE(outer, std::this_thread::get_id());
    EXPECT_EQ(inner, outer);
}

// Each row throws one kind of exception and names the error expected for it. Code -1 goes with a
// parameter error alone, and engineCode carries the number given to the engine's exception, 80001
// here.
TEST_F(DispatchTest, ExceptionsBecomeTheFacadeErrors) {
    facade::ValidationErrorsBase errors("07A6F7E9-3463-4BBC-95D6-15FC09ED45CA", "ZVMEEndpoint");
    const struct {
        const char* name;
        std::function<void()> block;
        std::int64_t code;
        std::int64_t engineCode;
        const char* description;
    } rows[] = {
        {"returns", [] {}, 0, 0, nullptr},
        {"parameter",
         [] {
             throw zor::base::InvalidStringParameterException(
                 zor::base::InvalidParameterException::InvalidSyntax, 1, "applicationProfile",
                 "a/b", nullptr, 255, 1);
         },
         -1, 0, "initialize: parameter 1 \"applicationProfile\": Invalid syntax"},
        {"engine", [] { throw zor::base::InvalidOperationException("not now", 80001); }, 0,
         80001, "not now"},
        {"standard", [] { throw std::runtime_error("broken"); }, 0, 0, "broken"},
        {"other", [] { throw 5; }, 0, 0, "unknown exception"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZVMEErrorPtr error = DispatchBlockInDefaultDispatcher(row.block, "initialize:", log, &errors);
        // A row without a description expects success, so there is no error to look into.
        if (!row.description) {
            EXPECT_EQ(error, nullptr);
            continue;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), "ZVMEErrorDomain");
        EXPECT_EQ(error->code(), row.code);
        EXPECT_EQ(error->engineCode(), row.engineCode);
        EXPECT_EQ(error->description(), row.description);
        // Only the parameter error carries a collection of validation entries.
        if (row.code != -1) {
            EXPECT_EQ(error->validationErrors(), nullptr);
            continue;
        }
        const auto& collection = *error->validationErrors();
        // The interface name comes from the collector passed in, the method name from the call's
        // own name argument.
        EXPECT_EQ(collection.interfaceName(), "ZVMEEndpoint");
        EXPECT_EQ(collection.methodName(), "initialize:");
        ASSERT_EQ(collection.count(), 1u);
        // The cast gives null for an entry of another type, so it also proves that the string
        // variant was kept.
        auto entry = std::dynamic_pointer_cast<ZVMEStringValidationError>(
            collection.objectAtIndex(0, nullptr));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->parameterIndex(), 1);
        EXPECT_EQ(entry->parameterName(), "applicationProfile");
        EXPECT_EQ(entry->errorCode(), KDVE_InvalidSyntax);
        EXPECT_EQ(entry->value(), "a/b");
        // In "a/b", offset 1 is the slash.
        EXPECT_EQ(entry->offset(), 1);
    }
    EXPECT_EQ(errors.ErrorCount(), 0u);  // the object's own collector is not touched
}

TEST_F(DispatchTest, WithoutTheEngineTheBlockDoesNotRunAndAnswersEngineTerminated) {
    // Dropping the only context takes the dispatcher away, which the next line makes sure of
    // before the call is tried.
    context.reset();
    ASSERT_EQ(MediaEngine::DefaultDispatcher::Get(), nullptr);
    bool ran = false;
    ZVMEErrorPtr error =
        DispatchBlockInDefaultDispatcher([&] { ran = true; }, "-[ZVMEEndpointImpl calls]", log);
    EXPECT_FALSE(ran);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 0);
    EXPECT_EQ(error->description(), "engine terminated");
}

TEST_F(DispatchTest, ContextReleasedOnDefDispLetsTheDispatcherGo) {
    // The fixture gives up its ownership, so the block's captured pointer can become the last one.
    auto shared = std::shared_ptr<FacadeContext>(context.release());
    // Watches without owning, to show that the context was destroyed inside the block.
    std::weak_ptr<FacadeContext> watch = shared;
    // The last owner goes on "DefDisp" inside a block.
    ZVMEErrorPtr error = DispatchBlockInDefaultDispatcher(
        [owner = std::move(shared)]() mutable { owner.reset(); }, "dealloc", log);
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(watch.expired());
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    // The block returns before the dispatcher has to be gone, as its thread is still running that
    // block; hence the polling, for up to 10 s.
    while (MediaEngine::DefaultDispatcher::GetRefCount() != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(MediaEngine::DefaultDispatcher::GetRefCount(), 0);
}

// Tells when the statics made before it are being destroyed at exit.
std::atomic<bool> g_staticsGoing{false};
// Statics are destroyed in reverse order of construction, so this destructor runs before those of
// statics made earlier.
struct StaticsWitness {
    ~StaticsWitness() { g_staticsGoing = true; }
};

TEST(DispatchDeathTest, ExitWaitsForAContextReleasedOnDefDisp) {
    // This style starts the test program anew for the child, instead of going on in a fork of a
    // process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static StaticsWitness witness;
            auto queue = std::make_shared<ZVMEMainQueue>();
            zor::base::SafetyFlag root;
            auto context = std::make_shared<FacadeContext>(queue, root.GetToken());
            zor::net::IOChannelDispatcher* defDisp = context->Dispatcher();
            // The last context goes on "DefDisp", with slow work queued behind.
            std::promise<void> queued;
            defDisp->Post([done = queued.get_future()]() mutable { done.wait(); });
            defDisp->Post([owner = std::move(context)]() mutable { owner.reset(); });
            defDisp->Post([] {
                // The first block holds the thread until all three are queued, so this one runs
                // behind the release. The 100 ms let the main thread get into exit meanwhile; if
                // exit did not wait, the expected line would not be written in time.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::fputs(
                    g_staticsGoing ? "ran as statics went\n" : "ran before the statics went\n",
                    stderr);
            });
            queued.set_value();
            while (zor::net::DefaultDispatcher::Get() != nullptr) {
                // Leaves the loop once the release has taken the dispatcher out of reach, so exit
                // begins with the slow block still outstanding.
                std::this_thread::yield();
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "ran before the statics went");
}

TEST_F(DispatchTest, MainWorkRunsOnlyWhileTheRootLives) {
    int ran = 0;
    context->PostToMain([&] { ++ran; });
    EXPECT_EQ(queue->RunPending(), 1u);
    EXPECT_EQ(ran, 1);
    context->PostToMain([&] { ++ran; });
    root.SetNotAlive();
    // The item is still taken from the queue and counted, but its work is skipped because the root
    // is marked as gone; ran stays 1.
    EXPECT_EQ(queue->RunPending(), 1u);
    EXPECT_EQ(ran, 1);
}

// Eight threads make 200 calls each, so the counter has to end at 1600. It is a plain int, so lost
// updates would show if blocks ever overlapped.
TEST_F(DispatchTest, ManyApplicationThreadsAreSerializedOnDefDispAndDeliveredInOrder) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    int engineCounter = 0;  // touched on "DefDisp" only
    std::vector<std::vector<int>> delivered(kThreads);  // touched on the main queue only
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                int seen = 0;
                ZVMEErrorPtr error = DispatchBlockInDefaultDispatcher(
                    [&] {
                        // Writing to the caller's local is fine because the call returns only
                        // after the block has run.
                        seen = ++engineCounter;
                        // An engine event raised on "DefDisp" for this thread.
                        context->PostToMain([&delivered, t, i] { delivered[t].push_back(i); });
                    },
                    "-[ZVMEEndpointImpl calls]", log);
                EXPECT_EQ(error, nullptr);
                EXPECT_GT(seen, 0);
            }
            finished.fetch_add(1);
        });
    }
    const bool done = queue->RunUntil(
        [&] {
            // Finished threads are not enough, since their last items may still wait in the main
            // queue; the lists are checked for 200 entries each as well.
            if (finished.load() != kThreads) {
                return false;
            }
            for (const auto& list : delivered) {
                if (list.size() != kCalls) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kLimit * 3));
    // Joined before the result is asserted: a failed assertion returns at once, and destroying a
    // thread that is still joinable ends the program.
    for (auto& thread : threads) {
        thread.join();
    }
    queue->RunPending();
    ASSERT_TRUE(done);
    int total = 0;
    // Read on "DefDisp", where the counter is written.
    context->Dispatcher()->SyncCall([&] { total = engineCounter; });
    EXPECT_EQ(total, kThreads * kCalls);
    for (const auto& list : delivered) {
        ASSERT_EQ(list.size(), static_cast<std::size_t>(kCalls));
        for (int i = 0; i < kCalls; ++i) {
            // Order is promised per calling thread only; how the eight threads interleave is left
            // open.
            EXPECT_EQ(list[i], i);
        }
    }
}

}  // namespace
