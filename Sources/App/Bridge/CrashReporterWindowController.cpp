/*
 * Puts the dialog's content into a top-level window and turns each way of ending it into a result
 * for the delegate. Cancel and Send arrive through the content's delegate call, closing the window
 * arrives through the event filter, and a dialog that could not be made is answered from
 * showWindow. m_notifyDelegate joins these paths: whichever comes first clears it, so the others
 * stay silent.
 */
#include "App/Bridge/CrashReporterWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// The factory holds the bare identity pointer, which is used when the constructor below calls it.
CrashReporterWindowController::ViewControllerFactory defaultFactory(
    FeedbackUserIdentity* identity) {
    return [identity]() -> CrashReporterViewController* {
        // Widgets need a QApplication; without one there is no dialog.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            return nullptr;
        }
        return new CrashReporterViewController(identity);
    };
}

}  // namespace

CrashReporterWindowController::CrashReporterWindowController(FeedbackUserIdentity* identity,
                                                             QObject* parent)
    : CrashReporterWindowController(defaultFactory(identity), parent) {}

CrashReporterWindowController::CrashReporterWindowController(
    const ViewControllerFactory& makeViewController, QObject* parent)
    : QObject(parent) {
    ORVO_DCHECK_GUI_THREAD();
    // A missing factory or a null result leaves the controller without a window. It can still be
    // used: the entries read as empty, and showWindow answers for it.
    CrashReporterViewController* view = makeViewController ? makeViewController() : nullptr;
    if (!view) {
        ORVO_APP_LOG(2, QStringLiteral("The crash reporter's content could not be made"));
        return;
    }
    m_view = view;
    view->setDelegate(this);
    QSize size = view->preferredStartupContentSize();
    // Each side is corrected on its own, so a preferred size of 0 x 300 opens as 520 x 300.
    if (size.width() < 1) {
        size.setWidth(520);
    }
    if (size.height() < 1) {
        size.setHeight(240);
    }
    auto* window =
        new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                 Qt::WindowMinimizeButtonHint);
    window->setWindowTitle(QApplication::applicationDisplayName());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the window the parent of the view, so deleting the window deletes the view
    // too.
    layout->addWidget(view);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    window->resize(size);
    // Lets this controller see the window's close event without a QWidget subclass.
    window->installEventFilter(this);
    m_window = window;
}

CrashReporterWindowController::~CrashReporterWindowController() {
    // The delegate may drop this controller inside the window's own events.
    if (m_window) {
        // Without its filter the window can no longer call back into this controller while it is
        // being destroyed.
        m_window->removeEventFilter(this);
        m_window->hide();
        // Deferred to the event loop, because one of the window's own handlers may still be on the
        // stack.
        m_window->deleteLater();
    }
}

QString CrashReporterWindowController::reporterName() const {
    return m_view ? m_view->reporterName() : QString();
}

QString CrashReporterWindowController::reporterEmail() const {
    return m_view ? m_view->reporterEmail() : QString();
}

QString CrashReporterWindowController::comments() const {
    return m_view ? m_view->comments() : QString();
}

void CrashReporterWindowController::clearDelegate() {
    m_delegateObject = nullptr;
    m_delegate = nullptr;
}

void CrashReporterWindowController::showWindow() {
    ORVO_DCHECK_GUI_THREAD();
    // Posted rather than called directly, so the delegate is not entered before showWindow
    // returns. The flag is read when the call runs; after two calls of showWindow the second one
    // finds it cleared and reports nothing.
    if (!m_window) {
        // No dialog can ask: the answer is do not send.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_notifyDelegate) {
                    report(kCrashReporterDoNotSend);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // Changing a window flag hides a visible window, so this has to come before show.
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (const QScreen* screen = m_window->screen()) {
        QRect frame = m_window->frameGeometry();
        // Centres within the area left free by panels and docks. For an available area of 1920 x
        // 1080 at the origin and a frame of 520 x 240, the top left corner becomes 700, 420.
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void CrashReporterWindowController::crashReporterViewControllerDidFinishWithResult(
    CrashReporterViewController*, unsigned result) {
    ORVO_DCHECK_GUI_THREAD();
    // Closed first, so the closing reports nothing; the delegate is told
    // last, as it may drop this controller.
    const bool notify = m_notifyDelegate;
    m_notifyDelegate = false;
    if (m_window) {
        m_window->close();
    }
    if (notify) {
        report(result);
    }
}

bool CrashReporterWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        windowWillClose();  // closing is always allowed; this may be gone now
        return false;
    }
    return QObject::eventFilter(watched, event);
}

// Reports only when the window is closed without Cancel or Send, since those clear the flag before
// they close it.
void CrashReporterWindowController::windowWillClose() {
    ORVO_APP_LOG(6, QString());
    if (m_notifyDelegate) {
        m_notifyDelegate = false;
        report(kCrashReporterDoNotSend);
    }
}

void CrashReporterWindowController::report(unsigned result) {
    // Cleared before the delegate is called, so a close that the delegate causes does not report a
    // second time.
    m_notifyDelegate = false;
    if (m_delegateObject && m_delegate) {
        m_delegate->crashReporterWindowControllerDidFinishWithResult(this, result);
    }
}

}  // namespace orvo
