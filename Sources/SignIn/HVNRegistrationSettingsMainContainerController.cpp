/*
 * Puts one of two account forms into a shared frame and keeps the title, warning line, hint and
 * button around it in step. The segmented control holds the mode: the status drawing and the
 * Register button read its index, not the form shown. Choosing a segment, or calling
 * showProvisionUI() or showManualUI(), leads to setCurrentContentController(), which swaps the
 * form widgets. What the user does in a form comes back here as its delegate and goes on to the
 * page's delegate, if one is set. No form is installed by the constructor, so one of the two show
 * calls has to follow it.
 */
#include "SignIn/HVNRegistrationSettingsMainContainerController.h"

#include "ui_HVNRegistrationSettingsMainContainerController.h"

#include <QLineEdit>
#include <QPointer>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNSegmentedControl.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"
#include "UIControls/ZVCircularIndicator.h"

namespace orvo {

namespace {

// The system's dark grey: a third of white.
QColor darkGrayColor() {
    // The division is in floating point; 1 / 3 in integers would be 0 and give black. Each channel
    // comes to 85 of 255.
    return QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);
}

// QLabel draws plain text in the WindowText role. Setting it without a colour group covers the
// active, inactive and disabled states alike.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

// The segmented control holds its delegate weakly.
class HVNRegistrationSettingsMainContainerController::SegmentDelegate final
    : public HVNSegmentedControlDelegate {
public:
    explicit SegmentDelegate(HVNRegistrationSettingsMainContainerController* owner)
        : owner_(owner) {}
    void hvnSegmentControll(HVNSegmentedControl*, long selectedIndex) override {
        if (owner_) {
            owner_->segmentControlDidChangeSelectedIndex(selectedIndex);
        }
    }

private:
    // Becomes null when the container is destroyed, so a late call from the control does nothing
    // even if it still holds the delegate.
    QPointer<HVNRegistrationSettingsMainContainerController> owner_;
};

HVNRegistrationSettingsMainContainerController::HVNRegistrationSettingsMainContainerController(
    QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::HVNRegistrationSettingsMainContainerController>()),
      segmentDelegate_(std::make_shared<SegmentDelegate>(this)) {
    ui_->setupUi(this);
    viewDidLoad();
}

HVNRegistrationSettingsMainContainerController::~HVNRegistrationSettingsMainContainerController() {
    // The forms go first, while the fields container they sit in lives.
    currentContentController_ = nullptr;
    // A form that is deleted leaves its parent's child list, so the fields container, deleted
    // later by the QWidget destructor, does not delete it a second time.
    manualController_.reset();
    provisionController_.reset();
}

void HVNRegistrationSettingsMainContainerController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    StyleUtils::setupBlueStyleForHVNFlatButton(*ui_->registerButton);
    HVNSegmentedControl* control = ui_->accountTypeSegmentedControl;
    control->setActiveColor(waterBlueColor());
    control->setBorderWidth(1);
    control->setCornerRadius(8);
    //% "Provisioning"
    control->setFirstTitle(qtTrId("RegistrationMode_Halvern_Text"));
    //% "Manual"
    control->setSecondTitle(qtTrId("RegistrationMode_Manual_Text"));
    // Selected before the delegate is set, so this first choice cannot reach
    // segmentControlDidChangeSelectedIndex() and build a form during construction.
    control->setSelectedSegmentIndex(0);
    control->setDelegate(segmentDelegate_);
    // Copied from the titles, so these two lines have to stay below the setFirstTitle() and
    // setSecondTitle() calls.
    control->button1()->setAccessibleName(control->firstTitle());
    control->button2()->setAccessibleName(control->secondTitle());
    ui_->activityIndicator->setHidesWhenStopped(true);
    // Matches the initial true of isActivityIndicatorHidden_; hiding on stop has no effect on an
    // indicator that has not run yet.
    ui_->activityIndicator->hide();
    //% "Activity"
    ui_->activityIndicator->setAccessibleName(qtTrId("Registration_Activity_Text"));
    connect(ui_->registerButton, &QPushButton::clicked, this, [this] { registerButtonAction(); });
    updateUI();
}

