/*
 * Drives a SIP registration page that is reached only through a view delegate, with the records
 * and the actual register and unregister calls left to the registration controller. Typed text
 * goes into the stored records as it changes, except the manual password, which stays in memory
 * until Register passes its checks. Each Register press first reads the call state: above 1 it
 * unregisters, otherwise it provisions or registers. Results come back through two observer calls,
 * one for registration state and one for provisioning, and both refresh the page. The delegate and
 * both controllers must be set before didLoadView, which attaches the observers and picks the
 * first form.
 */
#include "SignIn/HVNRegistrationSettingsViewModel.h"

#include <utility>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/EngineErrors.h"
#include "Call/CallCenterController.h"
#include "Core/Base/ThreadCheck.h"
#include "Core/Base/ZVException.h"
#include "SignIn/HVNRegistrationStatusInfo.h"
#include "SignIn/ZVProvisioning.h"
#include "UIControls/StringHelpers.h"

namespace orvo {

namespace {

// Logs the name and reason of a ZVException, or what() read as UTF-8 for other exceptions. Only a
// ZVException is also passed to dump(), together with the object that caught it.
void logFailure(const std::exception& failure, const QObject* sender) {
    const ZVException* named = dynamic_cast<const ZVException*>(&failure);
    ORVO_APP_LOG(6, QStringLiteral("ERROR: %1")
                        .arg(named ? named->name() + QStringLiteral(": ") + named->reason()
                                   : QString::fromUtf8(failure.what())));
    if (named) {
        dump(*named, sender);
    }
}

}  // namespace

// The call controller as the model's state source and observer.
struct HVNRegistrationSettingsViewModel::CallCenterLink final : CallCenterObserver,
                                                                HVNRegistrationStateSource {
    // Both ends are weak pointers that turn null when their object is destroyed. A link still held
    // by an observer list therefore does nothing once the model has gone, and reads state 0 with
    // an empty transport once the controller has gone.
    QPointer<CallCenterController> controller;
    QPointer<HVNRegistrationSettingsViewModel> model;

    int sipRegistrationState() const override {
        return controller ? controller->sipRegistrationState() : 0;
    }
    QString sipRegistrationTransport() const override {
        return controller ? controller->sipRegistrationTransport() : QString();
    }
    void callCenterSipRegistrationStateDidChange(CallCenterController&, int state, int reason,
                                                 long response) override {
        if (model) {
            model->callCenterSipRegistrationStateDidChange(state, reason, response);
        }
    }
};

HVNRegistrationSettingsViewModel::HVNRegistrationSettingsViewModel(AppSettings& settings,
                                                                   QObject* parent)
    : QObject(parent), settings_(settings) {}

// Detaches what didLoadView attached. Both controllers are held through QPointer, so one that was
// destroyed first reads as null and is skipped.
HVNRegistrationSettingsViewModel::~HVNRegistrationSettingsViewModel() {
    if (registration_) {
        registration_->removeObserver(this);
    }
    if (callCenterLink_ && callCenterLink_->controller) {
        callCenterLink_->controller->removeObserver(callCenterLink_.get());
    }
}

void HVNRegistrationSettingsViewModel::setCallCenterController(CallCenterController* callCenter) {
    // The old link leaves its controller before it is replaced, since afterwards nothing here
    // could name it for removal.
    if (callCenterLink_ && callCenterLink_->controller) {
        callCenterLink_->controller->removeObserver(callCenterLink_.get());
    }
    callCenterLink_ = std::make_shared<CallCenterLink>();
    callCenterLink_->controller = callCenter;
    callCenterLink_->model = this;
    // State reads go through the link from here on, even with a null controller, which then reads
    // as state 0. Change notifications start only in didLoadView.
    callCenter_ = callCenterLink_.get();
}

void HVNRegistrationSettingsViewModel::setRegistrationController(
    RegistrationController* controller) {
    registration_ = controller;
}

int HVNRegistrationSettingsViewModel::currentState() const {
    return callCenter_ ? callCenter_->sipRegistrationState() : 0;
}

QString HVNRegistrationSettingsViewModel::transport() const {
    return callCenter_ ? callCenter_->sipRegistrationTransport() : QString();
}

void HVNRegistrationSettingsViewModel::setInputEnabled(bool enabled) {
    // The value is remembered even without a view, and didLoadView hands it over later.
    // setRegistrationEnabled also reads it before touching the forms' controls.
    ORVO_DCHECK_GUI_THREAD();
    isInputEnabled_ = enabled;
    if (view_) {
        view_->setInputEnabled(enabled);
    }
}

// Observers are attached first, then the page is shown, then its form is chosen. The input setting
// comes last so that it reaches a page whose form is already in place.
void HVNRegistrationSettingsViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    if (registration_) {
        registration_->addObserver(this);
    }
    if (callCenterLink_ && callCenterLink_->controller) {
        callCenterLink_->controller->addObserver(callCenterLink_);
    }
    if (view_) {
        view_->showRegistrationView();
    }
    revalRegistrationTypeIfNeed();
    if (view_) {
        view_->setInputEnabled(isInputEnabled_);
    }
}

