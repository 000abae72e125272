// The recording writer thread and its sample queues, over a writer whose
// operations only record what reaches them.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "zor/medialib/Recorder/MediaSample.h"
#include "zor/medialib/Recorder/Queue.h"
#include "zor/medialib/Recorder/Writer.h"
#include "zor/medialib/mem_block.h"

using Recorder::MediaSample;
using Recorder::MediaSamplePtr;
using Recorder::Queue;
using Recorder::Writer;

namespace {

constexpr auto kWait = std::chrono::seconds(20);

MediaSamplePtr make_sample(std::int64_t ts, std::uint32_t size = 8) {
    std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(ts));
    return std::make_shared<MediaSample>(ts, bytes.data(), size);
}

// One entry per operation that reached the writer, in order.
struct Event {
    char kind;  // 'S'tart, 'a'udio, 'v'ideo, 'P'ause, 'R'esume, 'E'nd
    std::int64_t ts = 0;
};

class RecordingWriter : public Writer {
public:
    ~RecordingWriter() override { stop(); }

    bool start_result = true;
    int start_errno = 0;
    // The audio sample of this stamp fails with this errno.
    std::int64_t fail_at = -1;
    int fail_errno = 0;
    // Holds the writer in WriteAudio until released (a stalled disk).
    bool stall = false;

    std::vector<Event> events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<std::int64_t> stamps(char kind) const {
        std::vector<std::int64_t> out;
        for (const Event& e : events()) {
            if (e.kind == kind) {
                out.push_back(e.ts);
            }
        }
        return out;
    }
    // Waits until `count` events of `kind` happened.
    bool wait_for(char kind, std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, kWait, [&] { return count_locked(kind) >= count; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        stall = false;
        m_cv.notify_all();
    }

protected:
    bool StartWriting() override {
        add('S', 0);
        if (!start_result) {
            fail_writing(start_errno);
        }
        return start_result;
    }
    bool WriteAudio(const MediaSamplePtr& sample) override {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [&] { return !stall; });
        }
        add('a', sample->timestamp());
        if (sample->timestamp() == fail_at) {
            fail_writing(fail_errno);
            return false;
        }
        return true;
    }
    bool WriteVideo(const MediaSamplePtr& sample) override {
        add('v', sample->timestamp());
        return true;
    }
    void PauseWriting() override { add('P', 0); }
    void ResumeWriting() override { add('R', 0); }
    void StopWriting() override { add('E', 0); }

