#pragma once

#include <boost/signals2/dummy_mutex.hpp>
#include <memory>
#include <string>

#include "recording/RecordingTypes.h"
#include "zor/base/EventSource.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/sig.h"

namespace zor::base {
class Timer;
}
namespace zor::net {
class IOChannelDispatcher;
}
namespace zor::log {
class Category;
}

namespace recording {

class IRecordable;
class Session;

namespace events {
// Tags of the recording signals.
struct session_changed_tag {};
struct session_created_tag {};
struct session_deleted_tag {};
}  // namespace events

// Receives a session's state changes (the facade's bridge implements it).
class SessionEventHandler : public ::events::EventsHandler {
public:
    virtual void OnStateChanged(KDRecordingSessionState state, KDRSSReasonCode reason) = 0;
};

// (session, new state, reason) after every change of a session's state.
using session_changed_sig =
    zor::base::sig<void(Session* session, KDRecordingSessionState state, KDRSSReasonCode reason),
                   events::session_changed_tag, boost::signals2::dummy_mutex>;

// One local recording: a session directory and the state of the recording
// that goes into it. Drives the media side through IRecordable; watches the
// free space while recording. Bound to the dispatcher it is constructed on
// (the engine's default dispatcher), which must outlive it.
class Session : public ::events::EventSource<SessionEventHandler*> {
public:
    // Period of the free-space check while recording.
    static constexpr unsigned kCheckPeriodSeconds = 60;

    // Throws std::invalid_argument for an empty location; must be called on
    // a dispatcher thread.
    Session(IRecordable& recordable, std::string location, bool stored);
    ~Session() override;

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A new session (Idle).
    static std::unique_ptr<Session> create_new(IRecordable& recordable, std::string location);
    // A session found on disk (Stopped).
    static std::unique_ptr<Session> load_stored(IRecordable& recordable, std::string location);

    // Start, or resume after a pause.
    bool Start();
    // Refused (false) while Idle and Stopped; true at once while Paused.
    bool Pause();
    bool pause(KDRSSReasonCode reason);
    bool Stop();
    // Opens "session.mp4" when it exists, else the session directory.
    bool Open();
    // Only when Stopped: opens "session.mp4" with its default application.
    bool Play();
    // Sets and announces a state without calling the media side; nothing
    // when the state is unchanged and the reason is 0.
    void set_state(KDRecordingSessionState state, KDRSSReasonCode reason);

    KDRecordingSessionState GetState() const;
    bool IsActive() const;
    bool is_active() const { return IsActive(); }
    bool is_paused() const;
    bool is_saved() const;
    KDRecordingStorageType SessionType() const { return KDRST_LocalFiles; }
    std::string Key() const;
    std::string get_session_filename() const;

    boost::signals2::connection connect(const session_changed_sig::slot_type& slot);
    boost::signals2::connection connect(events::session_changed_tag,
                                        const session_changed_sig::slot_type& slot) {
        return connect(slot);
    }

private:
    // Runs the free-space check; true while there is room enough.
    bool do_sanity_check();
    void on_check_timer();
    // Writing ended on its own (reported by the media side, any thread).
    void on_media_failure(int error_number);
    void register_failure_listener();
    void unregister_failure_listener();
    void arm_check_timer();
    void stop_check_timer();
    void fire_state_changed(KDRSSReasonCode reason);
    void enter(KDRecordingSessionState state, KDRSSReasonCode reason);
    void pause_with(KDRSSReasonCode reason);

    zor::log::Category& m_logger;
    IRecordable& m_recordable;
    KDRecordingSessionState m_state;
    const std::string m_location;
    // Whether the media side was started (a Stop from Idle leaves it alone).
    bool m_media_started = false;
    bool m_failure_listener_set = false;
    zor::net::IOChannelDispatcher* m_dispatcher;
    std::unique_ptr<zor::base::Timer> m_check_timer;
    session_changed_sig::signal_type m_state_signal;
    zor::base::SequenceGuard m_sequence;
    // Last member: posted failure reports and timer work see the session gone
    // before the rest is destroyed.
    zor::base::SafetyFlag m_safety;
};

}  // namespace recording
