// A level shown as a row (or column) of round marks lit from one end in
// active, warning and critical colours; the cell holds every property and
// does the layout and drawing, the view forwards to it.
#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>

class QPainter;

namespace orvo {

// Holds state and geometry without being a widget. Its setters never repaint, so the owner has to
// request that. Layout results are a cache, refreshed by calcDrawInfo when drawing.
class DiscreteLevelIndicatorCell {
public:
    // Mark index and its offset along the axis.
    using MarkHandler = std::function<void(unsigned index, double offset)>;

    DiscreteLevelIndicatorCell();

    // 0 horizontal, otherwise vertical.
    long orientation() const { return orientation_; }
    void setOrientation(long orientation);
    // 0 spread over the length, otherwise packed at a fixed pitch.
    unsigned long fillingStyle() const { return fillingStyle_; }
    void setFillingStyle(unsigned long style);
    // 0 mark 0 at the start, otherwise at the far end.
    unsigned long direction() const { return direction_; }
    void setDirection(unsigned long direction);
    double fixedMarkWidth() const { return fixedMarkWidth_; }
    // Widths below 1, and changes of less than 1, are ignored.
    void setFixedMarkWidth(double width);
    // -1: none (the band follows the bounds).
    double fixedMarkHeight() const { return fixedMarkHeight_; }
    void setFixedMarkHeight(double height);
    double minInterMarkDistance() const { return minInterMarkDistance_; }
    void setMinInterMarkDistance(double distance);
    QColor activeMarkColor() const { return activeMarkColor_; }
    // Colours do not affect the number or place of marks, so setting one leaves the layout valid;
    // each paint reads them afresh.
    void setActiveMarkColor(const QColor& color) { activeMarkColor_ = color; }
    QColor warningMarkColor() const { return warningMarkColor_; }
    void setWarningMarkColor(const QColor& color) { warningMarkColor_ = color; }
    QColor criticalMarkColor() const { return criticalMarkColor_; }
    void setCriticalMarkColor(const QColor& color) { criticalMarkColor_ = color; }
    QColor inactiveMarkColor() const { return inactiveMarkColor_; }
    void setInactiveMarkColor(const QColor& color) { inactiveMarkColor_ = color; }

    double doubleValue() const { return value_; }
    // Stored as given, even outside the range; indexForValue limits the result to the existing
    // marks.
    void setDoubleValue(double value) { value_ = value; }
    double minValue() const { return minValue_; }
    void setMinValue(double value) { minValue_ = value; }
    double maxValue() const { return maxValue_; }
    // The range is not checked here. While the maximum is not above the minimum, indexForValue
    // returns 0 and no mark lights.
    void setMaxValue(double value) { maxValue_ = value; }
    double warningValue() const { return warningValue_; }
    void setWarningValue(double value) { warningValue_ = value; }
    double criticalValue() const { return criticalValue_; }
    void setCriticalValue(double value) { criticalValue_ = value; }

    // False from construction, and after each invalidation, until calcDrawInfo runs.
    bool isLayoutValid() const { return layoutValid_; }
    // A result of the last layout: 0 before the first one, and after an invalidation still the old
    // count until the next.
    unsigned long marksCount() const { return marksCount_; }
    double latestLayoutWidth() const { return latestLayoutWidth_; }
    // The thickness of the marks across the axis, taken from the drawing rectangle at layout time.
    double markHeigth() const { return markHeigth_; }
    void invalidateLayout();

    // The space the cell asks for, margins included; drawingRectForBounds gives the band left for
    // the marks. Without a fixed mark height, both follow the bounds.
    QSizeF cellSizeForBounds(const QRectF& bounds) const;
    QRectF drawingRectForBounds(const QRectF& bounds) const;
    // Lays out for `rect` and marks the layout valid.
    void calcDrawInfo(const QRectF& rect);
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame);
    // The cell has no frame of its own, so the whole frame is passed on as the interior.
    void drawWithFrame(QPainter& painter, const QRectF& frame) {
        drawInteriorWithFrame(painter, frame);
    }
    // Fills the oval inscribed in `rect` with the painter's brush.
    virtual void drawMarkInRect(QPainter& painter, const QRectF& rect, unsigned index);
    QColor colorOfMarkAtIndex(long index, long activeIndex, long warningIndex,
                              long criticalIndex) const;
    void fillMarksUsingWidth(double width, const MarkHandler& handler) const;
    // Marks `first` to `first + count - 1`.
    void enumerateMarksUsingWidth(double width, unsigned first, unsigned count,
                                  const MarkHandler& handler) const;
    // Needs a valid layout; otherwise, or for an index past the last mark, the rectangle is empty.
    QRectF rectOfTickMarkAtIndex(unsigned index) const;
    // The index divided by the mark count, or 0 without marks: index 3 of 6 gives 0.5. The minimum
    // and maximum do not enter into it.
    double tickMarkValueAtIndex(unsigned index) const;
    unsigned long numberOfTickMarks() const { return marksCount_; }
    // Has no effect, because the count follows from the length, mark width and distance.
    void setNumberOfTickMarks(unsigned long) {}
    unsigned long numberOfMajorTickMarks() const { return marksCount_; }
    void setNumberOfMajorTickMarks(unsigned long) {}

