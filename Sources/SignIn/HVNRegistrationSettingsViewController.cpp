/*
 * Sits between the registration model and the container that holds the account forms, passing
 * calls in both directions. The first show runs loadView, which starts the model, and every show
 * that the program causes asks the model for a refresh. The model's requests arrive as view
 * delegate calls and go on to the container, which is made on first use. The user's actions arrive
 * as container delegate calls and go to the model, or nowhere if none is set. The status strip is
 * the part the page paints itself.
 */
#include "SignIn/HVNRegistrationSettingsViewController.h"

#include "ui_HVNRegistrationSettingsViewController.h"

#include <QScrollArea>
#include <QShowEvent>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"
#include "SignIn/HVNRegistrationInfo.h"
#include "UIControls/ColoredView.h"

namespace orvo {

// The stretch at the end takes up the spare height, so content inserted at index 0 stays at the
// top. The status strip stays hidden until showRegistrationView.
HVNRegistrationSettingsViewController::HVNRegistrationSettingsViewController(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVNRegistrationSettingsViewController>()) {
    ui_->setupUi(this);
    ui_->contentView->addStretch();
    ui_->statusView->hide();
    //% "SIP Registration"
    setAccessibleName(qtTrId("Settings_SipRegTab_Header_Text"));
}

// The model is shared and may outlive the page, so it must not keep a pointer to it. The check
// leaves a delegate that has since been set to another object alone.
HVNRegistrationSettingsViewController::~HVNRegistrationSettingsViewController() {
    if (viewModel_ && viewModel_->viewDelegate() == this) {
        viewModel_->setViewDelegate(nullptr);
    }
    // The container is owned by the unique_ptr and is also a Qt child of the scroll content once
    // installed. Deleting it here takes it out of its parent's child list, so Qt does not delete
    // it a second time with the page's children.
    currentContentController_ = nullptr;
    mainContainerController_.reset();
}

// Only stores the model; it neither starts it nor registers the page as its view delegate.
// loadView sends didLoadView just once, so the model has to be set before the first show to
// receive it.
void HVNRegistrationSettingsViewController::setViewModel(
    std::shared_ptr<HVNRegistrationSettingsViewModel> viewModel) {
    viewModel_ = std::move(viewModel);
}

// Works before and after the container exists: the pointer is kept for mainContainerController to
// hand over, and an existing container gets it at once. The page does not own the clock.
void HVNRegistrationSettingsViewController::setClock(AppClock* clock) {
    clock_ = clock;
    if (mainContainerController_) {
        mainContainerController_->setClock(clock);
    }
}

void HVNRegistrationSettingsViewController::loadView() {
    ORVO_DCHECK_GUI_THREAD();
    if (loaded_) {
        return;
    }
    // Set before the model is called, so that a call back into loadView from didLoadView returns
    // at once.
    loaded_ = true;
    // Overlay scrollers: the page keeps the panel's whole width.
    ui_->scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    //% "Registration status:"
    const QString caption = qtTrId("Registration_Status_Label_Text");
    ui_->registrationStatusTitleLabel->setText(caption);
    // The label's accessible name is the status text itself, set in didUpdateRegistrationStatus,
    // so the caption goes into the description.
    ui_->registrationStatusLabel->setAccessibleDescription(caption);
    if (viewModel_) {
        viewModel_->didLoadView();
    }
}

void HVNRegistrationSettingsViewController::viewWillAppear() {
    if (viewModel_) {
        viewModel_->didRefreshView();
    }
}

// Spontaneous events come from the window system, for example when a minimised window is restored,
// and cause no refresh. For the others the order matters: the model gets didLoadView before its
// first didRefreshView.
void HVNRegistrationSettingsViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return;
    }
    loadView();
    viewWillAppear();
}

void HVNRegistrationSettingsViewController::didShowTab() {
    ORVO_APP_LOG(6, QStringLiteral("shown"));
}

