/*
 * Builds a form with one editable field, the authorization code, and two fields that only display
 * what updateData gives them. Edits of the code go through textFieldDidChange to the delegate,
 * always under the authorization code's type. updating_ silences the textChanged path while
 * updateData fills the form, so loaded values are not taken for typing.
 */
#include "SignIn/HVNRegistrationSettingsProvisionController.h"

#include "ui_HVNRegistrationSettingsProvisionController.h"

#include <QScopedValueRollback>

#include "Core/Base/ThreadCheck.h"
#include "SignIn/HVNRegistrationInfo.h"
#include "UIControls/HVNTextFieldView.h"

namespace orvo {

// The widgets exist only after setupUi, so viewDidLoad has to follow it.
HVNRegistrationSettingsProvisionController::HVNRegistrationSettingsProvisionController(
    QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVNRegistrationSettingsProvisionController>()) {
    ui_->setupUi(this);
    viewDidLoad();
}

// Defaulted here, where the Ui class is complete; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
HVNRegistrationSettingsProvisionController::~HVNRegistrationSettingsProvisionController() =
    default;

void HVNRegistrationSettingsProvisionController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    // The editable column is true for the authorization code alone.
    const struct {
        HVNTextFieldView* field;
        QLabel* title;
        QLabel* error;
        bool editable;
        QString text;
    } fields[] = {
        //% "Authorization code"
        {ui_->authCodeTextField, ui_->authCodeTitleLabel, ui_->authCodeErrorLabel, true,
         qtTrId("HalvernRegistration_Provision_AuthCode_Text")},
        //% "Display name"
        {ui_->displayNameTextField, ui_->displayNameTitleLabel, ui_->displayNameErrorLabel, false,
         qtTrId("HalvernRegistration_Provisioned_Name_Text")},
        //% "Account"
        {ui_->accountTextField, ui_->accountTitleLabel, ui_->accountErrorLabel, false,
         qtTrId("HalvernRegistration_Provisioned_Account_Text")},
    };
    for (const auto& f : fields) {
        f.field->setEdgeInsets(QMarginsF(8, 6, 8, 7));
        f.field->updateConstraints();
        f.field->setErrorLabel(f.error);
        // This is the only place that sets the state of the display name and the account.
        // setControlsEnabled leaves them out, so they stay disabled when the form is enabled
        // again.
        f.field->setEnabled(f.editable);
        f.title->setText(f.text);
        f.field->setAccessibleName(f.text);
        f.field->textField()->setAccessibleName(f.text);
    }
    // Only the code's field gets a delegate, a tag and connections, as the user cannot type in the
    // other two.
    HVNTextFieldView* code = ui_->authCodeTextField;
    code->setTextFieldDelegate(this);
    code->setTag(HVNRegistrationFieldAuthCode);
    QLineEdit* edit = code->textField();
    connect(edit, &QLineEdit::textChanged, this, [this, edit] {
        // True while updateData runs, since setText emits textChanged before it returns.
        if (!updating_) {
            textFieldDidChange(edit);
        }
    });
    // Reports again on Return or loss of focus, without looking at updating_, so the delegate can
    // receive the same code twice.
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] { textFieldDidChange(edit); });
}

QLineEdit* HVNRegistrationSettingsProvisionController::initialFirstResponder() const {
    return ui_->authCodeTextField->textField();
}

// The account field shows the sign-in address from the info. The user's unsaved text in the code
// field is replaced as well.
void HVNRegistrationSettingsProvisionController::updateData(const HVNRegistrationInfo& info) {
    ORVO_DCHECK_GUI_THREAD();
    // Restores the earlier value when the function ends, whichever way it ends.
    const QScopedValueRollback<bool> updating(updating_, true);
    ui_->authCodeTextField->setText(info.authCode);
    ui_->displayNameTextField->setText(info.displayName);
    ui_->accountTextField->setText(info.signinAddress);
}

// The flag holds the last request and matches the state of the code's field, not that of the two
// display fields.
void HVNRegistrationSettingsProvisionController::setControlsEnabled(bool enabled) {
    ORVO_DCHECK_GUI_THREAD();
    isControlsEnabled_ = enabled;
    ui_->authCodeTextField->setEnabled(enabled);
}

// Other types are ignored, so a caller may pass an error meant for the manual form's fields
// without harm. No message means an empty text for the error.
void HVNRegistrationSettingsProvisionController::showError(const std::optional<QString>& message,
                                                           int fieldType) {
    if (fieldType == HVNRegistrationFieldAuthCode) {
        ui_->authCodeTextField->setErrorMessage(message.value_or(QString()));
    }
}

// The type is a constant and not the field's tag, because a single field is connected. A null
// field or a missing delegate drops the report.
void HVNRegistrationSettingsProvisionController::textFieldDidChange(QLineEdit* field) {
    if (delegate_ && field) {
        delegate_->didChangeTextField(HVNRegistrationFieldAuthCode, field->text());
    }
}

// The accessors from here on return widgets that belong to the form; callers must not delete them
// or keep them longer than the form.
HVNTextFieldView* HVNRegistrationSettingsProvisionController::authCodeTextField() const {
    return ui_->authCodeTextField;
}
HVNTextFieldView* HVNRegistrationSettingsProvisionController::displayNameTextField() const {
    return ui_->displayNameTextField;
}
HVNTextFieldView* HVNRegistrationSettingsProvisionController::accountTextField() const {
    return ui_->accountTextField;
}
QLabel* HVNRegistrationSettingsProvisionController::authCodeTitleLabel() const {
    return ui_->authCodeTitleLabel;
}
QLabel* HVNRegistrationSettingsProvisionController::displayNameTitleLabel() const {
    return ui_->displayNameTitleLabel;
}
QLabel* HVNRegistrationSettingsProvisionController::accountTitleLabel() const {
    return ui_->accountTitleLabel;
}

}  // namespace orvo
