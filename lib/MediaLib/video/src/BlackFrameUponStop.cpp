/*
 * Relays media, start, frames and stop to the output pin, and ahead of a final stop sends three
 * black pictures so that the consumer does not keep showing the last frame. OnMediaChange supplies
 * their size, OnFrame the time they continue from, and OnStart the mark that there is something to
 * end. Every path through OnStop forwards the stop, also when no black picture can be made.
 */
#include "zor/medialib/BlackFrameUponStop.h"

#include "zor/log/Category.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

BlackFrameUponStop::BlackFrameUponStop()
    : m_log(zor::log::Category::GetInstance("medialib.BlackFrameUponStop")) {}

Error BlackFrameUponStop::OnMediaChange(IMediaPin*, const Media& media) {
    m_log.Trace("OnMediaChange");
    if (const auto* video = dynamic_cast<const VideoMedia*>(&media)) {
        m_media = *video;
    }
    return out_pin.OnMediaChange(media);
}

Error BlackFrameUponStop::OnStart(IMediaPin* pin) {
    const Error e = out_pin.OnStart();
    // Only plain Success counts as started; after another result the mark keeps its former value.
    if (e == Error::Success) {
        m_started = true;
    }
    m_log.Debug("%s: %s started for pin %p (result is %d)", "OnStart", m_started ? "is" : "is NOT",
                static_cast<const void*>(pin), static_cast<int>(e));
    return e;
}

Error BlackFrameUponStop::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::InvalidInput;
    }
    // Kept so that the black pictures in OnStop can be stamped after the last real one.
    m_lastTime = static_cast<std::uint64_t>(block->time);
    m_log.Trace("%s: time stamp %zu", "OnFrame", static_cast<std::size_t>(m_lastTime));
    return out_pin.OnFrame(block);
}

void BlackFrameUponStop::OnStop(IMediaPin* pin) {
    const void* p = pin;
    m_log.Trace("%s: begin for pin %p...", "OnStop", p);
    if (!enabled || !m_started) {
        m_log.Trace("%s: ... end for pin %p (not started)", "OnStop", p);
        out_pin.OnStop();
        return;
    }
    // Cleared before anything is sent, so a second OnStop without a new start adds no black
    // pictures.
    m_started = false;
    if (media_chain_restart::is_restart()) {
        m_log.Trace("%s: no black frames on restart", "OnStop");
        out_pin.OnStop();
        m_log.Trace("%s: ... end for pin %p", "OnStop", p);
        return;
    }
    if (m_media.width == 0 || m_media.height == 0) {
        m_log.Trace("%s: ... end for pin %p (invalid resolution)", "OnStop", p);
        out_pin.OnStop();
        return;
    }
    yuv420_image_t image;
    if (!image.allocate(m_media.width, m_media.height)) {
        m_log.Warn("%s: ... end for pin %p (image allocation failed)", "OnStop", p);
        out_pin.OnStop();
        return;
    }
    // Black in studio range: Y is 16, not 0, and both chroma values sit at their neutral 128.
    static constexpr std::uint8_t kBlack[3] = {16, 128, 128};
    if (!image.fill(kBlack, 0, 0, m_media.width, m_media.height)) {
        m_log.Warn("%s: ... end for pin %p (image filling failed)", "OnStop", p);
        out_pin.OnStop();
        return;
    }
    YUV420Block black;
    image.compose(black);
    black.flags = MEMBLK_FLAG_BLACK_FRAME;
    black.time = static_cast<std::int64_t>(m_lastTime);
    // Times go on rising from the last frame: after 5,000,000 the three pictures carry 6,000,000,
    // 7,000,000 and 8,000,000. Their results are ignored, so a refusal does not hold back the
    // stop.
    for (int index = 0; index < 3; ++index) {
        black.time += 1'000'000;
        m_log.Trace("%s: add black frame with time stamp %d (index %d) for pin %p", "OnStop",
                    static_cast<int>(black.time / 1'000'000'000), index, p);
        (void)out_pin.OnFrame(&black);
    }
    out_pin.OnStop();
    m_log.Trace("%s: ... end for pin %p", "OnStop", p);
}

}  // namespace zor::medialib
