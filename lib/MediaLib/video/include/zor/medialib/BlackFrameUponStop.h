#pragma once

#include <cstdint>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// Block flag of the black pictures sent at a stop (video blocks only).
inline constexpr std::uint32_t MEMBLK_FLAG_BLACK_FRAME = 0x40000;

// Sends three black pictures of the last video size downstream when the
// stream stops, so a renderer does not keep the last picture. No black
// pictures for a stop inside a chain restart.
class BlackFrameUponStop
    : public filter_with_out_pin<filter_with_in_pin<PutBufferPin, IPutBufferPinOwner>,
                                 PutBufferOutputPin> {
public:
    BlackFrameUponStop();

    const char* GetFilterName() const override { return "BlackFrameUponStop"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Set by the codec graph.
    bool enabled = true;

private:
    zor::log::Category& m_log;
    VideoMedia m_media;
    std::uint64_t m_lastTime = 0;
    bool m_started = false;
};

}  // namespace zor::medialib
