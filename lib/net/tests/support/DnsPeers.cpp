#include "DnsPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <stdexcept>

extern char** environ;

namespace zor::net::test {

namespace {

constexpr std::uint16_t kClassIN = 1;

sockaddr_in Loopback(const std::string& address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        throw std::runtime_error("bad loopback address " + address);
    }
    return sa;
}

// Binds a socket of `type`; the bound port, or 0 when the bind failed.
std::uint16_t TryBind(int type, const std::string& address, std::uint16_t port, int* keep) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    auto sa = Loopback(address, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return 0;
    }
    socklen_t length = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    if (keep) {
        *keep = fd;
    } else {
        close(fd);
    }
    return ntohs(sa.sin_port);
}

// A port free for both UDP and TCP on the address.
std::uint16_t FreePort(const std::string& address) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::uint16_t port = TryBind(SOCK_DGRAM, address, 0, nullptr);
        if (port && TryBind(SOCK_STREAM, address, port, nullptr) == port) {
            return port;
        }
    }
    throw std::runtime_error("no free port on " + address);
}

void Put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xff));
}

void PutName(std::string& out, const std::string& name) {
    std::size_t start = 0;
    while (start < name.size()) {
        auto dot = name.find('.', start);
        if (dot == std::string::npos) {
            dot = name.size();
        }
        out.push_back(static_cast<char>(dot - start));
        out.append(name, start, dot - start);
        start = dot + 1;
    }
    out.push_back(0);
}

// The question of a query: its name, type and the end offset of the question.
bool ReadQuestion(const unsigned char* data, std::size_t size, std::string& name,
                  std::uint16_t& type, std::size_t& end) {
    std::size_t i = 12;
    name.clear();
    while (i < size && data[i] != 0) {
        std::size_t length = data[i];
        if (length > 63 || i + 1 + length > size) {
            return false;
        }
        if (!name.empty()) {
            name.push_back('.');
        }
        name.append(reinterpret_cast<const char*>(data + i + 1), length);
        i += 1 + length;
    }
    if (i + 5 > size) {
        return false;
    }
    type = static_cast<std::uint16_t>(data[i + 1] << 8 | data[i + 2]);
    end = i + 5;
    return true;
}

std::string Response(const unsigned char* query, std::size_t questionEnd,
                     const std::vector<DnsRecord>& records) {
    std::string out(reinterpret_cast<const char*>(query), 2);  // id
    bool recursionDesired = query[2] & 0x01;
    out.push_back(static_cast<char>(0x84 | (recursionDesired ? 1 : 0)));  // QR, AA, RD
    out.push_back(static_cast<char>(records.empty() ? 0x83 : 0x80));      // RA, NXDOMAIN / OK
    Put16(out, 1);
    Put16(out, static_cast<std::uint16_t>(records.size()));
    Put16(out, 0);
    Put16(out, 0);
    out.append(reinterpret_cast<const char*>(query + 12), questionEnd - 12);
    for (const auto& record : records) {
        out.push_back(static_cast<char>(0xc0));  // the question's name
        out.push_back(12);
        Put16(out, record.type);
        Put16(out, kClassIN);
        Put16(out, 0);
        Put16(out, 60);  // TTL
        std::string data;
        if (record.type == 1 || record.type == 28) {
            unsigned char bytes[16];
            int family = record.type == 1 ? AF_INET : AF_INET6;
            inet_pton(family, record.address.c_str(), bytes);
            data.assign(reinterpret_cast<const char*>(bytes), record.type == 1 ? 4 : 16);
        } else {
            Put16(data, record.priority);
            Put16(data, record.weight);
            Put16(data, record.port);
            PutName(data, record.target);
        }
        Put16(out, static_cast<std::uint16_t>(data.size()));
        out += data;
    }
    return out;
}

}  // namespace

std::string RandomLoopbackAddress() {
    static std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<int> octet(2, 254);
    return "127." + std::to_string(octet(generator)) + "." + std::to_string(octet(generator)) +
           "." + std::to_string(octet(generator));
}

DnsRecord DnsRecord::A(std::string address) {
    DnsRecord r;
    r.type = 1;
    r.address = std::move(address);
    return r;
}

