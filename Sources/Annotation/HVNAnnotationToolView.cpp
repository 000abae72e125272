/*
 * Forwards undo, redo and delete, whether called or typed, to an edit responder that the view does
 * not own and that may be null.
 */
#include "Annotation/HVNAnnotationToolView.h"

#include <QKeyEvent>

#include "Annotation/HVNAnnotationEditResponder.h"

namespace orvo {

HVNAnnotationToolView::HVNAnnotationToolView(QWidget* parent) : QWidget(parent) {
    // Clear behind the palette's own panels.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
}

void HVNAnnotationToolView::undo() {
    if (editResponder_) {
        editResponder_->undo();
    }
}

void HVNAnnotationToolView::redo() {
    if (editResponder_) {
        editResponder_->redo();
    }
}

void HVNAnnotationToolView::delete_() {
    if (editResponder_) {
        editResponder_->delete_();
    }
}

void HVNAnnotationToolView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // Backspace counts as Delete. These keys are accepted even without a responder, so they do
        // not travel on to the parent widget; other keys go to QWidget.
        delete_();
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

}  // namespace orvo