void HVNRegistrationSettingsViewModel::didRefreshView() {
    updateViewRegistrationState();
}

HVNRegistrationInfo HVNRegistrationSettingsViewModel::manualInfo() const {
    return registration_ ? registration_->registrationInfoManager().regManualInfo()
                         : HVNRegistrationInfo{};
}

HVNRegistrationInfo HVNRegistrationSettingsViewModel::provisionInfo() const {
    return registration_ ? registration_->registrationInfoManager().regProvisionInfo()
                         : HVNRegistrationInfo{};
}

std::optional<QString> HVNRegistrationSettingsViewModel::manualPassword() const {
    // An empty typed password still counts as typed, because the test is for a set optional and
    // not for text. A user who empties the field gets the blank-password message at Register and
    // not a silent fall back to the stored password.
    if (manualPassword_) {
        return manualPassword_;
    }
    return registration_ ? registration_->registrationInfoManager().manualPassword() : std::nullopt;
}

void HVNRegistrationSettingsViewModel::didChangeTextField(int fieldType, const QString& newText) {
    ORVO_DCHECK_GUI_THREAD();
    // With no registration controller there is no record to write to, so only the password, which
    // lives in this object, is kept.
    if (!registration_) {
        if (fieldType == HVNRegistrationFieldPassword) {
            manualPassword_ = newText;
        }
        return;
    }
    HVNRegistrationInfoStore& store = registration_->registrationInfoManager();
    // Edited in place: synchronize() spaces the writes while typing.
    HVNRegistrationInfo& manual = store.mutableRegManualInfo();
    switch (fieldType) {
        case HVNRegistrationFieldSignInAddress:
            manual.signinAddress = newText;
            break;
        case HVNRegistrationFieldUserName:
            manual.userName = newText;
            break;
        case HVNRegistrationFieldRegistrar:
            manual.registrar = newText;
            break;
        case HVNRegistrationFieldProxyServer:
            manual.proxyServer = newText;
            break;
        case HVNRegistrationFieldProxyPort:
            manual.proxyPort = newText;
            break;
        case HVNRegistrationFieldPassword:
            // The secret store is written only when Register passes the checks.
            manualPassword_ = newText;
            break;
        // The auth code is the one field here that belongs to the provisioned record and not to
        // the manual one.
        case HVNRegistrationFieldAuthCode:
            store.mutableRegProvisionInfo().authCode = newText;
            break;
        default:
            break;
    }
    store.synchronize();
}

void HVNRegistrationSettingsViewModel::didPressProvisionButton() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("provision pressed"));
    if (registration_) {
        registration_->startProvision();
    }
}

void HVNRegistrationSettingsViewModel::didPressRegisterManualButton() {
    ORVO_APP_LOG(6, QStringLiteral("register (manual) pressed"));
    didPressRegisterButtonWithProvisionFlag(false);
}

