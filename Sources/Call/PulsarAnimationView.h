// The round recording indicator: a dot inside a white ring 2 wide, 4 in from
// the view's edges; while running the dot pulses red -> transparent -> red
// (linear, half of `duration` each way, without end) on the application
// clock, and stopped it is white.
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <chrono>

#include "Core/Base/AppClock.h"

namespace orvo {

class PulsarAnimationView final : public QWidget {
    Q_OBJECT

public:
    explicit PulsarAnimationView(QWidget* parent = nullptr);
    ~PulsarAnimationView() override;

    // Without one, a clock of its own. A running pulse restarts on the new one.
    void setClock(AppClock* clock);

    // Seconds for one full cycle.
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    bool isAnimating() const { return animating_; }
    double minOpacityValue() const { return minOpacityValue_; }
    // Clamped to 0-1; not a number stores 1.
    void setMinOpacityValue(double value);

    void start();
    void stop();
    // The ring white (true) or transparent.
    void showBorder(bool show);

    // The dot's colour now, the ring's colour, the running animations' keys.
    QColor dotColor() const;
    QColor ringColor() const { return ringColor_; }
    QStringList animationKeys() const;
    // The dot: the bounds inset by 4; both corner radii half their height.
    QRectF dotRect() const;

    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QtAppClock ownClock_;
    AppClock* clock_ = &ownClock_;
    AppClock::TimerId frames_ = 0;
    std::chrono::milliseconds started_{0};
    double duration_ = 1;
    double minOpacityValue_ = 0;
    bool animating_ = false;
    QColor ringColor_ = Qt::white;
    QColor dotColor_ = Qt::transparent;
};

}  // namespace orvo
