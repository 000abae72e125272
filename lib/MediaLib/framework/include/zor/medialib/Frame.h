#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace zor::medialib {

class Packet;

// The RTP packets of one timestamp, linked through Packet::next in sequence
// order (modulo 2^16), with arrival bounds and counts.
class Frame {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // A frame of one packet. `payloadTypeOpen`: the payload type may still
    // be replaced by the first packet inserted without any_payload_type.
    // `time` is the scheduled playout time.
    Frame(const std::shared_ptr<Packet>& first, bool payloadTypeOpen, time_point time);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Adds a packet of the frame's timestamp in sequence order. False when
    // refused for its payload type or as a duplicate (counted). Packets of
    // an FEC payload type come with `anyPayloadType`.
    bool Insert(const std::shared_ptr<Packet>& packet, bool anyPayloadType);

    // Marks in `mask` (bit 15 - i for sequence start + i) the packets missing
    // among the 16 sequence numbers that follow `previousSequence` (or start
    // at the first packet when it is 0).
    void GetLostPacketsData(std::uint16_t& mask, std::uint16_t& firstLost,
                            std::uint16_t previousSequence) const;

    // Fields kept by the reception: the link of its frame queue, whether the
    // decoder is to skip the frame, and whether it became overdue because the
    // playout delay was reduced.
    std::shared_ptr<Frame> next;
    bool skip = false;

    std::uint32_t ssrc = 0;
    std::uint8_t payload_type = 0;
    std::uint32_t timestamp = 0;
    bool payload_type_open = false;
    time_point time;
    bool late_by_adjustment = false;
    // Whether a key frame was asked for the frame's loss before it played.
    bool loss_reported = false;
    // Whether the FEC decoder finds the frame whole, judged as it left the
    // queue.
    bool fec_whole = false;
    // A frame's end as the FEC decoder keeps it for the frame after it:
    // whether FEC packets may still follow its highest number, and then how
    // many the sender makes at each level (the index) for its media packets
    // no FEC header covers.
    struct fec_tail {
        bool open = false;
        std::array<std::uint16_t, 8> fec{};
        bool operator==(const fec_tail&) const = default;
    };
    // The reception's latest two FEC judgements of the frame, each valid
    // while the frame holds `packets` packets, its neighbours' ends are
    // those it was made with and the FEC payload types are the same: a
    // packet that changes none of these is judged again from these.
    struct fec_judgement {
        std::uint32_t packets = 0;  // 0: none made
        std::optional<std::uint16_t> previous_end;
        fec_tail previous_tail;
        std::optional<std::uint16_t> next_first;
        std::bitset<128> fec_payload_types;
        bool whole = false;
        std::optional<std::uint16_t> end;
        std::uint16_t first = 0;
        fec_tail tail;
    };
    mutable fec_judgement fec_judgements[2];
    mutable std::uint8_t fec_judgement_next = 0;  // the slot written next
    time_point earliest_arrival;
    time_point latest_arrival;
    std::uint16_t first_sequence_number = 0;
    std::uint16_t last_sequence_number = 0;
    std::uint32_t packet_count = 1;
    std::uint32_t rejected_count = 0;
    std::uint32_t duplicate_count = 0;
    std::shared_ptr<Packet> first_packet;
    std::shared_ptr<Packet> last_packet;
};

}  // namespace zor::medialib
