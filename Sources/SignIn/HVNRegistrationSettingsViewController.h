// The settings window's SIP registration page: the status strip and the
// container with the mode switch, the account form and Register. It does
// what its model asks and passes the user's actions to it; the model starts
// when the page is first shown (or loadView is called). GUI thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "Settings/HVNSettingsTabController.h"
#include "SignIn/HVNRegistrationSettingsMainContainerController.h"
#include "SignIn/HVNRegistrationSettingsViewModel.h"

class QLabel;
class QScrollArea;

namespace Ui {
class HVNRegistrationSettingsViewController;
}

namespace orvo {

class AppClock;
class ColoredView;

class HVNRegistrationSettingsViewController final
    : public QWidget,
      public HVNRegistrationSettingsMainContainerControllerDelegate,
      public HVNRegistrationSettingsViewModelViewDelegate,
      public HVNSettingsTabController {
    Q_OBJECT

public:
    explicit HVNRegistrationSettingsViewController(QWidget* parent = nullptr);
    ~HVNRegistrationSettingsViewController() override;

    void setViewModel(std::shared_ptr<HVNRegistrationSettingsViewModel> viewModel);
    const std::shared_ptr<HVNRegistrationSettingsViewModel>& viewModel() const {
        return viewModel_;
    }
    // The activity indicator's clock (the program's timers until set).
    void setClock(AppClock* clock);
    // The page's set-up, once; the first show does it too.
    void loadView();
    bool isViewLoaded() const { return loaded_; }
    // What each showing does: the model refreshes the page.
    void viewWillAppear();

    void didShowTab() override;
    void didHideTab() override;

    // The model's view delegate.
    void showRegistrationView() override;
    void showProvisionController() override;
    void showManualController() override;
    void showActivityIndicator(bool show) override;
    void clearAllFields() override;
    void setSegmentControlEnabled(bool enabled) override;
    void showErrorMessage(const AppError& error) override;
    void updateProvisionRegistrationView() override;
    void updateManualRegistrationView() override;
    void setRegistrationStatusInfo(const HVNRegistrationStatusInfo& status) override;
    void setRegistrationButtonTitle(const QString& title) override;
    void setProvisionRegistrationControlsEnabled(bool enabled) override;
    void setManualRegistrationControlsEnabled(bool enabled) override;
    void setInputEnabled(bool enabled) override;
    void setProvisioningConfigured(bool configured) override;
    void showError(const std::optional<QString>& message, int fieldType) override;

    // The container's delegate.
    void didPressProvisionButton() override;
    void didPressRegisterButtonWithProvisionFlag(bool provision) override;
    void didPressClearAllButton() override;
    void didChangeRegistrationController() override;
    void didChangeTextField(int fieldType, const QString& newText) override;
    void didUpdateRegistrationStatus(const QString& text, const QColor& textColor,
                                     const QColor& backgroundColor) override;

    // Installs `controller` in the page; the one shown changes nothing.
    void setCurrentContentController(QWidget* controller);
    QWidget* currentContentController() const { return currentContentController_; }
    // Made on first use.
    HVNRegistrationSettingsMainContainerController* mainContainerController();

    QScrollArea* scrollView() const;
    ColoredView* statusView() const;
    QLabel* registrationStatusTitleLabel() const;
    QLabel* registrationStatusLabel() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showMainController();

    std::unique_ptr<Ui::HVNRegistrationSettingsViewController> ui_;
    std::shared_ptr<HVNRegistrationSettingsViewModel> viewModel_;
    std::unique_ptr<HVNRegistrationSettingsMainContainerController> mainContainerController_;
    QWidget* currentContentController_ = nullptr;
    AppClock* clock_ = nullptr;
    bool loaded_ = false;
};

}  // namespace orvo
