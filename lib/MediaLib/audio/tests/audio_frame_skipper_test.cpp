/*
 * Runs audio_frame_skipper between a source pin and a recording sink, and checks when, on which
 * thread and with what content frames come out. A skipper that is not started passes blocks
 * straight through; a started one queues them and emits at most one per clock tick. The tick comes
 * from a clock thread shared by skippers of equal frame length, or from a playout clock whose
 * interval matches the frame length. Tests move a fake clock and then make a SyncCall on the
 * ticking dispatcher, so that the tick has been handled before they look at the sink.
 */
#include "zor/medialib/audio_frame_skipper.h"

#include "DispatcherFixture.h"
#include "ThreadNames.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

// Keeps what reaches it; written on the skipper's clock thread.
class SkipperSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    // One delivered block, copied in full so that it can be examined after the sender's buffer is
    // gone.
    struct Frame {
        std::vector<std::int16_t> samples;
        std::int64_t time;
        std::uint8_t level;
        std::uint32_t flags;
        // The dispatcher whose thread delivered the frame.
        zor::net::IOChannelDispatcher* thread;
    };
    const char* GetFilterName() const override { return "SkipperSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override {
        ++starts;
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { ++stops; }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        // block->length counts bytes, so half of it is the number of 16-bit samples.
        const auto* s = reinterpret_cast<const std::int16_t*>(block->data);
        frames.push_back({std::vector<std::int16_t>(s, s + block->length / 2), block->time,
                          block->audio_level, block->flags,
                          zor::net::IOChannelDispatcher::GetCurrentDispatcher()});
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }

    std::vector<Frame> frames;
    int starts = 0;
    int stops = 0;
};

class AudioFrameSkipperTest : public zor::net::test::DispatcherFixture {
protected:
    // Wires source to skipper to sink. The members are already constructed when this body runs, so
    // the pins can be connected here.
    AudioFrameSkipperTest() {
        EXPECT_EQ(m_source.connect(m_skipper.find_pin(IN_PIN_NAME)), Error::Success);
        EXPECT_EQ(m_skipper.find_pin(OUT_PIN_NAME)->connect(&m_sink.input()), Error::Success);
    }
    // Moves the clock one 20 ms step at a time and waits after each one. The empty SyncCall does
    // no work itself; it returns once the skipper's thread has got past the tick.
    void Tick(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            m_clock.Advance(20ms);
            m_skipper.GetDispatcherForTest()->SyncCall([] {});
        }
    }
    // Sends 960 equal samples, 20 ms at 48000 Hz or 1920 bytes. The buffer dies when this returns,
    // so a started skipper has to keep its own copy of what it queues.
    Error Send(std::int16_t value, std::uint8_t level) {
        std::vector<std::int16_t> samples(960, value);
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(samples.data());
        block.length = 1920;
        block.audio_level = level;
        return m_source.OnFrame(&block);
    }
    // Counts on the skipper's dispatcher, because the clock thread appends to frames there.
    std::size_t Received() {
        return m_skipper.GetDispatcherForTest()->SyncCall([this] { return m_sink.frames.size(); });
    }

    audio_frame_skipper m_skipper;
    SkipperSink m_sink;
    PutBufferOutputPin m_source{nullptr};
};

TEST_F(AudioFrameSkipperTest, NeverStartedPassesBlocksThrough) {
    EXPECT_STREQ(m_skipper.GetFilterName(), "audio_frame_skipper");
    EXPECT_EQ(Send(5, 50), Error::Success);
    // Read without a SyncCall, since a pass-through block reaches the sink before Send returns.
    ASSERT_EQ(m_sink.frames.size(), 1u);
    EXPECT_EQ(m_sink.frames[0].samples[0], 5);
    // Ticks must not send the block a second time. The call also relies on a skipper having a
    // usable dispatcher before its first start.
    Tick(3);
    EXPECT_EQ(Received(), 1u);
}

