// A button drawn as a rounded, coloured pill with a centred title; while the
// pointer is over an enabled "off" button it takes the hover colours.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace orvo {

class ColoredButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ColoredButton(QWidget* parent = nullptr);

    QColor offColor() const { return offColor_; }
    void setOffColor(const QColor& color);
    QColor onColor() const { return onColor_; }
    void setOnColor(const QColor& color);
    QColor offHoverColor() const { return offHoverColor_; }
    void setOffHoverColor(const QColor& color);
    QColor onHoverColor() const { return onHoverColor_; }
    void setOnHoverColor(const QColor& color);
    bool hoverState() const { return hoverState_; }
    void setHoverState(bool hover);

    // The pill's fill for the button's state (the "cell" drawing choice):
    // an invalid colour means clear.
    QColor fillColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor offColor_;
    QColor onColor_;
    QColor offHoverColor_;
    QColor onHoverColor_;
    bool hoverState_ = false;
};

}  // namespace orvo
