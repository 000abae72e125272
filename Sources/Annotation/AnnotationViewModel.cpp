/*
 * Handles selection, dragging, resizing and hit testing of an annotation, with free functions for
 * the geometry and AnnotationItem for the state. mouseDown records the frame, the pointer and the
 * edge band pressed; that band decides whether mouseDragged resizes or moves, and mouseUp reports
 * the end and clears the flags. The delegate hears of selection, position changes and the end of
 * an interaction. draw stores the scaled path that hit testing then uses, so until it has run with
 * a path the whole frame takes hits.
 */
#include "Annotation/AnnotationViewModel.h"

namespace orvo {
namespace annotation {
namespace {

HVNAnnotationEdgeAlignment bandOf(double v, double extent) {
    // Low is tested first, so it wins where a small box makes the two bands overlap. The bands
    // have no outer limit: values below 0 are Low and values past the extent are High.
    if (v <= kEdgeBand)
        return HVNAnnotationEdgeAlignment::Low;
    if (v > extent - kEdgeBand)
        return HVNAnnotationEdgeAlignment::High;
    return HVNAnnotationEdgeAlignment::Middle;
}

}  // namespace

AnnotationBands bandsAtPoint(AnnotationPoint p, AnnotationSize size) {
    return {bandOf(p.y, size.height), bandOf(p.x, size.width)};
}

// With y up, Low/Low is the bottom-left corner, hence the north-east/south-west cursor for it and
// its opposite. Corners and the top and bottom edges need mode All; the left and right edges also
// work with LeftAndRight.
AnnotationCursor cursorForBands(AnnotationBands bands, HVNAnnotationResizingMode mode) {
    using E = HVNAnnotationEdgeAlignment;
    bool all = mode == HVNAnnotationResizingMode::All;
    bool sides = all || mode == HVNAnnotationResizingMode::LeftAndRight;
    E v = bands.vertical;
    E h = bands.horizontal;
    if ((v == E::Low && h == E::Low) || (v == E::High && h == E::High))
        return all ? AnnotationCursor::ResizeNorthEastSouthWest : AnnotationCursor::None;
    if ((v == E::High && h == E::Low) || (v == E::Low && h == E::High))
        return all ? AnnotationCursor::ResizeNorthWestSouthEast : AnnotationCursor::None;
    if (v == E::Middle && h != E::Middle)
        return sides ? AnnotationCursor::ResizeEastWest : AnnotationCursor::None;
    if (v != E::Middle && h == E::Middle)
        return all ? AnnotationCursor::ResizeNorthSouth : AnnotationCursor::None;
    return AnnotationCursor::None;
}

// Sizes come from the size at the press plus the whole movement since then, not from the current
// frame, so steps do not add up twice. For a box at x 100, 200 wide, pressed on its left edge and
// dragged to 130, movement 30 gives x 130 and width 170, and the right edge stays at 300.
AnnotationRect resizedFrame(const AnnotationRect& current, AnnotationBands bands,
    HVNAnnotationResizingMode mode, AnnotationSize pressSize, AnnotationPoint pointer,
    AnnotationPoint movement) {
    using E = HVNAnnotationEdgeAlignment;
    bool all = mode == HVNAnnotationResizingMode::All;
    bool sides = all || mode == HVNAnnotationResizingMode::LeftAndRight;
    const AnnotationSize& s = pressSize;
    const AnnotationPoint& d = movement;
    AnnotationRect r = current;
    E v = bands.vertical;
    E h = bands.horizontal;
    if (v == E::Middle && h != E::Middle) {
        if (sides) {
            if (h == E::Low) {
                r.x = pointer.x;
                r.width = s.width - d.x;
            } else {
                r.width = s.width + d.x;
            }
        }
    } else if (all && v != E::Middle) {
        if (h == E::Low) {
            r.x = pointer.x;
            r.width = s.width - d.x;
        } else if (h == E::High) {
            r.width = s.width + d.x;
        }
        if (v == E::Low) {
            r.y = pointer.y;
            r.height = s.height - d.y;
        } else {
            r.height = s.height + d.y;
        }
    }
    // At the minimum the origin goes back to the current one, otherwise a low edge would follow
    // the pointer and push the box along.
    if (r.width <= kMinimumSide) {
        r.width = kMinimumSide;
        r.x = current.x;
    }
    if (r.height <= kMinimumSide) {
        r.height = kMinimumSide;
        r.y = current.y;
    }
    return r;
}

AnnotationRect borderRect(AnnotationSize size) {
    return {5, 5, size.width - 10, size.height - 10};
}

// Indices run clockwise from the bottom-left corner: 1 is the middle of the left side, 3 the
// middle of the top, 7 the middle of the bottom. For a size of 110 by 60 the border is {5, 5, 100,
// 50}, so handle 3 is centred on (55, 55).
AnnotationRect handleFrame(int index, AnnotationSize size) {
    if (index < 0 || index > 7)
        return {0, 0, kHandleSide, kHandleSide};
    AnnotationRect b = borderRect(size);
    double cx[] = {b.x, b.x, b.x, b.x + b.width / 2, b.maxX(), b.maxX(), b.maxX(), b.x + b.width / 2};
    double cy[] = {b.y, b.y + b.height / 2, b.maxY(), b.maxY(), b.maxY(), b.y + b.height / 2, b.y, b.y};
    return {cx[index] - kHandleSide / 2, cy[index] - kHandleSide / 2, kHandleSide, kHandleSide};
}

AnnotationRect strokeFrame(const AnnotationPath& path, double brushThickness) {
    AnnotationRect b = path.strokedBounds(brushThickness);
    // Takes half the brush off each side and adds the margin that draw later insets by. For a
    // level line at y 0 and brush 4, the outline runs from -2 to 2 and the frame from
    // -kStrokeMargin to kStrokeMargin, so the line is drawn at its middle, again at y 0.
    double g = brushThickness / 2 - kStrokeMargin;
    return {b.x + g, b.y + g, b.width - 2 * g, b.height - 2 * g};
}

}  // namespace annotation

AnnotationItem::AnnotationItem(const AnnotationRect& frame) : frame_(frame), lastDragFrame_(frame) {}

std::shared_ptr<AnnotationItem> AnnotationItem::makeStroke(const AnnotationPath& path,
    double brushThickness, const AnnotationColor& color) {
    // The frame needs the path where it was drawn, while the stored path is cropped because draw
    // scales from (0, 0).
    auto item = std::make_shared<AnnotationItem>(annotation::strokeFrame(path, brushThickness));
    item->setResizingMode(HVNAnnotationResizingMode::All);
    item->setPath(path.cropped());
    item->setBackgroundColor(AnnotationColor::clear());
    item->setForegroundColor(color);
    return item;
}

void AnnotationItem::setSelection(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    // Presses made before a deselection must not count towards the two that start editing.
    if (!selected)
        clickCounter_ = 0;
    borderShown_ = selected;
}

void AnnotationItem::setEditing(bool editing) {
    if (editing == editing_)
        return;
    // Reset on entering and on leaving, so editing starts again only after fresh clicks.
    clickCounter_ = 0;
    editing_ = editing;
}

// The returned pointer refers to displayedPath_ and lasts until that is replaced or the item goes.
// Without a path the result is null.
const AnnotationPath* AnnotationItem::draw() {
    if (!path_)
        return nullptr;
    using annotation::kStrokeMargin;
    AnnotationRect inner{kStrokeMargin, kStrokeMargin, frame_.width - 2 * kStrokeMargin,
        frame_.height - 2 * kStrokeMargin};
    displayedPath_ = path_->scaled(inner, static_cast<int>(kStrokeMargin));
    return &*displayedPath_;
}

std::vector<AnnotationRect> AnnotationItem::handleFrames() const {
    std::vector<AnnotationRect> frames;
    frames.reserve(static_cast<std::size_t>(numOfPivotPoints_));
    for (int i = 0; i < numOfPivotPoints_; ++i)
        frames.push_back(annotation::handleFrame(i, frame_.size()));
    return frames;
}

AnnotationCursor AnnotationItem::bandCursor(AnnotationPoint p) const {
    if (!selected_)
        return AnnotationCursor::None;
    // During a resize the band from the press is kept, so the cursor does not change as the
    // pointer crosses the box.
    AnnotationBands bands =
        resizing_ ? lastDragBands_ : annotation::bandsAtPoint(toView(p), frame_.size());
    return annotation::cursorForBands(bands, resizingMode_);
}

AnnotationCursor AnnotationItem::correctCursorForPoint(AnnotationPoint p) const {
    // The frame is tested in the coordinates of p; the bands and the path use the view's own,
    // hence toView.
    if (!frame_.contains(p))
        return AnnotationCursor::None;
    if (auto cursor = bandCursor(p); cursor != AnnotationCursor::None)
        return cursor;
    if (hitPath(toView(p)))
        return dragged_ ? AnnotationCursor::ClosedHand : AnnotationCursor::OpenHand;
    return AnnotationCursor::None;
}

bool AnnotationItem::hitTest(AnnotationPoint p) const {
    if (!displayedPath_)
        return frame_.contains(p);
    AnnotationPoint v = toView(p);
    // The edge bands of a selected item take hits too, so its handles can be grabbed away from the
    // stroke.
    if (selected_ && !annotation::bandsAtPoint(v, frame_.size()).isMiddle())
        return true;
    return hitPath(v);
}

bool AnnotationItem::hitPath(AnnotationPoint p) const {
    // Twice the line width makes thin strokes easier to hit: a line of width 4 is hit up to 4 from
    // its centre instead of 2.
    return displayedPath_ && displayedPath_->strokeContains(p, 2 * displayedPath_->lineWidth());
}

void AnnotationItem::mouseDown(AnnotationPoint p) {
    lastMouseLocation_ = toView(p);
    lastDragFrame_ = frame_;
    lastDragSize_ = frame_.size();
    lastDragLocation_ = p;
    // Fixes the kind of drag for the whole gesture: any edge band means resize, the middle means
    // move.
    lastDragBands_ = annotation::bandsAtPoint(toView(p), frame_.size());
    if (!lastDragBands_.isMiddle())
        resizing_ = true;
    else
        dragged_ = true;
    if (delegate_)
        delegate_->didSelectAnnotationView(*this);
    // Counted after the delegate call, so a reset caused by the selection change does not swallow
    // this press.
    ++clickCounter_;
}

void AnnotationItem::mouseDragged(AnnotationPoint p) {
    dragged_ = true;
    lastMouseLocation_ = toView(p);
    // An unselected item neither moves nor resizes, though the pointer position and the drag flag
    // are still recorded.
    if (!selected_)
        return;
    setEditing(false);
    // While resizing this is the movement since the press; while moving it is the step since the
    // last event, because dragForNewLocation advances lastDragLocation_.
    AnnotationPoint d{p.x - lastDragLocation_.x, p.y - lastDragLocation_.y};
    if (resizing_)
        resizeForWindowLocation(p, d);
    else
        dragForNewLocation(p, d);
    if (delegate_)
        delegate_->didChangePosition(*this);
}

void AnnotationItem::mouseUp(AnnotationPoint p, int clickCount) {
    lastMouseLocation_ = toView(p);
    // A plain click gets here too, since mouseDown sets either resizing_ or dragged_. The flags
    // are cleared only after the delegate call, so it can still see them.
    if (clickCount <= 1 &&
        (integralRect(lastDragFrame_) != integralRect(frame_) || resizing_ || dragged_)) {
        lastDragFrame_ = frame_;
        lastDragSize_ = frame_.size();
        lastDragBands_ = {};
        if (delegate_)
            delegate_->didEndInteraction(*this);
    }
    resizing_ = false;
    dragged_ = false;
    // Two separate presses on a selected item count as well as a double click.
    if (clickCounter_ >= 2 || clickCount == 2)
        setEditing(true);
}

void AnnotationItem::resizeForWindowLocation(AnnotationPoint p, AnnotationPoint movement) {
    // lastDragLocation_ is left at the press on purpose: resizedFrame needs the total movement.
    frame_ = annotation::resizedFrame(frame_, lastDragBands_, resizingMode_, lastDragSize_, p,
        movement);
}

void AnnotationItem::dragForNewLocation(AnnotationPoint p, AnnotationPoint movement) {
    frame_.x += movement.x;
    frame_.y += movement.y;
    // Makes the next movement a step. Pressed at 10 with events at 13 and 17, the frame moves by 3
    // and then 4, 7 in all.
    lastDragLocation_ = p;
}

}  // namespace orvo
