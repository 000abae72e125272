#include "Call/HVNDisplayedView.h"

#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

QPointF flippedPoint(QPointF point, const QWidget* source) {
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
    GLLayerView::AttachLayer(layer);
    w->layerDidChange(layer);
}

bool DisplayedViewAdapter::MakeCurrent() {
    ORVO_DCHECK_GUI_THREAD();
    auto* w = widget_.data();
    QOpenGLWidget* canvas = w ? w->canvas() : nullptr;
    if (!canvas || !canvas->context() || !canvas->context()->isValid()) {
        return false;
    }
    canvas->makeCurrent();
    return QOpenGLContext::currentContext() == canvas->context();
}

void DisplayedViewAdapter::RequestRedraw() {
    ORVO_DCHECK_GUI_THREAD();
    if (auto* w = widget_.data(); w && w->canvas()) {
        w->canvas()->update();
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

void DisplayedViewAdapter::contextAboutToGo(bool reattach) {
    auto attached = layer();
    if (!attached) {
        return;
    }
    DetachLayer(attached);
    if (reattach) {
        pending_ = std::move(attached);
    }
}

void DisplayedViewAdapter::contextCreated() {
    if (auto again = std::move(pending_)) {
        AttachLayer(again);
    }
}

DisplayedViewCanvas::DisplayedViewCanvas(HVNDisplayedView* surface)
    : QOpenGLWidget(surface), surface_(surface) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

DisplayedViewCanvas::~DisplayedViewCanvas() {
    // The engine may keep the adapter: the layer lets go of its GL objects
    // while the context is still there.
    disconnect(contextGoing_);
    surface_->adapter()->contextAboutToGo(false);
}

void DisplayedViewCanvas::initializeGL() {
    disconnect(contextGoing_);
    // A move to another top-level window replaces the context.
    contextGoing_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
                            [this] { surface_->adapter()->contextAboutToGo(true); });
    surface_->adapter()->contextCreated();
}

void DisplayedViewCanvas::paintGL() {
    const double ratio = devicePixelRatioF();
    if (!surface_->adapter()->draw(qRound(width() * ratio), qRound(height() * ratio))) {
        auto* f = context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }
}

bool HVNDisplayedView::platformHasOpenGL() {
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

void HVNDisplayedView::readyWindowForSurfaces(QWidget* window) {
    ORVO_DCHECK_GUI_THREAD();
    if (!window || !platformHasOpenGL()) {
        return;
    }
    Q_ASSERT(window->isWindow() && !window->testAttribute(Qt::WA_WState_Created));
    // Never shown, so it makes no context of its own.
    auto* anchor = new QOpenGLWidget(window);
    anchor->setObjectName(QStringLiteral("surfaceCompositionAnchor"));
    anchor->hide();
}

HVNDisplayedView::HVNDisplayedView(QWidget* parent)
    : ColoredView(parent), adapter_(std::make_shared<DisplayedViewAdapter>(this)) {
    setBackgroundColor(Qt::black);
    setFocusPolicy(Qt::NoFocus);
    if (platformHasOpenGL()) {
        canvas_ = new DisplayedViewCanvas(this);
    }
}

HVNDisplayedView::~HVNDisplayedView() {
    delete canvas_.data();
    adapter_->contextAboutToGo(false);
    adapter_->widgetGone();
}

void HVNDisplayedView::setZoom(double zoom) {
    ORVO_DCHECK_GUI_THREAD();
    zoom_ = zoom;
    applyContentScale();
}

void HVNDisplayedView::applyContentScale() {
    const double scale = contentScale();
    if (scale != appliedScale_) {
        appliedScale_ = scale;
        adapter_->scaleChanged(scale);
    }
}

void HVNDisplayedView::layerDidChange(const std::shared_ptr<zor::medialib::GLVideoLayer>& layer) {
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
    adapter_->boundsChanged(width(), height());
}

bool HVNDisplayedView::event(QEvent* event) {
    const bool handled = ColoredView::event(event);
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show) {
        applyContentScale();
    }
    return handled;
}

void HVNDisplayedView::mousePressEvent(QMouseEvent* event) {
    reportClick(event, 1);
}

void HVNDisplayedView::mouseDoubleClickEvent(QMouseEvent* event) {
    reportClick(event, 2);
}

void HVNDisplayedView::reportClick(QMouseEvent* event, int count) {
    event->accept();
    if (auto* d = displayedDelegate()) {
        d->handleClickForView(this, count, flippedPoint(event->position(), this));
    }
}

HVNDisplayedViewDelegate* HVNDisplayedView::displayedDelegate() const {
    return dynamic_cast<HVNDisplayedViewDelegate*>(delegate_.data());
}

}  // namespace orvo
