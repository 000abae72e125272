// I420 dump files read back by ffmpeg, and stream thumbnails (djpeg reads
// the JPEG ones).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestFiles.h"
#include "VideoTestPictures.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/I420Dumper.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/VideoStreamThumbnailFilter.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {
namespace {

using zor::mediadescription::VideoResolution;
using zor::net::test::LogCapture;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// How many recorded lines begin with `prefix`.
std::size_t CountStarting(const LogCapture& log, const std::string& prefix) {
    const auto lines = log.Messages();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](auto& l) { return l.rfind(prefix, 0) == 0; }));
}

// A picture with padded rows; pixel values depend on position and frame.
struct PaddedPicture {
    PaddedPicture(std::uint32_t w, std::uint32_t h, std::uint32_t yPitch, std::uint32_t cPitch,
                  int frame)
        : y(std::size_t{yPitch} * h, 0xEE),
          u(std::size_t{cPitch} * (h / 2), 0xEE),
          v(u.size(), 0xEE) {
        for (std::uint32_t r = 0; r < h; ++r) {
            for (std::uint32_t c = 0; c < w; ++c) {
                y[r * yPitch + c] = static_cast<std::uint8_t>(16 + (r + 3 * c + 7 * frame) % 220);
            }
        }
        for (std::uint32_t r = 0; r < h / 2; ++r) {
            for (std::uint32_t c = 0; c < w / 2; ++c) {
                u[r * cPitch + c] = static_cast<std::uint8_t>(60 + (2 * r + c + frame) % 100);
                v[r * cPitch + c] = static_cast<std::uint8_t>(90 + (r + 2 * c + frame) % 100);
            }
        }
        block.width = w;
        block.height = h;
        block.y = y.data();
        block.u = u.data();
        block.v = v.data();
        block.y_pitch = yPitch;
        block.u_pitch = block.v_pitch = cPitch;
    }
    // Planes without padding, U before V.
    Bytes Unpadded() const {
        Bytes out;
        auto add = [&](const Bytes& plane, std::uint32_t pitch, std::uint32_t w, std::uint32_t h) {
            for (std::uint32_t r = 0; r < h; ++r) {
                out.insert(out.end(), plane.begin() + r * pitch, plane.begin() + r * pitch + w);
            }
        };
        add(y, block.y_pitch, block.width, block.height);
        add(u, block.u_pitch, block.width / 2, block.height / 2);
        add(v, block.v_pitch, block.width / 2, block.height / 2);
        return out;
    }

    Bytes y, u, v;
    YUV420Block block;
};

// Decoded pictures, as the dumpers after a decoder see them.
VideoMedia I420Media(std::uint32_t w, std::uint32_t h) {
    return video_test::I420Media(w, h, VideoMedia::DECODED);
}

class DumpSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "DumpSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override {
        ++media;
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block*) override {
        ++frames;
        if (on_frame) {
            on_frame();
        }
        return Error::Success;
    }
    int media = 0;
    int frames = 0;
    std::function<void()> on_frame;
};

class I420DumperTest : public ::testing::Test {
protected:
    I420DumperTest() {
        EXPECT_EQ(connect_out_to_in(&dumper, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    }

    zor::base::SettingsIO Settings(const std::string& folder, bool yv12 = false,
                                   bool strides = false) {
        auto s = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("dump.conf"));
        long error = 0;
        EXPECT_TRUE(s.WriteString("YUVDumpHomeDirFromDec", folder, error));
        EXPECT_TRUE(s.WriteBoolean("DumpYV12", yv12, error));
        EXPECT_TRUE(s.WriteBoolean("EnableStridesDump", strides, error));
        return s;
    }
    std::string Folder() {
        const std::string folder = dir.MakeDirectory("dumps");
        ::chmod(folder.c_str(), 0700);
        return folder;
    }
    std::vector<std::string> Dumps() const { return zor::test::ListNames(dir.Path("dumps")); }

    TempDir dir;
    LogCapture log{"medialib.YUVFromDec"};
    I420Dumper dumper{"YUVFromDec", I420Dumper::AFTER_DECODING};
    DumpSink sink;
};

// ffmpeg reads the file as plain yuv420p: its output is our picture rows.
TEST_F(I420DumperTest, FfmpegReadsDumpOfPaddedFrames) {
    const std::string folder = Folder();
    dumper.LoadKnowledge(Settings(folder));
    EXPECT_EQ(dumper.dump_directory(), folder + "/");
    ASSERT_EQ(dumper.OnMediaChange(nullptr, I420Media(320, 180)), Error::Success);
    Bytes expected;
    for (int f = 0; f < 3; ++f) {
        PaddedPicture p(320, 180, 384, 192, f);
        ASSERT_EQ(dumper.OnFrame(nullptr, &p.block), Error::Success);
        const Bytes frame = p.Unpadded();
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(sink.frames, 3);
    EXPECT_EQ(sink.media, 1);
    const auto names = Dumps();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        names[0], std::regex(R"(YUVFromDec_320x180_\d\d-\d\d-\d\d\.\d\d\d_\d+\.yuv)")))
        << names[0];
    const std::string file = folder + "/" + names[0];
    EXPECT_EQ(dumper.dump_file_name(), file);
    EXPECT_EQ(zor::test::ModeOf(file), 0600);
    EXPECT_EQ(CountStarting(log, "dumping raw video into " + file), 1u);

