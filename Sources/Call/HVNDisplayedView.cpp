/*
 * Renders a video layer into an off-screen OpenGL framebuffer and paints the result as an ordinary
 * image in a child widget. The layer reaches the widget through an adapter: a redraw request marks
 * the canvas stale, and its next paint has the adapter draw, then reads the framebuffer back.
 * Size, scale and layer changes travel the other way, from widget to adapter. The adapter is
 * shared and may outlive the widget, so it checks its widget pointer before each use. At teardown
 * the layer must be detached while the context still exists.
 */
#include "Call/HVNDisplayedView.h"

#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>

#include <algorithm>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

QPointF flippedPoint(QPointF point, const QWidget* source) {
    // Turns Qt's downward y into one that counts up from the bottom edge: at height 200, y 30
    // becomes 170. Without a source the height counts as 0 and y is just negated.
    const double height = source ? source->height() : 0;
    return QPointF(point.x(), height - point.y());
}

DisplayedViewAdapter::DisplayedViewAdapter(HVNDisplayedView* widget) : widget_(widget) {}

void DisplayedViewAdapter::AttachLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>& layer) {
    ORVO_DCHECK_GUI_THREAD();
    // A gone widget's side takes no layer: the layer would keep pointing at
    // a view the engine may drop before it.
    auto* w = widget_.data();
    if (!layer || !w) {
        return;
    }
    // The base class takes the layer first, so the delegate called from layerDidChange runs when
    // the attaching is done.
    GLLayerView::AttachLayer(layer);
    w->layerDidChange(layer);
}

bool DisplayedViewAdapter::MakeCurrent() {
    ORVO_DCHECK_GUI_THREAD();
    auto* w = widget_.data();
    DisplayedViewCanvas* canvas = w ? w->canvas() : nullptr;
    // Does not create the context, which only render does, so this returns false until the canvas
    // has rendered once.
    return canvas && canvas->makeCurrent();
}

void DisplayedViewAdapter::DetachLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>& layer) {
    // Compared before the base class detaches, since afterwards layer() need not return it any
    // more. Detaching some other layer causes no redraw.
    const bool attached = layer && layer == this->layer();
    GLLayerView::DetachLayer(layer);
    // The picture of the layer gone is not shown again.
    if (attached) {
        RequestRedraw();
    }
}

void DisplayedViewAdapter::RequestRedraw() {
    ORVO_DCHECK_GUI_THREAD();
    if (auto* w = widget_.data(); w && w->canvas()) {
        w->canvas()->redraw();
    }
}

zor::medialib::VideoView::Bounds DisplayedViewAdapter::GetBounds() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto* w = widget_.data();
    return w ? Bounds{static_cast<double>(w->width()), static_cast<double>(w->height())} : Bounds{};
}

double DisplayedViewAdapter::GetScale() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto* w = widget_.data();
    return w ? w->contentScale() : 1.0;
}

void DisplayedViewAdapter::contextAboutToGo() {
    // Holds its own reference, so the layer lives through the detaching. With no layer attached
    // this does nothing, which lets both destructors call it.
    if (auto attached = layer()) {
        DetachLayer(attached);
    }
}

