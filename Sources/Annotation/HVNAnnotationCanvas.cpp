/*
 * Draws the stroke in progress, turns finished strokes and text clicks into annotation views, and
 * keeps the selection and its delete button in step. A press either goes to an annotation under
 * the pointer or starts a path, moves extend that path, and the release makes a view from it,
 * which adopt() registers before the delegate is told. What shows, and in which order, comes from
 * the delegate's list, which redrawAnnotations() reads back into shown_. Stored positions are y-up
 * while Qt's are y-down, so points and rectangles are flipped with the canvas height on the way in
 * and out. Leaving the selection commits the text typed in a box, so calls that change the
 * selection or the list come in a fixed order.
 */
#include "Annotation/HVNAnnotationCanvas.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Annotation/AnnotationTextMeasurerQt.h"
#include "Annotation/AnnotationTextModel.h"
#include "Annotation/HVNAnnotationEditResponder.h"
#include "Annotation/HVNAnnotationTextView.h"
#include "Annotation/HVNAnnotationView.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/HVNFlatButton.h"

namespace orvo {
namespace {

AnnotationColor toModelColor(const QColor& c) {
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

// Expects a font sized in points: pointSizeF() is -1 for one sized in pixels.
AnnotationFont toModelFont(const QFont& f) {
    return {f.family().toStdString(), f.pointSizeF(), f.bold(), f.italic()};
}

// Stateless; lives as long as any text annotation.
const AnnotationTextMeasurer& textMeasurer() {
    static const AnnotationTextMeasurerQt measurer;
    return measurer;
}

// Flips y for drawing: at a height of 100, the point (10, 30) lands at (10, 70). The height has to
// be that of the widget painted on, or the path shifts vertically.
QPainterPath toWidgetPath(const AnnotationPath& path, double height) {
    QPainterPath q;
    for (const auto& e : path.items()) {
        if (e.element == AnnotationPath::Element::Move)
            q.moveTo(e.point.x, height - e.point.y);
        else if (e.element == AnnotationPath::Element::Line)
            q.lineTo(e.point.x, height - e.point.y);
        else
            q.closeSubpath();
    }
    return q;
}

// The tool cursors' artwork, 26 x 26, tip at the bottom left.
QPixmap toolCursorImage(const QColor& body, double width) {
    QPixmap image(26, 26);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The white line goes down first and is 2 wider, so a rim of 1 stays visible on each side of
    // the body and the cursor can be seen on dark content.
    p.setPen(QPen(Qt::white, width + 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 23), QPointF(22, 4));
    p.setPen(QPen(body, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 23), QPointF(22, 4));
    return image;
}

const QCursor& penCursor() {
    // Built on the first call, as a QPixmap needs the GUI application to exist. The hot spot (2,
    // 24) sits just past the line's lower left end at (3, 23).
    static const QCursor cursor(toolCursorImage(Qt::black, 2), 2, 24);
    return cursor;
}

const QCursor& markerCursor() {
    static const QCursor cursor(toolCursorImage(QColor(255, 220, 0), 6), 2, 24);
    return cursor;
}

const QCursor& textCursor() {
    static const QCursor cursor = [] {
        QPixmap image(16, 22);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(8, 2), QPointF(8, 20));
        p.drawLine(QPointF(4, 1), QPointF(12, 1));
        p.drawLine(QPointF(4, 21), QPointF(12, 21));
        // Ends painting before the cursor takes the pixmap, so no painter is still active on it
        // when it is copied.
        p.end();
        return QCursor(image, 0, 0);
    }();
    return cursor;
}

// The delete button's trash can.
QImage blackTrash() {
    QImage image(14, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The lid fills y 2 to 4 and the can starts at 5, which leaves a gap of one pixel between
    // them.
    p.drawRect(QRectF(0, 2, 14, 2));
    p.drawRect(QRectF(5, 0, 4, 2));
    p.drawRoundedRect(QRectF(2, 5, 10, 11), 1.5, 1.5);
    return image;
}

// A stroke is told by its item having a path. Null gives false, so callers may pass an empty
// selection.
bool isStroke(const HVNAnnotationView* view) {
    return view && view->item().path().has_value();
}

// Null for no view as well as for a view of another class, so one test of the result covers both.
HVNAnnotationTextView* asText(HVNAnnotationView* view) {
    return qobject_cast<HVNAnnotationTextView*>(view);
}

}  // namespace

// brushThickness_ has to be declared before path_, which is initialised from it. Mouse tracking
// delivers moves with no button held, which the cursor updates in mouseMoveEvent() depend on.
HVNAnnotationCanvas::HVNAnnotationCanvas(QWidget* parent) : QWidget(parent), path_(brushThickness_) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(defaultCursor_);
    clear();
}

HVNAnnotationCanvas::~HVNAnnotationCanvas() {
    // The views go while the canvas can still hear of it; the models may
    // outlive them in an undo stack.
    const auto views = views_;
    // Deleting a view fires the destroyed handler set in adopt(), which erases from views_;
    // walking a copy keeps the iteration valid.
    for (const auto& [item, view] : views) {
        view->item().setDelegate(nullptr);
        delete view;
    }
}

// Made on first request and owned by the canvas as its child. Code that only wants to hide the
// button tests deleteButton_ instead, so that it does not create one.
HVNFlatButton* HVNAnnotationCanvas::deleteButton() {
    if (!deleteButton_) {
        auto* button = new HVNFlatButton(this);
        // Only the size matters here, since invalidateDeleteButton() moves the button before
        // showing it. The corner radius of 16 is half of 32, which makes it a circle.
        button->setGeometry(100, 100, 32, 32);
        button->setButtonColor(Qt::white);
        button->setCornerRadius(16);
        button->setImage(blackTrash());
        button->setText(QString());
        button->setImagePosition(HVNFlatButton::ImagePosition::ImageAbove);
        button->setImageOffset(QSizeF(0, -7));
        auto* shadow = new QGraphicsDropShadowEffect(button);
        shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.3f));
        shadow->setOffset(0, -5);
        shadow->setBlurRadius(3);
        button->setGraphicsEffect(shadow);
        connect(button, &QPushButton::clicked, this, [this] { delete_(); });
        // Shown once there is an annotation to delete.
        button->hide();
        deleteButton_ = button;
    }
    return deleteButton_;
}

