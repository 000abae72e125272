#include "zor/medialib/DispatchErrorTask.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib {
namespace {

TEST(DispatchErrorTask, RunsOnTheDispatcherAndHandsBackItsResult) {
    auto dispatcher = zor::net::IOChannelDispatcher::Create("task", zor::base::Thread::Normal);
    std::thread::id ranOn;
    const Error result = GetErrorFuture(DispatchErrorTask(dispatcher.get(), [&] {
        ranOn = std::this_thread::get_id();
        return Error::CannotConnect;
    }));
    EXPECT_EQ(result, Error::CannotConnect);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(dispatcher->SyncCall([&] { return ranOn == std::this_thread::get_id(); }));
}

TEST(DispatchErrorTask, RunsAtOnceOnItsOwnThreadOrWithoutADispatcher) {
    auto dispatcher = zor::net::IOChannelDispatcher::Create("task", zor::base::Thread::Normal);
    // Waiting inside the dispatcher for a task queued behind would never end.
    const Error inner = dispatcher->SyncCall([&] {
        return GetErrorFuture(DispatchErrorTask(dispatcher.get(), [] { return Error::NoSuchPin; }));
    });
    EXPECT_EQ(inner, Error::NoSuchPin);
    bool ran = false;
    auto future = DispatchErrorTask(nullptr, [&] {
        ran = true;
        return Error::Success;
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(GetErrorFuture(std::move(future)), Error::Success);
}

TEST(DispatchErrorTask, AnExceptionOfTheTaskReachesTheWaiter) {
    auto dispatcher = zor::net::IOChannelDispatcher::Create("task", zor::base::Thread::Normal);
    EXPECT_THROW(GetErrorFuture(DispatchErrorTask(
                     dispatcher.get(), []() -> Error { throw std::runtime_error("boom"); })),
                 std::runtime_error);
    EXPECT_THROW(GetErrorFuture(DispatchErrorTask(dispatcher.get(),
                                                  []() -> Error { throw Error::InvalidFormat; })),
                 Error);
}

}  // namespace
}  // namespace zor::medialib
