/*
 * Runs CallNetworkIO against real sockets and checks which ports, names, TOS values and buffers a
 * media stream gets, and when its sockets go away again. A stream is known by its type and index:
 * getRTPTransport makes its sockets once and returns the same ones when asked again. The delete
 * calls only start timers, so tests move the test clock with Advance and then make an empty
 * SyncCall on the socket dispatcher before they look. Port bookings are read through a static
 * method, which lets a test inspect them after the CallNetworkIO object is gone.
 */
#include "endpoint/CallNetworkIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CallSocketsTestSupport.h"
#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "zor/net/address_exception.h"

// Every test binds the any-address, so each runs in a network namespace of
// its own (and a process of its own: the port bookkeeping starts fresh).

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;
using zor::log::Priority;
using zor::medialib::MEDIA_STREAM_AUDIO;
using zor::medialib::MEDIA_STREAM_FECC;
using zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO;
using zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
using zor::medialib::MEDIA_STREAM_TEXT;
using zor::medialib::MEDIA_STREAM_VIDEO;
using zor::medialib::MediaStreamType;
using zor::net::ip_address_family;
using zor::net::ITT_TCP_ACTIVE;
using zor::net::ITT_TCP_PASSIVE;
using zor::net::ITT_UDP;
using zor::net::ITT_UNKNOWN;

// Streams that are neither audio nor video, such as FECC and text, are expected to have TOS 0 on
// their RTP socket, while their RTCP socket still gets the third value.
constexpr rtp_socket_settings kTos{0x88, 0xB8, 0x68};  // video, audio, RTCP
const port_range kRange{40000, 40999};

// The first argument of GetPortsInUse selects TCP when true and UDP when false. RTP and RTCP ports
// are both in the set.
std::set<std::uint16_t> UdpBooked(ip_address_family family = ip_address_family::ipv4) {
    return CallNetworkIO::GetPortsInUse(false, family);
}

using CallNetworkIOTest = CallSocketsTest;