// OnStart succeeds even though both formats were refused, but with no accepted format the skipper
// does not queue, and the block arrives without a tick.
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
    // Once started, Send only queues: nothing arrives until the clock moves.
    EXPECT_EQ(Received(), 0u);
    Tick(1);
    EXPECT_EQ(Received(), 1u);
    // Three ticks bring just the one frame still queued, so ticks with an empty queue emit
    // nothing, not even silence.
    Tick(3);
    ASSERT_EQ(Received(), 2u);
    const auto& f = m_sink.frames;
    EXPECT_EQ(f[0].samples.size(), 960u);
    EXPECT_EQ(f[0].samples[0], 11);
    EXPECT_EQ(f[0].level, 45);
    EXPECT_EQ(f[0].flags, MEMBLK_FLAG_AUDIO_LEVEL);
    EXPECT_EQ(f[1].samples[959], 22);
    EXPECT_EQ(f[1].level, 55);
    // Times are in nanoseconds: 20000000 is one 20 ms tick.
    EXPECT_EQ(f[1].time - f[0].time, 20000000);
    // Started again while running: still one frame per tick.
    ASSERT_EQ(m_source.OnStart(), Error::Success);
    // Two frames are queued at once, so a second clock subscription left by the repeated start
    // would deliver both on the first tick.
    Send(1, 40);
    Send(2, 40);
    Tick(1);
    EXPECT_EQ(Received(), 3u);
    Tick(1);
    EXPECT_EQ(Received(), 4u);
    // One stop is enough to end it, although OnStart was called twice.
    m_source.OnStop();
    EXPECT_EQ(m_sink.stops, 1);
    // Stopped again: straight through.
    EXPECT_EQ(Send(33, 40), Error::Success);
    EXPECT_EQ(m_sink.frames.back().samples[0], 33);
}

