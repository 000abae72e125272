/*
 * Feeds four-byte telephone-event payloads into the decoder filter and checks when, and how often,
 * a digit reaches the listener. Packets go in through Send on the dispatcher, Advance moves time
 * on for the filter's timers, and Reported reads the result back on the dispatcher as well. The
 * stamp ties packets to a digit, so most cases vary stamp, end bit and elapsed time. The filter
 * also notes its reports in a DTMFEventSyncCache; the closing tests check through it, and then on
 * a cache of its own, which in-band duplicates are dropped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "zor/base/Clock.h"
#include "zor/medialib/DTMFEventSyncCache.h"
#include "zor/medialib/dtmf_event_decoder_filter.h"
#include "zor/medialib/dtmf_events_listener.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

class DTMFRecordingListener : public dtmf_events_listener {
public:
    void on_dtmf_event(const DTMFEvent& event) override { events.push_back(event); }
    std::vector<DTMFEvent> events;
};

class DTMFEventReceiver : public zor::net::test::DispatcherFixture {
protected:
    DTMFEventReceiver() {
        m_filter->set_listener(&m_listener);
        m_filter->set_sync_cache(m_cache);
    }
    ~DTMFEventReceiver() override {
        // The filter holds a raw pointer to m_listener, so it goes first, and on the dispatcher
        // where its input runs. After a test that already reset it, this does nothing.
        m_dispatcher->SyncCall([this] { m_filter.reset(); });
    }

    // Packs code, end bit with volume, and the duration with its high byte first. Code 5 with end,
    // volume 10 and duration 480 becomes 05 8A 01 E0. The payload lives on the stack, which is
    // enough because SyncCall returns after OnFrame has finished.
    Error Send(std::uint8_t code, bool end, std::uint16_t duration, std::uint32_t stamp,
               std::uint8_t volume = 10) {
        return m_dispatcher->SyncCall([&] {
            std::uint8_t payload[4] = {code, static_cast<std::uint8_t>((end ? 0x80 : 0) | volume),
                                       static_cast<std::uint8_t>(duration >> 8),
                                       static_cast<std::uint8_t>(duration)};
            mem_block block(4);
            block.data = payload;
            block.length = 4;
            block.timestamp = stamp;
            return Input()->OnFrame(&block);
        });
    }
    PutBufferPin* Input() { return static_cast<PutBufferPin*>(m_filter->get_pin(IN_PIN_NAME)); }
    // The copy is made on the dispatcher, so it cannot race with a report being added.
    std::vector<DTMFEvent> Reported() {
        return m_dispatcher->SyncCall([this] { return m_listener.events; });
    }

    DTMFRecordingListener m_listener;
    std::shared_ptr<DTMFEventSyncCache> m_cache = std::make_shared<DTMFEventSyncCache>(1000);
    std::unique_ptr<dtmf_event_decoder_filter> m_filter =
        std::make_unique<dtmf_event_decoder_filter>();
};

TEST_F(DTMFEventReceiver, SixPacketDigitIsReportedOnceAtTheFirstEndPacket) {
    // All six packets share stamp 8000, which makes them one digit. The first end packet, the
    // fourth, triggers the report, and the two repeats must add none.
    const std::uint16_t durations[] = {160, 320, 480, 480, 480, 480};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Send(5, i >= 3, durations[i], 8000), Error::Success);
        EXPECT_EQ(Reported().size(), i >= 3 ? 1u : 0u) << i;
        Advance(20ms);
    }
    // Longer than the one-second timer, so a timer left armed after the report would show up as a
    // second event.
    Advance(3s);
    ASSERT_EQ(Reported().size(), 1u);
    const DTMFEvent e = Reported()[0];
    EXPECT_EQ(e.event_code(), 5);
    EXPECT_TRUE(e.end());
    EXPECT_EQ(e.volume(), 10);
    EXPECT_EQ(e.duration(), 480);
    EXPECT_EQ(e.value, 0x058A01E0u);
}

TEST_F(DTMFEventReceiver, LostEndPacketsReportOneSecondAfterTheLastPacket) {
    Send(1, false, 160, 100);
    Advance(600ms);
    Send(1, false, 320, 100);  // re-arms
    // This is 1599 ms after the first packet but 999 ms after the second; a timer that had not
    // been re-armed would have fired at 1000 ms.
    Advance(999ms);
    EXPECT_TRUE(Reported().empty());
    Advance(1ms);
    ASSERT_EQ(Reported().size(), 1u);
    // A report made by the timer keeps the last packet's values: end stays false and the duration
    // is 320.
    EXPECT_EQ(Reported()[0], DTMFEvent(1, false, 10, 320));
    // The end packets arriving after the report change nothing.
    Send(1, true, 480, 100);
    Advance(2s);
    EXPECT_EQ(Reported().size(), 1u);
}

TEST_F(DTMFEventReceiver, NextDigitReportsThePreviousAtOnce) {
    Send(2, false, 160, 100);
    Send(2, false, 320, 100);
    Advance(100ms);
    // The new stamp closes digit 2 without waiting for its timer. Digit 3 then has no end packet
    // either and is reported by its own timer.
    Send(3, false, 160, 900);
    ASSERT_EQ(Reported().size(), 1u);
    EXPECT_EQ(Reported()[0].event_code(), 2);
    Advance(1s);
    ASSERT_EQ(Reported().size(), 2u);
    EXPECT_EQ(Reported()[1].event_code(), 3);
}

TEST_F(DTMFEventReceiver, LatePacketsAreIgnoredWithinSixteenSeconds) {
    zor::net::test::LogCapture log("medialib.dtmf_event_decoder_filter", zor::log::Priority::Debug);
    Send(4, true, 480, 5000);
    ASSERT_EQ(Reported().size(), 1u);
    // Stamp 4000 lies before the 5000 already reported, so the packet is late although its code is
    // new. The identical packet is accepted further down, after 16 s.
    Send(6, true, 480, 4000);
    Send(7, false, 0, 6000);  // duration 0
    Advance(2s);
    EXPECT_EQ(Reported().size(), 1u);
    Advance(14s);  // 16 s after the last accepted packet: a new digit
    Send(6, true, 480, 4000);
    ASSERT_EQ(Reported().size(), 2u);
    EXPECT_EQ(Reported()[1].event_code(), 6);
    const std::vector<std::string> m = log.Messages();
    EXPECT_NE(std::find(m.begin(), m.end(),
                        "received dtmf event:6 [late] stamp:4000 duration:480 volume:10"),
              m.end());
    EXPECT_NE(std::find(m.begin(), m.end(),
                        "received dtmf event:7 [invalid] stamp:6000 duration:0 volume:10"),
              m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), "dtmf event:4 reported"), m.end());
}

struct SegmentCase {
    std::uint32_t next_stamp_offset;
    std::size_t reports_at_once;
};

class DTMFEventReceiverSegments : public DTMFEventReceiver,
                                  public ::testing::WithParamInterface<SegmentCase> {};

// RFC 4733 section 2.5.2.3: segments of a long event.
TEST_P(DTMFEventReceiverSegments, LongEventContinuesWithinOneSegment) {
    // 0xFFFF is the largest duration the field can hold, so a longer event goes on in a new
    // segment. A stamp 65535 later continues the digit and reports nothing; 65536 is one too far,
    // so the first digit is reported at once.
    Send(9, false, 0xFFFF, 1000);
    Send(9, false, 100, 1000 + GetParam().next_stamp_offset);
    EXPECT_EQ(Reported().size(), GetParam().reports_at_once);
}

INSTANTIATE_TEST_SUITE_P(Offsets, DTMFEventReceiverSegments,
                         ::testing::Values(SegmentCase{65535, 0}, SegmentCase{65536, 1}));

TEST_F(DTMFEventReceiver, StopDropsThePendingReport) {
    Send(8, false, 160, 100);
    // Two seconds pass afterwards, twice the timer's length, so a report that survived the stop
    // would be seen.
    m_dispatcher->SyncCall([this] { Input()->OnStop(); });
    Advance(2s);
    EXPECT_TRUE(Reported().empty());
}

TEST_F(DTMFEventReceiver, DestructionWithAPendingReportReportsNothing) {
    Send(8, false, 160, 100);
    m_dispatcher->SyncCall([this] { m_filter.reset(); });
    Advance(2s);
    EXPECT_TRUE(Reported().empty());
}

TEST_F(DTMFEventReceiver, ShortPayloadsAndMissingBlocksAreRefused) {
    const Error result = m_dispatcher->SyncCall([this] {
        std::uint8_t payload[3] = {1, 0x8A, 0x01};
        mem_block block(4);
        block.data = payload;
        block.length = 3;
        return Input()->OnFrame(&block);
    });
    // A payload of 3 bytes is dropped but still answered with Success, while a null block gives
    // NotConfigured. Neither may arm the timer.
    EXPECT_EQ(result, Error::Success);
    EXPECT_EQ(m_dispatcher->SyncCall([this] { return Input()->OnFrame(nullptr); }),
              Error::NotConfigured);
    Advance(2s);
    EXPECT_TRUE(Reported().empty());
}

TEST_F(DTMFEventReceiver, WithoutListenerTheDigitIsDropped) {
    zor::net::test::LogCapture log("medialib.dtmf_event_decoder_filter", zor::log::Priority::Debug);
    m_filter->set_listener(nullptr);
    Send(3, true, 480, 100);
    EXPECT_EQ(log.Count("ignore dtmf event: no listener"), 1u);
}

TEST_F(DTMFEventReceiver, ReportedEventsMakeTheCacheDropInbandDuplicates) {
    Send(5, true, 480, 100);
    ASSERT_EQ(Reported().size(), 1u);
    zor::base::NtpTime now;
    Advance(800ms);
    // Read from the same monotonic clock the test advances. 800 ms after the report is inside the
    // 1000 ms interval, so digit 5 is skipped; digit 6 was never reported and passes.
    now.set_time(zor::base::MonotonicNow());
    EXPECT_TRUE(
        m_cache->CheckEventForSkipping(DTMFEvent(5, false, 0, 212), now, DTMF_TRANSMISSION_INBAND));
    now.set_time(zor::base::MonotonicNow());
    EXPECT_FALSE(
        m_cache->CheckEventForSkipping(DTMFEvent(6, false, 0, 212), now, DTMF_TRANSMISSION_INBAND));
}

// Splits milliseconds into seconds and microseconds: 2300 becomes 1002 s and 300000 us. The base
// of 1000 s drops out, as the cache works on differences.
zor::base::NtpTime At(std::uint32_t ms) {
    zor::base::NtpTime t;
    t.SetTimeMicroseconds(1000 + ms / 1000, (ms % 1000) * 1000);
    return t;
}

struct SkipStep {
    std::uint8_t code;
    std::uint32_t at_ms;
    DTMFTransmissionType type;
    bool skipped;
};

// Interval 1000 ms: in-band after an event is dropped within the interval,
// events are never dropped, and a stale in-band record gives way.
TEST(DTMFEventSyncCache, SkipDecisionsFollowTypeAndInterval) {
    // The steps build on one another in a single cache. An in-band 5 at exactly 1000 ms is still
    // dropped. At 1200 it passes, which shows that dropped entries do not renew the record:
    // counted from 1000 it would be only 200 ms old. Digit 7 at 2300 passes because codes are kept
    // apart.
    const SkipStep steps[] = {
        {5, 0, DTMF_TRANSMISSION_EVENTS, false},    {5, 800, DTMF_TRANSMISSION_INBAND, true},
        {5, 1000, DTMF_TRANSMISSION_INBAND, true},  {5, 1200, DTMF_TRANSMISSION_INBAND, false},
        {5, 1300, DTMF_TRANSMISSION_EVENTS, false}, {5, 1400, DTMF_TRANSMISSION_EVENTS, false},
        {5, 2300, DTMF_TRANSMISSION_INBAND, true},  {7, 2300, DTMF_TRANSMISSION_INBAND, false},
        {7, 2400, DTMF_TRANSMISSION_EVENTS, false}, {7, 2500, DTMF_TRANSMISSION_INBAND, true},
    };
    DTMFEventSyncCache cache(1000);
    for (const SkipStep& s : steps) {
        EXPECT_EQ(
            cache.CheckEventForSkipping(DTMFEvent(s.code, false, 0, 212), At(s.at_ms), s.type),
            s.skipped)
            << int(s.code) << " at " << s.at_ms;
    }
    // Without the Clear, the event for 7 at 2400 would make this in-band 7 at 2600 a duplicate.
    cache.Clear();
    EXPECT_FALSE(cache.CheckEventForSkipping(DTMFEvent(7, false, 0, 212), At(2600),
                                             DTMF_TRANSMISSION_INBAND));
    cache.SetSkipInterval(50);
    EXPECT_EQ(cache.GetSkipInterval(), 50u);
}

}  // namespace
}  // namespace zor::medialib
