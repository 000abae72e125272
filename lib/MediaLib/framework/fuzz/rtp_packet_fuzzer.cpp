// RTP packet parsing and frame assembly.
//
// Input: byte 0 and 1 give the identifiers of the four element kinds (a
// nibble each), then datagrams, each preceded by a 2-byte big-endian length.
// Every datagram is parsed through a pool; each packet is serialised, parsed
// again and serialised again (the two outputs must match), and the packets
// are assembled into frames by timestamp, whose chains are checked.
#include "zor/medialib/ByteOrder.h"
#include "zor/medialib/Frame.h"
#include "zor/medialib/Packet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 16384;
constexpr std::size_t kMaxFrames = 64;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::vector<std::uint8_t> Serialise(const Packet& p) {
    std::vector<std::uint8_t> out(p.Length());
    Check(p.header_length() <= out.size());
    p.Fill(out.data());
    return out;
}

void CheckFrame(const Frame& f) {
    std::uint32_t count = 0;
    std::uint64_t bytes = 0;
    const Packet* last = nullptr;
    for (const Packet* p = f.first_packet.get(); p != nullptr; p = p->next.get()) {
        Check(++count <= f.packet_count);  // also bounds a cycle
        Check(p->timestamp == f.timestamp);
        bytes += p->payload_length;
        last = p;
    }
    Check(count == f.packet_count);
    Check(last == f.last_packet.get());
    Check(f.first_packet->sequence_number == f.first_sequence_number);
    Check(f.last_packet->sequence_number == f.last_sequence_number);
    Check(f.earliest_arrival <= f.latest_arrival);
    std::uint16_t mask = 0;
    std::uint16_t firstLost = 0;
    f.GetLostPacketsData(mask, firstLost, static_cast<std::uint16_t>(f.first_sequence_number - 1));
    Check(firstLost == 0);
    Check((mask & 0x8000) == 0);  // the walk starts at the first packet
    Check(bytes < (std::uint64_t{1} << 32));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput) {
        return 0;
    }
    const rtp_extension_mapping map = {{1, static_cast<std::uint8_t>(data[0] >> 4)},
                                       {2, static_cast<std::uint8_t>(data[0] & 0x0F)},
                                       {3, static_cast<std::uint8_t>(data[1] >> 4)},
                                       {4, static_cast<std::uint8_t>(data[1] & 0x0F)}};
    const rtp_extension_mapping identity = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    data += 2;
    size -= 2;

    packet_object_pool pool;
    std::map<std::uint32_t, std::unique_ptr<Frame>> frames;
    while (size >= 2) {
        std::size_t length = read16(data);
        data += 2;
        size -= 2;
        if (length > size) {
            length = size;
        }
        // A copy of exactly the datagram, so reads past it are caught.
        std::vector<std::uint8_t> datagram(data, data + length);
        data += length;
        size -= length;

        auto packet =
            Packet::parse(datagram.data(), static_cast<std::uint32_t>(datagram.size()), map, &pool);
        if (!packet) {
            continue;
        }
        Check(packet->payload_length <= datagram.size());
        Check(packet->csrcs.size() <= 15);
        Check((packet->payload_length == 0) == (packet->payload == nullptr));
        if (packet->payload_length != 0) {
            Check(packet->payload.get()[packet->payload_length - 1] ==
                  packet->payload.get()[packet->payload_length - 1]);
        }

        const auto wire = Serialise(*packet);
        auto again =
            Packet::parse(wire.data(), static_cast<std::uint32_t>(wire.size()), identity, &pool);
        Check(again != nullptr);
        Check(again->extensions == packet->extensions);
        Check(Serialise(*again) == wire);

        // Assemble by timestamp; the clone is what the frame keeps.
        auto kept = pool.clone(packet);
        kept->next.reset();
        auto it = frames.find(kept->timestamp);
        if (it == frames.end()) {
            if (frames.size() < kMaxFrames) {
                frames.emplace(kept->timestamp,
                               std::make_unique<Frame>(kept, (kept->payload_type & 1) != 0,
                                                       Frame::time_point()));
            }
        } else {
            const bool any = (kept->payload_type & 2) != 0;
            const std::uint32_t before = it->second->packet_count;
            const bool added = it->second->Insert(kept, any);
            Check(it->second->packet_count == before + (added ? 1 : 0));
        }
    }
    for (const auto& [timestamp, frame] : frames) {
        CheckFrame(*frame);
    }
    return 0;
}
