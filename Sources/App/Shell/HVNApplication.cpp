#include "App/Shell/HVNApplication.h"

#include <ZVControls/ZVButtonAccessibility.h>
#include <QWidget>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/PresentationContexts.h"

namespace orvo {

HVNApplication::HVNApplication(int& argc, char** argv)
    : QApplication(argc, argv), terminator_([] { QCoreApplication::exit(0); }) {
    // The main window's close button asks the coordinator instead.
    setQuitOnLastWindowClosed(false);
    // Every button's Press and Toggle click it for screen readers.
    zvcontrols::installButtonAccessibility();
    // Before any screen reader asks for the application.
    installPopoverAccessibility();
    // Any other end of the loop still shuts down in order.
    connect(this, &QCoreApplication::aboutToQuit, this, [this] { terminator_.loopWillEnd(); });
}

HVNApplication::~HVNApplication() = default;

HVNApplication* HVNApplication::instance() {
    return qobject_cast<HVNApplication*>(QCoreApplication::instance());
}

bool ApplicationTerminator::terminate() {
    ORVO_DCHECK_GUI_THREAD();
    if (terminating_) {
        return true;
    }
    if (asking_) {
        return false;
    }
    asking_ = true;
    const bool now = delegate_ == nullptr || delegate_->applicationShouldTerminate();
    asking_ = false;
    if (!now) {
        return false;
    }
    terminating_ = true;
    if (delegate_ != nullptr) {
        delegate_->applicationWillTerminate();
    }
    exit_();
    return true;
}

void ApplicationTerminator::loopWillEnd() {
    if (terminating_) {
        return;
    }
    terminating_ = true;
    if (delegate_ != nullptr) {
        delegate_->applicationWillTerminateUnasked();
    }
}

void HVNApplication::bringAllWindowsToFront() {
    QWidget* active = QApplication::activeWindow();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window != active) {
            window->raise();
        }
    }
    if (active != nullptr) {
        active->raise();
        active->activateWindow();
    }
}

}  // namespace orvo
