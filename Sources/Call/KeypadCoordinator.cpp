/*
 * Builds the keypad and its popup, and turns each press into one tag passed on to the delegate. A
 * click or a typed key ends in buttonAction, which hands the tag to the view model; that calls the
 * coordinator, which forwards it to a delegate held weakly. The keypad view is built with the
 * coordinator, while the popup waits for the first showing and then takes ownership of the view.
 * While the popup is shown, an event filter on the whole application watches for presses outside
 * it, and the popup's Hide event takes that filter off again.
 */
#include "Call/KeypadCoordinator.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

constexpr int kKeySize = 56;
constexpr Qt::WindowFlags kPopoverFlags = Qt::Tool | Qt::FramelessWindowHint;

// Any tag from 10 up other than the asterisk's gives "#", so the close key must not come through
// here; viewDidLoad gives it its own sign.
QString keyTitle(int tag) {
    if (tag < 10) {
        return QString::number(tag);
    }
    return tag == kKeypadAsteriskTag ? QStringLiteral("*") : QStringLiteral("#");
}

QString keyAccessibleName(int tag) {
    switch (tag) {
        case kKeypadAsteriskTag:
            //% "Star"
            return qtTrId("CallUI_Keypad_Star");
        case kKeypadHashTag:
            //% "Pound"
            return qtTrId("CallUI_Keypad_Pound");
        case kKeypadCloseTag:
            //% "Close Keypad"
            return qtTrId("CallUI_Keypad_Close");
        default:
            return QString::number(tag);
    }
}

}  // namespace

void KeypadViewModel::didPressButtonWithTag(int tag) {
    // Tags 0 to 15 pass, so -1 and 16 are dropped. The close tag, 12, lies inside that range: it
    // is buttonAction that keeps it from being sent as a tone.
    if (tag < 0 || tag > kKeypadLargestTone || !coordinatorDelegate_) {
        return;
    }
    coordinatorDelegate_->didSelectDTMFDigit(tag);
}

void KeypadViewModel::didPressCloseButton() {
    if (coordinatorDelegate_) {
        coordinatorDelegate_->didHideKeypad();
    }
}

KeypadViewController::KeypadViewController(QWidget* parent) : QWidget(parent) {
    // The light look whatever the system's.
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    light.setColor(QPalette::ButtonText, Qt::black);
    setPalette(light);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    titleLabel_ = new QLabel(this);
    titleLabel_->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel_);
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    column->addLayout(grid);
    // 1 2 3 / 4 5 6 / 7 8 9 / * 0 #, the close key under them.
    const int order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, kKeypadAsteriskTag, 0, kKeypadHashTag};
    // Made in tag order, so that an index into keyButtons_ is the tag; where a key sits comes from
    // `order` alone.
    for (int tag = 0; tag < 13; ++tag) {
        auto* button = new HVNFlatButton(this);
        button->setFixedSize(kKeySize, kKeySize);
        keyButtons_[tag] = button;
    }
    for (int i = 0; i < 12; ++i) {
        // Index 10 holds tag 0 and lands in row 10 / 3 = 3, column 10 % 3 = 1, between "*" and
        // "#".
        grid->addWidget(keyButtons_[order[i]], i / 3, i % 3);
    }
    grid->addWidget(keyButtons_[kKeypadCloseTag], 4, 1);
    // Tab follows the rows.
    for (int i = 0; i + 1 < 12; ++i) {
        setTabOrder(keyButtons_[order[i]], keyButtons_[order[i + 1]]);
    }
    setTabOrder(keyButtons_[kKeypadHashTag], keyButtons_[kKeypadCloseTag]);
}

// A null model leaves the keys without titles and buttonAction does nothing. Presses read
// viewModel_ when they happen, so a later model takes over without new connections, but its
// didLoadView is not called.
void KeypadViewController::setViewModel(std::unique_ptr<KeypadViewModelType> viewModel) {
    viewModel_ = std::move(viewModel);
    if (viewModel_) {
        viewDidLoad();
    }
}

void KeypadViewController::viewDidLoad() {
    // A second run would connect each key again, and one click would then send its tone twice.
    if (loaded_) {
        return;
    }
    loaded_ = true;
    viewModel_->didLoadView();
    for (int tag = 0; tag < 13; ++tag) {
        HVNFlatButton* button = keyButtons_[tag];
        setButtonStyle(*button, tag);
        button->setText(tag == kKeypadCloseTag ? QStringLiteral("\u2715") : keyTitle(tag));
        button->setAccessibleName(keyAccessibleName(tag));
        connect(button, &QPushButton::clicked, this, [this, button] { buttonAction(button); });
    }
    //% "Keypad"
    titleLabel_->setText(qtTrId("KeypadCaption_Text"));
}

HVNFlatButton* KeypadViewController::keyButton(int tag) const {
    return tag >= 0 && tag < 13 ? keyButtons_[tag] : nullptr;
}

