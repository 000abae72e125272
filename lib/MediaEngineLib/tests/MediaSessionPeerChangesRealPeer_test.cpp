// Session changes between two media_session_peer processes, read on the
// wire: dumpcap on lo and tshark (SRTP keeps the RTP header in the clear, so
// the RTP dissector reads SRTP too). The times the peers write into their
// status (CLOCK_REALTIME) are compared with the capture's time stamps.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopbackCapture.h"
#include "MediaSessionPeerFixture.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::MediaLines;
using zor::mediaengine::test::Number;
using zor::mediaengine::test::PeerCall;
using zor::mediaengine::test::PeerSide;
using zor::test::ReadWholeFile;
using StatusMap = std::map<std::string, std::string>;

constexpr long long kMs = 1000;

// One datagram of the capture.
struct Datagram {
    long long us = 0;
    std::uint16_t src = 0;
    std::uint16_t dst = 0;
    bool rtp = false;
    std::uint32_t ssrc = 0;
    int seq = 0;
    std::uint32_t timestamp = 0;
    // The numbers an RTCP generic NACK in it asks for again.
    std::vector<int> nacked;
};

// A side's RTP ports as its SDP announces them; RTCP one above (no rtcp-mux).
struct Ports {
    std::uint16_t audio = 0;
    std::uint16_t video = 0;
    std::vector<std::uint16_t> All() const {
        return {audio, static_cast<std::uint16_t>(audio + 1), video,
                static_cast<std::uint16_t>(video + 1)};
    }
    bool Has(std::uint16_t port) const {
        const auto all = All();
        return std::find(all.begin(), all.end(), port) != all.end();
    }
};

Ports PortsOf(const std::string& sdp) {
    Ports p;
    for (const auto& m : MediaLines(sdp)) {
        (m.kind == "audio" ? p.audio : p.video) = m.port;
    }
    return p;
}

// "1766228000.123456789" in microseconds.
long long EpochUs(const std::string& text) {
    const auto dot = text.find('.');
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    fraction.resize(6, '0');
    return std::stoll(text.substr(0, dot)) * 1000000 + std::stoll(fraction);
}

// Every UDP datagram of the capture; RTP on the given RTP ports, RTCP on
// the ports above them.
std::vector<Datagram> ReadCapture(const std::string& pcap,
                                  const std::vector<std::uint16_t>& rtpPorts) {
    std::string decodes;
    for (std::uint16_t port : rtpPorts) {
        decodes += " -d udp.port==" + std::to_string(port) +
                   ",rtp -d udp.port==" + std::to_string(port + 1) + ",rtcp";
    }
    const auto result = FilterGraphs::test::TsharkFields(
        pcap, decodes, "udp",
        {"frame.time_epoch", "udp.srcport", "udp.dstport", "rtp.ssrc", "rtp.seq", "rtp.timestamp",
         "rtcp.rtpfb.nack_pid", "rtcp.rtpfb.nack_blp"});
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<Datagram> datagrams;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) {
            f.push_back(field);
        }
        if (f.size() < 3 || f[0].empty()) {
            continue;
        }
        Datagram d;
        d.us = EpochUs(f[0]);
        d.src = static_cast<std::uint16_t>(std::stoi(f[1]));
        d.dst = static_cast<std::uint16_t>(std::stoi(f[2]));
        if (f.size() >= 6 && !f[3].empty() && !f[4].empty() && !f[5].empty()) {
            d.rtp = true;
            d.ssrc = static_cast<std::uint32_t>(std::stoul(f[3], nullptr, 0));
            d.seq = std::stoi(f[4]);
            d.timestamp = static_cast<std::uint32_t>(std::stoul(f[5]));
        }
        if (f.size() >= 8 && !f[6].empty()) {
            // Each FCI: a lost packet and a bitmask of the 16 after it.
            std::istringstream pids(f[6]);
            std::istringstream masks(f[7]);
            for (std::string pid, mask; std::getline(pids, pid, ',');) {
                const int first = std::stoi(pid, nullptr, 0);
                d.nacked.push_back(first);
                if (std::getline(masks, mask, ',')) {
                    const unsigned bits = static_cast<unsigned>(std::stoul(mask, nullptr, 0));
                    for (int k = 0; k < 16; ++k) {
                        if (bits & (1u << k)) {
                            d.nacked.push_back((first + k + 1) & 0xffff);
                        }
                    }
                }
            }
        }
        datagrams.push_back(d);
    }
    return datagrams;
}

