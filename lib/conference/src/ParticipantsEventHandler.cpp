/*
 * Announces a participant's arrival or departure to a ParticipantsEventHandler. Each functor gives
 * Deliver itself and two callbacks, one that writes a trace line and one that calls the handler,
 * while Failed holds the error line for that event.
 */
#include "conference/ParticipantsEventHandler.h"

#include "PublicEventTexts.h"

namespace conference {

using events_detail::Deliver;
using events_detail::kFailed;
using events_detail::kOperator;
using events_detail::UriOf;

void ParticipantCreatedEvent::operator()(ParticipantsEventHandler* handler,
                                         const std::shared_ptr<Conference>& conference,
                                         const std::shared_ptr<Participant>& participant,
                                         KDParticipantState state,
                                         KDParticipantReasonCode reason) const noexcept {
    // Both lambdas capture by reference, so they have to be run before operator() returns. The
    // operator is noexcept: an exception that got out of Deliver would end the process.
    Deliver(
        *this,
        [&] {
            // The named strings keep their c_str() pointers valid until Trace returns. A null
            // conference or participant shows as an empty URI, and IsSelf as 0.
            const std::string conf = UriOf(conference);
            const std::string part = UriOf(participant);
            Log().Trace(
                "%s. => Try raise OnParticipantCreated event. Conf. URI = %s. Part. URI = %s. "
                "IsSelf = %d. State = %s. ReasonCode = %s",
                kOperator, conf.c_str(), part.c_str(),
                static_cast<int>(participant && participant->IsSelf()),
                participant::State::ToString(state), participant::ReasonCode::ToString(reason));
        },
        [&] { handler->OnParticipantCreated(conference, participant, state, reason); });
}

void ParticipantCreatedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantCreated event", kFailed);
}

void ParticipantRemovedEvent::operator()(
    ParticipantsEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string conf = UriOf(conference);
            const std::string part = UriOf(participant);
            // A missing participant gives an empty ID, since the line is written for that case
            // too.
            const std::string id = participant ? participant->GetID() : std::string();
            Log().Trace(
                "%s. => Try raise OnParticipantRemoved event. Conf. URI = %s. Part. URI = %s. "
                "Part. ID = %s",
                kOperator, conf.c_str(), part.c_str(), id.c_str());
        },
        [&] { handler->OnParticipantRemoved(conference, participant); });
}

void ParticipantRemovedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantRemoved event", kFailed);
}

}  // namespace conference
