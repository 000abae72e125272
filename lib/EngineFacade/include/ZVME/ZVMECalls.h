#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVMECall.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The call collection's events, delivered on the main executor in the order
// the engine raised them; every method is optional.
class ZVMECallsEvents {
public:
    virtual ~ZVMECallsEvents() = default;
    // A call, outgoing or incoming, entered the collection.
    virtual void OnCallCreated(const std::shared_ptr<ZVMECall>& /*call*/) {}
    // A call left it (removeTerminatedCalls, the endpoint's clean-up, the
    // call's remove(), or a creation the engine gave up).
    virtual void OnCallRemoved(const std::shared_ptr<ZVMECall>& /*call*/) {}
};

// The endpoint's calls, in creation order. Every call handed out is a new
// facade object.
class ZVMECalls : public virtual ZVMEObject {
public:
    virtual std::uint64_t count() const = 0;
    // The call with that SIP Call-ID (exact comparison); null and no error
    // when none has it. A null key gives the code-0 error.
    virtual std::shared_ptr<ZVMECall> objectForKey(const std::optional<std::string>& key,
                                                   ZVMEErrorPtr* error) const = 0;
    // An index not below count() gives null and the code-0 error.
    virtual std::shared_ptr<ZVMECall> objectAtIndex(std::uint64_t index,
                                                    ZVMEErrorPtr* error) const = 0;
    // Every call of one moment (one engine turn), for a loop.
    virtual std::vector<std::shared_ptr<ZVMECall>> allObjects() const = 0;

    virtual bool isNewCallAllowed() const = 0;
    // KDNewCallAllowedReasonCode: 0 allowed, 1 networking not ready, 4 the
    // SIP proxy asks for a secure transport the SIP core does not offer.
    virtual std::int32_t reasonCode() const = 0;

    // An outgoing call (not yet invited). The URL must be a SIP URL ("" and
    // "h323:..." are left to the engine): else the code -1 error. An engine
    // refusal (network down, address family, an unusable converted tel: URI,
    // a rejected address) gives null with the error.
    virtual std::shared_ptr<ZVMECall> createNewCall(
        const std::optional<std::string>& remoteURL,
        const std::optional<std::string>& remoteDisplayName, ZVMEErrorPtr* error) = 0;
    // The same with a chosen Call-ID (RFC 3261 callid: word ["@" word];
    // nullopt or "" lets the engine make one) and remote Contact.
    virtual std::shared_ptr<ZVMECall> createNewCallEx(
        const std::optional<std::string>& callID, const std::optional<std::string>& remoteURL,
        const std::optional<std::string>& remoteDisplayName,
        const std::optional<std::string>& remoteContact, ZVMEErrorPtr* error) = 0;
    // Every finished call leaves the collection.
    virtual ZVMEErrorPtr removeTerminatedCalls() = 0;

    virtual void addEventHandler(std::shared_ptr<ZVMECallsEvents> handler) const = 0;
    virtual void removeEventHandler(const std::shared_ptr<ZVMECallsEvents>& handler) const = 0;
};
