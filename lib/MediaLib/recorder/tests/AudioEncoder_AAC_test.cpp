/*
 * Tests the AAC encoder through its open, encode, flush and close cycle, using generated tone
 * blocks of 20 ms. The blocks do not line up with the 1024-sample codec frames, so the tests
 * follow what stays buffered, when units come out and how they are stamped. Expected stamps are
 * computed from sample counts relative to the first input. Refused calls are checked by their
 * return value and, in several tests, by a captured log line.
 */
#include "zor/medialib/AudioEncoder_AAC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "LogCapture.h"

namespace {

using Recorder::AudioEncoder;
using zor::medialib::AudioEncoder_AAC;

// Must match the category the encoder logs to, or the log counts below stay at 0.
const char* const kCategory = "medialib.Recorder.AudioEncoder_AAC";
// In nanoseconds, so 5 s. The priming unit lies before it, by 64 ms at 16 kHz, and still gets a
// positive stamp.
constexpr std::int64_t kStart = 5'000'000'000;

// 20 ms of a 1 kHz tone as 16-bit little-endian samples.
std::vector<std::uint8_t> Block(std::uint32_t rate, std::uint32_t index) {
    // 960 samples at 48 kHz, 882 at 44.1 kHz and 320 at 16 kHz.
    const std::uint32_t n = rate / 50;
    std::vector<std::uint8_t> bytes(2 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Time runs on from the blocks before, so consecutive indexes give one tone without a jump
        // at the seams.
        const double t = static_cast<double>(index * n + i) / rate;
        const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * t));
        bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    return bytes;
}

std::int64_t BlockStamp(std::uint32_t index) {
    // Widened before multiplying: in 32 bits the product would wrap from index 215 on
    // (4,300,000,000).
    return kStart + static_cast<std::int64_t>(index) * 20'000'000;
}

AudioEncoder::open_arg Mono16(std::uint32_t rate) {
    return {rate, 1, 16};
}

TEST(AudioEncoderAAC, DecoderSpecificInfoIsLcWithExplicitNoSbr) {
    struct Case {
        std::uint32_t rate;
        std::vector<std::uint8_t> asc;
    };
    const Case cases[] = {
        {48000, {0x11, 0x88, 0x56, 0xE5, 0x00}},
        {44100, {0x12, 0x08, 0x56, 0xE5, 0x00}},
        {16000, {0x14, 0x08, 0x56, 0xE5, 0x00}},
    };
    for (const Case& c : cases) {
        AudioEncoder_AAC encoder;
        // The info exists only while the encoder is open: empty before open and again after close.
        EXPECT_TRUE(encoder.decoder_specific_info().empty());
        ASSERT_TRUE(encoder.open(Mono16(c.rate))) << c.rate;
        auto asc = encoder.decoder_specific_info();
        EXPECT_EQ(std::vector<std::uint8_t>(asc.begin(), asc.end()), c.asc) << c.rate;
        EXPECT_EQ(encoder.frame_samples(), 1024u);
        EXPECT_EQ(encoder.delay_samples(), 1024u);
        encoder.close();
        EXPECT_TRUE(encoder.decoder_specific_info().empty());
    }
}

TEST(AudioEncoderAAC, RefusesFormatsOtherThanMono16Bit) {
    struct Case {
        std::uint16_t channels;
        std::uint16_t bits;
        const char* error;
    };
    const Case cases[] = {
        {2, 16, "One channel expected"},
        {1, 8, "16 bits per sample expected"},
        {1, 32, "16 bits per sample expected"},
    };
    for (const Case& c : cases) {
        // A capture for each case, so the counts concern one refused open: one line with the
        // reason and one general line.
        zor::net::test::LogCapture log(kCategory);
        AudioEncoder_AAC encoder;
        EXPECT_FALSE(encoder.open({48000, c.channels, c.bits}));
        EXPECT_FALSE(encoder.is_open());
        EXPECT_EQ(log.Count(c.error), 1u) << c.error;
        EXPECT_EQ(log.Count("failed to open encoder"), 1u);
    }
}

