#include "ModalAlertCloser.h"

#include <QApplication>
#include <QMessageBox>

namespace orvo::test {

ModalAlertCloser::ModalAlertCloser() {
    // Polls: a modal alert runs its own loop, where timers still fire.
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Alerts run application-modal; a window-modal question (a launch
        // request's) waits for the test's answer.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->windowModality() == Qt::ApplicationModal) {
            closed_ << box->text() + QStringLiteral(" | ") + box->informativeText();
            box->done(0);
        }
    });
    timer_.start();
}

}  // namespace orvo::test
