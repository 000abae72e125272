/*
 * Brings the remote party of an existing call into a conference by means of an inner add
 * operation, which does the actual inviting. The plain form holds the call in Begin and runs the
 * inner operation once the hold is in place. The ringing form expects a held call at Execute and
 * can retry once after a 488, and the telephone form passes on the identity of the call to be
 * replaced without holding it. A relay turns the inner operation's events into this operation's
 * own, and Through delays the ending until calls into the inner operation have returned.
 */
#include "conference/lync/AddParticipantByCallTransfer.h"

#include "conference/ConferenceStateEvents.h"
#include "conference/Participant.h"
#include "conference/fsm/CallUtils.h"
#include "conference/fsm/StateContextBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/sip/SipLocalEndpoint.h"
#include "zor/sip/SipRemoteEndpoint.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUtils.h"

namespace conference::participants::lync {

namespace ev = conference::internal::events;
using fsm::AsyncOperationState;
using fsm::CallUtils::Call_Hold;
using fsm::CallUtils::Call_Resume;

namespace {

// On local hold in a state an inner operation may run in.
bool HeldForTransfer(const EndpointCall& call) {
    const zor::sip::KDCallState state = call.GetState();
    return (state == zor::sip::RECV_PREPARING || state == zor::sip::RECV_ACCEPTING ||
            state == zor::sip::ESTABLISHED) &&
           call.GetMode() == zor::sip::KDCallMode_LocalHold;
}

}  // namespace

// ---- the plain form

AddParticipantByCallTransferAsync::AddParticipantByCallTransferAsync(
    const std::shared_ptr<fsm::StateContextBase>& context,
    const std::shared_ptr<Participant>& participant, const std::shared_ptr<EndpointCall>& call,
    const std::shared_ptr<AddParticipantAsync>& inner)
    : AddParticipantAsync(context, participant, false), m_call(call), m_inner(inner) {
    // The inner operation takes over the call's conversation ID, so both belong to the same
    // conversation. Without a call it keeps whatever ID it had.
    if (m_call) {
        m_conversationId = m_call->conversationId;
        if (m_inner) {
            m_inner->SetConversationID(m_conversationId);
        }
    }
    m_category.Debug("%s. AddParticipantByCallTransferAsync constructed for URI = %s",
                     "AddParticipantByCallTransferAsync", GetTarget().c_str());
}

AddParticipantByCallTransferAsync::~AddParticipantByCallTransferAsync() {
    // Named with its class because virtual dispatch no longer reaches a derived form from here.
    AddParticipantByCallTransferAsync::Release();
    // Release passes over the monitor when there is no call, so it is stopped here for that case
    // as well.
    StopMonitor();
    Unlisten();
    m_category.Debug("%s. AddParticipantByCallTransferAsync destroyed",
                     "~AddParticipantByCallTransferAsync");
}

// The relay needs both sources: Operations reports the completion, Events the participant's state,
// alternate URI and endpoint ID.
void AddParticipantByCallTransferAsync::Listen() {
    if (m_inner) {
        m_inner->Operations::AddHandler(&m_relay);
        m_inner->Events::AddHandler(&m_relay);
    }
}

void AddParticipantByCallTransferAsync::Unlisten() {
    if (m_inner) {
        m_inner->Operations::RemoveHandler(&m_relay);
        m_inner->Events::RemoveHandler(&m_relay);
    }
}

void AddParticipantByCallTransferAsync::StartMonitor() {
    // The context is remembered so that Stop is given the same one as Start, even if GetContext
    // returns something else by then.
    m_monitorContext = GetContext();
    m_monitor.Start(m_monitorContext);
}

void AddParticipantByCallTransferAsync::StopMonitor() {
    m_monitor.Stop(m_monitorContext);
    m_monitorContext.reset();
}

// Runs a call into the inner operation and postpones this operation's ending until the outermost
// such call has returned; ending earlier could release the inner operation while its own code is
// still on the stack. Example: ExecuteInner raises the depth to 1 and the inner operation
// completes at once. OnOperationCompleted marks the end and goes through 2 back to 1, where finish
// does nothing. When Execute returns, the depth drops to 0 and finish ends the operation.
void AddParticipantByCallTransferAsync::Through(const std::function<void()>& step) {
    // The inner operation's completion reaches handlers that may let this go.
    const auto self = Held();
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    };
    const auto finish = [this] {
        if (m_depth != 0 || !m_endPending) {
            return;
        }
        // Cleared first, so that a nested call made while ending does not end the operation a
        // second time.
        m_endPending = false;
        if (m_endReason == KDPRC_Success) {
            OnSucceeded();
        } else {
            AsyncOperation::OnError();
        }
    };
    try {
        Depth depth(m_depth);
        step();
    } catch (...) {
        // The depth was already lowered as the exception left the block, so a completion noted
        // before the throw is still carried out.
        finish();
        throw;
    }
    finish();
}

