/*
 * Builds the tables of sample controls for three developer windows, and a small floating panel.
 * Each row pairs a name with a maker; GalleryWindow's constructor runs the makers in order and
 * hands each an `act` that logs "action <name> <detail>", which a maker wires to its control's
 * signal, target or delegate. Makers run before their control has a parent, so code that needs a
 * sibling finds it later by entry name through the window. Rows driven by time share
 * galleryClock(), which a caller can replace before building the window.
 */
#include "TestGallery/GalleryWindows.h"

#include "TestGallery/GallerySlots.h"
#include "UIControls/ColoredButton.h"
#include "UIControls/ColoredView.h"
#include "UIControls/DiscreteLevelIndicator.h"
#include "UIControls/HVNBorderedTextView.h"
#include "UIControls/HVNComboBox.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNOnOffToggleButton.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNRadioButtonCell.h"
#include "UIControls/HVNSegmentedControl.h"
#include "UIControls/HVNSlider.h"
#include "UIControls/HVNStandardButtonsGroup.h"
#include "UIControls/HVNSwitch.h"
#include "UIControls/HVNTextFieldView.h"
#include "UIControls/HVNXConcentricIndicator.h"
#include "UIControls/HVNXMicrophoneIndicator.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/PresentationContexts.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/TabControlView.h"
#include "UIControls/Utilities.h"
#include "UIControls/ZVCircularIndicator.h"

#include <ZVControls/ZVBevelButton.h>
#include <ZVControls/ZVConnectionProgressView.h>
#include <ZVControls/ZVEULATextView.h>
#include <ZVControls/ZVFlatButton.h>
#include <ZVControls/ZVHyperlinkTextField.h>
#include <ZVControls/ZVTextField.h>
#include <ZVControls/ZVVideoView.h>

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPainter>
#include <QStringListModel>
#include <QTemporaryFile>
#include <QTimer>