TEST(AudioEncoderAAC, CallsOutsideTheOpenStateAreRefused) {
    zor::net::test::LogCapture log(kCategory);
    AudioEncoder_AAC encoder;
    encoder.close();  // never opened: nothing happens
    AudioEncoder::CompressedFrame frame;
    const auto block = Block(48000, 0);
    EXPECT_FALSE(encoder.encode({block, kStart, true}, frame));
    EXPECT_FALSE(encoder.flush(frame));
    EXPECT_EQ(log.Count("Encode_NotOpened"), 1u);
    EXPECT_EQ(log.Count("Flush_NotOpened"), 1u);
    EXPECT_TRUE(frame.empty());
}

// Samples buffered and the time of the first of them after each 20 ms input;
// inputs 1 … 17 at 48 kHz and 1 … 9 at 44.1 kHz, frames of 1024 samples.
TEST(AudioEncoderAAC, BuffersInputsIntoCodecFrames) {
    // Rows must be in ascending order of input, because one encoder is fed on from row to row. At
    // 48 kHz, two inputs hold 1920 samples; one frame leaves, so 896 remain and the first of them
    // is sample 1024. After input 16, 15360 samples are exactly 15 frames: nothing is buffered,
    // and the pending time is that of the next sample to come.
    struct Row {
        std::uint32_t input;  // 1-based
        std::uint32_t buffered;
        std::int64_t pendingSamples;  // first buffered sample since the start
    };
    struct Case {
        std::uint32_t rate;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {48000,
         {{1, 960, 0},
          {2, 896, 1024},
          {3, 832, 2048},
          {15, 64, 14336},
          {16, 0, 15360},
          {17, 960, 15360}}},
        {44100, {{1, 882, 0}, {2, 740, 1024}, {7, 30, 6144}, {8, 912, 6144}, {9, 770, 7168}}},
    };
    for (const Case& c : cases) {
        AudioEncoder_AAC encoder;
        ASSERT_TRUE(encoder.open(Mono16(c.rate)));
        std::uint32_t input = 0;
        for (const Row& row : c.rows) {
            AudioEncoder::CompressedFrame frame;
            while (input < row.input) {
                const auto block = Block(c.rate, input);
                ASSERT_TRUE(encoder.encode({block, BlockStamp(input), true}, frame));
                ++input;
            }
            EXPECT_EQ(encoder.buffered_samples(), row.buffered) << c.rate << " #" << row.input;
            // Derived from the total sample count, so rounding does not add up: sample 3072 at 48
            // kHz is at 64,000,000 ns, while three steps of 21,333,333 would give 63,999,999.
            EXPECT_EQ(encoder.pending_timestamp(),
                      kStart + row.pendingSamples * 1'000'000'000 / c.rate)
                << c.rate << " #" << row.input;
        }
    }
}

// Every packet is one access unit stamped from its pts in samples: the first
// is the priming frame 1024 samples before the first input, then each
// advances by exactly 1024 samples (21,333,333.3 ns at 48 kHz).
TEST(AudioEncoderAAC, StampsAreExactSamplePositions) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t inputs;
    };
    for (const Case& c : {Case{48000, 50}, Case{44100, 50}, Case{16000, 50}}) {
        AudioEncoder_AAC encoder;
        ASSERT_TRUE(encoder.open(Mono16(c.rate)));
        std::vector<AudioEncoder::AccessUnit> units;
        for (std::uint32_t i = 0; i < c.inputs; ++i) {
            AudioEncoder::CompressedFrame frame;
            const auto block = Block(c.rate, i);
            ASSERT_TRUE(encoder.encode({block, BlockStamp(i), true}, frame));
            for (auto& u : frame.units) {
                units.push_back(std::move(u));
            }
        }
        AudioEncoder::CompressedFrame tail;
        ASSERT_TRUE(encoder.flush(tail));
        // One flush hands out all that is left; a second one is refused.
        EXPECT_FALSE(encoder.flush(tail));
        for (auto& u : tail.units) {
            units.push_back(std::move(u));
        }
        // 1 s of input, one priming frame, and the partial last frame.
        const std::uint32_t samples = c.rate / 50 * c.inputs;
        // The division rounds up. At 48 kHz, 48000 samples need 47 frames, which makes 48 units
        // with the priming one; at 44.1 kHz it is 45, at 16 kHz 17.
        ASSERT_EQ(units.size(), 1 + (samples + 1023) / 1024) << c.rate;
        for (std::size_t k = 0; k < units.size(); ++k) {
            // Signed arithmetic is needed, as unit 0 is at -1024.
            const std::int64_t pts = static_cast<std::int64_t>(k) * 1024 - 1024;
            EXPECT_EQ(units[k].timestamp, kStart + pts * 1'000'000'000 / c.rate)
                << c.rate << " unit " << k;
            EXPECT_FALSE(units[k].data.empty());
            // Raw frames: no ADTS sync word.
            EXPECT_FALSE(units[k].data.size() >= 2 && units[k].data[0] == 0xFF &&
                         (units[k].data[1] & 0xF0) == 0xF0);
        }
    }
    AudioEncoder_AAC encoder;
    ASSERT_TRUE(encoder.open(Mono16(48000)));
    // One frame object serves all five calls and gathers their units. The 4800 samples fill four
    // codec frames.
    AudioEncoder::CompressedFrame frame;
    for (std::uint32_t i = 0; i < 5; ++i) {
        const auto block = Block(48000, i);
        ASSERT_TRUE(encoder.encode({block, BlockStamp(i), true}, frame));
    }
    ASSERT_GE(frame.units.size(), 3u);
    EXPECT_EQ(frame.units[1].timestamp - frame.units[0].timestamp, 21'333'333);
    EXPECT_EQ(frame.units[2].timestamp - frame.units[0].timestamp, 42'666'666);
}

