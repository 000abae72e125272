// The layered UC encoder over the codec kit stand-in, received by the UC
// sequence control (mode 2), the depacketizer and the decoder filter opened
// through the codec factory: every picture of both temporal layers decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CodecTestSinks.h"
#include "KitCodecTestSupport.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "zor/base/Clock.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/H264DecoderFilter.h"
#include "zor/medialib/H264PacketizationFilter.h"
#include "zor/medialib/H264UCEncoderFilter.h"
#include "zor/medialib/H264UCSequenceControlFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/VideoCodecPerformanceReporter.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;
using namespace std::chrono_literals;
using zor::medialib::test::CodecConnect;
using zor::medialib::test::CodecIn;

namespace {

constexpr unsigned kW = 320;
constexpr unsigned kH = 180;
constexpr int kFrames = 20;

// Keeps the encoder's payloads with their flags.
class UcKitWire : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    struct Payload {
        byte_string bytes;
        std::uint32_t flags;
    };
    const char* GetFilterName() const override { return "UcKitWire"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* chain) override {
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            // Bytes are copied out of the chain, so the test can wrap them in new blocks after the
            // encoder's call has returned.
            payloads.push_back({byte_string(b->data, b->data + b->length), b->flags});
        }
        return Error::Success;
    }
    std::vector<Payload> payloads;
};

}  // namespace