// In the order of their making: the framebuffer goes first, with the
// context current.
struct DisplayedViewCanvas::Gl {
    // Declared first and so destroyed last: the context goes before the surface it was made
    // current on.
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

DisplayedViewCanvas::DisplayedViewCanvas(HVNDisplayedView* surface)
    : QWidget(surface), surface_(surface) {
    // Clicks pass through to the HVNDisplayedView below, whose handlers report them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

DisplayedViewCanvas::~DisplayedViewCanvas() {
    // The engine may keep the adapter: the layer lets go of its GL objects
    // while the context is still there.
    surface_->adapter()->contextAboutToGo();
    if (gl_ && gl_->context.makeCurrent(&gl_->surface)) {
        gl_->framebuffer.reset();
        gl_->context.doneCurrent();
    }
}

bool DisplayedViewCanvas::isValid() const {
    return gl_ != nullptr;
}

bool DisplayedViewCanvas::ensureContext() {
    ORVO_DCHECK_GUI_THREAD();
    // Creation is tried once. A failure is remembered, so later paints show black without trying
    // again.
    if (!tried_) {
        tried_ = true;
        auto gl = std::make_unique<Gl>();
        if (gl->context.create()) {
            // The surface must match the context's format, and the format only counts if set
            // before create().
            gl->surface.setFormat(gl->context.format());
            gl->surface.create();
            if (gl->surface.isValid()) {
                gl_ = std::move(gl);
            }
        }
    }
    return gl_ != nullptr;
}

bool DisplayedViewCanvas::makeCurrent() {
    ORVO_DCHECK_GUI_THREAD();
    if (!gl_ || !gl_->context.makeCurrent(&gl_->surface)) {
        return false;
    }
    const double ratio = devicePixelRatioF();
    // The framebuffer is sized in device pixels: 100 by 50 at a ratio of 1.5 gives 150 by 75. At
    // least 1 each way, because an empty widget would otherwise ask for a framebuffer of no size.
    const QSize pixels(std::max(1, qRound(width() * ratio)), std::max(1, qRound(height() * ratio)));
    if (!gl_->framebuffer || gl_->framebuffer->size() != pixels) {
        // Frees the old framebuffer before making the new one, so the two do not take up memory
        // together; the context is current for both steps.
        gl_->framebuffer.reset();
        gl_->framebuffer = std::make_unique<QOpenGLFramebufferObject>(pixels);
    }
    return gl_->framebuffer->isValid() && gl_->framebuffer->bind();
}

QImage DisplayedViewCanvas::render() {
    const double ratio = devicePixelRatioF();
    QImage picture;
    if (ensureContext() && makeCurrent()) {
        const QSize pixels = gl_->framebuffer->size();
        // When nothing was drawn the framebuffer may hold an old picture, so it is cleared to
        // black. Made current again first, because draw may have changed the context or the
        // binding.
        if (!surface_->adapter()->draw(pixels.width(), pixels.height()) && makeCurrent()) {
            auto* f = gl_->context.functions();
            f->glClearColor(0, 0, 0, 1);
            f->glClear(GL_COLOR_BUFFER_BIT);
        }
        picture = gl_->framebuffer->toImage();
    }
    // Covers a missing context and a failed read-back, so paintEvent has an image to draw in
    // either case.
    if (picture.isNull()) {
        picture = QImage(std::max(1, qRound(width() * ratio)), std::max(1, qRound(height() * ratio)),
                         QImage::Format_RGB32);
        picture.fill(Qt::black);
    }
    // Lets paintEvent notice that the widget has moved to a screen with another ratio.
    picture.setDevicePixelRatio(ratio);
    return picture;
}

QImage DisplayedViewCanvas::grabFramebuffer() {
    picture_ = render();
    stale_ = false;
    return picture_;
}

void DisplayedViewCanvas::redraw() {
    stale_ = true;
    update();
}

void DisplayedViewCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No update() is needed here, as Qt repaints a visible widget after a resize.
    stale_ = true;
}

void DisplayedViewCanvas::paintEvent(QPaintEvent*) {
    const bool drawn =
        stale_ || picture_.isNull() || picture_.devicePixelRatio() != devicePixelRatioF();
    if (drawn) {
        grabFramebuffer();
    }
    QPainter painter(this);
    painter.drawImage(rect(), picture_);
    // Ended by hand, so that slots of frameSwapped run with no painter active on the widget.
    painter.end();
    if (drawn) {
        emit frameSwapped();
    }
}

bool HVNDisplayedView::platformHasOpenGL() {
    // Probed once and kept for the whole run, so the first call must come after the application
    // object exists.
    static const bool has = [] {
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext probe;
        if (!probe.create() || !probe.makeCurrent(&surface)) {
            return false;
        }
        probe.doneCurrent();
        return true;
    }();
    return has;
}

HVNDisplayedView::HVNDisplayedView(QWidget* parent)
    : ColoredView(parent), adapter_(std::make_shared<DisplayedViewAdapter>(this)) {
    setBackgroundColor(Qt::black);
    setFocusPolicy(Qt::NoFocus);
    canvas_ = new DisplayedViewCanvas(this);
}

HVNDisplayedView::~HVNDisplayedView() {
    // Deleted here and not left to the QWidget destructor, which would run after adapter_ is
    // destroyed, while the canvas's destructor still needs it. widgetGone comes last, once the
    // detaching that may go through the widget is over.
    delete canvas_.data();
    adapter_->contextAboutToGo();
    adapter_->widgetGone();
}

void HVNDisplayedView::setZoom(double zoom) {
    ORVO_DCHECK_GUI_THREAD();
    zoom_ = zoom;
    applyContentScale();
}

void HVNDisplayedView::applyContentScale() {
    const double scale = contentScale();
    // Scale is passed on only when it differs from the last one sent, so repeated events cost
    // nothing.
    if (scale != appliedScale_) {
        appliedScale_ = scale;
        adapter_->scaleChanged(scale);
    }
}

void HVNDisplayedView::layerDidChange(const std::shared_ptr<zor::medialib::GLVideoLayer>& layer) {
    // 0 differs from any real scale, so a new layer is told the scale even if it has not changed.
    appliedScale_ = 0;
    applyContentScale();
    if (auto* d = displayedDelegate()) {
        d->didSetNewLayer(layer, this);
    }
}

void HVNDisplayedView::resizeEvent(QResizeEvent* event) {
    ColoredView::resizeEvent(event);
    if (canvas_) {
        canvas_->setGeometry(rect());
    }
    // Logical widget units, the same as GetBounds returns, not device pixels.
    adapter_->boundsChanged(width(), height());
}

bool HVNDisplayedView::event(QEvent* event) {
    const bool handled = ColoredView::event(event);
    // Either event can mean a different screen and so a different scale.
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show) {
        applyContentScale();
    }
    return handled;
}

void HVNDisplayedView::mousePressEvent(QMouseEvent* event) {
    reportClick(event, 1);
}

void HVNDisplayedView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends a press before the double click, so a double click is reported as count 1 and then
    // count 2.
    reportClick(event, 2);
}

void HVNDisplayedView::reportClick(QMouseEvent* event, int count) {
    // Accepted even without a delegate, so the click does not travel on to the parent widget.
    event->accept();
    if (auto* d = displayedDelegate()) {
        d->handleClickForView(this, count, flippedPoint(event->position(), this));
    }
}

HVNDisplayedViewDelegate* HVNDisplayedView::displayedDelegate() const {
    // Null when there is no delegate or it does not implement this interface; callers must check.
    return dynamic_cast<HVNDisplayedViewDelegate*>(delegate_.data());
}

}  // namespace orvo
