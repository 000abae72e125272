// The statistics collection of two engine instances (media_session_peer,
// Opus and H.264): a line every 5 s with rising packet counts, no loss, a
// round-trip time and the far side's sender reports; on a plain call the
// sender's counts against tshark's RTP streams of a capture on lo.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LoopbackCapture.h"
#include "MediaSessionPeerFixture.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::MediaLines;
using zor::mediaengine::test::PeerCall;
using zor::mediaengine::test::PeerSide;
using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::ShellQuote;

using Line = std::map<std::string, std::string>;

// A value of a statistics line; -1 when the key is missing.
long long Value(const Line& line, const std::string& key) {
    const auto it = line.find(key);
    return it == line.end() || it->second.empty() ? -1 : std::stoll(it->second);
}

// The collection period and how late a collection may come on a loaded
// machine (the timer restarts after each collection, which reads every
// channel on its network thread).
constexpr long long kPeriodMs = 5000;
constexpr long long kLateMs = 1500;
// Collections to look at: enough for the audio RTCP (5 s minimum interval
// at Opus rates, plus up to 4.5 s at random, each way) to give a round trip.
constexpr std::size_t kLines = 6;

// One row of tshark's "-z rtp,streams".
struct RtpStream {
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::uint32_t ssrc = 0;
    long packets = 0;
    long lost = 0;
};

