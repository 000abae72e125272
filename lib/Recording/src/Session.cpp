/*
 * Runs one recording as a state machine: Idle to Recording, back and forth with Paused, and
 * finally Stopped, which it does not leave. Start, Pause and Stop drive the IRecordable and then
 * publish the new state through set_state to both the signal and the event handlers. While
 * recording, a timer checks the free disk space and pauses the session when it runs low. Write
 * failures may be reported on any thread and are posted to the session's dispatcher, where the
 * state is handled.
 */
#include "recording/Session.h"

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "recording/IRecordable.h"
#include "recording/RecordingDetails.h"
#include "zor/base/Dispatcher.h"
#include "zor/base/NtpTime.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"

namespace recording {

namespace {

// Rounds down, so 249.9 MiB shows as 249; used for log text.
unsigned long mib(std::uint64_t bytes) {
    return static_cast<unsigned long>(bytes / details::kBytesPerMiB);
}

// Appears in log messages only. The decisions use details::kMinimumFreeSpace, so both must be
// changed together.
constexpr unsigned long kMinimumMiB = 250;

zor::net::IOChannelDispatcher& current_dispatcher() {
    zor::net::IOChannelDispatcher* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        throw std::logic_error("RecordingSession: must be created on a dispatcher thread");
    }
    return *dispatcher;
}

}  // namespace

// A stored session begins as Stopped: it can be played but not started. Throws if the location is
// empty or if the calling thread has no dispatcher, since the timer and the sequence check depend
// on one.
Session::Session(IRecordable& recordable, std::string location, bool stored)
    : m_logger(zor::log::Category::GetInstance("recording.session")),
      m_recordable(recordable),
      m_state(stored ? KDRSS_Stopped : KDRSS_Idle),
      m_location(std::move(location)),
      m_dispatcher(nullptr),
      m_sequence() {
    if (m_location.empty()) {
        throw std::invalid_argument("RecordingSession: location parameter is empty!!!");
    }
    m_dispatcher = &current_dispatcher();
    m_sequence.Bind(m_dispatcher);
    // The guard ties the callback to the session's lifetime. The timer is only created here; Start
    // arms it.
    auto on_timer = m_safety.Guard([this] { on_check_timer(); });
    m_check_timer = std::make_unique<zor::base::function_timer<decltype(on_timer)>>(
        *m_dispatcher, std::move(on_timer));
    m_logger.Debug("The new session was created at '%s'.", m_location.c_str());
}

Session::~Session() {
    // Comes first so that guarded callbacks still queued do nothing once destruction has begun.
    // The media is not stopped here; that is left to Stop.
    m_safety.SetNotAlive();
    m_check_timer.reset();
    // The listener captures this, so it must not stay behind in the recordable, which outlives the
    // session.
    if (m_failure_listener_set) {
        m_recordable.set_failure_listener({});
    }
}

std::unique_ptr<Session> Session::create_new(IRecordable& recordable, std::string location) {
    return std::make_unique<Session>(recordable, std::move(location), false);
}

std::unique_ptr<Session> Session::load_stored(IRecordable& recordable, std::string location) {
    return std::make_unique<Session>(recordable, std::move(location), true);
}

bool Session::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    switch (m_state) {
        case KDRSS_Recording:
            return true;
        case KDRSS_Stopped:
            return false;
        case KDRSS_Paused: {
            // Space is checked here just for a resume. After a start from Idle, the check timer
            // makes the first test.
            const std::uint64_t available = details::available_space(m_location);
            if (available < details::kMinimumFreeSpace) {
                m_logger.Warn(
                    "Cannot resume recording session. Insufficient disk space (required - %luMb, "
                    "available - %luMb).",
                    kMinimumMiB, mib(available));
                // The state stays Paused, but the reason makes set_state fire anyway, so listeners
                // learn why the resume failed.
                set_state(KDRSS_Paused, KDRSSRC_InsufficientDiskSpace);
                return false;
            }
            break;
        }
        case KDRSS_Idle:
            break;
    }
    // The flag decides, not the state: do_sanity_check can move an Idle session to Paused, and
    // such a session still needs start rather than resume.
    if (m_media_started) {
        arm_check_timer();
        m_recordable.resume();
    } else {
        // From Idle.
        // Listening first: a failure may be reported before start returns.
        register_failure_listener();
        // On failure the listener is taken back and the state stays as it was, so Start can be
        // tried again.
        if (!m_recordable.start(get_session_filename())) {
            unregister_failure_listener();
            return false;
        }
        m_media_started = true;
        arm_check_timer();
    }
    set_state(KDRSS_Recording, KDRSSRC_None);
    return true;
}

bool Session::Pause() {
    return pause(KDRSSRC_None);
}

// Pausing a paused session succeeds without a new event; the given reason is then dropped.
bool Session::pause(KDRSSReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    switch (m_state) {
        case KDRSS_Paused:
            return true;
        case KDRSS_Stopped:
            return false;
        case KDRSS_Idle:
            // Nothing recorded yet: there is nothing to pause.
            m_logger.Debug("Cannot pause a recording session that has not started.");
            return false;
        case KDRSS_Recording:
            break;
    }
    pause_with(reason);
    return true;
}