TEST(H264UCKit, EveryPictureOfBothLayersDecodes) {
    // The kit has to be loaded before the encoder and the decoder are opened, since both take
    // their codecs from it.
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    zor::base::test::SimulatedClock clock;
    {
        H264UCEncoderFilter encoder;
        UcKitWire wire;
        CodecConnect(encoder, wire);
        // The same payload type is announced to the receiving chain further down.
        encoder.SetPType(122);
        encoder.set_bitrate(600000);
        VideoMedia raw(VideoMedia::LIVE);
        raw.color_kind = VideoMedia::COLOR_YUV;
        raw.pixel_format = VideoMedia::YV12;
        raw.width = kW;
        raw.height = kH;
        raw.ticks_per_frame = 3000;
        ASSERT_EQ(CodecIn(encoder).OnMediaChange(raw), Error::Success);
        ASSERT_EQ(CodecIn(encoder).OnStart(), Error::Success);
        ASSERT_TRUE(encoder.is_open());
        EXPECT_EQ(encoder.OpenEncoder(), Error::EncoderOpenFailed);  // already open
        // 30 then 15 pictures a second in the kit: time scale / (2 x units).
        std::int32_t scale = 0;
        std::int32_t units = 0;
        ASSERT_TRUE(encoder.current_parameter("gop.time_scale", scale));
        ASSERT_TRUE(encoder.current_parameter("gop.num_units", units));
        EXPECT_EQ(scale / (2 * units), 30);
        // 90000 / 6000 = 15 pictures a second, changed while the encoder is open.
        encoder.set_framerate(6000);
        ASSERT_TRUE(encoder.current_parameter("gop.time_scale", scale));
        ASSERT_TRUE(encoder.current_parameter("gop.num_units", units));
        // Written as a product, so that no remainder is lost as it could be in a division.
        EXPECT_EQ(scale, 2 * 15 * units);
        // Back to 30 pictures a second before the first picture is encoded.
        encoder.set_framerate(3000);

        H264UCSequenceControlFilter sequence;
        sequence.setMode(H264UCSequenceControlFilter::BLOCKING_ENHANCEMENT);
        H264PacketizationFilter depacketizer(H264PacketizationFilter::depacketize);
        H264DecoderFilter decoder;
        zor::medialib::test::CodecPictureSink pictures;
        // The receiving side is one chain: sequence control, depacketizer, decoder, picture sink.
        // Media, start and frames are given to its head only and have to pass down from there.
        CodecConnect(sequence, depacketizer);
        CodecConnect(depacketizer, decoder);
        CodecConnect(decoder, pictures);
        ASSERT_EQ(CodecIn(sequence).OnMediaChange(
                      CompressedMedia(true, PayloadClass::H264UC, 122, 90000, 0)),
                  Error::Success);
        ASSERT_EQ(CodecIn(sequence).OnStart(), Error::Success);

        std::vector<kit_test::KitPicture> inputs;
        // Each layer counts on its own SSRC from its own start value. With one shared counter,
        // alternating layers would look like lost packets on both streams.
        std::map<std::uint32_t, std::uint16_t> next_seq = {{7000, 100}, {7001, 900}};
        std::map<std::uint32_t, int> frames_per_ssrc;
        for (int f = 0; f < kFrames; ++f) {
            // The inputs are kept for the comparison at the end. The block points into the newest
            // one and is built again for each picture, so growth of the vector does not leave it
            // with old addresses.
            inputs.emplace_back(kW, kH, f);
            YUV420Block block;
            block.width = kW;
            block.height = kH;
            block.y = inputs.back().y.data();
            block.u = inputs.back().u.data();
            block.v = inputs.back().v.data();
            block.y_pitch = kW;
            block.u_pitch = block.v_pitch = kW / 2;
            block.time = zor::base::MonotonicNow().count();
            // Leaves only the payloads of the current picture on the wire.
            wire.payloads.clear();
            ASSERT_EQ(CodecIn(encoder).OnFrame(&block), Error::Success);
            clock.Advance(33ms);
            // Stops here when nothing came out, because the first payload is read next to find the
            // layer.
            ASSERT_FALSE(wire.payloads.empty()) << "frame " << f;
            // As RtpOutput numbers them: per SSRC, the enhancement layer on SSRC + 1.
            std::vector<std::unique_ptr<mem_block>> blocks;
            // One picture belongs to one layer, so the first payload decides for all; the loop
            // below checks that the others agree.
            const bool enhancement = (wire.payloads[0].flags & MEMBLK_FLAG_SECONDARY_STREAM) != 0;
            const std::uint32_t ssrc = enhancement ? 7001 : 7000;
            ++frames_per_ssrc[ssrc];
            for (auto& p : wire.payloads) {
                EXPECT_EQ((p.flags & MEMBLK_FLAG_SECONDARY_STREAM) != 0, enhancement);
                auto b = std::make_unique<mem_block>(7);
                // Points into the payload list, which stays unchanged until the next picture
                // clears it, after the receiving chain has been called.
                b->data = p.bytes.data();
                b->length = static_cast<std::uint32_t>(p.bytes.size());
                b->ssrc = ssrc;
                b->sequence_number = next_seq[ssrc]++;
                // Only the marker is handed on. The priority and secondary-stream flags belong to
                // the sending side, so the receiver has to work from SSRC, sequence number and
                // bytes.
                b->flags = p.flags & MEMBLK_FLAG_MARKER;
                // Nanoseconds at 33 ms per picture: picture 2 is stamped 66000000.
                b->time = static_cast<std::int64_t>(f) * 33'000'000;
                if (!blocks.empty()) {
                    blocks.back()->next = b.get();
                }
                blocks.push_back(std::move(b));
            }
            EXPECT_EQ(CodecIn(sequence).OnFrame(blocks.front().get()), Error::Success)
                << "frame " << f;
        }
        CodecIn(encoder).OnStop();
        EXPECT_FALSE(encoder.is_open());
        CodecIn(sequence).OnStop();
        // Without pictures on both SSRCs the test could pass while using one layer only.
        EXPECT_GT(frames_per_ssrc[7000], 0);
        EXPECT_GT(frames_per_ssrc[7001], 0);
        // No picture of either layer may be missing, and the loop below relies on the count for
        // its indexes.
        ASSERT_EQ(pictures.pictures.size(), static_cast<std::size_t>(kFrames));
        for (int f = 0; f < kFrames; ++f) {
            // Only luma is compared, so the chroma pointers stay null. The stored luma has no row
            // padding, hence a stride equal to the width.
            uncompressed_video_t decoded{};
            decoded.width = kW;
            decoded.height = kH;
            decoded.y = pictures.pictures[f].luma.data();
            decoded.y_stride = kW;
            EXPECT_GT(kit_test::luma_psnr(inputs[f], decoded), 28.0) << "frame " << f;
        }
    }
    // Comes after the inner scope has ended, so the filters that use the kit's codecs are
    // destroyed before it is unloaded.
    Codecs::unload();
}

// Picture size and threading flag go in; the encoder parameters mt.disable and profile_idc
// expected after opening come out. An mt_disable of 0 means that threads are used.
struct UcKitOpenCase {
    unsigned width, height;
    bool multithreading;
    std::int32_t mt_disable, profile;
};

