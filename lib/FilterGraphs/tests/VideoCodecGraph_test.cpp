/*
 * Drives a video codec graph by hand: feeds push media formats and frames into its pins, and taps
 * on its outputs copy what arrives for later comparison. In the round-trip tests, generated
 * pictures go through the encoder, the captured payloads are rebuilt into block chains, and those
 * chains go back in through the decoder. These tests load the codecs before configuring the graph,
 * wire the pins before sending a format, and stop the camera before reading the encoded output.
 * Smaller tests check listener order, mute and freezer state, the frame skip setting, refusal of a
 * foreign payload type and the path for pre-encoded frames.
 */
#include "FilterGraphs/VideoCodecGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "FilterGraphs/UdpRtpGraph.h"
#include "LoopbackCall.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/FecType.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaChangeFilter.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/VideoCodecPerformanceReporter.h"
#include "zor/medialib/VideoFreezer.h"
#include "zor/medialib/mem_block.h"

namespace FilterGraphs {
namespace {

using namespace zor::medialib;

// Appends itself to a call log shared by several listeners, so the log shows both who was told and
// in which order.
class OrderListener : public MediaChangeListener {
public:
    // The log is held by reference and must outlive the listener.
    OrderListener(std::vector<const OrderListener*>& calls) : m_calls(calls) {}
    void OnMediaChanged(const Media& media) override {
        m_calls.push_back(this);
        // The cast is unchecked, so this listener may be told about video media only; an audio
        // format arriving here would be read as the wrong type.
        width = static_cast<const VideoMedia&>(media).width;
    }
    // Stays 0 until the first notification, which lets a test tell a listener that was never
    // called from one that was.
    std::uint32_t width = 0;

private:
    std::vector<const OrderListener*>& m_calls;
};

// Builds a decoded-picture format with just the size, colour kind and pixel format; pitches and
// buffer size are left as the constructor sets them.
VideoMedia Decoded(std::uint32_t width, std::uint32_t height) {
    VideoMedia m(VideoMedia::LIVE);
    m.width = width;
    m.height = height;
    m.color_kind = VideoMedia::COLOR_YUV;
    m.pixel_format = VideoMedia::YV12;
    return m;
}

TEST(VideoCodecGraph, VideoChangesReachEveryListenerInSetOrder) {
    VideoCodecGraph graph("udp.video", MEDIA_STREAM_VIDEO, 0);
    std::vector<const OrderListener*> calls;
    // Allocated apart so the set order differs from the insertion order by chance only.
    std::vector<std::unique_ptr<OrderListener>> listeners;
    for (int i = 0; i < 4; ++i) {
        listeners.push_back(std::make_unique<OrderListener>(calls));
    }
    // Inserting from last to first means that calls made in insertion order would come out
    // descending if the allocations happen to have ascending addresses, and would then fail the
    // comparison.
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
        graph.AddMediaChangeListener(it->get());
    }
    // Three of the four listeners remain, and the removed one must keep its width of 0.
    graph.RemoveMediaChangeListener(listeners[2].get());

    // The tap as the decoders' frames reach it.
    Filter& tap = graph.media_change_tap();
    auto& in = *static_cast<IPutBufferPin*>(tap.find_pin(IN_PIN_NAME));
    in.OnMediaChange(Decoded(320, 180));
    // A notification for this format would add entries to the log and break the equality below,
    // besides reaching the unchecked cast in the listener.
    in.OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE));  // not told

    // The expected order is taken from the graph's own collection, then checked separately to be
    // ascending by address.
    std::vector<const OrderListener*> expected;
    for (MediaChangeListener* l : graph.GetMediaChangeListeners()) {
        expected.push_back(static_cast<const OrderListener*>(l));
    }
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(listeners[0]->width, 320u);
    EXPECT_EQ(listeners[2]->width, 0u);
}

