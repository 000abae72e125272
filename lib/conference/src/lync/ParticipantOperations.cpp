#include "conference/lync/ParticipantOperations.h"

#include <utility>

#include "conference/ConferenceInfo.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/Participant.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/User.h"
#include "conference/lync/UserSession.h"
#include "conference/lync/requests/C3PRequest.h"
#include "zor/log/Category.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::participant::lync {

namespace ev = conference::internal::events;
namespace rq = conference::lync::requests;

namespace {

const std::string kNone;

std::string BodyOf(const SipMessage& message) {
    const auto& part = message.GetMainPart();
    return part && part->m_pPayload ? part->m_pPayload->GetData() : std::string();
}

}  // namespace

// The shared part.

LyncParticipantOperation::LyncParticipantOperation(std::shared_ptr<fsm::StateContextBase> context,
                                                   std::shared_ptr<Participant> participant)
    : AsyncOperation(std::move(context)), m_participant(std::move(participant)) {
    SetTarget(UserUri());
}

LyncParticipantOperation::~LyncParticipantOperation() {
    // One dropped while registered takes its registration with it.
    LyncParticipantOperation::Release();
}

fsm::lync::ConferenceStateContext* LyncParticipantOperation::LyncContext() const {
    return dynamic_cast<fsm::lync::ConferenceStateContext*>(GetContext().get());
}

const conference::lync::UserIdentity* LyncParticipantOperation::Identity() const {
    if (!m_participant) {
        return nullptr;
    }
    return dynamic_cast<const conference::lync::UserIdentity*>(
        m_participant->GetUser().identity.get());
}

const std::string& LyncParticipantOperation::UserUri() const {
    const conference::lync::UserIdentity* identity = Identity();
    return identity != nullptr ? identity->GetUri() : kNone;
}

std::shared_ptr<conference::lync::UserSession> LyncParticipantOperation::Register() {
    return RegisterOn(LyncContext());
}

void LyncParticipantOperation::Release() {
    LeaveSession();
    m_participant.reset();
    RemoveAllEventHandlers();
    AsyncOperation::Release();
}

// The media operations.

ModifyParticipantMediaAsync::ModifyParticipantMediaAsync(
    std::shared_ptr<fsm::StateContextBase> context, std::shared_ptr<Participant> participant)
    : LyncParticipantOperation(std::move(context), std::move(participant)) {}

ModifyParticipantMediaAsync::~ModifyParticipantMediaAsync() = default;

void ModifyParticipantMediaAsync::Execute() {}

template <class Request>
bool ModifyParticipantMediaAsync::SendMedia(bool video) {
    fsm::lync::ConferenceStateContext* context = LyncContext();
    const std::shared_ptr<conference::lync::UserSession> session = Register();
    if (context == nullptr || !session) {
        return false;
    }
    std::string mcu;
    if (const std::shared_ptr<ConferenceInfo>& info = context->GetConfInfo()) {
        const auto found = info->conferenceURIs.find(ConferenceInfo::AudioVideoConfKey);
        if (found != info->conferenceURIs.end()) {
            mcu = found->second;
        }
    }
    const conference::lync::UserIdentity* identity = Identity();
    const std::string endpoint = identity != nullptr ? identity->avSessionGuid : std::string();
    const std::string media = identity == nullptr ? std::string()
                              : video             ? identity->videoMediaId
                                                  : identity->audioMediaId;
    Request request(context->GetLocalUserURI(), context->GetConferenceURI(), mcu, UserUri(),
                    endpoint, media);
    session->SendRequest(request, SipMethod::INFO);
    return true;
}

KDParticipantReasonCode ModifyParticipantMediaAsync::ReadAnswer(const std::string& body) {
    return rq::ModifyEndpointMediaRequest::ParticipantReasonCodeFromResponse(body, m_errorInfo);
}

void ModifyParticipantMediaAsync::Finish(KDParticipantReasonCode reason, long value) {
    // A handler of the completion may let this operation go.
    const auto self = Held();
    if (GetParticipant()) {
        RaiseCompleted(reason, value);
    }
    if (!IsExecuting()) {
        return;
    }
    if (reason == KDPRC_Success) {
        OnSucceeded();
    } else {
        OnError();
    }
}

