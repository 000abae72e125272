/*
 * Drives a nack_feedback_filter between hand-built RTP datagrams and a recording sink, and checks
 * which sequence numbers it holds as lost, when it asks for them again and which datagrams it
 * forwards. Feed runs the filter's input on the dispatcher; the filter's request passes call a
 * connected slot there, which stores each request with its time under a mutex for the test thread
 * to read. Reports of played frames may come from any thread and are taken in by the next
 * datagram. The tests rely on exact clock steps, because the 15 ms request deadline, the 1 s probe
 * and the 5 s silence limit all run on the same simulated time.
 */
#include "zor/medialib/nack_feedback_filter.h"

#include "zor/base/SettingsIO.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"

#include "DispatcherFixture.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using Seqs = std::vector<std::uint16_t>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSsrc = 0xABCD;
constexpr std::uint8_t kPt = 96;

// Builds a 12-byte RTP header with its fields in network byte order, followed by two payload
// bytes. The first byte, 0x80, is version 2 with no padding, extension or contributing sources, so
// the header has its minimum length.
Bytes Datagram(std::uint16_t seq, std::uint32_t ts, std::uint32_t ssrc = kSsrc,
               std::uint8_t pt = kPt) {
    return {0x80,
            pt,
            static_cast<std::uint8_t>(seq >> 8),
            static_cast<std::uint8_t>(seq),
            static_cast<std::uint8_t>(ts >> 24),
            static_cast<std::uint8_t>(ts >> 16),
            static_cast<std::uint8_t>(ts >> 8),
            static_cast<std::uint8_t>(ts),
            static_cast<std::uint8_t>(ssrc >> 24),
            static_cast<std::uint8_t>(ssrc >> 16),
            static_cast<std::uint8_t>(ssrc >> 8),
            static_cast<std::uint8_t>(ssrc),
            0xAA,
            0xBB};
}

// End of the chain: records what the filter forwards. count and retransmitted grow with every
// datagram, but sequences only when the header can be read, so the indexes of the two vectors
// match only while all datagrams are valid RTP.
class DatagramSink : public Filter, public IReceivedDataPinOwner {
public:
    DatagramSink() : in(this) { AddPin(IN_PIN_NAME, &in); }
    const char* GetFilterName() const override { return "DatagramSink"; }
    Error OnData(IReceivedDataPin*, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc&) override {
        rtp_packet_header h;
        if (rtp_packet_header::read(data, length, h)) {
            sequences.push_back(h.sequence_number);
        }
        retransmitted.push_back(info.retransmitted);
        ++count;
        return Error::Success;
    }
    ReceivedDataPin in;
    Seqs sequences;
    std::vector<bool> retransmitted;
    std::size_t count = 0;
};

struct Request {
    std::uint32_t ssrc;
    Seqs numbers;
    std::chrono::nanoseconds at;
};

