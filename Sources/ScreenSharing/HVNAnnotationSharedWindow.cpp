#include "ScreenSharing/HVNAnnotationSharedWindow.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QSocketNotifier>
#include <QWindow>

#include <zor/medialib/X11Connection.h>

#include <cmath>

#include "App/Bridge/AppLog.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace x11 = zor::screencapturelib::x11;

namespace {

// The area of an overlay at `frame` less `holes` (root coordinates), in its
// own coordinates.
std::vector<x11::Rect> takenArea(const QRect& frame, const std::vector<QRect>& holes) {
    QRegion taken(QRect(QPoint(0, 0), frame.size()));
    for (const QRect& hole : holes) {
        taken -= hole.translated(-frame.topLeft());
    }
    std::vector<x11::Rect> rects;
    for (const QRect& r : taken) {
        rects.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    return rects;
}

}  // namespace

QRect screenRectFromWindowServerRect(const QRect& rect) {
    return rect;
}

std::optional<QRect> overlayFrameForWindowBounds(const QRect& bounds,
                                                 const std::vector<QRect>& monitors,
                                                 double borderWidth) {
    bool touches = false;
    for (const QRect& monitor : monitors) {
        touches = touches || monitor.intersects(bounds);
    }
    if (!touches) {
        return std::nullopt;
    }
    const int grow = int(std::lround(borderWidth));
    return screenRectFromWindowServerRect(bounds).adjusted(-grow, -grow, grow, grow);
}

HVNAnnotationSharedWindow::HVNAnnotationSharedWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                          Qt::WindowTransparentForInput) {
    // Before the native window exists: an ARGB visual.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

HVNAnnotationSharedWindow::~HVNAnnotationSharedWindow() {
    releasePointerWindow();
}

void HVNAnnotationSharedWindow::awakeFromNib() {
    commonSetup();
}

void HVNAnnotationSharedWindow::commonSetup() {
    setWindowTitle(QStringLiteral("Annotation-Editor"));
    setAutoFillBackground(false);
    if (!contentView_) {
        auto* layout = new QGridLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        contentView_ = new QWidget(this);
        contentView_->setObjectName(QStringLiteral("contentView"));
        contentView_->setAttribute(Qt::WA_TranslucentBackground);
        layout->addWidget(contentView_, 0, 0);
    }
    setBordered(true);
    visibilityCounter_ = 0;
}

void HVNAnnotationSharedWindow::setXConnection(x11::Connection* connection) {
    if (connection != connection_) {
        releasePointerWindow();
        inputShapeParent_ = 0;
    }
    connection_ = connection;
}

void HVNAnnotationSharedWindow::setupWindowSharing() {
    setLevel(0);
}

void HVNAnnotationSharedWindow::associateToDisplayWithId(quint32 displayId) {
    displayId_ = displayId;
    setLevel(25);
    if (auto bounds = displayBounds(displayId)) {
        setFrame(screenRectFromWindowServerRect(*bounds), true);
    }
}

void HVNAnnotationSharedWindow::adjustOutlinerFrame() {
    if (auto bounds = displayBounds(displayId_)) {
        setFrame(screenRectFromWindowServerRect(*bounds), false);
    }
}

void HVNAnnotationSharedWindow::moveToTargetWindow(const X11WindowEntry& entry) {
    followCompositor();
    moveToTargetFrame(windowBounds(entry), entry.number);
    followInputShape();
}

void HVNAnnotationSharedWindow::followCompositor() {
    if (!connection_ || !testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    // Shaped exactly while no compositing manager runs.
    if (connection_->CompositeManagerRunning() == shaped_) {
        updateShape();
    }
}

void HVNAnnotationSharedWindow::moveToTargetFrame(const QRect& targetFrame, qint64 sibling) {
    if (visibilityCounter_ == 0) {
        windowFrame_ = targetFrame;
        visibilityCounter_ = kVisibleAfterChecks;
    } else {
        const bool still = std::abs(targetFrame.x() - windowFrame_.x()) < kMoveThreshold &&
                           std::abs(targetFrame.y() - windowFrame_.y()) < kMoveThreshold &&
                           std::abs(targetFrame.width() - windowFrame_.width()) < kMoveThreshold &&
                           std::abs(targetFrame.height() - windowFrame_.height()) < kMoveThreshold;
        if (still) {
            ++visibilityCounter_;
        } else {
            visibilityCounter_ = 1;
            setAlphaValue(0);
            windowFrame_ = targetFrame;
        }
    }
    if (visibilityCounter_ >= kVisibleAfterChecks) {
        setAlphaValue(1);
        setFrame(targetFrame, true);
        orderAbove(sibling);
    }
}

QRect HVNAnnotationSharedWindow::windowBounds(const X11WindowEntry& entry) {
    if (!entry.bounds) {
        return {};
    }
    const QRect& bounds = *entry.bounds;
    auto frame = overlayFrameForWindowBounds(bounds, monitorBounds(), borderWidth_);
    if (!frame) {
        AppError error;
        ORVO_APP_LOG_ERROR(
            2, error,
            QString::asprintf(
                "CGGetDisplaysWithRect() failed with error %d, window frame {%.2f, %.2f, %.2f, "
                "%.2f}",
                kNoMonitorForBoundsError, double(bounds.x()), double(bounds.y()),
                double(bounds.width()), double(bounds.height())));
        return {};
    }
    return *frame;
}

std::vector<QRect> HVNAnnotationSharedWindow::monitorBounds() const {
    std::vector<QRect> monitors;
    if (connection_) {
        for (const x11::Rect& r : connection_->Monitors()) {
            monitors.emplace_back(int(r.x), int(r.y), int(r.width), int(r.height));
        }
    }
    return monitors;
}

std::optional<QRect> HVNAnnotationSharedWindow::displayBounds(quint32 displayId) const {
    if (!connection_) {
        return std::nullopt;
    }
    for (const x11::MonitorInfo& monitor : connection_->RandrMonitors()) {
        if (monitor.name == displayId) {
            return QRect(int(monitor.bounds.x), int(monitor.bounds.y), int(monitor.bounds.width),
                         int(monitor.bounds.height));
        }
    }
    return std::nullopt;
}

void HVNAnnotationSharedWindow::setBordered(bool bordered) {
    bordered_ = bordered;
    updateShape();
    update();
}

void HVNAnnotationSharedWindow::setBorderWidth(double width) {
    borderWidth_ = width;
    updateShape();
    update();
}

void HVNAnnotationSharedWindow::setFrame(const QRect& frame, bool display) {
    if (frame == geometry()) {
        return;
    }
    setGeometry(frame);
    if (display) {
        update();
    }
}

void HVNAnnotationSharedWindow::setAlphaValue(double alpha) {
    if (alpha == alpha_) {
        return;
    }
    alpha_ = alpha;
    setWindowOpacity(alpha);
    updateShape();
    update();
}

void HVNAnnotationSharedWindow::orderFront() {
    show();
    raise();
}

void HVNAnnotationSharedWindow::orderOut() {
    hide();
}

void HVNAnnotationSharedWindow::orderAbove(qint64 sibling) {
    if (!isVisible()) {
        show();
    }
    if (connection_ && sibling > 0 && testAttribute(Qt::WA_WState_Created)) {
        connection_->RestackAbove(winId(), static_cast<unsigned long>(sibling));
    }
}

void HVNAnnotationSharedWindow::setLevel(int level) {
    level_ = level;
    const bool above = level >= 25;
    if (!testAttribute(Qt::WA_WState_Created) || !windowHandle()) {
        setWindowFlag(Qt::WindowStaysOnTopHint, above);
        return;
    }
    // Flags of a window the server shows change in place (no new window).
    QWindow* handle = windowHandle();
    handle->setFlag(Qt::WindowStaysOnTopHint, above);
    if (connection_ && isVisible()) {
        connection_->SetNetWmState(winId(), "_NET_WM_STATE_ABOVE", above);
    }
}

void HVNAnnotationSharedWindow::setExtraShapeRegions(std::vector<QRect> regions) {
    extraShapeRegions_ = std::move(regions);
    updateShape();
}

void HVNAnnotationSharedWindow::updateShape() {
    if (!connection_ || !testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    const unsigned long window = winId();
    // The ring, nothing while invisible.
    std::vector<x11::Rect> rects;
    if (alpha_ > 0) {
        const long w = width();
        const long h = height();
        const long b =
            bordered_ ? std::min<long>(std::lround(borderWidth_), std::min(w, h) / 2) : 0;
        if (b > 0) {
            rects.push_back({0, 0, w, b});
            rects.push_back({0, h - b, w, b});
            rects.push_back({0, b, b, h - 2 * b});
            rects.push_back({w - b, b, b, h - 2 * b});
        }
    }
    // A share of the screen leaves the outline out; the strokes stay.
    connection_->SetCaptureExcludedAreas(window, rects);
    if (connection_->CompositeManagerRunning()) {
        if (shaped_ && connection_->ClearShape(window)) {
            shaped_ = false;
        }
        placePointerWindow();
        return;
    }
    // Without a compositor transparent pixels show black: only the ring and
    // the extra areas are shown.
    if (alpha_ > 0) {
        for (const QRect& r : extraShapeRegions_) {
            rects.push_back({r.x(), r.y(), r.width(), r.height()});
        }
    }
    if (connection_->SetShape(window, rects)) {
        shaped_ = true;
    }
    placePointerWindow();
}

void HVNAnnotationSharedWindow::setIgnoresMouseEvents(bool ignores) {
    ignoresMouseEvents_ = ignores;
    if (testAttribute(Qt::WA_WState_Created) && windowHandle()) {
        windowHandle()->setFlag(Qt::WindowTransparentForInput, ignores);
    } else {
        setWindowFlag(Qt::WindowTransparentForInput, ignores);
    }
    applyInputShape();
}

void HVNAnnotationSharedWindow::followInputShape() {
    if (!connection_ || !testAttribute(Qt::WA_WState_Created) || !isVisible()) {
        return;
    }
    if (connection_->Parent(winId()) != inputShapeParent_) {
        applyInputShape();
    } else {
        placePointerWindow();
    }
}

void HVNAnnotationSharedWindow::applyInputShape() {
    if (!connection_ || !testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    // Qt gives the input shape before the window is mapped; a reparenting
    // window manager copies it onto its frame only when it changes later,
    // so an input-transparent overlay would take every press in its frame.
    const unsigned long window = winId();
    bool given = false;
    if (ignoresMouseEvents_) {
        given = connection_->SetInputShape(window, {});
    } else if (pointerHoles_.empty()) {
        given = connection_->ClearInputShape(window);
    } else {
        given = connection_->SetInputShape(window, takenArea(geometry(), pointerHoles_));
    }
    inputShapeParent_ = given && isVisible() ? connection_->Parent(window) : 0;
    placePointerWindow();
}

void HVNAnnotationSharedWindow::setPointerHoles(std::vector<QRect> holes) {
    if (holes == pointerHoles_) {
        return;
    }
    pointerHoles_ = std::move(holes);
    if (ignoresMouseEvents_) {
        placePointerWindow();
    } else {
        applyInputShape();
    }
}

void HVNAnnotationSharedWindow::placePointerWindow() {
    if (!connection_ || !testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    // The server takes input only inside the bounding shape: a shaped
    // overlay would draw only over its ring and strokes.
    const bool wanted = shaped_ && !ignoresMouseEvents_ && isVisible() && alpha_ > 0;
    if (!wanted) {
        if (pointerWindowShown_) {
            connection_->PlaceInputWindow(pointerWindow_, {}, 0);
            pointerWindowShown_ = false;
            endPointerPress();
        }
        return;
    }
    if (pointerWindow_ == 0) {
        pointerWindow_ = connection_->CreateInputWindow();
        if (pointerWindow_ == 0) {
            return;
        }
        pointerNotifier_ = new QSocketNotifier(connection_->Fd(), QSocketNotifier::Read, this);
        connect(pointerNotifier_, &QSocketNotifier::activated, this,
                [this] { forwardPointerEvents(); });
        // Other calls on the connection read events into its queue, where
        // the socket no longer tells of them.
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
            pointerDrain_ = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                                    [this] {
                                        if (pointerWindowShown_) {
                                            forwardPointerEvents();
                                        }
                                    });
        }
    }
    const QRect frame = geometry();
    const x11::Rect area{frame.x(), frame.y(), frame.width(), frame.height()};
    pointerWindowShown_ = connection_->PlaceInputWindow(pointerWindow_, area, winId()) &&
                          connection_->SetInputShape(pointerWindow_, takenArea(frame, pointerHoles_));
}

void HVNAnnotationSharedWindow::endPointerPress() {
    // Unmapped during a press, the pointer window gets no release.
    const Qt::MouseButtons held = pointerButtons_;
    pointerButtons_ = {};
    if (!windowHandle()) {
        return;
    }
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
        if (held.testFlag(button)) {
            const QPointF local = QPointF(lastPointer_ - geometry().topLeft());
            QMouseEvent event(QEvent::MouseButtonRelease, local, local, QPointF(lastPointer_),
                              button, pointerButtons_, Qt::NoModifier);
            QCoreApplication::sendEvent(windowHandle(), &event);
        }
    }
}

void HVNAnnotationSharedWindow::forwardPointerEvents() {
    if (!connection_ || pointerWindow_ == 0) {
        return;
    }
    QPointer<HVNAnnotationSharedWindow> self(this);
    for (const x11::Connection::InputEvent& e : connection_->DrainInputEvents()) {
        if (!self || !windowHandle()) {
            return;
        }
        if (e.window != pointerWindow_) {
            continue;
        }
        Qt::MouseButton button = Qt::NoButton;
        switch (e.button) {
            case 1: button = Qt::LeftButton; break;
            case 2: button = Qt::MiddleButton; break;
            case 3: button = Qt::RightButton; break;
            default: break;
        }
        QEvent::Type type = QEvent::MouseMove;
        if (e.kind == x11::Connection::InputEvent::Press) {
            if (button == Qt::NoButton) {
                continue;  // wheel steps
            }
            type = QEvent::MouseButtonPress;
            pointerButtons_ |= button;
            // The window manager never saw the press: the keys (a text box's)
            // follow only when the overlay is made active, as a click on a
            // framed window does.
            if (!isActiveWindow()) {
                connection_->ActivateWindow(winId());
            }
        } else if (e.kind == x11::Connection::InputEvent::Release) {
            if (button == Qt::NoButton) {
                continue;
            }
            type = QEvent::MouseButtonRelease;
            pointerButtons_ &= ~Qt::MouseButtons(button);
        }
        Qt::KeyboardModifiers modifiers;
        modifiers.setFlag(Qt::ShiftModifier, e.state & 1u);
        modifiers.setFlag(Qt::ControlModifier, e.state & 4u);
        modifiers.setFlag(Qt::AltModifier, e.state & 8u);
        lastPointer_ = QPoint(int(e.rootX), int(e.rootY));
        const QPointF global(lastPointer_);
        const QPointF local = global - QPointF(geometry().topLeft());
        QMouseEvent event(type, local, local, global, button, pointerButtons_, modifiers);
        QCoreApplication::sendEvent(windowHandle(), &event);
    }
}

void HVNAnnotationSharedWindow::releasePointerWindow() {
    disconnect(pointerDrain_);
    delete pointerNotifier_;
    if (connection_ && pointerWindow_ != 0) {
        connection_->DestroyInputWindow(pointerWindow_);
    }
    pointerWindow_ = 0;
    pointerWindowShown_ = false;
    pointerButtons_ = {};
}

void HVNAnnotationSharedWindow::paintEvent(QPaintEvent*) {
    // Painted first once mapped, so framed by a window manager by now.
    if (inputShapePending_) {
        inputShapePending_ = false;
        applyInputShape();
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    const double b = bordered_ ? borderWidth_ : 0;
    if (b <= 0 || alpha_ <= 0) {
        return;
    }
    QPainterPath ring;
    ring.addRect(rect());
    ring.addRect(QRectF(rect()).adjusted(b, b, -b, -b));
    ring.setFillRule(Qt::OddEvenFill);
    painter.fillPath(ring, greenButtonColor());
}

void HVNAnnotationSharedWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShape();
    // Qt's own input rectangle keeps the size it was given at; the holes
    // are at their place on the screen.
    if (isVisible() && !ignoresMouseEvents_) {
        applyInputShape();
    }
}

void HVNAnnotationSharedWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each map gets a new frame from the window manager.
    inputShapeParent_ = 0;
    inputShapePending_ = true;
    updateShape();
}

void HVNAnnotationSharedWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (connection_ && pointerWindowShown_) {
        connection_->PlaceInputWindow(pointerWindow_, {}, 0);
        pointerWindowShown_ = false;
        endPointerPress();
    }
}

void HVNAnnotationSharedWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!ignoresMouseEvents_ && !pointerHoles_.empty()) {
        applyInputShape();
    } else {
        placePointerWindow();
    }
}

}  // namespace orvo
