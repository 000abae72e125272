// The registration page's form for a provisioned account: the authorization
// code the user types, and the display name and account provisioning
// returned (never editable). GUI thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "SignIn/HVNRegistrationSettingsViewModel.h"

class QLabel;
class QLineEdit;

namespace Ui {
class HVNRegistrationSettingsProvisionController;
}

namespace orvo {

class HVNTextFieldView;
struct HVNRegistrationInfo;

class HVNRegistrationSettingsProvisionControllerDelegate {
public:
    virtual ~HVNRegistrationSettingsProvisionControllerDelegate() = default;
    virtual void didPressProvisionButton() {}
    virtual void didChangeTextField(int /*fieldType*/, const QString& /*newText*/) {}
};

class HVNRegistrationSettingsProvisionController final
    : public QWidget,
      public HVNRegistrationSettingsErrorReporting {
    Q_OBJECT

public:
    explicit HVNRegistrationSettingsProvisionController(QWidget* parent = nullptr);
    ~HVNRegistrationSettingsProvisionController() override;

    // Held weakly: it outlives the form or is cleared first.
    void setDelegate(HVNRegistrationSettingsProvisionControllerDelegate* delegate) {
        delegate_ = delegate;
    }
    HVNRegistrationSettingsProvisionControllerDelegate* delegate() const { return delegate_; }

    QLineEdit* initialFirstResponder() const;
    void updateData(const HVNRegistrationInfo& info);
    bool isControlsEnabled() const { return isControlsEnabled_; }
    // The auth code's field only.
    void setControlsEnabled(bool enabled);
    void showError(const std::optional<QString>& message, int fieldType) override;
    void textFieldDidChange(QLineEdit* field);

    HVNTextFieldView* authCodeTextField() const;
    HVNTextFieldView* displayNameTextField() const;
    HVNTextFieldView* accountTextField() const;
    QLabel* authCodeTitleLabel() const;
    QLabel* displayNameTitleLabel() const;
    QLabel* accountTitleLabel() const;

private:
    void viewDidLoad();

    std::unique_ptr<Ui::HVNRegistrationSettingsProvisionController> ui_;
    HVNRegistrationSettingsProvisionControllerDelegate* delegate_ = nullptr;
    bool isControlsEnabled_ = true;
    // While the form itself sets the fields: no change to report.
    bool updating_ = false;
};

}  // namespace orvo
