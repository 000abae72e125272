/*
 * Runs conference control requests over a CSTA session: lock, mute all, list layouts, switch
 * layout mode and set a custom layout. ConferenceControlAsync holds the common course: Execute
 * registers a session handler and sends what the subclass's BuildRequest returns, and the
 * handler's callbacks pick out the matching answer. The subclass turns the answer text into a
 * reason code, and its OnComplete raises the matching completion event. The handler refers back to
 * the operation, so it is removed both in Release and in the destructor.
 */
#include "conference/csta/ConferenceControlOperations.h"

#include <utility>

#include "conference/Conference.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/csta/CSTACustomVideoLayout.h"
#include "conference/csta/SessionHelper.h"
#include "conference/csta/User.h"
#include "conference/csta/requests/ControlRequests.h"
#include "conference/csta/requests/ErrorCodeResponse.h"
#include "conference/csta/requests/NotificationRequests.h"
#include "conference/csta/requests/ParticipantRequests.h"
#include "conference/fsm/StateContextBase.h"
#include "zor/log/Category.h"

namespace conference::control::csta {

namespace ev = conference::internal::events;
namespace rq = conference::csta::requests;
using conference::csta::SessionHelper;

namespace {

// The answer of its own kind gives its reason, a CSTA error the mapped one;
// anything else is unexpected.
template <class Response>
KDConferenceControlReasonCode ReadControlAnswer(const std::string& response) {
    // Response::ToKDCCLRC is given both kinds, so each Response type must be able to map a CSTA
    // error as well as its own answer.
    if (Response::Is(response) || rq::ErrorCodeResponse::Is(response)) {
        return Response::ToKDCCLRC(response);
    }
    return KDCCLRC_Err_UnexpectedResponse;
}

}  // namespace

// Gives the call ID of the local participant, or an empty string as soon as one link is missing:
// context, conference, participant list, own participant, or a CSTA identity. Callers get no hint
// which one it was.
std::string CSTAConferenceUtils::FetchSelfParticipantCallID(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    if (!context || context->GetConference() == nullptr) {
        return {};
    }
    const auto& participants = context->GetConference()->GetParticipants();
    if (!participants) {
        return {};
    }
    std::shared_ptr<Participant> self;
    participants->FindParticipantSelf(self);
    if (!self) {
        return {};
    }
    const auto* identity =
        dynamic_cast<const conference::csta::UserIdentity*>(self->GetUser().identity.get());
    return identity != nullptr ? identity->GetCallId() : std::string();
}

ConferenceControlAsync::ConferenceControlAsync(std::shared_ptr<fsm::StateContextBase> context)
    : AsyncOperation(std::move(context)), Events(m_events), m_sessionHandler(*this) {}

ConferenceControlAsync::~ConferenceControlAsync() {
    // An operation dropped while registered takes its registration with it.
    if (auto session = SessionHelper::GetSession(GetContext())) {
        session->RemoveHandler(&m_sessionHandler);
    }
}

// Without a session the operation ends through OnError, and no handler was registered. A failed
// send completes at once with KDCCLRC_Err and the SIP code from the context; otherwise completion
// waits for one of the session callbacks.
void ConferenceControlAsync::Execute() {
    OnExecute();
    const auto context = GetContext();
    auto session = SessionHelper::GetSession(context);
    if (!session) {
        OnError();
        return;
    }
    // Registered before sending, so that an answer arriving while Send is still running is not
    // missed.
    session->AddHandler(&m_sessionHandler);
    const bool sent = m_request.Send(*session, BuildRequest(context));
    m_category.Trace("Request send result is %d", sent ? 1 : 0);
    if (!sent) {
        OnComplete(KDCCLRC_Err, SessionHelper::GetRequestSIPResultCode(context));
    }
}

// The session may report answers to other requests, so both the sequence number and the request
// must match. Testing IsFinished first makes a late or repeated answer to a finished operation
// count for nothing.
bool ConferenceControlAsync::IsMine(long cseq, const std::string& request) const {
    return !IsFinished() && m_request.Matches(cseq, request);
}

// The inner call is the subclass's one-argument overload. It runs before OnComplete is entered, so
// whatever it stores, such as the layout list or m_response, is in place when the event is raised.
// An answer that arrived counts as SIP 200 even if its content reports an error.
void ConferenceControlAsync::OnIncomingResponse(long cseq, const std::string& request,
                                                const std::string& response) {
    if (IsMine(cseq, request)) {
        OnComplete(OnIncomingResponse(response), 200);
    }
}

// No answer text exists here, so the reason is the general KDCCLRC_Err and only the SIP code tells
// more. The subclasses below leave that code unused in OnComplete.
void ConferenceControlAsync::OnIncomingResponseFailure(long cseq, const std::string& request,
                                                       long sipCode) {
    if (IsMine(cseq, request)) {
        OnComplete(KDCCLRC_Err, sipCode);
    }
}

// The handler goes before the base class releases the operation, so no session callback reaches it
// afterwards.
void ConferenceControlAsync::Release() {
    if (auto session = SessionHelper::GetSession(GetContext())) {
        session->RemoveHandler(&m_sessionHandler);
    }
    AsyncOperation::Release();
}

// Lock.

ModifyConferenceLockAsync::ModifyConferenceLockAsync(std::shared_ptr<fsm::StateContextBase> context,
                                                     bool lock)
    : ConferenceControlAsync(std::move(context)), m_lock(lock) {}

ModifyConferenceLockAsync::~ModifyConferenceLockAsync() = default;

// Locking is expressed as do-not-disturb on the conference's focus URI; m_lock false sends the
// same request to unlock.
std::string ModifyConferenceLockAsync::BuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    return rq::SetDoNotDisturbRequest(SessionHelper::GetFocusURI(context), m_lock).ToString();
}

