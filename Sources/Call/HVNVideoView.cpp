/*
 * Lays out two zoomable video surfaces in a splitter with a picture-in-picture surface on top, and
 * builds the placeholder views. A Ctrl + wheel turn or a pinch ends in
 * HVNVideoScrollView::setMagnification, which resizes the surface and scrolls it; tellZoom then
 * passes the factor to HVNVideoView, which sets it on the surface. Calls to setMagnification from
 * code skip that last step, so they must be paired with setZoom on the surface. The divider's
 * place is kept as a fraction of the width and applied again by updateUI on each resize or change
 * of mode.
 */
#include "Call/HVNVideoView.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

// Steps of 0.1 would drift (1.2000000000000002); a thousandth is finer
// than any zoom shown.
double roundedZoom(double value) {
    return std::round(value * 1000.0) / 1000.0;
}

class WhiteSplitterHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    // Fills the handle without calling the base class, so the style's own grip is not drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), HVNVideoViewSplitView::dividerColor());
    }
};

QLabel* centredLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // The layout installs itself on the parent, which therefore must not have one yet. The parent
    // owns both label and layout.
    auto* layout = new QVBoxLayout(parent);
    layout->addWidget(label);
    return label;
}

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

HVNVideoScrollView::HVNVideoScrollView(QWidget* parent)
    : QScrollArea(parent), surface_(new HVNDisplayedView) {
    setFrameShape(QFrame::NoFrame);
    // The surface's size is set by layoutSurface; a resizable widget would be fitted to the
    // viewport by QScrollArea, undoing the zoom.
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    // The surface was made without a parent; the scroll area takes ownership here.
    setWidget(surface_);
    setScrollEnable(false);
}

void HVNVideoScrollView::setScrollEnable(bool enable) {
    scrollEnable_ = enable;
    // Scroll bars would narrow the viewport and move the zoomed picture;
    // the wheel pans instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    maxMagnification_ = enable ? kMaxZoom : 1.0;
    if (!enable) {
        // Set directly, because the setMagnification call below does not tell the delegate.
        surface_->setZoom(1.0);
    }
    // Clamps the current factor to the new maximum: a view at 2.5 drops to 1 when scrolling is
    // disabled. Enabling keeps the factor as it is.
    setMagnification(magnification_);
}

void HVNVideoScrollView::setMagnification(double magnification, QPointF centre) {
    const double next =
        roundedZoom(std::clamp(magnification, minMagnification(), maxMagnification_));
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The point under `centre` in unzoomed units, taken with the old factor before it is replaced.
    // Going from 1 to 1.5 about (100, 50) with no scroll, the content point is (100, 50) and the
    // new scroll is (150, 75) - (100, 50) = (50, 25).
    const QPointF content = (scroll + centre) / magnification_;
    magnification_ = next;
    // Must come before the scroll values are set: the scroll bars clamp them to a range that
    // depends on the surface's size.
    layoutSurface();
    const QPointF target = content * next - centre;
    horizontalScrollBar()->setValue(qRound(target.x()));
    verticalScrollBar()->setValue(qRound(target.y()));
}

void HVNVideoScrollView::setMagnification(double magnification) {
    setMagnification(magnification, QRectF(viewport()->rect()).center());
}

void HVNVideoScrollView::layoutSurface() {
    const QSize size = viewport()->size();
    surface_->resize(qRound(size.width() * magnification_), qRound(size.height() * magnification_));
}

void HVNVideoScrollView::tellZoom() {
    // The delegate interface is not a QObject, so it is reached by a cross cast. A missing or
    // destroyed delegate, or one of another type, gives null and is skipped.
    if (auto* d = dynamic_cast<HVNVideoScrollViewDelegate*>(delegate_.data())) {
        d->scrollViewDidChangeZoom(this, magnification_);
    }
}

void HVNVideoScrollView::wheelEvent(QWheelEvent* event) {
    if (!allowsMagnification() || !scrollEnable_) {
        // Whatever lies behind takes it.
        event->ignore();
        return;
    }
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QScrollArea::wheelEvent(event);
        return;
    }
    event->accept();
    // A sideways turn asks for no zoom.
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        return;
    }
    // One step per notch (120): a high-resolution wheel sends a notch in
    // parts, which add up; a turn back starts the count anew.
    if ((wheelParts_ > 0) != (delta > 0)) {
        wheelParts_ = 0;
    }
    wheelParts_ += delta;
    // Division truncates towards zero, so both directions work alike: three turns of 40 make one
    // notch on the third, and -150 makes one notch down and leaves -30 for the next event.
    const int notches = wheelParts_ / kWheelNotch;
    if (notches == 0) {
        return;
    }
    wheelParts_ -= notches * kWheelNotch;
    // Viewport coordinates grow downwards already: no flip.
    const QPointF at = viewport()->mapFrom(this, event->position());
    setMagnification(magnification_ + notches * kZoomStep, at);
    tellZoom();
}

void HVNVideoScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Keeps the zoom factor while the viewport changes: at 1.5, a 640 x 360 viewport gets a 960 x
    // 540 surface.
    layoutSurface();
}

bool HVNVideoScrollView::pinch(QEvent* event, const QWidget* from) {
    if (event->type() != QEvent::NativeGesture || !allowsMagnification()) {
        return false;
    }
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() != Qt::ZoomNativeGesture) {
        return false;
    }
    // The gesture's value is a relative change, so 0.1 at a zoom of 2 gives 2.2. Its position is
    // local to the widget that received it and is mapped to the viewport, as setMagnification
    // expects.
    setMagnification(magnification_ * (1.0 + gesture->value()),
                     viewport()->mapFrom(from, gesture->position()));
    gesture->accept();
    tellZoom();
    return true;
}

bool HVNVideoScrollView::event(QEvent* event) {
    // Gestures may arrive at the scroll area or at its viewport, so both handlers try pinch first
    // and hand on what it declines.
    return pinch(event, this) || QScrollArea::event(event);
}

bool HVNVideoScrollView::viewportEvent(QEvent* event) {
    return pinch(event, viewport()) || QScrollArea::viewportEvent(event);
}

HVNVideoViewSplitView::HVNVideoViewSplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setHandleWidth(1);
    // The panes follow the divider during the drag, so splitterMoved, and with it the stored
    // proportion, is updated all the way.
    setOpaqueResize(true);
}

QSplitterHandle* HVNVideoViewSplitView::createHandle() {
    return new WhiteSplitterHandle(orientation(), this);
}

HVNVideoView::HVNVideoView(QWidget* parent)
    : QWidget(parent),
      splitView_(new HVNVideoViewSplitView(this)),
      primaryScrollView_(new HVNVideoScrollView),
      secondaryScrollView_(new HVNVideoScrollView),
      pipView_(new HVNDisplayedView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitView_);
    splitView_->addWidget(primaryScrollView_);
    splitView_->addWidget(secondaryScrollView_);
    // The scroll views report zoom to this view, whatever delegate setDelegate later gives the
    // surfaces.
    primaryScrollView_->setDelegate(this);
    secondaryScrollView_->setDelegate(this);
    for (auto* surface : {videoViewPrimary(), videoViewSecondary(), pipView_}) {
        surface->installEventFilter(this);
    }
    // Named so a screen reader (and the user it serves) can tell them apart.
    //% "Main video"
    videoViewPrimary()->setAccessibleName(qtTrId("CallUI_Primary_Video"));
    //% "Second video"
    videoViewSecondary()->setAccessibleName(qtTrId("CallUI_Secondary_Video"));
    //% "Picture in picture"
    pipView_->setAccessibleName(qtTrId("CallUI_Picture_In_Picture"));
    // The picture in picture is in no layout: it needs a size of its own and has to be raised
    // above the split view.
    pipView_->resize(160, 120);
    pipView_->raise();
    connect(splitView_, &QSplitter::splitterMoved, this,
            [this](int position, int) { dividerMoved(position); });
    updateUI();
}

HVNVideoView::~HVNVideoView() {
    // The child widgets are deleted later, by QWidget's destructor, so the surfaces are cut off
    // from the delegate before their teardown starts.
    for (auto* surface : {videoViewPrimary(), videoViewSecondary(), pipView_}) {
        surface->setDelegate(nullptr);
    }
}

void HVNVideoView::setDualVideo(bool dual) {
    ORVO_DCHECK_GUI_THREAD();
    if (dual == dualVideo_) {
        return;
    }
    dualVideo_ = dual;
    updateUI();
}

void HVNVideoView::setDelegate(QObject* delegate) {
    ORVO_DCHECK_GUI_THREAD();
    delegate_ = delegate;
    for (auto* surface : {videoViewPrimary(), videoViewSecondary(), pipView_}) {
        surface->setDelegate(delegate);
    }
}

