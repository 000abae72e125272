#pragma once

// The end of every conference: reports the context's codes and ends the
// conference call by the state that was left. Never left.

#include "conference/fsm/State.h"

namespace conference::fsm {

class FinishedState : public State {
public:
    FinishedState(StateMachine* machine, std::shared_ptr<StateContextBase> context);

    void Release() override;
    void Enter(State* previous) override;
    void Exit(State* next) override;
};

}  // namespace conference::fsm
