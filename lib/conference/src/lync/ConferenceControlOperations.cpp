/*
 * Carries out two conference-wide controls, the lock and mute-all, as asynchronous operations that
 * tell their outcome through a reason code. The lock sends one SIP INFO request in the user
 * session, and the answer comes back later through OnResponse. Mute-all has no request of its own:
 * it walks the participants and reports before Execute returns. Both report through OnComplete,
 * which raises the completion event, removes the handlers and then tells the base operation
 * whether it succeeded. A second OnComplete after the end does nothing.
 */
#include "conference/lync/ConferenceControlOperations.h"

#include <utility>

#include "conference/Conference.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/UserSession.h"
#include "conference/lync/requests/C3PRequest.h"
#include "zor/log/Category.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::control::lync {

namespace ev = conference::internal::events;
namespace rq = conference::lync::requests;

// Lock.

ModifyConferenceLockAsync::ModifyConferenceLockAsync(std::shared_ptr<fsm::StateContextBase> context,
                                                     bool lock)
    : AsyncOperation(std::move(context)), m_lock(lock) {}

ModifyConferenceLockAsync::~ModifyConferenceLockAsync() {
    // One dropped while registered takes its registration with it.
    ModifyConferenceLockAsync::Release();
}

void ModifyConferenceLockAsync::Execute() {
    OnExecute();
    // The cast gives null for a context of another type. The request below reads context
    // unchecked, so RegisterOn must give a session only when context is not null.
    auto* context = dynamic_cast<fsm::lync::ConferenceStateContext*>(GetContext().get());
    const std::shared_ptr<conference::lync::UserSession> session = RegisterOn(context);
    if (!session) {
        m_category.Error("%s. No user session to send the lock in", "Execute");
        OnComplete(KDCCLRC_Err);
        return;
    }
    rq::ModifyConferenceLockRequest request(context->GetLocalUserURI(), context->GetConferenceURI(),
                                            m_lock);
    session->SendRequest(request, SipMethod::INFO);
    m_category.Debug("%s. Sending a modify conference lock. Lock value = %d", "Execute",
                     m_lock ? 1 : 0);
}

// A 202 is success without a look at the body, a 200 is decided by its body, and other codes are
// errors. A null response leaves the operation open.
void ModifyConferenceLockAsync::OnResponse(const std::shared_ptr<SipResponse>& response) {
    if (!response) {
        return;
    }
    const int code = response->GetStatus().GetCode();
    if (code == 202) {
        OnComplete(KDCCLRC_Success);
        return;
    }
    if (code != 200) {
        OnError(response->GetStatus());
        return;
    }
    // A missing part or payload reads as an empty body, so a 200 with nothing in it ends as a
    // failure.
    const auto& part = response->GetMainPart();
    const std::string body = part && part->m_pPayload ? part->m_pPayload->GetData() : std::string();
    if (body.empty()) {
        OnError(static_cast<long>(KDPRC_OtherFailure));
        return;
    }
    OnResponse(body);
}

// The body decides the reason here, so a 200 status alone does not make the lock a success.
void ModifyConferenceLockAsync::OnResponse(const std::string& body) {
    OnComplete(rq::ModifyConferenceLockRequest::ConferenceControlReasonCodeFromResponse(
        body, m_errorInfo));
}

// Zero is no error and leaves the operation running.
void ModifyConferenceLockAsync::OnError(long value) {
    if (value != 0) {
        OnComplete(KDCCLRC_Err);
    }
}

void ModifyConferenceLockAsync::OnError(const SipStatusCode& /*status*/) {
    OnComplete(KDCCLRC_Err);
}

void ModifyConferenceLockAsync::OnComplete(KDConferenceControlReasonCode reason) {
    // Once ended (and released) there is nothing to tell.
    if (IsFinished()) {
        return;
    }
    // A handler may drop the last outside reference to this operation, and members are still used
    // after the event, so self is held until the method returns.
    const auto self = Held();
    Events::RaiseEvent(ev::ConferenceLockChangesOperationCompletedEvent(), m_lock, reason);
    RemoveAllEventHandlers();
    if (reason == KDCCLRC_Success) {
        OnSucceeded();
    } else {
        // This overload without arguments is neither of the two above, which would lead back into
        // OnComplete.
        OnError();
    }
}

void ModifyConferenceLockAsync::Release() {
    LeaveSession();
    AsyncOperation::Release();
}

// Mute all.

MuteAllAsync::MuteAllAsync(std::shared_ptr<fsm::StateContextBase> context, bool mute)
    : AsyncOperation(std::move(context)), Events(m_events), m_mute(mute) {}

MuteAllAsync::~MuteAllAsync() {
    MuteAllAsync::Release();
}

void MuteAllAsync::Execute() {
    OnExecute();
    // A missing context, conference or participant list ends the same way, with KDCCLRC_Err.
    Conference* conference = GetContext() ? GetContext()->GetConference() : nullptr;
    const std::shared_ptr<Participants> participants =
        conference != nullptr ? conference->GetParticipants() : nullptr;
    if (!participants) {
        m_category.Error("%s. No participants to act on", "Execute");
        OnComplete(KDCCLRC_Err);
        return;
    }
    if (m_mute) {
        MuteAll(participants);
    } else {
        UnmuteAll(participants);
    }
}

// Applies start to the other participants and goes on after a refusal. With three of them and the
// second throwing, the third is still acted on and the result is false. With nobody to act on the
// result is true, so the operation succeeds.
template <class Start>
bool MuteAllAsync::ForEachOther(const std::shared_ptr<Participants>& participants, bool mute,
                                Start start) {
    bool refused = false;
    for (unsigned i = 0; i < participants->GetCount(); ++i) {
        std::shared_ptr<Participant> participant;
        participants->GetItem(i, participant);
        // The local user and participants whose audio mode is 0 are passed over and do not count
        // as refusals.
        if (!participant || participant->IsSelf() || participant->GetAudioMode() == 0) {
            continue;
        }
        try {
            start(*participant);
        } catch (const ConferenceException& e) {
            if (mute) {
                m_category.Error("%s. Participant Mute failed. Error = %s", "operator()",
                                 e.GetDescription());
            } else {
                m_category.Error("%s. Participant Unmute failed. Error = %s", "operator()",
                                 e.GetDescription());
            }
            refused = true;
        }
    }
    return !refused;
}

void MuteAllAsync::MuteAll(const std::shared_ptr<Participants>& participants) {
    const bool all =
        ForEachOther(participants, true, [](Participant& participant) { participant.Mute(); });
    // KDCCLRC_Err means at least one participant refused; the others may have been muted and are
    // not put back.
    OnComplete(all ? KDCCLRC_Success : KDCCLRC_Err);
}

void MuteAllAsync::UnmuteAll(const std::shared_ptr<Participants>& participants) {
    const bool all =
        ForEachOther(participants, false, [](Participant& participant) { participant.Unmute(); });
    OnComplete(all ? KDCCLRC_Success : KDCCLRC_Err);
}

void MuteAllAsync::OnComplete(KDConferenceControlReasonCode reason) {
    if (IsFinished()) {
        return;
    }
    const auto self = Held();
    // The event must go out before the handlers are removed, or nobody would hear it.
    Events::RaiseEvent(ev::ConferenceMuteAllChangesOperationCompletedEvent(), m_mute, reason);
    m_events.RemoveAllHandlers();
    if (reason == KDCCLRC_Success) {
        OnSucceeded();
    } else {
        OnError();
    }
}

void MuteAllAsync::Release() {
    AsyncOperation::Release();
}

}  // namespace conference::control::lync
