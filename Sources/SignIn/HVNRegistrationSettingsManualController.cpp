/*
 * Builds a form of six text fields, each with a title and an error label, from one table that also
 * ties every field to its type number. An edit in a field goes through textFieldDidChange to the
 * delegate, which gets the type and the whole text; the form keeps no copy of the values itself.
 * Data comes back through updateData, clearAllFields and showError. While the first two run,
 * updating_ is true and the textChanged path stays silent, so values set by the program are not
 * reported as typing.
 */
#include "SignIn/HVNRegistrationSettingsManualController.h"

#include "ui_HVNRegistrationSettingsManualController.h"

#include <QScopedValueRollback>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"
#include "SignIn/HVNRegistrationInfo.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNTextFieldView.h"
#include "UIControls/StyleUtils.h"

namespace orvo {

// setupUi creates the child widgets that viewDidLoad then styles and connects, so it has to run
// first.
HVNRegistrationSettingsManualController::HVNRegistrationSettingsManualController(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVNRegistrationSettingsManualController>()) {
    ui_->setupUi(this);
    viewDidLoad();
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
HVNRegistrationSettingsManualController::~HVNRegistrationSettingsManualController() = default;

void HVNRegistrationSettingsManualController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    // The password's field is replaced when it turns secure: first, so the
    // tag, delegate and connections below land on the field that stays.
    ui_->passwordTextField->setSecure(true);
    // This order is also the Tab order: the loop at the end of viewDidLoad links neighbours, and
    // focusNextPrevChild takes the front and back as the ends of the ring.
    allFields_ = {ui_->signInAddressTextField, ui_->userNameTextField, ui_->passwordTextField,
                  ui_->registrarTextField,     ui_->proxyServerTextField, ui_->proxyPortTextField};
    StyleUtils::setupLinkStyle(*ui_->clearAllButton);
    //% "Clear All"
    ui_->clearAllButton->setText(qtTrId("ManualRegistration_ClearAll_Text"));
    // Read back from the button so that the spoken name and the visible text cannot differ.
    ui_->clearAllButton->setAccessibleName(ui_->clearAllButton->text());
    // One row for each field. A new field needs a row here, a place in allFields_ and a case in
    // both fieldOfType and titleLabelOfType.
    const struct {
        HVNTextFieldView* field;
        QLabel* title;
        QLabel* error;
        int type;
        QString text;
    } fields[] = {
        //% "Sign-in address"
        {ui_->signInAddressTextField, ui_->signInAddressTitleLabel, ui_->signInAddressErrorLabel,
         HVNRegistrationFieldSignInAddress, qtTrId("ManualRegistration_SignInAddress_Text")},
        //% "User name"
        {ui_->userNameTextField, ui_->userNameTitleLabel, ui_->userNameErrorLabel,
         HVNRegistrationFieldUserName, qtTrId("ManualRegistration_UserName_Text")},
        //% "Password"
        {ui_->passwordTextField, ui_->passwordTitleLabel, ui_->passwordErrorLabel,
         HVNRegistrationFieldPassword, qtTrId("ManualRegistration_Password_Text")},
        //% "Registrar"
        {ui_->registrarTextField, ui_->registrarTitleLabel, ui_->registrarErrorLabel,
         HVNRegistrationFieldRegistrar, qtTrId("ManualRegistration_Registrar_Text")},
        //% "Proxy server"
        {ui_->proxyServerTextField, ui_->proxyServerTitleLabel, ui_->proxyServerErrorLabel,
         HVNRegistrationFieldProxyServer, qtTrId("ManualRegistration_ProxyAddress_Text")},
        //% "Proxy port"
        {ui_->proxyPortTextField, ui_->proxyPortTitleLabel, ui_->proxyPortErrorLabel,
         HVNRegistrationFieldProxyPort, qtTrId("ManualRegistration_ProxyPort_Text")},
    };
    for (const auto& f : fields) {
        f.field->setTextFieldDelegate(this);
        // textFieldDidChange reports the tag it reads from the line edit, so the type given here
        // is what the delegate receives and what showError accepts for the same field.
        f.field->setTag(f.type);
        f.field->setEdgeInsets(QMarginsF(8, 6, 8, 7));
        f.field->updateConstraints();
        f.field->setErrorLabel(f.error);
        f.title->setText(f.text);
        f.field->setAccessibleName(f.text);
        f.field->textField()->setAccessibleName(f.text);
        QLineEdit* edit = f.field->textField();
        // Typing, and text a screen reader or a paste sets, alike.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] {
            // setText emits textChanged synchronously, so the flag is still true here when
            // updateData or clearAllFields is the cause.
            if (!updating_) {
                textFieldDidChange(edit);
            }
        });
        // Sent on Return or when the field loses focus. It does not look at updating_, and the
        // delegate may get a text it already had from textChanged, so it must accept repeats.
        connect(edit, &QLineEdit::editingFinished, this,
                [this, edit] { textFieldDidChange(edit); });
    }
    connect(ui_->clearAllButton, &QPushButton::clicked, this, [this] { clearButtonAction(); });
    // The key views in order; Tab from the last returns to the first
    // (focusNextPrevChild).
    for (std::size_t i = 0; i + 1 < allFields_.size(); ++i) {
        // Six fields give five links, 0-1 up to 4-5. Writing the bound as i + 1 < size() also
        // avoids the unsigned wrap that size() - 1 would have on an empty list.
        QWidget::setTabOrder(allFields_[i]->textField(), allFields_[i + 1]->textField());
    }
}

