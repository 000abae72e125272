/*
 * Pins down how video_policy chooses the size, frame rate and bitrate to send, and which limit it
 * names as the constraint. The helpers build codecs, far-end requests and estimators, and Text
 * turns results into strings such as 1280x720@25 for comparison. The tests follow the decision
 * from shape and processor rules through pruning of camera modes to the final choice, where one
 * input at a time is varied. The rest covers the macroblocks and frame periods allowed for a
 * presentation, and the constraint reported for received video. Many expected values are exact, so
 * a change in a policy constant shows up here.
 */
#include "MediaEngineLib/MaximumTransmitResolution.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "zor/log/Category.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/mem_block.h"

namespace {

using zor::mediadescription::VideoResolution;
using zor::medialib::AspectRatio;
using zor::medialib::AvailableCaptureResolution;
using zor::medialib::AvailableCaptureResolutions;
using zor::medialib::CaptureResolution;
using zor::medialib::Codec;
using zor::medialib::MSVideoSourceRequest;
using zor::medialib::PayloadClass;
using zor::medialib::VideoDecoder;
using zor::medialib::VideoEncoder;

// LogCapture and Log() must use the same category name, or the tests that count messages would
// find none.
const char* const kCategory = "test.respolicy";

zor::log::Category& Log() {
    return zor::log::Category::GetInstance(kCategory);
}

std::string Text(const CaptureResolution& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "@" +
           std::to_string(r.frame_rate);
}

// Prints the highest frame rate of each mode and leaves out the lowest, so {640, 480, 5, 30}
// becomes 640x480@30. An empty list gives an empty string.
std::string Text(const AvailableCaptureResolutions& modes) {
    std::string out;
    for (const auto& m : modes) {
        out += (out.empty() ? "" : " ") + std::to_string(m.width) + "x" + std::to_string(m.height) +
               "@" + std::to_string(m.max_frame_rate);
    }
    return out;
}

// Payload type 96 is what ties the codec to an entry made by Request. The bitrate is in bit/s, and
// a null option means that the far end states no H.264 limits.
Codec H264(std::uint32_t bitrate, std::shared_ptr<zor::medialib::CodecOption> option = nullptr) {
    Codec c;
    c.payload_class = PayloadClass::H264;
    c.payload_type = 96;
    c.clock_rate = 90000;
    c.bitrate = bitrate;
    c.options = std::move(option);
    return c;
}

std::shared_ptr<zor::medialib::H264Option> Level(zor::sip::SdpH264Parameters::Level level) {
    auto option = std::make_shared<zor::medialib::H264Option>();
    option->parameters.set_level(level);
    return option;
}

// Builds a request with a single entry. The default mask 0x04 asks for 15 fps, and min_bitrate
// acts in these tests as the rate the result may not exceed.
MSVideoSourceRequest Request(std::uint8_t pt, std::uint16_t w, std::uint16_t h,
                             std::uint32_t min_bitrate, std::uint32_t fps_mask = 0x04) {
    MSVideoSourceRequest r;
    r.request_id = 7;
    MSVideoSourceRequest::Entry e;
    e.payload_type = pt;
    e.max_width = w;
    e.max_height = h;
    e.min_bitrate = min_bitrate;
    e.framerate_bitmask = fps_mask;
    // Widened before multiplying: two uint16_t values are promoted to int, which 65535 x 65535
    // would overflow. The product 4294836225 still fits 32 bits unsigned.
    e.max_number_of_pixels = std::uint32_t{w} * h;
    r.entries.push_back(e);
    return r;
}

// An estimator whose video share is its configured maximum.
class FixedEstimator : public zor::medialib::BandwidthEstimator {
public:
    explicit FixedEstimator(std::uint32_t bps)
        : BandwidthEstimator(100000, bps, bps, zor::medialib::FecType::none, 100,
                             "medialib.bandwidthestimator.respolicytest", "unit") {}
    bool is_local_maximum() override { return false; }
    std::uint32_t get_payload_estimation() const override { return 0; }
    std::uint32_t get_bitrate_estimation() const override { return 0; }
    // Left empty so that nothing recomputes the rates after construction; the value given to the
    // constructor stays in force.
    void calc_bitrates() override {}
};

// Both modes are 16:9 and reach 30 fps. The transmitted size need not be one of them: results such
// as 960x540 and 768x432 lie between the two.
const AvailableCaptureResolutions kHdCamera = {{1280, 720, 5, 30}, {640, 360, 5, 30}};

// --- aspect, crop and CPU share ---

TEST(ResolutionRules, AspectRatioAndCropArgumentFollowTheShapeAndTheCropping) {
    EXPECT_EQ(video_policy::use_video_aspect_ratio(true, {1280, 720}), AspectRatio::R16_9);
    EXPECT_EQ(video_policy::use_video_aspect_ratio(false, {1280, 720}), AspectRatio::R4_3);
    EXPECT_EQ(video_policy::use_video_aspect_ratio(true, {720, 1280}), AspectRatio::R9_16);
    EXPECT_TRUE(video_policy::check_crop_video_16x9(true, {1280, 720}) == true);
    EXPECT_TRUE(video_policy::check_crop_video_16x9(false, {1280, 720}) == false);
    // The result is a boost::tribool. Indeterminate is neither true nor false, so it has to be
    // asked for by name. Portrait and square pictures give it, with cropping on in one case and
    // off in the other.
    EXPECT_TRUE(boost::indeterminate(video_policy::check_crop_video_16x9(true, {720, 1280})));
    EXPECT_TRUE(boost::indeterminate(video_policy::check_crop_video_16x9(false, {480, 480})));
}

TEST(ResolutionRules, SingleCoreSharesFavourTheMainVideoOrThePresentation) {
    EXPECT_DOUBLE_EQ(video_policy::video_cpu_share(4, false), 1.0);
    EXPECT_DOUBLE_EQ(video_policy::presentation_cpu_share(2, true), 1.0);
    // On a single core the two shares add up to 1, 0.65 + 0.35, and the flag decides which stream
    // gets the larger part. With 2 or 4 cores each stream counts on the full share.
    EXPECT_DOUBLE_EQ(video_policy::video_cpu_share(1, true), 0.65);
    EXPECT_DOUBLE_EQ(video_policy::presentation_cpu_share(1, true), 0.35);
    EXPECT_DOUBLE_EQ(video_policy::video_cpu_share(1, false), 0.35);
    EXPECT_DOUBLE_EQ(video_policy::presentation_cpu_share(1, false), 0.65);
}

// Only the highest set bit matters: 0x1F has five bits set but yields just the top one's 30 fps.
// An empty mask gives 0, not a default rate.
TEST(ResolutionRules, VsrFrameRateBitmaskShowsItsHighestRate) {
    EXPECT_EQ(video_policy::vsr_max_frame_rate(0), 0u);
    EXPECT_EQ(video_policy::vsr_max_frame_rate(0x01), 7u);
    EXPECT_EQ(video_policy::vsr_max_frame_rate(0x1F), 30u);
    EXPECT_EQ(video_policy::vsr_max_frame_rate(0x7F), 60u);
}

// --- camera modes ---

struct PruneCase {
    const char* name;
    PayloadClass cls;
    bool crop;
    unsigned cores;
    AvailableCaptureResolutions modes;
    const char* expected;
};

// Expected strings also fix the order, which is largest first whatever the input order. The frame
// rate pass shows why a list can't run empty: 1920x1080 at 15 fps goes because another mode
// reaches 22, but in the first row none does, so all stay for the next pass.
const PruneCase kPruneCases[] = {
    // Only modes below 22 fps: that pass keeps them all; the 4:3 pass runs.
    {"AllBelow22KeptThen4x3",
     PayloadClass::H264,
     false,
     4,
     {{1280, 720, 5, 20}, {640, 480, 5, 15}, {320, 240, 5, 10}},
     "640x480@15 320x240@10"},
    // Cropping in force with a 16:9 camera: nothing pruned by shape.
    {"CroppingKeeps16x9",
     PayloadClass::H264,
     true,
     4,
     {{640, 360, 5, 30}, {1280, 720, 5, 30}, {640, 480, 5, 30}},
     "1280x720@30 640x480@30 640x360@30"},
    {"LowFrameRatesGo",
     PayloadClass::H264,
     true,
     4,
     {{1280, 720, 5, 30}, {1920, 1080, 5, 15}},
     "1280x720@30"},
    // The layered codec: never the 4:3 pass, modes below 15 fps go.
    {"LayeredDropsBelow15NotByShape",
     PayloadClass::H264UC,
     false,
     4,
     {{1280, 720, 5, 20}, {640, 480, 5, 15}, {320, 240, 5, 10}},
     "1280x720@20 640x480@15"},
    {"OneCoreKeepsQvgaAndBelow",
     PayloadClass::H264,
     true,
     1,
     {{640, 480, 5, 30}, {320, 240, 5, 30}, {160, 120, 5, 30}},
     "320x240@30 160x120@30"},
    {"NonSquarePixelsGo",
     PayloadClass::H264,
     true,
     4,
     {{640, 480, 5, 30}, {352, 288, 5, 30}, {704, 576, 5, 30}},
     "640x480@30"},
};

TEST(ResolutionPruning, PassesInOrderNeverEmptyTheList) {
    for (const auto& c : kPruneCases) {
        // Pruning edits the list in place, so each row works on a copy of the constant table.
        auto modes = c.modes;
        video_policy::prune_camera_modes(modes, c.cls, c.crop, c.cores, Log());
        EXPECT_EQ(Text(modes), c.expected) << c.name;
    }
}

// 1280x720 and 720x1280 both have 921600 pixels, and the landscape one must come first. With mixed
// orientations width and height disagree about which is larger, so the comparison needs a fixed
// rule; a standard sort has undefined behaviour when the order contradicts itself.
TEST(ResolutionPruning, SortIsLargestFirstAndConsistentForMixedOrientations) {
    AvailableCaptureResolutions modes = {{640, 360, 0, 30},  {720, 1280, 0, 30},
                                         {1280, 720, 0, 30}, {1280, 960, 0, 30},
                                         {320, 240, 0, 30},  {1920, 1080, 0, 30}};
    video_policy::sort_largest_first(modes);
    EXPECT_EQ(Text(modes),
              "1920x1080@30 1280x960@30 1280x720@30 720x1280@30 640x360@30 320x240@30");
}

// With no camera the capture and transmit sizes are the same. Cropping decides the shape: 640x360
// when it is on, 640x480 when it is off.
TEST(ResolutionPruning, NoCameraGivesSimulatedVideoAt25WithCodecConstraint) {
    const auto wide = video_policy::simulated_video_resolution(PayloadClass::H264, true, Log());
    EXPECT_EQ(Text(wide.transmit), "640x360@25");
    EXPECT_EQ(Text(wide.capture), "640x360@25");
    EXPECT_EQ(wide.constraint, TX_CONSTRAINT_CODEC);
    EXPECT_EQ(wide.bitrate, 390077u);
    const auto narrow = video_policy::simulated_video_resolution(PayloadClass::H264, false, Log());
    EXPECT_EQ(Text(narrow.transmit), "640x480@25");
}

// --- the decision ---

TEST(MaxTxResolution, NoModesOrNoPolicyGiveTheEmptyRecord) {
    zor::net::test::LogCapture log(kCategory, zor::log::Priority::Warn);
    video_policy::TransmitInputs in;
    in.codec = H264(2000000);
    EXPECT_TRUE(video_policy::max_tx_resolution(in, {}, 1.0, Log()).is_empty());
    // Camera modes are supplied this time, so only the missing policy for an audio codec can empty
    // the record. Each cause has its own warning, logged once.
    in.codec.payload_class = PayloadClass::PCMU;
    EXPECT_TRUE(video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log()).is_empty());
    EXPECT_EQ(log.Count("No camera capture resolutions"), 1u);
    EXPECT_EQ(log.Count("Can't get ResolutionPolicy for PCMU codec"), 1u);
}

