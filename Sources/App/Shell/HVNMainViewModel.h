// The main window's view model: window events go to the coordinator; a
// ringing call becomes the incoming-call view, the switch dialog or a
// rejection; call-center errors become alerts (some are dropped); the
// network status drives the network-down sheet. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "App/Shell/MainWindowSeams.h"

namespace orvo {

// Implemented on both sides of the view model: the window calls these on it, and it calls the same
// names on the coordinator. An event thus travels window, view model, coordinator.
class HVNWindowEventsProtocol {
public:
    virtual ~HVNWindowEventsProtocol() = default;
    virtual void windowDidLoad() = 0;
    virtual void windowDidMiniaturize() = 0;
    virtual void windowDidDeminiaturize() = 0;
    // The only event with an answer: false keeps the window open, and windowWillClose is then not
    // sent.
    virtual bool windowShouldClose() = 0;
    virtual void windowWillClose() = 0;
    virtual void windowDidChangeVisibleOclusion(bool visible) = 0;
    virtual void windowDidEnterFullScreen() = 0;
    virtual void windowDidExitFullScreen() = 0;
};

// What the view model asks of the window. The last two methods are questions that decide how a
// ringing call and a network change are presented; the others are commands.
class HVNMainViewModelViewDelegate {
public:
    virtual ~HVNMainViewModelViewDelegate() = default;
    virtual void showIncomingCallDialog(const QString& calleeIdentifier, bool audioOnly) = 0;
    // For a second call during a running one; it also carries the SIP identifier, which the plain
    // dialog does not get.
    virtual void showIncomingCallSwitchDialog(const QString& calleeIdentifier, const QString& sipID,
                                              bool audioOnly) = 0;
    virtual void hideIncomingCallDialog() = 0;
    // No handler: no Feedback button.
    virtual void showAlertWithError(const AppError& error,
                                    std::function<void()> feedbackHandler) = 0;
    virtual void showNetworkDownMessage() = 0;
    virtual void hideNetworkDownMessage() = 0;
    virtual void makeWindowFrontRegardless() = 0;
    virtual void showLeaveConversationDialog() = 0;
    virtual bool isCallControllerVisible() const = 0;
    virtual bool isFullScreenWindow() const = 0;
};

// What the view model asks of the coordinator, on top of the window events it passes through.
class HVNMainViewModelCoordinatorDelegate : public HVNWindowEventsProtocol {
public:
    virtual void didStartCallWithSessionController(
        const std::shared_ptr<CallSessionController>& session) = 0;
    virtual void showLoginController() = 0;
    virtual void showCallQualityDialog() = 0;
    // Asked first for a ringing call. True leads to the plain dialog, and allowsSecondaryCall is
    // then not asked.
    virtual bool canHandleIncomingCall() = 0;
    // True is not enough for the switch dialog: the call screen has to be visible too, otherwise
    // the call is rejected.
    virtual bool allowsSecondaryCall() = 0;
    virtual void didSelectAboutScreen() = 0;
    virtual void didSelectAnswerForLeaveConversation(bool leave) = 0;
    virtual void makeWindowFrontRegardless() = 0;
    virtual void didPressStatisticsKeyboardShortcut() = 0;
    virtual void showNetworkDownMessage() = 0;
    virtual void didToggleFullscreenMode() = 0;
    virtual void didSelectSettings() = 0;
    // Also sent when waiting for an answer failed and no call is active; not sent when a switch
    // dialog is refused.
    virtual void didRejectIncomingCall() = 0;
    // Sent just before the switch dialog is shown.
    virtual void hideMutedStateAlert() = 0;
};

// The side of the view model that the window sees: its events plus the choices made in its
// dialogs, menus and shortcuts.
class HVNMainViewModelType : public HVNWindowEventsProtocol {
public:
    // `isSwitch` is true when the refused call rang during another one; the coordinator is then
    // not told.
    virtual void didSelectRejectIncomingCallWithIsSwitch(bool isSwitch) = 0;
    virtual void didSelectAcceptIncomingCallWithAudioOnly(bool audioOnly) = 0;
    virtual void didSelectAboutMenuItem() = 0;
    virtual void didSelectAnswerForLeaveConversation(bool leave) = 0;
    virtual void didPressStatisticsKeyboardShortcut() = 0;
    virtual void didToggleFullscreenMode() = 0;
    virtual void didSelectSettings() = 0;
    virtual HVNMainViewModelViewDelegate* viewDelegate() const = 0;
    virtual void setViewDelegate(HVNMainViewModelViewDelegate* delegate) = 0;
};

// Whether a call-center error is shown as an alert.
bool isAlertShownForCallCenterError(const AppError& error);
// Whether its alert offers Feedback (not for SIP results 404 and 604).
bool isFeedbackOfferedForCallCenterError(const AppError& error);

// Being a QObject lets its observer and the feedback handler hold it through QPointer and notice
// its end.
class HVNMainViewModel final : public QObject, public HVNMainViewModelType {
public:
    explicit HVNMainViewModel(QObject* parent = nullptr);
    ~HVNMainViewModel() override;

