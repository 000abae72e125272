/*
 * Drives the conference call from a provisioning step, either by placing it or by answering it,
 * and reports the outcome to the state. Execute starts the call monitor and makes a first attempt;
 * while the hardware is not ready the attempt ends and is repeated when the hardware becomes ready
 * or another call changes, until a bounded wait expires. The result then comes from the conference
 * call itself: ESTABLISHED leads to Succeed, FINISHED to Fail. Both of these set m_reported, stop
 * the timer and monitor, and only then notify the state.
 */
#include "conference/fsm/CallStep.h"

#include <utility>

#include "conference/fsm/State.h"
#include "conference/fsm/StateContextBase.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference::fsm {

CallStep::CallStep(State* state, std::shared_ptr<StateContextBase> context)
    : ConfProvisionStep(state, context),
      m_ownContext(std::move(context)),
      m_hardwareWait(*zor::net::IOChannelDispatcher::GetCurrentDispatcher(), this) {}

CallStep::~CallStep() {
    // The step keeps its own pointer to the context, so the monitor can be stopped here whatever
    // the base class has done with its copy.
    m_monitor.Stop(m_ownContext);
}

void CallStep::Release() {
    m_hardwareWait.stop();
    m_monitor.Stop(m_ownContext);
    ConfProvisionStep::Release();
}

void CallStep::StartMonitor() {
    m_monitor.Start(m_ownContext);
}

// A call without a hardware handler counts as ready, so it is not held back by the wait.
bool CallStep::IsHardwareReady(const EndpointCall& call) const {
    const HardwareHandler* handler = call.GetCallHardwareHandler();
    return handler == nullptr || handler->GetState() == HardwareHandler::State::HardwareReady;
}

void CallStep::WaitForHardware() {
    // Armed once: a retry that again finds the hardware not ready does not push the limit back. If
    // the first try is at 0 ms and another at 500 ms, expiry is still HARDWARE_WAIT_MS after the
    // first.
    if (!m_hardwareWait.is_started()) {
        m_hardwareWait.expires_from_now(HARDWARE_WAIT_MS);
    }
}

void CallStep::OnHardwareWaitExpired() {
    if (!m_reported) {
        Fail(KDCCRC_Err_HWNotInitOrFailedDuringMakingConferenceCall, 0);
    }
}

void CallStep::Fail(KDConferenceConnectionReasonCode reason, long code) {
    // Set before anything else, so that a callback arriving during Release() or the report finds
    // the step finished. The state comes last, once timer and monitor are stopped, because it may
    // move on at once.
    m_reported = true;
    Release();
    GetState()->OnStepError(this, reason, code);
}

void CallStep::Succeed() {
    m_reported = true;
    Release();
    GetState()->Update();
}

// ---- MakeCallStep

MakeCallStep::MakeCallStep(State* state, std::shared_ptr<StateContextBase> context)
    : CallStep(state, std::move(context)) {
    m_category.Debug("%s. MakeCallStep constructed", "MakeCallStep");
}

MakeCallStep::~MakeCallStep() {
    m_category.Debug("%s. MakeCallStep destroyed", "~MakeCallStep");
}

void MakeCallStep::Execute() {
    ConfProvisionStep::Execute();
    if (!Context()->GetCall()) {
        // Nothing to place.
        Fail(KDCCRC_Err_OutgoingCallFailed, 0);
        return;
    }
    // Monitoring starts before the first try, since the events it delivers are what repeats a try
    // that found the hardware not ready.
    StartMonitor();
    DoInvite();
}

void MakeCallStep::DoInvite() {
    m_category.Debug("%s. Trying do invite. Invite Result = %d", "DoInvite", m_inviteSent ? 1 : 0);
    const std::shared_ptr<EndpointCall> call = Context()->GetCall();
    // DoInvite() is reached again from hardware and foreign call events; this test keeps it to one
    // successful invite and stops it after a report.
    if (m_inviteSent || HasReported() || !call) {
        return;
    }
    if (!IsHardwareReady(*call)) {
        m_category.Debug("%s. Hardware NOT READY", "DoInvite");
        WaitForHardware();
        return;
    }
    StopWaitingForHardware();
    const std::string address = Context()->GetConferenceURIForCall();
    call->setRemoteAddress(address, "");
    if (EndpointBase* endpoint = Context()->GetEndpoint()) {
        endpoint->SetupCallNetworking(call.get());
    }
    call->SetOfferAudio(Context()->IsOfferAudio());
    call->SetOfferVideo(Context()->IsOfferVideo());
    m_inviteSent = call->Invite();
    m_category.Debug("%s. Call ID = %s.  Sending call To = %s. Invite return = %d", "DoInvite",
                     call->GetCallId().c_str(), address.c_str(), m_inviteSent ? 1 : 0);
    if (!m_inviteSent) {
        // The code is the call's own error; a call that ends later reports its SIP result code
        // instead.
        Fail(KDCCRC_Err_OutgoingCallFailed, static_cast<long>(call->GetError().GetCode()));
    }
}

void MakeCallStep::OnNewHardwareState(HardwareHandler::State state) {
    m_category.Debug("%s. On new HARDWARE State. New state = %d", "OnNewHardwareState",
                     static_cast<int>(state));
    if (state == HardwareHandler::State::HardwareReady) {
        m_category.Debug("%s. HARDWARE READY ", "OnNewHardwareState");
        DoInvite();
    }
}

