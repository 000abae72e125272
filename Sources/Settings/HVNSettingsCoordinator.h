// The settings window: a plain view with its four pages (general, devices,
// support, SIP registration) and the coordinator that makes it and tells its
// delegate. GUI thread only.
#pragma once

#include "App/Bridge/ZVFeedbackManager.h"
#include "SignIn/RegistrationController.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QPushButton;
class QStackedWidget;

namespace orvo {

class AppSettings;
class LocalizationManager;
class SignInCallCenter;

class HVNSettingsViewController final : public QWidget {
    Q_OBJECT

public:
    enum Page { General = 0, Devices = 1, Support = 2, SipRegistration = 3, PageCount = 4 };

    explicit HVNSettingsViewController(QWidget* parent = nullptr);

    int currentPage() const;
    void showPage(int page);
    QWidget* page(int page) const;
    QPushButton* closeButton() const { return close_; }
    QPushButton* aboutButton() const { return about_; }
    QPushButton* eulaButton() const { return eula_; }

    // The support page's feedback manager.
    ZVFeedbackManager* supportFeedbackManager() const { return feedbackManager_; }
    void setSupportFeedbackManager(ZVFeedbackManager* manager) { feedbackManager_ = manager; }

private:
    QStackedWidget* pages_;
    QPushButton* close_;
    QPushButton* about_;
    QPushButton* eula_;
    QPointer<ZVFeedbackManager> feedbackManager_;
};

class HVNSettingsCoordinatorDelegate {
public:
    virtual ~HVNSettingsCoordinatorDelegate() = default;
    virtual void didSelectCloseSettings() {}
    virtual void didSelectAboutScreen() {}
    virtual void didSelectEULAScreen() {}
};

class HVNSettingsCoordinator final : public QObject {
    Q_OBJECT

public:
    explicit HVNSettingsCoordinator(QObject* parent = nullptr);
    ~HVNSettingsCoordinator() override;

    // Held weakly.
    void setDelegate(std::weak_ptr<HVNSettingsCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    void setRegistrationController(RegistrationController* controller);
    void setCallCenterController(std::shared_ptr<SignInCallCenter> callCenter) {
        callCenter_ = std::move(callCenter);
    }
    void setAppSettings(AppSettings* settings) { settings_ = settings; }
    void setLocalizationManager(LocalizationManager* manager) { localization_ = manager; }
    void setFeedbackManager(ZVFeedbackManager* manager);

    // A new settings view, the general page first.
    HVNSettingsViewController* createRootViewController();
    HVNSettingsViewController* rootViewController() const { return root_; }

    void setRegistrationInputEnabled(bool registration, bool deviceSettings);
    // 0 changes nothing; 1 general, 2 devices, 3 support, 4 SIP registration
    // show that page; any other value is only stored.
    void setControllerType(int type);
    int controllerType() const { return controllerType_; }

private:
    std::weak_ptr<HVNSettingsCoordinatorDelegate> delegate_;
    QPointer<RegistrationController> registration_;
    std::shared_ptr<SignInCallCenter> callCenter_;
    AppSettings* settings_ = nullptr;
    LocalizationManager* localization_ = nullptr;
    QPointer<ZVFeedbackManager> feedbackManager_;
    QPointer<HVNSettingsViewController> root_;
    int controllerType_ = 0;
};

}  // namespace orvo
