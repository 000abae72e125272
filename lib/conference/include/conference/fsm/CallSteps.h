#pragma once

// The setup steps that place and answer the conference call. Each follows
// every call of the endpoint and the endpoint's hardware: it acts once the
// hardware is ready (retrying when another call changes state), moves its
// state on when the conference call is established and fails when it ends.
// A hardware that is not ready within 30 s fails the step. Every timer runs
// on the engine's dispatcher.

#include <memory>

#include "conference/ConferenceTypes.h"
#include "conference/fsm/CallsStateMonitor.h"
#include "conference/fsm/HandlerStep.h"
#include "zor/base/Timer.h"

namespace conference::fsm {

class CallStep : public HandlerStep, public CallsStateMonitor, private zor::base::Timer {
public:
    static constexpr unsigned kHardwareWaitMilliseconds = 30000;

    ~CallStep() override;

    // The step's Release (the monitor's is the sources' reference release).
    using HandlerStep::Release;
    void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                     zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                     KDCallReasonCode reason, long sipResultCode) override;
    void OnNewHardwareState(HardwareHandler::State state) override;

protected:
    CallStep(State* state, std::shared_ptr<StateContextBase> context,
             KDConferenceConnectionReasonCode failure);
    // The lines that differ between the steps.
    virtual void LogOtherCall(const EndpointCall& call, zor::sip::KDCallState state,
                              zor::sip::KDCallMode mode) = 0;
    virtual void LogHardwareReady() = 0;

    // Sends the invitation or the answer, once.
    virtual void Try() = 0;
    // False while the call's hardware is not ready; the wait is then bounded.
    bool IsHardwareReady(const EndpointCall& call);
    // Stops listening and reports the step's failure with `code`.
    void Fail(long code);
    void Fail(KDConferenceConnectionReasonCode reason, long code);
    void Succeed();
    // Follows the calls and the endpoint until StopListening.
    void Listen();
    // Stops following the calls, the endpoint and the hardware wait.
    void StopListening();
    void OnRelease() override { StopListening(); }

private:
    void OnExpired() override;

    const KDConferenceConnectionReasonCode m_failure;
    bool m_listening = false;
    bool m_waitingForHardware = false;
    bool m_reported = false;
};

class MakeCallStep : public CallStep {
public:
    MakeCallStep(State* state, std::shared_ptr<StateContextBase> context);
    ~MakeCallStep() override;

    void Execute() override;
    void DoInvite();

protected:
    void Try() override { DoInvite(); }
    void LogOtherCall(const EndpointCall& call, zor::sip::KDCallState state,
                      zor::sip::KDCallMode mode) override;
    void LogHardwareReady() override;

private:
    bool m_inviteSent = false;
};

class CallAnswerStep : public CallStep {
public:
    CallAnswerStep(State* state, std::shared_ptr<StateContextBase> context);
    ~CallAnswerStep() override;

    void Execute() override;
    void DoAnswer();

protected:
    void Try() override { DoAnswer(); }
    void LogOtherCall(const EndpointCall& call, zor::sip::KDCallState state,
                      zor::sip::KDCallMode mode) override;
    void LogHardwareReady() override;

private:
    bool m_answered = false;
};

}  // namespace conference::fsm
