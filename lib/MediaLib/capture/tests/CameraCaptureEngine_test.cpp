/*
 * Runs CameraCaptureEngine against a fake V4L2 camera and a sink that records what it receives, so
 * no hardware is needed. The choice of format and interval is checked with tables on static
 * functions. Session tests choose a camera and resolution, set up, start, release frames, wait for
 * them and stop, then read the recorder under its mutex. Pixel tests compare the delivered planes
 * with libyuv, with ffmpeg or with the fake camera's own pattern.
 */
#include "zor/medialib/CameraCaptureEngine.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "FakeV4l2Camera.h"
#include "TestFiles.h"
#include "zor/medialib/CameraLookup.h"
#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/V4l2Device.h"

namespace zor::medialib {
namespace {

using zor::platform::V4l2Fraction;
using zor::platform::V4l2FrameSize;
using zor::platform::V4l2IntervalRange;
using zor::platform::test::FakeV4l2Camera;

// Knows one camera, whose node is the one CameraEngineRig gives its fake device. Any other id
// yields no node, which is how the tests get an unknown camera. The USB id is the same whatever id
// is asked for.
class CameraEngineFakeLookup final : public CameraLookup {
public:
    std::map<std::string, std::string> nodes{{"usb-cam-1", "/dev/video3"}};
    std::optional<std::string> NodeOf(const std::string& id) const override {
        auto it = nodes.find(id);
        return it == nodes.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::string> DefaultCamera() const override { return "usb-cam-1"; }
    std::optional<UsbId> UsbIdOf(const std::string&) const override {
        return UsbId{0x046d, 0x0825};
    }
};

// What the engine hands to its filter; frames are copied out packed (I420
// with strides W, W/2) as the receiver must copy what it keeps.
class CameraEngineRecorder final : public MLPushInterface {
public:
    // One delivery in plain values that outlive the engine's block. uOffset and vOffset are
    // distances from the start of the block's data, so they show which chroma plane comes first.
    struct Frame {
        std::uint32_t width, height, yPitch, uPitch, length;
        std::ptrdiff_t uOffset, vOffset;
        std::int64_t time;
        std::vector<std::uint8_t> packed;
    };
    Error DeliverStart() override {
        std::lock_guard l(mutex);
        log.push_back("start");
        cv.notify_all();
        return Error::Success;
    }
    void DeliverStop() override {
        std::lock_guard l(mutex);
        log.push_back("stop");
        cv.notify_all();
    }
    Error DeliverMediaChange(const Media& m) override {
        std::lock_guard l(mutex);
        // The cast holds only while the engine announces nothing but VideoMedia. The copy is
        // needed because the reference need not outlive the call.
        media.push_back(static_cast<const VideoMedia&>(m));
        log.push_back("media " + std::to_string(media.back().width) + "x" +
                      std::to_string(media.back().height));
        return Error::Success;
    }
    Error DeliverFrame(mem_block* b) override {
        // Relies on the engine's blocks being YUV420Block, since mem_block alone has no planes or
        // pitches.
        auto* y = static_cast<YUV420Block*>(b);
        Frame f{y->width,       y->height,      y->y_pitch, y->u_pitch, y->length,
                y->u - y->data, y->v - y->data, y->time,    {}};
        // Copying row by row leaves out the padding after the visible width.
        for (std::uint32_t r = 0; r < y->height; ++r)
            f.packed.insert(f.packed.end(), y->y + r * y->y_pitch,
                            y->y + r * y->y_pitch + y->width);
        // U is stored before V whatever their order in the block, and both planes are read with
        // u_pitch.
        for (auto* plane : {y->u, y->v})
            for (std::uint32_t r = 0; r < y->height / 2; ++r)
                f.packed.insert(f.packed.end(), plane + r * y->u_pitch,
                                plane + r * y->u_pitch + y->width / 2);
        // The frame is complete before the lock is taken, so a waiting test sees whole frames and
        // is not held up by the copying.
        std::lock_guard l(mutex);
        frames.push_back(std::move(f));
        log.push_back("frame");
        cv.notify_all();
        return Error::Success;
    }
    // Gives up after five seconds and answers false, so a stalled engine fails the test and does
    // not hang it.
    bool WaitFrames(std::size_t n) {
        std::unique_lock l(mutex);
        return cv.wait_for(l, std::chrono::seconds(5), [&] { return frames.size() >= n; });
    }
    // Searches the whole log, so an entry recorded before the call satisfies it at once.
    bool WaitFor(const std::string& entry) {
        std::unique_lock l(mutex);
        return cv.wait_for(l, std::chrono::seconds(5),
                           [&] { return std::find(log.begin(), log.end(), entry) != log.end(); });
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> log;
    std::vector<VideoMedia> media;
    std::vector<Frame> frames;
};

// The engine gets a raw pointer to the sink, while the camera and the lookup are shared. Tests
// change the fake camera's public settings after construction, before the step that is meant to
// meet them.
struct CameraEngineRig {
    std::shared_ptr<FakeV4l2Camera> camera = std::make_shared<FakeV4l2Camera>("/dev/video3");
    std::shared_ptr<CameraEngineFakeLookup> lookup = std::make_shared<CameraEngineFakeLookup>();
    CameraEngineRecorder sink;
    std::unique_ptr<CameraCaptureEngine> engine;
    CameraEngineRig() {
        camera->formats = zor::platform::test::TypicalUvcFormats();
        engine = std::make_unique<CameraCaptureEngine>(&sink, lookup, camera);
    }
    // The engine has to go while the sink still exists, as stopping may call into it.
    ~CameraEngineRig() { engine.reset(); }
};

// --- rate choice ---

struct IntervalCase {
    const char* name;
    V4l2FrameSize size;
    std::uint32_t fps;
    // Empty where no interval is usable. The fractions are seconds per frame, so 1/15 means 15
    // frames per second.
    std::optional<V4l2Fraction> expected;
};

TEST(CameraCaptureEngine, IntervalChoiceTable) {
    const V4l2FrameSize discrete{640, 480, {{1, 30}, {1, 15}, {1, 5}}, std::nullopt};
    // A range is given as shortest interval, longest interval and step: 1/30 s to 1 s allows 30
    // down to 1 frames per second.
    const V4l2FrameSize stepwise{640, 480, {}, V4l2IntervalRange{{1, 30}, {1, 1}, {1, 30}}};
    const V4l2FrameSize high{640, 480, {}, V4l2IntervalRange{{1, 30}, {1, 15}, {1, 30}}};
    // Broken entries (0 in a term) are passed over, never divided by.
    const V4l2FrameSize mended{640, 480, {{0, 30}, {1, 0}, {1, 25}}, std::nullopt};
    const V4l2FrameSize none{640, 480, {{0, 0}}, std::nullopt};
    // Nearness is counted in frames per second: 20 is 5 away from 15 but 10 from 30, and 25 is 5
    // away from 30. Counted in seconds, 1/20 would lie exactly halfway between 1/15 and 1/30. A
    // rate outside the list or range goes to its nearest end, so 60 gives 30 and 1 gives 5.
    const std::vector<IntervalCase> cases{
        {"listed exact", discrete, 15, V4l2Fraction{1, 15}},
        {"nearest listed below", discrete, 20, V4l2Fraction{1, 15}},
        {"nearest listed above", discrete, 25, V4l2Fraction{1, 30}},
        {"beyond the top", discrete, 60, V4l2Fraction{1, 30}},
        {"zero asks the highest", discrete, 0, V4l2Fraction{1, 30}},
        {"low end", discrete, 1, V4l2Fraction{1, 5}},
        {"15 on 1-30 gives 15", stepwise, 15, V4l2Fraction{1, 15}},
        {"60 on 1-30 gives 30", stepwise, 60, V4l2Fraction{1, 30}},
        {"5 on 15-30 gives 15", high, 5, V4l2Fraction{1, 15}},
        {"mended list", mended, 30, V4l2Fraction{1, 25}},
        {"nothing usable", none, 30, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = CameraCaptureEngine::ChooseInterval(c.size, c.fps);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        // After a mismatch one of the two is empty, and reading it would be undefined.
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << c.name;
        }
    }
}

TEST(CameraCaptureEngine, FormatChoiceTakesTheFirstExactSize) {
    using zor::platform::V4l2FormatInfo;
    // H.264 at index 0 lists 1280x720 but must not be chosen. YUYV at index 1 has that size as its
    // second entry, so format 1 and size 1 are expected, although NV12 would fit too.
    const std::vector<V4l2FormatInfo> formats{
        {V4L2_PIX_FMT_H264, "H.264", true, {{1280, 720, {}, {}}}},
        {V4L2_PIX_FMT_YUYV, "YUYV", false, {{640, 480, {}, {}}, {1280, 720, {}, {}}}},
        {V4L2_PIX_FMT_NV12, "NV12", false, {{1280, 720, {}, {}}}},
    };
    struct Case {
        std::uint32_t w, h;
        int format;
        std::size_t size;
    };
    // One row less, 1280x719, must find nothing: a near size is no match.
    for (auto c : {Case{1280, 720, 1, 1}, Case{640, 480, 1, 0}, Case{800, 600, -1, 0},
                   Case{1280, 719, -1, 0}}) {
        std::size_t size = 0;
        EXPECT_EQ(CameraCaptureEngine::ChooseFormat(formats, c.w, c.h, &size), c.format)
            << c.w << "x" << c.h;
        // The size index has a meaning only when a format was found.
        if (c.format >= 0) {
            EXPECT_EQ(size, c.size);
        }
    }
}

// --- session ---

TEST(CameraCaptureEngine, SetupStatusFollowsTheCamera) {
    // Walks one engine through its states: ready, unavailable for an unknown id, inoperable when
    // opening fails, in use after setup, and ready again.
    CameraEngineRig rig;
    EXPECT_EQ(rig.engine->CaptureDeviceStatus(), CameraCaptureEngine::kReady);
    EXPECT_FALSE(rig.engine->SetCameraWithId("unknown"));
    EXPECT_EQ(rig.engine->CaptureDeviceStatus(), CameraCaptureEngine::kUnavailable);
    EXPECT_EQ(rig.engine->VideoDeviceUid(), "");
    // No id chosen: the default camera, whose id is kept.
    rig.camera->openError = EBUSY;
    EXPECT_FALSE(rig.engine->SetupCaptureSession());
    EXPECT_EQ(rig.engine->CaptureDeviceStatus(), CameraCaptureEngine::kInoperable);
    EXPECT_EQ(rig.engine->VideoDeviceUid(), "usb-cam-1");
    // Once the open error is cleared, the same engine can be set up without choosing the camera
    // again.
    rig.camera->openError = 0;
    EXPECT_TRUE(rig.engine->SetupCaptureSession());
    EXPECT_EQ(rig.engine->CaptureDeviceStatus(), CameraCaptureEngine::kInUse);
    // StopCapture() must release the device even though StartCapture() was never called.
    rig.engine->StopCapture();
    EXPECT_EQ(rig.engine->CaptureDeviceStatus(), CameraCaptureEngine::kReady);
}

TEST(CameraCaptureEngine, FailedFormatOrRateAnswersNo) {
    CameraEngineRig rig;
    ASSERT_TRUE(rig.engine->SetCameraWithId("usb-cam-1"));
    ASSERT_TRUE(rig.engine->SetResolution({640, 480, 15}));
    ASSERT_TRUE(rig.engine->SetupCaptureSession());
    // The format and rate failures are injected one at a time, after a good setup. Each must make
    // the call fail, yet leave the session able to succeed once the fault is gone.
    rig.camera->failSetFormat = EINVAL;
    EXPECT_FALSE(rig.engine->SetActiveWithResolution());
    rig.camera->failSetFormat = 0;
    rig.camera->failSetParm = EIO;
    EXPECT_FALSE(rig.engine->SetActiveWithResolution());
    rig.camera->failSetParm = 0;
    EXPECT_TRUE(rig.engine->SetActiveWithResolution());
    EXPECT_EQ(rig.camera->CurrentFormat().width, 640u);
    EXPECT_EQ(rig.camera->CurrentFormat().fourcc, static_cast<std::uint32_t>(V4L2_PIX_FMT_NV12));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(rig.camera->CurrentInterval(), (V4l2Fraction{1, 15}));
}

TEST(CameraCaptureEngine, SameResolutionAgainChangesNothing) {
    CameraEngineRig rig;
    ASSERT_TRUE(rig.engine->SetCameraWithId("usb-cam-1"));
    ASSERT_TRUE(rig.engine->SetResolution({640, 480, 30}));
    ASSERT_TRUE(rig.engine->SetResolution({640, 480, 30}));
    // Both calls succeed, but the second must not announce the media again. No lock is needed
    // because no stream was started.
    EXPECT_EQ(rig.sink.media.size(), 1u);
    // This temporary engine has had no camera set, and the resolution is refused.
    EXPECT_FALSE(CameraCaptureEngine(&rig.sink, rig.lookup, rig.camera).SetResolution({1, 1, 1}));
}

// NV12 with padded rows: the buffer layout follows SY and SC, the media the
// configured width; the pixels equal libyuv's conversion (and mirror).
TEST(CameraCaptureEngine, PaddedNv12FramesMatchLibyuv) {
    for (bool mirrored : {false, true}) {
        CameraEngineRig rig;
        // Rows grow from 640 to 704 bytes, so code that confuses width with stride gives wrong
        // offsets and pixels.
        rig.camera->rowPadding = 64;
        rig.engine->SetMirrored(mirrored);
        ASSERT_TRUE(rig.engine->SetCameraWithId("usb-cam-1"));
        ASSERT_TRUE(rig.engine->SetResolution({640, 480, 30}));
        ASSERT_TRUE(rig.engine->SetupCaptureSession());
        rig.engine->StartCapture();
        ASSERT_TRUE(rig.engine->Running());
        rig.camera->AllowFrames(2);
        ASSERT_TRUE(rig.sink.WaitFrames(2));
        rig.engine->StopCapture();

        // Locked only after StopCapture(), because DeliverStop() takes the same mutex and would
        // block if the test held it while stopping.
        std::lock_guard l(rig.sink.mutex);
        // Announced when recorded and again when the session starts.
        EXPECT_EQ(rig.sink.log[0], "media 640x480");
        EXPECT_EQ(rig.sink.log[1], "media 640x480");
        EXPECT_EQ(rig.sink.log[2], "start");
        EXPECT_EQ(rig.sink.log.back(), "stop");
        // The announcement describes unpadded rows, 640 * 480 * 3 / 2 = 460800 bytes, while the
        // blocks below use a pitch of 704. A receiver therefore has to take the pitches from each
        // block.
        const VideoMedia& m = rig.sink.media.front();
        EXPECT_EQ(m.y_pitch, 640u);
        EXPECT_EQ(m.u_pitch, 320u);
        EXPECT_EQ(m.size, 640u * 480 * 3 / 2);
        EXPECT_EQ(m.pixel_format, VideoMedia::YV12);
        const auto& f = rig.sink.frames[1];
        // An NV12 chroma row holds U and V interleaved and is as long as a luma row. Split into
        // two planes, each gets half of it, 352 bytes.
        const std::uint32_t sy = 704, sc = 704;
        EXPECT_EQ(f.yPitch, sy);
        EXPECT_EQ(f.uPitch, sc / 2);
        // 704 * 480 = 337920 bytes of luma and twice 352 * 240 = 84480 of chroma make 506880. V
        // follows the luma at 337920 and U follows V at 422400, which is the YV12 order.
        EXPECT_EQ(f.length, sy * 480 + 2 * (sc / 2) * (480 / 2));
        EXPECT_EQ(f.vOffset, static_cast<std::ptrdiff_t>(sy * 480));
        EXPECT_EQ(f.uOffset, static_cast<std::ptrdiff_t>(sy * 480 + (sc / 2) * 240));

        // The frame the camera sent, unpadded, through libyuv.
        zor::platform::V4l2PixFormat padded{V4L2_PIX_FMT_NV12, 640, 480, sy, sy * 480 * 3 / 2};
        // Index 1 asks for the pattern of the second frame, to match frames[1] above.
        auto raw = FakeV4l2Camera::PatternFrame(padded, 1);
        std::string nv12;
        // Takes 640 bytes from each of the 720 rows, 480 of luma and 240 of chroma, because the
        // reference tool is given the unpadded size.
        for (std::uint32_t r = 0; r < 480 + 240; ++r)
            nv12.append(reinterpret_cast<const char*>(raw.data()) + r * sy, 640);
        zor::test::TempDir dir;
        const std::string in = dir.Write("f.nv12", nv12);
        const std::string out = dir.Path("f.i420");
        const auto run =
            zor::test::RunTool(zor::test::ShellQuote(VELMORA_LIBYUV_REFERENCE) +
                               (mirrored ? " NV12ToI420Mirror" : " NV12ToI420") + " 640 480 " +
                               zor::test::ShellQuote(in) + " " + zor::test::ShellQuote(out));
        ASSERT_EQ(run.status, 0);
        const std::string theirs = zor::test::ReadWholeFile(out);
        // The sizes must agree first, since std::equal below reads as many bytes from the
        // reference as packed holds.
        ASSERT_EQ(theirs.size(), f.packed.size());
        EXPECT_TRUE(std::equal(f.packed.begin(), f.packed.end(),
                               reinterpret_cast<const std::uint8_t*>(theirs.data())))
            << "mirrored " << mirrored;
    }
}

TEST(CameraCaptureEngine, FramesDifferingFromTheAnnouncedSizeGetANewDescriptionFirst) {
    CameraEngineRig rig;
    // The camera lists only 1280x720: 640x360 finds no format, so the stream
    // keeps the camera's own.
    rig.camera->formats = {
        zor::platform::test::FakeFormat(V4L2_PIX_FMT_NV12, {{1280, 720, {{1, 30}}, std::nullopt}})};
    ASSERT_TRUE(rig.engine->SetCameraWithId("usb-cam-1"));
    ASSERT_TRUE(rig.engine->SetResolution({640, 720, 30}));
    ASSERT_TRUE(rig.engine->SetupCaptureSession());
    rig.engine->StartCapture();
    rig.camera->AllowFrames(2);
    ASSERT_TRUE(rig.sink.WaitFrames(2));
    rig.engine->StopCapture();
    std::lock_guard l(rig.sink.mutex);
    // The requested size is announced twice, by SetResolution() and at the session start. The
    // first frame turns out to be 1280 wide, so a new description comes before it. The second
    // frame has the same size and needs none.
    EXPECT_EQ(rig.sink.log, (std::vector<std::string>{"media 640x720", "media 640x720", "start",
                                                      "media 1280x720", "frame", "frame", "stop"}));
    EXPECT_EQ(rig.sink.frames[0].width, 1280u);
}

TEST(CameraCaptureEngine, DeviceLossEndsDeliveryWithOneStop) {
    CameraEngineRig rig;
    rig.camera->lostAfterFrames = 2;
    ASSERT_TRUE(rig.engine->SetCameraWithId("usb-cam-1"));
    ASSERT_TRUE(rig.engine->SetResolution({320, 240, 30}));
    ASSERT_TRUE(rig.engine->SetupCaptureSession());
    rig.engine->StartCapture();
    // Five frames are allowed but the camera is lost after two, so exactly two may arrive.
    rig.camera->AllowFrames(5);
    ASSERT_TRUE(rig.sink.WaitFor("stop"));
    // WaitFor() can return as soon as the stop is recorded, so the engine has to leave its running
    // state before it calls DeliverStop().
    EXPECT_FALSE(rig.engine->Running());
    // Stopping after the loss must not deliver a second stop, which the count below checks.
    rig.engine->StopCapture();
    std::lock_guard l(rig.sink.mutex);
    EXPECT_EQ(rig.sink.frames.size(), 2u);
    EXPECT_EQ(std::count(rig.sink.log.begin(), rig.sink.log.end(), "stop"), 1);
}

TEST(CameraCaptureEngine, YuyvFillsTheSameLayout) {
    CameraEngineRig rig;
    rig.camera->formats = {
        zor::platform::test::FakeFormat(V4L2_PIX_FMT_YUYV, {{320, 240, {{1, 30}}, std::nullopt}})};
    // A YUYV row takes 320 * 2 + 32 = 672 bytes. Unlike in the NV12 test, the padding must not
    // show in the output, whose pitches stay 320 and 160.
    rig.camera->rowPadding = 32;
    ASSERT_TRUE(rig.engine->SetCameraWithId("usb-cam-1"));
    ASSERT_TRUE(rig.engine->SetResolution({320, 240, 30}));
    ASSERT_TRUE(rig.engine->SetupCaptureSession());
    rig.engine->StartCapture();
    rig.camera->AllowFrames(1);
    ASSERT_TRUE(rig.sink.WaitFrames(1));
    rig.engine->StopCapture();
    std::lock_guard l(rig.sink.mutex);
    const auto& f = rig.sink.frames[0];
    EXPECT_EQ(f.yPitch, 320u);
    EXPECT_EQ(f.uPitch, 160u);
    EXPECT_EQ(f.length, 320u * 240 * 3 / 2);
    // Luma is the YUYV picture's even bytes.
    zor::platform::V4l2PixFormat fmt{V4L2_PIX_FMT_YUYV, 320, 240, 672, 672 * 240};
    auto raw = FakeV4l2Camera::PatternFrame(fmt, 0);
    // Checks a sample of pixels, since steps of 37 rows and 29 columns spread it over the picture.
    // Each YUYV pixel takes two bytes with luma first, so x = 29 in row 37 is byte 37 * 672 + 58
    // of the source and 37 * 320 + 29 of the result.
    for (std::uint32_t y = 0; y < 240; y += 37)
        for (std::uint32_t x = 0; x < 320; x += 29)
            ASSERT_EQ(f.packed[y * 320 + x], raw[y * 672 + 2 * x]) << x << "," << y;
}

// Gives file contents as unsigned bytes. Where plain char is signed, a byte of 200 would otherwise
// read as -56.
std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// ffmpeg-made NV12 frames through the fake camera come out as ffmpeg's own
// yuv420p of them.
TEST(CameraCaptureEngine, FfmpegNv12FramesArriveAsFfmpegsI420) {
    zor::test::TempDir dir;
    const std::string nv12 = dir.Path("src.nv12");
    const std::string i420 = dir.Path("src.i420");
    ASSERT_EQ(zor::test::RunTool("ffmpeg -v error -f lavfi -i testsrc=size=640x480:rate=30 "
                                 "-frames:v 3 -pix_fmt nv12 -f rawvideo -y " +
                                 zor::test::ShellQuote(nv12))
                  .status,
              0);
    // Going from NV12 to yuv420p only separates the interleaved chroma and rounds nothing, so the
    // test can demand equal bytes.
    ASSERT_EQ(zor::test::RunTool("ffmpeg -v error -f rawvideo -pix_fmt nv12 -s 640x480 -i " +
                                 zor::test::ShellQuote(nv12) + " -pix_fmt yuv420p -f rawvideo -y " +
                                 zor::test::ShellQuote(i420))
                  .status,
              0);
    const auto source = Bytes(zor::test::ReadWholeFile(nv12));
    const auto expected = Bytes(zor::test::ReadWholeFile(i420));
    const std::size_t frame = 640 * 480 * 3 / 2;
    // Three frames of 460800 bytes each. The slices taken below would run past the end of a
    // shorter file.
    ASSERT_EQ(source.size(), 3 * frame);
    ASSERT_EQ(expected.size(), 3 * frame);

    CameraEngineRig rig;
    // The lambda refers to source and frame, which are declared before the rig and so outlive the
    // camera's use of them. The index wraps, so a fourth request would get the first frame again.
    rig.camera->frameSource = [&](const zor::platform::V4l2PixFormat&, std::uint32_t i) {
        auto first = source.begin() + static_cast<std::ptrdiff_t>((i % 3) * frame);
        return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(frame));
    };
    ASSERT_TRUE(rig.engine->SetCameraWithId("usb-cam-1"));
    ASSERT_TRUE(rig.engine->SetResolution({640, 480, 30}));
    ASSERT_TRUE(rig.engine->SetupCaptureSession());
    rig.engine->StartCapture();
    rig.camera->AllowFrames(3);
    ASSERT_TRUE(rig.sink.WaitFrames(3));
    rig.engine->StopCapture();
    std::lock_guard l(rig.sink.mutex);
    // Frames must arrive in order, as each is compared with the reference at the same index.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& got = rig.sink.frames[i].packed;
        ASSERT_EQ(got.size(), frame);
        EXPECT_TRUE(std::equal(got.begin(), got.end(),
                               expected.begin() + static_cast<std::ptrdiff_t>(i * frame)))
            << "frame " << i;
    }
}

// MJPEG from ffmpeg decodes into the same layout, close to ffmpeg's decode.
TEST(CameraCaptureEngine, FfmpegMjpegFramesDecodeIntoTheSameLayout) {
    zor::test::TempDir dir;
    const std::string jpg = dir.Path("f.jpg");
    const std::string raw = dir.Path("f.yuv");
    ASSERT_EQ(zor::test::RunTool("ffmpeg -v error -f lavfi -i testsrc=size=320x240 -frames:v 1 "
                                 "-pix_fmt yuvj420p -q:v 2 -y " +
                                 zor::test::ShellQuote(jpg))
                  .status,
              0);
    // The picture is both written and decoded as full-range yuvj420p, so no range conversion adds
    // differences to those between the decoders.
    ASSERT_EQ(zor::test::RunTool("ffmpeg -v error -i " + zor::test::ShellQuote(jpg) +
                                 " -pix_fmt yuvj420p -f rawvideo -y " + zor::test::ShellQuote(raw))
                  .status,
              0);
    const auto jpeg = Bytes(zor::test::ReadWholeFile(jpg));
    const auto theirs = Bytes(zor::test::ReadWholeFile(raw));
    ASSERT_EQ(theirs.size(), 320u * 240 * 3 / 2);

    CameraEngineRig rig;
    rig.camera->formats = {zor::platform::test::FakeFormat(
        V4L2_PIX_FMT_MJPEG, {{320, 240, {}, V4l2IntervalRange{{1, 30}, {1, 1}, {1, 30}}}})};
    // Each request gets the same JPEG, whatever format or index the fake passes in.
    rig.camera->frameSource = [&](const zor::platform::V4l2PixFormat&, std::uint32_t) {
        return jpeg;
    };
    ASSERT_TRUE(rig.engine->SetCameraWithId("usb-cam-1"));
    ASSERT_TRUE(rig.engine->SetResolution({320, 240, 15}));
    ASSERT_TRUE(rig.engine->SetupCaptureSession());
    EXPECT_EQ(rig.camera->CurrentInterval(), (V4l2Fraction{1, 30}));  // applied at start
    rig.engine->StartCapture();
    EXPECT_EQ(rig.camera->CurrentInterval(), (V4l2Fraction{1, 15}));
    rig.camera->AllowFrames(1);
    ASSERT_TRUE(rig.sink.WaitFrames(1));
    rig.engine->StopCapture();
    std::lock_guard l(rig.sink.mutex);
    const auto& f = rig.sink.frames[0];
    EXPECT_EQ(f.width, 320u);
    EXPECT_EQ(f.yPitch, 320u);
    EXPECT_EQ(f.length, 320u * 240 * 3 / 2);
    // JPEG decoders may round their inverse transform differently, so the largest difference of
    // any byte is limited to 4 and equality is not required.
    int worst = 0;
    for (std::size_t i = 0; i < theirs.size(); ++i)
        worst = std::max(worst, std::abs(int(f.packed[i]) - int(theirs[i])));
    EXPECT_LE(worst, 4);
}

TEST(CameraCaptureEngine, MirrorReversesEachRow) {
    // Two rows of three pixels with a stride of four. The 9 at the end of each row is padding and
    // must stay in place, while the middle pixel of the odd width maps onto itself.
    std::vector<std::uint8_t> p{1, 2, 3, 9, 4, 5, 6, 9};
    MirrorPlaneInPlace(p.data(), 4, 3, 2);
    EXPECT_EQ(p, (std::vector<std::uint8_t>{3, 2, 1, 9, 6, 5, 4, 9}));
}

}  // namespace
}  // namespace zor::medialib