namespace orvo {

namespace {

using Act = std::function<void(const QString&)>;

// Shared by several rows, so a change here also moves the grid's cells and the places in the
// logged "entry" lines.
constexpr QSize kButton(150, 32);

// Wires a button's click to `act` and hands the same pointer back with its own type, so a maker
// can end in `return clicking(b, act)`. It works for anything derived from QAbstractButton.
template <typename Button>
Button* clicking(Button* button, const Act& act) {
    // `act` must be captured by value: the window passes a temporary that is gone once the maker
    // returns. The button is the connection's context, so the connection ends with it. The detail
    // is empty and the window trims the line, so a click on the "Blue" sample logs just "action
    // Blue flat button".
    QObject::connect(button, &QAbstractButton::clicked, button, [act] { act({}); });
    return button;
}

zvcontrols::ZVFlatButton* blueFlatButton(const Act& act, bool enabled) {
    auto* b = new zvcontrols::ZVFlatButton;
    StyleUtils::setupBlueStyleForFlatButton(*b);
    b->setTitle(QStringLiteral("Blue"));
    b->setFixedSize(kButton);
    // A disabled button emits no clicked signal, so the disabled row still gets its "entry" line
    // but logs no action on a click.
    b->setEnabled(enabled);
    return clicking(b, act);
}

// Gives every state the same colours, so hovering, pressing or disabling changes none of the fill,
// border or title colours set here.
zvcontrols::ZVFlatButton* whiteFlatButton(const Act& act) {
    auto* b = new zvcontrols::ZVFlatButton;
    b->setCornerRadius(4);
    b->setBorderWidth(4);
    // Each loop walks four setters as member pointers, one per button state. The braced list
    // compiles only while the four share one signature, so an overload or a changed parameter on
    // one of them breaks the loop.
    for (auto set : {&zvcontrols::ZVFlatButton::setBackgroundNormalColor,
                     &zvcontrols::ZVFlatButton::setBackgroundPressedColor,
                     &zvcontrols::ZVFlatButton::setBackgroundEnterColor,
                     &zvcontrols::ZVFlatButton::setBackgroundInactiveColor}) {
        (b->*set)(Qt::white);
    }
    for (auto set : {&zvcontrols::ZVFlatButton::setBorderNormalColor,
                     &zvcontrols::ZVFlatButton::setBorderPressedColor,
                     &zvcontrols::ZVFlatButton::setBorderEnterColor,
                     &zvcontrols::ZVFlatButton::setBorderInactiveColor}) {
        (b->*set)(paleGrayColor());
    }
    for (auto set : {&zvcontrols::ZVFlatButton::setTitleNormalColor,
                     &zvcontrols::ZVFlatButton::setTitlePressedColor,
                     &zvcontrols::ZVFlatButton::setTitleEnterColor,
                     &zvcontrols::ZVFlatButton::setTitleInactiveColor}) {
        (b->*set)(darkColor());
    }
    b->setMomentary(true);
    b->setTitle(QStringLiteral("White"));
    b->setFixedSize(kButton);
    return clicking(b, act);
}

// Both round rows come from here. `fill` is the resting colour only; the active, border and hover
// colours are the same for both.
HVNFlatButton* roundFlatButton(const Act& act, bool enabled, const QColor& fill = Qt::white) {
    auto* b = new HVNFlatButton;
    b->setFixedSize(48, 48);
    // Half of the fixed 48 x 48 size, which makes the square a circle; the two numbers have to
    // change together.
    b->setCornerRadius(24);
    b->setButtonColor(fill);
    b->setActiveButtonColor(waterBlueColor());
    b->setBorderWidth(1);
    b->setBorderColor(blueGrayColor());
    b->setActiveBorderColor(waterBlueColor());
    b->setHoverBorderColor(waterBlueColor());
    b->setTextColor(Qt::black);
    b->setActiveTextColor(Qt::white);
    b->setText(QStringLiteral("R"));
    b->setEnabled(enabled);
    return clicking(b, act);
}

// The placeholder and target go to the field of the secure state (a switch
// makes a new field without them).
HVNTextFieldView* textField(const QString& placeholder, const Act& act, bool secure = false) {
    auto* f = new HVNTextFieldView;
    f->setSecure(secure);
    f->setPlaceholder(placeholder);
    f->setFixedWidth(180);
    // The field is its own target, and the text is read when the target is called, not when the
    // field is made. Entering "abc" in the word field logs "action Word field abc".
    f->setTarget(f, [act, f](QObject*) { act(f->text()); });
    return f;
}

// Empties the pop-up, adds one item per value and selects the first equal
// to `current` (none when none is).
void fillPopUp(QComboBox& popUp, const QStringList& values, const QString& current) {
    // Clearing first makes repeated calls replace the list instead of adding to it.
    popUp.clear();
    popUp.addItems(values);
    // indexOf gives -1 for a value that is not in the list, and setCurrentIndex(-1) leaves nothing
    // selected. For One, Two, Three with "Two" the index is 1. Duplicates select the first. The
    // cast narrows Qt's wider index type to the int that the combo box takes.
    popUp.setCurrentIndex(static_cast<int>(values.indexOf(current)));
}

// Shared by the three pop-up rows, which log an index into this list: choosing "Three" logs 2.
// Reordering the values therefore changes the meaning of the logged numbers.
const QStringList kPopUpValues{QStringLiteral("One"), QStringLiteral("Two"),
                               QStringLiteral("Three")};

// The view wraps a separate chooser. The list goes into the chooser, while the target and the
// selected index go through the view.
HVNPopUpButtonView* popUp(const Act& act) {
    auto* v = new HVNPopUpButtonView;
    fillPopUp(*v->popUpButton(), kPopUpValues, QStringLiteral("Two"));
    // The chooser itself is what a screen reader reaches.
    v->popUpButton()->setAccessibleName(QStringLiteral("Pop-up"));
    v->setFixedWidth(150);
    // Set after the list is filled, so the starting selection of "Two" cannot show up as an
    // action.
    v->setTarget(v, [act, v](QObject*) { act(QString::number(v->indexOfSelectedItem())); });
    return v;
}

// A radio image (16 points at scale 2): a ring, with a dot when on.
QImage radioImage(bool on) {
    // A new QImage holds undefined pixels, so the fill that follows is needed for the corners
    // outside the ring to be transparent.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image's ratio is changed and the image is
        // returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(on ? blueTextColor() : blueGrayColor(), 2));
        painter.setBrush(Qt::white);
        // The 2 pixel pen is centred on the ellipse's edge, so the ring reaches from 1 to 31 of
        // the 32 pixels and is not cut off. The dot further down shares its centre: 2 + 14 = 16
        // and 9 + 7 = 16.
        painter.drawEllipse(QRectF(2, 2, 28, 28));
        if (on) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(blueTextColor());
            painter.drawEllipse(QRectF(9, 9, 14, 14));
        }
    }
    // Set only after drawing, because a painter opened on an image with ratio 2 scales its
    // coordinates by 2. The numbers above are in image pixels, and the ring would run off the
    // image.
    image.setDevicePixelRatio(2);
    return image;
}

// Turns the segmented control's delegate call into a log action whose detail is the selected
// index, so the second segment logs "action Segmented control 1".
class SegmentLog : public HVNSegmentedControlDelegate {
public:
    // Takes its own copy of `act`, because the delegate outlives the maker that creates it.
    explicit SegmentLog(Act act) : act_(std::move(act)) {}
    void hvnSegmentControll(HVNSegmentedControl*, long selectedIndex) override {
        act_(QString::number(selectedIndex));
    }

private:
    Act act_;
};

}  // namespace

