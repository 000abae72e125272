/*
 * Places or answers the conference call and reports one outcome to the state, with the common flow
 * in CallStep and the attempt itself in the derived steps. Listen subscribes to call and hardware
 * events; ready hardware or a change in another call leads to Try, until the conference call is
 * established or finished or the hardware wait runs out. The step is its own timer and monitor, so
 * StopListening ends both, and m_reported lets only the first Succeed or Fail reach the state. The
 * failure reason given at construction tells a failed outgoing call from a failed answer.
 */
#include "conference/fsm/CallSteps.h"

#include "MediaEngineLib/HardwareHandler.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateContextBase.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference::fsm {

// ---- CallStep

CallStep::CallStep(State* state, std::shared_ptr<StateContextBase> context,
                   KDConferenceConnectionReasonCode failure)
    : HandlerStep(state, std::move(context)),
      Timer(*zor::net::IOChannelDispatcher::GetCurrentDispatcher()),
      m_failure(failure) {}

CallStep::~CallStep() {
    // The timer is shut down first so that it cannot expire into a step being taken apart.
    Shutdown();
    StopListening();
}

void CallStep::Listen() {
    // The flag pairs each Start with one Stop, so both Listen() and StopListening() can be called
    // repeatedly.
    if (!m_listening) {
        m_listening = true;
        CallsStateMonitor::Start(GetContext());
    }
}

void CallStep::StopListening() {
    m_waitingForHardware = false;
    Timer::Stop();
    if (m_listening) {
        m_listening = false;
        CallsStateMonitor::Stop(GetContext());
    }
}

// More than a query: a ready result cancels the wait and a negative one starts it, so callers just
// return and leave the rest to the next event or the expiry. A null handler counts as ready.
bool CallStep::IsHardwareReady(const EndpointCall& call) {
    const HardwareHandler* handler = call.GetCallHardwareHandler();
    if (handler == nullptr || handler->GetState() == HardwareHandler::State::HardwareReady) {
        m_waitingForHardware = false;
        Timer::Stop();
        return true;
    }
    // The bound runs from the first wait, not from each retry.
    if (!m_waitingForHardware) {
        m_waitingForHardware = true;
        Timer::Start(kHardwareWaitMilliseconds);
    }
    return false;
}

void CallStep::Fail(long code) {
    Fail(m_failure, code);
}

void CallStep::Fail(KDConferenceConnectionReasonCode reason, long code) {
    // Listening ends even when the report is dropped. If the call goes to FINISHED inside
    // Invite(), OnCallState() fails the step with the SIP result code, and the Fail() that follows
    // a false return is ignored.
    StopListening();
    if (!m_reported) {
        m_reported = true;
        GetState()->OnStepError(this, reason, code);
    }
}

void CallStep::Succeed() {
    StopListening();
    if (!m_reported) {
        // Set before Update(), so a callback arriving while the state reacts cannot report again.
        m_reported = true;
        GetState()->Update();
    }
}

void CallStep::OnExpired() {
    m_category.Debug("%s. Hardware not ready in %u ms", "OnExpired", kHardwareWaitMilliseconds);
    // Passes its own reason instead of m_failure, so a hardware timeout can be told from a call
    // that failed.
    Fail(KDCCRC_Err_HWNotInitOrFailedDuringMakingConferenceCall, 0);
}

void CallStep::OnNewHardwareState(HardwareHandler::State state) {
    // A step that has reported acts no more.
    if (m_reported) {
        return;
    }
    m_category.Debug("%s. On new HARDWARE State. New state = %d", "OnNewHardwareState",
                     static_cast<int>(state));
    if (state == HardwareHandler::State::HardwareReady) {
        LogHardwareReady();
        Try();
    }
}

void CallStep::OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                           zor::sip::KDCallMode mode, zor::sip::KDCallMode, KDCallReasonCode reason,
                           long) {
    const std::shared_ptr<StateContextBase>& context = GetContext();
    if (m_reported || !context || !call) {
        return;
    }
    const std::shared_ptr<EndpointCall>& conferenceCall = context->GetCall();
    if (call != conferenceCall) {
        LogOtherCall(*call, state, mode);
        // The other call may have released the hardware this step is waiting for.
        Try();
        return;
    }
    // Judged by the state the call has now; the state argument may be older and is used only to
    // log other calls.
    switch (call->GetState()) {
        case zor::sip::ESTABLISHED:
            m_category.Debug(
                "%s. Conference Call ID = %s in ESTABLISHED STATE. Conference will be moved to the "
                "ACTIVE state !",
                "OnCallState", call->GetCallId().c_str());
            Succeed();
            break;
        case zor::sip::FINISHED:
            m_category.Debug(
                "%s. Conference Call ID = %s in FINISHED STATE. ReasonCode = %d. Conference will "
                "be "
                "moved to the FINISHED state !",
                "OnCallState", call->GetCallId().c_str(), static_cast<int>(reason));
            // Here the code is the SIP result of the ended call, while a refused Invite() or
            // Answer() gives the call's error code.
            Fail(call->GetSIPResultCode());
            break;
        default:
            break;
    }
}

// ---- MakeCallStep

