#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/MediaClock.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Joins the pieces of one received text frame (the RTP packets of one time
// stamp, in sequence order, the last one marked) into the serialized text of
// one message. The input hands over what arrived per clock tick, so a frame
// may come in several chains; pieces are collected until the marked one
// arrives and the frame is delivered then, never without it. An unfinished
// frame is discarded (logged) when a later frame begins, when it has waited
// kPendingTimeout since its first piece (checked as chains arrive and on the
// ticks of the media clock that drives the input, so also when nothing more
// comes), or when it outgrows kMaxFrameBytes;
// the late pieces of a discarded frame are dropped as they come. A frame with a
// missing packet is refused with DeserializationFailed.
class T140Depacketizer : public source_filter_impl<put_buffer_filter>, public media_clock_listener {
public:
    static constexpr std::uint32_t kMaxFrameBytes = 64 * 1024;
    static constexpr std::chrono::seconds kPendingTimeout{2};

    T140Depacketizer();
    ~T140Depacketizer() override;

    const char* GetFilterName() const override { return "T140Depacketizer"; }
    // Accepts the "t140" compressed media at 1000 Hz (else MediaNotSupported)
    // and announces T.140 text media downstream.
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    // Discards an unfinished frame, then passes the stop on.
    void OnStop(IMediaPin* pin) override;
    // A null chain is DeserializationFailed; otherwise the result of the last
    // delivery this chain completed, or Success.
    Error OnFrame(IPutBufferPin* pin, mem_block* chain) override;
    // The input's clock, on the thread that pushes the chains: discards an
    // unfinished frame that has waited kPendingTimeout.
    void on_media_clock_event(media_clock_time_point tick) override;

    // Joins `chain` into `out` (user flags of the last block; data in the
    // reassembly buffer, valid until the next frame is joined).
    // DeserializationFailed for a block after a missing packet or a frame
    // over kMaxFrameBytes.
    Error depacketize(mem_block* out, const mem_block* chain);

    bool has_pending_frame() const { return pendingFrame != nullptr; }

private:
    // Frees the unfinished frame, logging why, and drops its later pieces.
    void discard_pending(const char* reason);
    void free_pending();
    // Discards the pending frame once it has waited kPendingTimeout.
    void expire_pending(std::chrono::nanoseconds now);
    // Delivers and frees the pending frame.
    Error deliver_pending();

    zor::log::Category& category;
    // Owned chain of copies (freed with MemFreeAllData).
    mem_block* pendingFrame = nullptr;
    mem_block* pendingLast = nullptr;
    std::uint32_t pendingBytes = 0;
    std::chrono::nanoseconds pendingSince{0};
    // RTP time stamp of the frame last discarded, whose stragglers are
    // dropped (until another discard or a stop).
    std::optional<std::uint32_t> discardedStamp;
    std::vector<std::uint8_t> frameBuffer;
};

}  // namespace zor::medialib
