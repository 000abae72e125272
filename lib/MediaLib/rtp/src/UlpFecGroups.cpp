#include "zor/medialib/UlpFecGroups.h"

#include <algorithm>
#include <bitset>

#include "zor/log/Category.h"
#include "zor/medialib/FECHeader.h"

namespace zor::medialib::ulpfec {

namespace {

// Serial order of RTP sequence numbers.
bool SeriallyBefore(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b)) < 0;
}

// Reads the group headers of the FEC packets among `packets` in order; a
// group's first header defines it. `fecOf` gives an item's FecPacket or
// none, `known(base)` tells a group already defined, `add(base, header,
// sequence)` defines one. False when the headers contradict each other.
template <typename Packets, typename FecOf, typename Known, typename Add>
bool ReadHeaders(const Packets& packets, FecOf fecOf, Known known, Add add,
                 zor::log::Category* category) {
    bool first = true;
    std::uint16_t previousBase = 0;
    bool recorded = false;
    std::uint16_t recordedEnd = 0;  // base plus FEC count of the latest group recorded
    for (const auto& item : packets) {
        const std::optional<FecPacket> p = fecOf(item);
        if (!p) {
            continue;
        }
        FECHeader header;
        if (!FECHeader::parse(p->data, p->length, header)) {
            // Too short to hold its header: it defines no group.
            continue;
        }
        const std::uint16_t base = header.base(p->sequence_number);
        if ((first || base != previousBase) && recorded && SeriallyBefore(base, recordedEnd)) {
            if (category != nullptr) {
                category->Trace("wrong FEC header (seq:%hu)", p->sequence_number);
            }
            return false;
        }
        first = false;
        previousBase = base;
        if (known(base)) {
            continue;
        }
        add(base, header, p->sequence_number);
        recorded = true;
        recordedEnd = static_cast<std::uint16_t>(base + header.extension.count());
    }
    return true;
}

}  // namespace

// The sender's protection groups of a frame's media packets by their
// lengths: small ones (but the last) a group each, unprotected ones none,
// the others in runs of up to XULPFEC_MAX_GROUP_SIZE.
void SenderFecCounts(const std::vector<std::uint32_t>& lengths, frame_tail& tail) {
    tail.fec.fill(0);
    unsigned current = 0;  // media packets of the latest group
    const auto close = [&tail, &current] {
        for (unsigned level = 1; level < XULPFEC_LEVEL_COUNT; ++level) {
            tail.fec[level] =
                static_cast<std::uint16_t>(tail.fec[level] + xulpfec_fec_packets(level, current));
        }
        current = 0;
    };
    bool open = false;  // the latest group takes more packets
    std::uint32_t protection = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::uint32_t length = lengths[i];
        const bool last = i + 1 == lengths.size();
        const bool small = length < kSmallPayload;
        if (length > kMaxProtectedPayload || (small && !last)) {
            open = false;
            if (length > kMaxProtectedPayload) {
                continue;  // sent unprotected
            }
        }
        if (!open || (small && !last) || protection < kSmallPayload ||
            current == XULPFEC_MAX_GROUP_SIZE) {
            if (current != 0) {
                close();
            }
            protection = length;
            open = true;
        }
        ++current;
        protection = std::max(protection, length);
        if ((small && !last) || last || current == XULPFEC_MAX_GROUP_SIZE) {
            open = false;
        }
    }
    if (current != 0) {
        close();
    }
}

bool TrailerFits(const frame_tail& tail, unsigned missing) {
    if (!tail.open || missing == 0) {
        return false;
    }
    for (unsigned level = 1; level < XULPFEC_LEVEL_COUNT; ++level) {
        if (tail.fec[level] == missing) {
            return true;
        }
    }
    return false;
}

