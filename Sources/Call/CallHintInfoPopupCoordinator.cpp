/*
 * Builds a call hint popup and carries its closing result back. The coordinator creates the frame
 * and view model, then asks the frame for its content; that request loads the frame once, and the
 * view model picks a content controller by popup type, lets the coordinator's handler fill it and
 * installs it. Results travel the other way, from a button through the view model and coordinator
 * to a weakly held delegate. The frame owns the view model and the installed content, so their raw
 * pointers to each other rely on its lifetime.
 */
#include "Call/CallHintInfoPopupCoordinator.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QLabel>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/SharedTexts.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/PresentationContexts.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

const QColor kPopupBorder(0x33, 0x3C, 0x4E);

QString describe(const void* controller) {
    return QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(controller), 0, 16);
}

// Plain: a device names itself.
QLabel* makeLabel(QWidget* parent, const QColor& color) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette look = label->palette();
    look.setColor(QPalette::WindowText, color);
    label->setPalette(look);
    return label;
}

HVNFlatButton* makeButton(QWidget* parent, const QString& title) {
    auto* button = new HVNFlatButton(parent);
    button->setText(title);
    button->setAccessibleName(title);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setMinimumHeight(28);
    return button;
}

}  // namespace

// View model.

void CallHintInfoPopupViewModel::didLoadView() {
    if (!view_) {
        return;
    }
    CallHintInfoPopupContentViewController* content = nullptr;
    if (type_ == CallHintPopupTypeUnmuteRequest) {
        auto* unmute = new UnmuteHintPopupViewController;
        unmute->setDelegate(this);
        content = unmute;
    } else if (type_ == CallHintPopupTypeDeviceDetected) {
        auto* device = new DeviceHintPopupViewController;
        device->setDelegate(this);
        content = device;
    }
    // An information popup, or a type value without a branch above, uses the frame itself as
    // content. The frame is still loading when it is asked here, but loaded_ is already set, so it
    // simply returns itself.
    if (!content) {
        if (coordinator_) {
            coordinator_->setupContentViewController(view_->contentViewController());
        }
        return;
    }
    // The handler runs while the content still has no parent; installing it then hands the widget
    // to the frame. Without a coordinator the content is installed with no handler run on it.
    if (coordinator_) {
        coordinator_->setupContentViewController(content);
    }
    view_->setContentViewController(content);
}

// The counter is raised around the call because the receiver may destroy the coordinator
// meanwhile. Its destructor then sees the report in progress and keeps the frame, and this object
// with it, alive for the decrement.
void CallHintInfoPopupViewModel::shouldCloseView() {
    if (coordinator_) {
        ++reporting_;
        coordinator_->shouldClosePopupWithResult(CallHintPopupResultClosed);
        --reporting_;
    }
}

// A count rather than a flag lets closes nest: if the receiver calls closePopup() during a
// button's report, reporting_ goes 1, 2, 1, 0 and stays above zero until the outer call returns.
void CallHintInfoPopupViewModel::callHintInfoPopupContentViewControllerSholdCloseWithResult(
    CallHintInfoPopupContentViewController&, unsigned result) {
    if (coordinator_) {
        ++reporting_;
        coordinator_->shouldClosePopupWithResult(result);
        --reporting_;
    }
}

// Unmute request.

