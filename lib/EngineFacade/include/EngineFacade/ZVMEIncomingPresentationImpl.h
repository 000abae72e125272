/*
 * Lets an application show and stop the presentation that the far end of a call is sending. The
 * application supplies the view to draw in, and follows the presentation through its state and
 * reason code.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEIncomingPresentation.h"
#include "endpoint/DesktopPresentationManager.h"

// The far end's presentation of one call, over the call's desktop
// presentation manager.
class ZVMEIncomingPresentationImpl final
    : public ZVMEIncomingPresentation,
      public facade::FacadeObject<endpoint::DesktopPresentationManager> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEIncomingPresentationImpl> CreateFromIncomingPresentation(
        std::shared_ptr<endpoint::DesktopPresentationManager> manager,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEIncomingPresentationImpl(std::shared_ptr<endpoint::DesktopPresentationManager> manager,
                                 std::shared_ptr<const facade::FacadeContext> context);

    // The view is a shared_ptr returned by value, so a caller that keeps the result also keeps the
    // view alive.
    std::shared_ptr<zor::medialib::VideoView> videoWindowHandle() const override;
    // No error comes back from here, unlike from stopPresentation.
    void setVideoWindowHandle(std::shared_ptr<zor::medialib::VideoView> view) override;
    std::int32_t reasonCode() const override;
    std::int32_t presentationState() const override;
    ZVMEErrorPtr stopPresentation() override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
