#include "conference/Conference.h"

#include "conference/ConferenceException.h"
#include "conference/Conferences.h"
#include "conference/IConferenceEndpoint.h"
#include "zor/log/Category.h"

namespace conference {

Conference::Conference(IConferenceEndpoint* endpoint,
                       const std::shared_ptr<ConferenceService>& service,
                       const SipAddress& localAddress, const std::string& id,
                       const std::string& conversationId)
    : m_log(zor::log::Category::GetInstance("conference.Conference")),
      m_endpoint(endpoint),
      m_service(service),
      m_id(id),
      m_conversationId(conversationId),
      m_localAddress(localAddress),
      m_error(m_log) {}

void Conference::Remove_Validate() {
    m_error.Clear();
    if (GetConnectionState() != KDCCS_Finished) {
        ThrowRecorded(m_error, IllegalConferenceStateException());
    }
}

bool Conference::Remove() {
    Remove_Validate();
    // A conference finished by its state machine has released its service;
    // it still leaves the collection here.
    if (m_endpoint != nullptr) {
        if (const std::shared_ptr<Conferences> conferences =
                m_endpoint->GetConferenceCollection()) {
            conferences->RemoveConference(m_id);
        }
    }
    return true;
}

}  // namespace conference
