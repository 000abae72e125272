#pragma once

// The facade classes of which only the object pattern exists so far: each
// wraps its engine object and answers what every facade object answers.
// Their operations come with each class of its own.

#include <memory>
#include <utility>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMETextHistorySettings.h"

class EndpointCSTASession;
class EndpointCSTASessions;
class EndpointCall;
class ZvDevice;
namespace endpoint {
class Calls;
class TextHistorySettings;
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

class ZVMETextHistorySettingsImpl final
    : public facade::PatternOnlyFacade<ZVMETextHistorySettings, endpoint::TextHistorySettings> {
public:
    static const facade::FacadeIdentity kIdentity;
    ZVMETextHistorySettingsImpl(std::shared_ptr<endpoint::TextHistorySettings> engine,
                                std::shared_ptr<const facade::FacadeContext> context)
        : PatternOnlyFacade(std::move(engine), std::move(context), kIdentity) {}
};
