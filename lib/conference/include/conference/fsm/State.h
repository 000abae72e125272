#pragma once

// One connection state of a conference's machine. The machine calls Enter
// when the state becomes current and Exit when it stops being current; the
// state's steps report to it through Update and OnStepError.

#include <memory>
#include <utility>

#include "conference/ConferenceTypes.h"
#include "conference/ParticipantTypes.h"
#include "conference/fsm/StateMachine.h"
#include "zor/base/NonCopyable.h"
#include "zor/base/SafetyFlag.h"

namespace zor::log {
class Category;
}
class SipStatusCode;

namespace conference::fsm {

class ConfProvisionStep;
class StateContextBase;

class State : private zor::base::NonCopyable {
public:
    // The machine owns the state; it is not null.
    State(StateMachine* machine, KDConferenceConnectionState state,
          std::shared_ptr<StateContextBase> context);
    virtual ~State();

    virtual void Update();
    // Safe to repeat.
    virtual void Release();
    // `previous` is the state left, null for the first state.
    virtual void Enter(State* previous);
    virtual void Exit(State* next) = 0;
    virtual void OnStepError(ConfProvisionStep* step, KDConferenceConnectionReasonCode reason,
                             long code);
    virtual void OnStepError(ConfProvisionStep* step, KDConferenceConnectionReasonCode reason,
                             const SipStatusCode& status);
    virtual void OnStepError(ConfProvisionStep* step, KDParticipantReasonCode reason, long code);
    virtual void OnStepError(ConfProvisionStep* step, KDParticipantReasonCode reason,
                             const SipStatusCode& status);

    KDConferenceConnectionState GetStateValue() const { return m_state; }
    bool IsReleased() const { return m_released; }
    const std::shared_ptr<StateContextBase>& GetContext() const { return m_context; }
    // Null once the machine is gone.
    StateMachine* GetMachine() const { return m_machine.get(); }

protected:
    // Raises an internal conference event on the machine's source.
    template <class Event, class... Args>
    void Raise(Args&&... args) {
        if (StateMachine* machine = GetMachine()) {
            machine->RaiseEvent(Event(), std::forward<Args>(args)...);
        }
    }
    void TransitionTo(KDConferenceConnectionState target) {
        if (StateMachine* machine = GetMachine()) {
            machine->TransitionTo(target);
        }
    }
    // The current state and the context's codes, as a connection-state event.
    void RaiseConnectionStateChanged(KDConferenceConnectionState state);

    zor::log::Category& m_category;
    bool m_released = false;

private:
    zor::base::SafePtr<StateMachine> m_machine;
    const KDConferenceConnectionState m_state;
    std::shared_ptr<StateContextBase> m_context;
};

}  // namespace conference::fsm