TEST(MaxTxResolution, WithoutXArtTheDefaultRequestGivesExactly15) {
    zor::net::test::LogCapture log(kCategory, zor::log::Priority::Warn);
    video_policy::TransmitInputs in;
    in.codec = H264(2000000);
    in.crop_16x9 = true;
    const auto d = video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log());
    // Initial 1280x720 at 15 fps needs 848099 bit/s, which the codec allows.
    EXPECT_EQ(Text(d.transmit), "1280x720@15");
    // Capture runs at 25 fps although only 15 are sent, so the two rates must not be taken for one
    // value. The bitrate is what the chosen picture needs, not the 2000000 offered.
    EXPECT_EQ(Text(d.capture), "1280x720@25");
    EXPECT_EQ(d.bitrate, 848099u);
    EXPECT_EQ(d.constraint, TX_CONSTRAINT_CODEC);
    EXPECT_EQ(log.Count("No X-ART entry with PType 96, resolution will be restricted by default "
                        "value 1280x720@15"),
              1u);
}

TEST(MaxTxResolution, XArtAskingFor15StillRequests25) {
    video_policy::TransmitInputs in;
    in.codec = H264(2000000);
    in.crop_16x9 = true;
    // TransmitInputs keeps a bare pointer to the request, so the request must stay alive until the
    // call returns. The same goes for the estimator in later tests.
    const auto request = Request(96, 1280, 720, 1500000, 0x04);
    in.request = &request;
    const auto d = video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log());
    // 1280x720 at 25 fps needs 1030559 bit/s, under the requested 1.5 Mbit/s.
    EXPECT_EQ(Text(d.transmit), "1280x720@25");
    // The result carries the rate the picture needs, 1030559, and not the larger 1500000 that was
    // allowed.
    EXPECT_EQ(d.bitrate,
              zor::medialib::codec_resolution_bitrate(PayloadClass::H264, 1280, 720, 25));
    EXPECT_EQ(d.constraint, TX_CONSTRAINT_CODEC);
}

