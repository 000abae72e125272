#include "endpoint/MediaPortAllocation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CallSocketsTestSupport.h"
#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "endpoint/CallNetworkIO.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;
using zor::log::Priority;
using zor::medialib::MediaStreamType;
using zor::net::ip_address_family;
using zor::net::ITT_TCP_PASSIVE;
using zor::net::ITT_UDP;

TEST(MediaPortAllocationNames, ChannelAndLogNamesOfEveryKind) {
    struct Case {
        int type;
        const char* word;
        const char* logName;
    };
    const std::vector<Case> cases = {
        {0, "???", ""},
        {1, "audio", "audio"},
        {2, "video", "video"},
        {3, "presentation", "secondary video"},
        {4, "fecc", "FECC"},
        {5, "incoming.video", "multistream video"},
        {6, "outgoing.video", "multistream outgoing video"},
        {7, "bfcp", "BFCP"},
        {8, "text", "text"},
        {9, "???", ""},
    };
    for (const Case& c : cases) {
        const auto type = static_cast<MediaStreamType>(c.type);
        EXPECT_STREQ(StreamChannelWord(type), c.word);
        EXPECT_STREQ(StreamLogName(type), c.logName);
        EXPECT_EQ(ChannelName(ip_address_family::ipv4, ITT_UDP, type, 2, true),
                  std::string("IPv4.UDP.") + c.word + ".2.data");
    }
    EXPECT_EQ(
        ChannelName(ip_address_family::ipv6, ITT_UDP, zor::medialib::MEDIA_STREAM_VIDEO, 0, false),
        "IPv6.UDP.video.0.control");
    EXPECT_EQ(ChannelName(ip_address_family::ipv4, zor::net::ITT_TCP_ACTIVE,
                          zor::medialib::MEDIA_STREAM_BFCP, 1, true),
              "IPv4.TCP-ACT.bfcp.1.data");
    EXPECT_STREQ(FamilyText(ip_address_family::any), "IPv4|IPv6");
    EXPECT_STREQ(FamilyText(static_cast<ip_address_family>(0)), "AF unknown");
}

std::uint32_t g_random = 0;
std::uint32_t FixedRandom() {
    return g_random;
}

