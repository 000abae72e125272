/*
 * Builds the factory that turns a call's parts into a share picker model. The outer function binds
 * the clock and executor; the lambda runs once per picker, checks the parts, fills the model's
 * dependencies and hands back one pointer that keeps both model and window list monitor alive.
 */
#include "ScreenSharing/SharePickerFactory.h"

#include "ScreenSharing/ShareScreenCollectionViewController.h"
#include "ScreenSharing/ShareScreenCoordinator.h"
#include "ScreenSharing/ShareScreenViewModel.h"

namespace orvo {

ShareScreenCoordinatorFactory makeSharePickerFactory(AppClock& clock, GuiExecutor& executor) {
    AppClock* const clockPtr = &clock;
    GuiExecutor* const executorPtr = &executor;
    return makeShareScreenCoordinatorFactory(
        [clockPtr, executorPtr](
            const ShareScreenViewModelParts& parts) -> std::shared_ptr<ShareScreenViewModelType> {
            // The model needs the concrete monitor type. Another implementation, an empty pointer
            // or a lacking sharing controller ends in a null model.
            auto* const monitor = dynamic_cast<WindowListMonitor*>(parts.windowListMonitor.get());
            if (monitor == nullptr || !parts.screenSharingController) {
                return nullptr;
            }
            ShareScreenViewModel::Dependencies d;
            d.screenSharingController = parts.screenSharingController;
            d.windowListMonitor = monitor;
            if (parts.callSessionController) {
                d.callSessionController = shareScreenCallSession(parts.callSessionController);
            }
            d.appSettings = parts.appSettings;
            d.clock = clockPtr;
            d.executor = executorPtr;
            // The model and the monitor it reads, which goes no earlier.
            struct Held {
                std::shared_ptr<IWindowListMonitor> monitor;
                std::shared_ptr<ShareScreenViewModel> model;
            };
            auto held = std::make_shared<Held>();
            held->monitor = parts.windowListMonitor;
            held->model = ShareScreenViewModel::create(std::move(d), parts.windowID, parts.displayID);
            held->model->setCoordinatorDelegate(parts.coordinatorDelegate);
            ShareScreenViewModelType* const model = held->model.get();
            // The returned pointer addresses the model but owns Held. Members are destroyed in
            // reverse order, so the model's reference is dropped before the monitor's.
            return std::shared_ptr<ShareScreenViewModelType>(std::move(held), model);
        });
}

}  // namespace orvo
