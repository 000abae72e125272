/*
 * Presents the incoming side of an engine DesktopPresentationManager: its state, its reason code
 * and the view the video is shown in. The same manager also serves the outgoing presentation, so
 * the methods here must keep to the incoming calls. State is read straight from the manager each
 * time, and the view is passed through as the engine's own type without a wrapper.
 */
#include "EngineFacade/ZVMEIncomingPresentationImpl.h"

#include <utility>

using endpoint::DesktopPresentationManager;

const facade::FacadeIdentity ZVMEIncomingPresentationImpl::kIdentity = {
    "ZVMEIncomingPresentationImpl", "endpoint::DesktopPresentationManager",
    "endpoint::DesktopPresentationManager", "ZVMEIncomingPresentation",
    "DE00D4AD-FCDF-4CA2-964C-EA102312239B"};

std::shared_ptr<ZVMEIncomingPresentationImpl>
ZVMEIncomingPresentationImpl::CreateFromIncomingPresentation(
    std::shared_ptr<DesktopPresentationManager> manager,
    std::shared_ptr<const facade::FacadeContext> context) {
    // The manager is shared and not taken over, so other holders can keep using it next to this
    // facade.
    return facade::MakeFacade<ZVMEIncomingPresentationImpl>(std::move(manager), std::move(context));
}

ZVMEIncomingPresentationImpl::ZVMEIncomingPresentationImpl(
    std::shared_ptr<DesktopPresentationManager> manager,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(manager), std::move(context), kIdentity) {}

std::shared_ptr<zor::medialib::VideoView> ZVMEIncomingPresentationImpl::videoWindowHandle() const {
    // GetObject takes a reading step and a wrapping step. The second returns its argument
    // unchanged because the caller gets the engine's view itself.
    return GetObject(
        "-[ZVMEIncomingPresentationImpl videoWindowHandle]",
        [](DesktopPresentationManager& manager) { return manager.GetVideoWindowHandle(); },
        [](std::shared_ptr<zor::medialib::VideoView> view) { return view; });
}

void ZVMEIncomingPresentationImpl::setVideoWindowHandle(
    std::shared_ptr<zor::medialib::VideoView> view) {
    // The lambda refers to the parameter, so it must run before this method returns. The method
    // returns nothing, which leaves the caller without an error to look at.
    Set("-[ZVMEIncomingPresentationImpl setVideoWindowHandle:]",
        [&view](DesktopPresentationManager& manager) { manager.SetVideoWindowHandle(view); });
}

std::int32_t ZVMEIncomingPresentationImpl::reasonCode() const {
    return GetValue<std::int32_t>("-[ZVMEIncomingPresentationImpl reasonCode]",
                                  [](DesktopPresentationManager& manager) {
                                      // The incoming reason is asked for by name, since the
                                      // manager also deals with an outgoing presentation.
                                      return std::int32_t(manager.GetIncomingPresentationReason());
                                  });
}

std::int32_t ZVMEIncomingPresentationImpl::presentationState() const {
    return GetValue<std::int32_t>("-[ZVMEIncomingPresentationImpl presentationState]",
                                  [](DesktopPresentationManager& manager) {
                                      // Handed out as the enumeration's number. It is a separate
                                      // read from reasonCode(), so the two values may come from
                                      // different moments.
                                      return std::int32_t(manager.GetIncomingPresentationState());
                                  });
}

ZVMEErrorPtr ZVMEIncomingPresentationImpl::stopPresentation() {
    // The engine's stop ends the call's outgoing presentation, which is not
    // this object's: refused without touching it.
    return Act("-[ZVMEIncomingPresentationImpl stopPresentation]",
               [](DesktopPresentationManager&) { return false; });
}
