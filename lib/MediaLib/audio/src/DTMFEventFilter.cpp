#include "zor/medialib/DTMFEventFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"

#include <algorithm>

namespace zor::medialib {

const std::string DTMFEventFilter::RTPOUT_PIN_NAME = "rtpout";

namespace {

constexpr mem_block_type kTelephoneEventBlock = 4;
// RFC 4733 section 2.3: volume in -dBm0, with the E bit in the same octet.
constexpr std::uint8_t kVolume = 10;
constexpr std::uint8_t kEndBit = 0x80;
// Packets that repeat the final duration with the E bit set.
constexpr std::uint16_t kFinalPackets = 3;

}  // namespace

DTMFEventFilter::DTMFEventFilter()
    : m_rtp_out(this),
      m_event_category(zor::log::Category::GetInstance("medialib.DTMFEventFilter")) {
    AddPin(RTPOUT_PIN_NAME, &m_rtp_out);
}

DTMFEventFilter::~DTMFEventFilter() = default;

Error DTMFEventFilter::OnMediaChange(IMediaPin* pin, const Media& media) {
    return DTMFFilter::OnMediaChange(pin, media);
}

Error DTMFEventFilter::OnStart(IMediaPin*) {
    return out_pin.OnStart();
}

void DTMFEventFilter::OnStop(IMediaPin* pin) {
    DTMFFilter::OnStop(pin);
}

Error DTMFEventFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (m_packets_left == 0) {
        if (!HasUsableMedia() || !PopTone()) {
            return out_pin.OnFrame(block);
        }
        const std::uint32_t frames = m_tone_duration.GetTicks(m_clock_rate) / m_ticks_per_frame;
        m_packets_left = static_cast<std::uint16_t>(
            std::min<std::uint32_t>(std::max(frames, 2u), 0xFFF0u) + kFinalPackets);
        m_event_timestamp = 0;
        m_duration = 0;
        m_frames_in_event = 0;
        const std::uint32_t negotiated = m_event_clock.load(std::memory_order_relaxed);
        m_event_rate = negotiated != 0 ? negotiated : m_clock_rate;
    }

    const bool first = m_duration == 0;
    const bool end = m_packets_left <= kFinalPackets;
    if (!end && m_clock_rate != 0) {
        // Input ticks re-expressed in the event clock, from the frame count
        // so that a ratio that is not whole does not drift.
        ++m_frames_in_event;
        const std::uint64_t ticks = std::uint64_t{m_frames_in_event} * m_ticks_per_frame *
                                    m_event_rate / m_clock_rate;
        m_duration = static_cast<std::uint16_t>(std::min<std::uint64_t>(ticks, 0xFFFF));
    }
    const int digit = GetCurrentTone();
    std::uint8_t payload[4] = {
        static_cast<std::uint8_t>(digit),
        static_cast<std::uint8_t>((end ? kEndBit : 0) | kVolume),
        static_cast<std::uint8_t>(m_duration >> 8),
        static_cast<std::uint8_t>(m_duration & 0xFF),
    };

    mem_block packet(kTelephoneEventBlock);
    MemCopyUserFlags(&packet, block);
    packet.type = kTelephoneEventBlock;
    packet.data = payload;
    packet.length = sizeof(payload);
    packet.next = nullptr;
    packet.payload_type = m_payload_type.load(std::memory_order_relaxed);
    packet.timestamp = m_event_timestamp;
    // The first packet takes its RTP time stamp (and marker) from the
    // sender; the others repeat that stamp.
    packet.flags = first ? MEMBLK_FLAG_MARKER : MEMBLK_FLAG_OWN_TIMESTAMP;

    --m_packets_left;
    const Error result = m_rtp_out.OnFrame(&packet);
    if (first) {
        m_event_timestamp = packet.timestamp;
        m_event_category.Debug("Sending DTMF Event, digit: %d", digit);
    }
    return result;
}

}  // namespace zor::medialib
