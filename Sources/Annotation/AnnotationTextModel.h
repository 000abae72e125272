#pragma once

// A text annotation without a toolkit: a box that widens with its text on
// one line and, once multi-line, keeps its width and grows downwards. The
// editor's string and insertion point live here; the widget mirrors them.

#include "Annotation/AnnotationViewModel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvo {

// Measures text drawn with a font within a limit (infinity: unlimited); the
// toolkit's text layout answers. An empty string measures as zero.
class AnnotationTextMeasurer {
public:
    virtual AnnotationSize measure(const std::u16string& text, const AnnotationFont& font,
        AnnotationSize limit) const = 0;

protected:
    ~AnnotationTextMeasurer() = default;
};

class AnnotationTextItem : public AnnotationItem {
public:
    enum class ReturnResult { NotHandled, InsertedBreaks, Committed };

    static constexpr std::size_t kSingleLineLimit = 32;  // UTF-16 code units
    static constexpr double kPadding = 24;
    static constexpr double kLineHeight = 49;

    // Not owned; outlives the item.
    AnnotationTextItem(const AnnotationRect& frame, const AnnotationTextMeasurer& measurer);
    // The box the text tool opens at the click q, as the canvas makes it
    // (delegate not yet set).
    static std::shared_ptr<AnnotationTextItem> makeAtPoint(AnnotationPoint q,
        const AnnotationFont& font, const AnnotationColor& color, std::int64_t alignment,
        const AnnotationTextMeasurer& measurer);
    // The frame of a new box at the click q: left edge at it, bottom 12 below.
    static AnnotationRect frameAtPoint(AnnotationPoint q) { return {q.x, q.y - 12, 70, 25}; }

    std::optional<std::u16string> text() const override { return text_; }
    void setText(const std::u16string& text) override;
    std::optional<AnnotationFont> font() const override { return font_; }
    void setFont(const AnnotationFont& font) override;
    std::optional<std::int64_t> textAlignment() const override { return alignment_; }
    void setTextAlignment(std::int64_t alignment) override { alignment_ = alignment; }
    void setEditing(bool editing) override;

    bool multiline() const { return multiline_; }
    void setMultiline(bool multiline) { multiline_ = multiline; }
    // Recomputes the frame from the editor's string (both text and font set).
    void invalidateSize();

    // The editor inside the box.
    const std::u16string& editorText() const { return editor_; }
    std::size_t insertionPoint() const { return insertion_; }
    // The editor's frame in view coordinates.
    AnnotationRect editorFrame() const;
    // Whether the editor takes the keys.
    bool isFirstResponder() const override { return editorFocused_; }
    // Typing at the insertion point, and the editor's whole string replaced.
    void insertText(const std::u16string& typed);
    void deleteBackward();
    void setEditorText(const std::u16string& text, std::size_t insertion);
    // Return or keypad Enter in the editor: with Shift two line breaks and
    // multi-line, without it the commit.
    ReturnResult returnInEditor(bool shift);
    // Return or Enter while the box itself has the keys: editing resumes.
    void returnInView();
    // The end of editing: the editor's string becomes the text.
    void commit();

    std::vector<AnnotationRect> handleFrames() const override;
    AnnotationCursor correctCursorForPoint(AnnotationPoint p) const override;
    void mouseUp(AnnotationPoint p, int clickCount) override;
    void resizeForWindowLocation(AnnotationPoint p, AnnotationPoint movement) override;

private:
    void textDidChange();

    const AnnotationTextMeasurer& measurer_;
    bool multiline_ = false;
    bool editorFocused_ = false;
    std::optional<std::u16string> text_;
    std::optional<AnnotationFont> font_;
    std::int64_t alignment_ = 0;
    std::u16string editor_;
    std::size_t insertion_ = 0;
};

}  // namespace orvo
