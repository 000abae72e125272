/*
 * Checks both directions of the video source requests: MSVideoSourceSendManager, which builds and
 * repeats outgoing MSVSRPacket requests, and MSVideoSourceRequestHandler, which filters incoming
 * ones and takes sizes from the media graph. In the sending tests, setters mark a source,
 * send_updates builds and hands over the packet, and Advance moves the time that decides on
 * repetitions. Graph input waits in the handler until transfer_to moves it into the manager on the
 * dispatcher. Incoming packets pass through the real controller to a listener that records them.
 * Fake policies and a log recorder make the numbers and messages predictable.
 */
#include "zor/log/Category.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/MSVideoSourceRequestHandler.h"
#include "zor/medialib/MSVideoSourceSendManager.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/video_constraints_listener.h"

#include "RecordingAppender.h"
#include "RtcpControllerTestSupport.h"
#include "zor/log/Priority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace zor::medialib::test {
namespace {

using zor::mediadescription::VideoResolution;
using namespace std::chrono_literals;
using zor::log::Priority;
using zor::log::test::RecordingAppender;

// Records a category's messages at a level for the test's lifetime.
class LogCapture {
public:
    // The category takes ownership of the recorder, and the raw pointer kept here stays valid
    // until the appenders are removed in the destructor. The pointer has to be taken before the
    // move.
    LogCapture(zor::log::Category& category, Priority priority) : m_category(category) {
        auto recorder = std::make_unique<RecordingAppender>();
        m_appender = recorder.get();
        m_category.AddAppender(std::move(recorder));
        m_category.SetPriority(priority);
    }
    // Removes all appenders of the category and sets the priority to NotSet, not to an earlier
    // value. Two captures on one category must therefore not overlap, since the end of one would
    // also remove the recorder of the other.
    ~LogCapture() {
        m_category.remove_all_appenders();
        m_category.SetPriority(Priority::NotSet);
    }
    std::vector<std::string> Messages() const { return m_appender->Messages(); }
    // Whether the lines appear one after another.
    bool HasBlock(const std::vector<std::string>& lines) const {
        // Messages() returns a new vector on each call, so one copy is kept to make both iterators
        // belong to the same container.
        const auto all = Messages();
        return std::search(all.begin(), all.end(), lines.begin(), lines.end()) != all.end();
    }

private:
    zor::log::Category& m_category;
    RecordingAppender* m_appender = nullptr;
};

// A codec whose largest incoming picture is the requested size capped at
// `cap`, and whose bitrate is `bps` for any picture.
struct PolicyKnobs {
    VideoResolution cap{1920, 1080};
    std::uint32_t bps = 1'200'000;
    std::vector<AspectRatio> aspects;
};

// Holds a reference to the knobs, not a copy, so a test can change the cap or the bitrate after
// the manager has created the policy. The expectations inside the overrides pin the arguments the
// manager passes, and they run in any test that reaches the policy.
class FakePolicy : public ResolutionPolicy {
public:
    explicit FakePolicy(PolicyKnobs& knobs)
        : ResolutionPolicy("fake", 1.0, AspectRatio::R0_0), m_knobs(knobs) {}
    CaptureResolution initial_resolution() const override { return {640, 360, 15}; }
    std::uint32_t bitrate(std::uint32_t, std::uint32_t, std::uint32_t fps) const override {
        EXPECT_EQ(fps, 25u);
        return m_knobs.bps;
    }
    incoming_resolution max_incoming_resolution(double rate, std::uint32_t kbps,
                                                VideoResolution requested,
                                                std::uint32_t fps) const override {
        EXPECT_EQ(rate, 4294967295.0);
        EXPECT_EQ(kbps, 10240u);
        EXPECT_EQ(fps, 15u);
        // Width and height are capped separately: 1920x1080 under a cap of 1280x720 gives
        // 1280x720, and 640x480 under the default cap stays as it is.
        return {std::min(requested.width, m_knobs.cap.width),
                std::min(requested.height, m_knobs.cap.height), fps, kbps, kbps};
    }

private:
    PolicyKnobs& m_knobs;
};

zor::log::Category& TestCategory() {
    return zor::log::Category::GetInstance("medialib.rtcpcontroller.test");
}

// Sets up a manager that is ready to send once a source has a size. Both H.264 classes get a fake
// policy and other classes get none. The knobs are declared before the manager, so they outlive
// the policies that refer to them.
class SendManagerTest : public zor::net::test::DispatcherFixture {
protected:
    SendManagerTest()
        : manager(TestCategory(),
                  [this](PayloadClass cls, std::shared_ptr<void>, const AspectRatio& aspect) {
                      knobs.aspects.push_back(aspect);
                      return cls == PayloadClass::H264 || cls == PayloadClass::H264UC
                                 ? std::make_unique<FakePolicy>(knobs)
                                 : nullptr;
                  }) {
        manager.enable();
        manager.set_bitrate(300);
        manager.set_macroblock_processing_rate(245760);
    }
    // One send_updates; the packets it handed over, as received by a peer.
    std::vector<std::unique_ptr<CompoundPacket>> Send() {
        std::vector<std::unique_ptr<CompoundPacket>> out;
        // Each packet is written out and parsed again, so the assertions in the tests see what
        // survives the wire format and not the manager's own object.
        manager.send_updates(0x1234, ptypes, [&](const RtcpPacket& p) {
            std::vector<std::uint8_t> bytes(p.Length());
            EXPECT_EQ(p.Fill(bytes.data()), p.Length());
            out.push_back(RtcpParser().Parse(bytes.data(), static_cast<unsigned>(bytes.size())));
            EXPECT_TRUE(out.back());
        });
        return out;
    }
    // The reference points into the compound packet, so the vector returned by Send has to stay
    // alive while it is used. A test that assigns a new result to the same vector must copy values
    // it needs later, such as a request id.
    static const MSVSRPacket& Vsr(const CompoundPacket& c) {
        const auto* vsr = dynamic_cast<const MSVSRPacket*>(c.First());
        EXPECT_NE(vsr, nullptr);
        return *vsr;
    }

