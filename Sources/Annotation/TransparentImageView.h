// The palette's drag handle: an image that never takes the mouse, so a press
// on it reaches the window that holds it and drags it.
#pragma once

#include <QLabel>

namespace orvo {

class TransparentImageView : public QLabel {
    Q_OBJECT

public:
    explicit TransparentImageView(QWidget* parent = nullptr);
};

}  // namespace orvo
