#include "EngineFacade/ZVMEConferenceServicesImpl.h"

#include <utility>

#include "EngineFacade/ZVMEConferenceServiceImpl.h"
#include "conference/ConferenceService.h"
#include "conference/ConferenceServices.h"

using conference::ConferenceServices;

namespace {
using ServicePtr = std::shared_ptr<conference::ConferenceService>;
}  // namespace

const facade::FacadeIdentity ZVMEConferenceServicesImpl::kIdentity = {
    "ZVMEConferenceServicesImpl", "conference::ConferenceServices",
    "conference::ConferenceServices", "ZVMEConferenceServices",
    "A3440EDA-B098-4166-BF36-516035D2E78D"};

std::shared_ptr<ZVMEConferenceServicesImpl>
ZVMEConferenceServicesImpl::CreateFromConferenceServices(
    std::shared_ptr<ConferenceServices> services,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEConferenceServicesImpl>(std::move(services), std::move(context));
}

ZVMEConferenceServicesImpl::ZVMEConferenceServicesImpl(
    std::shared_ptr<ConferenceServices> services,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(services), std::move(context), kIdentity) {}

namespace {
std::shared_ptr<ZVMEConferenceService> Wrap(ServicePtr service,
                                            const std::shared_ptr<const facade::FacadeContext>& c) {
    return ZVMEConferenceServiceImpl::CreateFromConferenceService(std::move(service), c);
}
}  // namespace

std::uint64_t ZVMEConferenceServicesImpl::count() const {
    return GetValue<std::uint64_t>("-[ZVMEConferenceServicesImpl count]",
                                   [](ConferenceServices& s) { return s.GetCount(); });
}

std::shared_ptr<ZVMEConferenceService> ZVMEConferenceServicesImpl::objectForKey(
    const std::string& key, ZVMEErrorPtr* error) const {
    return Wrap(Query<ServicePtr>("-[ZVMEConferenceServicesImpl objectForKey:error:]", error,
                                  [&](ConferenceServices& services) {
                                      ServicePtr found;
                                      services.GetItem(key, found);
                                      return found;
                                  }),
                Context());
}

std::shared_ptr<ZVMEConferenceService> ZVMEConferenceServicesImpl::objectAtIndex(
    std::uint64_t index, ZVMEErrorPtr* error) const {
    bool beyond = false;
    ServicePtr found =
        Query<ServicePtr>("-[ZVMEConferenceServicesImpl objectAtIndex:error:]", error,
                          [&](ConferenceServices& services) {
                              ServicePtr service;
                              if (index >= services.GetCount()) {
                                  beyond = true;
                              } else {
                                  services.GetItem(static_cast<unsigned>(index), service);
                              }
                              return service;
                          });
    if (beyond) {
        if (error) {
            *error = facade::MakeFailure(0, facade::kIndexBeyondCount);
        }
        return nullptr;
    }
    return Wrap(std::move(found), Context());
}

std::vector<std::shared_ptr<ZVMEConferenceService>> ZVMEConferenceServicesImpl::allObjects() const {
    const auto listed = GetValue<ConferenceServices::ConferenceServiceCollection>(
        "-[ZVMEConferenceServicesImpl allObjects]",
        [](ConferenceServices& s) { return s.Snapshot(); });
    std::vector<std::shared_ptr<ZVMEConferenceService>> objects;
    objects.reserve(listed.size());
    for (const ServicePtr& service : listed) {
        if (auto object = Wrap(service, Context())) {
            objects.push_back(std::move(object));
        }
    }
    return objects;
}

std::shared_ptr<ZVMEConferenceService> ZVMEConferenceServicesImpl::add(
    const std::optional<std::string>& uri, std::int32_t srvType, ZVMEErrorPtr* error) {
    return Wrap(Query<ServicePtr>("-[ZVMEConferenceServicesImpl add:srvType:error:]", error,
                                  [&](ConferenceServices& services) {
                                      return services.Add(
                                          uri.value_or(""),
                                          static_cast<KDConferenceServiceType>(srvType));
                                  }),
                Context());
}

ZVMEErrorPtr ZVMEConferenceServicesImpl::removeService(const std::optional<std::string>& uri) {
    return Act("-[ZVMEConferenceServicesImpl removeService:]", [&](ConferenceServices& services) {
        return services.RemoveService(uri.value_or(""));
    });
}

bool ZVMEConferenceServicesImpl::enabled() const {
    return GetValue<bool>("-[ZVMEConferenceServicesImpl enabled]",
                          [](ConferenceServices& s) { return s.IsEnabled(); });
}

void ZVMEConferenceServicesImpl::setEnabled(bool enabled) {
    Set("-[ZVMEConferenceServicesImpl setEnabled:]",
        [enabled](ConferenceServices& s) { (void)s.SetEnabled(enabled); });
}

void ZVMEConferenceServicesImpl::addEventHandler(
    std::shared_ptr<ZVMEConferenceServicesEvents> handler) {
    AddHandler<FacadeConferenceServicesEventHandler>(
        "-[ZVMEConferenceServicesImpl addEventHandler:]", std::move(handler),
        [](ConferenceServices& s) -> ConferenceServices::ServiceEvents& { return s; });
}

void ZVMEConferenceServicesImpl::removeEventHandler(
    const std::shared_ptr<ZVMEConferenceServicesEvents>& handler) {
    RemoveHandler<FacadeConferenceServicesEventHandler>(
        "-[ZVMEConferenceServicesImpl removeEventHandler:]", handler,
        [](ConferenceServices& s) -> ConferenceServices::ServiceEvents& { return s; });
}

void FacadeConferenceServicesEventHandler::OnConferenceServiceCreated(const ServicePtr& service) {
    Deliver(&ZVMEConferenceServicesEvents::OnConferenceServiceCreated, Wrap(service, Context()));
}

void FacadeConferenceServicesEventHandler::OnConferenceServiceRemoved(const ServicePtr& service) {
    Deliver(&ZVMEConferenceServicesEvents::OnConferenceServiceRemoved, Wrap(service, Context()));
}
