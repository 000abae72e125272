#include "EngineFacade/ZVMEOutgoingPresentationImpl.h"

#include <utility>

#include "zor/medialib/X11ScreenCaptureFilter.h"

using endpoint::DesktopPresentationManager;

const facade::FacadeIdentity ZVMEOutgoingPresentationImpl::kIdentity = {
    "ZVMEOutgoingPresentationImpl", "endpoint::DesktopPresentationManager",
    "endpoint::DesktopPresentationManager", "ZVMEOutgoingPresentation",
    "BD95921B-6A1C-4CDC-9550-3CE6617B6886"};

std::shared_ptr<ZVMEOutgoingPresentationImpl>
ZVMEOutgoingPresentationImpl::CreateFromOutgoingPresentation(
    std::shared_ptr<DesktopPresentationManager> manager,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEOutgoingPresentationImpl>(std::move(manager), std::move(context));
}

ZVMEOutgoingPresentationImpl::ZVMEOutgoingPresentationImpl(
    std::shared_ptr<DesktopPresentationManager> manager,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(manager), std::move(context), kIdentity) {}

template <class F>
ZVMEErrorPtr ZVMEOutgoingPresentationImpl::OnMonitor(const char* name, std::int64_t monitor,
                                                     F&& op) const {
    if (!Impl() || RootGone()) {
        return Act(name, op);  // the gone answer, nothing checked
    }
    return Validate(
        name,
        [monitor](facade::ValidationErrorsBase& errors) {
            if (!zor::screencapturelib::IsValidMonitorNumber(static_cast<long>(monitor))) {
                errors.AddInvalidArg(1, "nMonitor", KDVE_InvalidArgumentType);
            }
        },
        [&] { return Act(name, op); });
}

ZVMEErrorPtr ZVMEOutgoingPresentationImpl::startMonitorPresentation(std::int64_t monitor) {
    return OnMonitor("-[ZVMEOutgoingPresentationImpl startMonitorPresentation:]", monitor,
                     [monitor](DesktopPresentationManager& manager) {
                         return manager.StartMonitorPresentation(static_cast<long>(monitor));
                     });
}

ZVMEErrorPtr ZVMEOutgoingPresentationImpl::continueMonitorPresentation(std::int64_t monitor) {
    return OnMonitor("-[ZVMEOutgoingPresentationImpl continueMonitorPresentation:]", monitor,
                     [monitor](DesktopPresentationManager& manager) {
                         return manager.ContinueMonitorPresentation(static_cast<long>(monitor));
                     });
}

ZVMEErrorPtr ZVMEOutgoingPresentationImpl::startWindowPresentation(std::int64_t window) {
    return Act("-[ZVMEOutgoingPresentationImpl startWindowPresentation:]",
               [window](DesktopPresentationManager& manager) {
                   return manager.StartWindowPresentation(static_cast<long>(window));
               });
}

ZVMEErrorPtr ZVMEOutgoingPresentationImpl::continueWindowPresentation(std::int64_t window) {
    return Act("-[ZVMEOutgoingPresentationImpl continueWindowPresentation:]",
               [window](DesktopPresentationManager& manager) {
                   return manager.ContinueWindowPresentation(static_cast<long>(window));
               });
}

ZVMEErrorPtr ZVMEOutgoingPresentationImpl::startAreaPresentation(std::int64_t monitor,
                                                                 std::int64_t nLeftTopX,
                                                                 std::int64_t nLeftTopY,
                                                                 std::int64_t nAreaWidth,
                                                                 std::int64_t nAreaHeight) {
    return Act(
        "-[ZVMEOutgoingPresentationImpl "
        "startAreaPresentation:nLeftTopX:nLeftTopY:nAreaWidth:nAreaHeight:]",
        [=](DesktopPresentationManager& manager) {
            return manager.StartAreaPresentation(long(monitor), long(nLeftTopX), long(nLeftTopY),
                                                 long(nAreaWidth), long(nAreaHeight));
        });
}