TEST(MaxTxResolution, EntryOfAnotherPayloadTypeIsNoEntry) {
    video_policy::TransmitInputs in;
    in.codec = H264(2000000);
    in.crop_16x9 = true;
    // The entry is for type 97 and the codec is 96. Had it been applied, the picture would be at
    // most 640x360; instead the default request is used.
    const auto request = Request(97, 640, 360, 400000);
    in.request = &request;
    EXPECT_EQ(Text(video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log()).transmit),
              "1280x720@15");
}

TEST(MaxTxResolution, PortraitLayoutSwapsTheRequestedSize) {
    const AvailableCaptureResolutions portrait = {{720, 1280, 5, 30}, {360, 640, 5, 30}};
    video_policy::TransmitInputs in;
    in.codec = H264(2000000);
    in.crop_16x9 = true;
    const auto request = Request(96, 1280, 720, 1500000);
    in.request = &request;
    // At 90 degrees the requested 1280x720 is read as 720x1280 and matches the camera's large
    // mode. At 0 it stays landscape, so a portrait picture must fit into 720 lines; at 9:16 that
    // is about 405 wide, hence the loose check for less than 720.
    in.layout_orientation = 90;
    const auto turned = video_policy::max_tx_resolution(in, portrait, 1.0, Log());
    EXPECT_EQ(Text(turned.transmit), "720x1280@25");
    EXPECT_EQ(turned.constraint, TX_CONSTRAINT_CODEC);
    in.layout_orientation = 0;
    const auto upright = video_policy::max_tx_resolution(in, portrait, 1.0, Log());
    EXPECT_LT(upright.transmit.width, 720u);
    EXPECT_EQ(upright.constraint, TX_CONSTRAINT_REMOTE_CAPABILITY);
}

