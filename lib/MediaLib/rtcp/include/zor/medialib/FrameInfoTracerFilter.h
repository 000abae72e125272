#pragma once

#include "zor/medialib/FilterTemplates.h"

#include <string>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Passes received frames on unchanged and, at trace level, writes one line
// per frame: its first packet's SSRC, timestamp, payload type and sequence
// number, then one symbol per packet ("r" retransmitted, "f" FEC, "."
// other), an "x" per missing sequence number, and whether the marker ended
// it. Placed before FEC repair, it shows frames as they arrived.
class FrameInfoTracerFilter : public source_filter_impl<put_buffer_filter> {
public:
    // Logs to "medialib.frameinfo" joined with `name`.
    explicit FrameInfoTracerFilter(const std::string& name);
    ~FrameInfoTracerFilter() override;

    const char* GetFilterName() const override { return "FrameInfoTracerFilter"; }

    Error OnFrame(IPutBufferPin* pin, mem_block* frame) override;

    // The trace line of a frame of at least one block.
    static std::string Describe(const mem_block& frame);

private:
    zor::log::Category& m_category;
};

}  // namespace zor::medialib
