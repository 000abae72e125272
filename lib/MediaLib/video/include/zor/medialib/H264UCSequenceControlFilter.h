#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

#include "zor/medialib/FilterTemplates.h"

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Receive side of layered "X-H264UC" video: checks per SSRC that no packet is
// missing and that each frame ends with a marker, remembers per SSRC the layer
// its latest PACSI announced, and forwards or holds back damaged frames by
// mode, asking for a key frame of the damaged layer.
class H264UCSequenceControlFilter : public source_filter_impl<put_buffer_filter> {
public:
    enum Mode : std::uint32_t {
        DISABLED = 0,
        BLOCKING = 1,
        BLOCKING_ENHANCEMENT = 2,  // damaged frames pass on the base layer only
        PROCESSING = 3,
    };
    // SSRCs remembered at most; the one seen first goes out first.
    static constexpr std::size_t kMaxStreams = 16;

    H264UCSequenceControlFilter();
    ~H264UCSequenceControlFilter() override;

    const char* GetFilterName() const override { return "H264UCSequenceControlFilter"; }
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* chain) override;

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }

    // The layer of the first PACSI in a payload (alone or leading a STAP-A),
    // packed as PRID in bits 0-5, TID in bits 8-15 and CSDON in bits 16-31.
    static bool read_pacsi_layer(const std::uint8_t* payload, std::size_t size,
                                 std::uint32_t& layer);

    std::size_t stream_count() const { return m_order.size(); }

private:
    void Remember(std::uint32_t ssrc);

    Mode m_mode = DISABLED;
    std::map<std::uint32_t, std::uint16_t> m_sequences;
    std::map<std::uint32_t, std::uint32_t> m_layers;
    std::deque<std::uint32_t> m_order;
    zor::log::Category& m_log;
};

}  // namespace zor::medialib