TEST(MaxTxResolution, LowBitrateLowersTheFrameRateStepwiseNeverBelow15) {
    video_policy::TransmitInputs in;
    in.codec = H264(2000000);
    in.crop_16x9 = true;
    // With the rungs at 25 fps, 768x432 is the first to carry 400 kbit/s at
    // 15 fps (390000). At 25 fps it needs 511k: 19 fps (456k), 16 (422k), 15.
    const auto request = Request(96, 1280, 720, 400000);
    in.request = &request;
    const auto d = video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log());
    EXPECT_EQ(Text(d.transmit), "768x432@15");
    // The granted rate is the request's 400000, not the 390000 that 768x432 needs at 15 fps.
    EXPECT_EQ(d.bitrate, 400000u);
    EXPECT_EQ(d.constraint, TX_CONSTRAINT_BANDWIDTH);
}

TEST(MaxTxResolution, ModerateBitrateStopsBetween15And25) {
    video_policy::TransmitInputs in;
    in.codec = H264(2000000);
    in.crop_16x9 = true;
    // 950000 lies between the 848099 needed at 15 fps and the 1030559 needed at 25. The size is
    // therefore kept and only the frame rate gives way. The test checks the range and that the
    // rate fits, not the exact step.
    const auto request = Request(96, 1280, 720, 950000);
    in.request = &request;
    const auto d = video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log());
    EXPECT_EQ(d.transmit.size(), VideoResolution(1280, 720));
    EXPECT_GT(d.transmit.frame_rate, 15u);
    EXPECT_LT(d.transmit.frame_rate, 25u);
    EXPECT_LE(zor::medialib::codec_resolution_bitrate(PayloadClass::H264, 1280, 720,
                                                      d.transmit.frame_rate),
              950000u);
    EXPECT_EQ(d.bitrate, 950000u);
}

