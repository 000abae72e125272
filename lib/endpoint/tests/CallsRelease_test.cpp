// A collected call whose last holder lets go on another thread (the
// application's, a facade's) is released on the dispatcher it was made on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeUaCore.h"
#include "RegistrationTestSupport.h"
#include "endpoint/Calls.h"
#include "support/TestEndpoint.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using endpoint::Calls;
using endpoint::test::TestCall;
using CallPtr = std::shared_ptr<EndpointCall>;

// Tells how its destruction went; the call's own work (its timers, its
// sequence checks) runs as it goes.
class DestructionNotingCall : public TestCall {
public:
    using TestCall::TestCall;
    ~DestructionNotingCall() override {
        if (onDestroyed) {
            onDestroyed();
        }
    }
    std::function<void()> onDestroyed;
};

class ReleaseEndpoint : public endpoint::test::TestEndpoint {
public:
    using TestEndpoint::CreateCallObject;
    using TestEndpoint::TestEndpoint;
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   zor::sip::SIPSubType subType) override {
        return std::make_shared<DestructionNotingCall>(*this, id, subType);
    }
};

// The endpoint and its call collection, made and ended on the dispatcher.
struct World {
    zor::sip::test::FakeUaCore ua;
    zor::sip::test::ScopedNetworking networking;
    std::shared_ptr<endpoint::test::TestEndpointParts> parts =
        std::make_shared<endpoint::test::TestEndpointParts>();
    std::shared_ptr<ReleaseEndpoint> endpoint = std::make_shared<ReleaseEndpoint>(
        "release", zor::base::SettingsIO::CreateDummySettingsIO("release"), parts);
    std::unique_ptr<Calls> calls = std::make_unique<Calls>(endpoint.get());
    ~World() {
        calls.reset();
        endpoint.reset();
    }
};

TEST(CallsRelease, LastHolderOnAnotherThreadReleasesTheCallOnItsDispatcher) {
    auto dispatcher = zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::unique_ptr<World> world;
    dispatcher->SyncCall([&] { world = std::make_unique<World>(); });

    constexpr int kCalls = 20;
    std::atomic<int> destroyed{0};
    std::atomic<int> offDispatcher{0};
    std::vector<CallPtr> held;
    dispatcher->SyncCall([&] {
        for (int i = 0; i < kCalls; ++i) {
            CallPtr call = world->calls->CreateCall("release-" + std::to_string(i),
                                                    zor::sip::SIP_STANDARD);
            ASSERT_TRUE(call);
            static_cast<DestructionNotingCall&>(*call).onDestroyed = [&, raw = dispatcher.get()] {
                if (!raw->IsOwnThread()) {
                    ++offDispatcher;
                }
                ++destroyed;
            };
            held.push_back(call);
        }
    });
    // The collection lets go first, on its dispatcher; this thread holds the
    // last references, and drops them while the dispatcher is busy too.
    for (int i = 0; i < kCalls; ++i) {
        dispatcher->SyncCall(
            [&] { EXPECT_TRUE(world->calls->RemoveCall("release-" + std::to_string(i))); });
    }
    std::atomic<bool> busy{true};
    dispatcher->Post([&] {
        while (busy) {
            std::this_thread::yield();
        }
    });
    for (auto& call : held) {
        call.reset();
    }
    busy = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dispatcher->SyncCall([&] { return destroyed.load(); }) < kCalls &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(destroyed.load(), kCalls);
    EXPECT_EQ(offDispatcher.load(), 0);

    // A holder on the dispatcher itself releases the call at once.
    dispatcher->SyncCall([&] {
        CallPtr call = world->calls->CreateCall("inline", zor::sip::SIP_STANDARD);
        ASSERT_TRUE(call);
        bool gone = false;
        static_cast<DestructionNotingCall&>(*call).onDestroyed = [&] { gone = true; };
        EXPECT_TRUE(world->calls->RemoveCall("inline"));
        call.reset();
        EXPECT_TRUE(gone);
    });
    dispatcher->SyncCall([&] { world.reset(); });
}

}  // namespace
