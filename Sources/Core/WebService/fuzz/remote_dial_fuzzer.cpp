// Request bytes through the server's parser and the remote-dial handler: one
// server for the run on a free loopback port; each input goes over a fresh
// connection, half-closed after sending, and is read until the server closes.
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Core/WebService/HttpServer.h"
#include "Core/WebService/RemoteDialServiceImpl.h"

namespace {

int connectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

orvo::web::HttpServer* server() {
    static orvo::web::HttpServer* instance = [] {
        static int argc = 1;
        static char name[] = "remote_dial_fuzzer";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        orvo::web::HttpServerOptions options;
        options.port = 0;
        options.idleTimeout = std::chrono::milliseconds(20);
        auto* s = new orvo::web::HttpServer(options, [] {
            return std::make_unique<orvo::web::RemoteDialServiceImpl>(
                QStringList{"http://127.0.0.2:8000"}, [](const orvo::web::RemoteDialValues&) {});
        });
        std::string error;
        if (!s->start(error)) {
            std::abort();
        }
        return s;
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = connectLoopback(server()->port());
    if (fd < 0) {
        return 0;
    }
    // The Host the server takes, so inputs reach the handler.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string host = "127.0.0.1:" + std::to_string(server()->port());
    for (std::size_t at; (at = bytes.find("{host}")) != std::string::npos;) {
        bytes.replace(at, 6, host);
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0 || ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
            break;
        }
    }
    ::close(fd);
    return 0;
}
