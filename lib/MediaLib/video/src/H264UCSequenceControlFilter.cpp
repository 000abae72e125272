/*
 * Checks the sequence numbers of each packet chain against what its SSRC sent before, and decides
 * by mode whether a damaged chain still goes downstream. A chain passes through OnFrame, which
 * also keeps the latest layer read from a PACSI unit of that SSRC. This layer decides what
 * BLOCKING_ENHANCEMENT holds back and which bit the chain's callback reports. Sequence and layer
 * state is kept per SSRC, bounded by a list of known streams, and dropped on stop.
 */
#include "zor/medialib/H264UCSequenceControlFilter.h"

#include <algorithm>

#include "zor/log/Category.h"
#include "zor/medialib/MediaChainProcessor.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/RFC6190.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

constexpr std::uint8_t kType = 0x1F;

// Packs three fields into one word: PRID in bits 0 to 5, TID from bit 8, CSDON from bit 16. PRID
// 5, TID 2 and CSDON 3 give 0x30205; OnFrame unpacks them with the same shifts.
bool PacsiLayer(const std::uint8_t* u, std::size_t size, std::uint32_t& layer) {
    if (size < 5) {
        return false;
    }
    const std::uint32_t prid = u[1] & 0x3F;
    const std::uint32_t tid = u[3] >> 5;
    std::uint32_t csdon = 0;
    if ((u[4] & 0x20) != 0) {
        // Flag 0x40 means three more bytes come before CSDON, so the unit must hold 10 bytes
        // instead of 7.
        const std::size_t at = (u[4] & 0x40) != 0 ? 8 : 5;
        if (size < at + 2) {
            return false;
        }
        csdon = (std::uint32_t{u[at]} << 8) | u[at + 1];
    }
    layer = prid | (tid << 8) | (csdon << 16);
    return true;
}

}  // namespace

H264UCSequenceControlFilter::H264UCSequenceControlFilter()
    : m_log(zor::log::Category::GetInstance("h264uc.sequencecontrol")) {}

H264UCSequenceControlFilter::~H264UCSequenceControlFilter() = default;

void H264UCSequenceControlFilter::setMode(Mode mode) {
    m_mode = mode;
    switch (mode) {
        case DISABLED:
            m_log.Debug("set mode: DISABLED");
            break;
        case BLOCKING:
            m_log.Debug("set mode: ENABLED with BLOCKING");
            break;
        case BLOCKING_ENHANCEMENT:
            m_log.Debug("set mode: ENABLED with BLOCKING enhancement layer");
            break;
        case PROCESSING:
            m_log.Debug("set mode: ENABLED with PROCESSING");
            break;
        default:
            break;
    }
}

void H264UCSequenceControlFilter::OnStop(IMediaPin*) {
    m_sequences.clear();
    m_layers.clear();
    m_order.clear();
    out_pin.OnStop();
}

bool H264UCSequenceControlFilter::read_pacsi_layer(const std::uint8_t* payload, std::size_t size,
                                                   std::uint32_t& layer) {
    if (payload == nullptr || size == 0) {
        return false;
    }
    if ((payload[0] & kType) == RFC6184::kStapA) {
        byte_string_list units;
        // The first byte is the aggregation header, so splitting starts after it. The first PACSI
        // unit found decides the result.
        RFC6184::split_payload(payload + 1, size - 1, units);
        for (const auto& u : units) {
            if ((u[0] & kType) == RFC6190::kPacsi) {
                return PacsiLayer(u.data(), u.size(), layer);
            }
        }
        return false;
    }
    if ((payload[0] & kType) == RFC6190::kPacsi) {
        return PacsiLayer(payload, size, layer);
    }
    return false;
}

