#pragma once

// The process's one holder of the platform's idle inhibitor: inhibition is
// on or off, and repeated requests in one direction do nothing. Usable from
// any thread: one lock serialises creation, destruction and both changes,
// and the platform call is made while it is held.

#include <atomic>
#include <memory>

#include "MediaEngineLib/SystemIdle.h"
#include "zor/base/Semaphore.h"

class SystemUi {
public:
    // The instance, made on first use. Throws std::exception when the lock
    // cannot be taken.
    static SystemUi* Instance();
    // Destroys the instance (releasing its inhibitor). Nothing in the engine
    // calls it; no other thread may be using the instance meanwhile.
    static void Shutdown();

    // Calls OnInhibit when not inhibited; OnUninhibit when inhibited. No
    // platform inhibitor: nothing. Throw std::exception when the lock cannot
    // be taken.
    void InhibitIdle();
    void UninhibitIdle();

    bool IsIdleInhibited() const;
    // The platform inhibitor, none on a platform without one.
    const std::shared_ptr<SystemIdle>& GetIdle() const { return idle; }

private:
    SystemUi();
    ~SystemUi();
    SystemUi(const SystemUi&) = delete;
    SystemUi& operator=(const SystemUi&) = delete;

    std::shared_ptr<SystemIdle> idle;

    static std::atomic<SystemUi*> instance_;
    static zor::base::BinarySemaphore instanceLock_;
};