void HVNRegistrationSettingsViewController::didHideTab() {
    ORVO_APP_LOG(6, QStringLiteral("hidden"));
}

// The container starts without a parent and without a delegate. showMainController supplies both,
// but requests such as showManualController may reach it earlier and act on a container not yet on
// the page.
HVNRegistrationSettingsMainContainerController*
HVNRegistrationSettingsViewController::mainContainerController() {
    if (!mainContainerController_) {
        mainContainerController_ = std::make_unique<HVNRegistrationSettingsMainContainerController>();
        if (clock_) {
            mainContainerController_->setClock(clock_);
        }
    }
    return mainContainerController_.get();
}

// Swaps the page's content. The old widget is taken out and loses its parent but is not deleted,
// since its owner may install it again. Null leaves the page empty.
void HVNRegistrationSettingsViewController::setCurrentContentController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (controller == currentContentController_) {
        return;
    }
    if (QWidget* old = currentContentController_) {
        ui_->contentView->removeWidget(old);
        old->setParent(nullptr);
        currentContentController_ = nullptr;
    }
    currentContentController_ = controller;
    if (!controller) {
        return;
    }
    controller->setParent(ui_->scrollContent);
    // Before the closing stretch; the layout keeps it as wide as the page.
    ui_->contentView->insertWidget(0, controller);
    // setParent hides a widget, even one that was visible, so it has to be shown again.
    controller->show();
}

// The delegate is set before the container appears, so no action of the user can come before it.
// Repeated calls are harmless, as installing the current content returns early.
void HVNRegistrationSettingsViewController::showMainController() {
    HVNRegistrationSettingsMainContainerController* container = mainContainerController();
    container->setDelegate(this);
    setCurrentContentController(container);
}

// Both forms are filled, whichever mode is selected, so the other one already has its data when
// the user switches. Without a model the page still appears, with the forms left as they are.
void HVNRegistrationSettingsViewController::showRegistrationView() {
    ORVO_APP_LOG(6, QStringLiteral("registration view"));
    ui_->statusView->show();
    showMainController();
    updateManualRegistrationView();
    updateProvisionRegistrationView();
}

void HVNRegistrationSettingsViewController::showProvisionController() {
    mainContainerController()->showProvisionUI();
}

void HVNRegistrationSettingsViewController::showManualController() {
    mainContainerController()->showManualUI();
}

// The container's setter takes the opposite sense, hidden instead of shown, hence the negation.
void HVNRegistrationSettingsViewController::showActivityIndicator(bool show) {
    mainContainerController()->setActivityIndicatorHidden(!show);
}

void HVNRegistrationSettingsViewController::clearAllFields() {
    mainContainerController()->clearAllFields();
}

void HVNRegistrationSettingsViewController::setSegmentControlEnabled(bool enabled) {
    mainContainerController()->setSegmentControlEnabled(enabled);
}

// Shows an alert for a failure as a whole; showError is the one that puts a message at a single
// field.
void HVNRegistrationSettingsViewController::showErrorMessage(const AppError& error) {
    ORVO_APP_LOG_ERROR(6, error, QStringLiteral("error alert"));
    AlertMessagesController::showErrorAlert(error, nullptr);
}

void HVNRegistrationSettingsViewController::updateProvisionRegistrationView() {
    if (viewModel_) {
        mainContainerController()->updateProvisionData(viewModel_->provisionInfo());
    }
}

void HVNRegistrationSettingsViewController::updateManualRegistrationView() {
    if (viewModel_) {
        mainContainerController()->updateManualData(viewModel_->manualInfo(),
                                                    viewModel_->manualPassword());
    }
}

// Leaves the strip alone: its text and colours are set in didUpdateRegistrationStatus. Both values
// go to a single arg call, so a "%1" inside the detail text is not substituted.
void HVNRegistrationSettingsViewController::setRegistrationStatusInfo(
    const HVNRegistrationStatusInfo& status) {
    // The detail is a reason text, never a secret.
    ORVO_APP_LOG(6, QStringLiteral("status %1: %2")
                        .arg(QString::number(status.curentRegistrationStatus()), status.detailInfo()));
    mainContainerController()->setStatusInfo(status);
}

