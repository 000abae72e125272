/*
 * Decides whether an upgrade request may use the call-statistics service, and builds the HTTP
 * response for one that may not. The bearer token is checked before the Origin header: without a
 * matching token the answer is 401 whatever the origin, and 403 is given only once the token has
 * matched.
 */
#include "stats/CallStatsAdmission.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>

namespace stats {

namespace http = boost::beast::http;

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

// Folds ASCII letters only, whatever the locale. HTTP scheme names ignore case, so "bearer" passes
// as "Bearer".
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// Copies nothing: the view is valid only as long as the request's own text.
std::string_view View(boost::beast::string_view text) {
    return {text.data(), text.size()};
}

std::size_t CountFields(const UpgradeRequest& request, http::field name) {
    const auto range = request.equal_range(name);
    return static_cast<std::size_t>(std::distance(range.first, range.second));
}

// The credentials of "Bearer <token>", or empty when the value is not that.
std::string_view BearerToken(std::string_view value) {
    constexpr std::string_view scheme = "Bearer";
    // The length test comes first, so index 6 exists when it is read. "Bearer" alone has 6
    // characters and is refused; "Bearer abc" has a space at index 6 and yields "abc".
    if (value.size() <= scheme.size() || !EqualsNoCase(value.substr(0, scheme.size()), scheme) ||
        !IsSpace(value[scheme.size()])) {
        return {};
    }
    value.remove_prefix(scheme.size());
    while (!value.empty() && IsSpace(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && IsSpace(value.back())) {
        value.remove_suffix(1);
    }
    return value;
}

}  // namespace

Admission Admit(const UpgradeRequest& request, const CallStatsOptions& options) {
    // An empty configured token refuses everyone. Repeated Authorization headers are refused
    // instead of picking one of them.
    if (options.token.empty() || CountFields(request, http::field::authorization) != 1) {
        return Admission::Unauthorized;
    }
    const std::string_view presented = BearerToken(View(request[http::field::authorization]));
    if (!CallStatsToken::Matches(std::string(presented), options.token)) {
        return Admission::Unauthorized;
    }
    const std::size_t origins = CountFields(request, http::field::origin);
    if (origins == 0) {
        return Admission::Accepted;
    }
    if (origins > 1) {
        return Admission::Forbidden;
    }
    const std::string_view origin = View(request[http::field::origin]);
    // The comparison is exact, case included; with an empty list, a request that names an origin
    // is refused.
    const bool allowed = std::any_of(options.allowedOrigins.begin(), options.allowedOrigins.end(),
                                     [&](const std::string& o) { return o == origin; });
    return allowed ? Admission::Accepted : Admission::Forbidden;
}

HandshakeResponse Refusal(Admission admission, const UpgradeRequest& request) {
    HandshakeResponse response(
        admission == Admission::Forbidden ? http::status::forbidden : http::status::unauthorized,
        request.version());
    response.set(http::field::server, kCallStatsServerName);
    // HTTP requires a 401 to name the scheme to authenticate with; a 403 needs no such challenge.
    if (admission != Admission::Forbidden) {
        response.set(http::field::www_authenticate, "Bearer");
    }
    response.keep_alive(false);
    // Comes last, because it derives the length headers from the message as it then stands.
    response.prepare_payload();
    return response;
}

}  // namespace stats
