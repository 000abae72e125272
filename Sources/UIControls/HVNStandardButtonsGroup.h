// The close, minimise and zoom buttons of a window without a title bar, in
// a row that shows their symbols while the pointer is over it; and a
// one-point horizontal rule centred in its height.
#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace orvo {

// One standard window button, drawn by itself: a coloured disc with its
// symbol while its group says the pointer is in it. A click calls the
// target's slot named by the action, with the button when the slot takes a
// QObject*.
class HVNStandardWindowButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { Close, Miniaturize, Zoom };
    static constexpr int kSize = 14;
    static constexpr double kDiameter = 12;

    HVNStandardWindowButton(Kind kind, QObject* target, const QByteArray& action,
                            QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    QObject* target() const { return target_.data(); }
    QByteArray action() const { return action_; }
    // The disc's colour in the current state (pressed, disabled or not).
    QColor discColor() const;
    static QColor symbolColor();
    // Whether the group shows the symbols now.
    bool showsSymbol() const;
    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void send();

    Kind kind_;
    QPointer<QObject> target_;
    QByteArray action_;
};

class HVNStandardButtonsGroup : public QWidget {
    Q_OBJECT

public:
    explicit HVNStandardButtonsGroup(QWidget* parent = nullptr);

    // Buttons made later use it; those made keep theirs.
    QObject* target() const { return target_.data(); }
    void setTarget(QObject* target) { target_ = target; }
    // A slot name of the target; empty: no button. A different action drops
    // the button of its kind and appends a new one.
    QByteArray closeAction() const { return closeAction_; }
    void setCloseAction(const QByteArray& action);
    QByteArray miniaturizeAction() const { return miniaturizeAction_; }
    void setMiniaturizeAction(const QByteArray& action);
    QByteArray zoomAction() const { return zoomAction_; }
    void setZoomAction(const QByteArray& action);
    HVNStandardWindowButton* closeButton() const { return closeButton_.data(); }
    HVNStandardWindowButton* miniaturizeButton() const { return miniaturizeButton_.data(); }
    HVNStandardWindowButton* zoomButton() const { return zoomButton_.data(); }
    // The buttons in their order.
    QList<HVNStandardWindowButton*> buttons() const;

    // What the buttons ask to decide whether to show their symbols.
    bool mouseInGroup(const QAbstractButton* button) const { return mouseOver_; }
    bool isMouseOver() const { return mouseOver_; }
    void setMouseOver(bool over) { mouseOver_ = over; }
    // Redraws the group and its buttons.
    void setNeedsDisplay();
    // Tag of the area tracked (a new one per bounds).
    int trackingRectTag() const { return trackingRectTag_; }
    void updateTrackingAreas() { ++trackingRectTag_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void replace(QPointer<HVNStandardWindowButton>& button, QByteArray& stored,
                 const QByteArray& action, HVNStandardWindowButton::Kind kind);

    QHBoxLayout* stack_;
    QPointer<QObject> target_;
    QByteArray closeAction_, miniaturizeAction_, zoomAction_;
    QPointer<HVNStandardWindowButton> closeButton_, miniaturizeButton_, zoomButton_;
    int trackingRectTag_ = 0;
    bool mouseOver_ = false;
};

class SeparatorLine : public QWidget {
    Q_OBJECT

public:
    explicit SeparatorLine(QWidget* parent = nullptr);
    // Black while none is set.
    QColor lineColor() const { return lineColor_; }
    void setLineColor(const QColor& color);
    // The line's top, in the widget: (height - 1) / 2.
    double lineY() const { return (height() - 1) / 2.0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor lineColor_;
};

}  // namespace orvo
