/*
 * Gives the T.140 filter tests a sink that records what a filter pushes and a helper that feeds a
 * block into a filter. A test connects the sink's pin to the filter's output, pushes blocks, and
 * then reads the recorded chains, media and event names.
 */
#pragma once

#include "zor/medialib/Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib::test {

// Keeps a copy of every block pushed to it (the pushers' buffers live only
// for the call) and the notifications in order.
class CopyingSink : public Filter, public IPutBufferPinOwner {
public:
    // has_data tells a block with a null pointer from one of length zero, as bytes is empty for
    // both.
    struct Block {
        std::string bytes;
        bool has_data;
        std::uint16_t type;
        std::uint32_t flags;
        std::uint16_t sequence_number;
        std::uint32_t timestamp;
        std::uint8_t payload_type;
        std::int64_t time;
    };
    using Chain = std::vector<Block>;

    // Registering the pin lets find_pin(IN_PIN_NAME) reach it; tests may also connect &in
    // directly.
    CopyingSink() : in(this) { AddPin(IN_PIN_NAME, &in); }
    const char* GetFilterName() const override { return "CopyingSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        events.push_back("change");
        // The media arrives by reference, so a clone owned by the sink is kept for later checks.
        media_changes.emplace_back(media.Clone());
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        events.push_back("start");
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { events.push_back("stop"); }
    Error OnFrame(IPutBufferPin*, mem_block* chain) override {
        events.push_back("frame");
        Chain c;
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            c.push_back({b->data != nullptr
                             ? std::string(reinterpret_cast<const char*>(b->data), b->length)
                             : std::string(),
                         b->data != nullptr, b->type, b->flags, b->sequence_number, b->timestamp,
                         b->payload_type, b->time});
        }
        chains.push_back(std::move(c));
        // Set frame_result beforehand to make the sink refuse frames. A refused chain is still
        // recorded.
        return frame_result;
    }

    PutBufferPin in;
    std::vector<std::string> events;
    std::vector<std::unique_ptr<Media>> media_changes;
    std::vector<Chain> chains;
    Error frame_result = Error::Success;
};

// Pushes `block` into a filter's put-buffer input "in".
inline Error PushInto(Filter& filter, mem_block* block) {
    // The filter must have a pin named IN_PIN_NAME that implements IPutBufferPin. The result is
    // whatever that pin's OnFrame returns.
    return dynamic_cast<IPutBufferPin*>(filter.find_pin(IN_PIN_NAME))->OnFrame(block);
}

}  // namespace zor::medialib::test
