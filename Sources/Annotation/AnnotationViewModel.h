#pragma once

// The geometry and pointer handling of one annotation, without a toolkit:
// edge bands, the cursor and resize tables, the handles, and the frame a
// finished stroke gets. View coordinates are the annotation's own, y-up,
// origin at its frame's bottom-left corner; canvas coordinates are its
// superview's.

#include "Annotation/AnnotationGeometry.h"
#include "Annotation/HVNAnnotationTransaction.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace orvo {

// Which edges may be dragged.
enum class HVNAnnotationResizingMode : unsigned {
    None = 0,
    LeftAndRight = 1,  // text annotations
    All = 3,           // strokes
};

// Per axis: the low band (x or y of 12 or less), the middle, the high band
// (above the size minus 12).
enum class HVNAnnotationEdgeAlignment : unsigned { Low = 0, Middle = 1, High = 2 };

struct AnnotationBands {
    HVNAnnotationEdgeAlignment vertical = HVNAnnotationEdgeAlignment::Middle;
    HVNAnnotationEdgeAlignment horizontal = HVNAnnotationEdgeAlignment::Middle;
    bool isMiddle() const {
        return vertical == HVNAnnotationEdgeAlignment::Middle &&
            horizontal == HVNAnnotationEdgeAlignment::Middle;
    }
    friend bool operator==(const AnnotationBands&, const AnnotationBands&) = default;
};

enum class AnnotationCursor {
    None,
    ResizeNorthEastSouthWest,
    ResizeNorthWestSouthEast,
    ResizeEastWest,
    ResizeNorthSouth,
    OpenHand,
    ClosedHand,
    IBeam,
};

namespace annotation {

inline constexpr double kEdgeBand = 12;
inline constexpr double kMinimumSide = 25;
inline constexpr double kStrokeMargin = 10;
inline constexpr double kHandleSide = 8;
inline constexpr int kDefaultHandles = 8;

// The bands of a point in view coordinates of a view of the given size.
AnnotationBands bandsAtPoint(AnnotationPoint p, AnnotationSize size);
// The resize cursor of a band pair under a resizing mode, or None.
AnnotationCursor cursorForBands(AnnotationBands bands, HVNAnnotationResizingMode mode);
// The frame after a resize from the bands recorded at the press: S the size
// at the press, p the pointer, d its whole movement since the press; sides of
// 25 or less become 25 and keep the current frame's origin on that axis.
AnnotationRect resizedFrame(const AnnotationRect& current, AnnotationBands bands,
    HVNAnnotationResizingMode mode, AnnotationSize pressSize, AnnotationPoint pointer,
    AnnotationPoint movement);
// The dashed selection border inside the bounds (inset 5).
AnnotationRect borderRect(AnnotationSize size);
// The 8 x 8 frame of a stroke's handle, centred on a point of the border:
// 0 bottom-left corner, 1 left middle, 2 top-left, 3 top middle, 4 top-right,
// 5 right middle, 6 bottom-right, 7 bottom middle; any further one at (0, 0).
AnnotationRect handleFrame(int index, AnnotationSize size);
// The frame of a finished stroke drawn at `brushThickness`: its stroked
// outline grown by 10 - t/2 on every side (g = t/2 - 10).
AnnotationRect strokeFrame(const AnnotationPath& path, double brushThickness);

}  // namespace annotation

class AnnotationItem;

class AnnotationItemDelegate {
public:
    virtual void didSelectAnnotationView(AnnotationItem& item) = 0;
    virtual void didEndInteraction(AnnotationItem& item) = 0;
    virtual void didChangePosition(AnnotationItem& item) = 0;

protected:
    ~AnnotationItemDelegate() = default;
};

// One annotation: a freehand stroke, and the base of a text box.
class AnnotationItem : public HVNTransactionProtocol {
public:
    explicit AnnotationItem(const AnnotationRect& frame);
    // A finished stroke drawn on the canvas (path in canvas coordinates):
    // framed by the stroke rule, its path cropped to start at (0, 0).
    static std::shared_ptr<AnnotationItem> makeStroke(const AnnotationPath& path,
        double brushThickness, const AnnotationColor& color);

