// A view with a background colour and a corner radius.
#pragma once

#include <QColor>
#include <QWidget>

namespace orvo {

class ColoredView : public QWidget {
    Q_OBJECT

public:
    explicit ColoredView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    // Points; 0: square corners.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor backgroundColor_;
    double cornerRadius_ = 0;
};

}  // namespace orvo