// The order of the rows sets both the grid cell and the order in which the controls become
// children. With three columns and no row spans, "Switch" is entry 10 and lands in row 3, column
// 1, both counted from 0. Names must stay unique, as a lookup returns the first match, and they
// also appear in the log lines, so renaming a row changes its output.
QVector<GalleryEntry> controlsEntries() {
    return {
        {QStringLiteral("Blue flat button"),
         [](const Act& act) { return blueFlatButton(act, true); }},
        {QStringLiteral("Disabled blue flat button"),
         [](const Act& act) { return blueFlatButton(act, false); }},
        {QStringLiteral("White flat button"), [](const Act& act) { return whiteFlatButton(act); }},
        {QStringLiteral("Second white flat button"),
         [](const Act& act) { return whiteFlatButton(act); }},
        {QStringLiteral("Round flat button"),
         [](const Act& act) { return roundFlatButton(act, true); }},
        {QStringLiteral("Disabled round flat button"),
         // Filled, so its half alpha over the window shows.
         [](const Act& act) { return roundFlatButton(act, false, waterBlueColor()); }},
        {QStringLiteral("Coloured button"),
         [](const Act& act) {
             auto* b = new ColoredButton;
             b->setOnColor(Qt::red);
             b->setOnHoverColor(QColor(255, 165, 0));
             b->setOffColor(Qt::green);
             b->setOffHoverColor(Qt::yellow);
             b->setFixedSize(kButton);
             return clicking(b, act);
         }},
        {QStringLiteral("Bevel button"),
         [](const Act& act) {
             auto* b = new zvcontrols::ZVBevelBackgroundColoredButton;
             b->setText(QStringLiteral("Bevel"));
             b->setFixedSize(kButton);
             return clicking(b, act);
         }},
        {QStringLiteral("Bordered view"),
         [](const Act&) {
             // Takes no action, like the other rows whose maker ignores `act`: such a row logs its
             // place, and the focus if it or a child takes it.
             auto* v = new ColoredView;
             v->setBorderWidth(2);
             v->setBorderColor(Qt::red);
             v->setFixedSize(kButton);
             return v;
         }},
        {QStringLiteral("Level indicator"),
         [](const Act&) {
             auto* l = new DiscreteLevelIndicator;
             l->setMinValue(0);
             l->setMaxValue(10);
             // Warning and critical both sit at the maximum of 10, so the value of 5 is half way
             // along the range and below both thresholds.
             l->setWarningValue(10);
             l->setCriticalValue(10);
             l->setFillColor(waterBlueColor());
             l->setInactiveMarkColor(paleGrayColor());
             l->setDoubleValue(5);
             l->setFixedSize(150, 16);
             return l;
         }},
        {QStringLiteral("Switch"),
         [](const Act& act) {
             auto* s = new HVNSwitch;
             s->setFixedSize(40, 20);
             // Switched on before the signal is connected, so the starting state is not logged;
             // later changes log "on" or "off".
             s->setIsOn(true);
             QObject::connect(s, &zvcontrols::ZVSwitchMacOS::stateChanged, s, [act](bool on) {
                 act(on ? QStringLiteral("on") : QStringLiteral("off"));
             });
             return s;
         }},
        {QStringLiteral("Separator"),
         [](const Act&) {
             auto* line = new SeparatorLine;
             line->setFixedSize(150, 3);
             return line;
         }},
        // The shared library's fields and link, here where there is room at scale 2.
        {QStringLiteral("E-mail field"),
         [](const Act& act) {
             auto* f = new zvcontrols::ZVEmailTextField;
             f->setPlaceholderText(QStringLiteral("name@example.com"));
             f->setFixedWidth(180);
             // Logs the text on Return, not on each key. A validator or input mask can hold the
             // signal back: QLineEdit emits returnPressed only for acceptable input.
             QObject::connect(f, &QLineEdit::returnPressed, f, [act, f] { act(f->text()); });
             return f;
         }},
        {QStringLiteral("Underlined field"),
         [](const Act&) {
             auto* f = new zvcontrols::ZVUnderlinedTextField;
             f->setFixedWidth(180);
             return f;
         }},
        {QStringLiteral("Link"),
         [](const Act& act) {
             auto* l = new zvcontrols::ZVHyperlinkTextField;
             l->setPlainText(QStringLiteral("example.com"));
             l->setLinkString(QStringLiteral("https://example.com"));
             // The gallery logs the links it would open.
             QDesktopServices::setUrlHandler(QStringLiteral("https"), new GallerySlots(act, l),
                                             "openUrl");
             return l;
         }},
        {QStringLiteral("Window buttons"),
         [](const Act& act) {
             auto* g = new HVNStandardButtonsGroup;
             // The three actions are slot names looked up at run time, so renaming a slot in
             // GallerySlots compiles but breaks the match. The target only logs: the close action
             // gives "action Window buttons close" and leaves the gallery window open. It is a
             // child of the group and lives as long as it does.
             g->setTarget(new GallerySlots(act, g));
             g->setCloseAction("closeWindow");
             g->setMiniaturizeAction("miniaturizeWindow");
             g->setZoomAction("zoomWindow");
             return g;
         }},
    };
}

