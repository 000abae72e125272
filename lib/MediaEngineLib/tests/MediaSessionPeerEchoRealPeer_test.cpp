// Echo cancellation of the desktop handler in a two-process call: bob's
// microphone is the monitor of his own speaker, so he sends back alice's
// tone as he plays it, together with a tone of his own played into the same
// speaker (his voice). With his echo cancellation on, alice's speaker
// carries her own tone far weaker than with it off. (While alice's tone
// plays, the canceller's suppression takes bob's steady tone down as well;
// once she is silent, his tone comes through.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "MediaSessionPeerFixture.h"
#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::kPeerSeconds;
using zor::mediaengine::test::kRate;
using zor::mediaengine::test::Number;
using zor::mediaengine::test::PeerCall;
using zor::mediaengine::test::Sine;
using zor::mediaengine::test::TonePower;
using zor::platform::test::PulseAudioServer;
using zor::sip::test::PeerProcess;

// The tone's amplitude in dB below full scale; -200 for digital silence.
double ToneLevelDbfs(const std::vector<std::int16_t>& samples, double hz) {
    const double amplitude =
        2 * std::sqrt(std::max(TonePower(samples, hz), 0.0)) / double(samples.size());
    return amplitude <= 0 ? -200 : 20 * std::log10(amplitude / 32768);
}

// The tone's level over 100 ms pieces, the piece at `rank` (0 the weakest,
// 0.5 the median, 1 the strongest). Where a loaded machine's audio stalls
// for a while, the strongest tenth still shows what the call carries.
double PieceLevelDbfs(const std::vector<std::int16_t>& samples, double hz, double rank) {
    const std::size_t piece = kRate / 10;
    std::vector<double> levels;
    for (std::size_t at = 0; at + piece <= samples.size(); at += piece) {
        levels.push_back(ToneLevelDbfs(
            std::vector<std::int16_t>(samples.begin() + at, samples.begin() + at + piece), hz));
    }
    if (levels.empty()) {
        return -200;
    }
    const auto at = static_cast<std::size_t>(rank * double(levels.size() - 1) + 0.5);
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(at),
                     levels.end());
    return levels[at];
}

// One tone on alice's speaker: in the strongest tenth of the time, and the
// median.
struct Level {
    double strong = -200;
    double median = -200;
};

Level LevelOf(const std::vector<std::int16_t>& samples, double hz) {
    return {PieceLevelDbfs(samples, hz, 0.9), PieceLevelDbfs(samples, hz, 0.5)};
}

// What alice's speaker carries of each tone.
struct Heard {
    Level echo;  // alice's own tone, back from bob
    Level near;  // bob's own tone
};

class MediaSessionPeerEchoRealPeer : public zor::mediaengine::test::MediaSessionPeerTest {
protected:
    void TearDown() override {
        m_near.reset();
        MediaSessionPeerTest::TearDown();
    }

    // Every gain stays well below full scale: alice's microphone 20 dB
    // down, bob's tone at -26 dBFS into his speaker (each side plays what
    // it decodes at unity gain).
    void SetLevels() {
        const auto r = Pactl(m_a, "set-sink-volume tone 0.1");
        ASSERT_EQ(r.status, 0) << r.output;
        std::string near = Sine(m_b.toneHz, kPeerSeconds + 10);
        for (std::size_t i = 0; i + 1 < near.size(); i += 2) {
            std::int16_t v = 0;
            std::memcpy(&v, &near[i], 2);
            v = static_cast<std::int16_t>(v / 10);
            std::memcpy(&near[i], &v, 2);
        }
        const std::string path = m_dir.Path("bob.near.raw");
        zor::test::WriteWholeFile(path, near);
        m_near = std::make_unique<PeerProcess>(
            std::vector<std::string>{"pacat", "-s", m_b.pulse->Server(), "-d",
                                     PulseAudioServer::kSink, "--raw", "--format=s16le",
                                     "--rate=48000", "--channels=1", "--latency-msec=20", path},
            kPeerSeconds + 20, "", m_dir.Path("bob.near.err"));
        ASSERT_TRUE(m_near->Started());
    }

    // Bob has sent `packets` more (20 ms each) with the setting in force,
    // which gives the canceller time to converge; then three seconds of
    // alice's speaker.
    Heard HeardAfter(long packets, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(WaitPackets(m_b, packets));
        const auto samples = Record(m_a, 3.0);
        EXPECT_GE(samples.size(), kRate * 29 / 10);
        const Heard h{LevelOf(samples, m_a.toneHz), LevelOf(samples, m_b.toneHz)};
        std::cout << "bob's echo cancellation " << what << ": alice hears her own tone at "
                  << h.echo.strong << " dBFS (median " << h.echo.median << "), bob's at "
                  << h.near.strong << " dBFS (median " << h.near.median << ")" << std::endl;
        return h;
    }

    // Bob's echo setting changed by the application, as the audio unit took it.
    void SwitchBob(const std::string& aec, long controlsDone) {
        Command(m_b, "aec " + aec);
        const std::string unit = aec == "on" ? "1" : "0";
        ASSERT_TRUE(WaitStatus(m_b, [&](const auto& s) {
            return Number(s, "controls_done") >= controlsDone && s.count("aec_unit") &&
                   s.at("aec_unit") == unit && s.at("aec") == unit;
        }));
    }

    std::unique_ptr<PeerProcess> m_near;
};

TEST_F(MediaSessionPeerEchoRealPeer, EchoCancellationTakesTheFarSidesToneOutOfItsReturn) {
    SetLevels();
    PeerCall bob;
    bob.extraArgs = {"--microphone", PulseAudioServer::kSinkMonitor, "--aec", "on"};
    Launch(m_a, m_b.name, true, PeerCall{});
    Launch(m_b, m_a.name, false, bob);
    ASSERT_TRUE(WaitActive(m_a, 1));
    ASSERT_TRUE(WaitActive(m_b, 1));
    EXPECT_EQ(Status(m_b)["aec_unit"], "1");
    EXPECT_EQ(Status(m_a)["aec_unit"], "0");

    // Five seconds of bob's audio before each recording.
    constexpr long kSettle = 250;
    const Heard on = HeardAfter(kSettle, "on");
    // With nothing to cancel bob's microphone goes through the canceller
    // unharmed.
    auto r = Pactl(m_a, "set-sink-mute tone 1");
    ASSERT_EQ(r.status, 0) << r.output;
    const Heard alone = HeardAfter(kSettle / 2, "on, alice silent");
    r = Pactl(m_a, "set-sink-mute tone 0");
    ASSERT_EQ(r.status, 0) << r.output;
    SwitchBob("off", 1);
    const Heard off = HeardAfter(kSettle, "off");
    SwitchBob("on", 2);
    const Heard onAgain = HeardAfter(kSettle, "on again");

    // Without the canceller alice's tone comes back plainly, at about
    // -26 dBFS; with it, it stays near -70 or below.
    EXPECT_GT(off.echo.strong, -30.0);
    const double erle = off.echo.strong - std::max(on.echo.strong, onAgain.echo.strong);
    std::cout << "echo return loss enhancement: " << off.echo.strong - on.echo.strong
              << " dB, then " << off.echo.strong - onAgain.echo.strong << " dB" << std::endl;
    RecordProperty("echo_off_dbfs", std::to_string(off.echo.strong));
    RecordProperty("erle_db", std::to_string(erle));
    EXPECT_GE(erle, 10.0);
    // Bob's tone arrives at about -26 dBFS.
    EXPECT_GT(alone.near.strong, -40.0);
    EXPECT_EQ(Status(m_b)["apply_failures"], "0");
    EXPECT_EQ(Status(m_b)["error"], "");
}