// Skippers of one frame length tick on one shared thread; stopping or
// destroying one leaves the others' pace as it was.
TEST_F(AudioFrameSkipperTest, SkippersOfOneFrameLengthShareOneClockThread) {
    // One complete source, skipper and sink chain. Legs are held by pointer so that the pin
    // addresses handed to connect stay valid while the vector grows.
    struct Leg {
        std::unique_ptr<audio_frame_skipper> skipper = std::make_unique<audio_frame_skipper>();
        SkipperSink sink;
        PutBufferOutputPin source{nullptr};
        std::uint32_t length = 0;
        bool started = false;
    };
    // Frame lengths 20, 20 and 10 ms.
    std::vector<std::unique_ptr<Leg>> legs;
    for (const std::uint32_t length : {960u, 960u, 480u}) {
        auto& leg = *legs.emplace_back(std::make_unique<Leg>());
        leg.length = length;
        ASSERT_EQ(leg.source.connect(leg.skipper->find_pin(IN_PIN_NAME)), Error::Success);
        ASSERT_EQ(leg.skipper->find_pin(OUT_PIN_NAME)->connect(&leg.sink.input()), Error::Success);
        ASSERT_EQ(leg.source.OnMediaChange(AudioMedia(1, 48000, length, AudioMedia::PCM_S16LE)),
                  Error::Success);
        ASSERT_EQ(leg.source.OnStart(), Error::Success);
        leg.started = true;
    }
    // Equal frame lengths give the same dispatcher; the 10 ms leg ticks on another one.
    EXPECT_EQ(legs[1]->skipper->GetDispatcherForTest(), legs[0]->skipper->GetDispatcherForTest());
    EXPECT_NE(legs[2]->skipper->GetDispatcherForTest(), legs[0]->skipper->GetDispatcherForTest());
    // Each started leg gets one frame per frame length, queued 10 ms before
    // its tick: every frame queued is re-emitted once.
    int step = 0;
    // Plays ms milliseconds in steps of 10. step lives outside the lambda, so the even and odd
    // steps carry on across calls: 20 ms legs send on even steps, the 10 ms leg on each step.
    // run(40) therefore feeds 2, 2 and 4 frames. ms should be a multiple of 10, as the division
    // drops the rest.
    const auto run = [&](int ms) {
        for (int end = step + ms / 10; step < end; ++step) {
            for (const auto& leg : legs) {
                if (leg && leg->started && (leg->length == 480 || step % 2 == 0)) {
                    std::vector<std::int16_t> samples(leg->length, 7);
                    mem_block block;
                    block.data = reinterpret_cast<std::uint8_t*>(samples.data());
                    block.length = leg->length * 2;
                    block.audio_level = 40;
                    EXPECT_EQ(leg->source.OnFrame(&block), Error::Success);
                }
            }
            m_clock.Advance(10ms);
            // Each remaining leg's thread is waited for before the next step, so ticks cannot pile
            // up behind the sends. A destroyed leg is null and is skipped.
            for (const auto& leg : legs) {
                if (leg) {
                    leg->skipper->GetDispatcherForTest()->SyncCall([] {});
                }
            }
        }
    };
    // Dereferences the leg without a null check, so it must not be asked about leg 2 once that one
    // has been reset.
    const auto received = [&](std::size_t i) {
        return legs[i]->skipper->GetDispatcherForTest()->SyncCall(
            [&] { return legs[i]->sink.frames.size(); });
    };
    run(40);
    EXPECT_EQ(received(0), 2u);
    EXPECT_EQ(received(1), 2u);
    EXPECT_EQ(received(2), 4u);
    // The clock stands still and the ticks have been waited for, so the frames can be read from
    // the test thread.
    for (const auto& leg : legs) {
        for (const auto& frame : leg->sink.frames) {
            EXPECT_EQ(frame.thread, leg->skipper->GetDispatcherForTest());
            EXPECT_EQ(frame.samples.size(), leg->length);
        }
    }
    // Leg 0 stopped and leg 2 destroyed: leg 1 keeps its pace.
    legs[0]->source.OnStop();
    legs[0]->started = false;
    EXPECT_EQ(legs[0]->sink.stops, 1);
    legs[2].reset();
    run(40);
    // The stopped leg stays at 2 while leg 1 goes from 2 to 4. A doubled or lost tick on the
    // shared thread would show in leg 1's count.
    EXPECT_EQ(received(0), 2u);
    EXPECT_EQ(received(1), 4u);
    // Started again, leg 0 joins the running clock.
    ASSERT_EQ(legs[0]->source.OnStart(), Error::Success);
    legs[0]->started = true;
    run(40);
    // Both 20 ms legs gain two frames, so the restarted one is in step with the clock at once.
    EXPECT_EQ(received(0), 4u);
    EXPECT_EQ(received(1), 6u);
    legs[0]->source.OnStop();
    legs[1]->source.OnStop();
}

// Hands the skipper one frame on each tick of the playout clock, as the
// jitter buffer upstream does; subscribed before the skipper, it ticks first.
class PlayoutProducer : public media_clock_listener {
public:
    PlayoutProducer(PutBufferOutputPin& source, std::uint32_t length)
        : m_source(source), m_length(length) {}
    void on_media_clock_event(media_clock_time_point tick) override {
        // Recorded on each tick, also when no frame is sent, so that ticks[i] can be matched with
        // the time stamped on a frame.
        ticks.push_back(tick.time_since_epoch().count());
        for (int i = 0; i < framesPerTick; ++i) {
            // Each frame is filled with its running number, starting at 1, which lets the sink
            // side check order and loss by looking at one sample.
            std::vector<std::int16_t> samples(m_length, static_cast<std::int16_t>(++sent));
            mem_block block;
            block.data = reinterpret_cast<std::uint8_t*>(samples.data());
            block.length = m_length * 2;
            block.audio_level = 40;
            EXPECT_EQ(m_source.OnFrame(&block), Error::Success);
        }
    }

