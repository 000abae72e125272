// The IETF TURN TCP de-framer in random chunkings.
//
// Input: bytes 0-1 the bound channel (0: none), bytes 2-9 the seed of the
// chunking, then the TCP byte stream. The stream is fed once whole and once
// cut into pieces the seed decides, chunk by chunk as a connection does; both
// must give the same messages and payloads, and the same verdict.
#include "StubAllocation.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/medialib/turn/IETF_TCP_Depacketization.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zor::medialib;
using namespace zor::medialib::turn;

namespace {

constexpr std::size_t kMaxInput = 65536 + 10;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class Recorder : public StubAllocation {
public:
    std::vector<std::string> payloads;
    std::vector<int> messages;

    bool gotMessage(zor::fwt::STUN_Message& message, zor::fwt::STUN_ErrorCode,
                    const zor::net::inet_address&, const zor::net::inet_address&) override {
        messages.push_back(message.method * 4 + message.msgClass);
        return true;
    }
    Error userDataOut(void* data, std::size_t length,
                      const zor::net::inet_address&) const override {
        const_cast<Recorder*>(this)->payloads.emplace_back(static_cast<const char*>(data), length);
        return Error::Success;
    }
};

struct Outcome {
    bool ok = true;
    std::vector<std::string> payloads;
    std::vector<int> messages;
};

Outcome Run(std::uint16_t channel, const std::uint8_t* stream, std::size_t size,
            std::uint64_t seed) {
    Recorder recorder;
    IETF_TCP_Depacketization depacketizer(nullptr, &recorder, nullptr);
    depacketizer.set_channel(channel);
    std::vector<char> chunk;
    std::size_t wanted = depacketizer.OnStart();
    std::size_t at = 0;
    Outcome outcome;
    while (at < size && outcome.ok) {
        // One read: up to what the seed allows, at least one byte.
        std::size_t piece = size - at;
        if (seed != 0) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            piece = std::min<std::size_t>(piece, 1 + (seed >> 33) % 97);
        }
        const std::size_t end = at + piece;
        while (at < end && outcome.ok) {
            const std::size_t take = std::min(end - at, wanted - chunk.size());
            chunk.insert(chunk.end(), stream + at, stream + at + take);
            at += take;
            while (chunk.size() == wanted) {
                unsigned next = 0;
                Check(wanted <= 65536);
                if (!depacketizer.OnData(chunk.data(), chunk.size(), next)) {
                    outcome.ok = false;
                    break;
                }
                chunk.clear();
                wanted = next;
                if (wanted != 0) {
                    break;
                }
            }
        }
    }
    outcome.payloads = recorder.payloads;
    outcome.messages = recorder.messages;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10 || size > kMaxInput) {
        return 0;
    }
    const auto channel = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    std::uint64_t seed = 0;
    for (int i = 2; i < 10; ++i) {
        seed = (seed << 8) | data[i];
    }
    seed |= 1;
    const Outcome whole = Run(channel, data + 10, size - 10, 0);
    const Outcome cut = Run(channel, data + 10, size - 10, seed);
    Check(whole.ok == cut.ok);
    Check(whole.payloads == cut.payloads);
    Check(whole.messages == cut.messages);
    return 0;
}
