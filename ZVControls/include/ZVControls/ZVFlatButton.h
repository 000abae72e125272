// A flat button whose border, fill and title each have a colour for four
// situations (normal, pressed, pointer over it, disabled), with a corner
// radius, a border width and an optional momentary behaviour. Its action
// is the `clicked` signal.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

#include "ZVControls/ZVControlsExport.h"
#include "ZVControls/ZVPaintCache.h"

namespace zvcontrols {

class ZVCONTROLS_EXPORT ZVFlatButton : public QAbstractButton {
    Q_OBJECT

public:
    enum State { Mixed = -1, Off = 0, On = 1 };
    struct Colors {
        QColor border, background, title;
        bool operator==(const Colors&) const = default;
    };

    explicit ZVFlatButton(QWidget* parent = nullptr);

    bool momentary() const { return momentary_; }
    void setMomentary(bool momentary);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);

    // Each getter answers the stored colour or the palette's default.
    QColor borderNormalColor() const;
    QColor borderPressedColor() const;
    QColor borderEnterColor() const;
    QColor borderInactiveColor() const;
    QColor backgroundNormalColor() const;
    QColor backgroundPressedColor() const;
    QColor backgroundEnterColor() const;
    QColor backgroundInactiveColor() const;
    QColor titleNormalColor() const;
    QColor titlePressedColor() const;
    QColor titleEnterColor() const;
    QColor titleInactiveColor() const;
    void setBorderNormalColor(const QColor& c) { borderNormal_ = c; }
    void setBorderPressedColor(const QColor& c) { borderPressed_ = c; }
    void setBorderEnterColor(const QColor& c) { borderEnter_ = c; }
    void setBorderInactiveColor(const QColor& c) { borderInactive_ = c; }
    void setBackgroundNormalColor(const QColor& c) { backgroundNormal_ = c; }
    void setBackgroundPressedColor(const QColor& c) { backgroundPressed_ = c; }
    void setBackgroundEnterColor(const QColor& c) { backgroundEnter_ = c; }
    void setBackgroundInactiveColor(const QColor& c) { backgroundInactive_ = c; }
    void setTitleNormalColor(const QColor& c) { titleNormal_ = c; }
    void setTitlePressedColor(const QColor& c) { titlePressed_ = c; }
    void setTitleEnterColor(const QColor& c) { titleEnter_ = c; }
    void setTitleInactiveColor(const QColor& c) { titleInactive_ = c; }

    // The stored title; none stored yet: the button's text becomes it.
    QString title();
    // No title: ignored; an empty one removes the drawn title.
    void setTitle(const std::optional<QString>& title);
    void setFont(const QFont& font);
    void setFrame(const QRect& frame);
    // The whole drawing's opacity, 0 to 1 (1 by default), drawn by the
    // button itself: a graphics effect inside another one's widget (a
    // shadowed panel) is not drawn at all.
    double alphaValue() const { return alphaValue_; }
    void setAlphaValue(double alpha);

    State state() const { return state_; }
    void setState(State state);
    bool isMouseDown() const { return mouseDown_; }
    bool isMouseEntered() const { return mouseEntered_; }

    // The colours for the current situation, and those applied (redrawn
    // only when they change).
    Colors situationColors() const;
    Colors appliedColors() const { return applied_; }
    void setColors();
    // The title's box: centred, origin rounded, size rounded up; empty
    // without a title.
    QRect titleRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A click not made with the pointer (keys, the accessible press):
    // the state flips, and flips back when momentary.
    void nextCheckState() override;

private:
    // Everything the content's drawing reads.
    struct Look {
        Colors colors;
        QString title;
        QFont font;
        double cornerRadius;
        double borderWidth;
        bool operator==(const Look&) const = default;
    };

    void paintContent(QPainter& painter, const QPainterPath& outer);
    void pointerEntered();
    void pointerExited();
    void flip();

    bool momentary_ = false;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    double alphaValue_ = 1;
    QColor borderNormal_, borderPressed_, borderEnter_, borderInactive_;
    QColor backgroundNormal_, backgroundPressed_, backgroundEnter_, backgroundInactive_;
    QColor titleNormal_, titlePressed_, titleEnter_, titleInactive_;
    std::optional<QString> buttonTitle_;
    State state_ = Off;
    bool mouseDown_ = false;
    bool mouseEntered_ = false;
    Colors applied_;
    ZVPaintCache<Look> cache_;
};

}  // namespace zvcontrols
