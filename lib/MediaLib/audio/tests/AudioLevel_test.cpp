/*
 * Checks the audio level, a number from 0 for silence to 127 for full scale, from its measurement
 * on samples to its average per source. Expected values come from fixed tables and from a separate
 * long double calculation. The filter tests push blocks into input pins and read what arrived from
 * sinks connected to the outputs. The analyzer tests pass the time in explicitly or advance a
 * simulated clock, which makes expiry testable to the nanosecond without waiting.
 */
#include "zor/medialib/Media.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/audio_level_analyzer_packet_filter.h"
#include "zor/medialib/audio_level_analyzer_source_filter.h"
#include "zor/medialib/audio_level_filter.h"
#include "zor/medialib/border_control_source_filter.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/packet_audio_level_analyzer_impl.h"
#include "zor/medialib/restore_audio_level_filter.h"
#include "zor/net/ConnectionDesc.h"

#include "AudioToneFit.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
// Block times and analyzer times are counted in nanoseconds.
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

// The level as defined, in long double from the samples.
std::uint8_t LevelByDefinition(const std::vector<std::int16_t>& x) {
    if (x.empty()) {
        return 0;
    }
    long double sum = 0;
    for (auto v : x) {
        sum += static_cast<long double>(v) * v;
    }
    // Dividing by 32767 puts a constant 32767 at exactly 0 dB. A constant -32768 lands slightly
    // above 0 dB and relies on the clamp to 127 below.
    const long double rms = std::sqrt(sum / x.size()) / 32767.0L;
    // Silence has no finite logarithm, so it is answered before log10 is reached.
    if (rms <= 0) {
        return 0;
    }
    const long double d = 20 * std::log10(rms);
    // trunc rounds towards zero, so the fraction of a dB is dropped: -90.3 dB becomes -90 and
    // gives 37, and -5.5 dB gives 122. At -127 dB and below the result is 0.
    return d <= -127 ? 0 : d >= 0 ? 127 : static_cast<std::uint8_t>(127 + std::trunc(d));
}

// The fixed seed makes the sequence repeatable. The top 24 bits of the state, divided by 2^23 and
// shifted by one, lie in [-1, 1), so the samples are spread evenly over plus and minus the
// amplitude.
std::vector<std::int16_t> Noise(double amplitude, std::size_t n) {
    std::vector<std::int16_t> v(n);
    std::uint32_t s = 12345;
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<std::int16_t>(std::lround(amplitude * ((s >> 8) / 8388608.0 - 1.0)));
    }
    return v;
}

// The expected level is written out by hand, so it does not depend on LevelByDefinition.
struct LevelCase {
    const char* name;
    std::vector<std::int16_t> samples;
    std::uint8_t level;
};

// Pairs each signal with its level. A sine's RMS is 3.01 dB under its peak, and evenly spread
// noise is about 4.8 dB under its amplitude.
std::vector<LevelCase> LevelCases() {
    auto sine = [](double a) { return test::MakeTone<std::int16_t>(16000, 1000, a, 320); };
    auto constant = [](std::int16_t v, std::size_t n = 160) {
        std::vector<std::int16_t> x(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Alternating the sign leaves the squares equal, so the RMS is exactly the magnitude
            // of v. For 16384 that is -6.02 dB, hence 121.
            x[i] = static_cast<std::int16_t>(i % 2 ? -v : v);
        }
        return x;
    };
    return {
        {"Empty", {}, 0},
        {"Zeros", constant(0), 0},
        {"FullScale", constant(32767), 127},
        {"Minus32768", {-32768, -32768}, 127},
        {"PlusMinusOne", constant(1), 37},  // -90.3 dB
        {"PlusMinusTwo", constant(2), 43},  // -84.3 dB
        {"HalfScale", constant(16384), 121},
        {"OneSampleOfOne", {1}, 37},
        {"OneNonZeroIn10000",
         [] {
             // A single 1 among 10000 samples has an RMS of 0.01, another 40 dB below a constant
             // 1. The signal is not silent, yet it falls off the bottom of the scale.
             std::vector<std::int16_t> x(10000);
             x[5] = 1;
             return x;
         }(),
         0},                              // -130.3 dB
        {"Sine32767", sine(32767), 124},  // -3.01 dB
        {"Sine10000", sine(10000), 114},  // -13.3 dB
        {"Sine1000", sine(1000), 94},
        {"Sine100", sine(100), 74},
        {"Noise30000", Noise(30000, 16000), 122},  // uniform: -5.5 dB
        {"Noise300", Noise(300, 16000), 82},
    };
}

