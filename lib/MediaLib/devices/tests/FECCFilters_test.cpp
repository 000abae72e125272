/*
 * Drives the camera-control filters through their pins and compares the resulting messages, times
 * and query answers with literal expectations. The time-out tests send commands on a dispatcher,
 * move its clock in 10 ms steps and read what a recording sink received. The state-keeper and
 * render tests push frames straight into an input pin, with no dispatcher. The last fixture joins
 * both directions into one chain, so a command is encoded, decoded, tracked and rendered before it
 * is checked. A direction byte holds one bit pair per axis: the upper bit says the axis moves, the
 * lower bit picks the way.
 */
#include "DispatcherFixture.h"
#include "FECCTestSupport.h"
#include "LogCapture.h"
#include "zor/medialib/FECCDecoderFilter.h"
#include "zor/medialib/FECCEncoderFilter.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FECCRenderFilter.h"
#include "zor/medialib/FECCRenderHandler.h"
#include "zor/medialib/FECCSenderFilter.h"
#include "zor/medialib/FECCStateKeeperFilter.h"
#include "zor/medialib/FECCStateListener.h"
#include "zor/medialib/FECCTimeoutFilter.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Media.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using test::DescribeFECC;
using test::FECCRecordingSink;
using Q = FECCVideoQuality;
using Lines = std::vector<std::string>;

// Runs sender, time-out filter and sink as one chain on the dispatcher. Commands enter through the
// sender, and Timeline() reports what left the time-out filter, in milliseconds since m_origin.
class FECCTimeoutTest : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(connect_out_to_in(&sender, OUT_PIN_NAME, IN_PIN_NAME, &timeout), Error::Success);
        ASSERT_EQ(connect_out_to_in(&timeout, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
        m_origin = zor::base::MonotonicNow();
        // Started on the dispatcher because the time-out filter needs its loop for timers; a start
        // from outside fails.
        ASSERT_EQ(m_dispatcher->SyncCall([this] { return sender.Start(); }), Error::Success);
    }
    void TearDown() override {
        m_dispatcher->SyncCall([this] { sender.Stop(); });
    }

    void Start(std::uint8_t direction, std::int32_t ms) {
        // Capturing by reference works because SyncCall returns only after the lambda has run, so
        // direction and ms outlive their use.
        m_dispatcher->SyncCall([&] {
            FECCMemBlock block;
            block.CreateStartCommand(direction, ms);
            sender.Send(block);
        });
    }
    void Stop(std::uint8_t direction) {
        m_dispatcher->SyncCall([&] {
            FECCMemBlock block;
            block.CreateStopCommand(direction);
            sender.Send(block);
        });
    }
    // Moves the clock in 10 ms steps, so every timer runs at its own time.
    void AdvanceTo(std::chrono::milliseconds at) {
        // The time is checked before the first step, so a target already reached moves nothing. A
        // target that is not a multiple of 10 ms is overshot to the next step.
        while (zor::base::MonotonicNow() - m_origin < at) {
            Advance(10ms);
        }
    }
    // "<ms> <message>" of everything that reached the sink.
    Lines Timeline() {
        return m_dispatcher->SyncCall([this] {
            Lines lines;
            for (std::size_t i = 0; i < sink.messages.size(); ++i) {
                // Times are relative to m_origin, so a test that resets the origin must also clear
                // the sink, or older messages show up with negative times.
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    sink.message_times[i] - m_origin);
                lines.push_back(std::to_string(ms.count()) + " " + sink.messages[i]);
            }
            return lines;
        });
    }
    std::uint8_t Active() {
        return m_dispatcher->SyncCall([this] { return timeout.GetActiveDirections(); });
    }

    FECCSenderFilter sender;
    FECCTimeoutFilter timeout;
    FECCRecordingSink sink;
    zor::base::Clock::duration m_origin{};
};

