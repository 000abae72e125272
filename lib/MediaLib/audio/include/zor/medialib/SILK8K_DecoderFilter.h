#pragma once

#include "zor/medialib/SILKDecoderFilterBase.h"

namespace zor::medialib {

// The SILK decoder of the decoder chain for 8 kHz (expected bitrate 20000); the
// installed SDK unless one is given.
class SILK8K_DecoderFilter : public SILKDecoderFilterBase {
public:
    SILK8K_DecoderFilter();
    explicit SILK8K_DecoderFilter(std::shared_ptr<SilkSdk> sdk);
    const char* GetFilterName() const override { return "SILK8K_DecoderFilter"; }

protected:
    const char* GetProfilerJobName() override { return "SILK_8K Decoding"; }
};

}  // namespace zor::medialib