// Wires filter to sink and records every request. Calls that touch the filter's stream state go
// through SyncCall, because the filter checks in debug builds that it is on its dispatcher.
class NackFilterTest : public zor::net::test::DispatcherFixture {
protected:
    NackFilterTest() {
        EXPECT_EQ(connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
        // Built from an empty owner, this pointer refers to the fixture's dispatcher without
        // owning it, so the filter releasing its copy cannot delete the dispatcher.
        filter.set_dispatcher(std::shared_ptr<zor::net::IOChannelDispatcher>(
            std::shared_ptr<void>(), m_dispatcher.get()));
        filter.signal_connect(
            [this](std::uint32_t ssrc, const Seqs& numbers) {
                // The slot runs on the dispatcher while the test thread reads m_requests, so both
                // sides take this lock.
                std::lock_guard<std::mutex> lock(m_requestsMutex);
                m_requests.push_back({ssrc, numbers, zor::base::MonotonicNow()});
            },
            true);
        filter.enable({kPt});
        filter.on_start_receiving();
    }
    ~NackFilterTest() override {
        // m_requests and its mutex are declared after filter and so are destroyed before it. The
        // slot that writes to them has to be disconnected first.
        filter.signal_connect({}, false);
        Settle();
    }

    // Feeds one datagram on the dispatcher; the filter's result.
    Error Feed(const Bytes& d) {
        return m_dispatcher->SyncCall([&] {
            packet_ext_info info;
            // The arrival time comes from the same simulated time as the timers; the request
            // deadlines are counted from it.
            info.receive_time = zor::net::SteadyNow();
            auto* in = static_cast<IReceivedDataPin*>(filter.get_pin(IN_PIN_NAME));
            return in->OnData(const_cast<std::uint8_t*>(d.data()), d.size(), info, connection);
        });
    }
    // A ts of 0 stands for "derive it": sequence 5 gets timestamp 50. Each sequence number then
    // has its own timestamp, so every packet counts as a separate frame unless a test passes ts
    // itself.
    Error Feed(std::uint16_t seq, std::uint32_t ts = 0, std::uint32_t ssrc = kSsrc) {
        return Feed(Datagram(seq, ts == 0 ? seq * 10u : ts, ssrc));
    }
    void FeedAll(const Seqs& seqs) {
        for (std::uint16_t s : seqs) {
            ASSERT_EQ(Feed(s), Error::Success) << s;
        }
    }
    Seqs Lost(std::uint32_t ssrc = kSsrc) {
        Seqs out;
        m_dispatcher->SyncCall([&] { filter.get_ssrc_lost(ssrc, out); });
        return out;
    }
    std::vector<std::uint32_t> Ssrcs() {
        std::vector<std::uint32_t> out;
        m_dispatcher->SyncCall([&] { filter.get_ssrc_info(out); });
        return out;
    }
    // The requests so far (the slot runs on the dispatcher).
    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(m_requestsMutex);
        return m_requests;
    }
    void ClearRequests() {
        std::lock_guard<std::mutex> lock(m_requestsMutex);
        m_requests.clear();
    }
    // Times of the requests naming `seq`.
    std::vector<std::chrono::nanoseconds> RequestTimes(std::uint16_t seq) {
        std::vector<std::chrono::nanoseconds> out;
        for (const Request& r : Requests()) {
            if (std::find(r.numbers.begin(), r.numbers.end(), seq) != r.numbers.end()) {
                out.push_back(r.at);
            }
        }
        return out;
    }
    // Writes the level to the "NACK" subkey of a settings file in the temporary directory, then
    // lets the filter read it back through the parent settings object.
    void LoadLevel(int level) {
        zor::base::SettingsIO io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
        long error = 0;
        ASSERT_TRUE(io.CreateSubkeySettingsIO("NACK").WriteLong(settingkeys::NACK_OVERHEAD_LEVEL,
                                                                level, error));
        filter.load_knowledge(io);
    }
    std::chrono::nanoseconds Now() const { return zor::base::MonotonicNow(); }
    // Moves the clock in 1 ms steps, so timers fire on their millisecond.
    void Step(std::chrono::milliseconds total) {
        for (auto i = 0ms; i < total; i += 1ms) {
            Advance(1ms);
        }
    }

    zor::test::TempDir dir;
    nack_feedback_filter filter{"udp.video"};
    DatagramSink sink;
    zor::net::ConnectionDesc connection;
    std::mutex m_requestsMutex;
    std::vector<Request> m_requests;
};

TEST_F(NackFilterTest, PassesUntrackedDatagramsUntouched) {
    EXPECT_EQ(Feed(Datagram(1, 10, kSsrc, 0)), Error::Success);  // payload type not enabled
    EXPECT_EQ(Feed(Bytes{0x80, kPt, 0, 1}), Error::Success);     // shorter than a header
    EXPECT_TRUE(Ssrcs().empty());
    filter.on_stop_receiving();
    // 1 to 5 is a gap, so a filter that wrongly tracked the stream would show a source here. The
    // same pair is used below with no payload type enabled.
    FeedAll({1, 5});
    filter.on_start_receiving();
    EXPECT_TRUE(Ssrcs().empty());
    filter.enable({});
    FeedAll({1, 5});
    EXPECT_TRUE(Ssrcs().empty());
    // Nothing was swallowed: one datagram of another payload type, one short one and two pairs
    // make 6.
    EXPECT_EQ(sink.count, 6u);
}

