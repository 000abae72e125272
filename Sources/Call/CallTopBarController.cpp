#include "Call/CallTopBarController.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <utility>

#include "Call/PulsarAnimationView.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"
#include "UIControls/ElidingLabel.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"
#include "ZVControls/ZVBevelButton.h"

namespace orvo {

namespace {

// Marks the bar buttons with an icon above a title.
constexpr char kTitledBarButton[] = "orvoTitledBarButton";

// Keeps a plate the size of the stack it sits behind.
class PlateFollower final : public QObject {
public:
    PlateFollower(QWidget* stack, QWidget* plate) : QObject(plate), plate_(plate) {
        stack->installEventFilter(this);
        plate_->setGeometry(stack->rect());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            plate_->setGeometry(static_cast<QWidget*>(watched)->rect());
        }
        return false;
    }

private:
    QWidget* plate_;
};

// The full-screen button's icon: leave while full screen, enter otherwise.
BarIcon fullScreenIcon(bool on) {
    if (on) {
        return {{QStringLiteral("view-restore")}, QStringLiteral("btn_ExitFullScreen_Normal")};
    }
    return {{QStringLiteral("view-fullscreen")}, QStringLiteral("btn_FullScreen_Normal")};
}

void styleTitle(zvcontrols::ZVBevelButton& button, bool hoverHighlight) {
    button.updateTitleNormalColor(labelDarkTextColor(), Qt::white);
    button.setIsHoverTitleHighlightEnabled(hoverHighlight);
}

}  // namespace

void setBarButtonState(zvcontrols::ZVBevelButton& button, bool on) {
    button.setCheckable(true);
    button.setChecked(on);
}

void setBarButtonTitle(zvcontrols::ZVBevelButton& button, const QString& title) {
    StyleUtils::updateTitleForBevelButton(button, title);
    button.setAccessibleName(title);
}

void setBarButtonIcon(zvcontrols::ZVBevelButton& button, const BarIcon& icon,
                      const std::optional<BarIcon>& whileOn) {
    // Twice the size, for sharp drawing on dense screens.
    constexpr qreal kScale = 2;
    const QSize size(20, 20);
    const QIcon normal = themeIconNamed(icon.themeNames, icon.fallback);
    button.setImagePosition(zvcontrols::ImagePosition::ImageAbove);
    button.setImage(iconSilhouette(normal, size, kScale, labelDarkTextColor()));
    button.setHoverImage(iconSilhouette(normal, size, kScale, Qt::white));
    button.setAlternateImage(
        whileOn ? iconSilhouette(themeIconNamed(whileOn->themeNames, whileOn->fallback), size,
                                 kScale, labelDarkTextColor())
                : QImage());
    button.setProperty(kTitledBarButton, true);
    button.update();
}

namespace {

// The row's titled bar buttons that show and whose width is not fixed.
QList<zvcontrols::ZVBevelButton*> titledButtons(const QHBoxLayout& row) {
    QList<zvcontrols::ZVBevelButton*> buttons;
    for (int i = 0; i < row.count(); ++i) {
        auto* button = qobject_cast<zvcontrols::ZVBevelButton*>(row.itemAt(i)->widget());
        if (button && button->property(kTitledBarButton).toBool() && !button->isHidden() &&
            button->minimumWidth() != button->maximumWidth()) {
            buttons << button;
        }
    }
    return buttons;
}

// The width a button needs to show its title whole or its first four
// letters before "..." (the bevel cell drops one more letter than fits).
int legibleWidth(const zvcontrols::ZVBevelButton& button) {
    const QFontMetricsF metrics(button.font());
    const QString title = button.text();
    double text = metrics.horizontalAdvance(title);
    if (title.size() > 4) {
        text = std::min(text, metrics.horizontalAdvance(title.left(4)) +
                                  metrics.horizontalAdvance(QStringLiteral("...")));
    }
    // Its frame: a point either side.
    return std::max(kBarIconButtonWidth, static_cast<int>(std::ceil(text)) + 2);
}

// The row's width with icons alone, and with the titles legible.
std::pair<int, int> rowWidths(const QHBoxLayout& row) {
    int given = 0;
    int legible = 0;
    for (const auto* button : titledButtons(row)) {
        given += button->minimumWidth() - kBarIconButtonWidth;
        legible += legibleWidth(*button) - kBarIconButtonWidth;
    }
    const int icons = row.minimumSize().width() - given;
    return {icons, icons + legible};
}

}  // namespace