void HVNRegistrationSettingsMainContainerController::setClock(AppClock* clock) {
    ui_->activityIndicator->setClock(clock);
}

void HVNRegistrationSettingsMainContainerController::updateUI() {
    ui_->accountTypeSegmentedControl->show();
    validateRegistrationStatus();
}

// The form is made without a parent and belongs to the unique_ptr. It can exist long before it is
// shown, because the setters and updateProvisionData() make it too; its delegate is set in
// showProvisionUI().
HVNRegistrationSettingsProvisionController*
HVNRegistrationSettingsMainContainerController::provisionController() {
    if (!provisionController_) {
        provisionController_ = std::make_unique<HVNRegistrationSettingsProvisionController>();
    }
    return provisionController_.get();
}

HVNRegistrationSettingsManualController*
HVNRegistrationSettingsMainContainerController::manualController() {
    if (!manualController_) {
        manualController_ = std::make_unique<HVNRegistrationSettingsManualController>();
    }
    return manualController_.get();
}

void HVNRegistrationSettingsMainContainerController::setCurrentContentController(QWidget* form) {
    ORVO_DCHECK_GUI_THREAD();
    if (form == currentContentController_) {
        return;
    }
    if (QWidget* old = currentContentController_) {
        ui_->fieldsLayout->removeWidget(old);
        // Takes the old form out of the container without deleting it: its unique_ptr still owns
        // it, so what was typed is there when the user switches back.
        old->setParent(nullptr);
        currentContentController_ = nullptr;
        currentReporter_ = nullptr;
    }
    currentContentController_ = form;
    if (!form) {
        return;
    }
    // Null when the form does not implement error reporting; showError() then drops its message.
    currentReporter_ = dynamic_cast<HVNRegistrationSettingsErrorReporting*>(form);
    form->setParent(ui_->fieldsContainer);
    // The layout keeps the form as wide as the container.
    ui_->fieldsLayout->addWidget(form);
    // Qt hides a widget when its parent changes, so a form that was shown before needs this call
    // again.
    form->show();
}

