#include "zor/medialib/logging_source_filter.h"

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

logging_source_filter::logging_source_filter(const std::string& categoryName, bool detailed)
    : m_log(zor::log::Category::GetInstance(categoryName)), m_detailed(detailed) {}

Error logging_source_filter::OnStart(IMediaPin* pin) {
    m_frames = 0;
    m_periodFrames = 0;
    m_periodStart = -1;
    return source_filter_impl::OnStart(pin);
}

Error logging_source_filter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (m_log.IsEnabledFor(zor::log::Priority::Debug) && block != nullptr) {
        const std::int64_t now = zor::base::MonotonicNow().count();
        ++m_frames;
        ++m_periodFrames;
        if (m_periodStart < 0) {
            m_periodStart = now;
        } else if (now - m_periodStart >= kPeriodNs) {
            const auto fps =
                static_cast<std::uint32_t>(static_cast<double>(m_periodFrames) * 1e9 /
                                               static_cast<double>(now - m_periodStart) +
                                           0.5);
            if (m_detailed) {
                m_log.Debug("frames: %u (%u fps), stamp: %u, seq: %u", m_frames, fps,
                            block->timestamp, static_cast<unsigned>(block->sequence_number));
            } else {
                m_log.Debug("frames: %u (%u fps)", m_frames, fps);
            }
            m_periodStart = now;
            m_periodFrames = 0;
        }
    }
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
