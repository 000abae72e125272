/*
 * Wraps one engine MWI::MessagesSummary as the application's ZVMEMessagesSummary. The factory
 * takes the engine object and the shared context, and after that the four counts can be read but
 * not set from here.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEMessagesSummary.h"
#include "endpoint/MWIMailboxEventHandler.h"

// The facade of one message type's counts (MWI::MessagesSummary), read on
// "DefDisp", where the mailbox updates them.
class ZVMEMessagesSummaryImpl final : public ZVMEMessagesSummary,
                                      public facade::FacadeObject<MWI::MessagesSummary> {
public:
    // Only declared here: one source file has to define it, and every instance shares it.
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEMessagesSummaryImpl> CreateFromMessagesSummary(
        std::shared_ptr<MWI::MessagesSummary> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    // A constructor can't answer null, so the empty-engine case is left to the factory; create
    // through that.
    ZVMEMessagesSummaryImpl(std::shared_ptr<MWI::MessagesSummary> engine,
                            std::shared_ptr<const facade::FacadeContext> context);

    // Each count is a call of its own, and the mailbox may update between two of them. A total
    // added up from the four need not match any single moment.
    std::int64_t newRegular() const override;
    std::int64_t newUrgent() const override;
    std::int64_t oldRegular() const override;
    std::int64_t oldUrgent() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