// Gives -1 for a button that is not one of the keys, which buttonAction ignores.
int KeypadViewController::tagOf(const HVNFlatButton* button) const {
    for (int tag = 0; tag < 13; ++tag) {
        if (keyButtons_[tag] == button) {
            return tag;
        }
    }
    return -1;
}

void KeypadViewController::buttonAction(HVNFlatButton* sender) {
    ORVO_DCHECK_GUI_THREAD();
    if (!viewModel_) {
        return;
    }
    const int tag = tagOf(sender);
    if (tag == kKeypadCloseTag) {
        viewModel_->didPressCloseButton();
    } else if (tag >= 0) {
        viewModel_->didPressButtonWithTag(tag);
    }
}

void KeypadViewController::setButtonStyle(HVNFlatButton& button, int tag) {
    button.setBorderWidth(tag == kKeypadCloseTag ? 0 : 1);
    // Half the width makes the key round: 56 wide gives a radius of 28. The constructor must have
    // fixed the size before this runs.
    button.setCornerRadius(button.width() / 2.0);
    button.setButtonColor(Qt::transparent);
    button.setActiveButtonColor(waterBlueColor());
    button.setHoverButtonColor(Qt::transparent);
    button.setBorderColor(blueGrayColor());
    button.setActiveBorderColor(waterBlueColor());
    button.setHoverBorderColor(waterBlueColor());
    button.setTextColor(Qt::black);
    button.setHoverTextColor(Qt::black);
    button.setActiveTextColor(Qt::white);
    button.setAttribute(Qt::WA_MacShowFocusRect, false);
}

void KeypadViewController::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    int tag = -1;
    // Goes by the typed character, not the key code, so "*" and "#" work wherever the keyboard
    // layout puts them. "5" gives tag 5.
    if (text.size() == 1) {
        const char16_t c = text.at(0).unicode();
        if (c >= u'0' && c <= u'9') {
            tag = c - u'0';
        } else if (c == u'*') {
            tag = kKeypadAsteriskTag;
        } else if (c == u'#') {
            tag = kKeypadHashTag;
        }
    }
    if (tag < 0 && event->key() == Qt::Key_Escape) {
        tag = kKeypadCloseTag;
    }
    if (tag < 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A held key sends its tone once.
    if (event->isAutoRepeat()) {
        return;
    }
    keyButtons_[tag]->blink();
    // Called directly, since a typed key emits no clicked signal.
    buttonAction(keyButtons_[tag]);
}

void KeypadViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!focusWidget()) {
        keyButtons_[1]->setFocus(Qt::OtherFocusReason);
    }
}

KeypadCoordinator::KeypadCoordinator(QObject* parent) : QObject(parent) {
    createViewController();
}

KeypadCoordinator::~KeypadCoordinator() {
    if (watchingClicks_) {
        qApp->removeEventFilter(this);
        watchingClicks_ = false;
    }
    // The popup is the view's parent once it exists, so deleting it deletes both. If the anchor's
    // window already took them along, both pointers are null and the delete does nothing.
    if (keypadPopover_) {
        delete keypadPopover_.data();
    } else {
        delete keypadController_.data();
    }
}

void KeypadCoordinator::createViewController() {
    keypadController_ = new KeypadViewController;
    auto model = std::make_unique<KeypadViewModel>();
    // Both delegates are set before setViewModel, which loads the view at once. The model keeps
    // them as plain pointers; it dies with the view, which the coordinator's destructor deletes.
    model->setViewDelegate(keypadController_);
    model->setCoordinatorDelegate(this);
    keypadController_->setViewModel(std::move(model));
}

void KeypadCoordinator::createPopover() {
    if (keypadPopover_) {
        return;
    }
    // A tool window, not a Qt popup: screen readers list no popup window.
    // Transient all the same (eventFilter): a click elsewhere closes it,
    // telling nobody, and still reaches what it was meant for.
    keypadPopover_ = new QWidget(nullptr, kPopoverFlags);
    keypadPopover_->installEventFilter(this);
    keypadPopover_->setPalette(keypadController_->palette());
    keypadPopover_->setAutoFillBackground(true);
    keypadPopover_->setAccessibleName(qtTrId("KeypadCaption_Text"));
    auto* layout = new QVBoxLayout(keypadPopover_);
    layout->setContentsMargins(8, 8, 8, 8);
    keypadController_->setParent(keypadPopover_);
    layout->addWidget(keypadController_);
    // Reparenting hides a widget, so it has to be shown again to appear with the popup.
    keypadController_->show();
}