TEST(MaxTxResolution, BandwidthEstimateCapsTheFinalBitrateEvenBelowTheFloor) {
    FixedEstimator estimator(200000);
    // Checks the helper first: if the base class gave video a different share, the limits tested
    // below would not be the intended ones.
    ASSERT_EQ(estimator.get_video_bitrate(), 200000u);
    video_policy::TransmitInputs in;
    in.codec = H264(2000000);
    in.crop_16x9 = true;
    in.estimator = &estimator;
    const auto d = video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log());
    // No rung fits 200 kbit/s: the smallest, 640x360; the bitrate follows
    // the estimate, not the 320000 floor.
    EXPECT_EQ(Text(d.transmit), "640x360@15");
    EXPECT_EQ(d.bitrate, 200000u);
    EXPECT_EQ(d.constraint, TX_CONSTRAINT_BANDWIDTH);
}

TEST(MaxTxResolution, HighEstimateLeavesTheRequestedBitrate) {
    // An estimate can only lower the bitrate. 5000000 is above the 848099 needed, so the result
    // equals the one without an estimator.
    FixedEstimator estimator(5000000);
    video_policy::TransmitInputs in;
    in.codec = H264(2000000);
    in.crop_16x9 = true;
    in.estimator = &estimator;
    const auto d = video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log());
    EXPECT_EQ(Text(d.transmit), "1280x720@15");
    EXPECT_EQ(d.bitrate, 848099u);
}

TEST(MaxTxResolution, RemoteCapabilityNarrowingShowsAsBandwidth) {
    video_policy::TransmitInputs in;
    // Level 3.0: 1620 macroblocks, 40500 per second.
    in.codec = H264(4000000, Level(zor::sip::SdpH264Parameters::LEVEL_3));
    in.crop_16x9 = true;
    // 1280x720 has 3600 macroblocks and 960x540 has 60 x 34 = 2040, both over the level's 1620.
    // 848x476 has 53 x 30 = 1590, and at 25 fps that makes 39750 per second, under 40500.
    const auto request = Request(96, 1280, 720, 1500000);
    in.request = &request;
    const auto d = video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log());
    EXPECT_EQ(Text(d.transmit), "848x476@25");
    EXPECT_EQ(d.constraint, TX_CONSTRAINT_BANDWIDTH);
}

