/*
 * Stands in for the receivers behind an RTP output and supplies the blocks to send. A test feeds
 * the mem_block of a TestBlock to the output, then reads the packets from PacketSink and the
 * totals from StatSink. Both sinks are filters that own their input pin and are called back
 * through it.
 */
#pragma once

#include "zor/medialib/Media.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/ConnectionDesc.h"

#include <memory>
#include <string>
#include <vector>

namespace zor::medialib::test {

// Records every packet that reaches its packet input.
class PacketSink : public Filter, public packet_pin_owner {
public:
    // packet and media are shared with the sender, not cloned, so later changes to those objects
    // show up here; connection is a copy.
    struct Sent {
        std::shared_ptr<Packet> packet;
        zor::net::ConnectionDesc connection;
        std::shared_ptr<const CompressedMedia> media;
    };

    PacketSink() : in(this) {}
    const char* GetFilterName() const override { return "PacketSink"; }
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override {
        // Stored before result is returned, so a packet answered with an error is still listed.
        sent.push_back({packet, connection, media});
        return result;
    }

    packet_filter_pin in;
    std::vector<Sent> sent;
    Error result = Error::Success;
};

// Counts what reaches its statistics input.
class StatSink : public Filter, public IStatisticsPinOwner {
public:
    StatSink() : in(this) {}
    const char* GetFilterName() const override { return "StatSink"; }
    void OnFrame(IStatisticsPin*) override { ++frames; }
    void OnPacket(IStatisticsPin*, std::uint32_t length, std::uint32_t udpLength,
                  bool retransmitted, std::chrono::nanoseconds, std::chrono::nanoseconds) override {
        ++packets;
        bytes += length;
        udpBytes += udpLength;
        // Retransmissions are also part of packets, bytes and udpBytes; subtract them from packets
        // to get first transmissions.
        retransmissions += retransmitted ? 1 : 0;
    }
    // Loss, lateness, drops and receiver reports are ignored and leave the counters unchanged.
    void OnLostPackets(IStatisticsPin*, std::uint32_t) override {}
    void OnLatePacket(IStatisticsPin*) override {}
    void OnDroppedPackets(IStatisticsPin*, std::uint32_t) override {}
    void OnDroppedEncryptedPackets(IStatisticsPin*, std::uint32_t) override {}
    void OnDroppedFrame(IStatisticsPin*) override {}
    void OnSkippedFrames(IStatisticsPin*, std::uint32_t) override {}
    void OnReceiverReport(IStatisticsPin*, double, std::uint32_t, std::chrono::nanoseconds,
                          std::uint32_t) override {}
    void OnProtectedData(IStatisticsPin*, std::uint32_t b) override { protectedBytes += b; }

    StatisticsPin in;
    unsigned frames = 0;
    unsigned packets = 0;
    unsigned retransmissions = 0;
    std::uint64_t bytes = 0;
    std::uint64_t udpBytes = 0;
    std::uint64_t protectedBytes = 0;
};

// A block of `length` bytes (value `fill`) with the given flags, owning its
// data; chained blocks are freed with it.
struct TestBlock {
    explicit TestBlock(std::uint32_t length, std::uint32_t flags = 0, std::uint8_t fill = 0x5A,
                       std::uint8_t payloadType = 96)
        : bytes(length, fill) {
        // block borrows the vector's storage, so bytes must not be resized or reassigned while the
        // block is in use.
        block.data = bytes.data();
        block.length = length;
        block.flags = flags;
        block.payload_type = payloadType;
    }
    // Declared before block so that it is destroyed after it.
    std::vector<std::uint8_t> bytes;
    mem_block block;
};

}  // namespace zor::medialib::test