class H264UCKitOpen : public ::testing::TestWithParam<UcKitOpenCase> {};

TEST_P(H264UCKitOpen, ThreadingAndProfileFollowSizeAndFlag) {
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    {
        const auto& c = GetParam();
        H264UCEncoderFilter encoder;
        UcKitWire wire;
        CodecConnect(encoder, wire);
        // Set before the encoder is opened, because the parameters checked below are those it was
        // opened with.
        encoder.multithreading = c.multithreading;
        VideoMedia raw(VideoMedia::LIVE);
        raw.color_kind = VideoMedia::COLOR_YUV;
        raw.pixel_format = VideoMedia::YV12;
        raw.width = c.width;
        raw.height = c.height;
        raw.ticks_per_frame = 3000;
        ASSERT_EQ(CodecIn(encoder).OnMediaChange(raw), Error::Success);
        // Opened directly, without OnStart, since no picture is encoded here.
        ASSERT_EQ(encoder.OpenEncoder(), Error::Success);
        std::int32_t value = -1;
        ASSERT_TRUE(encoder.current_parameter("mt.disable", value));
        EXPECT_EQ(value, c.mt_disable);
        ASSERT_TRUE(encoder.current_parameter("profile_idc", value));
        EXPECT_EQ(value, c.profile);
        ASSERT_TRUE(encoder.current_parameter("svc.num_temporal_layers", value));
        EXPECT_EQ(value, 2);
        ASSERT_TRUE(encoder.current_parameter("rc.kbps", value));
        // No bitrate was set in this test, so 500 is the filter's own starting value.
        EXPECT_EQ(value, 500);
        // The stored rate follows the kit: kept when the kit refuses the change.
        encoder.set_bitrate(800000);
        ASSERT_TRUE(encoder.current_parameter("rc.kbps", value));
        // Compared with what the encoder reports, not with 800, so the check holds whether the kit
        // takes the new rate or refuses it.
        EXPECT_EQ(static_cast<std::int32_t>(encoder.bitrate_kbps()), value);
        encoder.CloseEncoder();
    }
    Codecs::unload();
}

// At 1920x1080 without the flag threads stay off, while 2560x1440 turns them on by size alone. At
// 320x180 the flag decides: with it threads are on and the profile is 66 (Baseline), without it
// they are off and the profile is 100 (High).
INSTANTIATE_TEST_SUITE_P(Sizes, H264UCKitOpen,
                         ::testing::Values(UcKitOpenCase{1920, 1080, false, 1, 100},
                                           UcKitOpenCase{2560, 1440, false, 0, 100},
                                           UcKitOpenCase{320, 180, true, 0, 66},
                                           UcKitOpenCase{320, 180, false, 1, 100}));

namespace {

// Makes each picture take a chosen time on the test clock: the first payload
// of a picture moves the clock by `step` (the encoder is between its
// profiler start and end then).
class UcTimedWire : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "UcTimedWire"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block*) override {
        if (clock != nullptr && step.count() != 0) {
            clock->Advance(step);
            // Cleared after use, so further payloads of the same picture do not move the clock
            // again. The test also reads the zero as proof that the time was spent.
            step = {};
        }
        // Counts calls, not the blocks in a chain; the test needs only to see it grow.
        ++payloads;
        return Error::Success;
    }
    zor::base::test::SimulatedClock* clock = nullptr;
    std::chrono::nanoseconds step{};
    int payloads = 0;
};

// Keeps each speed report together with the picture during which it arrived. The test sets picture
// before every encode call.
class UcSpeedListener : public VideoCodecPerformanceListener {
public:
    struct Report {
        bool encoder, screen;
        unsigned mbps;
        int after_picture;
    };
    void on_video_codec_performance_estimated(bool encoder, bool screen, unsigned mbps) override {
        reports.push_back({encoder, screen, mbps, picture});
    }
    std::vector<Report> reports;
    // Stays -1 until the first picture, so an early report could be told apart.
    int picture = -1;
};

}  // namespace

