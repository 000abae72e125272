/*
 * Joins the drawing canvas to the undo stack. What the canvas reports through its delegate calls
 * is recorded as transactions, and the manager answers with the annotations now in force. That
 * answer is mapped to the canvas's own views and kept in displayedAnnotations_, which the canvas
 * reads back by index when it is told to redraw. Undo, redo and clear go through the manager, so
 * they reach the screen by the same path. The class also places the saved-screenshot banner and
 * decides from the current tool whether the window takes mouse input.
 */
#include "Annotation/HVNAnnotationCanvasViewController.h"

#include "ui_HVNAnnotationCanvasViewController.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QWindow>

#include <cmath>

#include "Annotation/HVNAnnotationView.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"

namespace orvo {
namespace {

constexpr int kBannerHeight = 34;
constexpr int kBannerMargin = 12;

}  // namespace

HVNAnnotationCanvasViewController::HVNAnnotationCanvasViewController(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVNAnnotationCanvasViewController>()) {
    ui_->setupUi(this);
    canvas_ = ui_->canvas;
    canvas_->setDynamicCursors(true);
    canvas_->setDelegate(this);
    canvas_->setEditResponder(this);
    QFont font = QApplication::font();
    font.setPointSizeF(18);
    canvas_->setFont(font);
    canvas_->setTextAlignment(0);
    transactionManager_.setDelegate(this);
    setupWarning();
}

// The canvas and the manager hold plain pointers to this object. The canvas, a child widget, is
// deleted by the QWidget base destructor, after this class's members are gone, so the links are
// cut first.
HVNAnnotationCanvasViewController::~HVNAnnotationCanvasViewController() {
    transactionManager_.setDelegate(nullptr);
    canvas_->setDelegate(nullptr);
    canvas_->setEditResponder(nullptr);
}

void HVNAnnotationCanvasViewController::setupWarning() {
    //% "Open folder"
    const QString folder = qtTrId("Annotations_Folder_Button");
    //% "The screenshot has been saved."
    const QString saved = qtTrId("Annotations_Show_In_Folder");
    warningView_ = ui_->warningView;
    warningTextLabel_ = ui_->warningTextLabel;
    warningButton_ = ui_->warningButton;
    warningView_->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.75f));
    warningView_->setCornerRadius(5);
    // The folder text is there but invisible: the button lies over it.
    warningTextLabel_->setText(QStringLiteral("%1 %2").arg(
        QStringLiteral("<span style=\"color:#ffffff\">%1</span>").arg(saved.toHtmlEscaped()),
        QStringLiteral("<span style=\"color:rgba(0,0,0,0)\">%1</span>")
            .arg(folder.toHtmlEscaped())));
    // Measured with the label's font, which the button is given as well, so the button's text is
    // as wide as the hidden text below it. The very wide rectangle keeps the width from being
    // limited, and rounding up avoids cutting the last glyph: 70.2 becomes 71. layoutWarning()
    // needs this width, so it runs last.
    const QFontMetricsF metrics(warningTextLabel_->font());
    warningButtonWidth_ = static_cast<int>(std::ceil(
        metrics.boundingRect(QRectF(0, 0, 1e9, 17), Qt::TextSingleLine, folder).width()));
    warningButton_->setText(folder);
    warningButton_->setFont(warningTextLabel_->font());
    warningButton_->setTextColor(QColor(0x00, 0xA0, 0x7A));
    warningButton_->setButtonColor(Qt::transparent);
    connect(warningButton_, &QPushButton::clicked, this, [this] { showFolder(); });
    warningView_->hide();
    layoutWarning();
}

// With a text 200 wide in a view 1000 wide, the banner is 224 wide and starts at x = 388. A button
// 70 wide then starts at 12 + 200 - 70 = 142 inside it and ends at 212, like the label.
void HVNAnnotationCanvasViewController::layoutWarning() {
    const int textWidth = warningTextLabel_->sizeHint().width();
    const int width = textWidth + 2 * kBannerMargin;
    warningView_->setGeometry((this->width() - width) / 2, kBannerMargin, width, kBannerHeight);
    warningTextLabel_->setGeometry(kBannerMargin, 0, textWidth, kBannerHeight);
    // The button ends where the label's text ends.
    warningButton_->setGeometry(kBannerMargin + textWidth - warningButtonWidth_, 0,
        warningButtonWidth_, kBannerHeight);
}

void HVNAnnotationCanvasViewController::resizeEvent(QResizeEvent*) {
    canvas_->setGeometry(rect());
    layoutWarning();
}

void HVNAnnotationCanvasViewController::undo() {
    transactionManager_.undo();
}

