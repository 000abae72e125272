/*
 * Feeds hand-made MJPEG frames, each with or without an H.264 unit in an APP4 segment, to the
 * dual-stream capture and checks what comes out on the two recording sinks and on the fake USB
 * control channel. With Rig, the test thread calls OnFrame itself, so sinks and USB requests can
 * be read right after each call. GraphRig drives the same path through a fake V4L2 camera with its
 * own delivery thread, so those tests wait on the sinks and stop the graph before checking. The
 * last test replaces the three-byte record inspector with the kit's one and runs it over a real
 * x264 stream.
 */
#include "zor/medialib/V4l2DualStreamCameraCapture.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <condition_variable>
#include <mutex>

#include "FakeUvcCamera.h"
#include "FakeV4l2Camera.h"
#include "SimulatedClock.h"
#include "zor/medialib/CaptureException.h"
#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/UVCCameraDriver.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The mutex matters for the graph tests, where frames arrive on the delivery thread while the test
// thread waits. Rig tests read the fields without it because they deliver on their own thread.
class RecordingSink final : public MLPushInterface {
public:
    Error DeliverStart() override {
        std::lock_guard<std::mutex> l(m);
        ++starts;
        return Error::Success;
    }
    void DeliverStop() override {
        std::lock_guard<std::mutex> l(m);
        ++stops;
    }
    // A failed pointer cast gives null, so media of other kinds is accepted without being
    // recorded. The two vectors grow together, one entry per compressed media change.
    Error DeliverMediaChange(const Media& media) override {
        std::lock_guard<std::mutex> l(m);
        if (auto* c = dynamic_cast<const CompressedMedia*>(&media)) {
            classes.push_back(c->payload_class);
            ticks.push_back(c->ticks_per_frame);
        }
        return Error::Success;
    }
    // The bytes are copied, so later comparisons do not depend on how long the block lives. The
    // answer to the caller is whatever the test has put in result.
    Error DeliverFrame(mem_block* b) override {
        std::lock_guard<std::mutex> l(m);
        frames.emplace_back(b->data, b->data + b->length);
        cv.notify_all();
        return result;
    }
    // The predicate looks at the total so far, so frames delivered before the call count too.
    // False means the five seconds ran out.
    bool WaitFrames(std::size_t n) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, 5s, [&] { return frames.size() >= n; });
    }
    std::mutex m;
    std::condition_variable cv;
    int starts = 0, stops = 0;
    std::vector<PayloadClass> classes;
    std::vector<unsigned> ticks;
    std::vector<Bytes> frames;
    Error result = Error::Success;
};

// Access units of the tests are records of three bytes: NAL type, slice
// type, frame number.
class RecordInspector final : public DualStreamNalInspector {
public:
    // The condition i + 3 <= n drops an incomplete record at the end, and fewer than three bytes
    // give no entries but still true. Entries are appended; out is not cleared here.
    bool Inspect(const std::uint8_t* d, std::size_t n, std::vector<Nal>& out) override {
        for (std::size_t i = 0; i + 3 <= n; i += 3)
            out.push_back({d[i], d[i + 1], d[i + 2]});
        return true;
    }
};

// Builds one APP4 segment: marker, big-endian segment length, a 22-byte header, the unit's size,
// then the unit. The length can only be filled in at the end. It counts itself but not the two
// marker bytes: a 3-byte unit gives 4 + 22 + 4 + 3 = 33 bytes and a length of 31. The field has 16
// bits, so a unit may be at most 65507 bytes long.
Bytes App4(const Bytes& piece) {
    Bytes s = {0xFF, 0xE4, 0, 0, 2, 0, 22, 0, 'H', '2', '6', '4'};
    s.resize(4 + 22, 0);
    // The unit's size goes in little-endian, unlike the segment length, which is big-endian as
    // JPEG requires.
    const auto n = static_cast<std::uint32_t>(piece.size());
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    s.insert(s.end(), piece.begin(), piece.end());
    s[2] = static_cast<std::uint8_t>((s.size() - 2) >> 8);
    s[3] = static_cast<std::uint8_t>((s.size() - 2) & 0xFF);
    return s;
}
// A minimal JPEG layout: SOI, [APP4], DHT, SOS, data, EOI, trailing bytes.
Bytes MjpegFrame(const Bytes& unit) {
    // An empty unit leaves the APP4 segment out altogether, rather than adding one with size zero.
    Bytes f = {0xFF, 0xD8};
    if (!unit.empty()) {
        const auto seg = App4(unit);
        f.insert(f.end(), seg.begin(), seg.end());
    }
    // Segment lengths include their own two bytes, so the DHT of length 3 holds one byte and the
    // SOS of length 2 holds none. 0x12 0x34 is the scan data.
    f.insert(f.end(), {0xFF, 0xC4, 0x00, 0x03, 0x00, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9,
                       0xAB, 0xCD});
    return f;
}
Bytes Nals(std::initializer_list<std::array<std::uint8_t, 3>> records) {
    Bytes b;
    for (const auto& r : records)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}
