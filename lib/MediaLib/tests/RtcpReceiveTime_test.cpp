// The RTCP receiver's timing of a report from the media socket's receive
// time: the UDP socket filters (transport) under the RTCP transceiver.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "DispatcherFixture.h"
#include "UdpPeer.h"
#include "zor/base/Clock.h"
#include "zor/base/NtpTime.h"
#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/RtcpPacketHandler.h"
#include "zor/medialib/RtcpTransceiver.h"
#include "zor/medialib/transport/UdpSocketFilters.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using zor::net::inet_address;
using zor::net::test::UdpPeer;
using udp_socket = boost::asio::ip::udp::socket;

// The test's wall clock: the kernel's receive time of the datagram peeked at,
// moving on with the simulated clock from then.
std::atomic<std::int64_t> g_wallAtPeek{0};
std::atomic<std::int64_t> g_clockAtPeek{0};

std::chrono::nanoseconds WallFollowingTheClock() noexcept {
    return std::chrono::nanoseconds(g_wallAtPeek.load() + zor::base::MonotonicNow().count() -
                                    g_clockAtPeek.load());
}

// Waits up to 5 s for a datagram on `fd`, which stays queued; its kernel
// receive time, when the socket gives one.
std::optional<std::chrono::nanoseconds> PeekReceiveTime(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) != 1) {
        ADD_FAILURE() << "no datagram";
        return std::nullopt;
    }
    char byte = 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) unsigned char control[256];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(fd, &message, MSG_PEEK) < 0) {
        ADD_FAILURE() << "peek failed, error " << errno;
        return std::nullopt;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            return std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
        }
    }
    return std::nullopt;
}

class ReportArrivals : public RtcpPacketHandler {
public:
    void OnRtcpPacket(const CompoundPacket* packet) override {
        std::lock_guard lock(m_mutex);
        m_arrival = packet->First()->arrival_time;
        m_got = true;
        m_changed.notify_all();
    }
    std::optional<zor::base::NtpTime> WaitForArrival() {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, 5s, [&] { return m_got; })) {
            return std::nullopt;
        }
        return m_arrival;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_got = false;
    zor::base::NtpTime m_arrival;
};

// An RTCP sender report of SSRC 0x1234.
const std::string kSenderReport = [] {
    std::string bytes(28, '\0');
    const unsigned char head[] = {0x80, 0xC8, 0x00, 0x06, 0x00, 0x00, 0x12, 0x34};
    std::memcpy(bytes.data(), head, sizeof head);
    return bytes;
}();

class RtcpReceiveTime : public zor::net::test::DispatcherFixture {};

// A sender report that waited in the media socket before it was read counts
// from when it reached the socket (the kernel's receive time): the delay
// since it, which a receiver report gives as DLSR, is the one of a report
// read at once. A socket that gives no receive time leaves the read time.
TEST_F(RtcpReceiveTime, TheDelaySinceASenderReportCountsItsWaitInTheSocket) {
    struct Case {
        const char* name;
        std::chrono::milliseconds wait;  // in the socket, on the test clock
        bool stamped;
        std::chrono::milliseconds delay;  // since the report at 500 ms after it came
    };
    const Case cases[] = {
        {"read at once", 0ms, true, 500ms},
        {"read 250 ms late", 250ms, true, 500ms},
        {"read 250 ms late without a receive time", 250ms, false, 250ms},
    };
    zor::net::set_wall_clock_for_test(&WallFollowingTheClock);
    UdpPeer peer{inet_address::from_string("127.0.0.1:0")};
    for (const Case& c : cases) {
        auto socket = std::make_shared<udp_socket>(*m_dispatcher);
        ASSERT_TRUE(zor::net::configure_socket(*socket, AF_INET));
        ASSERT_TRUE(zor::net::bind(*socket, inet_address::from_string("127.0.0.1:0"), false));
        auto channel = m_dispatcher->SyncCall([&] {
            return std::make_unique<zor::net::UdpIOChannel>("rtcp4", socket, AF_INET, 65535);
        });
        const int fd = socket->native_handle();
        if (!c.stamped) {
            const int off = 0;
            ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &off, sizeof off), 0);
        }
        const inet_address local = channel->local_address();
        peer.SendTo(local, kSenderReport);
        const auto stamp = PeekReceiveTime(fd);
        ASSERT_EQ(stamp.has_value(), c.stamped) << c.name;
        if (stamp) {
            g_wallAtPeek.store(stamp->count());
            g_clockAtPeek.store(zor::base::MonotonicNow().count());
        }
        Advance(c.wait);

        ReportArrivals arrivals;
        UdpPacketReceiver receiver{"graph RTCP"};
        RtcpTransceiver transceiver{"graph"};
        std::unique_ptr<zor::net::UdpPacketIO> io;
        m_dispatcher->SyncCall([&] {
            transceiver.set_packet_handler(&arrivals);
            transceiver.set_destination(
                zor::net::make_connection_desc(zor::net::ITT_UDP, local, peer.Address()));
            receiver.output().connect(transceiver.find_pin(IN_PIN_NAME));
            io = std::make_unique<zor::net::UdpPacketIO>(std::move(channel), nullptr,
                                                         m_dispatcher.get());
            receiver.SetUDPPacketIO(io.get());
        });
        const std::optional<zor::base::NtpTime> arrival = arrivals.WaitForArrival();
        ASSERT_TRUE(arrival) << c.name;
        Advance(500ms - c.wait);
        const zor::base::NtpTime since = zor::base::NtpTime::HighResolutionNow() - *arrival;
        const std::uint32_t dlsr = (since.seconds << 16) | (since.fraction >> 16);
        EXPECT_NEAR(static_cast<double>(dlsr), c.delay.count() * 65536.0 / 1000, 1.0) << c.name;
        m_dispatcher->SyncCall([&] {
            receiver.SetUDPPacketIO(nullptr);
            io.reset();
        });
    }
    zor::net::set_wall_clock_for_test(nullptr);
}

}  // namespace
}  // namespace zor::medialib