class MediaSessionPeerStatisticsRealPeer : public zor::mediaengine::test::MediaSessionPeerTest {
protected:
    // The side's statistics lines so far; a line without its end is left
    // for later.
    std::vector<Line> Lines(const PeerSide& side) const {
        const std::string text = ReadWholeFile(m_dir.Path(side.name + ".stats"));
        std::vector<Line> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::istringstream in(text.substr(start, end - start));
            Line line;
            for (std::string field; in >> field;) {
                const auto eq = field.find('=');
                if (eq != std::string::npos) {
                    line[field.substr(0, eq)] = field.substr(eq + 1);
                }
            }
            lines.push_back(std::move(line));
        }
        return lines;
    }

    // The side's first `n` lines once it wrote them (real time, bounded).
    std::vector<Line> WaitLines(const PeerSide& side, std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds((kPeriodMs + kLateMs) * (n + 2));
        std::vector<Line> lines;
        while ((lines = Lines(side)).size() < n && std::chrono::steady_clock::now() < deadline &&
               side.process && side.process->Running()) {
            std::this_thread::sleep_for(100ms);
        }
        lines = Lines(side);
        if (lines.size() > n) {
            lines.resize(n);
        }
        return lines;
    }

    // Every 5 s (but after a collection brought forward by a new received
    // video format), packets rising both ways on both streams, no loss,
    // the far side's SSRCs and sender reports, and a round trip once the
    // audio and video RTCP went both ways. Returns the side's lines.
    std::vector<Line> ExpectCollections(const PeerSide& side) {
        SCOPED_TRACE(side.name + " statistics");
        const auto lines = WaitLines(side, kLines);
        EXPECT_EQ(lines.size(), kLines) << ReadWholeFile(m_dir.Path(side.name + ".stats"));
        long long longest = 0;
        long long shortest = 1'000'000;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            SCOPED_TRACE("line " + std::to_string(i + 1));
            EXPECT_EQ(Value(line, "n"), static_cast<long long>(i + 1));
            if (i > 0 && Value(line, "media_change") == 0) {
                const long long spacing = Value(line, "t_ms") - Value(lines[i - 1], "t_ms");
                // t_ms is cut to whole milliseconds.
                EXPECT_GE(spacing, kPeriodMs - 1);
                EXPECT_LE(spacing, kPeriodMs + kLateMs);
                longest = std::max(longest, spacing);
                shortest = std::min(shortest, spacing);
            }
            // A collection brought forward may come before the media flow.
            const bool regular = Value(line, "media_change") == 0;
            for (const std::string s : {"audio", "video"}) {
                for (const std::string d : {"_rx", "_tx"}) {
                    EXPECT_EQ(Value(line, s + d + "_lost"), 0) << s + d;
                    if (!regular) {
                        continue;
                    }
                    EXPECT_GT(Value(line, s + d + "_packets"), 0) << s + d;
                    EXPECT_GT(Value(line, s + d + "_ssrc"), 0) << s + d;
                    if (i > 0) {
                        EXPECT_GT(Value(line, s + d + "_packets"),
                                  Value(lines[i - 1], s + d + "_packets"))
                            << s + d;
                        EXPECT_GT(Value(line, s + d + "_bytes"),
                                  Value(lines[i - 1], s + d + "_bytes"))
                            << s + d;
                    }
                }
            }
        }
        std::cerr << side.name << ": collections " << shortest << " to " << longest
                  << " ms apart\n";
        if (lines.empty()) {
            return lines;
        }
        // The round trip stays once measured; by the last line RTCP went
        // both ways on both streams.
        for (const std::string s : {"audio", "video"}) {
            bool measured = false;
            for (const Line& line : lines) {
                const long long rtt = Value(line, s + "_rtt_ms");
                EXPECT_TRUE(!measured || rtt > 0) << s;
                measured = measured || rtt > 0;
            }
            const Line& last = lines.back();
            EXPECT_GT(Value(last, s + "_rtt_ms"), 0) << s;
            // Loopback: far below a second even on a loaded machine.
            EXPECT_LT(Value(last, s + "_rtt_ms"), 1000) << s;
            EXPECT_GT(Value(last, s + "_tx_rr"), 0) << s;
            EXPECT_GT(Value(last, s + "_rx_sr"), 0) << s;
            // The sender reports come from the stream we receive.
            EXPECT_EQ(Value(last, s + "_rx_sr_ssrc"), Value(last, s + "_rx_ssrc")) << s;
            std::cerr << side.name << " " << s << ": rtt " << Value(last, s + "_rtt_ms") << " ms, "
                      << Value(last, s + "_rx_sr") << " sender reports received\n";
        }
        return lines;
    }

    // What one side receives is what the other sends, SSRC for SSRC.
    static void ExpectSameStreams(const std::vector<Line>& a, const std::vector<Line>& b) {
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        for (const std::string s : {"audio", "video"}) {
            EXPECT_EQ(Value(a.back(), s + "_tx_ssrc"), Value(b.back(), s + "_rx_ssrc")) << s;
            EXPECT_EQ(Value(b.back(), s + "_tx_ssrc"), Value(a.back(), s + "_rx_ssrc")) << s;
        }
    }

    // tshark's RTP streams among the capture's packets up to `epochUs`
    // (wall clock, microseconds), the RTP ports decoded as RTP.
    std::vector<RtpStream> StreamsUpTo(const std::string& pcap, long long epochUs,
                                       const std::vector<std::uint16_t>& rtpPorts) {
        const std::string cut = m_dir.Path("cut." + std::to_string(epochUs) + ".pcap");
        char bound[64];
        std::snprintf(bound, sizeof bound, "frame.time_epoch <= %lld.%06lld", epochUs / 1000000,
                      epochUs % 1000000);
        const auto written = RunTool("tshark -n -r " + ShellQuote(pcap) + " -Y " +
                                         ShellQuote(bound) + " -w " + ShellQuote(cut) + " 2>&1",
                                     FilterGraphs::test::kTsharkSeconds);
        EXPECT_EQ(written.status, 0) << written.output;
        std::string decodes;
        for (std::uint16_t port : rtpPorts) {
            decodes += " -d udp.port==" + std::to_string(port) + ",rtp";
        }
        const auto table =
            RunTool("tshark -n -r " + ShellQuote(cut) + decodes + " -q -z rtp,streams 2>/dev/null",
                    FilterGraphs::test::kTsharkSeconds);
        EXPECT_EQ(table.status, 0) << table.output;
        // start end source port destination port SSRC payload(s) packets lost (...)
        const std::regex row(
            R"(^\s*[0-9.]+\s+[0-9.]+\s+\S+\s+([0-9]+)\s+\S+\s+([0-9]+)\s+0x([0-9A-Fa-f]+)\s+.*?\s([0-9]+)\s+(-?[0-9]+) \()");
        std::vector<RtpStream> streams;
        std::istringstream in(table.output);
        for (std::string text; std::getline(in, text);) {
            std::smatch m;
            if (std::regex_search(text, m, row)) {
                RtpStream s;
                s.sourcePort = static_cast<std::uint16_t>(std::stoul(m[1]));
                s.destinationPort = static_cast<std::uint16_t>(std::stoul(m[2]));
                s.ssrc = static_cast<std::uint32_t>(std::stoul(m[3], nullptr, 16));
                s.packets = std::stol(m[4]);
                s.lost = std::stol(m[5]);
                streams.push_back(s);
            }
        }
        return streams;
    }

    // The wire times (µs since the epoch) of each SSRC's RTP packets, in
    // capture order.
    static std::map<std::uint32_t, std::vector<long long>> PacketTimes(
        const std::string& pcap, const std::vector<std::uint16_t>& rtpPorts) {
        std::string decodes;
        for (std::uint16_t port : rtpPorts) {
            decodes += " -d udp.port==" + std::to_string(port) + ",rtp";
        }
        const auto listing = FilterGraphs::test::TsharkFields(pcap, decodes, "rtp",
                                                              {"frame.time_epoch", "rtp.ssrc"});
        EXPECT_EQ(listing.status, 0) << listing.output;
        std::map<std::uint32_t, std::vector<long long>> times;
        const std::regex row(R"(^([0-9]+)\.([0-9]{6})[0-9]*\t0x([0-9A-Fa-f]+)$)");
        std::istringstream in(listing.output);
        for (std::string text; std::getline(in, text);) {
            std::smatch m;
            if (std::regex_match(text, m, row)) {
                times[static_cast<std::uint32_t>(std::stoul(m[3], nullptr, 16))].push_back(
                    std::stoll(m[1]) * 1000000 + std::stoll(m[2]));
            }
        }
        return times;
    }

    static const RtpStream* Find(const std::vector<RtpStream>& streams, std::uint32_t ssrc) {
        for (const RtpStream& s : streams) {
            if (s.ssrc == ssrc) {
                return &s;
            }
        }
        return nullptr;
    }
};

