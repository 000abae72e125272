#include "zor/medialib/CompositorExchangeIn.h"

#include "zor/base/Clock.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/abstract_video_mixer.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/mixer_source.h"

namespace zor::medialib {

CompositorExchangeIn::CompositorExchangeIn(const std::shared_ptr<abstract_video_mixer>& mixer,
                                           unsigned short panel,
                                           const std::shared_ptr<mixer_source>& audio_source)
    : m_audio_source(audio_source), m_mixer(mixer), m_panel(panel) {}

CompositorExchangeIn::~CompositorExchangeIn() {
    if (m_mixer) {
        m_mixer->disconnect_source(m_panel);
    }
}

Error CompositorExchangeIn::OnFrame(IPutBufferPin*, mem_block* block) {
    const auto* frame = dynamic_cast<const YUV420Block*>(block);
    if (!frame) {
        return Error::InvalidInput;
    }
    const unsigned level =
        m_audio_source ? m_audio_source->get_level(0, zor::base::MonotonicNow()) : 0;
    m_mixer->OnFrame(m_panel, frame, level);
    return Error::Success;
}

Error CompositorExchangeIn::OnStart(IMediaPin*) {
    return m_mixer->OnStart(m_panel);
}

void CompositorExchangeIn::OnStop(IMediaPin*) {
    m_mixer->OnStop(m_panel);
}

Error CompositorExchangeIn::OnMediaChange(IMediaPin*, const Media& media) {
    m_mixer->OnMediaChange(m_panel, dynamic_cast<const VideoMedia*>(&media));
    return Error::Success;
}

}  // namespace zor::medialib
