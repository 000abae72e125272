#include "EngineFacade/FacadeContext.h"

#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "MediaEngine/DefaultDispatcher.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/UiExecutor.h"
#include "zor/net/IOChannelDispatcher.h"

namespace facade {

namespace {

// The threads that work handed off "DefDisp" runs on. Each is joined when
// the process ends (this object's destruction, before that of the engine's
// globals the work touches), or by JoinOffEngineWork.
class OffEngineThreads {
public:
    ~OffEngineThreads() { JoinAll(); }

    void Start(std::function<void()> work) {
        std::lock_guard lock(m_mutex);
        m_threads.emplace_back(std::move(work));
    }
    void JoinAll() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

OffEngineThreads& Threads() {
    static OffEngineThreads threads;
    return threads;
}

}  // namespace

void RunOffEngineThread(std::function<void()> work) {
    Threads().Start(std::move(work));
}

void JoinOffEngineWork() {
    Threads().JoinAll();
}

FacadeContext::FacadeContext(std::shared_ptr<zor::medialib::UiExecutor> executor,
                             zor::base::SafetyFlag::Token root)
    : m_executor(executor), m_root(std::move(root)) {
    if (!executor) {
        throw std::invalid_argument("facade context without a main executor");
    }
    MediaEngine::DefaultDispatcher::AddRef();
}

FacadeContext::~FacadeContext() {
    zor::net::IOChannelDispatcher* dispatcher = MediaEngine::DefaultDispatcher::Get();
    if (dispatcher && dispatcher->IsOwnThread()) {
        // The last release stops and joins "DefDisp", which it cannot do on
        // itself.
        RunOffEngineThread([] { MediaEngine::DefaultDispatcher::Release(); });
        return;
    }
    MediaEngine::DefaultDispatcher::Release();
}

zor::net::IOChannelDispatcher* FacadeContext::Dispatcher() const {
    return MediaEngine::DefaultDispatcher::Get();
}

void FacadeContext::BindToEngine(zor::base::SequenceGuard& guard) const {
    if (zor::net::IOChannelDispatcher* dispatcher = Dispatcher()) {
        guard.Bind(dispatcher);
    } else {
        guard.Detach();
    }
}

void FacadeContext::PostOrRunHere(std::function<void()> work) const {
    if (const std::shared_ptr<zor::medialib::UiExecutor> executor = m_executor.lock()) {
        executor->Post(std::move(work));
        return;
    }
    work();
}

}  // namespace facade
