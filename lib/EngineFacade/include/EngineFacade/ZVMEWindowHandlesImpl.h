/*
 * Shows an engine list of views to an application as a collection that can be read, changed and
 * watched. Calls go from the facade to the engine's WindowHandles, while additions and removals
 * come back through a bridge object, one for each application handler. The list methods deal in
 * shared VideoView pointers, but the engine's events name a view by a VideoTarget.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "MediaEngineLib/WindowHandles.h"
#include "ZVME/ZVMEWindowHandles.h"

// The facade of an engine list of views.
class ZVMEWindowHandlesImpl final : public ZVMEWindowHandles,
                                    public facade::FacadeObject<WindowHandles> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEWindowHandlesImpl> CreateFromWindowHandles(
        std::shared_ptr<WindowHandles> handles,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEWindowHandlesImpl(std::shared_ptr<WindowHandles> handles,
                          std::shared_ptr<const facade::FacadeContext> context);

    std::uint64_t count() const override;
    // The list can change between count() and this call, so an index that was in range may no
    // longer be. With a count of 3 the last index is 2.
    std::shared_ptr<zor::medialib::VideoView> objectAtIndex(std::uint64_t index,
                                                            ZVMEErrorPtr* error) const override;
    std::vector<std::shared_ptr<zor::medialib::VideoView>> allObjects() const override;
    ZVMEErrorPtr add(const std::shared_ptr<zor::medialib::VideoView>& view) override;
    ZVMEErrorPtr remove(const std::shared_ptr<zor::medialib::VideoView>& view) override;
    ZVMEErrorPtr removeAll() override;
    void addEventHandler(std::shared_ptr<ZVMEWindowHandlesEvents> handler) const override;
    // Removal goes by the handler object, so the application has to keep its pointer for as long
    // as it may want to unregister.
    void removeEventHandler(const std::shared_ptr<ZVMEWindowHandlesEvents>& handler) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// The bridge of a view list's events to one application handler object.
class FacadeWindowHandlesEventHandler final
    : public facadeevents::FacadeEventsHandler<WindowHandlesEventHandler, ZVMEWindowHandlesEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;

    // The target is passed by reference; anything that runs after this call returns must work on a
    // copy.
    void OnWindowHandleAdded(const VideoTarget& window) override;
    void OnWindowHandleRemoved(const VideoTarget& window) override;
};