// The RTP packets from one port to another, in capture order.
std::vector<Datagram> Stream(const std::vector<Datagram>& all, std::uint16_t src,
                             std::uint16_t dst) {
    std::vector<Datagram> s;
    for (const auto& d : all) {
        if (d.rtp && d.src == src && d.dst == dst) {
            s.push_back(d);
        }
    }
    return s;
}

// The RTP packets whose SSRC and sequence number the capture holds no
// earlier, in capture order. A re-send repeats a number: a NACK's repair of
// a lost packet, or the receiver's round-trip probe, which asks for the
// newest packet again.
std::vector<Datagram> FirstSends(const std::vector<Datagram>& all) {
    std::set<std::pair<std::uint32_t, int>> seen;
    std::vector<Datagram> firsts;
    for (const auto& d : all) {
        if (d.rtp && seen.emplace(d.ssrc, d.seq).second) {
            firsts.push_back(d);
        }
    }
    return firsts;
}

// How one stream ran: its SSRCs, sequence numbers that did not follow their
// predecessor, RTP time stamps that did not advance by the first step, and
// the longest pause between packets.
struct Continuity {
    std::size_t packets = 0;
    std::set<std::uint32_t> ssrcs;
    int seqBreaks = 0;
    int timestampBreaks = 0;
    long long maxGapUs = 0;
};

Continuity Examine(const std::vector<Datagram>& stream) {
    Continuity c;
    c.packets = stream.size();
    for (std::size_t i = 0; i < stream.size(); ++i) {
        c.ssrcs.insert(stream[i].ssrc);
        if (i > 0) {
            c.seqBreaks += stream[i].seq != ((stream[i - 1].seq + 1) & 0xffff);
            c.timestampBreaks += stream[i].timestamp - stream[i - 1].timestamp !=
                                 stream[1].timestamp - stream[0].timestamp;
            c.maxGapUs = std::max(c.maxGapUs, stream[i].us - stream[i - 1].us);
        }
    }
    return c;
}

// Each sequence break of `stream`: the numbers around it, its time after
// `originUs`, and where the capture holds the numbers missing from it (the
// same SSRC to another port, or nowhere: lost before lo).
std::string DescribeBreaks(const std::vector<Datagram>& stream, const std::vector<Datagram>& all,
                           long long originUs) {
    std::ostringstream out;
    for (std::size_t i = 1; i < stream.size(); ++i) {
        const int expected = (stream[i - 1].seq + 1) & 0xffff;
        if (stream[i].seq == expected) {
            continue;
        }
        out << "break after seq " << stream[i - 1].seq << " (" << stream[i - 1].us - originUs
            << " us) to " << stream[i].seq << " (" << stream[i].us - originUs << " us);";
        for (int seq = expected, n = 0; seq != stream[i].seq && n < 8;
             seq = (seq + 1) & 0xffff, ++n) {
            out << " seq " << seq << ":";
            bool found = false;
            for (const auto& d : all) {
                if (d.rtp && d.ssrc == stream[i].ssrc && d.seq == seq) {
                    out << " " << d.src << "->" << d.dst << " at " << d.us - originUs << " us";
                    found = true;
                }
            }
            if (!found) {
                out << " not captured";
            }
        }
        out << "\n";
    }
    // Each number at or below the highest before it: sent before, asked
    // for again by a NACK, or neither (a first send out of order).
    int highest = stream.empty() ? 0 : stream.front().seq;
    for (std::size_t i = 1; i < stream.size(); ++i) {
        const Datagram& late = stream[i];
        if (static_cast<std::int16_t>(late.seq - highest) > 0) {
            highest = late.seq;
            continue;
        }
        out << "seq " << late.seq << " at " << late.us - originUs << " us after " << highest << ":";
        bool known = false;
        for (const auto& d : all) {
            if (d.us >= late.us) {
                break;
            }
            if (d.rtp && d.ssrc == late.ssrc && d.seq == late.seq) {
                out << " sent before to " << d.dst << " at " << d.us - originUs << " us;";
                known = true;
            }
            if (std::find(d.nacked.begin(), d.nacked.end(), late.seq) != d.nacked.end()) {
                out << " NACK " << d.src << "->" << d.dst << " at " << d.us - originUs << " us;";
                known = true;
            }
        }
        out << (known ? "\n" : " a first send\n");
    }
    return out.str();
}