// 0xC0 and 0x80 are the same axis in opposite ways. The second start at 20 ms therefore yields a
// stop for that axis, then a start marked as delayed. Continues follow each 100 ms from 20 ms on,
// and the 500 ms time-out ends the movement at 520 ms, where the stop takes the place of a fifth
// continue.
TEST_F(FECCTimeoutTest, ReversingAnAxisStopsItFirst) {
    Start(0xC0, 32767);
    AdvanceTo(20ms);
    Start(0x80, 500);
    // The new direction counts as active as soon as the call returns, before the clock moves.
    EXPECT_EQ(Active(), 0x80);
    AdvanceTo(600ms);
    EXPECT_EQ(Timeline(),
              (Lines{"0 start 0xc0 t=32767", "20 stop 0x80", "20 start 0x80 t=500 delayed",
                     "120 continue 0x80", "220 continue 0x80", "320 continue 0x80",
                     "420 continue 0x80", "520 stop 0x80"}));
    EXPECT_EQ(Active(), 0);
}

// The start at 40 ms goes out as 0xC0 | 0x30 = 0xF0 and restarts the 100 ms rhythm, so the first
// continue comes at 140 ms. The stop at 160 ms removes one axis but leaves the rhythm alone: the
// next continue is at 240 ms, now with 0x30 only.
TEST_F(FECCTimeoutTest, AStartNamesEveryMovingAxisAndStopsEndOnlyTheirAxes) {
    Start(0xC0, 32767);
    AdvanceTo(40ms);
    Start(0x30, 32767);
    AdvanceTo(160ms);
    // The stop is given as 0xC0 but arrives as 0x80: a stop names the axis and drops the way it
    // was moving.
    Stop(0xC0);
    EXPECT_EQ(Active(), 0x30);
    AdvanceTo(260ms);
    Stop(0x20);
    EXPECT_EQ(Active(), 0);
    // A long wait after the last stop shows that no continue or second stop follows once nothing
    // moves.
    AdvanceTo(2000ms);
    EXPECT_EQ(Timeline(),
              (Lines{"0 start 0xc0 t=32767", "40 start 0xf0 t=32767", "140 continue 0xf0",
                     "160 stop 0x80", "240 continue 0x30", "260 stop 0x20"}));
}

// Zero and negative time-outs are replaced by 500 ms; positive ones pass unchanged. With 60 ms the
// movement ends before the first continue is due. The cases share one filter, so each also shows
// that the one before left nothing running.
TEST_F(FECCTimeoutTest, TimedMovementsEndOnTheirOwn) {
    struct Case {
        std::int32_t requested;
        std::int32_t sent;  // the start's time-out as passed on
        int stopAt;
    };
    for (const Case c : {Case{1000, 1000, 1000}, Case{300, 300, 300}, Case{0, 500, 500},
                         Case{-5, 500, 500}, Case{60, 60, 60}}) {
        // Both lists are cleared together because Timeline() pairs them by index.
        m_dispatcher->SyncCall([this] { sink.messages.clear(), sink.message_times.clear(); });
        m_origin = zor::base::MonotonicNow();
        Start(0x08, c.requested);
        // Running 500 ms past the stop catches late continues or a repeated stop.
        AdvanceTo(std::chrono::milliseconds(c.stopAt + 500));
        Lines expected{"0 start 0x08 t=" + std::to_string(c.sent)};
        // The limit is exclusive: at 300 ms the stop is sent and no continue, so a 300 ms movement
        // has continues at 100 and 200 only.
        for (int at = 100; at < c.stopAt; at += 100) {
            expected.push_back(std::to_string(at) + " continue 0x08");
        }
        expected.push_back(std::to_string(c.stopAt) + " stop 0x08");
        EXPECT_EQ(Timeline(), expected) << "time-out " << c.requested;
    }
}

TEST_F(FECCTimeoutTest, CommandsAt20MsStepsKeepOneMovement) {
    // Starts at 0, 20, 40, 60 and 80 ms: the continues run 100 ms after
    // the last one, and its time-out counts from there.
    const std::uint8_t directions[] = {0x80, 0x20, 0x08, 0x02, 0x80};
    for (int i = 0; i < 5; ++i) {
        AdvanceTo(std::chrono::milliseconds(20 * i));
        Start(directions[i], 300);
    }
    AdvanceTo(500ms);
    EXPECT_EQ(Timeline(), (Lines{"0 start 0x80 t=300", "20 start 0xa0 t=300", "40 start 0xa8 t=300",
                                 "60 start 0xaa t=300", "80 start 0xaa t=300", "180 continue 0xaa",
                                 "280 continue 0xaa", "380 stop 0xaa"}));
}