TEST(VideoCodecGraph, SourceResolutionConnectionIsEmpty) {
    VideoCodecGraph graph("udp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    // Nothing drives the graph after connect, so this flag could turn true only if connect itself
    // ran the callback.
    bool ran = false;
    auto connection =
        graph.connect([&](std::uint32_t, zor::mediadescription::VideoResolution) { ran = true; });
    EXPECT_FALSE(connection.connected());
    EXPECT_FALSE(ran);
}

TEST(VideoCodecGraph, MuteFlagAndFreezerModeFollowTheirSetters) {
    VideoCodecGraph graph("udp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    // The setters are read back on a graph with no codec configured and no media flowing, so the
    // state must not depend on a running chain.
    EXPECT_FALSE(graph.GetVideoMute());
    graph.SetVideoMute(true);
    EXPECT_TRUE(graph.GetVideoMute());
    graph.enable_video_freezer(true);
    EXPECT_EQ(graph.freezer_mode(), VideoFreezer::SEND_FROZEN_VIDEO);
    graph.enable_video_freezer(false);
    EXPECT_EQ(graph.freezer_mode(), VideoFreezer::PASS_THRU);
}

// Hands on what it is given.
class GraphFeed : public put_buffer_filter {
public:
    const char* GetFilterName() const override { return "GraphFeed"; }
    // Opens the input pin to the test, which then plays the upstream filter: format, start,
    // frames, stop.
    IPutBufferPin& in() { return in_pin; }
};

// Copies the payloads of the encoded output, one entry per block, with marker.
class PayloadTap : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    // The marker is kept per block because the tap drops frame boundaries; a reader finds the end
    // of a frame again by looking for it.
    struct Payload {
        std::vector<std::uint8_t> bytes;
        bool marker;
        std::uint8_t payload_type;
    };
    const char* GetFilterName() const override { return "PayloadTap"; }
    // Accepts whatever format is offered, so the tap never makes a connection or a start fail.
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    // Bytes are copied because the tests read them after this call has returned. A chain of three
    // blocks adds three entries.
    Error OnFrame(IPutBufferPin*, mem_block* chain) override {
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            payloads.push_back({std::vector<std::uint8_t>(b->data, b->data + b->length),
                                (b->flags & MEMBLK_FLAG_MARKER) != 0, b->payload_type});
        }
        return Error::Success;
    }
    std::vector<Payload> payloads;
};

// Keeps the luma of each decoded picture.
class PictureTap : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    struct Picture {
        std::uint32_t width, height;
        std::vector<std::uint8_t> luma;
    };
    const char* GetFilterName() const override { return "PictureTap"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    // The cast holds for decoded output only, where the blocks are planar pictures; the tap must
    // not be placed on the encoded side.
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        const auto* p = static_cast<const YUV420Block*>(block);
        Picture picture{p->width, p->height, {}};
        // Rows are copied one at a time because the pitch may exceed the width. With a width of
        // 320 and a pitch of 384, row 1 starts at byte 384 and the 64 padding bytes of row 0 are
        // left out, so the result compares directly with unpadded luma.
        for (std::uint32_t r = 0; r < p->height; ++r) {
            picture.luma.insert(picture.luma.end(), p->y + r * p->y_pitch,
                                p->y + r * p->y_pitch + p->width);
        }
        pictures.push_back(std::move(picture));
        return Error::Success;
    }
    std::vector<Picture> pictures;
};

struct CodecCase {
    const char* name;
    std::uint8_t payload_type;
    // Applied to the one codec that both the encoder and the decoder get. Mode 0 allows single NAL
    // unit packets only, while mode 1 also allows aggregated and fragmented ones.
    int packetization_mode;
    // When set, one more picture than was sent is expected at the far end.
    bool black_frame_upon_stop;
};

class VideoCodecGraphCoding : public testing::TestWithParam<CodecCase> {};

// At this size a picture takes 86400 bytes: 57600 of luma and 14400 for each chroma plane of 160 x
// 90.
constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 180;

// A moving diagonal gradient in luma, grey chroma.
void Pattern(std::vector<std::uint8_t>& planes, YUV420Block& p, int index) {
    // Everything is set to 128, the neutral chroma value, and the luma part is then overwritten.
    // The block ends up pointing into this vector, so the vector must stay alive and unresized
    // while the block is in use.
    planes.assign(kWidth * kHeight * 3 / 2, 128);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            // Values run from 16 to 215. At x 100, y 100 and index 1 the sum is 204, which wraps
            // to 4 and gives 20. Each index step shifts the gradient by four pixels, so successive
            // pictures differ.
            planes[y * kWidth + x] = static_cast<std::uint8_t>(16 + (x + y + 4 * index) % 200);
        }
    }
    p.width = kWidth;
    p.height = kHeight;
    p.y = planes.data();
    // The U plane starts at byte 57600 and the V plane at byte 72000.
    p.u = planes.data() + kWidth * kHeight;
    p.v = p.u + kWidth * kHeight / 4;
    p.y_pitch = kWidth;
    p.u_pitch = p.v_pitch = kWidth / 2;
}

