/*
 * Adds a participant to a conference either by sending a make-call request through the CSTA
 * session or by transferring an existing call to the conference focus, with H.323 and WebRTC
 * variants of the transfer. Execute registers a listener and then asks for the call or the
 * transfer; a later session, call or timer event ends the operation, in most paths through
 * OnComplete, which raises the completion event and then calls OnSucceeded or OnError.
 * HasCompleted and IsFinished filter out late events. Release and the destructors take the
 * listeners off again.
 */
#include "conference/csta/AddParticipantOperations.h"

#include <utility>

#include "conference/ConferenceInfo.h"
#include "conference/Participant.h"
#include "conference/csta/ConferenceInfoFactory.h"
#include "conference/csta/SessionHelper.h"
#include "conference/csta/User.h"
#include "conference/csta/requests/ParticipantRequests.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistrationSettings.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURL.h"

namespace conference::participants::csta {

using conference::csta::SessionHelper;
using zor::sip::KDCallMode;
using zor::sip::KDCallState;

namespace {

zor::log::Category& TransferLog() {
    return zor::log::Category::GetInstance(
        "conference.participants.csta.addparticipantbycalltransfer");
}

}  // namespace

// ---- shared

AddParticipantAsyncBase::AddParticipantAsyncBase(std::shared_ptr<fsm::StateContextBase> context,
                                                 std::shared_ptr<Participant> participant)
    : AddParticipantOperation(std::move(context)),
      Events(m_events),
      m_participant(std::move(participant)) {}

AddParticipantAsyncBase::~AddParticipantAsyncBase() = default;

void AddParticipantAsyncBase::RaiseCompleted(KDParticipantReasonCode reason) {
    // Local copies keep the context and the participant alive while the handlers run, even if one
    // of them releases this operation.
    const auto context = GetContext();
    const auto participant = m_participant;
    ::events::EventSource<fsm::events::ParticipantOperationEventHandler*>::RaiseEvent(
        fsm::events::OperationCompletedEvent(), context, GetOperationID(), participant, reason);
}

void AddParticipantAsyncBase::EndBy(KDParticipantReasonCode reason) {
    if (reason == KDPRC_Success) {
        OnSucceeded();
    } else {
        OnError();
    }
}

// The state and the SIP code are ignored at this level; the reason alone decides how the operation
// ends. The transfer override uses the state before it passes the call on to here.
void AddParticipantAsyncBase::OnComplete(KDParticipantState, KDParticipantReasonCode reason, long) {
    if (m_completed || IsFinished()) {
        return;
    }
    // Set before the handlers run, so an OnComplete made from inside one of them returns at the
    // check above.
    m_completed = true;
    // The manager that hears the completion may let this operation go.
    const auto self = Held();
    RaiseCompleted(reason);
    EndBy(reason);
}

// ---- make call

AddParticipantByMakeCallAsync::AddParticipantByMakeCallAsync(
    std::shared_ptr<fsm::StateContextBase> context, std::shared_ptr<Participant> participant)
    : AddParticipantAsyncBase(std::move(context), std::move(participant)), m_sessionHandler(*this) {
    const auto& p = GetParticipant();
    std::string target = p ? p->GetURI() : std::string();
    const std::string displayName = p ? p->GetUser().displayName : std::string();
    SipURL url;
    const bool isSipUrl = url.FromString(target);
    // What the log line shows: the same with the URI's password masked.
    std::string logged = target;
    try {
        SipURL masked = url;
        if (isSipUrl && !url.m_sPassword.empty()) {
            masked.m_sPassword = zor::sip::SIPRegistrationSettings::MASKED_SECRET;
            logged = masked.ToString();
        }
        // With a display name the target becomes a full SIP address, name and URL together. The
        // target keeps the real password and the log gets the masked copy, so the two strings are
        // built side by side and must not be swapped.
        if (isSipUrl && !displayName.empty()) {
            target = SipAddress(url, displayName).ToString();
            logged = SipAddress(masked, displayName).ToString();
        }
    } catch (const SipParsingException& e) {
        // An exception from building the target leaves it as the plain URI, and construction goes
        // on with that.
        m_category.Error("%s. %s", "AddParticipantByMakeCallAsync", e.GetDescription());
    }
    SetTarget(target);
    m_category.Trace("%s URI = %s", "AddParticipantByMakeCallAsync", logged.c_str());
}

AddParticipantByMakeCallAsync::~AddParticipantByMakeCallAsync() {
    // The session was given the address of a member of this object, so it has to drop it before
    // the member dies.
    if (auto session = SessionHelper::GetSession(GetContext())) {
        session->RemoveHandler(&m_sessionHandler);
    }
}

void AddParticipantByMakeCallAsync::Execute() {
    OnExecute();
    const auto context = GetContext();
    auto session = SessionHelper::GetSession(context);
    if (!session) {
        OnComplete(KDPS_Disconnected, KDPRC_Err, 0);
        return;
    }
    // Listening has to start before the request goes out, or a quick answer could be missed.
    session->AddHandler(&m_sessionHandler);
    OnRequestSent(m_request.Send(*session, OnBuildRequest(context)));
}

// The context must not be null; Execute gets here after finding a session for it. The participant
// may be null, and its ID is then empty.
std::string AddParticipantByMakeCallAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    const auto& participant = GetParticipant();
    return conference::csta::requests::MakeCallRequest(
               SessionHelper::GetFocusURI(context), GetTarget(), context->GetLocalUserURI(),
               participant ? participant->GetID() : std::string())
        .ToString();
}

