#include "EngineFacade/FacadeContext.h"

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "MediaEngine/DefaultDispatcher.h"
#include "zor/medialib/UiExecutor.h"
#include "zor/net/IOChannelDispatcher.h"

namespace facade {

namespace {

// Releases handed off by contexts that went on "DefDisp": each on a thread of
// its own, waited for by the next context and at exit. Never destroyed.
struct HandOffs {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::thread> threads;   // guarded by mutex
    std::vector<std::thread::id> from;  // the "DefDisp" threads; guarded by mutex
    int running = 0;                    // guarded by mutex
    bool waitAtExit = false;            // guarded by mutex
};

HandOffs& GetHandOffs() {
    static HandOffs* handOffs = new HandOffs;
    return *handOffs;
}

// Returns once the handed-off releases have ended; at once on a thread such
// a release may be joining (or on a releasing thread), which would wait for
// itself.
void WaitForHandOffs() {
    HandOffs& handOffs = GetHandOffs();
    std::unique_lock lock(handOffs.mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (handOffs.running > 0) {
        for (std::size_t i = 0; i < handOffs.threads.size(); ++i) {
            if (handOffs.from[i] == self || handOffs.threads[i].get_id() == self) {
                return;
            }
        }
    }
    handOffs.done.wait(lock, [&handOffs] { return handOffs.running == 0; });
    for (std::thread& thread : handOffs.threads) {
        thread.join();  // past its last step
    }
    handOffs.threads.clear();
    handOffs.from.clear();
}

void HandOffRelease() {
    HandOffs& handOffs = GetHandOffs();
    std::lock_guard lock(handOffs.mutex);
    if (!handOffs.waitAtExit) {
        // Runs before the destructors of the statics made so far.
        handOffs.waitAtExit = true;
        std::atexit(WaitForHandOffs);
    }
    ++handOffs.running;
    handOffs.from.push_back(std::this_thread::get_id());
    handOffs.threads.emplace_back([&handOffs] {
        MediaEngine::DefaultDispatcher::Release();
        {
            std::lock_guard done(handOffs.mutex);
            --handOffs.running;
        }
        handOffs.done.notify_all();
    });
}

}  // namespace

FacadeContext::FacadeContext(std::shared_ptr<zor::medialib::UiExecutor> executor,
                             zor::base::SafetyFlag::Token root)
    : m_executor(std::move(executor)), m_root(std::move(root)) {
    if (!m_executor) {
        throw std::invalid_argument("facade context without a main executor");
    }
    WaitForHandOffs();
    MediaEngine::DefaultDispatcher::AddRef();
}

FacadeContext::~FacadeContext() {
    zor::net::IOChannelDispatcher* dispatcher = MediaEngine::DefaultDispatcher::Get();
    if (dispatcher && dispatcher->IsOwnThread()) {
        // The last release stops and joins "DefDisp", which it cannot do on
        // itself.
        HandOffRelease();
        return;
    }
    MediaEngine::DefaultDispatcher::Release();
}

zor::net::IOChannelDispatcher* FacadeContext::Dispatcher() const {
    return MediaEngine::DefaultDispatcher::Get();
}

void FacadeContext::PostToMain(std::function<void()> work) const {
    m_executor->Post(m_root.Guard(std::move(work)));
}

}  // namespace facade
