// SRTP against other implementations: pylibsrtp (python3-pylibsrtp) and
// GStreamer's srtpenc / srtpdec, on 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "SrtpTestSupport.h"
#include "TestFiles.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/net/ConnectionDesc.h"

namespace zor::medialib::test {
namespace {

using zor::encryption::SRTPContext;

// Writes two lower-case digits for each byte, high half first and with no separator, so 0x0F gives
// "0f". The peer script reads this form with bytes.fromhex, and the gst-launch commands take the
// key in it.
std::string Hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Takes two digits at a time. A last odd digit is ignored, and a pair with no hex digit in it
// makes std::stoi throw.
Bytes FromHex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Protects the "rtp"/"rtcp" lines with an outbound session and unprotects
// the "urtp"/"urtcp" lines with an inbound one, in order; one answer line
// each ("<kind> <hex>" or "<kind> ERR").
constexpr const char* kPeerScript = R"(import sys
import pylibsrtp
lines = open(sys.argv[1]).read().split('\n')
key = bytes.fromhex(lines[0].split()[1])
profile = {'80': pylibsrtp.Policy.SRTP_PROFILE_AES128_CM_SHA1_80,
           '32': pylibsrtp.Policy.SRTP_PROFILE_AES128_CM_SHA1_32}[lines[1].split()[1]]
def session(kind):
    policy = pylibsrtp.Policy(key=key, ssrc_type=kind, srtp_profile=profile)
    policy.window_size = 16384
    return pylibsrtp.Session(policy=policy)
tx = session(pylibsrtp.Policy.SSRC_ANY_OUTBOUND)
rx = session(pylibsrtp.Policy.SSRC_ANY_INBOUND)
ops = {'rtp': tx.protect, 'rtcp': tx.protect_rtcp, 'urtp': rx.unprotect, 'urtcp': rx.unprotect_rtcp}
with open(sys.argv[2], 'w') as out:
    for line in lines[2:]:
        if not line:
            continue
        kind, data = line.split()
        try:
            out.write(kind + ' ' + ops[kind](bytes.fromhex(data)).hex() + '\n')
        except Exception:
            out.write(kind + ' ERR\n')
)";

// One plain packet. The rtcp flag picks the encrypter, the sink, the keyword in the peer's input
// and the decrypter for it.
struct Packet {
    bool rtcp;
    Bytes bytes;
};

// RTP across a sequence-number wrap from two SSRCs, of several sizes, with
// RTCP among them.
std::vector<Packet> Traffic() {
    std::vector<Packet> packets;
    for (unsigned i = 0; i < 24; ++i) {
        // Numbers run from 65524 and wrap at i = 12, where 65536 is cut to 0; the last one is 11.
        // The receiver has to carry its rollover count across this point.
        const auto seq = static_cast<std::uint16_t>(65524 + i);
        // The SSRCs alternate, so 0x1000 gets the even numbers and 0x1001 the odd ones, and each
        // crosses the wrap by itself. Payloads range from 20 to 20 + 97 * 12 = 1184 bytes.
        packets.push_back({false, RtpPacket(seq, 0x1000 + (i % 2), 20 + 97 * (i % 13))});
        // True for i = 5, 11, 17 and 23, which puts four RTCP packets among the 24 RTP ones. Their
        // filler is 2 or 4 words long.
        if (i % 6 == 5) {
            packets.push_back({true, RtcpPacket(0x1000, 1 + i % 4)});
        }
    }
    return packets;
}

// The suite is the name given to our context. The peerProfile is a key of the script's profile
// table, "80" or "32"; another value would end the script with an error and fail the status check.
struct PeerCase {
    const char* suite;
    const char* peerProfile;
};

class SRTPPylibsrtpRealPeer : public testing::TestWithParam<PeerCase> {};

// Our side protects the traffic first, then a single run of the script both protects the same
// plain packets and opens ours. Last, our decrypters open what the script protected. Lists stay in
// traffic order so that index i means the same packet in each.
TEST_P(SRTPPylibsrtpRealPeer, ProtectsAndOpensTheSamePackets) {
    const PeerCase& c = GetParam();
    const Bytes key = KeyBytes(9);
    // One context serves one direction, so the same key is used to make two.
    auto out = MakeContext(c.suite, key, SRTPContext::Outbound);
    auto in = MakeContext(c.suite, key, SRTPContext::Inbound);
    ASSERT_TRUE(out && in);

    // Ours: through the two encrypters sharing one context.
    SRTPEncrypter rtpTx;
    SRTCPEncrypter rtcpTx;
    SrtpDataSink sentRtp, sentRtcp;
    ASSERT_EQ(Error::Success, rtpTx.find_pin(OUT_PIN_NAME)->connect(&sentRtp.input()));
    ASSERT_EQ(Error::Success, rtcpTx.find_pin(OUT_PIN_NAME)->connect(&sentRtcp.input()));
    // Holds both kinds in traffic order, which the two sinks, each with one kind, can't show.
    std::vector<Bytes> sent;
    rtpTx.SetContext(out);
    rtcpTx.SetContext(out);
    const std::vector<Packet> traffic = Traffic();
    // The script takes the second word of line one as the key and of line two as the profile, and
    // treats the lines after them as packets. These two must come first.
    std::string input = "key " + Hex(key) + "\nprofile " + c.peerProfile + "\n";
    for (const Packet& p : traffic) {
        Bytes buffer(p.bytes);
        // Spare room behind the packet for what protection appends: at most 14 bytes with these
        // profiles, a 4-byte SRTCP index and a 10-byte tag. The length handed to OnData stays that
        // of the plain packet.
        buffer.resize(p.bytes.size() + 32);
        srtp_base_encrypter_filter& tx =
            p.rtcp ? static_cast<srtp_base_encrypter_filter&>(rtcpTx) : rtpTx;
        ASSERT_EQ(Error::Success,
                  static_cast<IDataPin*>(tx.find_pin(IN_PIN_NAME))
                      ->OnData(buffer.data(), p.bytes.size(), zor::net::ConnectionDesc{}));
        // Relies on the encrypter having delivered to its sink before OnData returns; the newest
        // entry is then this packet.
        sent.push_back((p.rtcp ? sentRtcp : sentRtp).packets.back());
        input += std::string(p.rtcp ? "rtcp " : "rtp ") + Hex(p.bytes) + "\n";
    }
    ASSERT_EQ(traffic.size(), sent.size());
    for (std::size_t i = 0; i < traffic.size(); ++i) {
        // These lines follow the plain ones in the file. The script opens them with a session of
        // its own, so the protecting session's state doesn't affect them.
        input += std::string(traffic[i].rtcp ? "urtcp " : "urtp ") + Hex(sent[i]) + "\n";
    }

    zor::test::TempDir dir;
    const std::string script = dir.Write("peer.py", kPeerScript);
    const std::string inPath = dir.Write("in.txt", input);
    const std::string outPath = dir.Path("out.txt");
    // Standard error is joined to the output so that a Python traceback shows up in the message of
    // the status check.
    const auto run = zor::test::RunTool(
        "/usr/bin/python3 " + script + " " + inPath + " " + outPath + " 2>&1", 30);
    ASSERT_EQ(0, run.status) << run.output << " (python3-pylibsrtp, scripts/setup)";
    std::istringstream answers(zor::test::ReadWholeFile(outPath));
    std::vector<Bytes> peerProtected, peerOpened;
    std::string kind, data;
    // Each answer is exactly two words, so reading by white space keeps kind and data paired. The
    // first ERR ends the test.
    while (answers >> kind >> data) {
        ASSERT_NE("ERR", data) << kind;
        (kind[0] == 'u' ? peerOpened : peerProtected).push_back(FromHex(data));
    }
    // The loop below indexes all lists with one i, so the counts have to match before it runs.
    ASSERT_EQ(traffic.size(), peerProtected.size());
    ASSERT_EQ(traffic.size(), peerOpened.size());

    SRTPDecrypter rtpRx(".peer");
    SRTCPDecrypter rtcpRx(".peer");
    SrtpReceivedSink openedRtp, openedRtcp;
    ASSERT_EQ(Error::Success, rtpRx.find_pin(OUT_PIN_NAME)->connect(&openedRtp.input()));
    ASSERT_EQ(Error::Success, rtcpRx.find_pin(OUT_PIN_NAME)->connect(&openedRtcp.input()));
    rtpRx.set_protection_required(true);
    rtcpRx.set_protection_required(true);
    // Both decrypters get the one inbound context, as the encrypters shared the outbound one, and
    // get it before the first packet.
    rtpRx.PushContext(in);
    rtcpRx.PushContext(in);
    for (std::size_t i = 0; i < traffic.size(); ++i) {
        SCOPED_TRACE(i);
        // The same key, index and bytes give the same protected packet.
        EXPECT_EQ(sent[i], peerProtected[i]);
        EXPECT_EQ(traffic[i].bytes, peerOpened[i]);
        // A copy, because OnData takes a writable pointer and the peer's list is const in meaning
        // here.
        Bytes buffer = peerProtected[i];
        srtp_base_decrypter_filter& rx =
            traffic[i].rtcp ? static_cast<srtp_base_decrypter_filter&>(rtcpRx) : rtpRx;
        EXPECT_EQ(Error::Success, static_cast<IReceivedDataPin*>(rx.find_pin(IN_PIN_NAME))
                                      ->OnData(buffer.data(), buffer.size(), packet_ext_info{},
                                               zor::net::ConnectionDesc{}));
    }
    // Each sink saw one kind only, so the traffic is split the same way. Comparing whole lists
    // also catches a lost, repeated or reordered packet.
    std::vector<Bytes> rtp, rtcp;
    for (const Packet& p : traffic) {
        (p.rtcp ? rtcp : rtp).push_back(p.bytes);
    }
    EXPECT_EQ(rtp, openedRtp.packets);
    EXPECT_EQ(rtcp, openedRtcp.packets);
}

// Each of the two profiles appears under two suite names, and both names must lead to the same
// protected bytes.
INSTANTIATE_TEST_SUITE_P(Suites, SRTPPylibsrtpRealPeer,
                         testing::Values(PeerCase{"AES_CM_128_HMAC_SHA1_80", "80"},
                                         PeerCase{"AES_CM_128_HMAC_SHA1_32", "32"},
                                         PeerCase{"SRTP_AES128_CM_SHA1_80", "80"},
                                         PeerCase{"SRTP_AES128_CM_SHA1_32", "32"}));

// --- GStreamer ---

// A UDP socket on 127.0.0.1 with a port of the system's choice.
class LoopbackSocket {
public:
    LoopbackSocket() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The port stays 0 here, which makes bind choose a free one; getsockname then reads back
        // which it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            throw std::runtime_error("no loopback UDP socket");
        }
        m_port = ntohs(a.sin_port);
    }
    ~LoopbackSocket() { ::close(m_fd); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    std::uint16_t port() const { return m_port; }

    // One datagram, or nothing within `wait`.
    std::optional<Bytes> Receive(std::chrono::milliseconds wait) {
        // A result other than 1 is a timeout or an error, and both come back as no datagram.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) {
            return std::nullopt;
        }
        // A longer datagram would be cut to 2048 bytes. Those received here are about 182: 12 of
        // header, 160 of payload and a tag of up to 10.
        Bytes buffer(2048);
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            return std::nullopt;
        }
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }

    // The result of sendto is not looked at. A datagram that doesn't arrive is simply missing,
    // which the srtpdec test allows for.
    void SendTo(std::uint16_t port, const Bytes& bytes) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

