/*
 * Drives the video encoder chain from its input pin to a recording sink and checks which encoder
 * it opens, at what size, rate and bitrate, and what comes out. Most tests share a fixture whose
 * opener returns a fake encoder and logs its arguments. The order of calls is SetCodec,
 * OnMediaChange, OnStart, then pictures, then OnStop; limits may change in between and take effect
 * with a later picture or media change. The platform tests use the default opener instead and
 * decode the resulting RTP payloads with a real decoder. Two tests move calls to other threads.
 */
#include "zor/medialib/VideoEncoderChain.h"
#include "CodecTestSinks.h"

#include <memory>
#include <string>
#include <vector>

#include "zor/base/SettingsIO.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/mem_block.h"

#include "LogCapture.h"
#include "RecordingSink.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "UcAvDecoder.h"

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace zor::medialib {
namespace {

using zor::mediadescription::VideoResolution;

// Opens encoders that answer every picture with one slice, and records what
// they were opened with.
struct ChainEncoderLog {
    // Gains an entry for each encoder the chain asks for, so its length counts the opens and
    // back() is the latest one.
    std::vector<VideoEncoder::open_arg_t> opens;
    // Gains an entry for each picture that reaches an encoder, in order, and goes on across
    // restarts.
    std::vector<bool> forced_idr;
};

// Accepts whatever it is given. It keeps a reference to the log, which therefore has to outlive
// the chain that owns the encoder.
class ChainFakeEncoder : public VideoEncoder {
public:
    explicit ChainFakeEncoder(ChainEncoderLog& log) : m_log(log) {}
    bool open(const open_arg_t&) override { return true; }
    bool reconfigure(const reconfigure_arg_t&) override { return true; }
    bool encode(const encode_options_t& options, const uncompressed_video_t& in,
                compressed_video_t& out) override {
        m_log.forced_idr.push_back(options.force_idr);
        out.timestamp = in.timestamp;
        // The first byte, 0x41, has type 1 in its low five bits, an ordinary slice. The answer is
        // the same when an IDR was forced, so tests look at forced_idr and not at the output.
        out.nal_units.push_back(std::string("\x41\x01\x02", 3));
        return true;
    }
    bool flush(compressed_video_t&) override { return true; }
    void close() override {}

private:
    ChainEncoderLog& m_log;
};

// Ticks count on the 90 kHz video clock: the default of 3000 means 30 pictures a second, and 6000
// means 15. The size covers 4:2:0 planes, so 320x240 gives 115200 bytes.
VideoMedia ChainYuv(std::uint32_t width, std::uint32_t height,
                    VideoMedia::SourceType source = VideoMedia::LIVE, std::uint32_t ticks = 3000) {
    VideoMedia m(source);
    m.SetTicksPerFrame(ticks);
    m.width = width;
    m.height = height;
    m.color_kind = VideoMedia::COLOR_YUV;
    m.pixel_format = VideoMedia::YV12;
    m.y_pitch = width;
    m.u_pitch = width / 2;
    m.size = width * height * 3 / 2;
    return m;
}

// The negotiated level and the packetization mode sit in the options, so a test that resets the
// options removes both. The flags decide about legacy mode, and 0 leaves it on.
Codec H264Codec(std::uint32_t flags = 0, int packetization_mode = 1) {
    Codec c;
    c.payload_class = PayloadClass::H264;
    c.clock_rate = 90000;
    c.bitrate = 2000000;
    c.payload_type = 109;
    c.flags = flags;
    auto option = std::make_shared<H264Option>();
    option->parameters.set_level(zor::sip::SdpH264Parameters::LEVEL_3_1);
    option->parameters.set_packetization_mode(packetization_mode);
    c.options = option;
    return c;
}

class VideoEncoderChainTest : public testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on a built
    // and connected chain.
    void SetUp() override {
        ASSERT_TRUE(chain.built());
        ASSERT_EQ(chain.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    }

    IPutBufferPin& input() { return *static_cast<IPutBufferPin*>(chain.find_pin(IN_PIN_NAME)); }

    // Uses the fixture's time and planes without a lock, so calls from different threads must
    // follow one another with a hand-over in between.
    Error Picture(std::uint32_t width, std::uint32_t height) {
        YUV420Block p;
        zor::medialib::test::CodecGreyPicture(p, planes, width, height);
        time += 100'000'000;  // 10 pictures a second: the limiter passes all
        p.time = time;
        return input().OnFrame(&p);
    }

    base::test::SimulatedClock clock;
    // Declared before the chain because the opener and the encoders write to it, and members are
    // destroyed in reverse order.
    ChainEncoderLog log;
    // The opener runs whenever the chain wants an encoder. It records the arguments and hands back
    // empty capabilities, so the chain sees an encoder that announces no special abilities.
    VideoEncoderChain chain{
        "test", [this](bool, const VideoEncoder::open_arg_t& arg,
                       std::unique_ptr<VideoEncoder>& encoder, VideoEncoder::capabilities_t& caps) {
            log.opens.push_back(arg);
            encoder = std::make_unique<ChainFakeEncoder>(log);
            caps = {};
            return true;
        }};
    test::RecordingSink sink;
    std::vector<std::uint8_t> planes;
    std::int64_t time = 0;
};

// Calls that return nothing must be harmless before a codec is set, while media and pictures are
// turned away with NotConfigured and nothing reaches the sink.
TEST_F(VideoEncoderChainTest, WithoutACodecNothingIsDone) {
    EXPECT_EQ(chain.current_encoder(), nullptr);
    chain.transmit_iframe(0);
    chain.set_video_codec_performance_listener(nullptr);
    EXPECT_EQ(input().OnMediaChange(ChainYuv(320, 240)), Error::NotConfigured);
    EXPECT_EQ(Picture(320, 240), Error::NotConfigured);
    EXPECT_TRUE(sink.calls.empty());
}

TEST_F(VideoEncoderChainTest, CameraVideoGoesOutAtTheMaximumResolution) {
    chain.SetCodec(H264Codec());
    // Audio is refused without upsetting the chain, as the video format right after it is
    // accepted.
    EXPECT_EQ(input().OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    ASSERT_EQ(input().OnMediaChange(ChainYuv(640, 480)), Error::Success);
    // No maximum has been set, so 320x240 is the default one. The transmit size is known from the
    // media change on, while GetResolution stays 0x0 until a picture has been encoded and returns
    // to that after the stop.
    EXPECT_EQ(chain.transmit_resolution(), (VideoResolution{320, 240}));
    EXPECT_EQ(chain.GetResolution(), (VideoResolution{0, 0}));
    ASSERT_EQ(input().OnStart(), Error::Success);
    ASSERT_EQ(log.opens.size(), 1u);
    EXPECT_EQ(log.opens[0].resolution, (VideoResolution{320, 240}));
    // 90000 ticks a second divided by 60 pictures gives 1500. The 3000 ticks of the incoming media
    // do not count here.
    EXPECT_EQ(log.opens[0].frame_rate.second, 1500u);  // 60 fps until told otherwise
    ASSERT_EQ(Picture(640, 480), Error::Success);
    EXPECT_EQ(chain.GetResolution(), (VideoResolution{320, 240}));
    EXPECT_EQ(sink.calls.back(), "frame 3");
    input().OnStop();
    EXPECT_EQ(chain.GetResolution(), (VideoResolution{0, 0}));
}

TEST_F(VideoEncoderChainTest, NewMaximumRestartsTheEncoderAtTheNewSize) {
    chain.SetCodec(H264Codec());
    ASSERT_EQ(input().OnMediaChange(ChainYuv(640, 480)), Error::Success);
    ASSERT_EQ(input().OnStart(), Error::Success);
    ASSERT_EQ(Picture(640, 480), Error::Success);
    // The new limit is set while the stream runs, without another media change or start. The next
    // picture brings the reopening, so the last recorded open must carry the new size.
    chain.set_maximum_resolution({160, 120});
    ASSERT_EQ(Picture(640, 480), Error::Success);
    EXPECT_EQ(chain.transmit_resolution(), (VideoResolution{160, 120}));
    EXPECT_EQ(chain.GetResolution(), (VideoResolution{160, 120}));
    ASSERT_GE(log.opens.size(), 2u);
    EXPECT_EQ(log.opens.back().resolution, (VideoResolution{160, 120}));
}

struct FrameRateCase {
    unsigned fps;
    unsigned ticks;
};

TEST_F(VideoEncoderChainTest, MaximumFrameRateGivesTheEncoderItsTicks) {
    chain.SetCodec(H264Codec());
    // The expected ticks are 90000 divided by the rate in whole numbers: 30 gives 3000, and 7
    // gives 12857 with the remainder dropped. Stopping at the end of each round makes the next
    // start open an encoder again.
    for (const FrameRateCase c : {FrameRateCase{30, 3000}, FrameRateCase{7, 12857}}) {
        chain.set_maximum_frame_rate(c.fps);
        ASSERT_EQ(input().OnMediaChange(ChainYuv(320, 240)), Error::Success);
        ASSERT_EQ(input().OnStart(), Error::Success);
        EXPECT_EQ(log.opens.back().frame_rate.second, c.ticks) << c.fps;
        input().OnStop();
    }
}

struct MinimumCase {
    VideoResolution input;
    VideoResolution expected;
};

TEST_F(VideoEncoderChainTest, ScreenContentIsRaisedToTheMinimumKeepingItsShape) {
    Codec codec = H264Codec();
    // Without options the codec carries no level. Level 3.1 allows 3600 macroblocks in a picture,
    // and the 1280x960 expected below already has 80 * 60 = 4800.
    codec.options.reset();
    chain.SetCodec(codec);
    chain.set_minimum_resolution({1280, 720});
    // The larger of the two factors is used so that both sides reach the minimum. For 800x600
    // these are 1.6 and 1.2, giving 1280x960. For 720x1280 the width asks for 1280 / 720, which
    // makes the height 2275.5 and, brought down to an even number, 2274. Input that is large
    // enough already stays as it is.
    const MinimumCase cases[] = {
        {{800, 600}, {1280, 960}},
        {{640, 360}, {1280, 720}},
        {{1920, 1080}, {1920, 1080}},
        {{720, 1280}, {1280, 2274}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(
            input().OnMediaChange(ChainYuv(c.input.width, c.input.height, VideoMedia::SCREEN)),
            Error::Success);
        EXPECT_EQ(chain.transmit_resolution(), c.expected)
            << c.input.width << "x" << c.input.height;
    }
}

TEST_F(VideoEncoderChainTest, ScreenBitrateIsTheFormulaAtTheInputRateCappedByTheNegotiated) {
    Codec codec = H264Codec();
    codec.options.reset();
    chain.SetCodec(codec);
    net::test::LogCapture capture("medialib.videoencoderchain.test");
    // 6000 ticks make this 15 pictures a second, the input rate that goes into the formula. The
    // result is below the codec's own 2000000, so that does not limit it.
    ASSERT_EQ(input().OnMediaChange(ChainYuv(1920, 1080, VideoMedia::SCREEN, 6000)),
              Error::Success);
    EXPECT_EQ(chain.encoding_bitrate(), 1391957u);
    EXPECT_GE(capture.Count("apply_tx_resolution_h264: no bandwidth_estimator_holder"), 1u);
    // Lower than the 1391957 just computed, so after the next media change the negotiated value
    // wins.
    chain.SetNegotiatedBitRate(1000000);
    ASSERT_EQ(input().OnMediaChange(ChainYuv(1920, 1080, VideoMedia::SCREEN, 6000)),
              Error::Success);
    EXPECT_EQ(chain.encoding_bitrate(), 1000000u);
}

TEST_F(VideoEncoderChainTest, TwoBitrateChangesBetweenPicturesApplyOnceWithTheLast) {
    chain.SetCodec(H264Codec());
    ASSERT_EQ(input().OnMediaChange(ChainYuv(320, 240)), Error::Success);
    ASSERT_EQ(input().OnStart(), Error::Success);
    // Capturing begins after the start, so a bitrate reported while starting is not counted.
    net::test::LogCapture capture("medialib.videoencoderchain.test");
    chain.set_encoding_bitrate(500000);
    chain.set_encoding_bitrate(700000);
    ASSERT_EQ(Picture(320, 240), Error::Success);
    EXPECT_EQ(capture.Count("New bitrate in use: H264:700Kbps"), 1u);
    // The first value was replaced before a picture came by and must not have been applied. The
    // picture after that shows that the last value is not applied a second time.
    EXPECT_EQ(capture.Count("New bitrate in use: H264:500Kbps"), 0u);
    ASSERT_EQ(Picture(320, 240), Error::Success);
    EXPECT_EQ(capture.Count("New bitrate in use: H264:700Kbps"), 1u);
}

struct LegacyCase {
    std::uint32_t flags;
    bool legacy;
};

TEST_F(VideoEncoderChainTest, LegacyModeUnlessTheCodecFlagsSayOtherwise) {
    // Either 0x008 or 0x100 on its own ends legacy mode. 0x010 is there to show that other bits do
    // not.
    for (const LegacyCase c : {LegacyCase{0, true}, LegacyCase{0x008, false},
                               LegacyCase{0x100, false}, LegacyCase{0x010, true}}) {
        chain.SetCodec(H264Codec(c.flags));
        ASSERT_EQ(input().OnMediaChange(ChainYuv(320, 240)), Error::Success);
        ASSERT_EQ(input().OnStart(), Error::Success);
        EXPECT_EQ(log.opens.back().legacy_mode, c.legacy) << c.flags;
        input().OnStop();
    }
}

TEST_F(VideoEncoderChainTest, FecHeaderComesOffTheMaximumPayloadSize) {
    for (const bool fec : {true, false}) {
        // The FEC type is set before the codec and the media change, so the start already sees the
        // smaller room: 1200 less 16 bytes gives 1184.
        chain.set_fec_type(fec ? FecType::x_ulpfecuc : FecType::none);
        // Packetization mode 0 permits no fragmentation, so a unit has to fit into one payload and
        // the encoder's limit equals the room left there.
        chain.SetCodec(H264Codec(0, 0));
        chain.SetMaximumPayloadSize(1200);
        ASSERT_EQ(input().OnMediaChange(ChainYuv(320, 240)), Error::Success);
        ASSERT_EQ(input().OnStart(), Error::Success);
        EXPECT_EQ(log.opens.back().max_nal_size, fec ? 1184u : 1200u);
        input().OnStop();
    }
}

TEST_F(VideoEncoderChainTest, FecTypeChangesRewireTheRowAtOnce) {
    chain.SetCodec(H264Codec());
    // The payload type is accepted silently and the level answers 0 while there is no FEC encoder
    // to take them.
    chain.set_fec_ptype(127);  // no FEC encoder yet: nothing
    EXPECT_EQ(chain.set_fec_level(3), 0u);
    ASSERT_EQ(input().OnMediaChange(ChainYuv(320, 240)), Error::Success);
    ASSERT_EQ(input().OnStart(), Error::Success);
    ASSERT_EQ(Picture(320, 240), Error::Success);
    chain.set_fec_type(FecType::x_ulpfecuc);
    chain.set_fec_ptype(127);
    ASSERT_EQ(Picture(320, 240), Error::Success);
    chain.set_fec_type(FecType::x_ulpfecuc);  // replaced while connected
    ASSERT_EQ(Picture(320, 240), Error::Success);
    chain.set_fec_type(FecType::none);  // removed while connected
    ASSERT_EQ(Picture(320, 240), Error::Success);
    std::size_t frames = 0;
    for (const auto& call : sink.calls) {
        // Looks for calls that begin with the word, since the rest of the entry varies. One
        // picture was sent after each change of the FEC type, and the four frames show that none
        // was lost while the row was rewired.
        frames += call.rfind("frame", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(frames, 4u);
}

TEST_F(VideoEncoderChainTest, KeyFrameRequestReachesTheEncoder) {
    chain.SetCodec(H264Codec());
    ASSERT_EQ(input().OnMediaChange(ChainYuv(320, 240)), Error::Success);
    ASSERT_EQ(input().OnStart(), Error::Success);
    chain.transmit_iframe(0);
    ASSERT_EQ(Picture(320, 240), Error::Success);
    ASSERT_EQ(Picture(320, 240), Error::Success);
    // The request is used up by the first picture. The two entries also prove that both pictures
    // reached the encoder.
    EXPECT_EQ(log.forced_idr, (std::vector<bool>{true, false}));
}

TEST_F(VideoEncoderChainTest, InitialResolutionAndBitrateComeFromThePolicy) {
    // Setting the codec is enough for these questions; neither media nor a start is needed.
    chain.SetCodec(H264Codec());
    AspectRatio ratio = AspectRatio::R4_3;
    EXPECT_EQ(chain.get_initial_resolution(ratio), (VideoResolution{960, 720}));
    EXPECT_EQ(chain.get_max_bitrate_for_resolution({1280, 720}, 30), 1093396u);
}

// The owner's thread sets limits while pictures go through; each picture
// takes the values between two pictures (run under ThreadSanitizer too).
TEST_F(VideoEncoderChainTest, LimitsFromAnotherThreadAreTakenBetweenPictures) {
    chain.SetCodec(H264Codec());
    ASSERT_EQ(input().OnMediaChange(ChainYuv(320, 240)), Error::Success);
    ASSERT_EQ(input().OnStart(), Error::Success);
    std::thread owner([this] {
        for (unsigned i = 0; i < 200; ++i) {
            // The size alternates, so pictures meet a limit that may have changed since the last
            // one and the encoder is restarted again and again.
            chain.set_maximum_resolution(i % 2 == 0 ? VideoResolution{160, 120}
                                                    : VideoResolution{320, 240});
            chain.set_encoding_bitrate(300000 + i);
            chain.set_maximum_frame_rate(i % 2 == 0 ? 30 : 15);
            chain.set_minimum_resolution({160, 120});
            chain.transmit_iframe(0);
            (void)chain.GetResolution();
        }
    });
    for (int i = 0; i < 40; ++i) {
        const Error e = Picture(320, 240);
        // A plain EXPECT, because an ASSERT would return while the owner thread is still joinable,
        // and destroying such a thread ends the program.
        EXPECT_TRUE(IsDelivered(e)) << static_cast<unsigned>(e);
    }
    owner.join();
    // Set once more after the join, so that the final check does not depend on how the two threads
    // interleaved.
    chain.set_maximum_resolution({320, 240});
    ASSERT_TRUE(IsDelivered(Picture(320, 240)));
    EXPECT_EQ(chain.transmit_resolution(), (VideoResolution{320, 240}));
    input().OnStop();
}

// Pictures come from the source's thread; a stop comes from the stopping
// thread with a last (black) picture before it, as the presentation's stop
// sends one. Both are the stream's calls.
TEST_F(VideoEncoderChainTest, AStopFromAnotherThreadWithItsLastPictureIsTaken) {
    chain.SetCodec(H264Codec());
    // The source thread lives on while the stop runs, as a capture's does.
    std::promise<void> started;
    // The two promises fix the order: the first picture is through before the stopping thread
    // begins, and the source thread remains alive until the stop is done. The first hand-over also
    // makes the fixture's time and planes visible to the stopping thread.
    std::promise<void> stopped;
    std::thread source([&] {
        EXPECT_EQ(input().OnMediaChange(ChainYuv(640, 480)), Error::Success);
        EXPECT_EQ(input().OnStart(), Error::Success);
        EXPECT_TRUE(IsDelivered(Picture(640, 480)));
        started.set_value();
        stopped.get_future().wait();
    });
    started.get_future().wait();
    std::thread stopping([this] {
        EXPECT_TRUE(IsDelivered(Picture(640, 480)));
        input().OnStop();
    });
    stopping.join();
    // Must come before the join of the source, which is waiting for it; the other way round both
    // would wait forever.
    stopped.set_value();
    source.join();
}

TEST_F(VideoEncoderChainTest, UcScreenContentFitsThePresentationMacroblockBudget) {
    Codec codec;
    codec.payload_class = PayloadClass::H264UC;
    codec.clock_rate = 90000;
    codec.bitrate = 2000000;
    codec.payload_type = 122;
    chain.SetCodec(codec);
    ASSERT_NE(chain.current_encoder(), nullptr);
    EXPECT_STREQ(chain.current_encoder()->GetFilterName(), "H264UCEncoderFilter");
    // The budget counts macroblocks of 16x16. 1280x720 is 80 * 45 = 3600 and passes unchanged,
    // while 1920x1080 is brought down to 1264x704, which is 79 * 44 = 3476.
    chain.set_presentation_max_fs(3600);
    const MinimumCase cases[] = {
        {{1920, 1080}, {1264, 704}},
        {{1280, 720}, {1280, 720}},
        {{100, 80}, {160, 120}},  // raised to QQVGA first
    };
    for (const auto& c : cases) {
        // The UC encoder's own answer is not looked at here.
        (void)input().OnMediaChange(
            ChainYuv(c.input.width, c.input.height, VideoMedia::SCREEN, 6000));
        EXPECT_EQ(chain.transmit_resolution(), c.expected)
            << c.input.width << "x" << c.input.height;
    }
    (void)input().OnMediaChange(ChainYuv(640, 480));
    // Camera video does not follow the screen rules and ends at the default maximum of 320x240.
    EXPECT_EQ(chain.transmit_resolution(), (VideoResolution{320, 240}));
}

TEST_F(VideoEncoderChainTest, SettingsReachTheDumperAndTheEncoder) {
    zor::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
    auto settings = base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    long error = 0;
    ASSERT_TRUE(settings.WriteString(settingkeys::YUV_DUMP_HOMEDIR_BEFORE_ENC, dir.Path(), error));
    ASSERT_TRUE(settings.WriteBoolean(settingkeys::DUMP_COMPRESSED_VIDEO_FROM_ENC, true, error));
    ASSERT_TRUE(settings.WriteString(settingkeys::MEDIA_DUMP_FOLDER, dir.Path(), error));
    // The settings are loaded before the codec is set and the stream starts, so the dumps are
    // switched on by the first picture.
    chain.LoadKnowledge(settings);
    chain.SetCodec(H264Codec());
    ASSERT_EQ(input().OnMediaChange(ChainYuv(320, 240)), Error::Success);
    ASSERT_EQ(input().OnStart(), Error::Success);
    ASSERT_EQ(Picture(320, 240), Error::Success);
    input().OnStop();
    int yuv = 0;
    int h264 = 0;
    // Counted after the stop. The settings file lies in the same folder but matches neither the
    // extension nor the prefix.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const auto name = entry.path().filename().string();
        yuv += entry.path().extension() == ".yuv" ? 1 : 0;
        h264 += name.rfind("AnnexBFromEnc", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(yuv, 1);
    EXPECT_EQ(h264, 1);
}

struct ChainPlatformCase {
    unsigned width, height;
    const char* used;  // the factory's line naming the encoder
};

// Stands apart from the fixture above because these tests need the chain's own opener, which
// requires the codec library to be loaded first.
class VideoEncoderChainPlatform : public testing::TestWithParam<ChainPlatformCase> {};

// The default opener: the platform coder where its minimum size allows, else
// the kit. RTP payloads of a few camera pictures, reassembled (single units,
// STAP-A, FU-A), decode with libavcodec at the size sent.
TEST_P(VideoEncoderChainPlatform, PicturesComeOutAsPayloadsThatDecode) {
    const ChainPlatformCase c = GetParam();
    const unsigned W = c.width;
    const unsigned H = c.height;
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    base::test::SimulatedClock clock;
    VideoEncoderChain chain("platform");
    ASSERT_TRUE(chain.built());
    test::CodecChainSink sink;
    test::CodecConnect(chain, sink);
    auto& in = *static_cast<IPutBufferPin*>(chain.find_pin(IN_PIN_NAME));
    // Hardware coding is on by default in the settings and used out of legacy mode.
    zor::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
    auto settings = base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    chain.LoadKnowledge(settings);
    Codec codec = H264Codec(0x008);
    ASSERT_EQ(codec.payload_class, static_cast<PayloadClass>(13));
    chain.SetCodec(codec);
    // Without this the default maximum of 320x240 would shrink the 640x360 case, and the size
    // would no longer decide which encoder is taken.
    chain.set_maximum_resolution({W, H});
    net::test::LogCapture capture("medialib.VideoEncoderFactory");
    ASSERT_EQ(in.OnMediaChange(ChainYuv(W, H)), Error::Success);
    EXPECT_EQ(chain.transmit_resolution(), (VideoResolution{W, H}));
    ASSERT_EQ(in.OnStart(), Error::Success) << testing::PrintToString(capture.Messages());
    constexpr int kPictures = 5;
    std::vector<std::uint8_t> planes;
    for (int i = 0; i < kPictures; ++i) {
        YUV420Block p;
        test::CodecGreyPicture(p, planes, W, H);
        // Draws a diagonal ramp into the luma plane that moves by 8 with each picture, so the
        // encoder has real content and motion to code. In picture 1 the third sample of the second
        // row is 2 + 1 + 8 = 11. Chroma stays grey.
        for (std::size_t k = 0; k < std::size_t{W} * H; ++k) {
            planes[k] = static_cast<std::uint8_t>((k % W + k / W + i * 8) & 0xff);
        }
        p.time = (i + 1) * 100'000'000LL;
        ASSERT_TRUE(IsDelivered(in.OnFrame(&p))) << "picture " << i;
    }
    in.OnStop();
    EXPECT_GE(capture.Count(c.used), 1u) << testing::PrintToString(capture.Messages());
    ASSERT_FALSE(sink.blocks.empty());
    EXPECT_EQ(sink.payload_types.front(), 109);

    test::UcAvDecoder decoder;
    std::vector<std::vector<std::uint8_t>> units;
    // Lives outside the loop because the fragments of one unit are spread over several payloads.
    byte_string fragment_unit;
    int access_units = 0;
    for (std::size_t b = 0; b < sink.blocks.size(); ++b) {
        const byte_string& payload = sink.blocks[b];
        ASSERT_GE(payload.size(), 2u) << "payload " << b;
        // RFC 6184 keeps the type in the low five bits: 1 to 23 is a single unit, 24 a STAP-A with
        // several units, 28 an FU-A fragment. Other types make the test fail.
        const unsigned type = payload[0] & 0x1F;
        if (type >= 1 && type <= 23) {
            units.push_back(payload);
        } else if (type == 24) {
            byte_string_list parts;
            ASSERT_TRUE(RFC6184::split_stap_a(payload, parts)) << "payload " << b;
            units.insert(units.end(), parts.begin(), parts.end());
        } else {
            ASSERT_EQ(type, 28u) << "payload " << b;
            bool complete = false;
            ASSERT_TRUE(RFC6184::combine_fu_a(payload, fragment_unit, complete)) << b;
            if (complete) {
                units.push_back(fragment_unit);
                // The collected unit has been stored, so the next fragment series must begin with
                // an empty buffer.
                fragment_unit.clear();
            }
        }
        // The marker bit is set on the last payload of a picture, so the units gathered so far
        // form one access unit. Counting the markers gives the number of pictures sent.
        if ((sink.flags[b] & MEMBLK_FLAG_MARKER) != 0) {
            decoder.DecodeUnits(units);
            units.clear();
            ++access_units;
        }
    }
    EXPECT_TRUE(units.empty());  // the last payload carries the marker
    // Brings out pictures the decoder still holds back, which is why the count is checked after
    // it.
    decoder.Flush();
    EXPECT_EQ(access_units, kPictures);
    EXPECT_EQ(decoder.errors, 0);
    ASSERT_EQ(decoder.pictures.size(), static_cast<std::size_t>(kPictures));
    for (const auto& picture : decoder.pictures) {
        EXPECT_EQ(picture.width, static_cast<int>(W));
        EXPECT_EQ(picture.height, static_cast<int>(H));
    }
    Codecs::unload();
}

// Through the default opener, a start at the transmit size opens one encoder
// and keeps it for every picture of that size, across a bitrate step.
TEST_P(VideoEncoderChainPlatform, OneEncoderOpenPerStartAtTheTransmitSize) {
    const ChainPlatformCase c = GetParam();
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    base::test::SimulatedClock clock;
    VideoEncoderChain chain("opens");
    ASSERT_TRUE(chain.built());
    test::CodecChainSink sink;
    test::CodecConnect(chain, sink);
    auto& in = *static_cast<IPutBufferPin*>(chain.find_pin(IN_PIN_NAME));
    zor::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
    auto settings = base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    chain.LoadKnowledge(settings);
    chain.SetCodec(H264Codec(0x008));
    chain.set_maximum_resolution({c.width, c.height});
    chain.set_maximum_frame_rate(30);
    net::test::LogCapture capture("medialib.VideoEncoderFactory");
    std::vector<std::uint8_t> planes;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // Lines from the previous start are dropped, so the counts below belong to this start
        // alone.
        capture.Clear();
        ASSERT_EQ(in.OnMediaChange(ChainYuv(c.width, c.height)), Error::Success);
        ASSERT_EQ(in.OnStart(), Error::Success);
        for (int i = 0; i < 4; ++i) {
            if (i == 2) {
                chain.set_encoding_bitrate(600000);  // a bandwidth step: reconfigured
            }
            YUV420Block p;
            test::CodecGreyPicture(p, planes, c.width, c.height);
            // The second start continues at 11 instead of 1, so time moves forward across the
            // stop.
            p.time = (start * 10 + i + 1) * 100'000'000LL;
            ASSERT_TRUE(IsDelivered(in.OnFrame(&p))) << "picture " << i;
        }
        in.OnStop();
        // The sum over both encoders has to be one, which also rules out a first attempt with one
        // and a switch to the other. The next check says which of them it was.
        EXPECT_EQ(capture.Count("using Apple video encoder") +
                      capture.Count("using Beamr4 video encoder"),
                  1u)
            << testing::PrintToString(capture.Messages());
        EXPECT_EQ(capture.Count(c.used), 1u);
    }
    Codecs::unload();
}

// 640x360 lies above the 352x288 that the platform's probe reports as its smallest size, 320x180
// below it, so the two cases cover both sides of the choice.
INSTANTIATE_TEST_SUITE_P(Sizes, VideoEncoderChainPlatform,
                         testing::Values(ChainPlatformCase{640, 360, "using Apple video encoder"},
                                         ChainPlatformCase{320, 180,
                                                           "using Beamr4 video encoder"}));

}  // namespace
}  // namespace zor::medialib
