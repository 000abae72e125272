#include "MediaEngine/DefaultDispatcher.h"

#include <memory>
#include <stdexcept>

#include "zor/base/Semaphore.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/net/DefaultDispatcher.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/TLSInitializer.h"
#include "zor/net/dns/AresLookupService.h"

namespace {

struct State {
    zor::base::MutexSemaphore lock;
    std::int32_t count = 0;  // guarded by lock
};

State& GetState() {
    static State* state = new State;  // outlives static destructors
    return *state;
}

class Hold {
public:
    explicit Hold(zor::base::MutexSemaphore& lock) : m_lock(lock) {
        if (!m_lock.Wait()) {
            throw std::runtime_error("default dispatcher lock failed");
        }
    }
    ~Hold() { m_lock.Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    zor::base::MutexSemaphore& m_lock;
};

}  // namespace

void MediaEngine::DefaultDispatcher::AddRef() {
    State& state = GetState();
    Hold hold(state.lock);
    if (state.count == 0) {
        g_TLSInitializer = std::make_shared<zor::net::TLSInitializer>();
        zor::encryption::SRTPHandler::GetInstance();
        zor::net::dns::AresWrapper::AresLookupService::get_instance();
        zor::net::DefaultDispatcher::AddRef();
    }
    ++state.count;
}

void MediaEngine::DefaultDispatcher::Release() {
    State& state = GetState();
    Hold hold(state.lock);
    if (state.count == 0) {
        return;
    }
    if (state.count == 1) {
        zor::encryption::SRTPHandler::ReleaseInstance();
        zor::net::dns::AresWrapper::AresLookupService::release_instance();
        g_TLSInitializer.reset();
        zor::net::DefaultDispatcher::Release();
    }
    --state.count;
}

zor::net::IOChannelDispatcher* MediaEngine::DefaultDispatcher::Get() {
    State& state = GetState();
    Hold hold(state.lock);
    return state.count > 0 ? zor::net::DefaultDispatcher::Get() : nullptr;
}

std::int32_t MediaEngine::DefaultDispatcher::GetRefCount() {
    State& state = GetState();
    Hold hold(state.lock);
    return state.count;
}