struct GstCase {
    const char* suite;
    const char* auth;  // GStreamer's name of the RTP tag
};

class SRTPGStreamerRealPeer : public testing::TestWithParam<GstCase> {};

constexpr std::uint32_t kGstSsrc = 0x5EED0001;
// The first test sets the key halfway, so its drop and open counts rest on this being even.
constexpr int kGstPackets = 20;

// srtpenc protects PCMU packets. Those that arrive before our key is set
// are dropped and counted, never passed; the key opens every later one.
TEST_P(SRTPGStreamerRealPeer, OurDecrypterDropsUntilKeyedThenOpensSrtpenc) {
    const GstCase& c = GetParam();
    const Bytes key = KeyBytes(5);
    // Bound before the sender starts, so its first packets already have a place to wait.
    LoopbackSocket socket;
    SRTPDecrypter rx(".gst");
    SrtpReceivedSink opened;
    ASSERT_EQ(Error::Success, rx.find_pin(OUT_PIN_NAME)->connect(&opened.input()));
    rx.set_protection_required(true);

    // At 8000 Hz a buffer of 160 samples is 20 ms, and mu-law makes one byte of each sample, hence
    // 160-byte payloads.
    const std::string command =
        "gst-launch-1.0 -q audiotestsrc num-buffers=" + std::to_string(kGstPackets) +
        " samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay ssrc=" +
        std::to_string(kGstSsrc) + " ! srtpenc key=" + Hex(key) +
        " rtp-cipher=aes-128-icm rtp-auth=" + c.auth +
        " rtcp-cipher=aes-128-icm rtcp-auth=hmac-sha1-80 ! udpsink host=127.0.0.1 port=" +
        std::to_string(socket.port()) + " 2>&1";
    zor::test::ToolResult sender;
    // RunTool returns only when the pipeline has ended, so it needs its own thread. That thread
    // writes sender, which may be read only after the join.
    std::thread peer([&] { sender = zor::test::RunTool(command, 20); });
    int received = 0;
    while (received < kGstPackets) {
        std::optional<Bytes> datagram = socket.Receive(std::chrono::seconds(10));
        // Silence for ten seconds ends the loop instead of hanging the test; the join still
        // happens and the counts below then fail.
        if (!datagram) {
            break;
        }
        // True at packet 11, before it is handed on. Packets 1 to 10 are dropped and 11 to 20
        // opened, so the context starts in mid-stream.
        if (++received == kGstPackets / 2 + 1) {
            rx.PushContext(MakeContext(c.suite, key, SRTPContext::Inbound));
        }
        static_cast<IReceivedDataPin*>(rx.find_pin(IN_PIN_NAME))
            ->OnData(datagram->data(), datagram->size(), packet_ext_info{},
                     zor::net::ConnectionDesc{});
    }
    peer.join();
    ASSERT_EQ(0, sender.status) << sender.output << " (gstreamer1.0-plugins-bad)";
    EXPECT_EQ(kGstPackets, received);
    EXPECT_EQ(static_cast<std::uint64_t>(kGstPackets / 2), rx.dropped_packets());
    ASSERT_EQ(static_cast<std::size_t>(kGstPackets / 2), opened.packets.size());
    for (const Bytes& p : opened.packets) {
        // The bare 12-byte header and the payload: the tag must be gone.
        ASSERT_EQ(12u + 160u, p.size());
        EXPECT_EQ(0x80, p[0]);
        // The mask leaves out the marker bit, which shares this byte with the payload type.
        EXPECT_EQ(0, p[1] & 0x7F);  // PCMU
        EXPECT_EQ(kGstSsrc, (std::uint32_t{p[8]} << 24) | (std::uint32_t{p[9]} << 16) |
                                (std::uint32_t{p[10]} << 8) | p[11]);
    }
}

