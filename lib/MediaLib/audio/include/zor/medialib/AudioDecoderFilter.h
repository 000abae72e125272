#pragma once

#include "zor/medialib/Decoder.h"
#include "zor/medialib/Media.h"

#include <array>
#include <cstdint>
#include <vector>

class mem_block;

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// The engine shared by the audio decoder filters. Takes one RTP payload per
// input block, works out the samples it carries and those lost since the
// last decoded packet, has the concrete decoder make them (or comfort
// noise, in-band FEC, or concealment for the gap), stamps the audio level on
// the input block and sends 16-bit samples on "out" cut into blocks of
// exactly one codec frame; a packet shorter than a frame fills a pending
// block that the next packet completes. When connected, the "put_out" pin
// gets each packet's whole decoded output as one block instead of the
// media changes, starts and stops (which then go there only).
//
// A decoder implements the pure virtual operations; Decode and the other
// coding calls must not write more samples than `samples` (or `lost`/
// `total`) allow on entry. Runs on the thread of the input pin's calls.
class AudioDecoderFilter : public Decoder {
public:
    ~AudioDecoderFilter() override;

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Samples to produce for `block`: its own (`packet`) plus those to
    // conceal before it (`lost`); 0 when the packet cannot be decoded.
    std::uint32_t calculate_samples_to_decode(mem_block* block, std::uint32_t& lost,
                                              std::uint32_t& packet);

    const AudioMedia& output_media() const { return m_outputMedia; }

protected:
    AudioDecoderFilter();

    virtual bool IsSupportedMedia(const CompressedMedia& media) = 0;
    virtual bool IsAllowedData(mem_block* block) = 0;
    // Decodes one payload into `out`; `samples` comes in as the room (the
    // expected count) and leaves as the count written. False on failure.
    virtual bool Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                        std::uint32_t& samples) = 0;
    // Comfort noise of `samples` samples (Gaussian, or silence on a
    // multipoint bridge or at a volume below 1).
    virtual bool decode_cn(const mem_block* block, std::int16_t* out, std::uint32_t& samples);
    // Restores `lost` samples from the redundancy in `block` and decodes the
    // block itself, `total` samples in all.
    virtual bool decode_inband_fec(const mem_block* block, std::int16_t* out, std::uint32_t& lost,
                                   std::uint32_t& total);
    // Conceals `lost` samples: whole frames of the last decoded frame, fading
    // by 0.1 per frame; `lost` leaves as the offset of the packet's samples.
    virtual bool decode_plc(std::int16_t* out, std::uint32_t& lost);
    virtual bool supports_inband_fec() { return false; }
    virtual std::uint32_t get_samples_in_packet(const mem_block* block) = 0;
    // Samples of one codec frame; `block` may be null.
    virtual std::uint32_t samples_per_frame(const mem_block* block) = 0;
    virtual std::uint32_t bytes_per_frame(const mem_block* block) {
        return 2 * samples_per_frame(block);
    }
    virtual bool ProcessStartEvent() = 0;
    virtual bool ProcessStopEvent() = 0;
    virtual const char* GetProfilerJobName() = 0;

    // The pin that media changes, starts and stops go to.
    PutBufferOutputPin& control_pin();

    mem_block* m_pending = nullptr;
    std::uint64_t m_pendingFill = 0;  // bytes
    AudioMedia m_outputMedia{1, 0, 0, AudioMedia::PCM_S16LE};
    PutBufferOutputPin m_packetPin;
    std::vector<std::int16_t> m_decodeBuffer;
    std::vector<std::int16_t> m_lastFrame;
    std::vector<std::uint8_t> m_frameBuffer;  // one whole output frame, reused
    std::uint16_t m_lastSequence = 0;         // 0: none yet
    std::uint32_t m_lastTimestamp = 0;        // 0: none yet
    std::array<std::uint32_t, 4> m_noise{123456789u, 362436069u, 521288629u, 88675123u};
    float m_comfortNoiseVolume = 25.0f;
    zor::log::Category& m_log;
    std::uint32_t m_profilerJob = 0xFFFFFFFFu;

private:
    double NextGaussian();
    Error SendFrames(const mem_block* input, std::uint32_t samples);
    // The input's user fields, the time of sample `offset` bytes in, and the
    // continuation flag on every frame but the first.
    static void StampFrame(mem_block& frame, const mem_block* input, std::uint32_t offset,
                           std::uint32_t rate, bool first);
};

}  // namespace zor::medialib