// Shown in two columns, so entry 14, "Text view", lands in row 7, column 0. "Error toggle" finds
// four of these rows by their exact names, so a renamed row must be renamed there too.
QVector<GalleryEntry> customControlsEntries() {
    return {
        {QStringLiteral("Word field"),
         [](const Act& act) { return textField(QStringLiteral("Type a word"), act); }},
        {QStringLiteral("Name field"),
         [](const Act& act) {
             auto* f = textField(QStringLiteral("Enter your name"), act);
             // The margins are left, top, right and bottom: 8 at each side, 6 above and 7 below.
             f->setEdgeInsets(QMarginsF(8, 6, 8, 7));
             return f;
         }},
        {QStringLiteral("Password field"),
         [](const Act& act) {
             auto* f = textField(QStringLiteral("Enter your password"), act, true);
             // Shows an error from the start, unlike the other fields. The error toggle starts
             // from off, so its first click replaces this text instead of clearing it, and the
             // second click clears it.
             f->setErrorMessage(QStringLiteral("Some error new"));
             return f;
         }},
        {QStringLiteral("Combo box"),
         [](const Act& act) {
             auto* c = new HVNComboBox;
             c->setButtonImage(
                 hvnImageNamed(QStringLiteral("combobox_arrow_down")).pixmap(16).toImage());
             c->setBorderColor(Qt::white);
             c->addItems(
                 {QStringLiteral("Item 1"), QStringLiteral("Item 2"), QStringLiteral("Item 3")});
             c->setFixedWidth(150);
             c->setTarget(c, [act, c](QObject*) { act(c->currentText()); });
             return c;
         }},
        {QStringLiteral("Combo box view"),
         [](const Act& act) {
             auto* v = new HVNComboBoxView;
             v->setPlaceholder(QStringLiteral("Enter something in the combobox"));
             // The model is a child of the view, which keeps it alive as long as the view that
             // reads it.
             v->setComboBoxDataSource(new QStringListModel(
                 {QStringLiteral("Item 1"), QStringLiteral("Item 2"), QStringLiteral("Item 3")},
                 v));
             v->setFixedWidth(180);
             v->setTarget(v, [act](QObject*) { act({}); });
             return v;
         }},
        {QStringLiteral("Pop-up"), [](const Act& act) { return popUp(act); }},
        {QStringLiteral("Plain pop-up"),
         [](const Act& act) {
             auto* c = new QComboBox;
             fillPopUp(*c, kPopUpValues, QStringLiteral("Two"));
             // QComboBox emits activated only for a choice by the user, even when the same item is
             // chosen again. Filling the list or setting the index from code therefore logs
             // nothing.
             QObject::connect(c, &QComboBox::activated, c,
                              [act](int index) { act(QString::number(index)); });
             return c;
         }},
        {QStringLiteral("Slider"),
         [](const Act& act) {
             auto* s = new HVNSlider;
             s->setOrientation(Qt::Horizontal);
             s->setBeforeKnobColor(blueButtonColor());
             s->setAfterKnobColor(lightLightGrayColor());
             s->setRange(0, 10);
             s->setValue(5);
             s->setFixedWidth(150);
             // Connected after the starting value of 5 is set, so only later changes are logged,
             // each with the new value from 0 to 10.
             QObject::connect(s, &QSlider::valueChanged, s,
                              [act](int value) { act(QString::number(value)); });
             return s;
         }},
        {QStringLiteral("Segmented look"),
         [](const Act& act) {
             auto* v = new ColoredView;
             v->setBackgroundColor(Qt::white);
             v->setBorderColor(blueTextColor());
             v->setBorderWidth(1);
             v->setCornerRadius(8);
             v->setFixedSize(150, 28);
             // Without margins and spacing the two buttons touch each other and the edges of the
             // box. The row's control is the box, and the window also counts focus on a child, so
             // either button taking the focus logs "focus Segmented look".
             auto* row = new QHBoxLayout(v);
             row->setContentsMargins(0, 0, 0, 0);
             row->setSpacing(0);
             for (const char* title : {"Left", "Right"}) {
                 auto* b = new HVNFlatButton(v);
                 b->setButtonColor(Qt::white);
                 b->setActiveButtonColor(blueTextColor());
                 b->setBorderColor(blueTextColor());
                 b->setTextColor(blueTextColor());
                 b->setActiveTextColor(Qt::white);
                 b->setCornerRadius(0);
                 b->setText(QString::fromLatin1(title));
                 b->setAccessibleName(QString::fromLatin1(title));
                 // Wraps `act` so that the empty detail of a click is replaced by the button's
                 // title: "Left" logs "action Segmented look Left". Capturing the bare pointer is
                 // fine because it points to a string literal, which lives as long as the program.
                 clicking(b, [act, title](const QString&) { act(QString::fromLatin1(title)); });
                 row->addWidget(b);
             }
             return v;
         }},
        {QStringLiteral("Segmented control"),
         [](const Act& act) {
             auto* s = new HVNSegmentedControl;
             s->setFirstTitle(QStringLiteral("First"));
             s->setSecondTitle(QStringLiteral("Second"));
             s->setSelectedSegmentIndex(0);
             s->setFixedSize(180, 28);
             auto delegate = std::make_shared<SegmentLog>(act);
             s->setDelegate(delegate);
             // Ties a shared reference to the control through a dynamic property, so the delegate
             // lives at least as long as the control even if setDelegate does not keep it. Without
             // this the maker's own reference would end at the return.
             s->setProperty("galleryDelegate",
                            QVariant::fromValue(std::shared_ptr<void>(delegate)));
             return s;
         }},
        {QStringLiteral("Plain text field"),
         [](const Act& act) {
             auto* f = new QLineEdit;
             f->setFixedSize(100, 20);
             QObject::connect(f, &QLineEdit::returnPressed, f, [act, f] { act(f->text()); });
             return f;
         }},
        {QStringLiteral("Radio button"),
         [](const Act& act) {
             auto* r = new HVNRadioButton;
             r->setText(QStringLiteral("Radio"));
             r->cell().setOffStateImage(radioImage(false));
             r->cell().setOnStateImage(radioImage(true));
             // Logs the click only, without a detail, so the line does not tell whether the radio
             // is on; the toggle below does log its state.
             return clicking(r, act);
         }},
        {QStringLiteral("Toggle"),
         [](const Act& act) {
             auto* t = new HVNOnOffToggleButton;
             t->setText(QStringLiteral("Toggle"));
             t->setTarget(t, [act, t] {
                 act(t->isChecked() ? QStringLiteral("on") : QStringLiteral("off"));
             });
             return t;
         }},
        {QStringLiteral("Tab strip"),
         [](const Act& act) {
             auto* t = new TabControlView;
             t->setupWithItems(
                 {QStringLiteral("Calls"), QStringLiteral("Chats"), QStringLiteral("Files")});
             t->setSelectedItemIndex(0);
             t->setFixedWidth(240);
             // Set after the first item is selected, so that selection is not logged. Choosing
             // "Chats" logs "action Tab strip 1".
             t->setActionBlock(
                 [act](TabControlView* view) { act(QString::number(view->selectedItemIndex())); });
             return t;
         }},
        // Last: Tab inside a text view types a tab.
        {QStringLiteral("Text view"),
         [](const Act&) {
             auto* v = new HVNBorderedTextView;
             v->setPlaceholder(QStringLiteral("Write a note"));
             v->setFixedSize(180, 48);
             return v;
         }},
        // Logs the chosen index and takes the chosen item's title.
        {QStringLiteral("Custom pop-up"),
         [](const Act& act) {
             auto* p = new HVNPopUpButton;
             p->setButtonImage(
                 hvnImageNamed(QStringLiteral("popup_arrow_dropdown")).pixmap(16).toImage());
             p->setBorderColor(Qt::white);
             fillPopUp(*p, kPopUpValues, QStringLiteral("Two"));
             // The title is separate from the selected item, so it is copied by hand: here once
             // the list has a current item, and again after each choice.
             p->setTitle(p->currentText());
             p->setFixedWidth(150);
             p->setAction([act, p](QObject*) {
                 act(QString::number(p->currentIndex()));
                 p->setTitle(p->currentText());
             });
             return p;
         }},
        // Sets or clears the errors of the three fields and the text view.
        {QStringLiteral("Error toggle"),
         [](const Act& act) {
             auto* b = new HVNFlatButton;
             b->setText(QStringLiteral("Errors"));
             b->setFixedSize(kButton);
             // The lambda is copied into the connection and its captures are const there, so the
             // flag is kept behind a shared pointer: each click flips the same bool. It starts as
             // false, so the first click logs "on".
             auto on = std::make_shared<bool>(false);
             QObject::connect(b, &QAbstractButton::clicked, b, [act, b, on] {
                 *on = !*on;
                 // Looked up at each click, because the button had no parent when it was made. If
                 // the top-level window is not a GalleryWindow the pointer is null, the fields are
                 // skipped and the action is still logged.
                 const auto* window = dynamic_cast<const GalleryWindow*>(b->window());
                 const std::pair<const char*, const char*> errors[] = {
                     {"Word field", "Some error 1"},
                     {"Name field", "Some error 2"},
                     {"Password field", "Some error 3"}};
                 for (const auto& [field, message] : errors) {
                     // The cast gives null both for a name without a control and for a control of
                     // another type, so a mismatch is passed over without a message.
                     if (auto* f = dynamic_cast<HVNTextFieldView*>(
                             window ? window->control(QString::fromLatin1(field)) : nullptr)) {
                         f->setErrorMessage(*on ? QString::fromLatin1(message) : QString());
                     }
                 }
                 if (auto* v = dynamic_cast<HVNBorderedTextView*>(
                         window ? window->control(QStringLiteral("Text view")) : nullptr)) {
                     v->setErrorMessage(*on ? QStringLiteral("Some error 3") : QString());
                 }
                 act(*on ? QStringLiteral("on") : QStringLiteral("off"));
             });
             // Before the text view in the focus chain, where Tab still moves on.
             QTimer::singleShot(0, b, [b] {
                 const auto* window = dynamic_cast<const GalleryWindow*>(b->window());
                 QWidget* view = window ? window->control(QStringLiteral("Text view")) : nullptr;
                 // The focus goes to the inner text widget, not to the bordered frame that is
                 // registered as the row's control, so the frame is searched for it.
                 if (auto* text = view ? view->findChild<HVNPlaceHolderTextView*>() : nullptr) {
                     QWidget::setTabOrder(b, text);
                 }
             });
             return b;
         }},
    };
}

