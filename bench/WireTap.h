// SIP over UDP on the loopback device, each datagram with the time stamp the
// kernel gave it as loopback received it: the SIP benches read set-up and transaction
// latencies from it in microseconds, on the wire and the same way for the
// engine and for a peer (SIPp's own clock gives whole milliseconds). Needs
// CAP_NET_RAW; without it Ok() is false and the latencies are not measured.
#pragma once

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zor::bench {

// One SIP message seen on the wire.
struct WireMessage {
    std::int64_t ns = 0;  // the kernel's time stamp (CLOCK_REALTIME)
    std::uint16_t from = 0;
    std::uint16_t to = 0;
    int status = 0;      // 0 for a request
    std::string method;  // of the CSeq: the request's, or the one answered
    std::string callId;
};

namespace wire {

// The value of a header (by full or compact name, any case) up to the end of
// its line, or empty.
inline std::string_view HeaderValue(std::string_view text, std::string_view name,
                                    std::string_view compact) {
    for (std::size_t line = text.find('\n'); line != std::string_view::npos;
         line = text.find('\n', line + 1)) {
        const std::string_view rest = text.substr(line + 1);
        for (std::string_view candidate : {name, compact}) {
            if (rest.size() <= candidate.size() ||
                !std::equal(candidate.begin(), candidate.end(), rest.begin(),
                            [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
                continue;
            }
            std::size_t at = candidate.size();
            while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) {
                ++at;
            }
            if (at == rest.size() || rest[at] != ':') {
                continue;
            }
            ++at;
            while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) {
                ++at;
            }
            const std::size_t end = rest.find_first_of("\r\n", at);
            return rest.substr(at, end == std::string_view::npos ? end : end - at);
        }
        if (rest.empty() || rest[0] == '\r' || rest[0] == '\n') {
            break;  // the end of the headers
        }
    }
    return {};
}

// The message in a UDP payload; false for what is not SIP.
inline bool Parse(std::string_view text, WireMessage& message) {
    if (text.rfind("SIP/2.0 ", 0) == 0) {
        message.status = std::atoi(std::string(text.substr(8, 3)).c_str());
        if (message.status < 100) {
            return false;
        }
    } else {
        std::string_view first = text.substr(0, text.find('\n'));
        if (!first.empty() && first.back() == '\r') {
            first.remove_suffix(1);
        }
        if (first.size() < 8 || first.substr(first.size() - 8) != " SIP/2.0") {
            return false;
        }
    }
    const std::string_view cseq = HeaderValue(text, "CSeq", "");
    const std::size_t space = cseq.find_first_of(" \t");
    if (space == std::string_view::npos) {
        return false;
    }
    message.method = std::string(cseq.substr(cseq.find_first_not_of(" \t", space)));
    message.callId = std::string(HeaderValue(text, "Call-ID", "i"));
    return !message.callId.empty();
}

}  // namespace wire

class WireTap {
public:
    // Captures the UDP datagrams from or to `port` on loopback until Stop.
    explicit WireTap(std::uint16_t port) {
        // Protocol 0 receives nothing until bound, so no datagram passes
        // before the filter is in place.
        m_fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            m_error = std::string("no packet socket: ") + std::strerror(errno);
            return;
        }
        // UDP, unfragmented, from or to the port. Bound to IPv4 (not to
        // every protocol) the socket sees each datagram once, as loopback
        // receives it, and never as sent.
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 7),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3fff, 5, 0),
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 3, 0),
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, 0),
            BPF_STMT(BPF_RET | BPF_K, 0xffff),
        };
        const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
        const int on = 1;
        const int buffer = 64 << 20;
        sockaddr_ll device{};
        device.sll_family = AF_PACKET;
        device.sll_protocol = htons(ETH_P_IP);
        device.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
        if (::setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
            ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&device), sizeof device) != 0) {
            m_error = std::string("cannot capture on loopback: ") + std::strerror(errno);
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        }
        m_thread = std::thread([this] { Capture(); });
    }
    ~WireTap() { Stop(); }
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;

    bool Ok() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }

    // Ends the capture once what the kernel holds is read; the messages in
    // the order received.
    const std::vector<WireMessage>& Stop() {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            tpacket_stats stats{};
            socklen_t length = sizeof stats;
            if (::getsockopt(m_fd, SOL_PACKET, PACKET_STATISTICS, &stats, &length) == 0) {
                m_dropped = stats.tp_drops;
            }
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        return m_messages;
    }
    // Datagrams the kernel dropped for want of room (0 for a sound capture).
    unsigned Dropped() const { return m_dropped; }
    // CPU seconds the capture took, after Stop: the benches take it off
    // what their process spent.
    double CpuSeconds() const { return m_cpuSeconds; }

private:
    void Capture() {
        std::vector<char> buffer(1 << 16);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        pollfd wait{m_fd, POLLIN, 0};
        while (true) {
            const bool stopping = m_stop.load();
            iovec iov{buffer.data(), buffer.size()};
            msghdr header{};
            header.msg_iov = &iov;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_fd, &header, MSG_DONTWAIT);
            if (n < 0) {
                if (stopping || (errno != EAGAIN && errno != EINTR)) {
                    timespec used{};
                    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
                    m_cpuSeconds = static_cast<double>(used.tv_sec) + used.tv_nsec / 1e9;
                    return;
                }
                ::poll(&wait, 1, 50);
                continue;
            }
            Record(std::string_view(buffer.data(), static_cast<std::size_t>(n)), header);
        }
    }

    void Record(std::string_view packet, msghdr& header) {
        if (packet.size() < 20) {
            return;
        }
        const std::size_t ip = (static_cast<unsigned char>(packet[0]) & 0x0f) * 4u;
        if (packet.size() < ip + 8) {
            return;
        }
        WireMessage message;
        message.from = static_cast<std::uint16_t>(static_cast<unsigned char>(packet[ip]) << 8 |
                                                  static_cast<unsigned char>(packet[ip + 1]));
        message.to = static_cast<std::uint16_t>(static_cast<unsigned char>(packet[ip + 2]) << 8 |
                                                static_cast<unsigned char>(packet[ip + 3]));
        if (!wire::Parse(packet.substr(ip + 8), message)) {
            return;
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                message.ns = static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
            }
        }
        if (message.ns != 0) {
            m_messages.push_back(std::move(message));
        }
    }

    int m_fd = -1;
    std::string m_error;
    std::atomic<bool> m_stop{false};
    std::vector<WireMessage> m_messages;  // the capture thread's until Stop
    unsigned m_dropped = 0;
    double m_cpuSeconds = 0;  // the capture thread's until Stop
    std::thread m_thread;
};

// Per request of `method` sent to `answerer`: the microseconds until its
// first final response left `answerer`, the first transmission of each
// counted (a retransmission is not a new request).
inline std::vector<double> AnswerTimes(const std::vector<WireMessage>& messages,
                                       std::uint16_t answerer, const std::string& method) {
    std::unordered_map<std::string, std::int64_t> sent;  // by Call-ID; -1 once answered
    std::vector<double> times;
    for (const WireMessage& m : messages) {
        if (m.method != method) {
            continue;
        }
        if (m.status == 0 && m.to == answerer) {
            sent.emplace(m.callId, m.ns);
        } else if (m.status >= 200 && m.from == answerer) {
            auto it = sent.find(m.callId);
            if (it != sent.end() && it->second >= 0) {
                times.push_back(static_cast<double>(m.ns - it->second) / 1e3);
                it->second = -1;
            }
        }
    }
    return times;
}

}  // namespace zor::bench
