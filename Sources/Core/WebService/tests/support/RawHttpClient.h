// A blocking HTTP/1.1 client of raw bytes for the server's tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace orvo::web::test {

struct RawResponse {
    // 0 when no status line arrived.
    int status = 0;
    // Field names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;
    // Everything read.
    std::string raw;
};

// Sends `bytes` to 127.0.0.1:`port` and reads until the peer closes or
// `timeoutMs` pass.
RawResponse rawExchange(std::uint16_t port, const std::string& bytes, int timeoutMs = 5000);
// Splits the first response of `raw`.
RawResponse parseResponse(const std::string& raw);

// A connected socket (-1 on failure); the caller closes it.
int connectLoopback(std::uint16_t port);

}  // namespace orvo::web::test
