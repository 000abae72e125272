/*
 * Holds what the states of one conference share: the endpoint, the call, the conference and its
 * info. Hangup and Reject end the call and give up the reference to it, so each works at most once
 * per call. The handler methods pass registrations on to the endpoint or call and do nothing when
 * there is none.
 */
#include "conference/fsm/StateContextBase.h"

#include "conference/Conference.h"
#include "conference/ConferenceInfo.h"
#include "conference/ConferenceService.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointCallEventHandler.h"
#include "endpoint/EndpointEventHandler.h"
#include "zor/log/Category.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::fsm {

StateContextBase::StateContextBase(EndpointBase* endpoint)
    : m_category(zor::log::Category::GetInstance("conference.statecontext")),
      m_endpoint(endpoint) {
    m_category.Trace("StateContextBase");
}

StateContextBase::~StateContextBase() {
    m_category.Trace("~StateContextBase");
}

void StateContextBase::Hangup() {
    m_category.Trace("Hangup");
    if (!m_call) {
        return;
    }
    // The reference goes whatever the call's state.
    const std::shared_ptr<EndpointCall> call = std::move(m_call);
    switch (call->GetState()) {
    case zor::sip::INVALID:
    case zor::sip::FINISHED:
        break;
    case zor::sip::IDLE:
        // A call never placed is ended only when there is nowhere to place it.
        if (GetConferenceURIForCall().empty()) {
            call->Hangup();
        }
        break;
    default:
        // Both flags are needed to keep the call: a failure response that is to be ignored leaves
        // it running, though this context no longer refers to it.
        if (m_ignoreFailureResponses && m_failureResponse) {
            m_category.Trace(
                "Conference initialization failed and Call hangup is suppressed. The call will be "
                "alive");
        } else {
            call->Hangup();
        }
        break;
    }
}

void StateContextBase::Reject() {
    if (!m_call) {
        return;
    }
    const std::shared_ptr<EndpointCall> call = std::move(m_call);
    // 603 is SIP's Decline.
    call->Refuse(SipStatusCode(603));
    m_category.Trace("Reject");
}

// An empty URI means there is nowhere to place the call, which makes Hangup end a call that is
// still IDLE.
std::string StateContextBase::GetConferenceURIForCall() const {
    return {};
}

bool StateContextBase::RelaysActiveSpeaker() const {
    return false;
}

void StateContextBase::AddEndpointEventHandler(EndpointEventHandler* handler) {
    if (m_endpoint != nullptr) {
        m_endpoint->EndpointBase::EndpointEvents::AddHandler(handler);
    }
}

void StateContextBase::RemoveEndpointEventHandler(EndpointEventHandler* handler) {
    if (m_endpoint != nullptr) {
        m_endpoint->EndpointBase::EndpointEvents::RemoveHandler(handler);
    }
}

void StateContextBase::AddCallEventHandler(EndpointCallEventHandler* handler) {
    if (m_call) {
        m_call->EndpointCall::CallEvents::AddHandler(handler);
    }
}

// Acts on the current m_call, so handlers have to be removed before Hangup or Reject empties it.
void StateContextBase::RemoveCallEventHandler(EndpointCallEventHandler* handler) {
    if (m_call) {
        m_call->EndpointCall::CallEvents::RemoveHandler(handler);
    }
}

// Merges an update into the stored info. The first info is taken over as the shared object itself;
// later ones change it in place.
void StateContextBase::SetConfInfoUsers(const std::shared_ptr<ConferenceInfo>& info) {
    if (!info) {
        return;
    }
    if (!m_info) {
        m_info = info;
        return;
    }
    // Mute-all and active speaker are touched just when the update carries them, so a partial
    // update keeps the old values. A muteAllState of 1 means muted; 0 or 2 would not.
    if (info->isMuteAllPresent) {
        m_info->SetIsMuteAll(info->muteAllState == 1, info->muteAllList);
    }
    if (info->isActiveSpeakerPresent) {
        m_info->SetActiveSpeaker(info->activeSpeakerId, info->previousActiveSpeakerId);
    }
    // Unlike the two above, the user list is passed on with each later update.
    m_info->SetUsers(info->users);
}

std::shared_ptr<ConferenceService> StateContextBase::GetConferenceService() const {
    return m_conference != nullptr ? m_conference->GetService() : nullptr;
}

}  // namespace conference::fsm