void fitBarTitles(QHBoxLayout& row) {
    const QWidget* bar = row.parentWidget();
    if (!bar) {
        return;
    }
    const bool titles = bar->width() >= rowWidths(row).second;
    for (auto* button : titledButtons(row)) {
        const auto position =
            titles ? zvcontrols::ImagePosition::ImageAbove : zvcontrols::ImagePosition::ImageOnly;
        const int least = titles ? legibleWidth(*button) : kBarIconButtonWidth;
        if (button->imagePosition() != position) {
            button->setImagePosition(position);
            // Its title colours again (kept only while a title shows).
            button->updateTitle();
        }
        if (button->minimumWidth() != least) {
            button->setMinimumWidth(least);
        }
    }
}

int barLeastWidth(const QHBoxLayout& row) {
    return rowWidths(row).first;
}

void setBarButtonImages(zvcontrols::ZVBevelButton& button, const QString& image,
                        const QString& alternateImage) {
    const auto draw = [](const QString& name) {
        // Twice the size, for sharp drawing on dense screens.
        constexpr qreal kScale = 2;
        QImage drawn = hvnImageNamed(name).pixmap(QSize(20, 20), kScale).toImage();
        drawn.setDevicePixelRatio(kScale);
        return drawn;
    };
    button.setProperty("image", image);
    button.setProperty("alternateImage", alternateImage);
    button.setImage(draw(image));
    button.setAlternateImage(draw(alternateImage));
    button.update();
}

