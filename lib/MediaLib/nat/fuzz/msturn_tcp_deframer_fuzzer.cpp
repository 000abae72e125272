// The MS-TURN TCP de-framer over a byte stream arriving in random pieces.
//
// Input: byte 0 seeds the piece sizes, the rest is the stream. The harness
// plays the TCP connection: it gathers the pieces until the chunk size the
// de-framer asked for is complete and hands that chunk over. The stream is
// read twice, in random pieces and in one piece; both reads must hand the
// same messages and payloads, in the same order, to the allocation, and
// stop at the same place.
#include "StubAllocation.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/medialib/turn/MS_TCP_Depacketization.h"
#include "zor/net/ConnectionDesc.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zor::medialib;
using namespace zor::medialib::turn;

namespace {

constexpr std::size_t kMaxInput = 1 << 16;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Records what reaches the allocation.
class Recorder : public StubAllocation {
public:
    std::vector<std::string> events;

    bool gotMessage(zor::fwt::STUN_Message& message, zor::fwt::STUN_ErrorCode,
                    const zor::net::inet_address&, const zor::net::inet_address&) override {
        std::string e = "M" + std::to_string(message.method) + "/" +
                        std::to_string(message.msgClass) + "/" +
                        std::string(message.tid.begin(), message.tid.end());
        if (message.has(zor::fwt::STUN_ATTR_DATA)) {
            e.append(reinterpret_cast<const char*>(message.attr.data1.data),
                     message.attr.data1.length);
        }
        events.push_back(std::move(e));
        return true;
    }
    Error userDataOut(void* data, std::size_t length,
                      const zor::net::inet_address&) const override {
        const_cast<Recorder*>(this)->events.push_back(
            "D" + std::string(static_cast<const char*>(data), length));
        return Error::Success;
    }
};

struct Outcome {
    std::vector<std::string> events;
    std::size_t consumed = 0;  // bytes handed over before the stream broke or ended
    bool broken = false;
};

// Pieces of 1 to 64 bytes from a small generator when `seed` is non-zero,
// else one piece.
Outcome Read(const std::uint8_t* data, std::size_t size, std::uint32_t seed) {
    Recorder target;
    MS_TCP_Depacketization deframer(nullptr, &target);
    Outcome out;
    std::vector<char> chunk;
    std::size_t wanted = deframer.OnStart();
    Check(wanted == 4);
    std::size_t at = 0;
    std::uint32_t state = seed * 2654435761u + 1;
    while (at < size && !out.broken) {
        std::size_t piece = size - at;
        if (seed != 0) {
            state = state * 1103515245u + 12345u;
            piece = std::min<std::size_t>(piece, 1 + ((state >> 16) % 64));
        }
        // The connection reads at most what is still missing of the chunk.
        while (piece > 0 && !out.broken) {
            const std::size_t take = std::min(piece, wanted - chunk.size());
            chunk.insert(chunk.end(), data + at, data + at + take);
            at += take;
            piece -= take;
            if (chunk.size() < wanted) {
                continue;
            }
            unsigned next = 0;
            if (!deframer.OnData(chunk.data(), chunk.size(), next)) {
                out.broken = true;
                break;
            }
            out.consumed = at;
            Check(next > 0 && next <= 0xFFFF);
            Check(deframer.state() == MS_TCP_Depacketization::HEADER ? next == 4 : true);
            wanted = next;
            chunk.clear();
        }
    }
    if (out.broken) {
        out.consumed = at;
    }
    out.events = std::move(target.events);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    const std::uint32_t seed = data[0] | 1u;
    const Outcome whole = Read(data + 1, size - 1, 0);
    const Outcome pieces = Read(data + 1, size - 1, seed);
    Check(whole.events == pieces.events);
    Check(whole.broken == pieces.broken);
    Check(whole.consumed == pieces.consumed);
    return 0;
}
