#pragma once

#include "zor/base/SequenceGuard.h"
#include "zor/medialib/FilterTemplates.h"

#include <memory>

namespace zor::medialib {

class audio_level_analyzer;
class packet_audio_level_analyzer_impl;

// Feeds the level byte of passing blocks (when flagged) into the analyzer's
// frame history of the block's source id. Bound to the thread that
// delivers the blocks between a start and a stop; a later start may come
// from another thread (a new receive clock).
class audio_level_analyzer_source_filter : public source_filter_impl<put_buffer_filter> {
public:
    explicit audio_level_analyzer_source_filter(const std::shared_ptr<audio_level_analyzer>& a);
    ~audio_level_analyzer_source_filter() override;

    const char* GetFilterName() const override { return "audio_level_analyzer_source_filter"; }

    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    std::shared_ptr<audio_level_analyzer> m_analyzer;
    packet_audio_level_analyzer_impl* m_impl;  // m_analyzer's, when it is ours
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::medialib
