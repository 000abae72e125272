#pragma once

// A participant collection announces the participants it adds and removes.

#include <memory>

#include "conference/ParticipantTypes.h"
#include "conference/PublicEvent.h"
#include "zor/base/EventSource.h"

namespace conference {

class Conference;
class Participant;

class ParticipantsEventHandler : public ::events::EventsHandler {
public:
    virtual void OnParticipantCreated(const std::shared_ptr<Conference>& conference,
                                      const std::shared_ptr<Participant>& participant,
                                      KDParticipantState state, KDParticipantReasonCode reason) = 0;
    virtual void OnParticipantRemoved(const std::shared_ptr<Conference>& conference,
                                      const std::shared_ptr<Participant>& participant) = 0;
};

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantCreatedEvent, ParticipantsEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            KDParticipantState state, KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantRemovedEvent, ParticipantsEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant);

}  // namespace conference
