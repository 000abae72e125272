#pragma once

// Sets up a conference that called the endpoint and was accepted, by the
// flavour's steps.

#include "conference/fsm/SetupState.h"

namespace conference::fsm {

class AcceptingState : public SetupState {
public:
    AcceptingState(StateMachine* machine, std::shared_ptr<StateContextBase> context);
};

}  // namespace conference::fsm
