#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVMEConference.h"
#include "ZVME/ZVMEConferenceService.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The collection's events on the main executor, each with a new object.
class ZVMEConferencesEvents {
public:
    virtual ~ZVMEConferencesEvents() = default;
    virtual void OnConferenceCreated(const std::shared_ptr<ZVMEConference>& /*conference*/) {}
    virtual void OnConferenceRemoved(const std::shared_ptr<ZVMEConference>& /*conference*/) {}
};

// The endpoint's conferences in the order they were added; a conference's
// key is its ID(). Every object handed out is new. Without an engine object
// lookups give null and the code-0 error.
class ZVMEConferences : public virtual ZVMEObject {
public:
    virtual std::uint64_t count() const = 0;
    // The conference of that ID (byte for byte); null without error when
    // none has it (also for "").
    virtual std::shared_ptr<ZVMEConference> objectForKey(const std::string& key,
                                                         ZVMEErrorPtr* error) const = 0;
    // The code-0 error for an index not below count.
    virtual std::shared_ptr<ZVMEConference> objectAtIndex(std::uint64_t index,
                                                          ZVMEErrorPtr* error) const = 0;
    // One snapshot of every conference, taken in one engine step.
    virtual std::vector<std::shared_ptr<ZVMEConference>> allObjects() const = 0;

    // Null without error when no conference has that URI; a URI the engine
    // refuses (not given: "") gives its error.
    virtual std::shared_ptr<ZVMEConference> getConferenceByURI(
        const std::optional<std::string>& uri, ZVMEErrorPtr* error) const = 0;
    // A new conference on `service`, one of this facade's (null: the engine's
    // choice; another kind: code -1, entry 1 code 8).
    virtual std::shared_ptr<ZVMEConference> createNewConference(
        const std::shared_ptr<ZVMEConferenceService>& service, ZVMEErrorPtr* error) = 0;
    // Joins the conference at `uri` under `conversationId` (not given: "")
    // through the service that serves it; the engine's refusal is the error.
    virtual std::shared_ptr<ZVMEConference> join(const std::optional<std::string>& uri,
                                                 const std::optional<std::string>& conversationId,
                                                 ZVMEErrorPtr* error) = 0;
    virtual ZVMEErrorPtr removeFinishedConferences() = 0;

    virtual void addEventHandler(std::shared_ptr<ZVMEConferencesEvents> handler) = 0;
    virtual void removeEventHandler(const std::shared_ptr<ZVMEConferencesEvents>& handler) = 0;
};