TEST(AudioLevel, TableAgainstTheDefinition) {
    for (const auto& c : LevelCases()) {
        const auto n = static_cast<std::uint32_t>(c.samples.size());
        // The empty case passes a null pointer with a zero count, which must give 0 as well.
        const std::uint8_t got =
            audio_level_filter::get_audio_level(n ? c.samples.data() : nullptr, n);
        EXPECT_EQ(got, c.level) << c.name;
        EXPECT_EQ(got, LevelByDefinition(c.samples)) << c.name;
    }
    // The count and the pointer are each tested as the only empty argument: a valid pointer with
    // no samples, then a null pointer with a count of 5, which must not be read.
    const std::int16_t one = 1;
    EXPECT_EQ(audio_level_filter::get_audio_level(&one, 0), 0);
    EXPECT_EQ(audio_level_filter::get_audio_level(nullptr, 5), 0);
}

// Every amplitude of a constant signal: the level is monotonic and matches
// the definition at every dB boundary.
TEST(AudioLevel, EveryConstantAmplitudeMatchesTheDefinition) {
    // The counter is an int, so stepping past 32767 ends the loop instead of overflowing a 16-bit
    // value. ASSERT stops at the first amplitude that differs.
    for (int v = 0; v <= 32767; ++v) {
        const std::vector<std::int16_t> x = {static_cast<std::int16_t>(v),
                                             static_cast<std::int16_t>(-v)};
        ASSERT_EQ(audio_level_filter::get_audio_level(x.data(), 2), LevelByDefinition(x)) << v;
    }
}

// RFC 6464: the client-to-mixer element carries -dBov (127 - level) in bits
// 0-6 and voice activity in bit 7.
TEST(AudioLevel, Rfc6464ExtensionCarriesMinusDbov) {
    // Only the low seven bits are turned round, as 127 - 37 = 90. The voice bit 0x80 is carried
    // over as it is, so 0x80 | 37 goes out as 0x80 | 90.
    struct {
        std::uint8_t level;
        std::uint8_t wire;  // the element's data byte
    } cases[] = {{0, 0x7F}, {37, 90}, {127, 0}, {124, 3}, {0x80 | 37, 0x80 | 90}};
    const rtp_extension_mapping map = {{RTP_EXT_AUDIO_LEVEL, 1}};
    for (const auto& c : cases) {
        std::uint8_t payload[4] = {1, 2, 3, 4};
        mem_block block;
        block.data = payload;
        block.length = 4;
        block.audio_level = c.level;
        // The level in the block counts only together with this flag.
        block.flags = MEMBLK_FLAG_AUDIO_LEVEL;
        auto p = Packet::Create(0, 96, 1, 160, 0x11223344, map, block, 0);
        ASSERT_TRUE(p->has_audio_level());
        std::vector<std::uint8_t> wire(p->Length());
        p->Fill(wire.data());
        // 12-octet header, "BE DE" and length, then the element: ID 1, L 0.
        ASSERT_GE(wire.size(), 18u);
        // The 12-octet header and the 4 octets of extension header put the element at offset 16.
        // Its first byte holds the ID in the high four bits and the data length minus one in the
        // low four, so ID 1 with one data byte is 0x10.
        EXPECT_EQ(wire[16], 0x10);
        EXPECT_EQ(wire[17], c.wire) << int(c.level);
        // Parsing with the same mapping must undo the inversion and return the original level,
        // voice bit included.
        auto back =
            Packet::parse(wire.data(), static_cast<std::uint32_t>(wire.size()), map, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->get_audio_level(), c.level);
    }
}

// --- the level filter ---

class LevelSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "LevelSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override {
        ++starts;
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { ++stops; }
    // Walks the whole chain and adds one entry per block to each list, so a chain of three gives
    // three entries. The -1 keeps an unflagged block distinct from one flagged with level 0.
    Error OnFrame(IPutBufferPin*, mem_block* b) override {
        for (; b != nullptr; b = b->next) {
            levels.push_back((b->flags & MEMBLK_FLAG_AUDIO_LEVEL) ? b->audio_level : -1);
            speakers.push_back(b->active_speaker);
            sources.push_back(b->source_id);
        }
        return Error::Success;
    }
    std::vector<int> levels;  // -1: flag not set
    std::vector<int> speakers;
    std::vector<std::uint64_t> sources;
    int starts = 0;
    int stops = 0;
};