TEST_F(CallNetworkIOTest, SocketsOfEachStreamKind) {
    VELMORA_NET_ISOLATED();
    // The receive buffer a socket has unless it is given one.
    const int defaultBuffer = [] {
        // Measured on a fresh socket because the default is a system setting that differs between
        // machines.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        int size = 0;
        socklen_t length = sizeof(size);
        getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
        close(fd);
        return size;
    }();
    // The system doubles what it is given, up to its limit.
    const int videoBuffer = [] {
        long limit = 0;
        std::ifstream("/proc/sys/net/core/rmem_max") >> limit;
        // The limit cuts the request before the doubling, so the minimum is taken first. With a
        // limit of 212992 and a larger requested size, the expected value is 425984.
        return 2 * static_cast<int>(std::min<long>(limit, CallNetworkIO::kVideoReceiveBufferSize));
    }();

    // One stream with the facts expected of its sockets. Just the RTP side varies in TOS and
    // buffer sizes; the RTCP values are the same for all cases and are written out in the loop.
    struct Case {
        MediaStreamType type;
        int index;
        int rtpTos;
        int rtpBuffer;
        std::size_t datagrams;
        const char* rtpName;
        const char* rtcpName;
    };
    const std::vector<Case> cases = {
        {MEDIA_STREAM_AUDIO, 0, 0xB8, defaultBuffer, 2048, "IPv4.UDP.audio.0.data",
         "IPv4.UDP.audio.0.control"},
        {MEDIA_STREAM_VIDEO, 0, 0x88, videoBuffer, 65535, "IPv4.UDP.video.0.data",
         "IPv4.UDP.video.0.control"},
        {MEDIA_STREAM_SECONDARY_VIDEO, 1, 0x88, videoBuffer, 65535, "IPv4.UDP.presentation.1.data",
         "IPv4.UDP.presentation.1.control"},
        {MEDIA_STREAM_MULTISTREAM_VIDEO, 3, 0x88, videoBuffer, 65535,
         "IPv4.UDP.incoming.video.3.data", "IPv4.UDP.incoming.video.3.control"},
        {MEDIA_STREAM_FECC, 0, 0, defaultBuffer, 2048, "IPv4.UDP.fecc.0.data",
         "IPv4.UDP.fecc.0.control"},
        {MEDIA_STREAM_TEXT, 2, 0, defaultBuffer, 2048, "IPv4.UDP.text.2.data",
         "IPv4.UDP.text.2.control"},
    };
    zor::net::test::LogCapture log("CallNetworkIO");
    CallNetworkIO io(kTos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtpName);
        auto channels =
            io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, c.type, c.index, false);
        ASSERT_TRUE(channels);
        EXPECT_EQ(channels->transport_type(), ITT_UDP);
        EXPECT_EQ(channels->dispatcher(), io.GetDispatcher());
        const SocketFacts rtp = Facts(channels->rtp_io());
        const SocketFacts rtcp = Facts(channels->rtcp_io());
        EXPECT_EQ(rtp.name, c.rtpName);
        EXPECT_EQ(rtcp.name, c.rtcpName);
        EXPECT_GE(rtp.port, kRange.first);
        // The RTP port has to stay below the last port because RTCP takes the one after it. RTP
        // ports lie at even offsets from the start of the range: 40000 pairs with 40001, 40998
        // with 40999.
        EXPECT_LT(rtp.port, kRange.last);
        EXPECT_EQ((rtp.port - kRange.first) % 2, 0);
        EXPECT_EQ(rtcp.port, rtp.port + 1);
        EXPECT_EQ(rtp.tos, c.rtpTos);
        EXPECT_EQ(rtcp.tos, 0x68);
        EXPECT_EQ(rtp.receiveBuffer, c.rtpBuffer);
        EXPECT_EQ(rtcp.receiveBuffer, defaultBuffer);
        EXPECT_EQ(rtp.datagramBuffer, c.datagrams);
        EXPECT_EQ(rtcp.datagramBuffer, 2048u);
        EXPECT_TRUE(rtp.packetInfo && rtcp.packetInfo);
        // The second argument of Facts asks for the IPv6 side, which a request for IPv4 alone must
        // not open.
        EXPECT_FALSE(Facts(channels->rtp_io(), true).present);
        EXPECT_TRUE(UdpBooked().count(rtp.port) && UdpBooked().count(rtcp.port));
        EXPECT_EQ(log.Count("Created " + std::string(zor::medialib::ToString(c.type)) + " (" +
                            std::to_string(c.index) + ") IPv4 UDP channels on ports " +
                            std::to_string(rtp.port) + ", " + std::to_string(rtcp.port)),
                  1u);

        // The stream asks again: the same sockets.
        auto again =
            io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, c.type, c.index, false);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->rtp_io(), channels->rtp_io());
        EXPECT_EQ(again->rtcp_io(), channels->rtcp_io());
    }
    // The channels returned in the loop are out of scope by now, yet the six streams still hold 12
    // ports: the sockets belong to io. A larger number would mean that a repeated request had
    // booked ports of its own.
    EXPECT_EQ(UdpBooked().size(), 2 * cases.size());
}

TEST_F(CallNetworkIOTest, MultiplexedRtcpTakesOnePort) {
    VELMORA_NET_ISOLATED();
    CallNetworkIO io(kTos);
    auto audio =
        io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, MEDIA_STREAM_AUDIO, 0, true);
    ASSERT_TRUE(audio);
    // With RTCP multiplexed onto the RTP socket there is no second channel, and the port after p
    // stays unbooked.
    EXPECT_FALSE(audio->rtcp_io());
    const std::uint16_t p = Facts(audio->rtp_io()).port;
    EXPECT_EQ(UdpBooked(), std::set<std::uint16_t>{p});
    // The next candidate is still a pair further on.
    auto video =
        io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, MEDIA_STREAM_VIDEO, 0, true);
    ASSERT_TRUE(video);
    // The search wraps at the end of the range: after 40000 comes 40002, but after 40998 the sum
    // 41000 is past 40999 and the next port is 40000.
    const std::uint16_t next = p + 2 > kRange.last ? kRange.first : p + 2;
    EXPECT_EQ(Facts(video->rtp_io()).port, next);
}

