// The H.264 decoder filter: media rules, the AVC sequence check and the UC
// wait for a key frame, picture delivery (NV12 converted, I420 in place) and
// the Annex B dump.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wels/codec_api.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
    // Shared by the test and the decoder double. The filter receives the decoder as a unique_ptr,
    // so the test keeps its view of the calls through this object instead.
    struct Script {
        std::vector<std::vector<std::string>> decoded;
        // Holds plane pointers, not samples: the buffers a test puts here have to stay alive as
        // long as frames are sent.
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
        // Recorded before the script decides on a picture, so a call that yields none still shows
        // up in the list.
        script->decoded.push_back(in.nal_units);
        if (!script->give_picture) {
            return false;
        }
        out = script->picture;
        // Has to follow the copy above, which would otherwise put the script's own timestamp in
        // place of the one of this input.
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
    // Gives the payloads consecutive sequence numbers from `first`: three payloads with first = 10
    // are numbered 10, 11 and 12. Each block gets the time 4242, which a test can look for at the
    // sink.
    DecFrame(std::vector<byte_string> payloads, std::uint16_t first = 1, std::uint32_t ssrc = 9)
        : H264PayloadChain(payloads, Consecutive(first, payloads.size()), ssrc) {
        for (std::size_t i = 0; i < size(); ++i) {
            block(i).time = 4242;
        }
    }
};

// Listens to the filter's log category for the lifetime of the object. The category owns the
// appender; the raw pointer is taken before the move and stays usable until the destructor removes
// the appender.
class DecLog {
public:
    DecLog() : m_category(zor::log::Category::GetInstance("medialib.H264DecoderFilter")) {
        auto appender = std::make_unique<zor::log::test::RecordingAppender>();
        m_appender = appender.get();
        // With the lowest threshold set here, messages below the normal level are counted as well.
        m_category.SetPriority(zor::log::Priority::Trace);
        m_category.AddAppender(std::move(appender));
    }
    ~DecLog() {
        // Undoes what the constructor set, so that the next test's object does not share the
        // category with this appender. It drops all appenders of the category, not just its own.
        m_category.remove_all_appenders();
        m_category.SetPriority(zor::log::Priority::NotSet);
    }
    // Counts the messages that begin with the prefix: rfind with position 0 can match only at the
    // start. The variable rest of a message, such as a path, can thus be left out.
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

// A filter with media announced but not started, so tests of the stopped state can use it as it
// is. The members are initialized in declaration order, and the filter's factory copies `script`,
// so `script` has to stay above `filter`.
struct DecRig {
    explicit DecRig(PayloadClass pc = PayloadClass::H264UC)
        : script(std::make_shared<DecDouble::Script>()),
          filter([s = script](bool, const VideoDecoder::open_arg_t& arg,
                              std::unique_ptr<VideoDecoder>& d) {
              // A new double for each opening, but the same script: what a decoder recorded before
              // a stop and what one records after the next start end up in one list.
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

// The low five bits of the first byte give the NAL unit type: 0x67 & 0x1F = 7 for the SPS, then 8
// for the PPS, 5 for the IDR slice, 1 for the plain slice and 30 for the PACSI.
const byte_string kSps = {0x67, 0x42, 0x80, 0x1E, 0x95};
const byte_string kPps = {0x68, 0xCE, 0x3C, 0x80};
const byte_string kIdr = {0x65, 0x88, 0x84, 0x00};
const byte_string kSlice = {0x41, 0x9A, 0x02};
const byte_string kPacsi = {0x7E, 0x80, 0x80, 0x0F, 0x22, 0x00, 0x01};

// The double records NAL units as std::string, so the expected bytes are converted too. Building
// from iterators keeps zero bytes, such as the last one of kIdr.
std::string Str(const byte_string& b) {
    return std::string(b.begin(), b.end());
}

}  // namespace

// Runs without a decoder factory, because accepting or refusing media must not need a decoder.
// Each refusal below differs from the accepted media in the payload class, the first argument or
// the clock rate.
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
    // One line for each of the three refused compressed media. The accepted one adds none, and the
    // audio media further down is reported with another message.
    EXPECT_EQ(log.Count("media is not compatible"), 3u);
    EXPECT_EQ(CodecIn(filter).OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    EXPECT_EQ(log.Count("media is not compressed."), 1u);
    // The missing factory shows only here: the start fails with an error code, although the media
    // was accepted.
    EXPECT_EQ(CodecIn(filter).OnStart(), Error::DecoderOpenFailed);
}

// Covers both states without a decoder, before the first start and after a stop. Both must refuse
// the frame with the same error and one log line each.
TEST(H264DecoderFilter, RefusesFramesWithoutDecoder) {
    DecRig rig;
    DecLog log;
    DecFrame f({kSps, kPps, kIdr});
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(f.head()), Error::FrameRefused);
    ASSERT_EQ(CodecIn(rig.filter).OnStart(), Error::Success);
    CodecIn(rig.filter).OnStop();
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(f.head()), Error::FrameRefused);
    EXPECT_EQ(log.Count("decoder not opened"), 2u);
    // The filter is still stopped here, so a null frame meets two reasons for refusal.
    // InvalidInput as the answer shows that the pointer is checked before the decoder.
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(nullptr), Error::InvalidInput);
    EXPECT_EQ(rig.sink.stops, 1);
}