// A stranger's flood can neither make a handler per forged SSRC beyond the
// bound nor make one from bytes outside the RTP range; the source tracked
// first keeps its handler.
TEST_F(NackFilterTest, AFloodOfSourcesStaysWithinTheBoundAndNonRtpBytesMakeNone) {
    FeedAll({1, 2, 3});
    for (std::uint32_t i = 0; i < 500; ++i) {
        // Each datagram has its own SSRC and the enabled payload type, so each of the 500 would
        // qualify for a handler if there were no bound.
        Bytes d = Datagram(static_cast<std::uint16_t>(i), i, 0x10000 + i);
        ASSERT_EQ(Feed(d), Error::Success);
    }
    const auto ssrcs = Ssrcs();
    EXPECT_LE(ssrcs.size(), nack_feedback_filter::kMaxSources);
    EXPECT_NE(std::find(ssrcs.begin(), ssrcs.end(), kSsrc), ssrcs.end());

    Advance(6s);  // every handler goes silent and is removed
    FeedAll({10});
    // The top two bits of the first byte are the RTP version. These values have version 0, 1 or 3,
    // never 2 (0x80 to 0xBF). Each comes with its own SSRC, so a handler made by mistake would
    // show up in the list below.
    for (const std::uint8_t first : {0x00, 0x17, 0x45, 0x7F, 0xC0, 0xFF}) {
        Bytes d = Datagram(7, 70, 0xABCD00 + first);
        d[0] = first;
        EXPECT_EQ(Feed(d), Error::Success);
    }
    EXPECT_EQ(Ssrcs(), std::vector<std::uint32_t>{kSsrc});
}

// The playout reports every frame; the records are kept only while NACK
// tracks the stream, and the next datagram takes them in.
TEST_F(NackFilterTest, PlayedFramesAreHeldOnlyWhileTracking) {
    const auto play = [this](int frames) {
        m_dispatcher->SyncCall([&] {
            for (int i = 0; i < frames; ++i) {
                filter.on_frame_dequeued(nullptr, kPt, kSsrc, i * 10u, 0,
                                         static_cast<std::uint16_t>(i));
            }
        });
    };
    // Tracking can be off in two ways, and both must leave nothing pending: no payload type
    // enabled, and, further down, receiving stopped. Otherwise the reports would pile up, as no
    // datagram would come to take them in.
    filter.enable({});
    play(1000);
    EXPECT_EQ(filter.pending_processed_frames(), 0u);
    filter.enable({kPt});
    filter.on_stop_receiving();
    play(1000);
    EXPECT_EQ(filter.pending_processed_frames(), 0u);
    filter.on_start_receiving();
    play(5000);
    EXPECT_EQ(filter.pending_processed_frames(), 5000u);
    FeedAll({1});
    EXPECT_EQ(filter.pending_processed_frames(), 0u);
}

TEST_F(NackFilterTest, GapIsRequestedAfterTheReorderAllowanceAtMostTenTimes) {
    const auto start = Now();
    FeedAll({1, 2, 5});
    EXPECT_EQ(Lost(), (Seqs{3, 4}));
    Advance(15ms - 1ns);
    EXPECT_TRUE(Requests().empty());
    // Each turn first steps onto a deadline (15 ms, 30 ms and so on) and then stops 1 ns before
    // the next. The 30 turns offer 30 deadlines but only ten may be used. They end 450 ms after
    // the start, before the 1 s probe could add a request of its own.
    for (int i = 0; i < 30; ++i) {
        Advance(1ns);
        Advance(15ms - 1ns);
    }
    const std::vector<Request> requests = Requests();
    ASSERT_EQ(requests.size(), 10u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].ssrc, kSsrc);
        EXPECT_EQ(requests[i].numbers, (Seqs{3, 4}));
        EXPECT_EQ(requests[i].at - start, 15ms * (i + 1));  // send timeout 15 ms
    }
    EXPECT_EQ(Lost(), (Seqs{3, 4}));  // kept, no longer asked for
    // The entry outlives its ten requests, so a packet that comes this late is still recognised as
    // a restored one.
    EXPECT_EQ(Feed(3), Error::Success);
    EXPECT_EQ(sink.retransmitted.back(), true);
}