// Qt passes Tab and Shift+Tab from the focused child up through its parents, so the form sees them
// before its window does. Only the two ends are handled here: Tab in the proxy port goes to the
// sign-in address, and Shift+Tab in the sign-in address goes to the proxy port. Every other
// position is left to Qt, which follows the order set in viewDidLoad.
bool HVNRegistrationSettingsManualController::focusNextPrevChild(bool next) {
    QWidget* focused = focusWidget();
    QLineEdit* first = allFields_.front()->textField();
    QLineEdit* last = allFields_.back()->textField();
    if (focused == (next ? last : first)) {
        QLineEdit* target = next ? first : last;
        // A disabled widget cannot take the focus. Returning true for it would swallow the key
        // with no move, so that case falls through to Qt's own search.
        if (target->isEnabled()) {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

QLineEdit* HVNRegistrationSettingsManualController::initialFirstResponder() const {
    return ui_->signInAddressTextField->textField();
}

// Replaces all six texts without telling the delegate. A missing password shows as an empty field,
// just like an empty one.
void HVNRegistrationSettingsManualController::updateData(const HVNRegistrationInfo& info,
                                                         const std::optional<QString>& password) {
    ORVO_DCHECK_GUI_THREAD();
    // The rollback puts the earlier value back on every way out, so a nested call does not switch
    // reporting on too early.
    const QScopedValueRollback<bool> updating(updating_, true);
    ui_->signInAddressTextField->setText(info.signinAddress);
    ui_->userNameTextField->setText(info.userName);
    ui_->passwordTextField->setText(password.value_or(QString()));
    ui_->registrarTextField->setText(info.registrar);
    ui_->proxyServerTextField->setText(info.proxyServer);
    ui_->proxyPortTextField->setText(info.proxyPort);
}

// The flag records what was last asked for; isControlsEnabled returns it without looking at the
// widgets.
void HVNRegistrationSettingsManualController::setControlsEnabled(bool enabled) {
    ORVO_DCHECK_GUI_THREAD();
    isControlsEnabled_ = enabled;
    for (HVNTextFieldView* field : allFields_) {
        field->setEnabled(enabled);
    }
    ui_->clearAllButton->setEnabled(enabled);
}

// Empties the fields silently. The delegate hears of no change, so a caller that holds its own
// copy of the values has to reset that copy itself.
void HVNRegistrationSettingsManualController::clearAllFields() {
    const QScopedValueRollback<bool> updating(updating_, true);
    for (HVNTextFieldView* field : allFields_) {
        field->setText(QString());
    }
}

// Only announces the press. The fields keep their text until someone calls clearAllFields or
// updateData.
void HVNRegistrationSettingsManualController::clearButtonAction() {
    ORVO_APP_LOG(6, QStringLiteral("clear all"));
    if (delegate_) {
        delegate_->didPressClearAllButton();
    }
}

// The message goes to the field with that type. A type that this form does not hold, such as the
// authorization code's, is ignored.
void HVNRegistrationSettingsManualController::showError(const std::optional<QString>& message,
                                                        int fieldType) {
    if (HVNTextFieldView* field = fieldOfType(fieldType)) {
        // A null text clears the error.
        field->setErrorMessage(message.value_or(QString()));
    }
}

// qobject_cast gives null both for a null pointer and for a line edit of another class, so the one
// test covers either case. Without a delegate the change is dropped, not kept for later.
void HVNRegistrationSettingsManualController::textFieldDidChange(QLineEdit* field) {
    auto* bordered = qobject_cast<HVNBorderedTextField*>(field);
    if (!bordered || !delegate_) {
        return;
    }
    delegate_->didChangeTextField(bordered->tag(), bordered->text());
}

// The reverse of the tags set in viewDidLoad. Callers must be ready for null, as showError is.
HVNTextFieldView* HVNRegistrationSettingsManualController::fieldOfType(int fieldType) const {
    switch (fieldType) {
        case HVNRegistrationFieldSignInAddress:
            return ui_->signInAddressTextField;
        case HVNRegistrationFieldUserName:
            return ui_->userNameTextField;
        case HVNRegistrationFieldPassword:
            return ui_->passwordTextField;
        case HVNRegistrationFieldRegistrar:
            return ui_->registrarTextField;
        case HVNRegistrationFieldProxyServer:
            return ui_->proxyServerTextField;
        case HVNRegistrationFieldProxyPort:
            return ui_->proxyPortTextField;
        default:
            return nullptr;
    }
}

// Follows the same mapping as fieldOfType, for the labels above the fields, and is null for the
// same types.
QLabel* HVNRegistrationSettingsManualController::titleLabelOfType(int fieldType) const {
    switch (fieldType) {
        case HVNRegistrationFieldSignInAddress:
            return ui_->signInAddressTitleLabel;
        case HVNRegistrationFieldUserName:
            return ui_->userNameTitleLabel;
        case HVNRegistrationFieldPassword:
            return ui_->passwordTitleLabel;
        case HVNRegistrationFieldRegistrar:
            return ui_->registrarTitleLabel;
        case HVNRegistrationFieldProxyServer:
            return ui_->proxyServerTitleLabel;
        case HVNRegistrationFieldProxyPort:
            return ui_->proxyPortTitleLabel;
        default:
            return nullptr;
    }
}

HVNFlatButton* HVNRegistrationSettingsManualController::clearAllButton() const {
    return ui_->clearAllButton;
}

}  // namespace orvo
