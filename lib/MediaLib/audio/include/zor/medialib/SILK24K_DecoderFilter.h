#pragma once

#include "zor/medialib/SILKDecoderFilterBase.h"

namespace zor::medialib {

// The SILK decoder of the decoder chain for 24 kHz (expected bitrate 40000); the
// installed SDK unless one is given.
class SILK24K_DecoderFilter : public SILKDecoderFilterBase {
public:
    SILK24K_DecoderFilter();
    explicit SILK24K_DecoderFilter(std::shared_ptr<SilkSdk> sdk);
    const char* GetFilterName() const override { return "SILK24K_DecoderFilter"; }

protected:
    const char* GetProfilerJobName() override { return "SILK_24K Decoding"; }
};

}  // namespace zor::medialib
