// Indefinite progress: a ring of two arcs that grow, shrink and turn.
#pragma once

#include <QColor>
#include <QWidget>

#include "Core/Base/AppClock.h"

namespace orvo {

class ZVCircularIndicator : public QWidget {
    Q_OBJECT

public:
    // The animated values at a time into the cycle.
    struct Frame {
        double strokeStart = 0;
        double strokeEnd = 0;
        // Radians.
        double rotation = 0;
    };

    explicit ZVCircularIndicator(QWidget* parent = nullptr);

    // The animation runs on this clock (the program's timers until set).
    void setClock(AppClock* clock);

    void start();
    void stop();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides) { hidesWhenStopped_ = hides; }
    QColor strokeColor() const { return strokeColor_; }
    void setStrokeColor(const QColor& color) { strokeColor_ = color; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width; }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }

    // Creates the spinning shape once, with the stroke colour and line width
    // of that moment (also done by the first start or paint).
    void setup();
    // The frame `seconds` after start for cycles of `duration` seconds.
    static Frame frameAt(double seconds, double duration);
    Frame currentFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QtAppClock ownClock_;
    AppClock* clock_ = &ownClock_;
    AppClock::TimerId timer_ = 0;
    std::chrono::milliseconds started_{0};
    double runningDuration_ = 0;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    QColor strokeColor_ = Qt::gray;
    double lineWidth_ = 2;
    double animationDuration_ = 1.5;
    bool shapeMade_ = false;
    QColor shapeColor_;
    double shapeLineWidth_ = 0;
};

}  // namespace orvo