// Connects both outputs of the filter to sinks of their own and keeps the two input pins, so a
// test can send on either path and see which sink received what.
struct LevelFilterRig {
    explicit LevelFilterRig(bool keep = false)
        : filter(std::make_shared<audio_level_filter>(keep)) {
        EXPECT_EQ(filter->find_pin("out")->connect(audio.find_pin(IN_PIN_NAME)), Error::Success);
        EXPECT_EQ(filter->find_pin("video_out")->connect(video.find_pin(IN_PIN_NAME)),
                  Error::Success);
        in = dynamic_cast<IPutBufferPin*>(filter->find_pin("in"));
        video_in = dynamic_cast<IPutBufferPin*>(filter->find_pin("video_in"));
        EXPECT_EQ(&filter->output_pin(), filter->find_pin("out"));
    }
    // The byte count is separate from the samples, so a test can send a block that ends in the
    // middle of a sample. The samples are taken by value and stay alive until OnFrame returns.
    Error Audio(std::vector<std::int16_t> samples, std::uint32_t bytes, std::uint32_t flags = 0,
                std::uint8_t level = 0) {
        mem_block b;
        b.data = reinterpret_cast<std::uint8_t*>(samples.data());
        b.length = bytes;
        b.flags = flags;
        b.audio_level = level;
        return in->OnFrame(&b);
    }
    // The block carries no data, so any level the video sink sees was put there by the filter from
    // the audio path.
    Error Video() {
        mem_block b;
        return video_in->OnFrame(&b);
    }
    // Declared before the filter, so it is constructed first and destroyed after it.
    zor::base::test::SimulatedClock clock;
    std::shared_ptr<audio_level_filter> filter;
    LevelSink audio;
    LevelSink video;
    IPutBufferPin* in = nullptr;
    IPutBufferPin* video_in = nullptr;
};

TEST(AudioLevelFilter, StampsAudioAndVideoBlocks) {
    LevelFilterRig rig;
    EXPECT_EQ(rig.filter->GetFilterName(), std::string("audio_level_filter"));
    EXPECT_EQ(rig.Audio({1, -1, 1, -1}, 8), Error::Success);
    EXPECT_EQ(rig.Audio({1000, 0}, 3), Error::Success);  // one whole sample
    // Sent between two audio blocks, the video block takes the level of the latest one, the single
    // sample of 1000. The zero levels that follow come too late for it.
    EXPECT_EQ(rig.Video(), Error::Success);
    EXPECT_EQ(rig.Audio({32767}, 1), Error::Success);  // no whole sample
    EXPECT_EQ(rig.Audio({}, 0), Error::Success);
    std::vector<std::int16_t> one = {1000};
    EXPECT_EQ(rig.audio.levels,
              (std::vector<int>{37, audio_level_filter::get_audio_level(one.data(), 1), 0, 0}));
    EXPECT_EQ(rig.video.levels, (std::vector<int>{rig.audio.levels[1]}));
}

// While muted, loud samples are stamped 0, and the video block that follows gets 0 too. After
// unmuting, the next audio block is measured again and video follows it.
TEST(AudioLevelFilter, MutedGivesZeroToAudioAndVideo) {
    LevelFilterRig rig;
    rig.filter->on_muted(true);
    EXPECT_EQ(rig.Audio({20000, -20000}, 4), Error::Success);
    EXPECT_EQ(rig.Video(), Error::Success);
    rig.filter->on_muted(false);
    EXPECT_EQ(rig.Audio({32767, -32767}, 4), Error::Success);
    EXPECT_EQ(rig.Video(), Error::Success);
    EXPECT_EQ(rig.audio.levels, (std::vector<int>{0, 127}));
    EXPECT_EQ(rig.video.levels, (std::vector<int>{0, 127}));
}

