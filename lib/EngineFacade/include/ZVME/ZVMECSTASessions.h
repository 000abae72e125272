#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVMECSTASession.h"
#include "ZVME/ZVMECall.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The collection's events on the main executor, each with a new object.
class ZVMECSTASessionsEvents {
public:
    virtual ~ZVMECSTASessionsEvents() = default;
    virtual void OnCSTASessionCreated(const std::shared_ptr<ZVMECSTASession>& /*session*/) {}
    virtual void OnCSTASessionRemoved(const std::shared_ptr<ZVMECSTASession>& /*session*/) {}
};

// The endpoint's CSTA sessions, in creation order; a session's key is its
// callID. Every object handed out is new.
class ZVMECSTASessions : public virtual ZVMEObject {
public:
    virtual std::uint64_t count() const = 0;
    // The first session of that Call-ID (exact); null without error when
    // there is none.
    virtual std::shared_ptr<ZVMECSTASession> objectForKey(const std::string& key,
                                                          ZVMEErrorPtr* error) const = 0;
    // The code-0 error for an index not below count.
    virtual std::shared_ptr<ZVMECSTASession> objectAtIndex(std::uint64_t index,
                                                           ZVMEErrorPtr* error) const = 0;
    // One snapshot of every session, taken in one engine step.
    virtual std::vector<std::shared_ptr<ZVMECSTASession>> allObjects() const = 0;

    virtual bool CSTAEnabled() const = 0;
    // Stored as the setting "EnableCSTA".
    virtual ZVMEErrorPtr setCSTASettings(bool enable) = 0;
    // A CSTA-only session to a SIP URL (not given: the empty text); null and
    // no error when the engine made none; a text that is no SIP URL gives the
    // code -1 error.
    virtual std::shared_ptr<ZVMECSTASession> createNewCSTASession(
        const std::optional<std::string>& remoteURL, ZVMEErrorPtr* error) = 0;
    // A session on the call's dialog; the call must be one of this facade's
    // (null: code -1, entry 1 code 12; another kind: code 8).
    virtual std::shared_ptr<ZVMECSTASession> createCSTASessionForCall(
        const std::shared_ptr<ZVMECall>& call, ZVMEErrorPtr* error) = 0;
    // Takes every finished session out.
    virtual ZVMEErrorPtr removeTerminatedCSTASessions() = 0;

    virtual void addEventHandler(std::shared_ptr<ZVMECSTASessionsEvents> handler) const = 0;
    virtual void removeEventHandler(
        const std::shared_ptr<ZVMECSTASessionsEvents>& handler) const = 0;
};