void HVNVideoView::resetZoom() {
    ORVO_DCHECK_GUI_THREAD();
    for (auto* scroll : {primaryScrollView_, secondaryScrollView_}) {
        scroll->setMagnification(1.0);
        // setMagnification does not notify, so the surface is told here.
        scroll->surface()->setZoom(1.0);
    }
}

void HVNVideoView::setEnablePrimaryScroll(bool enable) {
    ORVO_DCHECK_GUI_THREAD();
    videoViewPrimary()->setZoom(1.0);
    primaryScrollView_->setScrollEnable(enable);
}

void HVNVideoView::setEnableSecondaryScroll(bool enable) {
    ORVO_DCHECK_GUI_THREAD();
    videoViewSecondary()->setZoom(1.0);
    secondaryScrollView_->setScrollEnable(enable);
}

void HVNVideoView::scrollViewDidChangeZoom(HVNVideoScrollView* scrollView, double magnification) {
    if (scrollView == primaryScrollView_ || scrollView == secondaryScrollView_) {
        scrollView->surface()->setZoom(magnification);
    }
}

void HVNVideoView::updateUI() {
    // In dual video a drag must not close either side; with the primary alone, the other side has
    // to be able to shrink to 0.
    splitView_->setChildrenCollapsible(!dualVideo_);
    const int width = splitView_->width();
    if (dualVideo_) {
        secondaryScrollView_->show();
        const int first = qRound(width * proportion_);
        // What remains after the first pane and the handle: a width of 1001 at 0.5 gives 501 and
        // 499 beside a handle of 1. The max covers a split view that has no width yet, where the
        // rest would be -1.
        splitView_->setSizes({first, std::max(0, width - first - splitView_->handleWidth())});
    } else {
        secondaryScrollView_->hide();
        splitView_->setSizes({width, 0});
    }
    splitView_->refresh();
}

void HVNVideoView::dividerMoved(int position) {
    const int width = splitView_->width();
    if (dualVideo_ && width > 0) {
        // Stored as a fraction so it outlasts resizes: a divider at 300 of 1200 gives 0.25, and
        // 200 once the view is 800 wide.
        proportion_ = static_cast<double>(position) / width;
    }
}

void HVNVideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The split view takes its new width from the layout first.
    splitView_->resize(size());
    // Sets the panes by the stored proportion again, replacing the splitter's own sharing of the
    // new width.
    updateUI();
}

void HVNVideoView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only noted here; the zoom is reset on the release that follows, so the release of the first
    // click does nothing.
    doubleClickPending_ = true;
    event->accept();
}

void HVNVideoView::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (std::exchange(doubleClickPending_, false)) {
        resetZoom();
    }
}

bool HVNVideoView::eventFilter(QObject* watched, QEvent* event) {
    // A surface takes the presses, and so the release that ends them.
    if (event->type() == QEvent::MouseButtonDblClick) {
        doubleClickPending_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease &&
               std::exchange(doubleClickPending_, false)) {
        resetZoom();
    }
    // The surface still gets the event. Should it then reach this view's own handlers as well, the
    // flag is already cleared and the zoom is not reset twice.
    return QWidget::eventFilter(watched, event);
}

HVNAudioOnlyView::HVNAudioOnlyView(QWidget* parent)
    : ColoredView(parent),
      //% "Audio call"
      titleLabel_(centredLabel(this, qtTrId("AudioCall_Label_Text"))) {
    setTextColor(titleLabel_, labelDarkTextColor());
}

HVNCameraOffView::HVNCameraOffView(QWidget* parent)
    : ColoredView(parent),
      //% "Camera is off"
      titleLabel_(centredLabel(this, qtTrId("CameraIsOff_Label_Text"))) {}

HVNPresentationOnlyView::HVNPresentationOnlyView(QWidget* parent)
    : ColoredView(parent),
      //% "No presentation is shared"
      computerNotSharedTextField_(centredLabel(this, qtTrId("PresentationOnly_NoSharing_Text"))) {
    QColor black(Qt::black);
    black.setAlphaF(0.7);
    setBackgroundColor(black);
    // Stays hidden until the owner shows it through computerNotSharedTextField().
    computerNotSharedTextField_->hide();
    setTextColor(computerNotSharedTextField_, labelDarkTextColor());
}

}  // namespace orvo
