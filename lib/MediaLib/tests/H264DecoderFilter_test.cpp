// The H.264 decoder filter: media rules, the AVC sequence check and the UC
// wait for a key frame, picture delivery (NV12 converted, I420 in place) and
// the Annex B dump.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CodecTestSinks.h"
#include "H264PayloadChain.h"
#include "RecordingAppender.h"
#include "TestFiles.h"
#include "UcAvVideoDecoder.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/H264AnnexBSplitter.h"
#include "zor/medialib/H264DecoderFilter.h"
#include "zor/medialib/H264Mute.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;
using DecPictureSink = zor::medialib::test::CodecPictureSink;
using zor::medialib::test::CodecConnect;
using zor::medialib::test::CodecIn;

namespace {

// Records what it is asked to decode and answers with a scripted picture.
class DecDouble : public VideoDecoder {
public:
    struct Script {
        std::vector<std::vector<std::string>> decoded;
        uncompressed_video_t picture;
        bool give_picture = true;
        int opens = 0;
    };
    explicit DecDouble(std::shared_ptr<Script> s) : script(std::move(s)) {}
    bool open(const open_arg_t&) override {
        ++script->opens;
        return true;
    }
    bool decode(const compressed_video_t& in, uncompressed_video_t& out) override {
        script->decoded.push_back(in.nal_units);
        if (!script->give_picture) {
            return false;
        }
        out = script->picture;
        out.timestamp = in.timestamp;
        return true;
    }
    bool flush(uncompressed_video_t&) override { return false; }
    void close() override {}
    std::shared_ptr<Script> script;
};

// A frame of blocks, one NAL unit or payload each.
class DecFrame : public zor::medialib::test::H264PayloadChain {
public:
    DecFrame(std::vector<byte_string> payloads, std::uint16_t first = 1, std::uint32_t ssrc = 9)
        : H264PayloadChain(payloads, Consecutive(first, payloads.size()), ssrc) {
        for (std::size_t i = 0; i < size(); ++i) {
            block(i).time = 4242;
        }
    }
};

class DecLog {
public:
    DecLog() : m_category(zor::log::Category::GetInstance("medialib.H264DecoderFilter")) {
        auto appender = std::make_unique<zor::log::test::RecordingAppender>();
        m_appender = appender.get();
        m_category.SetPriority(zor::log::Priority::Trace);
        m_category.AddAppender(std::move(appender));
    }
    ~DecLog() {
        m_category.remove_all_appenders();
        m_category.SetPriority(zor::log::Priority::NotSet);
    }
    std::size_t Count(const std::string& prefix) const {
        const auto lines = m_appender->Messages();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

private:
    zor::log::Category& m_category;
    zor::log::test::RecordingAppender* m_appender;
};

struct DecRig {
    explicit DecRig(PayloadClass pc = PayloadClass::H264UC)
        : script(std::make_shared<DecDouble::Script>()),
          filter([s = script](bool, const VideoDecoder::open_arg_t& arg,
                              std::unique_ptr<VideoDecoder>& d) {
              d = std::make_unique<DecDouble>(s);
              return d->open(arg);
          }) {
        CodecConnect(filter, sink);
        CompressedMedia media(true, pc, 96, 90000, 0);
        EXPECT_EQ(CodecIn(filter).OnMediaChange(media), Error::Success);
    }
    std::shared_ptr<DecDouble::Script> script;
    H264DecoderFilter filter;
    DecPictureSink sink;
};

const byte_string kSps = {0x67, 0x42, 0x80, 0x1E, 0x95};
const byte_string kPps = {0x68, 0xCE, 0x3C, 0x80};
const byte_string kIdr = {0x65, 0x88, 0x84, 0x00};
const byte_string kSlice = {0x41, 0x9A, 0x02};
const byte_string kPacsi = {0x7E, 0x80, 0x80, 0x0F, 0x22, 0x00, 0x01};

std::string Str(const byte_string& b) {
    return std::string(b.begin(), b.end());
}

}  // namespace

TEST(H264DecoderFilter, MediaRules) {
    H264DecoderFilter filter(nullptr);
    DecLog log;
    EXPECT_EQ(
        CodecIn(filter).OnMediaChange(CompressedMedia(true, PayloadClass::H264UC, 96, 90000, 0)),
        Error::Success);
    EXPECT_EQ(CodecIn(filter).OnMediaChange(
                  CompressedMedia(true, static_cast<PayloadClass>(15), 96, 90000, 0)),
              Error::MediaNotSupported);
    EXPECT_EQ(
        CodecIn(filter).OnMediaChange(CompressedMedia(false, PayloadClass::H264, 96, 90000, 0)),
        Error::MediaNotSupported);
    EXPECT_EQ(CodecIn(filter).OnMediaChange(CompressedMedia(true, PayloadClass::H264, 96, 8000, 0)),
              Error::MediaNotSupported);
    EXPECT_EQ(log.Count("media is not compatible"), 3u);
    EXPECT_EQ(CodecIn(filter).OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    EXPECT_EQ(log.Count("media is not compressed."), 1u);
    EXPECT_EQ(CodecIn(filter).OnStart(), Error::DecoderOpenFailed);
}

TEST(H264DecoderFilter, RefusesFramesWithoutDecoder) {
    DecRig rig;
    DecLog log;
    DecFrame f({kSps, kPps, kIdr});
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(f.head()), Error::FrameRefused);
    ASSERT_EQ(CodecIn(rig.filter).OnStart(), Error::Success);
    CodecIn(rig.filter).OnStop();
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(f.head()), Error::FrameRefused);
    EXPECT_EQ(log.Count("decoder not opened"), 2u);
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(nullptr), Error::InvalidInput);
    EXPECT_EQ(rig.sink.stops, 1);
}