HVNTestControlsWindowController::HVNTestControlsWindowController(GalleryLog log)
    : GalleryWindow(QStringLiteral("Controls"), controlsEntries(), std::move(log)) {}

HVNTestCustomControlsWindowController::HVNTestCustomControlsWindowController(GalleryLog log)
    : GalleryWindow(QStringLiteral("Custom controls"), customControlsEntries(), std::move(log), 2) {
}

namespace {

// The clock set by setGalleryClock, not owned here; null means the program's own clock.
AppClock* theClock = nullptr;

// One colour for the presented boxes, both circular indicators, the logo and the floating panel,
// so a change shows in all of them.
const QColor kPresentedColor(0x15, 0x90, 0xD4);

// A presented controller: a blue box with a button that dismisses it.
QWidget* presentedController(const QString& kind, QWidget* presenting, const Act& act) {
    // The box is made without a parent; the presenter passes it on to presentViewController.
    auto* box = new ColoredView;
    box->setBackgroundColor(kPresentedColor);
    box->setAccessibleName(kind + QStringLiteral(" content"));
    setPreferredContentSize(box, QSizeF(120, 60));
    setPreferredScreenOrigin(box, QPointF(40, 60));
    // Its size hint is its fitting size: 120 x 60, the button at (60, 36).
    auto* layout = new QHBoxLayout(box);
    // The margins and the button add up to the preferred size set above: 60 + 56 + 4 = 120 wide
    // and 36 + 20 + 4 = 60 high. Change either side of the sum and the two sizes no longer agree.
    layout->setContentsMargins(60, 36, 4, 4);
    auto* dismiss = new HVNFlatButton(box);
    dismiss->setText(QStringLiteral("Dismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss ") + kind);
    dismiss->setFixedSize(56, 20);
    layout->addWidget(dismiss);
    // Comes after the button is in the layout, as the size hint is worked out from it.
    box->resize(box->sizeHint());
    QObject::connect(dismiss, &QAbstractButton::clicked, box, [presenting, box, act] {
        dismissViewController(presenting, box);
        act(QStringLiteral("dismissed"));
    });
    return box;
}

// "at <x> <y> <width> <height>": where the presented controller shows, from
// the top-left of the window of `button`.
void logPlace(QWidget* presented, QWidget* button, const Act& act) {
    // Both origins are taken in screen coordinates, so the difference holds even when the
    // presented widget is in a window of its own. With the window at (100, 50) and the box at
    // (140, 110), the detail is "at 40 60 120 60".
    const QPoint at =
        presented->mapToGlobal(QPoint(0, 0)) - button->window()->mapToGlobal(QPoint(0, 0));
    act(QStringLiteral("at %1 %2 %3 %4")
            .arg(at.x())
            .arg(at.y())
            .arg(presented->width())
            .arg(presented->height()));
}

// A button that presents a new controller from the window's "Presenting
// view" with the animator `make` gives, and logs where it shows.
using MakeAnimator = std::function<std::shared_ptr<NSViewControllerPresentationAnimator>(
    QWidget* presenting, QWidget* button)>;

// Each click makes a fresh box and a fresh animator. `kind` is the button's text and part of the
// accessible names; the log line's name comes from the entry, and the rows use the same word for
// both.
HVNFlatButton* presenter(const QString& kind, const Act& act, MakeAnimator make) {
    auto* b = new HVNFlatButton;
    b->setText(kind);
    b->setFixedSize(120, 28);
    QObject::connect(b, &QAbstractButton::clicked, b, [b, kind, act, make] {
        const auto* window = dynamic_cast<const GalleryWindow*>(b->window());
        // The presenting view is found by name at the click. If that row is renamed or absent, the
        // click does nothing and logs nothing.
        QWidget* presenting = window ? window->control(QStringLiteral("Presenting view")) : nullptr;
        if (presenting == nullptr) {
            return;
        }
        QWidget* presented = presentedController(kind, presenting, act);
        // Logged before presenting, because a modal presentation returns only after its dismissal.
        // The order for "Sheet" is thus "presented", then "at ...", then "dismissed".
        act(QStringLiteral("presented"));
        // Also from within a modal loop.
        QTimer::singleShot(0, presented, [presented, b, act] { logPlace(presented, b, act); });
        presentViewController(presenting, presented, make(presenting, b));
    });
    return b;
}

}  // namespace

