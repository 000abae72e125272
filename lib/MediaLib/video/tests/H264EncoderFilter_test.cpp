/*
 * Checks when the encoder filter opens, reconfigures or reopens its encoder, how it cuts access
 * units into RTP payloads, and what it writes to its dump. The fixture gives the filter a factory
 * that records each opening and hands out a fake encoder. Factory and fake share one log: a test
 * sets results and NAL units there before a call and reads the requests after it. Media has to be
 * announced and the filter started before pictures are accepted, and changes asked for between
 * pictures show their effect with the next one. The closing test uses loaded codecs instead and
 * rebuilds the payloads into access units for a decoder.
 */
#include "zor/medialib/H264EncoderFilter.h"
#include "CodecTestSinks.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "zor/base/SettingsIO.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/VideoCodecFactory.h"
#include "zor/medialib/mem_block.h"

#include "LogCapture.h"
#include "RecordingSink.h"
#include "SimulatedClock.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using zor::mediadescription::VideoResolution;

// What the filter asked of its encoders, shared by every encoder it opened.
struct EncfEncoderLog {
    // `opens` and `hardware` grow together, one entry for each call of the factory, including the
    // calls that are told to fail.
    std::vector<VideoEncoder::open_arg_t> opens;
    std::vector<bool> hardware;
    std::vector<VideoEncoder::reconfigure_arg_t> reconfigures;
    std::vector<bool> forced_idr;
    // Taken from the front, one entry per encode call. With nothing queued the encoder succeeds
    // without output, and the filter answers NotPassedOn; many tests below use that as their
    // normal result.
    std::vector<std::vector<std::string>> next_units;  // one access unit per encode
    // Copied into the capabilities when an encoder is opened, so a test has to set it before the
    // start.
    std::uint8_t capability_flags = 0;
    bool open_result = true;
    bool reconfigure_result = true;
    bool encode_result = true;
    // Simulated duration of an encode call: the fake moves the clock by this much, so slow
    // encoding is tested without waiting.
    std::chrono::nanoseconds encode_cost{0};
    base::test::SimulatedClock* clock = nullptr;
};

class EncfFakeEncoder : public VideoEncoder {
public:
    explicit EncfFakeEncoder(EncfEncoderLog& log) : m_log(log) {}
    // Records nothing, as the fixture's factory has already noted the arguments and decided on the
    // result of the opening.
    bool open(const open_arg_t&) override { return true; }
    bool reconfigure(const reconfigure_arg_t& arg) override {
        m_log.reconfigures.push_back(arg);
        return m_log.reconfigure_result;
    }
    bool encode(const encode_options_t& options, const uncompressed_video_t& in,
                compressed_video_t& out) override {
        // Noted before the result is known, so calls that fail are listed too.
        m_log.forced_idr.push_back(options.force_idr);
        if (m_log.clock != nullptr) {
            m_log.clock->Advance(m_log.encode_cost);
        }
        // Shifted so that the time of the payloads can be told from that of the picture: 1000 goes
        // in, and 1007 must arrive at the sink.
        out.timestamp = in.timestamp + 7;
        if (!m_log.next_units.empty()) {
            out.nal_units = m_log.next_units.front();
            m_log.next_units.erase(m_log.next_units.begin());
        }
        // Returned after the queue was advanced: a call told to fail uses up a queued access unit
        // as well.
        return m_log.encode_result;
    }
    bool flush(compressed_video_t&) override { return true; }
    void close() override {}

private:
    EncfEncoderLog& m_log;
};

// Makes a NAL unit of `size` bytes including the header, so `size` must be at least 1; an empty
// unit is written as std::string(). The filling is not zero, so no start code can appear inside.
std::string Unit(std::uint8_t header, std::size_t size) {
    std::string u(size, '\x11');
    u[0] = static_cast<char>(header);
    return u;
}

// Keeps each output chain's payloads and flags.
class EncfPayloadSink : public test::RecordingSink {
public:
    struct payload {
        std::vector<std::uint8_t> bytes;
        std::uint32_t flags;
        std::uint8_t payload_type;
        std::uint32_t frame_info;
        std::int64_t time;
    };
    // Keeps a copy of the announced media and passes the call on to the base class, whose record
    // of calls is checked as well.
    Error OnMediaChange(IMediaPin* pin, const Media& media) override {
        if (const auto* c = dynamic_cast<const CompressedMedia*>(&media)) {
            compressed.emplace_back(*c);
        }
        return RecordingSink::OnMediaChange(pin, media);
    }
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override {
        std::vector<payload> chain;
        // Walks the chain and copies the bytes, so a test can examine them after the filter's call
        // has returned.
        for (mem_block* b = block; b != nullptr; b = b->next) {
            chain.push_back({std::vector<std::uint8_t>(b->data, b->data + b->length), b->flags,
                             b->payload_type, b->frame_info, b->time});
        }
        frames.push_back(std::move(chain));
        return RecordingSink::OnFrame(pin, block);
    }
    std::vector<CompressedMedia> compressed;
    std::vector<std::vector<payload>> frames;
};

