#pragma once

// The transparent drawing surface over the shared content: draws the stroke
// in progress, turns a finished pencil or marker stroke into an annotation
// view and opens a text box where the text tool clicks, keeps one selected
// annotation with a floating delete button, and chooses the cursor. What it
// shows is always its delegate's list. Pointer positions are taken y-down
// from Qt and handed to the model y-up (flipped once, against the canvas's
// height).

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "Annotation/AnnotationGeometry.h"
#include "Annotation/AnnotationViewModel.h"

class QImage;
class QPainter;

namespace orvo {

class HVNAnnotationCanvas;
class HVNAnnotationEditResponder;
class HVNAnnotationView;
class HVNFlatButton;

// 0 none and 1 cursor let the mouse through the overlay (the overlay does
// that); 2 pencil, 3 marker and 4 text draw on the canvas.
enum class HVNAnnotationToolType : unsigned {
    None = 0,
    Cursor = 1,
    Pencil = 2,
    Marker = 3,
    Text = 4,
};

class HVNAnnotationCanvasDelegate {
public:
    virtual void didTouchCanvas(HVNAnnotationCanvas& canvas) = 0;
    virtual void canvasViewDidEraseAnnotation(HVNAnnotationCanvas& canvas,
        HVNAnnotationView& annotation) = 0;
    virtual void canvasViewDidAddAnnotation(HVNAnnotationCanvas& canvas,
        HVNAnnotationView& annotation) = 0;
    virtual void canvasViewDidUpdateAnnotation(HVNAnnotationCanvas& canvas,
        HVNAnnotationView& annotation) = 0;
    virtual void canvasViewDidSelectAnnotation(HVNAnnotationCanvas& canvas,
        HVNAnnotationView& annotation) = 0;
    virtual std::int64_t annotationCount() const = 0;
    virtual HVNAnnotationView* canvasViewAnnotationViewAtIndex(HVNAnnotationCanvas& canvas,
        std::int64_t index) = 0;
    virtual AnnotationRect canvasViewRectForViewAtIndex(HVNAnnotationCanvas& canvas,
        std::int64_t index) = 0;
    // Point in canvas coordinates (y-up).
    virtual QCursor canvasViewShouldUpdateCursorAtPoint(HVNAnnotationCanvas& canvas,
        AnnotationPoint point) = 0;

protected:
    ~HVNAnnotationCanvasDelegate() = default;
};

class HVNAnnotationCanvas : public QWidget, private AnnotationItemDelegate {
    Q_OBJECT
public:
    explicit HVNAnnotationCanvas(QWidget* parent = nullptr);
    ~HVNAnnotationCanvas() override;

    // Not owned; cleared before they go.
    HVNAnnotationCanvasDelegate* delegate() const { return delegate_; }
    void setDelegate(HVNAnnotationCanvasDelegate* delegate) { delegate_ = delegate; }
    HVNAnnotationEditResponder* editResponder() const { return editResponder_; }
    void setEditResponder(HVNAnnotationEditResponder* responder) { editResponder_ = responder; }

    HVNAnnotationToolType annotationTool() const { return annotationTool_; }
    // Drops the selection first; a value above 4 keeps the default cursor.
    void setAnnotationTool(HVNAnnotationToolType tool);
    void setAnnotationTool(unsigned tool) { setAnnotationTool(static_cast<HVNAnnotationToolType>(tool)); }
    QCursor defaultCursor() const { return defaultCursor_; }

    // The palette's values; a selected annotation they fit takes them at
    // once, and the change is recorded.
    QColor brushColor() const { return brushColor_; }
    void setBrushColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    QColor annotationBackgroundColor() const { return annotationBackgroundColor_; }
    void setAnnotationBackgroundColor(const QColor& color) { annotationBackgroundColor_ = color; }
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    // An NSTextAlignment: 0 left, 1 right, 2 centre.
    std::int64_t textAlignment() const { return textAlignment_; }
    void setTextAlignment(std::int64_t alignment);
    // Applies to the next stroke.
    double brushThickness() const { return brushThickness_; }
    void setBrushThickness(double thickness) { brushThickness_ = thickness; }

