// The SIP registration page's logic: which account form it shows, the typed
// values kept in the stored records, the manual entries' checks, Register,
// Unregister and provisioning through the registration controller, and the
// page's status, button title and enabled controls on every registration
// state change. No widgets. GUI thread.
#pragma once

#include "SignIn/RegistrationController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace orvo {

class AppSettings;
class CallCenterController;
class HVNRegistrationStatusInfo;

// The form fields' tags.
enum HVNRegistrationFieldType : int {
    HVNRegistrationFieldSignInAddress = 1,
    HVNRegistrationFieldUserName = 2,
    HVNRegistrationFieldRegistrar = 3,
    HVNRegistrationFieldProxyServer = 4,
    HVNRegistrationFieldProxyPort = 5,
    HVNRegistrationFieldDisplayName = 6,
    HVNRegistrationFieldPassword = 7,
    HVNRegistrationFieldAuthCode = 8,
};

class HVNRegistrationSettingsErrorReporting {
public:
    virtual ~HVNRegistrationSettingsErrorReporting() = default;
    // nullopt clears the field's error.
    virtual void showError(const std::optional<QString>& message, int fieldType) = 0;
};

// What the model calls on the page.
class HVNRegistrationSettingsViewModelViewDelegate : public HVNRegistrationSettingsErrorReporting {
public:
    virtual void showProvisionController() = 0;
    virtual void showManualController() = 0;
    virtual void showActivityIndicator(bool show) = 0;
    virtual void showRegistrationView() = 0;
    virtual void showErrorMessage(const AppError& error) = 0;
    virtual void updateProvisionRegistrationView() = 0;
    virtual void setProvisionRegistrationControlsEnabled(bool enabled) = 0;
    virtual void updateManualRegistrationView() = 0;
    virtual void setManualRegistrationControlsEnabled(bool enabled) = 0;
    virtual void setRegistrationStatusInfo(const HVNRegistrationStatusInfo& status) = 0;
    virtual void setRegistrationButtonTitle(const QString& title) = 0;
    virtual void setInputEnabled(bool enabled) = 0;
    virtual void setSegmentControlEnabled(bool enabled) = 0;
    virtual void clearAllFields() = 0;
    // Whether a provisioning service is set; told before the first form shows.
    virtual void setProvisioningConfigured(bool /*configured*/) {}
};

// The call controller's registration state (its sipRegistrationState:
// 0..3); the call screens' controller implements it.
class HVNRegistrationStateSource {
public:
    virtual ~HVNRegistrationStateSource() = default;
    virtual int sipRegistrationState() const = 0;
    // The registration's transport ("TLS", "TCP", "UDP"); "" when unknown.
    virtual QString sipRegistrationTransport() const { return QString(); }
};

class HVNRegistrationSettingsViewModel final : public QObject,
                                               public RegistrationControllerObserver {
    Q_OBJECT

public:
    explicit HVNRegistrationSettingsViewModel(AppSettings& settings, QObject* parent = nullptr);
    ~HVNRegistrationSettingsViewModel() override;

    // Set before didLoadView; each outlives the model or is cleared first.
    void setViewDelegate(HVNRegistrationSettingsViewModelViewDelegate* view) { view_ = view; }
    HVNRegistrationSettingsViewModelViewDelegate* viewDelegate() const { return view_; }
    void setCallCenterController(HVNRegistrationStateSource* callCenter) {
        callCenter_ = callCenter;
    }
    // The application's call controller: its registration state, and from
    // didLoadView on its registration-state changes.
    void setCallCenterController(CallCenterController* callCenter);
    void setRegistrationController(RegistrationController* controller);

    bool isRegistrationEnabled() const { return isRegistrationEnabled_; }
    bool isInputEnabled() const { return isInputEnabled_; }
    // The type last asked for on this page: -1 none yet, 0 the manual
    // entries failed their checks, 1 provisioned, 2 manual.
    int registrationType() const { return registrationType_; }

    void setInputEnabled(bool enabled);
    void didLoadView();
    void didRefreshView();
    // The field's whole text, as typed.
    void didChangeTextField(int fieldType, const QString& newText);
    void didPressProvisionButton();
    void didPressRegisterManualButton();
    void didPressRegisterProvisionedButton();
    void didPressRegisterButtonWithProvisionFlag(bool provision);
    void didPressClearAll();
    // Shows the message at the field (or clears it); true when valid.
    bool validateField(const QString& value, int fieldType);
    // The message of the field's rule, nullopt when valid.
    static std::optional<QString> validationMessage(const QString& value, int fieldType);

    HVNRegistrationInfo manualInfo() const;
    HVNRegistrationInfo provisionInfo() const;
    // The password typed on this page, else the stored one.
    std::optional<QString> manualPassword() const;

    void setRegistrationEnabled(bool enabled);
    void updateViewRegistrationState();
    void revalRegistrationTypeIfNeed();
    void showValidationAlertWithString(const std::optional<QString>& message);

    // The call controller's observer call (state folded to 0..3).
    void callCenterSipRegistrationStateDidChange(int state, int reasonCode, long responseCode);
    void registrationControllerDidCompleteProvision(
        RegistrationController* controller, const std::optional<ZVProvisioningResult>& result,
        const std::optional<AppError>& error) override;

private:
    struct CallCenterLink;

    int currentState() const;
    // The manual password's write ended: a message at its field unless the
    // secret store took it.
    void passwordStored(HVNSecretStorage where);
    QString transport() const;

    AppSettings& settings_;
    HVNRegistrationSettingsViewModelViewDelegate* view_ = nullptr;
    HVNRegistrationStateSource* callCenter_ = nullptr;
    std::shared_ptr<CallCenterLink> callCenterLink_;
    QPointer<RegistrationController> registration_;
    bool isRegistrationEnabled_ = false;
    bool isInputEnabled_ = true;
    bool isRegistrationTypeProcessed_ = false;
    std::optional<QString> manualPassword_;
    int registrationType_ = -1;
    // Register was pressed with an auth code: the account it fetches registers.
    bool registerWhenProvisioned_ = false;
};

}  // namespace orvo
