// A one-line plain label that cuts its text with an ellipsis where its
// width is short (at the end, or in the middle for paths, whose two ends
// tell them apart); the whole text then pops up as its tool tip. text() and
// screen readers keep the whole text.
#pragma once

#include <QLabel>

namespace orvo {

class ElidingLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    Qt::TextElideMode elideMode() const { return mode_; }
    void setElideMode(Qt::TextElideMode mode);
    // The words drawn at the label's present width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }
    // As narrow as an ellipsis: a layout may squeeze it.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;

    Qt::TextElideMode mode_;
};

}  // namespace orvo