KDConferenceControlReasonCode ModifyConferenceLockAsync::OnIncomingResponse(
    const std::string& response) {
    return ReadControlAnswer<rq::SetDoNotDisturbRequest::Response>(response);
}

// The event carries the requested state next to the reason, so a listener can tell a lock from an
// unlock even when it failed.
void ModifyConferenceLockAsync::OnComplete(KDConferenceControlReasonCode reason, long) {
    Complete<ev::ConferenceLockChangesOperationCompletedEvent>(reason, m_lock, reason);
}

// Mute all.

MuteAllAsync::MuteAllAsync(std::shared_ptr<fsm::StateContextBase> context, bool mute)
    : ConferenceControlAsync(std::move(context)), m_mute(mute) {}

MuteAllAsync::~MuteAllAsync() = default;

// Muting and unmuting share this request and differ only in m_mute. It is addressed to the focus,
// not to single participants.
std::string MuteAllAsync::BuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    return rq::SetSpeakerMuteRequest(SessionHelper::GetFocusURI(context), "0", m_mute).ToString();
}

KDConferenceControlReasonCode MuteAllAsync::OnIncomingResponse(const std::string& response) {
    return ReadControlAnswer<rq::SetSpeakerMuteRequest::Response>(response);
}

void MuteAllAsync::OnComplete(KDConferenceControlReasonCode reason, long) {
    Complete<ev::ConferenceMuteAllChangesOperationCompletedEvent>(reason, m_mute, reason);
}

// The layouts on offer.

RefreshVideoLayoutsAsync::RefreshVideoLayoutsAsync(
    std::shared_ptr<fsm::StateContextBase> context,
    std::shared_ptr<std::vector<std::string>> layouts)
    : ConferenceControlAsync(std::move(context)),
      m_layouts(layouts ? std::move(layouts) : std::make_shared<std::vector<std::string>>()) {}

RefreshVideoLayoutsAsync::~RefreshVideoLayoutsAsync() = default;

std::string RefreshVideoLayoutsAsync::BuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    return rq::GetDisplayRequest(SessionHelper::GetFocusURI(context)).ToString();
}

// The list is written into the vector that the creator of the operation may have passed in, which
// is how the result reaches it. The constructor substitutes a new vector for a null one, so the
// dereference always has a target.
KDConferenceControlReasonCode RefreshVideoLayoutsAsync::OnIncomingResponse(
    const std::string& response) {
    return rq::GetDisplayRequest::Response::GetDisplayList(response, *m_layouts);
}

// The event is given no list; by now the names are in the shared vector.
void RefreshVideoLayoutsAsync::OnComplete(KDConferenceControlReasonCode reason, long) {
    Complete<ev::VideoLayoutsUpdatedEvent>(reason);
}

