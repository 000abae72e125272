/*
 * Keeps one of two flat buttons selected and shows the choice by swapping two colours between
 * them. A click, an arrow key or a screen reader's press ends in buttonAction, which sets the
 * index; that sets the selected button, and that recolours both. Only buttonAction tells the
 * delegate, so a selection set from code stays silent. Buttons are held by QPointer and checked
 * before use, since a pointer turns null if its button is deleted. The constructor also registers
 * the accessibility factory that describes the segments.
 */
#include "UIControls/HVNSegmentedControl.h"

#include <ZVControls/ZVButtonAccessibility.h>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

// Either side of a segment's title.
constexpr int kSegmentPadding = 8;

// A segment for screen readers: a button, checked while selected, whose
// press is a click.
class SegmentAccessible : public QAccessibleWidget {
public:
    SegmentAccessible(HVNFlatButton* segment, HVNSegmentedControl* control)
        : QAccessibleWidget(segment, QAccessible::Button), control_(control) {}
    // An accessible name set on the button wins; its visible title is used only when that name is
    // empty.
    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        return t == QAccessible::Name && own.isEmpty() ? segment()->text() : own;
    }
    // Checked comes from the control's selection, not from the button's own checked flag. With the
    // control gone, the segment reads as unchecked.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = control_ && control_->selectedSegmentButton() == segment();
        return s;
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction() && segment()->isEnabled()) {
            HVNFlatButton* target = segment();
            // The lambda captures the segment rather than this interface, so running it does not
            // depend on the interface still existing.
            zvcontrols::queueAccessibleAction(target, [target] { target->click(); });
        }
    }

private:
    // The cast holds because segmentFactory builds this class only for an HVNFlatButton.
    HVNFlatButton* segment() const { return static_cast<HVNFlatButton*>(widget()); }
    QPointer<HVNSegmentedControl> control_;
};

// Qt offers installed factories objects of many kinds, so a null answer leaves the object to other
// factories. A flat button qualifies only when its parent is a segmented control that lists it in
// buttons(); other flat buttons keep their usual interface.
QAccessibleInterface* segmentFactory(const QString&, QObject* object) {
    auto* segment = qobject_cast<HVNFlatButton*>(object);
    auto* control = segment ? qobject_cast<HVNSegmentedControl*>(segment->parent()) : nullptr;
    if (control && control->buttons().contains(QPointer<HVNFlatButton>(segment))) {
        return new SegmentAccessible(segment, control);
    }
    return nullptr;
}

}  // namespace

HVNSegmentedControl::HVNSegmentedControl(QWidget* parent)
    : ColoredView(parent), button1_(new HVNFlatButton(this)), button2_(new HVNFlatButton(this)) {
    // The static local runs its initialiser once per process, so creating more controls does not
    // install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(segmentFactory);
        return true;
    }();
    static_cast<void>(installed);
    setup();
}

// Colours that are already valid are kept; the defaults fill only unset ones. Nothing is selected
// at the end, so both segments start in the unselected look.
void HVNSegmentedControl::setup() {
    selectedSegmentIndex_ = -1;
    if (!activeColor_.isValid()) {
        activeColor_ = blueTextColor();
    }
    if (!normalColor_.isValid()) {
        normalColor_ = Qt::white;
    }
    setBackgroundColor(Qt::white);
    setBorderColor(activeColor_);
    setBorderWidth(1);
    // The list must be filled before updateButtons and the enabling loop, which both walk it. Its
    // order defines the indexes: button1_ is 0 and button2_ is 1.
    buttons_ = {button1_, button2_};
    for (const auto& button : buttons_) {
        HVNFlatButton* segment = button;
        connect(segment, &QAbstractButton::clicked, this,
                [this, segment] { buttonAction(segment); });
        // Key presses go to the focused segment, not to this control, so the filter is what lets
        // eventFilter see the arrows.
        segment->installEventFilter(this);
        segment->setFocusPolicy(Qt::StrongFocus);
    }
    updateButtons();
    enable_ = true;
    for (const auto& button : buttons_) {
        button->setEnabled(true);
    }
}

void HVNSegmentedControl::resizeEvent(QResizeEvent*) {
    // Two halves; the first takes the odd point.
    const int first = (width() + 1) / 2;
    if (button1_) {
        button1_->setGeometry(0, 0, first, height());
    }
    // A width of 101 gives the first segment 51 and this one the remaining 50, so no gap is left
    // at the right.
    if (button2_) {
        button2_->setGeometry(first, 0, width() - first, height());
    }
}