// The preset command goes through while the camera moves and does not disturb the movement's
// state. The state change then clears the active directions, with neither a stop nor further
// continues sent.
TEST_F(FECCTimeoutTest, OtherCommandsPassAndAStateChangeEndsTheMovementSilently) {
    Start(0x80, 32767);
    m_dispatcher->SyncCall([&] {
        FECCMemBlock block;
        block.CreateActivatePresetCommand(3);
        sender.Send(block);
        // Called directly here; in the joined chain the state keeper makes this call, as the
        // filter is subscribed to it as a listener.
        timeout.OnUpdatedState();
    });
    EXPECT_EQ(Active(), 0);
    AdvanceTo(1000ms);
    EXPECT_EQ(Timeline(), (Lines{"0 start 0x80 t=32767", "0 activate 3"}));
}

// Stopping the sender reaches the time-out filter, which forgets its active directions and sends
// no stop message of its own. The movement is unlimited, so a timer left alive would show up as
// continues within the 500 ms.
TEST_F(FECCTimeoutTest, StopOfTheChainEndsTheTimers) {
    Start(0x80, 32767);
    m_dispatcher->SyncCall([this] { sender.Stop(); });
    EXPECT_EQ(Active(), 0);
    AdvanceTo(500ms);
    EXPECT_EQ(Timeline(), (Lines{"0 start 0x80 t=32767"}));
    // Started again, it works as before.
    ASSERT_EQ(m_dispatcher->SyncCall([this] { return sender.Start(); }), Error::Success);
    // The clock has already run 500 ms, so the origin is moved to make the second run start at 0
    // again.
    m_origin = zor::base::MonotonicNow();
    m_dispatcher->SyncCall([this] { sink.messages.clear(), sink.message_times.clear(); });
    Start(0x20, 150);
    AdvanceTo(300ms);
    EXPECT_EQ(Timeline(), (Lines{"0 start 0x20 t=150", "100 continue 0x20", "150 stop 0x20"}));
}

// The check is made when the media is set at the input pin, before a frame arrives. Accepting
// camera-control media right after the refusal shows that a refusal does not lock the pin.
TEST_F(FECCTimeoutTest, RefusesOtherMedia) {
    auto* in = static_cast<IPutBufferPin*>(timeout.find_pin(IN_PIN_NAME));
    EXPECT_EQ(in->OnMediaChange(AudioMedia()), Error::MediaNotSupported);
    EXPECT_EQ(in->OnMediaChange(FECCMedia()), Error::Success);
}

