#pragma once

// Where a conference the endpoint creates, joins or calls into waits for
// Initialize (or is left, rejected or terminated).

#include "conference/fsm/State.h"

namespace conference::fsm {

class InitializationPendingState : public State {
public:
    InitializationPendingState(StateMachine* machine, std::shared_ptr<StateContextBase> context);

    void Enter(State* previous) override;
    void Exit(State* next) override;
};

}  // namespace conference::fsm
