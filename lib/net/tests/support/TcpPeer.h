#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zor/net/inet_address.h"

// The far end of a connection for channel tests: plain blocking sockets on
// 127.0.0.1, and socat. Setup failures throw std::runtime_error; every wait
// is bounded.
namespace zor::net::test {

using namespace std::chrono_literals;

// An owned descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset();

private:
    int m_fd = -1;
};

// 127.0.0.1 with a port.
inet_address Loopback(std::uint16_t port);

// A TCP socket bound to 127.0.0.1 (port 0: the system's choice); listening
// when `backlog` >= 0. A bound socket that does not listen refuses
// connections and keeps its port from being taken.
class TestListener {
public:
    explicit TestListener(int backlog = SOMAXCONN, std::uint16_t port = 0);
    std::uint16_t port() const { return m_port; }
    inet_address address() const { return Loopback(m_port); }
    int fd() const { return m_fd.get(); }
    // The next connection; throws when none comes within `timeout`.
    Fd Accept(std::chrono::milliseconds timeout = 10s);

private:
    Fd m_fd;
    std::uint16_t m_port = 0;
};

// A blocking client connected to 127.0.0.1:port (the connection may still be
// in the listener's queue). Throws when the handshake does not complete
// within 5 s (a full queue) or is refused.
Fd ConnectTo(std::uint16_t port);
// Local or remote port of a connected socket.
std::uint16_t LocalPort(int fd);

void SetReceiveBuffer(int fd, int bytes);
void SendAll(int fd, const std::string& bytes);
// Exactly `length` bytes; throws on timeout or end of stream.
std::string ReadExactly(int fd, std::size_t length, std::chrono::milliseconds timeout = 20s);
// Everything until the end of the stream (or a reset); throws on timeout.
std::string ReadToEnd(int fd, std::chrono::milliseconds timeout = 20s);
// Closes with a reset (RST) instead of an orderly end.
void ResetAndClose(Fd& fd);
// True once `fd` reports readable or an error, within `timeout`.
bool WaitReadable(int fd, std::chrono::milliseconds timeout = 10s);

// socat listening on 127.0.0.1 at a free port, echoing what it gets (PIPE),
// for one connection; ended when the object goes, and by `timeout` otherwise.
class SocatEcho {
public:
    SocatEcho();
    ~SocatEcho();
    SocatEcho(const SocatEcho&) = delete;
    SocatEcho& operator=(const SocatEcho&) = delete;

    std::uint16_t port() const { return m_port; }
    inet_address address() const { return Loopback(m_port); }

private:
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

}  // namespace zor::net::test
