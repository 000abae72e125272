// An on/off toggle: the state flips on each click and the "switch_on_icon"
// image shows while on, "switch_off_icon" while off.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <functional>

namespace orvo {

class HVNOnOffToggleButton : public QPushButton {
    Q_OBJECT

public:
    explicit HVNOnOffToggleButton(QWidget* parent = nullptr);

    // The action runs on each click while `target` lives (replaces the last).
    void setTarget(QObject* target, std::function<void()> action);
    // State 1.
    bool isOn() const { return isChecked(); }
    void setIsOn(bool on) { setChecked(on); }
    QString imageName() const { return QStringLiteral("switch_off_icon"); }
    QString alternateImageName() const { return QStringLiteral("switch_on_icon"); }
    // The name of the image shown in the current state.
    QString shownImageName() const { return isOn() ? alternateImageName() : imageName(); }

protected:
    // The state's image and the title only: no panel, also while on; the
    // focus ring around the button.
    void paintEvent(QPaintEvent* event) override;

private:
    void setup();

    QMetaObject::Connection action_;
};

}  // namespace orvo