TEST(MediaPortAllocationSearch, CandidateSequences) {
    struct Case {
        const char* name;
        bool tcp;
        std::uint32_t first, last, counter, random;
        std::vector<std::uint32_t> ports;
    };
    const std::vector<Case> cases = {
        // Only p with p + 1 <= last: 50010 is never an RTP port.
        {"first search, offset 0",
         false,
         50000,
         50010,
         0,
         0,
         {50000, 50002, 50004, 50006, 50008, 50000, 50002}},
        {"first search, offset 3 pairs",
         false,
         50000,
         50010,
         0,
         3,
         {50006, 50008, 50000, 50002, 50004, 50006}},
        {"random beyond the pairs", false, 50000, 50010, 0, 12, {50004, 50006, 50008, 50000}},
        {"even-sized range", false, 50000, 50009, 0, 4, {50008, 50000, 50002}},
        {"counter of another range", false, 50000, 50010, 60002, 0, {50000, 50002}},
        {"one pair", false, 50000, 50001, 0, 7, {50000, 50000}},
        {"tcp, first search", true, 41000, 41002, 0, 4, {41001, 41002, 41000, 41001}},
        {"tcp, one port", true, 41000, 41000, 41000, 9, {41000, 41000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_random = c.random;
        std::uint32_t counter = c.counter;
        std::vector<std::uint32_t> ports;
        for (std::size_t i = 0; i < c.ports.size(); ++i) {
            ports.push_back(c.tcp ? NextTcpPort(counter, c.first, c.last, &FixedRandom)
                                  : NextUdpRtpPort(counter, c.first, c.last, &FixedRandom));
        }
        EXPECT_EQ(ports, c.ports);
    }
    EXPECT_EQ(UdpPairCount(50000, 50000), 0u);
    EXPECT_EQ(UdpPairCount(50000, 50010), 5u);
}

using MediaPortAllocationTest = CallSocketsTest;

const rtp_socket_settings kTos{0x88, 0xB8, 0x68};

std::uint16_t RtpPort(const std::unique_ptr<StreamTransportChannels>& channels) {
    return Facts(channels->rtp_io()).port;
}

// Two calls share one range: the pairs go round from a random first pair,
// never past the range, then run out.
TEST_F(MediaPortAllocationTest, CallsShareTheRangeRoundAndRunOut) {
    VELMORA_NET_ISOLATED();
    zor::net::test::LogCapture log("CallNetworkIO");
    const port_range range{50000, 50010};
    CallNetworkIO a(kTos);
    CallNetworkIO b(kTos);
    EXPECT_NE(a.GetDispatcher(), b.GetDispatcher());
    std::vector<std::unique_ptr<StreamTransportChannels>> held;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < 5; ++i) {
        CallNetworkIO& call = i % 2 == 0 ? a : b;
        held.push_back(call.getRTPTransport(ITT_UDP, ip_address_family::ipv4, range,
                                            zor::medialib::MEDIA_STREAM_AUDIO, i, false));
        ASSERT_TRUE(held.back());
        ports.push_back(RtpPort(held.back()));
        EXPECT_EQ(Facts(held.back()->rtcp_io()).port, ports.back() + 1);
    }
    ASSERT_EQ((ports[0] - 50000) % 2, 0);
    for (std::size_t i = 1; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i], ports[i - 1] == 50008 ? 50000 : ports[i - 1] + 2) << i;
    }
    EXPECT_EQ(CallNetworkIO::GetPortsInUse(false, ip_address_family::ipv4).size(), 10u);

    log.Clear();
    EXPECT_FALSE(b.getRTPTransport(ITT_UDP, ip_address_family::ipv4, range,
                                   zor::medialib::MEDIA_STREAM_AUDIO, 5, false));
    EXPECT_EQ(log.Messages(Priority::Error),
              (std::vector<std::string>{
                  "Error opening IPv4/IPv6 UDP RTP ports from the range between 50000 and 50010",
                  "createRTPOverUDP: Error opening RTP ports from the RTP port range",
                  "getRTPTransport: Error opening RTP ports from the RTP port range"}));
    EXPECT_TRUE(log.Messages(Priority::Warn).empty());

    // A call gives a pair back; the other call takes it.
    held[2].reset();
    a.deleteRTTransport(zor::medialib::MEDIA_STREAM_AUDIO, 2);
    Advance(1s);
    a.GetDispatcher()->SyncCall([] {});
    auto late = b.getRTPTransport(ITT_UDP, ip_address_family::ipv4, range,
                                  zor::medialib::MEDIA_STREAM_AUDIO, 5, false);
    ASSERT_TRUE(late);
    EXPECT_EQ(RtpPort(late), ports[2]);
}

// Booked pairs are passed over without a word, pairs held by someone else
// after a failed bind with a warning.
TEST_F(MediaPortAllocationTest, BusyPairsArePassedOver) {
    VELMORA_NET_ISOLATED();
    zor::net::test::LogCapture log("CallNetworkIO");
    CallNetworkIO io(kTos);
    auto audio = io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, {50100, 50101},
                                    zor::medialib::MEDIA_STREAM_AUDIO, 0, false);
    ASSERT_TRUE(audio);
    EXPECT_EQ(RtpPort(audio), 50100);
    BusyPort outsider(50103);
    ASSERT_TRUE(outsider.bound);
    log.Clear();
    const port_range range{50100, 50105};
    auto video = io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, range,
                                    zor::medialib::MEDIA_STREAM_VIDEO, 0, false);
    ASSERT_TRUE(video);
    EXPECT_EQ(RtpPort(video), 50104);
    const std::vector<std::string> warning = {
        "tryCreateRTPOverUDP: can't create video (0) IPv4 RTP/RTCP channels on ports "
        "50102/50103, try next 2 ports"};
    EXPECT_EQ(log.Messages(Priority::Warn), warning);

    log.Clear();
    EXPECT_FALSE(io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, range,
                                    zor::medialib::MEDIA_STREAM_TEXT, 0, false));
    EXPECT_EQ(log.Messages(Priority::Warn),
              std::vector<std::string>{"tryCreateRTPOverUDP: can't create text (0) IPv4 RTP/RTCP "
                                       "channels on ports 50102/50103, try next 2 ports"});
    ASSERT_FALSE(log.Messages(Priority::Error).empty());
    EXPECT_EQ(log.Messages(Priority::Error).front(),
              "Error opening IPv4/IPv6 UDP RTP ports from the range between 50100 and 50105");
    // A range of one port holds no pair.
    log.Clear();
    EXPECT_FALSE(io.getRTPTransport(ITT_UDP, ip_address_family::ipv4, {50200, 50200},
                                    zor::medialib::MEDIA_STREAM_AUDIO, 1, true));
    ASSERT_FALSE(log.Messages(Priority::Error).empty());
    EXPECT_EQ(log.Messages(Priority::Error).front(),
              "Error opening IPv4/IPv6 UDP RTP ports from the range between 50200 and 50200");
    EXPECT_TRUE(log.Messages(Priority::Warn).empty());
}

