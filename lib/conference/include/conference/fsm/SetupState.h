#pragma once

// The behaviour Initializing and Accepting share: Enter builds the flavour's
// steps, reports the state and starts the first step, each finished step starts the next, the last
// leads to Active and the first error to Finished. After an error or a
// release every further report of a step is ignored.

#include "conference/fsm/MultiStepState.h"

namespace conference::fsm {

class SetupState : public MultiStepState {
public:
    void Update() override;
    void Release() override;
    void Enter(State* previous) override;
    void Exit(State* next) override;
    void OnStepError(ConfProvisionStep* step, KDConferenceConnectionReasonCode reason,
                     long code) override;
    void OnStepError(ConfProvisionStep* step, KDConferenceConnectionReasonCode reason,
                     const SipStatusCode& status) override;
    void OnStepError(ConfProvisionStep* step, KDParticipantReasonCode reason, long code) override;
    using MultiStepState::OnStepError;

protected:
    // What tells the two apart.
    struct Traits {
        // "Enter" before anything else rather than last.
        bool logEnterFirst;
        // The trace line written when the next step starts.
        const char* nextStepLine;
        // Connection-reason errors are also written at debug level.
        bool logErrors;
    };

    SetupState(StateMachine* machine, KDConferenceConnectionState state,
               std::shared_ptr<StateContextBase> context, const Traits& traits);

private:
    void Fail(KDConferenceConnectionReasonCode reason, long code);

    const Traits m_traits;
};

}  // namespace conference::fsm
