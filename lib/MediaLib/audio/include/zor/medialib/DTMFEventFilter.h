#pragma once

#include "zor/medialib/DTMFFilter.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace zor::medialib {

// RFC 4733 telephone events: while a digit is sent, each input audio frame
// is replaced by one event packet on "rtpout" (towards the RTP sender's
// "dtmfin"); otherwise audio passes on "out".
class DTMFEventFilter : public DTMFFilter<DTMFFilterBase> {
public:
    static const std::string RTPOUT_PIN_NAME;  // "rtpout"

    DTMFEventFilter();
    ~DTMFEventFilter() override;

    const char* GetFilterName() const override { return "DTMFEventFilter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // The negotiated telephone-event payload type; set from the graph's thread.
    void SetPType(std::uint8_t type) { m_payload_type.store(type, std::memory_order_relaxed); }
    // The negotiated telephone-event clock (RFC 4733 section 2.3: time stamps
    // and durations count its ticks); 0 counts in the input audio's clock.
    // Takes effect with the next event.
    void SetClockRate(std::uint32_t rate) { m_event_clock.store(rate, std::memory_order_relaxed); }

private:
    std::atomic<std::uint8_t> m_payload_type{0};
    std::atomic<std::uint32_t> m_event_clock{0};
    // The event in progress (media thread).
    std::uint16_t m_packets_left = 0;
    std::uint32_t m_event_timestamp = 0;
    std::uint16_t m_duration = 0;
    std::uint32_t m_event_rate = 0;     // clock of the event in progress
    std::uint32_t m_frames_in_event = 0;  // input frames its duration covers
    PutBufferOutputPin m_rtp_out;
    zor::log::Category& m_event_category;
};

}  // namespace zor::medialib