TEST(MaxTxResolution, RemoteRequestNarrowingShowsAsRemoteCapability) {
    video_policy::TransmitInputs in;
    in.codec = H264(4000000);
    in.crop_16x9 = true;
    // No camera mode has this size, so the far end's request sets the transmitted size by itself.
    // The 4000000 of the codec and the 1500000 of the request leave room, which keeps bandwidth
    // out of the result.
    const auto request = Request(96, 960, 540, 1500000);
    in.request = &request;
    const auto d = video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log());
    EXPECT_EQ(Text(d.transmit), "960x540@25");
    EXPECT_EQ(d.constraint, TX_CONSTRAINT_REMOTE_CAPABILITY);
    // The camera still captures the smallest mode that covers the request.
    EXPECT_EQ(Text(d.capture), "1280x720@25");
}

TEST(MaxTxResolution, LayeredCodecIsHeldToTheProcessorBudget) {
    video_policy::TransmitInputs in;
    in.codec = H264(2000000);
    in.codec.payload_class = PayloadClass::H264UC;
    in.crop_16x9 = true;
    // Unknown encoder limits: no processor step.
    EXPECT_EQ(Text(video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log()).transmit),
              "1280x720@15");
    // 20000 macroblocks/s (47619 after the policy's factor) fits 960x540 at 15.
    in.encoder_caps.flags = VideoEncoder::has_max_mbps;
    in.encoder_caps.max_mbps = 20000;
    const auto d = video_policy::max_tx_resolution(in, kHdCamera, 1.0, Log());
    EXPECT_EQ(Text(d.transmit), "960x540@15");
    EXPECT_EQ(d.constraint, TX_CONSTRAINT_CPU_SPEED);
}

TEST(MaxTxResolution, TheAvcPolicyIgnoresTheProcessorBudget) {
    video_policy::TransmitInputs in;
    in.codec = H264(2000000);
    in.crop_16x9 = true;
    in.encoder_caps.flags = VideoEncoder::has_max_mbps;
    // Far below the 54000 per second that 1280x720 needs at 15 fps, and the call also passes a
    // processor share of 0.35. Neither may change the result for plain H264.
    in.encoder_caps.max_mbps = 1000;
    EXPECT_EQ(Text(video_policy::max_tx_resolution(in, kHdCamera, 0.35, Log()).transmit),
              "1280x720@15");
}

// --- presentation capacity ---

struct BitrateCase {
    std::uint32_t bitrate;
    std::uint32_t macroblocks;  // python3: root of p*(a + b*ln p) = bitrate, /5/256
};

// The ends of the table are flat: 0 and 10000 share the lowest answer, 56, and rates from 4300000
// up share 32400. The result therefore does not rise all the way, as 4200000 gives 195505.
const BitrateCase kBitrateCases[] = {
    {0, 56},           {10000, 56},      {20000, 122},     {64000, 464},
    {100000, 782},     {256000, 2412},   {512000, 5722},   {768000, 9678},
    {1000000, 13784},  {2000000, 37563}, {3000000, 75255}, {4000000, 151714},
    {4200000, 195505}, {4300000, 32400}, {4500001, 32400}, {20000000, 32400},
};

TEST(PresentationCapacity, BitrateModelMatchesTheReferenceRoots) {
    for (const auto& c : kBitrateCases) {
        EXPECT_EQ(video_policy::bitrate_picture_macroblocks(c.bitrate), c.macroblocks) << c.bitrate;
    }
}

// 32400 macroblocks are one 3840x2160 picture, 8294400 / 256. Only the picture size is flagged, so
// this encoder sets no limit per second.
VideoEncoder::capabilities_t Uhd() {
    VideoEncoder::capabilities_t caps;
    caps.flags = VideoEncoder::has_max_fs;
    caps.max_fs = 32400;
    return caps;
}