// Returns the clock that was set, or a program clock made on the first call and kept until the
// program ends.
AppClock& galleryClock() {
    static QtAppClock programClock;
    return theClock ? *theClock : programClock;
}

// Call it before building the views window: the two circular indicators store the clock's address
// when they are made and do not follow a later change. "Settle" and the presentations ask for the
// clock at each click. The caller keeps ownership and has to keep the clock alive while controls
// hold it; null goes back to the program's clock.
void setGalleryClock(AppClock* clock) {
    theClock = clock;
}

// Shown in three columns. The buttons that present depend on the "Presenting view" row by name,
// wherever it stands in the table.
QVector<GalleryEntry> viewsEntries() {
    return {
        // Runs the manual clock on (the program's clock ignores it).
        {QStringLiteral("Settle"),
         [](const Act& act) {
             auto* b = new HVNFlatButton;
             b->setText(QStringLiteral("Settle"));
             b->setFixedSize(120, 28);
             QObject::connect(b, &QAbstractButton::clicked, b, [act] {
                 // The clock is looked up at the click, and the cast is null for one that is not
                 // manual; then time is left alone and the action is still logged.
                 if (auto* manual = dynamic_cast<ManualAppClock*>(&galleryClock())) {
                     // 750 ms is half the 1.5 s given to the spinning progress and well past the
                     // 0.1 s steps of the concentric rings.
                     manual->advance(std::chrono::milliseconds(750));
                 }
                 act({});
             });
             return b;
         }},
        // Below the button, in white with insets of 8 (near the top, where there
        // is room under it).
        {QStringLiteral("Popover"),
         [](const Act& act) {
             return presenter(QStringLiteral("Popover"), act,
                              [](QWidget* presenting, QWidget* button) {
                                  auto c = customPopoverPresentationAnimator(presenting);
                                  c->setSourceView(button);
                                  // The rectangle is in the button's own coordinates, (0, 0, 120,
                                  // 28), and so belongs with the source view set just before it.
                                  c->setSourceRect(button->rect());
                                  c->setBackgroundColor(Qt::white);
                                  c->setContentInsets(QMargins(8, 8, 8, 8));
                                  return c;
                              });
         }},
        {QStringLiteral("Microphone indicator"),
         [](const Act&) {
             auto* m = new HVNXMicrophoneIndicator;
             m->setFixedSize(24, 48);
             m->setEnable(true);
             m->setVolume(0.5);
             return m;
         }},
        // Enabled: rings at alpha 1, 0.7, 0.4; the wave of volume 0.5 halves
        // them, 0.1 s apart.
        {QStringLiteral("Concentric indicator"),
         [](const Act&) {
             auto* c = new HVNXConcentricIndicator;
             // Stores the address of the clock that is current while the window is built, and is
             // set before the indicator is enabled.
             c->setClock(&galleryClock());
             c->setFixedSize(64, 64);
             c->setCount(3);
             c->setFirstRadius(8);
             c->setInstanceRadius(10);
             c->setLineWidth(6);
             c->setFirstColor(kPresentedColor);
             c->setInstanceAlpha(0.3);
             c->setInstanceDuration(0.1);
             c->setup();
             c->setEnable(true);
             c->setVolume(0.5);
             return c;
         }},
        {QStringLiteral("Spinning progress"),
         [](const Act&) {
             auto* c = new ZVCircularIndicator;
             c->setClock(&galleryClock());
             c->setFixedSize(48, 48);
             c->setStrokeColor(kPresentedColor);
             c->setLineWidth(6);
             c->setAnimationDuration(1.5);
             c->setHidesWhenStopped(false);
             c->start();
             return c;
         }},
        // A 60 x 20 logo in 200 x 180: centred, 50 above the middle; the bar at
        // 40 below the lines.
        {QStringLiteral("Connection progress"),
         [](const Act&) {
             auto* v = new zvcontrols::ZVConnectionProgressView;
             v->setFixedSize(200, 180);
             // The same size as the view. Both images are filled at once because a new QImage
             // starts with undefined pixels.
             QImage back(200, 180, QImage::Format_RGB32);
             back.fill(QColor(0x55, 0x55, 0x55));
             v->setBackImage(back);
             QImage logo(60, 20, QImage::Format_RGB32);
             logo.fill(kPresentedColor);
             v->setLogoImage(logo);
             v->setTitle1(QStringLiteral("Connecting"));
             v->setTitle2(QStringLiteral("Please wait"));
             v->setState(12);
             return v;
         }},
        // Dual video: two halves side by side.
        {QStringLiteral("Video view"),
         [](const Act&) {
             auto* v = new zvcontrols::ZVVideoView;
             v->setFixedSize(160, 90);
             // The frames are 32 x 18, the same 16:9 shape as the 160 x 90 view at a fifth of its
             // size. Each has one plain colour, red for the primary and green for the secondary,
             // so the halves are easy to tell apart.
             QImage primary(32, 18, QImage::Format_RGB32);
             primary.fill(QColor(0xFF, 0x3B, 0x30));
             QImage secondary(32, 18, QImage::Format_RGB32);
             secondary.fill(QColor(0x28, 0xC8, 0x40));
             v->setPrimaryFrame(primary);
             v->setSecondaryFrame(secondary);
             v->setDualVideo(true);
             return v;
         }},
        // Plain text white, the link in its colour, on a dark ground.
        {QStringLiteral("Agreement"),
         [](const Act&) {
             auto* v = new zvcontrols::ZVEULATextView;
             v->setFixedSize(200, 60);
             // The palette is copied, changed and set again, so its other colours stay as they
             // were.
             QPalette p = v->palette();
             p.setColor(QPalette::Base, QColor(0x55, 0x55, 0x55));
             v->setPalette(p);
             v->setLinkColor(QColor(0xFF, 0x3B, 0x30));
             // A file of this process's own: galleries run side by side.
             QTemporaryFile file(QDir::temp().filePath(QStringLiteral("gallery-agreement-XXXXXX.rtf")));
             // If the file cannot be created, the view is returned without the text and the row
             // still exists.
             if (file.open()) {
                 // The text asks for colour 1 of its table, black, and \fs48 counts half points,
                 // so 24 points. White text on screen is therefore the view's choice, not the
                 // document's.
                 file.write(
                     "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red0\\green0\\blue0;}"
                     "\\f0\\fs48\\cf1 WWWWWW {\\field{\\*\\fldinst HYPERLINK "
                     "\"https://example.com\"}{\\fldrslt MMMMMM}}}");
                 // The view opens the file by its name, so the buffered bytes have to be written
                 // out first. The load also has to happen inside this block, because the temporary
                 // file is removed when `file` goes out of scope.
                 file.flush();
                 v->loadRTFFileFromPath(file.fileName());
             }
             return v;
         }},
        {QStringLiteral("Presenting view"),
         [](const Act&) {
             // Gives the presentations a fixed area to work from. The overlay's 120 x 60 box,
             // centred in 200 x 120, starts 40 from the left and 30 from the top of this view.
             auto* v = new ColoredView;
             v->setBackgroundColor(QColor(0xE4, 0xE6, 0xEA));
             v->setFixedSize(200, 120);
             return v;
         }},
        // Centred in the presenting view, faded in.
        {QStringLiteral("Overlay"),
         [](const Act& act) {
             return presenter(QStringLiteral("Overlay"), act, [act](QWidget* presenting, QWidget*) {
                 // Asks for the clock at the click, so a clock set after the window was built is
                 // still used here, as in the three rows that follow.
                 return customModalPresentationAnimator(presenting, galleryClock());
             });
         }},
        // Over the window below its title bar, dimmed.
        {QStringLiteral("Semi-modal"),
         [](const Act& act) {
             return presenter(QStringLiteral("Semi-modal"), act, [](QWidget* presenting, QWidget*) {
                 auto c = customAppSemiModalPresentationAnimator(presenting, galleryClock());
                 c->setAnimationEffect(0);
                 return c;
             });
         }},
        // A panel at (40, 60) from the window's top-left.
        {QStringLiteral("Non-modal"),
         [](const Act& act) {
             return presenter(QStringLiteral("Non-modal"), act, [](QWidget* presenting, QWidget*) {
                 auto c = customAppNonModalPresentationAnimator(presenting, galleryClock());
                 c->setAnimationEffect(0);
                 return c;
             });
         }},
        // An application-modal window centred on the window: a nested loop
        // until its Dismiss.
        {QStringLiteral("Sheet"),
         [](const Act& act) {
             return presenter(QStringLiteral("Sheet"), act, [](QWidget* presenting, QWidget*) {
                 auto c = customAppModalPresentationAnimator(presenting, galleryClock());
                 c->setAnimationEffect(0);
                 return c;
             });
         }},
    };
}