void HVNRegistrationSettingsViewController::setRegistrationButtonTitle(const QString& title) {
    mainContainerController()->setRegistrationPrompt(title);
}

void HVNRegistrationSettingsViewController::setProvisionRegistrationControlsEnabled(bool enabled) {
    mainContainerController()->setProvisionRegistrationUIEnabled(enabled);
}

void HVNRegistrationSettingsViewController::setManualRegistrationControlsEnabled(bool enabled) {
    mainContainerController()->setManualRegistrationUIEnabled(enabled);
}

// Switches both forms and the register action together. The mode switch is not included;
// setSegmentControlEnabled handles it.
void HVNRegistrationSettingsViewController::setInputEnabled(bool enabled) {
    ORVO_APP_LOG(6, QStringLiteral("input %1").arg(enabled ? "on" : "off"));
    HVNRegistrationSettingsMainContainerController* container = mainContainerController();
    container->setManualRegistrationUIEnabled(enabled);
    container->setProvisionRegistrationUIEnabled(enabled);
    container->setRegistrationEnabled(enabled);
}

void HVNRegistrationSettingsViewController::showError(const std::optional<QString>& message,
                                                      int fieldType) {
    mainContainerController()->showError(message, fieldType);
}

void HVNRegistrationSettingsViewController::didPressProvisionButton() {
    if (viewModel_) {
        viewModel_->didPressProvisionButton();
    }
}

// The flag picks which of the model's two registrations starts: true the provisioned one, false
// the manual one.
void HVNRegistrationSettingsViewController::didPressRegisterButtonWithProvisionFlag(
    bool provision) {
    if (!viewModel_) {
        return;
    }
    if (provision) {
        viewModel_->didPressRegisterProvisionedButton();
    } else {
        viewModel_->didPressRegisterManualButton();
    }
}

// Clears nothing here. The model decides, and the fields are emptied when it calls clearAllFields.
void HVNRegistrationSettingsViewController::didPressClearAllButton() {
    if (viewModel_) {
        viewModel_->didPressClearAll();
    }
}

// A change of mode asks for the same refresh as showing the page.
void HVNRegistrationSettingsViewController::didChangeRegistrationController() {
    if (viewModel_) {
        viewModel_->didRefreshView();
    }
}

void HVNRegistrationSettingsViewController::didChangeTextField(int fieldType,
                                                               const QString& newText) {
    // The field's type only: the password's text never reaches the log.
    ORVO_APP_LOG(6, QStringLiteral("field %1 changed").arg(fieldType));
    if (viewModel_) {
        viewModel_->didChangeTextField(fieldType, newText);
    }
}

void HVNRegistrationSettingsViewController::didUpdateRegistrationStatus(
    const QString& text, const QColor& textColor, const QColor& backgroundColor) {
    QLabel* label = ui_->registrationStatusLabel;
    label->setText(text);
    label->setAccessibleName(text);
    // Changing a copy of the label's palette replaces the text colour and keeps its other roles.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, textColor);
    label->setPalette(palette);
    ui_->statusView->setBackgroundColor(backgroundColor);
}

// The accessors below return widgets owned by the page; they are valid only as long as it lives.
QScrollArea* HVNRegistrationSettingsViewController::scrollView() const {
    return ui_->scrollView;
}
ColoredView* HVNRegistrationSettingsViewController::statusView() const {
    return ui_->statusView;
}
QLabel* HVNRegistrationSettingsViewController::registrationStatusTitleLabel() const {
    return ui_->registrationStatusTitleLabel;
}
QLabel* HVNRegistrationSettingsViewController::registrationStatusLabel() const {
    return ui_->registrationStatusLabel;
}

}  // namespace orvo