// Starts from level 5.1 and then states both limits explicitly, so a test can set the picture size
// and the rate independently.
std::shared_ptr<zor::medialib::H264Option> Remote(unsigned max_fs, unsigned max_mbps) {
    auto option = Level(zor::sip::SdpH264Parameters::LEVEL_5_1);
    option->parameters.set_max_fs(max_fs);
    option->parameters.set_max_mbps(max_mbps);
    return option;
}

TEST(PresentationCapacity, FarEndLimitsThePicture) {
    const auto remote = Remote(3600, 108000);
    // Reads both values back first, since the results below mean something only if the overrides
    // took effect over the level.
    ASSERT_EQ(remote->parameters.max_fs(), 3600u);
    ASSERT_EQ(remote->parameters.max_mbps(), 108000u);
    EXPECT_EQ(video_policy::get_maximum_picture_macroblocks(Uhd(), remote, 4600000, 3, 1.0, Log()),
              3600u);
    // The rate is spread over 5 frames per second: 10000 / 5 = 2000, below the 3600 allowed for
    // one picture. With 108000 it would be 21600, so there the picture size was the limit.
    const auto slow = Remote(3600, 10000);
    ASSERT_EQ(slow->parameters.max_mbps(), 10000u);
    EXPECT_EQ(video_policy::get_maximum_picture_macroblocks(Uhd(), slow, 4600000, 3, 1.0, Log()),
              2000u);
}

TEST(PresentationCapacity, DualVideoSharesTheEncoderAndNoCapabilitiesGiveNothing) {
    // Mode 0 applies the processor share, 32400 x 0.35 = 11340. Mode 2 gets the same share but
    // keeps the full 32400.
    EXPECT_EQ(
        video_policy::get_maximum_picture_macroblocks(Uhd(), nullptr, 4600000, 0, 0.35, Log()),
        11340u);
    EXPECT_EQ(
        video_policy::get_maximum_picture_macroblocks(Uhd(), nullptr, 4600000, 2, 0.35, Log()),
        32400u);
    EXPECT_EQ(video_policy::get_maximum_picture_macroblocks({}, nullptr, 4600000, 3, 1.0, Log()),
              0u);
    // A frame rate stated alone counts at 5 frames per second.
    VideoEncoder::capabilities_t rate;
    rate.flags = VideoEncoder::has_max_mbps;
    rate.max_mbps = 40000;
    // 40000 / 5 = 8000. Without any flag set, as in the call before, the answer is 0 and not
    // unlimited.
    EXPECT_EQ(video_policy::get_maximum_picture_macroblocks(rate, nullptr, 4600000, 3, 1.0, Log()),
              8000u);
}

TEST(PresentationCapacity, FramePeriodDropsWhenThePictureNeedsTooMuch) {
    // Periods are in ticks of the 90000 Hz video clock: 36000 ticks are 2.5 fps, 18000 are 5 fps
    // and 6000 are 15 fps. A larger result means fewer frames.
    const VideoResolution screen{1920, 1080};
    // Nothing allowed (no encoder capabilities): 2.5 fps in dual video and
    // over video, the base period otherwise.
    EXPECT_EQ(video_policy::presentation_ticks_per_frame(screen, nullptr, 0, 6000, 0, 1.0, Log()),
              36000u);
    EXPECT_EQ(video_policy::presentation_ticks_per_frame(screen, nullptr, 0, 18000, 2, 0.35, Log()),
              36000u);
    EXPECT_EQ(video_policy::presentation_ticks_per_frame(screen, nullptr, 0, 6000, 1, 1.0, Log()),
              6000u);
    // 8100 * 0.5061 = 4099.4 needed against 32400 allowed.
    EXPECT_EQ(
        video_policy::presentation_ticks_per_frame(screen, nullptr, 32400, 6000, 0, 1.0, Log()),
        6000u);
    // The picture is first scaled down to the allowed macroblocks.
    EXPECT_EQ(
        video_policy::presentation_ticks_per_frame(screen, nullptr, 2000, 18000, 3, 1.0, Log()),
        18000u);
}

