#pragma once

#include <cstdint>
#include <string>

#include "zor/medialib/FilterTemplates.h"

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Pass-through that logs, at debug and at most every 5 s, how many blocks
// passed and their rate; with `detailed` also the last block's RTP time
// stamp and sequence number.
class logging_source_filter : public source_filter_impl<put_buffer_filter> {
public:
    static constexpr std::int64_t kPeriodNs = 5'000'000'000;

    logging_source_filter(const std::string& categoryName, bool detailed);

    const char* GetFilterName() const override { return "logging_source_filter"; }
    Error OnStart(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    zor::log::Category& m_log;
    const bool m_detailed;
    std::uint32_t m_frames = 0;        // since the start
    std::uint32_t m_periodFrames = 0;  // since the last line
    std::int64_t m_periodStart = -1;   // steady-clock ns
};

}  // namespace zor::medialib
