/*
 * Passes video frames on, or while muted replaces each with a black picture of the same size.
 * m_black serves both as the cached picture and as the sign that muting took place, which is how
 * the first frame after unmuting is known.
 */
#include "zor/medialib/VideoMute.h"

#include "zor/base/Clock.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {
namespace {

const std::uint8_t kBlack[3] = {16, 128, 128};

}  // namespace

Error VideoMute::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::InvalidInput;
    }
    if (!m_muted.load()) {
        if (!m_black.empty()) {
            // The first real picture after muting: a key frame.
            block->flags |= MEMBLK_FLAG_SEND_IFRAME;
            m_black.free();
        }
        return out_pin.OnFrame(block);
    }
    const auto* frame = dynamic_cast<const YUV420Block*>(block);
    if (frame == nullptr) {
        return Error::MediaNotSupported;
    }
    YUV420Block out;
    MemCopyUserFlags(&out, block);
    if (m_black.empty() || m_black.width() != frame->width || m_black.height() != frame->height) {
        yuv420_image_t black;
        if (!black.allocate(frame->width, frame->height)) {
            return Error::ResourceFailure;
        }
        if (!black.fill(kBlack, 0, 0, frame->width, frame->height)) {
            return Error::NotCarriedOut;
        }
        // Swapped in only once filled, so a failed allocation or fill leaves the old picture
        // untouched. A new black picture, at the start of muting or after a size change, asks for
        // a key frame.
        m_black.swap(black);
        out.flags |= MEMBLK_FLAG_SEND_IFRAME;
    }
    m_black.compose(out);
    const auto now = zor::base::MonotonicNow();
    if (now - m_lastKeyFrameRequest > kKeyFrameInterval) {
        out.flags |= MEMBLK_FLAG_SEND_IFRAME;
        m_lastKeyFrameRequest = now;
    }
    return out_pin.OnFrame(&out);
}

}  // namespace zor::medialib
