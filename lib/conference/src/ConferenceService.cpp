/*
 * Ties a conference service to its endpoint: it ends the service's conferences when the service
 * goes away, and answers a pending conference once its call is decided. Terminate and the
 * destructor share TerminateHere, which uses m_endpoint both as the way to the conference
 * collection and as the mark that work is still to be done. Remove takes the other direction and
 * asks the service list to drop this service, which leads back into Terminate.
 */
#include "conference/ConferenceService.h"

#include "conference/Conference.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/IConferenceEndpoint.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"

namespace conference {

ConferenceService::ConferenceService(const std::string& uri, KDConferenceServiceType type,
                                     IConferenceEndpoint* endpoint)
    : m_uri(uri),
      m_type(type),
      m_endpoint(endpoint),
      m_log(zor::log::Category::GetInstance("conference.ConferenceService")),
      m_error(m_log) {
    m_log.Trace("ConferenceService");
}

ConferenceService::~ConferenceService() {
    m_log.Trace("~ConferenceService");
    // Does nothing if an earlier Terminate ran to its end, because that cleared m_endpoint.
    TerminateHere(0);
}

void ConferenceService::Terminate(KDConferenceError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    TerminateHere(error);
}

void ConferenceService::TerminateHere(KDConferenceError error) {
    if (m_endpoint == nullptr) {
        return;
    }
    const std::shared_ptr<Conferences> conferences = m_endpoint->GetConferenceCollection();
    if (conferences == nullptr) {
        return;
    }
    // By owner, so that the destructor still finds its conferences.
    const std::weak_ptr<ConferenceService> self = weak_from_this();
    for (const std::shared_ptr<Conference>& conference : conferences->Snapshot()) {
        if (conference->BelongsTo(self)) {
            conference->Terminate(error);
        }
    }
    // Comes after the loop, so the service's own conferences have been told to terminate first,
    // and before m_endpoint is cleared, so the hook can still use it.
    OnServiceTerminate(error);
    m_endpoint = nullptr;
}

void ConferenceService::Remove() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_endpoint == nullptr) {
        return;
    }
    // RemoveService looks the service up by URI, erases it from the list and calls Terminate(0) on
    // it. The caller should hold its own reference if it goes on using this object.
    if (const std::shared_ptr<ConferenceServices> services = m_endpoint->GetConferenceServices()) {
        services->RemoveService(m_uri);
    }
}

void ConferenceService::OnCallState(const std::shared_ptr<EndpointCall>& call,
                                    zor::sip::KDCallState state, zor::sip::KDCallMode,
                                    zor::sip::KDCallMode, KDCallReasonCode, long) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Other states return with the handler still registered, so a later ESTABLISHED or FINISHED is
    // still seen.
    if (call == nullptr || (state != zor::sip::ESTABLISHED && state != zor::sip::FINISHED)) {
        return;
    }
    std::shared_ptr<Conference> conference;
    if (m_endpoint != nullptr) {
        if (const std::shared_ptr<Conferences> conferences =
                m_endpoint->GetConferenceCollection()) {
            conference = conferences->GetConferenceByCallID(call->GetCallId());
        }
    }
    if (conference != nullptr && conference->GetConnectionState() == KDCCS_AcceptPending) {
        // ESTABLISHED leads to Accept and FINISHED to Reject. A ConferenceException is logged and
        // stops here, so the handler is still removed below.
        try {
            if (state == zor::sip::FINISHED) {
                conference->Reject();
            } else {
                conference->Accept();
            }
        } catch (const ConferenceException& e) {
            m_log.Error("%s. Conference exception = %s", "OnCallState", e.GetDescription());
        }
    } else {
        m_log.Error("%s. Conference not found by Call ID = %s", "OnCallState",
                    call->GetCallId().c_str());
    }
    // Answered or ended: nothing more to learn from this call.
    call->CallEvents::RemoveHandler(this);
}

}  // namespace conference