// One access unit with SPS (7), PPS (8) and an IDR slice (5) of type I (2). Its frame number is 0,
// so a following slice numbered 1 continues without a gap.
const Bytes kSps = Nals({{7, 0xFF, 0}, {8, 0xFF, 0}, {5, 2, 0}});

// The capture gets plain pointers to the sinks. It is declared last and so destroyed first, while
// sinks, driver and clock still exist.
struct Rig {
    zor::base::test::SimulatedClock clock;
    RecordingSink mjpeg, h264;
    // Shared with the FakeUvcOps that the driver owns, so a test can inject failures and read the
    // requests after handing the driver over.
    std::shared_ptr<test::FakeUvcOps::State> usb = std::make_shared<test::FakeUvcOps::State>();
    std::shared_ptr<UVCCameraDriver> driver;
    std::unique_ptr<V4l2DualStreamCameraCapture> capture;
    Rig() {
        usb->descriptors = test::UvcDescriptorBuilder::Camera();
        driver = std::make_shared<UVCCameraDriver>("046d", "082d",
                                                   std::make_unique<test::FakeUvcOps>(usb));
        capture = std::make_unique<V4l2DualStreamCameraCapture>(
            "cam", &mjpeg, &h264, nullptr, std::make_unique<RecordInspector>());
        capture->setUvcCameraDriver(driver, nullptr);
    }
    // Each comparison adds 0 or 1, so only SET_CUR requests on the picture type selector count.
    int idrRequests() const {
        int n = 0;
        for (const auto& r : usb->requests)
            n += r.request == uvcx::SET_CUR && r.selector == uvcx::PICTURE_TYPE;
        return n;
    }
    // The buffer lives only for this call, so whatever the sinks keep has to be copied before
    // OnFrame returns.
    void Frame(const Bytes& unit) {
        const Bytes f = MjpegFrame(unit);
        capture->OnFrame(f.data(), f.size(), 1);
    }
};

TEST(V4l2DualStreamCapture, TicksPerFrame) {
    // The expected values are 90000 / rate rounded to the nearest whole number: 90000 / 11 =
    // 8181.8 gives 8182, where cutting off would give 8181. Rate 0 gives 0 instead of a division
    // by zero.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {30, 3000}, {7, 12857}, {11, 8182}, {25, 3600}, {0, 0}};
    for (auto [rate, ticks] : cases)
        EXPECT_EQ(DualStreamTicksPerFrame(rate), ticks) << rate;
}

TEST(V4l2DualStreamCapture, FramesWithoutPayloadStillGiveMjpeg) {
    Rig rig;
    EXPECT_EQ(rig.capture->lastCaptureResult(), 0);
    for (int i = 0; i < 3; ++i)
        rig.Frame({});
    EXPECT_EQ(rig.capture->lastCaptureResult(), 70);
    EXPECT_TRUE(rig.h264.frames.empty());
    ASSERT_EQ(rig.mjpeg.frames.size(), 3u);
    // The built frame has 17 bytes, and 15 are expected at the sink: everything up to and
    // including EOI.
    const Bytes whole = MjpegFrame({});
    EXPECT_EQ(rig.mjpeg.frames[0], Bytes(whole.begin(), whole.end() - 2));  // no trailing bytes
}

