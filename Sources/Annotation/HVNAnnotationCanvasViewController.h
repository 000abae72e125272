#pragma once

// The drawing area inside the annotation overlay: the canvas, the banner
// shown after a screenshot has been saved, and the undo stack between them.
// Every annotation the canvas adds, changes or erases becomes a snapshot;
// every change of the stack gives the canvas the annotations to show.

#include <QWidget>

#include <memory>
#include <vector>

#include "Annotation/HVNAnnotationCanvas.h"
#include "Annotation/HVNAnnotationEditResponder.h"
#include "Annotation/HVNAnnotationTransaction.h"

class QLabel;

namespace Ui {
class HVNAnnotationCanvasViewController;
}

namespace orvo {

class ColoredView;
class HVNFlatButton;

class HVNAnnotationCanvasViewControllerDelegate {
public:
    virtual void didEnableUndo(bool undo, bool redo, bool clearAll) = 0;
    virtual void didClickFolderButton() = 0;

protected:
    ~HVNAnnotationCanvasViewControllerDelegate() = default;
};

class HVNAnnotationCanvasViewController : public QWidget,
                                          public HVNAnnotationEditResponder,
                                          private HVNAnnotationCanvasDelegate,
                                          private HVNAnnotationTransactionManagerDelegate {
    Q_OBJECT
public:
    explicit HVNAnnotationCanvasViewController(QWidget* parent = nullptr);
    ~HVNAnnotationCanvasViewController() override;

    HVNAnnotationCanvas* canvas() const { return canvas_; }
    // Not owned; cleared before it goes.
    HVNAnnotationCanvasViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(HVNAnnotationCanvasViewControllerDelegate* delegate) { delegate_ = delegate; }
    const HVNAnnotationTransactionManager& transactionManager() const { return transactionManager_; }
    // The annotations the stack shows, in stacking order.
    const std::vector<HVNAnnotationView*>& displayedAnnotations() const {
        return displayedAnnotations_;
    }

    // Edit responder.
    void undo() override;
    void redo() override;
    void delete_() override;
    void enter() override {}

    // Clear all: one step that a single undo takes back.
    void clearCanvas();
    // The saved-screenshot banner; while it shows, the canvas shows the
    // arrow cursor.
    void showWarningView(bool show);
    bool isWarningViewShown() const;
    // The banner's button.
    void showFolder();
    // Whether this view's window lets the mouse through to the shared
    // content: with the tools none and cursor.
    void resetMouseRouting();
    bool ignoresMouseEvents() const;

    ColoredView* warningView() const { return warningView_; }
    QLabel* warningTextLabel() const { return warningTextLabel_; }
    HVNFlatButton* warningButton() const { return warningButton_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Canvas delegate.
    void didTouchCanvas(HVNAnnotationCanvas& canvas) override;
    void canvasViewDidEraseAnnotation(HVNAnnotationCanvas& canvas,
        HVNAnnotationView& annotation) override;
    void canvasViewDidAddAnnotation(HVNAnnotationCanvas& canvas,
        HVNAnnotationView& annotation) override;
    void canvasViewDidUpdateAnnotation(HVNAnnotationCanvas& canvas,
        HVNAnnotationView& annotation) override;
    void canvasViewDidSelectAnnotation(HVNAnnotationCanvas& canvas,
        HVNAnnotationView& annotation) override;
    std::int64_t annotationCount() const override;
    HVNAnnotationView* canvasViewAnnotationViewAtIndex(HVNAnnotationCanvas& canvas,
        std::int64_t index) override;
    AnnotationRect canvasViewRectForViewAtIndex(HVNAnnotationCanvas& canvas,
        std::int64_t index) override;
    QCursor canvasViewShouldUpdateCursorAtPoint(HVNAnnotationCanvas& canvas,
        AnnotationPoint point) override;
    // Stack delegate.
    void didUpdateAnnotationTransactionsStack(
        const std::vector<AnnotationObject>& annotations) override;

    // Whether the annotation still has the state the replayed history last
    // recorded for it.
    bool isUnchanged(const AnnotationObject& annotation) const;
    void setupWarning();
    void layoutWarning();

    // From the interface file "HVNAnnotationCanvasViewController".
    std::unique_ptr<Ui::HVNAnnotationCanvasViewController> ui_;
    HVNAnnotationCanvas* canvas_;
    ColoredView* warningView_ = nullptr;
    QLabel* warningTextLabel_ = nullptr;
    HVNFlatButton* warningButton_ = nullptr;
    int warningButtonWidth_ = 0;
    HVNAnnotationCanvasViewControllerDelegate* delegate_ = nullptr;
    HVNAnnotationTransactionManager transactionManager_;
    std::vector<HVNAnnotationView*> displayedAnnotations_;
    bool ignoresMouseEvents_ = false;
};

}  // namespace orvo
