/*
 * Supplies the knob geometry, default colours and message text that the library switch asks for
 * through virtual hooks; the header's overrides forward to the static colour functions here, so
 * callers and the base read one set of values.
 */
#include "UIControls/HVNSwitch.h"

#include <ZVControls/ZVColorUtilities.h>

#include "Core/Base/Log.h"
#include "UIControls/Utilities.h"

namespace orvo {

HVNSwitch::HVNSwitch(QWidget* parent) : ZVSwitchMacOS(parent) {
    // The base placed its knob before this class's geometry applied.
    reloadLayerSize();
}

// Leaves 2 units free at both ends of the travel and above and below: a 40 by 20 switch gets a 16
// by 16 knob at x 2 when off and 22 when on, at y 2.
QRectF HVNSwitch::knobRectFor(bool on) const {
    const double k = height() - 4;
    return QRectF(on ? width() - k - 2 : 2, (height() - k) / 2, k, k);
}

QColor HVNSwitch::switchDefaultTintColor() {
    return zvcontrols::systemLightGrayColor();
}
QColor HVNSwitch::switchDefaultTintOnColor() {
    return waterBlueColor();
}
QColor HVNSwitch::switchDefaultDisabledBorderColor() {
    return QColor::fromRgbF(0.f, 0.f, 0.f, 0.2f);
}
QColor HVNSwitch::switchDefaultDisabledBackgroundColor() {
    return QColor(Qt::transparent);
}
QColor HVNSwitch::switchDefaultKnobBackgroundColor() {
    return QColor::fromRgbF(1.f, 1.f, 1.f);
}
QColor HVNSwitch::switchDefaultKnobBackgroundONColor() {
    return QColor::fromRgbF(0.f, 0.f, 1.f);
}
QColor HVNSwitch::switchDefaultInactiveBackgroundColor() {
    return QColor::fromRgbF(0.f, 0.f, 0.f, 0.3f);
}

const char* HVNSwitch::propagateMethodName() const {
    return "-[HVNSwitch propagateValue:forBinding:]";
}

void HVNSwitch::logBindingMessage(const QString& line) {
    log(LogLevel::Info, line.toStdString());
}

}  // namespace orvo