void ModifyParticipantMediaAsync::OnRequest(const std::shared_ptr<SipRequest>& request) {
    if (!IsExecuting() || !request) {
        return;
    }
    const auto& part = request->GetMainPart();
    if (!part || !part->m_pPayload) {
        return;
    }
    // The focus's INFO is answered; a second answer to it sends nothing.
    if (fsm::lync::ConferenceStateContext* context = LyncContext()) {
        if (const auto& session = context->GetUserSession()) {
            session->SendC3PResponse(request, "");
        }
    }
    const std::string body = part->m_pPayload->GetData();
    // "pending" is not the answer yet: the final one follows.
    if (rq::C3PRequest::CodeOfResponse(body) == rq::ResponseCode::Pending) {
        return;
    }
    OnResponse(body);
}

void ModifyParticipantMediaAsync::OnResponse(const std::string& body) {
    Finish(ReadAnswer(body), 0);
}

void ModifyParticipantMediaAsync::OnError(long value) {
    if (value != 0 && IsExecuting()) {
        Finish(KDPRC_OtherFailure, value);
    }
}

void ModifyParticipantMediaAsync::OnError(const SipStatusCode& status) {
    if (IsExecuting()) {
        Finish(KDPRC_OtherFailure, status.GetCode());
    }
}

// Hold and resume.

namespace {

std::deque<std::string> OfferedMedia(const std::shared_ptr<fsm::StateContextBase>& context) {
    std::deque<std::string> media;
    if (context && context->IsOfferAudio()) {
        media.emplace_back("audio");
    }
    if (context && context->IsOfferVideo()) {
        media.emplace_back("video");
    }
    return media;
}

}  // namespace

ModifyEachMediumAsync::ModifyEachMediumAsync(std::shared_ptr<fsm::StateContextBase> context,
                                             std::shared_ptr<Participant> participant)
    : ModifyParticipantMediaAsync(std::move(context), std::move(participant)),
      m_media(OfferedMedia(GetContext())) {}

ModifyEachMediumAsync::~ModifyEachMediumAsync() = default;

void ModifyEachMediumAsync::Execute() {
    OnExecute();
    if (m_media.empty()) {
        m_category.Error("%s. No medium to %s. User URI = %s", "Execute", Verb(),
                         UserUri().c_str());
        Finish(KDPRC_OtherFailure, 0);
        return;
    }
    const std::string media = m_media.front();
    m_media.pop_front();
    ExecuteForMedia(media);
}

void ModifyEachMediumAsync::ExecuteForMedia(const std::string& media) {
    if (!Send(media == "video")) {
        Finish(KDPRC_OtherFailure, 0);
        return;
    }
    m_category.Debug("%s. Sending a %s request. User URI = %s. Media = %s", "ExecuteForMedia",
                     Verb(), UserUri().c_str(), media.c_str());
}

void ModifyEachMediumAsync::OnResponse(const std::string& body) {
    const KDParticipantReasonCode reason = ReadAnswer(body);
    if (reason == KDPRC_Success && !m_media.empty()) {
        const std::string media = m_media.front();
        m_media.pop_front();
        ExecuteForMedia(media);
        return;
    }
    Finish(reason, 0);
}

void ModifyEachMediumAsync::Release() {
    m_media.clear();
    ModifyParticipantMediaAsync::Release();
}

bool HoldParticipantAsync::Send(bool video) {
    return video ? SendMedia<rq::HoldVideoRequest>(true) : SendMedia<rq::HoldAudioRequest>(false);
}

void HoldParticipantAsync::RaiseCompleted(KDParticipantReasonCode reason, long value) {
    const std::shared_ptr<Participant> participant = GetParticipant();
    Events::RaiseEvent(ev::ParticipantHoldOperationCompletedEvent(), participant, reason, value);
}

bool ResumeParticipantAsync::Send(bool video) {
    return video ? SendMedia<rq::ResumeVideoRequest>(true)
                 : SendMedia<rq::ResumeAudioRequest>(false);
}

void ResumeParticipantAsync::RaiseCompleted(KDParticipantReasonCode reason, long value) {
    const std::shared_ptr<Participant> participant = GetParticipant();
    Events::RaiseEvent(ev::ParticipantResumeOperationCompletedEvent(), participant, reason, value);
}

// Mute and unmute.

void ModifyAudioAsync::Execute() {
    OnExecute();
    if (!Send()) {
        Finish(KDPRC_OtherFailure, 0);
        return;
    }
    m_category.Debug("%s. Sending a %s request. User URI = %s", "Execute", Verb(),
                     UserUri().c_str());
}