CallTopBarController::CallTopBarController(QWidget* parent) : view_(new QWidget(parent)) {
    ownsView_ = parent == nullptr;
    view_->setObjectName(QStringLiteral("callTopBar"));
    view_->setFixedHeight(kHeight);
    view_->installEventFilter(this);
    row_ = new QHBoxLayout(view_);
    row_->setContentsMargins(16, 0, 16, 0);
    row_->setSpacing(8);

    networkIcon_ = new QLabel(view_);
    networkIcon_->setFixedSize(24, 24);
    //% "Network quality"
    networkIcon_->setAccessibleName(qtTrId("CallUI_Network_Indicator"));
    row_->addWidget(networkIcon_);
    //% "Settings"
    settings_ = addButton(*row_, qtTrId("SettingsButton_ToolTip"),
                          &CallTopBarControllerDelegate::didPressSettingsButton);
    row_->addStretch(1);

    duration_ = new QLabel(view_);
    duration_->setObjectName(QStringLiteral("durationLabel"));
    //% "Call duration"
    duration_->setAccessibleName(qtTrId("CallUI_Call_Duration"));
    row_->addWidget(duration_);

    recordingView_ = new QWidget(view_);
    auto* recording = new QHBoxLayout(recordingView_);
    recording->setContentsMargins(0, 0, 0, 0);
    recording->setSpacing(4);
    recordingIndicator_ = new PulsarAnimationView(recordingView_);
    recordingIndicator_->setFixedSize(16, 16);
    // Under a long text the group gives way to the buttons.
    recordingLabel_ = new ElidingLabel(recordingView_);
    pauseIndicator_ = new QLabel(recordingView_);
    //% "Recording paused"
    pauseIndicator_->setAccessibleName(qtTrId("RecordingIndicator_Recording_Paused"));
    recording->addWidget(recordingIndicator_);
    recording->addWidget(recordingLabel_);
    recording->addWidget(pauseIndicator_);
    row_->addWidget(recordingView_);
    // Shown once a recording runs; its texts in the bar's title colour.
    recordingView_->hide();
    for (QLabel* label : {duration_, recordingLabel_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, labelDarkTextColor());
        label->setPalette(palette);
    }

    lockRoom_ = new zvcontrols::ZVBevelButton(view_);
    //% "Room locked"
    lockRoom_->setAccessibleName(qtTrId("CallUI_Room_Locked_Badge"));
    lockRoom_->setFocusPolicy(Qt::NoFocus);
    row_->addWidget(lockRoom_);
    row_->addStretch(1);

    allLayouts_ = new QWidget(view_);
    auto* all = new QHBoxLayout(allLayouts_);
    all->setContentsMargins(0, 0, 0, 0);
    all->setSpacing(8);
    layoutStack_ = new QWidget(allLayouts_);
    layoutRow_ = new QHBoxLayout(layoutStack_);
    layoutRow_->setContentsMargins(0, 0, 0, 0);
    layoutRow_->setSpacing(0);
    const QString layoutNames[] = {
        //% "Automatic layout"
        qtTrId("CallUI_Layout_Auto"),
        //% "Single speaker layout"
        qtTrId("CallUI_Layout_Single"),
        //% "Two by two layout"
        qtTrId("CallUI_Layout_TwoByTwo"),
        //% "One plus five layout"
        qtTrId("CallUI_Layout_OnePlusFive"),
        //% "One with three below layout"
        qtTrId("CallUI_Layout_OneWithThreeBelow"),
        //% "Grid layout"
        qtTrId("CallUI_Layout_Grid"),
    };
    const char* const layoutImages[] = {
        "Auto", "Single", "TwoByTwo", "OnePlusFive", "OneWithThreeBelow", "Grid"};
    for (int tag = Auto; tag <= Grid; ++tag) {
        auto* button = new zvcontrols::ZVBevelButton(layoutStack_);
        button->setObjectName(QStringLiteral("layoutButton%1").arg(tag));
        button->setProperty("tag", tag);
        button->setAccessibleName(layoutNames[tag - Auto]);
        button->setImagePosition(zvcontrols::ImagePosition::ImageOnly);
        button->setFixedSize(32, 32);
        const QString image =
            QStringLiteral("btn_Layout") + QLatin1String(layoutImages[tag - Auto]);
        setBarButtonImages(*button, image + QStringLiteral("_Normal"),
                           image + QStringLiteral("_Pressed"));
        layoutRow_->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            // The bar shows only what its owner sets.
            button->setChecked(!button->isChecked());
            const int pressed = button->property("tag").toInt();
            forward([pressed](CallTopBarControllerDelegate& d) {
                d.didPressLayoutButtonWithTag(pressed);
            });
        });
    }
    all->addWidget(layoutStack_);

    sideBySideStack_ = new QWidget(allLayouts_);
    auto* sideBySide = new QHBoxLayout(sideBySideStack_);
    sideBySide->setContentsMargins(0, 0, 0, 0);
    sideBySide->setSpacing(0);
    //% "Side by side"
    sideBySideOn_ = addButton(*sideBySide, qtTrId("CallUI_SideBySide_On"),
                              &CallTopBarControllerDelegate::didPressSideBySideOnButton);
    //% "Single screen"
    sideBySideOff_ = addButton(*sideBySide, qtTrId("CallUI_SideBySide_Off"),
                               &CallTopBarControllerDelegate::didPressSideBySideOffButton);
    for (auto [button, image] : {std::pair{sideBySideOn_, "btn_SideBySideOn"},
                                 std::pair{sideBySideOff_, "btn_SideBySideOff"}}) {
        button->setImagePosition(zvcontrols::ImagePosition::ImageOnly);
        button->setFixedSize(32, 32);
        const QString name = QLatin1String(image);
        setBarButtonImages(*button, name + QStringLiteral("_Normal"),
                           name + QStringLiteral("_Pressed"));
    }
    all->addWidget(sideBySideStack_);
    row_->addWidget(allLayouts_);

    //% "Switch screens"
    switchScreen_ = addButton(*row_, qtTrId("CallUI_Switch_Screen"),
                              &CallTopBarControllerDelegate::didPressSwitchScreenButton);
    switchScreen_->setImagePosition(zvcontrols::ImagePosition::ImageOnly);
    switchScreen_->setFixedSize(32, 32);
    setBarButtonImages(*switchScreen_, QStringLiteral("btn_SwitchScreen_Normal"),
                       QStringLiteral("btn_SwitchScreen_Pressed"));
    //% "Full Screen"
    fullScreen_ = addButton(*row_, qtTrId("FullScreenButton_Label_Text"),
                            &CallTopBarControllerDelegate::didPressFullScreenButton);

    setBarButtonIcon(*settings_, {{"preferences-system", "emblem-system"}, "bar_settings"});
    setBarButtonIcon(*fullScreen_, fullScreenIcon(false));
    lockRoom_->setImagePosition(zvcontrols::ImagePosition::ImageOnly);
    lockRoom_->setImage(iconSilhouette(
        themeIconNamed({QStringLiteral("changes-prevent"), QStringLiteral("system-lock-screen")},
                       QStringLiteral("bar_room_locked")),
        QSize(20, 20), 2, labelDarkTextColor()));
}