bool AddParticipantByMakeCallAsync::IsMine(long cseq, const std::string& request) const {
    // An answer is taken when its CSeq and request text match what this operation sent, and no
    // longer once the operation has finished.
    return !IsFinished() && m_request.Matches(cseq, request);
}

void AddParticipantByMakeCallAsync::OnIncomingResponse(long cseq, const std::string& request,
                                                       const std::string& response) {
    if (IsMine(cseq, request)) {
        OnResponse(response);
    }
}

void AddParticipantByMakeCallAsync::OnIncomingResponseFailure(long cseq, const std::string& request,
                                                              long sipCode) {
    if (IsMine(cseq, request)) {
        OnResponseFailure(sipCode);
    }
}

void AddParticipantByMakeCallAsync::OnRequestSent(bool sent) {
    // A successful send ends nothing: the operation then waits for OnResponse or
    // OnResponseFailure.
    if (!sent) {
        OnComplete(KDPS_Disconnected, KDPRC_Err_ParticipantInvitationFailed,
                   SessionHelper::GetRequestSIPResultCode(GetContext()));
    }
}

void AddParticipantByMakeCallAsync::OnResponse(const std::string& response) {
    const KDParticipantReasonCode reason =
        conference::csta::requests::MakeCallRequest::Response::ToKDPRC(response);
    // An accepted request counts as success with the participant still Connecting; any other
    // reason goes with Disconnected.
    OnComplete(reason == KDPRC_Success ? KDPS_Connecting : KDPS_Disconnected, reason,
               SessionHelper::GetResponseSIPResultCode(GetContext()));
}

void AddParticipantByMakeCallAsync::OnResponseFailure(long sipCode) {
    OnComplete(KDPS_Disconnected, KDPRC_Err_ParticipantInvitationFailed, sipCode);
}

void AddParticipantByMakeCallAsync::Release() {
    if (auto session = SessionHelper::GetSession(GetContext())) {
        session->RemoveHandler(&m_sessionHandler);
    }
    DropParticipant();
    ReleaseStateHandlers();
    AddParticipantAsyncBase::Release();
}

// ---- call transfer

AddParticipantByCallTransferAsync::AddParticipantByCallTransferAsync(
    std::shared_ptr<fsm::StateContextBase> context, std::shared_ptr<Participant> participant,
    std::shared_ptr<EndpointCall> call)
    : AddParticipantAsyncBase(std::move(context), std::move(participant)),
      m_call(std::move(call)),
      m_callHandler(*this) {
    TransferLog().Trace("AddParticipantByCallTransferAsync");
}

AddParticipantByCallTransferAsync::~AddParticipantByCallTransferAsync() {
    // m_listening tells whether the handler was added; an operation that was not executed has
    // nothing to remove.
    if (m_call && m_listening) {
        m_call->CallEvents::RemoveHandler(&m_callHandler);
    }
    TransferLog().Trace("~AddParticipantByCallTransferAsync");
}

// A private focus URI wins if the context is a CSTA one and has it; otherwise the conference's
// focus URI is used. For a null context or one of another type the cast gives null, which leads to
// the same fallback.
std::string AddParticipantByCallTransferAsync::FocusTarget() const {
    const auto* csta = dynamic_cast<const fsm::csta::ConferenceStateContext*>(GetContext().get());
    if (csta != nullptr && !csta->GetPrivateFocusURI().empty()) {
        return csta->GetPrivateFocusURI();
    }
    return SessionHelper::GetFocusURI(GetContext());
}