// Two rounds with the same filter: the key frame of the first round must not count for the second,
// so the plain slice sent after the second start has to be refused again.
TEST(H264DecoderFilter, LayeredInputWaitsForKeyFrameAfterEveryStart) {
    DecRig rig;
    // A 4x2 picture in I420: eight luma samples, and one row of two samples in each chroma plane.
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
        // Script and sink live through both rounds. Emptying them here lets the counts and indexes
        // below mean this round alone.
        rig.script->decoded.clear();
        rig.sink.pictures.clear();
        // Refused before it reaches the decoder: the two decode calls counted further down belong
        // to the key frame and the slice after it.
        DecFrame p({kPacsi, kSlice}, 5);
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(p.head()), Error::FrameRefused);
        // Numbering is not checked here: the UC check before the depacketizer did.
        DecFrame key({kPacsi, kSps, kPps, kIdr}, 5, 10);
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(key.head()), Error::Success);
        // The key frame used the numbers 5 to 8 and ssrc 10; this one starts at 700 with ssrc 11
        // and must still be decoded.
        DecFrame enh({kPacsi, kSlice}, 700, 11);
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(enh.head()), Error::Success);
        ASSERT_EQ(rig.script->decoded.size(), 2u);
        // Four payloads went in and three units come out: the PACSI is taken off before decoding
        // and must not reach the decoder.
        EXPECT_EQ(rig.script->decoded[0],
                  (std::vector<std::string>{Str(kSps), Str(kPps), Str(kIdr)}));
        EXPECT_EQ(rig.script->decoded[1], std::vector<std::string>{Str(kSlice)});
        ASSERT_EQ(rig.sink.pictures.size(), 2u);
        EXPECT_EQ(rig.sink.pictures[0].y, luma);  // I420 goes out in place
        EXPECT_EQ(rig.sink.pictures[0].cb, (std::vector<std::uint8_t>{9, 10}));
        EXPECT_EQ(rig.sink.pictures[0].cr, (std::vector<std::uint8_t>{11, 12}));
        // The time set on the blocks travels through the decoder input and the double's copy of
        // its timestamp to the delivered picture.
        EXPECT_EQ(rig.sink.pictures[0].time, 4242);
        CodecIn(rig.filter).OnStop();
    }
}

// The counterpart for plain AVC input, where a gap in the sequence numbers costs the frame.
TEST(H264DecoderFilter, AvcInputPassesTheSequenceCheck) {
    DecRig rig(PayloadClass::H264);
    // Without a picture, the result of OnFrame tells only whether the frame was accepted: a
    // decoder that returns nothing is no error for the filter.
    rig.script->give_picture = false;
    ASSERT_EQ(CodecIn(rig.filter).OnStart(), Error::Success);
    byte_string stap;
    // Both parameter sets travel in one aggregation payload, so the frame has two blocks but has
    // to give the decoder three units.
    RFC6184::create_stap_a(stap, kSps);
    RFC6184::add_to_stap_a(stap, kPps);
    DecFrame key({stap, kIdr}, 10);
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(key.head()), Error::Success);
    // The key frame used 10 and 11, so 12 would be next; starting at 20 makes a gap, and the slice
    // must be refused without a decode call.
    DecFrame lost({kSlice}, 20);
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(lost.head()), Error::FrameRefused);
    ASSERT_EQ(rig.script->decoded.size(), 1u);
    EXPECT_EQ(rig.script->decoded[0], (std::vector<std::string>{Str(kSps), Str(kPps), Str(kIdr)}));
}

