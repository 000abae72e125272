#pragma once

// Who may open a call-statistics WebSocket: the judgement of a client's
// upgrade request and the refusal sent to the others.

#include <cstdint>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "stats/CallStatsService.h"

namespace stats {

// The "Server" field of every handshake response, acceptance or refusal.
inline constexpr const char* kCallStatsServerName = "call-stats-service";

// Upgrade requests are small: a larger head, or any body, is no client of
// ours.
inline constexpr std::uint32_t kUpgradeHeaderLimit = 8 * 1024;
inline constexpr std::uint64_t kUpgradeBodyLimit = 0;

enum class Admission {
    Accepted,
    // No, a malformed or a wrong bearer token: 401.
    Unauthorized,
    // An "Origin" not among the allowed ones: 403.
    Forbidden,
};

using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HandshakeResponse = boost::beast::http::response<boost::beast::http::string_body>;

// One "Authorization: Bearer <token>" with the options' token (compared in
// constant time), then at most one "Origin", which must be allowed.
Admission Admit(const UpgradeRequest& request, const CallStatsOptions& options);

// 401 (with "WWW-Authenticate: Bearer") or 403: empty body, "Server" set,
// "Connection: close".
HandshakeResponse Refusal(Admission admission, const UpgradeRequest& request);

}  // namespace stats
