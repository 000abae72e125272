// Calls with the default microphone processing (echo cancellation and gain
// control on) against baresip, one after another on one endpoint: Opus, then
// PCMU and PCMA at 8 kHz. There is no acoustic path (our speaker, our
// microphone and baresip's player are separate null sinks), so what baresip
// decodes from us carries our tone only: its own 440 Hz tone never comes
// back, and our level in each call is within 1 dB of the Opus call's.
//
// Under load it is run many times beside 4 real-time spinners and 10 `yes`:
//   for i in 1 2 3 4; do chrt -r 99 python3 -c 'import time
//   while True:
//       t = time.monotonic()
//       while time.monotonic() - t < 0.097: pass
//       time.sleep(0.003)' & done
//   for i in $(seq 10); do yes >/dev/null & done
// The test runs under unshare, where real-time scheduling is refused: all of
// its processes (ours, the sound server, baresip) are time-shared.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "EndpointCallBaresipFixture.h"
#include "RecordingAppender.h"
#include "zor/log/Category.h"
#include "zor/medialib/AudioSettings.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

struct ProcessingCase {
    const char* name;
    const char* codec;  // as baresip names it
    unsigned rate;      // of its tone file
    unsigned channels;
};

// The first is the reference of the level.
const ProcessingCase kCases[] = {
    {"Opus", "opus/48000/2", 48000, 2},
    {"Pcmu", "PCMU", 8000, 1},
    {"Pcma", "PCMA", 8000, 1},
};

constexpr double kPeerAmplitude = 16384;
// Our microphone's tone. The peer's G.711-coded 440 Hz tone repeats every
// 200 samples, so its coding error has a line every 40 Hz; a tone of ours on
// such a line and on the same clock (1 kHz) is a fixed linear function of
// what we play, which any linear echo canceller takes for its echo. The
// processor's divergence guard keeps the peer's 440 Hz out then, but the
// canceller's suppressor and the held gain control still take 2 to 4 dB of
// such a tone over a call, which the level checks here judge. A voice is
// never locked to the peer's coding error; 1020 Hz lies between two lines.
constexpr int kOurTone = 1020;
constexpr double kWindowSeconds = 0.1;

// The amplitude of the `hz` component of the samples, Hann-windowed, so that
// the other tone's leakage stays far below what is judged.
double Amplitude(const std::int16_t* s, std::size_t n, double hz, unsigned rate) {
    const double c = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0;
    double s2 = 0;
    double weights = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
        weights += w;
        const double s0 = w * s[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return weights > 0 ? 2 * std::sqrt(std::max(power, 0.0)) / weights : 0;
}

double Db(double amplitude, double reference) {
    return 20 * std::log10(std::max(amplitude, 1e-3) / reference);
}

// Beside the peer's tone in a window: a frequency neither tone has, and the
// level of every 5 ms in dBFS. A hole in our tone spreads over all of them
// alike; the peer's tone coming back shows at its own frequency only.
std::string Beside(const std::int16_t* s, std::size_t n, unsigned rate) {
    constexpr double kNeitherHz = 700;
    std::string text = "at " + std::to_string(int(kNeitherHz)) + " Hz ";
    char value[16];
    std::snprintf(value, sizeof value, "%.0f", Db(Amplitude(s, n, kNeitherHz, rate), 32768));
    text += value;
    text += " dBFS; every 5 ms:";
    const std::size_t part = rate / 200;
    for (std::size_t at = 0; part != 0 && at + part <= n; at += part) {
        double energy = 0;
        for (std::size_t i = at; i < at + part; ++i) {
            energy += double(s[i]) * s[i];
        }
        std::snprintf(value, sizeof value, " %.0f", Db(std::sqrt(energy / double(part)), 32768));
        text += value;
    }
    return text;
}

// What baresip decoded of one call, in windows of 100 ms from its first
// second on.
struct Received {
    std::vector<double> ours;  // our tone's amplitude per window
    std::vector<double> peer;  // its own 440 Hz amplitude per window
    double level = 0;          // the median of ours
    double echo = 0;           // the largest of peer
    double echoAt = 0;         // where, in seconds
    std::string besideEcho;    // Beside() of that window
};

Received Measure(const Recording& r) {
    Received h;
    const std::size_t window = static_cast<std::size_t>(r.rate * kWindowSeconds);
    for (std::size_t at = r.rate; window != 0 && at + window <= r.samples.size(); at += window) {
        h.ours.push_back(Amplitude(&r.samples[at], window, kOurTone, r.rate));
        const double peer = Amplitude(&r.samples[at], window, kPeerHz, r.rate);
        h.peer.push_back(peer);
        if (peer > h.echo) {
            h.echo = peer;
            h.echoAt = double(at) / r.rate;
            h.besideEcho = Beside(&r.samples[at], window, r.rate);
        }
    }
    if (!h.ours.empty()) {
        std::vector<double> sorted = h.ours;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        h.level = sorted[sorted.size() / 2];
    }
    return h;
}

// The trace lines of one category, kept by the test and not passed on
// to the root's appenders, while it lives.
class TraceCapture {
public:
    TraceCapture(const char* name, const char* type)
        : m_category(zor::log::Category::GetInstance(name)),
          m_type(type),
          m_priority(m_category.GetPriority()),
          m_additivity(m_category.GetAdditivity()) {
        auto appender = std::make_unique<zor::log::test::RecordingAppender>(
            zor::log::Priority::NotSet, m_type);
        m_appender = appender.get();
        m_category.AddAppender(std::move(appender));
        m_category.SetAdditivity(false);
        m_category.SetPriority(zor::log::Priority::Trace);
    }
    ~TraceCapture() {
        m_category.SetPriority(m_priority);
        m_category.SetAdditivity(m_additivity);
        m_category.remove_appender_by_type(m_type);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::size_t Count() const { return m_appender->Count(); }
    // The lines from the `from`th on.
    std::vector<std::string> Since(std::size_t from) const {
        std::vector<std::string> all = m_appender->Messages();
        return {all.begin() + std::min(from, all.size()), all.end()};
    }

private:
    zor::log::Category& m_category;
    const char* const m_type;
    zor::log::Priority m_priority;
    bool m_additivity;
    zor::log::test::RecordingAppender* m_appender;
};

// Our own send side in one call, from the audio unit's and the UDP
// transmitter's trace lines: where a hole in what the peer decoded began.
struct OurSide {
    std::size_t blocks = 0;       // 10 ms capture blocks processed
    double silentInMs = 0;        // longest run of silent blocks into the processor
    double silentOutMs = 0;       // longest run of silent blocks out of it, the input sounding
    double captureGapMs = 0;      // longest time between capture callbacks
    double captureGapAtMs = 0;    // when it ended, after the first callback
    std::size_t packets = 0;      // RTP packets sent
    double sendGapMs = 0;         // longest time between two of them
    double sendGapAtMs = 0;       // when it ended, after the first packet
    std::size_t missingSeq = 0;   // sequence numbers skipped
    std::size_t dropped = 0;      // packets the socket did not take
    std::size_t timeShared = 0;   // packets sent from a thread outside the real-time class
    std::string sender;           // the name of the thread that sent the last one
    std::vector<double> sendGaps;  // every time between two packets, in ms
    // Send gaps of 100 ms or more: (when it ended after the first packet, length), in ms.
    std::vector<std::pair<double, double>> stalls;
    // Runs of 60 ms or more of silent blocks into the processor: (when it
    // ended after the first block, length), in ms.
    std::vector<std::pair<double, double>> silences;

    // A stall of our send path ending within 300 ms of `seconds` into
    // the call (the peer's dump starts with our first packet), as text.
    std::string StallNear(double seconds) const {
        for (const auto& [at, length] : silences) {
            if (std::abs(at / 1000 - seconds) <= 0.5) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "; it coincides with %.0f ms of silence in what we captured, ending "
                              "about %.2f s in: a hole at our input (the tone source or the sound "
                              "server), its edges read as 440 Hz",
                              length, at / 1000);
                return text;
            }
        }
        for (const auto& [at, length] : stalls) {
            if (std::abs(at / 1000 - seconds) <= 0.3) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "; it coincides with a %.0f ms stall of our send path ending at "
                              "%.2f s: a hole of ours, its edges read as 440 Hz",
                              length, at / 1000);
                return text;
            }
        }
        return "";
    }

    // The median time between two packets, and the share of them sent
    // within 5 ms of the one before: bursts.
    double MedianSendGapMs() const {
        if (sendGaps.empty()) {
            return 0;
        }
        std::vector<double> sorted = sendGaps;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        return sorted[sorted.size() / 2];
    }
    double BurstShare() const {
        const auto close = std::count_if(sendGaps.begin(), sendGaps.end(),
                                         [](double gap) { return gap < 5; });
        return sendGaps.empty() ? 0 : double(close) / double(sendGaps.size());
    }

    // Where a hole of `holeMs` in what the peer decoded was made. Silence
    // we sent makes one directly; a callback or send gap longer than the
    // hole lets the peer's buffer run dry.
    std::string Blame(double holeMs) const {
        const double silence = std::max(60.0, holeMs / 2);
        if (silentInMs >= silence) {
            return "outside our process, before our capture: what the sound server gave us was "
                   "silent (the tone source or the server starved)";
        }
        if (captureGapMs >= holeMs) {
            return "in our capture callbacks";
        }
        if (silentOutMs >= silence) {
            return "in our voice processor";
        }
        if (sendGapMs >= holeMs || missingSeq != 0 || dropped != 0) {
            return "in our send path";
        }
        return "after our send (the network or the peer; our side is continuous)";
    }
    std::string Text() const {
        char text[400];
        std::snprintf(text, sizeof text,
                      "our side: %zu blocks, longest silence into the processor %.0f ms, out of "
                      "it %.0f ms, longest capture callback gap %.0f ms (to %.0f ms); %zu RTP "
                      "packets, longest send gap %.0f ms (to %.0f ms), %zu sequence numbers "
                      "skipped, %zu dropped, %zu sent from a time-shared thread (%s)",
                      blocks, silentInMs, silentOutMs, captureGapMs, captureGapAtMs, packets,
                      sendGapMs, sendGapAtMs, missingSeq, dropped, timeShared, sender.c_str());
        return text;
    }
};

OurSide ReadOurSide(const std::vector<std::string>& unit, const std::vector<std::string>& udp) {
    // A block at -40 dBFS or less carries no tone: ours is near -9 dBFS.
    constexpr double kSilent = 0.01;
    OurSide o;
    double in = 0;
    double out = 0;
    long long gap = 0;
    double runIn = 0;
    double runOut = 0;
    double since = 0;
    for (const std::string& line : unit) {
        if (std::sscanf(line.c_str(), "capture block: rms in %lf, out %lf", &in, &out) == 2) {
            ++o.blocks;
            if (in >= kSilent && runIn >= 60) {
                o.silences.emplace_back(o.blocks * 10.0, runIn);
            }
            runIn = in < kSilent ? runIn + 10 : 0;
            runOut = in >= kSilent && out < kSilent ? runOut + 10 : 0;
            o.silentInMs = std::max(o.silentInMs, runIn);
            o.silentOutMs = std::max(o.silentOutMs, runOut);
        } else if (std::sscanf(line.c_str(), "capture chunk: gap %lld us", &gap) == 1 &&
                   gap >= 0) {
            since += gap / 1000.0;
            if (gap / 1000.0 > o.captureGapMs) {
                o.captureGapMs = gap / 1000.0;
                o.captureGapAtMs = since;
            }
        }
    }
    long long last = -1;
    unsigned seq = 0;
    since = 0;
    for (const std::string& line : udp) {
        const std::size_t at = line.find(", seq ");
        if (line.rfind("rtp sent:", 0) != 0 || at == std::string::npos) {
            continue;
        }
        unsigned ts = 0;
        if (std::sscanf(line.c_str() + at, ", seq %u, ts %u, gap %lld us", &seq, &ts, &gap) != 3) {
            continue;
        }
        ++o.packets;
        if (last >= 0 && o.packets > 1) {
            o.missingSeq += (seq - static_cast<unsigned>(last) - 1) & 0xffff;
            since += gap / 1000.0;
            o.sendGaps.push_back(gap / 1000.0);
            if (gap >= 100000) {
                o.stalls.emplace_back(since, gap / 1000.0);
            }
            if (gap / 1000.0 > o.sendGapMs) {
                o.sendGapMs = gap / 1000.0;
                o.sendGapAtMs = since;
            }
        }
        o.dropped += line.find(", dropped") != std::string::npos;
        o.timeShared += line.find(", time-shared") != std::string::npos;
        for (const char* kind : {", real-time ", ", time-shared "}) {
            if (const std::size_t k = line.find(kind); k != std::string::npos) {
                o.sender = line.substr(k + std::strlen(kind));
                o.sender = o.sender.substr(0, o.sender.find(", dropped"));
            }
        }
        last = seq;
    }
    return o;
}