TEST_F(CallNetworkIOTest, BothFamiliesAndLaterFamilyDeletion) {
    VELMORA_NET_ISOLATED();
    CallNetworkIO io(kTos);
    // Asking for any family gives one channel object with an IPv4 and an IPv6 side, each with its
    // own name and its own bookings.
    auto audio =
        io.getRTPTransport(ITT_UDP, ip_address_family::any, kRange, MEDIA_STREAM_AUDIO, 0, false);
    ASSERT_TRUE(audio);
    const SocketFacts v4 = Facts(audio->rtp_io());
    const SocketFacts v6 = Facts(audio->rtp_io(), true);
    ASSERT_TRUE(v4.present && v6.present);
    EXPECT_EQ(v4.name, "IPv4.UDP.audio.0.data");
    EXPECT_EQ(v6.name, "IPv6.UDP.audio.0.data");
    EXPECT_EQ(v6.tos, 0xB8);
    EXPECT_TRUE(v6.packetInfo);
    EXPECT_EQ(Facts(audio->rtcp_io(), true).name, "IPv6.UDP.audio.0.control");
    EXPECT_EQ(UdpBooked(ip_address_family::ipv6).size(), 2u);

    io.deleteRTAddressFamily(MEDIA_STREAM_AUDIO, 0, ip_address_family::ipv6);
    // Deleting a family takes 5 s, so nothing may have changed after 4999 ms. The last millisecond
    // then triggers it.
    Advance(4999ms);
    // The empty call waits for a turn of the socket thread, so that work made due by the clock is
    // done before the checks. Without it they could run too early.
    io.GetDispatcher()->SyncCall([] {});
    EXPECT_TRUE(Facts(audio->rtp_io(), true).present);
    Advance(1ms);
    io.GetDispatcher()->SyncCall([] {});
    EXPECT_FALSE(Facts(audio->rtp_io(), true).present);
    EXPECT_FALSE(Facts(audio->rtcp_io(), true).present);
    EXPECT_TRUE(UdpBooked(ip_address_family::ipv6).empty());
    EXPECT_EQ(UdpBooked().size(), 2u);
    // The IPv4 sockets outlive the loss of the IPv6 side, so a request for IPv4 finds the existing
    // entry.
    auto kept =
        io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, MEDIA_STREAM_AUDIO, 0, false);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->rtp_io(), audio->rtp_io());

    // Without its last family an entry is no socket: new ones are made.
    io.deleteRTAddressFamily(MEDIA_STREAM_AUDIO, 0, ip_address_family::ipv4);
    Advance(5s);
    io.GetDispatcher()->SyncCall([] {});
    EXPECT_TRUE(UdpBooked().empty());
    auto fresh =
        io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, MEDIA_STREAM_AUDIO, 0, false);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->rtp_io(), audio->rtp_io());
}

TEST_F(CallNetworkIOTest, DeletionsTakeEffectOnTheirTimers) {
    VELMORA_NET_ISOLATED();
    zor::net::test::LogCapture log("CallNetworkIO");
    CallNetworkIO io(kTos);
    auto audio =
        io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, MEDIA_STREAM_AUDIO, 0, false);
    ASSERT_TRUE(audio);
    const std::uint16_t p = Facts(audio->rtp_io()).port;

    // The RTCP socket alone.
    io.deleteRtcpChannel(MEDIA_STREAM_AUDIO, 0);
    EXPECT_EQ(io.GetPendingDeletionCount(), 1u);
    Advance(999ms);
    io.GetDispatcher()->SyncCall([] {});
    EXPECT_EQ(UdpBooked(), (std::set<std::uint16_t>{p, static_cast<std::uint16_t>(p + 1)}));
    Advance(1ms);
    io.GetDispatcher()->SyncCall([] {});
    EXPECT_EQ(UdpBooked(), std::set<std::uint16_t>{p});
    EXPECT_EQ(io.GetPendingDeletionCount(), 0u);
    EXPECT_EQ(log.Count("Closing audio (0) IPv4 UDP/RTCP stream port " + std::to_string(p + 1)),
              1u);
    log.Clear();
    // The stream still has its RTP socket but no RTCP socket, so a request for separate RTCP fails
    // instead of opening a new pair. The same request with multiplexing needs just the RTP socket
    // and gets the old one.
    EXPECT_FALSE(
        io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, MEDIA_STREAM_AUDIO, 0, false));
    EXPECT_EQ(log.Messages(Priority::Error),
              std::vector<std::string>{"getRTPTransport: Error opening RTP ports from the RTP port "
                                       "range"});
    auto muxed =
        io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, MEDIA_STREAM_AUDIO, 0, true);
    ASSERT_TRUE(muxed);
    EXPECT_EQ(muxed->rtp_io(), audio->rtp_io());

    // The whole stream; fired timers do not pile up.
    for (int round = 0; round < 3; ++round) {
        auto video = io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange,
                                        MEDIA_STREAM_VIDEO, 0, false);
        ASSERT_TRUE(video);
        const std::uint16_t v = Facts(video->rtp_io()).port;
        io.deleteRTTransport(MEDIA_STREAM_VIDEO, 0);
        Advance(1s);
        io.GetDispatcher()->SyncCall([] {});
        // The audio stream still holds p, so the test looks for the two video ports instead of
        // expecting an empty set.
        EXPECT_FALSE(UdpBooked().count(v) || UdpBooked().count(v + 1));
        EXPECT_EQ(io.GetPendingDeletionCount(), 0u);
    }
}

