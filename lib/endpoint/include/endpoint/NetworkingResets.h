#pragma once

// The networking core's reset and termination timers.

#include "endpoint/NetworkingCore.h"
#include "zor/base/DispatcherTimer.h"

namespace endpoint {

// Runs the owner's network or SIP reset on the dispatcher that armed it.
class NetworkResetTimer : public zor::base::DispatcherTimer {
public:
    NetworkResetTimer(zor::base::Dispatcher& dispatcher, NetworkingCore& owner,
                      NetworkingCore::ResetType type)
        : DispatcherTimer(dispatcher), owner(owner), type(type) {}
    ~NetworkResetTimer() override { Shutdown(); }

    // Set when the timer is being replaced or cleared.
    bool cancelled = false;
    NetworkingCore& owner;
    NetworkingCore::ResetType type;

    // Runs the pending reset now, on the timer's dispatcher.
    void RunNow() {
        stop();
        OnExpired();
    }

protected:
    void OnExpired() override { owner.RunReset(*this); }
};

// Clears the owner's networking on the next turn of the dispatcher.
class NetworkTerminationTimer : public zor::base::DispatcherTimer {
public:
    NetworkTerminationTimer(zor::base::Dispatcher& dispatcher, NetworkingCore& owner)
        : DispatcherTimer(dispatcher), owner(owner) {}
    ~NetworkTerminationTimer() override { Shutdown(); }

    NetworkingCore& owner;

protected:
    void OnExpired() override { owner.OnTerminationTimer(); }
};

}  // namespace endpoint