TEST(V4l2DualStreamCapture, NoH264BeforeParameterSets) {
    Rig rig;
    // Plain slices (type 1) cannot be decoded without parameter sets, so they are held back from
    // the H.264 sink while the MJPEG sink still gets its frames.
    for (int i = 1; i <= 3; ++i)
        rig.Frame(Nals({{1, 0, static_cast<std::uint8_t>(i)}}));
    EXPECT_TRUE(rig.h264.frames.empty());
    EXPECT_EQ(rig.idrRequests(), 3);  // every frame asks for one
    rig.Frame(kSps);
    ASSERT_EQ(rig.h264.frames.size(), 1u);
    EXPECT_EQ(rig.h264.frames[0], kSps);
    EXPECT_EQ(rig.capture->lastCaptureResult(), 0);
    EXPECT_EQ(rig.mjpeg.frames.size(), 4u);
}

TEST(V4l2DualStreamCapture, SkippedFrameNumberRequestsIdr) {
    Rig rig;
    rig.Frame(kSps);
    for (std::uint8_t n = 1; n <= 5; ++n)
        rig.Frame(Nals({{1, 0, n}}));
    EXPECT_EQ(rig.idrRequests(), 0);  // each one above the last: no skip
    // The unit after the gap is delivered all the same: kSps, 1 to 5, 7 and 8 make the eight units
    // counted below.
    rig.Frame(Nals({{1, 0, 7}}));     // 5 -> 7 skips one
    EXPECT_EQ(rig.idrRequests(), 1);
    rig.Frame(Nals({{1, 0, 8}}));
    EXPECT_EQ(rig.idrRequests(), 1);
    EXPECT_EQ(rig.h264.frames.size(), 8u);
}

TEST(V4l2DualStreamCapture, FarEndRequestWaitsForCountdownAndHalfSecond) {
    Rig rig;
    rig.Frame(kSps);  // I slice now; no request (sets were seen)
    EXPECT_EQ(rig.idrRequests(), 0);
    rig.capture->transmitIFrame();
    rig.clock.Advance(400ms);
    rig.Frame(Nals({{1, 0, 1}}));
    EXPECT_EQ(rig.idrRequests(), 0);  // the I slice is too recent
    rig.clock.Advance(200ms);
    rig.Frame(Nals({{1, 0, 2}}));
    EXPECT_EQ(rig.idrRequests(), 1);
    // A new request waits for ten frames after the last one.
    rig.capture->transmitIFrame();
    for (int i = 3; i < 13; ++i) {
        rig.clock.Advance(33ms);
        rig.Frame(Nals({{1, 0, static_cast<std::uint8_t>(i)}}));
    }
    EXPECT_EQ(rig.idrRequests(), 1);
    rig.Frame(Nals({{1, 0, 13}}));
    EXPECT_EQ(rig.idrRequests(), 2);
}

TEST(V4l2DualStreamCapture, FailedIdrRequestIsCaughtAndCounted) {
    Rig rig;
    // Makes the control transfer itself fail. Neither frame has parameter sets, so both ask and
    // both fail, yet the MJPEG frames must still come through.
    rig.usb->failures[{uvcx::SET_CUR, uvcx::PICTURE_TYPE}] = -5;
    rig.Frame(Nals({{1, 0, 1}}));
    rig.Frame(Nals({{1, 0, 2}}));
    EXPECT_EQ(rig.capture->failedIdrRequests(), 2);
    EXPECT_EQ(rig.mjpeg.frames.size(), 2u);
}

TEST(V4l2DualStreamCapture, DhtLessFrameGetsStandardTable) {
    Rig rig;
    const Bytes bare = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0xFF, 0xD9};
    rig.capture->OnFrame(bare.data(), bare.size(), 1);
    ASSERT_EQ(rig.mjpeg.frames.size(), 1u);
    const Bytes& out = rig.mjpeg.frames[0];
    // The table goes in right after SOI. Its length field 0x01A2 is 418, and the two marker bytes
    // make it 420.
    ASSERT_EQ(out.size(), bare.size() + 420);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0xC4);
    EXPECT_EQ(out[4], 0x01);
    EXPECT_EQ(out[5], 0xA2);
}

class OneCamera final : public DualStreamCameraLookup {
public:
    std::optional<Camera> Find(const std::string& id) override {
        if (id != "cam-1")
            return std::nullopt;
        return Camera{"/dev/video0", "046d", "082d"};
    }
};

