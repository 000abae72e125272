/*
 * Feeds audio blocks into a cn_on_mute_filter and checks which of two sinks gets each one, the
 * encoder or the packetizer. Each test builds its own MuteRig, which connects both sinks,
 * announces the format and starts the filter, so the silence count begins at zero. Tests that need
 * noise set a payload type and push 2999 silent blocks first, which leaves the filter one block
 * short of switching.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DTMFTestSupport.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/cn_on_mute_filter.h"

namespace zor::medialib {
namespace {

using test::DTMFPacketSink;

struct MuteRig {
    // Both sinks are connected before the format and the start go in, so that the encoder can see
    // both. The checks are EXPECT because ASSERT returns from the function, which a constructor
    // does not allow.
    MuteRig() {
        EXPECT_EQ(connect_out_to_in(&filter, cn_on_mute_filter::ENCODER_OUT_PIN_NAME, IN_PIN_NAME,
                                    &encoder),
                  Error::Success);
        EXPECT_EQ(connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &packetizer),
                  Error::Success);
        EXPECT_EQ(In()->OnMediaChange(AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE)),
                  Error::Success);
        EXPECT_EQ(In()->OnStart(), Error::Success);
    }
    PutBufferPin* In() { return static_cast<PutBufferPin*>(filter.get_pin(IN_PIN_NAME)); }
    // A 20 ms block with a level; `flagged` sets the level flag.
    Error Push(std::uint8_t level, bool flagged, std::int64_t time = 0, std::uint32_t stamp = 0) {
        // 320 samples of two bytes make 640 bytes, or 20 ms at 16000 Hz. The buffer and the block
        // die when this call returns, so a sink has to copy what a test inspects later. The
        // samples stay zero even for a loud level; only the level and its flag vary.
        std::vector<std::uint8_t> pcm(640, 0);
        mem_block block;
        block.data = pcm.data();
        block.length = 640;
        block.audio_level = level;
        block.flags = flagged ? MEMBLK_FLAG_AUDIO_LEVEL : 0;
        block.time = time;
        block.timestamp = stamp;
        return In()->OnFrame(&block);
    }
    void PushSilent(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(Push(0, true), Error::Success);
        }
    }

    cn_on_mute_filter filter;
    DTMFPacketSink encoder;
    DTMFPacketSink packetizer;
};

// With the type left at 255 no noise is sent, even past the threshold: 3100 silent blocks and one
// at level 90 give 3101 encoded.
TEST(cn_on_mute_filter, WithoutPayloadTypeEveryBlockIsEncoded) {
    MuteRig rig;
    EXPECT_EQ(rig.filter.get_ptype(), 255);
    rig.PushSilent(3100);
    rig.Push(90, true);
    EXPECT_EQ(rig.encoder.blocks.size(), 3101u);
    EXPECT_TRUE(rig.packetizer.blocks.empty());
}

TEST(cn_on_mute_filter, MutedStreamSendsNoiseFromTheThreeThousandthBlock) {
    MuteRig rig;
    rig.filter.SetPType(13);
    rig.PushSilent(2999);
    EXPECT_EQ(rig.encoder.blocks.size(), 2999u);
    EXPECT_TRUE(rig.packetizer.blocks.empty());
    rig.packetizer.assign_stamps = false;
    EXPECT_EQ(rig.Push(0, true, 123456789, 777), Error::Success);
    // ASSERT stops the test here if no packet came, since the next line indexes the first one.
    ASSERT_EQ(rig.packetizer.blocks.size(), 1u);
    const auto& cn = rig.packetizer.blocks[0];
    EXPECT_EQ(cn.bytes, std::vector<std::uint8_t>{60});
    EXPECT_EQ(cn.payload_type, 13);
    EXPECT_EQ(cn.type, 3);
    EXPECT_EQ(cn.time, 123456789);
    EXPECT_EQ(cn.timestamp, 777u);
    EXPECT_EQ(cn.flags & MEMBLK_FLAG_AUDIO_LEVEL, MEMBLK_FLAG_AUDIO_LEVEL);
    // Still 2999: the replaced block goes to the packetizer instead of the encoder, not to both.
    EXPECT_EQ(rig.encoder.blocks.size(), 2999u);
    rig.PushSilent(10);
    EXPECT_EQ(rig.packetizer.blocks.size(), 11u);
}

struct LevelCase {
    std::uint8_t level;
    bool flagged;
    bool noise;
};

// Each case supplies block 3000 after the same silent run. Level 0 without the flag does not count
// as silence, and a flagged level of 1 is already too loud.
class CnOnMuteLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(CnOnMuteLevels, OnlyFlaggedDigitalSilenceIsReplaced) {
    MuteRig rig;
    rig.filter.SetPType(13);
    rig.PushSilent(2999);
    rig.Push(GetParam().level, GetParam().flagged);
    EXPECT_EQ(rig.packetizer.blocks.size(), GetParam().noise ? 1u : 0u);
    EXPECT_EQ(rig.encoder.blocks.size(), GetParam().noise ? 2999u : 3000u);
}

INSTANTIATE_TEST_SUITE_P(Levels, CnOnMuteLevels,
                         ::testing::Values(LevelCase{0, true, true}, LevelCase{0, false, false},
                                           LevelCase{1, true, false}, LevelCase{60, true, false}));

TEST(cn_on_mute_filter, RestartCountsAgainAndPayloadTypeSwitchesAtOnce) {
    MuteRig rig;
    rig.filter.SetPType(13);
    rig.PushSilent(3005);
    // Blocks 3000 to 3005 became noise, hence 6; the other 2999 were encoded.
    EXPECT_EQ(rig.packetizer.blocks.size(), 6u);
    rig.filter.SetPType(255);
    rig.PushSilent(1);
    // Clearing the type sends the very next silent block to the encoder, making 2999 + 1.
    EXPECT_EQ(rig.encoder.blocks.size(), 3000u);
    rig.filter.SetPType(13);
    rig.In()->OnStop();
    EXPECT_EQ(rig.encoder.stops, 1);
    EXPECT_EQ(rig.packetizer.stops, 0);
    ASSERT_EQ(rig.In()->OnStart(), Error::Success);
    rig.PushSilent(2999);
    // Had the count survived the stop, noise would have resumed within these 2999 blocks.
    EXPECT_EQ(rig.packetizer.blocks.size(), 6u);
    rig.PushSilent(1);
    EXPECT_EQ(rig.packetizer.blocks.size(), 7u);
    // Only the encoder's side is announced and started.
    EXPECT_EQ(rig.encoder.starts, 2);
    EXPECT_EQ(rig.packetizer.starts, 0);
    EXPECT_TRUE(rig.packetizer.media_types.empty());
}

TEST(cn_on_mute_filter, VideoIsRefused) {
    MuteRig rig;
    EXPECT_EQ(rig.In()->OnMediaChange(VideoMedia()), Error::MediaNotSupported);
    // The one entry is the rig's own audio announcement; the refused video was not passed on.
    EXPECT_EQ(rig.encoder.media_types, std::vector<unsigned>{0});
}

// The graph sets the payload type on its own thread while blocks flow.
TEST(cn_on_mute_filter, PayloadTypeChangesWhileBlocksFlow) {
    MuteRig rig;
    std::atomic<bool> done{false};
    std::thread graph([&] {
        for (int i = 0; !done.load(); ++i) {
            rig.filter.SetPType(i % 2 ? 13 : 255);
        }
    });
    rig.PushSilent(4000);
    // Must precede the join, as the other thread loops until it sees this flag.
    done = true;
    graph.join();
    // The split between sinks depends on timing, but no block may be lost or sent twice, and no
    // noise packet may carry 255.
    EXPECT_EQ(rig.encoder.blocks.size() + rig.packetizer.blocks.size(), 4000u);
    for (const auto& p : rig.packetizer.blocks) {
        EXPECT_EQ(p.payload_type, 13);
    }
}

}  // namespace
}  // namespace zor::medialib