bool ReadGroups(const std::vector<FecPacket>& packets, protection_map& out,
                zor::log::Category* category) {
    return ReadHeaders(
        packets, [](const FecPacket& p) { return std::optional<FecPacket>(p); },
        [&out](std::uint16_t base) { return out.find(base) != out.end(); },
        [&out](std::uint16_t base, const FECHeader& header, std::uint16_t sequence) {
            ProtectionInfo& info = out[base];
            info.protection_length = header.level.protection_length;
            const std::uint64_t mask = header.level.mask();
            for (unsigned i = 0; i < 48; ++i) {
                if ((mask >> (47 - i)) & 1u) {
                    info.media.push_back(static_cast<std::uint16_t>(base + i));
                }
            }
            const unsigned count = header.extension.count();
            const std::uint16_t firstFec = header.first_fec(sequence);
            for (unsigned j = 0; j < count; ++j) {
                info.fec.push_back(static_cast<std::uint16_t>(firstFec + j));
            }
        },
        category);
}

frame_coverage judge_frame(const std::vector<queued_packet>& packets,
                           std::optional<std::uint16_t> previousEnd,
                           std::optional<std::uint16_t> nextFirst, const frame_tail& previousTail) {
    judge_workspace workspace;
    return judge_frame(packets, previousEnd, nextFirst, workspace, previousTail);
}