long AddParticipantByCallTransferAsync::CallLastError() const {
    return m_call ? m_call->GetError().GetCode() : 0;
}

bool AddParticipantByCallTransferAsync::StartExecute() {
    OnExecute();
    if (!GetContext() || !m_call) {
        OnComplete(KDPS_Disconnected, KDPRC_Err_CallTransferFailed, 0);
        return false;
    }
    // The handler is added before the transfer is asked for, so the call's states are heard from
    // the start. The flag keeps a repeated Execute from adding it twice.
    if (!m_listening) {
        m_call->CallEvents::AddHandler(&m_callHandler);
        m_listening = true;
    }
    // Set at execution and not in the constructor, so the target is the focus URI the context has
    // by now.
    SetTarget(FocusTarget());
    return true;
}

bool AddParticipantByCallTransferAsync::RequestTransfer() {
    if (!m_call || GetTarget().empty()) {
        return false;
    }
    // An exception from Transfer is logged and turned into false, which gives callers a single
    // failure path. A true result does not end the operation: the outcome comes with the call's
    // events.
    try {
        return m_call->Transfer(GetTarget(), "");
    } catch (const zor::base::Exception& e) {
        TransferLog().Error("%s. %s", "Transfer", e.GetDescription());
        return false;
    }
}

void AddParticipantByCallTransferAsync::Execute() {
    if (!StartExecute()) {
        return;
    }
    const bool result = RequestTransfer();
    if (!result) {
        TransferLog().Trace("%s. Call Transfer. Result = %d. Last error = %ld", "Execute", 0,
                            CallLastError());
        OnComplete(KDPS_Disconnected, KDPRC_Err_CallTransferFailed, CallLastError());
    }
}

void AddParticipantByCallTransferAsync::OnCallState(const std::shared_ptr<EndpointCall>& call,
                                                    KDCallState state, KDCallMode mode, KDCallMode,
                                                    KDCallReasonCode, long sipResultCode) {
    if (call != m_call || IsFinished()) {
        return;
    }
    TransferLog().Trace("%s. On Transfered call state changed. Call ID = %s. State = %d. Mode = %d",
                        "OnCallState", call->GetCallId().c_str(), static_cast<int>(state),
                        static_cast<int>(mode));
    if (state == zor::sip::FINISHED) {
        // FINISHED alone does not decide the outcome: in mode LocalHold it means success, in any
        // other mode the same state is a failure.
        if (mode == zor::sip::KDCallMode_LocalHold) {
            // The transfer took the call away.
            if (!HasCompleted()) {
                RaiseCompleted(KDPRC_Success);
                OnSucceeded();
            }
        } else {
            OnComplete(KDPS_Disconnected, KDPRC_Err_CallTransferFailed, sipResultCode);
        }
    } else if (state == zor::sip::ESTABLISHED) {
        // Held or active again: the transfer did not take the call.
        DoTransferedCallHangupAsync(call);
        OnComplete(KDPS_Disconnected, KDPRC_Err_CallTransferFailed, sipResultCode);
    }
}

void AddParticipantByCallTransferAsync::OnTransferNegativeResponse(
    const std::shared_ptr<EndpointCall>& call) {
    if (call != m_call || IsFinished()) {
        return;
    }
    DoTransferedCallHangupAsync(call);
    // Declined sets an explicit refusal apart from the transfer's other failures, which end as
    // CallTransferFailed.
    OnComplete(KDPS_Disconnected, KDPRC_Err_Declined, call->GetSIPResultCode());
}

void AddParticipantByCallTransferAsync::OnComplete(KDParticipantState state,
                                                   KDParticipantReasonCode reason, long sipResult) {
    // The base makes the same check, but that would be too late here: a second call would first
    // publish another failed user.
    if (HasCompleted() || IsFinished()) {
        return;
    }
    const auto& participant = GetParticipant();
    const auto* csta = dynamic_cast<fsm::csta::ConferenceStateContext*>(GetContext().get());
    if (reason != KDPRC_Success && participant && csta != nullptr) {
        // Shown in the conference as a user in the failed state.
        auto info = conference::csta::ConferenceInfoFactory().NewInstance();
        if (info) {
            User user = conference::csta::UserBuilder::BuildUser(
                m_call ? m_call->GetCallId() : std::string(), state);
            user.reasonCode = reason;
            if (user.identity) {
                user.identity->SetUri(participant->GetURI());
            }
            info->users.push_back(user);
            // The conference info is set before the base raises the completion, since a handler of
            // that event may release the operation and with it the participant and context read
            // here.
            GetContext()->SetConfInfoUsers(info);
        }
    }
    AddParticipantAsyncBase::OnComplete(state, reason, sipResult);
}

