// Both H.264 codec paths end to end: raw 320x180 pictures -> encoder ->
// H264PacketizationFilter (packetize, small payloads so STAP-A and FU-A both
// occur) -> RTP-like numbered blocks -> H264PacketizationFilter (depacketize)
// -> decoder, every picture decoded above the luma PSNR floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CodecTestSinks.h"
#include "KitCodecTestSupport.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/GenericVideoDecoder.h"
#include "zor/medialib/GenericVideoEncoder.h"
#include "zor/medialib/H264PacketizationFilter.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/VideoDecoderImpl_Apple.h"
#include "zor/medialib/VideoDecoderImpl_Beamr4.h"
#include "zor/medialib/VideoEncoderApple.h"
#include "zor/medialib/VideoEncoderImpl_Beamr4.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;
using zor::medialib::kit_test::KitPicture;
using zor::medialib::test::CodecConnect;
using zor::medialib::test::CodecIn;

namespace {

// Runs twelve generated pictures one at a time through encoder, packetizer, depacketizer and
// decoder, once per codec path. PathPayloads and PathUnits record what the two filters emit, and
// PathChain turns recorded bytes back into a block chain for the next stage. Within one loop pass
// the units must come back identical and the decoded picture must match its source closely, so a
// stage that held a frame back would fail the test. Sequence numbers and the set of payload types
// seen carry over from picture to picture.
constexpr std::uint32_t kW = 320;
constexpr std::uint32_t kH = 180;
constexpr int kFrames = 12;
constexpr std::uint32_t kMaxPayload = 300;
// With the usual definition and a peak of 255, 32 dB corresponds to a mean squared luma error of
// about 41.
constexpr double kLumaFloorDb = 32.0;

// Copies each frame of payloads it receives, as the network would carry them.
class PathPayloads : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "PathPayloads"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    // One call is one frame, which the test relies on when it expects frames to grow by exactly
    // one per picture. The bytes are copied, so the record does not depend on the chain after the
    // call returns.
    Error OnFrame(IPutBufferPin*, mem_block* chain) override {
        byte_string_list frame;
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            frame.emplace_back(b->data, b->data + b->length);
        }
        frames.push_back(std::move(frame));
        return Error::Success;
    }
    std::vector<byte_string_list> frames;
};

// Collects the NAL units of each depacketized frame.
class PathUnits : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "PathUnits"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* chain) override {
        std::vector<std::string> units;
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            // Stored as strings, the type of nal_units, so a frame can be compared with the
            // encoder's output directly and handed to the decoder.
            units.emplace_back(reinterpret_cast<const char*>(b->data), b->length);
        }
        frames.push_back(std::move(units));
        return Error::Success;
    }
    std::vector<std::vector<std::string>> frames;
};

// A chain of blocks over owned bytes (one payload or unit each), with
// consecutive sequence numbers and the marker on the last.
class PathChain {
public:
    // Copies the payloads and points the blocks into that copy, so the caller's list may change
    // afterwards. The list must not be empty, because head() takes the first block.
    PathChain(const byte_string_list& payloads, std::uint16_t firstSequence,
              std::uint32_t timestamp)
        : m_bytes(payloads) {
        for (std::size_t i = 0; i < m_bytes.size(); ++i) {
            auto b = std::make_unique<mem_block>(7);
            b->data = m_bytes[i].data();
            b->length = static_cast<std::uint32_t>(m_bytes[i].size());
            // The cast makes numbering wrap at 16 bits, as RTP does: 65535 is followed by 0.
            b->sequence_number = static_cast<std::uint16_t>(firstSequence + i);
            b->ssrc = 0x5150;
            b->timestamp = timestamp;
            b->payload_type = 96;
            if (i + 1 == m_bytes.size()) {
                b->flags |= MEMBLK_FLAG_MARKER;
            }
            if (!m_blocks.empty()) {
                m_blocks.back()->next = b.get();
            }
            m_blocks.push_back(std::move(b));
        }
    }
    mem_block* head() { return m_blocks.front().get(); }

private:
    byte_string_list m_bytes;
    std::vector<std::unique_ptr<mem_block>> m_blocks;
};

struct CodecPathCase {
    // Also becomes the gtest parameter name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    bool kit;  // the codec kit stand-in, else the platform layer
};

class H264CodecPathRoundTrip : public ::testing::TestWithParam<CodecPathCase> {
protected:
    void SetUp() override {
        if (GetParam().kit) {
            // A fatal failure here makes gtest skip the test body but still run TearDown.
            ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
        }
    }
    void TearDown() override {
        if (GetParam().kit) {
            // The encoder and decoder are locals of the test body, so they are already destroyed
            // when the codecs are unloaded.
            Codecs::unload();
        }
    }
};

