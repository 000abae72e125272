#include "zor/medialib/PutBufferPinSplitter.h"

#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include "LogCapture.h"
#include "RecordingSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using Calls = std::vector<std::string>;
using Sink = test::RecordingSink;

class Source : public Filter {
public:
    Source() : out(this) { AddPin(OUT_PIN_NAME, &out); }
    const char* GetFilterName() const override { return "Source"; }
    PutBufferOutputPin out;
};

class SplitterTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(connect_out_to_in(&source, OUT_PIN_NAME, IN_PIN_NAME, &splitter), Error::Success);
    }

    void Attach(const std::string& name, Sink& sink, bool enable, bool front = false) {
        Error e = front ? splitter.add_pin_to_front(name, enable)
                        : splitter.add_pin_to_back(name, enable);
        ASSERT_EQ(e, Error::Success);
        ASSERT_EQ(connect_out_to_in(&splitter, name, IN_PIN_NAME, &sink), Error::Success);
    }

    Error Frame(std::uint32_t length) {
        mem_block block;
        block.length = length;
        return source.out.OnFrame(&block);
    }

    Source source;
    PutBufferPinSplitter splitter{"medialib.PutBufferPinSplitter"};
    AudioMedia media;
};

TEST_F(SplitterTest, OutputAddedWhileRunningCatchesUp) {
    Sink a, b;
    Attach("a", a, true);
    ASSERT_EQ(source.out.OnMediaChange(media), Error::Success);
    ASSERT_EQ(source.out.OnStart(), Error::Success);
    // A pin added enabled gets its events before it is connected; add it
    // disabled, connect, then enable to see them.
    ASSERT_EQ(splitter.add_pin_to_back("b", false), Error::Success);
    ASSERT_EQ(connect_out_to_in(&splitter, "b", IN_PIN_NAME, &b), Error::Success);
    EXPECT_TRUE(b.calls.empty());
    ASSERT_EQ(splitter.enable("b"), Error::Success);
    EXPECT_EQ(b.calls, (Calls{"media 0", "start"}));
    EXPECT_EQ(Frame(5), Error::Success);
    EXPECT_EQ(a.calls, (Calls{"media 0", "start", "frame 5"}));
    EXPECT_EQ(b.calls, (Calls{"media 0", "start", "frame 5"}));
    // Enabling again changes nothing.
    EXPECT_EQ(splitter.enable("b"), Error::Success);
    EXPECT_EQ(b.calls.size(), 3u);
}

TEST_F(SplitterTest, DisabledOutputGetsNothingAndStopsOnce) {
    Sink a;
    Attach("a", a, false);
    ASSERT_EQ(source.out.OnMediaChange(media), Error::Success);
    ASSERT_EQ(source.out.OnStart(), Error::Success);
    Frame(1);
    EXPECT_TRUE(a.calls.empty());
    ASSERT_EQ(splitter.enable("a"), Error::Success);
    Frame(2);
    splitter.disable("a");
    splitter.disable("a");
    Frame(3);
    source.out.OnStop();
    EXPECT_EQ(a.calls, (Calls{"media 0", "start", "frame 2", "stop"}));
}

TEST_F(SplitterTest, EnableBeforeStartWaitsForTheStream) {
    Sink a;
    Attach("a", a, true);
    EXPECT_TRUE(a.calls.empty());  // no descriptor, not started
    source.out.OnMediaChange(media);
    source.out.OnStart();
    source.out.OnStart();  // already started outputs are skipped
    source.out.OnStop();
    source.out.OnStop();
    EXPECT_EQ(a.calls, (Calls{"media 0", "start", "stop"}));
}

TEST_F(SplitterTest, EnableOfAnUnknownNameIs19) {
    EXPECT_EQ(splitter.enable("nope"), Error::NoSuchPin);
    splitter.disable("nope");
    splitter.delete_pin("nope");
}

struct FrameResultCase {
    const char* name;
    Error first;
    Error result;
    bool secondGetsFrame;
};

class SplitterFrames : public SplitterTest, public testing::WithParamInterface<FrameResultCase> {};