    // Read on the clock's thread, so the tests change it through a SyncCall on that thread.
    int framesPerTick = 0;
    int sent = 0;
    std::vector<std::int64_t> ticks;

private:
    PutBufferOutputPin& m_source;
    const std::uint32_t m_length;
};

// The kernel's 15 characters of the shared clock threads' name.
constexpr const char* kSkipperThread = "AudioFrameSkipp";

TEST_F(AudioFrameSkipperTest, OnAPlayoutClockOfItsFrameLengthFramesLeaveOnTheTickThatBroughtThem) {
    auto playout = std::make_shared<DispatcherClock>(zor::base::Thread::Normal, "playout.clock");
    playout->set_interval(20ms);
    PlayoutProducer producer(m_source, 960);
    // Subscribed before the skipper starts. In the opposite order the skipper would tick before
    // the frame arrived and send it one tick late.
    playout->Subscribe(&producer);
    playout->Enable();
    m_skipper.SetPlayoutClock(playout);
    auto* const thread = playout->GetDispatcher();
    // Started from the clock's tick, as the jitter buffer starts it.
    ASSERT_EQ(thread->SyncCall([this] {
        // The first error is passed on, so a refused format is not hidden by a start that
        // succeeds.
        const Error e = m_source.OnMediaChange(AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE));
        return e == Error::Success ? m_source.OnStart() : e;
    }),
              Error::Success);
    // The skipper ticks on the playout clock's own dispatcher, and no shared skipper thread is
    // created.
    EXPECT_EQ(m_skipper.GetDispatcherForTest(), thread);
    EXPECT_EQ(zor::base::test::CountThreadsNamed(kSkipperThread), 0);
    thread->SyncCall([&] { producer.framesPerTick = 1; });
    for (std::size_t i = 1; i <= 5; ++i) {
        m_clock.Advance(20ms);
        // After tick i exactly i frames are out, so no frame waits for a later tick.
        ASSERT_EQ(thread->SyncCall([&] { return m_sink.frames.size(); }), i);
    }
    // Two frames in on one tick: the second leaves on the next.
    thread->SyncCall([&] { producer.framesPerTick = 2; });
    m_clock.Advance(20ms);
    // This call also waits for the tick just triggered; that tick still sees 2, and the following
    // ones see 0.
    thread->SyncCall([&] { producer.framesPerTick = 0; });
    for (int i = 0; i < 2; ++i) {
        m_clock.Advance(20ms);
        thread->SyncCall([] {});
    }
    thread->SyncCall([&] {
        ASSERT_EQ(m_sink.frames.size(), 7u);
        // Five ticks with one frame, one with two and two with none make 8 ticks and 7 frames.
        // Frame 7 arrives on the sixth tick but leaves on the seventh, so its time is ticks[6].
        ASSERT_EQ(producer.ticks.size(), 8u);
        for (std::size_t i = 0; i < m_sink.frames.size(); ++i) {
            EXPECT_EQ(m_sink.frames[i].samples[0], static_cast<std::int16_t>(i + 1));
            EXPECT_EQ(m_sink.frames[i].time, producer.ticks[i]);
            EXPECT_EQ(m_sink.frames[i].thread, thread);
        }
    });
    EXPECT_EQ(zor::base::test::CountThreadsNamed(kSkipperThread), 0);
    // Stopped on the clock's thread, just as it was started.
    thread->SyncCall([this] { m_source.OnStop(); });
    EXPECT_EQ(m_sink.stops, 1);
    playout->Disable();
    // producer is a local that the clock refers to, so it has to leave the clock before it goes
    // out of scope.
    playout->Unsubscribe(&producer);
}

