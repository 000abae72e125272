#include "App/Shell/HVNApplication.h"

#include <QWidget>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

HVNApplication::HVNApplication(int& argc, char** argv)
    : QApplication(argc, argv), terminator_([] { QCoreApplication::exit(0); }) {
    // The main window's close button asks the coordinator instead.
    setQuitOnLastWindowClosed(false);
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