CallTopBarController::~CallTopBarController() {
    if (ownsView_ && view_) {
        delete view_.data();
    }
}

zvcontrols::ZVBevelButton* CallTopBarController::addButton(
    QHBoxLayout& row, const QString& accessibleName,
    void (CallTopBarControllerDelegate::*message)()) {
    auto* button = new zvcontrols::ZVBevelButton(row.parentWidget());
    button->setAccessibleName(accessibleName);
    // Room for the image the call window gives it.
    button->setMinimumSize(kBarIconButtonWidth, kBarIconButtonWidth);
    row.addWidget(button);
    connect(button, &QAbstractButton::clicked, this, [this, button, message] {
        if (button->isCheckable()) {
            button->setChecked(!button->isChecked());
        }
        forward([message](CallTopBarControllerDelegate& d) { (d.*message)(); });
    });
    return button;
}

int CallTopBarController::leastWidth() const {
    return barLeastWidth(*row_);
}

bool CallTopBarController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && row_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        fitBarTitles(*row_);
    }
    return QObject::eventFilter(watched, event);
}

void CallTopBarController::forward(
    const std::function<void(CallTopBarControllerDelegate&)>& send) const {
    ORVO_DCHECK_GUI_THREAD();
    if (auto delegate = delegate_.lock()) {
        send(*delegate);
    }
}

void CallTopBarController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    //% "Recording"
    recordingLabel_->setText(qtTrId("RecordingStartToggleButton_ToolTip"));
    //% "Settings"
    setBarButtonTitle(*settings_, qtTrId("SettingsButton_ToolTip"));
    styleTitle(*settings_, true);
    styleTitle(*fullScreen_, true);
    styleTitle(*lockRoom_, false);
    addBackgroundToStackView(layoutStack_);
    addBackgroundToStackView(sideBySideStack_);
}

void CallTopBarController::forAllVideoLayoutButtons(
    const std::function<void(QAbstractButton&)>& visit) const {
    for (int i = 0; i < layoutRow_->count(); ++i) {
        if (auto* button = qobject_cast<QAbstractButton*>(layoutRow_->itemAt(i)->widget())) {
            visit(*button);
        }
    }
}

void CallTopBarController::setNetworkIndicatorIcon(const QString& imageName) {
    ORVO_DCHECK_GUI_THREAD();
    networkIconName_ = imageName;
    networkIcon_->setPixmap(QPixmap(QStringLiteral(":/images/%1.svg").arg(imageName)));
    QMetaObject::invokeMethod(networkIcon_, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

ColoredView* CallTopBarController::addBackgroundToStackView(QWidget* stack) {
    if (!stack) {
        return nullptr;
    }
    auto* plate = new ColoredView(stack);
    plate->setBackgroundColor(titleBarBackgroundColor());
    plate->setCornerRadius(2.5);
    plate->setAttribute(Qt::WA_TransparentForMouseEvents);
    new PlateFollower(stack, plate);
    plate->lower();
    plate->show();
    return plate;
}

void CallTopBarController::setFullscreenButtonOn(bool on) {
    ORVO_DCHECK_GUI_THREAD();
    if (on) {
        //% "Exit Full Screen"
        const QString exit = qtTrId("ExitFullScreenToggleButton_ActiveText");
        setBarButtonTitle(*fullScreen_, exit);
        fullScreen_->setToolTip(exit);
    } else {
        //% "Full Screen"
        setBarButtonTitle(*fullScreen_, qtTrId("FullScreenButton_Label_Text"));
        //% "Show the window full screen"
        fullScreen_->setToolTip(qtTrId("FullScreenButton_ToolTip"));
    }
    setBarButtonIcon(*fullScreen_, fullScreenIcon(on));
    fullScreen_->updateTitle();
}

void CallTopBarController::setLayoutState(int tag) {
    forAllVideoLayoutButtons([tag](QAbstractButton& button) {
        button.setCheckable(true);
        button.setChecked(button.property("tag").toInt() == tag);
    });
}

void CallTopBarController::setSideBySideOn(bool on) {
    setBarButtonState(*sideBySideOn_, on);
    setBarButtonState(*sideBySideOff_, !on);
}

void CallTopBarController::setDurationLabelCentered(bool centered) {
    durationCentered_ = centered;
    duration_->setAlignment(centered ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
}

}  // namespace orvo
