#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "zor/medialib/Frame.h"
#include "zor/medialib/XulpfecLevelTable.h"

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// One protection group as the decoder sees it.
struct ProtectionInfo {
    std::uint16_t protection_length = 0;
    std::vector<std::uint16_t> media;     // sequence numbers, in mask order
    std::vector<std::uint16_t> fec;       // sequence numbers, in index order
    std::vector<std::uint32_t> missing;   // indices into media
    std::vector<std::uint32_t> received;  // indices into fec, ascending
};

using protection_map = std::map<std::uint16_t, ProtectionInfo>;

namespace ulpfec {

// Widest media payload the sender protects; longer ones pass unprotected.
inline constexpr std::uint32_t kMaxProtectedPayload = 1504;
// Below this a payload is small: the sender gives it a group of its own.
inline constexpr std::uint32_t kSmallPayload = 100;

// An FEC packet as its header is read: number and payload.
struct FecPacket {
    std::uint16_t sequence_number;
    const std::uint8_t* data;
    std::uint32_t length;
};

// The media and FEC numbers of the groups the headers of a frame's FEC
// packets (in sequence order) describe. False when the headers contradict
// each other; `category`, when given, logs where.
bool ReadGroups(const std::vector<FecPacket>& packets, protection_map& out,
                zor::log::Category* category);

// A frame's end as the decoder keeps it for the frame after it.
using frame_tail = Frame::fec_tail;
static_assert(std::tuple_size_v<decltype(frame_tail::fec)> == XULPFEC_LEVEL_COUNT);

// The FEC packets the sender makes, at each level (the index), for the
// groups it forms of media packets of these payload lengths in sequence
// order, the last one ending the frame.
void SenderFecCounts(const std::vector<std::uint32_t>& lengths, frame_tail& tail);

// Whether `missing` numbers right after a frame that ended at `tail` are
// the FEC packets the sender made for its media packets no header covered,
// at some level.
bool TrailerFits(const frame_tail& tail, unsigned missing);

// A received packet of a frame that has not reached the decoder yet.
struct queued_packet {
    std::uint16_t sequence_number = 0;
    bool fec = false;
    bool marker = false;
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};
struct frame_coverage {
    // OnFrame hands on every media packet the frame shows, come or
    // rebuilt, from its first number to its marked end, with no gap left.
    bool whole = false;
    // The number of the packet that ends the frame with its marker, come
    // or to be stood in for; none when no packet shows it.
    std::optional<std::uint16_t> end;
    // Of a whole frame: its first number that came or is rebuilt.
    std::uint16_t first = 0;
    // The end the decoder keeps of the frame for the next one.
    frame_tail tail;
};

// One group as its FEC header describes it: the media packets base + i for
// the bits i of the 48-bit mask (bit 47 is i = 0), and `count` FEC packets
// from first_fec.
struct group_header {
    std::uint16_t base = 0;
    std::uint64_t mask = 0;
    std::uint16_t first_fec = 0;
    std::uint16_t count = 0;
    bool repaired = false;  // judge_frame's finding
};

// Storage judge_frame reuses from call to call: a caller that keeps one
// takes no heap block once it has held the largest frame's groups.
struct judge_workspace {
    std::vector<group_header> groups;    // ascending base, as protection_map
    std::vector<std::uint32_t> lengths;  // of the media packets no header covers
};

// What the ULP FEC decoder's OnFrame will make of a frame received as
// `packets` (in sequence order), judged from its FEC headers before it is
// due: a group's lost media packets are rebuilt when as many of its FEC
// packets came, lost FEC packets are stood in for where the headers or the
// layout prove them FEC, and a packet after a number still missing keeps
// its gap flag. The frame's numbers run from the one after
// `previousEnd` (none: from its first number known) to its end; without a
// marked or announced end, a `nextFirst` right after its last packet ends it.
// The numbers between `previousEnd` and the frame's first protected packet
// are stood in for as the lost FEC packets of the frame before when they fit
// `previousTail`, the tail that frame's judgement left.
frame_coverage judge_frame(const std::vector<queued_packet>& packets,
                           std::optional<std::uint16_t> previousEnd,
                           std::optional<std::uint16_t> nextFirst,
                           const frame_tail& previousTail = {});
frame_coverage judge_frame(const std::vector<queued_packet>& packets,
                           std::optional<std::uint16_t> previousEnd,
                           std::optional<std::uint16_t> nextFirst, judge_workspace& workspace,
                           const frame_tail& previousTail = {});

}  // namespace ulpfec
}  // namespace zor::medialib
