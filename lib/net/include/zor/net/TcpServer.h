#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "zor/base/Exception.h"
#include "zor/base/SafetyFlag.h"
#include "zor/net/inet_address.h"

namespace zor::log {
class Category;
}

namespace zor::net {

// The non-template part of TcpServer: the listening acceptor and its accept
// loop on one dispatcher.
//
// Accepting goes on one connection after the other for as long as the server
// lives. Closing (destruction) ends the pending accept with the cancellation
// error, which ends the loop without a word. Any other accept error is logged
// on "net.tcp" once per burst of failures, and accepting resumes after
// kAcceptRetryDelay on the engine's clock: a descriptor shortage (EMFILE)
// leaves the connection queued, so an immediate retry would only spin.
class TcpServerBase {
public:
    using socket_type = boost::asio::ip::tcp::socket;
    using acceptor_type = boost::asio::ip::tcp::acceptor;

    static constexpr std::chrono::seconds kAcceptRetryDelay{1};

    TcpServerBase(const TcpServerBase&) = delete;
    TcpServerBase& operator=(const TcpServerBase&) = delete;

    // The listening address; with the bound port when none was asked for.
    const inet_address& address() const { return m_address; }
    const std::string& name() const { return m_name; }
    acceptor_type& get_acceptor();
    // Accept errors other than cancellation, since construction.
    std::uint64_t accept_failures() const { return m_acceptFailures; }

    // While `error` is not 0, accepting waits for a pending connection as
    // usual but then fails with `error` and leaves the connection queued, as
    // a descriptor shortage (EMFILE) does. Takes effect with the next accept.
    void SetAcceptErrorForTest(int error) { m_acceptErrorForTest = error; }

protected:
    // Sets the acceptor up with acceptor_init on `loop`; throws TcpException
    // with its error.
    TcpServerBase(const inet_address& address, const std::string& name,
                  boost::asio::io_context& loop);
    virtual ~TcpServerBase();

    void start_accept();
    // Hands an accepted socket to the owner; false when this server must not
    // accept again (it is being replaced, and may be gone already).
    virtual bool deliver(socket_type&& socket) = 0;

private:
    struct state;

    void accepted(const boost::system::error_code& error, socket_type&& socket);
    void retry_later();

    log::Category& m_category;
    base::SafetyFlag m_safety;  // pending completions are guarded by it
    std::unique_ptr<state> m_state;
    inet_address m_address;
    std::string m_name;
    bool m_failing = false;  // in a burst of accept errors (logged once)
    std::uint64_t m_acceptFailures = 0;
    int m_acceptErrorForTest = 0;
};

// A listening TCP socket that hands each accepted connection to `Derived`:
//
//   class Listener : public TcpServer<Listener> {
//   public:
//       void on_incoming_connection(TcpServerBase::socket_type&& socket);
//       // optional: replaces the listener after on_incoming_connection threw
//       void on_server_exception(const zor::base::Exception& exception);
//   };
//
// Everything runs on the dispatcher whose event loop is given; construct and
// destroy the server there. When on_incoming_connection throws an engine
// exception, on_server_exception (when Derived has one) gets it and this
// server accepts no more; without one the exception is ignored. Derived may
// destroy the server from inside either call.
template <class Derived>
class TcpServer : public TcpServerBase {
public:
    TcpServer(const inet_address& address, const std::string& name, boost::asio::io_context& loop)
        : TcpServerBase(address, name, loop) {
        start_accept();
    }

private:
    bool deliver(socket_type&& socket) override {
        Derived& owner = static_cast<Derived&>(*this);
        try {
            owner.on_incoming_connection(std::move(socket));
        } catch (const base::Exception& exception) {
            if constexpr (requires { owner.on_server_exception(exception); }) {
                owner.on_server_exception(exception);
                return false;
            }
        }
        return true;
    }
};

}  // namespace zor::net