// From 65534 to 1 is a step of 3 in 16-bit arithmetic, which leaves 65535 and 0 missing. They must
// be listed in that order, not by numeric value.
TEST_F(NackFilterTest, SequenceWrapCreatesEntriesAcrossZero) {
    FeedAll({65533, 65534, 1});
    EXPECT_EQ(Lost(), (Seqs{65535, 0}));
    EXPECT_EQ(Feed(65535), Error::Success);
    EXPECT_TRUE(sink.retransmitted.back());
    EXPECT_EQ(Lost(), (Seqs{0}));
    // The first copy removed the entry for 65535, so this one fills no gap and is dropped on plain
    // RTP.
    EXPECT_EQ(Feed(65535), Error::NotPassedOn);  // second copy of a restored packet
}

// A gap inside the newest packet's frame is due 15 ms after that packet's
// arrival, not after the packet that revealed it.
struct DeadlineCase {
    bool sameFrame;
    std::chrono::nanoseconds firstRequest;
};

class RequestDeadlineTest : public NackFilterTest,
                            public ::testing::WithParamInterface<DeadlineCase> {};

// Packet 10 arrives at 0 ms and packet 12 at 10 ms, so 11 is missing. With equal timestamps the
// deadline counts from packet 10: 0 + 15 = 15 ms. With a new timestamp it counts from packet 12:
// 10 + 15 = 25 ms.
TEST_P(RequestDeadlineTest, RequestTimedFromTheRightArrival) {
    const auto start = Now();
    ASSERT_EQ(Feed(10, 1000), Error::Success);
    Advance(10ms);
    ASSERT_EQ(Feed(12, GetParam().sameFrame ? 1000 : 4000), Error::Success);
    Step(40ms);
    const auto times = RequestTimes(11);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front() - start, GetParam().firstRequest);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestDeadlineTest,
                         ::testing::Values(DeadlineCase{true, 15ms}, DeadlineCase{false, 25ms}));

TEST_F(NackFilterTest, ReorderedPacketBeforeItsDeadlineIsNeverRequested) {
    FeedAll({1, 3});
    Advance(10ms);
    EXPECT_EQ(Feed(2), Error::Success);
    // The flag means that the packet filled a lost entry, not that it was asked for: 2 arrives at
    // 10 ms, 5 ms before its request would be due.
    EXPECT_TRUE(sink.retransmitted.back());
    Advance(200ms);
    EXPECT_TRUE(Requests().empty());
}

// Send timeout (interval between two requests for one packet) from the
// larger of the two RTCP round-trip times and the overhead level.
struct TimeoutCase {
    std::chrono::nanoseconds rtt;
    std::chrono::nanoseconds average;
    int level;
    std::chrono::nanoseconds timeout;
};