frame_coverage judge_frame(const std::vector<queued_packet>& packets,
                           std::optional<std::uint16_t> previousEnd,
                           std::optional<std::uint16_t> nextFirst, judge_workspace& workspace,
                           const frame_tail& previousTail) {
    // Longer runs of numbers are beyond what FEC of one frame rebuilds.
    constexpr std::uint16_t kMaxSpan = 1024;
    frame_coverage out;
    if (packets.empty()) {
        return out;
    }
    std::vector<group_header>& groups = workspace.groups;
    groups.clear();
    const auto lower = [&groups](std::uint16_t base) {
        return std::lower_bound(groups.begin(), groups.end(), base,
                                [](const group_header& g, std::uint16_t b) { return g.base < b; });
    };
    const bool consistent = ReadHeaders(
        packets,
        [](const queued_packet& p) {
            return p.fec ? std::optional<FecPacket>(FecPacket{p.sequence_number, p.data, p.length})
                         : std::nullopt;
        },
        [&](std::uint16_t base) {
            const auto at = lower(base);
            return at != groups.end() && at->base == base;
        },
        [&](std::uint16_t base, const FECHeader& header, std::uint16_t sequence) {
            group_header g;
            g.base = base;
            g.mask = header.level.mask();
            g.first_fec = header.first_fec(sequence);
            g.count = static_cast<std::uint16_t>(header.extension.count());
            groups.insert(lower(base), g);
        },
        nullptr);
    if (!consistent) {
        groups.clear();  // OnFrame passes the frame on as it came
    }
    const auto isMedia = [](const group_header& g, std::uint16_t seq) {
        const auto i = static_cast<std::uint16_t>(seq - g.base);
        return i < 48 && ((g.mask >> (47 - i)) & 1u) != 0;
    };
    const auto isFec = [](const group_header& g, std::uint16_t seq) {
        return static_cast<std::uint16_t>(seq - g.first_fec) < g.count;
    };

    const std::uint16_t firstReceived = packets.front().sequence_number;
    const std::uint16_t lastReceived = packets.back().sequence_number;
    std::uint16_t first = firstReceived;
    if (previousEnd && SeriallyBefore(*previousEnd, firstReceived)) {
        first = static_cast<std::uint16_t>(*previousEnd + 1);
    } else if (!previousEnd) {
        for (const group_header& g : groups) {
            if (SeriallyBefore(g.base, first)) {
                first = g.base;  // rebuilt packets may lead the frame
            }
        }
    }
    const auto offset = [first](std::uint16_t seq) {
        return static_cast<std::uint16_t>(seq - first);
    };
    if (offset(lastReceived) >= kMaxSpan) {
        return out;
    }
    std::bitset<kMaxSpan> present;
    for (const queued_packet& p : packets) {
        if (offset(p.sequence_number) < kMaxSpan) {
            present.set(offset(p.sequence_number));
        }
    }
    const auto received = [&](std::uint16_t seq) {
        return offset(seq) < kMaxSpan && present.test(offset(seq));
    };

    // The groups OnFrame repairs: no more media packets lost than FEC
    // packets came. Lost media packets are rebuilt; their lost FEC packets
    // get placeholders, the last of each group marked.
    for (group_header& g : groups) {
        std::size_t lost = 0;
        std::size_t came = 0;
        for (unsigned i = 0; i < 48; ++i) {
            if ((g.mask >> (47 - i)) & 1u) {
                lost += received(static_cast<std::uint16_t>(g.base + i)) ? 0 : 1;
            }
        }
        for (unsigned j = 0; j < g.count; ++j) {
            came += received(static_cast<std::uint16_t>(g.first_fec + j)) ? 1 : 0;
        }
        g.repaired = lost <= came;
        const auto lastFec = static_cast<std::uint16_t>(g.first_fec + g.count - 1);
        if (g.repaired && g.count != 0 && SeriallyBefore(lastReceived, lastFec) &&
            (!out.end || SeriallyBefore(*out.end, lastFec))) {
            out.end = lastFec;
        }
    }
    // The end the decoder keeps of the frame: its highest number handed on,
    // come or a marked stand-in for a repaired group's last FEC packet, and
    // the media packets after the last one a header covers.
    {
        std::uint16_t highest = lastReceived;
        bool standIn = false;
        bool anyCovered = false;
        std::uint16_t coveredEnd = 0;
        for (const group_header& g : groups) {
            const auto lastFec = static_cast<std::uint16_t>(g.first_fec + g.count - 1);
            if (g.repaired && g.count != 0 && !received(lastFec) &&
                SeriallyBefore(highest, lastFec)) {
                highest = lastFec;
                standIn = true;
            }
            for (unsigned i = 0; i < 48; ++i) {
                const auto seq = static_cast<std::uint16_t>(g.base + i);
                if (((g.mask >> (47 - i)) & 1u) != 0 &&
                    (!anyCovered || SeriallyBefore(coveredEnd, seq))) {
                    coveredEnd = seq;
                    anyCovered = true;
                }
            }
        }
        std::vector<std::uint32_t>& lengths = workspace.lengths;
        lengths.clear();
        for (const queued_packet& p : packets) {
            if (!p.fec && (!anyCovered || SeriallyBefore(coveredEnd, p.sequence_number))) {
                lengths.push_back(p.length);
            }
        }
        const bool marked = standIn || packets.back().marker;
        out.tail.open = !marked || (standIn && !lengths.empty());
        if (out.tail.open) {
            SenderFecCounts(lengths, out.tail);
        }
    }
    // The numbers between the frame before and this frame's first
    // protected packet: the FEC packets of the frame before, lost with their
    // headers, when as many as the sender made for it.
    if (previousEnd && !groups.empty() && previousTail.open) {
        std::uint16_t firstBase = groups.front().base;
        for (const group_header& g : groups) {
            if (SeriallyBefore(g.base, firstBase)) {
                firstBase = g.base;
            }
        }
        if (!SeriallyBefore(firstReceived, firstBase) && SeriallyBefore(*previousEnd, firstBase) &&
            offset(firstBase) < kMaxSpan &&
            TrailerFits(previousTail, static_cast<std::uint16_t>(firstBase - *previousEnd - 1))) {
            for (std::uint16_t at = 0; at != offset(firstBase); ++at) {
                present.set(at);
            }
        }
    }
    const auto memberOfRepaired = [&](std::uint16_t seq, bool asMedia) {
        for (const group_header& g : groups) {
            if (g.repaired && (asMedia ? isMedia(g, seq) : isFec(g, seq))) {
                return true;
            }
        }
        return false;
    };

    if (packets.back().marker) {
        out.end = lastReceived;
    } else if (!out.end && nextFirst &&
               *nextFirst == static_cast<std::uint16_t>(lastReceived + 1)) {
        out.end = lastReceived;
    }
    if (!out.end || offset(*out.end) >= kMaxSpan) {
        out.end.reset();
        return out;
    }

    // Every media number, up to the last one a header or a packet shows, is
    // there or rebuilt; the numbers after it are FEC packets.
    std::uint16_t lastMedia = 0;
    bool anyMedia = false;
    const auto noteMedia = [&](std::uint16_t seq) {
        if (offset(seq) < kMaxSpan && (!anyMedia || offset(seq) > lastMedia)) {
            lastMedia = offset(seq);
            anyMedia = true;
        }
    };
    for (const group_header& g : groups) {
        for (unsigned i = 0; i < 48; ++i) {
            if ((g.mask >> (47 - i)) & 1u) {
                noteMedia(static_cast<std::uint16_t>(g.base + i));
            }
        }
    }
    for (const queued_packet& p : packets) {
        if (!p.fec) {
            noteMedia(p.sequence_number);
        }
    }
    for (std::uint16_t at = 0; anyMedia && at <= lastMedia; ++at) {
        const auto seq = static_cast<std::uint16_t>(first + at);
        if (!present.test(at) && !memberOfRepaired(seq, true)) {
            return out;
        }
    }
    // Every number from the lowest FEC number a header names on is an FEC
    // packet's, which the decoder does not take for a loss. Before it, the
    // decoder stands in for the FEC packets of the groups without a header
    // before the first group with one: the numbers after the last media
    // packet up to that group's first FEC packet, when none of them came and
    // the media packets before the group make as many groups.
    std::uint16_t standInEnd = 0;  // offsets after lastMedia below it
    std::uint16_t fecStart = 0xFFFF;
    std::uint16_t firstBase = 0xFFFF;
    std::uint16_t firstFec = 0;
    bool eachHasFec = true;
    for (const group_header& g : groups) {
        eachHasFec = eachHasFec && g.count != 0;
        if (g.count != 0 && offset(g.base) < firstBase) {
            firstBase = offset(g.base);
            firstFec = offset(g.first_fec);
        }
        if (g.count != 0) {
            fecStart = std::min(fecStart, offset(g.first_fec));
        }
    }
    unsigned headerless = 0;
    bool inRun = false;
    for (const queued_packet& p : packets) {
        if (p.fec) {
            continue;
        }
        if (offset(p.sequence_number) >= firstBase || p.length > kMaxProtectedPayload) {
            inRun = false;
        } else if (p.length < kSmallPayload) {
            ++headerless;  // a group of its own
            inRun = false;
        } else if (!inRun) {
            ++headerless;
            inRun = true;
        }
    }
    if (anyMedia && eachHasFec && headerless != 0 && firstFec > lastMedia + 1u &&
        firstFec - lastMedia - 1u <= headerless) {
        standInEnd = firstFec;
        for (std::uint16_t at = lastMedia + 1u; at != firstFec; ++at) {
            const auto seq = static_cast<std::uint16_t>(first + at);
            if (received(seq) || memberOfRepaired(seq, false)) {
                standInEnd = 0;
            }
        }
    }
    // The depacketizer sees no gap: each number between the last media
    // packet and the FEC packets came or is stood in for.
    for (std::uint16_t at = anyMedia ? lastMedia + 1u : 0u; at <= offset(*out.end) && at < fecStart;
         ++at) {
        if (!present.test(at) && at >= standInEnd) {
            return out;
        }
    }
    out.whole = true;
    out.first = firstReceived;
    for (const group_header& g : groups) {
        for (unsigned i = 0; g.repaired && i < 48; ++i) {
            const auto seq = static_cast<std::uint16_t>(g.base + i);
            if (((g.mask >> (47 - i)) & 1u) != 0 && SeriallyBefore(seq, out.first)) {
                out.first = seq;  // rebuilt, it leads the frame
            }
        }
    }
    return out;
}

}  // namespace zor::medialib::ulpfec
