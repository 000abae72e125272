/*
 * Fits an Opus coder into AudioDecoderFilter by overriding its hooks for normal packets, comfort
 * noise, in-band FEC and concealment. The coder sits behind the OpusDecoderBase interface and
 * comes from a replaceable factory, so the filter does not depend on one implementation.
 */
#pragma once

#include "zor/medialib/AudioDecoderFilter.h"
#include "zor/medialib/OpusDecoderBase.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Decodes Opus payloads at 48 kHz mono into 20 ms frames. A gap before a
// packet is filled from the packet's in-band FEC data.
class OpusDecoderFilter : public AudioDecoderFilter {
public:
    static constexpr std::uint32_t kFrameSamples = 960;
    // Ten 20 ms frames (10 * 960); the longest Opus packet, 120 ms or 5760 samples, fits.
    static constexpr std::uint32_t kDecodeBufferSamples = 9600;  // 200 ms

    // Makes the coder at each start: (channels, rate).
    using CoderFactory =
        std::function<std::unique_ptr<opus::OpusDecoderBase>(int channels, int rate)>;

    OpusDecoderFilter();
    ~OpusDecoderFilter() override;

    const char* GetFilterName() const override { return "OpusDecoderFilter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;

    // A coder that already exists stays in use; the new factory counts from the next start.
    void SetCoderFactoryForTest(CoderFactory factory) { m_factory = std::move(factory); }

protected:
    bool IsSupportedMedia(const CompressedMedia& media) override;
    bool IsAllowedData(mem_block* block) override;
    bool Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                std::uint32_t& samples) override;
    bool decode_cn(const mem_block* block, std::int16_t* out, std::uint32_t& samples) override;
    // The redundancy in a packet describes the audio before it, so the gap has to be recovered
    // before the same packet goes through Decode, or the coder's state runs out of order.
    bool decode_inband_fec(const mem_block* block, std::int16_t* out, std::uint32_t& lost,
                           std::uint32_t& total) override;
    bool decode_plc(std::int16_t* out, std::uint32_t& lost) override;
    bool supports_inband_fec() override { return true; }
    std::uint32_t get_samples_in_packet(const mem_block* block) override;
    std::uint32_t samples_per_frame(const mem_block* block) override;
    std::uint32_t bytes_per_frame(const mem_block* block) override;
    bool ProcessStartEvent() override;
    bool ProcessStopEvent() override;
    const char* GetProfilerJobName() override { return "opus_Decoding"; }

private:
    zor::log::Category& m_opusLog;
    CoderFactory m_factory;
    // Empty until the factory has made a coder.
    std::unique_ptr<opus::OpusDecoderBase> m_coder;
};

}  // namespace zor::medialib
