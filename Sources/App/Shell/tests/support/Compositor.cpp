/*
 * Runs xcompmgr for a test and takes the screen's compositing selection, not the process alone, as
 * the sign that it works. Constructor and destructor both poll that selection, each for at most
 * kPatienceMs, so compositing is settled before the test goes on. A failed start leaves its reason
 * in why_.
 */
#include "Compositor.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include "DesktopSession.h"

// Last: Xlib's macros (Status, Bool) break Qt's headers.
#include <X11/Xlib.h>

namespace orvo::test {

namespace {

bool waitForCompositor(const DesktopSession& session, bool running) {
    QDeadlineTimer deadline(DesktopSession::kPatienceMs);
    while (compositorRunning(session) != running) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

}  // namespace

bool compositorRunning(const DesktopSession& session) {
    Display* display = XOpenDisplay(session.display().toLocal8Bit().constData());
    if (display == nullptr) {
        return false;
    }
    // Screen 0 gives "_NET_WM_CM_S0".
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    const bool owned = XGetSelectionOwner(display, selection) != 0;
    XCloseDisplay(display);
    return owned;
}

Compositor::Compositor(DesktopSession& session) : session_(session) {
    process_ = session_.start(QStringLiteral("xcompmgr"));
    if (process_->state() != QProcess::Running) {
        why_ = QStringLiteral("xcompmgr did not start: ") + process_->errorString();
    } else if (!waitForCompositor(session_, true)) {
        why_ = QStringLiteral("xcompmgr took no _NET_WM_CM_S0: ") +
               session_.log(QStringLiteral("xcompmgr"));
    }
}

Compositor::~Compositor() {
    if (process_->state() == QProcess::NotRunning) {
        return;
    }
    // Asks politely first and kills only after the wait ran out.
    process_->terminate();
    if (!process_->waitForFinished(DesktopSession::kPatienceMs)) {
        process_->kill();
        process_->waitForFinished();
    }
    // The X server frees the selection when it notices the lost client, which can be after the
    // process ended.
    waitForCompositor(session_, false);
}

}  // namespace orvo::test