TEST_P(SplitterFrames, DeliveryGoesOnForDeliveredCodes) {
    const FrameResultCase& c = GetParam();
    Sink a, b;
    Attach("a", a, true);
    Attach("b", b, true);
    source.out.OnMediaChange(media);
    source.out.OnStart();
    a.frameResult = c.first;
    EXPECT_EQ(Frame(7), c.result);
    EXPECT_EQ(b.calls.back() == "frame 7", c.secondGetsFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitterFrames,
    testing::Values(FrameResultCase{"Success", Error::Success, Error::Success, true},
                    FrameResultCase{"NotPassedOn", Error::NotPassedOn, Error::Success, true},
                    // A slow consumer asks to skip; the others still get the frame.
                    FrameResultCase{"SkipFrames", Error::SkipFrames, Error::SkipFrames, true},
                    FrameResultCase{"Failure", Error::NetworkFailure, Error::NetworkFailure,
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplitterTest, MediaChangeErrorStopsThePassAndEnableLeavesTheOutputDisabled) {
    Sink a, b;
    Attach("a", a, true);
    Attach("b", b, true);
    a.result = Error::MediaNotSupported;
    EXPECT_EQ(source.out.OnMediaChange(media), Error::MediaNotSupported);
    EXPECT_TRUE(b.calls.empty());

    Sink c;
    c.result = Error::MediaNotSupported;
    ASSERT_EQ(splitter.add_pin_to_back("c", false), Error::Success);
    ASSERT_EQ(connect_out_to_in(&splitter, "c", IN_PIN_NAME, &c), Error::Success);
    EXPECT_EQ(splitter.enable("c"), Error::MediaNotSupported);
    c.result = Error::Success;
    a.result = Error::Success;
    ASSERT_EQ(source.out.OnStart(), Error::Success);
    Frame(1);
    EXPECT_EQ(c.calls, (Calls{"media 0"}));  // still disabled: no start, no frame
}

TEST_F(SplitterTest, StartErrorLeavesTheSplitterStopped) {
    Sink a, b;
    Attach("a", a, true);
    Attach("b", b, true);
    b.result = Error::NotConfigured;
    EXPECT_EQ(source.out.OnStart(), Error::NotConfigured);
    // Not started: an output enabled now gets no start.
    Sink c;
    ASSERT_EQ(splitter.add_pin_to_back("c", false), Error::Success);
    ASSERT_EQ(connect_out_to_in(&splitter, "c", IN_PIN_NAME, &c), Error::Success);
    ASSERT_EQ(splitter.enable("c"), Error::Success);
    EXPECT_TRUE(c.calls.empty());
    // A second start reaches only those not yet started.
    b.result = Error::Success;
    EXPECT_EQ(source.out.OnStart(), Error::Success);
    EXPECT_EQ(a.calls, (Calls{"start"}));
    EXPECT_EQ(b.calls, (Calls{"start", "start"}));
    EXPECT_EQ(c.calls, (Calls{"start"}));
}

TEST_F(SplitterTest, FrontAndBackOrderAndDeletion) {
    Sink a, b, c;
    Attach("a", a, true);
    Attach("b", b, true, true);
    Attach("c", c, true);
    source.out.OnStart();
    a.frameResult = Error::NetworkFailure;  // stops after a: shows the order
    Frame(1);
    EXPECT_EQ(b.calls.back(), "frame 1");
    EXPECT_EQ(c.calls.back(), "start");

    splitter.delete_pin("a");
    EXPECT_EQ(a.calls.back(), "stop");
    EXPECT_EQ(splitter.find_pin("a"), nullptr);
    EXPECT_FALSE(a.get_pin(IN_PIN_NAME)->is_connected());
    Frame(2);
    EXPECT_EQ(c.calls.back(), "frame 2");
    splitter.delete_all_pins();
    EXPECT_EQ(b.calls.back(), "stop");
    EXPECT_EQ(c.calls.back(), "stop");
    EXPECT_EQ(Frame(3), Error::Success);
}

TEST_F(SplitterTest, LogsEntryAndExitAtTrace) {
    zor::net::test::LogCapture log("medialib.PutBufferPinSplitter");
    Sink a;
    Attach("a", a, false);
    splitter.enable("a");
    const auto messages = log.Messages();
    const std::vector<std::string> expected = {
        "add_pin_to_back(): enter - a, 0", "add_pin_to_back(): exit", "enable(): enter - a",
        "enable_output(): enter - a",      "enable_output(): exit",   "enable(): exit"};
    EXPECT_EQ(messages, expected);
}

// Outputs come and go on another thread while frames pass.
TEST_F(SplitterTest, ReconfiguresWhileFramesPass) {
    Sink a;
    Attach("a", a, true);
    source.out.OnMediaChange(media);
    source.out.OnStart();
    std::atomic<bool> done{false};
    std::thread config([&] {
        for (int i = 0; i < 200; ++i) {
            const std::string name = "x" + std::to_string(i % 3);
            splitter.add_pin_to_back(name, true);
            splitter.disable(name);
            splitter.delete_pin(name);
        }
        done = true;
    });
    int frames = 0;
    while (!done) {
        Frame(1);
        ++frames;
    }
    config.join();
    EXPECT_EQ(a.calls.size(), 2u + static_cast<std::size_t>(frames));
}

}  // namespace
}  // namespace zor::medialib