// The camera's pictures: YV12 at kWidth x kHeight, 15 per second.
VideoMedia CameraMedia() {
    VideoMedia raw(VideoMedia::LIVE);
    // 15 pictures of 6000 ticks make 90000 ticks a second, the clock rate used for the video
    // codecs here.
    raw.SetTicksPerFrame(6000);
    raw.width = kWidth;
    raw.height = kHeight;
    raw.color_kind = VideoMedia::COLOR_YUV;
    raw.pixel_format = VideoMedia::YV12;
    raw.y_pitch = kWidth;
    raw.u_pitch = kWidth / 2;
    raw.size = kWidth * kHeight * 3 / 2;
    return raw;
}

// Camera into the encoder, the encoded output into `encoded`, `network`
// into the decoder and the decoder onto `screen`; then the camera starts.
template <class EncodedTap>
void WireAndStart(VideoCodecGraph& graph, GraphFeed& camera, EncodedTap& encoded,
                  GraphFeed& network, PictureTap& screen) {
    // All pins are joined before the format and the start are sent, so both travel down a complete
    // chain. The network side is only wired here; the tests send its format and start once they
    // have encoded output to feed it.
    graph.ConnectToEncoder(camera);
    // A fatal assertion in a helper leaves just the helper, which is why the callers wrap this
    // function in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(graph.encoded_output().find_pin(OUT_PIN_NAME)->connect(encoded.find_pin(IN_PIN_NAME)),
              Error::Success);
    graph.ConnectToDecoder(network);
    graph.ConnectDecoderTo(screen);
    ASSERT_EQ(camera.in().OnMediaChange(CameraMedia()), Error::Success);
    ASSERT_EQ(camera.in().OnStart(), Error::Success);
}