// The configurations hold plain pointers to the sinks and the codec. The graph is declared last,
// so it is destroyed before any of them.
struct GraphRig {
    RecordingSink mjpeg, h264;
    Codec codec;
    MJPGGraphConfig mjpgConfig;
    H264GraphConfig h264Config;
    std::shared_ptr<zor::platform::test::FakeV4l2Camera> camera =
        std::make_shared<zor::platform::test::FakeV4l2Camera>();
    std::shared_ptr<test::FakeUvcOps::State> usb = std::make_shared<test::FakeUvcOps::State>();
    std::unique_ptr<V4l2DualStreamCaptureGraph> graph;
    GraphRig() {
        camera->formats = zor::platform::test::TypicalUvcFormats();
        // Of frames 0 to 3, the H.264 sink gets 1, 2 and 3, as frame 0 comes before the sets.
        // Frame 1 is kSps with number 0, so frame 2 already skips a number.
        camera->frameSource = [](const zor::platform::V4l2PixFormat&, std::uint32_t i) {
            // Frame 0 comes before the parameter sets: an IDR request from
            // the delivery thread.
            if (i == 0)
                return MjpegFrame(Nals({{1, 0, 1}}));
            return MjpegFrame(i == 1 ? kSps : Nals({{1, 0, static_cast<std::uint8_t>(i)}}));
        };
        usb->descriptors = test::UvcDescriptorBuilder::Camera();
        usb->answers[{uvcx::GET_LEN, uvcx::VERSION}] = {2, 0};
        usb->answers[{uvcx::GET_CUR, uvcx::VERSION}] = {0x00, 0x01};
        // GET_LEN answers are two bytes, little-endian. This 46 is the size the test later expects
        // of the probe it reads back.
        usb->answers[{uvcx::GET_LEN, uvcx::PROBE}] = {46, 0};
        codec.payload_class = PayloadClass::H264;
        codec.bitrate = 1000000;
        // The two sizes differ so that the test can tell them apart: 640x480 must appear as the
        // camera's format, 1280 wide in the probe.
        mjpgConfig = {{640, 480}, 30, &mjpeg};
        h264Config = {{1280, 720}, 30, &h264, &codec, 1200};
        // The factory keeps its own share of the state, so it does not need to capture the rig.
        auto usbState = usb;
        graph = std::make_unique<V4l2DualStreamCaptureGraph>(
            std::make_shared<OneCamera>(), camera,
            [] { return std::make_unique<RecordInspector>(); },
            [usbState](const std::string& vid, const std::string& pid) {
                return std::make_shared<UVCCameraDriver>(
                    vid, pid, std::make_unique<test::FakeUvcOps>(usbState));
            });
    }
};

