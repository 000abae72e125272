/*
 * Writes a one-line trace of each frame passing through and forwards the frame to the output pin.
 * Describe walks the linked packets of the frame, gives each a symbol, marks sequence gaps and
 * lists the missing numbers at the end.
 */
#include "zor/medialib/FrameInfoTracerFilter.h"

#include "zor/log/Category.h"
#include "zor/log/Priority.h"
#include "zor/medialib/mem_block.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace zor::medialib {

FrameInfoTracerFilter::FrameInfoTracerFilter(const std::string& name)
    : m_category(
          zor::log::Category::GetInstance(zor::log::Category::concat("medialib.frameinfo", name))) {
    this->name = name;
}

FrameInfoTracerFilter::~FrameInfoTracerFilter() = default;

std::string FrameInfoTracerFilter::Describe(const mem_block& frame) {
    std::string symbols;
    std::vector<std::uint16_t> lost;
    std::uint32_t packets = 0;
    for (const mem_block* block = &frame; block != nullptr; block = block->next) {
        ++packets;
        // A retransmitted packet shows as r even if it also carries the protection flag, since
        // this test comes first.
        if ((block->flags & MEMBLK_FLAG_RETRANSMITTED) != 0) {
            symbols += 'r';
        } else if ((block->flags & MEMBLK_FLAG_PROTECTION) != 0) {
            symbols += 'f';
        } else {
            symbols += '.';
        }
        // The marker is looked at on the last packet only, where its absence is spelled out.
        if (block->next == nullptr) {
            symbols += (block->flags & MEMBLK_FLAG_MARKER) != 0 ? " *" : " [no marker]";
            break;
        }
        // Only a forward step is a gap: a repeated or earlier number (not
        // produced by the RTP input) would otherwise read as ~65535 losses.
        const std::uint16_t next = block->next->sequence_number;
        // The signed 16-bit difference survives wraparound: from 65534 to 1 it is 3, so the loop
        // records 65535 and 0, its counter wrapping the same way.
        if (static_cast<std::int16_t>(next - block->sequence_number) > 0) {
            for (std::uint16_t seq = block->sequence_number + 1; seq != next; ++seq) {
                symbols += 'x';
                lost.push_back(seq);
            }
        }
    }
    if (!lost.empty()) {
        symbols += " | lost:";
        for (std::uint16_t seq : lost) {
            symbols += ' ';
            symbols += std::to_string(seq);
        }
    }
    char head[128];
    std::snprintf(head, sizeof head,
                  "Frame: ssrc[%" PRIu32 "] stamp[%" PRIu32 "] ptype[%u] seq[%u]: %" PRIu32
                  " packet(s) ",
                  frame.ssrc, frame.timestamp, static_cast<unsigned>(frame.payload_type),
                  static_cast<unsigned>(frame.sequence_number), packets);
    return head + symbols;
}

Error FrameInfoTracerFilter::OnFrame(IPutBufferPin*, mem_block* frame) {
    // The level is checked first so the text is built only when it will be logged; a null frame
    // skips the trace but is still forwarded.
    if (frame != nullptr && m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        m_category.LogText(zor::log::Priority::Trace, Describe(*frame));
    }
    return out_pin.OnFrame(frame);
}

}  // namespace zor::medialib
