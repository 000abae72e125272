#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineFacade/FacadeContext.h"
#include "FacadeTestSupport.h"
#include "GaugeFacade.h"
#include "ZVME/ZVME.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using gauge::Gauge;
using gauge::ZVMEGaugeEvents;
using gauge::ZVMEGaugeImpl;

constexpr std::chrono::seconds kLimit{20};

// Implements OnPing only: OnPong keeps the protocol's empty body.
struct Pings : ZVMEGaugeEvents {
    explicit Pings(std::atomic<std::thread::id>* destroyedOn = nullptr)
        : destroyedOn(destroyedOn) {}
    ~Pings() override {
        if (destroyedOn) {
            destroyedOn->store(std::this_thread::get_id());
        }
    }
    void OnPing(int n) override {
        std::lock_guard lock(mutex);
        pings.push_back(n);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<int> Received() const {
        std::lock_guard lock(mutex);
        return pings;
    }

    mutable std::mutex mutex;
    std::vector<int> pings;
    std::vector<std::thread::id> threads;
    std::atomic<std::thread::id>* destroyedOn;
};

struct FacadeEventHandlersTest : ::testing::Test {
    void TearDown() override {
        gauge.reset();
        object.reset();
        Dispatcher()->SyncCall([] {});  // the engine object goes there
        queue->RunPending();            // and its bridges on the main queue
    }

