#pragma once

// The process's one holder of the platform's idle inhibitor: inhibition is
// on or off, and repeated requests in one direction do nothing. Usable from
// any thread: one lock serialises creation, destruction and both changes.
// The platform calls (bus round trips) run on a worker thread of the
// instance, one per change and in request order, so a request never waits
// for them; only when many changes wait (a service that does not answer)
// are waiting ones merged in pairs.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "MediaEngineLib/SystemIdle.h"
#include "zor/base/Semaphore.h"

class SystemUi {
public:
    // The instance, made on first use. Throws std::exception when the lock
    // cannot be taken.
    static SystemUi* Instance();
    // Destroys the instance: its worker finishes the platform call in
    // progress (each is bounded by its bus timeout), releases the inhibitor
    // and is joined. No other thread may be using the instance meanwhile.
    static void Shutdown();
    // The instance's users (each endpoint's controller): when the last one
    // goes, the instance is shut down, so that no inhibitor and no worker
    // thread outlive the engine. Throw std::exception when the lock cannot
    // be taken.
    static void AddUser();
    static void RemoveUser();

    // Ask for inhibition on or off; the worker calls OnInhibit or
    // OnUninhibit when the inhibitor is not already so. No platform
    // inhibitor: nothing. Throw std::exception when the lock cannot be taken.
    void InhibitIdle();
    void UninhibitIdle();

    // The state last asked for.
    bool IsIdleInhibited() const;
    // Waits at most `limit` until the worker has carried out every request
    // made so far; true when it has.
    bool WaitUntilApplied(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // The platform inhibitor, none on a platform without one. The worker
    // changes it: read its state after WaitUntilApplied.
    const std::shared_ptr<SystemIdle>& GetIdle() const { return idle; }

private:
    struct Worker;

    SystemUi();
    ~SystemUi();
    SystemUi(const SystemUi&) = delete;
    SystemUi& operator=(const SystemUi&) = delete;
    void Request(bool inhibited);

    std::shared_ptr<SystemIdle> idle;
    // Shared with the worker thread, which keeps it alive while it runs.
    std::shared_ptr<Worker> worker;
    std::thread thread;

    static std::atomic<SystemUi*> instance_;
    static zor::base::BinarySemaphore instanceLock_;
    static int users_;  // guarded by instanceLock_
};