// Peak signal-to-noise ratio in decibels over the length of the first vector, which must not be
// empty; the second must be at least as long. An error of 8 at each pixel gives a mean square of
// 64 and about 30.1 dB, just over the limit of 30 used in these tests.
double LumaPsnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    // Identical pictures have no error to divide by, so they get a fixed high score.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Pictures go in at the raw-video input, come out of the encoded output as
// RTP payloads, go back in as RTP frames of the negotiated payload type and
// leave the decoded output at the size sent, close to what was sent.
TEST_P(VideoCodecGraphCoding, PicturesEncodeAndDecodeThroughTheGraph) {
    const CodecCase c = GetParam();
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    zor::base::test::SimulatedClock clock;
    zor::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
    auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));

    UdpRtpGraph rtp("udp.video", MEDIA_STREAM_VIDEO, 0);
    VideoCodecGraph graph("udp.video", MEDIA_STREAM_VIDEO, 0);
    std::vector<const OrderListener*> calls;
    OrderListener listener(calls);
    graph.AddMediaChangeListener(&listener);
    graph.UseSettingsIO(&settings);

    const Codec codec = test::H264Codec(c.payload_type, 0x008);
    // The options sit behind a shared pointer, so they can be changed although the codec is const.
    // This happens before the codec is handed to the graph and replaces the mode 1 that the helper
    // sets.
    std::static_pointer_cast<H264Option>(codec.options)
        ->parameters.set_packetization_mode(c.packetization_mode);
    graph.SetDecoderCodecs({codec, test::UlpFecCodec(122)});
    graph.ConfigureDecoding(rtp);
    // Codec and size are set before ConfigureEncoding so that they are in place when it runs. The
    // size equals the camera's, which lets the output be compared pixel by pixel.
    graph.SetEncoderCodec(codec);
    graph.set_maximum_transmit_resolution({kWidth, kHeight});
    graph.ConfigureEncoding();
    graph.enable_black_frame_upon_stop(c.black_frame_upon_stop);

    GraphFeed camera;
    PayloadTap encoded;
    GraphFeed network;
    PictureTap screen;
    ASSERT_NO_FATAL_FAILURE(WireAndStart(graph, camera, encoded, network, screen));
    constexpr int kPictures = 3;
    std::vector<std::vector<std::uint8_t>> sent;
    // The pixel vector lives for one iteration, long enough for the OnFrame call. Only its first
    // 57600 bytes, the luma, are kept for the comparison.
    for (int i = 0; i < kPictures; ++i) {
        std::vector<std::uint8_t> planes;
        YUV420Block p;
        Pattern(planes, p, i);
        // Times start at one interval rather than at 0 and grow by a fifteenth of a second,
        // counted in nanoseconds.
        p.time = (i + 1) * 66'666'667LL;
        camera.in().OnFrame(&p);
        sent.emplace_back(planes.begin(), planes.begin() + kWidth * kHeight);
        clock.Advance(std::chrono::milliseconds(66));
    }
    // The stop can add a black frame to the encoded output, so the payloads are examined only
    // after it.
    camera.in().OnStop();
    ASSERT_FALSE(encoded.payloads.empty());
    EXPECT_EQ(encoded.payloads.front().payload_type, c.payload_type);
    // The loop below delivers a frame when it meets a marker, so payloads after the last marker
    // would never be sent.
    EXPECT_TRUE(encoded.payloads.back().marker);

    ASSERT_EQ(network.in().OnMediaChange(CompressedMedia(true, codec)), Error::Success);
    ASSERT_EQ(network.in().OnStart(), Error::Success);
    std::uint16_t sequence = 1000;
    // Owns the blocks of the frame being gathered; the next pointers between them are plain links.
    std::vector<std::unique_ptr<mem_block>> frame;
    int frames = 0;
    for (auto& payload : encoded.payloads) {
        auto b = std::make_unique<mem_block>(7);
        // The block points into the captured payload instead of copying it, so the payload list
        // must not change during this loop.
        b->data = payload.bytes.data();
        b->length = static_cast<std::uint32_t>(payload.bytes.size());
        b->sequence_number = sequence++;
        b->ssrc = 0x1234;
        b->payload_type = c.payload_type;
        // The frame counter moves only at a marker, so all packets of one frame carry the same
        // time.
        b->time = (frames + 1) * 66'666'667LL;
        if (payload.marker) {
            b->flags |= MEMBLK_FLAG_MARKER;
        }
        // Linking comes before the move into the vector. The address stays good afterwards,
        // because moving the owner does not move the block.
        if (!frame.empty()) {
            frame.back()->next = b.get();
        }
        frame.push_back(std::move(b));
        // Markers of no, no, yes, yes give a chain of three blocks and then a chain of one. The
        // blocks are freed once the call has returned.
        if (payload.marker) {
            network.in().OnFrame(frame.front().get());
            frame.clear();
            ++frames;
        }
    }
    network.in().OnStop();
    // The black frame upon stop follows the pictures when enabled.
    const int expected = kPictures + (c.black_frame_upon_stop ? 1 : 0);
    // That makes four frames for the case with the black frame and three for the case without.
    EXPECT_EQ(frames, expected);
    ASSERT_EQ(screen.pictures.size(), static_cast<std::size_t>(expected));
    if (c.black_frame_upon_stop) {
        const auto& black = screen.pictures.back().luma;
        ASSERT_EQ(black.size(), std::size_t{kWidth} * kHeight);
        // Luma 16 is black in limited-range video, so the last picture is compared with a plane
        // filled with that value.
        EXPECT_GT(LumaPsnr(black, std::vector<std::uint8_t>(black.size(), 16)), 30.0);
    }
    for (int i = 0; i < kPictures; ++i) {
        EXPECT_EQ(screen.pictures[i].width, kWidth);
        EXPECT_EQ(screen.pictures[i].height, kHeight);
        EXPECT_GT(LumaPsnr(screen.pictures[i].luma, sent[i]), 30.0) << "picture " << i;
    }
    // The decoded format reached the listener.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(listener.width, kWidth);
    Codecs::unload();
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoCodecGraphCoding,
                         testing::Values(CodecCase{"H264NonInterleaved", 109, 1, true},
                                         CodecCase{"H264SingleUnit", 96, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The encoded output's frames as the RTP output sends them: one entry per
// frame, media then FEC packets, numbered on.
class FrameTap : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    // Keeps the payload type as well, since media and FEC packets share a frame here and differ in
    // it.
    struct Packet {
        std::vector<std::uint8_t> bytes;
        std::uint32_t flags;
        std::uint8_t payload_type;
    };
    const char* GetFilterName() const override { return "FrameTap"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* chain) override {
        std::vector<Packet> frame;
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            // Other flag bits are masked off so that a test can compare the flags for exact
            // equality.
            frame.push_back({std::vector<std::uint8_t>(b->data, b->data + b->length),
                             b->flags & (MEMBLK_FLAG_MARKER | MEMBLK_FLAG_PROTECTION),
                             b->payload_type});
        }
        frames.push_back(std::move(frame));
        return Error::Success;
    }
    std::vector<std::vector<Packet>> frames;
};

// Whether an RTP payload of the frame holds an IDR slice (single NAL unit,
// STAP-A or the first FU-A fragment).
bool HasIdr(const std::vector<FrameTap::Packet>& frame) {
    constexpr std::uint8_t kIdr = 5;
    for (const auto& p : frame) {
        // FEC packets carry repair data rather than a NAL unit, and the fragment test below needs
        // a second byte.
        if ((p.flags & MEMBLK_FLAG_PROTECTION) != 0 || p.bytes.size() < 2) {
            continue;
        }
        // The low five bits of the first byte are the NAL unit type: 0x65 gives 5, an IDR slice.
        const std::uint8_t type = p.bytes[0] & 0x1F;
        // In a fragment the first byte only says FU-A; the type of the unit being split is in the
        // low bits of the second byte.
        if (type == 28 && (p.bytes[1] & 0x1F) == kIdr) {
            return true;
        }
        if (type == 24) {
            // After the header byte, each aggregated unit is preceded by a 16-bit size. With a
            // first size of 10, its type byte is at 3 and the next size at 13. The bound keeps the
            // type byte inside the packet, and a size that runs past the end finishes the loop.
            for (std::size_t at = 1; at + 2 < p.bytes.size();) {
                const std::size_t size = (std::size_t{p.bytes[at]} << 8) | p.bytes[at + 1];
                if ((p.bytes[at + 2] & 0x1F) == kIdr) {
                    return true;
                }
                at += 2 + size;
            }
        }
        if (type == kIdr) {
            return true;
        }
    }
    return false;
}

// Which sent packets the network loses: (frame, packet in frame).
struct RepairLossCase {
    const char* name;
    // Both numbers count from 0, so {2, 1} is the second packet of the third frame, which is its
    // FEC packet.
    std::vector<std::pair<int, int>> lost;
    std::vector<int> decoded;  // pictures that come out, in order
};

class FecReceivePath : public testing::TestWithParam<RepairLossCase> {};

// Pictures at FEC level 1, a key frame asked for before the seventh: every
// P-frame is one media packet and its one FEC packet. A lost repair
// packet of a complete frame holds back no later frame; lost media that FEC
// cannot rebuild still waits for the key frame.
TEST_P(FecReceivePath, LostRepairPacketHoldsBackNoCompleteFrame) {
    const RepairLossCase c = GetParam();
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    zor::base::test::SimulatedClock clock;
    zor::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
    auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    constexpr std::uint8_t kFecType = 122;
    constexpr std::uint8_t kH264Type = 109;

    UdpRtpGraph rtp("udp.video", MEDIA_STREAM_VIDEO, 0);
    VideoCodecGraph graph("udp.video", MEDIA_STREAM_VIDEO, 0);
    graph.UseSettingsIO(&settings);
    Codec codec = test::H264Codec(kH264Type);
    // Lower than the helper's 1000000. The loss cases rely on P-frames that fit in one packet,
    // which is asserted after encoding.
    codec.bitrate = 300000;
    graph.SetDecoderCodecs({codec, test::UlpFecCodec(kFecType)});
    graph.ConfigureDecoding(rtp);
    graph.set_fec_type(FecType::x_ulpfecuc);
    graph.SetPTypeFEC(kFecType);
    graph.SetEncoderCodec(codec);
    // The level is set after the FEC type and payload type and before ConfigureEncoding; the
    // returned value shows that the graph accepted it.
    ASSERT_EQ(graph.set_fec_level(1), 1u);
    graph.set_maximum_transmit_resolution({kWidth, kHeight});
    graph.ConfigureEncoding();

    GraphFeed camera;
    FrameTap encoded;
    GraphFeed network;
    PictureTap screen;
    ASSERT_NO_FATAL_FAILURE(WireAndStart(graph, camera, encoded, network, screen));
    for (int i = 0; i < 8; ++i) {
        if (i == 6) {
            graph.transmit_iframe(0);
        }
        std::vector<std::uint8_t> planes;
        YUV420Block p;
        Pattern(planes, p, i);
        p.time = (i + 1) * 66'666'667LL;
        camera.in().OnFrame(&p);
        clock.Advance(std::chrono::milliseconds(66));
    }
    // Eight pictures go in while the cases count frames 0 to 8, so the stop is expected to add a
    // ninth before the output is examined.
    camera.in().OnStop();
    // Frame 6 is the key frame asked for; every other frame after the first
    // is one media packet and its FEC packet.
    std::vector<std::size_t> keyFrames;
    for (std::size_t i = 0; i < encoded.frames.size(); ++i) {
        if (HasIdr(encoded.frames[i])) {
            keyFrames.push_back(i);
            // Frames with an IDR slice may take several packets, so the two-packet rule is not
            // applied to them.
            continue;
        }
        const auto& frame = encoded.frames[i];
        ASSERT_EQ(frame.size(), 2u) << "frame " << i << ": one media and one FEC packet";
        // The FEC packet ends the frame, so the marker is on it and not on the media packet.
        EXPECT_EQ(frame[0].flags, 0u);
        EXPECT_EQ(frame[1].flags, MEMBLK_FLAG_MARKER | MEMBLK_FLAG_PROTECTION);
        EXPECT_EQ(frame[1].payload_type, kFecType);
    }
    ASSERT_EQ(keyFrames, (std::vector<std::size_t>{0, 6}));

    // The RTP input's chains: consecutive numbers, the gap flag after a
    // number that did not come, FEC payload types flagged.
    ASSERT_EQ(network.in().OnMediaChange(CompressedMedia(true, codec)), Error::Success);
    ASSERT_EQ(network.in().OnStart(), Error::Success);
    std::uint16_t sequence = 65530;  // wraps
    std::vector<int> decoded;        // frames that gave a picture
    for (int i = 0; i < static_cast<int>(encoded.frames.size()); ++i) {
        std::vector<std::unique_ptr<mem_block>> chain;
        bool gap = false;
        for (int j = 0; j < static_cast<int>(encoded.frames[i].size()); ++j) {
            auto& packet = encoded.frames[i][j];
            // A lost packet still uses up its number, and that jump is what tells the receiver
            // about the loss.
            const std::uint16_t seq = sequence++;
            if (std::find(c.lost.begin(), c.lost.end(), std::make_pair(i, j)) != c.lost.end()) {
                // The flag is meant for the next packet in the same chain. Losing the first packet
                // leaves nothing before the hole, so the following one goes unflagged and the loss
                // shows only in its sequence number.
                gap = !chain.empty();
                continue;
            }
            auto b = std::make_unique<mem_block>(7);
            b->data = packet.bytes.data();
            b->length = static_cast<std::uint32_t>(packet.bytes.size());
            b->sequence_number = seq;
            b->ssrc = 0x1234;
            // Media and FEC packets of one frame share a timestamp: 6000 for frame 0, 12000 for
            // frame 1.
            b->timestamp = static_cast<std::uint32_t>(6000 * (i + 1));
            b->payload_type = packet.payload_type;
            b->flags = packet.flags | (gap ? MEMBLK_FLAG_SEQUENCE_GAP : 0u);
            b->time = (i + 1) * 66'666'667LL;
            gap = false;
            if (!chain.empty()) {
                chain.back()->next = b.get();
            }
            chain.push_back(std::move(b));
        }
        // Comparing the count around the call ties a picture to the frame whose delivery released
        // it. A frame that lost all its packets is not delivered at all.
        const std::size_t before = screen.pictures.size();
        if (!chain.empty()) {
            network.in().OnFrame(chain.front().get());
        }
        if (screen.pictures.size() > before) {
            decoded.push_back(i);
        }
    }
    network.in().OnStop();
    EXPECT_EQ(decoded, c.decoded);
    for (const auto& picture : screen.pictures) {
        EXPECT_EQ(picture.width, kWidth);
    }
    Codecs::unload();
}

