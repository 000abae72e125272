/*
 * Runs an AudioPatternGenerator on the fixture's dispatcher and checks the blocks it sends to a
 * PatternSink for count, time stamp, thread and content. Start and Stop are called on the
 * dispatcher, and each 20 ms step of the clock yields one block, which reaches the sink on the
 * thread of a queue. Stop drains that queue, so the tests read the sink's members without its lock
 * only after stopping. The queue type, ActivePushQueue, also has a test of its own.
 */
#include "zor/medialib/AudioPatternGenerator.h"

#include "DispatcherFixture.h"
#include "zor/base/ActivePushQueue.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

// Keeps the generator's blocks; frames arrive on the queue's thread.
class PatternSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "PatternSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        std::lock_guard lock(mutex);
        calls.push_back("media " + std::to_string(media.clock_rate) + "/" +
                        std::to_string(media.ticks_per_frame));
        // The test chooses the answer, so a sink that refuses the format can be played by setting
        // mediaResult before Start.
        return mediaResult;
    }
    Error OnStart(IMediaPin*) override {
        std::lock_guard lock(mutex);
        calls.push_back("start");
        return Error::Success;
    }
    void OnStop(IMediaPin*) override {
        std::lock_guard lock(mutex);
        calls.push_back("stop");
    }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        std::lock_guard lock(mutex);
        auto* s = reinterpret_cast<const std::int16_t*>(block->data);
        // The length is in bytes and each sample takes two.
        blocks.emplace_back(s, s + block->length / 2);
        times.push_back(block->time);
        threads.push_back(std::this_thread::get_id());
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }

    std::mutex mutex;
    Error mediaResult = Error::Success;
    std::vector<std::string> calls;
    std::vector<std::vector<std::int16_t>> blocks;
    std::vector<std::int64_t> times;
    std::vector<std::thread::id> threads;
};

class AudioPatternGeneratorTest : public zor::net::test::DispatcherFixture {
protected:
    AudioPatternGeneratorTest() {
        EXPECT_EQ(Error::Success, generator.find_pin(OUT_PIN_NAME)->connect(&sink.input()));
    }
    ~AudioPatternGeneratorTest() override {
        // The sink is declared after the generator and so is destroyed first; stopping here ends
        // deliveries before that. After Run it is a second Stop, which has to be harmless.
        m_dispatcher->SyncCall([&] { generator.Stop(); });
    }
    // Runs the generator for `blocks` timer periods and stops it, so every
    // block has reached the sink.
    void Run(int blocks) {
        ASSERT_TRUE(m_dispatcher->SyncCall([&] { return generator.Start(); }));
        // The clock moves only through Advance, so this is still the moment of Start and the time
        // stamps can be compared exactly.
        start = zor::base::MonotonicNow().count();
        for (int i = 0; i < blocks; ++i) {
            Advance(20ms);
        }
        m_dispatcher->SyncCall([&] { generator.Stop(); });
    }

    AudioPatternGenerator generator;
    PatternSink sink;
    std::int64_t start = 0;
};

TEST_F(AudioPatternGeneratorTest, OneBlockPerTwentyMilliseconds) {
    Run(3);
    EXPECT_EQ(std::vector<std::string>({"media 16000/320", "start", "stop"}), sink.calls);
    ASSERT_EQ(3u, sink.times.size());
    for (std::size_t i = 0; i < 3; ++i) {
        // A block is stamped at the end of its period: the first at start + 20 ms, the third at
        // start + 60 ms, in nanoseconds.
        EXPECT_EQ(start + std::int64_t(i + 1) * 20'000'000, sink.times[i]);
        EXPECT_EQ(320u, sink.blocks[i].size());
        EXPECT_NE(std::this_thread::get_id(), sink.threads[i]);
    }
    // Square wave by default: 40 samples 0x7F7F, 40 samples 0x8181.
    for (std::size_t i = 0; i < 320; ++i) {
        // 0x7F7F is 32639, and 0x8181 read as a signed value is 33153 - 65536 = -32383. A period
        // of 80 samples at 16 kHz is a 200 Hz tone, four periods per block.
        EXPECT_EQ((i % 80) < 40 ? 32639 : -32383, sink.blocks[0][i]) << i;
    }
}