void HVNRegistrationSettingsViewModel::didPressRegisterProvisionedButton() {
    ORVO_APP_LOG(6, QStringLiteral("register (provisioned) pressed"));
    didPressRegisterButtonWithProvisionFlag(true);
}

// Takes one of three paths. With the state at 2 or 3 the press means Unregister; otherwise a
// provisioned press with a stored auth code asks for the account first and returns; what remains
// registers at once from the stored record. For example, state 0 with the flag set and a blank
// auth code registers the account provisioned earlier.
void HVNRegistrationSettingsViewModel::didPressRegisterButtonWithProvisionFlag(bool provision) {
    ORVO_DCHECK_GUI_THREAD();
    if (!registration_) {
        return;
    }
    HVNRegistrationInfoStore& store = registration_->registrationInfoManager();
    if (currentState() > 1) {
        // Unregister; the provisioned account is fetched anew only when an
        // auth code is stored to ask with.
        if (provision && !IsBlankString(store.regProvisionInfo().authCode)) {
            // registerWhenProvisioned_ is not set on this path, so this request by itself does not
            // ask for a new registration when its reply arrives.
            registration_->startProvision();
        }
        // A failure to unregister is only logged, and the controls are enabled either way. The
        // button title still follows the live state, so it stays on Unregister until that state
        // drops below 2.
        try {
            registration_->unregisterUser();
        } catch (const std::exception& failure) {
            logFailure(failure, this);
        }
        setRegistrationEnabled(true);
        return;
    }
    if (provision && !IsBlankString(store.regProvisionInfo().authCode)) {
        // A typed auth code is asked with first; the reply's account registers.
        registerWhenProvisioned_ = true;
        // The flag is raised before the request so that a reply delivered during this call would
        // already find it.
        registration_->startProvision();
        return;
    }
    HVNRegistrationInfo record;
    QString password;
    if (provision) {
        registrationType_ = HVNRegistrationTypeProvisioned;
        record = store.regProvisionInfo();
        password = store.provisioningPassword().value_or(QString());
        store.setProvisioningPassword(password);
    } else {
        registrationType_ = HVNRegistrationTypeManual;
        // The password is taken through manualPassword(), so one typed on this page wins over the
        // stored one. None at all becomes an empty string, which the check below rejects.
        password = manualPassword().value_or(QString());
        record = store.regManualInfo();
        bool valid = true;
        const std::pair<QString, int> checks[] = {
            {record.signinAddress, HVNRegistrationFieldSignInAddress},
            {record.userName, HVNRegistrationFieldUserName},
            {password, HVNRegistrationFieldPassword},
            {record.registrar, HVNRegistrationFieldRegistrar},
            {record.proxyServer, HVNRegistrationFieldProxyServer},
            {record.proxyPort, HVNRegistrationFieldProxyPort},
        };
        for (const auto& [value, field] : checks) {
            // validateField stands on the left of && so that it runs for each field even after one
            // has failed. With both the sign-in address and the user name blank, both get their
            // message in one press, and valid stays false.
            valid = validateField(value, field) && valid;
        }
        if (!valid) {
            // With the type at none, a later change to state 3 leaves the stored type alone, since
            // only the manual and provisioned types are written back there.
            registrationType_ = HVNRegistrationTypeNone;
            return;
        }
        // The write reports through a callback, and registration below does not wait for it. The
        // weak pointer covers a callback that runs after the model is gone.
        store.setManualPassword(password, [self = QPointer(this)](HVNSecretStorage where) {
            if (self) {
                self->passwordStored(where);
            }
        });
    }
    // The old type is read before it is overwritten, because the catch block needs it. The new one
    // is stored before the register call, so a change to state 3 arriving during that call finds
    // both types equal and does not switch the form.
    const int previousType = settings_.lastRegistrationType();
    settings_.setLastRegistrationType(registrationType_);
    try {
        registration_->registerUserWithDisplayName(record.displayName, record.userName, password,
                                                   record.registrar, record.signinAddress,
                                                   record.proxyServer, record.proxyPort);
        // Locks the choice between the forms while the attempt runs; setRegistrationEnabled(true)
        // unlocks it when a state change ends or refuses the attempt.
        if (view_) {
            view_->setSegmentControlEnabled(false);
        }
    } catch (const std::exception& failure) {
        logFailure(failure, this);
        // The controller restored the account it replaced: so is its type.
        settings_.setLastRegistrationType(previousType);
        //% "The registration entries are not valid"
        showValidationAlertWithString(qtTrId("The registration entries are not valid"));
    }
}

