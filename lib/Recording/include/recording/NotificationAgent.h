#pragma once

// What the three recording notification agents share: the subject of a
// report, the agent interface with its state_changed signal, and the base
// that holds the endpoint weakly.

#include <memory>
#include <string>
#include <variant>

#include <boost/signals2/signal.hpp>

#include "recording/RecordingTypes.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/sig.h"

namespace zor::log {
class Category;
}

namespace recording {

class Session;
class Manager;
class EndpointView;
class CallView;
class ConferenceView;
class ParticipantView;

// What a report is about; the alternative's index tells the kind:
// 0 a local session, 1 the call whose far end reported, 2 a conference as
// a whole, 3 one participant of a conference.
using NotificationSubject =
    std::variant<std::shared_ptr<Session>, std::shared_ptr<CallView>,
                 std::shared_ptr<ConferenceView>, std::shared_ptr<ParticipantView>>;

namespace details {

class INotificationAgent;

struct state_changed_tag {};
using StateChangedSig = zor::base::sig<void(INotificationAgent*, const NotificationSubject&,
                                            KDRecordingSessionState, KDRSSReasonCode),
                                       state_changed_tag, boost::signals2::dummy_mutex>;

class INotificationAgent {
public:
    virtual ~INotificationAgent() = default;
    // Only the local-recording agent answers true.
    virtual bool is_local() const { return false; }
    // Subscribes to what the agent watches; peer agents may throw
    // std::runtime_error.
    virtual void activate() = 0;
    // Tells the agent's peers the local recording state.
    virtual void notify(KDRecordingSessionState state, KDRSSReasonCode reason) = 0;

    // The agent always passes itself as the first argument.
    StateChangedSig::signal_type state_changed;
};

class NotificationAgentBase : public INotificationAgent {
public:
    static const std::string RUNTIME_ERROR_CANT_ACTIVATE_ENDPOINT_IS_NULL;
    static const std::string RUNTIME_ERROR_CANT_ACTIVATE_CSTA_SUPPORT_DISABLED;
    static const std::string RUNTIME_ERROR_CANT_ACTIVATE_NO_CONFERENCES;
    static const std::string RUNTIME_ERROR_CANT_NOTIFY_ENDPOINT_IS_NULL;

    explicit NotificationAgentBase(const std::weak_ptr<EndpointView>& endpoint);
    ~NotificationAgentBase() override;

    NotificationAgentBase(const NotificationAgentBase&) = delete;
    NotificationAgentBase& operator=(const NotificationAgentBase&) = delete;

    std::shared_ptr<EndpointView> get_endpoint() const;
    // Empty when the endpoint is gone or has no manager.
    std::shared_ptr<Manager> get_recording_manager() const;
    // The first active (Recording or Paused) session of the manager, or
    // empty.
    std::shared_ptr<Session> find_active_session() const;

protected:
    zor::log::Category& m_log;  // "recording.agent"
    std::weak_ptr<EndpointView> m_endpoint;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace details
}  // namespace recording