TEST(AudioLevelFilter, KeepsAnExistingLevelWhenAsked) {
    LevelFilterRig keep(true);
    // The samples are silent, so a result of 55 can only come from the level already in the block.
    // The rig created with false measures the same input as 0.
    EXPECT_EQ(keep.Audio({0, 0}, 4, MEMBLK_FLAG_AUDIO_LEVEL, 55), Error::Success);
    EXPECT_EQ(keep.Audio({1, -1}, 4), Error::Success);  // not flagged: measured
    EXPECT_EQ(keep.audio.levels, (std::vector<int>{55, 37}));
    // The unflagged block before this one left 37 as the last level. Sending the flagged block
    // again shows that a kept level is also remembered as the last one.
    EXPECT_EQ(keep.Audio({0, 0}, 4, MEMBLK_FLAG_AUDIO_LEVEL, 55), Error::Success);
    EXPECT_EQ(keep.filter->get_last_frame_level(), 55);
    LevelFilterRig measure(false);
    EXPECT_EQ(measure.Audio({0, 0}, 4, MEMBLK_FLAG_AUDIO_LEVEL, 55), Error::Success);
    EXPECT_EQ(measure.audio.levels, (std::vector<int>{0}));
}

TEST(AudioLevelFilter, LastFrameLevelExpiresAfter40ms) {
    LevelFilterRig rig;
    EXPECT_EQ(rig.filter->get_last_frame_level(), 0);
    // The limit is exclusive: one nanosecond short of 40 ms still returns 37, and exactly 40 ms
    // returns 0. Each round sends a fresh block first, so the waits do not add up.
    struct {
        std::chrono::nanoseconds after;
        std::uint8_t level;
    } cases[] = {{0ns, 37}, {30ms, 37}, {39'999'999ns, 37}, {40ms, 0}, {50ms, 0}};
    for (const auto& c : cases) {
        rig.Audio({1, -1}, 4);
        rig.clock.Advance(c.after);
        EXPECT_EQ(rig.filter->get_last_frame_level(), c.level) << c.after.count();
    }
}

TEST(AudioLevelFilter, StopOfTheAudioPathClearsTheLastLevel) {
    LevelFilterRig rig;
    EXPECT_EQ(rig.in->OnStart(), Error::Success);
    EXPECT_EQ(rig.video_in->OnStart(), Error::Success);
    rig.Audio({1, -1}, 4);
    EXPECT_EQ(rig.filter->get_last_frame_level(), 37);
    // Stopping the video path must leave the level alone, because it belongs to the audio path.
    // The clock does not move in this test, so the later 0 comes from the audio stop and not from
    // expiry.
    rig.video_in->OnStop();
    EXPECT_EQ(rig.filter->get_last_frame_level(), 37);
    rig.in->OnStop();
    EXPECT_EQ(rig.filter->get_last_frame_level(), 0);
    // A video block after the audio stop is still flagged, but with level 0.
    rig.Video();
    EXPECT_EQ(rig.video.levels, (std::vector<int>{0}));
    EXPECT_EQ(rig.audio.starts, 1);
    EXPECT_EQ(rig.video.starts, 1);
    EXPECT_EQ(rig.audio.stops, 1);
    EXPECT_EQ(rig.video.stops, 1);
}

// --- the border-control filter ---

TEST(BorderControlSourceFilter, EachPairPassesToItsOwnOutput) {
    // Two independent paths run through one filter. The sinks are compared after different traffic
    // on each: start, two frames and stop on the second, a format and one frame on the first.
    put_buffer_border_control_filter f("a_in", "a_out", "b_in", "b_out");
    LevelSink a, b;
    ASSERT_EQ(f.find_pin("a_out")->connect(a.find_pin(IN_PIN_NAME)), Error::Success);
    ASSERT_EQ(f.find_pin("b_out")->connect(b.find_pin(IN_PIN_NAME)), Error::Success);
    auto* aIn = dynamic_cast<IPutBufferPin*>(f.find_pin("a_in"));
    auto* bIn = dynamic_cast<IPutBufferPin*>(f.find_pin("b_in"));
    ASSERT_EQ(aIn, &f.first_input());
    ASSERT_EQ(bIn, &f.second_input());
    mem_block block;
    block.flags = MEMBLK_FLAG_AUDIO_LEVEL;
    block.audio_level = 9;
    EXPECT_EQ(bIn->OnStart(), Error::Success);
    EXPECT_EQ(bIn->OnFrame(&block), Error::Success);
    EXPECT_EQ(bIn->OnFrame(&block), Error::Success);
    bIn->OnStop();
    EXPECT_EQ(aIn->OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)), Error::Success);
    EXPECT_EQ(aIn->OnFrame(&block), Error::Success);
    EXPECT_EQ(a.levels, (std::vector<int>{9}));
    EXPECT_EQ(b.levels, (std::vector<int>{9, 9}));
    // The start and stop sent to the second input must not have leaked into the first output.
    EXPECT_EQ(a.starts + a.stops, 0);
    EXPECT_EQ(b.starts, 1);
    EXPECT_EQ(b.stops, 1);
    // Connecting to null detaches the output. From then on the input reports NotConnected instead
    // of Success.
    f.find_pin("b_out")->connect(nullptr);
    EXPECT_EQ(bIn->OnFrame(&block), Error::NotConnected);
}