void HVNRegistrationSettingsViewModel::passwordStored(HVNSecretStorage where) {
    ORVO_DCHECK_GUI_THREAD();
    // A password that reached the keychain needs no message, so the field is left as it is.
    if (where == HVNSecretStorage::Keychain || !view_) {
        return;
    }
    // Registration goes on with the password the page holds; the page says
    // where it is kept.
    QString message;
    if (where == HVNSecretStorage::File) {
        //% "The password could not be stored in the Secret Service; a private file keeps it"
        message = qtTrId("Registration_PasswordInFile_Text");
    } else {
        //% "The password could not be stored; it is kept until Orvo quits"
        message = qtTrId("Registration_PasswordNotStored_Text");
    }
    view_->showError(message, HVNRegistrationFieldPassword);
}

void HVNRegistrationSettingsViewModel::didPressClearAll() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("clear all pressed"));
    if (registration_) {
        HVNRegistrationInfoStore& store = registration_->registrationInfoManager();
        // Works on a copy and puts the whole record back, unlike the in-place edits made while
        // typing. The provisioned record and its auth code are not changed here.
        HVNRegistrationInfo manual = store.regManualInfo();
        manual.clearAll();
        store.setRegManualInfo(manual);
        store.synchronize();
        store.deleteManualPassword();
    }
    // Without this reset manualPassword() would go on returning the typed password after the
    // stored one was deleted. It runs without a registration controller too, since a typed
    // password is kept in that case as well.
    manualPassword_.reset();
    if (view_) {
        view_->clearAllFields();
    }
}