void HVNAnnotationCanvas::setAnnotationTool(HVNAnnotationToolType tool) {
    ORVO_DCHECK_GUI_THREAD();
    // The selection is dropped while the old tool is still set, so text being typed is committed
    // before anything switches.
    resetSelectedAnnotation();
    annotationTool_ = tool;
    switch (tool) {
    case HVNAnnotationToolType::Pencil: defaultCursor_ = penCursor(); break;
    case HVNAnnotationToolType::Marker: defaultCursor_ = markerCursor(); break;
    case HVNAnnotationToolType::Text: defaultCursor_ = textCursor(); break;
    case HVNAnnotationToolType::None:
    case HVNAnnotationToolType::Cursor: defaultCursor_ = QCursor(Qt::ArrowCursor); break;
    }
    updateMouseRouting();
    resetCursorRects();
}

// A palette change applied to the annotation: shown, told, the delete
// button placed again.
void HVNAnnotationCanvas::didChange(HVNAnnotationView& view) {
    view.refresh();
    if (delegate_)
        delegate_->canvasViewDidUpdateAnnotation(*this, view);
    invalidateDeleteButton();
}

// The colour is kept for later strokes whatever is selected, and applied at once only to a
// selected stroke. The text setters below work the same way for a selected text box.
void HVNAnnotationCanvas::setBrushColor(const QColor& color) {
    brushColor_ = color;
    if (!isStroke(selectedAnnotation_))
        return;
    selectedAnnotation_->item().setForegroundColor(toModelColor(color));
    didChange(*selectedAnnotation_);
}

void HVNAnnotationCanvas::setTextColor(const QColor& color) {
    textColor_ = color;
    HVNAnnotationTextView* text = asText(selectedAnnotation_);
    if (!text)
        return;
    text->item().setForegroundColor(toModelColor(color));
    didChange(*text);
}

// Unlike the other palette setters, this one applies to strokes and text boxes alike.
void HVNAnnotationCanvas::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    if (!selectedAnnotation_)
        return;
    selectedAnnotation_->item().setBackgroundColor(toModelColor(color));
    didChange(*selectedAnnotation_);
}