    PolicyKnobs knobs;
    std::map<std::uint8_t, PayloadClass> ptypes{{122, PayloadClass::H264UC}};
    MSVideoSourceSendManager manager;
};

TEST_F(SendManagerTest, RequestGoesOutFourTimesFastThenFourTimesSlowThenStops) {
    struct Step {
        std::chrono::nanoseconds after;  // since the previous call
        bool sent;
    };
    // The fast sendings fall at 0, 190, 380 and 570 ms, and the slow ones follow at steps of 3 s
    // from the last of these. The values one nanosecond or one millisecond short of a step show
    // that the interval is reached inclusively.
    const Step steps[] = {
        {0ns, true},   {100ms, false},  {90ms - 1ns, false}, {1ns, true}, {190ms, true},
        {190ms, true}, {2999ms, false}, {1ms, true},         {3s, true},  {3s, true},
        {3s, true},    {3s, false},     {60s, false},
    };
    manager.set_source_size(7, {1280, 720});
    int i = 0;
    for (const Step& s : steps) {
        Advance(s.after);
        EXPECT_EQ(Send().size(), s.sent ? 1u : 0u) << "step " << i;
        ++i;
    }
    // A new size rebuilds: out at once again.
    manager.set_source_size(7, {640, 360});
    EXPECT_EQ(Send().size(), 1u);
}

TEST_F(SendManagerTest, EntryCarriesTheRequestForEachPayloadType) {
    ptypes = {{122, PayloadClass::H264UC}, {121, PayloadClass::H264}, {0, PayloadClass::PCMU}};
    // Level 3 shows up below as a single count in bin 3 of the quality report histogram.
    manager.set_losses_level(3);
    manager.set_source_size(0xFFFFFFFE, {640, 480});
    const auto sent = Send();
    ASSERT_EQ(sent.size(), 1u);
    const MSVSRPacket& p = Vsr(*sent[0]);
    EXPECT_EQ(p.sender_ssrc, 0x1234u);
    EXPECT_EQ(p.second_ssrc, 0xFFFFFFFEu);
    EXPECT_EQ(p.requested_msi, 0xFFFFFFFEu);
    EXPECT_EQ(p.request_id, 1u);
    EXPECT_TRUE(p.keyframe);
    ASSERT_EQ(p.entries.size(), 3u);  // ascending payload type
    EXPECT_EQ(p.entries[0].payload_type, 0u);
    EXPECT_EQ(p.entries[1].payload_type, 121u);
    EXPECT_EQ(p.entries[2].payload_type, 122u);

    // A class without a policy asks for no picture and the full bitrate.
    EXPECT_EQ(p.entries[0].max_width, 0u);
    EXPECT_EQ(p.entries[0].min_bitrate, 300000u);

    const auto& e = p.entries[1];
    EXPECT_EQ(e.ucconfig_mode, 1u);
    EXPECT_EQ(e.flags, 0u);
    EXPECT_EQ(e.aspect_ratio_bitmask, 0x03u);  // 4:3 from 640x480
    EXPECT_EQ(e.max_width, 640u);
    EXPECT_EQ(e.max_height, 480u);
    EXPECT_EQ(e.min_bitrate, 300000u);  // 300 kbps below the policy's 1200000 + 1000
    EXPECT_EQ(e.reserved, 0u);
    EXPECT_EQ(e.bitrate_per_level, 10000u);
    EXPECT_EQ(e.bitrate_histogram, (std::array<std::uint16_t, 10>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(e.framerate_bitmask, 0x10u);
    EXPECT_EQ(e.must_instances, 0u);
    EXPECT_EQ(e.may_instances, 1u);
    EXPECT_EQ(e.quality_report_histogram, (std::array<std::uint16_t, 8>{0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(e.max_number_of_pixels, 640u * 480u);
    // X-H264UC always asks 16:9.
    EXPECT_EQ(p.entries[2].aspect_ratio_bitmask, 0x02u);
}

struct AspectCase {
    VideoResolution size;
    PayloadClass cls;
    std::uint8_t bits;
};

// Takes the ready manager from one base and the table row from the other. A single payload type
// per case leaves one entry to look at.
class AspectBits : public SendManagerTest, public ::testing::WithParamInterface<AspectCase> {};

TEST_P(AspectBits, MaskFollowsTheRequestedShape) {
    ptypes = {{96, GetParam().cls}};
    manager.set_source_size(1, GetParam().size);
    const auto sent = Send();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(Vsr(*sent[0]).entries.size(), 1u);
    EXPECT_EQ(Vsr(*sent[0]).entries[0].aspect_ratio_bitmask, GetParam().bits);
}

// The mask is a sum of bits, and 0x02 is present in each row. For H264, 4:3 adds 0x01, 3:4 adds
// 0x08 and 9:16 adds 0x10, so 480x640 gives 0x0A. The two H264UC rows stay at 0x02 whatever the
// shape.
INSTANTIATE_TEST_SUITE_P(Shapes, AspectBits,
                         ::testing::Values(AspectCase{{1280, 720}, PayloadClass::H264, 0x02},
                                           AspectCase{{640, 480}, PayloadClass::H264, 0x03},
                                           AspectCase{{480, 640}, PayloadClass::H264, 0x0A},
                                           AspectCase{{720, 1280}, PayloadClass::H264, 0x12},
                                           AspectCase{{640, 480}, PayloadClass::H264UC, 0x02},
                                           AspectCase{{720, 1280}, PayloadClass::H264UC, 0x02}));

// The manager's bitrate is in kbps, while the policy's value and the result are in bits per
// second.
struct MinimumCase {
    std::uint32_t kbps;
    std::uint32_t policy_bps;
    std::uint32_t min_bitrate;
};

class MinimumBitrate : public SendManagerTest, public ::testing::WithParamInterface<MinimumCase> {};

TEST_P(MinimumBitrate, IsTheSmallerOfBitrateAndPolicyPlus1000) {
    knobs.bps = GetParam().policy_bps;
    manager.set_bitrate(GetParam().kbps);
    manager.set_source_size(1, {1280, 720});
    const auto sent = Send();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Vsr(*sent[0]).entries.at(0).min_bitrate, GetParam().min_bitrate);
}

// With 1000 kbps and a policy of 200000 the smaller value is 200000 + 1000 = 201000, and the third
// row is an exact tie. The last row guards the arithmetic: 0xFFFFFFFF + 1000 would wrap to 999 in
// 32 bits and wrongly win, while 4294967 * 1000 still fits.
INSTANTIATE_TEST_SUITE_P(Numbers, MinimumBitrate,
                         ::testing::Values(MinimumCase{300, 1'200'000, 300'000},
                                           MinimumCase{1000, 200'000, 201'000},
                                           MinimumCase{201, 200'000, 201'000},
                                           MinimumCase{4'294'967, 0xFFFFFFFF, 4'294'967'000}));

TEST_F(SendManagerTest, NothingGoesOutWithoutEveryInput) {
    manager.set_source_size(1, {1280, 720});
    // This manager has a size and both rates but is never enabled, which isolates the enable
    // switch. The later calls use the enabled one and take away one input at a time.
    MSVideoSourceSendManager off(TestCategory());
    off.set_source_size(1, {1280, 720});
    off.set_bitrate(300);
    off.set_macroblock_processing_rate(1000);
    EXPECT_FALSE(off.send_updates(1, ptypes, [](const RtcpPacket&) { ADD_FAILURE(); }));

    EXPECT_FALSE(manager.send_updates(1, {}, [](const RtcpPacket&) { ADD_FAILURE(); }));
    manager.set_frame_rate(0);
    EXPECT_FALSE(manager.send_updates(1, ptypes, [](const RtcpPacket&) { ADD_FAILURE(); }));
    manager.set_frame_rate(30);
    manager.set_bitrate(0);
    EXPECT_FALSE(manager.send_updates(1, ptypes, [](const RtcpPacket&) { ADD_FAILURE(); }));
    manager.set_bitrate(300);
    // The refused calls did not use up the first sending, so the request leaves as soon as all
    // inputs are back.
    EXPECT_EQ(Send().size(), 1u);
}

TEST_F(SendManagerTest, RebuildsAskForKeyFramesOnlyOnFirstBuildAndRebuildAll) {
    manager.set_source_size(7, {1280, 720});
    auto sent = Send();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(Vsr(*sent[0]).keyframe);

    manager.set_bitrate(400);  // rebuilds every source, no key frame
    sent = Send();
    ASSERT_EQ(sent.size(), 1u);
    // The id grows with each rebuild, which lets the receiver tell a new request from a repetition
    // of the old one.
    EXPECT_EQ(Vsr(*sent[0]).request_id, 2u);
    EXPECT_FALSE(Vsr(*sent[0]).keyframe);
    EXPECT_EQ(Vsr(*sent[0]).entries.at(0).min_bitrate, 400000u);

    manager.rebuild_all();
    sent = Send();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Vsr(*sent[0]).request_id, 3u);
    EXPECT_TRUE(Vsr(*sent[0]).keyframe);

    // Removing the source forgets it: its next size is a first build again.
    manager.set_source_size(7, {0, 0});
    EXPECT_EQ(manager.request_of(7), nullptr);
    EXPECT_TRUE(Send().empty());
    manager.set_source_size(7, {1280, 720});
    sent = Send();
    ASSERT_EQ(sent.size(), 1u);
    // The id counter belongs to the manager and not to the source. It goes on from 3 to 4 although
    // source 7 was removed in between, so an old id is not reused for the new request.
    EXPECT_EQ(Vsr(*sent[0]).request_id, 4u);
    EXPECT_TRUE(Vsr(*sent[0]).keyframe);
}

TEST_F(SendManagerTest, MaximumBitrateCapsTheRequest) {
    manager.set_source_size(7, {1280, 720});
    // The limit acts at once on the current bitrate and stays in force for later calls, so setting
    // 1000 afterwards still gives 250.
    manager.set_max_bitrate(250);  // lowers the current 300
    EXPECT_EQ(manager.bitrate(), 250u);
    manager.set_bitrate(1000);
    EXPECT_EQ(manager.bitrate(), 250u);
    const auto sent = Send();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Vsr(*sent[0]).entries.at(0).min_bitrate, 250000u);
}

TEST_F(SendManagerTest, ActiveCodecNarrowsEntriesAndSizeRecheckRebuildsOnChange) {
    ptypes = {{121, PayloadClass::H264}, {122, PayloadClass::H264UC}};
    // Naming an active codec reduces the request to that payload type, even though the map still
    // offers two.
    manager.set_active_codec(122, PayloadClass::H264UC);
    manager.set_source_size(3, {1920, 1080});
    auto sent = Send();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(Vsr(*sent[0]).entries.size(), 1u);
    EXPECT_EQ(Vsr(*sent[0]).entries[0].payload_type, 122u);
    EXPECT_EQ(Vsr(*sent[0]).entries[0].max_width, 1920u);
    const auto firstId = Vsr(*sent[0]).request_id;

    // The codec now caps lower, but a macroblock rate with the same rate/16
    // marks nothing, so the request stands.
    knobs.cap = {1280, 720};
    // In whole numbers 245760 / 16 and 245775 / 16 are both 15360, so this counts as no change.
    // One more, 245776, gives 15361 and triggers the check below.
    manager.set_macroblock_processing_rate(245760 + 15);
    // One second is past the 190 ms step, so a packet is due anyway. Its unchanged id shows that
    // it is a repetition and not a rebuild.
    Advance(1s);
    sent = Send();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Vsr(*sent[0]).request_id, firstId);

    // A different rate/16 rechecks the size and rebuilds for the new cap.
    manager.set_macroblock_processing_rate(245760 + 16);
    sent = Send();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(Vsr(*sent[0]).request_id, firstId);
    EXPECT_FALSE(Vsr(*sent[0]).keyframe);
    EXPECT_EQ(Vsr(*sent[0]).entries.at(0).max_width, 1280u);
    EXPECT_EQ(Vsr(*sent[0]).entries.at(0).max_height, 720u);
}

TEST_F(SendManagerTest, RequestIdSkipsZeroWhenTheCounterWraps) {
    manager.set_source_size(1, {1280, 720});
    // Setting the size and calling rebuild_all only mark the source, and the next send_updates
    // builds it once. The first round therefore gives id 1 and the last one 65535, without an
    // extra build for the size.
    for (unsigned i = 0; i < 65535; ++i) {
        manager.rebuild_all();
        manager.send_updates(1, ptypes, {});
    }
    ASSERT_EQ(manager.request_of(1)->request_id, 65535u);
    manager.rebuild_all();
    manager.send_updates(1, ptypes, {});
    EXPECT_EQ(manager.request_of(1)->request_id, 1u);
    // Built: only the schedule sends it, no rebuild on every call.
    Advance(200ms);
    manager.send_updates(1, ptypes, {});
    EXPECT_EQ(manager.request_of(1)->request_id, 1u);
}

TEST_F(SendManagerTest, DebugLogTellsEachSendingOfTheRequest) {
    manager.set_source_size(7, {1280, 720});
    {
        // The inner block ends before the Debug capture starts, because both work on the same
        // category.
        LogCapture quiet(TestCategory(), Priority::Info);
        EXPECT_EQ(Send().size(), 1u);
        EXPECT_TRUE(quiet.Messages().empty());
    }
    LogCapture log(TestCategory(), Priority::Debug);
    manager.rebuild_all();
    // The manager sends request 2 here and repeats it after 190 ms, so the same text is expected
    // twice. 4660 is the sender 0x1234 in decimal.
    EXPECT_EQ(Send().size(), 1u);
    Advance(190ms);
    EXPECT_EQ(Send().size(), 1u);
    // One sending is logged as a single message with line breaks in it, unlike the incoming side,
    // where each line is a message of its own.
    const std::string text =
        "outgoing X-ART[2]: SSRC 4660 SSRCRec 7 MSI 7"
        "\n Ptype 122 I-frame(yes) 1280x720 (921600 pixels) AspectRatio 2"
        "\n  bitrate min = 300kbps, per level = 10kbps, level = 1, Bitrate Histogram = "
        "1 0 0 0 0 0 0 0 0 0"
        "\n  max frame rate = 30 fps | QR Histogram = 1 0 0 0 0 0 0 0";
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{text, text}));

    manager.set_source_size(0xFFFFFFFF, {1280, 720});
    // Source 7 is removed before the next call, which leaves the new source as the single one to
    // send. Its id 0xFFFFFFFF is printed as none for the SSRC but as a number for the MSI, and the
    // compared text is cut after 50 characters.
    manager.set_source_size(7, {0, 0});
    EXPECT_EQ(Send().size(), 1u);
    ASSERT_EQ(log.Messages().size(), 3u);
    EXPECT_EQ(log.Messages()[2].substr(0, 50),
              "outgoing X-ART[3]: SSRC 4660 SSRCRec none MSI 4294");
}

// The Microsoft adapter's timer step over the real controller: the graph's
// input moves into the manager and the request leaves through the
// controller's transceiver.
class TimerStepTest : public RtcpControllerFixture {
protected:
    TimerStepTest() : manager(controller.category()) { Start(); }
    // Runs the whole step on the dispatcher. The transfer has to come before the sending so that a
    // size set just now goes out in the same step. When the handler forbids sending, the manager
    // is not called at all and its schedule stays untouched.
    bool Step() {
        return m_dispatcher->SyncCall([&] {
            manager.set_bitrate(500);
            manager.set_active_codec(122, PayloadClass::H264UC);
            handler.transfer_to(manager);
            return handler.source_requests_may_be_sent() &&
                   manager.send_updates(
                       OurSsrc(), {{122, PayloadClass::H264UC}},
                       [this](const RtcpPacket& p) { controller.send_rtcp_packet(p); });
        });
    }
    MSVideoSourceRequestHandler handler{controller};
    MSVideoSourceSendManager manager;
};

TEST_F(TimerStepTest, RendererSizeGoesOutThroughTheTransceiver) {
    manager.enable();
    handler.set_source_requests_enabled(true);
    EXPECT_FALSE(Step()) << "no decoder rate and no renderer size yet";

    MSVideoSourceInfo info;
    info.macroblock_processing_rate = 245760;
    info.source_id = MSVideoSourceInfo::kRenderer;
    info.size = VideoResolution{1280, 720};
    handler.set_video_source_info(info);
    (void)Sent();
    // No video codec provides a resolution policy yet: the entry asks for
    // no picture at the full bitrate.
    EXPECT_TRUE(Step());
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* vsr = dynamic_cast<const MSVSRPacket*>(sent[0]->First());
    ASSERT_NE(vsr, nullptr);
    EXPECT_EQ(vsr->sender_ssrc, OurSsrc());
    EXPECT_EQ(vsr->requested_msi, 0xFFFFFFFEu);
    ASSERT_EQ(vsr->entries.size(), 1u);
    EXPECT_EQ(vsr->entries[0].min_bitrate, 500000u);

    // Stopped by the graph: nothing more, though the schedule is due.
    info.source_id = MSVideoSourceInfo::kStop;
    handler.set_video_source_info(info);
    Advance(1s);
    EXPECT_FALSE(Step());
}

// The highest set bit among the lowest seven decides. 0x15 has bits 0x10, 0x04 and 0x01 and gives
// 30, while 0x180 has none of the seven and gives 0.
TEST(MSVideoSourceFrameRate, HighestKnownBitCounts) {
    const std::pair<std::uint32_t, unsigned> cases[] = {
        {0, 0},     {0x01, 7},  {0x02, 12}, {0x04, 15},       {0x08, 25}, {0x10, 30},
        {0x20, 50}, {0x40, 60}, {0x15, 30}, {0xFFFFFF80u, 0}, {0x7F, 60}, {0x180, 0}};
    for (const auto& [mask, fps] : cases) {
        EXPECT_EQ(MSVideoSourceFrameRate(mask), fps) << mask;
    }
}

// 1280x720 divided by 80 is 16:9, and 1080x1920 divided by 120 is 9:16. A zero side gives R0_0 and
// must not lead to a division by zero.
TEST(GetAspectRatio, ReducesToLowestTerms) {
    EXPECT_EQ(GetAspectRatio({1280, 720}), AspectRatio::R16_9);
    EXPECT_EQ(GetAspectRatio({640, 480}), AspectRatio::R4_3);
    EXPECT_EQ(GetAspectRatio({1080, 1920}), AspectRatio::R9_16);
    EXPECT_EQ(GetAspectRatio({0, 480}), AspectRatio::R0_0);
}

// ---- the controller side ----

class Listener : public video_constraints_listener {
public:
    void on_video_source_request(const MSVideoSourceRequest& r) override { got.push_back(r); }
    std::vector<MSVideoSourceRequest> got;
};

// Puts five counts into one bin of the quality histogram, which has eight bins, so the index must
// be below 8. The other fields keep the defaults of Entry.
MSVideoSourceRequest::Entry MakeEntry(std::uint32_t min_bitrate, std::size_t worst_quality) {
    MSVideoSourceRequest::Entry e;
    e.payload_type = 122;
    e.max_width = 1280;
    e.max_height = 720;
    e.min_bitrate = min_bitrate;
    e.quality_report_histogram[worst_quality] = 5;
    return e;
}

// Uses the MSI as the target SSRC as well. The sender is fixed at 0x55, which the log lines below
// print as 85.
std::unique_ptr<ControlPacket> Request(std::uint16_t id, std::uint32_t msi,
                                       std::vector<MSVideoSourceRequest::Entry> entries,
                                       bool keyframe = true) {
    auto p = std::make_unique<MSVSRPacket>(0x55, msi, id, keyframe);
    p->requested_msi = msi;
    for (const auto& e : entries) {
        p->AddEntry(e);
    }
    return p;
}

// Registers the listener before Start, so no request can arrive without one unless a test takes it
// away.
class IncomingRequestTest : public RtcpControllerFixture {
protected:
    IncomingRequestTest() {
        handler.set_video_constraints_listener(&listener);
        Start();
    }
    // Passes the packet through the controller's receiving path as a compound of one, so the
    // handler gets it the way it gets network input.
    void Deliver(std::unique_ptr<ControlPacket> p) {
        std::vector<std::unique_ptr<ControlPacket>> v;
        v.push_back(std::move(p));
        EXPECT_EQ(Receive(std::move(v)), Error::Success);
    }
    MSVideoSourceRequestHandler handler{controller};
    Listener listener;
};

TEST_F(IncomingRequestTest, RepetitionsReachTheListenerOnceUntilTheirSlotIsTaken) {
    Deliver(Request(5, 100, {MakeEntry(500000, 2)}));
    Deliver(Request(5, 100, {MakeEntry(500000, 2)}));
    ASSERT_EQ(listener.got.size(), 1u);
    Deliver(Request(205, 100, {MakeEntry(500000, 2)}));  // same slot, 205 mod 200
    // Id 205 has overwritten the slot of id 5, so the old request no longer counts as known and
    // reaches the listener again. That makes three deliveries out of four packets.
    Deliver(Request(5, 100, {MakeEntry(500000, 2)}));
    EXPECT_EQ(listener.got.size(), 3u);
    // A different first entry is a new request under the same id.
    Deliver(Request(5, 100, {MakeEntry(700000, 2)}));
    EXPECT_EQ(listener.got.size(), 4u);
}

// The entries are ordered by rising minimum bitrate, whatever their order in the packet. The
// quality level is the highest filled histogram bin over all entries: bins 1, 6 and 0 give a
// single report of 6.
TEST_F(IncomingRequestTest, EntriesArriveSortedAndTheWorstQualityBecomesTheFecLevel) {
    Deliver(Request(9, 100, {MakeEntry(500000, 1), MakeEntry(128000, 6), MakeEntry(300000, 0)}));
    ASSERT_EQ(listener.got.size(), 1u);
    const MSVideoSourceRequest& r = listener.got[0];
    EXPECT_EQ(r.request_id, 9u);
    EXPECT_EQ(r.source_id, 100u);
    EXPECT_TRUE(r.msi_present);
    EXPECT_TRUE(r.key_frame);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].min_bitrate, 128000u);
    EXPECT_EQ(r.entries[1].min_bitrate, 300000u);
    EXPECT_EQ(r.entries[2].min_bitrate, 500000u);
    EXPECT_EQ(feedback_.fec, std::vector<unsigned>{6});
}

TEST_F(IncomingRequestTest, DebugLogDescribesEachEntryAndTraceTellsSkips) {
    LogCapture log(controller.category(), Priority::Trace);
    auto e = MakeEntry(500000, 2);
    e.max_number_of_pixels = 921600;
    e.aspect_ratio_bitmask = 0x02;
    e.bitrate_per_level = 10000;
    // The level in the log is the position of the first largest count, counted from one. The value
    // 7 stands at index 2 and again at index 3, so the line shows level 3.
    e.bitrate_histogram = {0, 3, 7, 7, 0, 0, 0, 0, 0, 0};
    e.framerate_bitmask = 0x10;
    Deliver(Request(5, 100, {e}));
    EXPECT_TRUE(log.HasBlock({
        "incoming X-ART[5]: SSRC 85 SSRCRec 100 MSI 100",
        " PType 122 I-frame(yes) 1280x720 (921600 pixels) AspectRatio 2",
        "  bitrate min = 500kbps, per level = 10kbps, level = 3, Bitrate Histogram = 0 3 7 7 0 0 "
        "0 0 0 0",
        "  max frame rate = 30 fps | QR Histogram = 0 0 5 0 0 0 0 0",
    })) << ::testing::PrintToString(log.Messages());
    auto again = Request(5, 100, {e});
    // Changing the SSRC field does not make the request new, so it takes no part in recognising
    // repetitions. This value is printed as any. The cast is valid because Request builds a
    // MSVSRPacket.
    static_cast<MSVSRPacket&>(*again).second_ssrc = 0xFFFFFFFE;
    Deliver(std::move(again));
    EXPECT_TRUE(log.HasBlock({"skip incoming X-ART[5]: SSRC 85 SSRCRec any MSI 100"}));
    EXPECT_EQ(listener.got.size(), 1u);
}

// An MSI of 0xFFFFFFFF means that no source is named. The listener is still told, but the entry
// and the key frame wish in the packet are not passed on, and no quality level is reported.
TEST_F(IncomingRequestTest, WithoutMsiTheRequestCarriesNoEntriesAndNoKeyFrame) {
    Deliver(Request(3, 0xFFFFFFFF, {MakeEntry(500000, 4)}));
    ASSERT_EQ(listener.got.size(), 1u);
    EXPECT_FALSE(listener.got[0].msi_present);
    EXPECT_FALSE(listener.got[0].key_frame);
    EXPECT_TRUE(listener.got[0].entries.empty());
    EXPECT_TRUE(feedback_.fec.empty());
}

TEST_F(IncomingRequestTest, WithoutListenerRequestsAreDropped) {
    handler.set_video_constraints_listener(nullptr);
    Deliver(Request(3, 100, {MakeEntry(500000, 4)}));
    handler.set_video_constraints_listener(&listener);
    EXPECT_TRUE(listener.got.empty());
    EXPECT_TRUE(feedback_.fec.empty());
    // Dropped requests take no slot.
    Deliver(Request(3, 100, {MakeEntry(500000, 4)}));
    EXPECT_EQ(listener.got.size(), 1u);
}

// ---- input from the media graph ----

class VideoSourceInfoTest : public RtcpControllerFixture {
protected:
    VideoSourceInfoTest()
        : manager(TestCategory(),
                  [](PayloadClass, std::shared_ptr<void>, const AspectRatio&) { return nullptr; }) {
    }
    void Transfer() {
        m_dispatcher->SyncCall([&] { handler.transfer_to(manager); });
    }
    static MSVideoSourceInfo Size(std::int32_t id, VideoResolution size) {
        MSVideoSourceInfo info;
        info.source_id = id;
        info.size = size;
        return info;
    }
    MSVideoSourceRequestHandler handler{controller};
    MSVideoSourceSendManager manager;
};

// Source id -2 is the renderer and -1 is the stop signal. The size 1x1 that comes with the stop is
// not stored, and a later renderer message lifts the stop even when its own size is empty.
TEST_F(VideoSourceInfoTest, RendererSizeAndStopGateSending) {
    EXPECT_FALSE(handler.source_requests_may_be_sent());
    handler.set_video_source_info(Size(-2, {1280, 720}));
    EXPECT_TRUE(handler.source_requests_may_be_sent());
    EXPECT_EQ(handler.max_incoming_resolution(), (VideoResolution{1280, 720}));
    // An empty size keeps the stored one; the flag is still set.
    handler.set_video_source_info(Size(-1, {1, 1}));
    handler.set_video_source_info(Size(-2, {0, 0}));
    EXPECT_TRUE(handler.source_requests_may_be_sent());
    EXPECT_EQ(handler.max_incoming_resolution(), (VideoResolution{1280, 720}));
    handler.set_video_source_info(Size(-1, {1, 1}));
    EXPECT_FALSE(handler.source_requests_may_be_sent());

    MSVideoSourceInfo rates;
    rates.macroblock_processing_rate = 0;  // ignored
    rates.frame_rate = 0;                  // ignored
    handler.set_video_source_info(rates);
    // 60 is the frame rate before a usable value arrives. A zero does not replace it.
    EXPECT_EQ(handler.frame_rate(), 60u);
    EXPECT_EQ(handler.macroblock_processing_rate(), 0.0);
    rates.macroblock_processing_rate = 108000;
    rates.frame_rate = 30;
    handler.set_video_source_info(rates);
    EXPECT_EQ(handler.frame_rate(), 30u);
    EXPECT_EQ(handler.macroblock_processing_rate(), 108000.0);

    Transfer();
    // The signed id -2 is 0xFFFFFFFE as an unsigned number. The size arrives although requests
    // were not enabled and the last signal was a stop, so both hold back other steps and not this
    // transfer.
    EXPECT_NE(manager.request_of(0xFFFFFFFE), nullptr);  // the renderer's size
}

TEST_F(VideoSourceInfoTest, SourceSizesQueueOnlyWhileEnabledAndArriveInOrder) {
    // With requests disabled the size is dropped, not kept for later: enabling them afterwards
    // leaves the queue empty.
    handler.set_video_source_info(Size(4, {640, 360}));
    EXPECT_EQ(handler.queued_count(), 0);
    handler.set_source_requests_enabled(true);
    handler.set_video_source_info(Size(4, {640, 360}));
    handler.set_video_source_info(Size(5, {320, 180}));
    handler.set_video_source_info(Size(4, {0, 0}));  // later: removes 4
    EXPECT_EQ(handler.queued_count(), 3);
    // Order matters here: size, then removal for source 4. If the queue were emptied from the
    // newest end, source 4 would remain in the manager. The three used nodes move to the spare
    // pool for reuse.
    Transfer();
    EXPECT_EQ(handler.queued_count(), 0);
    EXPECT_EQ(handler.spare_count(), 3);
    EXPECT_EQ(manager.request_of(4), nullptr);
    EXPECT_NE(manager.request_of(5), nullptr);
}

// All 150 sizes must reach the manager. The limit applies to the emptied nodes kept for reuse, not
// to the number of sizes that can wait in the queue.
TEST_F(VideoSourceInfoTest, SparePoolKeepsAtMostAHundredNodes) {
    handler.set_source_requests_enabled(true);
    for (int i = 0; i < 150; ++i) {
        handler.set_video_source_info(Size(i, {640, 360}));
    }
    Transfer();
    EXPECT_EQ(handler.spare_count(), MSVideoSourceRequestHandler::kMaxSpareNodes);
    EXPECT_EQ(manager.source_count(), 150u);
}

TEST_F(VideoSourceInfoTest, ProducersOnManyThreadsLoseNoSize) {
    handler.set_source_requests_enabled(true);
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                // The factor 1000 keeps the ids of the four threads apart, so a lost size lowers
                // the final count and cannot hide behind a duplicate.
                handler.set_video_source_info(Size(t * 1000 + i, {640, 360}));
            }
            MSVideoSourceInfo force;
            force.force = true;
            handler.set_video_source_info(force);
        });
    }
    // These transfers run while the producers are still adding, so taking from the queue and
    // returning spare nodes compete with new input.
    for (int k = 0; k < 20; ++k) {
        Transfer();
    }
    for (auto& p : producers) {
        p.join();
    }
    // Needed after the joins, because sizes may have been queued after the last transfer of the
    // loop. The total is 4 * 200 = 800, and the force messages add no source.
    Transfer();
    EXPECT_EQ(manager.source_count(), 800u);
    EXPECT_EQ(handler.queued_count(), 0);
    EXPECT_LE(handler.spare_count(), MSVideoSourceRequestHandler::kMaxSpareNodes);
}

}  // namespace
}  // namespace zor::medialib::test
