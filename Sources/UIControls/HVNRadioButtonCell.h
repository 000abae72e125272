// A radio button drawn with an image per state and a title in the enabled
// or disabled colour.
#pragma once

#include <QColor>
#include <QImage>
#include <QRadioButton>
#include <QRectF>

class QPainter;

namespace orvo {

class HVNRadioButtonCell {
public:
    QImage onStateImage() const { return onStateImage_; }
    void setOnStateImage(const QImage& image) { onStateImage_ = image; }
    QImage offStateImage() const { return offStateImage_; }
    void setOffStateImage(const QImage& image) { offStateImage_ = image; }
    QImage mixedStateImage() const { return mixedStateImage_; }
    void setMixedStateImage(const QImage& image) { mixedStateImage_ = image; }
    QColor normalTextColor() const { return normalTextColor_; }
    void setNormalTextColor(const QColor& color) { normalTextColor_ = color; }
    QColor disabledTextColor() const { return disabledTextColor_; }
    void setDisabledTextColor(const QColor& color) { disabledTextColor_ = color; }
    // 1 on, 0 off, -1 mixed.
    int state() const { return state_; }
    void setState(int state) { state_ = state; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // The image of the state (the off image for mixed without one).
    QImage imageForState() const;
    // The whole image into `frame`, opacity 1 enabled and 0.4 disabled.
    void drawImage(QPainter& painter, const QRectF& frame) const;
    // The title in the state's colour (the painter's pen when that colour
    // is not set); answers the drawn rectangle.
    QRectF drawTitle(QPainter& painter, const QString& title, const QRectF& frame) const;

private:
    QImage onStateImage_, offStateImage_, mixedStateImage_;
    QColor normalTextColor_, disabledTextColor_;
    int state_ = 0;
    bool enabled_ = true;
};

// The cell in a radio button: image at the left, title after it.
class HVNRadioButton : public QRadioButton {
    Q_OBJECT

public:
    explicit HVNRadioButton(QWidget* parent = nullptr);

    HVNRadioButtonCell& cell() { return cell_; }
    QRectF imageFrame() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HVNRadioButtonCell cell_;
};

}  // namespace orvo
