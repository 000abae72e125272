/*
 * Supplies the mu-law part of a G.711 decoder (media check, sample expansion, job name), while
 * packet sizing, the payload limit and start/stop handling come from G711DecoderFilterBase.
 */
#pragma once

#include "zor/medialib/G711DecoderFilterBase.h"

namespace zor::medialib {

// G.711 mu-law ("PCMU") at 8000 Hz to 16-bit samples.
class MuLawDecoderFilter : public G711DecoderFilterBase {
public:
    const char* GetFilterName() const override { return "MuLawDecoderFilter"; }

protected:
    bool IsSupportedMedia(const CompressedMedia& media) override;
    bool Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                std::uint32_t& samples) override;
    const char* GetProfilerJobName() override { return "G.711 mu-Law Decoding"; }
};

}  // namespace zor::medialib