void Session::pause_with(KDRSSReasonCode reason) {
    // No disk checks run during a pause; Start arms the timer again.
    stop_check_timer();
    // Only what this session started is paused: an Idle session must not
    // touch a recording another session drives.
    if (m_media_started) {
        m_recordable.pause();
    }
    set_state(KDRSS_Paused, reason);
}

// An Idle session can be stopped too: it becomes Stopped without the recordable being touched.
bool Session::Stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_state == KDRSS_Stopped) {
        return true;
    }
    stop_check_timer();
    if (m_media_started) {
        m_recordable.stop();
    }
    // A failure posted before this point may still arrive later; on_media_failure then sees
    // Stopped and ignores it.
    unregister_failure_listener();
    set_state(KDRSS_Stopped, KDRSSRC_None);
    return true;
}

// Allowed in any state, because show_in_shell falls back to the folder while the file does not
// exist yet.
bool Session::Open() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return details::show_in_shell(get_session_filename());
}

bool Session::Play() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_state != KDRSS_Stopped) {
        return false;
    }
    return details::open_with_default_application(get_session_filename());
}

void Session::set_state(KDRecordingSessionState state, KDRSSReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Repeating the current state is silent unless a reason comes with it.
    if (reason == KDRSSRC_None && state == m_state) {
        return;
    }
    m_logger.Debug("State transition: %s -> %s.", details::to_string(m_state),
                   details::to_string(state));
    // Stored before firing, so a listener that calls GetState sees the new state.
    m_state = state;
    fire_state_changed(reason);
}

void Session::fire_state_changed(KDRSSReasonCode reason) {
    // The copy gives every listener the same value, even if a slot changes the session's state
    // while the signal runs.
    const KDRecordingSessionState state = m_state;
    m_state_signal(this, state, reason);
    RaiseEvent(
        [state, reason](SessionEventHandler* handler) { handler->OnStateChanged(state, reason); });
}

KDRecordingSessionState Session::GetState() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_state;
}

bool Session::IsActive() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_state == KDRSS_Recording || m_state == KDRSS_Paused;
}

bool Session::is_paused() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_state == KDRSS_Paused;
}

bool Session::is_saved() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_state == KDRSS_Stopped;
}

std::string Session::Key() const {
    return m_location;
}

std::string Session::get_session_filename() const {
    return details::get_session_filename(m_location);
}

// A Boost connection does not disconnect when it is destroyed, so the caller has to disconnect it
// or hold it in a scoped_connection.
boost::signals2::connection Session::connect(const session_changed_sig::slot_type& slot) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_state_signal.connect(slot);
}

bool Session::do_sanity_check() {
    const std::uint64_t available = details::available_space(m_location);
    // Exactly the minimum is enough. A failed statvfs query counts as 0 bytes and therefore pauses
    // the recording too.
    if (available >= details::kMinimumFreeSpace) {
        return true;
    }
    m_logger.Warn(
        "Insufficient disk space (required - %luMb, available - %luMb). We have to pause the "
        "recording session.",
        kMinimumMiB, mib(available));
    // A Paused or Stopped session keeps its state and just gets the warning.
    if (m_state == KDRSS_Idle || m_state == KDRSS_Recording) {
        pause_with(KDRSSRC_InsufficientDiskSpace);
    }
    return false;
}

// The timer is armed again only after a passed check; after a failed one it stays off until Start
// succeeds.
void Session::on_check_timer() {
    if (do_sanity_check()) {
        arm_check_timer();
    }
}

// Runs later than the failure itself, so the session may have been stopped meanwhile; then there
// is nothing to do.
void Session::on_media_failure(int error_number) {
    if (m_state != KDRSS_Recording && m_state != KDRSS_Paused) {
        return;
    }
    // A full disk and an exceeded quota share one reason; any other error, such as EIO, is
    // reported without one.
    const KDRSSReasonCode reason = (error_number == ENOSPC || error_number == EDQUOT)
                                       ? KDRSSRC_InsufficientDiskSpace
                                       : KDRSSRC_None;
    m_logger.Warn("Writing of the recording ended on its own (errno %d); the session stops.",
                  error_number);
    stop_check_timer();
    m_recordable.stop();
    unregister_failure_listener();
    set_state(KDRSS_Stopped, reason);
}

void Session::register_failure_listener() {
    zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    zor::net::IOChannelDispatcher* dispatcher = m_dispatcher;
    // The dispatcher is captured by value so the foreign thread reads no member of the session.
    // The token is tested twice: here before posting, and again by the guard on the dispatcher, as
    // the session may end in between.
    m_recordable.set_failure_listener([this, alive, dispatcher](int error_number) {
        // Any thread: the session is only touched on its dispatcher.
        if (alive.IsAlive()) {
            dispatcher->Post(alive.Guard([this, error_number] { on_media_failure(error_number); }));
        }
    });
    m_failure_listener_set = true;
}

// The recordable may serve other sessions as well, so a session clears the listener only if it set
// one itself.
void Session::unregister_failure_listener() {
    if (m_failure_listener_set) {
        m_failure_listener_set = false;
        m_recordable.set_failure_listener({});
    }
}

void Session::arm_check_timer() {
    m_check_timer->Start(zor::base::NtpTime(kCheckPeriodSeconds, 0));
}

void Session::stop_check_timer() {
    m_check_timer->stop();
}

}  // namespace recording
