// The two-process media session tests' fixture: two media_session_peer
// processes, each with its own PulseAudio daemon, a sine microphone (1000 Hz
// on one side, 1500 Hz on the other) and a null-sink speaker. The sides
// negotiate through files in one folder and talk RTP on 127.0.0.1.
#pragma once

#include <sched.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

namespace zor::mediaengine::test {

using namespace std::chrono_literals;

using zor::platform::test::PulseAudioServer;
using zor::sip::test::PeerProcess;
using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::TempDir;

constexpr unsigned kRate = 48000;
// Sanitizer builds start slowly; every wait below is bounded well inside it,
// and a call of two minutes fits in it.
constexpr int kPeerSeconds = 150;

// |DFT|^2 of the samples at `hz` (Goertzel).
inline double TonePower(const std::vector<std::int16_t>& s, double hz) {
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
inline double ToneMarginDb(const std::vector<std::int16_t>& s, double hz) {
    const double tone = TonePower(s, hz);
    double margin = 1e300;
    for (double d : {-200.0, -100.0, 100.0, 200.0}) {
        margin = std::min(margin, tone / std::max(TonePower(s, hz + d), 1e-9));
    }
    return tone <= 0 ? -300 : 10 * std::log10(margin);
}

inline std::map<std::string, std::string> ParseStatus(const std::string& text) {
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

inline long Number(const std::map<std::string, std::string>& status, const std::string& key) {
    const auto it = status.find(key);
    return it == status.end() || it->second.empty() ? -1 : std::stol(it->second);
}

// The inline keys of a body's crypto lines.
inline std::vector<std::string> InlineKeys(const std::string& body) {
    std::vector<std::string> keys;
    const std::regex line("a=crypto:[0-9]+ [A-Z0-9_]+ inline:([A-Za-z0-9+/=]+)");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), line);
         it != std::sregex_iterator(); ++it) {
        keys.push_back((*it)[1]);
    }
    return keys;
}

// One m= line of an SDP body: its kind ("audio", "video"), port and
// payload types in order.
struct SdpMedia {
    std::string kind;
    std::uint16_t port = 0;
    std::vector<int> payloads;
};

inline std::vector<SdpMedia> MediaLines(const std::string& sdp) {
    std::vector<SdpMedia> media;
    const std::regex line("m=([a-z]+) ([0-9]+) [A-Za-z/]+((?: [0-9]+)*)");
    for (auto it = std::sregex_iterator(sdp.begin(), sdp.end(), line); it != std::sregex_iterator();
         ++it) {
        SdpMedia m;
        m.kind = (*it)[1];
        m.port = static_cast<std::uint16_t>(std::stoi((*it)[2]));
        std::istringstream payloads((*it)[3]);
        for (int pt; payloads >> pt;) {
            m.payloads.push_back(pt);
        }
        media.push_back(std::move(m));
    }
    return media;
}

struct PeerCall {
    std::string audio = "opus";
    bool srtp = false;
    bool rtcpMux = false;
    bool video = false;
    // Further media_session_peer flags, as given.
    std::vector<std::string> extraArgs = {};
};

// One side: its daemon, its tone and its process.
struct PeerSide {
    std::string name;
    double toneHz;
    std::unique_ptr<PulseAudioServer> pulse = {};
    std::unique_ptr<PeerProcess> process = {};
    std::unique_ptr<PeerProcess> tone = {};
};

// `seconds` of a sine at half scale, mono s16le at 48 kHz.
inline std::string Sine(double hz, int seconds) {
    std::string raw(static_cast<std::size_t>(seconds) * kRate * 2, '\0');
    for (std::size_t i = 0; i < raw.size() / 2; ++i) {
        const auto v =
            static_cast<std::int16_t>(16384 * std::sin(2 * M_PI * hz * double(i) / kRate));
        std::memcpy(&raw[2 * i], &v, 2);
    }
    return raw;
}

