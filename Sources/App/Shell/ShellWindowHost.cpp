/*
 * Wraps a view in a top-level window and reports that window's close through a callback. Escape,
 * close() and the title bar button all lead to a Close event, which the event filter passes to
 * windowWillClose().
 */
#include "App/Shell/ShellWindowHost.h"

#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

#include "App/Shell/ShellStyle.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

ShellWindowHost::ShellWindowHost(QWidget* view, std::function<void()> didClose, QObject* parent)
    : QObject(parent), m_didClose(std::move(didClose)) {
    ORVO_DCHECK_GUI_THREAD();
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // The window has no parent, so the destructor disposes of it; the QPointer turns null if it
    // goes earlier.
    m_window = window;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (view) {
        layout->addWidget(view);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    connect(escape, &QShortcut::activated, this, &ShellWindowHost::cancel);
    window->installEventFilter(this);
}

ShellWindowHost::~ShellWindowHost() {
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->hide();
        // Deferred, since the host may be destroyed by the callback while the window is still
        // handling its Close event.
        m_window->deleteLater();
    }
}

void ShellWindowHost::showWindow() {
    ORVO_DCHECK_GUI_THREAD();
    if (!m_window) {
        return;
    }
    centerWindow(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ShellWindowHost::close() {
    if (m_window) {
        m_window->close();
    }
}

void ShellWindowHost::cancel() {
    close();
}

bool ShellWindowHost::eventFilter(QObject* watched, QEvent* event) {
    // The delegate may drop this host: nothing of it is used after.
    if (watched == m_window && event->type() == QEvent::Close) {
        windowWillClose();
    }
    // False lets the window go on closing, and the constant reads no member of a host that may be
    // gone.
    return false;
}

void ShellWindowHost::windowWillClose() {
    if (m_closeEventsDisabled || !m_didClose) {
        return;
    }
    // Once: a later close of the same window is not the user's again.
    m_closeEventsDisabled = true;
    m_didClose();
}

}  // namespace orvo