class SendTimeoutTest : public NackFilterTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(SendTimeoutTest, RepeatFollowsTheTimeout) {
    const TimeoutCase& c = GetParam();
    LoadLevel(c.level);
    filter.on_roundtrip_time(c.rtt, c.average);
    FeedAll({1, 3});
    // The first request follows the 15 ms reorder allowance whatever the round-trip time is; the
    // timeout under test only spaces the repeat.
    Advance(15ms);
    ASSERT_EQ(RequestTimes(2).size(), 1u);
    Advance(c.timeout - 1ns);
    EXPECT_EQ(RequestTimes(2).size(), 1u);
    Advance(1ns);
    EXPECT_EQ(RequestTimes(2).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SendTimeoutTest,
    ::testing::Values(TimeoutCase{120ms, 100ms, 0, 120ms}, TimeoutCase{100ms, 120ms, 3, 30ms},
                      TimeoutCase{40ms, 40ms, 3, 15ms}, TimeoutCase{800ms, 0ms, 0, 500ms},
                      TimeoutCase{1ms, 1ms, 0, 15ms}, TimeoutCase{0ms, 0ms, 2, 15ms}));

// After a frame up to sequence 1000 (timestamp 5000) has played, what comes
// too late is dropped on plain RTP and forwarded under SRTP.
struct LateCase {
    std::uint16_t seq;
    std::uint32_t ts;
    bool late;
};

class TooLateTest : public NackFilterTest, public ::testing::WithParamInterface<LateCase> {};

// A packet is late if either its sequence number or its timestamp has been played. 900 with
// timestamp 6000 fails on the sequence, 1001 with 5000 fails on the timestamp, and 1001 with 5001
// is ahead on both and passes.
TEST_P(TooLateTest, DropsWhatThePlayoutHasPassed) {
    FeedAll({990, 1000});
    filter.on_frame_dequeued(nullptr, kPt, kSsrc, 5000, 995, 1000);
    const Error plain = Feed(GetParam().seq, GetParam().ts);
    EXPECT_EQ(plain, GetParam().late ? Error::NotPassedOn : Error::Success);
    filter.set_srtp_protected(true);
    EXPECT_EQ(Feed(GetParam().seq, GetParam().ts), Error::Success);
}

INSTANTIATE_TEST_SUITE_P(Table, TooLateTest,
                         ::testing::Values(LateCase{1000, 6000, true}, LateCase{900, 6000, true},
                                           LateCase{1001, 5000, true},
                                           LateCase{1001, 5001, false}));

TEST_F(NackFilterTest, PlayedFramesPruneLostEntriesAndAreReportedFromAnyThread) {
    FeedAll({1, 10});
    EXPECT_EQ(Lost(), (Seqs{2, 3, 4, 5, 6, 7, 8, 9}));
    // The RTP input's "queue" output reaches the filter through this pin.
    auto* queue = static_cast<IRtpInputQueuePin*>(filter.get_pin("rtp_queue"));
    std::thread playout([&] { queue->on_frame_dequeued(kPt, kSsrc, 50, 1, 5); });
    playout.join();
    // The report waits until a datagram arrives, so Lost() is read only after this one. 11 follows
    // 10 directly and adds no entry; the frame covering 1 to 5 removes 2 to 5.
    FeedAll({11});
    EXPECT_EQ(Lost(), (Seqs{6, 7, 8, 9}));
}

TEST_F(NackFilterTest, BeforeAnyPlayoutAnOlderPacketExtendsTheWindowBackwards) {
    FeedAll({100, 101});
    // Nothing has been played yet, so a packet older than the first one is accepted, and the
    // numbers between it and 100 become lost entries.
    EXPECT_EQ(Feed(97), Error::Success);
    EXPECT_EQ(Lost(), (Seqs{98, 99}));
    filter.on_frame_dequeued(nullptr, kPt, kSsrc, 1010, 100, 101);
    EXPECT_EQ(Feed(95), Error::NotPassedOn);  // now too late
    EXPECT_TRUE(Lost().empty());
}

// On plain RTP a copy of the newest packet is dropped; under SRTP it is forwarded, as is the
// second copy of a restored packet. The final list shows this order: the first repeated 3 is
// absent, the later one is there, and 4 appears twice.
TEST_F(NackFilterTest, CopiesOfTheNewestAreDroppedOnPlainRtpOnly) {
    FeedAll({1, 2, 3});
    EXPECT_EQ(Feed(3), Error::NotPassedOn);  // copy of the newest
    EXPECT_EQ(Feed(2), Error::Success);      // older, never missed: the queue discards it
    filter.set_srtp_protected(true);
    EXPECT_EQ(Feed(3), Error::Success);
    FeedAll({5});
    Advance(5ms);
    EXPECT_EQ(Feed(4), Error::Success);  // restored
    EXPECT_EQ(Feed(4), Error::Success);  // its second copy goes on too
    EXPECT_EQ(sink.sequences, (Seqs{1, 2, 3, 2, 3, 5, 4, 4}));
}

TEST_F(NackFilterTest, SilentHandlerGoesAfterFiveSecondsAndStartsAfresh) {
    FeedAll({1, 5});
    Advance(5s - 1ns);
    EXPECT_EQ(Ssrcs(), (std::vector<std::uint32_t>{kSsrc}));
    // Removal is done by a pass, not at the instant the limit is reached, so the clock has to go
    // on to the next one.
    Advance(15ms);  // the next pass
    EXPECT_TRUE(Ssrcs().empty());
    FeedAll({20});
    // Had the old state survived, 6 to 19 would be listed as lost.
    EXPECT_TRUE(Lost().empty());  // a first packet again
}

// A forward jump above 3000 restarts the handler without lost entries; up
// to 3000 it is a gap.
struct JumpCase {
    std::uint16_t step;
    std::size_t lost;
};

class ForwardJumpTest : public NackFilterTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(ForwardJumpTest, LargeJumpRestarts) {
    FeedAll({60000, 59998});  // one entry before the jump (59999)
    // 59998 arrives behind 60000 and opens the gap at 59999. This entry shows whether the jump
    // keeps the old state or clears it.
    ASSERT_EQ(Lost().size(), 1u);
    FeedAll({static_cast<std::uint16_t>(60000 + GetParam().step)});
    EXPECT_EQ(Lost().size(), GetParam().lost);
}

// A step of 3000 leads to 63000: 60001 to 62999 are 2999 new entries, and 59999 stays. A step of
// 3001 clears everything, 59999 included. A step of 20000 also wraps, to 14464. A step of 2 adds
// only 60001.
INSTANTIATE_TEST_SUITE_P(Table, ForwardJumpTest,
                         ::testing::Values(JumpCase{3000, 1 + 2999}, JumpCase{3001, 0},
                                           JumpCase{20000, 0}, JumpCase{2, 2}));

// Both steps are 2001, below the restart limit, and leave 1 to 2000 and 2002 to 4001 missing. That
// is 4000 entries, so the oldest 1000 have to go and the list starts at 1001. 2001 itself arrived
// and must not be in it.
TEST_F(NackFilterTest, AtMost3000LostEntriesOldestFirstOut) {
    FeedAll({0, 2001, 4002});
    const Seqs lost = Lost();
    ASSERT_EQ(lost.size(), 3000u);
    EXPECT_EQ(lost.front(), 1001);
    EXPECT_EQ(lost.back(), 4001);
    EXPECT_EQ(std::count(lost.begin(), lost.end(), 2001), 0);
}

// Without playout reports, entries are let go 29,000 numbers behind the
// newest packet, so all of them stay within half the sequence space and
// their serial order holds.
TEST_F(NackFilterTest, EntriesFarBehindTheNewestGo) {
    FeedAll({1, 3});
    // Feeds the whole run in one dispatcher call and without moving the clock, so no request or
    // silence timer comes into play. last has to be below 65535, because s is 16 bits wide and
    // would wrap before passing it.
    auto feedUpTo = [&](std::uint16_t last) {
        m_dispatcher->SyncCall([&] {
            auto* in = static_cast<IReceivedDataPin*>(filter.get_pin(IN_PIN_NAME));
            for (std::uint16_t s = 4; s <= last; ++s) {
                Bytes d = Datagram(s, s * 10u);
                packet_ext_info info;
                info.receive_time = zor::net::SteadyNow();
                in->OnData(d.data(), d.size(), info, connection);
            }
        });
    };
    // Entry 2 is exactly 29,000 behind 29002 and is kept; one packet later it is 29,001 behind and
    // goes.
    feedUpTo(29002);
    EXPECT_EQ(Lost(), (Seqs{2}));
    FeedAll({29003});
    EXPECT_TRUE(Lost().empty());
}

// One request holds at most 16 x 17 = 272 numbers. 2999 entries therefore need 12 requests: 11
// full ones cover 2992, and the last 7 need another.
TEST_F(NackFilterTest, ARequestCarriesAtMostSixteenRunsOfSeventeen) {
    FeedAll({0, 3000});  // 2999 entries, all due together
    Advance(15ms);
    std::set<std::uint16_t> asked;
    std::vector<Request> requests;
    // The clock stands still here, so the later requests must come from passes that follow without
    // a timer delay. The limit of 50 turns makes a filter that stops early fail the test instead
    // of hanging it.
    for (int i = 0; i < 50 && asked.size() < 2999; ++i) {
        Settle();
        requests = Requests();
        for (const Request& r : requests) {
            asked.insert(r.numbers.begin(), r.numbers.end());
        }
    }
    ASSERT_GE(requests.size(), 12u);
    EXPECT_EQ(requests.front().numbers.size(), 272u);
    EXPECT_EQ(requests.front().numbers.front(), 1);
    EXPECT_EQ(requests.front().numbers.back(), 272);
    EXPECT_EQ(asked.size(), 2999u);
    for (const Request& r : requests) {
        EXPECT_EQ(r.at, requests.front().at);  // passes follow at once
        EXPECT_TRUE(std::is_sorted(r.numbers.begin(), r.numbers.end()));
    }
}

TEST_F(NackFilterTest, ProbeMeasuresTheRoundTripWithoutRtcp) {
    FeedAll({1, 2});
    // No packet is missing and no RTCP time was reported, so after 1 s the filter asks again for a
    // packet it already has, in order to time the answer.
    Advance(1s + 15ms);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].numbers, (Seqs{2}));  // the newest
    filter.set_srtp_protected(true);
    Advance(80ms);
    EXPECT_EQ(Feed(2), Error::Success);  // the answer goes on under SRTP
    // ... and still yields 80 ms: a new gap is repeated after 80 ms.
    FeedAll({3, 5});
    Advance(15ms);
    const auto first = RequestTimes(4);
    ASSERT_EQ(first.size(), 1u);
    Advance(80ms);
    const auto times = RequestTimes(4);
    ASSERT_EQ(times.size(), 2u);
    // Without the measured 80 ms the repeat would come after the 15 ms minimum.
    EXPECT_EQ(times[1] - times[0], 80ms);
}