// Uses a stride twice the picture width, so that a conversion that mixes up the two would carry
// padding into the result.
TEST(H264DecoderFilter, Nv12PicturesAreConvertedIntoOneImagePerSize) {
    DecRig rig;
    // Each luma sample equals its offset in the buffer, so the expected values can be read as
    // positions: row 1 starts at 8, row 2 at 16.
    std::vector<std::uint8_t> luma(8 * 4);
    for (std::size_t i = 0; i < luma.size(); ++i)
        luma[i] = static_cast<std::uint8_t>(i);
    // Two interleaved rows of 8 bytes, the last four of each being padding. Taking turns gives Cb
    // 1, 3, 5, 7 and Cr 2, 4, 6, 8.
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
    // The same plane address for both pictures shows that the image is reused while the size stays
    // the same. The samples are compared from the sink's own copy in `luma`.
    EXPECT_EQ(rig.sink.pictures[0].y, rig.sink.pictures[1].y);
    EXPECT_EQ(rig.sink.pictures[0].luma, (std::vector<std::uint8_t>{0, 1, 2, 3, 8, 9, 10, 11, 16,
                                                                    17, 18, 19, 24, 25, 26, 27}));
    EXPECT_EQ(rig.sink.pictures[0].cb, (std::vector<std::uint8_t>{1, 3, 5, 7}));
    EXPECT_EQ(rig.sink.pictures[0].cr, (std::vector<std::uint8_t>{2, 4, 6, 8}));
    // Only the size shrinks, while buffer and stride stay. The 2x2 picture is therefore made of
    // the offsets 0, 1, 8 and 9.
    rig.script->picture.width = 2;
    rig.script->picture.height = 2;
    DecFrame q({kSlice});
    ASSERT_EQ(CodecIn(rig.filter).OnFrame(q.head()), Error::Success);
    EXPECT_EQ(rig.sink.pictures[2].width, 2u);
    EXPECT_EQ(rig.sink.pictures[2].luma, (std::vector<std::uint8_t>{0, 1, 8, 9}));
    // The double decodes as before, so the error comes from the step after decoding, which has no
    // conversion for this format value.
    rig.script->picture.format = static_cast<uncompressed_video_format_t>(8);
    DecFrame r({kSlice});
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(r.head()), Error::UnsupportedPictureLayout);
}

// Runs the same frames once with a folder of mode 0700 and once with 0777. The modes are set by
// chmod because, unlike mkdir, it is not subject to the umask.
TEST(H264DecoderFilter, DumpsAcceptedFramesOnlyIntoASafeFolder) {
    zor::test::TempDir dir;
    const std::string safe = dir.MakeDirectory("safe");
    ::chmod(safe.c_str(), 0700);
    const std::string open_folder = dir.MakeDirectory("open");
    ::chmod(open_folder.c_str(), 0777);
    for (const std::string& folder : {safe, open_folder}) {
        DecRig rig;
        rig.script->give_picture = false;
        // Both rounds write the same settings file; the second replaces the folder name of the
        // first.
        zor::base::SettingsIO io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
        long error = 0;
        io.WriteLong(settingkeys::DUMP_COMPRESSED_VIDEO_TO_DEC, 1, error);
        io.WriteString(settingkeys::MEDIA_DUMP_FOLDER, folder, error);
        rig.filter.load_knowledge(io);
        DecLog log;
        ASSERT_EQ(CodecIn(rig.filter).OnStart(), Error::Success);
        // Sent to show that a frame refused for want of a key frame leaves nothing in the dump:
        // the bytes compared at the end are those of the key frame alone.
        DecFrame refused({kPacsi, kSlice});
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(refused.head()), Error::FrameRefused);
        DecFrame key({kPacsi, kSps, kPps, kIdr});
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(key.head()), Error::Success);
        // The path is asked for while the filter runs, and the file is read after OnStop, so the
        // comparison does not depend on data still being buffered.
        const std::string path = rig.filter.dump_path();
        CodecIn(rig.filter).OnStop();
        // Without a dump file decoding goes on, as the key frame above was accepted. The error is
        // logged once for the start, not again for each of the two frames.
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
        // The mask removes the file type bits of st_mode; what is left must allow reading and
        // writing to the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // The length is given because the literal begins with zero bytes: without it the string
        // would end at the first one and be empty.
        const std::string sc("\0\0\0\1", 4);
        EXPECT_EQ(bytes, sc + Str(kSps) + sc + Str(kPps) + sc + Str(kIdr));
    }
}