// --- the level restore filter ---

struct RestoreRig {
    // Raw blocks enter by one pair of pins and supply the levels; encoded blocks pass through the
    // other pair and get those levels back, matched by time.
    RestoreRig() {
        EXPECT_EQ(filter.find_pin("out")->connect(raw.find_pin(IN_PIN_NAME)), Error::Success);
        EXPECT_EQ(filter.find_pin("out_encoded")->connect(encoded.find_pin(IN_PIN_NAME)),
                  Error::Success);
        in = dynamic_cast<IPutBufferPin*>(filter.find_pin("in"));
        in_encoded = dynamic_cast<IPutBufferPin*>(filter.find_pin("in_encoded"));
    }
    void Raw(std::int64_t time, std::uint8_t level, std::uint8_t speaker = 0,
             std::uint64_t source = 0) {
        mem_block b;
        b.time = time;
        b.audio_level = level;
        b.active_speaker = speaker;
        b.source_id = source;
        EXPECT_EQ(in->OnFrame(&b), Error::Success);
    }
    // Only the head of the chain gets the time. The vector has its full size before the links are
    // made, so the pointers between blocks stay valid, and the last block's next is left unset.
    void Encoded(std::int64_t time, int chain = 1) {
        std::vector<mem_block> blocks(static_cast<std::size_t>(chain));
        for (int i = 0; i + 1 < chain; ++i) {
            blocks[i].next = &blocks[i + 1];
        }
        blocks[0].time = time;
        EXPECT_EQ(in_encoded->OnFrame(&blocks[0]), Error::Success);
    }
    restore_audio_level_filter filter;
    LevelSink raw;
    LevelSink encoded;
    IPutBufferPin* in = nullptr;
    IPutBufferPin* in_encoded = nullptr;
};

