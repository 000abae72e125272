#pragma once

#include <atomic>
#include <cstdint>

#include "zor/medialib/FilterTemplates.h"

namespace zor::base {
class SettingsIO;
}  // namespace zor::base

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Converts between H.264 NAL units (one per block) and RFC 6184 payloads of
// the non-interleaved mode: single NAL unit, STAP-A and FU-A. Depacketizing
// can hold frames back after a loss until a complete IDR access unit comes.
class H264PacketizationFilter : public source_filter_impl<put_buffer_filter> {
public:
    enum Mode { packetize = 0, depacketize = 1 };

    explicit H264PacketizationFilter(Mode mode);
    ~H264PacketizationFilter() override;

    const char* GetFilterName() const override { return "H264PacketizationFilter"; }
    Error OnStart(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* chain) override;

    void LoadKnowledge(const zor::base::SettingsIO& settings);

    bool gap_before(const mem_block* chain) const;
    bool gap_inside(const mem_block* chain) const;
    static bool IsIDR(const mem_block* units);

    // Written by the graph's owner from its own thread; read once per frame.
    std::atomic<bool> packetizing{false};
    std::atomic<std::uint32_t> max_payload_size{1380};

private:
    Error Packetize(mem_block* chain);
    Error Depacketize(mem_block* chain);
    Error Unpack(const mem_block* chain, mem_block*& out);
    Error Wait(const mem_block* chain, const mem_block* units, Error result);
    Error Refuse(mem_block* chain, Error result);

    zor::log::Category& m_log;
    const Mode m_mode;
    std::uint16_t m_last_sequence = 0;  // 0: none
    bool m_waiting_for_idr = false;
    bool m_wait_if_lost = false;
};

}  // namespace zor::medialib
