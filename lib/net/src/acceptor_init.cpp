/*
 * Brings a TCP acceptor to the listening, non-blocking state for one address, in the order open,
 * options, bind, listen. A failed open throws, failed options are only logged, and a failure from
 * bind onwards is logged and returned. The acceptor is not closed on those returns, so that is up
 * to the caller.
 */
#include "zor/net/acceptor_init.h"

#include <sys/socket.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/system/system_error.hpp>
#include <string>

#include "zor/log/Category.h"
#include "zor/net/inet_address.h"

namespace zor::net {

namespace {

std::string MessageOf(const boost::system::error_code& error) {
    std::string text = error.message();
    return text.empty() ? std::string("Unknown error") : text;
}

}  // namespace

boost::system::error_code acceptor_init(boost::asio::ip::tcp::acceptor& acceptor,
                                        const inet_address& address, log::Category& category) {
    using boost::asio::ip::tcp;
    boost::system::error_code error;

    acceptor.open(address.is_v6() ? tcp::v6() : tcp::v4(), error);
    if (error) {
        throw boost::system::system_error(error, "open");
    }
    if (address.is_v6()) {
        // Must precede bind. It leaves the IPv4 side of the port free for a separate IPv4
        // acceptor.
        acceptor.set_option(boost::asio::ip::v6_only(true), error);
        if (error) {
            category.Error("Failed to set IPv6 only mode %s, error = %d", MessageOf(error).c_str(),
                           error.value());
        }
    }
    // Also needed before bind, so that a restart can take the port while old connections linger in
    // TIME_WAIT.
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (error) {
        category.Error("Failed to set reuse address mode %s, error = %d", MessageOf(error).c_str(),
                       error.value());
    }

    // A malformed text throws boost::system::system_error.
    const tcp::endpoint endpoint(boost::asio::ip::make_address(address.to_address_string()),
                                 address.port());
    acceptor.bind(endpoint, error);
    if (error) {
        category.Error("Cannot bind to %s, error = %d", address.to_string().c_str(), error.value());
        return error;
    }
    // The system's maximum: a burst of connections must not be refused while
    // the dispatcher is busy or accepting is backing off.
    acceptor.listen(SOMAXCONN, error);
    if (error) {
        category.Error("Cannot listen on a socket, error = %d", error.value());
        return error;
    }
    // A synchronous accept with nothing pending then reports would_block rather than stalling its
    // thread.
    acceptor.non_blocking(true, error);
    if (error) {
        category.Error("Cannot set non-blocking mode, error = %s", MessageOf(error).c_str());
        return error;
    }
    return {};
}

}  // namespace zor::net
