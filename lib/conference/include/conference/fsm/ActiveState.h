#pragma once

// The running conference: on entry it reports the conference URI, the
// connection state and the users collected so far, has the flavour start
// following the conference, follows the call's offer flags and arms a
// one-shot idle timer that lets the machine release the states left.

#include <memory>

#include "endpoint/EndpointCallEventHandler.h"
#include "conference/fsm/State.h"
#include "zor/base/Timer.h"

namespace conference::fsm {

class ActiveState : public State, public zor::base::Timer {
public:
    // Milliseconds from entry to the machine's OnIdle.
    static constexpr unsigned ON_IDLE_DELAY = 100;

    // Made on the loop current at construction, the machine's.
    ActiveState(StateMachine* machine, std::shared_ptr<StateContextBase> context);
    ~ActiveState() override;

    void Update() override;
    void Release() override;
    void Enter(State* previous) override;
    void Exit(State* next) override;
    void OnStepError(ConfProvisionStep* step, KDConferenceConnectionReasonCode reason,
                     long code) override;
    using State::OnStepError;

    // The conference call's reports, while the state is current.
    virtual void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                             zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                             KDCallReasonCode reason, long code);
    // The flavour starts following the conference's state.
    virtual void OnConferenceInfoConsumerCreating() = 0;

protected:
    void OnExpired() override;
    // Whether the users the entry reports stay in the context's record; a
    // flavour that merges later documents into them keeps them, the others
    // let them go once reported.
    virtual bool KeepsReportedUsers() const { return false; }

private:
    // Registered on the call in the state's place, so the source's
    // registration hooks stay apart from the state's own Release.
    class CallEvents : public EndpointCallEventHandlerDefaultImpl {
    public:
        explicit CallEvents(ActiveState& state) : m_state(state) {}
        void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                         zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                         KDCallReasonCode reason, long code) override {
            m_state.OnCallState(call, state, mode, nextMode, reason, code);
        }

    private:
        ActiveState& m_state;
    };

    void CopyOfferFlags();

    CallEvents m_callEvents{*this};
    // The call the handler went to, which the context may have changed since.
    std::weak_ptr<EndpointCall> m_registeredCall;
};

}  // namespace conference::fsm