TEST_F(CallNetworkIOTest, AskingAgainWithinTheDelayKeepsTheSockets) {
    VELMORA_NET_ISOLATED();
    CallNetworkIO io(kTos);
    auto first =
        io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, MEDIA_STREAM_VIDEO, 0, false);
    ASSERT_TRUE(first);
    const std::set<std::uint16_t> booked = UdpBooked();
    // Two deletions are now pending for one stream. The new request has to cancel both, or the
    // RTCP socket could still be closed on its own.
    io.deleteRTTransport(MEDIA_STREAM_VIDEO, 0);
    io.deleteRtcpChannel(MEDIA_STREAM_VIDEO, 0);
    Advance(500ms);
    auto second =
        io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, MEDIA_STREAM_VIDEO, 0, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rtp_io(), first->rtp_io());
    EXPECT_EQ(io.GetPendingDeletionCount(), 0u);
    // The clock now stands 2.5 s after the deletions were asked for, well past their 1 s delay, so
    // a timer that had survived would have closed the sockets.
    Advance(2s);
    io.GetDispatcher()->SyncCall([] {});
    EXPECT_EQ(UdpBooked(), booked);
    auto third =
        io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, kRange, MEDIA_STREAM_VIDEO, 0, false);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->rtcp_io(), first->rtcp_io());
}

