/*
 * Forwards media frames and RTP packets downstream while counting them, and periodically writes a
 * debug line with the count, the rate and the stamps of the item in hand. A common base keeps the
 * counter and the time of the last report, and tells the calling thread whether it is the one to
 * write. When debug logging is off at construction, the input pin is linked to the output pin and
 * nothing is counted.
 */
#include "zor/medialib/logging_source_filter.h"

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

// The level is sampled here once: a category raised to debug later does not start the counting,
// while one lowered later is caught by a second check before writing.
logging_filter_base::logging_filter_base(const std::string& categoryName, bool timestampMode)
    : category(zor::log::Category::GetInstance(categoryName)),
      enabled(category.IsEnabledFor(zor::log::Priority::Debug)),
      timestamp_mode(timestampMode) {}

// Returns true to one caller per period and writes the outputs only then. Threads that find the
// period over race on last_report; the losers return false, but their item stays counted.
bool logging_filter_base::count_and_claim(std::uint32_t& count, std::int64_t& seconds) {
    frame_counter.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t now = zor::base::MonotonicNow().count();
    std::int64_t last = last_report.load(std::memory_order_acquire);
    if (now - last < kPeriodNs ||
        !last_report.compare_exchange_strong(last, now, std::memory_order_acq_rel)) {
        return false;
    }
    // Reading and zeroing in one step loses no increment from another thread: it falls into this
    // report or the next.
    count = frame_counter.exchange(0, std::memory_order_acq_rel);
    // After the successful exchange, last still holds the previous report time. Seconds round
    // down, so 295 frames in 5.9 s would give 295 / 5 = 59 per second.
    seconds = (now - last) / 1'000'000'000;
    return true;
}

logging_source_filter::logging_source_filter(const std::string& name, bool timestampMode)
    : logging_filter_base(name, timestampMode) {
    if (!enabled) {
        in_pin.pass_through(&out_pin);
    }
}

Error logging_source_filter::OnMediaChange(IMediaPin*, const Media& media) {
    return out_pin.OnMediaChange(media);
}

Error logging_source_filter::OnStart(IMediaPin*) {
    // Set before the downstream start, so the first rate covers the time since this call and not
    // since the clock's origin.
    last_report.store(zor::base::MonotonicNow().count(), std::memory_order_release);
    return out_pin.OnStart();
}

void logging_source_filter::OnStop(IMediaPin*) {
    out_pin.OnStop();
    last_report.store(0, std::memory_order_release);
}

Error logging_source_filter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (enabled && block != nullptr) {
        std::uint32_t count = 0;
        std::int64_t seconds = 0;
        if (count_and_claim(count, seconds)) {
            report(*block, count, seconds);
        }
    }
    return out_pin.OnFrame(block);
}

void logging_source_filter::report(const mem_block& block, std::uint32_t count,
                                   std::int64_t seconds) const {
    if (!category.IsEnabledFor(zor::log::Priority::Debug)) {
        return;
    }
    const auto fps = static_cast<std::uint32_t>(count / seconds);
    // Picks the most detailed line the block can fill; a zero field counts as not set.
    if (block.ssrc != 0 || block.csrcs != 0) {
        category.Debug("frames: %u (%u fps), current stamp: %u, seq: %u, ssrc: %u of %u", count,
                       fps, block.timestamp, static_cast<unsigned>(block.sequence_number),
                       block.ssrc, static_cast<std::uint32_t>(block.csrcs));
    } else if (block.sequence_number != 0 || block.timestamp != 0) {
        category.Debug("frames: %u (%u fps), current stamp: %u, seq: %u", count, fps,
                       block.timestamp, static_cast<unsigned>(block.sequence_number));
    } else if (timestamp_mode && block.time != 0) {
        category.Debug(
            "frames: %u (%u fps), current timestamp (int64): %zu, expected audio (opus) stamp: "
            "%u, expected video stamp: %u",
            count, fps, static_cast<std::size_t>(block.time),
            RtpOutput::RtpTimestampOf(block.time, 48000),
            RtpOutput::RtpTimestampOf(block.time, 90000));
    } else {
        category.Debug("frames: %u (%u fps)", count, fps);
    }
}

logging_packet_filter::logging_packet_filter(const std::string& name)
    : logging_filter_base(name, false) {
    if (!enabled) {
        in_pin.pass_through(&out_pin);
    }
}

Error logging_packet_filter::on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                                       const zor::net::ConnectionDesc& connection,
                                       const std::shared_ptr<const CompressedMedia>& media) {
    if (enabled && packet) {
        std::uint32_t count = 0;
        std::int64_t seconds = 0;
        // The claim comes first, so the counter and the period move on even if debug has been
        // switched off since construction.
        if (count_and_claim(count, seconds) && category.IsEnabledFor(zor::log::Priority::Debug)) {
            // Elapsed time under one second rounds to 0, hence the divisor of 1.
            const auto pps = static_cast<std::uint32_t>(count / (seconds > 0 ? seconds : 1));
            if (packet->csrcs.empty()) {
                category.Debug("packets: %u (%u pps), current stamp: %u, seq: %u, ssrc: %u", count,
                               pps, packet->timestamp,
                               static_cast<unsigned>(packet->sequence_number), packet->ssrc);
            } else {
                category.Debug("packets: %u (%u pps), current stamp: %u, seq: %u, ssrc: %u of %u",
                               count, pps, packet->timestamp,
                               static_cast<unsigned>(packet->sequence_number), packet->ssrc,
                               static_cast<std::uint32_t>(packet->get_short_csrc()));
            }
        }
    }
    return out_pin.on_packet(packet, connection, media);
}

}  // namespace zor::medialib
