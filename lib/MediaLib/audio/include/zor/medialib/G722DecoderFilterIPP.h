/*
 * Plugs a G.722 decoder into AudioDecoderFilter by overriding its media, size, decode and
 * start/stop hooks, with one decoder member behind them.
 */
#pragma once

#include "zor/codecs/G722Decoder.h"
#include "zor/medialib/AudioDecoderFilter.h"

namespace zor::medialib {

// G.722 ("G722", RTP clock 8000 Hz) to 16-kHz samples in 20-ms frames.
class G722DecoderFilterIPP : public AudioDecoderFilter {
public:
    // At 64 kbit/s an octet carries two 16-kHz samples, so 1600 octets are 200 ms, or 3200
    // samples.
    static constexpr std::uint32_t kMaxPayload = 1600;  // octets

    G722DecoderFilterIPP();

    const char* GetFilterName() const override { return "G722DecoderFilterIPP"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;

protected:
    bool IsSupportedMedia(const CompressedMedia&) override { return true; }
    bool IsAllowedData(mem_block* block) override;
    bool Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                std::uint32_t& samples) override;
    std::uint32_t get_samples_in_packet(const mem_block* block) override;
    std::uint32_t samples_per_frame(const mem_block* block) override;
    bool ProcessStartEvent() override;
    bool ProcessStopEvent() override { return true; }
    const char* GetProfilerJobName() override { return "G722 Decoding"; }

private:
    // G.722 is adaptive: decoding depends on state left by earlier octets, so payloads have to be
    // decoded in order.
    zor::codecs::G722Decoder m_decoder;
};

}  // namespace zor::medialib
