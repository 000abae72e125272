// The audio-level extension of received RTP packets through
// audio_level_analyzer_packet_filter into the analyzer's per-source history.
//
// Input: byte 0 gives the negotiated identifier of the audio-level element
// (low nibble). Then records, each starting with an operation byte:
//   0 datagram: a 2-byte length (capped at what is left) and that many bytes,
//     parsed as RTP and given to the filter
//   1 the clock moves on by the next byte times 10 ms
//   2 the levels of the last sources seen are read
// The process clock is a hand-moved one. Levels read back are within 0-127.
#include "FuzzClock.h"
#include "zor/base/Clock.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/audio_level_analyzer.h"
#include "zor/medialib/audio_level_analyzer_packet_filter.h"
#include "zor/net/ConnectionDesc.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    zor::medialib::fuzz::FuzzClock& clock = zor::medialib::fuzz::TheClock();
    const rtp_extension_mapping map = {
        {RTP_EXT_AUDIO_LEVEL, static_cast<std::uint8_t>(data[0] & 0x0F)}};
    ++data;
    --size;
    auto analyzer = audio_level_analyzer::create();
    audio_level_analyzer_packet_filter filter(analyzer);
    packet_object_pool pool;
    const zor::net::ConnectionDesc connection;
    const auto media =
        std::make_shared<const CompressedMedia>(true, PayloadClass::OPUS, 111, 48000, 32000);
    std::array<std::uint64_t, 4> seen{};
    std::size_t next = 0;
    while (size > 0) {
        const std::uint8_t op = *data++;
        --size;
        switch (op % 3) {
            case 0: {
                if (size < 2) {
                    return 0;
                }
                std::size_t length = static_cast<std::size_t>(data[0] << 8 | data[1]);
                data += 2;
                size -= 2;
                if (length > size) {
                    length = size;
                }
                // A copy of exactly the datagram, so reads past it are caught.
                std::vector<std::uint8_t> datagram(data, data + length);
                data += length;
                size -= length;
                auto packet = Packet::parse(
                    datagram.data(), static_cast<std::uint32_t>(datagram.size()), map, &pool);
                if (!packet) {
                    break;
                }
                seen[next++ % seen.size()] = packet->get_short_csrc();
                // No output is connected: the packet is fed and goes no further.
                Check(filter.on_packet(nullptr, packet, connection, media) == Error::NotPassedOn);
                break;
            }
            case 1:
                if (size < 1) {
                    return 0;
                }
                clock.now += std::chrono::milliseconds(10) * *data++;
                --size;
                break;
            default:
                for (const std::uint64_t source : seen) {
                    for (const bool packets : {true, false}) {
                        Check(analyzer->get_source_level(source, packets, clock.now.count()) <=
                              127);
                    }
                }
                break;
        }
    }
    return 0;
}
