/*
 * Checks a filter that passes audio blocks straight on until it is started with a known format,
 * then queues them and emits one per 20 ms tick of its own clock. The source pin feeds the
 * skipper, whose output goes to a sink that keeps what it gets. Time is simulated, so frames come
 * out only when a test ticks the clock. Once started, the sink is read through the skipper's
 * dispatcher, as that is where frames are delivered.
 */
#include "zor/medialib/audio_frame_skipper.h"

#include "DispatcherFixture.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

// Keeps what reaches it; written on the skipper's clock thread.
class SkipperSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    struct Frame {
        std::vector<std::int16_t> samples;
        std::int64_t time;
        std::uint8_t level;
        std::uint32_t flags;
    };
    const char* GetFilterName() const override { return "SkipperSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override {
        ++starts;
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { ++stops; }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        const auto* s = reinterpret_cast<const std::int16_t*>(block->data);
        // The samples are copied because the block's data belongs to the sender and may be gone
        // after the call; length is in bytes, two to a sample.
        frames.push_back({std::vector<std::int16_t>(s, s + block->length / 2), block->time,
                          block->audio_level, block->flags});
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }

    std::vector<Frame> frames;
    int starts = 0;
    int stops = 0;
};

class AudioFrameSkipperTest : public zor::net::test::DispatcherFixture {
protected:
    AudioFrameSkipperTest() {
        // The constructor cannot use the fatal ASSERT macros, so a failed connection is only
        // recorded.
        EXPECT_EQ(m_source.connect(m_skipper.find_pin(IN_PIN_NAME)), Error::Success);
        EXPECT_EQ(m_skipper.find_pin(OUT_PIN_NAME)->connect(&m_sink.input()), Error::Success);
    }
    void Tick(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            m_clock.Advance(20ms);
            // The empty call returns after the dispatcher has got through the work queued before
            // it, so the tick's frame has reached the sink. Ticks are advanced one by one so that
            // each gets its own run.
            m_skipper.GetDispatcherForTest()->SyncCall([] {});
        }
    }
    Error Send(std::int16_t value, std::uint8_t level) {
        // 960 mono samples at 48 kHz are 20 ms, one tick's worth, and take 1920 bytes. They live
        // only until Send returns, so a queued frame has to hold its own copy.
        std::vector<std::int16_t> samples(960, value);
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(samples.data());
        block.length = 1920;
        block.audio_level = level;
        return m_source.OnFrame(&block);
    }
    std::size_t Received() {
        // Counted on the thread that adds the frames, so the count does not race with a delivery.
        return m_skipper.GetDispatcherForTest()->SyncCall([this] { return m_sink.frames.size(); });
    }

    audio_frame_skipper m_skipper;
    SkipperSink m_sink;
    PutBufferOutputPin m_source{nullptr};
};

TEST_F(AudioFrameSkipperTest, NeverStartedPassesBlocksThrough) {
    EXPECT_STREQ(m_skipper.GetFilterName(), "audio_frame_skipper");
    EXPECT_EQ(Send(5, 50), Error::Success);
    ASSERT_EQ(m_sink.frames.size(), 1u);
    EXPECT_EQ(m_sink.frames[0].samples[0], 5);
    // Without a start there is no clock to emit anything, so the count stays at 1.
    Tick(3);
    EXPECT_EQ(Received(), 1u);
}

TEST_F(AudioFrameSkipperTest, RefusesFloatAndNonAudioMedia) {
    EXPECT_EQ(m_source.OnMediaChange(AudioMedia(1, 48000, 960, AudioMedia::FLOAT32)),
              Error::MediaNotSupported);
    EXPECT_EQ(m_source.OnMediaChange(VideoMedia(VideoMedia::LIVE)), Error::MediaNotSupported);
    // Nothing stored: a start still passes straight through.
    EXPECT_EQ(m_source.OnStart(), Error::Success);
    EXPECT_EQ(Send(1, 30), Error::Success);
    EXPECT_EQ(m_sink.frames.size(), 1u);
    m_source.OnStop();
}

TEST_F(AudioFrameSkipperTest, StartedItEmitsOneFramePerTickWhileAudioIsQueued) {
    ASSERT_EQ(m_source.OnMediaChange(AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE)),
              Error::Success);
    ASSERT_EQ(m_source.OnStart(), Error::Success);
    EXPECT_EQ(m_sink.starts, 1);
    // The voice-activity bit is masked off.
    EXPECT_EQ(Send(11, 0x80 | 45), Error::Success);
    EXPECT_EQ(Send(22, 55), Error::Success);
    // Queued frames wait for the tick, even the first one.
    EXPECT_EQ(Received(), 0u);
    Tick(1);
    EXPECT_EQ(Received(), 1u);
    // One frame is left for three ticks; the empty ones emit nothing, not even silence.
    Tick(3);
    ASSERT_EQ(Received(), 2u);
    const auto& f = m_sink.frames;
    EXPECT_EQ(f[0].samples.size(), 960u);
    EXPECT_EQ(f[0].samples[0], 11);
    // Sent as 0x80 | 45, which is 173; the low seven bits give 45 back.
    EXPECT_EQ(f[0].level, 45);
    EXPECT_EQ(f[0].flags, MEMBLK_FLAG_AUDIO_LEVEL);
    EXPECT_EQ(f[1].samples[959], 22);
    EXPECT_EQ(f[1].level, 55);
    // Times are in nanoseconds, and the two frames are one 20 ms tick apart.
    EXPECT_EQ(f[1].time - f[0].time, 20000000);
    // Started again while running: still one frame per tick.
    ASSERT_EQ(m_source.OnStart(), Error::Success);
    // Two frames are queued so that a second clock, begun by the repeated start, would show as
    // both leaving in one tick.
    Send(1, 40);
    Send(2, 40);
    Tick(1);
    EXPECT_EQ(Received(), 3u);
    Tick(1);
    EXPECT_EQ(Received(), 4u);
    m_source.OnStop();
    EXPECT_EQ(m_sink.stops, 1);
    // Stopped again: straight through.
    EXPECT_EQ(Send(33, 40), Error::Success);
    EXPECT_EQ(m_sink.frames.back().samples[0], 33);
}

}  // namespace
}  // namespace zor::medialib
