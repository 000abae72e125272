/*
 * Gathers the packets of one frame into a singly linked chain sorted by sequence number, where
 * order is judged modulo 2^16 so that a wrap from 65535 to 0 stays in order. Insert places a
 * packet and keeps the end pointers, end numbers and counters in step with the chain.
 * GetLostPacketsData then walks the sorted chain to report gaps. There is no locking here, so
 * callers must serialise access.
 */
#include "zor/medialib/Frame.h"

#include "zor/medialib/Packet.h"

namespace zor::medialib {

namespace {

// a comes before b in sequence-number order, modulo 2^16.
bool Precedes(std::uint16_t a, std::uint16_t b) {
    // For a = 65535 and b = 2 the difference is 0xFFFD, whose top bit is set, so 65535 comes
    // before 2.
    return (static_cast<std::uint16_t>(a - b) & 0x8000) != 0;
}

}  // namespace

Frame::Frame(const std::shared_ptr<Packet>& first, bool payloadTypeOpen, time_point playoutTime)
    : payload_type_open(payloadTypeOpen),
      time(playoutTime),
      first_packet(first),
      last_packet(first) {
    if (first) {
        ssrc = first->ssrc;
        payload_type = first->payload_type;
        timestamp = first->timestamp;
        earliest_arrival = latest_arrival = first->arrival_time;
        first_sequence_number = last_sequence_number = first->sequence_number;
    }
}

Frame::~Frame() {
    // Unlink the chain one by one rather than by nested releases, so a long
    // frame cannot exhaust the stack; packets held elsewhere keep their links.
    last_packet.reset();
    std::shared_ptr<Packet> p = std::move(first_packet);
    while (p && p.use_count() == 1) {
        std::shared_ptr<Packet> next = std::move(p->next);
        p = std::move(next);
    }
}

// Returns true when the packet was linked in, false when it was rejected for its payload type or
// is a duplicate.
bool Frame::Insert(const std::shared_ptr<Packet>& packet, bool anyPayloadType) {
    if (!anyPayloadType && packet->payload_type != payload_type) {
        // An open payload type is settled by the first packet that differs from it; after that,
        // other types are refused.
        if (!payload_type_open) {
            ++rejected_count;
            return false;
        }
        payload_type = packet->payload_type;
        payload_type_open = false;
    }
    if (packet->arrival_time < earliest_arrival) {
        earliest_arrival = packet->arrival_time;
    }
    if (packet->arrival_time > latest_arrival) {
        latest_arrival = packet->arrival_time;
    }

    const std::uint16_t seq = packet->sequence_number;
    if (!first_packet) {
        packet->next.reset();
        first_packet = last_packet = packet;
        first_sequence_number = last_sequence_number = seq;
        packet_count = 1;
        return true;
    }
    if (Precedes(seq, first_sequence_number)) {
        packet->next = first_packet;
        first_packet = packet;
        first_sequence_number = seq;
        ++packet_count;
        return true;
    }
    Packet* p = first_packet.get();
    if (p->sequence_number == seq) {
        ++duplicate_count;
        return false;
    }
    // Stops at the last packet that does not come after seq. With 5, 7, 9 in the chain and seq 8,
    // p ends on 7 and the new packet goes between 7 and 9.
    while (p->next && !Precedes(seq, p->next->sequence_number)) {
        p = p->next.get();
        if (p->sequence_number == seq) {
            ++duplicate_count;
            return false;
        }
    }
    packet->next = p->next;
    p->next = packet;
    if (!packet->next) {
        last_packet = packet;
        last_sequence_number = seq;
    }
    ++packet_count;
    return true;
}

void Frame::GetLostPacketsData(std::uint16_t& mask, std::uint16_t& firstLost,
                               std::uint16_t previousSequence) const {
    mask = 0;
    firstLost = 0;
    if (!first_packet) {
        mask = 0xFFFF;
        firstLost = static_cast<std::uint16_t>(previousSequence + 1);
        return;
    }
    // A previousSequence of 0 counts as unknown, so the window starts at the frame's own first
    // packet.
    const std::uint16_t start = previousSequence != 0
                                    ? static_cast<std::uint16_t>(previousSequence + 1)
                                    : first_sequence_number;
    const Packet* current = first_packet.get();
    for (unsigned i = 0; i < 16; ++i) {
        if (current->sequence_number == static_cast<std::uint16_t>(start + i)) {
            current = current->next.get();
            // Numbers beyond the last held packet are not marked as lost.
            if (current == nullptr) {
                break;
            }
        } else {
            // The top bit stands for start. With previousSequence 10 and packets 11 and 13, number
            // 12 is missing at i = 1, which gives 0x4000.
            mask = static_cast<std::uint16_t>(mask | (1u << (15 - i)));
        }
    }
}

}  // namespace zor::medialib
