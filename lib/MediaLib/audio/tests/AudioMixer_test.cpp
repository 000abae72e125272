/*
 * Drives an AudioMixer with one tone per party and checks what each output hears. Send hands a
 * party's 20 ms frame to its source pin, Tick moves the fixture's clock by one frame, and the
 * resulting mixes land in MixerSink objects, possibly on another thread. A test therefore calls
 * WaitAll before it looks at a mix. Because the tones are orthogonal, GainOf can read each party's
 * share out of the summed samples. The mixer is built inside each test, since the constructor
 * arguments differ, and outputs in m_sinks must be added before the first Tick for the frame
 * counts to match.
 */
#include "zor/medialib/AudioMixer.h"

#include "DispatcherFixture.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

// Samples in one 20 ms mono frame at 48 kHz: 48000 * 0.02 = 960.
constexpr std::uint32_t kFrame = 960;

// Keeps what reaches it; written on the mixer's clock or encoder thread.
class MixerSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    // A copy of one block with its metadata. The samples are copied because the block belongs to
    // the caller of OnFrame and the tests look at them later.
    struct Frame {
        std::vector<std::int16_t> samples;
        std::int64_t time;
        std::uint8_t level;
        std::uint8_t activeSpeaker;
        std::uint64_t sourceId;
        std::uint32_t flags;
    };
    const char* GetFilterName() const override { return "MixerSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        std::lock_guard lock(m_mutex);
        // The cast to a reference throws std::bad_cast if the mixer ever announces something other
        // than audio, so a wrong media type cannot pass unnoticed.
        const auto& audio = dynamic_cast<const AudioMedia&>(media);
        calls.push_back("media " + std::to_string(audio.clock_rate) + "/" +
                        std::to_string(audio.ticks_per_frame) + "/" +
                        std::to_string(audio.channels));
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        std::lock_guard lock(m_mutex);
        calls.push_back("start");
        return Error::Success;
    }
    void OnStop(IMediaPin*) override {
        std::lock_guard lock(m_mutex);
        calls.push_back("stop");
        m_changed.notify_all();
    }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        std::lock_guard lock(m_mutex);
        // The block's length is in bytes, so half of it is the number of 16-bit samples: 1920
        // bytes give 960.
        const auto* s = reinterpret_cast<const std::int16_t*>(block->data);
        frames.push_back({std::vector<std::int16_t>(s, s + block->length / 2), block->time,
                          block->audio_level, block->active_speaker, block->source_id,
                          block->flags});
        calls.push_back("frame");
        m_changed.notify_all();
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }

    // Waits (bounded) until `count` frames arrived; encoder threads emit
    // after the clock thread's tick returns.
    bool WaitFrames(std::size_t count) {
        // The predicate is checked under the lock before the first wait, so frames that arrived
        // earlier count too. Returns false when 10 s pass without enough frames.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return frames.size() >= count; });
    }
    // Returns a copy, so the caller can use it while further frames arrive. At least one frame
    // must have arrived, as back() on an empty vector is undefined; call it after a successful
    // wait.
    Frame Last() {
        std::lock_guard lock(m_mutex);
        return frames.back();
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return calls;
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return frames.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Frame> frames;
    std::vector<std::string> calls;
};

class FakeActiveSpeaker : public sfu::active_speaker_analyzer {
public:
    // One 64-bit value carries two things: the upper 32 bits come out as the frame's source_id and
    // the lower ones as its active_speaker. The comfort noise test checks both.
    std::uint64_t get_active_speaker() const override { return value; }
    std::uint64_t value = 0;
};

// A tone of an integral number of cycles per 20 ms frame, so that tones of
// different multiples of 50 Hz are orthogonal over one frame.
std::vector<std::int16_t> Tone(double hz, double amplitude) {
    // For example, 200 Hz makes 200 * 0.02 = 4 whole cycles in a frame, so sending the same frame
    // again and again also joins up without a jump.
    std::vector<std::int16_t> out(kFrame);
    for (std::uint32_t i = 0; i < kFrame; ++i) {
        out[i] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 48000)));
    }
    return out;
}

