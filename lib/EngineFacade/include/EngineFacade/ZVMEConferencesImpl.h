/*
 * Wraps the engine's conference collection for applications and carries its events back to them.
 * Calls go in through the ZVMEConferences overrides and reach the engine object held by the
 * FacadeObject base; conferences come back as ZVMEConference objects, not engine ones. Events
 * travel the other way: the bridge class is an engine-side handler, so the engine can call it
 * directly, and it serves one ZVMEConferencesEvents object. Code that may hold an empty engine
 * reference goes through the factory, since a constructor cannot return null.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEConferences.h"
#include "conference/ConferencesEventHandler.h"

namespace conference {
class Conferences;
}

// The facade of the endpoint's conference collection.
class ZVMEConferencesImpl final : public ZVMEConferences,
                                  public facade::FacadeObject<conference::Conferences> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEConferencesImpl> CreateFromConferences(
        std::shared_ptr<conference::Conferences> conferences,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEConferencesImpl(std::shared_ptr<conference::Conferences> conferences,
                        std::shared_ptr<const facade::FacadeContext> context);

    std::shared_ptr<conference::Conferences> impl() const { return Impl(); }

    std::uint64_t count() const override;
    std::shared_ptr<ZVMEConference> objectForKey(const std::string& key,
                                                 ZVMEErrorPtr* error) const override;
    // The index is unsigned, so a caller's -1 arrives as 18446744073709551615 and an upper-bound
    // check also covers negative input. count() is a separate call, and the collection can change
    // between the two.
    std::shared_ptr<ZVMEConference> objectAtIndex(std::uint64_t index,
                                                  ZVMEErrorPtr* error) const override;
    std::vector<std::shared_ptr<ZVMEConference>> allObjects() const override;
    std::shared_ptr<ZVMEConference> getConferenceByURI(const std::optional<std::string>& uri,
                                                       ZVMEErrorPtr* error) const override;
    std::shared_ptr<ZVMEConference> createNewConference(
        const std::shared_ptr<ZVMEConferenceService>& service, ZVMEErrorPtr* error) override;
    // An absent text and an empty one are different arguments here; reading an optional without a
    // value is undefined behaviour, so test it first.
    std::shared_ptr<ZVMEConference> join(const std::optional<std::string>& uri,
                                         const std::optional<std::string>& conversationId,
                                         ZVMEErrorPtr* error) override;
    ZVMEErrorPtr removeFinishedConferences() override;

    void addEventHandler(std::shared_ptr<ZVMEConferencesEvents> handler) override;
    // Removal gets the application's handler, not the bridge that the engine knows.
    void removeEventHandler(const std::shared_ptr<ZVMEConferencesEvents>& handler) override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// The bridge of the conference collection's two events to one application
// handler object.
class FacadeConferencesEventHandler final
    : public facadeevents::FacadeEventsHandler<conference::ConferencesEventHandler,
                                               ZVMEConferencesEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;

    void OnConferenceCreated(const std::shared_ptr<conference::Conference>& conference) override;
    void OnConferenceRemoved(const std::shared_ptr<conference::Conference>& conference) override;
};
