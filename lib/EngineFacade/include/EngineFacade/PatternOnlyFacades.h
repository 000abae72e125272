#pragma once

// The facade classes of which only the object pattern exists so far: each
// wraps its engine object and answers what every facade object answers.
// Their operations come with each class of its own.

#include <memory>
#include <utility>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEConference.h"
#include "ZVME/ZVMEConferenceService.h"
#include "ZVME/ZVMEConferenceServices.h"
#include "ZVME/ZVMEConferences.h"

class EndpointCSTASession;
class EndpointCSTASessions;
class EndpointCall;
class ZvDevice;
namespace conference {
class Conference;
class ConferenceService;
class ConferenceServices;
class Conferences;
}  // namespace conference
namespace endpoint {
class Calls;
}  // namespace endpoint

namespace facade {

template <class Protocol, class Engine>
class PatternOnlyFacade : public Protocol, public FacadeObject<Engine> {
public:
    std::string description() const override { return this->Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return this->ImplementedBy(engineObject);
    }

protected:
    PatternOnlyFacade(std::shared_ptr<Engine> engine, std::shared_ptr<const FacadeContext> context,
                      const FacadeIdentity& identity)
        : FacadeObject<Engine>(std::move(engine), std::move(context), identity) {}
};

}  // namespace facade

class ZVMEConferenceServicesImpl final
    : public facade::PatternOnlyFacade<ZVMEConferenceServices, conference::ConferenceServices> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEConferenceServicesImpl(std::shared_ptr<conference::ConferenceServices> engine,
                               std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEConferenceServiceImpl final
    : public facade::PatternOnlyFacade<ZVMEConferenceService, conference::ConferenceService> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEConferenceServiceImpl(std::shared_ptr<conference::ConferenceService> engine,
                              std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEConferencesImpl final
    : public facade::PatternOnlyFacade<ZVMEConferences, conference::Conferences> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEConferencesImpl(std::shared_ptr<conference::Conferences> engine,
                        std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

class ZVMEConferenceImpl final
    : public facade::PatternOnlyFacade<ZVMEConference, conference::Conference> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMEConferenceImpl(std::shared_ptr<conference::Conference> engine,
                       std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};

