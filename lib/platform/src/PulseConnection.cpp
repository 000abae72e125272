/*
 * Shares one libpulse context and its loop thread among users in the process, and turns
 * asynchronous replies into blocking calls with a time limit. Acquire reuses the live connection
 * or builds one with Connect. On the loop thread, OnContextState records each new state, runs the
 * listeners and signals the waiters. Callers hold a Lock, start an operation and sleep in
 * WaitUntil or Await until a callback signals. The main loop lock covers libpulse objects and
 * listeners; m_mutex covers only state and error text, so those can be read without the loop lock.
 */
#include "zor/platform/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <string_view>

namespace zor::platform {

const char* to_string(PulseConnectionState state) {
    switch (state) {
        case PulseConnectionState::Connecting:
            return "connecting";
        case PulseConnectionState::Ready:
            return "ready";
        case PulseConnectionState::Failed:
            return "failed";
        case PulseConnectionState::Terminated:
            return "terminated";
    }
    return "unknown";
}

struct PulseConnection::Private {
    // Touched only under the main loop lock.
    std::map<int, StateListener> listeners;
    int nextListener = 1;

    // Bridges from the C callback to the object. The pointer is the one registered in Connect, and
    // the destructor unregisters it before the object goes away.
    static void OnState(pa_context*, void* self) {
        static_cast<PulseConnection*>(self)->OnContextState();
    }
};

namespace {

// Held through the whole of Acquire, waiting included, so two threads cannot each build a
// connection at the same time.
std::mutex g_liveMutex;
// Weak, so the connection closes with its last user and is not kept alive from here.
std::weak_ptr<PulseConnection> g_live;

// Lives on the stack of WaitUntil, which frees the timer before it returns, so the timer cannot
// fire into a dead flag.
struct TimeoutFlag {
    PulseConnection* connection;
    bool expired = false;
};

void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* flag = static_cast<TimeoutFlag*>(userdata);
    flag->expired = true;
    // Without this signal the waiter would sleep on and not notice that its time is up.
    flag->connection->Signal();
}

// libpulse makes the shared memory of its context (memfd_create) without
// close-on-exec, so every program the process starts would inherit it. Its
// other descriptors (socket, pipes, eventfds) have the flag already.
void MarkPulseMemoryCloseOnExec() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return;
    }
    constexpr std::string_view kPulseMemory = "/memfd:pulseaudio";
    while (const dirent* entry = ::readdir(dir)) {
        char target[64];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminating NUL, so the length is checked before the prefix is
        // compared. A target longer than the buffer is cut short, which does no harm because only
        // its start matters. The entries "." and ".." are not links and drop out here with -1.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        if (n < static_cast<ssize_t>(kPulseMemory.size()) ||
            std::string_view(target, kPulseMemory.size()) != kPulseMemory) {
            continue;
        }
        const int fd = std::atoi(entry->d_name);
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    ::closedir(dir);
}

// A context in either state does not come back: waits give up on it, and Acquire builds a new
// connection.
bool IsOver(PulseConnectionState state) {
    return state == PulseConnectionState::Failed || state == PulseConnectionState::Terminated;
}

// An unset variable and an empty one both mean the default server.
std::string NamedServer() {
    const char* server = ::getenv("PULSE_SERVER");
    return server != nullptr ? server : "";
}

}  // namespace

std::string PulseConnection::ErrorText(int paError) {
    return std::string("PulseAudio: ") + pa_strerror(paError);
}

std::shared_ptr<PulseConnection> PulseConnection::Acquire(std::string& error,
                                                          std::chrono::milliseconds timeout) {
    std::lock_guard guard(g_liveMutex);
    // PULSE_SERVER is read anew on each call. If it has changed since the live connection was
    // made, that connection stays with its present users and this caller gets a new one.
    if (auto live = g_live.lock();
        live && !IsOver(live->State()) && live->RequestedServer() == NamedServer()) {
        Lock lock(*live);
        if (lock.WaitUntil([&] { return live->State() == PulseConnectionState::Ready; }, timeout)) {
            return live;
        }
        error = live->LastError().empty() ? "PulseAudio: connection timed out" : live->LastError();
        return nullptr;
    }
    std::shared_ptr<PulseConnection> fresh(new PulseConnection());
    if (!fresh->Connect(error, timeout)) {
        return nullptr;
    }
    // Published only after a successful Connect; a failed connection is destroyed on return and
    // later callers never see it.
    g_live = fresh;
    return fresh;
}

PulseConnection::PulseConnection() : m_private(std::make_unique<Private>()) {}

