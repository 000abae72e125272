/*
 * Builds one picker on demand and ties its parts together: the factory's model gets the services
 * and a way back, and the view controller gets the model and is then loaded. Answers run from the
 * model through ModelAnswers to this coordinator and on to its delegate, if that still lives. The
 * service setters must run before createRootViewController, which hands their values over once; a
 * later call does not change a picker already made.
 */
#include "ScreenSharing/ShareScreenCoordinator.h"

#include "App/Bridge/AppLog.h"
#include "Call/CallViewModel.h"
#include "Core/Base/ThreadCheck.h"
#include "ScreenSharing/ShareScreenCollectionViewController.h"

namespace orvo {

// What the model holds of the coordinator: weakly, and cut off when the
// coordinator goes.
class ShareScreenCoordinator::ModelAnswers final : public ShareScreenViewModelCoordinatorDelegate {
public:
    explicit ModelAnswers(ShareScreenCoordinator* owner) : owner_(owner) {}
    void detach() { owner_ = nullptr; }

    void didSelectCloseSharingSetup() override {
        if (owner_) {
            owner_->didSelectCloseSharingSetup();
        }
    }
    void didStartSharingScreen(qint64 displayId) override {
        if (owner_) {
            owner_->didStartSharingScreen(displayId);
        }
    }
    void didStartSharingWindow(qint64 windowNumber) override {
        if (owner_) {
            owner_->didStartSharingWindow(windowNumber);
        }
    }

private:
    ShareScreenCoordinator* owner_;
};

ShareScreenCoordinator::ShareScreenCoordinator(ShareScreenViewModelFactory makeViewModel)
    : makeViewModel_(std::move(makeViewModel)), answers_(std::make_shared<ModelAnswers>(this)) {}

ShareScreenCoordinator::~ShareScreenCoordinator() {
    // Anyone still holding the model may outlive the coordinator. With owner_ null, an answer
    // already locked by the model ends in ModelAnswers instead of reaching a destroyed object.
    answers_->detach();
    // The QPointer is null if a parent widget has already deleted the picker, and then this does
    // nothing.
    delete controller_.data();
}

QWidget* ShareScreenCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    // A second call returns the same picker. Once the widget has been deleted elsewhere, the
    // QPointer reads null and a new model and view are made.
    if (controller_) {
        return controller_;
    }
    if (!makeViewModel_) {
        return nullptr;
    }
    ShareScreenViewModelParts parts;
    if (screenSharingController_) {
        parts.windowID = screenSharingController_->windowNumber();
        parts.displayID = screenSharingController_->displayNumber();
    }
    parts.screenSharingController = screenSharingController_;
    parts.windowListMonitor = windowListMonitor_;
    parts.appSettings = appSettings_;
    parts.callSessionController = callSessionController_;
    parts.coordinatorDelegate = answers_;
    std::shared_ptr<ShareScreenViewModelType> model = makeViewModel_(parts);
    if (!model) {
        ORVO_APP_LOG(3, QStringLiteral("no share picker model"));
        return nullptr;
    }
    controller_ = new ShareScreenCollectionViewController();
    controller_->setViewModel(model);
    // Set before the view loads: a model like ShareScreenViewModel skips its title, mode and
    // button updates while this pointer is null.
    model->setViewDelegate(controller_);
    // The view is there: the model fills it.
    controller_->loadViewIfNeeded();
    return controller_;
}

QWidget* ShareScreenCoordinator::rootViewController() const {
    return controller_;
}

void ShareScreenCoordinator::hideDialogs() {
    if (controller_) {
        controller_->hideDialogs();
    }
}

void ShareScreenCoordinator::didSelectCloseSharingSetup() {
    if (const auto delegate = delegate_.lock()) {
        delegate->didSelectCloseSharingSetup();
    }
}

void ShareScreenCoordinator::didStartSharingScreen(qint64 displayId) {
    if (const auto delegate = delegate_.lock()) {
        delegate->didStartSharingScreen(displayId);
    }
}

void ShareScreenCoordinator::didStartSharingWindow(qint64 windowNumber) {
    if (const auto delegate = delegate_.lock()) {
        delegate->didStartSharingWindow(windowNumber);
    }
}

std::function<std::unique_ptr<IShareScreenCoordinator>()> makeShareScreenCoordinatorFactory(
    ShareScreenViewModelFactory makeViewModel) {
    return
        [makeViewModel = std::move(makeViewModel)]() -> std::unique_ptr<IShareScreenCoordinator> {
            // With an empty factory the caller gets no coordinator at all, rather than one that
            // can never make a picker.
            if (!makeViewModel) {
                return nullptr;
            }
            return std::make_unique<ShareScreenCoordinator>(makeViewModel);
        };
}

}  // namespace orvo
