#pragma once

// Sets up a conference the endpoint creates, joins or calls into by the
// flavour's steps.

#include "conference/fsm/SetupState.h"

namespace conference::fsm {

class InitializingState : public SetupState {
public:
    InitializingState(StateMachine* machine, std::shared_ptr<StateContextBase> context);
};

}  // namespace conference::fsm
