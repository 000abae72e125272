#pragma once

// A participant collection announces the participants it adds and removes.

#include <memory>

#include "conference/ParticipantTypes.h"
#include "conference/PublicEvent.h"
#include "zor/base/EventSource.h"

namespace conference {

class Conference;
class ConferenceService;
class CustomVideoLayout;
class Participant;

class ParticipantsEventHandler : public ::events::EventsHandler {
public:
    virtual void OnParticipantCreated(const std::shared_ptr<Conference>& conference,
                                      const std::shared_ptr<Participant>& participant,
                                      KDParticipantState state, KDParticipantReasonCode reason) = 0;
    virtual void OnParticipantRemoved(const std::shared_ptr<Conference>& conference,
                                      const std::shared_ptr<Participant>& participant) = 0;
};

class ParticipantCreatedEvent : public PublicEvent {
public:
    using handler_type = ParticipantsEventHandler;
    void operator()(ParticipantsEventHandler* handler,
                    const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, KDParticipantState state,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantRemovedEvent : public PublicEvent {
public:
    using handler_type = ParticipantsEventHandler;
    void operator()(ParticipantsEventHandler* handler,
                    const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant) const noexcept;
    void Failed() const;
};

}  // namespace conference