// `ticks` is the picture duration on the 90 kHz clock: 3000 means 30 pictures per second and 6000
// means 15.
VideoMedia Yuv(std::uint32_t width, std::uint32_t height, std::uint32_t ticks = 3000,
               VideoMedia::SourceType source = VideoMedia::LIVE) {
    VideoMedia m(source);
    m.SetTicksPerFrame(ticks);
    m.width = width;
    m.height = height;
    m.color_kind = VideoMedia::COLOR_YUV;
    m.pixel_format = VideoMedia::YV12;
    return m;
}

class H264EncoderFilterTest : public testing::Test {
protected:
    // Connects the sink and sets payload type 96 before any media arrives, because the filter
    // announces its output while it handles OnMediaChange.
    void SetUp() override {
        log.clock = &clock;
        ASSERT_EQ(filter.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
        filter.SetPType(96);
    }

    // Announces the media, then starts, and returns the first error. A refused media therefore
    // never leads to an opening.
    Error Start(const VideoMedia& media) {
        const Error e = filter.OnMediaChange(nullptr, media);
        return e != Error::Success ? e : filter.OnStart(nullptr);
    }

    // Sends one grey picture at time 1000. A size other than that of the announced media is how a
    // test provokes a resize. The block lives on the stack, so it is valid during the call only.
    Error Picture(std::uint32_t width = 320, std::uint32_t height = 180, std::uint32_t flags = 0) {
        YUV420Block p;
        zor::medialib::test::CodecGreyPicture(p, planes, width, height);
        p.flags = flags;
        p.time = 1000;
        return filter.OnFrame(nullptr, &p);
    }

    // Payload sizes of one delivered chain. at() throws if that chain was never delivered, which
    // fails the test rather than reading past the end.
    std::vector<std::size_t> Sizes(std::size_t frame) const {
        std::vector<std::size_t> out;
        for (const auto& p : sink.frames.at(frame)) {
            out.push_back(p.bytes.size());
        }
        return out;
    }

    // Clock and log stand before the filter so that they are destroyed after it: the encoders it
    // owns refer to the log, and the log to the clock.
    base::test::SimulatedClock clock;
    EncfEncoderLog log;
    H264EncoderFilter filter{[this](bool hardware, const VideoEncoder::open_arg_t& arg,
                                    std::unique_ptr<VideoEncoder>& encoder,
                                    VideoEncoder::capabilities_t& caps) {
        // Recorded before the result is looked at, so that failed attempts are counted too. On
        // failure `encoder` is left unset.
        log.opens.push_back(arg);
        log.hardware.push_back(hardware);
        if (!log.open_result) {
            return false;
        }
        encoder = std::make_unique<EncfFakeEncoder>(log);
        caps = {};
        caps.flags = log.capability_flags;
        return true;
    }};
    EncfPayloadSink sink;
    std::vector<std::uint8_t> planes;
};

// One input after another is refused for a single reason: no width, RGB, a packed pixel format,
// audio, and no picture duration.
TEST_F(H264EncoderFilterTest, AnnouncesPacketizedH264AndRefusesOtherInput) {
    EXPECT_EQ(filter.OnMediaChange(nullptr, Yuv(0, 180)), Error::MediaNotSupported);
    VideoMedia rgb = Yuv(320, 180);
    rgb.color_kind = VideoMedia::COLOR_RGB;
    EXPECT_EQ(filter.OnMediaChange(nullptr, rgb), Error::MediaNotSupported);
    VideoMedia packed = Yuv(320, 180);
    packed.pixel_format = VideoMedia::YUY2;
    EXPECT_EQ(filter.OnMediaChange(nullptr, packed), Error::MediaNotSupported);
    EXPECT_EQ(filter.OnMediaChange(nullptr, AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    EXPECT_EQ(filter.OnMediaChange(nullptr, Yuv(320, 180, 0)), Error::MediaNotSupported);
    ASSERT_EQ(filter.OnMediaChange(nullptr, Yuv(320, 180, 6000)), Error::Success);
    // One entry means that the refused media were not announced downstream; the accepted one
    // carries its 6000 ticks through.
    ASSERT_EQ(sink.compressed.size(), 1u);
    EXPECT_EQ(sink.compressed[0].payload_class, PayloadClass::H264);
    EXPECT_TRUE(sink.compressed[0].for_rtp);
    EXPECT_EQ(sink.compressed[0].payload_type, 96u);
    EXPECT_EQ(sink.compressed[0].clock_rate, 90000u);
    EXPECT_EQ(sink.compressed[0].ticks_per_frame, 6000u);
}

// Media alone opens no encoder: a picture sent before the start fails, and nothing is held back
// for later.
TEST_F(H264EncoderFilterTest, PicturesBeforeStartOrOfAnotherKindAreRefused) {
    ASSERT_EQ(filter.OnMediaChange(nullptr, Yuv(320, 180)), Error::Success);
    EXPECT_EQ(Picture(), Error::EncoderFailure);
    mem_block block;
    // The filter is still not started, yet the answer is not EncoderFailure: the kind of block is
    // checked before the encoder. Null is treated like a block that is no picture.
    EXPECT_EQ(filter.OnFrame(nullptr, &block), Error::InvalidDestination);
    EXPECT_EQ(filter.OnFrame(nullptr, nullptr), Error::InvalidDestination);
}

struct OpenCase {
    const char* name;
    VideoMedia::SourceType source;
    bool legacy;
    int packetization_mode;
    // In kbit/s, while the filter takes bit/s. For live video the set rate is the target and no
    // maximum is given. For screen content the set rate is the maximum and the target is 80 % of
    // it: 320 gives 256.
    std::uint32_t bitrate, max_bitrate;
    VideoEncoder::quality_preset_t preset;
    bool hardware;
    // 0 leaves the unit size open, since packetization mode 1 can fragment. Mode 0 cannot, so the
    // encoder is told the payload limit.
    std::uint32_t max_nal_size;
};

// Every row after the first changes one input of the first row, be it source, legacy mode or
// packetization mode, so a difference in the expected values can be put down to it.
const OpenCase kOpenCases[] = {
    {"Camera", VideoMedia::LIVE, false, 1, 320, 0, VideoEncoder::normal, true, 0},
    {"Screen", VideoMedia::SCREEN, false, 1, 256, 320, VideoEncoder::high, false, 0},
    {"LegacyNeverHardware", VideoMedia::LIVE, true, 1, 320, 0, VideoEncoder::normal, false, 0},
    {"SingleNalModeBoundsTheNal", VideoMedia::LIVE, false, 0, 320, 0, VideoEncoder::normal, true,
     1200},
};

class H264EncoderFilterOpen : public H264EncoderFilterTest,
                              public testing::WithParamInterface<OpenCase> {};

TEST_P(H264EncoderFilterOpen, OpensWithTheArgumentsOfItsContent) {
    const OpenCase& c = GetParam();
    zor::test::TempDir dir;
    auto settings = base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    long error = 0;
    // Camera video may use the platform encoder, screen content may not.
    ASSERT_TRUE(settings.WriteBoolean(
        settingkeys::ENABLE_PRESENTATION_HARDWARE_ACCELERATED_ENCODING, false, error));
    // The configuration has to be complete before Start, because the arguments recorded below are
    // those of the opening made there.
    filter.load_knowledge(settings);
    filter.enable_legacy_mode(c.legacy);
    filter.enable_multithreading(true);
    filter.set_max_payload_size(1200);
    zor::sip::SdpH264AVCParameters p;
    p.set_profile(zor::sip::SdpH264Parameters::PROFILE_HIGH);
    p.set_level(zor::sip::SdpH264Parameters::LEVEL_3_1);
    p.set_packetization_mode(c.packetization_mode);
    // 255 as the payload type leaves the one set with SetPType in force; another test passes 97
    // and sees it in the payloads.
    filter.set_parameters(p, 255);
    ASSERT_EQ(Start(Yuv(640, 360, 3000, c.source)), Error::Success);
    ASSERT_EQ(log.opens.size(), 1u);
    const auto& arg = log.opens[0];
    EXPECT_EQ(arg.input_format, i420);
    EXPECT_EQ(arg.output_format, h264);
    EXPECT_TRUE(arg.multithreading);
    EXPECT_EQ(arg.legacy_mode, c.legacy);
    EXPECT_EQ(arg.resolution, (VideoResolution{640, 360}));
    EXPECT_EQ(arg.max_level, zor::sip::SdpH264Parameters::LEVEL_3_1);
    // 100 is the profile_idc of the High profile set above.
    EXPECT_EQ(arg.profile, 100u);
    // Kept as clock rate and ticks per picture: 90000 / 3000 is 30 pictures per second.
    EXPECT_EQ(arg.frame_rate, (video_frame_rate_t{90000, 3000}));
    EXPECT_EQ(arg.max_nal_size, c.max_nal_size);
    EXPECT_EQ(arg.bitrate, c.bitrate);
    EXPECT_EQ(arg.max_bitrate, c.max_bitrate);
    EXPECT_EQ(arg.quality_preset, c.preset);
    EXPECT_EQ(log.hardware[0], c.hardware);
}

// The name becomes part of the test name, so it must be unique in the table and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, H264EncoderFilterOpen, testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PacketCase {
    const char* name;
    int packetization_mode;
    std::vector<std::string> units;
    // Expected payload sizes in sending order, for the default limit of 1380 bytes that the cases
    // call M.
    std::vector<std::size_t> payloads;
    bool idr;
};

// A STAP-A costs 1 byte plus 2 per unit: 1 + 22 + 32 + 42 = 97. An FU-A drops the unit's header
// and adds 2 bytes: 2999 bytes in three parts give 1000, 1000 and 999, hence 1002, 1002 and 1001.
// The unit of 1381 bytes leaves 1380, cut into two parts of 690 + 2. A single unit, such as the
// one of 50 bytes, goes out without a STAP-A.
const PacketCase kPacketCases[] = {
    // SPS and PPS in one STAP-A of 1 + 12 + 6 bytes, the slice in three FU-A.
    {"IdrWithParameterSets",
     1,
     {Unit(0x67, 10), Unit(0x68, 4), Unit(0x65, 3000)},
     {19, 1002, 1002, 1001},
     true},
    // M - 2 bytes cannot join a STAP-A; M + 1 bytes are cut in two.
    {"UnitsAtTheLimit",
     1,
     {Unit(0x41, 100), Unit(0x41, 1378), Unit(0x41, 1381)},
     {100, 1378, 692, 692},
     false},
    {"SmallUnitsShareOneStapA", 1, {Unit(0x06, 20), Unit(0x41, 30), Unit(0x41, 40)}, {97}, false},
    {"AudAndEmptyUnitsAreDropped", 1, {Unit(0x09, 2), std::string(), Unit(0x41, 50)}, {50}, false},
    {"SingleNalModeKeepsLargeUnits", 0, {Unit(0x67, 10), Unit(0x65, 2000)}, {10, 2000}, true},
};

class H264EncoderFilterPackets : public H264EncoderFilterTest,
                                 public testing::WithParamInterface<PacketCase> {};

// Sets the packetization mode before the start, queues one access unit and compares the chain that
// a single picture produces.
TEST_P(H264EncoderFilterPackets, CutsTheAccessUnitIntoPayloads) {
    const PacketCase& c = GetParam();
    zor::sip::SdpH264AVCParameters p;
    p.set_level(zor::sip::SdpH264Parameters::LEVEL_3_1);
    p.set_packetization_mode(c.packetization_mode);
    filter.set_parameters(p, 255);
    ASSERT_EQ(Start(Yuv(320, 180)), Error::Success);
    log.next_units.push_back(c.units);
    ASSERT_EQ(Picture(), Error::Success);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(Sizes(0), c.payloads);
    const auto& chain = sink.frames[0];
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // The marker belongs on the last payload alone, since it ends the access unit for the
        // receiver. The IDR flag is expected on the first payload alone, and only if the unit
        // contains an IDR slice.
        EXPECT_EQ((chain[i].flags & MEMBLK_FLAG_MARKER) != 0, i + 1 == chain.size()) << i;
        EXPECT_EQ((chain[i].flags & MEMBLK_FLAG_SEND_IFRAME) != 0, c.idr && i == 0) << i;
        EXPECT_EQ(chain[i].payload_type, 96u);
        EXPECT_EQ(chain[i].time, 1007);
        // Half the width in the low bits, half the height from bit 13 and the IDR mark in bit 26:
        // 320x180 gives 160 and 90. It is the same on all payloads of the chain.
        EXPECT_EQ(chain[i].frame_info, 160u | (90u << 13) | (c.idr ? 1u << 26 : 0u));
    }
    if (std::string(c.name) == "IdrWithParameterSets") {
        // STAP-A header: NRI 3 of the parameter sets.
        EXPECT_EQ(chain[0].bytes[0], 0x78);
        // 0x7C is NRI 3 with type 28, FU-A. In the second byte, 0x85 is the start bit with type 5
        // and 0x45 the end bit with type 5, so the receiver can restore the header 0x65.
        EXPECT_EQ(chain[1].bytes[0], 0x7C);
        EXPECT_EQ(chain[1].bytes[1], 0x85);
        EXPECT_EQ(chain[3].bytes[1], 0x45);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, H264EncoderFilterPackets, testing::ValuesIn(kPacketCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both an access unit made only of a delimiter and one without units leave no payload. The filter
// must then deliver no chain at all instead of an empty one.
TEST_F(H264EncoderFilterTest, AnAccessUnitDelimiterAloneGivesNothing) {
    ASSERT_EQ(Start(Yuv(320, 180)), Error::Success);
    log.next_units.push_back({Unit(0x09, 2)});
    EXPECT_EQ(Picture(), Error::NotPassedOn);
    log.next_units.push_back({});
    EXPECT_EQ(Picture(), Error::NotPassedOn);
    EXPECT_TRUE(sink.frames.empty());
}

TEST_F(H264EncoderFilterTest, FlaggedBlockAndFirGiveOneIdrAndClearTheRequest) {
    ASSERT_EQ(Start(Yuv(320, 180)), Error::Success);
    filter.on_incoming_fir();
    // Two requests meet in this picture, the FIR and the flag on the block. The unforced picture
    // after it shows that one IDR satisfied both and that no request was left over.
    ASSERT_EQ(Picture(320, 180, MEMBLK_FLAG_SEND_IFRAME), Error::NotPassedOn);
    ASSERT_EQ(Picture(), Error::NotPassedOn);
    // A FIR that comes after the earlier ones were served must count again, so clearing the
    // request must not switch the mechanism off.
    filter.on_incoming_fir();
    ASSERT_EQ(Picture(), Error::NotPassedOn);
    EXPECT_EQ(log.forced_idr, (std::vector<bool>{true, false, true}));
}

// One row names what the encoder can change while running, what the test changes, and whether a
// reconfiguration or a second opening has to follow.
struct ChangeCase {
    const char* name;
    std::uint8_t capability_flags;
    VideoMedia::SourceType source;
    bool resize, rate, bitrate;
    std::size_t opens;          // including the one at start
    std::uint8_t reconfigured;  // changes of the one reconfiguration, 0 = none
};

// 0xE0 sets three capability bits and 0x60 two of them. When one of the three changes is not
// supported, the encoder is reopened once for all of them, and the supported ones are not
// reconfigured first.
const ChangeCase kChangeCases[] = {
    {"RateWithoutFlagReopens", 0, VideoMedia::LIVE, false, true, false, 2, 0},
    {"RateWithFlagReconfigures", VideoEncoder::frame_rate_change, VideoMedia::LIVE, false, true,
     false, 1, VideoEncoder::change_frame_rate},
    {"BitrateWithFlagReconfigures", VideoEncoder::bitrate_change, VideoMedia::LIVE, false, false,
     true, 1, VideoEncoder::change_bitrate},
    {"ScreenBitrate", VideoEncoder::bitrate_change, VideoMedia::SCREEN, false, false, true, 1,
     VideoEncoder::change_bitrate},
    {"SizeWithoutFlagReopens", VideoEncoder::bitrate_change, VideoMedia::LIVE, true, false, false,
     2, 0},
    {"AllWithAllFlags", 0xE0, VideoMedia::LIVE, true, true, true, 1, 0x07},
    {"OneMissingFlagReopensForAll", 0x60, VideoMedia::LIVE, true, true, true, 2, 0},
};

class H264EncoderFilterChange : public H264EncoderFilterTest,
                                public testing::WithParamInterface<ChangeCase> {};

TEST_P(H264EncoderFilterChange, ReconfiguresWhereTheEncoderCanElseReopens) {
    const ChangeCase& c = GetParam();
    log.capability_flags = c.capability_flags;
    ASSERT_EQ(Start(Yuv(320, 180, 3000, c.source)), Error::Success);
    // Lets the encoder run at the initial values, so that what the next picture triggers comes
    // from the changes below.
    ASSERT_EQ(Picture(), Error::NotPassedOn);
    if (c.rate) {
        // The argument is the picture duration in ticks, not a rate: 6000 halves the 30 pictures
        // per second.
        filter.set_framerate(6000);
    }
    if (c.bitrate) {
        filter.set_bitrate(500000);
    }
    // A resize is not requested by a call; the filter has to notice it from the size of the
    // incoming picture.
    const VideoResolution size = c.resize ? VideoResolution{640, 360} : VideoResolution{320, 180};
    ASSERT_EQ(Picture(size.width, size.height), Error::NotPassedOn);
    EXPECT_EQ(log.opens.size(), c.opens);
    if (c.reconfigured == 0) {
        EXPECT_TRUE(log.reconfigures.empty());
        // A reopened encoder starts from nothing, so it must receive the unchanged values as well
        // as the changed ones.
        const auto& reopened = log.opens.back();
        EXPECT_EQ(reopened.resolution, size);
        EXPECT_EQ(reopened.frame_rate.second, c.rate ? 6000u : 3000u);
        EXPECT_EQ(reopened.bitrate, c.bitrate ? 500u : 320u);
    } else {
        // However many things changed, the encoder is asked once, with one bit per change in
        // `changes`. Only the fields whose bit is set are compared.
        ASSERT_EQ(log.reconfigures.size(), 1u);
        const auto& r = log.reconfigures[0];
        EXPECT_EQ(r.changes, c.reconfigured);
        if (c.resize) {
            EXPECT_EQ(r.resolution, size);
        }
        if (c.rate) {
            EXPECT_EQ(r.frame_rate, (video_frame_rate_t{90000, 6000}));
        }
        if (c.bitrate) {
            const bool screen = c.source == VideoMedia::SCREEN;
            // Screen content keeps its 80 % rule in a reconfiguration: 500 set gives a target of
            // 400 and a maximum of 500.
            EXPECT_EQ(r.bitrate, screen ? 400u : 500u);
            EXPECT_EQ(r.max_bitrate, screen ? 500u : 0u);
        }
    }
    // Nothing pending any more: the next picture changes nothing.
    ASSERT_EQ(Picture(size.width, size.height), Error::NotPassedOn);
    EXPECT_EQ(log.opens.size(), c.opens);
    EXPECT_LE(log.reconfigures.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, H264EncoderFilterChange, testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The encoder claims that it can change the bitrate and then refuses. The same picture must still
// be encoded, after an opening that carries the new rate.
TEST_F(H264EncoderFilterTest, FailedReconfigurationFallsBackToAReopen) {
    net::test::LogCapture capture("medialib.H264EncoderFilter");
    log.capability_flags = VideoEncoder::bitrate_change;
    log.reconfigure_result = false;
    ASSERT_EQ(Start(Yuv(320, 180)), Error::Success);
    filter.set_bitrate(800000);
    // NotPassedOn is the normal result with no units queued, so the failed attempt does not show
    // in the picture's result.
    ASSERT_EQ(Picture(), Error::NotPassedOn);
    EXPECT_EQ(log.reconfigures.size(), 1u);
    ASSERT_EQ(log.opens.size(), 2u);
    EXPECT_EQ(log.opens[1].bitrate, 800u);
    EXPECT_EQ(capture.Count("Failed to reconfigure encoder"), 1u);
}

TEST_F(H264EncoderFilterTest, OpenFailuresAnswer59ThenNoEncoder60) {
    log.open_result = false;
    EXPECT_EQ(Start(Yuv(320, 180)), Error::EncoderOpenFailed);
    log.open_result = true;
    // OnStart is enough for the second attempt, because the failed opening did not discard the
    // announced media.
    ASSERT_EQ(filter.OnStart(nullptr), Error::Success);
    // The fake reports no capabilities, so the new rate forces an opening at the next picture,
    // which is told to fail.
    filter.set_framerate(6000);
    log.open_result = false;
    EXPECT_EQ(Picture(), Error::EncoderOpenFailed);
    // The failed opening left no encoder. The different error shows that this picture does not try
    // to open one again.
    EXPECT_EQ(Picture(), Error::EncoderFailure);
}

// A failed encode call must leave the encoder in place: the next picture succeeds without a new
// start.
TEST_F(H264EncoderFilterTest, EncodingFailureDropsOnlyThatPicture) {
    ASSERT_EQ(Start(Yuv(320, 180)), Error::Success);
    log.encode_result = false;
    EXPECT_EQ(Picture(), Error::EncoderFailure);
    log.encode_result = true;
    log.next_units.push_back({Unit(0x41, 50)});
    EXPECT_EQ(Picture(), Error::Success);
}

// A higher level does not disturb a running encoder; it is stored and used at the next opening.
// The packetization mode, which also decides the unit size limit, cannot wait that long.
TEST_F(H264EncoderFilterTest, ParametersThatOnlyRaiseTheLevelWaitForTheNextOpening) {
    zor::sip::SdpH264AVCParameters p;
    p.set_level(zor::sip::SdpH264Parameters::LEVEL_3_1);
    p.set_packetization_mode(1);
    filter.set_parameters(p, 255);
    ASSERT_EQ(Start(Yuv(320, 180)), Error::Success);
    p.set_level(zor::sip::SdpH264Parameters::LEVEL_4);
    filter.set_parameters(p, 255);
    ASSERT_EQ(Picture(), Error::NotPassedOn);
    EXPECT_EQ(log.opens.size(), 1u);
    filter.OnStop(nullptr);
    ASSERT_EQ(filter.OnStart(nullptr), Error::Success);
    ASSERT_EQ(log.opens.size(), 2u);
    EXPECT_EQ(log.opens[1].max_level, zor::sip::SdpH264Parameters::LEVEL_4);
    // Another packetization mode reopens before the picture.
    p.set_packetization_mode(0);
    filter.set_parameters(p, 97);
    ASSERT_EQ(Picture(), Error::NotPassedOn);
    ASSERT_EQ(log.opens.size(), 3u);
    // With mode 0 the encoder gets the payload limit, here the default of 1380, as this test sets
    // no other.
    EXPECT_EQ(log.opens[2].max_nal_size, 1380u);
    log.next_units.push_back({Unit(0x41, 50)});
    ASSERT_EQ(Picture(), Error::Success);
    EXPECT_EQ(sink.frames.back()[0].payload_type, 97u);  // the override
}

// Stop, new media and start are called as one sequence, with the marker alive around all three and
// gone before the next picture.
TEST_F(H264EncoderFilterTest, SizeChangeOfTheRowRestartsTheEncoderAtTheNewSize) {
    ASSERT_EQ(Start(Yuv(320, 180)), Error::Success);
    {
        media_chain_restart marker(true);
        filter.OnStop(nullptr);
        ASSERT_EQ(filter.OnMediaChange(nullptr, Yuv(640, 360)), Error::Success);
        ASSERT_EQ(filter.OnStart(nullptr), Error::Success);
    }
    ASSERT_EQ(log.opens.size(), 2u);
    EXPECT_EQ(log.opens[1].resolution, (VideoResolution{640, 360}));
    ASSERT_EQ(Picture(640, 360), Error::NotPassedOn);
    // The encoder was already opened at 640x360, so the first picture of that size must not be
    // taken for another resize.
    EXPECT_EQ(log.opens.size(), 2u);
    // The sink sees the restart as a full sequence: a stop first, then the new media, then the
    // start.
    EXPECT_EQ(sink.calls,
              (std::vector<std::string>{"media 2", "start", "stop", "media 2", "start"}));
}

TEST_F(H264EncoderFilterTest, SlowPictureIsLoggedAtNotice) {
    net::test::LogCapture capture("medialib.H264EncoderFilter", log::Priority::Notice);
    ASSERT_EQ(Start(Yuv(320, 180)), Error::Success);  // 33 ms per picture
    // Set after the start. 40 ms is longer than the 33 ms a picture lasts and must be logged; the
    // 20 ms set further down is within it and must stay silent.
    log.encode_cost = 40ms;
    log.next_units.push_back({Unit(0x41, 50)});
    ASSERT_EQ(Picture(), Error::Success);
    log.encode_cost = 20ms;
    log.next_units.push_back({Unit(0x41, 50)});
    ASSERT_EQ(Picture(), Error::Success);
    EXPECT_EQ(capture.Count("OnFrame took too long (40 ms)"), 1u);
    // Counts messages of any wording, so the quick second picture cannot have logged something
    // else at this level.
    EXPECT_EQ(capture.Messages(log::Priority::Notice).size(), 1u);
}

class H264EncoderFilterDump : public H264EncoderFilterTest {
protected:
    // Writes the settings to a file and loads them into the filter. It has to run before Start,
    // since the dump file is created there.
    void EnableDump(const std::string& folder) {
        auto settings = base::SettingsIO::CreateFileSettingsIO(conf.Path("s.conf"));
        long error = 0;
        ASSERT_TRUE(
            settings.WriteBoolean(settingkeys::DUMP_COMPRESSED_VIDEO_FROM_ENC, true, error));
        ASSERT_TRUE(settings.WriteString(settingkeys::MEDIA_DUMP_FOLDER, folder, error));
        filter.load_knowledge(settings);
    }
    // The settings file has a folder of its own, because the tests change the mode of the dump
    // folder and look at its contents.
    zor::test::TempDir conf;
    zor::test::TempDir dumps;
};

TEST_F(H264EncoderFilterDump, WritesAnnexBIntoAPrivateFolder) {
    ASSERT_EQ(::chmod(dumps.Path().c_str(), 0700), 0);
    EnableDump(dumps.Path());
    net::test::LogCapture capture("medialib.H264EncoderFilter", log::Priority::Warn);
    ASSERT_EQ(Start(Yuv(320, 180)), Error::Success);
    // The path is known right after the start and before the first picture, so the file is created
    // even if nothing is encoded.
    const std::string path = filter.dump_path();
    ASSERT_FALSE(path.empty());
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_TRUE(
        std::regex_match(name, std::regex(R"(AnnexBFromEnc_\d\d-\d\d-\d\d\.\d\d\d_\d+\.h264)")))
        << name;
    // One warning and no error is expected, and it must name the file, so that whoever reads the
    // log knows that video is being written and where.
    ASSERT_EQ(capture.Messages(log::Priority::Warn).size(), 1u);
    EXPECT_NE(capture.Messages(log::Priority::Warn)[0].find(path), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The delimiter is left out of the payloads but has to be in the dump, which holds the units
    // as the encoder gave them.
    log.next_units.push_back({Unit(0x09, 2), Unit(0x67, 3)});
    ASSERT_EQ(Picture(), Error::Success);
    // Stopped before reading, so that the whole content is in the file.
    filter.OnStop(nullptr);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Two units, each behind a start code of four bytes: 4 + 2 + 4 + 3 = 13. The length must be
    // given because the literal contains zero bytes.
    EXPECT_EQ(bytes, std::string("\0\0\0\1\x09\x11\0\0\0\1\x67\x11\x11", 13));
    // The next start writes another file.
    ASSERT_EQ(filter.OnStart(nullptr), Error::Success);
    EXPECT_NE(filter.dump_path(), path);
    EXPECT_FALSE(filter.dump_path().empty());
}

// Three folders that must not be used: one writable by its group, one that does not exist and an
// empty setting. A dump that cannot be written must not keep the encoder from starting.
TEST_F(H264EncoderFilterDump, NoDumpIntoAFolderOthersMayWrite) {
    for (const char* folder : {"shared", "missing", ""}) {
        const std::string dir = std::string(folder).empty() ? "" : dumps.Path(folder);
        if (std::string(folder) == "shared") {
            std::filesystem::create_directory(dir);
            ASSERT_EQ(::chmod(dir.c_str(), 0770), 0);
        }
        EnableDump(dir);
        // Created anew in each round, so the counts cover one start. The threshold Warn lets
        // errors through as well, so both can be counted.
        net::test::LogCapture capture("medialib.H264EncoderFilter", log::Priority::Warn);
        ASSERT_EQ(Start(Yuv(320, 180)), Error::Success) << folder;
        EXPECT_TRUE(filter.dump_path().empty()) << folder;
        EXPECT_EQ(capture.Messages(log::Priority::Error).size(), 1u) << folder;
        EXPECT_EQ(capture.Messages(log::Priority::Warn).size(), 0u) << folder;
        filter.OnStop(nullptr);
    }
    // The refused folder has to stay empty: the filter must check it before it creates a file, or
    // leave none behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dumps.Path("shared")),
                            std::filesystem::directory_iterator()),
              0);
}

// The codec kit stand-in through the factory: what leaves the filter are
// RFC 6184 payloads that rebuild into an access unit the kit decodes.
class H264EncoderFilterKit : public testing::Test {
protected:
    // Runs even if an ASSERT ended the test early. By then the test's filter and decoder are
    // destroyed, so the codecs are not unloaded while still in use.
    void TearDown() override { Codecs::unload(); }
};

TEST_F(H264EncoderFilterKit, KitPayloadsRebuildIntoDecodablePictures) {
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    // Built without a factory of its own, so the encoder comes from the codecs loaded above.
    H264EncoderFilter filter;
    EncfPayloadSink sink;
    ASSERT_EQ(filter.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    filter.SetPType(96);
    filter.set_bitrate(300000);
    ASSERT_EQ(filter.OnMediaChange(nullptr, Yuv(320, 180)), Error::Success);
    ASSERT_EQ(filter.OnStart(nullptr), Error::Success);
    // 320 x 180 x 3 / 2 = 86400 bytes; U starts at 57600 and V at 72000.
    std::vector<std::uint8_t> planes(320 * 180 * 3 / 2);
    for (std::size_t i = 0; i < planes.size(); ++i) {
        planes[i] = static_cast<std::uint8_t>(i * 7);
    }
    YUV420Block p;
    p.width = 320;
    p.height = 180;
    p.y = planes.data();
    p.u = planes.data() + 320 * 180;
    p.v = p.u + 320 * 180 / 4;
    p.y_pitch = 320;
    p.u_pitch = p.v_pitch = 160;
    for (int i = 0; i < 3; ++i) {
        // The step is a thirtieth of 1'000'000'000, in keeping with the 3000 ticks of the
        // announced media.
        p.time = 1'000'000'000 + i * 33'333'333;
        const Error e = filter.OnFrame(nullptr, &p);
        // An encoder may take a picture without giving output for it, so both results are accepted
        // here; at least one chain is demanded below.
        ASSERT_TRUE(e == Error::Success || e == Error::NotPassedOn);
    }
    filter.OnStop(nullptr);
    ASSERT_FALSE(sink.frames.empty());
    // The first chain must contain an IDR picture, or the decoder would have nothing to start
    // from.
    EXPECT_NE(sink.frames[0][0].flags & MEMBLK_FLAG_SEND_IFRAME, 0u);

    std::unique_ptr<VideoDecoder> decoder;
    ASSERT_TRUE(open_video_decoder(false, {}, decoder));
    int pictures = 0;
    for (const auto& chain : sink.frames) {
        compressed_video_t au;
        // One buffer per chain, so fragments cannot run over from one access unit into the next.
        byte_string fu;
        for (const auto& payload : chain) {
            EXPECT_LE(payload.bytes.size(), 1380u);
            // The low five bits tell the payload kinds apart: 24 is a STAP-A with several units,
            // 28 an FU-A fragment, and the rest are taken as a single unit.
            const std::uint8_t type = payload.bytes[0] & 0x1F;
            if (type == RFC6184::kStapA) {
                byte_string_list units;
                ASSERT_TRUE(RFC6184::split_stap_a(payload.bytes, units));
                for (const auto& u : units) {
                    au.nal_units.emplace_back(u.begin(), u.end());
                }
            } else if (type == RFC6184::kFuA) {
                // Fragments gather in `fu` until the last one reports the unit complete. It is
                // emptied then, or the next fragmented unit would be appended to this one.
                bool complete = false;
                ASSERT_TRUE(RFC6184::combine_fu_a(payload.bytes, fu, complete));
                if (complete) {
                    au.nal_units.emplace_back(fu.begin(), fu.end());
                    fu.clear();
                }
            } else {
                au.nal_units.emplace_back(payload.bytes.begin(), payload.bytes.end());
            }
        }
        uncompressed_video_t out;
        // A decoder may hold back a picture, so a call without output is no failure here; the
        // count at the end asks for at least one picture.
        if (decoder->decode(au, out)) {
            ++pictures;
            EXPECT_EQ(out.width, 320u);
            EXPECT_EQ(out.height, 180u);
        }
    }
    EXPECT_GE(pictures, 1);
}

}  // namespace
}  // namespace zor::medialib
