#include "zor/medialib/FrameInfoTracerFilter.h"

#include "RecordingAppender.h"
#include "RecordingSink.h"
#include "zor/log/Category.h"
#include "zor/log/Priority.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using zor::log::Priority;
using zor::log::test::RecordingAppender;

constexpr std::uint32_t R = MEMBLK_FLAG_RETRANSMITTED;
constexpr std::uint32_t F = MEMBLK_FLAG_PROTECTION;
constexpr std::uint32_t M = MEMBLK_FLAG_MARKER;

struct Packet {
    std::uint16_t seq;
    std::uint32_t flags;
};

// A frame chain of blocks with the given sequence numbers and flags.
class TestFrame {
public:
    TestFrame(std::uint32_t ssrc, std::uint32_t stamp, std::uint8_t ptype,
              const std::vector<Packet>& packets) {
        for (const Packet& p : packets) {
            auto block = std::make_unique<mem_block>();
            block->ssrc = ssrc;
            block->timestamp = stamp;
            block->payload_type = ptype;
            block->sequence_number = p.seq;
            block->flags = p.flags;
            block->length = 100;
            if (!m_blocks.empty()) {
                m_blocks.back()->next = block.get();
            }
            m_blocks.push_back(std::move(block));
        }
    }
    mem_block* head() { return m_blocks.front().get(); }

private:
    std::vector<std::unique_ptr<mem_block>> m_blocks;
};

TEST(FrameInfoTracerFilterTest, DescribesPacketsGapsAndMarker) {
    struct Case {
        std::vector<Packet> packets;
        const char* line;
    };
    const Case cases[] = {
        {{{100, 0}, {101, 0}, {103, R}, {104, M}},
         "Frame: ssrc[5] stamp[9000] ptype[96] seq[100]: 4 packet(s) ..xr. * | lost: 102"},
        {{{7, M}}, "Frame: ssrc[5] stamp[9000] ptype[96] seq[7]: 1 packet(s) . *"},
        {{{7, 0}, {8, F}},
         "Frame: ssrc[5] stamp[9000] ptype[96] seq[7]: 2 packet(s) .f [no marker]"},
        {{{7, R | F | M}}, "Frame: ssrc[5] stamp[9000] ptype[96] seq[7]: 1 packet(s) r *"},
        {{{65534, 0}, {65535, 0}, {1, M}},
         "Frame: ssrc[5] stamp[9000] ptype[96] seq[65534]: 3 packet(s) ..x. * | lost: 0"},
        {{{10, 0}, {14, F}, {16, M}},
         "Frame: ssrc[5] stamp[9000] ptype[96] seq[10]: 3 packet(s) .xxxfx. * | lost: 11 12 13 15"},
        // A repeated number is no gap (not a run of 65535 losses).
        {{{20, 0}, {20, R}, {21, M}},
         "Frame: ssrc[5] stamp[9000] ptype[96] seq[20]: 3 packet(s) .r. *"},
    };
    for (const Case& c : cases) {
        TestFrame frame(5, 9000, 96, c.packets);
        EXPECT_EQ(FrameInfoTracerFilter::Describe(*frame.head()), c.line);
    }
    TestFrame wide(4294967295u, 4294967295u, 127, {{0, M}});
    EXPECT_EQ(FrameInfoTracerFilter::Describe(*wide.head()),
              "Frame: ssrc[4294967295] stamp[4294967295] ptype[127] seq[0]: 1 packet(s) . *");
}

class FrameInfoTracerFilterChainTest : public ::testing::Test {
protected:
    FrameInfoTracerFilterChainTest()
        : category(zor::log::Category::GetInstance("medialib.frameinfo.video")) {
        auto recorder = std::make_unique<RecordingAppender>();
        appender = recorder.get();
        category.AddAppender(std::move(recorder));
        EXPECT_EQ(source.connect(tracer.find_pin(IN_PIN_NAME)), Error::Success);
        EXPECT_EQ(tracer.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    }
    ~FrameInfoTracerFilterChainTest() override {
        category.remove_all_appenders();
        category.SetPriority(Priority::NotSet);
    }

    zor::log::Category& category;
    RecordingAppender* appender = nullptr;
    FrameInfoTracerFilter tracer{"video"};
    test::RecordingSink sink;
    PutBufferOutputPin source{nullptr};
};

TEST_F(FrameInfoTracerFilterChainTest, PassesEverythingOnAndTracesOnlyAtTraceLevel) {
    EXPECT_STREQ(tracer.GetFilterName(), "FrameInfoTracerFilter");
    EXPECT_EQ(tracer.name, "video");
    TestFrame frame(5, 9000, 96, {{100, 0}, {101, M}});

    category.SetPriority(Priority::Debug);
    sink.result = Error::NotConfigured;
    EXPECT_EQ(source.OnFrame(frame.head()), Error::NotConfigured);
    EXPECT_EQ(appender->Count(), 0u);

    category.SetPriority(Priority::Trace);
    sink.result = Error::Success;
    sink.frameResult = Error::NotPassedOn;
    EXPECT_EQ(source.OnFrame(frame.head()), Error::NotPassedOn);
    EXPECT_EQ(appender->Messages(),
              std::vector<std::string>{
                  "Frame: ssrc[5] stamp[9000] ptype[96] seq[100]: 2 packet(s) .. *"});
    ASSERT_EQ(appender->Events().size(), 1u);

    EXPECT_EQ(source.OnMediaChange(CompressedMedia(true, PayloadClass::PCMU, 0, 8000, 64000)),
              Error::Success);
    EXPECT_EQ(source.OnStart(), Error::Success);
    source.OnStop();
    EXPECT_EQ(sink.calls,
              (std::vector<std::string>{"frame 100", "frame 100", "media 2", "start", "stop"}));
    // The frame is unchanged.
    EXPECT_EQ(frame.head()->flags, 0u);
    EXPECT_EQ(frame.head()->next->flags, M);
    EXPECT_EQ(frame.head()->next->next, nullptr);
}

TEST(FrameInfoTracerFilterNameTest, CategoryJoinsTheGivenName) {
    auto& joined = zor::log::Category::GetInstance("medialib.frameinfo.codec");
    auto recorder = std::make_unique<RecordingAppender>();
    RecordingAppender* appender = recorder.get();
    joined.AddAppender(std::move(recorder));
    joined.SetPriority(Priority::Trace);
    {
        FrameInfoTracerFilter dotted(".codec");
        PutBufferOutputPin source(nullptr);
        ASSERT_EQ(source.connect(dotted.find_pin(IN_PIN_NAME)), Error::Success);
        TestFrame frame(1, 2, 3, {{4, M}});
        EXPECT_EQ(source.OnFrame(frame.head()), Error::NotConnected);
    }
    EXPECT_EQ(appender->Count(), 1u);
    joined.remove_all_appenders();
    joined.SetPriority(Priority::NotSet);
}

}  // namespace
}  // namespace zor::medialib