TEST_F(AudioPatternGeneratorTest, Patterns) {
    struct Case {
        AudioPatternGenerator::Pattern pattern;
        int minimum;
        int maximum;
    };
    const Case cases[] = {
        {AudioPatternGenerator::Silence, 0, 0},
        {AudioPatternGenerator::PinkNoise, 0, 8185},
        {AudioPatternGenerator::SineTone, -5000, 5000},
        {AudioPatternGenerator::WhiteNoise, -32768, 32767},
    };
    for (const Case& c : cases) {
        // A new generator and sink for each pattern, so that no phase or block carries over from
        // the case before.
        AudioPatternGenerator g;
        PatternSink s;
        ASSERT_EQ(Error::Success, g.find_pin(OUT_PIN_NAME)->connect(&s.input()));
        g.SetGenerationPattern(c.pattern);
        EXPECT_EQ(c.pattern, g.GetGenerationPattern());
        ASSERT_TRUE(m_dispatcher->SyncCall([&] { return g.Start(); }));
        for (int i = 0; i < 5; ++i) {
            Advance(20ms);
        }
        m_dispatcher->SyncCall([&] { g.Stop(); });
        ASSERT_EQ(5u, s.blocks.size());
        std::vector<std::int16_t> all;
        for (const auto& b : s.blocks) {
            all.insert(all.end(), b.begin(), b.end());
        }
        auto [lo, hi] = std::minmax_element(all.begin(), all.end());
        // These are outer limits only: a pattern need not reach them, but pink noise, for example,
        // must never go below 0.
        EXPECT_GE(*lo, c.minimum) << c.pattern;
        EXPECT_LE(*hi, c.maximum) << c.pattern;
        if (c.pattern == AudioPatternGenerator::SineTone) {
            // 400 Hz: 40-sample periods, amplitude 5000, continuous across blocks.
            EXPECT_GE(*hi, 4990);
            for (std::size_t i = 40; i < all.size(); ++i) {
                // Comparing across the joined blocks also covers their borders, where a restarted
                // phase would show. One step of difference is left for rounding.
                EXPECT_NEAR(all[i], all[i - 40], 1) << i;
            }
            EXPECT_EQ(0, all[0]);
        }
        if (c.pattern == AudioPatternGenerator::PinkNoise ||
            c.pattern == AudioPatternGenerator::WhiteNoise) {
            // Five blocks hold 1600 samples. A stuck generator would repeat its first value 1600
            // times, real noise only rarely.
            EXPECT_LT(std::count(all.begin(), all.end(), all[0]), 100) << c.pattern;
        }
    }
}

TEST_F(AudioPatternGeneratorTest, RefusedFormatMeansNoStart) {
    sink.mediaResult = Error::MediaNotSupported;
    // The sink's refusal has to come back as the result of Start, and the two periods that follow
    // must produce nothing.
    EXPECT_FALSE(m_dispatcher->SyncCall([&] { return generator.Start(); }));
    Advance(40ms);
    EXPECT_TRUE(sink.blocks.empty());
}

struct QueueRecorder : zor::base::ActivePushQueueConsumer<int> {
    void OnConsume(int& item) override {
        std::lock_guard lock(mutex);
        items.push_back(item);
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::vector<int> items;
    std::vector<std::thread::id> threads;
};

TEST(ActivePushQueue, ConsumesInOrderOnItsThreadAndDrainsAtStop) {
    QueueRecorder recorder;
    {
        // The inner scope ends the queue's life before the recorder's, so the destructor's
        // draining can be checked afterwards.
        zor::base::ActivePushQueue<int> queue(&recorder, "TestQueue", zor::base::Thread::Normal);
        queue.Stop();  // not started: nothing
        // Items pushed before Start are kept and come first once the queue runs.
        queue.Push(1);
        queue.Push(2);
        queue.Start();
        EXPECT_TRUE(queue.IsRunning());
        // A second Start on a running queue must not begin another consumer; the exact count and
        // order below would show it.
        queue.Start();
        for (int i = 3; i <= 1000; ++i) {
            queue.Push(i);
        }
        queue.Stop();
        EXPECT_FALSE(queue.IsRunning());
        // Stop returns only after everything pushed has been consumed, so the items are complete
        // and can be read without the mutex.
        ASSERT_EQ(1000u, recorder.items.size());
        for (int i = 0; i < 1000; ++i) {
            EXPECT_EQ(i + 1, recorder.items[std::size_t(i)]);
            EXPECT_NE(std::this_thread::get_id(), recorder.threads[std::size_t(i)]);
        }
        // A stopped queue still accepts items and can be started again; this one is delivered at
        // the latest by the destructor.
        queue.Push(1001);
        queue.Start();
        // The destructor stops and drains.
    }
    EXPECT_EQ(1001, recorder.items.back());
}

}  // namespace
}  // namespace zor::medialib