void HVNAnnotationCanvasViewController::redo() {
    transactionManager_.redo();
}

// Takes the same route as an erase reported by the canvas, so the deletion is recorded on the
// stack. Does nothing without a selection.
void HVNAnnotationCanvasViewController::delete_() {
    if (HVNAnnotationView* selected = canvas_->selectedAnnotation())
        canvasViewDidEraseAnnotation(*canvas_, *selected);
}

void HVNAnnotationCanvasViewController::clearCanvas() {
    ORVO_DCHECK_GUI_THREAD();
    canvas_->resetSelectedAnnotation();
    transactionManager_.recordClearAll();
}

// The dynamic cursor flag must be set before resetCursorRects(), which rebuilds the cursor
// according to it. The banner is raised because the canvas fills the whole area.
void HVNAnnotationCanvasViewController::showWarningView(bool show) {
    canvas_->setDynamicCursors(!show);
    canvas_->resetCursorRects();
    warningView_->setVisible(show);
    if (show)
        warningView_->raise();
}

// Asks for the banner's own hidden state. isVisible() would also be false whenever a parent window
// is hidden.
bool HVNAnnotationCanvasViewController::isWarningViewShown() const {
    return !warningView_->isHidden();
}

// Without a delegate the banner stays up, since nobody can open the folder.
void HVNAnnotationCanvasViewController::showFolder() {
    resetMouseRouting();
    if (delegate_) {
        delegate_->didClickFolderButton();
        showWarningView(false);
    }
}

// A widget has no window handle until its native window exists. Until then the choice is kept in
// ignoresMouseEvents_ alone, and a later call applies it. The flag is touched only when it
// differs, so repeated calls leave the native window alone.
void HVNAnnotationCanvasViewController::resetMouseRouting() {
    const auto tool = canvas_->annotationTool();
    ignoresMouseEvents_ =
        tool == HVNAnnotationToolType::None || tool == HVNAnnotationToolType::Cursor;
    QWindow* overlay = window()->windowHandle();
    if (overlay && overlay->flags().testFlag(Qt::WindowTransparentForInput) != ignoresMouseEvents_)
        overlay->setFlag(Qt::WindowTransparentForInput, ignoresMouseEvents_);
}

bool HVNAnnotationCanvasViewController::ignoresMouseEvents() const {
    if (QWindow* overlay = window()->windowHandle())
        return overlay->flags().testFlag(Qt::WindowTransparentForInput);
    return ignoresMouseEvents_;
}

void HVNAnnotationCanvasViewController::didTouchCanvas(HVNAnnotationCanvas&) {
    resetMouseRouting();
    showWarningView(false);
}

void HVNAnnotationCanvasViewController::canvasViewDidEraseAnnotation(HVNAnnotationCanvas&,
    HVNAnnotationView& annotation) {
    transactionManager_.recordErase(annotation.itemPointer());
}

void HVNAnnotationCanvasViewController::canvasViewDidAddAnnotation(HVNAnnotationCanvas&,
    HVNAnnotationView& annotation) {
    transactionManager_.addTransaction(
        HVNAnnotationTransaction::transactionWithObjects({annotation.itemPointer()}));
}

void HVNAnnotationCanvasViewController::canvasViewDidUpdateAnnotation(HVNAnnotationCanvas&,
    HVNAnnotationView& annotation) {
    // Every release of a pressed annotation reports an update; one that
    // changed nothing is no step, also when another annotation's step is
    // the current one.
    if (isUnchanged(annotation.itemPointer()))
        return;
    transactionManager_.addTransaction(
        HVNAnnotationTransaction::transactionWithObjects({annotation.itemPointer()}));
}

// Walks the whole history, undone steps included, so a view that is not displayed now loses its
// selection too. Objects the canvas has no view for are skipped. The chosen view is left out of
// the loop and selected last.
void HVNAnnotationCanvasViewController::canvasViewDidSelectAnnotation(HVNAnnotationCanvas& canvas,
    HVNAnnotationView& annotation) {
    const auto& transactions = transactionManager_.transactions();
    for (auto t = transactions.rbegin(); t != transactions.rend(); ++t) {
        const auto& objects = (*t)->objects();
        for (auto o = objects.rbegin(); o != objects.rend(); ++o) {
            if (HVNAnnotationView* view = canvas.viewForAnnotation(o->get()); view && view != &annotation)
                view->setSelection(false);
        }
    }
    annotation.setSelection(true);
}