    // Not owned and not tracked: the delegate must outlive the view model or be replaced by null
    // first. The same holds for the view delegate.
    void setCoordinatorDelegate(HVNMainViewModelCoordinatorDelegate* delegate) {
        coordinatorDelegate_ = delegate;
    }
    // The view model observes it from its windowDidLoad on.
    void setCallCenterController(std::unique_ptr<CallCenterPort> controller);
    // Null until a port is set; the view model keeps ownership.
    CallCenterPort* callCenterController() const { return callCenterController_.get(); }
    // Shows the network message if the status is 2 now; run after full screen ends.
    void checkNetworkStatus();

    // HVNWindowEventsProtocol
    void windowDidLoad() override;
    void windowDidMiniaturize() override;
    void windowDidDeminiaturize() override;
    bool windowShouldClose() override;
    void windowWillClose() override;
    void windowDidChangeVisibleOclusion(bool visible) override;
    void windowDidEnterFullScreen() override;
    void windowDidExitFullScreen() override;

    // HVNMainViewModelType
    void didSelectRejectIncomingCallWithIsSwitch(bool isSwitch) override;
    void didSelectAcceptIncomingCallWithAudioOnly(bool audioOnly) override;
    void didSelectAboutMenuItem() override;
    void didSelectAnswerForLeaveConversation(bool leave) override;
    void didPressStatisticsKeyboardShortcut() override;
    void didToggleFullscreenMode() override;
    void didSelectSettings() override;
    HVNMainViewModelViewDelegate* viewDelegate() const override { return viewDelegate_; }
    void setViewDelegate(HVNMainViewModelViewDelegate* delegate) override {
        viewDelegate_ = delegate;
    }

    // What it answers of the call center's observer callbacks.
    void callCenterWillOpenSession();
    void callCenterDidStartWaitingForIncomingCallAnswer(const IncomingCallInfo& info);
    void callCenterDidFailWaitingForIncomingCallAnswer();
    void callCenterDidReceiveError(const AppError& error);
    void callCenterDidChangeNetworkStatus(int status);
    void callCenterSipRegistrationStateDidChange(int state, int reason, long response);

private:
    // Defined in the source file, so its callbacks stay out of this header.
    class Observer;

    HVNMainViewModelViewDelegate* viewDelegate_ = nullptr;
    HVNMainViewModelCoordinatorDelegate* coordinatorDelegate_ = nullptr;
    // Owned here, though a port made by callCenterPort holds its controller only weakly.
    std::unique_ptr<CallCenterPort> callCenterController_;
    // Null until windowDidLoad registers it, so it also marks whether registration has happened.
    // It is shared because addObserver takes a shared pointer.
    std::shared_ptr<Observer> observer_;
};

}  // namespace orvo