TEST_P(H264CodecPathRoundTrip, EveryPictureComesBackAboveTheLumaFloor) {
    const CodecPathCase& c = GetParam();
    std::unique_ptr<VideoEncoder> encoder;
    std::unique_ptr<VideoDecoder> decoder;
    if (c.kit) {
        encoder = std::make_unique<GenericVideoEncoder<VideoEncoderImpl_Beamr4>>();
        decoder = std::make_unique<GenericVideoDecoder<VideoDecoderImpl_Beamr4>>();
    } else {
        VideoEncoder::capabilities_t caps;
        // Only the success of the query matters; caps is not used afterwards.
        ASSERT_TRUE(VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps));
        encoder = std::make_unique<GenericVideoEncoder<VideoEncoderApple>>();
        decoder = std::make_unique<GenericVideoDecoder<VideoDecoderImpl_Apple>>();
    }
    VideoEncoder::open_arg_t a;
    a.input_format = i420;
    a.resolution = {kW, kH};
    a.frame_rate = {30, 1};
    a.bitrate = 1000;
    a.max_bitrate = 1200;
    a.max_level = zor::sip::SdpH264Parameters::LEVEL_3_1;
    ASSERT_TRUE(encoder->open(a));
    ASSERT_TRUE(decoder->open({}));

    H264PacketizationFilter packetizer(H264PacketizationFilter::packetize);
    H264PacketizationFilter depacketizer(H264PacketizationFilter::depacketize);
    PathPayloads payloads;
    PathUnits units;
    CodecConnect(packetizer, payloads);
    CodecConnect(depacketizer, units);
    packetizer.packetizing = true;
    packetizer.max_payload_size = kMaxPayload;
    // Set on the depacketizer too: the constructor argument chooses the direction, not this flag.
    depacketizer.packetizing = true;
    ASSERT_EQ(CodecIn(packetizer).OnStart(), Error::Success);
    ASSERT_EQ(CodecIn(depacketizer).OnStart(), Error::Success);

    // Gathered over the whole run, since a single picture need not produce both payload kinds.
    std::set<int> payload_kinds;
    std::uint16_t sequence = 100;
    double worst = 99;
    int decoded = 0;
    for (int i = 0; i < kFrames; ++i) {
        KitPicture picture(kW, kH, i);
        // Nanosecond steps of 1/30 s, matching the frame rate given to the encoder. The block
        // timestamps advance by 3000, the same interval on a 90 kHz clock, so picture 2 has 6000.
        const std::int64_t time = 1'000'000'000LL + i * 33'333'333LL;
        compressed_video_t au;
        ASSERT_TRUE(encoder->encode({}, picture.view(time), au)) << c.name << " frame " << i;
        ASSERT_FALSE(au.nal_units.empty()) << c.name << " frame " << i;

        byte_string_list nals;
        for (const std::string& n : au.nal_units) {
            nals.emplace_back(n.begin(), n.end());
        }
        // Input numbering restarts at 0 for each picture; the running sequence is applied only to
        // the wire chain.
        PathChain in(nals, 0, static_cast<std::uint32_t>(i * 3000));
        ASSERT_EQ(CodecIn(packetizer).OnFrame(in.head()), Error::Success) << c.name << " " << i;
        ASSERT_EQ(payloads.frames.size(), static_cast<std::size_t>(i + 1));
        // The reference stays valid for this pass, because payloads gains no further frame until
        // the next picture is packetized.
        const byte_string_list& sent = payloads.frames.back();
        for (const byte_string& p : sent) {
            ASSERT_FALSE(p.empty());
            // The limit is inclusive: a payload of exactly 300 bytes passes.
            EXPECT_LE(p.size(), kMaxPayload) << c.name << " frame " << i;
            payload_kinds.insert(p[0] & 0x1F);
        }

        PathChain wire(sent, sequence, static_cast<std::uint32_t>(i * 3000));
        // Keeps numbering free of gaps across pictures: if the first yields 5 payloads, it uses
        // 100 to 104 and the next starts at 105.
        sequence = static_cast<std::uint16_t>(sequence + sent.size());
        ASSERT_EQ(CodecIn(depacketizer).OnFrame(wire.head()), Error::Success)
            << c.name << " frame " << i;
        ASSERT_EQ(units.frames.size(), static_cast<std::size_t>(i + 1));
        // Units must survive byte for byte and in order, which leaves the codec as the only source
        // of picture loss.
        EXPECT_EQ(units.frames.back(), au.nal_units) << c.name << " frame " << i;

        compressed_video_t received;
        received.timestamp = au.timestamp;
        // Uses the depacketized units, not the encoder's own, so the decoder really sees what
        // crossed the path. The timestamp is copied straight from the encoder's output.
        received.nal_units = units.frames.back();
        uncompressed_video_t out;
        ASSERT_TRUE(decoder->decode(received, out)) << c.name << " frame " << i;
        ++decoded;
        // Dimensions are asserted first, since a PSNR between pictures of different sizes would
        // mean nothing.
        ASSERT_EQ(out.width, kW);
        ASSERT_EQ(out.height, kH);
        const double psnr = kit_test::luma_psnr(picture, out);
        // worst starts at 99, so the printed figure never exceeds that, even for a perfect match.
        worst = std::min(worst, psnr);
        EXPECT_GT(psnr, kLumaFloorDb) << c.name << " frame " << i;
    }
    EXPECT_EQ(decoded, kFrames);
    EXPECT_TRUE(payload_kinds.contains(RFC6184::kStapA)) << c.name;
    EXPECT_TRUE(payload_kinds.contains(RFC6184::kFuA)) << c.name;
    std::cout << c.name << ": worst luma PSNR " << worst << " dB over " << kFrames << " pictures\n";
}

INSTANTIATE_TEST_SUITE_P(Paths, H264CodecPathRoundTrip,
                         ::testing::Values(CodecPathCase{"Kit", true},
                                           CodecPathCase{"Platform", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
