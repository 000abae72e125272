#include "zor/medialib/DTMFOverlayFilter.h"

namespace zor::medialib {

DTMFOverlayFilter::DTMFOverlayFilter() = default;

DTMFOverlayFilter::~DTMFOverlayFilter() = default;

Error DTMFOverlayFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    Overlay(block);
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
