/*
 * Configures the shared SILK decoder base for 16000 Hz and 30000 bit/s, with the process-wide SDK
 * as the default.
 */
#include "zor/medialib/SILK16K_DecoderFilter.h"

namespace zor::medialib {

SILK16K_DecoderFilter::SILK16K_DecoderFilter() : SILK16K_DecoderFilter(SilkSdk::GetInstance()) {}
SILK16K_DecoderFilter::SILK16K_DecoderFilter(std::shared_ptr<SilkSdk> sdk)
    : SILKDecoderFilterBase(16000, 30000, "medialib.silk.decoder.16k", std::move(sdk)) {}

}  // namespace zor::medialib
