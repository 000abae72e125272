// The call screens the main window switches between, as small interfaces:
// the call center controller with its observer, the incoming-call view and
// the sign-in view's factory. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "Core/Base/AppError.h"

namespace orvo {

class CallCenterController;

struct IncomingCallInfo {
    QString calleeIdentifier;
    QString sipIdentifier;
    bool audioOnly = false;
};

class CallSessionController {
public:
    virtual ~CallSessionController() = default;
    virtual bool isCallActive() const = 0;
};

class CallCenterObserver {
public:
    virtual ~CallCenterObserver() = default;
    virtual void callCenterWillOpenSession(CallCenterController*) {}
    virtual void callCenterDidStartWaitingForIncomingCallAnswer(CallCenterController*,
                                                                const IncomingCallInfo&) {}
    virtual void callCenterDidFailWaitingForIncomingCallAnswer(CallCenterController*) {}
    virtual void callCenterDidReceiveError(CallCenterController*, const AppError&) {}
    // 1 up, 2 down.
    virtual void callCenterDidChangeNetworkStatus(CallCenterController*, int) {}
    virtual void callCenterSipRegistrationStateDidChange(CallCenterController*, int, int, long) {}
};

class CallCenterController {
public:
    virtual ~CallCenterController() = default;
    virtual void addObserver(CallCenterObserver* observer) = 0;
    virtual void removeObserver(CallCenterObserver* observer) = 0;
    virtual void acceptIncomingCallWithAudioOnly(bool audioOnly) = 0;
    virtual void rejectIncomingCall() = 0;
    virtual int networkStatus() const = 0;
    // Null while no call session is open.
    virtual CallSessionController* callSessionController() const = 0;
};

class HVNIncomingCallViewControllerDelegate {
public:
    virtual ~HVNIncomingCallViewControllerDelegate() = default;
    // 0 answer with video, 1 answer audio only, 2 decline.
    virtual void incomingCallViewControllerDidEndWithResult(QWidget* sender, int result) = 0;
};

// Full-content view (forSwitch false) or the switch dialog (true); it tells
// `delegate` its result. The window owns the widget made.
using IncomingCallViewFactory =
    std::function<QWidget*(const QString& name, const QString& sipID, bool audioOnly,
                           bool forSwitch, HVNIncomingCallViewControllerDelegate* delegate)>;

}  // namespace orvo