TEST(RestoreAudioLevelFilter, TakesTheFirstRecordAtOrAfterTheEncodedTime) {
    RestoreRig rig;
    rig.Raw(80, 10);
    rig.Raw(90, 20);
    rig.Raw(100, 30, 7, 0xABCDEF);
    rig.Raw(110, 40);
    // The records for 80 and 90 are older than 100 and are dropped; the one for 100 matches and is
    // used up. Level, speaker and source go to all three blocks of the chain, though only the
    // first has the time.
    rig.Encoded(100, 3);
    EXPECT_EQ(rig.encoded.levels, (std::vector<int>{30, 30, 30}));
    EXPECT_EQ(rig.encoded.speakers, (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(rig.encoded.sources, (std::vector<std::uint64_t>{0xABCDEF, 0xABCDEF, 0xABCDEF}));
    // 95 comes after 100 was consumed, so the next record at or after it is the one for 110, with
    // level 40.
    rig.Encoded(95);   // 110 stayed queued
    rig.Encoded(200);  // queue emptied: unchanged
    // The last block found no record, so it keeps its unset flag, shown as -1, and its source of
    // 0.
    EXPECT_EQ(rig.encoded.levels, (std::vector<int>{30, 30, 30, 40, -1}));
    EXPECT_EQ(rig.encoded.sources.back(), 0u);
    EXPECT_EQ(rig.raw.levels.size(), 4u);  // raw blocks pass unchanged
}

TEST(RestoreAudioLevelFilter, KeepsAtMostTwoSecondsAndEmptiesOnStop) {
    RestoreRig rig;
    for (int i = 0; i <= 300; ++i) {  // 3 s of 10 ms blocks
        rig.Raw(i * 10 * kMs, static_cast<std::uint8_t>(i % 100 + 1));
    }
    rig.Encoded(0);
    EXPECT_EQ(rig.encoded.levels, (std::vector<int>{1}));  // the block of 1.0 s
    // 1005 ms falls between two records. The next one is at 1010 ms, where i is 101 and the level
    // is 101 % 100 + 1 = 2.
    rig.Encoded(1005 * kMs);
    EXPECT_EQ(rig.encoded.levels.back(), 2);  // 1.01 s
    EXPECT_EQ(rig.in->OnStart(), Error::Success);
    // The record for 1500 ms would still have matched the next encoded block, so the -1 shows that
    // the stop emptied the queue.
    rig.in->OnStop();
    rig.Encoded(1500 * kMs);
    EXPECT_EQ(rig.encoded.levels.back(), -1);
}

TEST(RestoreAudioLevelFilter, QueueIsBoundedWhenTimesStandStill) {
    RestoreRig rig;
    // With equal times, age cannot remove anything, so a limit on the count has to. Of 5000
    // records the last 800 stay, the oldest being number 4200, whose level is 4200 % 128 = 104.
    for (int i = 0; i < 5000; ++i) {
        rig.Raw(0, static_cast<std::uint8_t>(i % 128));
    }
    // Only the newest records remain.
    rig.Encoded(0);
    EXPECT_EQ(rig.encoded.levels, (std::vector<int>{(5000 - 800) % 128}));
}

// --- the analyzer ---

TEST(AudioLevelAnalyzer, FirstLevelOpensThenLevelsAverage) {
    packet_audio_level_analyzer_impl a;
    const std::int64_t t = 10 * kSecond;
    // The first level only opens the history and is not averaged, so the 60 never shows up. Then
    // 80 stands alone, and 80 with 40 gives 60.
    a.add_frame_level(5, 60, t);
    EXPECT_EQ(a.get_source_level(5, false, t), 0);
    a.add_frame_level(5, 80, t + 20 * kMs);
    EXPECT_EQ(a.get_source_level(5, false, t + 20 * kMs), 80);
    a.add_frame_level(5, 40, t + 40 * kMs);
    EXPECT_EQ(a.get_source_level(5, false, t + 40 * kMs), 60);
    // Entries leave the average one second after they came.
    a.add_frame_level(5, 10, t + 1030 * kMs);
    EXPECT_EQ(a.get_source_level(5, false, t + 1030 * kMs), 25);
    // Asking for an unknown source gives 0 and must not create a record, as the count on the next
    // line shows.
    EXPECT_EQ(a.get_source_level(6, false, t), 0);
    EXPECT_EQ(a.record_count(), 1u);
}

TEST(AudioLevelAnalyzer, PacketTimestampsMustAdvance) {
    packet_audio_level_analyzer_impl a;
    const std::int64_t t = 10 * kSecond;
    // Opens the history just below the top of the 32-bit range, so that a later stamp wraps.
    a.add_packet_level(1, 50, 0xFFFFFF00u, t);
    a.add_packet_level(1, 70, 0xFFFFFFA0u, t + 1 * kMs);
    a.add_packet_level(1, 10, 0xFFFFFFA0u, t + 2 * kMs);  // same stamp: ignored
    a.add_packet_level(1, 10, 0xFFFFFF50u, t + 3 * kMs);  // older: ignored
    EXPECT_EQ(a.get_source_level(1, true, t + 3 * kMs), 70);
    // The difference from 0xFFFFFFA0 to 0x40 is 160 modulo 2^32, so the stamp counts as newer
    // although its value is smaller. The average becomes (70 + 90) / 2 = 80.
    a.add_packet_level(1, 90, 0x00000040u, t + 4 * kMs);  // later across the wrap
    EXPECT_EQ(a.get_source_level(1, true, t + 4 * kMs), 80);
}

TEST(AudioLevelAnalyzer, PreferenceAndStaleness) {
    packet_audio_level_analyzer_impl a;
    const std::int64_t t = 10 * kSecond;
    // Packets and frames keep separate histories for one source, and each needs its own opening
    // level. The zeros open them, and 30 and 70 are the levels that count.
    a.add_packet_level(9, 0, 100, t);
    a.add_packet_level(9, 30, 200, t + 10 * kMs);
    a.add_frame_level(9, 0, t + 400 * kMs);
    a.add_frame_level(9, 70, t + 410 * kMs);
    // The last packet came at 10 ms and the last frame at 410 ms, so the two go stale at different
    // times. Between those moments a caller that prefers packets gets the frame level; once both
    // are stale the answer is 0.
    struct {
        std::int64_t at;
        bool prefer_packets;
        std::uint8_t level;
    } cases[] = {
        {t + 500 * kMs, true, 30},       {t + 500 * kMs, false, 70},
        {t + 1010 * kMs, true, 30},      // exactly one second: still fresh
        {t + 1010 * kMs + 1, true, 70},  // packets stale: frames
        {t + 1010 * kMs + 1, false, 70}, {t + 1410 * kMs, false, 70},
        {t + 1410 * kMs + 1, false, 0},  {t + 1410 * kMs + 1, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(a.get_source_level(9, c.prefer_packets, c.at), c.level)
            << (c.at - t) << " " << c.prefer_packets;
    }
    // A stale history restarts: its first level only opens it again.
    a.add_packet_level(9, 90, 300, t + 3 * kSecond);
    EXPECT_EQ(a.get_source_level(9, true, t + 3 * kSecond), 0);
}

TEST(AudioLevelAnalyzer, HoldsAtMost256SourcesAndReusesStaleOnes) {
    packet_audio_level_analyzer_impl a;
    const std::int64_t t = 10 * kSecond;
    // Each source gets two levels, since the first only opens its history.
    for (std::uint64_t k = 1; k <= 256; ++k) {
        a.add_frame_level(k, 50, t);
        a.add_frame_level(k, 50, t + kMs);
    }
    EXPECT_EQ(a.record_count(), 256u);
    // Full and nothing stale: a new source is not recorded.
    a.add_frame_level(1000, 40, t + 2 * kMs);
    a.add_frame_level(1000, 40, t + 3 * kMs);
    EXPECT_EQ(a.get_source_level(1000, false, t + 3 * kMs), 0);
    EXPECT_EQ(a.record_count(), 256u);
    // Keep sources 2..256 fed; source 1 goes stale.
    const std::int64_t later = t + kMs + kSecond + 1;
    for (std::uint64_t k = 2; k <= 256; ++k) {
        // The feed halfway keeps the gap under a second. With the feed at later alone, the history
        // would already be stale, and that level would only open it again.
        a.add_frame_level(k, 50, later - 500 * kMs);
        a.add_frame_level(k, 50, later);
    }
    // The record of source 1 is now reused for source 1000, so the count stays at 256 and source 1
    // answers 0 in both modes. The 40 opens the packet history and the 60 is the level reported.
    a.add_packet_level(1000, 40, 1, later);
    a.add_packet_level(1000, 60, 2, later + kMs);
    EXPECT_EQ(a.record_count(), 256u);
    EXPECT_EQ(a.get_source_level(1000, true, later + kMs), 60);
    EXPECT_EQ(a.get_source_level(1, true, later + kMs), 0);
    EXPECT_EQ(a.get_source_level(1, false, later + kMs), 0);
    for (std::uint64_t k = 2; k <= 256; ++k) {
        ASSERT_EQ(a.get_source_level(k, false, later), 50) << k;
    }
    // The reused record's old frame history is stale and restarts for the
    // new key.
    a.add_frame_level(1000, 20, later + 2 * kMs);
    EXPECT_EQ(a.get_source_level(1000, false, later + 2 * kMs), 0);
    // The average is exactly 20, so the 50s that source 1 had left in the record are not mixed in.
    a.add_frame_level(1000, 20, later + 3 * kMs);
    EXPECT_EQ(a.get_source_level(1000, false, later + 3 * kMs), 20);
}

// The packet and frame feeds insert the same sources from two threads.
TEST(AudioLevelAnalyzer, ConcurrentFeedsMakeOneRecordPerSource) {
    packet_audio_level_analyzer_impl a;
    const std::int64_t t = 10 * kSecond;
    // Stays under the limit of 256 records, so no source can be turned away.
    constexpr std::uint64_t kSources = 200;
    std::thread packets([&] {
        for (std::uint32_t round = 0; round < 3; ++round) {
            for (std::uint64_t k = 0; k < kSources; ++k) {
                // The stamp has to grow each round, or the repeats would be ignored. Round 0 opens
                // the history and the other two rounds count, so the average is the constant level
                // itself.
                a.add_packet_level(k, static_cast<std::uint8_t>(k % 100), round + 1,
                                   t + round * kMs);
            }
        }
    });
    std::thread frames([&] {
        for (std::uint32_t round = 0; round < 3; ++round) {
            // Runs from the highest source down while the other thread runs up, so the two meet on
            // the same keys. The condition compares before it decrements, which lets the unsigned
            // counter stop after 0.
            for (std::uint64_t k = kSources; k-- > 0;) {
                a.add_frame_level(k, static_cast<std::uint8_t>(k % 50), t + round * kMs);
            }
        }
    });
    // Both threads use the analyzer by reference and must have ended before the results are read.
    packets.join();
    frames.join();
    EXPECT_EQ(a.record_count(), kSources);
    for (std::uint64_t k = 0; k < kSources; ++k) {
        // The two feeds use different levels for many sources, such as 70 and 20 for source 70, so
        // a level stored in the wrong history would show.
        ASSERT_EQ(a.get_source_level(k, true, t + 2 * kMs), k % 100) << k;
        ASSERT_EQ(a.get_source_level(k, false, t + 2 * kMs), k % 50) << k;
    }
}

// --- the analyzer's feeds ---

class PacketSink : public filter_with_in_pin<packet_filter_pin, packet_pin_owner> {
public:
    const char* GetFilterName() const override { return "PacketSink"; }
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>&, const zor::net::ConnectionDesc&,
                    const std::shared_ptr<const CompressedMedia>&) override {
        ++packets;
        // Differs from both Success and NotPassedOn, so the test can tell that the sink's own
        // result travels back through the filter.
        return Error::SkipFrames;
    }
    int packets = 0;
};

TEST(AudioLevelAnalyzerFeeds, PacketsFeedTheirContributingSource) {
    zor::base::test::SimulatedClock clock;
    auto analyzer = audio_level_analyzer::create();
    audio_level_analyzer_packet_filter f(analyzer);
    auto* in = dynamic_cast<packet_pin*>(f.find_pin(IN_PIN_NAME));
    const zor::net::ConnectionDesc conn;
    auto send = [&](std::uint8_t level, std::uint32_t ts, bool ext) {
        auto p = std::make_shared<Packet>();
        // The level is looked up under this contributing source, so it is the key the analyzer
        // must have recorded.
        p->csrcs.push_back(0x1234);
        p->timestamp = ts;
        p->set_audio_level(level);
        if (ext) {
            p->extensions.insert(RTP_EXT_AUDIO_LEVEL, 1);
        }
        return in->on_packet(p, conn, nullptr);
    };
    // The level is recorded even though the packet has nowhere to go: this one opens the history
    // and the next one counts. The voice bit is stripped, so 0x80 | 70 is averaged as 70.
    EXPECT_EQ(send(0x80 | 50, 1, true), Error::NotPassedOn);  // no output connected
    clock.Advance(20ms);
    EXPECT_EQ(send(0x80 | 70, 2, true), Error::NotPassedOn);
    clock.Advance(20ms);
    EXPECT_EQ(send(10, 3, false), Error::NotPassedOn);  // no extension: no level
    const std::int64_t now = zor::base::MonotonicNow().count();
    EXPECT_EQ(analyzer->get_source_level(0x1234, true, now), 70);
    PacketSink sink;
    ASSERT_EQ(f.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME)), Error::Success);
    // The packet without the extension added nothing, so the average is now (70 + 90) / 2 = 80.
    EXPECT_EQ(send(90, 4, true), Error::SkipFrames);
    EXPECT_EQ(sink.packets, 1);
    EXPECT_EQ(analyzer->get_source_level(0x1234, true, zor::base::MonotonicNow().count()), 80);
}

