/*
 * Turns the RTP packets of a telephone digit into one report to the listener. OnFrame parses each
 * packet, drops late and zero-duration ones, and decides from stamp and arrival time whether it
 * begins a new digit. A digit stays pending until its end packet, the next digit or a second
 * without an accepted packet, whichever comes first, and Report then delivers the latest event
 * stored. Packets and timer expiries must run on the same sequence, as they share the pending
 * state without a lock.
 */
#include "zor/medialib/dtmf_event_decoder_filter.h"

#include "zor/base/Clock.h"
#include "zor/base/Dispatcher.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/DTMFEventSyncCache.h"
#include "zor/medialib/dtmf_events_listener.h"
#include "zor/medialib/mem_block.h"

#include <chrono>

namespace zor::medialib {

namespace {

// RFC 4733 section 2.3: event, E/R/volume, 16-bit duration.
constexpr std::uint32_t kPayloadSize = 4;
// A digit older than this is over; a packet after it begins a new one.
constexpr std::int64_t kStaleAfterNs = 15'999'999'999;
constexpr std::chrono::nanoseconds kReportDelay{1'000'000'000};
constexpr std::uint16_t kSegmentDuration = 0xFFFF;

}  // namespace

dtmf_event_decoder_filter::dtmf_event_decoder_filter()
    : m_category(zor::log::Category::GetInstance("medialib.dtmf_event_decoder_filter")) {}

dtmf_event_decoder_filter::~dtmf_event_decoder_filter() {
    // Guarded callbacks are disabled first, then the pending flag is cleared, so an expiry met
    // while the timer is torn down has nothing to report.
    m_safety.SetNotAlive();
    m_pending = false;
    m_timer.reset();  // waits for an expiry in progress on another thread
}

Error dtmf_event_decoder_filter::OnMediaChange(IMediaPin*, const Media&) {
    return Error::Success;
}

Error dtmf_event_decoder_filter::OnStart(IMediaPin*) {
    return Error::Success;
}

void dtmf_event_decoder_filter::OnStop(IMediaPin*) {
    // The sequence is checked only once a packet has been accepted, so a filter that took none may
    // be stopped from elsewhere.
    if (m_have_packet) {
        ZOR_DCHECK_SEQUENCE(m_sequence);
    }
    // A digit still pending at the stop is dropped, not reported.
    m_pending = false;
    m_timer.reset();
}

Error dtmf_event_decoder_filter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::NotConfigured;
    }
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (block->data == nullptr || block->length < kPayloadSize) {
        m_category.Debug("received dtmf event: payload of %u bytes ignored", block->length);
        return Error::Success;
    }
    const std::uint8_t* p = block->data;
    const std::uint8_t code = p[0];
    const bool end = (p[1] & 0x80) != 0;
    const std::uint8_t volume = p[1] & 0x3F;
    const std::uint16_t duration = static_cast<std::uint16_t>(p[2] << 8 | p[3]);
    const std::uint32_t stamp = block->timestamp;

    const std::int64_t now = zor::base::MonotonicNow().count();
    const bool stale = !m_have_packet || now - m_last_arrival > kStaleAfterNs;
    // The signed difference survives stamp wrap-around: 0x00000010 after 0xFFFFFFF0 gives 32, so
    // the packet is ahead, not late.
    const std::int32_t ahead = static_cast<std::int32_t>(stamp - m_last_timestamp);
    const bool late = !stale && ahead < 0;
    const bool invalid = duration == 0;
    m_category.Debug("received dtmf event:%u %s stamp:%u duration:%u volume:%u", code,
                     invalid ? "[invalid]"
                     : late  ? "[late]"
                     : end   ? "[end]"
                             : "",
                     stamp, duration, volume);
    // Ignored packets leave m_last_arrival alone. A sender whose stamps jump back is therefore
    // heard again once the last accepted packet is stale, as a stale state is not tested for
    // lateness.
    if (late || invalid) {
        return Error::Success;
    }

    const DTMFEvent event(code, end, volume, duration);
    // RFC 4733 section 2.5.2.3: a long event goes on in segments whose stamps
    // advance by at most the largest duration.
    const bool continuesLongEvent =
        m_last_event.duration() == kSegmentDuration && ahead > 0 && ahead <= kSegmentDuration;
    // A repeated stamp updates the same digit. With the last stamp 1000 and duration 0xFFFF, stamp
    // 66535 is 65535 ahead and continues it; after a duration of 800 the same stamp would begin a
    // new digit.
    const bool newDigit = stale || (stamp != m_last_timestamp && !continuesLongEvent);
    // The earlier digit lost its end packet; it must go out before m_last_event is overwritten.
    if (newDigit && m_pending) {
        Report();
    }
    m_last_event = event;
    m_last_timestamp = stamp;
    m_last_arrival = now;
    m_have_packet = true;
    if (newDigit) {
        m_pending = true;
    }
    // Report clears m_pending, so retransmitted end packets with the same stamp do not report the
    // digit twice.
    if (end && m_pending) {
        Report();
    }
    if (m_pending) {
        // Each accepted packet of a pending digit moves the deadline on by the full delay.
        ArmReportTimer();
    }
    return Error::Success;
}

void dtmf_event_decoder_filter::ArmReportTimer() {
    zor::base::Dispatcher* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    // A timer is bound to the loop it was made on; when packets arrive on another one it is
    // dropped and made anew there.
    if (m_timer && (dispatcher == nullptr || &m_timer->get_loop() != dispatcher)) {
        m_timer.reset();
    }
    if (dispatcher == nullptr) {
        // Without a timer the pending digit waits for its end packet or for the next digit.
        m_category.Debug("dtmf event: no dispatcher for the report timer");
        return;
    }
    if (!m_timer) {
        auto onTime = m_safety.Guard([this] { OnReportTimer(); });
        m_timer = std::make_unique<zor::base::function_timer<decltype(onTime)>>(*dispatcher,
                                                                                std::move(onTime));
    }
    m_timer->expires_from_now(kReportDelay);
}

void dtmf_event_decoder_filter::OnReportTimer() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Report();
}

void dtmf_event_decoder_filter::Report() {
    if (!m_pending) {
        return;
    }
    // The pending report ends first, so a listener that tears the filter down
    // leaves nothing to touch. The timer is only disarmed: this may run inside
    // its own expiry.
    m_pending = false;
    if (m_timer) {
        m_timer->stop();
    }
    const DTMFEvent event = m_last_event;
    if (m_listener == nullptr) {
        m_category.Debug("ignore dtmf event: no listener");
        return;
    }
    if (m_cache) {
        zor::base::NtpTime now;
        now.set_time(zor::base::MonotonicNow());
        (void)m_cache->CheckEventForSkipping(event, now, DTMF_TRANSMISSION_EVENTS);
    }
    m_category.Debug("dtmf event:%d reported", static_cast<int>(event.event_code()));
    m_listener->on_dtmf_event(event);
}

}  // namespace zor::medialib
