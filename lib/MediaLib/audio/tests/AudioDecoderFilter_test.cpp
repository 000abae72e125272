#include "zor/medialib/AudioDecoderFilter.h"

#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

// A decoder of one signed byte per sample (value x 100), with a frame of the
// announced ticks.
class ByteDecoder : public AudioDecoderFilter {
public:
    ByteDecoder() {
        m_outputMedia.clock_rate = 8000;
        m_outputMedia.ticks_per_frame = 160;
    }
    const char* GetFilterName() const override { return "ByteDecoder"; }

    bool failDecode = false;
    int starts = 0;
    int stops = 0;
    using AudioDecoderFilter::m_lastFrame;

protected:
    bool IsSupportedMedia(const CompressedMedia& media) override {
        return media.payload_class == PayloadClass::PCMU;
    }
    bool IsAllowedData(mem_block* block) override { return block->length < 1600; }
    bool Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                std::uint32_t& samples) override {
        if (failDecode || length > samples) {
            return false;
        }
        for (std::uint32_t i = 0; i < length; ++i) {
            out[i] = static_cast<std::int16_t>(static_cast<std::int8_t>(data[i]) * 100);
        }
        samples = length;
        return true;
    }
    std::uint32_t get_samples_in_packet(const mem_block* block) override { return block->length; }
    std::uint32_t samples_per_frame(const mem_block*) override {
        return m_outputMedia.ticks_per_frame;
    }
    bool ProcessStartEvent() override { return ++starts > 0; }
    bool ProcessStopEvent() override { return ++stops > 0; }
    const char* GetProfilerJobName() override { return "Byte Decoding"; }
};

struct Received {
    std::vector<std::int16_t> samples;
    std::int64_t time;
    std::uint32_t flags;
    std::uint8_t level;
};

class DecoderBaseSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "DecoderBaseSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        calls.push_back("media " + std::to_string(media.clock_rate) + "/" +
                        std::to_string(media.ticks_per_frame));
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        calls.push_back("start");
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { calls.push_back("stop"); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        Received r{std::vector<std::int16_t>(block->length / 2), block->time, block->flags,
                   block->audio_level};
        std::memcpy(r.samples.data(), block->data, block->length / 2 * 2);
        frames.push_back(r);
        return result;
    }
    std::vector<std::string> calls;
    std::vector<Received> frames;
    Error result = Error::Success;
};

// Announces PCMU at 8 kHz with `ticks` a frame, then starts.
void StartPcmu(IPutBufferPin& in, unsigned ticks) {
    CompressedMedia media(true, PayloadClass::PCMU, 0, 8000, 64000);
    media.ticks_per_frame = ticks;
    ASSERT_EQ(in.OnMediaChange(media), Error::Success);
    ASSERT_EQ(in.OnStart(), Error::Success);
}

// Hands over a one-byte comfort-noise block.
Error SendComfortNoise(IPutBufferPin& in) {
    std::uint8_t byte = 0;
    mem_block b;
    b.data = &byte;
    b.length = 1;
    b.flags = MEMBLK_FLAG_COMFORT_NOISE;
    return in.OnFrame(&b);
}

class AudioDecoderFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(decoder.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME)),
                  Error::Success);
        Start(160);
    }
    void Start(unsigned ticks) { StartPcmu(input(), ticks); }
    IPutBufferPin& input() { return *static_cast<IPutBufferPin*>(decoder.find_pin(IN_PIN_NAME)); }
    Error Send(std::uint16_t seq, std::uint32_t stamp, std::vector<std::uint8_t> payload,
               std::int64_t time = 0, std::uint32_t flags = 0) {
        mem_block block;
        block.data = payload.data();
        block.length = static_cast<std::uint32_t>(payload.size());
        block.sequence_number = seq;
        block.timestamp = stamp;
        block.time = time;
        block.flags = flags;
        const Error e = input().OnFrame(&block);
        lastLevel = block.audio_level;
        lastFlags = block.flags;
        return e;
    }
    static std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t value) {
        return std::vector<std::uint8_t>(n, value);
    }

    ByteDecoder decoder;
    DecoderBaseSink sink;
    std::uint8_t lastLevel = 0;
    std::uint32_t lastFlags = 0;
};

TEST_F(AudioDecoderFilterTest, AnnouncesTheInputRateAndTicks) {
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"media 8000/160", "start"}));
    EXPECT_EQ(decoder.starts, 1);
    CompressedMedia other(true, PayloadClass::PCMA, 8, 8000, 64000);
    EXPECT_EQ(input().OnMediaChange(other), Error::MediaNotSupported);
    AudioMedia raw(1, 8000, 160, AudioMedia::PCM_S16LE);
    EXPECT_EQ(input().OnMediaChange(raw), Error::MediaNotSupported);
    // Ticks 0 keep the previous frame.
    CompressedMedia noTicks(true, PayloadClass::PCMU, 0, 8000, 64000);
    EXPECT_EQ(input().OnMediaChange(noTicks), Error::Success);
    EXPECT_EQ(sink.calls.back(), "media 8000/160");
}

