#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zor::medialib::test {

// One block as it reached a DTMFPacketSink.
struct DTMFSeenBlock {
    std::vector<std::uint8_t> bytes;
    mem_block_type type = 0;
    std::uint32_t flags = 0;
    std::uint32_t timestamp = 0;
    std::uint8_t payload_type = 0;
    std::int64_t time = 0;
};

// Records the blocks at its input. Like the RTP sender, it writes a stamp of
// its own into a block that does not carry MEMBLK_FLAG_OWN_TIMESTAMP, unless
// assign_stamps is cleared.
class DTMFPacketSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "DTMFPacketSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        media_types.push_back(media.GetMediaType());
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        ++starts;
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { ++stops; }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        if (assign_stamps && (block->flags & MEMBLK_FLAG_OWN_TIMESTAMP) == 0) {
            block->timestamp = next_stamp;
            next_stamp += 1000;
        }
        DTMFSeenBlock seen;
        seen.bytes.assign(block->data, block->data + block->length);
        seen.type = block->type;
        seen.flags = block->flags;
        seen.timestamp = block->timestamp;
        seen.payload_type = block->payload_type;
        seen.time = block->time;
        blocks.push_back(std::move(seen));
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }

    std::vector<DTMFSeenBlock> blocks;
    std::vector<unsigned> media_types;
    int starts = 0;
    int stops = 0;
    std::uint32_t next_stamp = 5000;
    bool assign_stamps = true;
};

// 16-bit mono audio as raw little-endian bytes, for the outside tools.
inline std::string DTMFRawBytes(const std::vector<std::int16_t>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

}  // namespace zor::medialib::test
