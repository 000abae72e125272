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
#include "UIControls/PlatformHelpers.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/TabControlView.h"
#include "UIControls/Utilities.h"

#include <ZVControls/ZVBevelButton.h>
#include <ZVControls/ZVFlatButton.h>
#include <ZVControls/ZVHyperlinkTextField.h>
#include <ZVControls/ZVTextField.h>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStringListModel>

namespace orvo {

namespace {

using Act = std::function<void(const QString&)>;

constexpr QSize kButton(150, 32);

template <typename Button>
Button* clicking(Button* button, const Act& act) {
    QObject::connect(button, &QAbstractButton::clicked, button, [act] { act({}); });
    return button;
}

zvcontrols::ZVFlatButton* blueFlatButton(const Act& act, bool enabled) {
    auto* b = new zvcontrols::ZVFlatButton;
    StyleUtils::setupBlueStyleForFlatButton(*b);
    b->setTitle(QStringLiteral("Blue"));
    b->setFixedSize(kButton);
    b->setEnabled(enabled);
    return clicking(b, act);
}

zvcontrols::ZVFlatButton* whiteFlatButton(const Act& act) {
    auto* b = new zvcontrols::ZVFlatButton;
    b->setCornerRadius(4);
    b->setBorderWidth(4);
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

HVNFlatButton* roundFlatButton(const Act& act, bool enabled, const QColor& fill = Qt::white) {
    auto* b = new HVNFlatButton;
    b->setFixedSize(48, 48);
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
    f->setTarget(f, [act, f](QObject*) { act(f->text()); });
    return f;
}

HVNPopUpButtonView* popUp(const Act& act) {
    auto* v = new HVNPopUpButtonView;
    HVNPopUpButton* p = v->popUpButton();
    p->clear();
    for (const char* title : {"One", "Two", "Three"}) {
        p->addItem(QString::fromLatin1(title));
    }
    p->setCurrentIndex(1);
    // The chooser itself is what a screen reader reaches.
    p->setAccessibleName(QStringLiteral("Pop-up"));
    v->setFixedWidth(150);
    v->setTarget(v, [act, v](QObject*) { act(QString::number(v->indexOfSelectedItem())); });
    return v;
}

// A radio image (16 points at scale 2): a ring, with a dot when on.
QImage radioImage(bool on) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(on ? blueTextColor() : blueGrayColor(), 2));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(2, 2, 28, 28));
        if (on) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(blueTextColor());
            painter.drawEllipse(QRectF(9, 9, 14, 14));
        }
    }
    image.setDevicePixelRatio(2);
    return image;
}

class SegmentLog : public HVNSegmentedControlDelegate {
public:
    explicit SegmentLog(Act act) : act_(std::move(act)) {}
    void hvnSegmentControll(HVNSegmentedControl*, long selectedIndex) override {
        act_(QString::number(selectedIndex));
    }

private:
    Act act_;
};

}  // namespace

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
             g->setTarget(new GallerySlots(act, g));
             g->setCloseAction("closeWindow");
             g->setMiniaturizeAction("miniaturizeWindow");
             g->setZoomAction("zoomWindow");
             return g;
         }},
    };
}

QVector<GalleryEntry> customControlsEntries() {
    return {
        {QStringLiteral("Word field"),
         [](const Act& act) { return textField(QStringLiteral("Type a word"), act); }},
        {QStringLiteral("Name field"),
         [](const Act& act) {
             auto* f = textField(QStringLiteral("Enter your name"), act);
             f->setEdgeInsets(QMarginsF(8, 6, 8, 7));
             return f;
         }},
        {QStringLiteral("Password field"),
         [](const Act& act) {
             auto* f = textField(QStringLiteral("Enter your password"), act, true);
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
             c->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
             c->setCurrentIndex(1);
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
    };
}

HVNTestControlsWindowController::HVNTestControlsWindowController(GalleryLog log)
    : GalleryWindow(QStringLiteral("Controls"), controlsEntries(), std::move(log)) {}

HVNTestCustomControlsWindowController::HVNTestCustomControlsWindowController(GalleryLog log)
    : GalleryWindow(QStringLiteral("Custom controls"), customControlsEntries(), std::move(log), 2) {
}

}  // namespace orvo
