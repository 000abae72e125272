#pragma once

#include "zor/medialib/FECRouter.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/UlpFecGroups.h"
#include "zor/medialib/galois.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// "x-ulpfecuc" receiver: rebuilds the lost media packets of each protection
// group of a frame from its received FEC packets (as many as have arrived)
// and stands empty FEC blocks in for its lost FEC packets; a block then
// carries the gap flag exactly when a media packet before it may still be
// missing.
// FEC repairs only the frame it arrives in. Across frames it keeps the end
// of the stream's latest frame (also of frames the router passed by, when
// set as the router's bypass observer): when all FEC packets of a frame were
// lost, the next protected frame shows where that frame's numbers end, and
// placeholders stand in for its lost FEC packets.
//
// Blocks it adds live only for the downstream call: afterwards the caller's
// chain is as it came but for its gap flags.
class XULPFECDecoderFilter : public source_filter_impl<put_buffer_filter>,
                             public FecBypassObserver {
public:
    static constexpr std::uint32_t kMaxPayload = 1504;

    struct statistics {
        std::uint32_t frames = 0;
        std::uint32_t regular_packets = 0;
        std::uint32_t fec_packets = 0;
        std::uint32_t lost = 0;
        std::uint32_t restored = 0;
    };

    using sequence_map = std::map<std::uint16_t, mem_block*>;
    using protection_map = zor::medialib::protection_map;

    using queued_packet = ulpfec::queued_packet;
    using frame_coverage = ulpfec::frame_coverage;
    XULPFECDecoderFilter();
    ~XULPFECDecoderFilter() override;

    // See ulpfec::judge_frame.
    static frame_coverage judge_frame(const std::vector<queued_packet>& packets,
                                      std::optional<std::uint16_t> previousEnd,
                                      std::optional<std::uint16_t> nextFirst,
                                      const ulpfec::frame_tail& previousTail = {}) {
        return ulpfec::judge_frame(packets, previousEnd, nextFirst, previousTail);
    }

    const char* GetFilterName() const override { return "XULPFECDecoderFilter"; }
    // The output pin's result, or Error::FecRestoreFailed (the frame is then
    // not passed on) when a rebuilt packet fails its length check.
    Error OnFrame(IPutBufferPin* pin, mem_block* frame) override;
    // A frame of the stream that does not come through the decoder.
    void OnBypassedFrame(const mem_block* frame) override;

    const statistics& get_statistics() const { return m_statistics; }
    // Packets rebuilt so far; from any thread (get_statistics belongs to the
    // frames' thread).
    std::uint32_t restored_packets() const { return m_restoredPackets.load(); }

    // False when the frame's FEC headers contradict each other.
    bool getProtectionInfo(mem_block* frame, const sequence_map& sequences, protection_map& out);
    // k rows of protection length + 8 columns: payloads, then the header
    // symbols (byte 1 marker and payload type, 6 and 7 the length).
    galois::Matrix createDataMatrix(const ProtectionInfo& info, const sequence_map& sequences);
    // The frame's first block afterwards, or null when the rebuilt length
    // does not fit the group.
    mem_block* insertRestoredBlockToFrame(mem_block* first, const galois::Matrix& matrix,
                                          std::uint32_t row, std::uint16_t sequenceNumber);
    // Returns the first block, which a placeholder never displaces.
    mem_block* insertEmptyFecBlockToFrame(mem_block* first, std::uint16_t sequenceNumber,
                                          bool last);

private:
    // The end of the latest frame seen.
    struct FrameTail {
        bool known = false;
        std::uint32_t ssrc = 0;
        std::uint16_t last = 0;  // its highest sequence number
        // That packet lacks the marker, or is a marked stand-in with media
        // packets no header covers before it: FEC packets may follow.
        bool open = false;
        // Payload lengths of its media packets after the last one a received
        // FEC header covers, in sequence order.
        std::vector<std::uint32_t> uncovered;
    };
    // `covered`: the frame's groups with a header (none for a bypassed frame).
    void NoteTail(const mem_block* frame, const protection_map* covered);
    // Placeholders for the numbers between the latest frame's open end and
    // this frame's first protected packet; the frame's first block.
    mem_block* StandInForLostTrailer(mem_block* first, const protection_map& groups);

    // Whether the group's packets fit its rows and buffers.
    bool Repairable(std::uint16_t base, const ProtectionInfo& info, const sequence_map& sequences);
    mem_block* Place(mem_block* first, mem_block* block, bool mayLead);
    mem_block* Placeholder(mem_block* first, std::uint16_t sequenceNumber, bool last, bool mayLead);
    // Placeholders for the FEC packets of groups none of whose FEC packets
    // arrived, where the layout proves them FEC; the frame's first block.
    mem_block* StandInForHeaderlessGroups(mem_block* first, const protection_map& groups);
    // The gap flags of the frame as handed on: a block follows a gap when
    // the number before it is missing from the chain and is not an FEC
    // packet's, as every number from `fecStart` on is. A received block
    // keeps none the input did not give it; the input's first block and the
    // blocks made here are judged by the chain alone.
    void MarkGaps(mem_block* first, const mem_block* firstReceived,
                  std::optional<std::uint16_t> fecStart);
    void RemoveAddedBlocks(mem_block* frame);

    statistics m_statistics;
    std::atomic<std::uint32_t> m_restoredPackets{0};
    std::uint32_t m_lastRestoration = 0;
    std::vector<std::vector<std::uint8_t>> m_restoreBuffers;
    std::uint32_t m_nextRestoreBuffer = 0;
    std::vector<mem_block*> m_added;  // blocks of the frame in progress made here
    FrameTail m_tail;
    zor::log::Category& m_category;
};

}  // namespace zor::medialib
