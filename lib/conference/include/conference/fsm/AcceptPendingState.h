#pragma once

// Where a conference that calls the endpoint waits for Accept (or is
// rejected, left or terminated). Its entry is not reported.

#include "conference/fsm/State.h"

namespace conference::fsm {

class AcceptPendingState : public State {
public:
    AcceptPendingState(StateMachine* machine, std::shared_ptr<StateContextBase> context);

    void Release() override;
    void Enter(State* previous) override;
    void Exit(State* next) override;
};

}  // namespace conference::fsm