// The wall-clock key of a status, in microseconds (0 when absent).
long long Us(const StatusMap& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() || it->second.empty() ? 0 : std::stoll(it->second);
}

// The values of "<prefix>1_us", "<prefix>2_us", ... of a status.
std::vector<long long> Series(const StatusMap& s, const std::string& prefix) {
    std::vector<long long> v;
    for (int k = 1; s.count(prefix + std::to_string(k) + "_us"); ++k) {
        v.push_back(Us(s, prefix + std::to_string(k) + "_us"));
    }
    return v;
}

std::string Ms(long long us) {
    std::ostringstream out;
    out.precision(1);
    out << std::fixed << us / 1000.0 << " ms";
    return out.str();
}

// Interruptions longer than these are more than a loaded machine's
// scheduling (seen: 430 ms of audio with every core busy); 20 ms audio
// packets, 15 frames a second of video.
constexpr long long kAudioGap = 1000 * kMs;
constexpr long long kVideoGap = 2000 * kMs;

class MediaSessionPeerChangesRealPeer : public zor::mediaengine::test::MediaSessionPeerTest {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveProgram("dumpcap") || !zor::sip::test::HaveProgram("tshark")) {
            GTEST_SKIP() << "dumpcap or tshark missing";
        }
        MediaSessionPeerTest::SetUp();
    }

    // Opus and H.264 both ways, flowing, then a capture of both sides' media
    // ports. False (with the test skipped or failed) when that cannot be had.
    bool Call(bool srtp) {
        if (IsSkipped()) {
            return false;
        }
        Start({"opus", srtp, false, true});
        // Only the wire counts here, not the sound.
        if (!WaitActive(m_a, 1) || !WaitActive(m_b, 1)) {
            ADD_FAILURE() << "the call did not come up";
            return false;
        }
        EXPECT_TRUE(WaitPackets(m_a, 50));
        EXPECT_TRUE(WaitPackets(m_b, 50));
        for (PeerSide* side : {&m_a, &m_b}) {
            const auto now = Status(*side);
            const long rx = Number(now, "video_rx_packets");
            const long tx = Number(now, "video_tx_packets");
            EXPECT_TRUE(WaitStatus(*side, [&](const auto& s) {
                return Number(s, "video_rx_packets") >= rx + 20 &&
                       Number(s, "video_tx_packets") >= tx + 20;
            })) << side->name;
        }
        m_portsA = PortsOf(ReadWholeFile(m_dir.Path("1.alice.offer")));
        m_portsB = PortsOf(ReadWholeFile(m_dir.Path("1.bob.answer")));
        EXPECT_NE(m_portsA.audio, 0);
        EXPECT_NE(m_portsA.video, 0);
        EXPECT_NE(m_portsB.audio, 0);
        EXPECT_NE(m_portsB.video, 0);
        if (HasFailure()) {
            return false;
        }
        std::vector<std::uint16_t> ports = m_portsA.All();
        const auto b = m_portsB.All();
        ports.insert(ports.end(), b.begin(), b.end());
        m_capture = std::make_unique<FilterGraphs::test::LoopbackCapture>(m_dir, ports);
        if (!m_capture->Started()) {
            ADD_FAILURE() << "no capture on lo: " << ReadWholeFile(m_dir.Path("dumpcap.err"));
            return false;
        }
        // A second of media (and RTCP) on the wire before the change.
        EXPECT_TRUE(WaitPackets(m_a, 50));
        // The channel signals are counted.
        EXPECT_GE(Number(Status(m_a), "audio_tx_starts"), 1);
        EXPECT_GE(Number(Status(m_b), "video_rx_starts"), 1);
        return !HasFailure();
    }

    // The side's n-th session application has returned; its status then.
    StatusMap WaitApplied(const PeerSide& side, long n) {
        EXPECT_TRUE(WaitStatus(side,
                               [&](const auto& s) {
                                   return Number(s, "applied") >= n &&
                                          s.count("apply_" + std::to_string(n) + "_end_us");
                               }))
            << side.name << " application " << n;
        return Status(side);
    }

    // Stops the capture and reads it from when it missed nothing, with RTP
    // on the ports given besides those of the first exchange.
    std::vector<Datagram> Captured(const std::vector<std::uint16_t>& moreRtpPorts = {}) {
        std::vector<std::uint16_t> rtp = {m_portsA.audio, m_portsA.video, m_portsB.audio,
                                          m_portsB.video};
        rtp.insert(rtp.end(), moreRtpPorts.begin(), moreRtpPorts.end());
        const long long since = std::chrono::duration_cast<std::chrono::microseconds>(
                                    m_capture->CompleteSince().time_since_epoch())
                                    .count();
        std::vector<Datagram> all = ReadCapture(m_capture->Stop(), rtp);
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [since](const Datagram& d) { return d.us < since; }),
                  all.end());
        return all;
    }

    // The stream from `src` to `dst` went on untouched: one SSRC, every
    // sequence number following the last, for fixed-length audio packets
    // every time stamp too, and no interruption over `maxGapUs`.
    void ExpectUntouched(const std::vector<Datagram>& all, const std::string& what,
                         std::uint16_t src, std::uint16_t dst, long long maxGapUs,
                         bool steadyTimestamps) {
        SCOPED_TRACE(what);
        // Re-sends (NACK repairs, round-trip probes) leave the stream as it was.
        const auto stream = Stream(FirstSends(all), src, dst);
        const Continuity c = Examine(stream);
        EXPECT_GT(c.packets, 20u);
        EXPECT_EQ(c.ssrcs.size(), 1u);
        // A break the capture itself lost shows in dumpcap's drop count.
        EXPECT_EQ(c.seqBreaks, 0) << DescribeBreaks(stream, all,
                                                    stream.empty() ? 0 : stream.front().us)
                                  << ReadWholeFile(m_dir.Path("dumpcap.err"));
        if (steadyTimestamps) {
            EXPECT_EQ(c.timestampBreaks, 0);
        }
        EXPECT_LE(c.maxGapUs, maxGapUs);
        std::cerr << what << ": " << c.packets << " packets, longest pause " << Ms(c.maxGapUs)
                  << "\n";
    }

    // A side's channel start and stop counts of audio and video.
    static std::map<std::string, long> Restarts(const StatusMap& s) {
        std::map<std::string, long> counts;
        for (const char* key :
             {"audio_rx_starts", "audio_rx_stops", "audio_tx_starts", "audio_tx_stops",
              "video_rx_starts", "video_rx_stops", "video_tx_starts", "video_tx_stops"}) {
            counts[key] = std::max(0L, Number(s, key));
        }
        return counts;
    }

    // Alice holds, then resumes. Within 200 ms of her hold application's end
    // her last RTP and RTCP packet has left, and nothing follows until the
    // resume; then both sides send again. Over SDES-SRTP her resumed audio
    // waits for Bob's first SRTP packet or the gate's 0.8 s.
    void HoldAndResumeOnTheWire(bool srtp) {
        if (!Call(srtp)) {
            return;
        }
        Command(m_a, "hold");
        ASSERT_TRUE(WaitActive(m_a, 2));
        ASSERT_TRUE(WaitActive(m_b, 2));
        const StatusMap held = WaitApplied(m_a, 2);
        ASSERT_EQ(held.at("local_hold"), "1");
        // A second of hold to watch.
        std::this_thread::sleep_for(1s);
        Command(m_a, "resume");
        ASSERT_TRUE(WaitActive(m_a, 3));
        ASSERT_TRUE(WaitActive(m_b, 3));
        EXPECT_TRUE(WaitPackets(m_a, 50));
        EXPECT_TRUE(WaitPackets(m_b, 50));
        const StatusMap a = WaitApplied(m_a, 3);
        const StatusMap b = WaitApplied(m_b, 3);
        EXPECT_EQ(a.at("apply_failures"), "0");
        EXPECT_EQ(b.at("apply_failures"), "0");
        const auto all = Captured();

        const long long holdStart = Us(a, "apply_2_start_us");
        const long long holdEnd = Us(a, "apply_2_end_us");
        const long long resumeStart = Us(a, "apply_3_start_us");
        const long long resumeEnd = Us(a, "apply_3_end_us");
        ASSERT_GT(resumeStart, holdEnd + 900 * kMs);

        // The holder: last packet of each kind before the resume, first after.
        std::optional<long long> lastRtp, lastRtcp, firstAudio, firstVideo, firstRtcp;
        for (const auto& d : all) {
            if (!m_portsA.Has(d.src)) {
                continue;
            }
            const bool rtcp = !d.rtp;
            if (d.us < resumeStart) {
                (rtcp ? lastRtcp : lastRtp) = d.us;
            } else if (rtcp && !firstRtcp) {
                firstRtcp = d.us;
            } else if (d.rtp && d.src == m_portsA.audio && !firstAudio) {
                firstAudio = d.us;
            } else if (d.rtp && d.src == m_portsA.video && !firstVideo) {
                firstVideo = d.us;
            }
        }
        ASSERT_TRUE(lastRtp && lastRtcp) << "the capture holds the call before the hold";
        EXPECT_LE(*lastRtp, holdEnd + 200 * kMs);
        EXPECT_LE(*lastRtcp, holdEnd + 200 * kMs);
        std::cerr << "hold applied in " << Ms(holdEnd - holdStart) << "; alice's last RTP "
                  << Ms(*lastRtp - holdEnd) << " and last RTCP " << Ms(*lastRtcp - holdEnd)
                  << " after its end (" << Ms(*lastRtp - holdStart) << " and "
                  << Ms(*lastRtcp - holdStart) << " after its start)\n";
        ASSERT_TRUE(firstAudio && firstVideo && firstRtcp) << "alice sends again after resume";

        // The held side stops its RTP while held and sends again afterwards.
        const long long bHoldEnd = Us(b, "apply_2_end_us");
        const long long bResumeStart = Us(b, "apply_3_start_us");
        std::optional<long long> bobFirstAudio, bobFirstRtp;
        for (const auto& d : all) {
            if (!d.rtp || !m_portsB.Has(d.src)) {
                continue;
            }
            if (d.us > bHoldEnd + 200 * kMs && d.us < bResumeStart) {
                ADD_FAILURE() << "bob sends RTP while held, " << Ms(d.us - bHoldEnd)
                              << " after his hold application ended";
                break;
            }
            if (d.us >= bResumeStart && !bobFirstRtp) {
                bobFirstRtp = d.us;
            }
            if (d.src == m_portsB.audio && d.us >= bResumeStart && !bobFirstAudio) {
                bobFirstAudio = d.us;
            }
        }
        ASSERT_TRUE(bobFirstAudio) << "bob sends audio again after resume";
        const auto bobVideo = Stream(all, m_portsB.video, m_portsA.video);
        EXPECT_TRUE(!bobVideo.empty() && bobVideo.back().us > bResumeStart);
        std::cerr << "resume: alice applied in " << Ms(resumeEnd - resumeStart)
                  << "; her first audio " << Ms(*firstAudio - resumeStart) << ", video "
                  << Ms(*firstVideo - resumeStart) << ", RTCP " << Ms(*firstRtcp - resumeStart)
                  << " after her resume started; bob's first audio "
                  << Ms(*bobFirstAudio - resumeStart) << "\n";
        if (!srtp) {
            return;
        }

        // The wait rule: audio transmit released by the first SRTP packet
        // the holder decrypted, or by the delay timer 0.8 s after the start.
        // Only RTP is acknowledged, and Bob sent none while held, so that
        // packet is not before his first resumed RTP packet on the wire.
        std::optional<long long> bySrtp, byTimer;
        for (long long t : Series(a, "gate_srtp_")) {
            if (t >= resumeStart && !bySrtp) {
                bySrtp = t;
            }
        }
        for (long long t : Series(a, "gate_timer_")) {
            if (t >= resumeStart && !byTimer) {
                byTimer = t;
            }
        }
        ASSERT_TRUE(bySrtp || byTimer) << "alice's resumed audio did not wait in the gate";
        const bool srtpFirst = bySrtp && (!byTimer || *bySrtp < *byTimer);
        const long long release = srtpFirst ? *bySrtp : *byTimer;
        // Media never leaves before its release, nor before both events.
        EXPECT_GE(*firstAudio, release);
        EXPECT_TRUE(*firstAudio >= *bobFirstRtp || *firstAudio >= resumeStart + 800 * kMs)
            << "alice's audio at " << Ms(*firstAudio - resumeStart)
            << " went before bob's first SRTP packet (" << Ms(*bobFirstRtp - resumeStart)
            << ") and before the 0.8 s delay";
        if (srtpFirst) {
            // Decrypted after it arrived (the pcap stamps a datagram before
            // its receiver reads it).
            EXPECT_GE(*bySrtp, *bobFirstRtp);
            std::cerr << "gate released by bob's first SRTP packet, decrypted "
                      << Ms(*bySrtp - *bobFirstRtp) << " after his first resumed RTP on the"
                      << " wire, " << Ms(*bySrtp - resumeStart)
                      << " after alice's resume started; her first audio "
                      << Ms(*firstAudio - *bySrtp) << " after the release\n";
        } else {
            // The timer starts inside the application; loaded machines fire late.
            EXPECT_GE(*byTimer, resumeStart + 800 * kMs);
            EXPECT_LE(*byTimer, resumeEnd + 1500 * kMs);
            std::cerr << "gate released by its delay timer " << Ms(*byTimer - resumeStart)
                      << " after alice's resume started; bob's first audio was at "
                      << Ms(*bobFirstRtp - resumeStart) << "\n";
        }
    }

    // The negotiated session handed to the handler again, then offered again
    // unchanged: nothing is stopped or started, and all four streams keep
    // their SSRC and sequence on the wire.
    void SameSessionTwice(bool srtp) {
        if (!Call(srtp)) {
            return;
        }
        const auto before = std::pair{Restarts(Status(m_a)), Restarts(Status(m_b))};
        Command(m_a, "reapply");
        WaitApplied(m_a, 2);
        Command(m_b, "reapply");
        WaitApplied(m_b, 2);
        Command(m_a, "reoffer");
        ASSERT_TRUE(WaitActive(m_a, 2));
        ASSERT_TRUE(WaitActive(m_b, 2));
        const StatusMap a = WaitApplied(m_a, 3);
        const StatusMap b = WaitApplied(m_b, 3);
        EXPECT_TRUE(WaitPackets(m_a, 25));
        EXPECT_TRUE(WaitPackets(m_b, 25));
        EXPECT_EQ(Restarts(a), before.first);
        EXPECT_EQ(Restarts(b), before.second);
        EXPECT_EQ(a.at("apply_failures"), "0");
        EXPECT_EQ(b.at("apply_failures"), "0");

        const auto all = Captured();
        ExpectUntouched(all, "alice audio", m_portsA.audio, m_portsB.audio, kAudioGap, true);
        ExpectUntouched(all, "bob audio", m_portsB.audio, m_portsA.audio, kAudioGap, true);
        ExpectUntouched(all, "alice video", m_portsA.video, m_portsB.video, kVideoGap, false);
        ExpectUntouched(all, "bob video", m_portsB.video, m_portsA.video, kVideoGap, false);
        // The capture spans all three applications.
        const long long first = all.empty() ? 0 : all.front().us;
        const long long last = all.empty() ? 0 : all.back().us;
        for (const auto& [side, status] : {std::pair{"alice", &a}, std::pair{"bob", &b}}) {
            for (int n = 2; n <= 3; ++n) {
                SCOPED_TRACE(std::string(side) + " application " + std::to_string(n));
                EXPECT_LT(first, Us(*status, "apply_" + std::to_string(n) + "_start_us"));
                EXPECT_GT(last, Us(*status, "apply_" + std::to_string(n) + "_end_us"));
            }
        }
        if (srtp) {
            const auto keys =
                zor::mediaengine::test::InlineKeys(ReadWholeFile(m_dir.Path("1.alice.offer")));
            std::cerr << "the second offer "
                      << (keys == zor::mediaengine::test::InlineKeys(
                                      ReadWholeFile(m_dir.Path("2.alice.offer")))
                              ? "kept"
                              : "changed")
                      << " alice's key\n";
        }
    }

    Ports m_portsA;
    Ports m_portsB;
    std::unique_ptr<FilterGraphs::test::LoopbackCapture> m_capture;
};

