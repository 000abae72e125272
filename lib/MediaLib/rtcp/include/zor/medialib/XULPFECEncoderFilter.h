#pragma once

#include "zor/medialib/FECEncoderSourceFilter.h"
#include "zor/medialib/UlpFecGroups.h"
#include "zor/medialib/XulpfecLevelTable.h"
#include "zor/medialib/galois.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// One protection group of the frame being encoded.
struct FECGroupInfo {
    std::uint32_t first_packet = 0;  // packet counter of the group's first media packet
    std::uint32_t media_packets = 0;
    std::uint32_t fec_packets = 0;  // 0 until the group is encoded
    std::uint16_t protection_length = 0;
};

// "x-ulpfecuc" sender: groups the media packets of each frame (one block per
// RTP payload) into protection groups of at most 16 and appends the groups'
// FEC packets after the frame's last media packet, which hands its marker to
// the last FEC packet. The RTP output numbers FEC packets in the media
// sequence, so a packet's distance is its counter minus its group's first.
class XULPFECEncoderFilter : public FECEncoderSourceFilter {
public:
    static constexpr const xulpfec_level_table& NUM_FEC_PACKETS = XULPFEC_NUM_FEC_PACKETS;
    // Widest media payload a group protects; longer ones pass unprotected.
    static constexpr std::uint32_t kMaxPayload = ulpfec::kMaxProtectedPayload;
    // Below this a payload is small: it gets a group of its own.
    static constexpr std::uint32_t kSmallPayload = ulpfec::kSmallPayload;

    XULPFECEncoderFilter();
    ~XULPFECEncoderFilter() override;

    const char* GetFilterName() const override { return "XULPFECEncoderFilter"; }
    Error OnFrame(IPutBufferPin* pin, mem_block* frame) override;

    unsigned get_fec_header_size() const override { return 16; }
    void set_ptype(std::uint8_t payloadType) override;
    // A raise takes effect at once; a decrease only after more than 30 s
    // without a raise, decrease or confirmation. 0 before set_ptype.
    unsigned set_fec_level(unsigned level) override;

    // Builds FEC packet `index` of `group` in repair row `repairRow` (its
    // header in front of the repair data), links it after `block` and
    // returns it. The packet's data is the row's until the next frame.
    mem_block* insert_fec_block_to_frame(mem_block* block, std::uint32_t repairRow,
                                         const FECGroupInfo& group, std::uint32_t index, bool last);

private:
    void EncodeGroup(FECGroupInfo& group, unsigned level);
    void DropGroups();
    // Copies the open group's payloads that are still read in place into
    // its rows, before their frame goes.
    void KeepOpenGroup();

    std::atomic<std::uint8_t> m_ptype{255};
    std::atomic<std::uint32_t> m_level{0};
    std::chrono::steady_clock::time_point m_levelTime;
    std::uint32_t m_packetCounter = 0;
    galois::Matrix m_data;     // payload rows of the open group, room for the symbols behind
    galois::Matrix m_headers;  // header symbol rows: byte 1 PT, 6 length low, 7 length high
    // Payload of each row of the open group: its block's data, or the row.
    std::array<const std::uint8_t*, XULPFEC_MAX_GROUP_SIZE> m_payloads{};
    std::vector<FECGroupInfo> m_groups;
    // Room for the FEC header, the repair data, then its 8 header symbols,
    // for each FEC packet computed.
    std::vector<std::vector<std::uint8_t>> m_repairRows;
    std::uint32_t m_repairRowsInUse = 0;
    zor::log::Category& m_category;
};

}  // namespace zor::medialib
