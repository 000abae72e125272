/*
 * Converts chains of H.264 units into RTP payloads and back, using the single-unit, STAP-A and
 * FU-A forms of RFC 6184. OnFrame picks the direction from the mode fixed at construction.
 * Packetize builds a new chain, passes it to out_pin and frees it after the call. Depacketize lets
 * Unpack rebuild the units, has Wait veto them when waiting for a complete IDR is enabled, then
 * delivers them or attaches a callback to the refused chain. The last sequence number and the
 * waiting flag carry loss state between frames, so OnStart resets them.
 */
#include "zor/medialib/H264PacketizationFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/MediaChainProcessor.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

// Mask for the five type bits of a unit header, followed by the start and end bits in the second
// byte of an FU-A payload.
constexpr std::uint8_t kType = 0x1F;
constexpr std::uint8_t kFuStart = 0x80;
constexpr std::uint8_t kFuEnd = 0x40;

// Collects new blocks into a chain it frees unless released.
class ChainBuilder {
public:
    ChainBuilder() = default;
    // Copying is deleted because two builders holding the same head would free the chain twice.
    ChainBuilder(const ChainBuilder&) = delete;
    ChainBuilder& operator=(const ChainBuilder&) = delete;
    ~ChainBuilder() { MemFreeAllData(m_head); }

    // A new block of `size` bytes with the per-packet fields of `source`.
    mem_block* Add(const mem_block* source, std::size_t size) {
        auto* b = new mem_block(source->type);
        b->data = MemAllocBlockData(size);
        b->length = static_cast<std::uint32_t>(size);
        MemCopyUserFlags(b, source);
        b->next = nullptr;
        Append(b);
        return b;
    }
    // Expects a block whose next is null, since the tail is taken to be the end of the chain.
    void Append(mem_block* b) {
        if (m_tail == nullptr) {
            m_head = b;
        } else {
            m_tail->next = b;
        }
        m_tail = b;
    }
    mem_block* head() const { return m_head; }
    // Ownership moves to the caller; clearing both pointers keeps the destructor from freeing the
    // returned blocks.
    mem_block* release() {
        mem_block* h = m_head;
        m_head = m_tail = nullptr;
        return h;
    }

private:
    mem_block* m_head = nullptr;
    mem_block* m_tail = nullptr;
};

bool IsFec(const mem_block* b) {
    return (b->flags & MEMBLK_FLAG_PROTECTION) != 0;
}

// The flag marks a loss directly after this block: gap_inside logs it as lying between this block
// and the next.
bool HasGap(const mem_block* b) {
    return (b->flags & MEMBLK_FLAG_SEQUENCE_GAP) != 0;
}

bool IsFuA(const mem_block* b) {
    return !IsFec(b) && b->length >= 1 && b->data != nullptr &&
           (b->data[0] & kType) == RFC6184::kFuA;
}

void SetMarker(mem_block* b, bool marker) {
    if (marker) {
        b->flags |= MEMBLK_FLAG_MARKER;
    } else {
        b->flags &= ~MEMBLK_FLAG_MARKER;
    }
}

// The chain must not be null; Depacketize returns early on null before Wait gets here.
const mem_block* Last(const mem_block* chain) {
    while (chain->next != nullptr) {
        chain = chain->next;
    }
    return chain;
}

}  // namespace

H264PacketizationFilter::H264PacketizationFilter(Mode mode)
    : m_log(zor::log::Category::GetInstance("medialib.H264PacketizationFilter")), m_mode(mode) {}

H264PacketizationFilter::~H264PacketizationFilter() = default;

// When this setting is false, Depacketize skips Wait, so Unpack alone decides whether a frame is
// refused.
void H264PacketizationFilter::LoadKnowledge(const zor::base::SettingsIO& settings) {
    m_wait_if_lost = settings.ReadBoolean(settingkeys::H264_WAITIFRAME_IF_PACKETLOST, true);
}

Error H264PacketizationFilter::OnStart(IMediaPin*) {
    if (m_mode == depacketize) {
        m_last_sequence = 0;
        // A stream starts in the waiting state, so with waiting enabled the first frame delivered
        // must be a complete IDR.
        m_waiting_for_idr = true;
    }
    return out_pin.OnStart();
}

Error H264PacketizationFilter::OnFrame(IPutBufferPin*, mem_block* chain) {
    return m_mode == packetize ? Packetize(chain) : Depacketize(chain);
}