class MediaSessionPeerTest : public testing::Test {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveProgram("parec") || !zor::sip::test::HaveProgram("pactl")) {
            GTEST_SKIP() << "parec or pactl missing";
        }
        // Each daemon sets this process's PULSE_SERVER while it lives; the
        // children and the tools are given theirs explicitly.
        for (PeerSide* side : {&m_a, &m_b}) {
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
                AtAudioPriority({"pacat", "-s", side->pulse->Server(), "-d", "tone", "--raw",
                                 "--format=s16le", "--rate=48000", "--channels=1",
                                 "--latency-msec=200", tone}),
                kPeerSeconds + 20, "", m_dir.Path(side->name + ".pacat.err"));
            ASSERT_TRUE(side->tone->Started());
        }
    }
    void TearDown() override {
        for (PeerSide* side : {&m_a, &m_b}) {
            if (side->process && side->process->Running()) {
                Command(*side, "stop");
            }
        }
        // Each side ends cleanly on its "stop", with nothing for the sanitizers.
        for (PeerSide* side : {&m_a, &m_b}) {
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
            for (PeerSide* side : {&m_a, &m_b}) {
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

    zor::test::ToolResult Pactl(const PeerSide& side, const std::string& args) {
        return RunTool("pactl -s " + ShellQuote(side.pulse->Server()) + " " + args, 20);
    }

    std::string Err(const PeerSide& side) const { return m_dir.Path(side.name + ".err"); }

    // A offers, B answers.
    void Start(const PeerCall& call) {
        Launch(m_a, m_b.name, true, call);
        Launch(m_b, m_a.name, false, call);
    }

    // One side's process, talking to `peer` (another side, or the test).
    void Launch(PeerSide& side, const std::string& peer, bool offerer, const PeerCall& call) {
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
        argv.insert(argv.end(), call.extraArgs.begin(), call.extraArgs.end());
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

    std::map<std::string, std::string> Status(const PeerSide& side) const {
        return ParseStatus(ReadWholeFile(m_dir.Path(side.name + ".status")));
    }

    // Polls the side's status until `ok` holds (real time, bounded).
    bool WaitStatus(const PeerSide& side,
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

    bool WaitActive(const PeerSide& side, long exchanges) {
        return WaitStatus(side, [&](const auto& s) {
            return Number(s, "exchanges") >= exchanges && Number(s, "applied") >= exchanges &&
                   s.count("state") && s.at("state") == "MediaActive";
        });
    }

    // Both directions carry more audio packets than now by `more`.
    bool WaitPackets(const PeerSide& side, long more) {
        const auto now = Status(side);
        const long rx = Number(now, "audio_rx_packets");
        const long tx = Number(now, "audio_tx_packets");
        return WaitStatus(side, [&](const auto& s) {
            return Number(s, "audio_rx_packets") >= rx + more &&
                   Number(s, "audio_tx_packets") >= tx + more;
        });
    }

    void Command(const PeerSide& side, const std::string& command) {
        const std::string path = m_dir.Path(side.name + ".control");
        zor::test::WriteWholeFile(path, ReadWholeFile(path) + command + "\n");
    }

    // `seconds` of the side's speaker as parec records its monitor.
    std::vector<std::int16_t> Record(const PeerSide& side, double seconds) {
        const std::string path = m_dir.Path(side.name + ".monitor.raw");
        const auto bytes = static_cast<long>(seconds * kRate) * 2;
        const auto priority = AtAudioPriority({});
        std::string prefix;
        for (const auto& word : priority) {
            prefix += word + " ";
        }
        // The reader of the pipe too: while it waits, parec cannot write and
        // the server drops what the monitor delivers meanwhile.
        RunTool(prefix + "parec -s " + ShellQuote(side.pulse->Server()) +
                    " --device=" + PulseAudioServer::kSinkMonitor +
                    " --latency-msec=200 --format=s16le --rate=48000 --channels=1 --raw | " +
                    prefix + "head -c " + std::to_string(bytes) + " > " + ShellQuote(path),
                static_cast<int>(seconds) + 20);
        const std::string data = ReadWholeFile(path);
        std::vector<std::int16_t> samples(data.size() / 2);
        std::memcpy(samples.data(), data.data(), samples.size() * 2);
        return samples;
    }

    // The test's sound sources and recorders play the part of a sound card:
    // real-time above the engine's threads where the machine allows it, with
    // buffers a loaded machine's scheduling gaps cannot empty.
    static std::vector<std::string> AtAudioPriority(std::vector<std::string> argv) {
        static const bool allowed = RunTool("chrt -r 90 true", 5).status == 0;
        if (allowed) {
            argv.insert(argv.begin(), {"chrt", "-r", "90"});
        }
        return argv;
    }

    // The real-time priority (0 without one) of the first thread of the
    // side's engine process whose name starts with `prefix`; -1 when there
    // is none.
    int ThreadPriority(const PeerSide& side, const std::string& prefix) const {
        const std::string marks[] = {std::string("--dir") + '\0' + m_dir.Path() + '\0',
                                     std::string("--side") + '\0' + side.name + '\0'};
        for (const auto& process : std::filesystem::directory_iterator("/proc")) {
            const std::string command = ReadWholeFile(process.path() / "cmdline");
            if (command.rfind(MEDIA_SESSION_PEER_PATH, 0) != 0 ||
                command.find(marks[0]) == std::string::npos ||
                command.find(marks[1]) == std::string::npos) {
                continue;
            }
            std::error_code error;
            for (const auto& task :
                 std::filesystem::directory_iterator(process.path() / "task", error)) {
                if (ReadWholeFile(task.path() / "comm").rfind(prefix, 0) != 0) {
                    continue;
                }
                const pid_t tid = std::stoi(task.path().filename().string());
                sched_param parameters{};
                if (::sched_getparam(tid, &parameters) != 0) {
                    return -1;
                }
                return ::sched_getscheduler(tid) == SCHED_RR ? parameters.sched_priority : 0;
            }
        }
        return -1;
    }

    // The side's speaker holds the other side's tone and not its own.
    void ExpectHears(const PeerSide& side, const PeerSide& other) {
        SCOPED_TRACE(side.name + " hears " + other.name);
        // Two seconds in 100 ms windows: the tone holds in at least 18 of the
        // 20, each on its own.
        const auto samples = Record(side, 2.0);
        ASSERT_GE(samples.size(), kRate * 18 / 10);
        const int clear = ClearToneWindows(samples, other.toneHz, side.toneHz);
        EXPECT_GE(clear, 18) << "of " << samples.size() / (kRate / 10) << " windows";
        if (clear < 18) {
            // Kept for study (MEDIA_SESSION_PEER_KEEP).
            const std::string path = m_dir.Path(side.name + ".monitor.raw");
            std::rename(path.c_str(),
                        (path + ".failed" + std::to_string(++m_failedRecordings)).c_str());
        }
    }

    // The 100 ms windows where `hz` stands 20 dB above its neighbouring bins
    // and 20 dB above `other`.
    static int ClearToneWindows(const std::vector<std::int16_t>& samples, double hz, double other) {
        const std::size_t n = kRate / 10;
        int clear = 0;
        for (std::size_t at = 0; at + n <= samples.size(); at += n) {
            const std::vector<std::int16_t> window(samples.begin() + at, samples.begin() + at + n);
            if (ToneMarginDb(window, hz) > 20.0 &&
                TonePower(window, other) * 100 < TonePower(window, hz)) {
                ++clear;
            }
        }
        return clear;
    }

    // The speaker carries no tone of either side.
    void ExpectSilent(const PeerSide& side) {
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
        EXPECT_TRUE(WaitPackets(m_a, 100));
        EXPECT_TRUE(WaitPackets(m_b, 100));
        ExpectHears(m_b, m_a);
        ExpectHears(m_a, m_b);
    }

    // Main video grows by 30 packets both ways and 15 decoded frames.
    bool WaitVideo(const PeerSide& side) {
        const auto now = Status(side);
        const long rx = Number(now, "video_rx_packets");
        const long tx = Number(now, "video_tx_packets");
        const long frames = Number(now, "video_rx_frames");
        return WaitStatus(side, [&](const auto& s) {
            return Number(s, "video_rx_packets") >= rx + 30 &&
                   Number(s, "video_tx_packets") >= tx + 30 &&
                   Number(s, "video_rx_frames") >= frames + 15;
        });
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
        for (PeerSide* side : {&m_a, &m_b}) {
            EXPECT_EQ(Status(*side)["apply_failures"], "0") << side->name;
        }
    }

    TempDir m_dir;
    int m_failedRecordings = 0;
    PeerSide m_a{"alice", 1000};
    PeerSide m_b{"bob", 1500};
};

}  // namespace zor::mediaengine::test
