#include "EngineFacade/ZVMEConferenceServiceImpl.h"

#include <utility>

#include "conference/ConferenceService.h"

using conference::ConferenceService;

const facade::FacadeIdentity ZVMEConferenceServiceImpl::kIdentity = {
    "ZVMEConferenceServiceImpl", "conference::ConferenceService", "conference::ConferenceService"};

std::shared_ptr<ZVMEConferenceServiceImpl> ZVMEConferenceServiceImpl::CreateFromConferenceService(
    std::shared_ptr<ConferenceService> service,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEConferenceServiceImpl>(std::move(service), std::move(context));
}

ZVMEConferenceServiceImpl::ZVMEConferenceServiceImpl(
    std::shared_ptr<ConferenceService> service,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(service), std::move(context), kIdentity) {}

std::string ZVMEConferenceServiceImpl::URI() const {
    return GetText("-[ZVMEConferenceServiceImpl URI]",
                   [](ConferenceService& s) { return s.GetURI(); });
}

std::int32_t ZVMEConferenceServiceImpl::type() const {
    return GetValue<std::int32_t>("-[ZVMEConferenceServiceImpl type]", [](ConferenceService& s) {
        return static_cast<std::int32_t>(s.GetType());
    });
}
