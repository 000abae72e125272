#pragma once

#include "zor/medialib/FilterTemplates.h"

#include <atomic>
#include <cstdint>

namespace zor::medialib {

// Cuts the serialized text of one message into RTP-sized pieces that leave
// as the packets of one RTP frame: every piece carries the incoming block's
// time stamp (so the RTP output gives them one RTP time stamp) and only the
// last one carries the marker. A message that fits leaves in the block it
// came in. Starts and stops pass through.
class T140Packetizer : public source_filter_impl<put_buffer_filter> {
public:
    static constexpr std::uint8_t kNoPayloadType = 255;
    static constexpr std::int32_t kDefaultMaxPayloadSize = 1380;
    // What the media clock rate of the text stream is (ticks per second) and
    // how many ticks one frame is announced to last.
    static constexpr unsigned kClockRate = 1000;
    static constexpr unsigned kTicksPerFrame = 500;

    T140Packetizer() = default;
    ~T140Packetizer() override = default;

    const char* GetFilterName() const override { return "T140Packetizer"; }
    // Accepts text media of the T.140 format (else MediaNotSupported); with
    // no payload type set answers InvalidFormat; otherwise announces the
    // "t140" compressed media downstream.
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    // A null block is InvalidInput; otherwise the pieces' push result.
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Set by the text codec graph from the negotiated codec and the channel's
    // payload size limit (values below 1 cut one-byte pieces), on the owner's
    // thread while frames run on the media clock's: each frame reads them once.
    std::atomic<std::uint8_t> payloadType{kNoPayloadType};
    std::atomic<std::int32_t> maxPayloadSize{kDefaultMaxPayloadSize};
};

}  // namespace zor::medialib