void MakeCallStep::OnCallState(const std::shared_ptr<EndpointCall>& call,
                               zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                               zor::sip::KDCallMode /*nextMode*/, KDCallReasonCode reason,
                               long /*code*/) {
    if (HasReported() || !call) {
        return;
    }
    const std::shared_ptr<EndpointCall> conferenceCall = Context()->GetCall();
    if (call != conferenceCall) {
        m_category.Debug("%s. Not Conference call state changed. Call ID = %s. State = %d. Mode = %d",
                         "OnCallState", call->GetCallId().c_str(), static_cast<int>(state),
                         static_cast<int>(mode));
        // Another call moving may have freed the hardware.
        DoInvite();
        return;
    }
    // The call's present state decides, not the one passed in, which serves only for the log
    // above. A notification carrying an earlier state therefore succeeds at once if the call is
    // already ESTABLISHED.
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
            "%s. Conference Call ID = %s in FINISHED STATE. ReasonCode = %d. Conference will be "
            "moved to the FINISHED state !",
            "OnCallState", call->GetCallId().c_str(), static_cast<int>(reason));
        Fail(KDCCRC_Err_OutgoingCallFailed, call->GetSIPResultCode());
        break;
    default:
        break;
    }
}

// ---- CallAnswerStep

CallAnswerStep::CallAnswerStep(State* state, std::shared_ptr<StateContextBase> context)
    : CallStep(state, std::move(context)) {
    m_category.Debug("%s. CallAnswerStep constructed", "CallAnswerStep");
}

CallAnswerStep::~CallAnswerStep() {
    m_category.Debug("%s. CallAnswerStep destroyed", "~CallAnswerStep");
}

void CallAnswerStep::Execute() {
    ConfProvisionStep::Execute();
    const std::shared_ptr<EndpointCall> call = Context()->GetCall();
    // A missing call is treated as IDLE, so it fails with code 0 like one that is already over.
    switch (call ? call->GetState() : zor::sip::IDLE) {
    case zor::sip::IDLE:
    case zor::sip::FINISHED:
        Fail(KDCCRC_Err_CallAnswerFailed, 0);
        break;
    case zor::sip::RECV_RINGING:
        StartMonitor();
        DoAnswer();
        break;
    case zor::sip::ESTABLISHED:
        // Nothing is left to answer, so the step succeeds without having started the monitor.
        Succeed();
        break;
    default:
        // Being answered by other means: only wait for the outcome.
        m_answered = true;
        // With m_answered set, DoAnswer() returns early on a retry, so the outcome can only come
        // from OnCallState().
        StartMonitor();
        break;
    }
}

void CallAnswerStep::DoAnswer() {
    m_category.Debug("%s. Trying do answer. Answer Result = %d", "DoAnswer", m_answered ? 1 : 0);
    const std::shared_ptr<EndpointCall> call = Context()->GetCall();
    if (m_answered || HasReported() || !call) {
        return;
    }
    if (!IsHardwareReady(*call)) {
        WaitForHardware();
        return;
    }
    // The wait must end before answering, or its expiry could fail a call that is already being
    // set up.
    StopWaitingForHardware();
    call->SetOfferAudio(Context()->IsOfferAudio());
    call->SetOfferVideo(Context()->IsOfferVideo());
    m_answered = call->Answer();
    m_category.Debug("%s. Call ID = %s. Call Answer  return = %d", "DoAnswer",
                     call->GetCallId().c_str(), m_answered ? 1 : 0);
    if (!m_answered) {
        // m_answered is false again here, but the report made by Fail() keeps DoAnswer() from
        // trying a second time.
        Fail(KDCCRC_Err_CallAnswerFailed, static_cast<long>(call->GetError().GetCode()));
    }
}

void CallAnswerStep::OnNewHardwareState(HardwareHandler::State state) {
    m_category.Debug("%s. On new HARDWARE State. New state = %d", "OnNewHardwareState",
                     static_cast<int>(state));
    if (state == HardwareHandler::State::HardwareReady) {
        m_category.Debug("%s. HARDWARE READY !", "OnNewHardwareState");
        DoAnswer();
    }
}

void CallAnswerStep::OnCallState(const std::shared_ptr<EndpointCall>& call,
                                 zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                                 zor::sip::KDCallMode /*nextMode*/, KDCallReasonCode reason,
                                 long /*code*/) {
    if (HasReported() || !call) {
        return;
    }
    if (call != Context()->GetCall()) {
        m_category.Debug("%s.Not Conference call state changed. Call ID = %s. State = %d. Mode = %d",
                         "OnCallState", call->GetCallId().c_str(), static_cast<int>(state),
                         static_cast<int>(mode));
        DoAnswer();
        return;
    }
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
            "%s. Conference Call ID = %s in FINISHED STATE. ReasonCode = %d. Conference will be "
            "moved to the FINISHED state !",
            "OnCallState", call->GetCallId().c_str(), static_cast<int>(reason));
        Fail(KDCCRC_Err_CallAnswerFailed, call->GetSIPResultCode());
        break;
    default:
        break;
    }
}

}  // namespace conference::fsm