// The selected segment has its title in the normal colour on an active-coloured fill, and the
// other has the reverse. The active pair is the resting pair swapped. With no selected button,
// both get the unselected look.
void HVNSegmentedControl::updateButtons() {
    for (const auto& button : buttons_) {
        if (!button) {
            continue;
        }
        const bool selected = button == selectedSegmentButton_;
        const QColor text = selected ? normalColor_ : activeColor_;
        const QColor fill = selected ? activeColor_ : normalColor_;
        button->setTextColor(text);
        button->setActiveTextColor(fill);
        button->setButtonColor(fill);
        button->setActiveButtonColor(text);
        // Hovering keeps the resting look.
        button->setHoverTextColor(text);
        button->setHoverButtonColor(fill);
    }
}

// The start value -1 differs from both valid indexes, so the first choice of segment 0 is not
// taken for a repeat. Passing -1 later does not clear the selection: it is logged and ignored like
// any other index out of range.
void HVNSegmentedControl::setSelectedSegmentIndex(long index) {
    ORVO_DCHECK_GUI_THREAD();
    if (index == selectedSegmentIndex_) {
        return;
    }
    if (index < 0 || index >= buttons_.size()) {
        log(LogLevel::Error, "HVNSegmentedControl: ignored segment index " + std::to_string(index));
        return;
    }
    selectedSegmentIndex_ = index;
    setSelectedSegmentButton(buttons_[static_cast<qsizetype>(index)]);
}

// Changes the button and the colours but not the index, which setSelectedSegmentIndex writes
// before it calls here.
void HVNSegmentedControl::setSelectedSegmentButton(HVNFlatButton* button) {
    if (button == selectedSegmentButton_) {
        return;
    }
    selectedSegmentButton_ = button;
    updateButtons();
}

// Disables the buttons, not the control widget itself. The flag is kept as well because
// eventFilter reads it to decide whether arrows select.
void HVNSegmentedControl::setEnable(bool enable) {
    ORVO_DCHECK_GUI_THREAD();
    if (enable == enable_) {
        return;
    }
    enable_ = enable;
    for (const auto& button : buttons_) {
        if (button) {
            button->setEnabled(enable);
        }
    }
}

// The restyling reads both colours, so a normal colour set earlier also takes effect here.
void HVNSegmentedControl::setActiveColor(const QColor& color) {
    activeColor_ = color;
    updateButtons();
}

void HVNSegmentedControl::setFirstTitle(const QString& title) {
    firstTitle_ = title;
    if (button1_) {
        button1_->setText(title);
    }
    // The size hint depends on the titles, so the layout has to be told to ask for it again.
    updateGeometry();
}

void HVNSegmentedControl::setSecondTitle(const QString& title) {
    secondTitle_ = title;
    if (button2_) {
        button2_->setText(title);
    }
    updateGeometry();
}

// Both segments take the wider title's width: titles of 30 and 40 give 2 * (40 + 16) = 112.
QSize HVNSegmentedControl::sizeHint() const {
    const QFontMetrics metrics = button1_ ? button1_->fontMetrics() : fontMetrics();
    const int title =
        std::max(metrics.horizontalAdvance(firstTitle_), metrics.horizontalAdvance(secondTitle_));
    return {2 * (title + 2 * kSegmentPadding), 24};
}

// Pressing the selected segment again does nothing, so the delegate hears only real changes. By
// the time it is called, the index and colours are already updated. Locking the weak pointer keeps
// the delegate alive during the call; an expired one is skipped.
void HVNSegmentedControl::buttonAction(HVNFlatButton* segment) {
    ORVO_DCHECK_GUI_THREAD();
    if (segment == nullptr || segment == selectedSegmentButton_) {
        return;
    }
    const long index = buttons_.indexOf(QPointer<HVNFlatButton>(segment));
    if (index < 0) {
        return;
    }
    setSelectedSegmentIndex(index);
    if (const auto delegate = delegate_.lock()) {
        delegate->hvnSegmentControll(this, index);
    }
}

// Left means the first segment and Right the second, wherever the focus is, so Right on the second
// changes nothing. The key is consumed even then, which keeps QAbstractButton from also using it
// to move the focus. While the control is disabled, arrows pass through to the base class.
bool HVNSegmentedControl::eventFilter(QObject* watched, QEvent* event) {
    // Arrows on a focused segment choose the segment on that side.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Left || key == Qt::Key_Right) && enable_) {
            HVNFlatButton* target = key == Qt::Key_Left ? button1_ : button2_;
            if (target) {
                target->setFocus(Qt::OtherFocusReason);
                buttonAction(target);
            }
            return true;
        }
    }
    return ColoredView::eventFilter(watched, event);
}

}  // namespace orvo
