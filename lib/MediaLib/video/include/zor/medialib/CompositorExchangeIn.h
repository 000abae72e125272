#pragma once

#include <memory>

#include "zor/medialib/FilterTemplates.h"

namespace zor::medialib {

class abstract_video_mixer;
class mixer_source;

// The receiving end of one mixer panel: frames that a source's output pushes
// into its input go to the mixer's pane with the speaker's loudness. It
// lives as long as the source's output holds its pin; its destruction frees
// the panel. Its output pin is never driven.
class CompositorExchangeIn : public source_filter_impl<put_buffer_filter> {
public:
    CompositorExchangeIn(const std::shared_ptr<abstract_video_mixer>& mixer, unsigned short panel,
                         const std::shared_ptr<mixer_source>& audio_source);
    ~CompositorExchangeIn() override;

    const char* GetFilterName() const override { return "CompositorExchangeIn"; }

    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;

    // The input pin, shared with this filter's ownership.
    std::shared_ptr<IPutBufferPin> input_pin(const std::shared_ptr<CompositorExchangeIn>& self) {
        return std::shared_ptr<IPutBufferPin>(self, &in_pin);
    }

private:
    std::shared_ptr<mixer_source> m_audio_source;
    std::shared_ptr<abstract_video_mixer> m_mixer;
    unsigned short m_panel;
};

}  // namespace zor::medialib