// The rows are built inside the base constructor, so a replacement clock has to be set before this
// window is created.
HVNTestViewsWindowController::HVNTestViewsWindowController(GalleryLog log)
    : GalleryWindow(QStringLiteral("Views"), viewsEntries(), std::move(log)) {}

// Frameless, as the panels that use it are.
GalleryFloatingPanel::GalleryFloatingPanel(GalleryLog log, unsigned dragMode)
    : ZVClickablePanel(QRect(0, 0, 200, 120), Qt::Tool | Qt::FramelessWindowHint),
      log_(std::move(log)) {
    setWindowTitle(QStringLiteral("Floating panel"));
    // The same text as the title, which paintEvent also draws; a frameless window has no title bar
    // to show it.
    setAccessibleName(windowTitle());
    setDragMode(dragMode);
    // The panel is its own delegate, so its double clicks come back to doubleClickPanel below.
    setDelegate(this);
}

void GalleryFloatingPanel::doubleClickPanel(zvcontrols::ZVClickablePanel*) {
    // The panel is not an entry of a gallery table and has no `act`, so the whole line is written
    // out here in the form of the other actions.
    log_(QStringLiteral("action Floating panel double click"));
}

void GalleryFloatingPanel::moveEvent(QMoveEvent* event) {
    // The base class handles the move first, and the line is logged afterwards.
    ZVClickablePanel::moveEvent(event);
    const QRect frame = frameGeometry();
    // One line for each move event, in screen coordinates, unlike the "entry" lines, which count
    // from the window's corner. At its first size of 200 x 120, a panel moved to (300, 200) logs
    // "panel 300 200 200 120".
    log_(QStringLiteral("panel %1 %2 %3 %4")
             .arg(frame.x())
             .arg(frame.y())
             .arg(frame.width())
             .arg(frame.height()));
}

void GalleryFloatingPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole panel on each paint, whatever part was asked for, and draws the title
    // centred over it.
    painter.fillRect(rect(), kPresentedColor);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, windowTitle());
}

}  // namespace orvo
