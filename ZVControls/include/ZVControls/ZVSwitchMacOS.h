// An on/off switch: a rounded track and a round knob that slides between
// its ends, toggled by a click, a drag, the arrow keys and Space. User
// changes send the action to the target; every change of the state is
// pushed into the "checked" binding.
#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>

#include "ZVControls/ZVBinding.h"
#include "ZVControls/ZVControlsExport.h"
#include "ZVControls/ZVPaintCache.h"

namespace zvcontrols {

class ZVCONTROLS_EXPORT ZVSwitchMacOS : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)

public:
    explicit ZVSwitchMacOS(QWidget* parent = nullptr);

    bool state() const { return state_; }
    // A changed value is stored and pushed into "checked"; redraws always;
    // sends no action.
    void setState(bool state);

    // The action is a method of the target taking the switch (QObject*).
    QObject* target() const { return target_; }
    void setTarget(QObject* target) { target_ = target; }
    QByteArray action() const { return action_; }
    void setAction(const QByteArray& action) { action_ = action; }

    // Each getter answers the stored colour or the default.
    QColor tintColor() const;
    QColor tintOnColor() const;
    QColor disabledBorderColor() const;
    QColor disabledBackgroundColor() const;
    QColor knobBackgroundColor() const;
    QColor knobBackOnColor() const;
    void setTintColor(const QColor& c);
    void setTintOnColor(const QColor& c);
    void setDisabledBorderColor(const QColor& c);
    void setDisabledBackgroundColor(const QColor& c);
    void setKnobBackgroundColor(const QColor& c);
    void setKnobBackOnColor(const QColor& c);

    bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }
    bool hasDragged() const { return dragged_; }
    void setDragged(bool dragged) { dragged_ = dragged; }
    bool isDraggingTowardsOn() const { return draggingTowardsOn_; }
    void setDraggingTowardsOn(bool on) { draggingTowardsOn_ = on; }

    // Drawn as on: while dragged the pointer's side, else the state.
    bool isDrawnOn() const { return dragged_ ? draggingTowardsOn_ : state_; }
    void setFrame(const QRect& frame);

    void setUp();
    void setUpLayers();
    // Animates to the current look (0.4 s; overshooting unless dragged).
    void reloadLayer();
    // Places the knob at once.
    void reloadLayerSize();
    QRectF rectForKnob() const { return knobRectFor(isDrawnOn()); }
    // The knob's rectangle at either end.
    virtual QRectF knobRectFor(bool on) const;
    virtual double knobHeightForSize(QSizeF size) const { return size.height() - 2; }
    virtual QRectF trackRect() const;
    double trackCornerRadius() const { return trackRect().height() / 2; }
    double knobCornerRadius() const { return rectForKnob().height() / 2; }
    // The look the layers show now (the knob may still be moving).
    QRectF shownKnobRect() const;
    QColor trackBorderColor() const;
    QColor trackFillColor() const;
    double opacity() const { return isEnabled() ? 1.0 : 0.5; }
    bool hasKnobShadow() const { return isEnabled(); }
    bool isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }

    void invokeTargetAction();
    ZVBindings& bindings() { return bindings_; }
    void propagateValue(const QVariant& value, const QString& binding);

    void moveLeft();
    void moveRight();
    // Space while focused toggles and sends the action.
    bool performKeyEquivalent(const QKeyEvent& event);
    bool acceptsFirstMouse() const { return true; }
    bool acceptsFirstResponder() const { return true; }
    bool canBecomeKeyView() const { return true; }
    QPainterPath focusRingMask() const;
    QRectF focusRingMaskBounds() const { return rect(); }

    QSize sizeHint() const override { return QSize(40, 20); }

signals:
    void stateChanged(bool state);

protected:
    // The defaults the colour getters fall back to.
    virtual QColor defaultTintColor() const;
    virtual QColor defaultTintOnColor() const;
    virtual QColor defaultDisabledBorderColor() const;
    virtual QColor defaultDisabledBackgroundColor() const;
    virtual QColor defaultKnobBackgroundColor() const;
    virtual QColor defaultKnobBackOnColor() const;
    // The track's colours when drawn as on, and its fill when off.
    virtual QColor onTrackColor() const { return tintColor(); }
    virtual QColor offTrackFillColor() const { return tintOnColor(); }
    // The binding messages' method name and destination.
    virtual const char* propagateMethodName() const;
    virtual void logBindingMessage(const QString& line);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    // A click not made with the pointer (the accessible press or toggle):
    // a user toggle.
    void nextCheckState() override;

private:
    // Everything the track's drawing reads.
    struct TrackLook {
        double opacity;
        QRectF track;
        QColor fill, border;
        bool operator==(const TrackLook&) const = default;
    };
    // Everything the knob's drawing reads: its rectangle in its layer.
    struct KnobLook {
        double opacity;
        QRectF knob;
        bool shadow;
        bool operator==(const KnobLook&) const = default;
    };

    void paintTrack(QPainter& painter) const;
    void paintKnob(QPainter& painter, const QRectF& knob) const;
    void userToggle();

    QPointer<QObject> target_;
    QByteArray action_;
    bool state_ = false;
    bool active_ = false;
    bool dragged_ = false;
    bool draggingTowardsOn_ = false;
    QColor tint_, tintOn_, disabledBorder_, disabledBackground_, knobBackground_, knobBackOn_;
    // How far the knob is towards the on end (0 off, 1 on; overshoots).
    double knobFrom_ = 0, knobTo_ = 0;
    QVariantAnimation animation_;
    ZVBindings bindings_;
    // The track as drawn on and as drawn off, and the knob: each drawn once
    // per look, size and scale, then only composed.
    ZVPaintCache<TrackLook> tracks_[2];
    ZVPaintCache<KnobLook> knob_;
};

}  // namespace zvcontrols
