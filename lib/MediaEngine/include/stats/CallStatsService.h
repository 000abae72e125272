#pragma once

// Pushes the current call's statistics document to WebSocket clients: at each
// statistics collection of the media session controller, one document built
// once and sent, byte for byte the same, to every connected client. Clients
// get nothing else.
//
// Who may connect: an upgrade request with "Authorization: Bearer <token>"
// (the service's token) and, when it carries an "Origin", one of the allowed
// origins. Others get 401 or 403 and are closed. The service listens on
// loopback (127.0.0.1, or ::1 for an IPv6 address) at the port given; only
// with `listenOnNetwork` on the address given, and then as wss only.
//
// Runs on the event loop it is made with (the engine's "DefDisp"): run, stop
// and the statistics signal there.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "zor/base/SequenceGuard.h"

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}  // namespace boost::asio
namespace zor::base {
class SettingsIO;
}
namespace zor::net {
class Certificate;
}
namespace zor::log {
class Category;
}
namespace endpoint {
class IEndpointCall;
}
class HardwareHandler;

namespace stats {

class Listener;
class Session;

// The WebSocket time limits (real time). The defaults are the library's
// suggested server values; tests shorten them.
struct CallStatsTimeouts {
    // The opening handshake, the upgrade request's reading included.
    std::chrono::milliseconds handshake{std::chrono::seconds(30)};
    // An open connection from which nothing arrives is pinged at half of
    // this and dropped at this.
    std::chrono::milliseconds idle{std::chrono::seconds(300)};
    bool keepAlivePings = true;
    // Sending our close frame and waiting for the client's.
    std::chrono::milliseconds close{std::chrono::seconds(2)};
};

struct CallStatsOptions {
    // The bearer token a client must present; empty refuses every client.
    std::string token;
    // Exact "Origin" values accepted; a request without "Origin" is judged
    // by the token alone.
    std::vector<std::string> allowedOrigins;
    // Listen on the address given to run instead of loopback; needs `tls`.
    bool listenOnNetwork = false;
    // The server certificate and key for wss.
    std::shared_ptr<boost::asio::ssl::context> tls;
    CallStatsTimeouts timeouts;
    // Connections served at once, from the accept (the handshake included)
    // to their drop; one more is closed as soon as it is taken.
    std::size_t maxConnections = 32;

    // "CallStatsAllowedOrigins" (origins separated by spaces, commas or
    // semicolons; default none) and "CallStatsListenOnNetwork" (default
    // false) of the "Networking" settings.
    static CallStatsOptions FromNetworkingSettings(const zor::base::SettingsIO& networking,
                                                   std::string token);
    // As above; with "CallStatsListenOnNetwork" on, `tls` serves the given
    // certificate and its key (the endpoint's own), or stays empty when
    // they do not make a server identity.
    static CallStatsOptions FromNetworkingSettings(
        const zor::base::SettingsIO& networking, std::string token,
        const std::shared_ptr<zor::net::Certificate>& certificate);

    // A TLS server context with the certificate and its matching key; empty
    // when there is none or the key is not the certificate's.
    static std::shared_ptr<boost::asio::ssl::context> ServerTls(
        const zor::net::Certificate& certificate);
};

// The per-endpoint-life bearer token and its file "CallStats.token".
class CallStatsToken {
public:
    static constexpr const char* kFileName = "CallStats.token";

    CallStatsToken() = delete;

    // 32 random bytes from the kernel's source, as 64 lower-case hex digits.
    // Throws zor::base::RandomDeviceException when the source fails.
    static std::string Generate();
    // Writes the token, mode 0600, as <directory>/CallStats.token, replacing
    // any earlier file (never following a link there). False on failure.
    static bool Write(const std::string& directory, const std::string& token);
    // Removes <directory>/CallStats.token; true when none is left.
    static bool Remove(const std::string& directory);
    // Constant-time comparison of equal-length texts; false for other lengths.
    static bool Matches(const std::string& presented, const std::string& token);
};

class CallStatsService : public std::enable_shared_from_this<CallStatsService> {
public:
    explicit CallStatsService(boost::asio::io_context& loop);
    CallStatsService(boost::asio::io_context& loop, CallStatsOptions options);
    ~CallStatsService();

    CallStatsService(const CallStatsService&) = delete;
    CallStatsService& operator=(const CallStatsService&) = delete;

    // Starts listening and subscribes to the handler's statistics; true when
    // running afterwards (also when already running). Throws
    // boost::system::system_error when `address` is no IP address. The low
    // 16 bits of `port` are used.
    bool run(HardwareHandler* handler, const std::string& address, unsigned int port);
    // Closes the sessions (each asynchronously, bounded by the close time-out)
    // and the listener, and disconnects every slot. Never blocks.
    void stop();

    // The port listened on while running (useful when run was given 0).
    unsigned short local_port() const;
    std::size_t session_count() const { return m_sessions.size(); }
    // From the next accept on (of this run or the next), accepting fails
    // with `error` (0 ends it) and leaves the connection queued, as a
    // descriptor shortage does.
    void SetAcceptErrorForTest(int error);

private:
    void on_session_started(const std::shared_ptr<Session>& session);
    void on_call_stats_updated(endpoint::IEndpointCall* call);
    void on_session_closed(const std::shared_ptr<Session>& session, const std::string& reason);

    zor::log::Category& m_log;
    boost::asio::io_context& m_loop;
    std::map<std::shared_ptr<Session>, boost::signals2::connection> m_sessions;
    std::shared_ptr<Listener> m_listener;
    boost::signals2::connection m_listenerConnection;
    boost::signals2::connection m_statisticsConnection;
    std::shared_ptr<const CallStatsOptions> m_options;
    // The last document's text; its storage is reused for the next one once
    // no session holds it any more.
    std::shared_ptr<std::string> m_text;
    int m_acceptErrorForTest = 0;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace stats
