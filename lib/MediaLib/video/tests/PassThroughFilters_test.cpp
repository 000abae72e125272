/*
 * Sends media, start, frame and stop calls through filters that pass them on, and compares what
 * reaches a recording sink at the far end. The sink is connected to the filter's output before any
 * frame goes in, because its list of calls is the evidence for the result. The logging filter is
 * also judged by the messages an appender keeps while a simulated clock is moved forward.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingAppender.h"
#include "RecordingSink.h"
#include "SimulatedClock.h"
#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/PassThruSourceFilter.h"
#include "zor/medialib/PutBufferProxy.h"
#include "zor/medialib/logging_source_filter.h"
#include "zor/medialib/put_buffer_y_connector.h"

namespace zor::medialib {
namespace {

using test::RecordingSink;

// Plays one whole run into an input pin. The checks are EXPECT, so a failed step is reported and
// the later ones, the stop included, still run.
void Drive(PutBufferPin& in, const Media& media, mem_block& block) {
    EXPECT_EQ(in.OnMediaChange(media), Error::Success);
    EXPECT_EQ(in.OnStart(), Error::Success);
    EXPECT_EQ(in.OnFrame(&block), Error::Success);
    in.OnStop();
}

const std::vector<std::string> kOneRun{"media 0", "start", "frame 4", "stop"};

TEST(PassThroughFilters, ProxyAndPassThruForwardEverything) {
    AudioMedia media(1, 8000, 160, AudioMedia::PCM_S16LE);
    std::uint8_t bytes[4] = {};
    mem_block block;
    block.data = bytes;
    block.length = 4;

    PutBufferProxy proxy;
    RecordingSink sink;
    ASSERT_EQ(proxy.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    // The proxy is driven through its own output pin here, not through an input; the connected
    // sink must still get the same four calls.
    EXPECT_EQ(proxy.out_pin.OnMediaChange(media), Error::Success);
    EXPECT_EQ(proxy.out_pin.OnStart(), Error::Success);
    EXPECT_EQ(proxy.out_pin.OnFrame(&block), Error::Success);
    proxy.out_pin.OnStop();
    EXPECT_EQ(sink.calls, kOneRun);

    PassThruSourceFilter pass;
    RecordingSink after;
    ASSERT_EQ(pass.get_pin(OUT_PIN_NAME)->connect(&after.input()), Error::Success);
    Drive(*static_cast<PutBufferPin*>(pass.get_pin(IN_PIN_NAME)), media, block);
    EXPECT_EQ(after.calls, kOneRun);
    // Frames from an output go past it.
    EXPECT_EQ(static_cast<IInputPin*>(pass.get_pin(IN_PIN_NAME))->passes_to(),
              pass.get_pin(OUT_PIN_NAME));
}

TEST(PassThroughFilters, YConnectorJoinsNamedInputs) {
    put_buffer_y_connector y;
    EXPECT_EQ(y.AddPin("a"), Error::Success);
    EXPECT_EQ(y.AddPin("b"), Error::Success);
    EXPECT_EQ(y.AddPin("a"), Error::Success);  // kept, not doubled
    // The output's name is refused for an input, so the lookup of OUT_PIN_NAME below still finds
    // the output.
    EXPECT_EQ(y.AddPin(OUT_PIN_NAME), Error::CannotConnect);
    RecordingSink sink;
    ASSERT_EQ(y.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);

    AudioMedia media(1, 8000, 160, AudioMedia::PCM_S16LE);
    std::uint8_t bytes[4] = {};
    mem_block block;
    block.data = bytes;
    block.length = 4;
    auto* a = static_cast<PutBufferPin*>(y.get_pin("a"));
    auto* b = static_cast<PutBufferPin*>(y.get_pin("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->OnFrame(&block), Error::Success);
    EXPECT_EQ(b->OnFrame(&block), Error::Success);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"frame 4", "frame 4"}));
}

TEST(PassThroughFilters, LoggingFilterPassesFramesAndLogsAtMostEveryFiveSeconds) {
    zor::base::test::SimulatedClock clock;
    auto& category = zor::log::Category::GetInstance("medialib.test.logging");
    category.SetPriority(zor::log::Priority::Debug);
    auto appender = std::make_unique<zor::log::test::RecordingAppender>();
    // Ownership moves to the category below, so this raw pointer is usable only while the category
    // keeps the appender; the messages must be read before the appenders are removed.
    auto* record = appender.get();
    category.AddAppender(std::move(appender));
    logging_source_filter filter("medialib.test.logging", true);
    RecordingSink sink;
    ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    auto* in = static_cast<PutBufferPin*>(filter.get_pin(IN_PIN_NAME));
    AudioMedia media(1, 8000, 160, AudioMedia::PCM_S16LE);
    EXPECT_EQ(in->OnMediaChange(media), Error::Success);
    EXPECT_EQ(in->OnStart(), Error::Success);
    std::uint8_t bytes[4] = {};
    mem_block block;
    block.data = bytes;
    block.length = 4;
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(in->OnFrame(&block), Error::Success);
        // The clock moves after the frame, so block n arrives at (n - 1) x 20 ms: the first at 0,
        // the 251st at 5000 ms, the 300th at 5980 ms.
        clock.Advance(std::chrono::milliseconds(20));
    }
    // 300 frames plus the media and start calls; no stop is sent.
    EXPECT_EQ(sink.calls.size(), 302u);
    // 6 s of 50 blocks a second: one line, at the 251st block.
    EXPECT_EQ(record->Messages(), std::vector<std::string>{"frames: 251 (50 fps)"});
    category.remove_all_appenders();
    category.SetPriority(zor::log::Priority::NotSet);
}

}  // namespace
}  // namespace zor::medialib
