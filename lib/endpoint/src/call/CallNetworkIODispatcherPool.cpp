/*
 * Keeps one process-wide pool of IO dispatchers for calls behind static functions, and lets the
 * number of outstanding initializations decide how long it lives. The first initialize creates the
 * pool, later ones only raise the count, and the destroy that brings the count back to zero
 * deletes it. Between those points callers take a dispatcher and hand it back; outside them both
 * requests throw. One recursive mutex guards the pool pointer and the count together, so they
 * change as one.
 */
#include "endpoint/CallNetworkIODispatcherPool.h"

#include <utility>

#include "zor/base/StringUtils.h"
#include "zor/net/IOChannelDispatcher.h"

namespace endpoint {

namespace {

// Initializations not yet matched by a destroy; guarded by m_StaticPoolLock.
int g_nIODispatcherCount = 0;

}  // namespace

std::recursive_mutex CallNetworkIODispatcherPool::m_StaticPoolLock;
std::unique_ptr<CallNetworkIODispatcherPool> CallNetworkIODispatcherPool::m_DefaultPoolPtr;
std::atomic<unsigned> CallNetworkIODispatcherPool::s_threadNumber{0};

CallNetworkIODispatcherPool::CallNetworkIODispatcherPool(std::string name, long slotsPerDispatcher,
                                                         long step)
    : IOChannelDispatcherPool(std::move(name), slotsPerDispatcher, step) {}

CallNetworkIODispatcherPool::~CallNetworkIODispatcherPool() = default;

void CallNetworkIODispatcherPool::createDispatcher() {
    // The counter is static and not reset with the pool, so names go on rising: the first
    // dispatcher is RTDisp1, and a pool made after a teardown carries on from the last number.
    const unsigned number = ++s_threadNumber;
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create(zor::base::stringprintf("RTDisp%u", number),
                                              zor::base::Thread::Highest);
    AddSlot(std::move(dispatcher));
}

void CallNetworkIODispatcherPool::InitializeCallNetworkIOPool(long slotsPerDispatcher, long step) {
    std::lock_guard lock(m_StaticPoolLock);
    // Only the call that finds no pool uses its slotsPerDispatcher and step; with a pool in place
    // both arguments are ignored and just the count rises.
    if (!m_DefaultPoolPtr) {
        m_DefaultPoolPtr =
            std::make_unique<CallNetworkIODispatcherPool>(kPoolName, slotsPerDispatcher, step);
    }
    ++g_nIODispatcherCount;
}

void CallNetworkIODispatcherPool::DestroyCallNetworkIOPool() {
    std::lock_guard lock(m_StaticPoolLock);
    if (g_nIODispatcherCount <= 0) {
        // An unmatched destroy: a later initialize must still get a pool
        // that its own destroy deletes.
        return;
    }
    if (--g_nIODispatcherCount == 0) {
        // Deleted under the lock, so no call takes a dispatcher meanwhile.
        m_DefaultPoolPtr.reset();
    }
}

std::shared_ptr<zor::net::IOChannelDispatcher>
CallNetworkIODispatcherPool::GetCallNetworkIODispatcher() {
    std::lock_guard lock(m_StaticPoolLock);
    if (!m_DefaultPoolPtr) {
        throw zor::net::DispatcherPoolException("The pool is not initialized", -2);
    }
    return m_DefaultPoolPtr->GetDispatcher();
}

bool CallNetworkIODispatcherPool::ReleaseCallNetworkIODispatcher(
    const std::shared_ptr<zor::net::IOChannelDispatcher>& dispatcher) {
    std::lock_guard lock(m_StaticPoolLock);
    if (!m_DefaultPoolPtr) {
        throw zor::net::DispatcherPoolException("The pool is not initialized", -2);
    }
    return m_DefaultPoolPtr->ReleaseDispatcher(dispatcher);
}

int CallNetworkIODispatcherPool::GetUserCount() {
    std::lock_guard lock(m_StaticPoolLock);
    return g_nIODispatcherCount;
}

bool CallNetworkIODispatcherPool::Exists() {
    std::lock_guard lock(m_StaticPoolLock);
    return m_DefaultPoolPtr != nullptr;
}

}  // namespace endpoint
