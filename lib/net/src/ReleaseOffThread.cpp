/*
 * Drops a shared reference on a separate thread, so that a slow destructor doesn't hold up the
 * caller. The threads are kept in one process-wide list; later calls join those that have ended,
 * and an exit handler joins the rest.
 */
#include "zor/net/ReleaseOffThread.h"

#include <atomic>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

namespace zor::net {

namespace {

struct Release {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

struct Releases {
    std::mutex mutex;
    std::list<Release> running;  // guarded by mutex
};

Releases& State() {
    // Never destroyed: the exit handler below still uses it.
    static Releases* state = [] {
        auto* created = new Releases;
        std::atexit(WaitForReleases);
        return created;
    }();
    return *state;
}

}  // namespace

void ReleaseOffThread(std::shared_ptr<void> held) {
    Releases& state = State();
    std::list<Release> ended;
    {
        std::lock_guard lock(state.mutex);
        for (auto it = state.running.begin(); it != state.running.end();) {
            // Taken before the splice, after which `it` belongs to `ended` and would lead the loop
            // into that list.
            const auto next = std::next(it);
            if (it->done->load()) {
                ended.splice(ended.end(), state.running, it);
            }
            it = next;
        }
        Release& release = state.running.emplace_back();
        release.thread = std::thread([held = std::move(held), done = release.done]() mutable {
            // The flag is set only after the reference is gone, so joining a flagged thread
            // doesn't wait for a destructor.
            held.reset();
            done->store(true);
        });
    }
    for (Release& release : ended) {
        release.thread.join();  // past its last step
    }
}

void WaitForReleases() {
    Releases& state = State();
    std::list<Release> all;
    {
        std::lock_guard lock(state.mutex);
        // Joining under the lock would deadlock if a destructor called ReleaseOffThread itself.
        all.swap(state.running);
    }
    for (Release& release : all) {
        release.thread.join();
    }
}

}  // namespace zor::net
