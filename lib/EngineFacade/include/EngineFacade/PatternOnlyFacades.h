#pragma once

// The facade classes of which only the object pattern exists so far: each
// wraps its engine object and answers what every facade object answers.
// Their operations come with each class of its own.

#include <memory>
#include <utility>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeObject.h"

class EndpointCSTASession;
class EndpointCSTASessions;
class EndpointCall;
class ZvDevice;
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