// A single lost repair packet costs no picture, but losing two in a row stops the output after
// frame 2 until key frame 6. Losing all of frame 2 costs frames 2 to 5, since the P-frames after
// it build on it.
INSTANTIATE_TEST_SUITE_P(
    Losses, FecReceivePath,
    testing::Values(
        RepairLossCase{"NoLoss", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        RepairLossCase{"OnlyRepairPacket", {{2, 1}}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        RepairLossCase{"MediaPacketRebuilt", {{2, 0}}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        RepairLossCase{
            "RepairPacketThenNextMediaRebuilt", {{2, 1}, {3, 0}}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        RepairLossCase{"TwoRepairPacketsInARow", {{2, 1}, {3, 1}}, {0, 1, 2, 6, 7, 8}},
        RepairLossCase{"WholeFrame", {{2, 0}, {2, 1}}, {0, 1, 6, 7, 8}},
        RepairLossCase{"RepairPacketThenWholeFrame", {{2, 1}, {3, 0}, {3, 1}}, {0, 1, 2, 6, 7, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

// A payload type negotiated for another codec has no decoder: its frames
// are refused and nothing is decoded.
TEST(VideoCodecGraph, MjpgPayloadTypeIsRefusedByTheRouter) {
    UdpRtpGraph rtp("udp.video", MEDIA_STREAM_VIDEO, 0);
    VideoCodecGraph graph("udp.video", MEDIA_STREAM_VIDEO, 0);
    Codec mjpg;
    mjpg.payload_class = PayloadClass::MJPG;
    mjpg.clock_rate = 90000;
    mjpg.payload_type = 26;
    graph.SetDecoderCodecs({mjpg});
    graph.ConfigureDecoding(rtp);
    GraphFeed network;
    PictureTap screen;
    graph.ConnectToDecoder(network);
    graph.ConnectDecoderTo(screen);
    network.in().OnMediaChange(CompressedMedia(true, mjpg));
    network.in().OnStart();
    // The first byte looks like an H.264 IDR slice, so the refusal has to come from the payload
    // type and not from the content.
    std::vector<std::uint8_t> bytes = {0x65, 0x88, 0x84, 0x00};
    mem_block b(7);
    b.data = bytes.data();
    b.length = 4;
    b.payload_type = 26;
    b.flags |= MEMBLK_FLAG_MARKER;
    EXPECT_NE(network.in().OnFrame(&b), Error::Success);
    EXPECT_TRUE(screen.pictures.empty());
}

// Frames a camera encoded itself join the encoder chain's output unchanged.
TEST(VideoCodecGraph, PreencodedFramesReachTheEncodedOutput) {
    VideoCodecGraph graph("udp.video", MEDIA_STREAM_VIDEO, 0);
    GraphFeed camera;
    PayloadTap encoded;
    // No codec is loaded or configured here: the frames bypass the encoder and need only this
    // connection.
    graph.ConnectPreencodedPin(camera.find_pin(OUT_PIN_NAME));
    ASSERT_EQ(graph.encoded_output().find_pin(OUT_PIN_NAME)->connect(encoded.find_pin(IN_PIN_NAME)),
              Error::Success);
    std::vector<std::uint8_t> bytes = {0x65, 0x88, 0x84, 0x00};
    mem_block b(7);
    b.data = bytes.data();
    b.length = 4;
    b.payload_type = 109;
    b.flags |= MEMBLK_FLAG_MARKER;
    EXPECT_EQ(camera.in().OnFrame(&b), Error::Success);
    ASSERT_EQ(encoded.payloads.size(), 1u);
    EXPECT_EQ(encoded.payloads[0].bytes, bytes);
    EXPECT_EQ(encoded.payloads[0].payload_type, 109);
}

TEST(VideoCodecGraph, FrameSkipFollowsTheSettingOnlyWithSettings) {
    UdpRtpGraph rtp("udp.video", MEDIA_STREAM_VIDEO, 0);
    VideoCodecGraph graph("udp.video", MEDIA_STREAM_VIDEO, 0);
    graph.enable_video_freezer(true);
    graph.ConfigureDecoding(rtp);
    EXPECT_TRUE(graph.frame_skip_enabled());
    // Configuring the decoding must leave the freezer mode chosen beforehand as it was.
    EXPECT_EQ(graph.freezer_mode(), VideoFreezer::SEND_FROZEN_VIDEO);
    zor::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
    auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    long error = 0;
    // The value is written before the settings are attached and the decoding is configured again,
    // so it is there whichever of those steps reads it.
    ASSERT_TRUE(settings.GetImpl().WriteLong(settingkeys::ENABLE_FRAME_SKIP, 0, error));
    graph.UseSettingsIO(&settings);
    graph.ConfigureDecoding(rtp);
    EXPECT_FALSE(graph.frame_skip_enabled());
}

}  // namespace
}  // namespace FilterGraphs