// The longest run of windows in which our tone is 20 dB or more below
// its level, in ms.
double LongestHoleMs(const std::vector<double>& ours, double level) {
    double longest = 0;
    double run = 0;
    for (double a : ours) {
        run = a < level / 10 ? run + kWindowSeconds * 1000 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

class EndpointCallProcessingRealPeer : public EndpointCallBaresipFixture {
protected:
    // One call to baresip taking only `c`'s codec, our speaker recorded for
    // `seconds`; what baresip decoded of it.
    Recording Call(const ProcessingCase& c, double seconds, Recording& played) {
        const std::string dir = m_dir.Path() + "/baresip-" + c.name;
        zor::sip::test::BaresipOptions options;
        TonePeerOptions({.dir = dir,
                         .hz = kPeerHz,
                         .rate = c.rate,
                         .channels = c.channels,
                         .amplitude = kPeerAmplitude,
                         .loadSink = false},
                        &options);
        options.accountParams = std::string(";audio_codecs=") + c.codec;
        zor::sip::test::BaresipPeer peer(options);
        if (!peer.Ready()) {
            ADD_FAILURE() << peer.Log();
            return {};
        }
        auto call = OnLoop([&] {
            auto made = m_ep->CreateCall(c.name, zor::sip::SIP_STANDARD);
            made->SetOfferVideo(false);
            made->setLocalAddress(zor::sip::test::MakeAddress("sip:alice@" + Me()));
            made->localContact = zor::sip::test::MakeContact("sip:alice@" + Me());
            made->setRemoteAddress(peer.Uri(), "");
            EXPECT_TRUE(made->Invite());
            return made;
        });
        auto state = [&] { return OnLoop([&] { return call->GetState(); }); };
        if (peer.WaitEvent("CALL_INCOMING", 30s).type.empty() || !peer.Accept().ok ||
            peer.WaitEvent("CALL_ESTABLISHED", 30s).type.empty() ||
            !WaitFor([&] { return state() == zor::sip::ESTABLISHED; }, 30s)) {
            ADD_FAILURE() << c.name << ": no call; " << peer.Log();
            return {};
        }
        played = Heard(seconds);
        EXPECT_TRUE(peer.Hangup().ok) << peer.Log();
        EXPECT_FALSE(peer.WaitEvent("CALL_CLOSED", 30s).type.empty()) << peer.Log();
        EXPECT_TRUE(WaitFor([&] { return state() == zor::sip::FINISHED; }, 30s));
        const std::vector<std::string> dumps = PeerDumpFiles(dir + "/dumps");
        if (dumps.empty()) {
            ADD_FAILURE() << c.name << ": baresip dumped nothing; " << peer.Log();
            return {};
        }
        return WholeWav(dumps.back());
    }
};

TEST_F(EndpointCallProcessingRealPeer, ThePeersToneNeverComesBackAndOurLevelHolds) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    ASSERT_NO_FATAL_FAILURE(StartEndpoint(kOurTone));
    // The default processing, as the handler gives it to the platform's
    // voice processing (its audio unit here is the fixture's).
    const zor::medialib::AudioSettings settings;
    ASSERT_TRUE(settings.AEC && settings.MicGainCtrl);
    OnLoop([&] { m_handler->SetAudioSettings(settings); });
    m_units->set_voice_processing_sync(settings.AEC, settings.MicGainCtrl);
    const auto sink = zor::test::RunTool("pactl load-module module-null-sink sink_name=peer 2>&1");
    ASSERT_EQ(sink.status, 0) << sink.output;

    // What we captured, processed and sent, to tell a hole of ours from
    // one made after our send.
    const TraceCapture unitTrace("medialib.PulseAudioUnit", "processing-unit-trace");
    const TraceCapture udpTrace("medialib.udp_tx", "processing-udp-trace");
    double reference = 0;
    for (const ProcessingCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Recording played;
        const std::size_t unitFrom = unitTrace.Count();
        const std::size_t udpFrom = udpTrace.Count();
        const Recording theirs = Call(c, 5.0, played);
        const OurSide ours = ReadOurSide(unitTrace.Since(unitFrom), udpTrace.Since(udpFrom));
        ASSERT_GT(theirs.rate, 0u);
        ASSERT_GE(theirs.samples.size(), theirs.rate * 4u) << c.name;
        // The echo canceller's reference: our speaker played the peer's tone.
        ASSERT_GE(played.samples.size(), played.rate * 4u);
        const Tone speaker =
            Analyse({played.samples.begin() + played.rate, played.samples.end()}, played.rate);
        EXPECT_NEAR(speaker.hz, kPeerHz, kPeerHz * 0.02) << "rms " << speaker.rms;

        const Received h = Measure(theirs);
        ASSERT_FALSE(h.ours.empty());
        if (reference == 0) {
            reference = h.level;
        }
        std::string windows;
        for (std::size_t i = 0; i < h.ours.size(); ++i) {
            char text[48];
            std::snprintf(text, sizeof text, " %.1f:%.0f/%.0f", 1 + i * kWindowSeconds,
                          Db(h.ours[i], 32768), Db(h.peer[i], 32768));
            windows += text;
        }
        const double hole = LongestHoleMs(h.ours, h.level);
        std::printf(
            "%s: our tone %.1f dBFS (%+.2f dB against Opus), its 440 Hz back at most "
            "%.1f dB against what it sent (at %.1f s); longest hole %.0f ms; %s\n",
            c.name, Db(h.level, 32768), Db(h.level, reference), Db(h.echo, kPeerAmplitude),
            h.echoAt, hole, ours.Text().c_str());
        // Our send side: every block processed and every packet sent in order.
        EXPECT_GE(ours.blocks, 400u) << ours.Text();
        EXPECT_GE(ours.packets, 200u) << ours.Text();
        EXPECT_EQ(ours.missingSeq + ours.dropped, 0u) << ours.Text();
        // Each 20 ms packet leaves about 20 ms after the one before, at every
        // rate, not in bursts that leave the peer's buffer waiting; a stall
        // of a loaded machine is followed by a short burst only.
        EXPECT_NEAR(ours.MedianSendGapMs(), 20.0, 5.0) << ours.Text();
        EXPECT_LE(ours.BurstShare(), 0.25) << ours.Text();
        const std::string where = hole > 0 ? "; a hole of " + std::to_string(int(hole)) +
                                                 " ms in what it decoded from us, made " +
                                                 ours.Blame(hole) + "; " + ours.Text()
                                           : "; " + ours.Text();
        EXPECT_LT(Db(h.echo, kPeerAmplitude), -40.0)
            << "its tone back at " << h.echoAt << " s (" << h.besideEcho
            << ")" << ours.StallNear(h.echoAt) << "; windows (s:ours/its dBFS):" << windows
            << where;
        EXPECT_NEAR(Db(h.level, reference), 0.0, 1.0)
            << "our level " << Db(h.level, 32768) << " dBFS; windows:" << windows << where;
    }
}

// A long PCMU call with the default processing: the peer's G.711-coded tone
// stays out of what we send, and our level holds, in every 100 ms of it.
TEST_F(EndpointCallProcessingRealPeer, InALongPcmuCallThePeersToneStaysOut) {
    VELMORA_NET_ISOLATED(.veth = true, .childSeconds = 240);
    if (!zor::sip::test::HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    constexpr double kSeconds = 120;
    constexpr std::size_t kPerLine = 100;  // windows of 100 ms: 10 s
    ASSERT_NO_FATAL_FAILURE(StartEndpoint(kOurTone));
    const zor::medialib::AudioSettings settings;
    OnLoop([&] { m_handler->SetAudioSettings(settings); });
    m_units->set_voice_processing_sync(settings.AEC, settings.MicGainCtrl);
    const auto sink = zor::test::RunTool("pactl load-module module-null-sink sink_name=peer 2>&1");
    ASSERT_EQ(sink.status, 0) << sink.output;

    Recording played;
    const Recording theirs = Call(kCases[1], kSeconds, played);
    ASSERT_GT(theirs.rate, 0u);
    ASSERT_GE(theirs.samples.size(), theirs.rate * std::size_t(kSeconds - 5));
    const Received h = Measure(theirs);
    ASSERT_FALSE(h.ours.empty());
    // Per 10 s: our tone's median in dBFS, and the peer's 440 Hz at its
    // highest against our tone's level (the median of the call), so that a
    // hole in our tone, whose edges read as every frequency, is told apart.
    double worst = -200;
    double worstAt = 0;
    std::string lines;
    for (std::size_t from = 0; from < h.ours.size(); from += kPerLine) {
        const std::size_t to = std::min(h.ours.size(), from + kPerLine);
        std::vector<double> ours(h.ours.begin() + from, h.ours.begin() + to);
        std::nth_element(ours.begin(), ours.begin() + ours.size() / 2, ours.end());
        double band = -200;
        for (std::size_t i = from; i < to; ++i) {
            const double against = Db(h.peer[i], 1) - Db(h.level, 1);
            band = std::max(band, against);
            if (against > worst) {
                worst = against;
                worstAt = 1 + i * kWindowSeconds;
            }
        }
        char text[120];
        std::snprintf(text, sizeof text, "%5.0f-%3.0f s: our tone %6.1f dBFS, its 440 Hz %6.1f dB\n",
                      1 + from * kWindowSeconds, 1 + to * kWindowSeconds,
                      Db(ours[ours.size() / 2], 32768), band);
        lines += text;
        EXPECT_NEAR(Db(ours[ours.size() / 2], h.level), 0.0, 1.0) << text;
    }
    std::printf("%slongest hole in our tone: %.0f ms\n", lines.c_str(),
                LongestHoleMs(h.ours, h.level));
    EXPECT_LT(worst, -40.0) << "at " << worstAt << " s;\n" << lines;
}

}  // namespace
}  // namespace endpoint::test