TEST_F(CallNetworkIOTest, PassiveTcpAndRefusedRequests) {
    VELMORA_NET_ISOLATED();
    zor::net::test::LogCapture log("CallNetworkIO");
    CallNetworkIO io(kTos);
    const port_range tcpRange{41000, 41009};
    auto slides = io.getRTPTransport(ITT_TCP_PASSIVE, ip_address_family::ipv4, tcpRange,
                                     MEDIA_STREAM_SECONDARY_VIDEO, 0, false);
    ASSERT_TRUE(slides);
    EXPECT_EQ(slides->transport_type(), ITT_TCP_PASSIVE);
    EXPECT_EQ(slides->rtp_io()->GetName(), "IPv4.TCP-PASS.presentation.0.data");
    EXPECT_EQ(slides->rtcp_io()->GetName(), "IPv4.TCP-PASS.presentation.0.control");
    const std::uint16_t rtp = ListeningPort(slides->rtp_io());
    const std::uint16_t rtcp = ListeningPort(slides->rtcp_io());
    EXPECT_TRUE(rtp >= tcpRange.first && rtp <= tcpRange.last);
    // TCP ports need no even offset, so RTP may get any port of the range. RTCP takes the next one
    // and wraps at the end: 41000 goes with 41001, 41009 with 41000.
    EXPECT_EQ(rtcp, rtp == tcpRange.last ? tcpRange.first : rtp + 1);
    EXPECT_EQ(CallNetworkIO::GetPortsInUse(true, ip_address_family::ipv4),
              (std::set<std::uint16_t>{rtp, rtcp}));

    // A request that must be refused, with the error messages it logs in order. The specific cause
    // comes first where there is one, and the general message of getRTPTransport comes last.
    struct Case {
        const char* name;
        zor::net::InetTransportType transport;
        ip_address_family family;
        std::vector<std::string> errors;
    };
    const std::string failed = "getRTPTransport: Error opening RTP ports from the RTP port range";
    const std::vector<Case> cases = {
        {"TCP over IPv6",
         ITT_TCP_PASSIVE,
         ip_address_family::ipv6,
         {"getRTPTransport: IPv6 is not supported for TCP RTP/RTCP stack", failed}},
        {"TCP over both families",
         ITT_TCP_PASSIVE,
         ip_address_family::any,
         {"getRTPTransport: IPv6 is not supported for TCP RTP/RTCP stack", failed}},
        {"active TCP",
         ITT_TCP_ACTIVE,
         ip_address_family::ipv4,
         {"createRTPOverTCP: Error opening RTP ports from the RTP port range", failed}},
        {"unknown transport", ITT_UNKNOWN, ip_address_family::ipv4, {failed}},
        {"no family",
         ITT_UDP,
         static_cast<ip_address_family>(0),
         {"Both IPv4 and IPv6 are not used, not possible further work",
          "createRTPOverUDP: Error opening RTP ports from the RTP port range", failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        EXPECT_FALSE(
            io.getRTPTransport(c.transport, c.family, tcpRange, MEDIA_STREAM_VIDEO, 0, false));
        EXPECT_EQ(log.Messages(Priority::Error), c.errors);
    }
    // Refused requests must leave no booking behind: the two TCP ports are those of the
    // presentation stream opened above.
    EXPECT_EQ(CallNetworkIO::GetPortsInUse(true, ip_address_family::ipv4).size(), 2u);
    EXPECT_TRUE(UdpBooked().empty());
    // Called directly, createRTPOverTCP throws for IPv6. getRTPTransport turns the same error into
    // a log message and an empty result, as the cases above show.
    try {
        io.createRTPOverTCP(MEDIA_STREAM_VIDEO, 0, false, true, tcpRange, ip_address_family::any);
        ADD_FAILURE() << "TCP over IPv6 accepted";
    } catch (const zor::net::address_family_exception& e) {
        EXPECT_STREQ(e.what(), "IPv6 is not supported for TCP RTP/RTCP stack");
    }
}

TEST_F(CallNetworkIOTest, DestructionCancelsDeletionsAndReleasesEverything) {
    VELMORA_NET_ISOLATED();
    // Held outside the block so that the dispatcher outlives io and can still be called and
    // compared afterwards.
    std::shared_ptr<zor::net::IOChannelDispatcher> socketThread;
    {
        CallNetworkIO io(kTos);
        socketThread = io.GetDispatcher();
        for (MediaStreamType type : {MEDIA_STREAM_AUDIO, MEDIA_STREAM_VIDEO}) {
            ASSERT_TRUE(
                io.getRTPTransport(ITT_UDP, ip_address_family::any, kRange, type, 0, false));
        }
        ASSERT_TRUE(io.getRTPTransport(ITT_TCP_PASSIVE, ip_address_family::ipv4, {41000, 41009},
                                       MEDIA_STREAM_SECONDARY_VIDEO, 0, true));
        // Both deletions are still waiting when io is destroyed. None has taken effect yet, so
        // IPv4 UDP counts four ports: two for audio and two for video.
        io.deleteRTTransport(MEDIA_STREAM_AUDIO, 0);
        io.deleteRTAddressFamily(MEDIA_STREAM_VIDEO, 0, ip_address_family::ipv6);
        EXPECT_EQ(UdpBooked().size(), 4u);
    }
    for (const ip_address_family family : {ip_address_family::ipv4, ip_address_family::ipv6}) {
        EXPECT_TRUE(UdpBooked(family).empty());
    }
    EXPECT_TRUE(CallNetworkIO::GetPortsInUse(true, ip_address_family::ipv4).empty());
    // Goes past the 1 s and 5 s delays. A timer left over from the destroyed object would fire
    // now, and the call on the socket thread gives its work the chance to run.
    Advance(10s);
    socketThread->SyncCall([] {});
    // The dispatcher went back to the pool: the next call gets it.
    CallNetworkIO next(kTos);
    EXPECT_EQ(next.GetDispatcher(), socketThread);
}

}  // namespace
}  // namespace endpoint::test
