/*
 * The setup state for Initializing: the flow is SetupState's, with "Enter" traced last and step
 * errors not logged.
 */
#include "conference/fsm/InitializingState.h"

namespace conference::fsm {

InitializingState::InitializingState(StateMachine* machine,
                                     std::shared_ptr<StateContextBase> context)
    : SetupState(machine, KDCCS_Initializing, std::move(context),
                 Traits{false, "Executing next step in Initializing state", false}) {}

}  // namespace conference::fsm
