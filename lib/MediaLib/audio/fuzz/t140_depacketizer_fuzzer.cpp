// The T.140 depacketizer on arbitrary chains of received pieces, with what it
// delivers parsed by the message reader.
//
// Input: records of a control byte and a length byte, then that many payload
// bytes (low seven bits; with the top bit the piece repeats them 600 times,
// so that frames can reach the size limit). Control bits: 0 marker, 1 gap flag, 2 the piece ends
// its chain, 3-4 the sequence step (0, 1, 2 or back one), 5-6 the time-stamp step (same, +1, +500,
// back 500), 7 the clock moves 1.5 s before the piece.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzClock.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/T140Depacketizer.h"
#include "zor/medialib/T140Deserializator.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;

namespace {

// Reads every byte delivered, so the sanitizers see each block's extent.
class FuzzTextSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "FuzzTextSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        if (block == nullptr || block->next != nullptr ||
            block->length > T140Depacketizer::kMaxFrameBytes ||
            (block->flags & MEMBLK_FLAG_MARKER) == 0) {
            std::abort();  // one joined block, never an unmarked frame
        }
        for (std::uint32_t i = 0; i < block->length; ++i) {
            sum += block->data[i];
        }
        return next != nullptr ? next->OnFrame(block) : Error::Success;
    }
    IPutBufferPin* next = nullptr;
    unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 200000) {
        return 0;
    }
    auto& clock = fuzz::TheClock();
    T140Depacketizer depacketizer;
    T140Deserializator deserializator;
    FuzzTextSink sink;
    depacketizer.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME));
    sink.next = dynamic_cast<IPutBufferPin*>(deserializator.find_pin(IN_PIN_NAME));
    auto* input = dynamic_cast<IPutBufferPin*>(depacketizer.find_pin(IN_PIN_NAME));

    // One chain at a time; its blocks point into `buffers`.
    std::vector<std::unique_ptr<mem_block>> chain;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::uint16_t seq = 0;
    std::uint32_t stamp = 0;
    auto push = [&] {
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            chain[i]->next = chain[i + 1].get();
        }
        input->OnFrame(chain.empty() ? nullptr : chain.front().get());
        chain.clear();
        buffers.clear();
    };
    std::size_t pos = 0;
    while (pos + 2 <= size) {
        const std::uint8_t control = data[pos];
        const std::size_t length = std::min<std::size_t>(data[pos + 1] & 0x7F, size - pos - 2);
        const std::size_t repeat = (data[pos + 1] & 0x80) != 0 ? 600 : 1;
        const std::uint8_t* payload = data + pos + 2;
        pos += 2 + length;
        if ((control & 0x80) != 0) {
            clock.now += std::chrono::milliseconds(1500);
        }
        static constexpr int kSeqStep[] = {0, 1, 2, -1};
        static constexpr std::int64_t kStampStep[] = {0, 1, 500, -500};
        seq = static_cast<std::uint16_t>(seq + kSeqStep[(control >> 3) & 3]);
        stamp = static_cast<std::uint32_t>(stamp + kStampStep[(control >> 5) & 3]);
        std::vector<std::uint8_t> bytes(length * repeat);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = payload[i % length];
        }
        auto block = std::make_unique<mem_block>(7);
        block->data = bytes.empty() ? nullptr : bytes.data();
        block->length = static_cast<std::uint32_t>(bytes.size());
        block->sequence_number = seq;
        block->timestamp = stamp;
        block->flags = ((control & 1) != 0 ? MEMBLK_FLAG_MARKER : 0) |
                       ((control & 2) != 0 ? MEMBLK_FLAG_SEQUENCE_GAP : 0);
        buffers.push_back(std::move(bytes));
        chain.push_back(std::move(block));
        if ((control & 4) != 0) {
            push();
        }
    }
    push();
    if ((size & 1) != 0) {
        dynamic_cast<IMediaPin*>(depacketizer.find_pin(IN_PIN_NAME))->OnStop();
    }
    return 0;
}