TEST(V4l2DualStreamCapture, GraphStreamsFakeMjpegCamera) {
    GraphRig rig;
    auto device = std::make_shared<ZvVideoDevice>("cam-1", "Camera");
    rig.graph->StartCapture(device, rig.mjpgConfig, rig.h264Config, false);
    EXPECT_EQ(rig.mjpeg.classes, (std::vector<PayloadClass>{PayloadClass::MJPG}));
    EXPECT_EQ(rig.h264.classes, (std::vector<PayloadClass>{PayloadClass::H264}));
    EXPECT_EQ(rig.mjpeg.ticks, (std::vector<unsigned>{3000}));
    EXPECT_EQ(rig.camera->CurrentFormat().fourcc, static_cast<std::uint32_t>(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(rig.camera->CurrentFormat().width, 640u);
    const Bytes probe = rig.usb->Sent(uvcx::PROBE);
    ASSERT_EQ(probe.size(), 46u);
    // The shift binds tighter than the bitwise or, so this reads a little-endian width: 0x00 and
    // 0x05 give 0x0500 = 1280.
    EXPECT_EQ(probe[12] | probe[13] << 8, 1280);
    // No frame flows before this, so the checks above see only what StartCapture did.
    rig.camera->AllowFrames(4);
    // Bit-rate changes on this thread meet IDR requests of the delivery
    // thread at the driver, one at a time.
    rig.graph->SetBitRate(500000);
    rig.graph->TransmitIFrame();
    ASSERT_TRUE(rig.h264.WaitFrames(3));
    ASSERT_TRUE(rig.mjpeg.WaitFrames(4));
    rig.graph->Stop();
    // 500000 is 0x0007A120, stored little-endian as 20 A1 07 00 and present twice after two
    // leading bytes. It has replaced the codec's 1000000.
    EXPECT_EQ(rig.usb->Sent(uvcx::BITRATE_LAYERS),
              (Bytes{0x00, 0x00, 0x20, 0xA1, 0x07, 0x00, 0x20, 0xA1, 0x07, 0x00}));
    EXPECT_EQ(rig.usb->Sent(uvcx::PICTURE_TYPE), (Bytes{0x00, 0x00, 0x02, 0x00}));
    {
        std::lock_guard<std::mutex> l(rig.h264.m);
        EXPECT_EQ(rig.h264.frames[0], kSps);
        EXPECT_EQ(rig.h264.stops, 1);
    }
    EXPECT_EQ(rig.graph->GetStreamStatus(), 0);
}

TEST(V4l2DualStreamCapture, GraphRefusals) {
    GraphRig rig;
    // Reads the rig's configuration by reference, so changes made between calls take effect. Stop
    // after each attempt lets the next one begin from a stopped graph.
    auto expectThrow = [&](const std::shared_ptr<ZvVideoDevice>& d, const char* text) {
        try {
            rig.graph->StartCapture(d, rig.mjpgConfig, rig.h264Config, false);
            ADD_FAILURE() << text;
        } catch (const CaptureException& e) {
            EXPECT_STREQ(e.GetDescription(), text);
        }
        rig.graph->Stop();
    };
    expectThrow(std::make_shared<ZvVideoDevice>("other", "Camera"),
                "Could not find any appropriate stream");
    rig.mjpgConfig.frame_rate = 0;
    expectThrow(std::make_shared<ZvVideoDevice>("cam-1", "Camera"), "MJPEG frame rate of 0");
    // The rate has to be valid again, or the last case would stop at the rate check and not reach
    // the format check.
    rig.mjpgConfig.frame_rate = 30;
    rig.camera->formats = {
        zor::platform::test::FakeFormat(V4L2_PIX_FMT_NV12, {{640, 480, {{1, 30}}, std::nullopt}})};
    expectThrow(std::make_shared<ZvVideoDevice>("cam-1", "Camera"),
                "The capture device does not support dmb1 (MJPG) format");
}

}  // namespace
}  // namespace zor::medialib

#include "TestFiles.h"
#include "zor/medialib/Codecs.h"

namespace zor::medialib {
namespace {

// The kit's NAL extractor over an x264 stream (GOP 10, no B frames): the
// parameter sets, IDR slices of type I, and frame numbers counting up from
// each IDR.
TEST(V4l2DualStreamCapture, KitInspectorReadsX264Stream) {
    // The codecs have to be loaded before the inspector is made.
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    zor::test::TempDir dir;
    const auto r = zor::test::RunTool(
        "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 20 -c:v libx264 "
        "-preset ultrafast -g 10 -bf 0 -f h264 -y " +
            dir.Path("s.h264"),
        60);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string s = zor::test::ReadWholeFile(dir.Path("s.h264"));
    {
        // The inner block destroys the inspector before the codecs are unloaded.
        auto inspector = MakeKitNalInspector();
        ASSERT_NE(inspector, nullptr);
        std::vector<DualStreamNalInspector::Nal> nals;
        ASSERT_TRUE(
            inspector->Inspect(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), nals));
        std::vector<int> frameNums;
        int sps = 0, idr = 0;
        for (const auto& n : nals) {
            sps += n.type == 7;
            if (n.type == 5) {
                ++idr;
                EXPECT_EQ(n.slice_type % 5, 2);
            }
            if (n.type == 1 || n.type == 5)
                frameNums.push_back(n.frame_num);
        }
        EXPECT_GE(sps, 1);
        EXPECT_EQ(idr, 2);
        // Twenty pictures with a GOP of 10 give two IDRs, and the frame number restarts at 0 with
        // the second.
        const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                           0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        EXPECT_EQ(frameNums, expected);
        // A second unit through the same extractor.
        nals.clear();
        ASSERT_TRUE(
            inspector->Inspect(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), nals));
        EXPECT_GE(nals.size(), 20u);
    }
    Codecs::unload();
}

}  // namespace
}  // namespace zor::medialib
