/*
 * Checks the RTP packets of one video frame for sequence gaps and turns their payloads back into
 * H.264 NAL units. is_sequence_correct walks the packet chain, then hands the payload bytes to
 * Unpack, which undoes the FU-A and STAP-A packing of RFC 6184. The last sequence number and the
 * SSRC are kept between calls, so frames have to be passed in stream order. After a loss or a
 * failed unpack, frames are refused until one brings SPS, PPS and IDR together.
 */
#include "zor/medialib/H264SequenceControl.h"

#include <string>

#include "zor/log/Category.h"
#include "zor/medialib/H264BitStream.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

constexpr std::uint8_t kType = 0x1F;
constexpr std::uint8_t kIdr = 5;
constexpr std::uint8_t kSps = 7;
constexpr std::uint8_t kPps = 8;

}  // namespace

H264SequenceControl::H264SequenceControl()
    : H264SequenceControl(zor::log::Category::GetInstance("medialib.H264SequenceControl")) {}

H264SequenceControl::H264SequenceControl(zor::log::Category& category) : m_log(category) {}

// Clears only the flags. The old sequence number and SSRC stay in place but are not compared until
// their flags are set again.
void H264SequenceControl::reset() {
    m_log.Trace("reset");
    have_last_sequence = false;
    have_ssrc = false;
    waiting_for_idr = true;
}

// Payloads must not be empty, since the first byte of each picks the case; is_sequence_correct
// filters empty ones out. After a failure, out may already hold some units.
bool H264SequenceControl::Unpack(const byte_string_list& payloads, byte_string_list& out) {
    byte_string accumulator;
    bool complete = true;
    for (const auto& p : payloads) {
        switch (p[0] & kType) {
            case RFC6184::kFuA:
                complete = false;
                if (!RFC6184::combine_fu_a(p, accumulator, complete)) {
                    m_log.Warn("Failed to combine FU-A units");
                    return false;
                }
                if (complete) {
                    m_log.Trace("FU-A: %s", nal_unit_type_name(accumulator[0]));
                    out.push_back(std::move(accumulator));
                    // A moved-from container has no guaranteed content, and the other cases take a
                    // non-empty accumulator as a sign that an FU-A unit is still open.
                    accumulator.clear();
                }
                break;
            case RFC6184::kStapA: {
                if (!accumulator.empty()) {
                    m_log.Warn("STAP-A inside incomplete FU-A sequence");
                    return false;
                }
                byte_string_list units;
                if (!RFC6184::split_stap_a(p, units)) {
                    m_log.Trace("Failed to split STAP-A");
                    return false;
                }
                std::string names;
                for (auto& u : units) {
                    names += " ";
                    names += nal_unit_type_name(u[0]);
                    out.push_back(std::move(u));
                }
                m_log.Trace("STAP-A: %s", names.c_str());
                break;
            }
            default:
                if (!accumulator.empty()) {
                    m_log.Warn("Non-FU-A inside FU-A sequence");
                    return false;
                }
                out.push_back(p);
                break;
        }
    }
    // Catches a frame that ends in the middle of a fragmented unit, where no later packet follows
    // to trip the accumulator checks.
    if (!complete) {
        m_log.Warn("FU-A sequence incomplete");
        return false;
    }
    return true;
}

bool H264SequenceControl::is_sequence_correct(const mem_block* frame, byte_string_list* nal_units) {
    if (frame == nullptr) {
        return false;
    }
    // Another SSRC has its own sequence numbering. Resetting before the loop keeps the switch from
    // being counted as a loss.
    if (have_ssrc && frame->ssrc != ssrc) {
        m_log.Info("reset on new stream");
        reset();
    }
    ssrc = frame->ssrc;
    have_ssrc = true;

    bool rejected = false;
    for (const mem_block* b = frame; b != nullptr; b = b->next) {
        // The cast handles wraparound: after 65535 the expected number is 0, not 65536.
        if (have_last_sequence &&
            b->sequence_number != static_cast<std::uint16_t>(last_sequence + 1)) {
            // Counted modulo 65536, so 14 after 10 gives 3 lost packets.
            const auto lost = static_cast<std::uint16_t>(b->sequence_number - last_sequence - 1);
            const std::uint16_t seq = b->sequence_number;
            m_log.Warn("%hu packets lost (%hu-%hu) %s", lost, last_sequence, seq,
                       b == frame ? "since last frame" : "inside frame");
            waiting_for_idr = true;
            // A gap before the frame leaves the frame itself whole, so it can still pass if it
            // carries SPS, PPS and IDR. A gap inside rejects it, yet the loop runs on so that
            // last_sequence ends at the frame's last packet.
            if (b != frame) {
                rejected = true;
            }
        }
        last_sequence = b->sequence_number;
        have_last_sequence = true;
        const bool marker = (b->flags & MEMBLK_FLAG_MARKER) != 0;
        if (b->next != nullptr && marker) {
            m_log.Warn("non-last RTP packet have Marker set");
        } else if (b->next == nullptr && !marker) {
            m_log.Warn("last RTP packet have Marker reset");
        }
    }
    if (rejected) {
        return false;
    }

    byte_string_list payloads;
    for (const mem_block* b = frame; b != nullptr; b = b->next) {
        // Protection packets use up sequence numbers, so the loop above counts them, but they are
        // not fed to Unpack.
        if ((b->flags & MEMBLK_FLAG_PROTECTION) == 0 && b->length != 0 && b->data != nullptr) {
            payloads.emplace_back(b->data, b->data + b->length);
        }
    }
    byte_string_list out;
    if (!Unpack(payloads, out)) {
        waiting_for_idr = true;
        return false;
    }

    if (waiting_for_idr) {
        m_log.Trace("waiting for IDR");
        bool idr = false;
        bool pps = false;
        bool sps = false;
        for (const auto& u : out) {
            if (u.empty()) {
                continue;
            }
            switch (u[0] & kType) {
                case kIdr:
                    if (!idr)
                        m_log.Trace("IDR received");
                    idr = true;
                    break;
                case kPps:
                    if (!pps)
                        m_log.Trace("PPS received");
                    pps = true;
                    break;
                case kSps:
                    if (!sps)
                        m_log.Trace("SPS received");
                    sps = true;
                    break;
                default:
                    break;
            }
            if (idr && pps && sps) {
                break;
            }
        }
        // The flags are local to this call, so parameter sets seen in an earlier frame do not
        // count towards this one.
        if (!(idr && pps && sps)) {
            m_log.Trace("still waiting for IDR");
            return false;
        }
        // The 16-bit cast keeps the count right across wraparound: first 65534 and last 1 give 4
        // packets.
        const unsigned packets =
            static_cast<std::uint16_t>(last_sequence - frame->sequence_number + 1);
        m_log.Info("SPS+PPS+IDR received (%u packets)", packets);
        waiting_for_idr = false;
    }
    // Written only for an accepted frame; a caller that needs just the verdict may pass null.
    if (nal_units != nullptr) {
        *nal_units = std::move(out);
    }
    return true;
}

}  // namespace zor::medialib
