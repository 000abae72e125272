/*
 * Plugs the A-law format check and sample expansion into G711DecoderFilterBase through overrides;
 * the class adds no state of its own.
 */
#pragma once

#include "zor/medialib/G711DecoderFilterBase.h"

namespace zor::medialib {

// G.711 A-law ("PCMA") at 8000 Hz to 16-bit samples.
class ALawDecoderFilter : public G711DecoderFilterBase {
public:
    const char* GetFilterName() const override { return "ALawDecoderFilter"; }

protected:
    bool IsSupportedMedia(const CompressedMedia& media) override;
    // A-law packs each sample into one octet, so 160 octets (20 ms) expand to 160 samples, 320
    // bytes.
    bool Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                std::uint32_t& samples) override;
    const char* GetProfilerJobName() override { return "G.711 A-Law Decoding"; }
};

}  // namespace zor::medialib
