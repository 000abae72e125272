/*
 * Exposes the engine's participant collection: lookup by index, by key or as a whole list, several
 * ways to add someone, and event delivery. Lookups fetch engine participants inside a helper's
 * lambda and wrap them afterwards as ZVMEParticipantImpl with this object's Context(). The add
 * methods return only a ZVMEErrorPtr, not the new participant; OnParticipantCreated is what
 * carries a participant to the handlers. FacadeParticipantsEventHandler adapts engine events to
 * ZVMEParticipantsEvents.
 */
#include "EngineFacade/ZVMEParticipantsImpl.h"

#include <utility>

#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMEConferenceImpl.h"
#include "EngineFacade/ZVMEParticipantImpl.h"
#include "conference/Conference.h"
#include "conference/ConferenceException.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/Exception.h"

using conference::Participant;
using conference::Participants;

const facade::FacadeIdentity ZVMEParticipantsImpl::kIdentity = {
    "ZVMEParticipantsImpl", "conference::Participants", "conference::Participants",
    "ZVMEParticipants", "AD0FE6FF-5629-4751-82EE-6C48D125CF74"};

std::shared_ptr<ZVMEParticipantsImpl> ZVMEParticipantsImpl::CreateFromParticipants(
    std::shared_ptr<Participants> participants,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEParticipantsImpl>(std::move(participants), std::move(context));
}

ZVMEParticipantsImpl::ZVMEParticipantsImpl(std::shared_ptr<Participants> participants,
                                           std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(participants), std::move(context), kIdentity) {}

// Has no error parameter, so 0 stands alike for an empty collection, a missing engine object, a
// root that is gone and a failed read. The local shared pointer keeps the collection alive while
// Run works on it.
std::uint64_t ZVMEParticipantsImpl::count() const {
    const std::shared_ptr<Participants> engine = Impl();
    if (!engine || RootGone()) {
        return 0;
    }
    std::uint64_t value = 0;
    // A non-empty result from Run means failure, so value is used only when the read went through.
    if (Run("-[ZVMEParticipantsImpl count]", [&] { value = engine->GetCount(); })) {
        return 0;
    }
    return value;
}

std::shared_ptr<ZVMEParticipant> ZVMEParticipantsImpl::objectAtIndex(std::uint64_t index,
                                                                     ZVMEErrorPtr* error) const {
    // Set inside the lambda and read after Query, because an index past the end raises no
    // exception there and would look like a normal empty result. If the lambda never runs, the
    // flag stays false and the error slot is left as Query set it.
    bool beyond = false;
    std::shared_ptr<Participant> found = Query<std::shared_ptr<Participant>>(
        "-[ZVMEParticipantsImpl objectAtIndex:error:]", error, [&](Participants& participants) {
            std::shared_ptr<Participant> participant;
            // The full 64-bit index is compared before it is narrowed to unsigned, so a huge index
            // can't wrap round to a valid one: 4294967296 would narrow to 0 where unsigned has 32
            // bits. With 3 participants, index 2 is fetched and index 3 is beyond.
            if (index >= participants.GetCount()) {
                beyond = true;
            } else {
                participants.GetItem(static_cast<unsigned>(index), participant);
            }
            return participant;
        });
    if (beyond && error) {
        *error = facade::MakeFailure(0, facade::kIndexBeyondCount);
    }
    return ZVMEParticipantImpl::CreateFromParticipant(std::move(found), Context());
}

// An unknown key isn't reported as an error: the two exceptions are swallowed inside the lambda,
// so Query sees a normal return. Other exceptions leave the lambda and are Query's to handle.
std::shared_ptr<ZVMEParticipant> ZVMEParticipantsImpl::objectForKey(const std::string& key,
                                                                    ZVMEErrorPtr* error) const {
    std::shared_ptr<Participant> found = Query<std::shared_ptr<Participant>>(
        "-[ZVMEParticipantsImpl objectForKey:error:]", error, [&](Participants& participants) {
            std::shared_ptr<Participant> participant;
            try {
                participants.GetItem(key, participant);
            } catch (const zor::base::InvalidParameterException&) {
                // "": nobody, as for an ID nobody has
            } catch (const conference::ItemNotFoundInCollectionException&) {
            }
            return participant;
        });
    return ZVMEParticipantImpl::CreateFromParticipant(std::move(found), Context());
}

std::vector<std::shared_ptr<ZVMEParticipant>> ZVMEParticipantsImpl::allObjects() const {
    const std::shared_ptr<Participants> engine = Impl();
    if (!engine || RootGone()) {
        return {};
    }
    // Filled within one Run, so a failure at any item drops the whole list instead of returning a
    // part of it.
    std::vector<std::shared_ptr<Participant>> listed;
    if (Run("-[ZVMEParticipantsImpl allObjects]", [&] {
            const unsigned count = engine->GetCount();
            listed.reserve(count);
            for (unsigned i = 0; i < count; ++i) {
                std::shared_ptr<Participant> participant;
                engine->GetItem(i, participant);
                // Empty items are skipped, so the result can be shorter than GetCount() and its
                // positions needn't match those of objectAtIndex().
                if (participant) {
                    listed.push_back(std::move(participant));
                }
            }
        })) {
        return {};
    }
    // Wrapping waits until Run is done; the collected shared pointers keep the participants alive
    // in between.
    std::vector<std::shared_ptr<ZVMEParticipant>> objects;
    objects.reserve(listed.size());
    for (auto& participant : listed) {
        objects.push_back(ZVMEParticipantImpl::CreateFromParticipant(std::move(participant), Context()));
    }
    return objects;
}

