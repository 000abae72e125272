// The RFC 6184 depacketizer of the packetization filter, waiting on, and the
// packetizer over what it delivers.
//
// Input: 2-byte big-endian length-prefixed RTP payloads of one frame; the top
// bits of each length pick the block's gap, FEC-placeholder and marker flags,
// and the first byte of the input the sequence-number step. Each frame is fed
// twice (the second time one number later), and every delivered chain is
// packetized again with a maximum payload size from the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/H264PacketizationFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536;

// Reads every byte it gets, so the sanitizers see each block's extent.
class FuzzUnitSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "FuzzUnitSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* chain) override {
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            for (std::uint32_t i = 0; i < b->length; ++i) {
                sum += b->data[i];
            }
            if (b->length == 0) {
                std::abort();  // units are never empty
            }
        }
        if (next != nullptr) {
            next->OnFrame(chain);
        }
        return Error::Success;
    }
    IPutBufferPin* next = nullptr;
    unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput) {
        return 0;
    }
    const std::uint16_t step = data[0] & 3;
    const std::uint32_t limit = 3 + data[1] * 8;
    std::vector<byte_string> payloads;
    std::vector<std::uint32_t> flags;
    for (std::size_t at = 2; at + 2 <= size;) {
        const std::uint16_t word = static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
        at += 2;
        const std::size_t n = std::min<std::size_t>(word & 0x1FFF, size - at);
        payloads.emplace_back(data + at, data + at + n);
        std::uint32_t f = 0;
        f |= (word & 0x8000) != 0 ? MEMBLK_FLAG_SEQUENCE_GAP : 0;
        f |= (word & 0x4000) != 0 ? MEMBLK_FLAG_PROTECTION : 0;
        f |= (word & 0x2000) != 0 ? MEMBLK_FLAG_MARKER : 0;
        flags.push_back(f);
        at += n;
    }
    if (payloads.empty()) {
        return 0;
    }
    H264PacketizationFilter depacketizer(H264PacketizationFilter::depacketize);
    H264PacketizationFilter packetizer(H264PacketizationFilter::packetize);
    FuzzUnitSink units;
    FuzzUnitSink packets;
    depacketizer.find_pin(OUT_PIN_NAME)->connect(units.find_pin(IN_PIN_NAME));
    packetizer.find_pin(OUT_PIN_NAME)->connect(packets.find_pin(IN_PIN_NAME));
    units.next = static_cast<IPutBufferPin*>(packetizer.find_pin(IN_PIN_NAME));
    packetizer.packetizing = true;
    packetizer.max_payload_size = limit;
    depacketizer.OnStart(nullptr);
    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<mem_block>> blocks;
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            auto b = std::make_unique<mem_block>(7);
            b->data = payloads[i].empty() ? nullptr : payloads[i].data();
            b->length = static_cast<std::uint32_t>(payloads[i].size());
            b->flags = flags[i];
            b->sequence_number = static_cast<std::uint16_t>(round * payloads.size() + i * step);
            if (!blocks.empty()) {
                blocks.back()->next = b.get();
            }
            blocks.push_back(std::move(b));
        }
        depacketizer.OnFrame(nullptr, blocks.front().get());
    }
    return 0;
}
