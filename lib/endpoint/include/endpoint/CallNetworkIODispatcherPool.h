#pragma once

// The process-wide pool of socket threads on which the calls' RTP and RTCP
// sockets are created and serviced. The engine initializes it once per
// engine (reference-counted) and every call's CallNetworkIO takes one
// dispatcher from it for the call's whole life.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zor/net/IOChannelDispatcherPool.h"

namespace endpoint {

class CallNetworkIODispatcherPool : public zor::net::IOChannelDispatcherPool {
public:
    static constexpr const char* kPoolName = "endpoint.CallNetworkIODispatcherPool";

    CallNetworkIODispatcherPool(std::string name, long slotsPerDispatcher, long step);
    ~CallNetworkIODispatcherPool() override;

    // Counts one more user of the pool; the first creates it with the given
    // calls per dispatcher (0: no limit) and growth step, later ones keep the
    // existing pool and ignore the values. A pool made on a dispatcher's
    // thread releases idle dispatchers 60 s after their last call ended.
    static void InitializeCallNetworkIOPool(long slotsPerDispatcher, long step);
    // Counts one user less; the last one deletes the pool and its threads.
    // Without a user (count 0) it does nothing.
    static void DestroyCallNetworkIOPool();

    // A dispatcher for one more call. Throws DispatcherPoolException "The pool
    // is not initialized" (-2) without a pool, and what the pool throws.
    static std::shared_ptr<zor::net::IOChannelDispatcher> GetCallNetworkIODispatcher();
    // Gives a call's dispatcher back; false when it is not the pool's. Throws
    // as GetCallNetworkIODispatcher without a pool.
    static bool ReleaseCallNetworkIODispatcher(
        const std::shared_ptr<zor::net::IOChannelDispatcher>& dispatcher);

    // Users counted so far (initializations not yet destroyed).
    static int GetUserCount();
    static bool Exists();

    // Guards the pool pointer and the user count; recursive, taken before
    // the pool's own lock.
    static std::recursive_mutex m_StaticPoolLock;

protected:
    // One more socket thread, "RTDisp<n>", at priority class 1 (round-robin).
    void createDispatcher() override;

private:
    static std::unique_ptr<CallNetworkIODispatcherPool> m_DefaultPoolPtr;
    // Numbers the threads for the whole process, across pools.
    static std::atomic<unsigned> s_threadNumber;
};

}  // namespace endpoint
