#pragma once

// What the two call steps share: they follow every call and the media
// hardware while they wait for the conference call, try their action again
// whenever the hardware may have become free, and give up when the hardware
// is still not ready 30 s after they first found it busy.

#include <memory>

#include "conference/ConferenceTypes.h"
#include "conference/fsm/CallsStateMonitor.h"
#include "conference/fsm/ConfProvisionStep.h"
#include "zor/base/Timer.h"

namespace conference::fsm {

class CallStep : public ConfProvisionStep, protected CallsStateMonitor::Listener {
public:
    // How long the step waits for the hardware.
    static constexpr unsigned HARDWARE_WAIT_MS = 30000;

    // Built on the machine's loop, where the hardware wait runs.
    CallStep(State* state, std::shared_ptr<StateContextBase> context);
    ~CallStep() override;

    void Release() override;

protected:
    // Starts following the calls and the endpoint.
    void StartMonitor();
    // Whether the conference call's hardware is ready, or there is none.
    bool IsHardwareReady(const EndpointCall& call) const;
    // Arms the hardware wait unless it runs already.
    void WaitForHardware();
    void StopWaitingForHardware() { m_hardwareWait.stop(); }
    // Released, then the one error report to the state.
    void Fail(KDConferenceConnectionReasonCode reason, long code);
    // Released, then the state moves on.
    void Succeed();
    bool HasReported() const { return m_reported; }
    // The context, kept past Release.
    const std::shared_ptr<StateContextBase>& Context() const { return m_ownContext; }

private:
    void OnHardwareWaitExpired();

    std::shared_ptr<StateContextBase> m_ownContext;
    CallsStateMonitor m_monitor{*this};
    bool m_reported = false;
    zor::base::MemberFunctionTimer<CallStep, &CallStep::OnHardwareWaitExpired> m_hardwareWait;
};

// Places the conference call to the context's address for it.
class MakeCallStep : public CallStep {
public:
    MakeCallStep(State* state, std::shared_ptr<StateContextBase> context);
    ~MakeCallStep() override;

    void Execute() override;

protected:
    void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                     zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                     KDCallReasonCode reason, long code) override;
    void OnNewHardwareState(HardwareHandler::State state) override;
    void DoInvite();

private:
    bool m_inviteSent = false;
};

// Answers the conference call the conference engine placed to the endpoint.
class CallAnswerStep : public CallStep {
public:
    CallAnswerStep(State* state, std::shared_ptr<StateContextBase> context);
    ~CallAnswerStep() override;

    void Execute() override;

protected:
    void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                     zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                     KDCallReasonCode reason, long code) override;
    void OnNewHardwareState(HardwareHandler::State state) override;
    void DoAnswer();

private:
    bool m_answered = false;
};

}  // namespace conference::fsm
