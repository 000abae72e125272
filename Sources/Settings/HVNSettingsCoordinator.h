// The settings window's coordinator: it makes the root view, its model and
// the four pages (general, devices, support, SIP registration) once, shows
// the page a type names, and serves the general page. It owns the root and
// the pages. GUI thread only.
#pragma once

#include "App/Bridge/ZVFeedbackManager.h"
#include "Settings/HVNDeviceSettingsViewModel.h"
#include "Settings/HVNMainSettingsViewModel.h"
#include "Settings/HVNSettingsViewController.h"
#include "Settings/HVNSettingsViewModel.h"
#include "SignIn/RegistrationController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvo {

class AppClock;
class AppSettings;
class CallCenterController;
class HVNRegistrationSettingsViewModel;
class LocalizationManager;
class SignInCallCenter;

class HVNSettingsCoordinatorDelegate {
public:
    virtual ~HVNSettingsCoordinatorDelegate() = default;
    virtual void didSelectCloseSettings() {}
    virtual void didSelectAboutScreen() {}
    virtual void didSelectEULAScreen() {}
};

class HVNSettingsCoordinator final : public QObject,
                                     public HVNSettingsViewModelCoordinatorDelegate,
                                     public HVNMainSettingsViewModelCoordinatorDelegate,
                                     public HVNDeviceSettingsViewModelCoordinatorDelegate {
    Q_OBJECT

public:
    // Page types: 0 keeps the page shown; the tab index is the type - 1.
    enum PageType { None = 0, General = 1, Devices = 2, Support = 3, SipRegistration = 4 };

    explicit HVNSettingsCoordinator(QObject* parent = nullptr);
    ~HVNSettingsCoordinator() override;

    // Held weakly.
    void setDelegate(std::weak_ptr<HVNSettingsCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    void setRegistrationController(RegistrationController* controller);
    RegistrationController* registrationController() const;
    void setCallCenterController(std::shared_ptr<SignInCallCenter> callCenter) {
        callCenter_ = std::move(callCenter);
    }
    const std::shared_ptr<SignInCallCenter>& callCenterController() const { return callCenter_; }
    // The registration page's model observes its registration state.
    void setRegistrationCallCenter(CallCenterController* callCenter);
    void setAppSettings(AppSettings* settings) { settings_ = settings; }
    // The pages' timers (tests: a manual clock); the program's own when none.
    void setClock(AppClock* clock) { clock_ = clock; }
    AppSettings* appSettings() const { return settings_; }
    void setLocalizationManager(LocalizationManager* manager) { localization_ = manager; }
    LocalizationManager* localizationManager() const { return localization_; }
    // Handed on to the support page.
    void setFeedbackManager(ZVFeedbackManager* manager);
    ZVFeedbackManager* feedbackManager() const;

    // Makes the pages in place of the built-in ones (tests); a page is a
    // QWidget that implements HVNSettingsTabController.
    using PageFactory = std::function<std::unique_ptr<QWidget>(PageType)>;
    void setPageFactory(PageFactory factory) { pageFactory_ = std::move(factory); }

    // The root and the four pages, the general page first; once.
    HVNSettingsViewController* createRootViewController();
    HVNSettingsViewController* rootViewController() const { return root_; }
    QWidget* mainSettingsViewController() const { return pages_[0].get(); }
    QWidget* deviceSettingsViewController() const { return pages_[1].get(); }
    QWidget* supportSettingsViewController() const { return pages_[2].get(); }
    QWidget* registrationSettingsViewController() const { return pages_[3].get(); }
    // The device page's model; none before creation or with other pages.
    const std::shared_ptr<HVNDeviceSettingsViewModel>& deviceSettingsViewModel() const {
        return deviceViewModel_;
    }
    // The registration page's model; none before creation or with other pages.
    const std::shared_ptr<HVNRegistrationSettingsViewModel>& registrationSettingsViewModel() const {
        return registrationViewModel_;
    }
    // The page of `type` (1 to 4); none before creation or for other types.
    QWidget* pageOfType(int type) const;

    // 0 changes nothing; 1 to 4 select and show that page; any other value
    // is only stored.
    void setControllerType(int type);
    int controllerType() const { return controllerType_; }
    void setRegistrationInputEnabled(bool registration, bool deviceSettings);

    // HVNSettingsViewModelCoordinatorDelegate
    void didSelectCloseSettings() override;
    void didSelectControllerWithType(int type) override;

    // The general page's services (HVNMainSettingsViewModelCoordinatorDelegate).
    void checkNetwork() override;
    void showAbout() override;
    void showEULA() override;
    std::optional<QString> chooseRecordDirectoryPath(const QString& currentPath) override;
    bool hasActiveCall() const override;

private:
    std::unique_ptr<QWidget> createPage(PageType type);

    std::weak_ptr<HVNSettingsCoordinatorDelegate> delegate_;
    QPointer<RegistrationController> registration_;
    std::shared_ptr<SignInCallCenter> callCenter_;
    QPointer<CallCenterController> registrationCallCenter_;
    AppSettings* settings_ = nullptr;
    AppClock* clock_ = nullptr;
    std::unique_ptr<AppClock> ownClock_;
    LocalizationManager* localization_ = nullptr;
    QPointer<ZVFeedbackManager> feedbackManager_;
    PageFactory pageFactory_;
    std::shared_ptr<HVNSettingsViewModel> viewModel_;
    std::shared_ptr<HVNDeviceSettingsViewModel> deviceViewModel_;
    std::shared_ptr<HVNRegistrationSettingsViewModel> registrationViewModel_;
    std::unique_ptr<QWidget> pages_[4];
    // The main window may take it down with itself: watched, deleted here.
    QPointer<HVNSettingsViewController> root_;
    int controllerType_ = 0;
};

}  // namespace orvo
