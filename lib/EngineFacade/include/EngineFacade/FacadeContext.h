#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "zor/base/SafetyFlag.h"
#include "zor/medialib/UiExecutor.h"

namespace zor::base {
class SequenceGuard;
}
namespace zor::net {
class IOChannelDispatcher;
}

namespace facade {

// What every facade object of one root shares: the application's main
// executor, the liveness of the root, and a reference on "DefDisp", so that
// the dispatcher lives until the last facade object goes. Shared because
// facade objects may outlive the root that made them.
// Runs `work` on a new thread, for what must not run on "DefDisp" (the last
// release of the dispatcher or of the engine root). The thread is joined by
// JoinOffEngineWork or at the latest when the process ends, never left
// running past the engine's globals.
void RunOffEngineThread(std::function<void()> work);
// Not on "DefDisp": waits for every thread RunOffEngineThread started.
void JoinOffEngineWork();

class FacadeContext {
public:
    // Takes a reference on MediaEngine::DefaultDispatcher; throws what
    // taking it throws. `executor` must not be null. The executor is the
    // application's and is held weakly: work it holds unrun holds contexts,
    // so a strong hold would keep both, and "DefDisp", once the application
    // lets the executor go without running it again.
    FacadeContext(std::shared_ptr<zor::medialib::UiExecutor> executor,
                  zor::base::SafetyFlag::Token root);
    // Gives the reference back; on "DefDisp" itself the release is handed to
    // another thread (RunOffEngineThread).
    ~FacadeContext();
    FacadeContext(const FacadeContext&) = delete;
    FacadeContext& operator=(const FacadeContext&) = delete;

    // Posts `work` to the main executor whether the root lives or not; with
    // the executor gone it runs here.
    void PostOrRunHere(std::function<void()> work) const;
    const zor::base::SafetyFlag::Token& Root() const { return m_root; }
    bool RootAlive() const { return m_root.IsAlive(); }
    // "DefDisp"; null once the engine has let it go.
    zor::net::IOChannelDispatcher* Dispatcher() const;

    // Binds `guard` to "DefDisp" (detached without it).
    void BindToEngine(zor::base::SequenceGuard& guard) const;

    // Posts `work` to the main executor; it runs only while the root lives,
    // and is dropped once the executor is gone. The guard wraps `work`
    // before the one type erasure of the post.
    template <class F>
    void PostToMain(F&& work) const {
        if (const std::shared_ptr<zor::medialib::UiExecutor> executor = m_executor.lock()) {
            executor->Post(m_root.Guard(std::forward<F>(work)));
        }
    }

private:
    const std::weak_ptr<zor::medialib::UiExecutor> m_executor;
    const zor::base::SafetyFlag::Token m_root;
};

}  // namespace facade