TEST(H264DecoderFilter, LayeredInputWaitsForKeyFrameAfterEveryStart) {
    DecRig rig;
    static std::uint8_t luma[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
    static std::uint8_t cb[2] = {9, 10};
    static std::uint8_t cr[2] = {11, 12};
    rig.script->picture.format = i420;
    rig.script->picture.width = 4;
    rig.script->picture.height = 2;
    rig.script->picture.y = luma;
    rig.script->picture.u = cb;
    rig.script->picture.v = cr;
    rig.script->picture.y_stride = 4;
    rig.script->picture.u_stride = rig.script->picture.v_stride = 2;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(CodecIn(rig.filter).OnStart(), Error::Success);
        rig.script->decoded.clear();
        rig.sink.pictures.clear();
        DecFrame p({kPacsi, kSlice}, 5);
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(p.head()), Error::FrameRefused);
        // Numbering is not checked here: the UC check before the depacketizer did.
        DecFrame key({kPacsi, kSps, kPps, kIdr}, 5, 10);
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(key.head()), Error::Success);
        DecFrame enh({kPacsi, kSlice}, 700, 11);
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(enh.head()), Error::Success);
        ASSERT_EQ(rig.script->decoded.size(), 2u);
        EXPECT_EQ(rig.script->decoded[0],
                  (std::vector<std::string>{Str(kSps), Str(kPps), Str(kIdr)}));
        EXPECT_EQ(rig.script->decoded[1], std::vector<std::string>{Str(kSlice)});
        ASSERT_EQ(rig.sink.pictures.size(), 2u);
        EXPECT_EQ(rig.sink.pictures[0].y, luma);  // I420 goes out in place
        EXPECT_EQ(rig.sink.pictures[0].cb, (std::vector<std::uint8_t>{9, 10}));
        EXPECT_EQ(rig.sink.pictures[0].cr, (std::vector<std::uint8_t>{11, 12}));
        EXPECT_EQ(rig.sink.pictures[0].time, 4242);
        CodecIn(rig.filter).OnStop();
    }
}

TEST(H264DecoderFilter, AvcInputPassesTheSequenceCheck) {
    DecRig rig(PayloadClass::H264);
    rig.script->give_picture = false;
    ASSERT_EQ(CodecIn(rig.filter).OnStart(), Error::Success);
    byte_string stap;
    RFC6184::create_stap_a(stap, kSps);
    RFC6184::add_to_stap_a(stap, kPps);
    DecFrame key({stap, kIdr}, 10);
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(key.head()), Error::Success);
    DecFrame lost({kSlice}, 20);
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(lost.head()), Error::FrameRefused);
    ASSERT_EQ(rig.script->decoded.size(), 1u);
    EXPECT_EQ(rig.script->decoded[0], (std::vector<std::string>{Str(kSps), Str(kPps), Str(kIdr)}));
}

