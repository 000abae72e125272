// A TCP byte stream cut into reads at random points: the first octet of the
// input seeds the cuts, the rest is the stream. Every cutting must give the
// messages of one whole-stream feed, and the held octets stay bounded.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bfcp/BfcpMessage.h"
#include "bfcp/BfcpStreamReassembler.h"

namespace {
std::vector<std::string> Feed(const std::uint8_t* data, std::size_t size, std::uint32_t seed) {
    bfcp::BfcpStreamReassembler reassembler;
    std::vector<std::string> messages;
    std::size_t at = 0;
    while (at < size) {
        std::size_t n = size - at;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            n = std::min<std::size_t>(n, 1 + (seed >> 16) % 64);
        }
        reassembler.Feed(data + at, n, [&](bfcp::NetMessage&& m) {
            if (m.size() < 12 || m.size() != 12 + bfcp::BfcpMessage::PayloadLength(m.data()))
                __builtin_trap();
            messages.emplace_back(reinterpret_cast<const char*>(m.data()), m.size());
            bfcp::BfcpMessage parsed;
            try {
                parsed.Parse(m);
            } catch (const bfcp::BfcpException&) {
            }
        });
        if (reassembler.Buffered() >= bfcp::BfcpStreamReassembler::kMaxBuffered)
            __builtin_trap();
        at += n;
    }
    return messages;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint32_t seed = data[0] | 1u;
    if (Feed(data + 1, size - 1, 0) != Feed(data + 1, size - 1, seed))
        __builtin_trap();
    return 0;
}
