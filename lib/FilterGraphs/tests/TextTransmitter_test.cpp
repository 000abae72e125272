#include "FilterGraphs/sinks/transmitter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "SimulatedClock.h"
#include "zor/base/Clock.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/NullPushFilter.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/t140/message.h"

namespace FilterGraphs::sinks {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Error;

// What reached the sink: when (ms from the test's start) and which message
// (0 for an empty frame).
struct Sent {
    long at;
    int id;
    friend bool operator==(const Sent&, const Sent&) = default;
};
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << s.id << '@' << s.at;
}

class RecordingSink : public zor::medialib::NullPushFilter {
public:
    explicit RecordingSink(std::chrono::nanoseconds start) : m_start(start) {}
    Error OnMediaChange(zor::medialib::IMediaPin*, const zor::medialib::Media& media) override {
        media_type = media.GetMediaType();
        clock_rate = media.clock_rate;
        ticks = media.ticks_per_frame;
        return refuse;
    }
    Error OnStart(zor::medialib::IMediaPin*) override {
        ++starts;
        return Error::Success;
    }
    void OnStop(zor::medialib::IMediaPin*) override { ++stops; }
    Error OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) override {
        const long at = static_cast<long>((std::chrono::nanoseconds(block->time) - m_start) / 1ms);
        int id = 0;
        if (block->data != nullptr) {
            const auto* msg = reinterpret_cast<const t140::message*>(block->data);
            id = msg->id();
            texts.push_back(msg->payload());
            flags.push_back(msg->flags());
        }
        EXPECT_EQ(block->length, 0u);
        sent.push_back({at, id});
        return Error::Success;
    }

    std::vector<Sent> sent;
    std::vector<std::string> texts;
    std::vector<std::uint32_t> flags;
    unsigned media_type = 99;
    unsigned clock_rate = 0;
    unsigned ticks = 0;
    int starts = 0;
    int stops = 0;
    Error refuse = Error::Success;

private:
    std::chrono::nanoseconds m_start;
};

class TextTransmitterTest : public ::testing::Test {
protected:
    zor::base::test::SimulatedClock m_sim;
    std::shared_ptr<zor::medialib::MediaClock> m_clock =
        std::make_shared<zor::medialib::LazyDispatcherClock>(zor::base::Thread::Normal,
                                                             "txtest.mediaclock");
    RecordingSink m_sink{zor::base::MonotonicNow()};
    std::unique_ptr<transmitter> m_tx = std::make_unique<transmitter>(*m_clock, 1);

    void SetUp() override {
        ASSERT_EQ(zor::medialib::connect_out_to_in(m_tx.get(), OUT_PIN_NAME, IN_PIN_NAME, &m_sink),
                  Error::Success);
    }
    void TearDown() override {
        m_tx.reset();
        zor::medialib::DispatcherClock::WaitForHandedOffThreads();
    }
    void Settle() {
        m_clock->GetDispatcher()->SyncCall([] {});
    }
    // In steps of 10 ms, so every 20 ms expiry runs on time.
    void Advance(std::chrono::milliseconds by) {
        for (auto left = by; left > 0ms; left -= 10ms) {
            m_sim.Advance(10ms);
            Settle();
        }
    }
    void Submit(int id) {
        m_tx->submit(t140::message(id, "me", "text" + std::to_string(id), false));
    }
};

TEST_F(TextTransmitterTest, StartAnnouncesTextThenStarts) {
    EXPECT_EQ(m_tx->start(), Error::Success);
    EXPECT_EQ(m_sink.media_type, zor::medialib::TextMedia::kType);
    EXPECT_EQ(m_sink.clock_rate, 1000u);
    EXPECT_EQ(m_sink.ticks, 500u);
    EXPECT_EQ(m_sink.starts, 1);
}

TEST_F(TextTransmitterTest, RefusedFormatIsReturnedAndNothingStarts) {
    m_sink.refuse = Error::InvalidFormat;
    EXPECT_EQ(m_tx->start(), Error::InvalidFormat);
    EXPECT_EQ(m_sink.starts, 0);
}

// A burst leaves one message per 20 ms, the first at once, then one empty
// frame; the timer ends 20 ms later and the next submit leaves at once.
TEST_F(TextTransmitterTest, BurstTimingAndIdleTail) {
    ASSERT_EQ(m_tx->start(), Error::Success);
    Submit(1);
    Submit(2);
    Submit(3);
    Settle();
    Advance(100ms);
    Submit(4);
    Settle();
    Advance(100ms);
    const std::vector<Sent> expected = {{0, 1}, {20, 2}, {40, 3}, {60, 0}, {100, 4}, {120, 0}};
    EXPECT_EQ(m_sink.sent, expected);
}

// Queued messages still go out at stop, in order, before the pin stops.
TEST_F(TextTransmitterTest, StopSendsWhatIsQueued) {
    ASSERT_EQ(m_tx->start(), Error::Success);
    for (int id = 1; id <= 4; ++id) {
        Submit(id);
    }
    Settle();
    m_tx->stop();
    // One after the other, each a millisecond later: one RTP time stamp each.
    const std::vector<Sent> expected = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    EXPECT_EQ(m_sink.sent, expected);
    EXPECT_EQ(m_sink.stops, 1);
    // Nothing is left for the timer.
    Advance(100ms);
    EXPECT_EQ(m_sink.sent.size(), 4u);
}

// A transmitter destroyed while its timer runs leaves no expiry behind.
TEST_F(TextTransmitterTest, DestroyedWhileBusy) {
    ASSERT_EQ(m_tx->start(), Error::Success);
    Submit(1);
    Submit(2);
    Settle();
    m_tx.reset();
    Advance(100ms);
    const std::vector<Sent> expected = {{0, 1}};
    EXPECT_EQ(m_sink.sent, expected);
}

}  // namespace
}  // namespace FilterGraphs::sinks