// Rules are applied to the trimmed text. The proxy server and port are optional, so blank passes,
// while the other fields with a rule must be filled. Two spaces give no message for the proxy port
// but do give one for the user name. Field types without a rule, such as the auth code, pass.
std::optional<QString> HVNRegistrationSettingsViewModel::validationMessage(const QString& value,
                                                                           int fieldType) {
    const QString trimmed = value.trimmed();
    const bool blank = trimmed.isEmpty();
    switch (fieldType) {
        case HVNRegistrationFieldSignInAddress:
            if (blank || !isRegisterSignInAddressValid(trimmed)) {
                //% "Please enter a valid sign-in address"
                return qtTrId("DialView_Validation_SignInAddress_Format_Message");
            }
            return std::nullopt;
        case HVNRegistrationFieldUserName:
            if (blank) {
                //% "Please enter your name"
                return qtTrId("DialView_Validation_UserName_Empty_Message");
            }
            return std::nullopt;
        case HVNRegistrationFieldRegistrar:
            if (blank || !isRegisterProxyAddressValid(trimmed)) {
                //% "Please enter a valid registrar"
                return qtTrId("DialView_Validation_Registrar_Format_Message");
            }
            return std::nullopt;
        case HVNRegistrationFieldProxyServer:
            if (!blank && !isRegisterProxyAddressValid(trimmed)) {
                //% "Proxy server is not valid"
                return qtTrId("Proxy server is not valid");
            }
            return std::nullopt;
        case HVNRegistrationFieldProxyPort:
            if (!blank && !isValidPortNumber(trimmed)) {
                //% "Not valid"
                return qtTrId("Not valid");
            }
            return std::nullopt;
        case HVNRegistrationFieldDisplayName:
            if (blank) {
                //% "Display name cannot be empty"
                return qtTrId("Display name cannot be empty");
            }
            return std::nullopt;
        case HVNRegistrationFieldPassword:
            // Blank is tested before the password rule so that an empty entry gets its own message
            // and not the one about length.
            if (blank) {
                //% "Password cannot be empty"
                return qtTrId("Password cannot be empty");
            }
            if (!isValidPassword(trimmed)) {
                //% "Password must be less than 256 symbols"
                return qtTrId("Password must be less than 256 symbols");
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

bool HVNRegistrationSettingsViewModel::validateField(const QString& value, int fieldType) {
    // The result goes to the view even when it is nullopt, which removes a message left by an
    // earlier failed check.
    const std::optional<QString> message = validationMessage(value, fieldType);
    if (view_) {
        view_->showError(message, fieldType);
    }
    return !message;
}

// The flag decides which controls are usable, but the button title comes from the live call state,
// so the two can differ: after an Unregister press at state 3 the controls are enabled while the
// title still says Unregister.
void HVNRegistrationSettingsViewModel::setRegistrationEnabled(bool enabled) {
    isRegistrationEnabled_ = enabled;
    if (!view_) {
        return;
    }
    if (currentState() > 1) {
        //% "Unregister"
        view_->setRegistrationButtonTitle(qtTrId("Registration_UnregisterlButton_Text"));
    } else {
        //% "Register"
        view_->setRegistrationButtonTitle(qtTrId("Registration_RegisterlButton_Text"));
    }
    view_->setSegmentControlEnabled(enabled);
    // While input is disabled as a whole, the forms' controls are left untouched, so a state
    // change cannot switch them back on.
    if (isInputEnabled_) {
        view_->setManualRegistrationControlsEnabled(enabled);
        view_->setProvisionRegistrationControlsEnabled(enabled);
    }
}

void HVNRegistrationSettingsViewModel::updateViewRegistrationState() {
    ORVO_DCHECK_GUI_THREAD();
    const int state = currentState();
    // Having no registration controller is passed on as reason 13. At state 0 that gives the
    // off-after-error status with the unknown-reason text, as 13 has no text of its own; with a
    // controller the reason is 0 and the status is plain not registered.
    const auto status = registrationStatusInfoFromState(state, registration_ ? 0 : 13, transport());
    setRegistrationEnabled(state < 2);
    if (view_) {
        // A state outside 0 to 3 has no status, and the one already on the page then stays.
        if (status) {
            view_->setRegistrationStatusInfo(*status);
        }
        view_->showActivityIndicator(state == 2);
    }
}

// Chooses the form once; later calls return at the flag, so a form the user has since switched to
// is not replaced from here.
void HVNRegistrationSettingsViewModel::revalRegistrationTypeIfNeed() {
    if (isRegistrationTypeProcessed_) {
        return;
    }
    if (view_) {
        // Without a provisioning service only an account provisioned before
        // opens the provisioning form.
        const bool provisioning = !provisioningURL(settings_.provisioningHost()).isEmpty();
        const int last = settings_.lastRegistrationType();
        view_->setProvisioningConfigured(provisioning);
        // The stored type decides where it can: manual opens the manual form, and provisioned
        // opens the provisioning form even with no service configured. With no type stored, a
        // non-empty provisioning URL opens the provisioning form and an empty one the manual form.
        if (last == HVNRegistrationTypeManual ||
            (last != HVNRegistrationTypeProvisioned && !provisioning)) {
            view_->showManualController();
        } else {
            view_->showProvisionController();
        }
    }
    isRegistrationTypeProcessed_ = true;
}

void HVNRegistrationSettingsViewModel::showValidationAlertWithString(
    const std::optional<QString>& message) {
    if (!view_) {
        return;
    }
    //% "Validation Error"
    const QString description = qtTrId("Validation Error");
    //% "Unknown reason"
    const QString reason = message ? *message : qtTrId("Unknown reason");
    view_->showErrorMessage(AppError{QString::fromLatin1(kZVAppErrorDomain),
                                     0,
                                     {{QStringLiteral("NSLocalizedDescription"), description},
                                      {QStringLiteral("NSLocalizedFailureReason"), reason}}});
}

void HVNRegistrationSettingsViewModel::callCenterSipRegistrationStateDidChange(int state,
                                                                               int reasonCode,
                                                                               long) {
    ORVO_DCHECK_GUI_THREAD();
    // Stays empty only on the default path, which returns early. The other cases pass a state from
    // 0 to 3, and each of those yields a status, so the dereference at the end has a value.
    std::optional<HVNRegistrationStatusInfo> status;
    switch (state) {
        case 3: {
            status = registrationStatusInfoFromState(3, reasonCode, transport());
            // If the first form has not been chosen yet, it is chosen now, before the comparison
            // below may switch it.
            revalRegistrationTypeIfNeed();
            const int last = settings_.lastRegistrationType();
            // Shows the form that matches the registered account when it is not the type asked for
            // here. With registrationType_ still -1 and a stored type of provisioned, the
            // provisioning form opens; a stored type of none leaves the form as it is.
            if (view_ && last != registrationType_) {
                if (last == HVNRegistrationTypeProvisioned) {
                    view_->showProvisionController();
                } else if (last == HVNRegistrationTypeManual) {
                    view_->showManualController();
                }
            }
            setRegistrationEnabled(false);
            // A registration this page did not make keeps the stored type.
            if (registrationType_ == HVNRegistrationTypeProvisioned ||
                registrationType_ == HVNRegistrationTypeManual) {
                settings_.setLastRegistrationType(registrationType_);
            }
            break;
        }
        case 2:
            // Reasons 0 and 23 are ordinary progress. Other reasons are shown through state 1 as a
            // failure: state 2 with reason 3 gives the failed status with the authentication text
            // and enables the controls.
            if (reasonCode == 0 || reasonCode == 23) {
                status = registrationStatusInfoFromState(2, reasonCode);
                setRegistrationEnabled(false);
            } else {
                status = registrationStatusInfoFromState(1, reasonCode);
                setRegistrationEnabled(true);
            }
            break;
        case 1:
            status = registrationStatusInfoFromState(1, reasonCode);
            setRegistrationEnabled(true);
            // Forgets the stored type, so the next page chooses its first form by whether
            // provisioning is configured. State 0 below leaves the type stored.
            settings_.setLastRegistrationType(HVNRegistrationTypeNone);
            break;
        case 0:
            // The reported state is compared with the one read now. With reason 11, a live state
            // of 0 gives the off-after-error status and another live state gives failed, both with
            // the network-down text; with reason 0 both give not registered.
            status = registrationStatusInfoFromState(currentState() == 0 ? 0 : 1, reasonCode);
            setRegistrationEnabled(true);
            break;
        default:
            return;
    }
    if (view_) {
        view_->setRegistrationStatusInfo(*status);
        view_->showActivityIndicator(state == 2);
    }
}

void HVNRegistrationSettingsViewModel::registrationControllerDidCompleteProvision(
    RegistrationController*, const std::optional<ZVProvisioningResult>&,
    const std::optional<AppError>& error) {
    // The flag is read and cleared before the early returns, so a request that failed cannot make
    // a later reply register by itself.
    const bool registerNow = std::exchange(registerWhenProvisioned_, false);
    if (!view_) {
        return;
    }
    if (error) {
        view_->showErrorMessage(*error);
        return;
    }
    view_->updateProvisionRegistrationView();
    updateViewRegistrationState();
    // Registering comes after the refresh on purpose: updateViewRegistrationState enables the form
    // switch below state 2, which would undo the lock that a started registration puts on it.
    if (registerNow) {
        didPressRegisterButtonWithProvisionFlag(true);
    }
}

}  // namespace orvo