// Sequence 100 then 103 (stamps 16000 and 16480): 320 samples concealed at
// 0.9 and 0.8 of the last frame, then the packet's 160.
TEST_F(AudioDecoderFilterTest, GapOfTwoPacketsIsConcealedWithFadingFrames) {
    std::vector<std::uint8_t> first(160);
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<std::uint8_t>(static_cast<int>(i % 50) - 25);  // -2500..2400
    }
    ASSERT_EQ(Send(100, 16000, first, 1'000'000'000), Error::Success);
    ASSERT_EQ(sink.frames.size(), 1u);
    ASSERT_EQ(Send(103, 16480, Bytes(160, 7), 2'000'000'000), Error::Success);
    ASSERT_EQ(sink.frames.size(), 4u);
    for (std::size_t i = 0; i < 160; ++i) {
        const int x = (static_cast<int>(i % 50) - 25) * 100;
        EXPECT_EQ(sink.frames[1].samples[i], static_cast<std::int16_t>(std::trunc(x * 0.9))) << i;
        EXPECT_EQ(sink.frames[2].samples[i], static_cast<std::int16_t>(std::trunc(x * 0.8))) << i;
        EXPECT_EQ(sink.frames[3].samples[i], 700);
    }
    // 20 ms apart from the packet's time; the first block of the packet is
    // not a continuation, the later ones are.
    EXPECT_EQ(sink.frames[1].time, 2'000'000'000);
    EXPECT_EQ(sink.frames[2].time, 2'020'000'000);
    EXPECT_EQ(sink.frames[3].time, 2'040'000'000);
    EXPECT_EQ(sink.frames[1].flags & MEMBLK_FLAG_CONTINUATION, 0u);
    EXPECT_NE(sink.frames[2].flags & MEMBLK_FLAG_CONTINUATION, 0u);
    EXPECT_NE(sink.frames[3].flags & MEMBLK_FLAG_CONTINUATION, 0u);
}

TEST_F(AudioDecoderFilterTest, WhichSequenceStepsConceal) {
    struct Case {
        std::uint16_t next;
        std::uint32_t nextStamp;
        std::size_t blocks;  // after the second packet, both packets' frames
    } const cases[] = {
        {501, 8160, 2},   // in order
        {502, 8000, 3},   // jump of 2 conceals one packet even without a stamp step
        {510, 8000, 11},  // jump of 10: nine packets
        {511, 9760, 2},   // jump of 11: none
        {500, 8000, 2},   // repeated
        {499, 7840, 2},   // backwards
        {502, 8800, 6},   // jump of 2, but the stamps say five frames
        {502, 8100, 3},   // a span not a multiple of the frame: the jump counts
    };
    for (const Case& c : cases) {
        ByteDecoder d;
        DecoderBaseSink s;
        ASSERT_EQ(d.find_pin(OUT_PIN_NAME)->connect(s.find_pin(IN_PIN_NAME)), Error::Success);
        auto& in = *static_cast<IPutBufferPin*>(d.find_pin(IN_PIN_NAME));
        ASSERT_NO_FATAL_FAILURE(StartPcmu(in, 160));
        std::vector<std::uint8_t> payload(160, 1);
        for (auto [seq, stamp] :
             {std::pair<std::uint16_t, std::uint32_t>{500, 8000}, {c.next, c.nextStamp}}) {
            mem_block b;
            b.data = payload.data();
            b.length = 160;
            b.sequence_number = seq;
            b.timestamp = stamp;
            ASSERT_EQ(in.OnFrame(&b), Error::Success);
        }
        EXPECT_EQ(s.frames.size(), c.blocks) << c.next << " " << c.nextStamp;
    }
}

TEST_F(AudioDecoderFilterTest, FirstPacketAfterStartAndAfterSequenceZeroAreNotConcealed) {
    ASSERT_EQ(Send(10, 1600, Bytes(160, 1)), Error::Success);
    input().OnStop();
    Start(160);
    ASSERT_EQ(Send(15, 2400, Bytes(160, 1)), Error::Success);
    EXPECT_EQ(sink.frames.size(), 2u);
    // Sequence 0 leaves "none yet": sequence 3 after it is not concealed.
    ASSERT_EQ(Send(0, 2560, Bytes(160, 1)), Error::Success);
    ASSERT_EQ(Send(3, 3040, Bytes(160, 1)), Error::Success);
    EXPECT_EQ(sink.frames.size(), 4u);
}

// A 30-ms packet under 20-ms frames leaves half a frame pending; the next
// packet completes it, and the block keeps the time of the packet that made it.
TEST_F(AudioDecoderFilterTest, LongerPacketLeavesAPendingBlock) {
    ASSERT_EQ(Send(1, 240, Bytes(240, 2), 5'000'000), Error::Success);
    ASSERT_EQ(sink.frames.size(), 1u);
    ASSERT_EQ(Send(2, 480, Bytes(240, 3), 35'000'000), Error::Success);
    ASSERT_EQ(sink.frames.size(), 3u);
    EXPECT_EQ(sink.frames[1].time, 25'000'000);
    EXPECT_EQ(sink.frames[1].samples[79], 200);
    EXPECT_EQ(sink.frames[1].samples[80], 300);
    EXPECT_EQ(sink.frames[2].time, 35'000'000 + 10'000'000);
    // Stop pushes a partly filled block.
    ASSERT_EQ(Send(3, 720, Bytes(80, 4), 65'000'000), Error::Success);
    EXPECT_EQ(sink.frames.size(), 3u);
    input().OnStop();
    ASSERT_EQ(sink.frames.size(), 4u);
    EXPECT_EQ(sink.frames[3].samples.size(), 160u);
    EXPECT_EQ(sink.frames[3].samples[0], 400);
    EXPECT_EQ(sink.frames[3].samples[159], 0);
    EXPECT_EQ(sink.calls.back(), "stop");
    EXPECT_EQ(decoder.stops, 1);
}

// A packet shorter than a frame is decoded into the pending block, not
// refused; two 10-ms packets make one 20-ms block.
TEST_F(AudioDecoderFilterTest, ShortPacketsFillThePendingBlock) {
    ASSERT_EQ(Send(1, 80, Bytes(80, 5), 0), Error::Success);
    EXPECT_TRUE(sink.frames.empty());
    ASSERT_EQ(Send(2, 160, Bytes(80, 6), 10'000'000), Error::Success);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].samples[0], 500);
    EXPECT_EQ(sink.frames[0].samples[159], 600);
    EXPECT_EQ(sink.frames[0].time, 0);
    // An empty payload has nothing to decode.
    EXPECT_EQ(Send(3, 240, {}), Error::NotCarriedOut);
}

TEST_F(AudioDecoderFilterTest, RefusalsAndFailuresPushNothing) {
    EXPECT_EQ(Send(1, 160, Bytes(1600, 1)), Error::NotConfigured);
    decoder.failDecode = true;
    EXPECT_EQ(Send(2, 320, Bytes(160, 1)), Error::NotCarriedOut);
    EXPECT_TRUE(sink.frames.empty());
    // The failed packet counts as decoded: the next one in order is not
    // concealed against the one before it.
    decoder.failDecode = false;
    ASSERT_EQ(Send(3, 480, Bytes(160, 1)), Error::Success);
    EXPECT_EQ(sink.frames.size(), 1u);
    // A push error ends the slicing.
    sink.result = Error::NotConnected;
    EXPECT_EQ(Send(4, 800, Bytes(320, 1)), Error::NotConnected);
    EXPECT_EQ(sink.frames.size(), 2u);
}

TEST_F(AudioDecoderFilterTest, LevelIsStampedUnlessPresent) {
    // Full-scale-ish square wave of 12700: 20 log10(12700/32767) = -8.23 dB, level 127 - 8.
    ASSERT_EQ(Send(1, 160, Bytes(160, 127)), Error::Success);
    EXPECT_EQ(lastLevel, 119);
    EXPECT_NE(lastFlags & MEMBLK_FLAG_AUDIO_LEVEL, 0u);
    EXPECT_EQ(sink.frames[0].level, 119);
    ASSERT_EQ(Send(2, 320, Bytes(160, 0)), Error::Success);
    EXPECT_EQ(lastLevel, 0);
    ASSERT_EQ(Send(3, 480, Bytes(160, 127), 0, MEMBLK_FLAG_AUDIO_LEVEL), Error::Success);
    EXPECT_EQ(lastLevel, 0);  // kept as it came
}

TEST_F(AudioDecoderFilterTest, ComfortNoiseIsGaussianAtTheConfiguredVolume) {
    std::vector<std::int16_t> noise;
    for (std::uint16_t seq = 1; seq <= 100; ++seq) {
        ASSERT_EQ(Send(seq, 0, Bytes(1, 0), 0, MEMBLK_FLAG_COMFORT_NOISE), Error::Success);
        EXPECT_EQ(lastLevel, 0);
        EXPECT_NE(lastFlags & MEMBLK_FLAG_AUDIO_LEVEL, 0u);
    }
    ASSERT_EQ(sink.frames.size(), 100u);
    double sum = 0.0;
    double squares = 0.0;
    int beyond = 0;
    for (const Received& r : sink.frames) {
        EXPECT_NE(r.flags & MEMBLK_FLAG_COMFORT_NOISE, 0u);
        for (std::int16_t x : r.samples) {
            sum += x;
            squares += double(x) * x;
            beyond += std::abs(x) > 3 * 25;
        }
    }
    const double n = 16000.0;
    const double mean = sum / n;
    const double sd = std::sqrt(squares / n - mean * mean);
    EXPECT_NEAR(mean, 0.0, 1.0);
    EXPECT_NEAR(sd, 25.0, 1.0);       // truncation toward zero shaves a little
    EXPECT_LT(beyond, 16000 * 0.01);  // 0.27 % expected beyond 3 sigma
}

TEST_F(AudioDecoderFilterTest, ComfortNoiseWithoutTicksMakesNothing) {
    ByteDecoder d;
    DecoderBaseSink s;
    ASSERT_EQ(d.find_pin(OUT_PIN_NAME)->connect(s.find_pin(IN_PIN_NAME)), Error::Success);
    auto& in = *static_cast<IPutBufferPin*>(d.find_pin(IN_PIN_NAME));
    // No ticks ever announced for this decoder and its own frame set to 0.
    CompressedMedia media(true, PayloadClass::PCMU, 0, 8000, 64000);
    media.ticks_per_frame = 0;
    ASSERT_EQ(in.OnMediaChange(media), Error::Success);
    const_cast<AudioMedia&>(d.output_media()).ticks_per_frame = 0;
    ASSERT_EQ(in.OnStart(), Error::Success);
    EXPECT_EQ(SendComfortNoise(in), Error::Success);
    EXPECT_TRUE(s.frames.empty());
}

TEST(AudioDecoderFilterSettings, ZeroComfortNoiseVolumeIsSilence) {
    zor::test::TempDir dir;
    {
        zor::base::SettingsIO io =
            zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("media.conf"));
        long error = 0;
        ASSERT_TRUE(io.WriteLong("ComfortNoiseVolume", 0, error));
        root_settings::set_instance(io);
    }
    ByteDecoder d;
    root_settings::set_instance(zor::base::SettingsIO::CreateDummySettingsIO(""));
    DecoderBaseSink s;
    ASSERT_EQ(d.find_pin(OUT_PIN_NAME)->connect(s.find_pin(IN_PIN_NAME)), Error::Success);
    auto& in = *static_cast<IPutBufferPin*>(d.find_pin(IN_PIN_NAME));
    ASSERT_NO_FATAL_FAILURE(StartPcmu(in, 160));
    ASSERT_EQ(SendComfortNoise(in), Error::Success);
    ASSERT_EQ(s.frames.size(), 1u);
    EXPECT_EQ(s.frames[0].samples, std::vector<std::int16_t>(160, 0));
}

// With "put_out" connected, each packet's whole output goes there as one
// block, and media changes, starts and stops go there instead of "out".
TEST(AudioDecoderFilterPackets, WholePacketPinTakesTheControlCalls) {
    ByteDecoder d;
    DecoderBaseSink frames;
    DecoderBaseSink packets;
    ASSERT_EQ(d.find_pin(OUT_PIN_NAME)->connect(frames.find_pin(IN_PIN_NAME)), Error::Success);
    ASSERT_EQ(d.find_pin(PUT_OUT_PIN_NAME)->connect(packets.find_pin(IN_PIN_NAME)), Error::Success);
    auto& in = *static_cast<IPutBufferPin*>(d.find_pin(IN_PIN_NAME));
    ASSERT_NO_FATAL_FAILURE(StartPcmu(in, 160));
    std::vector<std::uint8_t> payload(240, 9);
    mem_block b;
    b.data = payload.data();
    b.length = 240;
    b.sequence_number = 1;
    b.timestamp = 240;
    ASSERT_EQ(in.OnFrame(&b), Error::Success);
    in.OnStop();
    EXPECT_EQ(packets.calls, (std::vector<std::string>{"media 8000/160", "start", "stop"}));
    EXPECT_TRUE(frames.calls.empty());
    ASSERT_EQ(packets.frames.size(), 1u);
    EXPECT_EQ(packets.frames[0].samples.size(), 240u);
    EXPECT_EQ(frames.frames.size(), 2u);  // one full, one pushed at stop
}

}  // namespace
}  // namespace zor::medialib
