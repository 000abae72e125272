#pragma once

// The four CSTA conference machines, one per way a conference comes about,
// and the CSTA setup states that give each its steps. Each machine
// registers Finished, the CSTA Active, its setup state and its pending
// state, in that order, and starts in the pending state.

#include <memory>

#include "conference/fsm/AcceptPendingState.h"
#include "conference/fsm/AcceptingState.h"
#include "conference/fsm/InitializationPendingState.h"
#include "conference/fsm/InitializingState.h"
#include "conference/fsm/StateMachine.h"

namespace conference::fsm::csta {

class FocusCallAcceptPendingState : public AcceptPendingState {
public:
    using AcceptPendingState::AcceptPendingState;
    void Enter(State* previous) override;
};

class FocusCallInitializationPendingState : public InitializationPendingState {
public:
    using InitializationPendingState::InitializationPendingState;
    void Enter(State* previous) override;
};

// A conference the local user creates: status, features, the connection,
// the participants announced and then added, the call, the session moved
// onto it and the status again.
class InitializingState : public conference::fsm::InitializingState {
public:
    using conference::fsm::InitializingState::InitializingState;
    void OnStepCollectionCreating() override;
};

// A call from the conference engine: answered, the session moved onto it,
// status and features.
class FocusCallAcceptingState : public AcceptingState {
public:
    using AcceptingState::AcceptingState;
    void OnStepCollectionCreating() override;
};

// An outgoing call the conference engine answered: the session moved onto
// it, status and features.
class FocusCallInitializingState : public conference::fsm::InitializingState {
public:
    using conference::fsm::InitializingState::InitializingState;
    void OnStepCollectionCreating() override;
};

// Joining by the conference's URI: the call, the session moved onto it,
// status and features.
class JoinToConferenceInitializingState : public conference::fsm::InitializingState {
public:
    using conference::fsm::InitializingState::InitializingState;
    void OnStepCollectionCreating() override;
};

class NewConferenceStateMachine : public StateMachine {
public:
    explicit NewConferenceStateMachine(std::shared_ptr<StateContextBase> context);
};

class OnReceivedCallFromConferenceStateMachine : public StateMachine {
public:
    explicit OnReceivedCallFromConferenceStateMachine(std::shared_ptr<StateContextBase> context);
};

class OnCalledIntoConferenceStateMachine : public StateMachine {
public:
    explicit OnCalledIntoConferenceStateMachine(std::shared_ptr<StateContextBase> context);
};

class OnJoinToConferenceStateMachine : public StateMachine {
public:
    explicit OnJoinToConferenceStateMachine(std::shared_ptr<StateContextBase> context);
};

}  // namespace conference::fsm::csta