PulseConnection::~PulseConnection() {
    if (m_mainloop == nullptr) {
        return;
    }
    // The context is detached and released under the lock, so no state callback can run into a
    // half-destroyed object. The lock must be given up before the stop call, which waits for the
    // loop thread to end, and that thread needs the lock to get there. For the same reason the
    // last reference must not be dropped on the loop thread.
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_context != nullptr) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

bool PulseConnection::Connect(std::string& error, std::chrono::milliseconds timeout) {
    m_requestedServer = NamedServer();
    const std::string where = m_requestedServer.empty() ? std::string(" (default server)")
                                                        : " (server " + m_requestedServer + ")";
    // Records the failure in the object and in the caller's error, and returns false so that it
    // can stand in a return statement. It takes m_mutex, which must therefore not be held by the
    // code calling it.
    auto fail = [&](std::string text) {
        std::lock_guard guard(m_mutex);
        m_state = PulseConnectionState::Failed;
        m_lastError = text;
        error = std::move(text);
        return false;
    };
    m_mainloop = pa_threaded_mainloop_new();
    if (m_mainloop == nullptr) {
        return fail("PulseAudio: cannot create the main loop");
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Velmora");
    if (m_context == nullptr) {
        return fail("PulseAudio: cannot create the context");
    }
    // Has to follow pa_context_new, as the shared memory does not exist before the context does.
    MarkPulseMemoryCloseOnExec();
    // Registered before the loop starts and the context connects, so that no state change is
    // missed.
    pa_context_set_state_callback(m_context, &Private::OnState, this);
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        return fail("PulseAudio: cannot start the main loop thread");
    }
    // The loop thread is running from here on, so the context may be touched only under the lock.
    Lock lock(*this);
    // A named server is used as it is: starting a daemon of our own in its
    // place would hide the configuration fault.
    const pa_context_flags_t flags =
        m_requestedServer.empty() ? PA_CONTEXT_NOFLAGS : PA_CONTEXT_NOAUTOSPAWN;
    if (pa_context_connect(m_context,
                           m_requestedServer.empty() ? nullptr : m_requestedServer.c_str(), flags,
                           nullptr) < 0) {
        return fail(ErrorText(pa_context_errno(m_context)) + where);
    }
    if (lock.WaitUntil([&] { return State() == PulseConnectionState::Ready; }, timeout)) {
        return true;
    }
    // The wait failed. If the state is still Connecting, time ran out; otherwise OnContextState
    // has already set the final state, and the stored error text is passed on.
    if (State() == PulseConnectionState::Connecting) {
        return fail("PulseAudio: connection timed out" + where);
    }
    error = LastError();
    return false;
}

// Runs on the loop thread with the main loop lock held. The steps between unconnected and ready,
// such as authorizing, all map to Connecting, and an unchanged state returns early, so listeners
// are not called for those steps.
void PulseConnection::OnContextState() {
    PulseConnectionState next = PulseConnectionState::Connecting;
    std::string problem;
    switch (pa_context_get_state(m_context)) {
        case PA_CONTEXT_READY:
            next = PulseConnectionState::Ready;
            break;
        case PA_CONTEXT_FAILED:
            next = PulseConnectionState::Failed;
            problem = ErrorText(pa_context_errno(m_context)) +
                      (m_requestedServer.empty() ? std::string(" (default server)")
                                                 : " (server " + m_requestedServer + ")");
            break;
        case PA_CONTEXT_TERMINATED:
            next = PulseConnectionState::Terminated;
            break;
        default:
            break;
    }
    {
        // This mutex is released before the listeners run, so they can call State and LastError
        // without a deadlock.
        std::lock_guard guard(m_mutex);
        if (next == m_state) {
            return;
        }
        m_state = next;
        if (!problem.empty()) {
            m_lastError = problem;
        }
    }
    // A listener may remove itself or another one while we go through them.
    std::vector<int> ids;
    for (const auto& [id, listener] : m_private->listeners) {
        ids.push_back(id);
    }
    for (int id : ids) {
        auto it = m_private->listeners.find(id);
        if (it != m_private->listeners.end()) {
            // Called through a copy: a listener that removes itself erases the map entry, which
            // would destroy the function while it runs. A listener added during this loop is not
            // among the ids and first hears of the next change.
            StateListener listener = it->second;
            listener(next, problem);
        }
    }
    // Comes after the new state is stored, so that a woken WaitUntil sees it when it tests its
    // condition again.
    Signal();
}

PulseConnectionState PulseConnection::State() const {
    std::lock_guard guard(m_mutex);
    return m_state;
}

std::string PulseConnection::LastError() const {
    std::lock_guard guard(m_mutex);
    return m_lastError;
}

