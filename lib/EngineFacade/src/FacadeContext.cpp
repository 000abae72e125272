#include "EngineFacade/FacadeContext.h"

#include <stdexcept>
#include <thread>
#include <utility>

#include "MediaEngine/DefaultDispatcher.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/UiExecutor.h"
#include "zor/net/IOChannelDispatcher.h"

namespace facade {

FacadeContext::FacadeContext(std::shared_ptr<zor::medialib::UiExecutor> executor,
                             zor::base::SafetyFlag::Token root)
    : m_executor(std::move(executor)), m_root(std::move(root)) {
    if (!m_executor) {
        throw std::invalid_argument("facade context without a main executor");
    }
    MediaEngine::DefaultDispatcher::AddRef();
}

FacadeContext::~FacadeContext() {
    zor::net::IOChannelDispatcher* dispatcher = MediaEngine::DefaultDispatcher::Get();
    if (dispatcher && dispatcher->IsOwnThread()) {
        // The last release stops and joins "DefDisp", which it cannot do on
        // itself.
        std::thread([] { MediaEngine::DefaultDispatcher::Release(); }).detach();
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

void FacadeContext::PostToMain(std::function<void()> work) const {
    m_executor->Post(m_root.Guard(std::move(work)));
}

}  // namespace facade
