/*
 * Makes the label let mouse events through, to its children too.
 */
#include "Annotation/TransparentImageView.h"

namespace orvo {

TransparentImageView::TransparentImageView(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace orvo
