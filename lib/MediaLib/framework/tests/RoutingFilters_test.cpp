#include "zor/medialib/Media.h"
#include "zor/medialib/PutPinSkipper.h"
#include "zor/medialib/TimeThresholdSkipper.h"
#include "zor/medialib/decoder_router.h"
#include "zor/medialib/mem_block.h"

#include "LogCapture.h"
#include "RecordingSink.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using Sink = test::RecordingSink;

class Source : public Filter {
public:
    Source() : out(this), skip(this) {
        AddPin(OUT_PIN_NAME, &out);
        AddPin("skip", &skip);
    }
    const char* GetFilterName() const override { return "Source"; }
    Error Frame(std::uint32_t length) {
        mem_block block;
        block.length = length;
        return out.OnFrame(&block);
    }
    PutBufferOutputPin out;
    SkipControlOutputPin skip;
};

CompressedMedia Coded(unsigned payloadType) {
    return CompressedMedia(true, PayloadClass::PCMU, payloadType, 8000, 64000);
}

class DecoderRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        router.AddPin("A");
        router.AddPin("B");
        ASSERT_EQ(router.find_pin("A")->connect(&a.input()), Error::Success);
        ASSERT_EQ(router.find_pin("B")->connect(&b.input()), Error::Success);
        ASSERT_EQ(source.out.connect(router.find_pin(IN_PIN_NAME)), Error::Success);
        router.map_ptype_to_outpin({{0, "A"}, {8, "B"}});
    }
    // Media change, start, one frame and stop with payload type `pt`; the
    // results of the first three.
    std::vector<Error> Run(unsigned pt) {
        std::vector<Error> r;
        r.push_back(source.out.OnMediaChange(Coded(pt)));
        r.push_back(source.out.OnStart());
        r.push_back(source.Frame(7));
        source.out.OnStop();
        return r;
    }

    Source source;
    decoder_router router;
    Sink a;
    Sink b;
};

const std::vector<std::string> kDelivered{"media 2", "start", "frame 7", "stop"};
const std::vector<Error> kAllOk(3, Error::Success);
const std::vector<Error> kNoRoute(3, Error::NoOutputForPayload);

TEST_F(DecoderRouterTest, RoutesByThePayloadTypeOfTheLastMediaChange) {
    EXPECT_EQ(Run(8), kAllOk);
    EXPECT_EQ(b.calls, kDelivered);
    EXPECT_TRUE(a.calls.empty());
    EXPECT_EQ(Run(0), kAllOk);
    EXPECT_EQ(a.calls, kDelivered);
}

TEST_F(DecoderRouterTest, UnroutedPayloadTypesGive33) {
    // 200 selects the never-set entry 128.
    for (unsigned pt : {9u, 127u, 128u, 200u}) {
        EXPECT_EQ(Run(pt), kNoRoute) << pt;
    }
    EXPECT_TRUE(a.calls.empty());
    EXPECT_TRUE(b.calls.empty());
}

TEST_F(DecoderRouterTest, FramesBeforeAnyMediaChangeHaveNoRoute) {
    decoder_router fresh;
    fresh.AddPin("A");
    fresh.map_ptype_to_outpin({{0, "A"}});
    mem_block block;
    EXPECT_EQ(fresh.OnFrame(nullptr, &block), Error::NoOutputForPayload);
    EXPECT_EQ(fresh.OnStart(nullptr), Error::NoOutputForPayload);
}

TEST_F(DecoderRouterTest, RemappingDropsAbsentTypesAndKeepsUnknownNames) {
    router.map_ptype_to_outpin({{0, "A"}});
    EXPECT_EQ(Run(8), kNoRoute);
    router.map_ptype_to_outpin({{0, "A"}, {8, "B"}});
    router.map_ptype_to_outpin({{0, "A"}, {8, "nosuch"}});
    EXPECT_EQ(Run(8), kAllOk);
    EXPECT_EQ(b.calls, kDelivered);
}

TEST_F(DecoderRouterTest, PayloadTypesAreTakenModulo128) {
    router.map_ptype_to_outpin({{0, "A"}, {136, "B"}});
    EXPECT_EQ(Run(8), kAllOk);
    EXPECT_EQ(b.calls, kDelivered);
}