// The gain with which `part` is present in `mix`.
double GainOf(const std::vector<std::int16_t>& mix, const std::vector<std::int16_t>& part) {
    // Projects the mix onto the part: sum(mix * part) / sum(part * part). With mix = A + 0.316 * B
    // and orthogonal tones, asking for B gives about 0.316 and for an absent tone about 0. Both
    // vectors need kFrame samples, and a part of zeros would give 0 / 0.
    double dot = 0, norm = 0;
    for (std::uint32_t i = 0; i < kFrame; ++i) {
        dot += double(mix[i]) * part[i];
        norm += double(part[i]) * part[i];
    }
    return dot / norm;
}

// Standard deviation around the mean, so a constant offset counts as silence. The vector must not
// be empty, because its size is the divisor.
double Deviation(const std::vector<std::int16_t>& s) {
    const double mean = std::accumulate(s.begin(), s.end(), 0.0) / double(s.size());
    double sq = 0;
    for (auto v : s) {
        sq += (v - mean) * (v - mean);
    }
    return std::sqrt(sq / double(s.size()));
}

class AudioMixerTest : public zor::net::test::DispatcherFixture {
protected:
    // Members are destroyed in reverse order, so the sinks and sources would go before m_mixer,
    // which was given raw pointers to their pins. Disconnecting first means the mixer is not left
    // with pins that are gone.
    ~AudioMixerTest() override {
        if (m_mixer) {
            for (auto& [channel, sink] : m_sinks) {
                m_mixer->disconnect_outbound(channel);
            }
            for (auto& [channel, source] : m_sources) {
                m_mixer->disconnect_inbound(channel);
            }
        }
    }

    // With the default flags the party is a remote one that takes part in the selection by level.
    // The pin is kept in m_sources, where Send finds it by channel.
    void AddInbound(std::uint32_t channel, bool local_input = false, bool local_output = false,
                    bool output_to_conf = false) {
        auto& source = m_sources[channel];
        source = std::make_unique<PutBufferOutputPin>(nullptr);
        m_mixer->connect_inbound(channel, source.get(), local_input, local_output, output_to_conf);
    }
    MixerSink& AddOutbound(std::uint32_t channel, bool local = false) {
        auto& sink = m_sinks[channel];
        sink = std::make_unique<MixerSink>();
        m_mixer->connect_outbound(channel, &sink->input(), local);
        // The empty call does no work of its own. It waits for the mixer's dispatcher, so that the
        // test does not run ahead of work that connecting put there.
        m_mixer->GetDispatcherForTest()->SyncCall([] {});
        return *sink;
    }
    // Delivers one frame as the given party and returns the mixer's answer. The block only borrows
    // the samples; the const_cast is there because mem_block holds a non-const pointer. The flag
    // marks audio_level as filled in. An unknown channel makes at() throw.
    Error Send(std::uint32_t channel, const std::vector<std::int16_t>& samples,
               std::uint8_t level) {
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(const_cast<std::int16_t*>(samples.data()));
        block.length = std::uint32_t(samples.size() * 2);
        block.audio_level = level;
        block.flags = MEMBLK_FLAG_AUDIO_LEVEL;
        return m_sources.at(channel)->OnFrame(&block);
    }
    // Plays one mixing period. The empty SyncCall waits for the dispatcher, but the frames may
    // still be on their way to the sinks, which is why WaitAll follows before any check.
    void Tick() {
        m_clock.Advance(20ms);
        m_mixer->GetDispatcherForTest()->SyncCall([] {});
        ++m_ticks;
    }
    // Expects one frame per Tick since the test began, so an output added to m_sinks after a Tick
    // would never reach the count. A failed ASSERT here leaves only this helper; the calling test
    // goes on.
    void WaitAll() {
        for (auto& [channel, sink] : m_sinks) {
            ASSERT_TRUE(sink->WaitFrames(m_ticks)) << "output " << channel;
        }
    }

