// Two instances of the engine's desktop media session control in two
// processes (media_session_peer), each with its own PulseAudio daemon: a
// sine microphone (1000 Hz on one side, 1500 Hz on the other) and a null-sink
// speaker. The sides negotiate through files and talk RTP on 127.0.0.1; the
// test records each speaker's monitor and looks for the other side's tone.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using zor::platform::test::PulseAudioServer;
using zor::sip::test::PeerProcess;
using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::TempDir;

constexpr unsigned kRate = 48000;
// Sanitizer builds start slowly; every wait below is bounded well inside it.
constexpr int kPeerSeconds = 120;

// |DFT|^2 of the samples at `hz` (Goertzel).
double TonePower(const std::vector<std::int16_t>& s, double hz) {
    const double w = 2 * M_PI * hz / kRate;
    const double c = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (std::int16_t v : s) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// How far (dB) the tone at `hz` stands above the weakest margin to the bins
// 100 and 200 Hz either side; very negative when it is absent.
double ToneMarginDb(const std::vector<std::int16_t>& s, double hz) {
    const double tone = TonePower(s, hz);
    double margin = 1e300;
    for (double d : {-200.0, -100.0, 100.0, 200.0}) {
        margin = std::min(margin, tone / std::max(TonePower(s, hz + d), 1e-9));
    }
    return tone <= 0 ? -300 : 10 * std::log10(margin);
}

std::map<std::string, std::string> ParseStatus(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

long Number(const std::map<std::string, std::string>& status, const std::string& key) {
    const auto it = status.find(key);
    return it == status.end() || it->second.empty() ? -1 : std::stol(it->second);
}

struct Call {
    std::string audio = "opus";
    bool srtp = false;
    bool rtcpMux = false;
    bool video = false;
};

// One side: its daemon, its tone and its process.
struct Side {
    std::string name;
    double toneHz;
    std::unique_ptr<PulseAudioServer> pulse;
    std::unique_ptr<PeerProcess> process;
    std::unique_ptr<PeerProcess> tone;
};

// `seconds` of a sine at half scale, mono s16le at 48 kHz.
std::string Sine(double hz, int seconds) {
    std::string raw(static_cast<std::size_t>(seconds) * kRate * 2, '\0');
    for (std::size_t i = 0; i < raw.size() / 2; ++i) {
        const auto v =
            static_cast<std::int16_t>(16384 * std::sin(2 * M_PI * hz * double(i) / kRate));
        std::memcpy(&raw[2 * i], &v, 2);
    }
    return raw;
}

class MediaSessionPeerRealPeer : public testing::Test {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveProgram("parec") || !zor::sip::test::HaveProgram("pactl")) {
            GTEST_SKIP() << "parec or pactl missing";
        }
        // Each daemon sets this process's PULSE_SERVER while it lives; the
        // children and the tools are given theirs explicitly.
        for (Side* side : {&m_a, &m_b}) {
            side->pulse = std::make_unique<PulseAudioServer>();
            if (side->pulse->Server().empty()) {
                GTEST_SKIP() << "no PulseAudio daemon: " << side->pulse->Log();
            }
            // The microphone: a sine played into a null sink, through its
            // monitor. (A module-sine-source delivers in bursts of about a
            // second, more than the capture buffer holds.)
            const auto r =
                Pactl(*side, "load-module module-null-sink sink_name=tone rate=48000 channels=1");
            ASSERT_EQ(r.status, 0) << r.output;
            const std::string tone = m_dir.Path(side->name + ".tone.raw");
            zor::test::WriteWholeFile(tone, Sine(side->toneHz, kPeerSeconds + 10));
            side->tone = std::make_unique<PeerProcess>(
                std::vector<std::string>{"pacat", "-s", side->pulse->Server(), "-d", "tone",
                                         "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                                         "--latency-msec=20", tone},
                kPeerSeconds + 20, "", m_dir.Path(side->name + ".pacat.err"));
            ASSERT_TRUE(side->tone->Started());
        }
    }
    void TearDown() override {
        for (Side* side : {&m_a, &m_b}) {
            if (side->process && side->process->Running()) {
                Command(*side, "stop");
            }
        }
        // Each side ends cleanly on its "stop", with nothing for the sanitizers.
        for (Side* side : {&m_a, &m_b}) {
            if (!side->process) {
                continue;
            }
            const int status = side->process->Wait(30s);
            if (status < 0) {
                side->process->Stop();
            }
            EXPECT_EQ(status, 0) << side->name;
            const std::string log = ReadWholeFile(Err(*side));
            EXPECT_EQ(log.find("ERROR: AddressSanitizer"), std::string::npos) << side->name;
            EXPECT_EQ(log.find("runtime error:"), std::string::npos) << side->name;
        }
        // A folder to keep the exchange and the logs in, for a failure's study.
        if (const char* keep = std::getenv("MEDIA_SESSION_PEER_KEEP")) {
            RunTool("cp -r " + ShellQuote(m_dir.Path()) + " " + ShellQuote(keep));
        }
        if (HasFailure()) {
            for (Side* side : {&m_a, &m_b}) {
                std::cerr << "--- " << side->name << " status:\n"
                          << Status(*side).size() << "\n"
                          << ReadWholeFile(m_dir.Path(side->name + ".status")) << "--- "
                          << side->name << " stderr (tail):\n"
                          << Tail(ReadWholeFile(Err(*side)), 6000) << "\n";
            }
        }
        m_b.process.reset();
        m_a.process.reset();
        m_b.tone.reset();
        m_a.tone.reset();
        m_b.pulse.reset();
        m_a.pulse.reset();
    }

    static std::string Tail(const std::string& text, std::size_t n) {
        return text.size() <= n ? text : text.substr(text.size() - n);
    }

    zor::test::ToolResult Pactl(const Side& side, const std::string& args) {
        return RunTool("pactl -s " + ShellQuote(side.pulse->Server()) + " " + args, 20);
    }

    std::string Err(const Side& side) const { return m_dir.Path(side.name + ".err"); }

    // A offers, B answers.
    void Start(const Call& call) {
        Launch(m_a, m_b.name, true, call);
        Launch(m_b, m_a.name, false, call);
    }

    // One side's process, talking to `peer` (another side, or the test).
    void Launch(Side& side, const std::string& peer, bool offerer, const Call& call) {
        std::vector<std::string> argv = {"env",
                                         "PULSE_SERVER=" + side.pulse->Server(),
                                         MEDIA_SESSION_PEER_PATH,
                                         "--dir",
                                         m_dir.Path(),
                                         "--side",
                                         side.name,
                                         "--peer",
                                         peer,
                                         offerer ? "--offer" : "--answer",
                                         "--audio",
                                         call.audio,
                                         "--microphone",
                                         "tone.monitor",
                                         "--seconds",
                                         std::to_string(kPeerSeconds)};
        if (call.srtp) {
            argv.push_back("--srtp");
        }
        if (call.rtcpMux) {
            argv.push_back("--rtcp-mux");
        }
        if (call.video) {
            argv.push_back("--video");
            argv.push_back(MEDIA_SESSION_PEER_CODECS_DIR);
        }
        side.process = std::make_unique<PeerProcess>(argv, kPeerSeconds + 10,
                                                     m_dir.Path(side.name + ".out"), Err(side));
        ASSERT_TRUE(side.process->Started());
    }

    // The file's text once it exists (real time, bounded); empty when not.
    std::string WaitFile(const std::string& path, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string text;
        while ((text = ReadWholeFile(path)).empty() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        return text;
    }

    std::map<std::string, std::string> Status(const Side& side) const {
        return ParseStatus(ReadWholeFile(m_dir.Path(side.name + ".status")));
    }

    // Polls the side's status until `ok` holds (real time, bounded).
    bool WaitStatus(const Side& side,
                    const std::function<bool(const std::map<std::string, std::string>&)>& ok,
                    std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ok(Status(side))) {
                return true;
            }
            if (side.process && !side.process->Running()) {
                return ok(Status(side));
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    bool WaitActive(const Side& side, long exchanges) {
        return WaitStatus(side, [&](const auto& s) {
            return Number(s, "exchanges") >= exchanges && Number(s, "applied") >= exchanges &&
                   s.count("state") && s.at("state") == "MediaActive";
        });
    }

    // Both directions carry more audio packets than now by `more`.
    bool WaitPackets(const Side& side, long more) {
        const auto now = Status(side);
        const long rx = Number(now, "audio_rx_packets");
        const long tx = Number(now, "audio_tx_packets");
        return WaitStatus(side, [&](const auto& s) {
            return Number(s, "audio_rx_packets") >= rx + more &&
                   Number(s, "audio_tx_packets") >= tx + more;
        });
    }

    void Command(const Side& side, const std::string& command) {
        const std::string path = m_dir.Path(side.name + ".control");
        zor::test::WriteWholeFile(path, ReadWholeFile(path) + command + "\n");
    }

    // `seconds` of the side's speaker as parec records its monitor.
    std::vector<std::int16_t> Record(const Side& side, double seconds) {
        const std::string path = m_dir.Path(side.name + ".monitor.raw");
        const auto bytes = static_cast<long>(seconds * kRate) * 2;
        RunTool("parec -s " + ShellQuote(side.pulse->Server()) +
                    " --device=" + PulseAudioServer::kSinkMonitor +
                    " --latency-msec=20 --format=s16le --rate=48000 --channels=1 --raw | head -c " +
                    std::to_string(bytes) + " > " + ShellQuote(path),
                20);
        const std::string data = ReadWholeFile(path);
        std::vector<std::int16_t> samples(data.size() / 2);
        std::memcpy(samples.data(), data.data(), samples.size() * 2);
        return samples;
    }

    // The side's speaker holds the other side's tone and not its own.
    void ExpectHears(const Side& side, const Side& other) {
        SCOPED_TRACE(side.name + " hears " + other.name);
        const auto samples = Record(side, 1.0);
        ASSERT_GE(samples.size(), kRate * 9 / 10);
        EXPECT_GT(ToneMarginDb(samples, other.toneHz), 20.0);
        EXPECT_LT(TonePower(samples, side.toneHz) * 100, TonePower(samples, other.toneHz));
    }

    // The speaker carries no tone of either side.
    void ExpectSilent(const Side& side) {
        SCOPED_TRACE(side.name + " silent");
        const auto samples = Record(side, 0.5);
        ASSERT_GE(samples.size(), kRate * 4 / 10);
        EXPECT_LT(ToneMarginDb(samples, m_a.toneHz), 20.0);
        EXPECT_LT(ToneMarginDb(samples, m_b.toneHz), 20.0);
    }

    // The first exchange done and sound both ways.
    void ExpectCallUp() {
        ASSERT_TRUE(WaitActive(m_a, 1));
        ASSERT_TRUE(WaitActive(m_b, 1));
        // 20 ms packets: two seconds' worth both ways on both sides.
        // 20 ms packets: two seconds' worth both ways on both sides.
        EXPECT_TRUE(WaitPackets(m_a, 100));
        EXPECT_TRUE(WaitPackets(m_b, 100));
        ExpectHears(m_b, m_a);
        ExpectHears(m_a, m_b);
    }

    // The two directions' packet counts of a side.
    static std::pair<long, long> Packets(const std::map<std::string, std::string>& s) {
        return {Number(s, "audio_rx_packets"), Number(s, "audio_tx_packets")};
    }

    // Alice holds the call, then resumes it: during the hold neither side
    // sends or plays anything; afterwards both do again.
    void HoldAndResume() {
        Command(m_a, "hold");
        ASSERT_TRUE(WaitActive(m_a, 2));
        ASSERT_TRUE(WaitActive(m_b, 2));
        EXPECT_EQ(Status(m_a)["local_hold"], "1");
        // What was under way when the hold was applied has arrived by now.
        std::this_thread::sleep_for(500ms);
        const auto heldA = Packets(Status(m_a));
        const auto heldB = Packets(Status(m_b));
        ExpectSilent(m_a);
        ExpectSilent(m_b);
        const auto laterA = Packets(Status(m_a));
        const auto laterB = Packets(Status(m_b));
        EXPECT_LE(laterA.first, heldA.first);
        EXPECT_LE(laterA.second, heldA.second);
        EXPECT_LE(laterB.first, heldB.first);
        EXPECT_LE(laterB.second, heldB.second);

        Command(m_a, "resume");
        ASSERT_TRUE(WaitActive(m_a, 3));
        ASSERT_TRUE(WaitActive(m_b, 3));
        EXPECT_EQ(Status(m_a)["local_hold"], "0");
        EXPECT_TRUE(WaitPackets(m_a, 100));
        EXPECT_TRUE(WaitPackets(m_b, 100));
        ExpectHears(m_a, m_b);
        ExpectHears(m_b, m_a);
        for (Side* side : {&m_a, &m_b}) {
            EXPECT_EQ(Status(*side)["apply_failures"], "0") << side->name;
        }
    }

    TempDir m_dir;
    Side m_a{"alice", 1000};
    Side m_b{"bob", 1500};
};

TEST_F(MediaSessionPeerRealPeer, PlainOpusCarriesEachSidesToneToTheOther) {
    Start({"opus", false, false});
    ExpectCallUp();
    EXPECT_EQ(Status(m_a)["srtp"], "0");
    EXPECT_EQ(Status(m_a)["apply_failures"], "0");
    EXPECT_EQ(Status(m_b)["apply_failures"], "0");
}

TEST_F(MediaSessionPeerRealPeer, PlainPcmuCarriesEachSidesToneToTheOther) {
    Start({"pcmu", false, false});
    ExpectCallUp();
}

// The inline keys of a body's crypto lines.
std::vector<std::string> InlineKeys(const std::string& body) {
    std::vector<std::string> keys;
    const std::regex line("a=crypto:[0-9]+ [A-Z0-9_]+ inline:([A-Za-z0-9+/=]+)");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), line);
         it != std::sregex_iterator(); ++it) {
        keys.push_back((*it)[1]);
    }
    return keys;
}

