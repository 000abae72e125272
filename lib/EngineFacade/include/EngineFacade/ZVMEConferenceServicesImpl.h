#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEConferenceServices.h"
#include "conference/ConferenceServicesEventHandler.h"

namespace conference {
class ConferenceServices;
}

// The facade of the endpoint's conference services.
class ZVMEConferenceServicesImpl final
    : public ZVMEConferenceServices,
      public facade::FacadeObject<conference::ConferenceServices> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEConferenceServicesImpl> CreateFromConferenceServices(
        std::shared_ptr<conference::ConferenceServices> services,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEConferenceServicesImpl(std::shared_ptr<conference::ConferenceServices> services,
                               std::shared_ptr<const facade::FacadeContext> context);

    std::shared_ptr<conference::ConferenceServices> impl() const { return Impl(); }

    std::uint64_t count() const override;
    std::shared_ptr<ZVMEConferenceService> objectForKey(const std::string& key,
                                                        ZVMEErrorPtr* error) const override;
    std::shared_ptr<ZVMEConferenceService> objectAtIndex(std::uint64_t index,
                                                         ZVMEErrorPtr* error) const override;
    std::vector<std::shared_ptr<ZVMEConferenceService>> allObjects() const override;
    std::shared_ptr<ZVMEConferenceService> add(const std::optional<std::string>& uri,
                                               std::int32_t srvType, ZVMEErrorPtr* error) override;
    ZVMEErrorPtr removeService(const std::optional<std::string>& uri) override;
    bool enabled() const override;
    void setEnabled(bool enabled) override;

    void addEventHandler(std::shared_ptr<ZVMEConferenceServicesEvents> handler) override;
    void removeEventHandler(const std::shared_ptr<ZVMEConferenceServicesEvents>& handler) override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// The bridge of the service collection's two events to one application
// handler object.
class FacadeConferenceServicesEventHandler final
    : public facadeevents::FacadeEventsHandler<conference::ConferenceServicesEventHandler,
                                               ZVMEConferenceServicesEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;

    void OnConferenceServiceCreated(
        const std::shared_ptr<conference::ConferenceService>& service) override;
    void OnConferenceServiceRemoved(
        const std::shared_ptr<conference::ConferenceService>& service) override;
};