QPoint KeypadCoordinator::popupPosition(const QRect& anchor, const QSize& size, const QRect& window,
                                        const QRect& screen) {
    // The window when the popup fits in it, else the screen.
    QRect bounds = screen.isEmpty() ? window : window.intersected(screen);
    if (bounds.width() < size.width() || bounds.height() < size.height()) {
        bounds = screen.isEmpty() ? window : screen;
    }
    // When the popup is larger than the bounds, `high` falls below `low` and `low` wins, keeping
    // the left or top edge in view.
    const auto within = [](int at, int low, int high) { return std::max(low, std::min(at, high)); };
    const int x = within(anchor.x() + (anchor.width() - size.width()) / 2, bounds.left(),
                         bounds.right() + 1 - size.width());
    int y = anchor.bottom() + 1;
    // With bounds 800 by 600 at the origin, an anchor at (380, 560) sized 40 by 30 and a popup of
    // 200 by 300, x is 300 and y starts at 590. As 890 passes 600, the popup goes above, to 560 -
    // 300 = 260.
    if (y + size.height() > bounds.bottom() + 1) {
        const int above = anchor.top() - size.height();
        y = above >= bounds.top() ? above
                                  : within(y, bounds.top(), bounds.bottom() + 1 - size.height());
    }
    return {x, y};
}

void KeypadCoordinator::showRelativeToRect(const QRect& rect, QWidget* view) {
    ORVO_DCHECK_GUI_THREAD();
    createPopover();
    anchor_ = view;
    // Kept above the anchor's window and going with it.
    if (QWidget* window = view ? view->window() : nullptr;
        window && window != keypadPopover_ && keypadPopover_->parentWidget() != window) {
        // The flags are passed again because setParent without them would turn the popup into a
        // child embedded in the window.
        keypadPopover_->setParent(window, kPopoverFlags);
    }
    // Sized first, since the position is worked out from the size.
    keypadPopover_->adjustSize();
    if (view) {
        const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
        QScreen* screen = view->screen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        keypadPopover_->move(
            popupPosition(anchor, keypadPopover_->size(), view->window()->geometry(), area));
    }
    keypadPopover_->show();
    keypadPopover_->raise();
    keypadPopover_->activateWindow();
    keypadController_->keyButton(1)->setFocus(Qt::PopupFocusReason);
    if (!watchingClicks_) {
        qApp->installEventFilter(this);
        watchingClicks_ = true;
    }
}

// Tells the delegate nothing, so a delegate may call this from its own didHideKeypad.
void KeypadCoordinator::hide() {
    ORVO_DCHECK_GUI_THREAD();
    if (isShown()) {
        keypadPopover_->hide();
    }
}

bool KeypadCoordinator::eventFilter(QObject* watched, QEvent* event) {
    // Must come before the isShown() test: by the time of its Hide event the popup no longer
    // counts as visible, and the early return would leave the filter on the application.
    if (watched == keypadPopover_ && event->type() == QEvent::Hide && watchingClicks_) {
        qApp->removeEventFilter(this);
        watchingClicks_ = false;
    }
    if (!isShown()) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // A press outside the keypad closes it; the press goes on.
        auto* widget = static_cast<QWidget*>(watched);
        // The anchor's own click toggles it.
        if (anchor_ && (widget == anchor_ || anchor_->isAncestorOf(widget))) {
            // Hiding on the press would make the click that follows find the keypad hidden, and
            // toggle would show it again.
            return false;
        }
        const auto* press = static_cast<QMouseEvent*>(event);
        const QPoint at = keypadPopover_->mapFromGlobal(press->globalPosition().toPoint());
        if (widget->window() != keypadPopover_ || !keypadPopover_->rect().contains(at)) {
            hide();
        }
    } else if (watched == keypadPopover_ && event->type() == QEvent::WindowDeactivate) {
        // Another application's window took the keyboard.
        if (!QApplication::activeWindow()) {
            // If another window of this application became active, the keypad stays until a press
            // outside it.
            hide();
        }
    }
    return false;
}

bool KeypadCoordinator::isShown() const {
    return keypadPopover_ && keypadPopover_->isVisible();
}

// A null anchor can still hide a shown keypad, but shows nothing.
void KeypadCoordinator::toggle(QWidget* anchor) {
    ORVO_DCHECK_GUI_THREAD();
    if (isShown()) {
        hide();
    } else if (anchor) {
        showRelativeToRect(anchor->rect(), anchor);
    }
}

void KeypadCoordinator::didSelectDTMFDigit(int digit) {
    // Never the digit: it may be a PIN.
    ORVO_APP_LOG(6, QStringLiteral("digit entered"));
    // The locked pointer keeps the delegate alive through the call; with the delegate gone, the
    // digit is dropped.
    if (const auto d = delegate()) {
        d->didSelectDTMFDigit(digit);
    }
}

// Reports the close key and leaves the popup open; hiding it is up to the delegate.
void KeypadCoordinator::didHideKeypad() {
    if (const auto d = delegate()) {
        d->didHideKeypad();
    }
}

}  // namespace orvo
