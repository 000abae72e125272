#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeEvents.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "ZVME/ZVME.h"
#include "zor/base/EventSource.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

// An engine handler interface and the application's protocol for it.
struct PingHandler : events::EventsHandler {
    virtual void OnPing(int) {}
    virtual void OnPong(int) {}
};

struct PingEvents {
    virtual ~PingEvents() = default;
    virtual void OnPing(int) {}
    virtual void OnPong(int) {}
};

class FacadePingEventHandler
    : public facadeevents::FacadeEventsHandler<PingHandler, PingEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;

    void OnPing(int n) override {
        DispatchBlockInMainThreadAsync([n](PingEvents& handler) { handler.OnPing(n); });
    }
    // OnPong is not passed on.
};

struct Recorder : PingEvents {
    explicit Recorder(std::thread::id* destroyedOn = nullptr) : destroyedOn(destroyedOn) {}
    ~Recorder() override {
        if (destroyedOn) {
            *destroyedOn = std::this_thread::get_id();
        }
    }
    void OnPing(int n) override {
        pings.push_back(n);
        threads.push_back(std::this_thread::get_id());
        if (heard) {
            heard->push_back(n);
        }
    }
    std::vector<int> pings;
    std::vector<std::thread::id> threads;
    std::thread::id* destroyedOn;
    std::vector<int>* heard = nullptr;  // outlives the recorder
};

struct FacadeEventsTest : ::testing::Test {
    void SetUp() override {
        defDisp = context->Dispatcher();
        ASSERT_NE(defDisp, nullptr);
        defDisp->SyncCall([this] { source = std::make_unique<events::EventSource<PingHandler*>>(); });
    }
    void TearDown() override {
        defDisp->SyncCall([this] { source.reset(); });
        queue->RunPending();  // the bridges go on the main queue
    }

    // Registers a bridge for `handler` on "DefDisp"; answers it.
    FacadePingEventHandler* Add(std::shared_ptr<PingEvents> handler) {
        FacadePingEventHandler* bridge = nullptr;
        defDisp->SyncCall([&] {
            bridge = new FacadePingEventHandler(std::move(handler), context);
            source->AddHandler(bridge);
        });
        return bridge;
    }
    void Raise(std::vector<int> values) {
        defDisp->SyncCall([&] {
            for (int n : values) {
                source->RaiseEvent([n](PingHandler* h) { h->OnPing(n); });
                source->RaiseEvent([n](PingHandler* h) { h->OnPong(n); });
            }
        });
    }

    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    zor::base::SafetyFlag root;
    std::shared_ptr<const facade::FacadeContext> context =
        std::make_shared<const facade::FacadeContext>(queue, root.GetToken());
    zor::net::IOChannelDispatcher* defDisp = nullptr;
    std::unique_ptr<events::EventSource<PingHandler*>> source;  // on "DefDisp"
};

TEST_F(FacadeEventsTest, EventsArriveOnTheMainQueueInRaiseOrder) {
    auto recorder = std::make_shared<Recorder>();
    Add(recorder);
    Raise({1, 2, 3});
    EXPECT_TRUE(recorder->pings.empty());  // nothing runs before the owner runs the queue
    queue->RunPending();
    EXPECT_EQ(recorder->pings, (std::vector<int>{1, 2, 3}));
    for (auto id : recorder->threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST_F(FacadeEventsTest, AddedTwiceIsDeliveredTwiceAndOneRemovalLeavesOne) {
    auto recorder = std::make_shared<Recorder>();
    FacadePingEventHandler* first = Add(recorder);
    Add(recorder);
    Raise({7});
    queue->RunPending();
    EXPECT_EQ(recorder->pings, (std::vector<int>{7, 7}));
    EXPECT_TRUE(first->IsTargetOf(recorder.get()));
    defDisp->SyncCall([&] { source->RemoveHandler(first); });
    Raise({8});
    queue->RunPending();
    EXPECT_EQ(recorder->pings, (std::vector<int>{7, 7, 8}));
}

// Queued before the removal: delivered while the application keeps its
// handler, dropped once it let it go; the handler goes on the main thread.
TEST_F(FacadeEventsTest, ARemovedHandlerGetsWhatWasQueuedOnlyWhileTheApplicationKeepsIt) {
    auto kept = std::make_shared<Recorder>();
    std::thread::id destroyedOn;
    auto released = std::make_shared<Recorder>(&destroyedOn);
    std::weak_ptr<Recorder> watch = released;
    std::vector<int> heard;
    released->heard = &heard;
    FacadePingEventHandler* keptBridge = Add(kept);
    FacadePingEventHandler* releasedBridge = Add(released);
    Raise({1});
    defDisp->SyncCall([&] {
        source->RemoveHandler(keptBridge);
        source->RemoveHandler(releasedBridge);
    });
    released.reset();
    // The bridge let go of it on "DefDisp"; the last reference waits on the
    // main queue behind the delivery.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(queue->PendingCount(), 4u);  // two deliveries, two deletions
    EXPECT_EQ(queue->RunPending(), 4u);
    EXPECT_EQ(kept->pings, (std::vector<int>{1}));
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
}

TEST_F(FacadeEventsTest, AHandlerGoneBeforeDeliveryGetsNothing) {
    // A delivery whose handler went while it was queued is dropped.
    auto recorder = std::make_shared<Recorder>();
    std::weak_ptr<Recorder> watch = recorder;
    facadeevents::FacadeTarget<PingEvents> target(recorder, context);
    bool ran = false;
    target.PerformBlockInMainThreadAsync([&](PingEvents&) { ran = true; });
    target.Take().reset();
    recorder.reset();
    ASSERT_TRUE(watch.expired());
    EXPECT_EQ(queue->RunPending(), 1u);
    EXPECT_FALSE(ran);
}

TEST_F(FacadeEventsTest, DeliveriesStopWithTheRoot) {
    auto recorder = std::make_shared<Recorder>();
    Add(recorder);
    Raise({1});
    root.SetNotAlive();
    queue->RunPending();
    EXPECT_TRUE(recorder->pings.empty());
}

// An application that lets its main queue go without running it again
// (a program ending) must not keep the engine thread: the work left in the
// queue holds bridges and facade objects, which hold the context.
TEST(FacadeEventsLifetimeTest, AMainQueueGivenUpUnrunLetsTheEngineThreadGo) {
    const int before = MediaEngine::DefaultDispatcher::GetRefCount();
    {
        auto queue = std::make_shared<ZVMEMainQueue>();
        zor::base::SafetyFlag root;
        auto context = std::make_shared<const facade::FacadeContext>(queue, root.GetToken());
        zor::net::IOChannelDispatcher* defDisp = context->Dispatcher();
        ASSERT_NE(defDisp, nullptr);
        defDisp->SyncCall([&] {
            events::EventSource<PingHandler*> source;
            source.AddHandler(new FacadePingEventHandler(std::make_shared<Recorder>(), context));
            source.RaiseEvent([](PingHandler* h) { h->OnPing(1); });
        });  // the source released its bridge: its deletion waits on the queue
        context.reset();
        ASSERT_GT(queue->PendingCount(), 0u);
        ASSERT_GT(MediaEngine::DefaultDispatcher::GetRefCount(), before);
    }
    EXPECT_EQ(MediaEngine::DefaultDispatcher::GetRefCount(), before);
}

}  // namespace