TEST(AudioEncoderAAC, FlushRefusesEncodingUntilReopened) {
    zor::net::test::LogCapture log(kCategory);
    AudioEncoder_AAC encoder;
    ASSERT_TRUE(encoder.open(Mono16(48000)));
    AudioEncoder::CompressedFrame frame;
    const auto block = Block(48000, 0);
    ASSERT_TRUE(encoder.encode({block, kStart, true}, frame));
    // 960 samples are fewer than the 1024 a codec frame needs.
    EXPECT_TRUE(frame.empty());  // only buffered so far
    ASSERT_TRUE(encoder.flush(frame));
    // The 960 buffered samples come out: priming plus one short frame.
    EXPECT_EQ(frame.units.size(), 2u);
    EXPECT_FALSE(encoder.flush(frame));
    EXPECT_FALSE(encoder.encode({block, kStart, true}, frame));
    EXPECT_EQ(log.Count("Encode_Flushed"), 1u);
    encoder.close();
    // A new open is a new stream, anchored at its own first input.
    ASSERT_TRUE(encoder.open(Mono16(48000)));
    AudioEncoder::CompressedFrame again;
    for (std::uint32_t i = 0; i < 3; ++i) {
        const auto b = Block(48000, i);
        ASSERT_TRUE(encoder.encode({b, 9'000'000'000 + i * 20'000'000, true}, again));
    }
    ASSERT_FALSE(again.empty());
    // The stamp counts from the new first input at 9 s; an anchor kept from the first stream would
    // put it near 5 s.
    EXPECT_EQ(again.units[0].timestamp, 9'000'000'000 - 21'333'333);
}

TEST(AudioEncoderAAC, ShortOrInvalidInputsReadOnlyWhatTheyHold) {
    AudioEncoder_AAC encoder;
    ASSERT_TRUE(encoder.open(Mono16(48000)));
    AudioEncoder::CompressedFrame frame;
    const std::vector<std::uint8_t> odd(301, 0x11);  // 150 samples and a stray byte
    ASSERT_TRUE(encoder.encode({odd, kStart, true}, frame));
    EXPECT_EQ(encoder.buffered_samples(), 150u);
    // An input marked false is accepted but adds no samples, and so is the empty one after it; the
    // count stays at 150.
    ASSERT_TRUE(encoder.encode({odd, kStart, false}, frame));
    ASSERT_TRUE(encoder.encode({{}, kStart, true}, frame));
    EXPECT_EQ(encoder.buffered_samples(), 150u);
}

}  // namespace