// Both families or none: IPv6 failing closes the IPv4 sockets just made.
TEST_F(MediaPortAllocationTest, BothFamiliesOrNone) {
    VELMORA_NET_ISOLATED();
    const port_range range{50300, 50303};
    std::vector<std::unique_ptr<BusyPort>> v6Taken;
    for (std::uint16_t p = range.first; p <= range.last; ++p) {
        v6Taken.push_back(std::make_unique<BusyPort>(p, true));
        ASSERT_TRUE(v6Taken.back()->bound);
    }
    CallNetworkIO io(kTos);
    EXPECT_FALSE(io.getRTPTransport(ITT_UDP, ip_address_family::any, range,
                                    zor::medialib::MEDIA_STREAM_AUDIO, 0, false));
    EXPECT_TRUE(CallNetworkIO::GetPortsInUse(false, ip_address_family::ipv4).empty());
    for (std::uint16_t p = range.first; p <= range.last; ++p) {
        EXPECT_TRUE(BusyPort(p).bound) << p;
    }
    v6Taken.clear();
    auto both = io.getRTPTransport(ITT_UDP, ip_address_family::any, range,
                                   zor::medialib::MEDIA_STREAM_AUDIO, 0, false);
    ASSERT_TRUE(both);
    EXPECT_TRUE(Facts(both->rtp_io(), true).present);
}

TEST_F(MediaPortAllocationTest, TcpTakesTheRangeItIsGiven) {
    VELMORA_NET_ISOLATED();
    zor::net::test::LogCapture log("CallNetworkIO");
    CallNetworkIO io(kTos);
    auto first = io.getRTPTransport(ITT_TCP_PASSIVE, ip_address_family::ipv4, {41000, 41000},
                                    zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(ListeningPort(first->rtp_io()), 41000);
    auto second = io.getRTPTransport(ITT_TCP_PASSIVE, ip_address_family::ipv4, {42000, 42001},
                                     zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 1, true);
    ASSERT_TRUE(second);
    const std::uint16_t p = ListeningPort(second->rtp_io());
    EXPECT_TRUE(p == 42000 || p == 42001) << p;

    // The RTCP search runs out: the RTP listener stays, booked.
    log.Clear();
    EXPECT_EQ(io.createRTPOverTCP(zor::medialib::MEDIA_STREAM_BFCP, 0, false, true, {43000, 43000},
                                  ip_address_family::ipv4),
              CallNetworkIO::kCreateFailed);
    EXPECT_EQ(log.Messages(Priority::Error),
              (std::vector<std::string>{
                  "Error opening TCP/RTP ports from the range between 43000 and 43000",
                  "createRTPOverTCP: Error opening RTP ports from the RTP port range"}));
    EXPECT_EQ(CallNetworkIO::GetPortsInUse(true, ip_address_family::ipv4),
              (std::set<std::uint16_t>{41000, p, 43000}));
    auto bfcp = io.getRTPTransport(ITT_TCP_PASSIVE, ip_address_family::ipv4, {43000, 43000},
                                   zor::medialib::MEDIA_STREAM_BFCP, 0, true);
    ASSERT_TRUE(bfcp);
    EXPECT_EQ(ListeningPort(bfcp->rtp_io()), 43000);
}

}  // namespace
}  // namespace endpoint::test
