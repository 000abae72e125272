#pragma once

// The call-statistics service's TCP listener: each accepted connection, on
// its own strand, becomes a Session announced by `session_started`.
//
// Accepting goes on until the acceptor is closed. A failed accept is logged
// once per run of failures and accepting resumes: at once after an error of
// the one connection, after a back-off when descriptors or buffers ran out
// (the connection stays queued, so an immediate retry would only spin). At
// most `maxConnections` connections are served at a time, from the accept to
// the drop of the connection; one beyond is closed as soon as it is taken.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include "stats/CallStatsService.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/net/DeadlineTimer.h"

namespace zor::log {
class Category;
}

namespace stats {

class Session;

class Listener : public std::enable_shared_from_this<Listener> {
public:
    // The first wait after a failed accept for want of descriptors or
    // buffers; each further failure doubles it up to kAcceptRetryMax.
    static constexpr std::chrono::milliseconds kAcceptRetryFirst{50};
    static constexpr std::chrono::milliseconds kAcceptRetryMax{1000};

    // Sessions with the default options (no token: every client refused).
    Listener(boost::asio::io_context& loop, zor::log::Category& log);
    Listener(boost::asio::io_context& loop, zor::log::Category& log,
             std::shared_ptr<const CallStatsOptions> options);
    ~Listener();

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Opens, binds (address reuse on), listens and starts accepting; the
    // error of the first step that failed.
    boost::system::error_code run(const boost::asio::ip::tcp::endpoint& endpoint);
    // Closes the acceptor when open; throws boost::system::system_error when
    // closing fails.
    void close();

    boost::asio::ip::tcp::endpoint local_endpoint() const;
    // While `error` is not 0, accepting waits for a pending connection as
    // usual but then fails with `error` and leaves the connection queued, as
    // a descriptor shortage (EMFILE) does. Takes effect with the next accept.
    void SetAcceptErrorForTest(int error) { m_acceptErrorForTest = error; }

    boost::signals2::signal<void(const std::shared_ptr<Session>&)> session_started;

private:
    void do_accept();
    // An accepted connection, bound to its own strand.
    using Socket = boost::asio::basic_stream_socket<
        boost::asio::ip::tcp, boost::asio::strand<boost::asio::io_context::executor_type>>;
    // The acceptor is readable (or failed): takes the connection.
    void on_ready(const boost::system::error_code& error);
    void on_accept(const boost::system::error_code& error, Socket socket);
    void accept_later();

    zor::log::Category& m_log;
    boost::asio::io_context& m_loop;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::shared_ptr<const CallStatsOptions> m_options;
    // Shared with the sessions, each of which gives its place back when its
    // connection drops, also after the listener is gone.
    std::shared_ptr<std::atomic<std::size_t>> m_connections;
    zor::net::DeadlineTimer m_retry;
    std::chrono::milliseconds m_retryDelay = kAcceptRetryFirst;
    bool m_failing = false;  // in a run of accept errors, logged once
    bool m_full = false;     // at the limit; logged once each time it is reached
    int m_acceptErrorForTest = 0;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;  // guards the retry timer's callback
};

}  // namespace stats
