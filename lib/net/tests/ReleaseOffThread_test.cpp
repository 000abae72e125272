#include "zor/net/ReleaseOffThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "ThreadNames.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::net {
namespace {

// A dispatcher whose last owner lets go inside one of its own handlers: the
// release ends its thread elsewhere, and WaitForReleases returns only after
// that thread and what went with it are gone.
TEST(ReleaseOffThreadTest, ADispatcherReleasedOnItsOwnThreadIsJoined) {
    struct Held {
        std::atomic<bool>* gone;
        std::unique_ptr<IOChannelDispatcher> dispatcher;
        ~Held() {
            dispatcher.reset();
            gone->store(true);
        }
    };
    const int before = zor::base::test::CountThreadsNamed("release me");
    std::atomic<bool> gone{false};
    auto held = std::make_shared<Held>();
    held->gone = &gone;
    held->dispatcher = IOChannelDispatcher::Create("release me", zor::base::Thread::Normal);
    std::promise<void> handed;
    IOChannelDispatcher& dispatcher = *held->dispatcher;
    dispatcher.Post([held = std::move(held), &handed]() mutable {
        ReleaseOffThread(std::move(held));
        handed.set_value();
    });
    handed.get_future().wait();
    WaitForReleases();
    EXPECT_TRUE(gone.load());
    EXPECT_EQ(zor::base::test::CountThreadsNamed("release me"), before);
}

}  // namespace
}  // namespace zor::net