void HVNAnnotationCanvas::setFont(const QFont& font) {
    font_ = font;
    HVNAnnotationTextView* text = asText(selectedAnnotation_);
    if (!text)
        return;
    text->item().setFont(toModelFont(font));
    didChange(*text);
}

void HVNAnnotationCanvas::setTextAlignment(std::int64_t alignment) {
    textAlignment_ = alignment;
    HVNAnnotationTextView* text = asText(selectedAnnotation_);
    if (!text)
        return;
    text->item().setTextAlignment(alignment);
    didChange(*text);
}

HVNAnnotationView* HVNAnnotationCanvas::viewForAnnotation(
    const HVNTransactionProtocol* annotation) const {
    // A view that has been destroyed is no longer in the map, so its item gives null here even if
    // the item lives on.
    auto it = views_.find(annotation);
    return it == views_.end() ? nullptr : it->second;
}

// Brings the child views in line with the delegate's list: views no longer listed are hidden, not
// deleted, and the rest are refreshed, stacked and shown. Without a delegate the list is empty and
// everything is hidden.
void HVNAnnotationCanvas::redrawAnnotations() {
    ORVO_DCHECK_GUI_THREAD();
    std::vector<QPointer<HVNAnnotationView>> shown;
    if (delegate_) {
        const std::int64_t n = delegate_->annotationCount();
        // A negative count is raised to 0, as it would turn into a huge size when cast.
        shown.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
        for (std::int64_t i = 0; i < n; ++i) {
            if (HVNAnnotationView* view = delegate_->canvasViewAnnotationViewAtIndex(*this, i))
                shown.emplace_back(view);
        }
    }
    std::unordered_set<const HVNAnnotationView*> listed;
    for (const auto& view : shown)
        listed.insert(view);
    // An entry is null when its view was deleted since the last redraw.
    for (const auto& view : shown_) {
        if (view && !listed.count(view))
            view->hide();
    }
    if (deleteButton_)
        deleteButton_->hide();
    // A stroke still being drawn is dropped by a redraw.
    clear();
    // The stacking follows the list; unchanged, it needs no restacking.
    const bool restack = shown != shown_;
    // The comparison with the old list has to come before this move, which replaces it.
    shown_ = std::move(shown);
    bool selectedShown = false;
    for (const auto& view : shown_) {
        view->refresh();
        // updateMouseRouting() reaches only views already in shown_, so views new to the list get
        // their setting here.
        view->setAttribute(Qt::WA_TransparentForMouseEvents,
            annotationTool_ == HVNAnnotationToolType::None);
        // Raising in list order puts the last entry on top, the order that annotationAt() relies
        // on when it searches from the back.
        if (restack)
            view->raise();
        if (view->isHidden())
            view->show();
        const bool selected = view == selectedAnnotation_;
        selectedShown = selectedShown || selected;
        view->setSelection(selected);
    }
    // Also reached when nothing was selected; the reset then does no more than hide the button.
    if (!selectedShown) {
        // Gone from the list (undone or cleared): typing in it ends unrecorded.
        if (HVNAnnotationTextView* text = asText(selectedAnnotation_))
            text->setEditing(false);
        resetSelectedAnnotation();
    }
}

void HVNAnnotationCanvas::resetSelectedAnnotation() {
    if (deleteButton_)
        deleteButton_->hide();
    HVNAnnotationView* selected = selectedAnnotation_;
    if (!selected)
        return;
    // Leaving a box ends its typing as Return does.
    if (HVNAnnotationTextView* text = asText(selected))
        text->commit();
    // Read again because code run by commit() may have changed the selection; the pointer taken
    // earlier is not used for this.
    if (HVNAnnotationView* still = selectedAnnotation_)
        still->setSelection(false);
    selectedAnnotation_ = nullptr;
}