void AddParticipantByCallTransferAsync::ExecuteInner() {
    // Execute and the hold event can both get here; whichever comes first starts the inner
    // operation and the other does nothing.
    if (!m_inner || m_innerExecuted) {
        return;
    }
    m_innerExecuted = true;
    // A local reference, since a handler may release this operation or replace m_inner while
    // Execute is still running.
    const auto inner = m_inner;
    Through([&] { inner->Execute(); });
}

void AddParticipantByCallTransferAsync::SetConversationID(const std::string& id) {
    // Kept here as well, for an inner operation created later by SwitchToAppInviteMethod.
    m_conversationId = id;
    if (m_inner) {
        m_inner->SetConversationID(id);
    }
}

fsm::AddParticipantOperation::InviteMethod AddParticipantByCallTransferAsync::GetInviteMethod()
    const {
    return m_inner ? m_inner->GetInviteMethod() : NotChosen;
}

void AddParticipantByCallTransferAsync::Begin() {
    AddParticipantAsync::Begin();
    if (!Call_Hold(m_call)) {
        OnError(KDPRC_Err_CallLocalHoldFailedDuringTransfer, 0);
        return;
    }
    // The monitor starts after the hold was requested. A hold completed before that is not lost,
    // because Execute looks at the call's state itself.
    StartMonitor();
    TrySetParticipantAlternateAddress(m_call.get());
    Listen();
}

// There are three outcomes: a call already held starts the inner operation, a hold still being
// negotiated leaves the work to OnCallState, and anything else fails as a hold error.
void AddParticipantByCallTransferAsync::Execute() {
    OnExecute();
    if (!m_call) {
        OnError(KDPRC_Err, 0);
        return;
    }
    if (HeldForTransfer(*m_call)) {
        StopMonitor();
        ExecuteInner();
        return;
    }
    // The hold re-INVITE is still out: the held call's event goes on.
    if (m_call->GetState() == zor::sip::MODE_OFFERING && m_monitor.IsStarted()) {
        // Waiting makes sense only while the monitor runs, as otherwise no event would ever
        // continue the operation.
        return;
    }
    OnError(KDPRC_Err_CallLocalHoldFailedDuringTransfer, 0);
}

void AddParticipantByCallTransferAsync::OnCallState(const std::shared_ptr<EndpointCall>& call,
                                                    zor::sip::KDCallState state,
                                                    zor::sip::KDCallMode mode,
                                                    zor::sip::KDCallMode /*nextMode*/,
                                                    KDCallReasonCode /*reason*/, long /*code*/) {
    // Only the transferred call's own reports count.
    if (!call || call != m_call) {
        return;
    }
    // If the call ends before the inner operation has started, the hold can no longer succeed.
    // Once it has started, the result is left to the inner operation.
    if (state == zor::sip::FINISHED && !m_innerExecuted) {
        StopMonitor();
        OnError(KDPRC_Err_CallLocalHoldFailedDuringTransfer, 0);
        return;
    }
    if (state != zor::sip::ESTABLISHED || mode != zor::sip::KDCallMode_LocalHold) {
        return;
    }
    // Done ahead of the state check, so the address is recorded even when the hold completes
    // before Execute.
    const std::string alternate = TrySetParticipantAlternateAddress(m_call.get());
    if (GetState() != AsyncOperationState::Executing) {
        return;  // Execute finds the call held
    }
    StopMonitor();
    // A party first meant to be dialled turns out to have an address that is not a telephone one,
    // so an app invitation replaces the dial-out. With a tel URI, or no alternate address, the
    // chosen operation stays. The swap must come before ExecuteInner, which runs an inner
    // operation once only.
    if (!alternate.empty() && GetInviteMethod() == DialOut && !SipUtils::IsSipUriIsTelUri(alternate)) {
        SwitchToAppInviteMethod();
        m_category.Debug("%s. SwitchToAppInviteMethod", "OnCallState");
    }
    ExecuteInner();
}

