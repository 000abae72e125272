#pragma once

// Conversions from inet_address to the asio endpoints. Kept apart from
// inet_address.h so that only code that uses asio sockets pulls in asio.

#include <boost/asio/error.hpp>
#include <boost/asio/ip/basic_endpoint.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>

#include <cstring>

#include "zor/net/inet_address.h"

namespace zor::net {

// The same socket address as an asio endpoint (IPv6 with flow information
// and scope id). A value of neither family throws boost::system::system_error
// (address_family_not_supported).
template <class Protocol>
boost::asio::ip::basic_endpoint<Protocol> to_endpoint(const inet_address& address) {
    if (!address.is_v4() && !address.is_v6()) {
        throw boost::system::system_error(
            boost::asio::error::make_error_code(boost::asio::error::address_family_not_supported));
    }
    boost::asio::ip::basic_endpoint<Protocol> endpoint;
    std::memcpy(endpoint.data(), &address.base_address(), address.base_address_length());
    endpoint.resize(address.base_address_length());
    return endpoint;
}

inline boost::asio::ip::udp::endpoint to_udp_endpoint(const inet_address& address) {
    return to_endpoint<boost::asio::ip::udp>(address);
}

inline boost::asio::ip::tcp::endpoint to_tcp_endpoint(const inet_address& address) {
    return to_endpoint<boost::asio::ip::tcp>(address);
}

}  // namespace zor::net
