/*
 * Adds Reed-Solomon FEC packets to outgoing frames. OnFrame collects media packets into groups and
 * has EncodeGroup compute repair rows as soon as a group closes. When the frame's marked last
 * packet has been seen, the rows become FEC packets linked behind it, and these are deleted after
 * the frame has been sent. A frame without a marked end leaves its groups and rows waiting for a
 * later call, with open payloads copied by KeepOpenGroup. set_fec_level controls how much
 * protection is made, and level 0 switches it off.
 */
#include "zor/medialib/XULPFECEncoderFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/FECHeader.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/EngineClock.h"

#include <algorithm>
#include <cstring>

namespace zor::medialib {

namespace {

constexpr std::uint32_t kHeaderSymbols = 8;
// Lies outside the 7-bit range of RTP payload types.
constexpr std::uint8_t kUnsetPayloadType = 255;
constexpr std::uint16_t kEBit = 0x8000;
constexpr auto kDecreaseHold = std::chrono::seconds(30);
// From this protection length on, the coding reads the payloads in place up
// to the last kTailBytes, which it reads from the rows with the symbols: a
// run of 64 bytes, the shortest isa-l codes with its vector routines.
constexpr std::uint32_t kInPlaceFrom = 128;
// Together with the eight header symbols this makes the 64 bytes. At the smallest in-place length
// of 128, 72 bytes remain for the first run.
constexpr std::uint32_t kTailBytes = 56;
// A repair row: room for the FEC header, the repair data, its header symbols.
constexpr std::uint32_t kRepairRowBytes =
    FECHeader::kSentLength + XULPFECEncoderFilter::kMaxPayload + kHeaderSymbols;

}  // namespace

XULPFECEncoderFilter::XULPFECEncoderFilter()
    : m_levelTime(zor::net::SteadyNow() - std::chrono::seconds(60)),
      m_data(XULPFEC_MAX_GROUP_SIZE, kMaxPayload + kHeaderSymbols),
      m_headers(XULPFEC_MAX_GROUP_SIZE, kHeaderSymbols),
      m_category(zor::log::Category::GetInstance("xulpfec.encoder")) {
    galois::RSCodesInit();
}

XULPFECEncoderFilter::~XULPFECEncoderFilter() = default;

void XULPFECEncoderFilter::set_ptype(std::uint8_t payloadType) {
    m_ptype.exchange(payloadType);
}

// Returns the level in force after the call, which may differ from the requested one. An increase
// applies at once; a decrease only when more than 30 seconds have passed since the level was last
// set or confirmed. If level 2 is set at second 0, a request for 1 at second 20 returns 2, and at
// second 31 it returns 1. Without a payload type the result is 0 and nothing changes.
unsigned XULPFECEncoderFilter::set_fec_level(unsigned level) {
    if (m_ptype.load() == kUnsetPayloadType) {
        return 0;
    }
    const auto now = zor::net::SteadyNow();
    const unsigned current = m_level.load();
    if (level == current) {
        m_levelTime = now;
        return current;
    }
    if (level > current) {
        m_levelTime = now;
        m_level.store(level);
        m_category.Debug("Enabling FEC (level %u)", level);
        return level;
    }
    const double held =
        static_cast<double>(std::chrono::nanoseconds(now - m_levelTime).count()) / 1e9;
    if (held > static_cast<double>(kDecreaseHold.count())) {
        m_levelTime = now;
        m_level.store(level);
        m_category.Debug("%s FEC (level %u)", level != 0 ? "Setting" : "Disabling", level);
        return level;
    }
    return current;
}

void XULPFECEncoderFilter::DropGroups() {
    m_groups.clear();
    // Only the count is reset; the rows stay allocated for reuse.
    m_repairRowsInUse = 0;
    m_data.clear();
    m_headers.clear();
}

// m_payloads points into the blocks of the current frame, which may be gone by the next call. The
// payloads of a group that is still open are therefore copied into m_data. A group already coded
// no longer needs them.
void XULPFECEncoderFilter::KeepOpenGroup() {
    if (m_groups.empty() || m_groups.back().fec_packets != 0) {
        return;
    }
    for (std::uint32_t r = 0; r < m_groups.back().media_packets; ++r) {
        std::uint8_t* row = m_data.row(r);
        if (m_payloads[r] != row) {
            const std::uint8_t* symbols = m_headers.getRow(r);
            std::memcpy(row, m_payloads[r], symbols[7] * 256u + symbols[6]);
            m_payloads[r] = row;
        }
    }
}

// Computes the group's repair rows. It relies on protection_length being the largest payload
// length in the group, as the padding sizes would underflow otherwise. Setting fec_packets at the
// end marks the group as closed; if the level yields no FEC packets, it stays 0.
void XULPFECEncoderFilter::EncodeGroup(FECGroupInfo& group, unsigned level) {
    const std::uint32_t k = group.media_packets;
    const std::uint32_t m = xulpfec_fec_packets(level, k);
    const std::uint32_t plen = group.protection_length;
    if (k == 0 || m == 0) {
        return;
    }
    // Row r: the payload padded to the protection length, then its header
    // symbols; a repair row the same behind room for its FEC header. A
    // payload of the protection length is coded in place but for its tail.
    const std::uint32_t split = plen >= kInPlaceFrom ? plen - kTailBytes : 0;
    const std::uint8_t* heads[XULPFEC_MAX_GROUP_SIZE];
    const std::uint8_t* tails[XULPFEC_MAX_GROUP_SIZE];
    for (std::uint32_t r = 0; r < k; ++r) {
        std::uint8_t* row = m_data.row(r);
        const std::uint8_t* symbols = m_headers.getRow(r);
        const std::uint32_t length = symbols[7] * 256u + symbols[6];
        const std::uint8_t* payload = m_payloads[r];
        if (payload != row && length < plen) {
            std::memcpy(row, payload, length);
            payload = row;
        }
        if (payload != row) {
            std::memcpy(row + split, payload + split, plen - split);
        }
        std::memset(row + length, 0, plen - length);
        std::memcpy(row + plen, symbols, kHeaderSymbols);
        heads[r] = payload;
        tails[r] = row + split;
    }
    std::uint8_t* headRuns[galois::kSfBTableMaxM];
    std::uint8_t* tailRuns[galois::kSfBTableMaxM];
    for (std::uint32_t i = 0; i < m; ++i) {
        if (m_repairRowsInUse == m_repairRows.size()) {
            m_repairRows.emplace_back(kRepairRowBytes, std::uint8_t{0});
        }
        // Rows are taken in group order, and OnFrame later hands them out in the same order.
        headRuns[i] = m_repairRows[m_repairRowsInUse++].data() + FECHeader::kSentLength;
        tailRuns[i] = headRuns[i] + split;
    }
    const std::uint8_t* tables = galois::SfBEncodingTables(k);
    galois::EncodeRuns(split, k, m, tables, heads, headRuns);
    // The second run continues where the first one stopped, so each repair row ends up as one
    // piece of protection length plus header symbols.
    galois::EncodeRuns(plen + kHeaderSymbols - split, k, m, tables, tails, tailRuns);
    group.fec_packets = m;
}

// Makes an FEC packet from a finished repair row and links it behind block. It returns the new
// packet, so the next one can be linked behind that.
mem_block* XULPFECEncoderFilter::insert_fec_block_to_frame(mem_block* block,
                                                           std::uint32_t repairRow,
                                                           const FECGroupInfo& group,
                                                           std::uint32_t index, bool last) {
    const std::uint32_t plen = group.protection_length;
    ++m_packetCounter;
    // The packet is the row's header and repair data; it lives until the
    // frame has been passed on.
    std::uint8_t* data = m_repairRows[repairRow].data();
    const std::uint8_t* symbols = data + FECHeader::kSentLength + plen;
    FECHeader header;
    // The repair symbols for payload type and length are carried in the header, which is why the
    // packet length below leaves them out.
    header.first_word = static_cast<std::uint16_t>(kEBit + symbols[1]);
    // Counts from the group's first media packet to this one: with the first at counter 11 and
    // five media packets, an FEC packet sent right after them has counter 16 and distance 5.
    header.distance = static_cast<std::uint16_t>(m_packetCounter - group.first_packet);
    header.length_recovery = static_cast<std::uint16_t>(symbols[7] * 256 + symbols[6]);
    header.level.protection_length = group.protection_length;
    header.level.mask(group.media_packets);
    // Group size in the upper four bits, position in the lower four: the third of three packets
    // gives 3 * 16 + 2 = 50.
    header.extension.word =
        static_cast<std::uint16_t>((group.fec_packets & 0xFu) * 16 + (index & 0xFu));
    header.write(data);

    auto* fec = new mem_block(6);
    fec->data = data;
    fec->length = FECHeader::kSentLength + plen;
    fec->payload_type = m_ptype.load();
    fec->flags = MEMBLK_FLAG_PROTECTION | (last ? MEMBLK_FLAG_MARKER : 0u);
    fec->next = block->next;
    block->next = fec;
    return fec;
}

Error XULPFECEncoderFilter::OnFrame(IPutBufferPin*, mem_block* frame) {
    // Read once, so a change from set_fec_level takes effect between frames and not inside one.
    const unsigned level = m_level.load();
    if (frame == nullptr || level == 0) {
        // The counter does not follow frames sent without FEC, so nothing
        // computed before can be sent later.
        if (!m_groups.empty() || m_repairRowsInUse != 0) {
            DropGroups();
        }
        return out_pin.OnFrame(frame);
    }
    if (frame->flags & MEMBLK_FLAG_SECONDARY_STREAM) {
        return out_pin.OnFrame(frame);
    }

    mem_block* lastBlock = nullptr;
    for (mem_block* p = frame; p != nullptr; p = p->next) {
        ++m_packetCounter;
        // A marker counts as the frame's end only on the last block of the chain.
        const bool last = (p->flags & MEMBLK_FLAG_MARKER) != 0 && p->next == nullptr;
        const bool small = p->length < kSmallPayload;
        FECGroupInfo* latest = m_groups.empty() ? nullptr : &m_groups.back();
        const bool open =
            latest != nullptr && latest->fec_packets == 0 && latest->media_packets > 0;

        if (p->length > kMaxPayload || (small && !last)) {
            // The open group is sent as it stands rather than left without
            // protection.
            if (open) {
                EncodeGroup(*latest, level);
            }
            if (p->length > kMaxPayload) {
                if (last) {
                    lastBlock = p;
                }
                // The packet joins no group, but it has been counted, which keeps the distances of
                // later FEC packets right.
                continue;
            }
        }
        latest = m_groups.empty() ? nullptr : &m_groups.back();
        // A small packet in the middle of a frame gets its own group, so that the large ones do
        // not pad it. A small last packet may still join the open group.
        if (latest == nullptr || (small && !last) || latest->protection_length < kSmallPayload ||
            latest->media_packets == XULPFEC_MAX_GROUP_SIZE || latest->fec_packets != 0) {
            m_groups.push_back(
                FECGroupInfo{m_packetCounter, 0, 0, static_cast<std::uint16_t>(p->length)});
            latest = &m_groups.back();
        }

        // Rows are numbered within the group and overwritten by the next one, so a group has to be
        // coded before another is opened.
        const std::uint32_t r = latest->media_packets;
        if (p->length != 0 && p->data != nullptr) {
            m_payloads[r] = p->data;  // read when the group is coded
        } else {
            // Gives a packet without data a zeroed row to be coded from instead of a null pointer.
            std::memset(m_data.row(r), 0, p->length);
            m_payloads[r] = m_data.row(r);
        }
        // A marker inside the frame travels and is protected with the
        // payload type; the last packet's marker moves to the FEC packets.
        const bool marker = (p->flags & MEMBLK_FLAG_MARKER) != 0 && !last;
        std::uint8_t* symbols = m_headers.row(r);
        std::memset(symbols, 0, kHeaderSymbols);
        symbols[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | (p->payload_type & 0x7F));
        symbols[6] = static_cast<std::uint8_t>(p->length & 0xFF);
        symbols[7] = static_cast<std::uint8_t>(p->length >> 8);
        ++latest->media_packets;
        latest->protection_length =
            std::max(latest->protection_length, static_cast<std::uint16_t>(p->length));

        if ((small && !last) || last || latest->media_packets == XULPFEC_MAX_GROUP_SIZE) {
            EncodeGroup(*latest, level);
        }
        if (last) {
            lastBlock = p;
        }
    }
    // The media packets go out now, but their FEC packets can only follow the end of the frame.
    if (lastBlock == nullptr) {
        // Groups and repair rows wait for the end of a later frame.
        KeepOpenGroup();
        return out_pin.OnFrame(frame);
    }

    const std::uint32_t rows = m_repairRowsInUse;
    mem_block* previous = lastBlock;
    std::uint32_t row = 0;
    // row runs on across the groups, matching the order in which EncodeGroup took the rows; the
    // very last one gets the marker.
    for (const FECGroupInfo& group : m_groups) {
        for (std::uint32_t j = 0; j < group.fec_packets; ++j, ++row) {
            previous = insert_fec_block_to_frame(previous, row, group, j, row + 1 == rows);
        }
    }
    m_groups.clear();
    m_repairRowsInUse = 0;
    mem_block* fecBlocks = lastBlock->next;
    // Without FEC packets the marker stays on the media packet.
    if (fecBlocks != nullptr) {
        previous->flags |= MEMBLK_FLAG_MARKER;
        lastBlock->flags &= ~MEMBLK_FLAG_MARKER;
    }

    const Error result = out_pin.OnFrame(frame);

    // The FEC blocks belong to this filter and end here, so the output pin must not keep them. The
    // chain is cut off behind the last media packet afterwards, since it would point to deleted
    // blocks.
    for (mem_block* b = fecBlocks; b != nullptr;) {
        mem_block* next = b->next;
        b->data = nullptr;  // a repair row
        delete b;
        b = next;
    }
    lastBlock->next = nullptr;
    return result;
}

}  // namespace zor::medialib