private:
    void add(char kind, std::int64_t ts) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({kind, ts});
        m_cv.notify_all();
    }
    std::size_t count_locked(char kind) const {
        std::size_t n = 0;
        for (const Event& e : m_events) {
            n += e.kind == kind ? 1 : 0;
        }
        return n;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

TEST(RecorderMediaSample, PlainBlockCopiesItsPayloadAndEmptyOneIsNotValid) {
    std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
    mem_block block;
    block.data = bytes;
    block.length = 5;
    block.time = 777;
    MediaSample sample(block);
    ASSERT_TRUE(sample.valid());
    EXPECT_EQ(sample.size(), 5u);
    EXPECT_EQ(sample.timestamp(), 777);
    EXPECT_NE(sample.data(), bytes);
    EXPECT_EQ(std::memcmp(sample.data(), bytes, 5), 0);

    mem_block empty;
    empty.data = bytes;
    EXPECT_FALSE(MediaSample(empty).valid());
    EXPECT_EQ(MediaSample(empty).data(), nullptr);
}

// The planes are copied row by row whatever their pitches; a picture
// without one of its planes gives no sample.
TEST(RecorderMediaSample, PaddedPictureBecomesPackedI420) {
    constexpr std::uint32_t w = 6, h = 4, yp = 11, cp = 7;
    std::vector<std::uint8_t> y(yp * h, 0xEE), u(cp * h / 2, 0xEE), v(cp * h / 2, 0xEE);
    for (std::uint32_t r = 0; r < h; ++r) {
        for (std::uint32_t c = 0; c < w; ++c) {
            y[r * yp + c] = static_cast<std::uint8_t>(r * 10 + c);
        }
    }
    for (std::uint32_t r = 0; r < h / 2; ++r) {
        for (std::uint32_t c = 0; c < w / 2; ++c) {
            u[r * cp + c] = static_cast<std::uint8_t>(100 + r * 10 + c);
            v[r * cp + c] = static_cast<std::uint8_t>(200 + r * 10 + c);
        }
    }
    YUV420Block block;
    block.width = w;
    block.height = h;
    block.y = y.data();
    block.u = u.data();
    block.v = v.data();
    block.y_pitch = yp;
    block.u_pitch = cp;
    block.v_pitch = cp;
    block.time = 42;
    MediaSample sample(block);
    ASSERT_TRUE(sample.valid());
    EXPECT_EQ(sample.width(), w);
    EXPECT_EQ(sample.height(), h);
    ASSERT_EQ(sample.size(), w * h + 2 * (w / 2) * (h / 2));
    const std::vector<std::uint8_t> expected = {
        0,  1,  2,  3,  4,  5,  10,  11,  12,  13,  14,  15,  20,  21,  22,  23,  24,  25,
        30, 31, 32, 33, 34, 35, 100, 101, 102, 110, 111, 112, 200, 201, 202, 210, 211, 212};
    EXPECT_EQ(std::vector<std::uint8_t>(sample.data(), sample.data() + sample.size()), expected);

    block.v = nullptr;
    EXPECT_FALSE(MediaSample(block).valid());
    block.v = v.data();
    block.u_pitch = w / 2 - 1;  // rows would overlap
    EXPECT_FALSE(MediaSample(block).valid());
}

struct LimitCase {
    const char* name;
    std::size_t count;
    std::uint64_t bytes;
    std::uint32_t sample_size;
    std::size_t accepted;
};

class RecorderQueueLimits : public testing::TestWithParam<LimitCase> {};

// A full queue refuses with one "OVERRUN" line per run of refusals and is
// left unchanged; room made by the consumer is taken again.
TEST_P(RecorderQueueLimits, RefusesOnlyAtItsLimits) {
    const LimitCase& c = GetParam();
    zor::net::test::LogCapture log("medialib.Recorder.TestQueue", zor::log::Priority::Error);
    Queue queue("medialib.Recorder.TestQueue", c.count, c.bytes, nullptr);
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < c.accepted + 5; ++i) {
        accepted += queue.push(make_sample(static_cast<std::int64_t>(i), c.sample_size)) ? 1 : 0;
    }
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(queue.size(), c.accepted);
    EXPECT_EQ(queue.dropped(), 5u);
    EXPECT_EQ(log.Count("push() : OVERRUN !"), 1u);
    MediaSamplePtr first;
    ASSERT_TRUE(queue.pop(first));
    EXPECT_EQ(first->timestamp(), 0);
    EXPECT_TRUE(queue.push(make_sample(1000, c.sample_size)));
    EXPECT_FALSE(queue.push(make_sample(1001, c.sample_size)));
    EXPECT_EQ(log.Count("push() : OVERRUN !"), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, RecorderQueueLimits,
    testing::Values(LimitCase{"audio_1000", Writer::kAudioQueueLimit, 0, 1920, 1000},
                    LimitCase{"video_600", Writer::kVideoQueueLimit, Writer::kVideoQueueByteLimit,
                              1000, 600},
                    // 720p I420 pictures: the byte limit comes first.
                    LimitCase{"video_128MiB", Writer::kVideoQueueLimit,
                              Writer::kVideoQueueByteLimit, 1382400, 97}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(RecorderQueue, EmptySampleIsRefused) {
    zor::net::test::LogCapture log("medialib.Recorder.TestQueue", zor::log::Priority::Error);
    Queue queue("medialib.Recorder.TestQueue", 4, 0, nullptr);
    EXPECT_FALSE(queue.push(std::make_shared<MediaSample>()));
    EXPECT_FALSE(queue.push(nullptr));
    EXPECT_EQ(log.Count("push() : EMPTY SAMPLE !"), 2u);
    EXPECT_EQ(queue.size(), 0u);
}

// One producer and one consumer at full speed on a small ring: every
// refusal happens only while the ring is full, and what went in comes out
// whole and in order.
TEST(RecorderQueue, ConcurrentPushAndPopKeepOrderAndLoseNothingBelowTheCap) {
    constexpr std::int64_t kCount = 200000;
    Queue queue("medialib.Recorder.TestQueue", 16, 0, nullptr);
    std::thread producer([&] {
        for (std::int64_t i = 0; i < kCount; ++i) {
            // Waits for room instead of dropping, so a refusal below the
            // cap would show as a lost stamp.
            while (queue.size() >= 16) {
                std::this_thread::yield();
            }
            EXPECT_TRUE(queue.push(make_sample(i, 4))) << i;
        }
    });
    std::int64_t next = 0;
    MediaSamplePtr sample;
    while (next < kCount) {
        if (queue.pop(sample)) {
            ASSERT_EQ(sample->timestamp(), next);
            ASSERT_EQ(sample->data()[3], static_cast<std::uint8_t>(next));
            ++next;
        }
    }
    producer.join();
    EXPECT_EQ(queue.dropped(), 0u);
    EXPECT_EQ(queue.bytes(), 0u);
}

TEST(RecorderWriter, SamplesReachTheWriterInTimeOrderAndStopEndsWriting) {
    RecordingWriter writer;
    ASSERT_TRUE(writer.start());
    EXPECT_TRUE(writer.audio_queue().push(make_sample(10)));
    EXPECT_TRUE(writer.video_queue().push(make_sample(5)));
    ASSERT_TRUE(writer.wait_for('a', 1));
    ASSERT_TRUE(writer.wait_for('v', 1));
    writer.stop();
    const auto events = writer.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, 'S');
    EXPECT_EQ(events.back().kind, 'E');
    EXPECT_EQ(writer.stamps('S').size(), 1u);
    EXPECT_EQ(writer.stamps('E').size(), 1u);
}

// The file is made at the first sample: a thread that never saw one
// neither starts nor stops writing.
TEST(RecorderWriter, NoSampleNoWriting) {
    RecordingWriter writer;
    ASSERT_TRUE(writer.start());
    writer.stop();
    EXPECT_TRUE(writer.events().empty());
}

// Two media threads push at full rate while the writer takes them: below
// the caps nothing is lost, and each stream arrives complete and in order.
TEST(RecorderWriter, TwoProducersAtFullRateLoseNothingBelowTheCaps) {
    constexpr int kRounds = 5;
    constexpr std::int64_t kAudio = 999;
    constexpr std::int64_t kVideo = 599;
    RecordingWriter writer;
    ASSERT_TRUE(writer.start());
    for (int round = 0; round < kRounds; ++round) {
        const std::int64_t base = round * 10000;
        std::thread audio([&] {
            for (std::int64_t i = 0; i < kAudio; ++i) {
                EXPECT_TRUE(writer.audio_queue().push(make_sample(base + i, 1920)));
            }
        });
        std::thread video([&] {
            for (std::int64_t i = 0; i < kVideo; ++i) {
                EXPECT_TRUE(writer.video_queue().push(make_sample(base + i, 4096)));
            }
        });
        audio.join();
        video.join();
        ASSERT_TRUE(writer.wait_for('a', static_cast<std::size_t>(kAudio * (round + 1))));
        ASSERT_TRUE(writer.wait_for('v', static_cast<std::size_t>(kVideo * (round + 1))));
    }
    writer.stop();
    for (char kind : {'a', 'v'}) {
        const auto stamps = writer.stamps(kind);
        const std::int64_t per = kind == 'a' ? kAudio : kVideo;
        ASSERT_EQ(stamps.size(), static_cast<std::size_t>(per * kRounds));
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            ASSERT_EQ(stamps[i], static_cast<std::int64_t>(i / per) * 10000 + i % per) << kind;
        }
    }
    EXPECT_EQ(writer.audio_queue_state().dropped(), 0u);
    EXPECT_EQ(writer.video_queue_state().dropped(), 0u);
}

// A burst pushed just before the stop, while the writer is still busy, is
// written before the file closes.
TEST(RecorderWriter, StopWritesEverythingQueuedBeforeIt) {
    RecordingWriter writer;
    writer.stall = true;
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(writer.audio_queue().push(make_sample(0)));
    ASSERT_TRUE(writer.wait_for('S', 1));
    for (std::int64_t i = 1; i < 900; ++i) {
        ASSERT_TRUE(writer.audio_queue().push(make_sample(i)));
    }
    for (std::int64_t i = 0; i < 500; ++i) {
        ASSERT_TRUE(writer.video_queue().push(make_sample(i * 2 + 1)));
    }
    std::thread stopper([&] { writer.stop(); });
    writer.release();
    stopper.join();
    const auto events = writer.events();
    ASSERT_EQ(events.back().kind, 'E');
    EXPECT_EQ(writer.stamps('a').size(), 900u);
    EXPECT_EQ(writer.stamps('v').size(), 500u);
}

// Pause: what was queued before it is written, then the pause work runs at
// once (no sample needed); samples during the pause go nowhere; at the
// resume what arrived while paused is dropped and writing goes on.
TEST(RecorderWriter, PauseAndResumeCutOutThePausedSamples) {
    RecordingWriter writer;
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(writer.audio_queue().push(make_sample(1)));
    ASSERT_TRUE(writer.wait_for('a', 1));
    writer.stall = true;
    ASSERT_TRUE(writer.audio_queue().push(make_sample(2)));
    ASSERT_TRUE(writer.audio_queue().push(make_sample(3)));
    writer.RequestPause();
    writer.release();
    ASSERT_TRUE(writer.wait_for('P', 1));
    for (std::int64_t ts = 4; ts < 8; ++ts) {
        ASSERT_TRUE(writer.audio_queue().push(make_sample(ts)));
        ASSERT_TRUE(writer.video_queue().push(make_sample(ts)));
    }
    writer.RequestResume();
    ASSERT_TRUE(writer.wait_for('R', 1));
    ASSERT_TRUE(writer.audio_queue().push(make_sample(20)));
    ASSERT_TRUE(writer.video_queue().push(make_sample(21)));
    ASSERT_TRUE(writer.wait_for('v', 1));
    ASSERT_TRUE(writer.wait_for('a', 4));
    writer.stop();
    EXPECT_EQ(writer.stamps('a'), (std::vector<std::int64_t>{1, 2, 3, 20}));
    EXPECT_EQ(writer.stamps('v'), (std::vector<std::int64_t>{21}));
    std::string order;
    for (const Event& e : writer.events()) {
        order += e.kind;
    }
    EXPECT_EQ(order, "SaaaPRavE");
}

// A start that fails ends the thread and is reported once with its errno;
// later pushes fill the queue and are then refused; stop still returns.
TEST(RecorderWriter, FailedStartEndsTheThreadAndIsReported) {
    RecordingWriter writer;
    writer.start_result = false;
    writer.start_errno = EACCES;
    std::vector<int> reported;
    std::mutex m;
    writer.set_failure_callback([&](int e) {
        std::lock_guard<std::mutex> lock(m);
        reported.push_back(e);
    });
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(writer.audio_queue().push(make_sample(1)));
    ASSERT_TRUE(writer.wait_for('S', 1));
    while (writer.is_running() && !writer.writing_failed()) {
        std::this_thread::yield();
    }
    // The queue fills to its cap once the thread is gone.
    writer.stop();
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < Writer::kAudioQueueLimit + 1; ++i) {
        accepted += writer.audio_queue().push(make_sample(2)) ? 1 : 0;
    }
    EXPECT_EQ(accepted, Writer::kAudioQueueLimit);
    writer.stop();
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(reported, std::vector<int>{EACCES});
    EXPECT_TRUE(writer.stamps('a').empty());
    EXPECT_TRUE(writer.stamps('E').empty());
}

// A failed write (a full disk) ends writing: later samples are dropped, the
// file is still closed at the stop, and the errno is reported once.
TEST(RecorderWriter, WriteFailureEndsWritingAndIsReportedOnce) {
    RecordingWriter writer;
    writer.fail_at = 3;
    writer.fail_errno = ENOSPC;
    std::vector<int> reported;
    std::mutex m;
    writer.set_failure_callback([&](int e) {
        std::lock_guard<std::mutex> lock(m);
        reported.push_back(e);
    });
    ASSERT_TRUE(writer.start());
    for (std::int64_t ts = 1; ts <= 3; ++ts) {
        ASSERT_TRUE(writer.audio_queue().push(make_sample(ts)));
    }
    ASSERT_TRUE(writer.wait_for('a', 3));
    for (std::int64_t ts = 4; ts <= 6; ++ts) {
        ASSERT_TRUE(writer.audio_queue().push(make_sample(ts)));
    }
    writer.stop();
    EXPECT_EQ(writer.stamps('a'), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(writer.events().back().kind, 'E');
    EXPECT_TRUE(writer.writing_failed());
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(reported, std::vector<int>{ENOSPC});
}

}  // namespace
