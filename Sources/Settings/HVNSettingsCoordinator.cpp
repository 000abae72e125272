/*
 * Builds the settings window's pages from the collaborators set beforehand, and carries tab
 * choices, close requests and the general page's services between the window and the delegate. The
 * setters only store what they are given; createRootViewController then makes the model, the root
 * and the four pages in one pass, so a collaborator set later is not pushed into pages already
 * built. A tab click runs from the root view to its model, back here through
 * didSelectControllerWithType, and on to setControllerType, which has the root show the page.
 */
#include "Settings/HVNSettingsCoordinator.h"

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "Call/CallCenterController.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/ThreadCheck.h"
#include "Settings/HVNDeviceSettingsViewController.h"
#include "Settings/HVNMainSettingsViewController.h"
#include "Settings/HVNSettingsTabController.h"
#include "Settings/HVNSupportSettingsViewController.h"
#include "SignIn/HVNRegistrationSettingsViewController.h"
#include "SignIn/HVNRegistrationSettingsViewModel.h"
#include "SignIn/RegistrationController.h"
#include "SignIn/SignInCallCenter.h"
#include "UIControls/PlatformHelpers.h"

#include <QDesktopServices>
#include <QUrl>

namespace orvo {
namespace {

// A page whose screen is not built yet: it takes its place in the window.
class HVNSettingsEmptyPage final : public QWidget, public HVNSettingsTabController {
public:
    // The accessible name is all this page has, so a screen reader can still tell which tab it
    // stands for.
    explicit HVNSettingsEmptyPage(const QString& name) { setAccessibleName(name); }
};

}  // namespace

HVNSettingsCoordinator::HVNSettingsCoordinator(QObject* parent) : QObject(parent) {}

// SipRegistration has no case of its own and is served by the default branch. The general and
// registration pages fall back to a named empty page when what they need is not set, so that their
// tabs still have something to show.
std::unique_ptr<QWidget> HVNSettingsCoordinator::createPage(PageType type) {
    switch (type) {
        case General: {
            //% "General"
            const QString name = qtTrId("Settings_MainTab_Header_Text");
            if (!settings_ || !localization_) {
                return std::make_unique<HVNSettingsEmptyPage>(name);
            }
            MainSettingsEnvironment environment;
            environment.settings = settings_;
            environment.localizationManager = localization_;
            auto model = std::make_shared<HVNMainSettingsViewModel>(std::move(environment));
            model->setCoordinatorDelegate(this);
            auto page = std::make_unique<HVNMainSettingsViewController>(std::move(model));
            page->setAccessibleName(name);
            return page;
        }
        case Devices: {
            // Without a clock from setClock, one is made on first need and kept in ownClock_,
            // while clock_ is the pointer handed out. Devices comes before Support in the build
            // loop, so the support page finds clock_ set and shares the same one.
            if (!clock_) {
                ownClock_ = std::make_unique<QtAppClock>();
                clock_ = ownClock_.get();
            }
            // The model is kept as a member besides going to its page, because
            // setRegistrationInputEnabled later switches the page's input through it.
            deviceViewModel_ = std::make_shared<HVNDeviceSettingsViewModel>(
                HVNDeviceSettingsViewModel::Environment{nullptr, clock_, nullptr});
            deviceViewModel_->setAppSettings(settings_);
            deviceViewModel_->setCoordinatorDelegate(this);
            return std::make_unique<HVNDeviceSettingsViewController>(deviceViewModel_);
        }
        case Support: {
            if (!clock_) {
                ownClock_ = std::make_unique<QtAppClock>();
                clock_ = ownClock_.get();
            }
            HVNSupportSettingsViewModel::Environment environment{feedbackManager_, settings_, {},
                                                                 {}, nullptr};
            // Evaluated at each call, so the name follows the registration. The weak pointer keeps
            // this function from holding the call center alive; a call center that is gone, a
            // state other than 3, or a missing name all give an empty string.
            environment.accountDisplayName = [weak = std::weak_ptr(callCenter_)] {
                const auto callCenter = weak.lock();
                return callCenter && callCenter->sipRegistrationState() == 3
                           ? callCenter->sipServiceDisplayName().value_or(QString())
                           : QString();
            };
            auto model = std::make_shared<HVNSupportSettingsViewModel>(std::move(environment));
            auto page = std::make_unique<HVNSupportSettingsViewController>(std::move(model), *clock_);
            //% "Support"
            page->setAccessibleName(qtTrId("Settings_SupportTab_Header_Text"));
            return page;
        }
        default: {
            if (!settings_) {
                //% "SIP Registration"
                return std::make_unique<HVNSettingsEmptyPage>(
                    qtTrId("Settings_SipRegTab_Header_Text"));
            }
            auto page = std::make_unique<HVNRegistrationSettingsViewController>();
            registrationViewModel_ = std::make_shared<HVNRegistrationSettingsViewModel>(*settings_);
            page->setViewModel(registrationViewModel_);
            // The loop has built the devices and support pages by now, so clock_ is set here even
            // when setClock was never called.
            page->setClock(clock_);
            registrationViewModel_->setViewDelegate(page.get());
            if (registrationCallCenter_) {
                registrationViewModel_->setCallCenterController(registrationCallCenter_.data());
            }
            registrationViewModel_->setRegistrationController(registration_);
            return page;
        }
    }
}

HVNSettingsCoordinator::~HVNSettingsCoordinator() {
    // The root goes before the members do: its destructor detaches the page shown, which pages_
    // then deletes as its owner. If a parent widget has already deleted the root, the QPointer is
    // null and this delete does nothing.
    delete root_.data();
}

void HVNSettingsCoordinator::setRegistrationController(RegistrationController* controller) {
    registration_ = controller;
}

void HVNSettingsCoordinator::setRegistrationCallCenter(CallCenterController* callCenter) {
    registrationCallCenter_ = callCenter;
}

RegistrationController* HVNSettingsCoordinator::registrationController() const {
    return registration_;
}

void HVNSettingsCoordinator::setFeedbackManager(ZVFeedbackManager* manager) {
    if (feedbackManager_ == manager) {
        return;
    }
    feedbackManager_ = manager;
}

ZVFeedbackManager* HVNSettingsCoordinator::feedbackManager() const {
    return feedbackManager_;
}

// While the root lives, further calls return it and build nothing. Call this after the setters,
// the page factory's included, since the pages are made here.
HVNSettingsViewController* HVNSettingsCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    if (root_) {
        return root_;
    }
    viewModel_ = std::make_shared<HVNSettingsViewModel>();
    viewModel_->setCoordinatorDelegate(this);
    root_ = new HVNSettingsViewController;
    root_->setViewModel(viewModel_);
    // Types start at 1 and the array at 0: General (1) goes to pages_[0] and SipRegistration (4)
    // to pages_[3]. The order also matters for the clock that createPage makes on demand.
    for (int type = General; type <= SipRegistration; ++type) {
        pages_[type - 1] = pageFactory_ ? pageFactory_(static_cast<PageType>(type))
                                        : createPage(static_cast<PageType>(type));
    }
    // The root only remembers this page; it is shown once the view loads.
    root_->setInitialViewController(pages_[0].get());
    return root_;
}

