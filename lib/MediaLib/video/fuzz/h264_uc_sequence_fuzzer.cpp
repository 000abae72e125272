// The UC sequence control filter's PACSI reading and its per-SSRC check.
//
// Input: the whole input is read as a first payload (alone or a STAP-A led by
// a PACSI); then, cut into 3-byte records (SSRC selector, 16-bit sequence
// number with the marker in the top bit of the selector), as blocks of frames
// in all three checking modes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/H264UCSequenceControlFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536;

class FuzzUcSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "FuzzUcSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block*) override { return Error::Success; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    std::uint32_t layer = 0;
    if (H264UCSequenceControlFilter::read_pacsi_layer(data, size, layer) &&
        (layer & ~0xFFFF3F3Fu) != 0) {
        std::abort();
    }
    const byte_string input(data, data + size);
    for (auto mode :
         {H264UCSequenceControlFilter::BLOCKING, H264UCSequenceControlFilter::BLOCKING_ENHANCEMENT,
          H264UCSequenceControlFilter::PROCESSING}) {
        H264UCSequenceControlFilter filter;
        FuzzUcSink sink;
        filter.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME));
        filter.setMode(mode);
        std::vector<std::unique_ptr<mem_block>> frame;
        for (std::size_t at = 0; at + 3 <= size; at += 3) {
            auto b = std::make_unique<mem_block>(7);
            b->ssrc = data[at] & 0x1F;
            b->sequence_number = static_cast<std::uint16_t>((data[at + 1] << 8) | data[at + 2]);
            if (frame.empty()) {
                b->data = const_cast<std::uint8_t*>(input.data());
                b->length = static_cast<std::uint32_t>(input.size());
            } else {
                b->ssrc = frame.front()->ssrc;
                frame.back()->next = b.get();
            }
            const bool marker = (data[at] & 0x80) != 0;
            if (marker) {
                b->flags |= MEMBLK_FLAG_MARKER;
            }
            frame.push_back(std::move(b));
            if (marker || (data[at] & 0x40) != 0) {
                filter.OnFrame(nullptr, frame.front().get());
                frame.clear();
            }
        }
        if (!frame.empty()) {
            filter.OnFrame(nullptr, frame.front().get());
        }
        if (filter.stream_count() > H264UCSequenceControlFilter::kMaxStreams) {
            std::abort();
        }
    }
    return 0;
}