// Puts the button outside the frame's top right corner. A frame at (10, 20) of 100 x 50 gives a
// y-up rectangle starting at (110, 70), 32 on each side. With nothing selected the button is left
// as it is.
void HVNAnnotationCanvas::invalidateDeleteButton() {
    if (!selectedAnnotation_)
        return;
    const AnnotationRect f = selectedAnnotation_->item().frame();
    HVNFlatButton* button = deleteButton();
    const QRectF r = toWidgetRect({f.maxX(), f.maxY(), 32, 32}, height());
    button->move(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y())));
    button->raise();
    button->show();
}

void HVNAnnotationCanvas::updateStroke(const AnnotationRect& area) {
    // Only where the stroke in progress lies: a repaint of the whole canvas
    // would repaint every annotation on it.
    const double grow = brushThickness_ / 2 + 2;
    const QRectF r = toWidgetRect(area, height()).adjusted(-grow, -grow, grow, grow);
    update(r.toAlignedRect());
}

void HVNAnnotationCanvas::clear() {
    // A single item is just the starting Move, with nothing painted to erase. The bounds have to
    // be read before the path is emptied.
    if (path_.items().size() > 1)
        updateStroke(path_.bounds());
    path_.clear();
    path_.moveTo({0, 0});
}

// The delegate picks the cursor from lastMouseLocation_, so callers that have a new position store
// it before calling this.
void HVNAnnotationCanvas::resetCursorRects() {
    if (!dynamicCursors_) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    setCursor(delegate_ ? delegate_->canvasViewShouldUpdateCursorAtPoint(*this, lastMouseLocation_)
                        : QCursor(Qt::ArrowCursor));
}

void HVNAnnotationCanvas::adopt(HVNAnnotationView* view) {
    view->item().setDelegate(this);
    views_[&view->item()] = view;
    // The delegate's list decides when it shows.
    view->hide();
    // The item's address is captured now because by the time destroyed is emitted only the QObject
    // part of the view is left, and item() can no longer be called. The address serves as a key
    // and is not dereferenced.
    connect(view, &QObject::destroyed, this, [this, item = &view->item()] { views_.erase(item); });
}

HVNAnnotationView* HVNAnnotationCanvas::createCanvasViewWithPath(const AnnotationPath& path) {
    resetSelectedAnnotation();
    auto item = AnnotationItem::makeStroke(path, brushThickness_, toModelColor(brushColor_));
    auto* view = new HVNAnnotationView(std::move(item), this);
    adopt(view);
    // Set before the delegate is told: if its handler calls redrawAnnotations(), the new view is
    // then found to be the selected one and not deselected.
    selectedAnnotation_ = view;
    if (delegate_)
        delegate_->canvasViewDidAddAnnotation(*this, *view);
    invalidateDeleteButton();
    clear();
    return view;
}

HVNAnnotationView* HVNAnnotationCanvas::createTextViewAtPoint(AnnotationPoint point) {
    resetSelectedAnnotation();
    auto item = AnnotationTextItem::makeAtPoint(point, toModelFont(font_),
        toModelColor(textColor_), textAlignment_, textMeasurer());
    auto* view = new HVNAnnotationTextView(std::move(item), this);
    adopt(view);
    selectedAnnotation_ = view;
    if (delegate_)
        delegate_->canvasViewDidAddAnnotation(*this, *view);
    invalidateDeleteButton();
    clear();
    // Typing starts at once.
    view->setSelection(true);
    view->setEditing(true);
    return view;
}

void HVNAnnotationCanvas::undo() {
    if (editResponder_)
        editResponder_->undo();
}

void HVNAnnotationCanvas::redo() {
    if (editResponder_)
        editResponder_->redo();
}

void HVNAnnotationCanvas::delete_() {
    if (editResponder_ && selectedAnnotation_) {
        // What was typed is recorded first, so undoing the deletion brings
        // it back.
        if (HVNAnnotationTextView* text = asText(selectedAnnotation_))
            text->commit();
        // The call names no annotation, so the selection is left standing until it returns.
        editResponder_->delete_();
        resetSelectedAnnotation();
    }
    // Runs even with nothing selected, so a stroke in progress is dropped too.
    clear();
}

// Paints the shown views from the bottom up. The stroke in progress and the delete button are not
// included.
void HVNAnnotationCanvas::renderAnnotations(QPainter& painter) {
    for (const auto& view : shown_) {
        if (!view || view->isHidden() || !view->item().frame().hasArea())
            continue;
        painter.save();
        // render() draws from the view's own origin, so the painter is moved to the view's place
        // first. DrawChildren alone leaves out the window background, which keeps the area around
        // the annotation transparent.
        painter.translate(view->pos());
        view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.restore();
    }
}

