/*
 * Checks that muting silences audio frames without dropping or shortening them. Blocks go from the
 * feeder's output pin through audio_mute into a sink that copies them, and the format is announced
 * before the first block. The mute state is set ahead of each block and must apply to that one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/audio_mute.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {
namespace {

// Keeps copies of what reached it.
class MuteTestSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "MuteTestSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    // The block points at the caller's samples, so they are copied here. Its length is in bytes:
    // 960 gives 480 samples.
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        const auto* s = reinterpret_cast<const std::int16_t*>(block->data);
        samples.emplace_back(s, s + block->length / 2);
        levels.push_back(block->audio_level);
        flags.push_back(block->flags);
        return Error::Success;
    }
    std::vector<std::vector<std::int16_t>> samples;
    std::vector<std::uint8_t> levels;
    std::vector<std::uint32_t> flags;
};

class Feeder : public source_filter_impl<put_buffer_filter> {
public:
    const char* GetFilterName() const override { return "Feeder"; }
    Error OnFrame(IPutBufferPin*, mem_block* block) override { return out_pin.OnFrame(block); }
    PutBufferOutputPin& out() { return out_pin; }
};

TEST(AudioMute, MutedFramesKeepTheirLengthWithZeroSamplesAndLevelZero) {
    Feeder feeder;
    audio_mute mute;
    MuteTestSink sink;
    ASSERT_EQ(connect_out_to_in_sequentially(feeder, mute, sink), Error::Success);
    ASSERT_EQ(feeder.out().OnMediaChange(AudioMedia(1, 48000, 480, AudioMedia::PCM_S16LE)),
              Error::Success);
    EXPECT_EQ(mute.clock_rate(), 48000u);

    struct Row {
        bool muted;
        std::int16_t value;
        std::uint8_t level;
    };
    // The first two rows differ in the mute state alone, and the third shows that sound comes back
    // after a mute.
    const Row rows[] = {{false, 1234, 77}, {true, 1234, 77}, {false, -5, 9}};
    for (const Row& row : rows) {
        // Filled anew for each row, so zeros written into one buffer cannot pass for the next
        // row's result. It must live until OnFrame returns, since the block merely points to it.
        std::vector<std::int16_t> samples(480, row.value);
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(samples.data());
        block.length = 960;
        block.audio_level = row.level;
        mute.set_muted(row.muted);
        ASSERT_EQ(feeder.out().OnFrame(&block), Error::Success);
    }
    ASSERT_EQ(sink.samples.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(sink.samples[i].size(), 480u) << i;
        const std::int16_t want = rows[i].muted ? 0 : rows[i].value;
        EXPECT_EQ(sink.samples[i], std::vector<std::int16_t>(480, want)) << i;
        EXPECT_EQ(sink.levels[i], rows[i].muted ? 0 : rows[i].level) << i;
        // The test never sets this flag, so on a muted row it comes from the filter, along with
        // level 0. The other rows must arrive without it.
        EXPECT_EQ((sink.flags[i] & MEMBLK_FLAG_AUDIO_LEVEL) != 0, rows[i].muted) << i;
    }
}

}  // namespace
}  // namespace zor::medialib