// The black pictures through splitter and decoder filter into libavcodec.
TEST(H264DecoderFilter, DecodesTheBlackPicturesWithLibavcodec) {
    // Builds the chain splitter, filter, sink with a real decoder from the factory. One Annex B
    // block goes in at the splitter and must come out as one picture before OnFrame returns.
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
    // The block points into the constant table instead of a copy. The cast is needed because
    // `data` is not const, and it holds only as long as the chain just reads the input.
    block.data = const_cast<std::uint8_t*>(H264Mute::_black_frame_320x176);
    block.length = static_cast<std::uint32_t>(H264Mute::_black_frame_320x176_size);
    ASSERT_EQ(CodecIn(splitter).OnFrame(&block), Error::Success);
    ASSERT_EQ(sink.pictures.size(), 1u);
    EXPECT_EQ(sink.pictures[0].width, 320u);
    EXPECT_EQ(sink.pictures[0].height, 176u);
    // Black means luma 0 in each sample here, not 16, the black of limited range video.
    EXPECT_TRUE(std::all_of(sink.pictures[0].luma.begin(), sink.pictures[0].luma.end(),
                            [](std::uint8_t v) { return v == 0; }));
}

namespace {

constexpr int kCodedW = 320;
constexpr int kCodedH = 240;

// A textured I420 picture of the coded size.
std::vector<std::uint8_t> TexturedPicture() {
    // 320 x 240 x 3 / 2 = 115200 bytes: 76800 of luma, then 19200 for each chroma plane.
    std::vector<std::uint8_t> p(kCodedW * kCodedH * 3 / 2);
    for (int y = 0; y < kCodedH; ++y) {
        for (int x = 0; x < kCodedW; ++x) {
            // The amplitude keeps the value within 38 to 218, and that of the chroma below within
            // 68 to 188, so the conversion to a byte cannot wrap around. Smooth waves survive
            // coding and scaling well enough to be compared by PSNR.
            p[y * kCodedW + x] = static_cast<std::uint8_t>(
                128 + 90 * std::sin(x / 9.0) * std::cos(y / 13.0));
        }
    }
    std::uint8_t* u = p.data() + kCodedW * kCodedH;
    std::uint8_t* v = u + kCodedW * kCodedH / 4;
    for (int y = 0; y < kCodedH / 2; ++y) {
        for (int x = 0; x < kCodedW / 2; ++x) {
            // Evaluated from the left: y * 320 / 2 is y * 160, the start of the chroma row.
            u[y * kCodedW / 2 + x] = static_cast<std::uint8_t>(128 + 60 * std::sin((x + y) / 7.0));
            v[y * kCodedW / 2 + x] = static_cast<std::uint8_t>(128 + 60 * std::cos((x - y) / 11.0));
        }
    }
    return p;
}

// One IDR access unit of the textured picture from openh264.
std::vector<byte_string> EncodeKeyFrame() {
    // A new encoder starts with an IDR picture, so encoding a single picture is enough. The checks
    // are EXPECT because ASSERT returns without a value and cannot be used in a function with a
    // result.
    ISVCEncoder* encoder = nullptr;
    EXPECT_EQ(WelsCreateSVCEncoder(&encoder), 0);
    SEncParamBase param{};
    param.iUsageType = CAMERA_VIDEO_REAL_TIME;
    param.iPicWidth = kCodedW;
    param.iPicHeight = kCodedH;
    param.fMaxFrameRate = 30;
    param.iTargetBitrate = 4000000;
    param.iRCMode = RC_QUALITY_MODE;
    EXPECT_EQ(encoder->Initialize(&param), 0);
    std::vector<std::uint8_t> picture = TexturedPicture();
    SSourcePicture pic{};
    pic.iColorFormat = videoFormatI420;
    pic.iPicWidth = kCodedW;
    pic.iPicHeight = kCodedH;
    pic.iStride[0] = kCodedW;
    pic.iStride[1] = pic.iStride[2] = kCodedW / 2;
    pic.pData[0] = picture.data();
    pic.pData[1] = picture.data() + kCodedW * kCodedH;
    // The V plane starts after luma and U: 76800 x 5 / 4 = 96000.
    pic.pData[2] = picture.data() + kCodedW * kCodedH * 5 / 4;
    SFrameBSInfo info{};
    EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0);
    std::vector<byte_string> units;
    // In each layer the NAL units lie back to back in one buffer, and their lengths include the
    // start codes, so p moves on by the full length.
    for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        const unsigned char* p = layer.pBsBuf;
        for (int n = 0; n < layer.iNalCount; ++n) {
            const int len = layer.pNalLengthInByte[n];
            // Strips the start code, since DecFrame wants bare units. A 1 in the third byte means
            // the short form 00 00 01; with 00 00 00 01 the third byte is 0 and four bytes are
            // skipped.
            const int sc = (len > 4 && p[2] == 1) ? 3 : 4;
            units.emplace_back(p + sc, p + len);
            p += len;
        }
    }
    // The units were copied before this point, as the bitstream buffers belong to the encoder and
    // go away with it.
    encoder->Uninitialize();
    WelsDestroySVCEncoder(encoder);
    return units;
}

