#pragma once

// A curved arrow drawn into the view's rectangle, placed by the interface
// that shows it.

#include <QColor>
#include <QWidget>

namespace orvo {

class HVNArrow : public QWidget {
    Q_OBJECT
public:
    explicit HVNArrow(QWidget* parent = nullptr);

    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double lineWidth_ = 1;
    QColor color_ = Qt::white;
};

}  // namespace orvo