    // The index below which marks light for `value`.
    long indexForValue(double value) const;

    // Virtual because drawMarkInRect invites subclasses with their own mark shape.
    virtual ~DiscreteLevelIndicatorCell() = default;

private:
    QRectF markRect(double offset) const;

    long orientation_ = 0;
    unsigned long fillingStyle_ = 0;
    unsigned long direction_ = 0;
    // With these defaults a mark takes a pitch of 14: 7 for itself and 7 for the gap.
    double fixedMarkWidth_ = 7;
    double fixedMarkHeight_ = 7;
    double minInterMarkDistance_ = 7;
    QColor activeMarkColor_, warningMarkColor_, criticalMarkColor_, inactiveMarkColor_;
    double value_ = 0;
    double minValue_ = 0;
    double maxValue_ = 1;
    // Both thresholds start at the default minimum, so every lit mark has the critical colour
    // until the critical value is raised.
    double warningValue_ = 0;
    double criticalValue_ = 0;
    bool layoutValid_ = false;
    unsigned long marksCount_ = 0;
    // The length of the last layout along the axis in either orientation; -1 forces a recount.
    double latestLayoutWidth_ = -1;
    double markHeigth_ = 0;
};

// The widget around one cell. Its setters write to the cell first and then call changed(), so the
// repaint sees the new state.
class DiscreteLevelIndicator : public QWidget {
    Q_OBJECT

public:
    explicit DiscreteLevelIndicator(QWidget* parent = nullptr);

    // Changes made directly through this reference bypass changed(), so the caller must request
    // the repaint and any geometry update.
    DiscreteLevelIndicatorCell& cell() { return cell_; }
    const DiscreteLevelIndicatorCell& cell() const { return cell_; }

    double doubleValue() const { return cell_.doubleValue(); }
    // Also sends an accessibility value change, which the other setters do not, and does so even
    // if the value stays the same.
    void setDoubleValue(double value);
    double minValue() const { return cell_.minValue(); }
    void setMinValue(double value);
    double maxValue() const { return cell_.maxValue(); }
    void setMaxValue(double value);
    double warningValue() const { return cell_.warningValue(); }
    void setWarningValue(double value);
    double criticalValue() const { return cell_.criticalValue(); }
    void setCriticalValue(double value);

    long orientation() const { return cell_.orientation(); }
    void setOrientation(long orientation);
    unsigned long fillingStyle() const { return cell_.fillingStyle(); }
    void setFillingStyle(unsigned long style);
    unsigned long direction() const { return cell_.direction(); }
    void setDirection(unsigned long direction);
    double fixedMarkWidth() const { return cell_.fixedMarkWidth(); }
    void setFixedMarkWidth(double width);
    double fixedMarkHeight() const { return cell_.fixedMarkHeight(); }
    void setFixedMarkHeight(double height);
    double minInterMarkDistance() const { return cell_.minInterMarkDistance(); }
    void setMinInterMarkDistance(double distance);
    // The active, warning and critical mark colours.
    QColor fillColor() const { return cell_.activeMarkColor(); }
    void setFillColor(const QColor& color);
    QColor warningFillColor() const { return cell_.warningMarkColor(); }
    void setWarningFillColor(const QColor& color);
    QColor criticalFillColor() const { return cell_.criticalMarkColor(); }
    void setCriticalFillColor(const QColor& color);
    QColor inactiveMarkColor() const { return cell_.inactiveMarkColor(); }
    void setInactiveMarkColor(const QColor& color);

    // The cell size for the bounds, -1 for the axis' own dimension.
    QSizeF intrinsicContentSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Schedules a repaint; with true it first tells the layout that the size hint may differ.
    // Expects the GUI thread.
    void changed(bool intrinsic);

    // Held by value, so its type is fixed and it lives exactly as long as the widget.
    DiscreteLevelIndicatorCell cell_;
};

}  // namespace orvo
