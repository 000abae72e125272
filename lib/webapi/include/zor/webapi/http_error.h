#pragma once

#include <boost/system/error_code.hpp>
#include <type_traits>

namespace zor::webapi {

// Failures of an exchange that are the web client's own (the rest come from
// the resolver, the socket, TLS and the HTTP parser).
enum class http_error {
    connect_timeout = 1,  // resolution, connection and TLS handshake too slow
    exchange_timeout,     // the whole exchange too slow
    plain_credentials,    // "Authorization" over plain HTTP without consent
    invalid_request,      // empty host, or a control character in the request text
};

// Category "webapi.http".
const boost::system::error_category& http_error_category();

inline boost::system::error_code make_error_code(http_error e) {
    return {static_cast<int>(e), http_error_category()};
}

}  // namespace zor::webapi

template <>
struct boost::system::is_error_code_enum<zor::webapi::http_error> : std::true_type {};