bool MuteParticipantAsync::Send() { return SendMedia<rq::MuteAudioRequest>(false); }

void MuteParticipantAsync::RaiseCompleted(KDParticipantReasonCode reason, long value) {
    const std::shared_ptr<Participant> participant = GetParticipant();
    Events::RaiseEvent(ev::ParticipantMuteOperationCompletedEvent(), participant, reason, value);
}

bool UnmuteParticipantAsync::Send() { return SendMedia<rq::UnmuteAudioRequest>(false); }

void UnmuteParticipantAsync::RaiseCompleted(KDParticipantReasonCode reason, long value) {
    const std::shared_ptr<Participant> participant = GetParticipant();
    Events::RaiseEvent(ev::ParticipantUnmuteOperationCompletedEvent(), participant, reason, value);
}

// Hang up.

HangupParticipantAsync::HangupParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                                               std::shared_ptr<Participant> participant)
    : LyncParticipantOperation(std::move(context), std::move(participant)) {}

HangupParticipantAsync::~HangupParticipantAsync() = default;

void HangupParticipantAsync::Execute() {
    OnExecute();
    fsm::lync::ConferenceStateContext* context = LyncContext();
    const std::shared_ptr<conference::lync::UserSession> session = Register();
    if (context == nullptr || !session) {
        OnComplete(KDPS_Disconnecting, KDPRC_OtherFailure, 0);
        return;
    }
    rq::DeleteUserRequest request(context->GetLocalUserURI(), context->GetConferenceURI(),
                                  UserUri());
    m_requestId = request.GetRequestId();
    session->SendRequest(request, SipMethod::INFO);
    m_category.Debug("%s. Sending a hangup participant request. User URI = %s", "Execute",
                     UserUri().c_str());
}

void HangupParticipantAsync::OnResponse(const std::shared_ptr<SipResponse>& response) {
    if (!response) {
        return;
    }
    if (response->GetStatus().GetCode() != 200) {
        OnError(response->GetStatus());
        return;
    }
    const std::string body = BodyOf(*response);
    if (body.empty()) {
        OnError(static_cast<long>(KDPRC_OtherFailure));
        return;
    }
    OnResponse(body);
}

void HangupParticipantAsync::OnRequest(const std::shared_ptr<SipRequest>& request) {
    if (!request || m_requestId.empty()) {
        return;
    }
    const std::string body = BodyOf(*request);
    if (rq::C3PRequest::RequestIdOfResponse(body) != m_requestId) {
        return;
    }
    // The focus's INFO on our request is answered whenever it comes.
    if (fsm::lync::ConferenceStateContext* context = LyncContext()) {
        if (const auto& session = context->GetUserSession()) {
            session->SendC3PResponse(request, "");
        }
    }
    if (m_pending) {
        OnResponse(body);
    }
}

void HangupParticipantAsync::OnResponse(const std::string& body) {
    // "pending": the final answer comes in the focus's INFO.
    m_pending = rq::C3PRequest::CodeOfResponse(body) == rq::ResponseCode::Pending;
    if (m_pending) {
        return;
    }
    OnComplete(KDPS_Disconnecting,
               rq::AddUserRequest::ParticipantReasonCodeFromResponse(body, m_errorInfo), 200);
}

void HangupParticipantAsync::OnError(const SipStatusCode& status) {
    OnComplete(KDPS_Disconnecting, KDPRC_OtherFailure, status.GetCode());
}

void HangupParticipantAsync::OnError(long value) {
    if (value != 0) {
        OnComplete(KDPS_Disconnecting, KDPRC_OtherFailure, value);
    }
}

void HangupParticipantAsync::OnComplete(KDParticipantState state, KDParticipantReasonCode reason,
                                        long value) {
    // Once ended (and released) there is nothing to tell.
    if (IsFinished()) {
        return;
    }
    const auto self = Held();
    if (const std::shared_ptr<Participant> participant = GetParticipant()) {
        Events::RaiseEvent(ev::ParticipantStateChangesOperationCompletedEvent(), participant, state,
                           reason, value);
    }
    if (reason == KDPRC_Success) {
        OnSucceeded();
    } else {
        OnError();
    }
}

}  // namespace conference::participant::lync