// The range is tested before the subtraction is used as an index, so types 0 and 5 give null and
// never reach pages_[-1] or pages_[4].
QWidget* HVNSettingsCoordinator::pageOfType(int type) const {
    return type >= General && type <= SipRegistration ? pages_[type - 1].get() : nullptr;
}

// Also the end of a tab click: the third tab has index 2, arrives as type 3, selects index 2 again
// and shows pages_[2]. That selection does not run the strip's action, so the call does not come
// round again.
void HVNSettingsCoordinator::setControllerType(int type) {
    ORVO_DCHECK_GUI_THREAD();
    if (type == None) {
        return;
    }
    controllerType_ = type;
    QWidget* page = pageOfType(type);
    if (page && root_) {
        root_->setSettingsType(type);
        root_->showTabViewController(page);
    }
}

// Models take the flag where they exist. Empty pages and pages from a factory have no model here,
// so the whole widget is switched instead. The pages are made together with the root, which is why
// its absence ends the call.
void HVNSettingsCoordinator::setRegistrationInputEnabled(bool registration, bool deviceSettings) {
    if (!root_) {
        return;
    }
    if (registrationViewModel_) {
        registrationViewModel_->setInputEnabled(registration);
    } else {
        registrationSettingsViewController()->setEnabled(registration);
    }
    if (deviceViewModel_) {
        deviceViewModel_->setInputEnabled(deviceSettings);
    } else {
        deviceSettingsViewController()->setEnabled(deviceSettings);
    }
}

void HVNSettingsCoordinator::didSelectCloseSettings() {
    // The locked pointer keeps the delegate alive until the call returns; once the delegate is
    // gone, the request is dropped.
    if (const auto d = delegate_.lock()) {
        d->didSelectCloseSettings();
    }
}

void HVNSettingsCoordinator::didSelectControllerWithType(int type) {
    setControllerType(type);
}

void HVNSettingsCoordinator::checkNetwork() {
    if (!settings_) {
        return;
    }
    const QUrl page(settings_->speedTestPageURL());
    // Only a web page goes to the browser.
    if (!page.isValid() ||
        (page.scheme() != QLatin1String("https") && page.scheme() != QLatin1String("http"))) {
        ORVO_APP_LOG(3, QStringLiteral("Speed test page is not a web address"));
        return;
    }
    QDesktopServices::openUrl(page);
}

void HVNSettingsCoordinator::showAbout() {
    if (const auto d = delegate_.lock()) {
        d->didSelectAboutScreen();
    }
}

void HVNSettingsCoordinator::showEULA() {
    if (const auto d = delegate_.lock()) {
        d->didSelectEULAScreen();
    }
}

// No choice gives nullopt, which is distinct from an empty path: toLocalFile returns an empty
// string for a URL that is not a local file.
std::optional<QString> HVNSettingsCoordinator::chooseRecordDirectoryPath(
    const QString& currentPath) {
    const std::optional<QUrl> chosen = chooseDirectoryFrom(currentPath, root_);
    if (!chosen) {
        return std::nullopt;
    }
    return chosen->toLocalFile();
}

// Asks the call center from setCallCenterController, not the one kept for the registration page.
// With none set, there is no active call.
bool HVNSettingsCoordinator::hasActiveCall() const {
    return callCenter_ && callCenter_->hasCallSession();
}

}  // namespace orvo
