/*
 * Lets the application share a monitor, a window or a rectangle of a monitor in one call, and hide
 * chosen windows from what is shared. Each kind of target has a start and a continue operation,
 * and a single stopPresentation serves them all. The getters then report the state, the reason and
 * the current target.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEOutgoingPresentation.h"
#include "endpoint/DesktopPresentationManager.h"

// What one call shares, over the call's desktop presentation manager.
class ZVMEOutgoingPresentationImpl final
    : public ZVMEOutgoingPresentation,
      public facade::FacadeObject<endpoint::DesktopPresentationManager> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEOutgoingPresentationImpl> CreateFromOutgoingPresentation(
        std::shared_ptr<endpoint::DesktopPresentationManager> manager,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEOutgoingPresentationImpl(std::shared_ptr<endpoint::DesktopPresentationManager> manager,
                                 std::shared_ptr<const facade::FacadeContext> context);

    // The monitor number passes through OnMonitor before the engine is asked, so a refused number
    // never reaches the engine.
    ZVMEErrorPtr startMonitorPresentation(std::int64_t monitor) override;
    // The target is given again in full; nothing in the signature ties it to the one named at the
    // start.
    ZVMEErrorPtr continueMonitorPresentation(std::int64_t monitor) override;
    ZVMEErrorPtr startWindowPresentation(std::int64_t window) override;
    ZVMEErrorPtr continueWindowPresentation(std::int64_t window) override;
    // The last two values are a size, not the opposite corner: left 100, top 50, width 640 and
    // height 480 reach to 740 across and 530 down.
    ZVMEErrorPtr startAreaPresentation(std::int64_t monitor, std::int64_t nLeftTopX,
                                       std::int64_t nLeftTopY, std::int64_t nAreaWidth,
                                       std::int64_t nAreaHeight) override;
    ZVMEErrorPtr continueAreaPresentation(std::int64_t monitor, std::int64_t nLeftTopX,
                                          std::int64_t nLeftTopY, std::int64_t nAreaWidth,
                                          std::int64_t nAreaHeight) override;
    ZVMEErrorPtr stopPresentation() override;
    // False may also come with an error, so read `error` before telling the user that the window
    // can't be shared.
    bool canBeShared(std::int64_t window, ZVMEErrorPtr* error) const override;
    ZVMEErrorPtr addMaskedWindow(std::int64_t window) override;
    ZVMEErrorPtr removeMaskedWindow(std::int64_t window) override;
    bool isWindowMasked(std::int64_t window, ZVMEErrorPtr* error) const override;
    std::int32_t reasonCode() const override;
    std::int32_t presentationState() const override;
    std::int32_t presentationType() const override;
    std::int64_t monitorNumber() const override;
    // A window handle travels as a 64-bit integer here, the same form in which
    // startWindowPresentation takes it.
    std::int64_t windowHandle() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }

private:
    // The monitor operations: the monitor checked first (not without an
    // engine object), then the engine's answer.
    template <class F>
    ZVMEErrorPtr OnMonitor(const char* name, std::int64_t monitor, F&& op) const;
};