// Lets unique_ptr release the context with the function libswscale requires instead of delete.
struct SwsFree {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

// Planes of a w x h 4:2:0 picture, chroma planes of ceil(w/2) x ceil(h/2).
struct Planes {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> plane[3];
    // Rounding up keeps the last odd column: a width of 161 gives 81, and a width of 1 still gives
    // 1 rather than an empty plane.
    int PlaneWidth(int i) const { return i == 0 ? width : (width + 1) / 2; }
    int PlaneHeight(int i) const { return i == 0 ? height : (height + 1) / 2; }
};

// libswscale scaling of a decoded I420 picture to w x h in `format`; one
// plane per component (NV12: luma and interleaved chroma).
std::vector<std::vector<std::uint8_t>> SwsScale(const zor::medialib::test::UcAvDecoder::Picture& in, int w, int h,
                                                AVPixelFormat format, int strides[3]) {
    // Both the NV12 output and the planar reference are made with these same flags, so that
    // differences between them stay within rounding.
    std::unique_ptr<SwsContext, SwsFree> ctx(
        sws_getContext(in.width, in.height, AV_PIX_FMT_YUV420P, w, h, format,
                       SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    EXPECT_NE(ctx, nullptr);
    const std::uint8_t* src[3] = {in.y.data(), in.u.data(), in.v.data()};
    const int src_strides[3] = {in.width, (in.width + 1) / 2, (in.width + 1) / 2};
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    std::vector<std::vector<std::uint8_t>> out;
    if (format == AV_PIX_FMT_NV12) {
        // `strides` is filled for the caller. For 161x121 in NV12 the luma rows have 161 bytes and
        // the chroma rows 2 x 81 = 162.
        strides[0] = w;
        strides[1] = 2 * cw;
        strides[2] = 0;
        out = {std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h),
               std::vector<std::uint8_t>(static_cast<std::size_t>(2 * cw) * ch)};
    } else {
        strides[0] = w;
        strides[1] = strides[2] = cw;
        out = {std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h),
               std::vector<std::uint8_t>(static_cast<std::size_t>(cw) * ch),
               std::vector<std::uint8_t>(static_cast<std::size_t>(cw) * ch)};
    }
    std::uint8_t* dst[3] = {out[0].data(), out[1].data(),
                            out.size() > 2 ? out[2].data() : nullptr};
    // The whole input goes in as one slice, so the number of rows written has to be the full
    // output height.
    EXPECT_EQ(sws_scale(ctx.get(), src, src_strides, 0, in.height, dst, strides), h);
    return out;
}

// A decoder whose output is scaled to a set display size and delivered as
// NV12, as a platform decoder with a scaled output does.
class ScaledNv12Decoder : public VideoDecoder {
public:
    // The reference planes belong to the test and are overwritten by each decoded picture; they
    // have to outlive the decoder.
    ScaledNv12Decoder(int w, int h, Planes& reference) : m_w(w), m_h(h), m_reference(reference) {}
    bool open(const open_arg_t&) override { return true; }
    bool decode(const compressed_video_t& in, uncompressed_video_t& out) override {
        std::vector<std::vector<std::uint8_t>> units;
        for (const auto& u : in.nal_units) {
            units.emplace_back(u.begin(), u.end());
        }
        // The decoder appends its pictures to a list, so a list that has not grown means that
        // these units gave none.
        const std::size_t before = m_decoder.pictures.size();
        m_decoder.DecodeUnits(units);
        if (m_decoder.pictures.size() == before) {
            return false;
        }
        const zor::medialib::test::UcAvDecoder::Picture& decoded = m_decoder.pictures.back();
        int strides[3];
        // Kept in a member because `out` receives bare pointers, which the filter reads after this
        // call has returned.
        m_nv12 = SwsScale(decoded, m_w, m_h, AV_PIX_FMT_NV12, strides);
        int ref_strides[3];
        // Scaled from the same decoded picture, so the test compares the filter's conversion and
        // not the loss of the encoding.
        auto ref = SwsScale(decoded, m_w, m_h, AV_PIX_FMT_YUV420P, ref_strides);
        m_reference.width = m_w;
        m_reference.height = m_h;
        for (int i = 0; i < 3; ++i) {
            m_reference.plane[i] = std::move(ref[i]);
        }
        out.format = nv12;
        out.width = static_cast<std::uint32_t>(m_w);
        out.height = static_cast<std::uint32_t>(m_h);
        out.timestamp = in.timestamp;
        out.y = m_nv12[0].data();
        out.uv = m_nv12[1].data();
        out.stride = strides[0];
        // NV12 with one stride: the chroma rows need 2 x ceil(w/2) bytes.
        if (strides[1] != strides[0]) {
            // For 161x121 this is 162 x 61 = 9882 bytes of chroma plus 162 x 121 = 19602 of luma.
            m_packed.assign(static_cast<std::size_t>(strides[1]) * (m_h + 1) / 2 +
                                static_cast<std::size_t>(strides[1]) * m_h,
                            0);
            // Copied row by row because the row length changes; the extra byte at the end of each
            // row stays 0.
            for (int r = 0; r < m_h; ++r) {
                std::memcpy(m_packed.data() + static_cast<std::size_t>(r) * strides[1],
                            m_nv12[0].data() + static_cast<std::size_t>(r) * m_w,
                            static_cast<std::size_t>(m_w));
            }
            std::uint8_t* uv = m_packed.data() + static_cast<std::size_t>(strides[1]) * m_h;
            std::memcpy(uv, m_nv12[1].data(), m_nv12[1].size());
            out.y = m_packed.data();
            out.uv = uv;
            out.stride = strides[1];
        }
        return true;
    }
    bool flush(uncompressed_video_t&) override { return false; }
    void close() override {}

private:
    int m_w;
    int m_h;
    Planes& m_reference;
    zor::medialib::test::UcAvDecoder m_decoder;
    std::vector<std::vector<std::uint8_t>> m_nv12;
    std::vector<std::uint8_t> m_packed;
};

constexpr std::uint8_t kSentinel = 0xEE;

// Copies each delivered picture with chroma planes of ceil(w/2) x ceil(h/2),
// then overwrites the delivered planes with the sentinel, so that a later
// picture in the same image shows every sample it leaves unwritten.
class OddPictureSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "OddPictureSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        auto* p = static_cast<YUV420Block*>(block);
        Planes seen;
        seen.width = static_cast<int>(p->width);
        seen.height = static_cast<int>(p->height);
        std::uint8_t* base[3] = {p->y, p->u, p->v};
        // Rows are stepped by the pitch but read and overwritten by the plane width, so padding
        // takes no part in the comparison.
        const std::uint32_t pitch[3] = {p->y_pitch, p->u_pitch, p->v_pitch};
        for (int i = 0; i < 3; ++i) {
            for (int r = 0; r < seen.PlaneHeight(i); ++r) {
                std::uint8_t* row = base[i] + static_cast<std::size_t>(r) * pitch[i];
                // The copy has to come before the memset, which destroys the row in the filter's
                // own image.
                seen.plane[i].insert(seen.plane[i].end(), row, row + seen.PlaneWidth(i));
                std::memset(row, kSentinel, static_cast<std::size_t>(seen.PlaneWidth(i)));
            }
        }
        pictures.push_back(std::move(seen));
        return Error::Success;
    }
    std::vector<Planes> pictures;
};

