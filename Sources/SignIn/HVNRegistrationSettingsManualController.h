// The registration page's form for an account typed by hand: sign-in
// address, user name, password, registrar, proxy server and port, and Clear
// All. Every change of a field reaches the delegate with the field's type
// and whole text. GUI thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "SignIn/HVNRegistrationSettingsViewModel.h"

class QLabel;
class QLineEdit;

namespace Ui {
class HVNRegistrationSettingsManualController;
}

namespace orvo {

class HVNFlatButton;
class HVNTextFieldView;
struct HVNRegistrationInfo;

class HVNRegistrationSettingsManualControllerDelegate {
public:
    virtual ~HVNRegistrationSettingsManualControllerDelegate() = default;
    virtual void didPressClearAllButton() {}
    virtual void didChangeTextField(int /*fieldType*/, const QString& /*newText*/) {}
};

class HVNRegistrationSettingsManualController final : public QWidget,
                                                      public HVNRegistrationSettingsErrorReporting {
    Q_OBJECT

public:
    explicit HVNRegistrationSettingsManualController(QWidget* parent = nullptr);
    ~HVNRegistrationSettingsManualController() override;

    // Held weakly: it outlives the form or is cleared first.
    void setDelegate(HVNRegistrationSettingsManualControllerDelegate* delegate) {
        delegate_ = delegate;
    }
    HVNRegistrationSettingsManualControllerDelegate* delegate() const { return delegate_; }

    QLineEdit* initialFirstResponder() const;
    void updateData(const HVNRegistrationInfo& info, const std::optional<QString>& password);
    bool isControlsEnabled() const { return isControlsEnabled_; }
    void setControlsEnabled(bool enabled);
    void clearAllFields();
    void clearButtonAction();
    void showError(const std::optional<QString>& message, int fieldType) override;
    void textFieldDidChange(QLineEdit* field);

    // The field of a type (1, 2, 3, 4, 5, 7); none for others.
    HVNTextFieldView* fieldOfType(int fieldType) const;
    QLabel* titleLabelOfType(int fieldType) const;
    HVNFlatButton* clearAllButton() const;
    // The six fields in their key-view order.
    const std::vector<HVNTextFieldView*>& allFields() const { return allFields_; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void viewDidLoad();

    std::unique_ptr<Ui::HVNRegistrationSettingsManualController> ui_;
    HVNRegistrationSettingsManualControllerDelegate* delegate_ = nullptr;
    std::vector<HVNTextFieldView*> allFields_;
    bool isControlsEnabled_ = true;
    // While the form itself sets the fields: no change to report.
    bool updating_ = false;
};

}  // namespace orvo
