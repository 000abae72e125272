#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zor/medialib/Recorder/AudioEncoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zor::medialib {

// AAC-LC at 64000 bit/s over libavcodec's native "aac" encoder, mono 16-bit
// input. Inputs are gathered into the codec's 1024-sample frames; every
// packet becomes one access unit stamped exactly (its pts in samples turned
// into nanoseconds from the first input of the stream).
class AudioEncoder_AAC : public Recorder::AudioEncoder {
public:
    static constexpr std::uint64_t kDefaultBitRate = 64000;

    AudioEncoder_AAC();
    ~AudioEncoder_AAC() override;

    std::span<const std::uint8_t> decoder_specific_info() const override;
    std::uint32_t delay_samples() const override;

    // Samples waiting for a full codec frame, and the time of the first.
    std::uint32_t buffered_samples() const { return m_buffered; }
    std::int64_t pending_timestamp() const { return m_pendingTimestamp; }
    // The codec's input samples per frame (1024 while open).
    std::uint32_t frame_samples() const { return m_frameSamples; }

protected:
    bool encoderOpen(const open_arg& arg) override;
    bool encoderEncode(const Input& input, CompressedFrame& frame) override;
    bool encoderFlush(CompressedFrame& frame) override;
    void encoderClose() override;

private:
    // Feeds `count` samples (null: drain) and collects every finished packet.
    bool encode_samples(const std::int16_t* pcm, std::uint32_t count, CompressedFrame& frame);
    bool receive_packets(CompressedFrame& frame);
    std::int64_t stamp_of(std::int64_t samples) const;
    void release();

    open_arg m_arg;
    std::uint64_t m_bitRate = kDefaultBitRate;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<std::int16_t> m_input;  // one codec frame of input
    std::uint32_t m_frameSamples = 0;
    std::uint32_t m_buffered = 0;
    std::int64_t m_pendingTimestamp = 0;
    // Stream time: stamp of input sample 0 and the samples fed so far.
    bool m_anchored = false;
    std::int64_t m_anchor = 0;
    std::int64_t m_fedSamples = 0;
    bool m_drained = false;
};

}  // namespace zor::medialib
