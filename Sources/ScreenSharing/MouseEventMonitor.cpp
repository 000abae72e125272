/*
 * Calls a handler when the pointer may have moved, from one of two sources. The local monitor
 * filters the application's own Qt events; the global one listens for raw pointer events on its
 * own X connection and also polls the position on a timer. The handler gets no arguments, so a
 * caller that needs the position asks mouseLocation(). Watching starts in the constructor and ends
 * when the monitor is destroyed.
 */
#include "ScreenSharing/MouseEventMonitor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QSocketNotifier>

#include <optional>
#include <utility>

#include <zor/medialib/X11Connection.h>

#include "Core/Base/ThreadCheck.h"

namespace orvo {
namespace {

using zor::screencapturelib::x11::Connection;

// Filters on the application object, so it sees events bound for the objects of the GUI thread.
// One movement can be delivered to several objects in turn, and the handler then runs for each
// delivery.
class LocalMouseEventMonitor final : public QObject, public MouseEventMonitor {
public:
    explicit LocalMouseEventMonitor(Handler handler) : handler_(std::move(handler)) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(this);
            watching_ = true;
        }
    }
    ~LocalMouseEventMonitor() override {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->removeEventFilter(this);
        }
    }

    QPointF mouseLocation() const override { return QCursor::pos(); }
    bool isWatching() const override { return watching_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (matches(event) && handler_) {
            handler_();
        }
        // Returning false lets the event go on to its receiver; true would swallow the
        // application's mouse input.
        return false;
    }

private:
    static bool matches(QEvent* event) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::Leave:
        case QEvent::NativeGesture:
            return true;
        case QEvent::MouseButtonRelease: {
            // The cast is valid only because the type was checked by the case. Releases of other
            // buttons, such as the middle one, do not count.
            const auto button = static_cast<QMouseEvent*>(event)->button();
            return button == Qt::LeftButton || button == Qt::RightButton;
        }
        default:
            return false;
        }
    }

    Handler handler_;
    bool watching_ = false;
};

// Degrades in steps: without a connection it neither polls nor listens, and without raw events it
// still polls but isWatching() is false.
class GlobalMouseEventMonitor final : public QObject, public MouseEventMonitor {
public:
    GlobalMouseEventMonitor(Handler handler, AppClock& clock)
        : handler_(std::move(handler)), clock_(clock) {
        connection_ = Connection::Open();
        if (!connection_) {
            return;
        }
        // The starting position is taken before the timer starts, so the first tick does not
        // report a move that never happened.
        last_ = connection_->PointerPosition();
        timer_ = clock_.repeating(kPointerCheckInterval, this, [this] { checkPointer(); });
        if (!connection_->SelectRawPointerEvents()) {
            return;
        }
        notifier_ = new QSocketNotifier(connection_->Fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
        // Events Xlib read while the selection was made wait in its queue.
        drain();
    }
    ~GlobalMouseEventMonitor() override {
        clock_.cancel(timer_);
        // The notifier goes before the connection's socket closes.
        delete notifier_;
        notifier_ = nullptr;
    }

    QPointF mouseLocation() const override {
        if (connection_) {
            // Asks the server afresh, because last_ can be a whole polling interval old.
            if (const auto position = connection_->PointerPosition()) {
                return QPointF(qreal(position->first), qreal(position->second));
            }
        }
        return QCursor::pos();
    }
    bool isWatching() const override { return notifier_ != nullptr; }

private:
    void drain() {
        ORVO_DCHECK_GUI_THREAD();
        // Several events read in one go cause a single handler call, and a wake-up that brought no
        // pointer event causes none.
        if (connection_->DrainPointerEvents() > 0 && handler_) {
            handler_();
        }
    }
    // A warped pointer moves without a device event.
    void checkPointer() {
        ORVO_DCHECK_GUI_THREAD();
        const auto position = connection_->PointerPosition();
        // drain() does not update last_, so a device move can be reported twice. With last_ at
        // (10, 10) and a move to (30, 10), drain() calls the handler, then the next tick sees the
        // difference and calls it again.
        if (position == last_) {
            return;
        }
        last_ = position;
        if (handler_) {
            handler_();
        }
    }

    Handler handler_;
    AppClock& clock_;
    std::unique_ptr<Connection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    AppClock::TimerId timer_ = 0;
    std::optional<std::pair<long, long>> last_;
};

}  // namespace

std::unique_ptr<MouseEventMonitor> MouseEventMonitor::addLocalMonitor(Handler handler) {
    return std::make_unique<LocalMouseEventMonitor>(std::move(handler));
}

// The monitor keeps a reference to `clock`, which must outlive it. The handler can already run
// before this returns, because the constructor drains events that are waiting.
std::unique_ptr<MouseEventMonitor> MouseEventMonitor::addGlobalMonitor(Handler handler,
                                                                       AppClock& clock) {
    return std::make_unique<GlobalMouseEventMonitor>(std::move(handler), clock);
}

}  // namespace orvo