TEST_F(MediaSessionPeerRealPeer, SdesSrtpWithRtcpMuxCarriesTheTonesAndNoKeyIsLogged) {
    Start({"opus", true, true});
    ExpectCallUp();
    for (Side* side : {&m_a, &m_b}) {
        SCOPED_TRACE(side->name);
        const auto status = Status(*side);
        EXPECT_EQ(status.at("srtp"), "1");
        EXPECT_EQ(status.at("rtcp_mux"), "1");
        // The far side's gate gives up waiting after 0.8 s: on a loaded
        // machine a few packets may come before this side has its keys.
        EXPECT_LT(std::stoi(status.at("audio_rx_undecryptable")), 50);
    }
    const std::string offer = ReadWholeFile(m_dir.Path("1.alice.offer"));
    const std::string answer = ReadWholeFile(m_dir.Path("1.bob.answer"));
    EXPECT_NE(offer.find("RTP/SAVP"), std::string::npos) << offer;
    EXPECT_NE(answer.find("a=rtcp-mux"), std::string::npos) << answer;
    auto keys = InlineKeys(offer);
    const auto answered = InlineKeys(answer);
    keys.insert(keys.end(), answered.begin(), answered.end());
    ASSERT_EQ(keys.size(), 2u) << offer << answer;
    // Both logs at debug level, while the call runs and after it ended.
    Command(m_a, "stop");
    Command(m_b, "stop");
    for (Side* side : {&m_a, &m_b}) {
        EXPECT_EQ(side->process->Wait(30s), 0) << side->name;
        const std::string log = ReadWholeFile(Err(*side));
        EXPECT_NE(log.find("Audio transport:"), std::string::npos);
        for (const std::string& key : keys) {
            EXPECT_EQ(log.find(key), std::string::npos) << side->name << " logs a key";
            // Nor the key without its salt's padding.
            EXPECT_EQ(log.find(key.substr(0, 24)), std::string::npos) << side->name;
        }
    }
}