UnmuteHintPopupViewController::UnmuteHintPopupViewController(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    title_ = makeLabel(this, Qt::white);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    //% "The host asks you to unmute your microphone"
    title_->setText(qtTrId("Audio_Input_Ask_Unmute_by_Host_Popover_Message"));
    info_ = makeLabel(this, lightLightGrayColor());
    //% "Your microphone stays muted until you unmute it."
    info_->setText(qtTrId("Audio_Input_Ask_Unmute_by_Host_Info_Message"));
    column->addWidget(title_);
    column->addWidget(info_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    //% "Stay Muted"
    stayMuted_ = makeButton(this, qtTrId("Audio_Input_Ask_Unmute_by_Host_Cancel_Button_Title"));
    //% "Unmute"
    unmute_ = makeButton(this, qtTrId("Audio_Input_Ask_Unmute_by_Host_OK_Button_Title"));
    StyleUtils::setupBlueStyleForHVNFlatButton(*unmute_);
    StyleUtils::setupStyleForHVNFlatButton(*stayMuted_, Qt::transparent, cobaltColor());
    stayMuted_->setBorderWidth(1);
    stayMuted_->setBorderColor(kPopupBorder);
    stayMuted_->setHoverBorderColor(kPopupBorder);
    buttons->addWidget(stayMuted_);
    buttons->addWidget(unmute_);
    column->addLayout(buttons);
    connect(stayMuted_, &QPushButton::clicked, this,
            [this] { report(CallHintPopupResultDeclined); });
    connect(unmute_, &QPushButton::clicked, this, [this] { report(CallHintPopupResultAccepted); });
}

QColor UnmuteHintPopupViewController::hintBackgroundColor() const {
    return QColor(0x1C, 0x22, 0x2D);
}

QColor UnmuteHintPopupViewController::hintBorderColor() const {
    return kPopupBorder;
}

void UnmuteHintPopupViewController::report(unsigned result) {
    if (delegate_) {
        delegate_->callHintInfoPopupContentViewControllerSholdCloseWithResult(*this, result);
    }
}

// Device detected.

DeviceHintPopupViewController::DeviceHintPopupViewController(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    message_ = makeLabel(this, lightLightGrayColor());
    // The frame gives this content side insets of 0 so that the divider can run edge to edge; the
    // message and the button row therefore bring their own 16 on each side.
    message_->setContentsMargins(16, 0, 16, 0);
    column->addWidget(message_);
    divider_ = new ColoredView(this);
    QColor dividerColor = lightDimGrayColor();
    dividerColor.setAlphaF(0.3);
    divider_->setBackgroundColor(dividerColor);
    divider_->setFixedHeight(1);
    column->addWidget(divider_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 0);
    buttons->setSpacing(8);
    ok_ = makeButton(this, okButtonText());
    ok_->setButtonColor(blueButtonColor());
    ok_->setTextColor(Qt::white);
    ok_->setCornerRadius(4);
    //% "Settings"
    settings_ = makeButton(this, qtTrId("SettingsButton_ToolTip"));
    settings_->setButtonColor(Qt::transparent);
    QColor settingsText = lightDimGrayColor();
    settingsText.setAlphaF(1.0);
    settings_->setTextColor(settingsText);
    settings_->setBorderColor(dividerColor);
    settings_->setBorderWidth(1);
    settings_->setCornerRadius(4);
    buttons->addWidget(settings_);
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    // OK reports the same value as staying muted (1), and Settings the same as unmuting (2), so a
    // receiver needs the popup type as well as the result.
    connect(ok_, &QPushButton::clicked, this, [this] { report(CallHintPopupResultDeclined); });
    connect(settings_, &QPushButton::clicked, this,
            [this] { report(CallHintPopupResultAccepted); });
}

void DeviceHintPopupViewController::setInfoString(const QString& text) {
    message_->setText(text);
    message_->setAccessibleName(text);
}

QColor DeviceHintPopupViewController::hintBackgroundColor() const {
    return darkBackgroundColor();
}

QColor DeviceHintPopupViewController::hintBorderColor() const {
    return kPopupBorder;
}

void DeviceHintPopupViewController::report(unsigned result) {
    if (delegate_) {
        delegate_->callHintInfoPopupContentViewControllerSholdCloseWithResult(*this, result);
    }
}

// Frame.

CallHintInfoPopupViewController::CallHintInfoPopupViewController(QWidget* parent)
    : ColoredView(parent) {
    // The frame's own look, which content controllers may override.
    setBackgroundColor(darkBackgroundColor());
    setCornerRadius(8);
    //% "Call hint"
    setAccessibleName(qtTrId("CallHint_Popup_AccessibleName"));
    frameLayout_ = new QVBoxLayout(this);
    frameLayout_->setSizeConstraint(QLayout::SetMinimumSize);
    stack_ = new QWidget(this);
    stackLayout_ = new QVBoxLayout(stack_);
    stackLayout_->setContentsMargins(0, 0, 0, 0);
    stackLayout_->setSpacing(8);
    info_ = makeLabel(stack_, Qt::white);
    stackLayout_->addWidget(info_);
    frameLayout_->addWidget(stack_);
}

CallHintInfoPopupViewController::~CallHintInfoPopupViewController() = default;

void CallHintInfoPopupViewController::showEvent(QShowEvent* event) {
    loadViewIfNeeded();
    ColoredView::showEvent(event);
}

// Saves the frame's own look, lets the view model install the content, then measures. The order
// matters: content colours overwrite the frame's during didLoadView(), and the insets and width
// depend on the content installed.
void CallHintInfoPopupViewController::loadViewIfNeeded() {
    if (loaded_) {
        return;
    }
    // Set before any work, since didLoadView() can call contentViewController(), which enters this
    // method again; set at the end, it would let the two recurse without end.
    loaded_ = true;
    // Text given to the frame before loading is lost here, so it has to come from the handler or
    // later.
    info_->hide();
    info_->clear();
    defaultBackground_ = backgroundColor();
    defaultBorder_ = borderColor();
    defaultBorderWidth_ = borderWidth();
    defaultInfoText_ = info_->palette().color(QPalette::WindowText);
    if (model_) {
        model_->didLoadView();
    }
    // An information popup has width 264 and side insets of 32, so its preferred width is 264 + 32
    // + 32 = 328. Both content controllers answer 0, which is below 1 and leaves the stack's width
    // to the layout.
    const double width = fixedContentWidth();
    if (width < 1) {
        stack_->setMinimumWidth(0);
        stack_->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        stack_->setFixedWidth(qRound(width));
    }
    const QMarginsF insets = contentInsets();
    frameLayout_->setContentsMargins(qRound(insets.left()), qRound(insets.top()),
                                     qRound(insets.right()), qRound(insets.bottom()));
    frameLayout_->activate();
    setPreferredContentSize(this, QSizeF(frameLayout_->minimumSize()));
}

CallHintInfoPopupContentViewController* CallHintInfoPopupViewController::contentViewController() {
    loadViewIfNeeded();
    // content_ is a plain pointer, used only while contentWidget_ is set, which clears itself when
    // the widget is deleted. The property getters below keep the same rule.
    if (content_ && contentWidget_) {
        return content_;
    }
    return this;
}

void CallHintInfoPopupViewController::setContentViewController(
    CallHintInfoPopupContentViewController* controller) {
    // The frame stands for having no content; installing it would make it a child of its own
    // stack.
    if (controller == this) {
        controller = nullptr;
    }
    // With a live widget, the same controller changes nothing; without one, only null does. A
    // stale content_ is not compared, since a new controller could sit at the same address.
    if (contentWidget_ ? controller == content_ : controller == nullptr) {
        return;
    }
    if (content_ && contentWidget_) {
        ORVO_APP_LOG(7, QStringLiteral("Uninstall current controller %1").arg(describe(content_)));
        stackLayout_->removeWidget(contentWidget_);
        contentWidget_->hide();
        delete contentWidget_.data();
    }
    content_ = controller;
    contentWidget_ = controller ? controller->contentView() : nullptr;
    if (!controller) {
        applyColors(defaultBackground_, defaultBorder_, defaultInfoText_, defaultBorderWidth_);
        return;
    }
    ORVO_APP_LOG(7, QStringLiteral("Install controller %1").arg(describe(controller)));
    contentWidget_->setParent(stack_);
    stackLayout_->addWidget(contentWidget_);
    // setParent() leaves a widget hidden, so it has to be shown again.
    contentWidget_->show();
    const QColor background = controller->hintBackgroundColor();
    const QColor border = controller->hintBorderColor();
    const QColor text = controller->infoTextColor();
    // An invalid colour means the content has no preference, and the frame's saved colour is used.
    // The border width has no such fallback and is taken as given.
    applyColors(background.isValid() ? background : hintBackgroundColor(),
                border.isValid() ? border : hintBorderColor(),
                text.isValid() ? text : defaultInfoText_, controller->hintBorderWidth());
}

void CallHintInfoPopupViewController::applyColors(const QColor& background, const QColor& border,
                                                  const QColor& text, double width) {
    setBackgroundColor(background);
    setBorderColor(border);
    setBorderWidth(width);
    QPalette look = info_->palette();
    look.setColor(QPalette::WindowText, text);
    info_->setPalette(look);
}

void CallHintInfoPopupViewController::setInfoString(const QString& text) {
    info_->setText(text);
    info_->setAccessibleName(text);
    info_->setVisible(!text.isEmpty());
}

// Answers for the content: 30 s for a detected device, 0 for an unmute request, and the base
// class's 5 s without content. The qualified call keeps this override from calling itself.
double CallHintInfoPopupViewController::autoHideTimeInterval() const {
    return content_ && contentWidget_ ? content_->autoHideTimeInterval()
                                      : CallHintPopupViewController::autoHideTimeInterval();
}

unsigned CallHintInfoPopupViewController::hintPriority() const {
    return content_ && contentWidget_ ? content_->hintPriority()
                                      : CallHintPopupViewController::hintPriority();
}

QMarginsF CallHintInfoPopupViewController::contentInsets() const {
    return content_ && contentWidget_ ? content_->contentInsets()
                                      : CallHintPopupViewController::contentInsets();
}

double CallHintInfoPopupViewController::fixedContentWidth() const {
    return content_ && contentWidget_ ? content_->fixedContentWidth()
                                      : CallHintPopupViewController::fixedContentWidth();
}

void CallHintInfoPopupViewController::closePopup() {
    if (model_) {
        model_->shouldCloseView();
    }
}

// Coordinator.

CallHintInfoPopupCoordinator::CallHintInfoPopupCoordinator(unsigned popupType) : type_(popupType) {}

CallHintInfoPopupCoordinator::~CallHintInfoPopupCoordinator() {
    if (root_) {
        CallHintInfoPopupViewModel* model = root_->viewModel();
        if (model) {
            // Cut off first, so that a frame outliving this object cannot call back into it. root_
            // is already null here if the frame was deleted elsewhere.
            model->setCoordinatorDelegate(nullptr);
        }
        // If the receiver of a click on Unmute drops the coordinator, the button and view model
        // are still on the call stack. Deleting them now would return into freed objects, so the
        // frame is hidden and left to the event loop.
        if (model && model->isReportingClose()) {
            root_->hide();
            root_->deleteLater();
        } else {
            delete root_.data();
        }
    }
}

CallHintInfoPopupViewController*
CallHintInfoPopupCoordinator::createRootViewControllerWithSetupHandler(SetupHandler handler) {
    ORVO_DCHECK_GUI_THREAD();
    if (root_) {
        return root_;
    }
    // Stored before the content is requested below, because that request is what runs the handler.
    handler_ = std::move(handler);
    auto* frame = new CallHintInfoPopupViewController;
    auto model = std::make_unique<CallHintInfoPopupViewModel>();
    model->setViewDelegate(frame);
    model->setCoordinatorDelegate(this);
    model->setPopupType(type_);
    frame->setViewModel(std::move(model));
    root_ = frame;
    content_ = frame->contentViewController();
    return frame;
}

void CallHintInfoPopupCoordinator::setupContentViewController(
    CallHintInfoPopupContentViewController* controller) {
    if (!handler_) {
        return;
    }
    // Moved out and cleared before the call, so a repeated request finds no handler. The explicit
    // null is needed because a moved-from std::function may still hold a target.
    const SetupHandler handler = std::move(handler_);
    handler_ = nullptr;
    handler(controller);
}

void CallHintInfoPopupCoordinator::shouldClosePopupWithResult(unsigned result) {
    if (closed_) {
        return;
    }
    // Set before the delegate is told, so a close requested from within its callback is ignored.
    // An expired delegate also uses up the one report.
    closed_ = true;
    // The lock keeps the delegate alive during the call. The delegate may destroy this
    // coordinator, so no member is touched afterwards.
    if (const auto delegate = delegate_.lock()) {
        delegate->callHintInfoPopupCoordinatorShouldCloseWithResult(*this, result);
    }
}

CallHintInfoPopupCoordinator::SetupHandler CallHintInfoPopupCoordinator::hostMuteSetupHandler(
    bool muted) {
    return [muted](CallHintInfoPopupContentViewController* controller) {
        if (!controller) {
            return;
        }
        if (muted) {
            //% "The host muted your microphone."
            controller->setInfoString(qtTrId("Audio_Input_Muted_by_Host_Popover_Message"));
        } else {
            //% "The host unmuted your microphone."
            controller->setInfoString(qtTrId("Audio_Input_Unmuted_by_Host_Popover_Message"));
        }
    };
}

CallHintInfoPopupCoordinator::SetupHandler CallHintInfoPopupCoordinator::deviceDetectedSetupHandler(
    const QString& deviceName) {
    // The name is copied because the handler runs later. For a device called USB Mic the source
    // text becomes "New device detected: USB Mic"; arg() is applied once, so a %1 inside the name
    // stays as it is.
    return [deviceName](CallHintInfoPopupContentViewController* controller) {
        if (controller) {
            //% "New device detected: %1"
            controller->setInfoString(
                qtTrId("Device_Detected_Popover_Message_Format").arg(deviceName));
        }
    };
}

}  // namespace orvo