void AddParticipantByCallTransferAsync::OnNewHardwareState(HardwareHandler::State /*state*/) {}

void AddParticipantByCallTransferAsync::SwitchToAppInviteMethod() {
    if (m_inner) {
        // Detached before it is released, so that nothing the old operation reports while going
        // down is taken for this operation's result.
        Unlisten();
        m_inner->Release();
    }
    m_inner = std::make_shared<AddParticipantAppInvite>(GetContext(), GetParticipant(), true,
                                                        false, true);
    m_inner->SetConversationID(m_conversationId);
    Listen();
}

void AddParticipantByCallTransferAsync::Cancel() {
    if (m_inner) {
        // The inner operation's report of its own cancellation must not complete this one;
        // AsyncOperation::Cancel below does the ending.
        Unlisten();
        m_inner->Cancel();
    }
    AsyncOperation::Cancel();
}

void AddParticipantByCallTransferAsync::Release() {
    if (m_call) {
        // Must come before the base Release, while the call and the monitored context are still at
        // hand.
        StopMonitor();
        m_call.reset();
    }
    Unlisten();
    AddParticipantAsync::Release();
}

// Reports a failure found by this operation itself, such as a hold that did not work. The
// participant is announced as disconnected, with the value, and then the operation completes with
// the reason alone.
void AddParticipantByCallTransferAsync::OnError(KDParticipantReasonCode reason, long value) {
    if (IsFinished()) {
        return;
    }
    const auto self = Held();
    if (const auto participant = GetParticipant()) {
        Events::RaiseEvent(ev::ParticipantStateChangesOperationCompletedEvent(), participant,
                           KDPS_Disconnected, reason, value);
    }
    OnOperationCompleted(GetOperationID(), GetParticipant(), reason);
}

void AddParticipantByCallTransferAsync::OnError(SipStatusCode::Code code) {
    // The inner operation judges the error; if that completes it, the relay brings the result
    // back. Without an inner operation the error is dropped.
    if (const auto inner = m_inner) {
        Through([&] { inner->DoOnError(code); });
    }
}

void AddParticipantByCallTransferAsync::OnResponse(SipStatusCode::Code code,
                                                   const std::shared_ptr<SipResponse>& response,
                                                   const conference::UniErrorInfo* error) {
    m_category.Debug("%s. Response Code = %d", "OnResponse", static_cast<int>(code));
    if (const auto inner = m_inner) {
        Through([&] { inner->DoOnResponse(code, response, error); });
    }
}

void AddParticipantByCallTransferAsync::OnRequest(KDParticipantReasonCode reason,
                                                  const std::shared_ptr<SipRequest>& request,
                                                  const conference::UniErrorInfo* error) {
    if (const auto inner = m_inner) {
        Through([&] { inner->DoOnRequest(reason, request, error); });
    }
}

void AddParticipantByCallTransferAsync::OnOperationCompleted(
    const std::string& /*operationID*/, const std::shared_ptr<Participant>& participant,
    KDParticipantReasonCode reason) {
    // One completion only, and none once ended.
    if (IsFinished() || m_endPending) {
        return;
    }
    const auto self = Held();
    const auto context = GetContext();
    // Listeners get this operation's ID, not the inner one's, since this is the operation they
    // know about.
    Operations::RaiseEvent(fsm::events::OperationCompletedEvent(), context, GetOperationID(),
                           participant, reason);
    m_endReason = reason;
    m_endPending = true;
    // An empty step, used for its finish: at depth 0 the operation ends right here, and inside a
    // call to the inner operation the outermost Through ends it.
    Through([] {});
}

void AddParticipantByCallTransferAsync::Relay::OnParticipantStateChangesOperationCompleted(
    const std::shared_ptr<Participant>& participant, KDParticipantState state,
    KDParticipantReasonCode reason, long value) {
    // Raised again as the outer operation's event, so listeners need not know that an inner
    // operation exists.
    m_owner.Events::RaiseEvent(ev::ParticipantStateChangesOperationCompletedEvent(), participant,
                               state, reason, value);
}

void AddParticipantByCallTransferAsync::Relay::OnNewValueOfParticipantAlternateURI(
    const std::shared_ptr<Participant>& participant, const std::string& uri) {
    m_owner.Events::RaiseEvent(ev::NewValueOfParticipantAlternateURIEvent(), participant, uri);
}

