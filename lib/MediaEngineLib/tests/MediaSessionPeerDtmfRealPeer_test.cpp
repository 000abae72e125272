// DTMF between two instances of the engine (media_session_peer) over plain
// Opus with telephone-event negotiated: in automatic mode alice's digits go
// as RFC 4733 events, which tshark reads off lo; in in-band mode no event
// packet leaves and multimon-ng finds the digits in bob's speaker.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LoopbackCapture.h"
#include "MediaSessionPeerFixture.h"
#include "PeerProcess.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::kRate;
using zor::mediaengine::test::MediaLines;
using zor::mediaengine::test::Number;
using zor::mediaengine::test::PeerCall;
using zor::mediaengine::test::PeerSide;
using zor::sip::test::PeerProcess;
using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::ShellQuote;

// Several rows and columns of the keypad; no digit twice in a row.
const std::string kDigits = "1590#*";
// Their RFC 4733 event codes.
const std::vector<int> kEventCodes = {1, 5, 9, 0, 11, 10};

// One telephone-event packet as tshark decodes it.
struct EventPacket {
    std::string ssrc;
    unsigned seq = 0;
    unsigned timestamp = 0;
    bool marker = false;
    int code = -1;
    bool end = false;
    unsigned duration = 0;
};

// The packets of one event: those sharing its RTP time stamp.
struct Event {
    unsigned timestamp = 0;
    std::vector<EventPacket> packets;
};

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) {
        fields.push_back(f);
    }
    return fields;
}

// tshark prints flags as "1"/"0" or "True"/"False", by version.
bool Flag(const std::string& text) {
    return text == "1" || text == "True" || text == "true";
}

class MediaSessionPeerDtmfRealPeer : public zor::mediaengine::test::MediaSessionPeerTest {
protected:
    // The call up with its audio ports and the telephone-event payload type
    // both sides agreed on.
    void StartCall() {
        if (!zor::sip::test::HaveProgram("tshark") || !zor::sip::test::HaveProgram("dumpcap")) {
            GTEST_SKIP() << "tshark or dumpcap missing";
        }
        Start(PeerCall{"opus"});
        ASSERT_TRUE(WaitActive(m_a, 1));
        ASSERT_TRUE(WaitActive(m_b, 1));
        ASSERT_TRUE(WaitPackets(m_a, 50));
        ASSERT_TRUE(WaitPackets(m_b, 50));
        const std::string offer = ReadWholeFile(m_dir.Path("1.alice.offer"));
        const std::string answer = ReadWholeFile(m_dir.Path("1.bob.answer"));
        m_alicePort = AudioPort(offer);
        m_bobPort = AudioPort(answer);
        ASSERT_NE(m_alicePort, 0) << offer;
        ASSERT_NE(m_bobPort, 0) << answer;
        m_eventPt = TelephoneEventPt(answer);
        ASSERT_GE(m_eventPt, 96) << answer;
        ASSERT_EQ(TelephoneEventPt(offer), m_eventPt) << offer;
    }

    static std::uint16_t AudioPort(const std::string& sdp) {
        for (const auto& m : MediaLines(sdp)) {
            if (m.kind == "audio") {
                return m.port;
            }
        }
        return 0;
    }

    static int TelephoneEventPt(const std::string& sdp) {
        std::smatch m;
        if (!std::regex_search(sdp, m, std::regex("a=rtpmap:([0-9]+) telephone-event/"))) {
            return -1;
        }
        return std::stoi(m[1]);
    }

    // RTP and RTCP of both sides.
    std::vector<std::uint16_t> Ports() const {
        return {m_alicePort, static_cast<std::uint16_t>(m_alicePort + 1), m_bobPort,
                static_cast<std::uint16_t>(m_bobPort + 1)};
    }

    std::string Decodes() const {
        return "-d udp.port==" + std::to_string(m_bobPort) +
               ",rtp -d udp.port==" + std::to_string(m_alicePort) +
               ",rtp -d rtp.pt==" + std::to_string(m_eventPt) + ",rtpevent";
    }

    // Alice switches her DTMF mode: the handler restarts her audio
    // transmission, which reaches bob again (half a second of it) before
    // any digit is sent. (Alice's own transmit count starts anew.)
    void SetAliceMode(const std::string& mode, const std::string& type) {
        const long done = Number(Status(m_a), "controls_done");
        Command(m_a, "dtmf-mode " + mode);
        ASSERT_TRUE(WaitStatus(m_a, [&](const auto& s) {
            return Number(s, "controls_done") > done && s.count("dtmf_type") &&
                   s.at("dtmf_type") == type && s.at("dtmf_mode") == mode;
        })) << mode;
        ASSERT_TRUE(WaitPackets(m_b, 25));
    }

