/*
 * Configures the shared SILK decoder base for 8000 Hz and 20000 bit/s, with the process-wide SDK
 * as default.
 */
#include "zor/medialib/SILK8K_DecoderFilter.h"

namespace zor::medialib {

SILK8K_DecoderFilter::SILK8K_DecoderFilter() : SILK8K_DecoderFilter(SilkSdk::GetInstance()) {}
SILK8K_DecoderFilter::SILK8K_DecoderFilter(std::shared_ptr<SilkSdk> sdk)
    : SILKDecoderFilterBase(8000, 20000, "medialib.silk.decoder.8k", std::move(sdk)) {}

}  // namespace zor::medialib
