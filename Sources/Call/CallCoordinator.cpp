#include "Call/CallCoordinator.h"

#include <QDialog>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "Call/CallSessionController.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

CallCoordinator::CallCoordinator() = default;

CallCoordinator::~CallCoordinator() {
    // The view may outlive the coordinator: its button no longer reaches it.
    if (root_) {
        root_->setHangupHandler({});
    }
    if (callQualityDialog_) {
        delete callQualityDialog_;
    }
}

void CallCoordinator::setAppSettings(AppSettings* settings) {
    appSettings_ = settings;
}

void CallCoordinator::setFeedbackManager(ZVFeedbackManager* manager) {
    feedbackManager_ = manager;
}

CallViewController* CallCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    auto* view =
        new CallViewController(std::make_shared<CallViewModel>(makeCallViewModelSession(session_)));
    view->setHangupHandler([this] { forceHangup(); });
    root_ = view;
    return view;
}

void CallCoordinator::forceHangup() {
    ORVO_DCHECK_GUI_THREAD();
    if (callQualityDialog_) {
        callQualityDialog_->hide();
    }
    if (root_) {
        root_->viewModel()->forceHangup();
        root_->reset();
    } else if (session_) {
        session_->hangup();
    }
    if (const auto delegate = delegate_.lock()) {
        delegate->didSelectHangup();
    }
}

bool CallCoordinator::isCallFinished() const {
    return !session_ || !session_->session() || session_->session()->isCallFinished();
}

bool CallCoordinator::shouldAllowSecondaryIncomingCall() const {
    return session_ && session_->isCallActive();
}

void CallCoordinator::showCallQualityDialog() {
    ORVO_DCHECK_GUI_THREAD();
    if (callQualityDialog_ && callQualityDialog_->isVisible()) {
        ORVO_APP_LOG(4, QStringLiteral("Call quality coordinator already exists!"));
        return;
    }
    if (callQualityDialog_) {
        // Closed by the user or by a hang-up: shown again.
        callQualityDialog_->show();
        return;
    }
    auto* dialog = new QDialog(root_);
    //% "Call Quality"
    dialog->setWindowTitle(qtTrId("CallUI_Call_Quality"));
    callQualityDialog_ = dialog;
    dialog->show();
}

void CallCoordinator::windowDidChangeVisibleOclusion(bool visible) {
    if (ignoreWindowOcclusion_) {
        return;
    }
    if (!visible) {
        mainWindowHidden_ = true;
    }
}

void CallCoordinator::didDidEnterFullScreen() {
    if (root_) {
        root_->viewModel()->didEnterFullScreen();
    }
}

void CallCoordinator::didExitFullScreen() {
    if (root_) {
        root_->viewModel()->didExitFullScreen();
    }
}

}  // namespace orvo