TEST_F(MediaSessionPeerChangesRealPeer, TheSameSessionAppliedAgainLeavesRtpUntouched) {
    SameSessionTwice(false);
}

TEST_F(MediaSessionPeerChangesRealPeer, TheSameSdesSessionAppliedAgainLeavesSrtpUntouched) {
    SameSessionTwice(true);
}

// Alice moves main video to a new local port and offers it: Bob restarts his
// video transmit towards the new port, Alice's video leaves from it, and
// audio goes on untouched both ways.
TEST_F(MediaSessionPeerChangesRealPeer, ANewVideoPortRestartsVideoOnly) {
    if (!Call(false)) {
        return;
    }
    const auto before = std::pair{Restarts(Status(m_a)), Restarts(Status(m_b))};
    const long videoRx = Number(Status(m_a), "video_rx_packets");
    Command(m_a, "video-port");
    ASSERT_TRUE(WaitActive(m_a, 2));
    ASSERT_TRUE(WaitActive(m_b, 2));
    const Ports moved = PortsOf(ReadWholeFile(m_dir.Path("2.alice.offer")));
    ASSERT_EQ(moved.audio, m_portsA.audio);
    ASSERT_NE(moved.video, m_portsA.video);
    ASSERT_NE(moved.video, 0);
    // Alice receives video on the new port.
    EXPECT_TRUE(WaitStatus(
        m_a, [&](const auto& s) { return Number(s, "video_rx_packets") >= videoRx + 40; }));
    EXPECT_TRUE(WaitPackets(m_a, 25));
    const StatusMap a = WaitApplied(m_a, 2);
    const StatusMap b = WaitApplied(m_b, 2);
    // Two seconds after the move on the wire: RTCP goes about every half
    // second.
    std::this_thread::sleep_for(2s);

    // Only Bob's video transmit was stopped and started again.
    auto expectedB = before.second;
    ++expectedB["video_tx_starts"];
    ++expectedB["video_tx_stops"];
    EXPECT_EQ(Restarts(b), expectedB);
    EXPECT_EQ(Restarts(a), before.first);

    const auto all = Captured({moved.video});
    ExpectUntouched(all, "alice audio", m_portsA.audio, m_portsB.audio, kAudioGap, true);
    ExpectUntouched(all, "bob audio", m_portsB.audio, m_portsA.audio, kAudioGap, true);

    // Bob's video: to the old port until his application, to the new one
    // after it, and nothing to the old one afterwards.
    const long long bStart = Us(b, "apply_2_start_us");
    const long long bEnd = Us(b, "apply_2_end_us");
    const auto toOld = Stream(all, m_portsB.video, m_portsA.video);
    const auto toNew = Stream(all, m_portsB.video, moved.video);
    ASSERT_FALSE(toOld.empty());
    ASSERT_GT(toNew.size(), 20u);
    EXPECT_LE(toOld.back().us, bEnd);
    EXPECT_GE(toNew.front().us, bStart);
    // Bob's first sends to the new port follow his last one to the old
    // port with no gap and in order; re-sends of earlier numbers (repairs of
    // what the old port lost, round-trip probes) are left out.
    const auto firsts = FirstSends(all);
    const auto sentOld = Stream(firsts, m_portsB.video, m_portsA.video);
    const auto sentNew = Stream(firsts, m_portsB.video, moved.video);
    std::vector<Datagram> sent(sentNew);
    if (!sentOld.empty()) {
        sent.insert(sent.begin(), sentOld.back());
    }
    EXPECT_EQ(Examine(sent).seqBreaks, 0)
        << DescribeBreaks(sent, all, bEnd) << ReadWholeFile(m_dir.Path("dumpcap.err"));
    std::cerr << "bob video: last to the old port " << Ms(toOld.back().us - bStart)
              << " after his application started, first to the new port "
              << Ms(toNew.front().us - bEnd) << " after it ended (took " << Ms(bEnd - bStart)
              << "), SSRC " << (Examine(toOld).ssrcs == Examine(toNew).ssrcs ? "kept" : "new")
              << ", " << toNew.size() - sentNew.size() << " re-sends to the new port\n";

    // Alice's video and its RTCP leave from the new pair once she applied.
    const long long aEnd = Us(a, "apply_2_end_us");
    const auto fromNew = Stream(all, moved.video, m_portsB.video);
    ASSERT_GT(fromNew.size(), 20u);
    EXPECT_GE(fromNew.front().us, Us(a, "apply_2_start_us"));
    const auto fromOld = Stream(all, m_portsA.video, m_portsB.video);
    ASSERT_FALSE(fromOld.empty());
    EXPECT_LE(fromOld.back().us, aEnd);
    long rtcpFromNew = 0;
    for (const auto& d : all) {
        rtcpFromNew += d.src == moved.video + 1 && d.dst == m_portsB.video + 1;
    }
    EXPECT_GT(rtcpFromNew, 0) << "no video RTCP from the new port";
    std::cerr << "alice video from the new port: first " << Ms(fromNew.front().us - aEnd)
              << " after her application ended; " << rtcpFromNew << " RTCP packets\n";
}

TEST_F(MediaSessionPeerChangesRealPeer, HoldSilencesTheHolderWithin200msAndResumeRestartsBoth) {
    HoldAndResumeOnTheWire(false);
}

TEST_F(MediaSessionPeerChangesRealPeer,
       OverSdesTheResumedAudioWaitsForTheFirstSrtpPacketOrTheDelay) {
    HoldAndResumeOnTheWire(true);
}

}  // namespace