ZVMEErrorPtr ZVMEOutgoingPresentationImpl::continueAreaPresentation(std::int64_t monitor,
                                                                    std::int64_t nLeftTopX,
                                                                    std::int64_t nLeftTopY,
                                                                    std::int64_t nAreaWidth,
                                                                    std::int64_t nAreaHeight) {
    return Act(
        "-[ZVMEOutgoingPresentationImpl "
        "continueAreaPresentation:nLeftTopX:nLeftTopY:nAreaWidth:nAreaHeight:]",
        [=](DesktopPresentationManager& manager) {
            return manager.ContinueAreaPresentation(long(monitor), long(nLeftTopX), long(nLeftTopY),
                                                    long(nAreaWidth), long(nAreaHeight));
        });
}

ZVMEErrorPtr ZVMEOutgoingPresentationImpl::stopPresentation() {
    return Act("-[ZVMEOutgoingPresentationImpl stopPresentation]",
               [](DesktopPresentationManager& manager) { return manager.StopPresentation(); });
}

bool ZVMEOutgoingPresentationImpl::canBeShared(std::int64_t window, ZVMEErrorPtr* error) const {
    return Query<bool>("-[ZVMEOutgoingPresentationImpl canBeShared:error:]", error,
                       [window](DesktopPresentationManager& manager) {
                           return manager.CanBeShared(static_cast<unsigned long>(window));
                       });
}

ZVMEErrorPtr ZVMEOutgoingPresentationImpl::addMaskedWindow(std::int64_t window) {
    return Act("-[ZVMEOutgoingPresentationImpl addMaskedWindow:]",
               [window](DesktopPresentationManager& manager) {
                   return manager.AddMaskedWindow(static_cast<unsigned long>(window));
               });
}

ZVMEErrorPtr ZVMEOutgoingPresentationImpl::removeMaskedWindow(std::int64_t window) {
    return Act("-[ZVMEOutgoingPresentationImpl removeMaskedWindow:]",
               [window](DesktopPresentationManager& manager) {
                   return manager.RemoveMaskedWindow(static_cast<unsigned long>(window));
               });
}

bool ZVMEOutgoingPresentationImpl::isWindowMasked(std::int64_t window, ZVMEErrorPtr* error) const {
    return Query<bool>("-[ZVMEOutgoingPresentationImpl isWindowMasked:error:]", error,
                       [window](DesktopPresentationManager& manager) {
                           return manager.IsWindowMasked(static_cast<unsigned long>(window));
                       });
}

std::int32_t ZVMEOutgoingPresentationImpl::reasonCode() const {
    return GetValue<std::int32_t>("-[ZVMEOutgoingPresentationImpl reasonCode]",
                                  [](DesktopPresentationManager& manager) {
                                      return std::int32_t(manager.GetOutgoingPresentationReason());
                                  });
}

std::int32_t ZVMEOutgoingPresentationImpl::presentationState() const {
    return GetValue<std::int32_t>("-[ZVMEOutgoingPresentationImpl presentationState]",
                                  [](DesktopPresentationManager& manager) {
                                      return std::int32_t(manager.GetOutgoingPresentationState());
                                  });
}

std::int32_t ZVMEOutgoingPresentationImpl::presentationType() const {
    return GetValue<std::int32_t>("-[ZVMEOutgoingPresentationImpl presentationType]",
                                  [](DesktopPresentationManager& manager) {
                                      return std::int32_t(manager.GetPresentationType());
                                  });
}

std::int64_t ZVMEOutgoingPresentationImpl::monitorNumber() const {
    return GetValue<std::int64_t>(
        "-[ZVMEOutgoingPresentationImpl monitorNumber]",
        [](DesktopPresentationManager& manager) { return std::int64_t(manager.GetMonitor()); });
}

std::int64_t ZVMEOutgoingPresentationImpl::windowHandle() const {
    return GetValue<std::int64_t>("-[ZVMEOutgoingPresentationImpl windowHandle]",
                                  [](DesktopPresentationManager& manager) {
                                      return std::int64_t(manager.GetWindowHandle());
                                  });
}