    AnnotationColor backgroundColor() const override { return backgroundColor_; }
    void setBackgroundColor(const AnnotationColor& color) override { backgroundColor_ = color; }
    AnnotationColor foregroundColor() const override { return foregroundColor_; }
    void setForegroundColor(const AnnotationColor& color) override { foregroundColor_ = color; }
    AnnotationRect frame() const override { return frame_; }
    void setFrame(const AnnotationRect& frame) override { frame_ = frame; }
    bool isSelected() const override { return selected_; }
    void setSelection(bool selected) override;
    bool editing() const override { return editing_; }
    void setEditing(bool editing) override;

    // Strokes only: the path in unscaled view coordinates; not recorded.
    const std::optional<AnnotationPath>& path() const { return path_; }
    void setPath(std::optional<AnnotationPath> path) { path_ = std::move(path); }
    // The stroke scaled into the bounds less a 10-point margin, as the
    // view draws it; stored as the displayed path.
    const AnnotationPath* draw();
    const std::optional<AnnotationPath>& displayedPath() const { return displayedPath_; }

    HVNAnnotationResizingMode resizingMode() const { return resizingMode_; }
    void setResizingMode(HVNAnnotationResizingMode mode) { resizingMode_ = mode; }
    int numOfPivotPoints() const { return numOfPivotPoints_; }
    void setNumOfPivotPoints(int count) { numOfPivotPoints_ = count < 1 ? annotation::kDefaultHandles : count; }
    // The frames of the handles in view coordinates, in handle order.
    virtual std::vector<AnnotationRect> handleFrames() const;
    // The border and handles show from creation until the selection first
    // changes, then exactly while selected.
    bool borderShown() const { return borderShown_; }

    bool resizing() const { return resizing_; }
    bool dragged() const { return dragged_; }
    std::int64_t clickCounter() const { return clickCounter_; }
    AnnotationBands lastDragBands() const { return lastDragBands_; }
    AnnotationCursor currentCursor() const { return currentCursor_; }
    void setCurrentCursor(AnnotationCursor cursor) { currentCursor_ = cursor; }
    virtual bool isFirstResponder() const { return false; }

    AnnotationItemDelegate* delegate() const { return delegate_; }
    void setDelegate(AnnotationItemDelegate* delegate) { delegate_ = delegate; }

    // Point in canvas coordinates: the cursor for it, None outside the frame
    // or where the view gives none.
    virtual AnnotationCursor correctCursorForPoint(AnnotationPoint p) const;
    // Whether the view takes a press at p (canvas coordinates).
    bool hitTest(AnnotationPoint p) const;
    // Whether p (view coordinates) is on the displayed stroke, stroked at
    // twice its line width.
    bool hitPath(AnnotationPoint p) const;

    // Pointer events, positions in canvas coordinates.
    virtual void mouseDown(AnnotationPoint p);
    void mouseDragged(AnnotationPoint p);
    virtual void mouseUp(AnnotationPoint p, int clickCount);
    void mouseMoved(AnnotationPoint p) { lastMouseLocation_ = toView(p); }

    virtual void resizeForWindowLocation(AnnotationPoint p, AnnotationPoint movement);
    void dragForNewLocation(AnnotationPoint p, AnnotationPoint movement);

protected:
    AnnotationPoint toView(AnnotationPoint p) const { return {p.x - frame_.x, p.y - frame_.y}; }
    AnnotationCursor bandCursor(AnnotationPoint p) const;

private:
    AnnotationRect frame_;
    AnnotationColor backgroundColor_;
    AnnotationColor foregroundColor_;
    bool selected_ = false;
    bool editing_ = false;
    bool resizing_ = false;
    bool dragged_ = false;
    bool borderShown_ = true;
    std::int64_t clickCounter_ = 0;
    int numOfPivotPoints_ = annotation::kDefaultHandles;
    HVNAnnotationResizingMode resizingMode_ = HVNAnnotationResizingMode::None;
    std::optional<AnnotationPath> path_;
    std::optional<AnnotationPath> displayedPath_;
    AnnotationBands lastDragBands_;
    AnnotationPoint lastDragLocation_;
    AnnotationPoint lastMouseLocation_;
    AnnotationSize lastDragSize_;
    AnnotationRect lastDragFrame_;
    AnnotationCursor currentCursor_ = AnnotationCursor::None;
    AnnotationItemDelegate* delegate_ = nullptr;
};

}  // namespace orvo