TEST_F(MediaSessionPeerRealPeer, HoldStopsTheCallsMediaAndResumeRestartsIt) {
    Start({"opus", false, false});
    ExpectCallUp();
    HoldAndResume();
}

TEST_F(MediaSessionPeerRealPeer, HoldAndResumeOverSdesSrtp) {
    Start({"opus", true, true});
    ExpectCallUp();
    HoldAndResume();
    // As at the start: at most the packets of a gate that gave up waiting.
    EXPECT_LT(std::stoi(Status(m_a)["audio_rx_undecryptable"]), 50);
    EXPECT_LT(std::stoi(Status(m_b)["audio_rx_undecryptable"]), 50);
}

TEST_F(MediaSessionPeerRealPeer, OpusAndH264OverSdesSrtpFlowBothWays) {
    Start({"opus", true, true, true});
    ExpectCallUp();
    for (Side* side : {&m_a, &m_b}) {
        SCOPED_TRACE(side->name);
        const auto now = Status(*side);
        const long rx = Number(now, "video_rx_packets");
        const long tx = Number(now, "video_tx_packets");
        const long frames = Number(now, "video_rx_frames");
        EXPECT_TRUE(WaitStatus(*side, [&](const auto& s) {
            return Number(s, "video_rx_packets") >= rx + 30 &&
                   Number(s, "video_tx_packets") >= tx + 30 &&
                   Number(s, "video_rx_frames") >= frames + 15;
        }));
        EXPECT_EQ(Status(*side)["video_rx_undecryptable"], "0");
    }
}