// A playout clock of another pace than the frames: the skipper keeps its own
// clock thread, one frame per frame length; given a playout clock of its pace
// while started, it moves onto that at once.
TEST_F(AudioFrameSkipperTest, APlayoutClockOfAnotherPaceLeavesItOnItsOwnClock) {
    auto playout = std::make_shared<DispatcherClock>(zor::base::Thread::Normal, "playout.clock");
    playout->set_interval(20ms);
    // 480 samples last 10 ms, half the playout interval, so one frame per playout tick could not
    // keep pace.
    PlayoutProducer producer(m_source, 480);
    playout->Subscribe(&producer);
    playout->Enable();
    m_skipper.SetPlayoutClock(playout);
    auto* const thread = playout->GetDispatcher();
    // The skipper's clock starts 5 ms off the playout grid, so that no two
    // ticks fall due at once.
    m_clock.Advance(5ms);
    ASSERT_EQ(thread->SyncCall([this] {
        const Error e = m_source.OnMediaChange(AudioMedia(1, 48000, 480, AudioMedia::PCM_S16LE));
        return e == Error::Success ? m_source.OnStart() : e;
    }),
              Error::Success);
    auto* const own = m_skipper.GetDispatcherForTest();
    EXPECT_NE(own, thread);
    // The mismatch makes the skipper fall back to a clock thread of its own instead of the playout
    // thread.
    EXPECT_EQ(zor::base::test::CountThreadsNamed(kSkipperThread), 1);
    thread->SyncCall([&] { producer.framesPerTick = 2; });
    // Playout ticks at 20 and 40 ms bring two frames each; the skipper's ticks
    // at 25, 35, 45 and 55 ms send them on.
    for (int step = 0; step < 10; ++step) {
        // The skipper's clock started at 5 ms, so it also ticks at 15 ms, when nothing is queued
        // yet. Ten steps end at 55 ms, the tick that sends the fourth frame.
        m_clock.Advance(5ms);
        // The playout thread is waited for first, so that its frames are queued before the
        // skipper's thread is checked.
        thread->SyncCall([] {});
        own->SyncCall([] {});
    }
    // Stops the supply, so that the playout tick at 60 ms, which falls inside the last advance,
    // adds nothing to the count.
    thread->SyncCall([&] { producer.framesPerTick = 0; });
    own->SyncCall([&] {
        ASSERT_EQ(m_sink.frames.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(m_sink.frames[i].samples[0], static_cast<std::int16_t>(i + 1));
            EXPECT_EQ(m_sink.frames[i].thread, own);
            EXPECT_EQ(m_sink.frames[i].samples.size(), 480u);
        }
        // 10 ms between frames that arrived together: the spacing comes from the skipper's ticks,
        // not from the arrival.
        EXPECT_EQ(m_sink.frames[1].time - m_sink.frames[0].time, 10000000);
    });
    // A 10 ms playout clock: the started skipper rides it from now on.
    auto fast = std::make_shared<DispatcherClock>(zor::base::Thread::Normal, "fast.clock");
    fast->set_interval(10ms);
    fast->Enable();
    m_skipper.SetPlayoutClock(fast);
    // The dispatcher changes within SetPlayoutClock itself, with no stop and start in between.
    EXPECT_EQ(m_skipper.GetDispatcherForTest(), fast->GetDispatcher());
    std::vector<std::int16_t> samples(480, 9);
    mem_block block;
    block.data = reinterpret_cast<std::uint8_t*>(samples.data());
    block.length = 960;
    block.audio_level = 40;
    // Sent from the test thread, yet delivered on the new clock's thread with its first tick, 10
    // ms after it was enabled.
    EXPECT_EQ(m_source.OnFrame(&block), Error::Success);
    m_clock.Advance(10ms);
    fast->GetDispatcher()->SyncCall([&] {
        ASSERT_EQ(m_sink.frames.size(), 5u);
        EXPECT_EQ(m_sink.frames[4].samples[0], 9);
        EXPECT_EQ(m_sink.frames[4].thread, fast->GetDispatcher());
    });
    m_source.OnStop();
    // A single stop reaches the sink, so the change of clock did not pass one on as well.
    EXPECT_EQ(m_sink.stops, 1);
    fast->Disable();
    playout->Disable();
    playout->Unsubscribe(&producer);
}

}  // namespace
}  // namespace zor::medialib