// Eviction goes by first appearance, not by last use: a known SSRC keeps its place in m_order. An
// evicted SSRC that sends again is treated as new.
void H264UCSequenceControlFilter::Remember(std::uint32_t ssrc) {
    if (std::find(m_order.begin(), m_order.end(), ssrc) != m_order.end()) {
        return;
    }
    m_order.push_back(ssrc);
    if (m_order.size() > kMaxStreams) {
        const std::uint32_t oldest = m_order.front();
        m_order.pop_front();
        m_sequences.erase(oldest);
        m_layers.erase(oldest);
    }
}

Error H264UCSequenceControlFilter::OnFrame(IPutBufferPin*, mem_block* chain) {
    if (m_mode == DISABLED || chain == nullptr) {
        return out_pin.OnFrame(chain);
    }
    const std::uint32_t ssrc = chain->ssrc;
    Remember(ssrc);

    std::uint32_t layer = 0;
    if (read_pacsi_layer(chain->data, chain->data != nullptr ? chain->length : 0, layer)) {
        m_layers[ssrc] = layer;
        m_log.Trace("SSRC(%u) PACSI: PRID %u, TID %u, CSDON %u", ssrc, layer & 0x3F,
                    (layer >> 8) & 0xFF, layer >> 16);
    }

    auto seq = m_sequences.find(ssrc);
    // An unknown SSRC starts one below its first packet, so that packet is never reported as a
    // gap. A first number of 0 gives 65535, which wraps back to 0 below.
    std::uint16_t count = seq != m_sequences.end()
                              ? seq->second
                              : static_cast<std::uint16_t>(chain->sequence_number - 1);
    bool damaged = false;
    const mem_block* last = chain;
    for (const mem_block* b = chain; b != nullptr; b = b->next) {
        const auto expected = static_cast<std::uint16_t>(count + 1);
        if (b->sequence_number != expected) {
            m_log.Trace("SSRC(%u) STAMP(%u) missing packet: expected SEQ %u, current SEQ %u", ssrc,
                        chain->timestamp, static_cast<unsigned>(expected),
                        static_cast<unsigned>(b->sequence_number));
            damaged = true;
        }
        // Continues from the number received, so one gap is logged once and not again for every
        // later packet.
        count = b->sequence_number;
        last = b;
    }
    if ((last->flags & MEMBLK_FLAG_MARKER) == 0) {
        m_log.Trace("SSRC(%u) STAMP(%u) SEQ(%u) missing packet: no MARKER", ssrc, chain->timestamp,
                    static_cast<unsigned>(last->sequence_number));
        // The absent marker packet is counted as one lost number. A chain ending at 41 without
        // marker stores 42, so the next chain is expected to start at 43.
        count = static_cast<std::uint16_t>(count + 1);
        damaged = true;
    }
    m_sequences[ssrc] = count;

    bool forward = true;
    if (damaged && m_mode == BLOCKING) {
        forward = false;
    } else if (damaged && m_mode == BLOCKING_ENHANCEMENT) {
        // With no PACSI seen yet, a zero layer is inserted: TID 0 lets the damaged chain through,
        // and the callback below then finds an entry.
        const std::uint32_t entry = m_layers.emplace(ssrc, 0).first->second;
        forward = ((entry >> 8) & 0xFF) == 0;
    }
    Error result = Error::Success;
    if (forward) {
        result = out_pin.OnFrame(chain);
    }
    // Damage is reported even when the chain was forwarded, but an error from downstream takes
    // precedence.
    if (damaged && result == Error::Success) {
        result = Error::FrameDamaged;
    }
    if (result != Error::Success) {
        const auto entry = m_layers.find(ssrc);
        if (entry != m_layers.end()) {
            // One bit per PRID: PRID 5 gives 0x20. Masking with 0x3F keeps the shift below 64.
            const std::uint64_t mask = std::uint64_t{1} << (entry->second & 0x3F);
            chain->callback = [mask](MediaChainProcessor* processor) {
                if (processor != nullptr) {
                    processor->process({mask, std::nullopt});
                }
                return 0;
            };
        }
    }
    return result;
}

}  // namespace zor::medialib
