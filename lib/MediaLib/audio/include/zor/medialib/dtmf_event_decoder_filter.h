#pragma once

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/DTMFEvent.h"
#include "zor/medialib/FilterTemplates.h"

#include <cstdint>
#include <memory>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::base {
class Timer;
}  // namespace zor::base

namespace zor::medialib {

class DTMFEventSyncCache;
class dtmf_events_listener;

// Turns received RFC 4733 telephone events into one report per digit: at the
// first end packet, when the next digit begins, or 1 s after the digit's last
// packet. Runs on the dispatcher that delivers the packets; the report timer
// is made on that dispatcher.
class dtmf_event_decoder_filter : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    dtmf_event_decoder_filter();
    ~dtmf_event_decoder_filter() override;

    const char* GetFilterName() const override { return "dtmf_event_decoder_filter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Set by the graph before packets flow; not owned.
    void set_listener(dtmf_events_listener* listener) { m_listener = listener; }
    void set_sync_cache(std::shared_ptr<DTMFEventSyncCache> cache) { m_cache = std::move(cache); }

private:
    // Reports the pending digit, if any, and ends the pending report.
    void Report();
    void OnReportTimer();
    // Arms the report timer for 1 s from now, making it on the current
    // dispatcher when there is none there yet.
    void ArmReportTimer();

    zor::log::Category& m_category;
    dtmf_events_listener* m_listener = nullptr;
    std::shared_ptr<DTMFEventSyncCache> m_cache;

    DTMFEvent m_last_event;
    std::uint32_t m_last_timestamp = 0;
    std::int64_t m_last_arrival = 0;  // process clock, ns
    bool m_have_packet = false;

    // A digit was received and not yet reported. The timer outlives the
    // pending report: a report made by the timer's own expiry only disarms it,
    // and the timer goes when the filter stops, moves to another dispatcher
    // or is destroyed, all outside its expiry.
    bool m_pending = false;
    std::unique_ptr<zor::base::Timer> m_timer;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::medialib
