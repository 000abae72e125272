#pragma once

// Makes the operations that add a participant for its flavour; the
// participants operation manager asks it and queues what it makes. Every
// make here makes nothing: a flavour overrides what its engine can do.

#include <memory>

#include "conference/fsm/AddParticipantOperation.h"

class EndpointCall;

namespace conference {
class Participant;
}

namespace conference::participants {

class OperationFactory {
public:
    using Context = std::shared_ptr<fsm::StateContextBase>;
    using ParticipantPtr = std::shared_ptr<Participant>;
    using CallPtr = std::shared_ptr<EndpointCall>;
    using OperationPtr = std::shared_ptr<fsm::AddParticipantOperation>;
    using InviteMethod = fsm::AddParticipantOperation::InviteMethod;

    virtual ~OperationFactory() = default;

    virtual OperationPtr NewInstanceOfAddParticipantAsync(const Context&, const ParticipantPtr&,
                                                          InviteMethod) {
        return {};
    }
    virtual OperationPtr NewInstanceOfAddByDualTransferAsync(const Context&, const ParticipantPtr&,
                                                             const CallPtr&, InviteMethod) {
        return {};
    }
    virtual OperationPtr NewInstanceOfAddByTransferAsync(const Context&, const ParticipantPtr&,
                                                         const CallPtr&, InviteMethod) {
        return {};
    }
    virtual OperationPtr NewInstanceOfAddNonAVParticipantAsync(const Context&,
                                                               const ParticipantPtr&,
                                                               InviteMethod) {
        return {};
    }
};

}  // namespace conference::participants