TEST(AudioLevelAnalyzerFeeds, FramesFeedTheirSourceId) {
    zor::base::test::SimulatedClock clock;
    auto analyzer = audio_level_analyzer::create();
    audio_level_analyzer_source_filter f(analyzer);
    LevelSink sink;
    ASSERT_EQ(f.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME)), Error::Success);
    auto* in = dynamic_cast<IPutBufferPin*>(f.find_pin(IN_PIN_NAME));
    auto send = [&](std::uint8_t level, std::uint32_t flags) {
        mem_block b;
        // The id needs more than 32 bits, so a key cut to 32 bits would be recorded as 7 and not
        // be found below.
        b.source_id = 0x500000007ull;
        b.audio_level = level;
        b.flags = flags;
        clock.Advance(10ms);
        return in->OnFrame(&b);
    };
    EXPECT_EQ(send(0x80 | 20, MEMBLK_FLAG_AUDIO_LEVEL), Error::Success);
    EXPECT_EQ(send(0x80 | 40, MEMBLK_FLAG_AUDIO_LEVEL), Error::Success);
    EXPECT_EQ(send(100, 0), Error::Success);  // not flagged: passed, not counted
    EXPECT_EQ(sink.levels.size(), 3u);
    // The 20 opened the history and the 40 is the only level counted. Had the unflagged 100 been
    // included, the average would be 70.
    EXPECT_EQ(analyzer->get_source_level(0x500000007ull, false, zor::base::MonotonicNow().count()),
              40);
}

}  // namespace
}  // namespace zor::medialib