// With no loop for its timers the chain does not start.
TEST(FECCTimeoutFilter, StartedOffADispatcherFailsWith4) {
    FECCSenderFilter sender;
    FECCTimeoutFilter timeout;
    FECCRecordingSink sink;
    ASSERT_EQ(connect_out_to_in(&sender, OUT_PIN_NAME, IN_PIN_NAME, &timeout), Error::Success);
    ASSERT_EQ(connect_out_to_in(&timeout, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    EXPECT_EQ(static_cast<int>(sender.Start()), 4);
    // The failing filter sits before the sink and must not pass the start on, so the sink is never
    // started.
    EXPECT_EQ(sink.starts, 0);
}

// Takes the directions moving now and the new ones, and gives the axis bit of each axis that is in
// both but reverses. For 0xC0 and 0x80 the top pairs are 11 and 10, so the result is 0x80. 0xC0
// and 0x30 share no axis, which gives 0; 0xFF and 0xAA reverse all four, which gives 0xAA.
TEST(FECCTimeoutFilter, StopDirection) {
    EXPECT_EQ(FECCTimeoutFilter::CalcStopDirection(0xC0, 0x80), 0x80);
    EXPECT_EQ(FECCTimeoutFilter::CalcStopDirection(0x80, 0xC0), 0x80);
    EXPECT_EQ(FECCTimeoutFilter::CalcStopDirection(0x80, 0x80), 0x00);
    EXPECT_EQ(FECCTimeoutFilter::CalcStopDirection(0xC0, 0x30), 0x00);
    EXPECT_EQ(FECCTimeoutFilter::CalcStopDirection(0xFF, 0xAA), 0xAA);
    EXPECT_EQ(FECCTimeoutFilter::CalcStopDirection(0x00, 0xAA), 0x00);
}

class RecordingListener : public FECCStateListener {
public:
    void OnUpdatedState() override { ++updates; }
    int updates = 0;
};

// The seven flags are plain bools, so a swapped pair still compiles. Their order is the one
// DescribeFECC prints: pan, tilt, zoom, focus, then the three qualities.
FECCMemBlock::VideoSource Entry(std::uint8_t id, const char* name, bool pan, bool tilt, bool zoom,
                                bool focus, bool motion, bool normal, bool dbl) {
    FECCMemBlock::VideoSource s;
    s.id = id;
    s.name = name;
    s.pan = pan;
    s.tilt = tilt;
    s.zoom = zoom;
    s.focus = focus;
    s.motionVideo = motion;
    s.normalResolutionSI = normal;
    s.doubleResolutionSI = dbl;
    return s;
}

// Calls the keeper on the test's own thread. Only its output is connected, since Push() hands
// blocks to the input pin directly, and the chain is never started.
class FECCStateKeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(connect_out_to_in(&keeper, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
        keeper.SubscribeFECCListener(listener);
        // Subscribing twice must not notify twice; the update counts in the tests below rely on
        // that.
        keeper.SubscribeFECCListener(listener);  // one entry
    }
    void Push(FECCMemBlock& block) {
        auto* in = static_cast<IPutBufferPin*>(keeper.find_pin(IN_PIN_NAME));
        EXPECT_EQ(in->OnFrame(&block), Error::Success);
    }
    void Capabilities() {
        FECCMemBlock block;
        // The two sources share no axis and no quality: source 2 has pan, zoom, motion and double
        // resolution, source 5 has tilt and normal resolution. An answer taken from the wrong
        // entry is therefore noticed.
        block.CreateExtraCapabilitiesCommand(
            7,
            {{2, Entry(2, FECC_VIDEO_SOURCE_NAME_2, true, false, true, false, true, false, true)},
             {5,
              Entry(5, FECC_VIDEO_SOURCE_NAME_5, false, true, false, false, false, true, false)}});
        Push(block);
    }
    // The source is an int so that a test can pass a value above 255.
    void Switched(int source) {
        FECCMemBlock block;
        block.CreateVideoSourceSwitchedCommand(source, Q::MotionVideo);
        Push(block);
    }

    FECCStateKeeperFilter keeper;
    FECCRecordingSink sink;
    RecordingListener listener;
};

// The fallback set by SetSupportedByDefault answers for directions and qualities only, whatever
// the source ID. Source, name and preset queries still report nothing, because a fallback cannot
// invent a list.
TEST_F(FECCStateKeeperTest, BeforeAnyListTheDefaultAnswers) {
    EXPECT_FALSE(keeper.IsDirectionSupported(0, 0x80));
    EXPECT_FALSE(keeper.IsVideoQualitySupported(0, Q::MotionVideo));
    keeper.SetSupportedByDefault(true);
    EXPECT_TRUE(keeper.IsDirectionSupported(0, 0x80));
    EXPECT_TRUE(keeper.IsDirectionSupported(9, 0x02));
    EXPECT_TRUE(keeper.IsVideoQualitySupported(3, Q::DoubleResolutionSI));
    EXPECT_FALSE(keeper.IsVideoSourceSupported(0));
    EXPECT_FALSE(keeper.IsVideoSourceSupported(1));
    EXPECT_TRUE(keeper.GetVideoSourceIDs().empty());
    EXPECT_EQ(keeper.GetVideoSourceName(0), "");
    EXPECT_EQ(keeper.GetPresetsCount(), 0);
    EXPECT_EQ(keeper.GetDefaultVideoSourceID(), 0);
}

TEST_F(FECCStateKeeperTest, AListIsKeptAndAnswersTheQueries) {
    // The fallback is on, so each false below shows that a received list overrides it.
    keeper.SetSupportedByDefault(true);
    Capabilities();
    EXPECT_EQ(listener.updates, 1);
    EXPECT_EQ(sink.messages.size(), 1u);  // passed on
    EXPECT_EQ(keeper.GetPresetsCount(), 7);
    // With no switch message yet, the first source of the list is the default.
    EXPECT_EQ(keeper.GetDefaultVideoSourceID(), 2);
    EXPECT_EQ(keeper.GetVideoSourceIDs(), (std::vector<std::uint8_t>{2, 5}));
    struct Direction {
        std::uint8_t source;
        std::uint8_t mask;
        bool supported;
    };
    // Source 0 stands for the default source, here 2. A mask is supported only if the source has
    // all its axes: 0x88 asks for pan and zoom and passes, 0xA0 adds tilt and fails. 0x55 holds
    // only lower bits, so it asks for no axis and passes. Source 9 is not listed and gets false.
    for (const auto& d :
         {Direction{0, 0x80, true}, Direction{0, 0x20, false}, Direction{2, 0x88, true},
          Direction{2, 0xA0, false}, Direction{2, 0x55, true}, Direction{5, 0x20, true},
          Direction{5, 0x02, false}, Direction{9, 0x80, false}}) {
        EXPECT_EQ(keeper.IsDirectionSupported(d.source, d.mask), d.supported)
            << int(d.source) << " " << int(d.mask);
    }
    EXPECT_TRUE(keeper.IsVideoQualitySupported(0, Q::MotionVideo));
    EXPECT_FALSE(keeper.IsVideoQualitySupported(0, Q::NormalResolutionSI));
    EXPECT_TRUE(keeper.IsVideoQualitySupported(2, Q::DoubleResolutionSI));
    EXPECT_TRUE(keeper.IsVideoQualitySupported(5, Q::NormalResolutionSI));
    EXPECT_FALSE(keeper.IsVideoQualitySupported(9, Q::MotionVideo));
    {
        zor::net::test::LogCapture log("medialib.FECCStateKeeperFilter");
        // A quality code that matches no known one gives false and a log line.
        EXPECT_FALSE(keeper.IsVideoQualitySupported(2, static_cast<Q>(1)));
        EXPECT_EQ(log.Count("Unknown video quality code: 1"), 1u);
    }
    EXPECT_TRUE(keeper.IsVideoSourceSupported(5));
    // Source 0 is an alias in direction, quality and name queries, but it is not an entry of the
    // list.
    EXPECT_FALSE(keeper.IsVideoSourceSupported(0));
    EXPECT_EQ(keeper.GetVideoSourceName(0), "Auxiliary Camera");
    EXPECT_EQ(keeper.GetVideoSourceName(5), "Video Playback Source");
    EXPECT_EQ(keeper.GetVideoSourceName(3), "");
}

// Three switches are refused and logged: one before a list exists, one to 7, and one to 261, which
// would become 5 if cut to eight bits. They leave the default at 2 and notify no one. The first
// switch to 5 counts as an update; the repeated one changes nothing and stays silent.
TEST_F(FECCStateKeeperTest, SwitchedSourcesMustBeInTheList) {
    zor::net::test::LogCapture log("medialib.FECCStateKeeperFilter");
    Switched(2);  // no list yet
    Capabilities();
    Switched(7);
    Switched(256 + 5);  // not source 5
    EXPECT_EQ(log.Count("Incorrect FECC Command data, video source ID is not in list."), 3u);
    EXPECT_EQ(keeper.GetDefaultVideoSourceID(), 2);
    EXPECT_EQ(listener.updates, 1);
    Switched(5);
    Switched(5);
    EXPECT_EQ(keeper.GetDefaultVideoSourceID(), 5);
    EXPECT_EQ(listener.updates, 2);
    // The keeper only observes: one list and five switches, refused or not, make six messages at
    // the sink.
    EXPECT_EQ(sink.messages.size(), 6u);  // every message passed on
    // A later list replaces the state; an empty one leaves no default.
    FECCMemBlock empty;
    empty.CreateExtraCapabilitiesCommand(0, {});
    Push(empty);
    EXPECT_EQ(keeper.GetDefaultVideoSourceID(), 0);
    EXPECT_FALSE(keeper.IsDirectionSupported(0, 0x80));  // known now: no fallback
}

// The second listener hears only the first list. After Stop() a further list no longer reaches the
// first listener either, while the preset count can still be read.
TEST_F(FECCStateKeeperTest, ListenersComeAndGo) {
    RecordingListener second;
    keeper.SubscribeFECCListener(second);
    Capabilities();
    // Needed for lifetime as well: second is a local and is destroyed before the keeper, which is
    // a member of the fixture.
    keeper.UnsubscribeFECCListener(second);
    Capabilities();
    EXPECT_EQ(listener.updates, 2);
    EXPECT_EQ(second.updates, 1);
    keeper.Stop();
    Capabilities();
    EXPECT_EQ(listener.updates, 2);
    EXPECT_EQ(keeper.GetPresetsCount(), 7);
}

// A list the decoder refuses does not wipe what the keeper knew.
TEST_F(FECCStateKeeperTest, ARefusedListKeepsWhatWasKnown) {
    FECCDecoderFilter decoder;
    ASSERT_EQ(connect_out_to_in(&decoder, OUT_PIN_NAME, IN_PIN_NAME, &keeper), Error::Success);
    auto* in = static_cast<IPutBufferPin*>(decoder.find_pin(IN_PIN_NAME));
    // The block only points into bytes, which lives until this lambda returns, so the data is
    // valid for the length of the OnFrame call. Its result is ignored because two of the three
    // lists are meant to be refused.
    auto push = [&](std::vector<std::uint8_t> bytes) {
        mem_block block;
        block.data = bytes.data();
        block.length = static_cast<std::uint32_t>(bytes.size());
        in->OnFrame(&block);
    };
    const std::vector<std::uint8_t> header{0x00, 0x61, 0x03, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0xC0, 0x02, 0x00, 0x81};
    // Copies the shared header and appends a tail, so the three messages differ only in their list
    // content.
    auto list = [&](std::vector<std::uint8_t> tail) {
        auto b = header;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    push(list({0x03, 0x14, 0xE0, 0x24, 0x10}));
    push(list({0x05, 0x14, 0xE0, 0x04, 0x10}));  // source 0
    push(list({}));                              // empty
    // One update and the values of the first list: neither refused message got as far as the
    // keeper.
    EXPECT_EQ(listener.updates, 1);
    EXPECT_EQ(keeper.GetPresetsCount(), 3);
    EXPECT_EQ(keeper.GetVideoSourceIDs(), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_TRUE(keeper.IsDirectionSupported(1, 0x20));
    EXPECT_TRUE(keeper.IsDirectionSupported(2, 0x02));
}

class RecordingRender : public FECCRenderHandler {
public:
    // Stores text instead of the block, so nothing refers to the block once the call has returned.
    void OnRender(FECCMemBlock& block) override { lines.push_back(DescribeFECC(block)); }
    Lines lines;
};

// Of five frames only the one sent while a handler is attached is rendered. All five return
// Success, so a dropped frame does not look like a failure to the filter before it. The plain
// block and the null one are each logged as unknown; the two dropped for want of a handler are
// not.
TEST(FECCRenderFilter, HandsCommandsToTheAttachedHandler) {
    zor::net::test::LogCapture log("medialib.FECCRenderFilter");
    FECCRenderFilter render;
    RecordingRender handler;
    auto* in = static_cast<IPutBufferPin*>(render.find_pin(IN_PIN_NAME));
    EXPECT_EQ(in->OnMediaChange(FECCMedia()), Error::Success);
    EXPECT_EQ(in->OnMediaChange(TextMedia(TextMedia::T140)), Error::MediaNotSupported);
    EXPECT_EQ(in->OnStart(), Error::Success);
    FECCMemBlock block;
    block.CreateStorePresetCommand(4);
    EXPECT_EQ(in->OnFrame(&block), Error::Success);  // no handler: dropped
    render.AttachRender(&handler);
    EXPECT_EQ(in->OnFrame(&block), Error::Success);
    mem_block plain;
    EXPECT_EQ(in->OnFrame(&plain), Error::Success);
    EXPECT_EQ(in->OnFrame(nullptr), Error::Success);
    // Null detaches the handler, and later commands are dropped again.
    render.AttachRender(nullptr);
    EXPECT_EQ(in->OnFrame(&block), Error::Success);
    EXPECT_EQ(handler.lines, Lines{"store 4"});
    EXPECT_EQ(log.Count("Unknown input packet"), 2u);
}

// Both chains joined by the H.224 coding, as two ends of a call see it: the
// far keeper learns the list and the far handler gets every command,
// continues and the generated stop included.
class FECCChainTest : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(connect_out_to_in(&sender, OUT_PIN_NAME, IN_PIN_NAME, &timeout), Error::Success);
        ASSERT_EQ(connect_out_to_in(&timeout, OUT_PIN_NAME, IN_PIN_NAME, &encoder), Error::Success);
        ASSERT_EQ(connect_out_to_in(&encoder, OUT_PIN_NAME, IN_PIN_NAME, &decoder), Error::Success);
        ASSERT_EQ(connect_out_to_in(&decoder, OUT_PIN_NAME, IN_PIN_NAME, &keeper), Error::Success);
        ASSERT_EQ(connect_out_to_in(&keeper, OUT_PIN_NAME, IN_PIN_NAME, &render), Error::Success);
        render.AttachRender(&handler);
        // Closes a loop: a list or source switch learned at the far end of the chain calls back
        // into the time-out filter and ends a running movement.
        keeper.SubscribeFECCListener(timeout);
        keeper.SubscribeFECCListener(listener);
        ASSERT_EQ(m_dispatcher->SyncCall([this] { return sender.Start(); }), Error::Success);
    }
    void TearDown() override {
        m_dispatcher->SyncCall([this] { sender.Stop(); });
    }
    // Takes a builder function, so the block is both made and sent within one call on the
    // dispatcher.
    void Send(const std::function<void(FECCMemBlock&)>& make) {
        m_dispatcher->SyncCall([&] {
            FECCMemBlock block;
            make(block);
            return sender.Send(block);
        });
    }

    FECCSenderFilter sender;
    FECCTimeoutFilter timeout;
    FECCEncoderFilter encoder;
    FECCDecoderFilter decoder;
    FECCStateKeeperFilter keeper;
    FECCRenderFilter render;
    RecordingRender handler;
    RecordingListener listener;
};

// The list and the switch come first, since a state change would cut a running movement short.
// Source 1 is sent without a name and arrives as 'Main Camera', while the name given for source 6
// is kept.
TEST_F(FECCChainTest, CommandsAndListsReachTheFarEnd) {
    Send([](auto& b) {
        b.CreateExtraCapabilitiesCommand(
            2, {{1, Entry(1, "", true, true, true, false, true, false, false)},
                {6, Entry(6, "Rear", false, false, true, true, true, true, false)}});
    });
    Send([](auto& b) { b.CreateVideoSourceSwitchedCommand(6, Q::NormalResolutionSI); });
    Send([](auto& b) { b.CreateStartCommand(0x80, 250); });
    // 400 ms cover the whole 250 ms movement: continues at 100 and 200, the stop at 250.
    for (int i = 0; i < 40; ++i) {
        Advance(10ms);
    }
    Send([](auto& b) { b.CreateSelectVideoSourceCommand(1, Q::MotionVideo); });
    Send([](auto& b) { b.CreateActivatePresetCommand(2); });
    // Long and unlimited movements go out as code 0 (800 ms), the
    // time-out filter still ending the timed one at 1000 ms.
    Send([](auto& b) { b.CreateStartCommand(0x20, 1000); });
    // 1100 ms cover the 1000 ms movement: continues at 100 to 900, which are the nine expected
    // below, then the stop.
    for (int i = 0; i < 110; ++i) {
        Advance(10ms);
    }
    Send([](auto& b) { b.CreateStartCommand(0x02, 32767); });
    // Sent without moving the clock, so no continue comes between start and stop. 0x03 arrives as
    // 0x02, the axis bit alone.
    Send([](auto& b) { b.CreateStopCommand(0x03); });
    Lines expected{"caps 2 [1 'Main Camera' ptzf=1110 q=100] [6 'Rear' ptzf=0011 q=110]",
                   "switched 6 q=2",
                   "start 0x80 t=250",
                   "continue 0x80",
                   "continue 0x80",
                   "stop 0x80",
                   "select 1 q=0",
                   "activate 2",
                   "start 0x20 t=800"};
    expected.insert(expected.end(), 9, "continue 0x20");
    expected.insert(expected.end(), {"stop 0x20", "start 0x02 t=800", "stop 0x02"});
    EXPECT_EQ(handler.lines, expected);
    const auto state = m_dispatcher->SyncCall([this] {
        return std::make_tuple(keeper.GetDefaultVideoSourceID(), keeper.GetPresetsCount(),
                               keeper.GetVideoSourceName(0), listener.updates);
    });
    // The switch made 6 the default, and name query 0 follows it to "Rear". Selecting source 1 is
    // only a request and leaves the default at 6. The two updates are the list and the switch.
    EXPECT_EQ(state, std::make_tuple(std::uint8_t{6}, std::uint8_t{2}, std::string("Rear"), 2));
}

}  // namespace
}  // namespace zor::medialib
