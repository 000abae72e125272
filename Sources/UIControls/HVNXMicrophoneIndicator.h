// The microphone input level: a white bar rising through the capsule of a
// microphone-shaped mask over a grey background.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

namespace orvo {

class HVNXMicrophoneIndicator : public QWidget {
    Q_OBJECT

public:
    explicit HVNXMicrophoneIndicator(QWidget* parent = nullptr);

    bool isEnabled() const { return enable_; }
    void setEnable(bool enable);
    double volume() const { return volume_; }
    // Dropped while disabled or unchanged.
    void setVolume(double volume);
    // 0 to 1: the share of the bar drawn.
    double strokeEnd() const { return strokeEnd_; }
    // The drawn part of the bar, half the width, from 31.25 % of the height
    // above the bottom towards the top.
    QRectF barRect() const;
    // The microphone shape ("microphone_input_level") for a view of `size`.
    static QPainterPath maskPath(const QSizeF& size);
    static QColor backgroundColor() { return {0x80, 0x80, 0x80}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateFrames();

    bool enable_ = false;
    double volume_ = 0;
    double strokeEnd_ = 0;
};

}  // namespace orvo
