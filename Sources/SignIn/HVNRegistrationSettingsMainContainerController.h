// The registration page's container: the mode switch (segment 0
// provisioning, 1 manual), the status title, the current account form, the
// warning line with its activity indicator, the bottom hint and the
// Register/Unregister button. The forms' calls pass through to the page.
// GUI thread only.
#pragma once

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>

#include "SignIn/HVNRegistrationSettingsManualController.h"
#include "SignIn/HVNRegistrationSettingsProvisionController.h"
#include "SignIn/HVNRegistrationStatusInfo.h"

class QLabel;
class QVBoxLayout;

namespace Ui {
class HVNRegistrationSettingsMainContainerController;
}

namespace orvo {

class AppClock;
class HVNFlatButton;
class HVNSegmentedControl;
class ZVCircularIndicator;

class HVNRegistrationSettingsMainContainerControllerDelegate {
public:
    virtual ~HVNRegistrationSettingsMainContainerControllerDelegate() = default;
    virtual void didPressProvisionButton() {}
    virtual void didPressClearAllButton() {}
    virtual void didPressRegisterButtonWithProvisionFlag(bool /*provision*/) {}
    virtual void didChangeTextField(int /*fieldType*/, const QString& /*newText*/) {}
    virtual void didChangeRegistrationController() {}
    virtual void didUpdateRegistrationStatus(const QString& /*text*/, const QColor& /*textColor*/,
                                             const QColor& /*backgroundColor*/) {}
};

class HVNRegistrationSettingsMainContainerController final
    : public QWidget,
      public HVNRegistrationSettingsManualControllerDelegate,
      public HVNRegistrationSettingsProvisionControllerDelegate,
      public HVNRegistrationSettingsErrorReporting {
    Q_OBJECT

public:
    explicit HVNRegistrationSettingsMainContainerController(QWidget* parent = nullptr);
    ~HVNRegistrationSettingsMainContainerController() override;

    // Held weakly: the page, which outlives it.
    void setDelegate(HVNRegistrationSettingsMainContainerControllerDelegate* delegate) {
        delegate_ = delegate;
    }
    HVNRegistrationSettingsMainContainerControllerDelegate* delegate() const { return delegate_; }

    // The activity indicator's animation runs on it.
    void setClock(AppClock* clock);

    void showProvisionUI();
    void showManualUI();
    // Without a provisioning service the provisioning form's hint says so.
    void setProvisioningConfigured(bool configured);
    void segmentControlDidChangeSelectedIndex(long index);
    void registerButtonAction();
    void clearButtonAction();

    // Every status given is drawn (the model sends a new one for each
    // change); none draws the empty status.
    void setStatusInfo(const std::optional<HVNRegistrationStatusInfo>& status);
    const std::optional<HVNRegistrationStatusInfo>& statusInfo() const { return statusInfo_; }
    bool isActivityIndicatorHidden() const { return isActivityIndicatorHidden_; }
    void setActivityIndicatorHidden(bool hidden);
    bool isSegmentControlEnabled() const { return isSegmentControlEnabled_; }
    void setSegmentControlEnabled(bool enabled);
    QString registrationPrompt() const;
    void setRegistrationPrompt(const QString& prompt);
    bool isRegistrationEnabled() const;
    void setRegistrationEnabled(bool enabled);
    bool isProvisionRegistrationUIEnabled() const;
    void setProvisionRegistrationUIEnabled(bool enabled);
    bool isManualRegistrationUIEnabled() const;
    void setManualRegistrationUIEnabled(bool enabled);
    void updateProvisionData(const HVNRegistrationInfo& info);
    void updateManualData(const HVNRegistrationInfo& info, const std::optional<QString>& password);
    void clearAllFields();
    void showError(const std::optional<QString>& message, int fieldType) override;

    // The forms' calls.
    void didChangeTextField(int fieldType, const QString& newText) override;
    void didPressClearAllButton() override;
    void didPressProvisionButton() override;

    // Installs `form` in the fields container; the one shown changes nothing.
    void setCurrentContentController(QWidget* form);
    QWidget* currentContentController() const { return currentContentController_; }
    // Made on first use.
    HVNRegistrationSettingsProvisionController* provisionController();
    HVNRegistrationSettingsManualController* manualController();

    HVNSegmentedControl* accountTypeSegmentedControl() const;
    ZVCircularIndicator* activityIndicator() const;
    HVNFlatButton* registerButton() const;
    QLabel* warningLabel() const;
    QLabel* titleLabel() const;
    QLabel* bottomStatusLabel() const;
    QWidget* fieldsContainer() const;

private:
    class SegmentDelegate;

    void viewDidLoad();
    void updateUI();
    void validateRegistrationStatus();
    void focusForm(QWidget* first);
    void showProvisioningHint();

    std::unique_ptr<Ui::HVNRegistrationSettingsMainContainerController> ui_;
    std::shared_ptr<SegmentDelegate> segmentDelegate_;
    HVNRegistrationSettingsMainContainerControllerDelegate* delegate_ = nullptr;
    std::unique_ptr<HVNRegistrationSettingsProvisionController> provisionController_;
    std::unique_ptr<HVNRegistrationSettingsManualController> manualController_;
    QWidget* currentContentController_ = nullptr;
    HVNRegistrationSettingsErrorReporting* currentReporter_ = nullptr;
    std::optional<HVNRegistrationStatusInfo> statusInfo_;
    bool isActivityIndicatorHidden_ = true;
    bool isSegmentControlEnabled_ = true;
    bool provisioningConfigured_ = true;
};

}  // namespace orvo
