// UDP packet I/O against plain Boost.Asio and a blocking loop on loopback: an
// echo server answers every datagram from the address it arrived on (packet
// information both ways); a client thread sends a burst and waits for every
// answer. Each iteration is one burst, so the time covers receiving, handing
// the packet up, queueing the answer and sending it.
//
//   velmora:  UdpPacketIO on a dispatcher; the receiver copies the packet and
//             sends it back with the description it came with.
//   asio:     one io_context; async_wait for readability, then recvmsg and
//             sendmsg (IP_PKTINFO) per datagram.
//   blocking: a thread in recvmsg/sendmsg.
//
// The ratios are printed after the runs.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RatioReporter.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/net/ZBuffer.h"
#include "zor/net/inet_address.h"

namespace {

using boost::asio::ip::udp;
using zor::net::inet_address;

// Datagrams in flight at once: a whole burst is sent before the first answer is read, so it has to
// fit the sockets' receive buffers. With 200-byte payloads that is 3200 bytes.
constexpr int kBurst = 16;
// The labels printed by main spell out 200, so they have to change with this value.
constexpr std::size_t kPayload = 200;  // a typical audio RTP packet

// Port 0 lets the kernel pick a free port; the servers read the chosen one back from the bound
// socket.
inet_address Loopback(std::uint16_t port) {
    return inet_address::from_string("127.0.0.1:" + std::to_string(port));
}

// The client: a blocking socket with a receive time-out, so that a lost
// datagram ends the run with an error instead of hanging.
class Client {
public:
    Client() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const inet_address any = Loopback(0);
        ::bind(m_fd, &any.base_address(), any.base_address_length());
        // Two seconds for each recv, not for the whole burst.
        timeval timeout{2, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Client() { ::close(m_fd); }

    // One burst; false when an answer did not come.
    bool Burst(const inet_address& server) {
        for (int i = 0; i < kBurst; ++i) {
            ::sendto(m_fd, m_payload.data(), m_payload.size(), 0, &server.base_address(),
                     server.base_address_length());
        }
        char buffer[2048];
        for (int i = 0; i < kBurst; ++i) {
            // A time-out gives -1, which fails this test just as a wrong length does. The buffer
            // is larger than the payload, so an overlong answer isn't cut down to a matching 200.
            // Contents and order go unchecked.
            if (::recv(m_fd, buffer, sizeof buffer, 0) != static_cast<ssize_t>(kPayload)) {
                return false;
            }
        }
        return true;
    }

private:
    int m_fd = -1;
    std::string m_payload = std::string(kPayload, 'r');
};

// Shared by all three servers, so they face the same client and the same load.
void Run(benchmark::State& state, const inet_address& server) {
    Client client;
    for (auto _ : state) {
        if (!client.Burst(server)) {
            state.SkipWithError("datagram lost");
            // SkipWithError doesn't leave a range-for loop by itself, and late answers to this
            // burst would be counted in the next.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// --- velmora ---

class Echo : public zor::net::InListener {
public:
    // Set before Attach, so that no packet can arrive while it is still null.
    zor::net::UdpPacketIO* io = nullptr;
    void OnReceived(const zor::net::RTPacketIO*, const boost::asio::mutable_buffer& data,
                    const zor::net::ConnectionDesc& desc) override {
        // The incoming buffer is only a view of bytes owned elsewhere, while the answer needs a
        // block of its own to move into send.
        zor::net::ZBuffer copy(data.size());
        std::memcpy(copy.data(), data.data(), data.size());
        io->send(std::move(copy), desc);
    }
};

void BM_PacketIO(benchmark::State& state) {
    auto dispatcher = zor::net::IOChannelDispatcher::Create("udp-bench", zor::base::Thread::Normal);
    auto socket = std::make_shared<udp::socket>(*dispatcher);
    zor::net::configure_socket(*socket, AF_INET);
    zor::net::bind(*socket, Loopback(0), false);
    // Read after the bind, when port 0 has been replaced by the real port.
    const inet_address address(socket->local_endpoint());
    Echo echo;
    std::unique_ptr<zor::net::UdpPacketIO> io;
    dispatcher->SyncCall([&] {
        auto channel = std::make_unique<zor::net::UdpIOChannel>("bench", socket, AF_INET, 65535);
        io = std::make_unique<zor::net::UdpPacketIO>(std::move(channel), nullptr, dispatcher.get());
        echo.io = io.get();
        io->Attach(&echo);
    });
    Run(state, address);
    // The channel goes before this function's own socket reference, and both while the dispatcher
    // the socket was made on still exists.
    dispatcher->SyncCall([&] {
        io.reset();
        socket.reset();
    });
}
// Wall-clock time, because the echoing happens on another thread whose work the client's CPU time
// would miss.
BENCHMARK(BM_PacketIO)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

// --- asio ---

// recvmsg with the destination address, sendmsg back from it.
struct Datagram {
    char data[2048];
    sockaddr_in peer{};
    // Filled by ReceiveOne and read by SendBack, which needs the address the datagram was sent to.
    in_pktinfo info{};
    // Aligned because it is accessed through cmsghdr pointers; it has room for one in_pktinfo
    // message.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
};

// Returns what recvmsg returns, so callers use the datagram only when the result is positive.
ssize_t ReceiveOne(int fd, Datagram& d, int flags) {
    iovec iov{d.data, sizeof d.data};
    // Built anew for each call, since recvmsg overwrites the name and control lengths with the
    // sizes it actually used.
    msghdr message{};
    message.msg_name = &d.peer;
    message.msg_namelen = sizeof d.peer;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = d.control;
    message.msg_controllen = sizeof d.control;
    const ssize_t n = ::recvmsg(fd, &message, flags);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            // Copied out because SendBack reuses the control buffer for its own message; memcpy
            // avoids relying on the alignment of CMSG_DATA.
            std::memcpy(&d.info, CMSG_DATA(c), sizeof d.info);
        }
    }
    return n;
}

void SendBack(int fd, Datagram& d, std::size_t length) {
    iovec iov{d.data, length};
    msghdr message{};
    message.msg_name = &d.peer;
    message.msg_namelen = sizeof d.peer;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = d.control;
    // Has to be set before CMSG_FIRSTHDR, which yields null if the length can't hold a header.
    // CMSG_SPACE counts the trailing padding and CMSG_LEN doesn't: on 64-bit Linux, 32 against 28
    // bytes for the 12-byte in_pktinfo.
    message.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // On receipt ipi_addr is the datagram's destination; on sending ipi_spec_dst selects the
    // source. The interface index stays 0, leaving that choice to routing.
    info.ipi_spec_dst = d.info.ipi_addr;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    ::sendmsg(fd, &message, 0);
}

class AsioEcho {
public:
    AsioEcho() : m_socket(m_io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
        const int on = 1;
        ::setsockopt(m_socket.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        // ReceiveOne is called with no flags, so this is what keeps a wake-up without data from
        // blocking the loop thread; recvmsg then returns -1 and the wait is renewed.
        m_socket.non_blocking(true);
        // Queued before the thread starts, because run() returns at once when the io_context has
        // no work.
        Wait();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~AsioEcho() {
        // A wait is normally still pending, so run() wouldn't end by itself. The join has to
        // finish before the members used by the handler are destroyed.
        m_io.stop();
        m_thread.join();
    }
    inet_address address() const { return inet_address(m_socket.local_endpoint()); }

private:
    void Wait() {
        m_socket.async_wait(udp::socket::wait_read, [this](const boost::system::error_code& e) {
            if (e) {
                return;
            }
            // One datagram per wait, so a burst of 16 takes 16 rounds. The next wait starts only
            // after the answer is sent, which lets a single Datagram serve them all.
            const ssize_t n = ReceiveOne(m_socket.native_handle(), m_datagram, 0);
            if (n > 0) {
                SendBack(m_socket.native_handle(), m_datagram, static_cast<std::size_t>(n));
            }
            Wait();
        });
    }

    // Declared before the socket, which is constructed on it and has to be destroyed first.
    boost::asio::io_context m_io;
    udp::socket m_socket;
    Datagram m_datagram;
    std::thread m_thread;
};

void BM_Asio(benchmark::State& state) {
    AsioEcho echo;
    Run(state, echo.address());
}
BENCHMARK(BM_Asio)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

// --- blocking loop ---

class BlockingEcho {
public:
    BlockingEcho() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const inet_address any = Loopback(0);
        ::bind(m_fd, &any.base_address(), any.base_address_length());
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        // 100000 microseconds, so an idle thread rechecks the flag about every 100 ms and the
        // destructor can wait that long.
        timeval timeout{0, 100000};  // to see the stop flag
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &length);
        m_address = inet_address(bound);
        // Started last, once the descriptor and address are set; the thread changes neither.
        m_thread = std::thread([this] {
            Datagram d;
            while (!m_stop.load(std::memory_order_relaxed)) {
                const ssize_t n = ReceiveOne(m_fd, d, 0);
                if (n > 0) {
                    SendBack(m_fd, d, static_cast<std::size_t>(n));
                }
            }
        });
    }
    ~BlockingEcho() {
        m_stop = true;
        // Joined before the close, so the thread never calls recvmsg on a closed or reused
        // descriptor.
        m_thread.join();
        ::close(m_fd);
    }
    const inet_address& address() const { return m_address; }

private:
    int m_fd = -1;
    inet_address m_address;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_Blocking(benchmark::State& state) {
    BlockingEcho echo;
    Run(state, echo.address());
}
BENCHMARK(BM_Blocking)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Interleave the repetitions of the sides unless told otherwise.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, ahead of the user's arguments, so that the same flag
    // given on the command line is parsed later and wins.
    args.insert(args.begin() + 1, interleave);
    argc = static_cast<int>(args.size());
    argv = args.data();
    zor::bench::RatioReporter reporter("packet I/O", "asio");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    const zor::bench::Items items{kBurst, "datagram echoed", 0};
    reporter.PrintRatio("UDP echo of 200-byte datagrams", "BM_PacketIO", "BM_Asio", 1.2, items);
    const auto ours = reporter.Nanoseconds("BM_PacketIO");
    const auto blocking = reporter.Nanoseconds("BM_Blocking");
    // Either result may be absent, and the blocking time is the divisor of the ratio.
    if (ours && blocking && *blocking > 0) {
        // Times are per burst: 160000 ns would print as 10000 ns per datagram. The ratio needs no
        // such division, as the 16 cancels out.
        reporter.PrintNote(
            "UDP echo of 200-byte datagrams against a blocking recvmsg/sendmsg loop: packet I/O "
            "%.0f ns, blocking %.0f ns per datagram echoed, ratio %.2f (no target)\n",
            *ours / kBurst, *blocking / kBurst, *ours / *blocking);
    } else {
        reporter.PrintNote("UDP echo against a blocking loop: not measured\n");
    }
    benchmark::Shutdown();
    return 0;
}