    std::shared_ptr<AudioMixer> m_mixer;
    std::map<std::uint32_t, std::unique_ptr<PutBufferOutputPin>> m_sources;
    std::map<std::uint32_t, std::unique_ptr<MixerSink>> m_sinks;
    std::size_t m_ticks = 0;
};

struct GainCase {
    // Also becomes part of the test's name, so it may hold only characters that GoogleTest accepts
    // there.
    const char* name;
    std::vector<std::uint8_t> levels;  // inbound channels 1, 2, ...
    // Per output channel, the expected gain of each inbound channel.
    std::map<std::uint32_t, std::vector<double>> gains;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const GainCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioMixerGains : public AudioMixerTest, public ::testing::WithParamInterface<GainCase> {};

// N = 3: the three loudest others at gain 1, any further one at -10 dB, the
// listener itself at 0; an outsider hears the three loudest.
TEST_P(AudioMixerGains, EachOutputHearsTheLoudestOthers) {
    const GainCase& c = GetParam();
    m_mixer = std::make_shared<AudioMixer>();
    std::vector<std::vector<std::int16_t>> tones;
    for (std::uint32_t ch = 1; ch <= c.levels.size(); ++ch) {
        AddInbound(ch);
        // Party 1 gets 200 Hz, party 2 gets 400 Hz and so on, all multiples of 50 Hz. The
        // amplitude leaves headroom: three parties at 1 and one at -10 dB peak below 3.32 * 6000 =
        // 19920, so clipping cannot distort the measured gains.
        tones.push_back(Tone(200.0 * ch, 6000));
    }
    for (const auto& [out, expected] : c.gains) {
        AddOutbound(out);
    }
    for (int tick = 0; tick < 3; ++tick) {
        for (std::uint32_t ch = 1; ch <= c.levels.size(); ++ch) {
            // Channels count from 1 while the vectors count from 0, hence ch - 1.
            ASSERT_EQ(Send(ch, tones[ch - 1], c.levels[ch - 1]), Error::Success);
        }
        Tick();
    }
    WaitAll();
    for (const auto& [out, expected] : c.gains) {
        MixerSink& sink = *m_sinks[out];
        const auto calls = sink.Calls();
        // Stops here if there are too few entries, since the next lines index the first three. The
        // output must announce its format, then start, then deliver frames, in this order.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0], "media 48000/960/1");
        EXPECT_EQ(calls[1], "start");
        EXPECT_EQ(calls[2], "frame");
        // Exactly one frame per tick; WaitAll alone would also accept more.
        EXPECT_EQ(sink.Count(), 3u);
        const auto frame = sink.Last();
        ASSERT_EQ(frame.samples.size(), kFrame);
        EXPECT_EQ(frame.flags & MEMBLK_FLAG_AUDIO_LEVEL, MEMBLK_FLAG_AUDIO_LEVEL);
        for (std::size_t i = 0; i < tones.size(); ++i) {
            EXPECT_NEAR(GainOf(frame.samples, tones[i]), expected[i], 1e-3)
                << "output " << out << ", party " << i + 1;
        }
    }
}

// -10 dB as an amplitude factor: 10^(-10 / 20) = 0.3162.
constexpr double k = 0.31622776;

// In FourParties, output 1 has just three others and hears them all at 1, while output 5 is no
// party, so party 4 is its fourth loudest and drops to k. In FiveWithAQuietOne, level 19 removes
// party 2 for everyone. Output 1 is then left with parties 3, 4 and 5 at full gain, but output 2
// also hears party 1, which pushes party 5 down to k.
INSTANTIATE_TEST_SUITE_P(
    ThreeLoudest, AudioMixerGains,
    ::testing::Values(GainCase{"FourParties",
                               {90, 80, 70, 60},
                               {{1, {0, 1, 1, 1}},
                                {2, {1, 0, 1, 1}},
                                {3, {1, 1, 0, 1}},
                                {4, {1, 1, 1, 0}},
                                {5, {1, 1, 1, k}}}},
                      GainCase{"ThreeParties",
                               {50, 40, 30},
                               {{1, {0, 1, 1}}, {2, {1, 0, 1}}, {3, {1, 1, 0}}, {4, {1, 1, 1}}}},
                      // Quiet parties (below 20) are not mixed at all.
                      GainCase{"FiveWithAQuietOne",
                               {90, 19, 70, 60, 50},
                               {{1, {0, 0, 1, 1, 1}}, {2, {1, 0, 1, 1, k}}, {6, {1, 0, 1, 1, k}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Local parties skip the level selection: their frames go to local outputs
// by local_output and to the others by output_to_conf, whatever their level.
TEST_F(AudioMixerTest, LocalPartiesAreRoutedByTheirFlags) {
    m_mixer = std::make_shared<AudioMixer>();
    // Party 1 may reach local outputs only and party 2 only the others, while party 3 is remote
    // and goes through the normal selection.
    AddInbound(1, true, true, false);
    AddInbound(2, true, false, true);
    AddInbound(3);
    MixerSink& local = AddOutbound(10, true);
    MixerSink& remote = AddOutbound(11, false);
    const std::vector<std::vector<std::int16_t>> tones = {Tone(200, 5000), Tone(400, 5000),
                                                          Tone(600, 5000)};
    // Level 5 lies under the limit of 20 for remote parties, so parties 1 and 2 can be heard only
    // because local ones are exempt from it.
    const std::uint8_t levels[] = {5, 5, 50};
    for (int tick = 0; tick < 2; ++tick) {
        for (std::uint32_t ch = 1; ch <= 3; ++ch) {
            ASSERT_EQ(Send(ch, tones[ch - 1], levels[ch - 1]), Error::Success);
        }
        Tick();
    }
    WaitAll();
    const std::map<MixerSink*, std::vector<double>> expected = {{&local, {1, 0, 1}},
                                                                {&remote, {0, 1, 1}}};
    for (const auto& [sink, gains] : expected) {
        const auto frame = sink->Last();
        for (std::size_t i = 0; i < tones.size(); ++i) {
            EXPECT_NEAR(GainOf(frame.samples, tones[i]), gains[i], 1e-3) << "party " << i + 1;
        }
    }
    // Updated flags take effect on the next tick.
    m_mixer->update_inbound(1, false, true);
    for (std::uint32_t ch = 1; ch <= 3; ++ch) {
        Send(ch, tones[ch - 1], levels[ch - 1]);
    }
    Tick();
    // m_ticks is now 3, so this waits for the frame mixed after the flags changed, and Last() does
    // not return an older one.
    WaitAll();
    EXPECT_NEAR(GainOf(local.Last().samples, tones[0]), 0, 1e-3);
    EXPECT_NEAR(GainOf(remote.Last().samples, tones[0]), 1, 1e-3);
}

TEST_F(AudioMixerTest, TheEmittedMixIsClippedAndCarriesItsLevel) {
    m_mixer = std::make_shared<AudioMixer>();
    AddInbound(1);
    AddInbound(2);
    MixerSink& sink = AddOutbound(3);
    // Two parties at a constant 20000 add up to 40000, beyond the 16-bit maximum, so each sample
    // must come out as 32767 instead of wrapping to a negative value. The first and last sample
    // stand for the whole frame.
    const std::vector<std::int16_t> loud(kFrame, 20000);
    Send(1, loud, 90);
    Send(2, loud, 90);
    Tick();
    WaitAll();
    const auto frame = sink.Last();
    EXPECT_EQ(frame.samples[0], 32767);
    EXPECT_EQ(frame.samples[959], 32767);
    EXPECT_EQ(frame.level, 127);
    // The mixer was built without a speaker analyzer, so the frame names no active speaker.
    EXPECT_EQ(frame.activeSpeaker, 0);
}

TEST_F(AudioMixerTest, RefusesWhatItCannotMix) {
    m_mixer = std::make_shared<AudioMixer>();
    AddInbound(1);
    PutBufferOutputPin& source = *m_sources[1];
    EXPECT_EQ(source.OnMediaChange(AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE)),
              Error::Success);
    // 882 ticks at 44100 Hz are also 20 ms, so it is the clock rate that gets refused here, not
    // the duration.
    EXPECT_EQ(source.OnMediaChange(AudioMedia(1, 44100, 882, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    EXPECT_EQ(source.OnMediaChange(AudioMedia(1, 48000, 960, AudioMedia::FLOAT32)),
              Error::MediaNotSupported);
    // Video is refused, not thrown at.
    EXPECT_EQ(source.OnMediaChange(VideoMedia(VideoMedia::LIVE)), Error::MediaNotSupported);
    // 500 samples are 1000 bytes where a full frame has 1920; the frame is turned down by its
    // return value.
    EXPECT_EQ(Send(1, std::vector<std::int16_t>(500, 1), 50), Error::NotCarriedOut);
    // A length with its lowest bit set still counts as 960 samples.
    std::vector<std::int16_t> odd(961, 1);
    mem_block block;
    block.data = reinterpret_cast<std::uint8_t*>(odd.data());
    // 1921 / 2 is 960 in integer division. The vector holds 961 samples, so all the bytes
    // announced really exist.
    block.length = 1921;
    EXPECT_EQ(source.OnFrame(&block), Error::Success);
    // The mixer's own default input belongs to no participant.
    auto* defaultIn = static_cast<IPutBufferPin*>(m_mixer->find_pin(IN_PIN_NAME));
    // The same block was just accepted on the participant's pin, so the refusal comes from the pin
    // and not from the data.
    EXPECT_EQ(defaultIn->OnFrame(&block), Error::NoOutputForPayload);
    EXPECT_EQ(defaultIn->OnStart(), Error::InvalidInput);
    EXPECT_EQ(source.OnStart(), Error::Success);
    // Never connected: nothing happens.
    m_mixer->disconnect_inbound(77);
}

// At 20 ms per frame, 50 quiet frames make one second. The first 49 still reach the viewer, the
// 50th does not, and a single loud frame opens the way again at once. There is no Tick here: the
// viewer gets its frames from inside Send, so the counts are read without waiting.
TEST_F(AudioMixerTest, AQuietPartyStopsFeedingSpeechToTextAfterOneSecond) {
    m_mixer = std::make_shared<AudioMixer>();
    AddInbound(1);
    MixerSink listener;
    // Party 2 does not exist, so there is nothing to view. Below, a second viewer for party 1 is
    // refused while the first is connected.
    EXPECT_FALSE(m_mixer->connect_viewer_for_inbound(2, &listener.input()));
    ASSERT_TRUE(m_mixer->connect_viewer_for_inbound(1, &listener.input()));
    EXPECT_FALSE(m_mixer->connect_viewer_for_inbound(1, &listener.input()));
    const auto quiet = Tone(400, 30);
    for (int i = 0; i < 50; ++i) {
        Send(1, quiet, 10);
    }
    EXPECT_EQ(listener.Count(), 49u);
    Send(1, quiet, 10);
    EXPECT_EQ(listener.Count(), 49u);
    Send(1, Tone(400, 3000), 60);
    EXPECT_EQ(listener.Count(), 50u);
    // The listener is a local object that the fixture's destructor knows nothing about, so the
    // test has to take it off the mixer itself.
    EXPECT_TRUE(m_mixer->disconnect_viewer_from_inbound(1));
    EXPECT_FALSE(m_mixer->disconnect_viewer_from_inbound(2));
    const auto calls = listener.Calls();
    EXPECT_EQ(calls.front(), "media 48000/960/1");
    EXPECT_EQ(calls.back(), "stop");
}

TEST_F(AudioMixerTest, DisconnectingTheLastOutputStopsTheMix) {
    m_mixer = std::make_shared<AudioMixer>();
    AddInbound(1);
    // Kept out of m_sinks because the test disconnects it itself; WaitAll would otherwise wait for
    // frames that must not come.
    auto sink = std::make_unique<MixerSink>();
    m_mixer->connect_outbound(5, &sink->input(), false);
    m_mixer->disconnect_outbound(5);
    Send(1, Tone(200, 3000), 60);
    Tick();
    Tick();
    EXPECT_EQ(sink->Count(), 0u);
    // Connecting alone announces neither a format nor a start, so the stop from disconnecting is
    // the only entry.
    EXPECT_EQ(sink->Calls(), std::vector<std::string>{"stop"});
    // Pins are named by direction and channel. The output's pin goes with its connection, while
    // the party's input pin stays.
    EXPECT_EQ(m_mixer->find_pin("out5"), nullptr);
    EXPECT_NE(m_mixer->find_pin("in1"), nullptr);
}

struct NoiseCase {
    const char* name;
    int volume;        // -1: the default
    int partyLevel;    // -1: no inbound party delivers
    double deviation;  // expected, of the mix
};

void PrintTo(const NoiseCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioMixerComfortNoise : public AudioMixerTest,
                               public ::testing::WithParamInterface<NoiseCase> {
protected:
    zor::test::TempDir m_dir;
};

TEST_P(AudioMixerComfortNoise, FillsSilenceUnlessSomeoneSounds) {
    const NoiseCase& c = GetParam();
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("mixer.conf"));
    long error = 0;
    // For -1 the key is left out of the file, which is how the mixer's own default volume gets
    // tested.
    if (c.volume >= 0) {
        ASSERT_TRUE(settings.WriteInt("AudioMixerComfortNoiseVolume", c.volume, error));
    }
    auto speaker = std::make_shared<FakeActiveSpeaker>();
    // Source 0x1234 in the upper half and channel 3 in the lower one; the two checks at the end
    // expect them apart again.
    speaker->value = (std::uint64_t{0x1234} << 32) | 3;
    m_mixer = std::make_shared<AudioMixer>(7, settings, speaker, nullptr);
    AddInbound(1);
    MixerSink& sink = AddOutbound(9);
    if (c.partyLevel >= 0) {
        Send(1, Tone(400, 3000), std::uint8_t(c.partyLevel));
    }
    Tick();
    WaitAll();
    const auto frame = sink.Last();
    // Noise is random, so 15 percent is allowed: for 31.6 the range is about 26.9 to 36.4. For an
    // expected 0 only 0.01 remains, which in practice demands silence.
    EXPECT_NEAR(Deviation(frame.samples), c.deviation, c.deviation * 0.15 + 0.01);
    EXPECT_EQ(frame.activeSpeaker, 3);
    EXPECT_EQ(frame.sourceId, 0x1234u);
}

INSTANTIATE_TEST_SUITE_P(Conference, AudioMixerComfortNoise,
                         ::testing::Values(NoiseCase{"NobodyDefaultVolume", -1, -1, k * 100},
                                           NoiseCase{"VolumeZero", 0, -1, 0},
                                           // Level 19: not mixed, yet sounding.
                                           NoiseCase{"QuietPartySuppressesNoise", -1, 19, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioMixerTest, TheRecorderFormNeverMakesNoise) {
    m_mixer = std::make_shared<AudioMixer>();
    MixerSink& sink = AddOutbound(1);
    Tick();
    WaitAll();
    const auto frame = sink.Last();
    // Exactly 0 is possible only if all samples are equal, so even the faintest noise would fail
    // here.
    EXPECT_EQ(Deviation(frame.samples), 0.0);
    EXPECT_EQ(frame.level, 0);
}

}  // namespace
}  // namespace zor::medialib
