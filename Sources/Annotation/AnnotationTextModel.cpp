/*
 * Keeps a text box's frame in step with what is typed. Two strings are held: editor_ changes with
 * each edit, while text_ is the committed value, filled from the editor by commit. Edits go
 * through textDidChange, which may switch to multi-line, and on to invalidateSize, which measures
 * editor_, sets the frame and tells the delegate. The insertion point must stay within editor_, as
 * the editing methods index with it.
 */
#include "Annotation/AnnotationTextModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvo {

AnnotationTextItem::AnnotationTextItem(const AnnotationRect& frame,
    const AnnotationTextMeasurer& measurer)
    : AnnotationItem(frame), measurer_(measurer) {
    // One handle on the left and one on the right.
    setNumOfPivotPoints(2);
}

std::shared_ptr<AnnotationTextItem> AnnotationTextItem::makeAtPoint(AnnotationPoint q,
    const AnnotationFont& font, const AnnotationColor& color, std::int64_t alignment,
    const AnnotationTextMeasurer& measurer) {
    // Nothing is measured until setFont, since setText alone leaves the font unset. That
    // measurement of an empty string keeps the width of 70 and raises the height from 25 to 49.
    auto item = std::make_shared<AnnotationTextItem>(frameAtPoint(q), measurer);
    item->setResizingMode(HVNAnnotationResizingMode::LeftAndRight);
    item->setText(u"");
    item->setFont(font);
    item->setBackgroundColor(AnnotationColor::clear());
    item->setForegroundColor(color);
    item->setTextAlignment(alignment);
    return item;
}

void AnnotationTextItem::setText(const std::u16string& text) {
    // Compared with the committed text, so setting that same text again leaves uncommitted typing
    // alone.
    if (text_ && *text_ == text)
        return;
    text_ = text;
    // While typing, a replayed step's text is the committed one only: what
    // is being typed stays, and Return commits it.
    if (editorFocused_)
        return;
    editor_ = text;
    insertion_ = editor_.size();
    invalidateSize();
}

void AnnotationTextItem::setFont(const AnnotationFont& font) {
    if (font_ && *font_ == font)
        return;
    font_ = font;
    invalidateSize();
}

// Does not commit: when editing is ended this way, for example by a drag, the typed string stays
// in editor_ and text_ is unchanged.
void AnnotationTextItem::setEditing(bool editing) {
    AnnotationItem::setEditing(editing);
    // Editing gives the editor the keys; its end takes them back to the box.
    editorFocused_ = editing;
}

void AnnotationTextItem::invalidateSize() {
    if (!text_ || !font_)
        return;
    constexpr double unlimited = std::numeric_limits<double>::infinity();
    AnnotationRect f = frame();
    // Wrapping happens inside the padding. One line gets no width limit, so the box can widen with
    // it.
    AnnotationSize limit =
        multiline_ ? AnnotationSize{f.width - kPadding, unlimited} : AnnotationSize{unlimited, 25};
    AnnotationSize measured = measurer_.measure(editor_, *font_, limit);
    AnnotationRect whole = integralRect({0, 0, measured.width, measured.height});
    if (multiline_) {
        // The top edge stays: the box grows or shrinks downwards.
        double d = std::trunc(f.height - (whole.height + kPadding));
        setFrame({f.x, f.y + d, f.width, f.height - d});
    } else {
        // Empty text would shrink the box to its bare padding, so the present width is kept.
        double width = editor_.empty() ? f.width : whole.width + kPadding;
        setFrame({f.x, f.y, width, kLineHeight});
    }
    if (delegate())
        delegate()->didChangePosition(*this);
}

AnnotationRect AnnotationTextItem::editorFrame() const {
    AnnotationRect f = frame();
    // Insets of 5 and 12 on each side; a one-line box 49 high leaves 25 for the editor.
    return {5, 12, f.width - 10, f.height - 24};
}