// Compares the live annotation, wrapped in a temporary transaction, with its newest record at or
// below the current index; undone steps do not count. Say step 0 adds A, step 1 moves A, step 2
// adds B, and A is released unmoved: step 2 lacks A, step 1 matches, the result is true. The first
// record found decides, so moving A back to its place in step 0 is still a change. Without a
// record the result is false.
bool HVNAnnotationCanvasViewController::isUnchanged(const AnnotationObject& annotation) const {
    const auto& transactions = transactionManager_.transactions();
    const HVNAnnotationTransaction now({annotation});
    for (std::int32_t i = transactionManager_.currentIndex(); i >= 0; --i) {
        const HVNAnnotationTransaction& t = *transactions[static_cast<std::size_t>(i)];
        const auto& objects = t.objects();
        for (std::size_t j = 0; j < objects.size(); ++j) {
            if (objects[j] != annotation)
                continue;
            // The state lists are indexed by state, not by object position, so j has to be
            // translated first.
            const std::size_t k = t.stateIndex(j);
            return t.frames()[k] == now.frames()[0] &&
                t.backgroundColors()[k] == now.backgroundColors()[0] &&
                t.foregroundColors()[k] == now.foregroundColors()[0] &&
                t.texts()[k] == now.texts()[0] && t.fonts()[k] == now.fonts()[0] &&
                t.alignments()[k] == now.alignments()[0];
        }
    }
    return false;
}

std::int64_t HVNAnnotationCanvasViewController::annotationCount() const {
    return static_cast<std::int64_t>(displayedAnnotations_.size());
}

HVNAnnotationView* HVNAnnotationCanvasViewController::canvasViewAnnotationViewAtIndex(
    HVNAnnotationCanvas&, std::int64_t index) {
    if (index < 0 || index >= annotationCount())
        return nullptr;
    return displayedAnnotations_[static_cast<std::size_t>(index)];
}

AnnotationRect HVNAnnotationCanvasViewController::canvasViewRectForViewAtIndex(
    HVNAnnotationCanvas&, std::int64_t) {
    return {};
}

QCursor HVNAnnotationCanvasViewController::canvasViewShouldUpdateCursorAtPoint(
    HVNAnnotationCanvas& canvas, AnnotationPoint point) {
    // During a drag or resize the hit test is skipped, so the cursor stays the same even when the
    // pointer runs ahead of the frame. Text editing falls through to the normal lookup.
    if (HVNAnnotationView* selected = canvas.selectedAnnotation()) {
        AnnotationItem& item = selected->item();
        if ((item.resizing() || item.dragged()) && !item.editing()) {
            return item.resizing() ? QCursor(cursorShape(item.currentCursor()))
                                   : QCursor(Qt::ClosedHandCursor);
        }
    }
    // The list is in stacking order, so walking it backwards lets the topmost annotation answer
    // first. One that answers None passes the question to those below.
    for (auto it = displayedAnnotations_.rbegin(); it != displayedAnnotations_.rend(); ++it) {
        AnnotationItem& item = (*it)->item();
        const AnnotationRect f = item.frame();
        if (!(f.width > 0 && f.height > 0))
            continue;
        const AnnotationCursor cursor = item.correctCursorForPoint(point);
        if (cursor == AnnotationCursor::None)
            continue;
        // A hit changes state as well: it ends the drawing state and stores the cursor on the
        // item, where the resize branch above reads it.
        canvas.setDrawing(false);
        item.setCurrentCursor(cursor);
        return QCursor(cursorShape(cursor));
    }
    return canvas.defaultCursor();
}

void HVNAnnotationCanvasViewController::didUpdateAnnotationTransactionsStack(
    const std::vector<AnnotationObject>& annotations) {
    const auto index = transactionManager_.currentIndex();
    const auto count = static_cast<std::int32_t>(transactionManager_.transactions().size());
    // With 3 steps and index 1, undo and redo are both on, as 2 < 3. With index -1 only redo is.
    // Clear all follows the shown annotations instead of the steps, so it is off when the current
    // step leaves nothing to show.
    if (delegate_)
        delegate_->didEnableUndo(index >= 0, count > 0 && index + 1 < count, !annotations.empty());
    displayedAnnotations_.clear();
    displayedAnnotations_.reserve(annotations.size());
    for (const auto& annotation : annotations) {
        if (HVNAnnotationView* view = canvas_->viewForAnnotation(annotation.get()))
            displayedAnnotations_.push_back(view);
    }
    // Must come after the list is rebuilt, because the canvas reads it through annotationCount()
    // and canvasViewAnnotationViewAtIndex(). Skipping missing views above keeps null out of it.
    canvas_->redrawAnnotations();
}

}  // namespace orvo
