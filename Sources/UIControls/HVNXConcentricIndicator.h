// Speech activity as concentric rings around one centre that light up one
// after another, outward, on each volume change.
#pragma once

#include <QColor>
#include <QWidget>
#include <vector>

#include "Core/Base/AppClock.h"

namespace orvo {

class HVNXConcentricIndicator : public QWidget {
    Q_OBJECT

public:
    struct Orbit {
        double radius = 0;
        double lineWidth = 0;
        QColor strokeColor;
    };

    explicit HVNXConcentricIndicator(QWidget* parent = nullptr);

    // The waves' delays run on this clock (the program's timers until set).
    void setClock(AppClock* clock) { clock_ = clock ? clock : &ownClock_; }

    // Makes `count` rings of `lineWidth` in `firstColor` (the configured
    // values at that moment), then lays them out.
    void setup();
    void updateFrames();

    bool isEnabled() const { return enable_; }
    void setEnable(bool enable);
    double volume() const { return volume_; }
    // Dropped while disabled or unchanged; otherwise starts a wave.
    void setVolume(double volume);

    double firstRadius() const { return firstRadius_; }
    void setFirstRadius(double radius) { firstRadius_ = radius; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width; }
    double instanceAlpha() const { return instanceAlpha_; }
    void setInstanceAlpha(double alpha) { instanceAlpha_ = alpha; }
    double instanceRadius() const { return instanceRadius_; }
    void setInstanceRadius(double radius) { instanceRadius_ = radius; }
    // Seconds between the rings of a wave.
    double instanceDuration() const { return instanceDuration_; }
    void setInstanceDuration(double seconds) { instanceDuration_ = seconds; }
    QColor firstColor() const { return firstColor_; }
    void setFirstColor(const QColor& color) { firstColor_ = color; }
    long count() const { return count_; }
    void setCount(long count) { count_ = count; }
    // Index 0 innermost.
    const std::vector<Orbit>& orbits() const { return orbits_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor ringColor(std::size_t index, double factor) const;

    QtAppClock ownClock_;
    AppClock* clock_ = &ownClock_;
    bool enable_ = false;
    double volume_ = 0;
    double firstRadius_ = 0;
    double lineWidth_ = 0;
    double instanceAlpha_ = 0;
    double instanceRadius_ = 0;
    double instanceDuration_ = 0;
    QColor firstColor_;
    long count_ = 0;
    std::vector<Orbit> orbits_;
};

}  // namespace orvo