ZVMEErrorPtr ZVMEParticipantsImpl::addSelf() {
    return Act("-[ZVMEParticipantsImpl addSelf]",
               [](Participants& participants) { return participants.AddSelf(); });
}

ZVMEErrorPtr ZVMEParticipantsImpl::addSelfDialOut() {
    return Act("-[ZVMEParticipantsImpl addSelfDialOut]",
               [](Participants& participants) { return participants.AddSelfDialOut(); });
}

// Shared path of the two transfer methods. The checks turn the facade call into an engine call and
// store it in engineCall, which the action then reads, so the checks have to come first. Null
// passes with engineCall empty; a ZVMECall that isn't a ZVMECallImpl is refused as argument 1,
// since there is no known way to an engine call from it.
template <class Op>
ZVMEErrorPtr ZVMEParticipantsImpl::AddByCall(const char* name,
                                             const std::shared_ptr<ZVMECall>& call, Op op) {
    std::shared_ptr<EndpointCall> engineCall;
    return Validate(
        name,
        [&](facade::ValidationErrorsBase& errors) {
            if (!call) {
                return;  // the engine refuses the empty call
            }
            const auto* ours = dynamic_cast<const ZVMECallImpl*>(call.get());
            if (ours == nullptr) {
                errors.AddInvalidArg(1, "call", KDVE_InvalidArgumentType);
            } else {
                engineCall = ours->Impl();
            }
        },
        [&] { return Act(name, [&](Participants& participants) { return op(participants, engineCall); }); });
}

ZVMEErrorPtr ZVMEParticipantsImpl::addByTransfer(const std::shared_ptr<ZVMECall>& call) {
    return AddByCall("-[ZVMEParticipantsImpl addByTransfer:]", call,
                     [](Participants& participants, const std::shared_ptr<EndpointCall>& c) {
                         return participants.AddByTransfer(c);
                     });
}

ZVMEErrorPtr ZVMEParticipantsImpl::addByDualTransfer(const std::shared_ptr<ZVMECall>& call) {
    return AddByCall("-[ZVMEParticipantsImpl addByDualTransfer:]", call,
                     [](Participants& participants, const std::shared_ptr<EndpointCall>& c) {
                         return participants.AddByDualTransfer(c);
                     });
}

// The optional name is passed on as it is, so no name and an empty name stay distinct. The two
// methods below have the same signature and differ in the engine method they call, so take care to
// keep label and call together.
ZVMEErrorPtr ZVMEParticipantsImpl::addParticipant(const std::string& uri,
                                                  const std::optional<std::string>& displayName) {
    return Act("-[ZVMEParticipantsImpl addParticipant:displayName:]",
               [&](Participants& participants) {
                   return participants.AddParticipant(uri, displayName);
               });
}

ZVMEErrorPtr ZVMEParticipantsImpl::addNonAVParticipant(
    const std::string& uri, const std::optional<std::string>& displayName) {
    return Act("-[ZVMEParticipantsImpl addNonAVParticipant:displayName:]",
               [&](Participants& participants) {
                   return participants.AddNonAVParticipant(uri, displayName);
               });
}

ZVMEErrorPtr ZVMEParticipantsImpl::addDialInParticipant(
    const std::string& uri, const std::optional<std::string>& displayName) {
    return Act("-[ZVMEParticipantsImpl addDialInParticipant:displayName:]",
               [&](Participants& participants) {
                   return participants.AddDialInParticipant(uri, displayName);
               });
}

// The lambda picks the event source: its explicit return type turns the collection into its
// ParticipantsEvents side. removeEventHandler() has to name the same source and adaptor type, so
// change the two together.
void ZVMEParticipantsImpl::addEventHandler(std::shared_ptr<ZVMEParticipantsEvents> handler) {
    AddHandler<FacadeParticipantsEventHandler>(
        "-[ZVMEParticipantsImpl addEventHandler:]", std::move(handler),
        [](Participants& participants) -> Participants::ParticipantsEvents& {
            return participants;
        });
}

void ZVMEParticipantsImpl::removeEventHandler(
    const std::shared_ptr<ZVMEParticipantsEvents>& handler) {
    RemoveHandler<FacadeParticipantsEventHandler>(
        "-[ZVMEParticipantsImpl removeEventHandler:]", handler,
        [](Participants& participants) -> Participants::ParticipantsEvents& {
            return participants;
        });
}

// Engine objects are wrapped before delivery with the adaptor's Context(), so handlers see facade
// types only. The explicit shared pointers to the interfaces and the integer casts give Deliver
// interface types and plain numbers in place of the implementation classes and engine enums.
void FacadeParticipantsEventHandler::OnParticipantCreated(
    const std::shared_ptr<conference::Conference>& conference,
    const std::shared_ptr<Participant>& participant, KDParticipantState state,
    KDParticipantReasonCode reason) {
    Deliver(&ZVMEParticipantsEvents::OnParticipantCreated,
            std::shared_ptr<ZVMEConference>(
                facade::MakeFacade<ZVMEConferenceImpl>(conference, Context())),
            std::shared_ptr<ZVMEParticipant>(
                ZVMEParticipantImpl::CreateFromParticipant(participant, Context())),
            static_cast<std::int32_t>(state), static_cast<std::int32_t>(reason));
}

void FacadeParticipantsEventHandler::OnParticipantRemoved(
    const std::shared_ptr<conference::Conference>& conference,
    const std::shared_ptr<Participant>& participant) {
    Deliver(&ZVMEParticipantsEvents::OnParticipantRemoved,
            std::shared_ptr<ZVMEConference>(
                facade::MakeFacade<ZVMEConferenceImpl>(conference, Context())),
            std::shared_ptr<ZVMEParticipant>(
                ZVMEParticipantImpl::CreateFromParticipant(participant, Context())));
}