// Peak signal-to-noise ratio in dB. Both vectors must have the same length, which the caller
// asserts. If all samples are off by 1, the result is 10 x log10(65025) = 48.1.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        se += d * d;
    }
    // Equal planes would lead to a division by zero; 99 stands for a perfect match.
    if (se == 0) {
        return 99.0;
    }
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

}  // namespace

// A decoder's scaled NV12 output of an odd size reaches the sink whole: every
// row and column of all three planes is written and matches libswscale's
// scaling of the same decoded picture.
TEST(H264DecoderFilter, OddSizedNv12PicturesAreConvertedWhole) {
    const std::vector<byte_string> key = EncodeKeyFrame();
    ASSERT_GE(key.size(), 3u);
    struct Size {
        int w, h;
    };
    // Odd in width, in height or in both, down to 1x1, where each chroma plane still has one
    // sample. Every size gets its own filter and decoder.
    for (const Size size : {Size{161, 121}, Size{175, 98}, Size{174, 99}, Size{319, 239},
                            Size{129, 73}, Size{257, 145}, Size{3, 3}, Size{1, 1}}) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        // Declared before the filter, so that it is destroyed after the decoder that refers to it.
        Planes reference;
        H264DecoderFilter filter([&](bool, const VideoDecoder::open_arg_t& arg,
                                     std::unique_ptr<VideoDecoder>& d) {
            d = std::make_unique<ScaledNv12Decoder>(size.w, size.h, reference);
            return d->open(arg);
        });
        OddPictureSink sink;
        CodecConnect(filter, sink);
        ASSERT_EQ(CodecIn(filter).OnMediaChange(
                      CompressedMedia(true, PayloadClass::H264UC, 96, 90000, 0)),
                  Error::Success);
        ASSERT_EQ(CodecIn(filter).OnStart(), Error::Success);
        // The first picture sizes the filter's image; the sink then fills it
        // with the sentinel, and the second picture must overwrite all of it.
        for (int round = 0; round < 2; ++round) {
            DecFrame frame(key, static_cast<std::uint16_t>(1 + round * 10));
            ASSERT_EQ(CodecIn(filter).OnFrame(frame.head()), Error::Success);
        }
        ASSERT_EQ(sink.pictures.size(), 2u);
        // The first picture proves little, since a fresh image does not show which rows were
        // skipped. In the second, a skipped row still holds the sentinel.
        const Planes& out = sink.pictures[1];
        ASSERT_EQ(out.width, size.w);
        ASSERT_EQ(out.height, size.h);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("plane " + std::to_string(i));
            ASSERT_EQ(out.plane[i].size(), reference.plane[i].size());
            const int pw = out.PlaneWidth(i);
            std::vector<int> unwritten;
            std::vector<int> off_last_column;
            for (int r = 0; r < out.PlaneHeight(i); ++r) {
                const auto row = out.plane[i].begin() + static_cast<std::ptrdiff_t>(r) * pw;
                // A row counts as skipped only if it is the sentinel from end to end, as single
                // samples may have that value by chance.
                if (std::all_of(row, row + pw, [](std::uint8_t v) { return v == kSentinel; })) {
                    unwritten.push_back(r);
                }
                const std::uint8_t last = *(row + pw - 1);
                const std::uint8_t want =
                    reference.plane[i][static_cast<std::size_t>(r) * pw + pw - 1];
                // The last column is checked by itself because the PSNR would hide it. At a width
                // of 161, an error of 30 levels there alone is a mean square error of 900 / 161 =
                // 5.6, or 40.7 dB, which passes the limit below. Three levels are left for
                // rounding.
                if (std::abs(int(last) - int(want)) > 3) {
                    off_last_column.push_back(r);
                }
            }
            EXPECT_TRUE(unwritten.empty()) << "rows left unwritten: "
                                           << testing::PrintToString(unwritten);
            EXPECT_TRUE(off_last_column.empty())
                << "rows whose last column is off: " << testing::PrintToString(off_last_column);
            EXPECT_GE(Psnr(out.plane[i], reference.plane[i]), 40.0);
        }
        CodecIn(filter).OnStop();
    }
}