// The profiler skips 8 warm-up runs and the estimate is made on every 128th
// measured run, from the shortest run kept: 320x180 is 20 x 12 macroblocks,
// so a shortest run of 3 ms is 80000 per second. Runs over 100 ms are logged.
TEST(H264UCKit, SpeedReportAndSlowPictureLine) {
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    zor::base::test::SimulatedClock clock;
    {
        zor::net::test::LogCapture log("medialib.H264UCencoder");
        H264UCEncoderFilter encoder;
        UcTimedWire wire;
        wire.clock = &clock;
        UcSpeedListener listener;
        CodecConnect(encoder, wire);
        encoder.SetProfiler(std::make_shared<Profiler>());
        encoder.listener = &listener;
        VideoMedia raw(VideoMedia::SCREEN);  // the screen flag follows the media
        raw.color_kind = VideoMedia::COLOR_YUV;
        raw.pixel_format = VideoMedia::YV12;
        raw.width = kW;
        raw.height = kH;
        raw.ticks_per_frame = 3000;
        ASSERT_EQ(CodecIn(encoder).OnMediaChange(raw), Error::Success);
        ASSERT_EQ(CodecIn(encoder).OnStart(), Error::Success);
        ASSERT_TRUE(encoder.is_open());

        constexpr int kWarmUp = Profiler::kWarmUpRuns;
        // Eight warm-up runs and 128 measured ones make 136 pictures, enough for one estimate and
        // too few for a second.
        constexpr int kPictures = kWarmUp + 128;
        // Chosen so that each rule shows. Picture 2 is the shortest but lies in the warm-up;
        // counted, its 1 ms would give 240000. Pictures 20 and 21 sit on both sides of the 100 ms
        // limit. Picture 60 is the shortest measured run: 240 macroblocks in 3 ms are 80000 a
        // second, while the usual 5 ms would give 48000.
        auto took = [&](int f) -> std::chrono::milliseconds {
            if (f == 2)
                return 1ms;  // a warm-up run: not measured
            if (f == 20)
                return 100ms;
            if (f == 21)
                return 101ms;
            if (f == 60)
                return 3ms;
            return 5ms;
        };
        const kit_test::KitPicture input(kW, kH, 0);
        for (int f = 0; f < kPictures; ++f) {
            YUV420Block block;
            block.width = kW;
            block.height = kH;
            block.y = const_cast<std::uint8_t*>(input.y.data());
            block.u = const_cast<std::uint8_t*>(input.u.data());
            block.v = const_cast<std::uint8_t*>(input.v.data());
            block.y_pitch = kW;
            block.u_pitch = block.v_pitch = kW / 2;
            block.time = zor::base::MonotonicNow().count();
            // Both values have to be in place before the call, because the wire and the listener
            // use them from inside EncodeFrame.
            wire.step = took(f);
            listener.picture = f;
            const int before = wire.payloads;
            ASSERT_EQ(encoder.EncodeFrame(&block, f == 0), Error::Success) << "picture " << f;
            // The wire moves the clock, so a picture without a payload would be measured as taking
            // no time.
            ASSERT_GT(wire.payloads, before) << "picture " << f;
            ASSERT_EQ(wire.step.count(), 0) << "picture " << f;
            // The pause between pictures comes after EncodeFrame has returned and therefore does
            // not count towards any run.
            clock.Advance(33ms);
        }
        CodecIn(encoder).OnStop();

        // The first estimate has no previous one: it is the measured speed.
        ASSERT_EQ(listener.reports.size(), 1u);
        // With 8 warm-up runs this is index 134, the last but one of the pictures 0 to 135.
        EXPECT_EQ(listener.reports[0].after_picture, kWarmUp + 126);
        EXPECT_TRUE(listener.reports[0].encoder);
        EXPECT_TRUE(listener.reports[0].screen);
        // Within the engine clock's fixed-point rounding of 3 ms.
        EXPECT_NEAR(listener.reports[0].mbps, 80000.0, 40.0);
        const auto debug = log.Messages(zor::log::Priority::Debug);
        // The line is built from the reported number, so log and listener have to agree, and it
        // may appear only once.
        EXPECT_EQ(std::count(debug.begin(), debug.end(),
                             "H.264 UC Encoder performance " +
                                 std::to_string(listener.reports[0].mbps) + " MBps"),
                  1);
        // 100 ms is not too long; 101 ms is.
        const auto notices = log.Messages(zor::log::Priority::Notice);
        // The whole list is compared, so a line for the 100 ms picture or for any other would fail
        // the test.
        EXPECT_EQ(notices, std::vector<std::string>{"EncodeFrame took too long (101 ms)"});
    }
    // The encoder has gone out of scope by now, as in the other kit tests.
    Codecs::unload();
}