    // Alice sends the digits; all are handed to the engine and their last
    // packets (or tone) have left.
    void AliceSendsDigits() {
        const long sent = Number(Status(m_a), "dtmf_sent");
        Command(m_a, "dtmf " + kDigits);
        ASSERT_TRUE(WaitStatus(m_a, [&](const auto& s) {
            return Number(s, "dtmf_sent") == sent + static_cast<long>(kDigits.size()) &&
                   Number(s, "dtmf_waiting") == 0;
        }));
        ASSERT_TRUE(WaitPackets(m_b, 25));
        EXPECT_EQ(Status(m_a)["error"], "");
    }

    // parec of the side's speaker into `path` for `seconds`, running once
    // the first 100 ms have arrived.
    std::unique_ptr<PeerProcess> StartRecording(const PeerSide& side, const std::string& path,
                                                double seconds) {
        const auto bytes = static_cast<long>(seconds * kRate) * 2;
        auto recording = std::make_unique<PeerProcess>(
            std::vector<std::string>{
                "sh", "-c",
                "parec -s " + ShellQuote(side.pulse->Server()) +
                    " --device=" + zor::platform::test::PulseAudioServer::kSinkMonitor +
                    " --latency-msec=20 --format=s16le --rate=48000 --channels=1 --raw | head -c " +
                    std::to_string(bytes) + " > " + ShellQuote(path)},
            static_cast<int>(seconds) + 30, "", path + ".err");
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (ReadWholeFile(path).size() < kRate / 10 * 2 &&
               std::chrono::steady_clock::now() < deadline && recording->Running()) {
            std::this_thread::sleep_for(20ms);
        }
        return recording;
    }

    // The digits multimon-ng finds in a 48 kHz recording, resampled to the
    // 22050 Hz it decodes. A tone cut by a gap in playout (a loaded machine)
    // is found twice in a row: such repeats count once, which is sound for
    // digit strings without a digit twice in a row.
    std::string MultimonDigits(const std::string& raw) {
        const std::string resampled = raw + ".22050";
        const auto sox =
            RunTool("sox -t raw -r 48000 -e signed -b 16 -c 1 " + ShellQuote(raw) +
                    " -t raw -r 22050 -e signed -b 16 -c 1 " + ShellQuote(resampled) + " 2>&1");
        EXPECT_EQ(sox.status, 0) << sox.output;
        const auto multimon =
            RunTool("multimon-ng -q -c -a DTMF -t raw " + ShellQuote(resampled) + " 2>&1", 60);
        EXPECT_EQ(multimon.status, 0) << multimon.output;
        std::string digits;
        const std::regex line("DTMF: ([0-9A-D*#])");
        for (auto it = std::sregex_iterator(multimon.output.begin(), multimon.output.end(), line);
             it != std::sregex_iterator(); ++it) {
            const char digit = (*it)[1].str()[0];
            if (digits.empty() || digits.back() != digit) {
                digits += digit;
            }
        }
        return digits;
    }

    // Alice's telephone-event packets towards bob, in order of arrival.
    std::vector<EventPacket> EventPackets(const std::string& pcap) {
        const auto r = FilterGraphs::test::TsharkFields(
            pcap, Decodes(), "rtpevent && udp.dstport==" + std::to_string(m_bobPort),
            {"rtp.ssrc", "rtp.seq", "rtp.timestamp", "rtp.marker", "rtpevent.event_id",
             "rtpevent.end_of_event", "rtpevent.duration"});
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<EventPacket> packets;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);) {
            const auto f = SplitTabs(line);
            if (f.size() < 7) {
                ADD_FAILURE() << "tshark: " << line;
                continue;
            }
            packets.push_back({f[0], static_cast<unsigned>(std::stoul(f[1])),
                               static_cast<unsigned>(std::stoul(f[2])), Flag(f[3]), std::stoi(f[4]),
                               Flag(f[5]), static_cast<unsigned>(std::stoul(f[6]))});
        }
        return packets;
    }

    // How many of alice's RTP packets towards bob pass `filter`.
    long CountRtp(const std::string& pcap, const std::string& filter) {
        const auto r = FilterGraphs::test::TsharkFields(
            pcap, Decodes(), "rtp && udp.dstport==" + std::to_string(m_bobPort) + " && " + filter,
            {"rtp.seq"});
        EXPECT_EQ(r.status, 0) << r.output;
        long n = 0;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);) {
            n += line.empty() ? 0 : 1;
        }
        return n;
    }

    struct Numbering {
        long audio = 0;  // audio packets of the stream
        long gaps = 0;   // breaks in numbering between its first and last event
    };
    // Alice's RTP stream `ssrc` towards bob: its audio packets, and whether
    // its numbers run on through the events.
    Numbering SequenceNumbers(const std::string& pcap, const std::string& ssrc) {
        const auto r = FilterGraphs::test::TsharkFields(
            pcap, Decodes(),
            "rtp && udp.dstport==" + std::to_string(m_bobPort) + " && rtp.ssrc==" + ssrc,
            {"rtp.seq", "rtp.p_type"});
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<std::pair<unsigned, bool>> packets;  // number, event
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);) {
            const auto f = SplitTabs(line);
            if (f.size() >= 2) {
                packets.push_back(
                    {static_cast<unsigned>(std::stoul(f[0])), std::stoi(f[1]) == m_eventPt});
            }
        }
        Numbering n;
        std::size_t first = packets.size();
        std::size_t last = 0;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            n.audio += packets[i].second ? 0 : 1;
            if (packets[i].second) {
                first = std::min(first, i);
                last = i;
            }
        }
        for (std::size_t i = first + 1; i <= last && i < packets.size(); ++i) {
            n.gaps += packets[i].first == (packets[i - 1].first + 1) % 65536 ? 0 : 1;
        }
        return n;
    }

    std::uint16_t m_alicePort = 0;
    std::uint16_t m_bobPort = 0;
    int m_eventPt = -1;
};

