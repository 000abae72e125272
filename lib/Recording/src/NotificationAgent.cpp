/*
 * Gives notification agents their way from an endpoint to its recording manager and on to the
 * active session. The endpoint is held weakly, so an agent does not keep it alive, and each lookup
 * starts afresh and yields null once the endpoint is gone.
 */
#include "recording/NotificationAgent.h"

#include <vector>

#include "recording/EndpointView.h"
#include "recording/Manager.h"
#include "recording/Session.h"
#include "zor/log/Category.h"

namespace recording::details {

const std::string NotificationAgentBase::RUNTIME_ERROR_CANT_ACTIVATE_ENDPOINT_IS_NULL =
    "Can't activate. Endpoint is null";
const std::string NotificationAgentBase::RUNTIME_ERROR_CANT_ACTIVATE_CSTA_SUPPORT_DISABLED =
    "Can't activate. CSTA is disabled";
const std::string NotificationAgentBase::RUNTIME_ERROR_CANT_ACTIVATE_NO_CONFERENCES =
    "Can't activate. No conferences";
const std::string NotificationAgentBase::RUNTIME_ERROR_CANT_NOTIFY_ENDPOINT_IS_NULL =
    "Can't notify. Endpoint is null";

NotificationAgentBase::NotificationAgentBase(const std::weak_ptr<EndpointView>& endpoint)
    : m_log(zor::log::Category::GetInstance("recording.agent")), m_endpoint(endpoint) {}

NotificationAgentBase::~NotificationAgentBase() = default;

// The result keeps the endpoint alive while the caller holds it; test it for null before use.
std::shared_ptr<EndpointView> NotificationAgentBase::get_endpoint() const {
    return m_endpoint.lock();
}

std::shared_ptr<Manager> NotificationAgentBase::get_recording_manager() const {
    const std::shared_ptr<EndpointView> endpoint = get_endpoint();
    return endpoint ? endpoint->GetRecordingManager() : nullptr;
}

// Returns the first active session in the order the manager lists them, skipping null entries.
// Null means no endpoint, no manager or no active session, without telling which.
std::shared_ptr<Session> NotificationAgentBase::find_active_session() const {
    const std::shared_ptr<Manager> manager = get_recording_manager();
    if (!manager) {
        return nullptr;
    }
    std::vector<std::shared_ptr<Session>> sessions;
    manager->GetRecordingSessions(sessions);
    for (const auto& session : sessions) {
        if (session && session->IsActive()) {
            return session;
        }
    }
    return nullptr;
}

}  // namespace recording::details