Error H264PacketizationFilter::Packetize(mem_block* chain) {
    if (!packetizing.load() || chain == nullptr) {
        return out_pin.OnFrame(chain);
    }
    // The limit is read once so that one chain is cut to one size. The floor of 3 leaves room for
    // two FU-A bytes and one payload byte; with less, d below could be 0 and the fragment loop
    // would never advance.
    const std::uint32_t m = std::max<std::uint32_t>(max_payload_size.load(), 3);
    ChainBuilder out;
    for (const mem_block* b = chain; b != nullptr;) {
        const std::uint32_t l = b->data != nullptr ? b->length : 0;
        if (l == 0) {
            b = b->next;
            continue;
        }
        const std::uint8_t header = b->data[0];
        if (l > m) {
            // Evens out the fragment sizes instead of leaving a tiny last one. For l = 3000 and m
            // = 1400, n is 3 and d is min(1003, 1400) - 2 = 1001, giving payloads of 1001, 1001
            // and 997 bytes. As d is at most m - 2, a unit longer than m yields at least two
            // fragments, so start and end bits never share one.
            const std::uint32_t n = l / m + 1;
            const std::uint32_t d = std::min(l / n + 3, m) - 2;
            // Starts at 1 because the unit's header byte is not sent as payload: its bits are
            // split over the two FU-A bytes. Header 0x65 becomes 0x7C, then 0x85 on the first
            // fragment.
            for (std::uint32_t offset = 1; offset < l;) {
                const std::uint32_t piece = std::min(d, l - offset);
                mem_block* f = out.Add(b, 2 + piece);
                f->data[0] = static_cast<std::uint8_t>((header & 0xE0) | RFC6184::kFuA);
                f->data[1] =
                    static_cast<std::uint8_t>((header & kType) | (offset == 1 ? kFuStart : 0));
                std::memcpy(f->data + 2, b->data + offset, piece);
                offset += piece;
                const bool last = offset >= l;
                if (last) {
                    f->data[1] |= kFuEnd;
                }
                SetMarker(f, last);
            }
            b = b->next;
            continue;
        }
        const mem_block* next = b->next;
        const std::uint32_t ln = next != nullptr && next->data != nullptr ? next->length : 0;
        // The 5 extra bytes are one STAP-A header and two 2-byte sizes. Units of 10 and 20 bytes
        // therefore need m to be at least 35; otherwise the first one goes out alone.
        if (next != nullptr && ln != 0 && m >= l + ln + 5) {
            std::vector<const mem_block*> taken{b, next};
            std::uint32_t size = 1 + (l + 2) + (ln + 2);
            const mem_block* c = next->next;
            // Takes following units while they fit, stopping at the first empty or oversized one.
            // The outer loop resumes at c, so unit order is kept.
            while (c != nullptr && c->data != nullptr && c->length != 0 &&
                   size + c->length + 2 <= m) {
                size += c->length + 2;
                taken.push_back(c);
                c = c->next;
            }
            mem_block* s = out.Add(b, size);
            std::uint8_t* p = s->data;
            // The aggregate header carries the F bit if any unit has it, and the highest NRI among
            // them. Units 0x67 and 0x41 give NRI 0x60.
            std::uint8_t f = header & 0x80;
            std::uint8_t nri = header & 0x60;
            *p++ = 0;
            for (const mem_block* u : taken) {
                *p++ = static_cast<std::uint8_t>(u->length >> 8);
                *p++ = static_cast<std::uint8_t>(u->length & 0xFF);
                std::memcpy(p, u->data, u->length);
                p += u->length;
                f |= u->data[0] & 0x80;
                nri = std::max<std::uint8_t>(nri, u->data[0] & 0x60);
            }
            s->data[0] = static_cast<std::uint8_t>(f | nri | RFC6184::kStapA);
            // Add took the fields from the first unit, but the marker has to reflect the last unit
            // in the aggregate.
            SetMarker(s, (taken.back()->flags & MEMBLK_FLAG_MARKER) != 0);
            b = c;
            continue;
        }
        mem_block* single = out.Add(b, l);
        std::memcpy(single->data, b->data, l);
        b = b->next;
    }
    // The blocks still belong to the builder and are freed on return, so the receiver cannot keep
    // pointers to them. A chain with only empty units succeeds without calling out_pin.
    const Error result = out.head() != nullptr ? out_pin.OnFrame(out.head()) : Error::Success;
    return result;
}

