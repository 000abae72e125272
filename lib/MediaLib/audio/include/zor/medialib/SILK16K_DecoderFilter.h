#pragma once

#include "zor/medialib/SILKDecoderFilterBase.h"

namespace zor::medialib {

// The SILK decoder of the decoder chain for 16 kHz (expected bitrate 30000); the
// installed SDK unless one is given.
class SILK16K_DecoderFilter : public SILKDecoderFilterBase {
public:
    SILK16K_DecoderFilter();
    explicit SILK16K_DecoderFilter(std::shared_ptr<SilkSdk> sdk);
    const char* GetFilterName() const override { return "SILK16K_DecoderFilter"; }

protected:
    const char* GetProfilerJobName() override { return "SILK_16K Decoding"; }
};

}  // namespace zor::medialib
