// The capture's probes show whatever protocol tshark takes their port for;
// what it saved reads by its content, whatever protocol tshark ties its port
// to.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "IsolatedNetwork.h"
#include "PeerProcess.h"
#include "TestFiles.h"
#include "WireCapture.h"

namespace {

using endpoint::test::WireCapture;

// Each row gets a fresh directory and capture. Both Seen() checks must pass before Stop(), and the
// fields are read only after it.
TEST(WireCaptureRealPeer, ProbesShowWhateverTsharkDecodesTheirPortAs) {
    VELMORA_NET_ISOLATED();
    if (!WireCapture::Available()) {
        GTEST_SKIP() << "tshark or dumpcap missing";
    }
    const struct {
        std::uint16_t port;
        const char* decodedAs;
    } cases[] = {
        {0, "a free port"},  {27960, "Quake III"}, {26000, "Quake"},
        {25826, "collectd"}, {24576, "MINT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decodedAs);
        zor::test::TempDir dir;
        WireCapture wire(dir, "", c.port);
        ASSERT_TRUE(wire.Seen(1));
        ASSERT_TRUE(wire.Seen(2));
        // From a port below the ephemeral range, so never one of
        // traceroute's, which tshark notes as expert information.
        wire.Stop();
        const auto from = wire.Fields("udp", {"udp.srcport"});
        // Without this check an empty result would let the loop below pass without testing a
        // single row.
        ASSERT_FALSE(from.empty());
        for (const auto& row : from) {
            // 32768 is where Linux's default ephemeral range starts, so a probe from 32767 passes
            // and one from 32768 fails.
            EXPECT_LT(std::stoi(row.at(0)), 32768);
        }
        // No row may match; on failure the printed rows give the numbers of the offending frames.
        EXPECT_EQ(wire.Fields("_ws.malformed || _ws.expert", {"frame.number"}),
                  std::vector<std::vector<std::string>>{});
    }
}

// Ports the tests draw (20000 up) that tshark ties to another protocol: SIP
// from them reads as SIP, with nothing malformed.
TEST(WireCaptureRealPeer, SavedSipReadsAsSipWhateverProtocolTsharkTiesItsPortTo) {
    VELMORA_NET_ISOLATED();
    if (!WireCapture::Available()) {
        GTEST_SKIP() << "tshark or dumpcap missing";
    }
    const struct {
        std::uint16_t port;
        const char* tiedTo;
    } cases[] = {
        {22222, "rtpproxy"}, {23272, "a21"},  {25826, "collectd"},
        {32000, "uaudp"},    {37008, "tzsp"}, {44818, "enip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tiedTo);
        zor::test::TempDir dir;
        // The test opens no socket on this port: a UDP send needs no receiver to succeed.
        const std::uint16_t to = zor::sip::test::FreeSipPort();
        WireCapture wire(dir, "udp port " + std::to_string(c.port));
        ASSERT_TRUE(wire.Seen(1));
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(c.port);
        // Binding makes the tied port the datagram's source port, which is what could draw tshark
        // to the other protocol.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const std::string from = "127.0.0.1:" + std::to_string(c.port);
        const std::string message =
            "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP " + from + ";branch=z9hG4bK1\r\nFrom: <sip:a@" +
            from + ">;tag=1\r\nTo: <sip:b@127.0.0.1:" + std::to_string(to) +
            ">;tag=2\r\nCall-ID: 1@127.0.0.1\r\nCSeq: 2 INFO\r\nContent-Length: 0\r\n\r\n";
        // The struct is reused for the destination: family and loopback address stay, and only the
        // port changes, which is why this must follow the bind.
        address.sin_port = htons(to);
        // The result is kept and checked after the close, so a failed send does not leave the
        // socket open.
        const auto sent = ::sendto(fd, message.data(), message.size(), 0,
                                   reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);
        ASSERT_EQ(sent, static_cast<ssize_t>(message.size()));
        ASSERT_TRUE(wire.Seen(2));
        wire.Stop();
        // Exactly one row must come back. For port 22222 the filter is "udp.srcport == 22222"; a
        // second datagram, or another protocol on top of udp, breaks the match.
        EXPECT_EQ(
            wire.Fields("udp.srcport == " + std::to_string(c.port),
                        {"frame.protocols", "sip.Status-Code", "sip.CSeq"}),
            (std::vector<std::vector<std::string>>{{"eth:ethertype:ip:udp:sip", "200", "2 INFO"}}));
        // The expert message is asked for as well, so a failure prints the reason beside the frame
        // number.
        EXPECT_EQ(
            wire.Fields("_ws.malformed || _ws.expert", {"frame.number", "_ws.expert.message"}),
            std::vector<std::vector<std::string>>{});
    }
}

}  // namespace
