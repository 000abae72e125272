/*
 * Configures the shared SILK decoder base for 24000 Hz and 40000 bit/s, with the process-wide SDK
 * as the default.
 */
#include "zor/medialib/SILK24K_DecoderFilter.h"

namespace zor::medialib {

SILK24K_DecoderFilter::SILK24K_DecoderFilter() : SILK24K_DecoderFilter(SilkSdk::GetInstance()) {}
SILK24K_DecoderFilter::SILK24K_DecoderFilter(std::shared_ptr<SilkSdk> sdk)
    : SILKDecoderFilterBase(24000, 40000, "medialib.silk.decoder.24k", std::move(sdk)) {}

}  // namespace zor::medialib
