#include "TcpPeer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zor::net::test {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + strerror(errno));
}

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int Remaining(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// True when /proc/net/tcp lists a socket listening on 127.0.0.1:port.
bool IsListening(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") {
            return true;
        }
    }
    return false;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

void Fd::reset() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

inet_address Loopback(std::uint16_t port) {
    return inet_address(LoopbackAddress(port));
}

TestListener::TestListener(int backlog, std::uint16_t port) {
    m_fd = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_fd) {
        Fail("socket");
    }
    const sockaddr_in address = LoopbackAddress(port);
    if (::bind(m_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Fail("bind");
    }
    if (backlog >= 0 && ::listen(m_fd.get(), backlog) != 0) {
        Fail("listen");
    }
    m_port = LocalPort(m_fd.get());
}

Fd TestListener::Accept(std::chrono::milliseconds timeout) {
    if (!WaitReadable(m_fd.get(), timeout)) {
        throw std::runtime_error("no connection to accept");
    }
    Fd accepted(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted) {
        Fail("accept");
    }
    return accepted;
}

Fd ConnectTo(std::uint16_t port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        Fail("socket");
    }
    // A listener whose queue is full drops the handshake; give up then
    // instead of retrying for minutes.
    const timeval limit{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Fail("connect");
    }
    return fd;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("getsockname");
    }
    return ntohs(address.sin_port);
}

void SetReceiveBuffer(int fd, int bytes) {
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
        Fail("SO_RCVBUF");
    }
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("send");
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string ReadExactly(int fd, std::size_t length, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string out;
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
        if (!WaitReadable(fd, std::chrono::milliseconds(Remaining(deadline)))) {
            throw std::runtime_error("timed out after " + std::to_string(done) + " of " +
                                     std::to_string(length) + " bytes");
        }
        const ssize_t n = ::recv(fd, out.data() + done, length - done, MSG_DONTWAIT);
        if (n == 0) {
            throw std::runtime_error("end of stream after " + std::to_string(done) + " bytes");
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            Fail("recv");
        }
        done += static_cast<std::size_t>(n);
    }
    return out;
}

std::string ReadToEnd(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string out;
    char buffer[65536];
    for (;;) {
        if (!WaitReadable(fd, std::chrono::milliseconds(Remaining(deadline)))) {
            throw std::runtime_error("no end of stream after " + std::to_string(out.size()) +
                                     " bytes");
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) {
            return out;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            if (errno == ECONNRESET) {
                return out;
            }
            Fail("recv");
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

void ResetAndClose(Fd& fd) {
    const linger option{1, 0};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &option, sizeof option) != 0) {
        Fail("SO_LINGER");
    }
    fd.reset();
}

bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int n = ::poll(&entry, 1, Remaining(deadline));
        if (n > 0) {
            return true;
        }
        if (n == 0) {
            return false;
        }
        if (errno != EINTR) {
            Fail("poll");
        }
    }
}

SocatEcho::SocatEcho() {
    // A port the system just handed out and gave back; socat fails to start
    // in the rare case that someone took it meanwhile, and we try another.
    for (int attempt = 0; attempt < 5 && m_pid < 0; ++attempt) {
        std::uint16_t port = 0;
        {
            TestListener probe(-1);
            port = probe.port();
        }
        const std::string listen =
            "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
        const char* argv[] = {"timeout", "60", "socat", listen.c_str(), "PIPE", nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, "timeout", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            throw std::runtime_error("cannot start socat");
        }
        // Wait until it listens (or has died).
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        bool listening = false;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            if (IsListening(port)) {
                listening = true;
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (pid > 0 && listening) {
            m_pid = pid;
            m_port = port;
        } else if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    if (m_pid < 0) {
        throw std::runtime_error("socat did not start listening");
    }
}

SocatEcho::~SocatEcho() {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

}  // namespace zor::net::test