TEST(PresentationCapacity, DualVideoNeedsHalfTheMacroblocksAtFiveFps) {
    const VideoResolution screen{1920, 1080};
    // floor(1920 * 1080 / 256) * 0.5061 * 0.5 = 2049.7
    EXPECT_TRUE(video_policy::enough_macroblocks_for_dual_video(screen, nullptr, 2050, Log()));
    EXPECT_FALSE(video_policy::enough_macroblocks_for_dual_video(screen, nullptr, 2049, Log()));
    EXPECT_FALSE(video_policy::enough_macroblocks_for_dual_video(screen, nullptr, 0, Log()));
}

TEST(PresentationCapacity, CapabilityRecordsAsTheStreamsReadThem) {
    VideoEncoder::capabilities_t enc;
    enc.flags = VideoEncoder::has_max_resolution;
    enc.max_resolution = {1920, 1080};
    // Whole macroblocks are counted per side: 1920 / 16 = 120 and 1080 / 16 rounded up = 68, so
    // 8160. The presentation tests above divide the pixel count by 256 and get 8100 for the same
    // screen.
    EXPECT_EQ(video_policy::encoder_limits(enc),
              (endpoint::PerformanceLimits{8160, std::nullopt, std::nullopt}));
    // Once a rate is flagged, the limit derived from the resolution disappears from the record,
    // although has_max_resolution is still set.
    enc.flags |= VideoEncoder::has_max_mbps;
    enc.max_mbps = 244800;
    EXPECT_EQ(video_policy::encoder_limits(enc),
              (endpoint::PerformanceLimits{std::nullopt, 244800, std::nullopt}));
    EXPECT_EQ(video_policy::decoder_limits({}), endpoint::PerformanceLimits{});
}

struct RxCase {
    const char* name;
    PayloadClass cls;
    // Says which of the two limits below are valid. A zero limit whose flag is unset means not
    // stated, rather than nothing allowed.
    std::uint8_t flags;
    std::uint32_t max_fs;
    std::uint32_t max_mbps;
    int bandwidth_kbps;
    std::uint32_t expected;
};

// The layered codec reports CODEC whatever its limits, and a decoder without limits reports NONE
// even at 100 kbit/s. Otherwise the tighter side is named: with 3600 and 108000 the decoder is
// still the limit at 512 kbit/s, but at 100 the bandwidth is.
const RxCase kRxCases[] = {
    {"Layered", PayloadClass::H264UC, VideoDecoder::has_max_fs, 3600, 0, 3000, RX_CONSTRAINT_CODEC},
    {"NoLimits", PayloadClass::H264, 0, 0, 0, 100, RX_CONSTRAINT_NONE},
    {"Level31At3000", PayloadClass::H264, VideoDecoder::has_max_fs | VideoDecoder::has_max_mbps,
     3600, 108000, 3000, RX_CONSTRAINT_CPU_SPEED},
    {"Level31At512", PayloadClass::H264, VideoDecoder::has_max_fs | VideoDecoder::has_max_mbps,
     3600, 108000, 512, RX_CONSTRAINT_CPU_SPEED},
    {"Level31At100", PayloadClass::H264, VideoDecoder::has_max_fs | VideoDecoder::has_max_mbps,
     3600, 108000, 100, RX_CONSTRAINT_BANDWIDTH},
    {"Level62At5000", PayloadClass::H264_SVC, VideoDecoder::has_max_mbps, 0, 16711680, 5000,
     RX_CONSTRAINT_BANDWIDTH},
};

TEST(RxResolutionConstraint, CodecDecoderLevelAgainstBandwidthLevel) {
    for (const auto& c : kRxCases) {
        VideoDecoder::capabilities_t caps;
        caps.flags = c.flags;
        caps.max_fs = c.max_fs;
        caps.max_mbps = c.max_mbps;
        EXPECT_EQ(GetRxResolutionConstraint(c.cls, caps, c.bandwidth_kbps), c.expected) << c.name;
    }
}

}  // namespace