// While the page is hidden the focus stays where it is, so a form can be prepared in the
// background.
void HVNRegistrationSettingsMainContainerController::focusForm(QWidget* first) {
    if (first && isVisible()) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

void HVNRegistrationSettingsMainContainerController::showProvisionUI() {
    ORVO_APP_LOG(6, QStringLiteral("provisioning form"));
    // Set here as well as by the user's click, since a direct call to this method must also move
    // the mode that registerButtonAction() and validateRegistrationStatus() read.
    ui_->accountTypeSegmentedControl->setSelectedSegmentIndex(0);
    HVNRegistrationSettingsProvisionController* form = provisionController();
    form->setDelegate(this);
    setCurrentContentController(form);
    showProvisioningHint();
    focusForm(form->initialFirstResponder());
}

void HVNRegistrationSettingsMainContainerController::setProvisioningConfigured(bool configured) {
    provisioningConfigured_ = configured;
    // The hint label is shared with the manual form, whose text must not be overwritten. The first
    // test matters before any form exists: both pointers are null then and would compare equal.
    if (currentContentController_ && currentContentController_ == provisionController_.get()) {
        showProvisioningHint();
    }
}

void HVNRegistrationSettingsMainContainerController::showProvisioningHint() {
    if (provisioningConfigured_) {
        //% "The account comes from the provisioning service."
        ui_->bottomStatusLabel->setText(qtTrId("HalvernRegistration_Orvo_Provisioning_Label_Text"));
    } else {
        //% "No provisioning server is set."
        ui_->bottomStatusLabel->setText(qtTrId("Provisioning_Error_NoServer_Text"));
    }
}

void HVNRegistrationSettingsMainContainerController::showManualUI() {
    ORVO_APP_LOG(6, QStringLiteral("manual form"));
    ui_->accountTypeSegmentedControl->setSelectedSegmentIndex(1);
    HVNRegistrationSettingsManualController* form = manualController();
    form->setDelegate(this);
    setCurrentContentController(form);
    //% "Ask your administrator for the account's details."
    ui_->bottomStatusLabel->setText(qtTrId("Registration_BottomStatus_Label_Text"));
    focusForm(form->initialFirstResponder());
}

// Any index other than 0 counts as manual. The delegate is told last, when the new form is already
// installed and can be filled.
void HVNRegistrationSettingsMainContainerController::segmentControlDidChangeSelectedIndex(
    long index) {
    if (index == 0) {
        showProvisionUI();
    } else {
        showManualUI();
    }
    if (delegate_) {
        delegate_->didChangeRegistrationController();
    }
}

void HVNRegistrationSettingsMainContainerController::registerButtonAction() {
    ORVO_APP_LOG(6, QStringLiteral("register button"));
    if (delegate_) {
        delegate_->didPressRegisterButtonWithProvisionFlag(
            ui_->accountTypeSegmentedControl->selectedSegmentIndex() == 0);
    }
}

// Takes the same path as a form's own clear button. No field is emptied here; the page's delegate
// decides, and clearAllFields() does the emptying.
void HVNRegistrationSettingsMainContainerController::clearButtonAction() {
    didPressClearAllButton();
}

void HVNRegistrationSettingsMainContainerController::setStatusInfo(
    const std::optional<HVNRegistrationStatusInfo>& status) {
    statusInfo_ = status;
    validateRegistrationStatus();
}

// Draws the stored status for the selected mode: with segment 0 the title and the delegate's text
// and colours come from the "other" set, with segment 1 from the plain one. The warning line uses
// detailInfo() and textColor() in both modes.
void HVNRegistrationSettingsMainContainerController::validateRegistrationStatus() {
    if (!statusInfo_) {
        if (delegate_) {
            // An empty text stands for no status; the page gets neutral colours with it.
            delegate_->didUpdateRegistrationStatus(QString(), darkGrayColor(), lightDimGrayColor());
        }
        //% "Sign in to your SIP account"
        ui_->titleLabel->setText(qtTrId("Registration_Title_Label_Text"));
        ui_->warningLabel->clear();
        setTextColor(ui_->warningLabel, darkGrayColor());
        return;
    }
    const HVNRegistrationStatusInfo& s = *statusInfo_;
    const bool provisioning = ui_->accountTypeSegmentedControl->selectedSegmentIndex() == 0;
    const QString& text = provisioning ? s.otherLocalizedStatus() : s.localizedStatus();
    const QColor& textColor = provisioning ? s.otherTextColor() : s.textColor();
    const QColor& background = provisioning ? s.otherBackgroundColor() : s.backgroundColor();
    const QString& description =
        provisioning ? s.otherLocalizedDescription() : s.localizedDescription();
    if (delegate_) {
        delegate_->didUpdateRegistrationStatus(text, textColor, background);
    }
    ui_->titleLabel->setText(description);
    ui_->warningLabel->setText(s.detailInfo());
    ui_->warningLabel->setAccessibleName(s.detailInfo());
    setTextColor(ui_->warningLabel, s.textColor());
}

void HVNRegistrationSettingsMainContainerController::setActivityIndicatorHidden(bool hidden) {
    isActivityIndicatorHidden_ = hidden;
    if (hidden) {
        ui_->activityIndicator->stop();
        ui_->activityIndicator->hide();
    } else {
        ui_->activityIndicator->show();
        ui_->activityIndicator->start();
    }
    // The indicator and the warning line take turns: hidden = false runs the indicator and hides
    // the line, true does the reverse. The line's text is still updated while it is hidden.
    ui_->warningLabel->setHidden(!hidden);
}

void HVNRegistrationSettingsMainContainerController::setSegmentControlEnabled(bool enabled) {
    isSegmentControlEnabled_ = enabled;
    ui_->accountTypeSegmentedControl->setEnable(enabled);
}

QString HVNRegistrationSettingsMainContainerController::registrationPrompt() const {
    return ui_->registerButton->text();
}

void HVNRegistrationSettingsMainContainerController::setRegistrationPrompt(const QString& prompt) {
    ui_->registerButton->setText(prompt);
    ui_->registerButton->setAccessibleName(prompt);
}

// Asks the button for its effective state, so the answer is also false while a parent widget is
// disabled, even after setRegistrationEnabled(true).
bool HVNRegistrationSettingsMainContainerController::isRegistrationEnabled() const {
    return ui_->registerButton->isEnabled();
}

void HVNRegistrationSettingsMainContainerController::setRegistrationEnabled(bool enabled) {
    ui_->registerButton->setEnabled(enabled);
}

// Answers true without making the form when there is none yet, as this getter is const.
bool HVNRegistrationSettingsMainContainerController::isProvisionRegistrationUIEnabled() const {
    return provisionController_ ? provisionController_->isControlsEnabled() : true;
}

void HVNRegistrationSettingsMainContainerController::setProvisionRegistrationUIEnabled(
    bool enabled) {
    // Makes the form if needed, so that disabling it before it is first shown is not lost.
    provisionController()->setControlsEnabled(enabled);
}

bool HVNRegistrationSettingsMainContainerController::isManualRegistrationUIEnabled() const {
    return manualController_ ? manualController_->isControlsEnabled() : true;
}

void HVNRegistrationSettingsMainContainerController::setManualRegistrationUIEnabled(bool enabled) {
    manualController()->setControlsEnabled(enabled);
}

void HVNRegistrationSettingsMainContainerController::updateProvisionData(
    const HVNRegistrationInfo& info) {
    provisionController()->updateData(info);
}

void HVNRegistrationSettingsMainContainerController::updateManualData(
    const HVNRegistrationInfo& info, const std::optional<QString>& password) {
    manualController()->updateData(info, password);
}

// Empties the manual form, shown or not; the provisioning form keeps its content.
void HVNRegistrationSettingsMainContainerController::clearAllFields() {
    manualController()->clearAllFields();
}

void HVNRegistrationSettingsMainContainerController::showError(
    const std::optional<QString>& message, int fieldType) {
    // The message goes to the form now shown; with none installed it is dropped, not kept for the
    // next one.
    if (currentReporter_) {
        currentReporter_->showError(message, fieldType);
    }
}

void HVNRegistrationSettingsMainContainerController::didChangeTextField(int fieldType,
                                                                        const QString& newText) {
    if (delegate_) {
        delegate_->didChangeTextField(fieldType, newText);
    }
}

void HVNRegistrationSettingsMainContainerController::didPressClearAllButton() {
    if (delegate_) {
        delegate_->didPressClearAllButton();
    }
}

void HVNRegistrationSettingsMainContainerController::didPressProvisionButton() {
    if (delegate_) {
        delegate_->didPressProvisionButton();
    }
}

// This and the getters below hand out widgets of the container's own tree: callers must not delete
// them or keep them longer than the container.
HVNSegmentedControl* HVNRegistrationSettingsMainContainerController::accountTypeSegmentedControl()
    const {
    return ui_->accountTypeSegmentedControl;
}
ZVCircularIndicator* HVNRegistrationSettingsMainContainerController::activityIndicator() const {
    return ui_->activityIndicator;
}
HVNFlatButton* HVNRegistrationSettingsMainContainerController::registerButton() const {
    return ui_->registerButton;
}
QLabel* HVNRegistrationSettingsMainContainerController::warningLabel() const {
    return ui_->warningLabel;
}
QLabel* HVNRegistrationSettingsMainContainerController::titleLabel() const {
    return ui_->titleLabel;
}
QLabel* HVNRegistrationSettingsMainContainerController::bottomStatusLabel() const {
    return ui_->bottomStatusLabel;
}
QWidget* HVNRegistrationSettingsMainContainerController::fieldsContainer() const {
    return ui_->fieldsContainer;
}

}  // namespace orvo
