/*
 * Carries out the adding of a participant by asking the conference focus to dial out, by inviting
 * the user directly, or by inviting first and dialling out when the invitation is refused with
 * 415. Execute sends the request; replies come back through OnError, OnResponse and OnRequest,
 * which turn them into an outcome unless the operation is delegated, and raise them as events in
 * either case. An outcome passes through OnComplete to Complete, which fixes the order of the
 * events and the final state. The combined operation owns delegated sub-operations, listens to
 * them through a relay and puts off its own end until the running step has returned.
 */
#include "conference/lync/AddParticipantOperations.h"

#include "conference/Conference.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/Participant.h"
#include "conference/Utils.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/User.h"
#include "conference/lync/UserSession.h"
#include "conference/lync/requests/C3PRequest.h"
#include "endpoint/EndpointBase.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/log/Category.h"
#include "zor/sip/Call.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUtils.h"

namespace conference::participants::lync {

namespace ev = conference::internal::events;
namespace rq = conference::lync::requests;

namespace {

std::string UserUriOf(const std::shared_ptr<Participant>& participant) {
    if (!participant) {
        return {};
    }
    const auto* identity =
        dynamic_cast<const conference::lync::UserIdentity*>(participant->GetUser().identity.get());
    return identity != nullptr ? identity->GetUri() : std::string();
}

}  // namespace

// The shared part.

AddParticipantAsync::AddParticipantAsync(const std::shared_ptr<fsm::StateContextBase>& context,
                                         const std::shared_ptr<Participant>& participant,
                                         bool delegated)
    : AddParticipantOperation(context),
      m_participant(participant),
      m_delegated(delegated) {
    // The target stays an empty string when there is no participant or its identity is not a
    // UserIdentity.
    SetTarget(UserUriOf(m_participant));
}

// The destructors of derived types run their own Release, which ends in this one, and then this
// destructor runs it again. Release must therefore stay harmless when repeated.
AddParticipantAsync::~AddParticipantAsync() { AddParticipantAsync::Release(); }

// Null when there is no context or it is of another type, so callers have to check the result.
fsm::lync::ConferenceStateContext* AddParticipantAsync::LyncContext() const {
    return dynamic_cast<fsm::lync::ConferenceStateContext*>(GetContext().get());
}

void AddParticipantAsync::Begin() {
    OnBegin();
    if (const auto& context = GetContext()) {
        // Takes the media offered at this moment and overrides what a constructor stored earlier.
        // Sub-operations of AddParticipantAnyWay are executed without Begin and get these values
        // from their owner instead.
        m_audioAvailable = context->IsOfferAudio();
        m_videoAvailable = context->IsOfferVideo();
    }
}

// Ends the operation directly and not through Complete, so no OperationCompletedEvent is raised
// from here and a manager does not take a cancellation for a result.
void AddParticipantAsync::Cancel() { AsyncOperation::OnError(); }

void AddParticipantAsync::OnTerminate() { AsyncOperation::OnError(); }

void AddParticipantAsync::Release() {
    m_participant.reset();
    RemoveAllEventHandlers();
    AsyncOperation::Release();
}

void AddParticipantAsync::OnError(const SipStatusCode& status) {
    // Handlers reached below may drop the last outside reference to this operation; holding it
    // keeps the members valid until the method returns.
    const auto self = Held();
    const SipStatusCode::Code code = status.GetCode();
    // A delegated operation leaves the verdict to its owner, which hears the event below and calls
    // DoOnError back when it wants the default handling. OnResponse and OnRequest follow the same
    // pattern.
    if (!m_delegated) {
        DoOnError(code);
    }
    Operations::RaiseEvent(fsm::events::ErrorEvent(), code);
}

void AddParticipantAsync::OnResponse(const std::shared_ptr<SipResponse>& response) {
    if (!response) {
        return;
    }
    const auto self = Held();
    const SipStatusCode::Code code = response->GetStatus().GetCode();
    if (!m_delegated) {
        DoOnResponse(code, response, &m_errorInfo);
    }
    Operations::RaiseEvent(fsm::events::ResponseEvent(), code, response, &m_errorInfo);
}

void AddParticipantAsync::OnRequest(const std::shared_ptr<SipRequest>& request) {
    if (!request) {
        return;
    }
    const auto& part = request->GetMainPart();
    if (!part || !part->m_pPayload) {
        return;
    }
    const auto self = Held();
    // Stays at this value if the document cannot be read, so DoOnRequest then ends the add as
    // failed instead of leaving it waiting.
    KDParticipantReasonCode reason = KDPRC_OtherFailure;
    try {
        reason = rq::AddUserRequest::ParticipantReasonCodeFromResponse(part->m_pPayload->GetData(),
                                                                       m_errorInfo);
    } catch (const std::exception& e) {
        // A document the reader cannot take is the focus's failure.
        m_category.Error("%s. Unreadable C3P response: %s", "OnRequest", e.what());
    }
    // The focus's INFO is answered whatever it reports, so that it is not
    // repeated and left failing at the focus.
    if (fsm::lync::ConferenceStateContext* context = LyncContext()) {
        if (const auto& session = context->GetUserSession()) {
            session->SendC3PResponse(request, "");
        }
    }
    if (!m_delegated) {
        DoOnRequest(reason, request, &m_errorInfo);
    }
    Operations::RaiseEvent(fsm::events::RequestEvent(), reason, request, &m_errorInfo);
}

// A 603 is reported as the user declining. Another code, such as 486, becomes a failed invitation
// with that code as its value.
void AddParticipantAsync::DoOnError(SipStatusCode::Code code) {
    if (code == 603) {
        OnError(KDPRC_UserDeclined, 603);
    } else {
        OnError(KDPRC_Err_ParticipantInvitationFailed, code);
    }
}

void AddParticipantAsync::DoOnResponse(SipStatusCode::Code code,
                                       const std::shared_ptr<SipResponse>& /*response*/,
                                       const conference::UniErrorInfo* error) {
    // Accepted but not decided: the operation stays executing. For a dial-out the usual course is
    // 202 here, then perhaps an INFO with KDPRC_Pending, then one with the final reason, which
    // completes it in DoOnRequest.
    if (code == 202) {
        return;  // the C3P response follows in an INFO
    }
    if (code == 200) {
        OnComplete(KDPS_Connecting, KDPRC_Success, 200, error);
    } else {
        OnError(KDPRC_Err_ParticipantInvitationFailed, code);
    }
}

void AddParticipantAsync::DoOnRequest(KDParticipantReasonCode reason,
                                      const std::shared_ptr<SipRequest>& /*request*/,
                                      const conference::UniErrorInfo* error) {
    m_category.Debug("%s. Participant Reason Code = %s", "DoOnRequest",
                     conference::participant::ReasonCode::ToString(reason));
    if (reason == KDPRC_Success) {
        OnComplete(KDPS_Connecting, KDPRC_Success, 200, error);
    } else if (reason == KDPRC_Pending) {
        // Answered on receipt; the final report follows.
    } else {
        // Other reasons are folded into one failure with the fixed value 405. The focus's own
        // reason still reaches listeners through the RequestEvent.
        OnError(KDPRC_Err_ParticipantInvitationFailed, 405);
    }
}

void AddParticipantAsync::OnError(KDParticipantReasonCode reason, long value) {
    OnComplete(KDPS_Disconnected, reason, value, nullptr);
}

// Does nothing by itself: a concrete type has to override it and call Complete, or its outcome
// goes nowhere.
void AddParticipantAsync::OnComplete(KDParticipantState, KDParticipantReasonCode, long,
                                     const conference::UniErrorInfo*) {}

void AddParticipantAsync::RaiseCompleted(KDParticipantReasonCode reason) {
    // Copies are passed because a handler may cause Release, which resets m_participant while the
    // event is still being delivered.
    const auto context = GetContext();
    const auto participant = m_participant;
    Operations::RaiseEvent(fsm::events::OperationCompletedEvent(), context, GetOperationID(),
                           participant, reason);
}

// Ends the operation with its result. A successful dial-out raises OperationCompletedEvent, then
// the alternate URI found by learn, then the participant's state change, and becomes succeeded
// last. Work that has to wait until the state change is out belongs in succeeding, which is
// skipped on failure.
void AddParticipantAsync::Complete(KDParticipantState state, KDParticipantReasonCode reason,
                                   long value, const std::function<void()>& learn,
                                   const std::function<void()>& succeeding) {
    // The manager that hears the completion may let this operation go.
    const auto self = Held();
    // Raised while the operation is still in its old state, so during the manager's reaction this
    // operation still counts as executing.
    RaiseCompleted(reason);
    // Read after the event, not before, so that an operation ended by one of the handlers is
    // noticed and goes no further.
    const fsm::AsyncOperationState now = GetState();
    // An operation that began but was not executed reports its result to the conference and then
    // ends as an error, even if the reason is success.
    if (now == fsm::AsyncOperationState::Began) {
        if (const auto participant = m_participant) {
            Events::RaiseEvent(ev::ParticipantStateChangesOperationCompletedEvent(), participant,
                               state, reason, value);
        }
        AsyncOperation::OnError();
        return;
    }
    if (now != fsm::AsyncOperationState::Executing) {
        return;
    }
    // Tested again because handlers of the first event may have released the participant.
    if (const auto participant = m_participant) {
        learn();
        Events::RaiseEvent(ev::ParticipantStateChangesOperationCompletedEvent(), participant, state,
                           reason, value);
    }
    if (reason != KDPRC_Success) {
        AsyncOperation::OnError();
    } else {
        succeeding();
        OnSucceeded();
    }
}

std::string AddParticipantAsync::TrySetParticipantAlternateAddress(zor::sip::Call* call) {
    if (call == nullptr || !m_participant) {
        return {};
    }
    const auto* url = call->remoteContact.GetURL();
    const std::string contact = url != nullptr ? url->ToString() : std::string();
    // The remote contact is used as an alternate address only if it contains this marker; another
    // contact is ignored and an empty string returned.
    if (contact.find("opaque=user") == std::string::npos) {
        return {};
    }
    const std::string uri = SipUtils::NormalizeUri(contact);
    const auto participant = m_participant;
    Events::RaiseEvent(ev::NewValueOfParticipantAlternateURIEvent(), participant, uri);
    return uri;
}

std::string AddParticipantAsync::TrySetParticipantAlternateAddress(const std::string& address) {
    if (!m_participant) {
        return {};
    }
    SipURL url;
    // This overload takes text from a reply, so it has to parse as a SIP URL before it is
    // announced. Empty or unparsable text leaves the participant unchanged.
    if (address.empty() || !url.FromString(address)) {
        return {};
    }
    const std::string uri = SipUtils::NormalizeUri(address);
    const auto participant = m_participant;
    Events::RaiseEvent(ev::NewValueOfParticipantAlternateURIEvent(), participant, uri);
    return uri;
}

// Dial-out.

AddParticipantDialOut::AddParticipantDialOut(const std::shared_ptr<fsm::StateContextBase>& context,
                                             const std::shared_ptr<Participant>& participant,
                                             bool delegated)
    : AddParticipantAsync(context, participant, delegated) {
    m_category.Debug("%s. AddParticipantDialOut constructed for URI = %s", "AddParticipantDialOut",
                     GetTarget().c_str());
}

AddParticipantDialOut::~AddParticipantDialOut() {
    AddParticipantDialOut::Release();
    m_category.Debug("%s. AddParticipantDialOut destroyed", "~AddParticipantDialOut");
}

// Shared by the two dial-out types, which differ only in the request class. The body lives in this
// source file, so both instantiations have to be here as well.
template <class Request>
void AddParticipantDialOut::SendDialOut() {
    // Has to come first: Complete handles a failure below as a normal ending only if the state is
    // already Executing.
    OnExecute();
    fsm::lync::ConferenceStateContext* context = LyncContext();
    // Registering precedes sending so that the replies find this operation. The context is
    // dereferenced after the session check, which relies on there being no session when the
    // context is null.
    const std::shared_ptr<conference::lync::UserSession> session = RegisterOn(context);
    if (!session) {
        // Nothing to send it on: the participant cannot be reached.
        m_category.Error("%s. No user session. URI = %s", "Execute", GetTarget().c_str());
        OnError(KDPRC_Err_ParticipantInvitationFailed, 0);
        return;
    }
    Request request(conference::Utils::GenerateRandom(), context->GetLocalUserURI(),
                    context->GetConferenceURI(), GetTarget(), m_replacedCallId, m_conversationId,
                    m_contact, m_fromTag, m_toTag);
    session->SendRequest(request, SipMethod::INFO);
    if (const auto participant = GetParticipant()) {
        // The endpoint entity belongs to the request just built, so the event is how the
        // conference learns which endpoint of the participant this dial-out refers to.
        Events::RaiseEvent(ev::NewValueOfParticipantEndpointIDEvent(), participant,
                           request.GetEndpointEntity());
    }
}

void AddParticipantDialOut::Execute() { SendDialOut<rq::AddUserDialOutRequest>(); }

void AddParticipantDialOut::RemoveAddUserSessionEventHandler() { LeaveSession(); }

void AddParticipantDialOut::Cancel() {
    // The session is left before the state changes, so that late replies do not reach an operation
    // that has ended.
    RemoveAddUserSessionEventHandler();
    AsyncOperation::OnError();
}

void AddParticipantDialOut::OnTerminate() {
    RemoveAddUserSessionEventHandler();
    AsyncOperation::OnError();
}

void AddParticipantDialOut::Release() {
    RemoveAddUserSessionEventHandler();
    AddParticipantAsync::Release();
}

void AddParticipantDialOut::OnError(long code) {
    // Acts on a positive code while executing and ignores zero. A delegated operation does nothing
    // here, since its owner decides.
    if (code > 0 && !IsDelegated() && GetState() == fsm::AsyncOperationState::Executing) {
        OnError(KDPRC_Err_ParticipantInvitationFailed, code);
    }
}

void AddParticipantDialOut::OnComplete(KDParticipantState state, KDParticipantReasonCode reason,
                                       long value, const conference::UniErrorInfo* error) {
    Complete(
        state, reason, value,
        [&] {
            // Failures that come through OnError carry no error info, so in practice this applies
            // to successes. The identity named in the focus's reply becomes the participant's
            // alternate address, announced before the state change.
            if (error != nullptr) {
                TrySetParticipantAlternateAddress(
                    error->Get(conference::UniErrorInfo::TargetIdentityKey));
            }
        },
        [] {});
}

// Invitation.

AddParticipantAppInvite::AddParticipantAppInvite(
    const std::shared_ptr<fsm::StateContextBase>& context,
    const std::shared_ptr<Participant>& participant, bool delegated)
    : AddParticipantAppInvite(context, participant, context && context->IsOfferAudio(),
                              context && context->IsOfferVideo(), delegated) {}

AddParticipantAppInvite::AddParticipantAppInvite(
    const std::shared_ptr<fsm::StateContextBase>& context,
    const std::shared_ptr<Participant>& participant, bool audioAvailable, bool videoAvailable,
    bool delegated)
    : AddParticipantAsync(context, participant, delegated) {
    m_audioAvailable = audioAvailable;
    m_videoAvailable = videoAvailable;
    m_category.Debug("%s. AddParticipantAppInvite constructed for URI = %s",
                     "AddParticipantAppInvite", GetTarget().c_str());
}

AddParticipantAppInvite::~AddParticipantAppInvite() {
    AddParticipantAppInvite::Release();
    m_category.Debug("%s. AddParticipantAppInvite destroyed", "~AddParticipantAppInvite");
}

void AddParticipantAppInvite::Execute() {
    OnExecute();
    fsm::StateContextBase* context = GetContext().get();
    EndpointBase* endpoint = context != nullptr ? context->GetEndpoint() : nullptr;
    // Uses the overload with a reason, which completes the operation at once. OnExecute has
    // already run, so it ends as a failed execution and not as one that merely began.
    if (endpoint == nullptr) {
        m_category.Error("%s. No endpoint. URI = %s", "Execute", GetTarget().c_str());
        OnError(KDPRC_Err_ParticipantInvitationFailed, 0);
        return;
    }
    m_invite = std::make_shared<zor::msproto::ConfInviteSession>(
        conference::Utils::GenerateRandom(), static_cast<const zor::sip::IEndpointInfo*>(endpoint));
    // Listening starts before the invitation goes out, so that an early answer is not lost.
    m_invite->AddHandler(this);
    if (!m_invite->setRemoteAddress(GetTarget(), "")) {
        m_category.Error("%s. SetRemoteAddress FAILED", "Execute");
        // The operation is completed first and the exception thrown second. Handlers thus hear
        // KDPRC_UserUnknown before the caller sees the exception, and an owning
        // AddParticipantAnyWay has its end pending when Through catches it.
        OnComplete(KDPS_Disconnected, KDPRC_UserUnknown, 0, nullptr);
        throw conference::ConferenceException("Incorrect Remote Address", 206);
    }
    endpoint->SetupCallNetworking(m_invite.get());
    // An ID given through SetConversationID has priority; the conference's own is the fallback.
    if (m_conversationId.empty() && context->GetConference() != nullptr) {
        m_conversationId = context->GetConference()->GetConversationID();
    }
    // The media flags are set before the invitation is constructed and sent.
    m_invite->SetAudioAvailable(m_audioAvailable);
    m_invite->SetVideoAvailable(m_videoAvailable);
    m_invite->Invite(m_invite->ConstructXMLInvite(context->GetConferenceURI(), m_conversationId));
    m_category.Debug("%s. Sending Invite to the participant. URI = %s. ConversationID = %s",
                     "Execute", GetTarget().c_str(), m_conversationId.c_str());
}

void AddParticipantAppInvite::HangupInvite(const char* where) {
    if (!m_invite) {
        return;
    }
    // Unregistered before hanging up, so that events caused by the hangup do not come back as a
    // result of this operation.
    m_invite->RemoveHandler(this);
    const auto state = m_invite->GetState();
    // In other states there is nothing to hang up, and the session is merely no longer listened
    // to.
    if (state == zor::msproto::ConfInviteSession::Connecting ||
        state == zor::msproto::ConfInviteSession::Receiving ||
        state == zor::msproto::ConfInviteSession::Established) {
        const bool result = m_invite->Hangup();
        m_category.Debug("%s. Hangup invite session. Result = %d", where, result ? 1 : 0);
    }
}

void AddParticipantAppInvite::Cancel() {
    HangupInvite("Cancel");
    AsyncOperation::OnError();
}

void AddParticipantAppInvite::OnTerminate() {
    HangupInvite("OnTerminate");
    AsyncOperation::OnError();
}

void AddParticipantAppInvite::Release() {
    // Stops listening without hanging up; ending the session is left to Cancel and OnTerminate.
    // The handler has to go before the operation does, since the session may be held elsewhere.
    if (m_invite) {
        m_invite->RemoveHandler(this);
    }
    AddParticipantAsync::Release();
}

void AddParticipantAppInvite::OnComplete(KDParticipantState state, KDParticipantReasonCode reason,
                                         long value, const conference::UniErrorInfo* /*error*/) {
    // The alternate address comes from the contact of the invited side, so it is looked up on
    // success alone, after the state change has been raised. A dial-out does this beforehand, from
    // the reply.
    Complete(state, reason, value, [] {},
             [&] { TrySetParticipantAlternateAddress(m_invite.get()); });
}

// Chat-only dial-out.

AddNonAVParticipant::AddNonAVParticipant(const std::shared_ptr<fsm::StateContextBase>& context,
                                         const std::shared_ptr<Participant>& participant,
                                         bool delegated)
    : AddParticipantDialOut(context, participant, delegated) {
    m_category.Debug("%s. AddNonAVParticipant constructed for URI = %s", "AddNonAVParticipant",
                     GetTarget().c_str());
}

AddNonAVParticipant::~AddNonAVParticipant() {
    m_category.Debug("%s. AddNonAVParticipant destroyed", "~AddNonAVParticipant");
}

void AddNonAVParticipant::Execute() { SendDialOut<rq::AddUserDialOutNonAVRequest>(); }

// Invitation, then dial-out.

AddParticipantAnyWay::AddParticipantAnyWay(const std::shared_ptr<fsm::StateContextBase>& context,
                                           const std::shared_ptr<Participant>& participant,
                                           bool delegated)
    : AddParticipantAnyWay(context, participant, context && context->IsOfferAudio(),
                           context && context->IsOfferVideo(), delegated) {}

AddParticipantAnyWay::AddParticipantAnyWay(const std::shared_ptr<fsm::StateContextBase>& context,
                                           const std::shared_ptr<Participant>& participant,
                                           bool audioAvailable, bool videoAvailable,
                                           bool delegated)
    : AddParticipantAsync(context, participant, delegated) {
    m_audioAvailable = audioAvailable;
    m_videoAvailable = videoAvailable;
    // The invitation is created delegated, so it reports its replies and this object decides,
    // which is what makes the switch to dial-out possible. It is not listened to until Execute.
    m_operations.push_back(std::make_shared<AddParticipantAppInvite>(
        context, participant, audioAvailable, videoAvailable, true));
    m_category.Debug("%s. AddParticipantAnyWay constructed", "AddParticipantAnyWay");
}

AddParticipantAnyWay::~AddParticipantAnyWay() {
    // The relay is a member of this object while a sub-operation may be held elsewhere, so it is
    // unregistered before the list is cleared.
    AddParticipantAnyWay::Release();
    m_operations.clear();
    m_category.Debug("%s. AddParticipantAnyWay destroyed", "~AddParticipantAnyWay");
}

// Both sources are needed: Operations brings replies and completions, Events brings changes to the
// participant. Unlisten has to mirror this exactly.
void AddParticipantAnyWay::Listen(const std::shared_ptr<AddParticipantAsync>& operation) {
    operation->Operations::AddHandler(&m_relay);
    operation->Events::AddHandler(&m_relay);
}

void AddParticipantAnyWay::Unlisten(const std::shared_ptr<AddParticipantAsync>& operation) {
    operation->Operations::RemoveHandler(&m_relay);
    operation->Events::RemoveHandler(&m_relay);
}

void AddParticipantAnyWay::Execute() {
    OnExecute();
    if (m_operations.empty()) {
        return;
    }
    const std::shared_ptr<AddParticipantAsync> current = m_operations.front();
    // Listening comes before Execute because a sub-operation can complete inside it, for example
    // when it has no endpoint.
    Listen(current);
    current->SetAudioAvailable(m_audioAvailable);
    current->SetVideoAvailable(m_videoAvailable);
    Through([&] { current->Execute(); });
}

// Runs a step of a sub-operation and ends this one once the outermost step is over. If the
// invitation fails inside Execute, depth is 1 when OnOperationCompleted marks the end as pending
// and calls Through again; that inner call goes to 2 and back to 1 and ends nothing. The outer
// call then returns to 0 and ends the operation. The delay lets the sub-operation raise its
// participant event, which follows its completion event, while the relay is still connected.
void AddParticipantAnyWay::Through(const std::function<void()>& step) {
    // A sub-operation's completion reaches handlers that may let this go.
    const auto self = Held();
    struct Depth {
        AddParticipantAnyWay& self;
        // A guard object, so that the depth is restored on an exception too. It is destroyed
        // before the catch block runs, which therefore sees 0 at the outermost level.
        explicit Depth(AddParticipantAnyWay& s) : self(s) { ++self.m_depth; }
        ~Depth() { --self.m_depth; }
    };
    try {
        Depth depth(*this);
        step();
    } catch (...) {
        if (m_depth == 0 && m_endPending) {
            // Cleared before ending, so that a nested call made during the ending does not end the
            // operation a second time.
            m_endPending = false;
            AsyncOperation::OnError();
        }
        throw;
    }
    if (m_depth == 0 && m_endPending) {
        m_endPending = false;
        if (m_endReason == KDPRC_Success) {
            OnSucceeded();
        } else {
            AsyncOperation::OnError();
        }
    }
}

fsm::AddParticipantOperation::InviteMethod AddParticipantAnyWay::GetInviteMethod() const {
    // The front of the list is the sub-operation in use, so the answer follows the switch from
    // invitation to dial-out.
    return m_operations.empty() ? NotChosen : m_operations.front()->GetInviteMethod();
}

void AddParticipantAnyWay::OnError(SipStatusCode::Code code) {
    const auto self = Held();
    // This operation may itself be delegated, for instance as the inner part of a transfer. It
    // then passes the event up and leaves the decision to its owner.
    if (!IsDelegated()) {
        DoOnError(code);
    }
    Operations::RaiseEvent(fsm::events::ErrorEvent(), code);
}

void AddParticipantAnyWay::OnResponse(SipStatusCode::Code code,
                                      const std::shared_ptr<SipResponse>& response,
                                      const conference::UniErrorInfo* error) {
    const auto self = Held();
    if (!IsDelegated()) {
        DoOnResponse(code, response, error);
    }
    Operations::RaiseEvent(fsm::events::ResponseEvent(), code, response, error);
}

void AddParticipantAnyWay::OnRequest(KDParticipantReasonCode reason,
                                     const std::shared_ptr<SipRequest>& request,
                                     const conference::UniErrorInfo* error) {
    const auto self = Held();
    if (!IsDelegated()) {
        DoOnRequest(reason, request, error);
    }
    Operations::RaiseEvent(fsm::events::RequestEvent(), reason, request, error);
}

void AddParticipantAnyWay::DoOnError(SipStatusCode::Code code) {
    // 415 is SIP's Unsupported Media Type: the user's endpoint cannot take this kind of
    // invitation, so dialling out is tried once. A 415 after the switch, or another code such as
    // 603, goes to the current sub-operation and ends the add.
    if (code == 415 && !m_switched) {
        SwitchToDialOutMethod();
        return;
    }
    if (!m_operations.empty()) {
        // A copy of the pointer keeps the sub-operation alive, and keeps the call on the same one
        // if the list changes during it.
        const auto current = m_operations.front();
        Through([&] { current->DoOnError(code); });
    }
}

void AddParticipantAnyWay::DoOnResponse(SipStatusCode::Code code,
                                        const std::shared_ptr<SipResponse>& response,
                                        const conference::UniErrorInfo* error) {
    if (!m_operations.empty()) {
        const auto current = m_operations.front();
        Through([&] { current->DoOnResponse(code, response, error); });
    }
}

void AddParticipantAnyWay::DoOnRequest(KDParticipantReasonCode reason,
                                       const std::shared_ptr<SipRequest>& request,
                                       const conference::UniErrorInfo* error) {
    if (!m_operations.empty()) {
        const auto current = m_operations.front();
        Through([&] { current->DoOnRequest(reason, request, error); });
    }
}

void AddParticipantAnyWay::SwitchToDialOutMethod() {
    if (m_operations.empty()) {
        return;
    }
    const std::shared_ptr<AddParticipantAsync> invitation = m_operations.front();
    // Disconnected before it is cancelled, so that what the invitation does while ending is not
    // taken for the end of the whole add.
    Unlisten(invitation);
    invitation->Cancel();
    auto dialOut = std::make_shared<AddParticipantDialOut>(GetContext(), GetParticipant(), true);
    // Placed in front to become the current one. The invitation stays in the list behind it and is
    // still covered by Cancel, OnTerminate and Release.
    m_operations.push_front(dialOut);
    Listen(dialOut);
    dialOut->SetConversationID(m_conversationId);
    // Set before Execute, so that an error arriving from the dial-out cannot start a second
    // switch.
    m_switched = true;
    Through([&] { dialOut->Execute(); });
}

void AddParticipantAnyWay::OnOperationCompleted(
    const std::shared_ptr<fsm::StateContextBase>& /*context*/, const std::string& /*operationID*/,
    const std::shared_ptr<conference::Participant>& participant, KDParticipantReasonCode reason) {
    const auto self = Held();
    const auto context = GetContext();
    // Raised again with this operation's own context and ID. The manager looks operations up by ID
    // and has queued this one, not its sub-operations.
    Operations::RaiseEvent(fsm::events::OperationCompletedEvent(), context, GetOperationID(),
                           participant, reason);
    m_endReason = reason;
    m_endPending = true;
    // The empty step applies the pending end at once if no other step is running; inside one, it
    // leaves the end to the outermost call.
    Through([] {});
}

void AddParticipantAnyWay::SetConversationID(const std::string& id) {
    // Kept here as well as passed on, because the dial-out does not exist yet and is given the ID
    // when the switch happens.
    m_conversationId = id;
    if (!m_operations.empty()) {
        m_operations.front()->SetConversationID(id);
    }
}

void AddParticipantAnyWay::Cancel() {
    // A copy is walked, so a change to the list during cancelling does not disturb the loop. After
    // a switch it holds both the dial-out and the invitation, and the latter is cancelled a second
    // time.
    const auto operations = m_operations;
    for (const auto& operation : operations) {
        operation->Cancel();
    }
    AsyncOperation::OnError();
}

void AddParticipantAnyWay::OnTerminate() {
    const auto operations = m_operations;
    for (const auto& operation : operations) {
        operation->OnTerminate();
    }
    AsyncOperation::OnError();
}

void AddParticipantAnyWay::Release() {
    // Covers sub-operations that were not listened to or have already been dropped, so removing an
    // unregistered relay has to be harmless. The list itself is kept until destruction.
    for (const auto& operation : m_operations) {
        Unlisten(operation);
    }
    AddParticipantAsync::Release();
}

void AddParticipantAnyWay::Relay::OnParticipantStateChangesOperationCompleted(
    const std::shared_ptr<Participant>& participant, KDParticipantState state,
    KDParticipantReasonCode reason, long value) {
    // The conference is registered with the owner and not with the sub-operations, so participant
    // events have to be raised again in the owner's name to reach it. The two methods below do the
    // same for the alternate URI and the endpoint ID.
    m_owner.Events::RaiseEvent(ev::ParticipantStateChangesOperationCompletedEvent(), participant,
                               state, reason, value);
}

void AddParticipantAnyWay::Relay::OnNewValueOfParticipantAlternateURI(
    const std::shared_ptr<Participant>& participant, const std::string& uri) {
    m_owner.Events::RaiseEvent(ev::NewValueOfParticipantAlternateURIEvent(), participant, uri);
}

void AddParticipantAnyWay::Relay::OnNewValueOfParticipantEndpointID(
    const std::shared_ptr<Participant>& participant, const std::string& endpointId) {
    m_owner.Events::RaiseEvent(ev::NewValueOfParticipantEndpointIDEvent(), participant, endpointId);
}

}  // namespace conference::participants::lync