void AddParticipantByCallTransferAsync::Relay::OnNewValueOfParticipantEndpointID(
    const std::shared_ptr<Participant>& participant, const std::string& endpointId) {
    m_owner.Events::RaiseEvent(ev::NewValueOfParticipantEndpointIDEvent(), participant, endpointId);
}

// ---- the ringing form

AddParticipantByRingingCallTransferAsync::AddParticipantByRingingCallTransferAsync(
    const std::shared_ptr<fsm::StateContextBase>& context,
    const std::shared_ptr<Participant>& participant, const std::shared_ptr<EndpointCall>& call,
    const std::shared_ptr<AddParticipantAsync>& inner)
    : AddParticipantByCallTransferAsync(context, participant, call, inner) {}

std::shared_ptr<EndpointCall> AddParticipantByRingingCallTransferAsync::ConferenceCall() const {
    const auto& context = GetContext();
    return context ? context->GetCall() : nullptr;
}

// Goes past the plain form's Begin: a call is put on hold here only while it rings. A finished
// call fails at once, any other state is left for Execute to judge, and a missing call is reported
// there too.
void AddParticipantByRingingCallTransferAsync::Begin() {
    AddParticipantAsync::Begin();
    if (m_call) {
        const zor::sip::KDCallState state = m_call->GetState();
        if (state == zor::sip::FINISHED ||
            (state == zor::sip::RECV_RINGING && !Call_Hold(m_call))) {
            OnError(KDPRC_Err_CallLocalHoldFailedDuringTransfer, 0);
            return;
        }
    }
    Listen();
}

void AddParticipantByRingingCallTransferAsync::Execute() {
    OnExecute();
    if (!m_call) {
        OnError(KDPRC_Err, 0);
        return;
    }
    // Unlike the plain form, this one does not wait for a hold in progress; the call must be held
    // by now.
    if (!HeldForTransfer(*m_call)) {
        OnError(KDPRC_Err_CallLocalHoldFailedDuringTransfer, 0);
        return;
    }
    // The inner operation may end at once, and a handler let this go.
    const auto self = Held();
    ExecuteInner();
    // The monitor starts after the inner operation, because here it follows what happens to the
    // calls afterwards, including the retry. It is not started if the inner operation has already
    // brought the end.
    if (GetState() == AsyncOperationState::Executing && !IsEnding()) {
        StartMonitor();
    }
}

// The first 488 starts a retry: the conference's call is put on hold and the transferred call
// resumed, and its next state reports drive the rest. A second 488, another code, or a conference
// call that cannot be held goes to the inner operation as an ordinary error.
void AddParticipantByRingingCallTransferAsync::OnError(SipStatusCode::Code code) {
    if (code == 488 && !m_retried) {
        m_category.Debug("%s. Remote side probably Lync client", "OnError");
        if (Call_Hold(ConferenceCall())) {
            m_retried = true;
            if (!Call_Resume(m_call)) {
                // The resume could not be started now; OnNewHardwareState tries it again when the
                // hardware is ready.
                m_pendingResume = ResumeTransferredCall;
            }
            return;
        }
    }
    AddParticipantByCallTransferAsync::OnError(code);
}

void AddParticipantByRingingCallTransferAsync::OnCallState(
    const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
    zor::sip::KDCallMode mode, zor::sip::KDCallMode /*nextMode*/, KDCallReasonCode /*reason*/,
    long /*code*/) {
    if (!call) {
        return;
    }
    // The inner operation it runs may end at once, and a handler let this go.
    const auto self = Held();
    if (m_retried) {
        OnCallStateAfterNotAcceptableHere(call, state, mode);
    } else {
        OnCallStateNormal(call, state, mode);
    }
}

void AddParticipantByRingingCallTransferAsync::OnCallStateNormal(
    const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
    zor::sip::KDCallMode mode) {
    if (call != m_call) {
        return;
    }
    if (state == zor::sip::FINISHED) {
        // The party is gone, so the user is taken back to the conference's call.
        Call_Resume(ConferenceCall());
        return;
    }
    if (state != zor::sip::ESTABLISHED) {
        return;
    }
    if (mode == zor::sip::KDCallMode_LocalHold) {
        ExecuteInner();  // once: Execute may have run it already
    }
    TrySetParticipantAlternateAddress(m_call.get());
}