void AddParticipantByCallTransferAsync::Cancel() {
    if (IsFinished()) {
        return;
    }
    // Listeners come off first, so a call event cannot end the operation while it is being
    // cancelled. It then ends through OnError without RaiseCompleted, so no completion event goes
    // out from here.
    Release();
    OnError();
}

void AddParticipantByCallTransferAsync::Release() {
    if (m_call) {
        // The handler has to come off while m_call is still held. With the pointer reset, a second
        // Release skips this block.
        if (m_listening) {
            m_call->CallEvents::RemoveHandler(&m_callHandler);
            m_listening = false;
        }
        m_call.reset();
    }
    DropParticipant();
    ReleaseStateHandlers();
    AddParticipantAsyncBase::Release();
}

void AddParticipantByCallTransferAsync::DoTransferedCallHangupAsync(
    const std::shared_ptr<EndpointCall>& call) {
    // Posting takes the hangup out of the call event in which it is requested. On a thread without
    // a current dispatcher no hangup is made.
    auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (!call || dispatcher == nullptr) {
        return;
    }
    dispatcher->Post(DoTransferedCallHangupDispatchCommand(call));
}

void AddParticipantByCallTransferAsync::DoTransferedCallHangupDispatchCommand::operator()() const {
    // This runs later from the dispatcher, outside the operation, so a failed Hangup is logged
    // here and goes no further.
    try {
        m_call->Hangup();
    } catch (...) {
        TransferLog().Error("%s: Failed to hangup call.", "operator()");
    }
}

// ---- H.323 call transfer

AddParticipantByH323CallTransferAsync::AddParticipantByH323CallTransferAsync(
    std::shared_ptr<fsm::StateContextBase> context, std::shared_ptr<Participant> participant,
    std::shared_ptr<EndpointCall> call)
    : AddParticipantByCallTransferAsync(std::move(context), std::move(participant),
                                        std::move(call)),
      m_timer(*zor::net::IOChannelDispatcher::GetCurrentDispatcher(), this) {
    // The timer's initializer dereferences the current dispatcher, so the object must be created
    // on a thread that has one.
    TransferLog().Trace("AddParticipantByH323CallTransferAsync");
}

AddParticipantByH323CallTransferAsync::~AddParticipantByH323CallTransferAsync() {
    // Stopped first, so OnExpired does not run on an object that is being torn down.
    m_timer.stop();
    Release();
    TransferLog().Trace("~AddParticipantByH323CallTransferAsync");
}

void AddParticipantByH323CallTransferAsync::Execute() {
    if (!StartExecute()) {
        return;
    }
    const auto& call = GetCall();
    bool result = false;
    // A call that is still ringing is redirected to the focus; in other states it is transferred.
    // An empty target or an exception leaves the result false and shares the failure path below.
    if (call->GetState() == zor::sip::RECV_RINGING) {
        try {
            result = !GetTarget().empty() && call->Redirect(GetTarget(), false);
        } catch (const zor::base::Exception& e) {
            TransferLog().Error("%s. %s", "Redirect", e.GetDescription());
        }
    } else {
        result = RequestTransfer();
    }
    if (!result) {
        TransferLog().Debug("%s. Call Transfer. Result = %d. Last error = %ld", "Execute", 0,
                            CallLastError());
        OnComplete(KDPS_Disconnected, KDPRC_Err_CallTransferFailed, CallLastError());
    }
}

void AddParticipantByH323CallTransferAsync::OnCallState(const std::shared_ptr<EndpointCall>& call,
                                                        KDCallState state, KDCallMode mode,
                                                        KDCallMode, KDCallReasonCode,
                                                        long sipResultCode) {
    if (call != GetCall() || IsFinished()) {
        return;
    }
    TransferLog().Trace("%s. Call ID = %s. State = %d. Mode = %d", "OnCallState",
                        call->GetCallId().c_str(), static_cast<int>(state), static_cast<int>(mode));
    // Neither state counts as success at once: the timer gives the call ON_COMPLETE_DELAY to come
    // back as ESTABLISHED. A FINISHED that follows TRANSFER_IN_PROGRESS does not extend the wait,
    // because a started timer is left alone.
    if (state == zor::sip::FINISHED || state == zor::sip::TRANSFER_IN_PROGRESS) {
        if (!m_timer.is_started()) {
            m_timer.expires_from_now(ON_COMPLETE_DELAY);
        }
    } else if (state == zor::sip::ESTABLISHED && m_timer.is_started()) {
        // The call came back: the transfer did not take it.
        OnComplete(KDPS_Disconnected, KDPRC_Err_CallTransferFailed, sipResultCode);
    }
}

