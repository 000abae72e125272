#include "zor/net/DefaultDispatcher.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace zor::net {

namespace {

struct State {
    std::mutex mutex;
    std::int64_t references = 0;                      // guarded by mutex
    std::unique_ptr<IOChannelDispatcher> dispatcher;  // guarded by mutex
};

State& GetState() {
    static State* state = new State;  // outlives static destructors
    return *state;
}

}  // namespace

IOChannelDispatcher& DefaultDispatcher::AddRef() {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    if (state.references == 0) {
        state.dispatcher =
            IOChannelDispatcher::Create(kName, zor::base::Thread::Highest, kWatchdogTimeout);
    }
    ++state.references;
    return *state.dispatcher;
}

void DefaultDispatcher::Release() {
    State& state = GetState();
    std::unique_ptr<IOChannelDispatcher> last;
    {
        std::lock_guard lock(state.mutex);
        if (state.references == 0) {
            return;
        }
        if (--state.references == 0) {
            last = std::move(state.dispatcher);
        }
    }
    if (last && last->IsOwnThread()) {
        std::thread([dispatcher = std::move(last)]() mutable { dispatcher.reset(); }).detach();
    }
}

IOChannelDispatcher* DefaultDispatcher::Get() {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.dispatcher.get();
}

std::int64_t DefaultDispatcher::GetRefCount() {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.references;
}

}  // namespace zor::net
