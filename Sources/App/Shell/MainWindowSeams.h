// What the main window's view model asks of the call center: the program
// hands it CallCenterController through callCenterPort(); tests a double.
// GUI thread only.
#pragma once

#include <memory>

#include "Call/CallCenterController.h"
#include "Call/CallSessionController.h"

namespace orvo {

class CallCenterPort {
public:
    virtual ~CallCenterPort() = default;
    virtual void addObserver(const std::shared_ptr<CallCenterObserver>& observer) = 0;
    virtual void removeObserver(const CallCenterObserver* observer) = 0;
    virtual void acceptIncomingCallWithAudioOnly(bool audioOnly) = 0;
    virtual void rejectIncomingCall() = 0;
    // 0 unknown, 1 up, 2 down.
    virtual int networkStatus() const = 0;
    // Null while no call session is open.
    virtual std::shared_ptr<CallSessionController> callSessionController() const = 0;
};

// The port over `controller`, which must outlive it.
std::unique_ptr<CallCenterPort> callCenterPort(CallCenterController& controller);

}  // namespace orvo