TEST_F(DecoderRouterTest, RefusesUncompressedMediaWithoutChangingTheRoute) {
    ASSERT_EQ(source.out.OnMediaChange(Coded(8)), Error::Success);
    EXPECT_EQ(source.out.OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    EXPECT_EQ(source.Frame(3), Error::Success);
    EXPECT_EQ(b.calls, (std::vector<std::string>{"media 2", "frame 3"}));
}

TEST_F(DecoderRouterTest, PassesTheOutputsResultBack) {
    b.result = Error::NotConfigured;
    EXPECT_EQ(Run(8), std::vector<Error>(3, Error::NotConfigured));
}

TEST_F(DecoderRouterTest, PinsByName) {
    IPin* first = router.find_pin("A");
    EXPECT_EQ(router.AddPin("A"), Error::Success);
    EXPECT_EQ(router.find_pin("A"), first);
    EXPECT_TRUE(first->is_connected());
    EXPECT_EQ(router.get_pin_name(first), "A");
    IPin* in = router.find_pin(IN_PIN_NAME);
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(in->is_input_pin());
    EXPECT_EQ(router.get_pin_name(in), IN_PIN_NAME);
    EXPECT_EQ(router.find_pin("C"), nullptr);
    EXPECT_STREQ(router.GetFilterName(), "decoder_router");
}

TEST(PutPinSkipper, DropsFramesWhileTheSkipPinIsRaised) {
    Source source;
    PutPinSkipper skipper;
    Sink sink;
    ASSERT_EQ(source.out.connect(skipper.find_pin(IN_PIN_NAME)), Error::Success);
    ASSERT_EQ(skipper.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    ASSERT_EQ(source.skip.connect(skipper.find_pin("skip")), Error::Success);

    EXPECT_EQ(source.out.OnMediaChange(Coded(96)), Error::Success);
    EXPECT_EQ(source.out.OnStart(), Error::Success);
    EXPECT_EQ(source.Frame(1), Error::Success);
    source.skip.SetSkipping(true);
    EXPECT_EQ(source.Frame(2), Error::NotPassedOn);
    source.skip.SetSkipping(false);
    sink.result = Error::NotConnected;
    EXPECT_EQ(source.Frame(3), Error::NotConnected);
    source.out.OnStop();
    EXPECT_EQ(sink.calls,
              (std::vector<std::string>{"media 2", "start", "frame 1", "frame 3", "stop"}));
}

class TimeThresholdSkipperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(source.out.connect(skipper.find_pin(IN_PIN_NAME)), Error::Success);
        ASSERT_EQ(skipper.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
        ASSERT_EQ(source.out.OnStart(), Error::Success);
    }
    // One frame whose downstream takes `took` of (simulated) time.
    Error Frame(std::chrono::nanoseconds took) {
        sink.work = [this, took] { m_sim.Advance(took); };
        return source.Frame(1);
    }

    zor::base::test::SimulatedClock m_sim;
    Source source;
    TimeThresholdSkipper skipper;
    Sink sink;
};

struct SlowCase {
    std::chrono::milliseconds took;
    int skipSignals;  // calls answered with 2, the slow one included
};

class TimeThresholdSlow : public TimeThresholdSkipperTest,
                          public ::testing::WithParamInterface<SlowCase> {};

TEST_P(TimeThresholdSlow, AsksToSkipOneFramePerThresholdAtMostFive) {
    const SlowCase c = GetParam();
    std::vector<Error> results{Frame(c.took)};
    for (int i = 0; i < 7; ++i) {
        results.push_back(Frame(1ms));
    }
    std::vector<Error> expected(8, Error::Success);
    for (int i = 0; i < c.skipSignals; ++i) {
        expected[static_cast<std::size_t>(i)] = Error::SkipFrames;
    }
    EXPECT_EQ(results, expected);
    // Every frame was delivered.
    EXPECT_EQ(sink.calls.size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeThresholdSlow,
                         ::testing::Values(SlowCase{29ms, 0}, SlowCase{30ms, 1}, SlowCase{75ms, 2},
                                           SlowCase{90ms, 3}, SlowCase{179ms, 5},
                                           SlowCase{200ms, 5}, SlowCase{2000ms, 5}));

TEST_F(TimeThresholdSkipperTest, CountRunsOutBeforeTheNextMeasure) {
    // While counting down, slow frames are not measured.
    EXPECT_EQ(Frame(60ms), Error::SkipFrames);
    EXPECT_EQ(Frame(200ms), Error::SkipFrames);
    EXPECT_EQ(Frame(200ms), Error::Success);
    EXPECT_EQ(Frame(35ms), Error::SkipFrames);
}

TEST_F(TimeThresholdSkipperTest, OtherResultsPassUnchangedWhileCounting) {
    sink.result = Error::NotConnected;
    EXPECT_EQ(Frame(100ms), Error::NotConnected);
    EXPECT_EQ(skipper.GetFramesToSkip(), 3u);
    EXPECT_EQ(Frame(1ms), Error::NotConnected);
    sink.result = Error::NotPassedOn;
    EXPECT_EQ(Frame(1ms), Error::SkipFrames);
}

TEST_F(TimeThresholdSkipperTest, StartForgetsTheCount) {
    EXPECT_EQ(Frame(200ms), Error::SkipFrames);
    EXPECT_EQ(source.out.OnStart(), Error::Success);
    EXPECT_EQ(skipper.GetFramesToSkip(), 0u);
    EXPECT_EQ(Frame(1ms), Error::Success);
}

TEST_F(TimeThresholdSkipperTest, DisabledOrZeroThresholdNeverAsks) {
    skipper.enabled = false;
    EXPECT_EQ(Frame(500ms), Error::Success);
    skipper.enabled = true;
    skipper.threshold = zor::base::NtpTime::ZERO_TIME;
    EXPECT_EQ(Frame(500ms), Error::Success);
    EXPECT_EQ(skipper.GetFramesToSkip(), 0u);
}

TEST_F(TimeThresholdSkipperTest, LogsTheSkipAtDebug) {
    zor::net::test::LogCapture log("medialib.thresholdskipper", zor::log::Priority::Debug);
    Frame(100ms);
    EXPECT_EQ(log.Count("This current frame took too long.  Skipping the next 3 frames"), 1u);
    Frame(1ms);
    EXPECT_EQ(log.Messages().size(), 1u);
}

}  // namespace
}  // namespace zor::medialib