// GStreamer receives the engine's plain Opus: the test answers the engine's
// offer with the port GStreamer listens on, receive only.
TEST_F(MediaSessionPeerRealPeer, GStreamerReceivesThePlainOpusTone) {
    if (!zor::sip::test::HaveProgram("gst-launch-1.0")) {
        GTEST_SKIP() << "gst-launch-1.0 missing";
    }
    const std::uint16_t port = zor::sip::test::FreeSipPort(1);
    ASSERT_NE(port, 0);
    Launch(m_a, "gst", true, Call{});
    const std::string offer = WaitFile(m_dir.Path("1.alice.offer"));
    std::smatch opus;
    ASSERT_TRUE(std::regex_search(offer, opus, std::regex("a=rtpmap:([0-9]+) opus/48000")))
        << offer;
    const std::string pt = opus[1];

    // Ends by itself after 150 packets (3 s), which finishes the WAV file.
    const std::string wav = m_dir.Path("gst.wav");
    PeerProcess gst({"gst-launch-1.0",
                     "-q",
                     "udpsrc",
                     "address=127.0.0.1",
                     "port=" + std::to_string(port),
                     "num-buffers=150",
                     "caps=application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,"
                     "payload=" +
                         pt,
                     "!",
                     "rtpopusdepay",
                     "!",
                     "opusdec",
                     "!",
                     "audioconvert",
                     "!",
                     "audioresample",
                     "!",
                     "audio/x-raw,format=S16LE,channels=1,rate=48000",
                     "!",
                     "wavenc",
                     "!",
                     "filesink",
                     "location=" + wav},
                    60, m_dir.Path("gst.out"), m_dir.Path("gst.err"));
    ASSERT_TRUE(gst.WaitListening(SOCK_DGRAM, port)) << ReadWholeFile(m_dir.Path("gst.err"));
    const std::string answer =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\n"
        "t=0 0\r\nm=audio " +
        std::to_string(port) + " RTP/AVP " + pt + "\r\na=rtpmap:" + pt +
        " opus/48000/2\r\na=recvonly\r\n";
    const std::string temporary = m_dir.Path("gst.answer.tmp");
    zor::test::WriteWholeFile(temporary, answer);
    ASSERT_EQ(std::rename(temporary.c_str(), m_dir.Path("1.gst.answer").c_str()), 0);
    ASSERT_TRUE(WaitActive(m_a, 1));

    ASSERT_EQ(gst.Wait(40s), 0) << ReadWholeFile(m_dir.Path("gst.err"));
    const std::string data = ReadWholeFile(wav);
    ASSERT_GT(data.size(), 44u + kRate);
    // The last second, past the WAV header and the decoder's start.
    std::vector<std::int16_t> samples(kRate);
    std::memcpy(samples.data(), data.data() + data.size() - kRate * 2, kRate * 2);
    EXPECT_GT(ToneMarginDb(samples, m_a.toneHz), 20.0);
    EXPECT_GT(Number(Status(m_a), "audio_tx_packets"), 100);
}

}  // namespace
