#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// libpulse is kept out of this header; its handles are opaque structs.
struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace zor::platform {

// State of the connection to the PulseAudio server.
enum class PulseConnectionState {
    Connecting,  // context made, not ready yet
    Ready,       // streams and queries may be made
    Failed,      // the server refused, was not found or went away
    Terminated,  // closed by us
};
const char* to_string(PulseConnectionState state);

// The process's connection to PulseAudio: one threaded main loop and one
// context. The server is the one PULSE_SERVER names, else the user's default
// (no daemon is spawned when PULSE_SERVER is set).
//
// Acquire hands out the one live connection, or makes and connects a new one
// when there is none or the last has failed; it goes when its last holder
// lets go, so a later Acquire reads PULSE_SERVER again.
//
// The last holder must not let go on the main loop thread (from a callback):
// the loop cannot stop itself.
//
// Every libpulse callback, the state listeners and the streams' callbacks run
// on the main loop's thread with the main loop lock held. Code on another
// thread that touches the context takes a Lock.
class PulseConnection : public std::enable_shared_from_this<PulseConnection> {
public:
    struct ServerInfo {
        std::string serverName;
        std::string serverVersion;
        std::string defaultSink;
        std::string defaultSource;
        std::uint32_t sampleRate = 0;
        std::uint8_t channels = 0;
    };
    // (new state, error text: empty unless the state is Failed).
    using StateListener = std::function<void(PulseConnectionState, const std::string& error)>;

    // The live connection to the daemon PULSE_SERVER names now, waiting up
    // to `timeout` until it is ready. Null with the reason in `error`
    // ("PulseAudio: connection refused (server unix:/x/native)" and the
    // like) when it cannot be made ready.
    static std::shared_ptr<PulseConnection> Acquire(
        std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    PulseConnectionState State() const;
    // The last error (empty while none happened).
    std::string LastError() const;
    // The server asked for: PULSE_SERVER's value, or empty for the default.
    const std::string& RequestedServer() const { return m_requestedServer; }

    // Listeners are called on the main loop thread on every state change
    // after they were added. Returns an id for RemoveStateListener, which
    // ensures the listener is not running and will not run again.
    int AddStateListener(StateListener listener);
    void RemoveStateListener(int id);

    // Server name, version, default devices and sample spec; false with the
    // reason when the query fails or takes longer than `timeout`.
    bool GetServerInfo(ServerInfo& info, std::string& error,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The main loop lock. Recursion and use on the main loop thread itself
    // (from a callback) are allowed: there it does nothing.
    class Lock {
    public:
        explicit Lock(PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        // Waits until an operation made under this lock is done, the
        // connection fails or `timeout` passes; cancels it in the last two
        // cases and releases it in all. False on failure or timeout. Not for
        // use on the main loop thread.
        bool Await(pa_operation* operation, std::chrono::milliseconds timeout);
        // Waits until `done` holds (checked after every main loop signal),
        // the connection fails or `timeout` passes. Not for use on the main
        // loop thread.
        bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    private:
        PulseConnection& m_connection;
        bool m_locked = false;
    };

    // The raw handles, for callers that make their own libpulse requests
    // (introspection, streams). Use them under a Lock.
    pa_context* Context() const { return m_context; }
    pa_threaded_mainloop* MainLoop() const { return m_mainloop; }
    // Wakes the waiters of Lock::WaitUntil and Await; for libpulse callbacks.
    void Signal();
    // True on the main loop's thread.
    bool InMainLoopThread() const;

    // The text of a libpulse error number, as "PulseAudio: <text>".
    static std::string ErrorText(int paError);

private:
    struct Private;
    friend struct Private;
    PulseConnection();
    bool Connect(std::string& error, std::chrono::milliseconds timeout);
    void OnContextState();

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    std::string m_requestedServer;

    // Written on the main loop thread under the main loop lock; read from any
    // thread under m_mutex too.
    mutable std::mutex m_mutex;
    PulseConnectionState m_state = PulseConnectionState::Connecting;
    std::string m_lastError;
    std::unique_ptr<Private> m_private;
};

}  // namespace zor::platform
