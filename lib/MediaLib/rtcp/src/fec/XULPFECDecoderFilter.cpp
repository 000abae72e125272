/*
 * Repairs received frames with Reed-Solomon FEC before passing them on. OnFrame indexes the blocks
 * by sequence number, reads the groups from the FEC headers, rebuilds lost media packets and links
 * them into the chain, and puts empty placeholders where FEC packets are missing, so that the next
 * stage does not take those numbers for lost media. Blocks added on the way are listed in m_added
 * and deleted again once the output pin returns. The end of each frame is remembered in m_tail,
 * because FEC packets lost there show up only as a gap before the next frame.
 */
#include "zor/medialib/XULPFECDecoderFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/FECHeader.h"
#include "zor/medialib/XULPFECEncoderFilter.h"
#include "zor/medialib/mem_block.h"

#include <algorithm>
#include <cstring>

namespace zor::medialib {

using ulpfec::FecPacket;
using ulpfec::ReadGroups;

namespace {

// Columns behind the payload columns of a matrix row. Column 1 of them holds marker and payload
// type, columns 6 and 7 the low and high byte of the length. The encoder lays out its rows the
// same way.
constexpr std::uint32_t kHeaderSymbols = 8;

// Serial order of RTP sequence numbers.
bool SeriallyBefore(std::uint16_t a, std::uint16_t b) {
    // The wrapped difference read as signed: for a = 65535 and b = 0 it is -1, so a comes before
    // b; for a = 2 and b = 65534 it is 4, so it does not.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b)) < 0;
}

mem_block* Find(const XULPFECDecoderFilter::sequence_map& sequences, std::uint16_t seq) {
    const auto it = sequences.find(seq);
    return it != sequences.end() ? it->second : nullptr;
}

}  // namespace

XULPFECDecoderFilter::XULPFECDecoderFilter()
    : m_category(zor::log::Category::GetInstance("xulpfec.decoder")) {
    galois::RSCodesInit();
}

XULPFECDecoderFilter::~XULPFECDecoderFilter() = default;

// Fills out with the groups that the frame's FEC headers describe. missing holds positions in
// info.media and received holds positions in info.fec, not sequence numbers, both in ascending
// order. Returns false when ReadGroups rejects the headers.
bool XULPFECDecoderFilter::getProtectionInfo(mem_block* frame, const sequence_map& sequences,
                                             protection_map& out) {
    std::vector<FecPacket> packets;
    for (mem_block* b = frame; b != nullptr; b = b->next) {
        if ((b->flags & MEMBLK_FLAG_PROTECTION) != 0) {
            packets.push_back({b->sequence_number, b->data, b->length});
        }
    }
    if (!ReadGroups(packets, out, &m_category)) {
        return false;
    }
    for (auto& [base, info] : out) {
        for (std::uint32_t i = 0; i < info.media.size(); ++i) {
            if (Find(sequences, info.media[i]) == nullptr) {
                info.missing.push_back(i);
            }
        }
        for (std::uint32_t i = 0; i < info.fec.size(); ++i) {
            if (Find(sequences, info.fec[i]) != nullptr) {
                info.received.push_back(i);
            }
        }
    }
    return true;
}

// Checks a group before any matrix is built for it. The caller must have made sure that no more
// packets are missing than FEC packets were received, since received is indexed up to the size of
// missing.
bool XULPFECDecoderFilter::Repairable(std::uint16_t base, const ProtectionInfo& info,
                                      const sequence_map& sequences) {
    const std::uint32_t plen = info.protection_length;
    if (plen > kMaxPayload) {
        m_category.Warn("FEC group seq(%hu) has invalid protection length(%u)", base, plen);
        return false;
    }
    for (std::uint16_t seq : info.media) {
        // Payload columns end at plen, so a longer packet would run into the header symbols behind
        // them.
        if (const mem_block* b = Find(sequences, seq); b != nullptr && b->length > plen) {
            m_category.Warn("packet seq(%hu) has invalid length(%u)", seq, b->length);
            return false;
        }
    }
    // Only as many FEC packets as there are losses are checked, because createDataMatrix loads
    // just these. Find cannot return null here: received lists positions whose packets were found.
    for (std::size_t i = 0; i < info.missing.size(); ++i) {
        const std::uint16_t seq = info.fec[info.received[i]];
        const mem_block* b = Find(sequences, seq);
        FECHeader header;
        if (!FECHeader::parse(b->data, b->length, header) ||
            b->length < header.length() + header.level.protection_length) {
            m_category.Warn("FEC packet seq(%hu) is too short(%u)", seq, b->length);
            return false;
        }
    }
    return true;
}

// Builds the decoder's input with one row per media packet. A received packet fills its own row,
// and the row of the i-th missing packet takes the repair data of the i-th received FEC packet.
// With missing {1, 3} and received {0, 2}, row 1 holds FEC packet 0 and row 3 holds FEC packet 2.
// RSCodesDecode gets the same two lists, so this pairing must match what it expects.
galois::Matrix XULPFECDecoderFilter::createDataMatrix(const ProtectionInfo& info,
                                                      const sequence_map& sequences) {
    const std::uint32_t k = static_cast<std::uint32_t>(info.media.size());
    const std::uint32_t plen = info.protection_length;
    galois::Matrix d(k, plen + kHeaderSymbols);
    for (std::uint32_t j = 0; j < k; ++j) {
        const mem_block* b = Find(sequences, info.media[j]);
        if (b == nullptr) {
            continue;
        }
        if (b->length > plen + kHeaderSymbols) {
            m_category.Warn("packet seq(%hu) has invalid length(%u)", b->sequence_number,
                            b->length);
            continue;
        }
        if (b->length != 0 && b->data != nullptr) {
            d.setRow(j, b->data, b->length);
        }
        const bool marker = (b->flags & MEMBLK_FLAG_MARKER) != 0;
        d.at(j, plen + 1) =
            static_cast<std::uint8_t>((marker ? 0x80 : 0) | (b->payload_type & 0x7F));
        // The length goes in low byte first: 1000 is stored as 232 and 3, and read back as 3 * 256
        // + 232.
        d.at(j, plen + 6) = static_cast<std::uint8_t>(b->length & 0xFF);
        d.at(j, plen + 7) = static_cast<std::uint8_t>(b->length >> 8);
    }
    const std::size_t rows = std::min(info.missing.size(), info.received.size());
    for (std::size_t i = 0; i < rows; ++i) {
        const mem_block* b = Find(sequences, info.fec[info.received[i]]);
        FECHeader header;
        if (b == nullptr || !FECHeader::parse(b->data, b->length, header)) {
            continue;
        }
        const std::uint32_t own = header.level.protection_length;
        if (own > plen + kHeaderSymbols) {
            m_category.Warn("FEC packet seq(%hu) has invalid protection length(%u)",
                            b->sequence_number, own);
            continue;
        }
        if (b->length < header.length() + own) {
            continue;
        }
        const std::uint32_t row = info.missing[i];
        d.setRow(row, b->data + header.length(), own);
        // The repair symbols of these columns travel in the FEC header and not in the repair data,
        // so they are put back into their columns here.
        d.at(row, plen + 1) = header.pt_recovery();
        d.at(row, plen + 6) = static_cast<std::uint8_t>(header.length_recovery & 0xFF);
        d.at(row, plen + 7) = static_cast<std::uint8_t>(header.length_recovery >> 8);
    }
    return d;
}

// Links block into the chain by sequence number and returns the head, which changes only if
// mayLead allows it. The block goes right behind its direct predecessor if that is present,
// otherwise before the first block with a later number, otherwise to the end. Placing 13 into 10,
// 11, 14 finds no 12, stops at 14 and links it behind 11.
mem_block* XULPFECDecoderFilter::Place(mem_block* first, mem_block* block, bool mayLead) {
    const std::uint16_t seq = block->sequence_number;
    if (mayLead && SeriallyBefore(seq, first->sequence_number)) {
        block->next = first;
        return block;
    }
    const auto before = static_cast<std::uint16_t>(seq - 1);
    for (mem_block* p = first; p != nullptr; p = p->next) {
        if (p->sequence_number == before) {
            block->next = p->next;
            p->next = block;
            return first;
        }
    }
    mem_block* previous = nullptr;
    for (mem_block* p = first; p != nullptr; previous = p, p = p->next) {
        if (SeriallyBefore(seq, p->sequence_number)) {
            if (previous == nullptr) {
                if (mayLead) {
                    block->next = p;
                    return block;
                }
                previous = p;  // a placeholder goes right behind the first block
                break;
            }
            break;
        }
    }
    if (previous == nullptr) {
        previous = get_last_memblock(first);
    }
    block->next = previous->next;
    previous->next = block;
    return first;
}

// Turns a decoded matrix row into a media block and returns the new head, or null when the row
// cannot be a packet. The length is itself a recovered value, so one that exceeds the protection
// length shows that the decoding failed.
mem_block* XULPFECDecoderFilter::insertRestoredBlockToFrame(mem_block* first,
                                                            const galois::Matrix& matrix,
                                                            std::uint32_t row,
                                                            std::uint16_t sequenceNumber) {
    const std::uint32_t plen = matrix.columns() - kHeaderSymbols;
    const std::uint8_t payloadType = matrix.at(row, plen + 1) & 0x7F;
    const std::uint32_t length = matrix.at(row, plen + 7) * 256u + matrix.at(row, plen + 6);
    if (length > plen || plen > kMaxPayload) {
        m_category.Debug(
            "Lost data isn't recovered properly: SeqNum %u, PType %u, restored length = %u",
            unsigned{sequenceNumber}, unsigned{payloadType}, length);
        return nullptr;
    }
    // Buffers are reused from frame to frame. The pool grows only when a frame restores more
    // packets than any frame before it, which is why its size is logged as the maximum of restored
    // packets.
    if (m_nextRestoreBuffer == m_restoreBuffers.size()) {
        m_restoreBuffers.emplace_back(kMaxPayload, std::uint8_t{0});
    }
    std::uint8_t* buffer = m_restoreBuffers[m_nextRestoreBuffer++].data();
    std::memcpy(buffer, matrix.getRow(row), length);

    auto* block = new mem_block(7);
    block->data = buffer;
    block->length = length;
    block->payload_type = payloadType;
    block->sequence_number = sequenceNumber;
    // The packets of a frame share timestamp and ssrc, so the values a lost packet had can be
    // taken from the head.
    block->timestamp = first->timestamp;
    block->time = first->time;
    block->ssrc = first->ssrc;
    // Registers the block for RemoveAddedBlocks, which tells added blocks from received ones by
    // this list alone.
    m_added.push_back(block);
    return Place(first, block, true);
}

// The placeholder may not become the head, so the returned head is the one passed in.
mem_block* XULPFECDecoderFilter::insertEmptyFecBlockToFrame(mem_block* first,
                                                            std::uint16_t sequenceNumber,
                                                            bool last) {
    return Placeholder(first, sequenceNumber, last, false);
}

// Adds a block without data that is flagged as protection and occupies a sequence number whose FEC
// packet did not arrive. last sets the marker on it, as on the final FEC packet of a frame.
mem_block* XULPFECDecoderFilter::Placeholder(mem_block* first, std::uint16_t sequenceNumber,
                                             bool last, bool mayLead) {
    auto* block = new mem_block(7);
    block->flags = MEMBLK_FLAG_PROTECTION | (last ? MEMBLK_FLAG_MARKER : 0u);
    block->sequence_number = sequenceNumber;
    block->timestamp = first->timestamp;
    block->time = first->time;
    block->ssrc = first->ssrc;
    m_added.push_back(block);
    return Place(first, block, mayLead);
}

// Records what StandInForLostTrailer needs when the next frame comes: the highest number seen,
// whether that block came without a marker, and the lengths of the media packets behind the last
// one a header covers. If the media packets are 20 to 25 and the headers cover 20 to 22, the
// lengths of 23, 24 and 25 are kept. Without a group map, all media packets count as uncovered. A
// null frame leaves the previous record in place.
void XULPFECDecoderFilter::NoteTail(const mem_block* frame, const protection_map* covered) {
    if (frame == nullptr) {
        return;
    }
    m_tail.known = true;
    m_tail.ssrc = frame->ssrc;
    m_tail.last = frame->sequence_number;
    m_tail.open = (frame->flags & MEMBLK_FLAG_MARKER) == 0;
    m_tail.uncovered.clear();
    bool anyCovered = false;
    std::uint16_t coveredEnd = 0;  // the highest media number a header covers
    if (covered != nullptr) {
        for (const auto& [base, info] : *covered) {
            for (std::uint16_t seq : info.media) {
                if (!anyCovered || SeriallyBefore(coveredEnd, seq)) {
                    coveredEnd = seq;
                }
                anyCovered = true;
            }
        }
    }
    // The chain is in sequence order.
    const mem_block* lastBlock = frame;
    for (const mem_block* b = frame; b != nullptr; b = b->next) {
        if (SeriallyBefore(m_tail.last, b->sequence_number)) {
            m_tail.last = b->sequence_number;
            m_tail.open = (b->flags & MEMBLK_FLAG_MARKER) == 0;
            lastBlock = b;
        }
        if ((b->flags & MEMBLK_FLAG_PROTECTION) == 0 &&
            (!anyCovered || SeriallyBefore(coveredEnd, b->sequence_number))) {
            m_tail.uncovered.push_back(b->length);
        }
    }
    // A marked stand-in ends the groups a header covers: the FEC packets of
    // the media packets after them, lost with their headers, may follow it.
    if (!m_tail.open && !m_tail.uncovered.empty() &&
        std::find(m_added.begin(), m_added.end(), lastBlock) != m_added.end() &&
        (lastBlock->flags & MEMBLK_FLAG_PROTECTION) != 0) {
        m_tail.open = true;
    }
}

// Frames that go around the decoder must still move the tail. Otherwise the gap before the next
// protected frame would be measured from an older frame and come out too large.
void XULPFECDecoderFilter::OnBypassedFrame(const mem_block* frame) {
    NoteTail(frame, nullptr);
}

// The sender numbers a frame's media packets, then its FEC packets, and marks
// the last FEC packet. A frame whose highest number came unmarked lost what
// followed: FEC packets, or its last media packets too. The numbers up to
// the next frame's first protected media packet belong to that frame. When
// they are as many as the sender makes, at some level, for the groups of
// that frame's media packets no header covered (and its media came whole:
// the depacketizer checks the NAL units), they are taken for its FEC
// packets. Otherwise the gap stays, and the depacketizer waits for a key
// frame.
mem_block* XULPFECDecoderFilter::StandInForLostTrailer(mem_block* first,
                                                       const protection_map& groups) {
    // The tail is of use only if it belongs to the same stream and its frame was left open.
    // Without a group there is no first protected number to measure the gap against.
    if (!m_tail.known || !m_tail.open || m_tail.ssrc != first->ssrc || groups.empty()) {
        return first;
    }
    // The first group is searched in serial order, since numeric order fails at the wrap: base
    // 65534 comes before base 2.
    std::uint16_t firstBase = groups.begin()->first;
    for (const auto& entry : groups) {
        if (SeriallyBefore(entry.first, firstBase)) {
            firstBase = entry.first;
        }
    }
    if (SeriallyBefore(first->sequence_number, firstBase) ||
        !SeriallyBefore(m_tail.last, firstBase)) {
        return first;  // unprotected packets lead the frame, or no gap
    }
    // With the last number at 104 and the first base at 108, 108 - 104 - 1 = 3 numbers are
    // missing: 105, 106 and 107.
    const auto missing = static_cast<std::uint16_t>(firstBase - m_tail.last - 1);
    ulpfec::frame_tail tail;
    tail.open = true;
    ulpfec::SenderFecCounts(m_tail.uncovered, tail);
    if (!ulpfec::TrailerFits(tail, missing)) {
        return first;
    }
    m_category.Trace("%u FEC packet(s) of the previous frame lost (seq:%hu-%hu)", unsigned{missing},
                     static_cast<std::uint16_t>(m_tail.last + 1),
                     static_cast<std::uint16_t>(firstBase - 1));
    // Compared with != so that the loop also runs across the wrap from 65535 to 0. The first
    // placeholder becomes the new head of the chain, and the following ones line up behind it.
    for (std::uint16_t seq = static_cast<std::uint16_t>(m_tail.last + 1); seq != firstBase; ++seq) {
        first = Placeholder(first, seq, false, true);
    }
    return first;
}

// Brings the gap flags in line with the repaired chain, so it has to run after all insertions.
// With fecStart 30, a step from 30 to 32 clears the flag, since only FEC packet 31 is missing. A
// step from 28 to 31 lacks media packet 29: the flag is set on an added block or on the former
// head, which now has blocks before it. Other received blocks keep the flag they came with. The
// head itself is not touched.
void XULPFECDecoderFilter::MarkGaps(mem_block* first, const mem_block* firstReceived,
                                    std::optional<std::uint16_t> fecStart) {
    // Ordered by address for the binary searches below.
    std::sort(m_added.begin(), m_added.end());
    mem_block* previous = first;
    for (mem_block* b = first->next; b != nullptr; previous = b, b = b->next) {
        const auto after = static_cast<std::uint16_t>(previous->sequence_number + 1);
        if (b->sequence_number == after || (fecStart && !SeriallyBefore(after, *fecStart))) {
            b->flags &= ~MEMBLK_FLAG_SEQUENCE_GAP;  // nothing, or FEC packets only, missing
        } else if (b == firstReceived || std::binary_search(m_added.begin(), m_added.end(), b)) {
            b->flags |= MEMBLK_FLAG_SEQUENCE_GAP;
        }
    }
}

// Unlinks and deletes the blocks this filter added, which leaves the received blocks linked as the
// caller's chain. Since these blocks end here, the output pin must not hold on to them after its
// OnFrame returns. If added blocks lead the chain, there is nothing before them to relink.
void XULPFECDecoderFilter::RemoveAddedBlocks(mem_block* first) {
    if (m_added.empty()) {
        return;
    }
    std::sort(m_added.begin(), m_added.end());
    mem_block* previous = nullptr;
    for (mem_block* b = first; b != nullptr;) {
        // Read first, because b may be deleted below.
        mem_block* next = b->next;
        if (std::binary_search(m_added.begin(), m_added.end(), b)) {
            if (previous != nullptr) {
                previous->next = next;
            }
            b->data = nullptr;  // a restore buffer, or none
            delete b;
        } else {
            previous = b;
        }
        b = next;
    }
    m_added.clear();
}

// Runs the whole repair for one frame. A frame with unreadable FEC headers, or a group that cannot
// be repaired, is still passed on with its gaps. Only a restoration that yields an impossible
// length stops the frame and returns an error.
Error XULPFECDecoderFilter::OnFrame(IPutBufferPin*, mem_block* frame) {
    if (frame == nullptr) {
        return out_pin.OnFrame(frame);
    }
    m_nextRestoreBuffer = 0;
    m_added.clear();
    sequence_map sequences;
    for (mem_block* b = frame; b != nullptr; b = b->next) {
        // If a number occurs twice, the later block wins the lookup; both stay in the chain.
        sequences[b->sequence_number] = b;
    }
    protection_map groups;
    if (!getProtectionInfo(frame, sequences, groups)) {
        m_category.Warn("FEC packet(s) are ignored: wrong header");
        NoteTail(frame, nullptr);
        return out_pin.OnFrame(frame);
    }

    // FEC packets follow the frame's last media packet: every number from
    // the lowest FEC number a header names on is an FEC packet's.
    std::optional<std::uint16_t> fecStart;
    for (const auto& [base, info] : groups) {
        if (!info.fec.empty() && (!fecStart || SeriallyBefore(info.fec.front(), *fecStart))) {
            fecStart = info.fec.front();
        }
    }

    mem_block* first = frame;
    Error result = Error::Success;
    for (const auto& [base, info] : groups) {
        const std::size_t missing = info.missing.size();
        const std::size_t received = info.received.size();
        // Counted as received, before any repair.
        m_statistics.regular_packets += static_cast<std::uint32_t>(info.media.size() - missing);
        m_statistics.lost += static_cast<std::uint32_t>(missing);
        m_statistics.fec_packets += static_cast<std::uint32_t>(received);
        // Reed-Solomon repairs at most one lost packet per received FEC packet: with three missing
        // and two received, nothing can be solved. The group's missing FEC packets get no
        // placeholders either.
        if (missing > received) {
            continue;  // left with its gaps
        }
        if (missing != 0) {
            if (!Repairable(base, info, sequences)) {
                continue;
            }
            const auto fecCount = static_cast<std::uint32_t>(info.fec.size());
            galois::Matrix d = createDataMatrix(info, sequences);
            // Must be the matrix the sender coded with, which depends on the number of media
            // packets and of FEC packets in the group.
            const galois::Matrix g = galois::RSCodesCreateSfBEncodingMatrix(
                static_cast<std::uint32_t>(info.media.size()), fecCount);
            // Replaces the rows listed in missing with the lost packets' payloads and header
            // symbols, which are read out below.
            galois::RSCodesDecode(d, g, fecCount, info.missing, info.received);
            for (std::uint32_t index : info.missing) {
                mem_block* b = insertRestoredBlockToFrame(first, d, index, info.media[index]);
                if (b == nullptr) {
                    // The frame is not passed on after this, but blocks restored earlier are still
                    // in the chain and are deleted at the end.
                    result = Error::FecRestoreFailed;
                    break;
                }
                // A restored packet can precede all received ones, so the head may change.
                first = b;
                ++m_statistics.restored;
                m_restoredPackets.fetch_add(1, std::memory_order_relaxed);
                m_lastRestoration = m_statistics.frames;
            }
            if (result != Error::Success) {
                break;
            }
        }
        // Reached only when the group's media is complete. The marker goes on the last FEC number
        // of the group.
        for (std::size_t j = 0; j < info.fec.size(); ++j) {
            if (Find(sequences, info.fec[j]) == nullptr) {
                first = insertEmptyFecBlockToFrame(first, info.fec[j], j + 1 == info.fec.size());
            }
        }
    }

    if (result == Error::Success && !groups.empty()) {
        first = StandInForHeaderlessGroups(first, groups);
        first = StandInForLostTrailer(first, groups);
    }
    if (result == Error::Success) {
        MarkGaps(first, frame, fecStart);
    }
    // Runs after a failed restoration too, and before the added blocks are deleted, because it
    // reads the chain including them.
    NoteTail(first, &groups);

    ++m_statistics.frames;
    // Logs every 100th frame, and only if something was restored in the last 100: at frame 300 a
    // restoration noted at 250 still counts, one noted at 199 does not.
    if (m_statistics.frames % 100 == 0 && m_statistics.restored != 0 &&
        m_statistics.frames - m_lastRestoration <= 100) {
        m_category.Debug(
            "Statistics: %u frames, %u regular packets, %u fec, %u lost, %u restored, max "
            "restored packets %zu",
            m_statistics.frames, m_statistics.regular_packets, m_statistics.fec_packets,
            m_statistics.lost, m_statistics.restored, m_restoreBuffers.size());
    }
    if (result == Error::Success) {
        result = out_pin.OnFrame(first);
    }
    RemoveAddedBlocks(first);
    return result;
}

// A frame's FEC packets follow its last media packet in group order, and
// every group has at least one. So the FEC packets of the groups before the
// first group with a header lie between the last media packet and that
// group's first FEC packet. When those groups are at least as many as the
// numbers missing between the last media packet seen and that FEC packet,
// all of them are FEC packets: without placeholders the depacketizer would
// take them for lost media and wait for an intra frame.
mem_block* XULPFECDecoderFilter::StandInForHeaderlessGroups(mem_block* first,
                                                            const protection_map& groups) {
    // Numbers are compared as distances from the head, which keeps them ascending across the wrap:
    // with origin 65534, number 1 becomes 3.
    const std::uint16_t origin = first->sequence_number;
    const auto offset = [origin](std::uint16_t seq) {
        return static_cast<std::uint16_t>(seq - origin);
    };
    // The first group with a header and the first of its FEC packets.
    std::uint16_t firstBase = 0xFFFF;
    std::uint16_t firstFec = 0xFFFF;
    std::uint16_t lastMedia = 0;
    bool anyMedia = false;
    for (const auto& [base, info] : groups) {
        // Without an FEC number for this group, the start of the FEC packets is unknown.
        if (info.fec.empty()) {
            return first;
        }
        if (offset(base) < firstBase) {
            firstBase = offset(base);
            firstFec = offset(info.fec.front());
        }
        // Lost media packets count as well, since info.media also lists the numbers that did not
        // arrive.
        for (std::uint16_t seq : info.media) {
            lastMedia = anyMedia ? std::max(lastMedia, offset(seq)) : offset(seq);
            anyMedia = true;
        }
    }
    // Media packets before the first group that no header covers: each run
    // between small or unprotected ones is at least one group.
    unsigned headerless = 0;
    // The count is a lower limit, as a long run may have been split into several groups. Lengths
    // of full, full, small, full give three: a run, the small packet and another run.
    bool inRun = false;
    for (mem_block* b = first; b != nullptr; b = b->next) {
        if ((b->flags & MEMBLK_FLAG_PROTECTION) != 0) {
            continue;
        }
        const std::uint16_t at = offset(b->sequence_number);
        lastMedia = anyMedia ? std::max(lastMedia, at) : at;
        anyMedia = true;
        if (at >= firstBase) {
            inRun = false;
            continue;
        }
        if (b->length > XULPFECEncoderFilter::kMaxPayload) {
            inRun = false;  // sent unprotected
        } else if (b->length < XULPFECEncoderFilter::kSmallPayload) {
            ++headerless;  // a group of its own
            inRun = false;
        } else if (!inRun) {
            ++headerless;
            inRun = true;
        }
    }
    // With the last media packet at 9 and the first FEC packet at 12, two numbers are missing. One
    // headerless group explains only one of them, and the other could be media, so the frame is
    // left alone; two groups explain both.
    if (!anyMedia || headerless == 0 || firstFec <= lastMedia + 1u ||
        firstFec - lastMedia - 1u > headerless) {
        return first;
    }
    // All numbers are checked before the first insertion, so the chain is either filled completely
    // or not changed.
    for (std::uint16_t at = lastMedia + 1u; at != firstFec; ++at) {
        const auto seq = static_cast<std::uint16_t>(origin + at);
        for (mem_block* b = first; b != nullptr; b = b->next) {
            if (b->sequence_number == seq) {
                return first;  // not missing after all: leave the frame as it is
            }
        }
    }
    // None of these gets the marker, because the FEC packets of the first group with a header
    // still follow.
    for (std::uint16_t at = lastMedia + 1u; at != firstFec; ++at) {
        first = insertEmptyFecBlockToFrame(first, static_cast<std::uint16_t>(origin + at), false);
    }
    return first;
}

}  // namespace zor::medialib