MakeCallStep::MakeCallStep(State* state, std::shared_ptr<StateContextBase> context)
    : CallStep(state, std::move(context), KDCCRC_Err_OutgoingCallFailed) {
    m_category.Debug("%s. MakeCallStep constructed", "MakeCallStep");
}

void MakeCallStep::LogOtherCall(const EndpointCall& call, zor::sip::KDCallState state,
                                zor::sip::KDCallMode mode) {
    m_category.Debug("%s. Not Conference call state changed. Call ID = %s. State = %d. Mode = %d",
                     "OnCallState", call.GetCallId().c_str(), static_cast<int>(state),
                     static_cast<int>(mode));
}

void MakeCallStep::LogHardwareReady() {
    m_category.Debug("%s. HARDWARE READY ", "OnNewHardwareState");
}

MakeCallStep::~MakeCallStep() {
    m_category.Debug("%s. MakeCallStep destroyed", "~MakeCallStep");
}

void MakeCallStep::Execute() {
    ConfProvisionStep::Execute();
    Listen();
    DoInvite();
}

void MakeCallStep::DoInvite() {
    m_category.Debug("%s. Trying do invite. Invite Result = %d", "DoInvite", m_inviteSent ? 1 : 0);
    const std::shared_ptr<StateContextBase>& context = GetContext();
    if (m_inviteSent || !context || !context->GetCall()) {
        return;
    }
    // A counted copy rather than the context's reference, so the call stays alive through Invite()
    // even if a handler makes the context drop it.
    const std::shared_ptr<EndpointCall> call = context->GetCall();
    if (!IsHardwareReady(*call)) {
        m_category.Debug("%s. Hardware NOT READY", "DoInvite");
        return;
    }
    const std::string address = context->GetConferenceURIForCall();
    call->setRemoteAddress(address, "");
    if (EndpointBase* endpoint = context->GetEndpoint()) {
        endpoint->SetupCallNetworking(call.get());
    }
    call->SetOfferAudio(context->IsOfferAudio());
    call->SetOfferVideo(context->IsOfferVideo());
    m_inviteSent = call->Invite();
    m_category.Debug("%s. Call ID = %s.  Sending call To = %s. Invite return = %d", "DoInvite",
                     call->GetCallId().c_str(), address.c_str(), m_inviteSent ? 1 : 0);
    if (!m_inviteSent) {
        Fail(call->GetError().GetCode());
    }
}

// ---- CallAnswerStep

CallAnswerStep::CallAnswerStep(State* state, std::shared_ptr<StateContextBase> context)
    : CallStep(state, std::move(context), KDCCRC_Err_CallAnswerFailed) {
    m_category.Debug("%s. CallAnswerStep constructed", "CallAnswerStep");
}

void CallAnswerStep::LogOtherCall(const EndpointCall& call, zor::sip::KDCallState state,
                                  zor::sip::KDCallMode mode) {
    m_category.Debug("%s.Not Conference call state changed. Call ID = %s. State = %d. Mode = %d",
                     "OnCallState", call.GetCallId().c_str(), static_cast<int>(state),
                     static_cast<int>(mode));
}

void CallAnswerStep::LogHardwareReady() {
    m_category.Debug("%s. HARDWARE READY !", "OnNewHardwareState");
}

CallAnswerStep::~CallAnswerStep() {
    m_category.Debug("%s. CallAnswerStep destroyed", "~CallAnswerStep");
}

void CallAnswerStep::Execute() {
    ConfProvisionStep::Execute();
    const std::shared_ptr<StateContextBase>& context = GetContext();
    // Neither a missing context nor a missing call is handled apart: both read as IDLE and fail
    // with code 0.
    const std::shared_ptr<EndpointCall> call = context ? context->GetCall() : nullptr;
    const zor::sip::KDCallState state = call ? call->GetState() : zor::sip::IDLE;
    switch (state) {
        case zor::sip::IDLE:
        case zor::sip::FINISHED:
            Fail(0);
            break;
        case zor::sip::RECV_RINGING:
            Listen();
            DoAnswer();
            break;
        case zor::sip::ESTABLISHED:
            // Reports without having listened; StopListening() then leaves the monitor alone.
            Succeed();
            break;
        default:
            // Being answered by other means: only wait for the outcome.
            m_answered = true;
            // m_answered keeps DoAnswer() from answering a call that is already being handled,
            // while OnCallState() still reports its success or end.
            Listen();
            break;
    }
}

void CallAnswerStep::DoAnswer() {
    m_category.Debug("%s. Trying do answer. Answer Result = %d", "DoAnswer", m_answered ? 1 : 0);
    const std::shared_ptr<StateContextBase>& context = GetContext();
    if (m_answered || !context || !context->GetCall()) {
        return;
    }
    const std::shared_ptr<EndpointCall> call = context->GetCall();
    // On false the wait is already running, so nothing is reported here.
    if (!IsHardwareReady(*call)) {
        return;
    }
    call->SetOfferAudio(context->IsOfferAudio());
    call->SetOfferVideo(context->IsOfferVideo());
    m_answered = call->Answer();
    m_category.Debug("%s. Call ID = %s. Call Answer  return = %d", "DoAnswer",
                     call->GetCallId().c_str(), m_answered ? 1 : 0);
    if (!m_answered) {
        Fail(call->GetError().GetCode());
    }
}

}  // namespace conference::fsm