QImage HVNAnnotationCanvas::annotationsImage() {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderAnnotations(painter);
    return image;
}

// Paints only the stroke in progress; annotations are child widgets and paint themselves.
void HVNAnnotationCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    path_.setLineWidth(brushThickness_);
    painter.strokePath(toWidgetPath(path_, height()),
        QPen(brushColor_, brushThickness_, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
}

AnnotationPoint HVNAnnotationCanvas::modelPoint(const QPointF& position) const {
    return toModelPoint(position, height());
}

HVNAnnotationView* HVNAnnotationCanvas::annotationAt(AnnotationPoint p) const {
    if (annotationTool_ == HVNAnnotationToolType::None)
        return nullptr;
    // Walks from the back because the last view in shown_ is stacked on top.
    for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
        HVNAnnotationView* view = *it;
        if (view && !view->isHidden() && view->item().hitTest(p) &&
            view->item().frame().contains(p))
            return view;
    }
    return nullptr;
}

bool HVNAnnotationCanvas::forward(QMouseEvent* event, HVNAnnotationView* target) {
    const QPointF local = target->mapFrom(this, event->position());
    QMouseEvent copy(event->type(), local, event->scenePosition(), event->globalPosition(),
        event->button(), event->buttons(), event->modifiers());
    // Qt hands a mouse event that the view ignores on to its parent, which is this canvas. While
    // the flag is up the mouse handlers return at once, so the same event is not handled a second
    // time.
    forwarding_ = true;
    QCoreApplication::sendEvent(target, &copy);
    forwarding_ = false;
    return copy.isAccepted();
}

void HVNAnnotationCanvas::mousePressEvent(QMouseEvent* event) {
    pressed(event, 1);
}

void HVNAnnotationCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    pressed(event, 2);
}

// Qt sends a double click in place of the second press, so the count of 2 kept here stops the
// release that follows from making another text box.
void HVNAnnotationCanvas::pressed(QMouseEvent* event, int clickCount) {
    if (forwarding_)
        return;
    pressTarget_ = nullptr;
    clickCount_ = clickCount;
    const AnnotationPoint p = modelPoint(event->position());
    // A press Qt gave the canvas (nothing on top took it) may belong to an
    // annotation below: the topmost one whose own hit test takes it.
    if (HVNAnnotationView* target = annotationAt(p); target && forward(event, target)) {
        // From here to the release, moves with the left button held go to this view, wherever the
        // pointer is.
        pressTarget_ = target;
        return;
    }
    press(p);
}

void HVNAnnotationCanvas::press(AnnotationPoint p) {
    HVNAnnotationView* selected = selectedAnnotation_;
    // A press where the selected annotation offers a cursor belongs to it, so no stroke starts and
    // the selection stays.
    if (selected && selected->item().correctCursorForPoint(p) != AnnotationCursor::None) {
        drawing_ = false;
        resetCursorRects();
        return;
    }
    if (delegate_)
        delegate_->didTouchCanvas(*this);
    // Read again, since the delegate's handler may have changed the selection.
    selected = selectedAnnotation_;
    const bool busy = selected && (selected->item().dragged() || selected->item().resizing());
    // The None tool passes this test too, but mouseMoveEvent() adds points only for Pencil and
    // Marker, so its path keeps a single Move and yields no stroke.
    if (annotationTool_ != HVNAnnotationToolType::Cursor &&
        annotationTool_ != HVNAnnotationToolType::Text && !busy) {
        drawing_ = true;
        path_.clear();
        path_.setLineWidth(brushThickness_);
        path_.moveTo(p);
        resetSelectedAnnotation();
        return;
    }
    if (busy)
        selected->raise();
}

void HVNAnnotationCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (forwarding_)
        return;
    if (pressTarget_ && (event->buttons() & Qt::LeftButton))
        forward(event, pressTarget_);
    const AnnotationPoint p = modelPoint(event->position());
    if (!(event->buttons() & Qt::LeftButton)) {
        lastMouseLocation_ = p;
        resetCursorRects();
        return;
    }
    resetCursorRects();
    if (annotationTool_ != HVNAnnotationToolType::Pencil &&
        annotationTool_ != HVNAnnotationToolType::Marker)
        return;
    if (drawing_) {
        const AnnotationPoint from = path_.items().empty() ? p : path_.items().back().point;
        path_.lineTo(p);
        // Repaints just the new segment: from (10, 40) to (25, 30) the area is (10, 30) with a
        // size of 15 x 10.
        updateStroke({std::min(from.x, p.x), std::min(from.y, p.y), std::abs(p.x - from.x),
            std::abs(p.y - from.y)});
    } else {
        lastMouseLocation_ = p;
        resetCursorRects();
    }
}

void HVNAnnotationCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (forwarding_)
        return;
    if (HVNAnnotationView* target = pressTarget_) {
        // The press was the annotation's; so is its release.
        pressTarget_ = nullptr;
        forward(event, target);
        drawing_ = false;
        resetCursorRects();
        return;
    }
    drawing_ = false;
    resetCursorRects();
    const AnnotationPoint p = modelPoint(event->position());
    // A copy, because createCanvasViewWithPath() takes a reference and ends in clear(), which
    // empties path_.
    AnnotationPath stroke = path_;
    if (annotationTool_ == HVNAnnotationToolType::Pencil ||
        annotationTool_ == HVNAnnotationToolType::Marker) {
        const AnnotationRect b = stroke.bounds();
        // One side above zero is enough, so a straight horizontal line counts as a stroke while a
        // click without movement does not.
        if (b.width > 0 || b.height > 0)
            createCanvasViewWithPath(stroke);
    }
    if (annotationTool_ == HVNAnnotationToolType::Text && clickCount_ == 1)
        createTextViewAtPoint(p);
    // With the stroke put back, clear() has its bounds to mark for repaint.
    path_ = stroke;
    clear();
}

void HVNAnnotationCanvas::enterEvent(QEnterEvent*) {
    HVNAnnotationView* selected = selectedAnnotation_;
    // During a drag or resize the pointer may leave and come back; the cursor of that action is
    // then kept.
    if (!selected || !(selected->item().dragged() || selected->item().resizing()))
        resetCursorRects();
}

void HVNAnnotationCanvas::leaveEvent(QEvent*) {
    resetCursorRects();
}

void HVNAnnotationCanvas::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        delete_();
    } else {
        // Other keys go to QWidget, which ignores them so that the parent can have them.
        QWidget::keyPressEvent(event);
    }
}

void HVNAnnotationCanvas::didSelectAnnotationView(AnnotationItem& item) {
    HVNAnnotationView* view = viewForAnnotation(&item);
    if (!view)
        return;
    // Pressing another annotation ends typing in the selected box first.
    if (HVNAnnotationTextView* text = asText(selectedAnnotation_); text && text != view)
        text->commit();
    // While the delegate runs, selectedAnnotation_ still holds the earlier selection; it changes
    // only afterwards.
    if (delegate_)
        delegate_->canvasViewDidSelectAnnotation(*this, *view);
    selectedAnnotation_ = view;
    invalidateDeleteButton();
}

void HVNAnnotationCanvas::didEndInteraction(AnnotationItem& item) {
    HVNAnnotationView* view = viewForAnnotation(&item);
    if (!delegate_ || !view)
        return;
    delegate_->canvasViewDidUpdateAnnotation(*this, *view);
    invalidateDeleteButton();
}

// Called as the annotation moves: only the button follows, and the delegate hears of the change in
// didEndInteraction().
void HVNAnnotationCanvas::didChangePosition(AnnotationItem&) {
    invalidateDeleteButton();
}

void HVNAnnotationCanvas::updateMouseRouting() {
    // With the None tool, views let mouse events fall through to the canvas, where annotationAt()
    // finds no target either.
    const bool passes = annotationTool_ == HVNAnnotationToolType::None;
    for (const auto& view : shown_) {
        if (view)
            view->setAttribute(Qt::WA_TransparentForMouseEvents, passes);
    }
}

}  // namespace orvo
