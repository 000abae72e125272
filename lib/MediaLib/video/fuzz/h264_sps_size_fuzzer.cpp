// The SPS picture-size reader of the mute filter, as it scans the camera's
// Annex B frames for an SPS.
//
// Input: parsed as one SPS NAL unit (header byte first), then passed through
// an H264Mute filter as one frame, unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/H264Mute.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;

namespace {

class FuzzMuteSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "FuzzMuteSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block*) override { return Error::Success; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) {
        return 0;
    }
    unsigned w = 0;
    unsigned h = 0;
    if (ParseSpsPictureSize(data, size, w, h) && (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF)) {
        std::abort();
    }
    std::vector<std::uint8_t> frame(data, data + size);
    H264Mute mute;
    FuzzMuteSink sink;
    if (connect_out_to_in(&mute, OUT_PIN_NAME, IN_PIN_NAME, &sink) != Error::Success) {
        std::abort();
    }
    mute.OnStart(nullptr);
    mem_block block;
    block.data = frame.data();
    block.length = static_cast<std::uint32_t>(frame.size());
    mute.OnFrame(nullptr, &block);
    mute.OnStop(nullptr);
    return 0;
}