// Second half of the retry. The resumed call reports Active and is put on hold again; when it then
// reports LocalHold, the inner operation is run once more, this time with audio only.
void AddParticipantByRingingCallTransferAsync::OnCallStateAfterNotAcceptableHere(
    const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
    zor::sip::KDCallMode mode) {
    if (call == m_call) {
        if (state == zor::sip::FINISHED) {
            StopMonitor();
            return;
        }
        if (state != zor::sip::ESTABLISHED) {
            return;
        }
        const auto inner = m_inner;
        if (mode == zor::sip::KDCallMode_LocalHold && inner) {
            inner->SetAudioAvailable(true);
            inner->SetVideoAvailable(false);
            // Set before the inner operation runs, so a hardware report that arrives meanwhile
            // already finds what to resume.
            m_pendingResume = ResumeConferenceCall;
            // Called directly because ExecuteInner would do nothing: the first attempt has already
            // set m_innerExecuted.
            Through([&] { inner->Execute(); });
        } else if (mode == zor::sip::KDCallMode_Active && !Call_Hold(m_call) && inner) {
            // The renewed hold could not be started, so no LocalHold report will follow; the inner
            // operation is given an error instead.
            Through([&] { inner->DoOnError(600); });
        }
        // The inner operation may have ended everything above, and Release clears the call.
        if (m_call) {
            TrySetParticipantAlternateAddress(m_call.get());
        }
        return;
    }
    if (call == ConferenceCall() && state == zor::sip::ESTABLISHED &&
        mode == zor::sip::KDCallMode_LocalHold) {
        // With the conference's call on hold, the transferred call is the next to be resumed once
        // the hardware is ready.
        m_pendingResume = ResumeTransferredCall;
    }
}

void AddParticipantByRingingCallTransferAsync::OnNewHardwareState(HardwareHandler::State state) {
    if (state != HardwareHandler::State::HardwareReady) {
        return;
    }
    m_category.Debug("%s. HARDWARE READY !", "OnNewHardwareState");
    // At most one resume is pending. It is forgotten only when it succeeds, so after a failure the
    // next ready report tries again.
    if (m_pendingResume == ResumeTransferredCall) {
        if (Call_Resume(m_call)) {
            m_pendingResume = NothingToResume;
        }
    } else if (m_pendingResume == ResumeConferenceCall) {
        if (Call_Resume(ConferenceCall())) {
            m_pendingResume = NothingToResume;
        }
    }
}

// ---- the telephone form

AddParticipantByPstnCallReplacementAsync::AddParticipantByPstnCallReplacementAsync(
    const std::shared_ptr<fsm::StateContextBase>& context,
    const std::shared_ptr<Participant>& participant, const std::shared_ptr<EndpointCall>& call)
    : AddParticipantByCallTransferAsync(
          context, participant, call,
          std::make_shared<AddParticipantDialOut>(context, participant, true)) {
    m_category.Debug("%s. AddParticipantByPstnCallReplacementAsync constructed for URI = %s",
                     "AddParticipantByPstnCallReplacementAsync", GetTarget().c_str());
}

AddParticipantByPstnCallReplacementAsync::~AddParticipantByPstnCallReplacementAsync() {
    m_category.Debug("%s. AddParticipantByPstnCallReplacementAsync destroyed",
                     "~AddParticipantByPstnCallReplacementAsync");
}

// Nothing is held or monitored here. The inner dial-out is told which call it replaces by its call
// ID, the remote contact and both tags; a contact or endpoint that the call lacks is left out.
void AddParticipantByPstnCallReplacementAsync::Begin() {
    OnBegin();
    if (m_call && m_inner) {
        m_inner->SetReplacedCallID(m_call->GetCallId());
        if (const SipURLBase* contact = m_call->remoteContact.GetURL()) {
            m_inner->SetContact(contact->ToString());
        }
        if (const zor::sip::SipLocalEndpoint* local = m_call->getLocalEndpoint()) {
            // Seen from this side, the local tag is the From tag and the remote tag the To tag;
            // swapped, they would name a different dialog.
            m_inner->SetFromTag(local->tag);
        }
        if (const zor::sip::SipRemoteEndpoint* remote = m_call->get_remote_endpoint()) {
            m_inner->SetToTag(remote->tag);
        }
    }
    Listen();
}

void AddParticipantByPstnCallReplacementAsync::Execute() {
    OnExecute();
    // No hold check comes first, in contrast to the other forms; the call is to be replaced as it
    // is.
    ExecuteInner();
}

}  // namespace conference::participants::lync
