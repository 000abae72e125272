#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECalls.h"
#include "endpoint/CallsEventHandler.h"

namespace endpoint {
class Calls;
}

namespace facade {

// Where `callID` first breaks RFC 3261's callid (word ["@" word]): the
// offending character, or the text's end when a word is missing; nullopt
// when it is one.
std::optional<std::size_t> FirstBadCallIDCharacter(const std::string& callID);

}  // namespace facade

// The facade of the endpoint's call collection (endpoint::Calls).
class ZVMECallsImpl final : public ZVMECalls, public facade::FacadeObject<endpoint::Calls> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECallsImpl> CreateFromCalls(
        std::shared_ptr<endpoint::Calls> calls,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECallsImpl(std::shared_ptr<endpoint::Calls> calls,
                  std::shared_ptr<const facade::FacadeContext> context);

    std::uint64_t count() const override;
    std::shared_ptr<ZVMECall> objectForKey(const std::optional<std::string>& key,
                                           ZVMEErrorPtr* error) const override;
    std::shared_ptr<ZVMECall> objectAtIndex(std::uint64_t index,
                                            ZVMEErrorPtr* error) const override;
    std::vector<std::shared_ptr<ZVMECall>> allObjects() const override;
    bool isNewCallAllowed() const override;
    std::int32_t reasonCode() const override;
    std::shared_ptr<ZVMECall> createNewCall(const std::optional<std::string>& remoteURL,
                                            const std::optional<std::string>& remoteDisplayName,
                                            ZVMEErrorPtr* error) override;
    std::shared_ptr<ZVMECall> createNewCallEx(const std::optional<std::string>& callID,
                                              const std::optional<std::string>& remoteURL,
                                              const std::optional<std::string>& remoteDisplayName,
                                              const std::optional<std::string>& remoteContact,
                                              ZVMEErrorPtr* error) override;
    ZVMEErrorPtr removeTerminatedCalls() override;
    void addEventHandler(std::shared_ptr<ZVMECallsEvents> handler) const override;
    void removeEventHandler(const std::shared_ptr<ZVMECallsEvents>& handler) const override;

    // createNewCallEx's argument checks: a given, non-empty `callID` must be
    // an RFC 3261 Call-ID (index 1, code 3 at the first bad character), and
    // `remoteURL` a call URL (index 2, CheckCallURL).
    static void CheckNewCallEx(facade::ValidationErrorsBase& errors, zor::log::Category& log,
                               const std::optional<std::string>& callID,
                               const std::optional<std::string>& remoteURL);

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// The bridge of the collection's events to one application handler object.
class FacadeCallsEventHandler final
    : public facadeevents::FacadeEventsHandler<endpoint::CallsEventHandler, ZVMECallsEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;

    void OnCallCreated(const std::shared_ptr<EndpointCall>& call) override;
    void OnCallRemoved(const std::shared_ptr<EndpointCall>& call) override;
};