void AddParticipantByH323CallTransferAsync::OnExpired() {
    m_timer.stop();
    // A completion that got in first wins. Otherwise the call did not come back during the delay,
    // and the transfer is taken as done.
    if (HasCompleted() || IsFinished()) {
        return;
    }
    RaiseCompleted(KDPRC_Success);
    OnSucceeded();
}

void AddParticipantByH323CallTransferAsync::OnComplete(KDParticipantState state,
                                                       KDParticipantReasonCode reason,
                                                       long sipResult) {
    // Ending the operation also ends the wait, or an expiry would still be pending after a
    // failure.
    m_timer.stop();
    AddParticipantByCallTransferAsync::OnComplete(state, reason, sipResult);
}

// ---- WebRTC call transfer

AddParticipantByWebRtcCallTransferAsync::AddParticipantByWebRtcCallTransferAsync(
    std::shared_ptr<fsm::StateContextBase> context, std::shared_ptr<Participant> participant,
    std::shared_ptr<EndpointCall> call)
    : AddParticipantByCallTransferAsync(std::move(context), std::move(participant),
                                        std::move(call)),
      m_watch(*this) {
    TransferLog().Trace("AddParticipantByWebRtcCallTransferAsync");
}

AddParticipantByWebRtcCallTransferAsync::~AddParticipantByWebRtcCallTransferAsync() {
    LeaveEndpoint();
    TransferLog().Trace("~AddParticipantByWebRtcCallTransferAsync");
}

void AddParticipantByWebRtcCallTransferAsync::LeaveEndpoint() {
    // Null means that nothing is watched, so the calls from OnNewHardwareState, Release and the
    // destructor remove the handler once between them.
    if (m_watchedEndpoint != nullptr) {
        m_watchedEndpoint->EndpointBase::EndpointEvents::RemoveHandler(&m_watch);
        m_watchedEndpoint = nullptr;
    }
}

void AddParticipantByWebRtcCallTransferAsync::Execute() {
    if (!StartExecute()) {
        return;
    }
    const auto& call = GetCall();
    const HardwareHandler* hardware = call->GetCallHardwareHandler();
    // The transfer can go out at once in three cases: there is no hardware handler to wait for,
    // the hardware is ready, or its current call is this very call.
    const bool ready = hardware == nullptr ||
                       hardware->GetState() == HardwareHandler::State::HardwareReady ||
                       hardware->GetCurrentCall() == call.get();
    if (ready) {
        // Set before the request, so a HardwareReady notice that arrives during it does not send a
        // second transfer.
        m_requested = true;
        if (!RequestTransfer()) {
            TransferLog().Trace("%s. Result = %d. Last error = %ld", "Execute", 0, CallLastError());
            OnComplete(KDPS_Disconnected, KDPRC_Err_CallTransferFailed, CallLastError());
        }
        return;
    }
    TransferLog().Trace("%s. Hardware NOT READY", "Execute");
    // Not being ready is no failure: the operation stays open, and OnNewHardwareState sends the
    // transfer once the hardware is ready.
    m_watchedEndpoint = GetContext()->GetEndpoint();
    if (m_watchedEndpoint != nullptr) {
        m_watchedEndpoint->EndpointBase::EndpointEvents::AddHandler(&m_watch);
    }
}

void AddParticipantByWebRtcCallTransferAsync::OnNewHardwareState(HardwareHandler::State state) {
    if (IsFinished()) {
        return;
    }
    TransferLog().Trace("%s. New state = %s", "OnNewHardwareState",
                        HardwareHandler::GetStateName(state));
    // Other states are passed over and the watch goes on; m_requested keeps the transfer from
    // being sent again.
    if (state != HardwareHandler::State::HardwareReady || m_requested) {
        return;
    }
    TransferLog().Trace("%s. HARDWARE READY ", "OnNewHardwareState");
    m_requested = true;
    LeaveEndpoint();
    if (!RequestTransfer()) {
        OnComplete(KDPS_Disconnected, KDPRC_Err_CallTransferFailed, CallLastError());
    }
}

void AddParticipantByWebRtcCallTransferAsync::Release() {
    LeaveEndpoint();
    AddParticipantByCallTransferAsync::Release();
}

}  // namespace conference::participants::csta