void AnnotationTextItem::insertText(const std::u16string& typed) {
    editor_.insert(insertion_, typed);
    insertion_ += typed.size();
    textDidChange();
}

void AnnotationTextItem::deleteBackward() {
    if (insertion_ == 0)
        return;
    // A surrogate pair goes as one character.
    std::size_t from = insertion_ - 1;
    if (from > 0 && editor_[from] >= 0xDC00 && editor_[from] <= 0xDFFF &&
        editor_[from - 1] >= 0xD800 && editor_[from - 1] <= 0xDBFF)
        --from;
    editor_.erase(from, insertion_ - from);
    insertion_ = from;
    textDidChange();
}

void AnnotationTextItem::setEditorText(const std::u16string& text, std::size_t insertion) {
    editor_ = text;
    // Clamped, because a position past the end would make the next insert throw.
    insertion_ = std::min(insertion, editor_.size());
    textDidChange();
}

void AnnotationTextItem::textDidChange() {
    // The 33rd code unit switches to multi-line before measuring, so that edit already wraps.
    // Deleting text does not switch back.
    if (editor_.size() > kSingleLineLimit)
        multiline_ = true;
    invalidateSize();
}

AnnotationTextItem::ReturnResult AnnotationTextItem::returnInEditor(bool shift) {
    if (!editorFocused_)
        return ReturnResult::NotHandled;
    if (!shift) {
        commit();
        return ReturnResult::Committed;
    }
    insertText(u"\n");
    // Set between the two insertions so that the second one lays the box out as multi-line.
    multiline_ = true;
    insertText(u"\n");
    return ReturnResult::InsertedBreaks;
}

void AnnotationTextItem::returnInView() {
    if (!editorFocused_)
        setEditing(true);
}

void AnnotationTextItem::commit() {
    // Editing ends and text_ is filled before the delegate is called, so it sees the finished
    // state.
    setEditing(false);
    text_ = editor_;
    if (delegate())
        delegate()->didEndInteraction(*this);
}

std::vector<AnnotationRect> AnnotationTextItem::handleFrames() const {
    AnnotationRect f = frame();
    // Centres the handles vertically: a height of 49 gives y = 20.
    double y = (f.height - 10) / 2 + 0.5;
    std::vector<AnnotationRect> frames;
    for (int i = 0; i < numOfPivotPoints(); ++i) {
        if (i == 0)
            frames.push_back({1, y, annotation::kHandleSide, annotation::kHandleSide});
        else if (i == 1)
            frames.push_back({f.width - 10, y, annotation::kHandleSide, annotation::kHandleSide});
        else
            frames.push_back({0, 0, annotation::kHandleSide, annotation::kHandleSide});
    }
    return frames;
}

AnnotationCursor AnnotationTextItem::correctCursorForPoint(AnnotationPoint p) const {
    if (!frame().contains(p))
        return AnnotationCursor::None;
    // The edge bands come before the editing check, so the sides still show the resize cursor
    // while text is edited.
    if (auto cursor = bandCursor(p); cursor != AnnotationCursor::None)
        return cursor;
    if (editing() || editorFocused_)
        return AnnotationCursor::IBeam;
    return dragged() ? AnnotationCursor::ClosedHand : AnnotationCursor::OpenHand;
}

void AnnotationTextItem::mouseUp(AnnotationPoint p, int clickCount) {
    AnnotationItem::mouseUp(p, clickCount);
    if (clickCount == 2) {
        setEditing(true);
        // The base class reports the end only for click counts up to 1, so a double click is
        // reported here.
        if (delegate())
            delegate()->didEndInteraction(*this);
    }
}

void AnnotationTextItem::resizeForWindowLocation(AnnotationPoint p, AnnotationPoint movement) {
    // Must precede invalidateSize, which would otherwise refit the width to one line and undo the
    // resize.
    multiline_ = true;
    AnnotationItem::resizeForWindowLocation(p, movement);
    // The layout after a handle's resize wraps the text to the new width.
    invalidateSize();
}

}  // namespace orvo
