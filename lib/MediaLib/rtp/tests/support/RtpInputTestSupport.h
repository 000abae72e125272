/*
 * Feeds hand-made packets into an RTPInputBase and records what comes out of it. A test connects
 * the two sinks with ConnectSinks, builds packets with MakeRtp and pushes them in with Deliver;
 * the input then calls back into FrameSink and StatRecorder through their pins. The sinks store
 * results in public members that the test reads afterwards. Nothing here locks, so reads must not
 * overlap with callbacks from another thread.
 */
#pragma once

#include "zor/base/Clock.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/ConnectionDesc.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib::test {

// A received packet with `length` payload bytes (byte i = seq + i) that
// arrived at `arrival`.
inline std::shared_ptr<Packet> MakeRtp(std::uint8_t payloadType, std::uint16_t sequence,
                                       std::uint32_t timestamp, std::uint32_t ssrc,
                                       std::uint32_t length = 4,
                                       Packet::time_point arrival = Packet::time_point{}) {
    auto p = std::make_shared<Packet>();
    p->payload_type = payloadType;
    p->sequence_number = sequence;
    p->timestamp = timestamp;
    p->ssrc = ssrc;
    // A length of 0 leaves payload as Packet constructs it, so no empty array is allocated.
    if (length != 0) {
        // The array deleter is required: shared_ptr<std::uint8_t> would otherwise release memory
        // from new[] with plain delete.
        p->payload = std::shared_ptr<std::uint8_t>(new std::uint8_t[length],
                                                   std::default_delete<std::uint8_t[]>());
        for (std::uint32_t i = 0; i < length; ++i) {
            // The cast keeps the low 8 bits, so the pattern wraps: sequence 250 gives 250 to 255,
            // then 0 at i = 6.
            p->payload.get()[i] = static_cast<std::uint8_t>(sequence + i);
        }
    }
    p->payload_length = length;
    // A default time_point means "not given" and keeps the arrival time Packet starts with, so the
    // epoch itself cannot be requested as an arrival.
    if (arrival != Packet::time_point{}) {
        p->arrival_time = arrival;
    }
    return p;
}

// Hands a packet to an input through its registered input pin.
inline Error Deliver(RTPInputBase& input, const std::shared_ptr<Packet>& packet) {
    // The input must already have registered a packet_pin under IN_PIN_NAME; the cast yields null
    // for a missing pin or another type, and the result is used unchecked.
    auto* pin = dynamic_cast<packet_pin*>(input.find_pin(IN_PIN_NAME));
    return pin->on_packet(packet, zor::net::ConnectionDesc{}, nullptr);
}

// What reached a put-buffer input: the notifications in order ("change",
// "start", "stop", "frame") and a summary of every frame's blocks.
class FrameSink : public Filter, public IPutBufferPinOwner {
public:
    // Copies the block's fields but not its payload: data still points at the sender's memory and
    // may be read only while that memory lives.
    struct Block {
        std::uint16_t sequence_number;
        std::uint32_t timestamp;
        std::uint32_t flags;
        std::uint32_t length;
        const std::uint8_t* data;
        std::int64_t time;
    };
    // One OnFrame call. Holding attached shares ownership of the object the first block carried,
    // so it outlives the callback.
    struct Received {
        std::vector<Block> blocks;
        std::shared_ptr<void> attached;
    };

    FrameSink() : in(this) {}
    const char* GetFilterName() const override { return "FrameSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        events.push_back("change");
        // The reference belongs to the caller, so a clone is kept for later comparison.
        media_changes.emplace_back(media.Clone());
        // The call is recorded before the chosen result is returned, so refused calls appear in
        // events too.
        return change_result;
    }
    Error OnStart(IMediaPin*) override {
        events.push_back("start");
        return start_result;
    }
    void OnStop(IMediaPin*) override { events.push_back("stop"); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        events.push_back("frame");
        Received r;
        if (block != nullptr) {
            // The unchecked downcast requires the head of the chain to be a
            // shared_mem_block_with_shared_data; later blocks are read as plain mem_block.
            r.attached = static_cast<shared_mem_block_with_shared_data*>(block)->attached;
        }
        // A null block skips the loop and is stored as a frame without blocks.
        for (mem_block* b = block; b != nullptr; b = b->next) {
            r.blocks.push_back(
                {b->sequence_number, b->timestamp, b->flags, b->length, b->data, b->time});
        }
        frames.push_back(std::move(r));
        return frame_result;
    }

    PutBufferPin in;
    std::vector<std::string> events;
    std::vector<std::unique_ptr<Media>> media_changes;
    std::vector<Received> frames;
    // Set these to an error before delivering to see how the input reacts to a refusing receiver.
    Error change_result = Error::Success;
    Error start_result = Error::Success;
    Error frame_result = Error::Success;
};

// Counts every statistics call.
class StatRecorder : public Filter, public IStatisticsPinOwner {
public:
    StatRecorder() : in(this) {}
    const char* GetFilterName() const override { return "StatRecorder"; }
    void OnFrame(IStatisticsPin*) override { ++frames; }
    void OnPacket(IStatisticsPin*, std::uint32_t length, std::uint32_t udpLength, bool,
                  std::chrono::nanoseconds, std::chrono::nanoseconds) override {
        ++packets;
        bytes += length;
        udp_bytes += udpLength;
    }
    void OnLostPackets(IStatisticsPin*, std::uint32_t n) override { lost += n; }
    void OnLatePacket(IStatisticsPin*) override { ++late; }
    void OnDroppedPackets(IStatisticsPin*, std::uint32_t n) override {
        dropped += n;
        // Keeps the size of each report beside the total: reports of 2 and 3 give dropped = 5 and
        // {2, 3}.
        dropped_reports.push_back(n);
    }
    void OnDroppedEncryptedPackets(IStatisticsPin*, std::uint32_t) override {}
    void OnDroppedFrame(IStatisticsPin*) override { ++dropped_frames; }
    void OnSkippedFrames(IStatisticsPin*, std::uint32_t n) override { skipped += n; }
    void OnReceiverReport(IStatisticsPin*, double, std::uint32_t, std::chrono::nanoseconds,
                          std::uint32_t) override {}
    void OnProtectedData(IStatisticsPin*, std::uint32_t) override {}

    StatisticsPin in;
    unsigned frames = 0;
    unsigned packets = 0;
    std::uint64_t bytes = 0;
    std::uint64_t udp_bytes = 0;
    unsigned lost = 0;
    unsigned late = 0;
    unsigned dropped = 0;
    std::vector<std::uint32_t> dropped_reports;
    unsigned dropped_frames = 0;
    unsigned skipped = 0;
};

// Connects an input's output, statistics and (optionally) broadcast pins.
inline void ConnectSinks(RTPInputBase& input, FrameSink& frames, StatRecorder& stats) {
    // The pins get the sinks' addresses, so both sinks must outlive their use by the input.
    input.find_pin(OUT_PIN_NAME)->connect(&frames.in);
    input.find_pin(STAT_PIN_NAME)->connect(&stats.in);
}

}  // namespace zor::medialib::test