TEST_F(MediaSessionPeerStatisticsRealPeer, OverSdesSrtpWithRtcpMuxEveryFiveSeconds) {
    Start({"opus", true, true, true});
    ASSERT_TRUE(WaitActive(m_a, 1));
    ASSERT_TRUE(WaitActive(m_b, 1));
    EXPECT_EQ(Status(m_a)["srtp"], "1");
    EXPECT_EQ(Status(m_a)["rtcp_mux"], "1");
    const auto a = ExpectCollections(m_a);
    const auto b = ExpectCollections(m_b);
    ExpectSameStreams(a, b);
}

// Plain RTP with RTCP on the next ports. The capture filters on alice's
// ports, which every packet of the call has at one end; it starts before
// bob exists, so it holds the call's first packet. A sender's count is read
// inside [from, to] of its line: it counts a packet just after handing it
// on, so every packet on the wire by `from` is counted (but at most one a
// stream, between its send and its count), and every counted one is on the
// wire soon after `to` (within kInFlight, a bound for a starved network
// thread).
TEST_F(MediaSessionPeerStatisticsRealPeer, PlainCountsAgreeWithTsharksRtpStreams) {
    const PeerCall call{"opus", false, false, true};
    Launch(m_a, m_b.name, true, call);
    const std::string offer = WaitFile(m_dir.Path("1.alice.offer"));
    const auto media = MediaLines(offer);
    ASSERT_EQ(media.size(), 2u) << offer;
    ASSERT_EQ(media[0].kind, "audio");
    ASSERT_EQ(media[1].kind, "video");
    const std::vector<std::uint16_t> alicePorts = {media[0].port, media[1].port};
    FilterGraphs::test::LoopbackCapture capture(
        m_dir, {media[0].port, static_cast<std::uint16_t>(media[0].port + 1), media[1].port,
                static_cast<std::uint16_t>(media[1].port + 1)});
    if (!capture.Started()) {
        GTEST_SKIP() << "no capture on lo: " << ReadWholeFile(m_dir.Path("dumpcap.err"));
    }
    Launch(m_b, m_a.name, false, call);
    ASSERT_TRUE(WaitActive(m_a, 1));
    ASSERT_TRUE(WaitActive(m_b, 1));
    EXPECT_EQ(Status(m_a)["srtp"], "0");
    EXPECT_EQ(Status(m_a)["rtcp_mux"], "0");
    const auto answer = MediaLines(ReadWholeFile(m_dir.Path("1.bob.answer")));
    ASSERT_EQ(answer.size(), 2u);
    const std::map<std::string, std::uint16_t> senderPort[2] = {
        {{"audio", media[0].port}, {"video", media[1].port}},
        {{"audio", answer[0].port}, {"video", answer[1].port}}};

    const auto a = ExpectCollections(m_a);
    const auto b = ExpectCollections(m_b);
    ExpectSameStreams(a, b);
    ASSERT_EQ(a.size(), kLines);
    ASSERT_EQ(b.size(), kLines);
    // The capture runs past the last line by the in-flight bound.
    constexpr long long kInFlightUs = 1'000'000;
    const long long lastUs =
        std::max(Value(a.back(), "video_to_us"), Value(b.back(), "video_to_us"));
    while (std::chrono::system_clock::now().time_since_epoch() <
           std::chrono::microseconds(lastUs + kInFlightUs)) {
        std::this_thread::sleep_for(100ms);
    }
    const std::string pcap = capture.Stop();

    const auto times = PacketTimes(pcap, alicePorts);
    int side = 0;
    for (const auto* lines : {&a, &b}) {
        const std::string name = side == 0 ? "alice" : "bob";
        const Line& line = lines->back();
        for (const std::string s : {"audio", "video"}) {
            SCOPED_TRACE(name + " sends " + s);
            const auto sent = static_cast<long>(Value(line, s + "_tx_packets"));
            const auto ssrc = static_cast<std::uint32_t>(Value(line, s + "_tx_ssrc"));
            const long long from = Value(line, s + "_from_us");
            const long long to = Value(line, s + "_to_us");
            // tshark's count of the stream by the reading.
            const auto streams = StreamsUpTo(pcap, from, alicePorts);
            const RtpStream* stream = Find(streams, ssrc);
            ASSERT_NE(stream, nullptr) << "no RTP stream of SSRC " << ssrc;
            EXPECT_EQ(stream->sourcePort, senderPort[side].at(s));
            // Nothing lost; a retransmission (a NACK after a packet that loopback
            // reordered under load) is a duplicate tshark counts as -1.
            EXPECT_LE(stream->lost, 0);
            EXPECT_GE(sent, stream->packets - 1);
            // The last counted packet on the wire: when.
            ASSERT_TRUE(times.count(ssrc));
            const auto& wire = times.at(ssrc);
            ASSERT_GE(static_cast<long>(wire.size()), sent);
            ASSERT_GT(sent, 0);
            const long long lastCounted = wire[static_cast<std::size_t>(sent - 1)];
            EXPECT_LE(lastCounted, to + kInFlightUs);
            std::cerr << name << " " << s << ": statistics " << sent << " packets, tshark "
                      << stream->packets << " by their reading (read in " << (to - from)
                      << " us); the last counted on the wire " << (lastCounted - to)
                      << " us after it\n";
        }
        ++side;
    }
}

}  // namespace