    const std::string out = dir.Path("out.yuv");
    const auto r = RunTool("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 320x180 -i " +
                           ShellQuote(file) + " -f rawvideo -pix_fmt yuv420p " + ShellQuote(out));
    ASSERT_EQ(r.status, 0);
    const std::string read = zor::test::ReadWholeFile(out);
    EXPECT_EQ(Bytes(read.begin(), read.end()), expected);
}

struct LayoutCase {
    bool yv12;
    bool strides;
    std::uint32_t y_pitch;
    std::uint32_t c_pitch;
    std::size_t file_size;
};

class I420DumperLayout : public I420DumperTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(I420DumperLayout, WritesPlanesInOrderWithOrWithoutPadding) {
    const LayoutCase c = GetParam();
    dumper.LoadKnowledge(Settings(Folder(), c.yv12, c.strides));
    ASSERT_EQ(dumper.OnMediaChange(nullptr, I420Media(160, 90)), Error::Success);
    PaddedPicture p(160, 90, c.y_pitch, c.c_pitch, 0);
    ASSERT_EQ(dumper.OnFrame(nullptr, &p.block), Error::Success);
    const std::string file = dumper.dump_file_name();
    const std::string content = zor::test::ReadWholeFile(file);
    ASSERT_EQ(content.size(), c.file_size);
    const std::size_t yBytes = c.strides ? std::size_t{c.y_pitch} * 90 : 160 * 90;
    const std::uint8_t firstChroma = static_cast<std::uint8_t>(content[yBytes]);
    EXPECT_EQ(firstChroma, c.yv12 ? p.v[0] : p.u[0]);
    if (!c.yv12 && !c.strides) {
        EXPECT_EQ(Bytes(content.begin(), content.end()), p.Unpadded());
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, I420DumperLayout,
                         ::testing::Values(LayoutCase{false, false, 160, 80, 160 * 90 * 3 / 2},
                                           LayoutCase{false, false, 224, 96, 160 * 90 * 3 / 2},
                                           LayoutCase{false, true, 224, 96, 224 * 90 + 2 * 96 * 45},
                                           LayoutCase{true, false, 224, 96, 160 * 90 * 3 / 2},
                                           LayoutCase{true, true, 160, 96,
                                                      160 * 90 + 2 * 96 * 45}));

TEST_F(I420DumperTest, NewFileAtEverySizeChange) {
    dumper.LoadKnowledge(Settings(Folder()));
    ASSERT_EQ(dumper.OnMediaChange(nullptr, I420Media(320, 180)), Error::Success);
    PaddedPicture big(320, 180, 320, 160, 0);
    ASSERT_EQ(dumper.OnFrame(nullptr, &big.block), Error::Success);
    PaddedPicture small(160, 90, 160, 80, 1);
    ASSERT_EQ(dumper.OnFrame(nullptr, &small.block), Error::Success);
    ASSERT_EQ(dumper.OnFrame(nullptr, &small.block), Error::Success);
    const auto names = Dumps();
    ASSERT_EQ(names.size(), 2u);
    const std::string second = dumper.dump_file_name();
    EXPECT_NE(second.find("YUVFromDec_160x90_"), std::string::npos);
    EXPECT_EQ(zor::test::ReadWholeFile(second).size(), 2u * 160 * 90 * 3 / 2);
    EXPECT_EQ(CountStarting(log, "dumping raw video into "), 2u);
}

TEST_F(I420DumperTest, MissingOrSharedFolderTurnsDumpingOff) {
    dumper.LoadKnowledge(Settings(dir.Path("nowhere")));
    EXPECT_EQ(dumper.dump_directory(), "");
    EXPECT_EQ(CountStarting(log, "path " + dir.Path("nowhere") + " doesn't exist"), 1u);

    const std::string shared = dir.MakeDirectory("shared");
    ::chmod(shared.c_str(), 0777);
    dumper.LoadKnowledge(Settings(shared));
    EXPECT_EQ(dumper.dump_directory(), "");
    EXPECT_EQ(CountStarting(log, "path " + shared + " is not a folder of this user only"), 1u);

    const std::string group = dir.MakeDirectory("group");
    ::chmod(group.c_str(), 0770);
    dumper.LoadKnowledge(Settings(group));
    EXPECT_EQ(dumper.dump_directory(), "");

    if (::geteuid() == 0) {
        const std::string foreign = dir.MakeDirectory("foreign");
        ::chmod(foreign.c_str(), 0700);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        dumper.LoadKnowledge(Settings(foreign));
        EXPECT_EQ(dumper.dump_directory(), "");
    }

    ASSERT_EQ(dumper.OnMediaChange(nullptr, I420Media(160, 90)), Error::Success);
    PaddedPicture p(160, 90, 160, 80, 0);
    EXPECT_EQ(dumper.OnFrame(nullptr, &p.block), Error::Success);
    EXPECT_EQ(sink.frames, 1);
    EXPECT_TRUE(zor::test::ListNames(shared).empty());
    EXPECT_TRUE(zor::test::ListNames(group).empty());
}

TEST_F(I420DumperTest, RefusesOtherMedia) {
    AudioMedia audio(1, 16000, 320, AudioMedia::PCM_S16LE);
    EXPECT_EQ(dumper.OnMediaChange(nullptr, audio), Error::MediaNotSupported);
    dumper.LoadKnowledge(Settings(Folder()));
    VideoMedia rgb(VideoMedia::SCREEN);
    rgb.width = 64;
    rgb.height = 64;
    rgb.color_kind = VideoMedia::COLOR_RGB;
    rgb.pixel_format = VideoMedia::RGB24;
    EXPECT_EQ(dumper.OnMediaChange(nullptr, rgb), Error::MediaNotSupported);
    EXPECT_EQ(sink.media, 0);
}

// --- thumbnails ---

class ThumbnailRecorder : public video_stream_thumbnail_listener {
public:
    explicit ThumbnailRecorder(std::vector<std::string>* events) : m_events(events) {}
    void on_thumbnail_image(yuv420_block_buffer* image) override {
        m_events->push_back("image " + std::to_string(image->width) + "x" +
                            std::to_string(image->height));
        image_y.clear();
        for (std::uint32_t r = 0; r < image->height; ++r) {
            image_y.insert(image_y.end(), image->y + r * image->y_pitch,
                           image->y + r * image->y_pitch + image->width);
        }
    }
    void on_thumbnail_data(int format, const std::uint8_t* data, std::uint64_t size,
                           const VideoResolution& requested) override {
        m_events->push_back("data " + std::to_string(format) + " " +
                            std::to_string(requested.width) + "x" +
                            std::to_string(requested.height));
        jpeg.assign(data, data + size);
    }
    void on_thumbnail_error(int formats, int error, const std::string& text) override {
        m_events->push_back("error " + std::to_string(formats) + " " + std::to_string(error) + " " +
                            text);
    }
    Bytes image_y;
    Bytes jpeg;

private:
    std::vector<std::string>* m_events;
};

class ThumbnailTest : public ::testing::Test {
protected:
    ThumbnailTest() {
        EXPECT_EQ(connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
        sink.on_frame = [this] { events.push_back("frame"); };
    }
    std::shared_ptr<ThumbnailRecorder> Listener() {
        return std::make_shared<ThumbnailRecorder>(&events);
    }

    std::vector<std::string> events;
    VideoStreamThumbnailFilter filter;
    DumpSink sink;
};

TEST_F(ThumbnailTest, ResizedI420ThenJpegAfterTheFrame) {
    auto listener = Listener();
    ASSERT_EQ(filter.get_thumbnail_async(3, VideoResolution{160, 90}, listener), Error::Success);
    PaddedPicture p(320, 180, 384, 192, 0);
    ASSERT_EQ(filter.OnFrame(nullptr, &p.block), Error::Success);
    EXPECT_EQ(events, (std::vector<std::string>{"frame", "image 160x90", "data 2 160x90"}));

    // Bilinear halving stays close to a 2x2 mean of the source.
    double sum = 0;
    for (std::uint32_t r = 0; r < 90; ++r) {
        for (std::uint32_t c = 0; c < 160; ++c) {
            const double mean =
                (p.y[2 * r * 384 + 2 * c] + p.y[2 * r * 384 + 2 * c + 1] +
                 p.y[(2 * r + 1) * 384 + 2 * c] + p.y[(2 * r + 1) * 384 + 2 * c + 1]) /
                4.0;
            const double d = mean - listener->image_y[r * 160 + c];
            sum += d * d;
        }
    }
    EXPECT_GT(10 * std::log10(255.0 * 255.0 * 160 * 90 / std::max(sum, 1.0)), 20.0);

    TempDir dir;
    const std::string jpg =
        dir.Write("t.jpg", std::string(listener->jpeg.begin(), listener->jpeg.end()));
    const auto r = RunTool("djpeg -ppm " + ShellQuote(jpg) + " | head -c 2");
    EXPECT_EQ(r.output, "P6");
    const auto probe = RunTool("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " +
                               ShellQuote(jpg));
    EXPECT_EQ(probe.output, "160,90\n");
    const auto check = RunTool("djpeg -outfile /dev/null " + ShellQuote(jpg) + " 2>&1");
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.output, "");
}

TEST_F(ThumbnailTest, NewerRequestCancelsOlder) {
    auto first = Listener();
    auto second = Listener();
    filter.get_thumbnail_async(1, VideoResolution{320, 180}, first);
    filter.get_thumbnail_async(1, VideoResolution{320, 180}, second);
    EXPECT_EQ(events, (std::vector<std::string>{"error 1 24 Request was cancelled"}));
    PaddedPicture p(320, 180, 320, 160, 0);
    ASSERT_EQ(filter.OnFrame(nullptr, &p.block), Error::Success);
    EXPECT_EQ(events.back(), "image 320x180");
    // Same size: the thumbnail is the frame's own copy.
    Bytes y(p.y.begin(), p.y.begin() + 320 * 180);
    EXPECT_EQ(second->image_y, y);
    EXPECT_TRUE(first->image_y.empty());
    // The request was consumed: the next frame gives nothing.
    events.clear();
    ASSERT_EQ(filter.OnFrame(nullptr, &p.block), Error::Success);
    EXPECT_EQ(events, (std::vector<std::string>{"frame"}));
}

TEST_F(ThumbnailTest, CancelAndDestructionTellTheListener) {
    filter.get_thumbnail_async(2, VideoResolution{64, 36}, Listener());
    EXPECT_EQ(filter.cancel_thumbnail_request(), Error::Success);
    EXPECT_EQ(events, (std::vector<std::string>{"error 2 24 Request was cancelled"}));
    EXPECT_EQ(filter.cancel_thumbnail_request(), Error::Success);
    EXPECT_EQ(events.size(), 1u);
    {
        VideoStreamThumbnailFilter other;
        other.get_thumbnail_async(3, VideoResolution{64, 36}, Listener());
    }
    EXPECT_EQ(events.back(), "error 3 24 Request was cancelled");
}

TEST_F(ThumbnailTest, NoFormatsNoCallbackAndBadSizeIsResizingError) {
    filter.get_thumbnail_async(0, VideoResolution{160, 90}, Listener());
    PaddedPicture p(320, 180, 320, 160, 0);
    ASSERT_EQ(filter.OnFrame(nullptr, &p.block), Error::Success);
    EXPECT_EQ(events, (std::vector<std::string>{"frame"}));

    events.clear();
    filter.get_thumbnail_async(3, VideoResolution{0, 0}, Listener());
    ASSERT_EQ(filter.OnFrame(nullptr, &p.block), Error::Success);
    EXPECT_EQ(events, (std::vector<std::string>{"frame", "error 3 35 Resizing error"}));
}

}  // namespace
}  // namespace zor::medialib