// Sets units only on success, when the caller must free them. On an error return the builder frees
// whatever was already rebuilt.
Error H264PacketizationFilter::Unpack(const mem_block* chain, mem_block*& units) {
    ChainBuilder out;
    for (const mem_block* b = chain; b != nullptr;) {
        if (HasGap(b)) {
            return Error::FrameRefused;
        }
        if (IsFec(b) || b->data == nullptr || b->length == 0) {
            b = b->next;
            continue;
        }
        const std::uint8_t type = b->data[0] & kType;
        if (type == RFC6184::kStapA) {
            std::uint32_t offset = 1;
            // The offset never passes the length, so the unsigned subtraction cannot wrap. A
            // single leftover byte is too short for a size field and is ignored.
            while (b->length - offset >= 2) {
                const std::uint32_t s = (std::uint32_t{b->data[offset]} << 8) | b->data[offset + 1];
                offset += 2;
                if (s > b->length - offset) {
                    return Error::MalformedPayload;
                }
                if (s == 0) {
                    continue;
                }
                mem_block* u = out.Add(b, s);
                std::memcpy(u->data, b->data + offset, s);
                offset += s;
            }
            b = b->next;
            continue;
        }
        if (type == RFC6184::kFuA) {
            // The run: FU-A payloads (FEC placeholders skipped), ending before a
            // later start fragment and after an end fragment.
            std::vector<const mem_block*> run;
            const mem_block* c = b;
            for (; c != nullptr; c = c->next) {
                if (IsFec(c) && !HasGap(c)) {
                    continue;
                }
                if (HasGap(c)) {
                    return Error::FrameRefused;
                }
                if (!IsFuA(c)) {
                    break;
                }
                // Both FU-A bytes must be present, as the code below reads data[1] and subtracts 2
                // from the length.
                if (c->length < 2) {
                    return Error::MalformedPayload;
                }
                if (!run.empty() && (c->data[1] & kFuStart) != 0) {
                    break;
                }
                run.push_back(c);
                if ((c->data[1] & kFuEnd) != 0) {
                    c = c->next;
                    break;
                }
            }
            // The run holds at least b itself, so front() is valid. Summing first allows a single
            // allocation for the whole unit.
            std::size_t total = 0;
            for (const mem_block* f : run) {
                total += f->length - 2;
            }
            if (total != 0) {
                mem_block* u = out.Add(run.front(), total + 1);
                // Reverses the header split: the top three bits come from the first byte and the
                // type from the second, so 0x7C and 0x85 give 0x65 again.
                u->data[0] = static_cast<std::uint8_t>((run.front()->data[0] & 0xE0) |
                                                       (run.front()->data[1] & kType));
                std::uint8_t* p = u->data + 1;
                for (const mem_block* f : run) {
                    std::memcpy(p, f->data + 2, f->length - 2);
                    p += f->length - 2;
                }
            }
            b = c;
            continue;
        }
        mem_block* u = out.Add(b, b->length);
        std::memcpy(u->data, b->data, b->length);
        b = b->next;
    }
    // A chain that produced no unit, for example one of FEC blocks only, counts as refused rather
    // than as an empty success.
    if (out.head() == nullptr) {
        return Error::FrameRefused;
    }
    units = out.release();
    return Error::Success;
}

bool H264PacketizationFilter::gap_before(const mem_block* chain) const {
    const std::uint16_t first = chain->sequence_number;
    // Zero is the value set by OnStart and means there is no earlier frame to compare with.
    if (m_last_sequence == 0) {
        return false;
    }
    // The cast makes the number wrap: after 65535 the expected value is 0. Without it the sum
    // would be the int 65536 and a normal wrap would look like a loss.
    if (first != static_cast<std::uint16_t>(m_last_sequence + 1)) {
        m_log.Debug("Packets were lost between %hu-%hu. Gap before frame.", m_last_sequence, first);
        return true;
    }
    return false;
}

bool H264PacketizationFilter::gap_inside(const mem_block* chain) const {
    for (const mem_block* b = chain; b != nullptr; b = b->next) {
        if (HasGap(b)) {
            const std::uint16_t next = b->next != nullptr ? b->next->sequence_number : 0;
            m_log.Debug("Packets were lost between %hu-%hu. Gap inside frame.", b->sequence_number,
                        next);
            return true;
        }
    }
    return false;
}