// Two minutes of a PCMU call, bob's echo cancellation on and no acoustic
// path: alice's G.711-coded 440 Hz never shows in what bob sends, and bob's
// level holds. Bob's tone lies between the lines of the coded tone's error
// (every 40 Hz). On one of them (1 kHz), on alice's clock, it is a linear
// function of what bob plays: the canceller takes 2 dB of it for echo until
// it diverges and is restarted, which gives the 2 dB back, a step in bob's
// level.
class MediaSessionPeerLongPcmuRealPeer : public zor::mediaengine::test::MediaSessionPeerTest {
protected:
    MediaSessionPeerLongPcmuRealPeer() {
        m_a.toneHz = 440;
        m_b.toneHz = 1020;
    }
};

TEST_F(MediaSessionPeerLongPcmuRealPeer, TheFarSidesToneStaysOutOfWhatWeSend) {
    constexpr double kSeconds = 120;
    constexpr std::size_t kPerLine = 100;  // windows of 100 ms: 10 s
    PeerCall alice;
    alice.audio = "pcmu";
    PeerCall bob = alice;
    bob.extraArgs = {"--aec", "on"};
    Launch(m_a, m_b.name, true, alice);
    Launch(m_b, m_a.name, false, bob);
    ASSERT_TRUE(WaitActive(m_a, 1));
    ASSERT_TRUE(WaitActive(m_b, 1));
    ASSERT_EQ(Status(m_b)["aec_unit"], "1");
    ASSERT_TRUE(WaitPackets(m_b, 50));
    const auto samples = Record(m_a, kSeconds);
    ASSERT_GE(samples.size(), std::size_t(kRate * (kSeconds - 1)));

    // Per 100 ms: bob's tone and alice's in dBFS; alice's is judged against
    // the level of bob's (its median), so that a hole in bob's tone, whose
    // edges read as every frequency, is told apart (and counted).
    const std::size_t window = kRate / 10;
    std::vector<double> ours;
    std::vector<double> theirs;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        const std::vector<std::int16_t> w(samples.begin() + at, samples.begin() + at + window);
        ours.push_back(ToneLevelDbfs(w, m_b.toneHz));
        theirs.push_back(ToneLevelDbfs(w, m_a.toneHz));
    }
    std::vector<double> sorted = ours;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double level = sorted[sorted.size() / 2];
    std::vector<double> band;
    std::string holes;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        band.push_back(theirs[i] - level);
        if (ours[i] < level - 10) {
            holes += " " + std::to_string(i / 10) + "." + std::to_string(i % 10) + " s";
        }
    }
    std::string lines;
    double worst = -300;
    std::size_t worstAt = 0;
    for (std::size_t from = 0; from < ours.size(); from += kPerLine) {
        const std::size_t to = std::min(ours.size(), from + kPerLine);
        std::vector<double> part(ours.begin() + from, ours.begin() + to);
        std::nth_element(part.begin(), part.begin() + part.size() / 2, part.end());
        double highest = -300;
        for (std::size_t i = from; i < to; ++i) {
            highest = std::max(highest, band[i]);
            if (band[i] > worst) {
                worst = band[i];
                worstAt = i;
            }
        }
        char text[120];
        std::snprintf(text, sizeof text, "%5.0f-%3.0f s: bob's tone %6.1f dBFS, alice's %6.1f dB\n",
                      double(from) / 10, double(to) / 10, part[part.size() / 2], highest);
        lines += text;
        EXPECT_NEAR(part[part.size() / 2], level, 1.0) << text;
    }
    std::cout << lines << "windows with bob's tone 10 dB down or more:"
              << (holes.empty() ? " none" : holes) << std::endl;
    // Beside it, a frequency neither tone has: a click spreads over all alike.
    const std::vector<std::int16_t> w(samples.begin() + worstAt * window,
                                      samples.begin() + (worstAt + 1) * window);
    EXPECT_LT(worst, -40.0) << "at " << double(worstAt) / 10 << " s, bob's tone "
                            << ours[worstAt] << " dBFS, 700 Hz " << ToneLevelDbfs(w, 700)
                            << " dBFS;\n"
                            << lines;
    EXPECT_EQ(Status(m_b)["error"], "");
}

}  // namespace
