/*
 * Starts the quadrant program in a desktop session, finds its X window by title and reads pointer
 * reports from the program's log. The window id stays 0 unless the process runs, the window is
 * found and its content shows, so ok() has to hold before the id is used.
 */
#include "QuadrantWindow.h"

#include <QImage>
#include <QProcess>

#include "DesktopSession.h"

namespace orvo::test {

QuadrantWindow::QuadrantWindow(DesktopSession& session, const QString& title, const QSize& size)
    : session_(session), title_(title) {
    process_ =
        session_.start(program(), {QStringLiteral("--title"), title, QStringLiteral("--size"),
                                   QStringLiteral("%1x%2").arg(size.width()).arg(size.height())});
    if (process_->state() != QProcess::Running) {
        return;
    }
    const unsigned long window = find(session_, title, DesktopSession::kPatienceMs);
    // Mapped before its first paint: the quadrants show once it painted.
    if (window != 0 && session_.waitForContent(window)) {
        window_ = window;
    }
}

QuadrantWindow::~QuadrantWindow() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        // The polite request comes first and SIGKILL follows only after kPatienceMs. The last wait
        // keeps the QProcess from being destroyed while its child still runs.
        process_->terminate();
        if (!process_->waitForFinished(DesktopSession::kPatienceMs)) {
            process_->kill();
            process_->waitForFinished();
        }
    }
}

QString QuadrantWindow::why() const {
    return QStringLiteral("the quadrant window did not show (%1): %2\n%3")
        .arg(process_->errorString(), session_.log(program()), session_.describeWindows());
}

// The added newline keeps "press 1 2" from matching a logged "press 1 25", while a bare "press"
// matches whatever coordinates follow.
bool QuadrantWindow::waitForPointer(const QString& what, int ms, qsizetype from) const {
    // With its coordinates the whole line, else any of the kind.
    const QString line = title_ + QStringLiteral(": ") + what +
                         (what.contains(QLatin1Char(' ')) ? QStringLiteral("\n") : QString());
    return session_.waitForLog(program(), line, ms, from);
}

qsizetype QuadrantWindow::logSize() const {
    return session_.log(program()).size();
}

QString QuadrantWindow::program() {
    return QStringLiteral(ORVO_QUADRANT_WINDOW);
}

unsigned long QuadrantWindow::find(const DesktopSession& session, const QString& title, int ms) {
    return session.waitForWindow(title, ms);
}

}  // namespace orvo::test
