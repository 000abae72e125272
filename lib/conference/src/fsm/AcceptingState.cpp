/*
 * Sets up the Accepting state, leaving the behaviour to SetupState, which is configured through
 * the Traits given here.
 */
#include "conference/fsm/AcceptingState.h"

namespace conference::fsm {

AcceptingState::AcceptingState(StateMachine* machine, std::shared_ptr<StateContextBase> context)
    : SetupState(machine, KDCCS_Accepting, std::move(context),
                 Traits{true, "%s. Executing next step in Accepting state", true}) {}

}  // namespace conference::fsm
