#include "EngineFacade/ZVMEMessagesSummaryImpl.h"

#include <utility>

const facade::FacadeIdentity ZVMEMessagesSummaryImpl::kIdentity = {
    "ZVMEMessagesSummaryImpl", "MWI::MessagesSummary", "MWI::MessagesSummary"};

std::shared_ptr<ZVMEMessagesSummaryImpl> ZVMEMessagesSummaryImpl::CreateFromMessagesSummary(
    std::shared_ptr<MWI::MessagesSummary> engine,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEMessagesSummaryImpl>(std::move(engine), std::move(context));
}

ZVMEMessagesSummaryImpl::ZVMEMessagesSummaryImpl(
    std::shared_ptr<MWI::MessagesSummary> engine,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

std::int64_t ZVMEMessagesSummaryImpl::newRegular() const {
    return GetValue<std::int64_t>("-[ZVMEMessagesSummaryImpl newRegular]",
                                  [](MWI::MessagesSummary& s) { return s.newMessages; });
}

std::int64_t ZVMEMessagesSummaryImpl::newUrgent() const {
    return GetValue<std::int64_t>("-[ZVMEMessagesSummaryImpl newUrgent]",
                                  [](MWI::MessagesSummary& s) { return s.newUrgentMessages; });
}

std::int64_t ZVMEMessagesSummaryImpl::oldRegular() const {
    return GetValue<std::int64_t>("-[ZVMEMessagesSummaryImpl oldRegular]",
                                  [](MWI::MessagesSummary& s) { return s.oldMessages; });
}

std::int64_t ZVMEMessagesSummaryImpl::oldUrgent() const {
    return GetValue<std::int64_t>("-[ZVMEMessagesSummaryImpl oldUrgent]",
                                  [](MWI::MessagesSummary& s) { return s.oldUrgentMessages; });
}
