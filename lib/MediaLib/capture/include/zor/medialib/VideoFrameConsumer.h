#pragma once

#include "zor/medialib/VideoTarget.h"
#include "zor/medialib/mem_block.h"

#include <memory>
#include <utility>

namespace zor::medialib {

// What a target of kind consumer receives instead of a window: every decoded
// picture the renderer is given while it runs. Called on the renderer's
// worker thread, one picture at a time in decoding order, while the decoder
// waits; the planes are valid only during the call, so a consumer copies
// what it keeps, returns soon and throws nothing.
class VideoFrameConsumer {
public:
    virtual ~VideoFrameConsumer() = default;
    virtual void OnVideoFrame(const YUV420Block& picture) = 0;
};

// A target of kind consumer: object1 holds the consumer. Consumer targets are
// made only here, so ConsumerOf can take object1 back as a consumer.
inline VideoTarget MakeConsumerTarget(std::shared_ptr<VideoFrameConsumer> consumer) {
    VideoTarget target;
    target.type = VideoTargetType::consumer;
    target.object1 = std::static_pointer_cast<void>(std::move(consumer));
    return target;
}

// The consumer of a consumer target; null for the other kinds.
inline std::shared_ptr<VideoFrameConsumer> ConsumerOf(const VideoTarget& target) {
    if (target.type != VideoTargetType::consumer) {
        return nullptr;
    }
    return std::static_pointer_cast<VideoFrameConsumer>(target.object1);
}

}  // namespace zor::medialib
