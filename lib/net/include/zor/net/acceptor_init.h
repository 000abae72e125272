#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace zor::log {
class Category;
}

namespace zor::net {

class inet_address;

// Opens `acceptor` for the address's family, sets IPv6-only (IPv6) and
// address reuse, binds it to `address`, listens with the system's maximum
// backlog and switches it to non-blocking mode. Failures of the options are
// logged and skipped; a failure to bind, listen or switch is logged and
// returned (the acceptor stays open). A failure to open throws the system
// error "open", a malformed address a system error.
boost::system::error_code acceptor_init(boost::asio::ip::tcp::acceptor& acceptor,
                                        const inet_address& address, log::Category& category);

}  // namespace zor::net