// Our encrypter protects; srtpdec opens them and writes the RTP packets
// one after another. We send until it has its packets, so those sent
// before its socket was bound do not matter.
TEST_P(SRTPGStreamerRealPeer, SrtpdecOpensOurEncrypter) {
    const GstCase& c = GetParam();
    const Bytes key = KeyBytes(6);
    LoopbackSocket socket;
    // A port for the peer: ours is taken back when this socket goes.
    std::uint16_t peerPort = 0;
    {
        // The outer socket still holds its own port, so the probe can't be given the same one.
        // Leaving the block closes the probe and frees the number for udpsrc.
        LoopbackSocket probe;
        peerPort = probe.port();
    }
    SRTPEncrypter tx;
    SrtpDataSink sent;
    ASSERT_EQ(Error::Success, tx.find_pin(OUT_PIN_NAME)->connect(&sent.input()));
    tx.set_protection_required(true);
    tx.SetContext(MakeContext(c.suite, key, SRTPContext::Outbound));

    zor::test::TempDir dir;
    const std::string outPath = dir.Path("out.rtp");
    // SRTP packets don't carry their key, so the caps give it to srtpdec with the SSRC and
    // ciphers. The single quotes keep the shell from reading the parentheses. The pipeline ends by
    // itself after num-buffers datagrams.
    const std::string command =
        "gst-launch-1.0 -q udpsrc address=127.0.0.1 port=" + std::to_string(peerPort) +
        " num-buffers=" + std::to_string(kGstPackets) +
        " caps='application/x-srtp,payload=(int)0,ssrc=(uint)" + std::to_string(kGstSsrc) +
        ",srtp-key=(buffer)" + Hex(key) + ",srtp-cipher=(string)aes-128-icm,srtp-auth=(string)" +
        c.auth +
        ",srtcp-cipher=(string)aes-128-icm,srtcp-auth=(string)hmac-sha1-80' ! srtpdec ! "
        "filesink location=" +
        outPath + " 2>&1";
    // Set by the peer thread and polled by the sending loop, hence atomic. The receiver result
    // needs no such care, being read after the join.
    std::atomic<bool> done{false};
    zor::test::ToolResult receiver;
    std::thread peer([&] {
        receiver = zor::test::RunTool(command, 20);
        done = true;
    });
    std::vector<Bytes> originals;
    // Ends when the pipeline has finished, or after 3000 packets, which take at least 15 seconds.
    // The number never wraps, so a packet's sequence number is also its index in originals.
    for (std::uint16_t seq = 0; !done && seq < 3000; ++seq) {
        originals.push_back(RtpPacket(seq, kGstSsrc, 160));
        Bytes buffer(originals.back());
        buffer.resize(buffer.size() + 32);
        ASSERT_EQ(Error::Success,
                  static_cast<IDataPin*>(tx.find_pin(IN_PIN_NAME))
                      ->OnData(buffer.data(), originals.back().size(), zor::net::ConnectionDesc{}));
        socket.SendTo(peerPort, sent.packets.back());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peer.join();
    ASSERT_EQ(0, receiver.status) << receiver.output;
    const std::string text = zor::test::ReadWholeFile(outPath);
    const Bytes written(text.begin(), text.end());
    // Each packet is 12 + 160 = 172 bytes, so 20 of them make 3440.
    ASSERT_EQ(static_cast<std::size_t>(kGstPackets) * 172u, written.size());
    // Bytes 2 and 3 hold the sequence number of the first packet srtpdec got, which tells how many
    // were sent too early.
    const std::uint16_t first = static_cast<std::uint16_t>((written[2] << 8) | written[3]);
    // Means first + 20 <= size, so that originals[first + 19] exists. With first = 7, at least 27
    // packets must have been sent.
    ASSERT_LT(first + kGstPackets, static_cast<int>(originals.size()) + 1);
    Bytes expected;
    for (int i = 0; i < kGstPackets; ++i) {
        expected.insert(expected.end(), originals[first + i].begin(), originals[first + i].end());
    }
    // Equality also shows that the 20 packets were consecutive and in order.
    EXPECT_EQ(expected, written);
}

INSTANTIATE_TEST_SUITE_P(Suites, SRTPGStreamerRealPeer,
                         testing::Values(GstCase{"AES_CM_128_HMAC_SHA1_80", "hmac-sha1-80"},
                                         GstCase{"AES_CM_128_HMAC_SHA1_32", "hmac-sha1-32"}));

}  // namespace
}  // namespace zor::medialib::test
