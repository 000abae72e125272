/*
 * Keeps a content widget stretched over the cell and measures the height it needs at a width.
 * Measuring works on the live cell: it is resized, filled in by the caller and laid out again
 * before the height is read.
 */
#include "UIControls/SelfSizedTableCellView.h"

#include <QLayout>

#include <cmath>

namespace orvo {

void SelfSizedTableCellView::setContentView(QWidget* view) {
    contentView_ = view;
    // setParent hides a widget even when the parent stays the same, so a view already in the cell
    // is left alone.
    if (view != nullptr && view->parentWidget() != this) {
        view->setParent(this);
    }
    layOut();
}

void SelfSizedTableCellView::layOut() {
    if (contentView_) {
        contentView_->setGeometry(rect());
        if (QLayout* layout = contentView_->layout()) {
            // Applies the layout now; otherwise it would wait for the event loop and the measuring
            // would read old geometry.
            layout->activate();
        }
    }
}

void SelfSizedTableCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

double SelfSizedTableCellView::minimalCellViewHeightForWidth(
    double width, const std::function<void(SelfSizedTableCellView&)>& initializer) {
    // The cell keeps the new width afterwards: 240.6 makes it 241 wide. At 1 or less the current
    // width is measured.
    if (width > 1) {
        resize(static_cast<int>(std::lround(width)), height());
    }
    // A hidden cell gets its resizeEvent only when shown, so the content is laid out by hand.
    layOut();
    if (initializer) {
        initializer(*this);
        // The initializer may have changed the content or replaced it, so the earlier layout no
        // longer counts.
        layOut();
    }
    if (!contentView_) {
        return 0;
    }
    // The fitting height: what the content's layout needs at its width.
    const QLayout* layout = contentView_->layout();
    if (layout != nullptr && layout->hasHeightForWidth()) {
        return layout->totalHeightForWidth(contentView_->width());
    }
    return contentView_->sizeHint().height();
}

}  // namespace orvo
