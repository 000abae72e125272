#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

class ZVMECall;
class ZVMEConference;
class ZVMEParticipant;

// The participant events of one conference, on the main thread.
class ZVMEParticipantsEvents {
public:
    virtual ~ZVMEParticipantsEvents() = default;
    // `state` is a KDParticipantState, `reasonCode` a KDParticipantReasonCode.
    virtual void OnParticipantCreated(std::shared_ptr<ZVMEConference> conference,
                                      std::shared_ptr<ZVMEParticipant> participant,
                                      std::int32_t state, std::int32_t reasonCode) {}
    virtual void OnParticipantRemoved(std::shared_ptr<ZVMEConference> conference,
                                      std::shared_ptr<ZVMEParticipant> participant) {}
};

// The participants of one conference. Every hand-out is a new participant
// object (compare by ID()).
class ZVMEParticipants : public virtual ZVMEObject {
public:
    // 0 without an engine object.
    virtual std::uint64_t count() const = 0;
    // An index not below count() gives null and the code-0 error.
    virtual std::shared_ptr<ZVMEParticipant> objectAtIndex(std::uint64_t index,
                                                           ZVMEErrorPtr* error) const = 0;
    // The participant whose ID is `key` byte for byte; null and no error
    // when none is (also for ""); null and the code-0 error without an
    // engine object.
    virtual std::shared_ptr<ZVMEParticipant> objectForKey(const std::string& key,
                                                          ZVMEErrorPtr* error) const = 0;
    // Every participant, read in one step: nothing skipped or doubled
    // while the collection changes.
    virtual std::vector<std::shared_ptr<ZVMEParticipant>> allObjects() const = 0;

    // Null when the engine started adding; else the code-0 error (a call
    // not made by this facade: code -1, code 8).
    virtual ZVMEErrorPtr addSelf() = 0;
    // Refused for every conference.
    virtual ZVMEErrorPtr addSelfDialOut() = 0;
    virtual ZVMEErrorPtr addByTransfer(const std::shared_ptr<ZVMECall>& call) = 0;
    virtual ZVMEErrorPtr addByDualTransfer(const std::shared_ptr<ZVMECall>& call) = 0;
    // A SIP, tel or "h323:" URI; a display name not given stays absent.
    virtual ZVMEErrorPtr addParticipant(const std::string& uri,
                                        const std::optional<std::string>& displayName) = 0;
    virtual ZVMEErrorPtr addNonAVParticipant(const std::string& uri,
                                             const std::optional<std::string>& displayName) = 0;
    // Refused for every conference.
    virtual ZVMEErrorPtr addDialInParticipant(const std::string& uri,
                                              const std::optional<std::string>& displayName) = 0;

    virtual void addEventHandler(std::shared_ptr<ZVMEParticipantsEvents> handler) = 0;
    virtual void removeEventHandler(const std::shared_ptr<ZVMEParticipantsEvents>& handler) = 0;
};
