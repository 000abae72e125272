/*
 * Lets the application walk a conference's participants, add new ones and hear about arrivals and
 * departures. Lookups answer facade participants, while the add operations answer only an error,
 * so a new participant is learned of through the events or a later lookup. Events take their own
 * path: the engine calls a FacadeParticipantsEventHandler, which passes them on to one application
 * handler.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEParticipants.h"
#include "conference/ParticipantsEventHandler.h"

namespace conference {
class Participants;
}

// The facade of one conference's participant collection.
class ZVMEParticipantsImpl final : public ZVMEParticipants,
                                   public facade::FacadeObject<conference::Participants> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEParticipantsImpl> CreateFromParticipants(
        std::shared_ptr<conference::Participants> participants,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEParticipantsImpl(std::shared_ptr<conference::Participants> participants,
                         std::shared_ptr<const facade::FacadeContext> context);

    std::shared_ptr<conference::Participants> impl() const { return Impl(); }

    // Unsigned, so count() - 1 on an empty collection wraps to 18446744073709551615. Compare with
    // index < count() instead.
    std::uint64_t count() const override;
    // The collection may change between count() and this call, so an index that was good a moment
    // ago can fail; check the result before using it.
    std::shared_ptr<ZVMEParticipant> objectAtIndex(std::uint64_t index,
                                                   ZVMEErrorPtr* error) const override;
    std::shared_ptr<ZVMEParticipant> objectForKey(const std::string& key,
                                                  ZVMEErrorPtr* error) const override;
    // The vector belongs to the caller: later changes to the collection neither grow nor shrink
    // it, which makes it the simpler choice for a full walk.
    std::vector<std::shared_ptr<ZVMEParticipant>> allObjects() const override;

    ZVMEErrorPtr addSelf() override;
    ZVMEErrorPtr addSelfDialOut() override;
    // ZVMECall is an interface that other classes can implement, which is why AddByCall looks at
    // the kind of call before it takes an engine object from it.
    ZVMEErrorPtr addByTransfer(const std::shared_ptr<ZVMECall>& call) override;
    ZVMEErrorPtr addByDualTransfer(const std::shared_ptr<ZVMECall>& call) override;
    // The URI is required, but the display name may be left out; std::nullopt and "" are distinct
    // inputs.
    ZVMEErrorPtr addParticipant(const std::string& uri,
                                const std::optional<std::string>& displayName) override;
    ZVMEErrorPtr addNonAVParticipant(const std::string& uri,
                                     const std::optional<std::string>& displayName) override;
    ZVMEErrorPtr addDialInParticipant(const std::string& uri,
                                      const std::optional<std::string>& displayName) override;

    void addEventHandler(std::shared_ptr<ZVMEParticipantsEvents> handler) override;
    // Takes the application's handler, not the bridge made for it, so callers never need to know
    // that a bridge exists.
    void removeEventHandler(const std::shared_ptr<ZVMEParticipantsEvents>& handler) override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }

private:
    // addByTransfer: and addByDualTransfer:; a call of another kind is
    // refused before the engine.
    template <class Op>
    ZVMEErrorPtr AddByCall(const char* name, const std::shared_ptr<ZVMECall>& call, Op op);
};

// The bridge of a participant collection's two events to one application
// handler object.
class FacadeParticipantsEventHandler final
    : public facadeevents::FacadeEventsHandler<conference::ParticipantsEventHandler,
                                               ZVMEParticipantsEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;

    // The arguments are engine types and have to be turned into facade ones before the application
    // sees them. `override` guards the signature: if the engine's event changes, this stops
    // compiling instead of silently missing calls.
    void OnParticipantCreated(const std::shared_ptr<conference::Conference>& conference,
                              const std::shared_ptr<conference::Participant>& participant,
                              KDParticipantState state, KDParticipantReasonCode reason) override;
    // Carries no state or reason, unlike the created event.
    void OnParticipantRemoved(const std::shared_ptr<conference::Conference>& conference,
                              const std::shared_ptr<conference::Participant>& participant) override;
};