TEST(H264DecoderFilter, Nv12PicturesAreConvertedIntoOneImagePerSize) {
    DecRig rig;
    std::vector<std::uint8_t> luma(8 * 4);
    for (std::size_t i = 0; i < luma.size(); ++i)
        luma[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> uv = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0};
    rig.script->picture.format = nv12;
    rig.script->picture.width = 4;
    rig.script->picture.height = 4;
    rig.script->picture.y = luma.data();
    rig.script->picture.uv = uv.data();
    rig.script->picture.stride = 8;
    ASSERT_EQ(CodecIn(rig.filter).OnStart(), Error::Success);
    DecFrame key({kSps, kPps, kIdr});
    ASSERT_EQ(CodecIn(rig.filter).OnFrame(key.head()), Error::Success);
    DecFrame p({kSlice});
    ASSERT_EQ(CodecIn(rig.filter).OnFrame(p.head()), Error::Success);
    ASSERT_EQ(rig.sink.pictures.size(), 2u);
    EXPECT_EQ(rig.sink.pictures[0].y, rig.sink.pictures[1].y);
    EXPECT_EQ(rig.sink.pictures[0].luma, (std::vector<std::uint8_t>{0, 1, 2, 3, 8, 9, 10, 11, 16,
                                                                    17, 18, 19, 24, 25, 26, 27}));
    EXPECT_EQ(rig.sink.pictures[0].cb, (std::vector<std::uint8_t>{1, 3, 5, 7}));
    EXPECT_EQ(rig.sink.pictures[0].cr, (std::vector<std::uint8_t>{2, 4, 6, 8}));
    rig.script->picture.width = 2;
    rig.script->picture.height = 2;
    DecFrame q({kSlice});
    ASSERT_EQ(CodecIn(rig.filter).OnFrame(q.head()), Error::Success);
    EXPECT_EQ(rig.sink.pictures[2].width, 2u);
    EXPECT_EQ(rig.sink.pictures[2].luma, (std::vector<std::uint8_t>{0, 1, 8, 9}));
    rig.script->picture.format = static_cast<uncompressed_video_format_t>(8);
    DecFrame r({kSlice});
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(r.head()), Error::UnsupportedPictureLayout);
}

TEST(H264DecoderFilter, DumpsAcceptedFramesOnlyIntoASafeFolder) {
    zor::test::TempDir dir;
    const std::string safe = dir.MakeDirectory("safe");
    ::chmod(safe.c_str(), 0700);
    const std::string open_folder = dir.MakeDirectory("open");
    ::chmod(open_folder.c_str(), 0777);
    for (const std::string& folder : {safe, open_folder}) {
        DecRig rig;
        rig.script->give_picture = false;
        zor::base::SettingsIO io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
        long error = 0;
        io.WriteLong(settingkeys::DUMP_COMPRESSED_VIDEO_TO_DEC, 1, error);
        io.WriteString(settingkeys::MEDIA_DUMP_FOLDER, folder, error);
        rig.filter.load_knowledge(io);
        DecLog log;
        ASSERT_EQ(CodecIn(rig.filter).OnStart(), Error::Success);
        DecFrame refused({kPacsi, kSlice});
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(refused.head()), Error::FrameRefused);
        DecFrame key({kPacsi, kSps, kPps, kIdr});
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(key.head()), Error::Success);
        const std::string path = rig.filter.dump_path();
        CodecIn(rig.filter).OnStop();
        if (folder == open_folder) {
            EXPECT_TRUE(path.empty());
            EXPECT_EQ(log.Count("Can't create file \""), 1u);
            continue;
        }
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.rfind(safe + "/AnnexBToDec_", 0), 0u);
        EXPECT_EQ(log.Count("dumping received H.264 to \"" + path + "\""), 1u);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        const std::string sc("\0\0\0\1", 4);
        EXPECT_EQ(bytes, sc + Str(kSps) + sc + Str(kPps) + sc + Str(kIdr));
    }
}

// The black pictures through splitter and decoder filter into libavcodec.
TEST(H264DecoderFilter, DecodesTheBlackPicturesWithLibavcodec) {
    H264DecoderFilter filter(
        [](bool, const VideoDecoder::open_arg_t& arg, std::unique_ptr<VideoDecoder>& d) {
            d = std::make_unique<zor::medialib::test::UcAvVideoDecoder>();
            return d->open(arg);
        });
    H264AnnexBSplitter splitter;
    DecPictureSink sink;
    CodecConnect(splitter, filter);
    CodecConnect(filter, sink);
    ASSERT_EQ(
        CodecIn(filter).OnMediaChange(CompressedMedia(true, PayloadClass::H264UC, 96, 90000, 0)),
        Error::Success);
    ASSERT_EQ(CodecIn(filter).OnStart(), Error::Success);
    mem_block block(7);
    block.data = const_cast<std::uint8_t*>(H264Mute::_black_frame_320x176);
    block.length = static_cast<std::uint32_t>(H264Mute::_black_frame_320x176_size);
    ASSERT_EQ(CodecIn(splitter).OnFrame(&block), Error::Success);
    ASSERT_EQ(sink.pictures.size(), 1u);
    EXPECT_EQ(sink.pictures[0].width, 320u);
    EXPECT_EQ(sink.pictures[0].height, 176u);
    EXPECT_TRUE(std::all_of(sink.pictures[0].luma.begin(), sink.pictures[0].luma.end(),
                            [](std::uint8_t v) { return v == 0; }));
}
