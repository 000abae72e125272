#include "zor/net/DefaultDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

namespace zor::net {

namespace {

// A last release made on the dispatcher's own thread: another thread joins it.
struct HandOff {
    std::thread joiner;
    std::thread::id loopThread;  // the thread being joined
    bool done = false;           // guarded by State::mutex
};

struct State {
    std::mutex mutex;
    std::int64_t references = 0;                      // guarded by mutex
    std::unique_ptr<IOChannelDispatcher> dispatcher;  // guarded by mutex
    std::list<HandOff> handOffs;                      // guarded by mutex
    std::condition_variable handOffDone;
    bool waitAtExit = false;  // guarded by mutex
};

State& GetState() {
    static State* state = new State;  // outlives static destructors
    return *state;
}

// Returns once every handed-off join has ended; on a thread still being
// joined (or joining) it returns at once, as it would wait for itself.
void WaitForHandOffs(State& state, std::unique_lock<std::mutex>& lock) {
    const std::thread::id self = std::this_thread::get_id();
    for (const HandOff& handOff : state.handOffs) {
        if (!handOff.done && (handOff.loopThread == self || handOff.joiner.get_id() == self)) {
            return;
        }
    }
    state.handOffDone.wait(lock, [&state] {
        for (const HandOff& handOff : state.handOffs) {
            if (!handOff.done) {
                return false;
            }
        }
        return true;
    });
    for (HandOff& handOff : state.handOffs) {
        handOff.joiner.join();  // past its last step
    }
    state.handOffs.clear();
}

}  // namespace

IOChannelDispatcher& DefaultDispatcher::AddRef() {
    State& state = GetState();
    std::unique_lock lock(state.mutex);
    if (state.references == 0) {
        // The previous dispatcher's thread has ended before another starts.
        WaitForHandOffs(state, lock);
    }
    if (state.references == 0) {
        state.dispatcher =
            IOChannelDispatcher::Create(kName, zor::base::Thread::Highest, kWatchdogTimeout);
    }
    ++state.references;
    return *state.dispatcher;
}

void DefaultDispatcher::Release() {
    State& state = GetState();
    std::unique_lock lock(state.mutex);
    if (state.references == 0 || --state.references != 0) {
        return;
    }
    std::unique_ptr<IOChannelDispatcher> last = std::move(state.dispatcher);
    if (!last->IsOwnThread()) {
        // Joined without the lock: the work still queued may read the state.
        lock.unlock();
        last.reset();
        return;
    }
    // The join is handed off in the same step as the reference goes, so the
    // next AddRef finds it.
    if (!state.waitAtExit) {
        // Runs before the destructors of the statics made so far.
        state.waitAtExit = true;
        std::atexit([] {
            State& atExit = GetState();
            std::unique_lock exitLock(atExit.mutex);
            WaitForHandOffs(atExit, exitLock);
        });
    }
    HandOff& handOff = state.handOffs.emplace_back();
    handOff.loopThread = std::this_thread::get_id();
    handOff.joiner = std::thread([&state, &handOff, dispatcher = std::move(last)]() mutable {
        dispatcher.reset();
        {
            std::lock_guard done(state.mutex);
            handOff.done = true;
        }
        state.handOffDone.notify_all();
    });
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