// True only if the units include types 5, 7 and 8, the IDR slice with its SPS and PPS, so decoding
// can restart without earlier frames.
bool H264PacketizationFilter::IsIDR(const mem_block* units) {
    bool idr = false;
    bool sps = false;
    bool pps = false;
    for (const mem_block* u = units; u != nullptr; u = u->next) {
        if (IsFec(u)) {
            continue;
        }
        if (u->data == nullptr || u->length == 0) {
            return false;
        }
        switch (u->data[0] & kType) {
            case 5:
                idr = true;
                break;
            case 7:
                sps = true;
                break;
            case 8:
                pps = true;
                break;
            default:
                break;
        }
    }
    return idr && sps && pps;
}

// Turns the Unpack result into the final verdict and updates the loss state. While not waiting, a
// gap or a missing marker starts the wait; while waiting, frames are refused until a complete IDR
// arrives.
Error H264PacketizationFilter::Wait(const mem_block* chain, const mem_block* units, Error result) {
    const std::uint16_t first = chain->sequence_number;
    // Has to run before m_last_sequence is overwritten at the end of this method.
    const bool before = gap_before(chain);
    bool loss = false;
    if (gap_inside(chain)) {
        if (!m_waiting_for_idr) {
            loss = true;
        } else if (result == Error::Success) {
            result = Error::FrameRefused;
        }
    }
    const mem_block* last = Last(chain);
    if (!loss && (last->flags & MEMBLK_FLAG_MARKER) == 0) {
        m_log.Debug("no 'marker' at the end");
        if (!m_waiting_for_idr) {
            loss = true;
        } else if (result == Error::Success) {
            result = Error::FrameRefused;
        }
    } else if (!loss && (m_waiting_for_idr || before)) {
        // A complete IDR is accepted even right after a gap, as it does not depend on the lost
        // packets.
        if (result == Error::Success && IsIDR(units)) {
            if (m_waiting_for_idr) {
                m_log.Debug(
                    "New complete IDR after packet loss or the stream start.  Frame seq - %hu",
                    first);
                m_waiting_for_idr = false;
            }
        } else if (before && !m_waiting_for_idr) {
            loss = true;
        } else if (m_waiting_for_idr && result == Error::Success) {
            result = Error::FrameRefused;
        }
    }
    if (loss) {
        m_log.Debug("Packets were lost. Frame seq (%hu-%hu)", first, m_last_sequence);
        m_waiting_for_idr = true;
        result = Error::FrameRefused;
    }
    // Updated for refused frames too, so the next frame is compared with its direct predecessor
    // and one loss is not reported again.
    m_last_sequence = last->sequence_number;
    m_log.Trace("Last processed frame seq (%hu-%hu)", first, m_last_sequence);
    return result;
}

Error H264PacketizationFilter::Refuse(mem_block* chain, Error result) {
    if (m_log.IsEnabledFor(zor::log::Priority::Warn)) {
        m_log.Warn("OnFrame: mode %d, error %u", static_cast<int>(m_mode),
                   static_cast<unsigned>(result));
    }
    if (chain != nullptr) {
        // The callback is only stored here, not run. It captures nothing, so it does not depend on
        // this filter still existing.
        chain->callback = [](MediaChainProcessor* processor) {
            if (processor != nullptr) {
                processor->process({std::uint64_t{1}, std::nullopt});
            }
            return 0;
        };
    }
    return result;
}

Error H264PacketizationFilter::Depacketize(mem_block* chain) {
    if (chain == nullptr) {
        if (m_wait_if_lost) {
            // A null chain is treated like a loss: later frames are held back until a complete
            // IDR.
            m_waiting_for_idr = true;
        }
        return Refuse(nullptr, Error::FrameRefused);
    }
    mem_block* units = nullptr;
    Error result = Unpack(chain, units);
    if (m_wait_if_lost) {
        result = Wait(chain, units, result);
    }
    Error delivered = result;
    if (result == Error::Success) {
        delivered = out_pin.OnFrame(units);
    }
    // The rebuilt units are freed whether or not they were delivered; the input chain is not freed
    // here.
    MemFreeAllData(units);
    if (result != Error::Success) {
        return Refuse(chain, result);
    }
    // An error from out_pin is returned as it is, without the callback that Refuse attaches.
    return delivered;
}

}  // namespace zor::medialib