// Custom layout mode.

SwitchToCustomVideoLayoutModeAsync::SwitchToCustomVideoLayoutModeAsync(
    std::shared_ptr<fsm::StateContextBase> context)
    : ConferenceControlAsync(std::move(context)),
      m_selfCallId(CSTAConferenceUtils::FetchSelfParticipantCallID(GetContext())) {}

SwitchToCustomVideoLayoutModeAsync::~SwitchToCustomVideoLayoutModeAsync() = default;

// m_selfCallId was looked up when the operation was created, not now, and is empty if the own
// participant was unknown then. The constructor asks GetContext() because its parameter had
// already been moved into the base.
std::string SwitchToCustomVideoLayoutModeAsync::BuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    return rq::GetLayoutRequest(SessionHelper::GetFocusURI(context), m_selfCallId, true).ToString();
}

// An error answer is tested first so that its mapped reason survives; otherwise it would end as an
// unexpected response. The text is kept only when it is a genuine layout answer.
KDConferenceControlReasonCode SwitchToCustomVideoLayoutModeAsync::OnIncomingResponse(
    const std::string& response) {
    if (rq::ErrorCodeResponse::Is(response)) {
        return rq::ErrorCodeResponse::ToKDCCLRC(response);
    }
    if (!rq::GetLayoutRequest::Response::Is(response)) {
        return KDCCLRC_Err_UnexpectedResponse;
    }
    m_response = response;
    return KDCCLRC_Success;
}

// The listener gets the raw layout document on success and an empty string in all other cases,
// including a failed send.
void SwitchToCustomVideoLayoutModeAsync::OnComplete(KDConferenceControlReasonCode reason, long) {
    const std::string response = reason == KDCCLRC_Success ? m_response : std::string();
    Complete<ev::SwitchToCustomVideoLayoutModeCompletedEvent>(reason, reason, response);
}

// Automatic layout mode.

SwitchToAutoVideoLayoutModeAsync::SwitchToAutoVideoLayoutModeAsync(
    std::shared_ptr<fsm::StateContextBase> context)
    : ConferenceControlAsync(std::move(context)),
      m_selfCallId(CSTAConferenceUtils::FetchSelfParticipantCallID(GetContext())) {}

SwitchToAutoVideoLayoutModeAsync::~SwitchToAutoVideoLayoutModeAsync() = default;

// Uses the call ID captured at creation, as the switch to custom mode does.
std::string SwitchToAutoVideoLayoutModeAsync::BuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    return rq::SetDisplayRequest(SessionHelper::GetFocusURI(context), m_selfCallId, "AUTO")
        .ToString();
}

// The answer goes straight to the mapping without a check of its kind, so the Response type alone
// decides what an unfamiliar text means.
KDConferenceControlReasonCode SwitchToAutoVideoLayoutModeAsync::OnIncomingResponse(
    const std::string& response) {
    return rq::SetDisplayRequest::Response::ToKDCCLRC(response);
}

void SwitchToAutoVideoLayoutModeAsync::OnComplete(KDConferenceControlReasonCode reason, long) {
    Complete<ev::SwitchToAutoVideoLayoutModeCompletedEvent>(reason, reason);
}

// A custom layout.

SetLayoutAsync::SetLayoutAsync(std::shared_ptr<fsm::StateContextBase> context, std::string request)
    : ConferenceControlAsync(std::move(context)), m_document(std::move(request)) {}

SetLayoutAsync::~SetLayoutAsync() = default;

// The document arrived complete, with conference and call ID inside, so the context is not needed.
std::string SetLayoutAsync::BuildRequest(const std::shared_ptr<fsm::StateContextBase>&) const {
    return m_document;
}

// Only the kind of answer counts: a CSTA error is not mapped to a reason of its own, and whatever
// Is() rejects becomes an unexpected response.
KDConferenceControlReasonCode SetLayoutAsync::OnIncomingResponse(const std::string& response) {
    return CSTACustomVideoLayout::Response::Is(response) ? KDCCLRC_Success
                                                         : KDCCLRC_Err_UnexpectedResponse;
}

void SetLayoutAsync::OnComplete(KDConferenceControlReasonCode reason, long) {
    Complete<ev::SetVideoLayoutOperationCompletedEvent>(reason, reason);
}

}  // namespace conference::control::csta
