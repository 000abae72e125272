// The application's on/off switch: the library switch's design with a
// full-height track, a knob inset by 2, `tintOnColor` as the on track and
// `tintColor` as the off fill, its own default colours and the binding
// messages in the application log.
#pragma once

#include <ZVControls/ZVSwitchMacOS.h>
#include <QColor>

namespace orvo {

class HVNSwitch : public zvcontrols::ZVSwitchMacOS {
    Q_OBJECT

public:
    explicit HVNSwitch(QWidget* parent = nullptr);

    bool isOn() const { return state(); }
    void setIsOn(bool on) { setState(on); }

    QRectF knobRectFor(bool on) const override;
    QRectF trackRect() const override { return QRectF(rect()); }

    static QColor switchDefaultTintColor();
    static QColor switchDefaultTintOnColor();
    static QColor switchDefaultDisabledBorderColor();
    static QColor switchDefaultDisabledBackgroundColor();
    static QColor switchDefaultKnobBackgroundColor();
    static QColor switchDefaultKnobBackgroundONColor();
    static QColor switchDefaultInactiveBackgroundColor();

protected:
    QColor defaultTintColor() const override { return switchDefaultTintColor(); }
    QColor defaultTintOnColor() const override { return switchDefaultTintOnColor(); }
    QColor defaultDisabledBorderColor() const override {
        return switchDefaultDisabledBorderColor();
    }
    QColor defaultDisabledBackgroundColor() const override {
        return switchDefaultDisabledBackgroundColor();
    }
    QColor defaultKnobBackgroundColor() const override {
        return switchDefaultKnobBackgroundColor();
    }
    QColor defaultKnobBackOnColor() const override { return switchDefaultKnobBackgroundONColor(); }
    QColor onTrackColor() const override { return tintOnColor(); }
    QColor offTrackFillColor() const override { return tintColor(); }
    const char* propagateMethodName() const override;
    void logBindingMessage(const QString& line) override;
};

}  // namespace orvo