// Ids count upwards and are not handed out again, so an outdated id cannot remove somebody else's
// listener. Lock also makes this usable from within a listener.
int PulseConnection::AddStateListener(StateListener listener) {
    Lock lock(*this);
    const int id = m_private->nextListener++;
    m_private->listeners.emplace(id, std::move(listener));
    return id;
}

void PulseConnection::RemoveStateListener(int id) {
    Lock lock(*this);
    m_private->listeners.erase(id);
}

void PulseConnection::Signal() {
    pa_threaded_mainloop_signal(m_mainloop, 0);
}

bool PulseConnection::InMainLoopThread() const {
    return m_mainloop != nullptr && pa_threaded_mainloop_in_thread(m_mainloop) != 0;
}

namespace {

// Sits on the stack of GetServerInfo while the operation runs. That works because Await cancels an
// operation that is still running before it returns.
struct ServerInfoRequest {
    PulseConnection* connection;
    PulseConnection::ServerInfo* info;
    bool answered = false;
};

void OnServerInfo(pa_context*, const pa_server_info* i, void* userdata) {
    auto* request = static_cast<ServerInfoRequest*>(userdata);
    // A null pointer reports a failed query. The waiter is woken all the same, and answered stays
    // false to tell it so.
    if (i != nullptr) {
        auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
        request->info->serverName = text(i->server_name);
        request->info->serverVersion = text(i->server_version);
        request->info->defaultSink = text(i->default_sink_name);
        request->info->defaultSource = text(i->default_source_name);
        request->info->sampleRate = i->sample_spec.rate;
        request->info->channels = i->sample_spec.channels;
        request->answered = true;
    }
    request->connection->Signal();
}

}  // namespace

bool PulseConnection::GetServerInfo(ServerInfo& info, std::string& error,
                                    std::chrono::milliseconds timeout) {
    Lock lock(*this);
    if (State() != PulseConnectionState::Ready) {
        error = LastError().empty() ? "PulseAudio: not connected" : LastError();
        return false;
    }
    ServerInfoRequest request{this, &info};
    pa_operation* op = pa_context_get_server_info(m_context, &OnServerInfo, &request);
    if (op == nullptr) {
        error = ErrorText(pa_context_errno(m_context));
        return false;
    }
    // A finished operation alone is not enough, since the callback may have come without any data.
    if (!lock.Await(op, timeout) || !request.answered) {
        error = State() == PulseConnectionState::Ready ? "PulseAudio: server info timed out"
                                                       : LastError();
        return false;
    }
    return true;
}

// Callbacks on the loop thread already run with the main loop lock held, and libpulse forbids
// taking it there again. m_locked then stays false, which also tells the destructor not to unlock
// and WaitUntil not to wait.
PulseConnection::Lock::Lock(PulseConnection& connection) : m_connection(connection) {
    if (!connection.InMainLoopThread()) {
        pa_threaded_mainloop_lock(connection.m_mainloop);
        m_locked = true;
    }
}

PulseConnection::Lock::~Lock() {
    if (m_locked) {
        pa_threaded_mainloop_unlock(m_connection.m_mainloop);
    }
}

bool PulseConnection::Lock::WaitUntil(const std::function<bool()>& done,
                                      std::chrono::milliseconds timeout) {
    if (!m_locked) {
        return done();  // waiting on the loop's own thread would never end
    }
    // Each round tests done() before the time limit, so an answer that arrives together with the
    // timeout still counts. Sleeping releases the main loop lock, which lets the callbacks run.
    // The loop is needed because a signal wakes all waiters, whichever of them it was meant for.
    TimeoutFlag flag{&m_connection};
    const auto usec = static_cast<pa_usec_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    pa_time_event* event =
        pa_context_rttime_new(m_connection.m_context, pa_rtclock_now() + usec, &OnTimeout, &flag);
    bool result = false;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        if (flag.expired || IsOver(m_connection.State())) {
            break;
        }
        pa_threaded_mainloop_wait(m_connection.m_mainloop);
    }
    if (event != nullptr) {
        // Must happen before flag goes out of scope, as the timer holds a pointer to it.
        pa_threaded_mainloop_get_api(m_connection.m_mainloop)->time_free(event);
    }
    return result;
}

// Takes over the caller's reference to the operation and releases it. An operation still running
// is cancelled first, so its callback cannot write later into a request on the caller's stack. On
// the loop thread WaitUntil does not wait, so an unfinished operation is cancelled at once and the
// result is false.
bool PulseConnection::Lock::Await(pa_operation* operation, std::chrono::milliseconds timeout) {
    if (operation == nullptr) {
        return false;
    }
    const bool done = WaitUntil(
        [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeout);
    // An operation also stops running when it is cancelled, for instance because the context was
    // lost, and that is no success.
    const bool ok = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return ok;
}

}  // namespace zor::platform
