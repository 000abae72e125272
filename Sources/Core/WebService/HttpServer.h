// An HTTP/1.1 server on one loopback address: one Asio thread, each
// connection on a strand of its own with a handler object of its own.
// Requests are bounded (head, body, idle time, connections) and must name
// the listening address in one "Host" field.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo::web {

struct HttpRequest {
    std::string method;
    // The request target as received.
    std::string target;
    // Field names in lower case, in arrival order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of a field (name in lower case), or nullopt.
    std::optional<std::string> header(const std::string& lowerName) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// One per connection; its methods run on the connection's strand.
class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    // Asked once the head is complete; false answers 405 and closes.
    virtual bool supportsMethod(const std::string& method, const std::string& target) = 0;
    // The answer to a whole request; nullopt answers 404 with an empty body.
    virtual std::optional<HttpResponse> respond(const HttpRequest& request) = 0;
};

struct HttpServerOptions {
    std::string address = "127.0.0.1";
    // 0 takes a free port (tests).
    std::uint16_t port = 9080;
    std::size_t maxHeadBytes = 8 * 1024;
    std::size_t maxBodyBytes = 64 * 1024;
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(10);
    // With all taken, a new connection takes the place of the one that has
    // waited longest for a request head; with none waiting it waits.
    std::size_t maxConnections = 16;
};

class HttpServer {
public:
    using HandlerFactory = std::function<std::unique_ptr<HttpHandler>()>;

    HttpServer(HttpServerOptions options, HandlerFactory factory);
    // Stops.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds, listens and starts the thread; false with the reason otherwise.
    bool start(std::string& error);
    // Closes the listener and every connection and joins the thread.
    void stop();
    // The bound port once started.
    std::uint16_t port() const;
    // Connections accepted and not yet closed (any thread).
    std::size_t openConnections() const;

    // The running state, shared with the connections.
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvo::web