TEST_F(NackFilterTest, ProbeAnswerIsDroppedOnPlainRtp) {
    FeedAll({7});
    Advance(1s + 15ms);
    ASSERT_EQ(Requests().size(), 1u);
    Advance(30ms);
    EXPECT_EQ(Feed(7), Error::NotPassedOn);
    // The next probe waits 1 s after the answer and 2 s after this probe.
    ClearRequests();
    FeedAll({8});
    // The answer is now 1 s old, but the probe only a little over 1 s, so the 2 s limit still
    // holds the next one back. The second step passes that limit too.
    Advance(1s);
    EXPECT_TRUE(Requests().empty());
    Advance(1s);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].numbers, (Seqs{8}));
}

// Ten reports, 500 ms apart, cover 5 s, long enough for several probes if the reports did not
// suppress them. The packets are consecutive, so no gap can cause a request either.
TEST_F(NackFilterTest, RtcpRoundTripTimeHoldsOffTheProbe) {
    FeedAll({1});
    for (int i = 0; i < 10; ++i) {
        filter.on_roundtrip_time(50ms, 60ms);
        Advance(500ms);
        FeedAll({static_cast<std::uint16_t>(2 + i)});
    }
    EXPECT_TRUE(Requests().empty());
}

TEST_F(NackFilterTest, StopReceivingDropsHandlersAtTheNextPass) {
    FeedAll({1, 5});
    filter.on_stop_receiving();
    // The gap 2 to 4 falls due at this same moment. The handler has to go without asking for it,
    // which the last check confirms.
    Advance(15ms);
    EXPECT_TRUE(Ssrcs().empty());
    Advance(1s);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(NackFilterTest, ManyFrameReportsCrossThreadsWhileDatagramsFlow) {
    FeedAll({0});
    std::thread playout([&] {
        for (std::uint32_t i = 0; i < 5000; ++i) {
            filter.on_frame_dequeued(nullptr, kPt, kSsrc, i * 10, static_cast<std::uint16_t>(i),
                                     static_cast<std::uint16_t>(i));
        }
    });
    for (std::uint16_t s = 1; s < 2000; s += 2) {
        // The timestamps lie above the highest played one, 49990, so only the sequence number can
        // make a datagram late. Whether it does depends on how far the other thread has got, so
        // the result is not checked.
        Feed(s, 100000 + s);  // every even number goes missing
    }
    playout.join();
    Feed(2001, 200000);  // takes the last reports: played up to 4999
    EXPECT_EQ(Ssrcs(), (std::vector<std::uint32_t>{kSsrc}));
    // All 5000 reports were made before the join, and the missing even numbers end at 2000, far
    // below the last played 4999.
    EXPECT_TRUE(Lost().empty());
}

// A filter destroyed off the dispatcher while its request pass runs there:
// the pass still re-arms its timer, and the destruction waits for it.
TEST_F(NackFilterTest, DestroyedWhileARequestPassRuns) {
    auto doomed = std::make_unique<nack_feedback_filter>("udp.doomed");
    DatagramSink out;
    ASSERT_EQ(connect_out_to_in(doomed.get(), OUT_PIN_NAME, IN_PIN_NAME, &out), Error::Success);
    doomed->set_dispatcher(std::shared_ptr<zor::net::IOChannelDispatcher>(std::shared_ptr<void>(),
                                                                          m_dispatcher.get()));
    // The two flags force the overlap: the slot sets inPass and then holds the pass open until
    // destroying is set by the test thread.
    std::atomic<bool> inPass{false};
    std::atomic<bool> destroying{false};
    doomed->signal_connect(
        [&](std::uint32_t, const Seqs&) {
            inPass = true;
            while (!destroying) {
                std::this_thread::yield();
            }
            // Time for the destructor to reach its wait for this pass.
            std::this_thread::sleep_for(20ms);
        },
        true);
    doomed->enable({kPt});
    doomed->on_start_receiving();
    m_dispatcher->SyncCall([&] {
        auto* in = static_cast<IReceivedDataPin*>(doomed->get_pin(IN_PIN_NAME));
        for (const std::uint16_t seq : {1, 2, 5}) {
            const Bytes d = Datagram(seq, seq * 10u);
            packet_ext_info info;
            info.receive_time = zor::net::SteadyNow();
            in->OnData(const_cast<std::uint8_t*>(d.data()), d.size(), info, connection);
        }
    });
    m_clock.Advance(15ms);  // the pass that asks for 3 and 4
    // Uses real time, because the simulated clock moves only when told to. The pass is held open
    // in the slot, so the test polls for it instead of waiting for it to finish.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!inPass && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(inPass);
    // Has to come before reset(): the destructor waits for the pass, and the pass cannot leave the
    // slot until this flag is set.
    destroying = true;
    doomed.reset();
    Settle();
}

TEST_F(NackFilterTest, EntriesOffTheDispatcherAbort) {
#ifdef NDEBUG
    GTEST_SKIP() << "sequence checks are compiled out in NDEBUG builds";
#endif
    // The "threadsafe" style runs the test afresh in a new process. A plain fork would copy only
    // the calling thread and leave the child without the dispatcher's thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Bytes d = Datagram(1, 10);
    EXPECT_DEATH(
        {
            auto* in = static_cast<IReceivedDataPin*>(filter.get_pin(IN_PIN_NAME));
            in->OnData(const_cast<std::uint8_t*>(d.data()), d.size(), {}, connection);
        },
        "nack_feedback_filter::OnData called off its dispatcher");
}

TEST(RtpPacketHeader, ReadsTheFixedHeaderFields) {
    rtp_packet_header h;
    const Bytes d = Datagram(0x1234, 0xDEADBEEF, 0x01020304, 0x7F);
    Bytes marked = d;
    // The marker shares its byte with the payload type, making it 0xFF here. The reader has to
    // mask the top bit to get 0x7F back.
    marked[1] |= 0x80;  // marker bit
    ASSERT_TRUE(rtp_packet_header::read(marked.data(), 12, h));
    EXPECT_EQ(h.payload_type, 0x7F);
    EXPECT_EQ(h.sequence_number, 0x1234);
    EXPECT_EQ(h.timestamp, 0xDEADBEEFu);
    EXPECT_EQ(h.ssrc, 0x01020304u);
    // The buffer itself holds 14 bytes, so the refusal rests on the stated length: 12 is the least
    // that contains the fixed header.
    EXPECT_FALSE(rtp_packet_header::read(d.data(), 11, h));
}

}  // namespace
}  // namespace zor::medialib
