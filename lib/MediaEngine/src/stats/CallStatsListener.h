#pragma once

// The call-statistics service's TCP listener: each accepted connection, on
// its own strand, becomes a Session announced by `session_started`.

#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include "stats/CallStatsService.h"
#include "zor/base/SequenceGuard.h"

namespace zor::log {
class Category;
}

namespace stats {

class Session;

class Listener : public std::enable_shared_from_this<Listener> {
public:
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

    boost::signals2::signal<void(const std::shared_ptr<Session>&)> session_started;

private:
    void do_accept();
    // An accepted connection, bound to its own strand.
    using Socket = boost::asio::basic_stream_socket<
        boost::asio::ip::tcp, boost::asio::strand<boost::asio::io_context::executor_type>>;
    void on_accept(const boost::system::error_code& error, Socket socket);

    zor::log::Category& m_log;
    boost::asio::io_context& m_loop;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::shared_ptr<const CallStatsOptions> m_options;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace stats
