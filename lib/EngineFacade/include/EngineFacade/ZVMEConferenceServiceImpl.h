#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEConferenceService.h"

namespace conference {
class ConferenceService;
}

// The facade of one conference service.
class ZVMEConferenceServiceImpl final : public ZVMEConferenceService,
                                        public facade::FacadeObject<conference::ConferenceService> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEConferenceServiceImpl> CreateFromConferenceService(
        std::shared_ptr<conference::ConferenceService> service,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEConferenceServiceImpl(std::shared_ptr<conference::ConferenceService> service,
                              std::shared_ptr<const facade::FacadeContext> context);

    std::shared_ptr<conference::ConferenceService> impl() const { return Impl(); }

    std::string URI() const override;
    std::int32_t type() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
