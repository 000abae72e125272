/*
 * Sends raw bytes to a server on the loopback address and splits what comes back into status,
 * header fields and body. rawExchange connects, writes, collects input until the peer closes or
 * the time is up, and passes the collected bytes to parseResponse. The parser needs no socket and
 * can be used on text from elsewhere. Failures are not thrown by the socket steps; they show as a
 * status of 0 or a shortened response.
 */
#include "RawHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace orvo::web::test {

int connectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

RawResponse parseResponse(const std::string& all) {
    RawResponse response;
    response.raw = all;
    // Interim answers ("100 Continue") are skipped.
    std::size_t start = 0;
    // Requiring the blank line ends the loop on an interim answer that was cut off, which then
    // yields status 0 below.
    while (all.compare(start, 10, "HTTP/1.1 1") == 0 &&
           all.find("\r\n\r\n", start) != std::string::npos) {
        start = all.find("\r\n\r\n", start) + 4;
    }
    const std::string raw = all.substr(start);
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) {
        return response;
    }
    // "HTTP/1.1 " has nine characters, so the three status digits start at index 9.
    response.status = std::stoi(raw.substr(9, 3));
    std::size_t line = raw.find("\r\n") + 2;
    // The last field's line end sits at headEnd, so line becomes headEnd + 2 and the loop stops.
    // With no fields, line starts beyond headEnd already.
    while (line < headEnd) {
        const std::size_t end = raw.find("\r\n", line);
        const std::string field = raw.substr(line, end - line);
        const std::size_t colon = field.find(':');
        std::string name = field.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        std::string value = field.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // A repeated field keeps its last value.
        response.headers[name] = value;
        line = end + 2;
    }
    std::size_t length = 0;
    if (auto found = response.headers.find("content-length"); found != response.headers.end()) {
        length = std::stoul(found->second);
    }
    // Without Content-Length the body stays empty and its bytes are found only in raw. substr
    // shortens the result if fewer bytes arrived.
    response.body = raw.substr(headEnd + 4, length);
    return response;
}

RawResponse rawExchange(std::uint16_t port, const std::string& bytes, int timeoutMs) {
    const int fd = connectLoopback(port);
    if (fd < 0) {
        return {};
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    // One deadline covers the whole read, so a slow trickle of bytes can't extend it. A connection
    // the server keeps open uses up all of timeoutMs, as Content-Length doesn't end the read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[8192];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // poll treats a negative timeout as endless, so an expired deadline must stop here.
        if (left.count() <= 0) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parseResponse(raw);
}

}  // namespace orvo::web::test
