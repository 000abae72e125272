/*
 * Turns camera-control messages into short text lines and records them at the end of a filter
 * chain, so that a test can compare a whole run with a list of strings. The sink accepts whatever
 * media and frames come, notes them first and then returns a result the test can set.
 * Camera-control blocks become a line and a time; other blocks are copied as bytes.
 */
#pragma once

#include "zor/base/Clock.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib::test {

// One line per message, e.g. "start 0xc0 t=800", "caps 3 [1 'Main Camera' ptzf=1110 q=100]".
inline std::string DescribeFECC(const FECCMemBlock& b) {
    // Holds one message or one source entry. snprintf cuts at 95 characters, so a very long source
    // name shortens its own entry, while the caps line as a whole can grow freely.
    char text[96];
    switch (b.action) {
        case FECCMemBlock::Start:
            // The suffix appears only on delayed starts, so a test sees the flag without having to
            // name it for ordinary ones.
            std::snprintf(text, sizeof text, "start 0x%02x t=%d%s", b.direction, b.timeout,
                          b.delayed ? " delayed" : "");
            return text;
        case FECCMemBlock::Continue:
            std::snprintf(text, sizeof text, "continue 0x%02x", b.direction);
            return text;
        case FECCMemBlock::Stop:
            std::snprintf(text, sizeof text, "stop 0x%02x", b.direction);
            return text;
        case FECCMemBlock::SelectVideoSource:
        case FECCMemBlock::VideoSourceSwitched:
            std::snprintf(text, sizeof text, "%s %d q=%d",
                          b.action == FECCMemBlock::SelectVideoSource ? "select" : "switched",
                          b.number, static_cast<int>(b.quality));
            return text;
        case FECCMemBlock::StorePreset:
        case FECCMemBlock::ActivatePreset:
            std::snprintf(text, sizeof text, "%s %d",
                          b.action == FECCMemBlock::StorePreset ? "store" : "activate", b.number);
            return text;
        case FECCMemBlock::ExtraCapabilities: {
            std::string s = "caps " + std::to_string(b.presetsCount);
            for (const auto& [key, v] : b.videoSources) {
                // Prints the key of the map entry, not the id stored inside it. The flags print as
                // 0 or 1: pan, tilt and zoom without focus give ptzf=1110.
                std::snprintf(text, sizeof text, " [%u '%s' ptzf=%d%d%d%d q=%d%d%d]", key,
                              v.name.c_str(), v.pan, v.tilt, v.zoom, v.focus, v.motionVideo,
                              v.normalResolutionSI, v.doubleResolutionSI);
                s += text;
            }
            return s;
        }
        // Other actions still give a distinct line, so an unexpected message shows up in the
        // comparison.
        default:
            return "action " + std::to_string(static_cast<int>(b.action));
    }
}

// Records each camera-control message (and the byte frames) that reaches
// its input.
class FECCRecordingSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    // A copy of a frame that is not a camera-control block, valid after the block itself is gone.
    struct Bytes {
        std::vector<std::uint8_t> data;
        std::uint8_t payloadType;
        std::int64_t time;
        mem_block_type type;
    };

    const char* GetFilterName() const override { return "FECCRecordingSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        media_types.push_back(media.GetMediaType());
        // Keeps a clone, owned here, because the reference belongs to the caller.
        last_media.reset(media.Clone());
        return result;
    }
    Error OnStart(IMediaPin*) override {
        ++starts;
        return result;
    }
    void OnStop(IMediaPin*) override { ++stops; }
    // The dynamic_cast comes first, so a camera-control block is never listed among the byte
    // frames. A null block records nothing but still gets frame_result.
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        if (auto* fecc = dynamic_cast<FECCMemBlock*>(block)) {
            messages.push_back(DescribeFECC(*fecc));
            message_times.push_back(zor::base::MonotonicNow());
        } else if (block != nullptr) {
            frames.push_back({std::vector<std::uint8_t>(block->data, block->data + block->length),
                              block->payload_type, block->time, block->type});
        }
        return frame_result;
    }

    std::vector<unsigned> media_types;
    std::unique_ptr<Media> last_media;
    int starts = 0;
    int stops = 0;
    std::vector<std::string> messages;
    // Runs parallel to messages: entry i is the time of message i, so both must be cleared
    // together.
    std::vector<zor::base::Clock::duration> message_times;
    std::vector<Bytes> frames;
    // Returned from media changes and starts, while frame_result answers frames. A test can thus
    // let the chain start and refuse only the data. Calls are recorded even when the answer is an
    // error.
    Error result = Error::Success;
    Error frame_result = Error::Success;
};

}  // namespace zor::medialib::test