    zor::net::IOChannelDispatcher* Dispatcher() const { return context->Dispatcher(); }
    // The engine raises on "DefDisp": a ping and a pong per value.
    void Raise(std::vector<int> values) {
        Dispatcher()->SyncCall([&] {
            for (int n : values) {
                gauge->source.RaiseEvent([n](gauge::PingHandler* h) { h->OnPing(n); });
                gauge->source.RaiseEvent([n](gauge::PingHandler* h) { h->OnPong(n); });
            }
        });
    }
    std::size_t Bridges() const {
        std::size_t count = 0;
        Dispatcher()->SyncCall([&] { count = gauge->source.HandlerCount(); });
        return count;
    }

    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    zor::base::SafetyFlag root;
    std::shared_ptr<const facade::FacadeContext> context =
        std::make_shared<const facade::FacadeContext>(queue, root.GetToken());
    std::shared_ptr<Gauge> gauge = std::make_shared<Gauge>();
    std::shared_ptr<ZVMEGaugeImpl> object = std::make_shared<ZVMEGaugeImpl>(gauge, context);
};

TEST_F(FacadeEventHandlersTest, DeliveriesRunOnTheMainExecutorInRaiseOrder) {
    auto pings = std::make_shared<Pings>();
    object->addEventHandler(pings);
    object->addEventHandler(nullptr);  // ignored
    EXPECT_EQ(Bridges(), 1u);
    Raise({1, 2, 3});
    EXPECT_TRUE(pings->Received().empty());  // nothing before the owner runs the queue
    // Six deliveries: the pongs reach the protocol's empty body.
    EXPECT_EQ(queue->RunPending(), 6u);
    EXPECT_EQ(pings->Received(), (std::vector<int>{1, 2, 3}));
    for (auto id : pings->threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST_F(FacadeEventHandlersTest, AddedTwiceIsDeliveredTwiceAndOneRemovalRemovesOne) {
    auto pings = std::make_shared<Pings>();
    auto other = std::make_shared<Pings>();
    object->addEventHandler(pings);
    object->addEventHandler(pings);
    object->addEventHandler(other);
    Raise({7});
    queue->RunPending();
    EXPECT_EQ(pings->Received(), (std::vector<int>{7, 7}));

    object->removeEventHandler(pings);
    EXPECT_EQ(Bridges(), 2u);
    object->removeEventHandler(std::make_shared<Pings>());  // never added: nothing
    object->removeEventHandler(nullptr);
    EXPECT_EQ(Bridges(), 2u);
    Raise({8});
    queue->RunPending();
    EXPECT_EQ(pings->Received(), (std::vector<int>{7, 7, 8}));
    EXPECT_EQ(other->Received(), (std::vector<int>{7, 8}));

    object->removeEventHandler(pings);
    object->removeEventHandler(pings);  // none left: nothing
    EXPECT_EQ(Bridges(), 1u);
    Raise({9});
    queue->RunPending();
    EXPECT_EQ(pings->Received(), (std::vector<int>{7, 7, 8}));
    EXPECT_EQ(other->Received(), (std::vector<int>{7, 8, 9}));
}

// Removed, then let go by the application: what was queued before is
// dropped, and the handler's last reference goes on the main executor.
TEST_F(FacadeEventHandlersTest,
       ARemovedAndReleasedHandlerGetsNothingQueuedAndGoesOnTheMainExecutor) {
    std::atomic<std::thread::id> destroyedOn{};
    auto pings = std::make_shared<Pings>(&destroyedOn);
    std::weak_ptr<Pings> watch = pings;
    Pings* seen = pings.get();
    object->addEventHandler(pings);
    Raise({1});
    object->removeEventHandler(pings);
    pings.reset();
    ASSERT_FALSE(watch.expired());
    std::vector<int> received;
    // One ping dropped, then the bridge and the handler's last reference.
    queue->RunUntil(
        [&] {
            if (!watch.expired()) {
                received = seen->Received();
            }
            return watch.expired();
        },
        kLimit);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(destroyedOn.load(), std::this_thread::get_id());
}

// The engine object goes with its event source: the bridges go too, on the
// main executor.
TEST_F(FacadeEventHandlersTest, TheSourceGoingReleasesItsBridgesOnTheMainExecutor) {
    std::atomic<std::thread::id> destroyedOn{};
    auto pings = std::make_shared<Pings>(&destroyedOn);
    std::weak_ptr<Pings> watch = pings;
    object->addEventHandler(pings);
    pings.reset();
    gauge.reset();
    object.reset();
    Dispatcher()->SyncCall([] {});
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(destroyedOn.load(), std::thread::id());
    queue->RunPending();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(destroyedOn.load(), std::this_thread::get_id());
}

TEST_F(FacadeEventHandlersTest, OnceTheRootIsGoneNothingIsRegisteredOrDelivered) {
    auto pings = std::make_shared<Pings>();
    object->addEventHandler(pings);
    Raise({1});
    root.SetNotAlive();
    object->addEventHandler(std::make_shared<Pings>());
    object->removeEventHandler(pings);
    EXPECT_EQ(Bridges(), 1u);
    Raise({2});
    queue->RunPending();
    EXPECT_TRUE(pings->Received().empty());
}

// A handler calling back into the facade while it is delivered: the main
// thread waits on "DefDisp", which never waits on the main thread.
struct CallingBack : ZVMEGaugeEvents {
    explicit CallingBack(std::shared_ptr<ZVMEGaugeImpl> object) : object(std::move(object)) {}
    void OnPing(int) override { levels.push_back(object->level()); }
    std::shared_ptr<ZVMEGaugeImpl> object;
    std::vector<int> levels;
};

TEST_F(FacadeEventHandlersTest, ApplicationThreadsAddRemoveAndCallWhileEventsFlow) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    auto callingBack = std::make_shared<CallingBack>(object);
    object->addEventHandler(callingBack);
    std::atomic<bool> stop{false};
    // The engine raises all along.
    std::thread engine([&] {
        int n = 0;
        while (!stop.load()) {
            Raise({n++});
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::atomic<int> finished{0};
    std::vector<std::shared_ptr<Pings>> handlers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        handlers[t] = std::make_shared<Pings>();
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // A handler of its own, and one every thread shares.
                object->addEventHandler(handlers[t]);
                EXPECT_EQ(object->level(), 7);
                EXPECT_EQ(object->setVolume(i % 2 ? 101 : 50) == nullptr, i % 2 == 0);
                object->removeEventHandler(handlers[t]);
                auto passing = std::make_shared<Pings>();
                object->addEventHandler(passing);
                object->removeEventHandler(passing);
            }
            finished.fetch_add(1);
        });
    }
    const bool done = facade::test::RunUntilFinished(*queue, finished, kThreads, threads, kLimit);
    stop.store(true);
    engine.join();
    queue->RunPending();
    EXPECT_TRUE(done);
    EXPECT_EQ(Bridges(), 1u);  // the calling-back handler alone is left
    EXPECT_FALSE(callingBack->levels.empty());
    for (int level : callingBack->levels) {
        EXPECT_EQ(level, 7);
    }
    for (const auto& handler : handlers) {
        // In raise order, whatever the gaps of its registrations.
        const std::vector<int> got = handler->Received();
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    }
    object->removeEventHandler(callingBack);
    callingBack->object.reset();
}

// A source shared by several interfaces: removal finds the bridge of the
// handler among handlers of other interfaces and bridges of other handlers.
TEST_F(FacadeEventHandlersTest, RemovalOnASharedSourceTakesThatHandlersBridgeOnly) {
    struct OtherHandler : events::EventsHandler {};
    auto pings = std::make_shared<Pings>();
    auto other = std::make_shared<Pings>();
    OtherHandler unrelated;
    std::size_t before = 0;
    std::size_t after = 0;
    std::vector<int> delivered;
    Dispatcher()->SyncCall([&] {
        events::GenericEventsSource generic;
        events::GenericEventsSource::EventsHandlerAdapter<gauge::PingHandler*> adapter(generic);
        generic.AddHandler(&unrelated);
        facadeevents::AddFacadeEventHandler<gauge::FacadeGaugeEventHandler>(adapter, other,
                                                                            context);
        facadeevents::AddFacadeEventHandler<gauge::FacadeGaugeEventHandler>(adapter, pings,
                                                                            context);
        before = generic.HandlerCount();
        facadeevents::RemoveFacadeEventHandler<gauge::FacadeGaugeEventHandler>(adapter,
                                                                               pings.get());
        after = generic.HandlerCount();
        adapter.RaiseEvent([](gauge::PingHandler* h) { h->OnPing(4); });
        generic.RemoveHandler(&unrelated);
    });
    queue->RunPending();
    EXPECT_EQ(before, 3u);
    EXPECT_EQ(after, 2u);
    EXPECT_TRUE(pings->Received().empty());
    EXPECT_EQ(other->Received(), (std::vector<int>{4}));
}

}  // namespace