TEST_F(MediaSessionPeerDtmfRealPeer, AutomaticModeSendsEachDigitAsTelephoneEvents) {
    StartCall();
    FilterGraphs::test::LoopbackCapture capture(m_dir, Ports());
    ASSERT_TRUE(capture.Started()) << ReadWholeFile(m_dir.Path("dumpcap.err"));
    SetAliceMode("automatic", "rfc2833");
    AliceSendsDigits();
    const std::string pcap = capture.Stop();

    const auto packets = EventPackets(pcap);
    std::vector<Event> events;
    for (const auto& p : packets) {
        if (events.empty() || events.back().timestamp != p.timestamp) {
            events.push_back({p.timestamp, {}});
        }
        events.back().packets.push_back(p);
    }
    std::vector<int> codes;
    for (const auto& e : events) {
        codes.push_back(e.packets.front().code);
    }
    ASSERT_EQ(codes, kEventCodes) << packets.size() << " event packets";

    // 20 ms frames of 48 kHz audio: a 70 ms digit is three frames, sent as
    // durations of one, two and three frames, then three end packets. The
    // durations count ticks of the negotiated telephone-event/8000 clock
    // (RFC 4733 section 2.3).
    const std::vector<unsigned> durations = {160, 320, 480, 480, 480, 480};
    const std::vector<bool> ends = {false, false, false, true, true, true};
    const std::string ssrc = packets.front().ssrc;
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE("digit " + kDigits.substr(i, 1));
        const auto& e = events[i].packets;
        std::vector<unsigned> d;
        std::vector<bool> end;
        for (std::size_t k = 0; k < e.size(); ++k) {
            d.push_back(e[k].duration);
            end.push_back(e[k].end);
            EXPECT_EQ(e[k].code, kEventCodes[i]);
            EXPECT_EQ(e[k].marker, k == 0);
            EXPECT_EQ(e[k].ssrc, ssrc);
            if (k > 0) {
                EXPECT_EQ(e[k].seq, (e[k - 1].seq + 1) % 65536);
            }
        }
        EXPECT_EQ(d, durations);
        EXPECT_EQ(end, ends);
        if (i > 0) {
            // Each digit starts after the previous one has ended (32-bit
            // time stamps wrap).
            const unsigned gap = events[i].timestamp - events[i - 1].timestamp;
            EXPECT_GE(gap, durations.back());
            EXPECT_LT(gap, 0x80000000u);
        }
    }
    // The events belong to the audio stream: its SSRC, and one numbering
    // with its audio packets from the first digit to the last.
    const auto stream = SequenceNumbers(pcap, ssrc);
    EXPECT_GT(stream.audio, 50);
    EXPECT_EQ(stream.gaps, 0);
}

TEST_F(MediaSessionPeerDtmfRealPeer, InBandModeSendsTonesThatMultimonFindsAtTheFarSide) {
    StartCall();
    FilterGraphs::test::LoopbackCapture capture(m_dir, Ports());
    ASSERT_TRUE(capture.Started()) << ReadWholeFile(m_dir.Path("dumpcap.err"));
    SetAliceMode("in-band", "inband");
    // 6 digits 200 ms apart fit well inside the recording.
    const std::string raw = m_dir.Path("bob.dtmf.raw");
    auto recording = StartRecording(m_b, raw, 4.0);
    ASSERT_TRUE(recording->Running()) << ReadWholeFile(raw + ".err");
    AliceSendsDigits();
    ASSERT_EQ(recording->Wait(30s), 0) << ReadWholeFile(raw + ".err");
    const std::string pcap = capture.Stop();

    EXPECT_EQ(EventPackets(pcap).size(), 0u);
    EXPECT_EQ(CountRtp(pcap, "rtp.p_type==" + std::to_string(m_eventPt)), 0);
    // The audio went on meanwhile (4 s of 20 ms packets at least).
    EXPECT_GT(CountRtp(pcap, "!(rtp.p_type==" + std::to_string(m_eventPt) + ")"), 150);
    ASSERT_GE(ReadWholeFile(raw).size(), 4u * kRate * 2 * 9 / 10);
    EXPECT_EQ(MultimonDigits(raw), kDigits);
}

}  // namespace