    // Without them the whole canvas shows the arrow cursor.
    bool dynamicCursors() const { return dynamicCursors_; }
    void setDynamicCursors(bool dynamic) { dynamicCursors_ = dynamic; }
    bool drawing() const { return drawing_; }
    void setDrawing(bool drawing) { drawing_ = drawing; }
    HVNAnnotationView* selectedAnnotation() const { return selectedAnnotation_; }
    // The stroke in progress, in canvas coordinates.
    const AnnotationPath& path() const { return path_; }
    AnnotationPoint lastMouseLocation() const { return lastMouseLocation_; }
    HVNFlatButton* deleteButton();

    // The annotation view the canvas made for a model object; null for one
    // it did not make.
    HVNAnnotationView* viewForAnnotation(const HVNTransactionProtocol* annotation) const;

    // Rebuilds the shown annotations from the delegate's list.
    void redrawAnnotations();
    void resetSelectedAnnotation();
    void invalidateDeleteButton();
    void didChange(HVNAnnotationView& view);
    // A press or the second press of a double click.
    void pressed(QMouseEvent* event, int clickCount);
    // Empties the stroke in progress.
    void clear();
    // Rebuilds the canvas's cursor from the delegate at the last pointer
    // position.
    void resetCursorRects();
    HVNAnnotationView* createCanvasViewWithPath(const AnnotationPath& path);
    HVNAnnotationView* createTextViewAtPoint(AnnotationPoint point);

    // Edit actions; also reached from the keyboard and the delete button.
    void undo();
    void redo();
    void delete_();

    // The shown annotations alone (no stroke in progress, no delete button),
    // at canvas coordinates, over what the painter holds.
    void renderAnnotations(QPainter& painter);
    // The same into a transparent image of the canvas's size.
    QImage annotationsImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void didSelectAnnotationView(AnnotationItem& item) override;
    void didEndInteraction(AnnotationItem& item) override;
    void didChangePosition(AnnotationItem& item) override;

    AnnotationPoint modelPoint(const QPointF& position) const;
    // The topmost shown annotation taking a press at p, as the view's own
    // hit test answers; null for the canvas itself.
    HVNAnnotationView* annotationAt(AnnotationPoint p) const;
    bool forward(QMouseEvent* event, HVNAnnotationView* target);
    void press(AnnotationPoint p);
    void adopt(HVNAnnotationView* view);
    void updateMouseRouting();
    // Repaints an area of the canvas (y-up), grown by the brush.
    void updateStroke(const AnnotationRect& area);

    HVNAnnotationCanvasDelegate* delegate_ = nullptr;
    HVNAnnotationEditResponder* editResponder_ = nullptr;
    HVNAnnotationToolType annotationTool_ = HVNAnnotationToolType::None;
    QCursor defaultCursor_{Qt::ArrowCursor};
    QColor brushColor_{Qt::black};
    QColor textColor_{Qt::black};
    QColor backgroundColor_{Qt::transparent};
    QColor annotationBackgroundColor_{Qt::transparent};
    QFont font_;
    std::int64_t textAlignment_ = 0;
    double brushThickness_ = 2;
    bool dynamicCursors_ = false;
    bool drawing_ = false;
    AnnotationPath path_;
    AnnotationPoint lastMouseLocation_;
    QPointer<HVNAnnotationView> selectedAnnotation_;
    QPointer<HVNFlatButton> deleteButton_;
    std::unordered_map<const HVNTransactionProtocol*, HVNAnnotationView*> views_;
    // The shown annotations, bottom first.
    std::vector<QPointer<HVNAnnotationView>> shown_;
    // A press the canvas passed to an annotation below the one Qt chose:
    // its moves and release follow it there.
    QPointer<HVNAnnotationView> pressTarget_;
    bool forwarding_ = false;
    int clickCount_ = 1;
};

}  // namespace orvo