DnsRecord DnsRecord::AAAA(std::string address) {
    DnsRecord r;
    r.type = 28;
    r.address = std::move(address);
    return r;
}

DnsRecord DnsRecord::SRV(std::uint16_t priority, std::uint16_t weight, std::uint16_t port,
                         std::string target) {
    DnsRecord r;
    r.type = 33;
    r.priority = priority;
    r.weight = weight;
    r.port = port;
    r.target = std::move(target);
    return r;
}

LoopbackDnsResponder::LoopbackDnsResponder(Answer answer, std::string address, std::uint16_t port)
    : m_answer(std::move(answer)), m_address(std::move(address)) {
    m_port = TryBind(SOCK_DGRAM, m_address, port, &m_socket);
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    if (!m_port || m_stopFd < 0) {
        throw std::runtime_error("cannot bind a DNS responder on " + m_address);
    }
    m_thread = std::thread([this] { Serve(); });
}

LoopbackDnsResponder::~LoopbackDnsResponder() {
    std::uint64_t one = 1;
    (void)!write(m_stopFd, &one, sizeof one);
    m_thread.join();
    close(m_socket);
    close(m_stopFd);
}

LoopbackDnsResponder::Answer LoopbackDnsResponder::Silent() {
    return [](const std::string&, std::uint16_t) { return std::nullopt; };
}

LoopbackDnsResponder::Answer LoopbackDnsResponder::Fixed(std::string name, std::uint16_t type,
                                                         std::vector<DnsRecord> records) {
    return [name, type, records](const std::string& asked,
                                 std::uint16_t askedType) -> std::optional<std::vector<DnsRecord>> {
        if (asked == name && askedType == type) {
            return records;
        }
        return std::vector<DnsRecord>{};
    };
}

std::string LoopbackDnsResponder::Entry() const {
    return m_address + ":" + std::to_string(m_port);
}

void LoopbackDnsResponder::Serve() {
    unsigned char buffer[1500];
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents) {
            return;
        }
        if (!fds[0].revents) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        ssize_t n = recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer),
                             &peerLength);
        if (n < 12) {
            continue;
        }
        ++m_queries;
        std::string name;
        std::uint16_t type = 0;
        std::size_t end = 0;
        if (!ReadQuestion(buffer, static_cast<std::size_t>(n), name, type, end)) {
            continue;
        }
        auto records = m_answer(name, type);
        if (!records) {
            continue;  // silent
        }
        auto reply = Response(buffer, end, *records);
        sendto(m_socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer),
               peerLength);
    }
}

Dnsmasq::Dnsmasq(std::vector<std::string> records, std::string address)
    : m_address(std::move(address)) {
    for (int attempt = 0; attempt < 5 && !Launch(records); ++attempt) {
    }
}

Dnsmasq::~Dnsmasq() {
    Stop();
}

std::string Dnsmasq::Entry() const {
    return m_address + ":" + std::to_string(m_port);
}

bool Dnsmasq::Launch(const std::vector<std::string>& records) {
    m_port = FreePort(m_address);
    std::vector<std::string> args = {"dnsmasq",
                                     "--keep-in-foreground",
                                     "--conf-file=/dev/null",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--bind-interfaces",
                                     "--pid-file=",
                                     "--log-facility=/dev/null",
                                     "--listen-address=" + m_address,
                                     "--port=" + std::to_string(m_port),
                                     "--local=/example.test/"};
    args.insert(args.end(), records.begin(), records.end());
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    for (const char* path : {"/usr/sbin/dnsmasq", "/usr/bin/dnsmasq"}) {
        if (access(path, X_OK) == 0 &&
            posix_spawn(&m_pid, path, nullptr, nullptr, argv.data(), environ) == 0) {
            break;
        }
        m_pid = -1;
    }
    if (m_pid <= 0) {
        return false;
    }
    // Ready once its UDP port is taken; gone when it could not bind.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        if (TryBind(SOCK_DGRAM, m_address, m_port, nullptr) == 0) {
            return true;
        }
        usleep(10 * 1000);
    }
    Stop();
    return false;
}

void Dnsmasq::Stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

std::string ClosedEntry() {
    std::string address = RandomLoopbackAddress();
    return address + ":" + std::to_string(FreePort(address));
}

}  // namespace zor::net::test
