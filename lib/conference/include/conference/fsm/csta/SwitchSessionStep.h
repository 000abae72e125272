#pragma once

// Moves the conference's CSTA session onto the conference call's own dialog
// once the call is established: a new session on the call replaces the old
// one, which loses its handlers, is hung up and leaves the endpoint's list.

#include <memory>

#include "conference/ConferenceTypes.h"
#include "conference/fsm/ConfProvisionStep.h"
#include "endpoint/EndpointCallEventHandler.h"

namespace conference::fsm::csta {

class ConferenceStateContext;

class SwitchSessionStep : public ConfProvisionStep {
public:
    SwitchSessionStep(State* state, std::shared_ptr<StateContextBase> context);
    ~SwitchSessionStep() override;

    void Execute() override;
    void Release() override;

    virtual void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                             zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                             KDCallReasonCode reason, long sipResultCode);
    void SwitchSession(ConferenceStateContext& context);

private:
    class CallEvents : public EndpointCallEventHandlerDefaultImpl {
    public:
        explicit CallEvents(SwitchSessionStep& step) : m_step(step) {}
        void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                         zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                         KDCallReasonCode reason, long code) override {
            m_step.OnCallState(call, state, mode, nextMode, reason, code);
        }

    private:
        SwitchSessionStep& m_step;
    };

    void Unregister();

    std::shared_ptr<ConferenceStateContext> m_csta;
    CallEvents m_callEvents{*this};
    std::weak_ptr<EndpointCall> m_registeredCall;
};

}  // namespace conference::fsm::csta
