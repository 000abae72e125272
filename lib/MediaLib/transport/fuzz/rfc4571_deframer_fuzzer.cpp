// Fuzzes the RFC 4571 deframer with the input as the byte stream, cut into
// chunks whose sizes follow from its first eight bytes. Whatever the cuts,
// it must deliver what one reading of the whole stream finds, report the
// bytes missing from the frame in progress after every chunk, and the
// framer must turn the delivered packets back into the stream's complete
// frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zor/medialib/transport/Rfc4571Framing.h"

namespace {

using namespace zor::medialib;

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

class Collector : public RFC4751_Depacketization {
public:
    std::vector<std::string> packets;

protected:
    int onDataCompleted(std::uint8_t* payload, std::size_t length, const void* context) override {
        Check(context == this);
        packets.emplace_back(reinterpret_cast<const char*>(payload), length);
        return 0;
    }
};

class Framer : public RFC4751_Packetization {
public:
    explicit Framer(std::uint32_t maxChunk) : RFC4751_Packetization(maxChunk) {}
    std::string bytes;

protected:
    int onDataCompleted(const std::uint8_t* data, std::size_t length, const void*) override {
        Check(length <= max_chunk);
        bytes.append(reinterpret_cast<const char*>(data), length);
        return 0;
    }
};

std::uint64_t Next(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t seed = 0;
    const std::size_t seedBytes = size < 8 ? size : 8;
    std::memcpy(&seed, data, seedBytes);
    const std::uint8_t* stream = data + seedBytes;
    const std::size_t length = size - seedBytes;

    // The reference: one pass over the whole stream.
    std::vector<std::string> expected;
    std::size_t complete = 0;  // bytes of whole frames
    std::size_t at = 0;
    while (length - at >= 2) {
        const std::size_t n = static_cast<std::size_t>(stream[at]) << 8 | stream[at + 1];
        if (length - at - 2 < n) {
            break;
        }
        expected.emplace_back(reinterpret_cast<const char*>(stream + at + 2), n);
        at += 2 + n;
        complete = at;
    }
    std::size_t missing = 0;
    if (length - complete >= 2) {
        const std::size_t n =
            static_cast<std::size_t>(stream[complete]) << 8 | stream[complete + 1];
        missing = n + 2 - (length - complete);
    }

    // Chunk sizes from 0 to a few hundred bytes, small ones more often.
    Collector c;
    std::size_t fed = 0;
    std::size_t last = 0;
    while (fed < length) {
        const std::uint64_t r = Next(seed);
        std::size_t chunk = (r & 1) != 0 ? (r >> 1) % 4 : (r >> 1) % 700;
        if (chunk > length - fed) {
            chunk = length - fed;
        }
        last = c.depacketization(stream + fed, chunk, &c);
        fed += chunk;
    }
    if (length == 0) {
        last = c.depacketization(stream, 0, &c);
    }
    Check(c.packets == expected);
    Check(last == missing);
    Check(c.buffered() == length - complete);

    Framer framer(static_cast<std::uint32_t>(Next(seed) % 9 + 1));
    for (const std::string& packet : c.packets) {
        Check(framer.packetization(packet.data(), packet.size(), nullptr));
    }
    Check(framer.bytes.size() == complete);
    Check(complete == 0 || std::memcmp(framer.bytes.data(), stream, complete) == 0);
    return 0;
}
