// The RTP inputs' clock-thread methods abort when called off the media clock's
// dispatcher, naming the class and method. Each row enables an input on a
// clock of its own and calls it from the test thread.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/TcpRtpInput.h"
#include "zor/medialib/UdpRtpInput.h"

namespace zor::medialib {
namespace {

class PlainInput : public RTPInputBase {
public:
    using RTPInputBase::RTPInputBase;
    ~PlainInput() override { disable(); }
    const char* GetFilterName() const override { return "PlainInput"; }
    ssrc_set get_active_ssrc_set(bool) const override { return {}; }
    void query_reception_statistics(std::map<std::uint32_t, reception_stats>&) const override {}
    ssrc_set get_ssrc_set() const override { return {}; }
    void update_reception_statistics(const Packet&) override {}
    void on_media_clock_event(media_clock_time_point) override { report_handover_drops(); }
};

struct WrongThreadCase {
    const char* name;
    std::function<std::unique_ptr<RTPInputBase>()> make;
    std::function<void(RTPInputBase&)> call;
    const char* message;
    friend void PrintTo(const WrongThreadCase& c, std::ostream* out) { *out << c.name; }
};

class WrongThreadCallTest : public ::testing::TestWithParam<WrongThreadCase> {
protected:
    std::shared_ptr<DispatcherClock> m_clock =
        std::make_shared<DispatcherClock>(zor::base::Thread::Normal, "wrongclk");
};

TEST_P(WrongThreadCallTest, AbortsNamingTheClassAndMethod) {
#ifdef NDEBUG
    GTEST_SKIP() << "sequence checks are compiled out in NDEBUG builds";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<RTPInputBase> input = GetParam().make();
    input->media_clock = m_clock;
    input->enable();
    EXPECT_DEATH(GetParam().call(*input), GetParam().message);
}

const auto kTick = [](RTPInputBase& input) { input.on_media_clock_event({}); };

INSTANTIATE_TEST_SUITE_P(
    Calls, WrongThreadCallTest,
    ::testing::Values(
        WrongThreadCase{"BaseTick",
                        [] { return std::make_unique<PlainInput>(MEDIA_STREAM_AUDIO, "plain"); },
                        kTick, "RTPInputBase::report_handover_drops called off its dispatcher"},
        WrongThreadCase{"BaseStop",
                        [] { return std::make_unique<PlainInput>(MEDIA_STREAM_AUDIO, "plain"); },
                        [](RTPInputBase& input) { input.send_on_stop(); },
                        "RTPInputBase::send_on_stop called off its dispatcher"},
        WrongThreadCase{"UdpTick",
                        [] { return std::make_unique<UdpRtpInput>(MEDIA_STREAM_VIDEO, "udp"); },
                        kTick, "RTPInputBase::report_handover_drops called off its dispatcher"},
        WrongThreadCase{"UdpStop",
                        [] { return std::make_unique<UdpRtpInput>(MEDIA_STREAM_VIDEO, "udp"); },
                        [](RTPInputBase& input) { input.send_on_stop(); },
                        "RTPInputBase::send_on_stop called off its dispatcher"},
        WrongThreadCase{"TcpTick",
                        [] { return std::make_unique<TcpRtpInput>(MEDIA_STREAM_VIDEO, "tcp"); },
                        kTick, "RTPInputBase::report_handover_drops called off its dispatcher"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib
