// The receiving half of the RTCP controller: dispatch of received compounds,
// round-trip time and loss from report blocks, key-frame requests with their
// throttle, NACKs in both directions and the loss-report queue.

#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/RtcpPacket.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/video_quality_notification.h"

#include <typeinfo>

namespace zor::medialib {

using namespace std::chrono_literals;
using zor::base::NtpTime;
using zor::net::EngineClock;

namespace {

constexpr std::uint32_t kFeedbackXArt = 0x100;
// Spacing of the round-trip lines at Debug level; the first measurement and an enabled Trace level
// bypass it.
constexpr std::chrono::seconds kRttLogSpacing{5};

}  // namespace

// --- dispatch ---

void RtcpController::OnRtcpPacket(const CompoundPacket* packet) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (packet == nullptr) {
        return;
    }
    // Switches before the loop, so that the new adapter sees this compound from its first packet.
    // The shift accepts input codecs 0x1000 to 0x10FF; a Microsoft adapter already in place is
    // kept.
    if (m_input != nullptr && m_output && (m_input->get_active_codec() >> 8) == 16 &&
        m_output->get_current_codec() <= 0xFF &&
        !(m_adapter && m_adapter->kind() == adapter_kind::microsoft)) {
        switch_to_microsoft_adapter();
    }
    // The adapter gets each packet singly through the overload below, and afterwards the compound
    // as a whole.
    for (const ControlPacket& p : *packet) {
        OnRtcpPacket(&p);
    }
    if (m_adapter) {
        m_adapter->OnRtcpPacket(packet);
    }
    // Counts compounds, not the packets inside them.
    ++m_counters.rtcp_in;
}

// Picks a handler by packet type and confirms the class with dynamic_cast, so a packet whose class
// does not match its type is ignored by the handlers. The packet must not be null.
void RtcpController::OnRtcpPacket(const ControlPacket* packet) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Trace("received rtcp packet: %s (%s)", packet->TypeStr(), typeid(*packet).name());
    switch (packet->packet_type) {
        case ControlPacket::FIR:
            if (const auto* fir = dynamic_cast<const FIRPacket*>(packet)) {
                on_incoming_packet_loss_notification(fir->ssrc);
            }
            break;
        case ControlPacket::SR:
            if (const auto* sr = dynamic_cast<const SRPacket*>(packet)) {
                TransmissionStats stats;
                sr->FillTransmissionStats(&stats);
                OnIncomingSenderReport(packet->arrival_time, stats);
            }
            // A sender report carries report blocks too, so it goes on to the receiver-report
            // handling.
            [[fallthrough]];
        case ControlPacket::RR:
            if (const auto* report = dynamic_cast<const ReceiversPacket*>(packet)) {
                // The block about our stream, wherever the peer put it.
                for (const ReceiverInfo* b = report->Receivers(); b != nullptr; b = b->next) {
                    if (is_our_ssrc(b->ssrc)) {
                        OnIncomingReceiverReport(packet->arrival_time, *b);
                        break;
                    }
                }
            }
            break;
        case ControlPacket::SDES:
            OnIncomingSourceDescription(dynamic_cast<const SDESPacket*>(packet));
            break;
        case ControlPacket::RTPFB:
            // Format 1 of the transport feedback type is the generic NACK of RFC 4585.
            if (const auto* nack = dynamic_cast<const GenericNACKPacket*>(packet);
                nack != nullptr && nack->fmt == 1) {
                on_incoming_nack_notification(nack);
            }
            break;
        case ControlPacket::PSFB:
            if (const auto* fb = dynamic_cast<const AvpfPacket*>(packet)) {
                if (fb->fmt == 1) {
                    if (const auto* xpli = dynamic_cast<const MSPLIPacket*>(fb)) {
                        const bool priority0 = xpli->IsPriorityId(0);
                        m_category.Debug(
                            "incoming X-PLI[%u]: SSRC=%u SSRCRec=%u Request=0x%llX (Priority0 = "
                            "%s)",
                            static_cast<unsigned>(xpli->request_id), xpli->sender_ssrc,
                            xpli->second_ssrc, static_cast<unsigned long long>(xpli->sfr),
                            priority0 ? "Yes" : "No");
                        // Combines request and stream: request 5 for SSRC 0x1234 gives
                        // 0x0000000500001234. A repeated copy finds its own key in the slot and
                        // asks for no second key frame. The slot is updated even for a request
                        // without priority 0.
                        const std::uint64_t key = static_cast<std::uint64_t>(xpli->second_ssrc) |
                                                  static_cast<std::uint64_t>(xpli->request_id)
                                                      << 32;
                        std::uint64_t& slot = m_xpli[xpli->request_id % m_xpli.size()];
                        if (slot != key) {
                            slot = key;
                            if (priority0) {
                                on_incoming_packet_loss_notification(xpli->second_ssrc);
                            }
                        }
                    } else {
                        // A plain PLI has no request number to compare, so repeats are held back
                        // only by the per-SSRC throttle.
                        on_incoming_packet_loss_notification(fb->second_ssrc);
                    }
                } else if (fb->fmt == 4) {
                    on_incoming_packet_loss_notification(fb->second_ssrc);
                } else if (fb->fmt == 15) {
                    if (const auto* vsr = dynamic_cast<const MSVSRPacket*>(fb);
                        vsr != nullptr && m_videoSourceRequest) {
                        m_videoSourceRequest(*vsr);
                    }
                }
            }
            break;
        default:
            break;
    }
    // Read after the handlers, since an SDES may just have switched the adapter; the new one then
    // receives that same packet.
    if (m_adapter) {
        m_adapter->OnRtcpPacket(packet);
    }
}

void RtcpController::OnIncomingSenderReport(const NtpTime& arrival,
                                            const TransmissionStats& stats) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Trace(
        "Incoming SR says we've received %u packets, %u bytes, and timestamp %u corresponds with "
        "NTP timestamp %u.%06u",
        stats.packet_count, stats.octet_count, stats.rtp_timestamp, stats.ntp_timestamp.seconds,
        stats.ntp_timestamp.Microseconds());
    // The next receiver report returns both values to the peer: the NTP timestamp as LSR and the
    // time since arrival as DLSR. Without them the peer could not compute its round trip.
    m_lastSrArrival = arrival;
    m_lastSrReceived = stats.ntp_timestamp;
    m_lastSenderReportSsrc.store(stats.ssrc, std::memory_order_relaxed);
    m_senderReports.fetch_add(1, std::memory_order_relaxed);
}

void RtcpController::OnIncomingReceiverReport(const NtpTime& arrival, const ReceiverInfo& b) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Beyond filtering foreign blocks, this guarantees that m_output is set for the next
    // statement.
    if (!is_our_ssrc(b.ssrc)) {
        return;
    }
    const std::uint32_t clockRate = m_output->GetMediaClockRate();
    // The jitter conversion below divides by the clock rate. Without one the whole block is
    // skipped, round trip and loss included.
    if (clockRate == 0) {
        return;
    }
    const std::uint32_t dlsr = b.delay_since_last_sr;
    const std::uint32_t dlsrMs = ((dlsr & 0xFFFF) * 1000 >> 16) + (dlsr >> 16) * 1000;
    m_category.Trace("received RR(ssrc:%u): last SR time: %u, delay SR time: %u (%u ms)", b.ssrc,
                     b.last_sr, dlsr, dlsrMs);

    std::uint32_t statisticsRtt = 0;
    const sr_record* match = nullptr;
    // Finds the SR that the peer's last_sr refers to. One already overwritten in the ring has no
    // match; the round trip is then left out, while loss and jitter are still processed.
    for (const sr_record& r : m_srHistory) {
        if (r.compact_ntp == b.last_sr) {
            match = &r;
            break;
        }
    }
    // A record with no send time was not filled, though its timestamp may equal a last_sr of 0. An
    // arrival before the send time can follow a clock change and would make the difference
    // meaningless.
    if (match != nullptr && !(match->sent == NtpTime::ZERO_TIME) && !(arrival < match->sent)) {
        const NtpTime elapsed = arrival - match->sent;
        const std::uint64_t elapsedMs64 =
            static_cast<std::uint64_t>(elapsed.seconds) * 1000 + elapsed.Microseconds() / 1000;
        // Capped at the largest int, because the values are later cast to int for logging and the
        // average.
        const std::uint32_t elapsedMs =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(elapsedMs64, 0x7FFFFFFF));
        m_category.Trace(
            "round-trip time details(ssrc:%u): (A)rrival of RR - Last SR time = %u ms, (A-LSR) - "
            "Delay of Last SR = %d ms",
            b.ssrc, elapsedMs, static_cast<int>(elapsedMs - dlsrMs));
        // A measured round trip is at least 1 ms, for the statistics too: their
        // 0 means that none was measured.
        statisticsRtt = elapsedMs > dlsrMs ? elapsedMs - dlsrMs : 1;
        const int rtt = static_cast<int>(statisticsRtt);
        // The first round trip seeds the average, as RFC 6298 seeds SRTT.
        const bool first = m_averageRtt < 0;
        // A negative average marks that nothing has been measured. Later samples weigh one tenth:
        // an average of 100 ms and a sample of 80 ms give 98 ms.
        m_averageRtt = first ? rtt : m_averageRtt * 0.9 + rtt * 0.1;
        if (m_averageRtt < 1) {
            m_averageRtt = 1;
        }
        const int averageRtt = average_roundtrip_ms();
        const auto now = EngineClock::now();
        if (m_category.IsEnabledFor(zor::log::Priority::Trace) || first || !m_rttLogged ||
            now - m_lastRttLog >= kRttLogSpacing) {
            m_category.Debug("round-trip time: %d ms, average rtt: %d ms", rtt, averageRtt);
            m_lastRttLog = now;
            m_rttLogged = true;
        }
        if (m_feedback != nullptr) {
            m_feedback->on_roundtrip_time(std::chrono::milliseconds(rtt),
                                          std::chrono::milliseconds(averageRtt));
        }
    }

    // Jitter arrives in RTP clock ticks: 900 at 90000 Hz is 10 ms. The 64-bit product holds even
    // the largest 32-bit jitter times 10^9.
    const auto jitter = std::chrono::nanoseconds(static_cast<std::int64_t>(
        static_cast<std::uint64_t>(b.jitter) * 1'000'000'000ull / clockRate));
    // The wire value counts in 1/256, so 64 means a loss of 0.25.
    const double fraction = (b.fraction_lost & 0xFF) / 256.0;
    if (m_feedback != nullptr) {
        m_feedback->OnFractionLost(fraction);
    }
    // The total is a signed 24-bit number, negative when duplicates outnumber losses. 0xFFFFFE
    // stands for -2 and is taken as 0.
    const std::uint32_t lost = (b.cumulative_lost & 0x800000) != 0 ? 0 : b.cumulative_lost;
    m_statPin.OnReceiverReport(fraction, lost, jitter, statisticsRtt);

    // The error-correction level goes to the key-frame handler only when the loss tracker returns
    // true for this sample, and not at all while the X-ART feedback bit is set.
    if (m_transmitLoss.add_metric(lost, b.extended_highest_sequence)) {
        const unsigned level = m_transmitLoss.get_level();
        m_category.Trace("tx: high seq = %u, lost packets = %u, level = %u",
                         b.extended_highest_sequence, lost, level);
        if (m_keyFrameHandler != nullptr && (get_feedback_type() & kFeedbackXArt) == 0) {
            m_keyFrameHandler->set_fec_level(level);
        }
    }
}

void RtcpController::OnIncomingSourceDescription(const SDESPacket* packet) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Null comes from a failed cast in the dispatcher. The marker is of use only while no feedback
    // type is configured and the adapter is not yet a Microsoft one.
    if (packet == nullptr || get_feedback_type() != 0 ||
        (m_adapter && m_adapter->kind() == adapter_kind::microsoft)) {
        return;
    }
    for (const SDESPacket::Chunk& chunk : packet->chunks) {
        for (const SDESPacket::Item& item : chunk.items) {
            if (item.type == SDESPacket::PRIV && item.prefix == "MS-EVT") {
                switch_to_microsoft_adapter();
                // One marker is enough; reading on could replace the fresh adapter by another.
                return;
            }
        }
    }
}

// --- key-frame requests ---

void RtcpController::on_incoming_packet_loss_notification(std::uint32_t ssrc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Trace("on_incoming_packet_loss_notification");
    ++m_counters.fir_in;
    // The request is counted in fir_in before this test, yet without a handler it is dropped and
    // leaves no throttle entry.
    if (m_keyFrameHandler == nullptr) {
        m_category.Warn("cannot process incoming PLI: ssrc: %u", ssrc);
        return;
    }
    const auto now = EngineClock::now();
    auto [it, created] = m_throttle.try_emplace(ssrc);
    throttle_entry& entry = it->second;
    // The first request for an SSRC passes at once. Further ones within kPliSpacing of the last
    // key-frame request merge into a single due time, however many arrive. The timer may be idle
    // and has to be woken to serve it.
    if (!created && now - entry.last < kPliSpacing) {
        m_category.Trace("delay incoming PLI: ssrc: %u", ssrc);
        entry.due = entry.last + kPliSpacing;
        wake_packet_loss_timer();
        return;
    }
    m_category.Info("incoming PLI: ssrc: %u", ssrc);
    // Both fields are set before the handler runs, so a request raised from inside it meets the
    // throttle. Clearing due also cancels a delayed request that this one has overtaken.
    entry.last = now;
    entry.due = {};
    m_keyFrameHandler->on_iframe_requested(ssrc);
}

void RtcpController::on_packet_loss_timer_expired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto now = EngineClock::now();
    for (auto it = m_throttle.begin(); it != m_throttle.end();) {
        throttle_entry& entry = it->second;
        if (entry.due != EngineClock::time_point{}) {
            // Without a handler a due request is kept and tried again on later ticks.
            if (entry.due <= now && m_keyFrameHandler != nullptr) {
                m_category.Info("process delayed incoming PLI: ssrc: %u", it->first);
                entry.last = now;
                entry.due = {};
                m_keyFrameHandler->on_iframe_requested(it->first);
            }
            ++it;
        } else if (now - entry.last > kPliSpacing) {
            // An entry this old would let the next request through anyway, so removing it changes
            // nothing and keeps the map from growing with each SSRC seen.
            it = m_throttle.erase(it);
        } else {
            ++it;
        }
    }

    if (!m_adapter) {
        return;  // the reports wait for an adapter
    }
    // Every report queued so far; nodes pushed after the exchange wait for the
    // next tick.
    std::map<std::uint32_t, std::uint64_t> masks;
    if (m_consumer == nullptr) {
        // Takes the whole stack at once; the acquire pairs with the release in report_packet_loss,
        // so the nodes' contents are visible. From here on the list belongs to the dispatcher
        // alone.
        m_consumer = m_pending.exchange(nullptr, std::memory_order_acquire);
    }
    while (m_consumer != nullptr) {
        loss_node* node = m_consumer;
        m_consumer = node->next;
        // Reports for one SSRC merge into one call per tick. H264UC masks are combined, so 0x2 and
        // 0x8 become 0xA; for other classes the first report sets the mask to 1. The newest-first
        // order of the stack therefore does not matter.
        if (node->payload_class == static_cast<std::uint8_t>(PayloadClass::H264UC)) {
            masks[node->ssrc] |= node->mask;
        } else {
            masks.try_emplace(node->ssrc, 1);
        }
        m_pendingCount.fetch_sub(1, std::memory_order_relaxed);
        release_node(node);
    }
    // A tick without reports does not move this time, so a report after a quiet spell can go out
    // at once.
    if (!masks.empty()) {
        m_lastLossReport.store(now.time_since_epoch().count());
    }
    for (const auto& [ssrc, mask] : masks) {
        // Tested on each pass, because a call into the adapter can lead to a stop that resets it.
        if (!m_adapter) {
            break;
        }
        m_adapter->report_packet_loss(ssrc, mask);
    }
}

EngineClock::time_point RtcpController::loss_report_due(EngineClock::time_point now) const {
    // Earliest time for the next batch, one period after the last batch. If that moment has passed
    // the result is now; half a period after a batch, it is still half a period ahead.
    const EngineClock::time_point last{EngineClock::duration(m_lastLossReport.load())};
    return std::max(now, last + kPacketLossPeriod);
}

void RtcpController::rearm_packet_loss_timer() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Under the mutex: a report queued meanwhile either sees the timer idle
    // and arms it, or finds it armed here.
    std::lock_guard lock(m_packetLossTimerMutex);
    if (!m_packetLossTimer) {
        return;
    }
    // A report may be linked but not yet counted. If it is missed here, its thread gets the mutex
    // afterwards, finds the idle flag set and arms the timer itself.
    const bool reports = m_consumer != nullptr || m_pendingCount.load() > 0;
    bool delayed = false;
    for (const auto& [ssrc, entry] : m_throttle) {
        delayed = delayed || entry.due != EngineClock::time_point{};
    }
    // With nothing queued and no delayed key-frame request, the timer rests until one of the two
    // wake functions arms it.
    if (!reports && !delayed) {
        m_packetLossTimerIdle.store(true);
        return;
    }
    const auto now = EngineClock::now();
    auto next = now + kPacketLossPeriod;
    // Without an adapter the reports cannot be delivered, so the timer just keeps its normal
    // period while they wait.
    if (reports && m_adapter) {
        next = std::min(next, loss_report_due(now));
    }
    m_packetLossTimer->expires_at(next);
}

void RtcpController::wake_packet_loss_timer() {
    std::lock_guard lock(m_packetLossTimerMutex);
    // The exchange claims the idle state. If the timer was not idle, it is armed or its tick is
    // running, and the re-arm will find the due entry. The mutex must not be held by the caller.
    if (!m_packetLossTimer || !m_packetLossTimerIdle.exchange(false)) {
        return;
    }
    // The next tick a timer that never idled would have had.
    const EngineClock::time_point grid{EngineClock::duration(m_packetLossGrid.load())};
    const auto now = EngineClock::now();
    // Rounds up to the next grid point after now. If the period were 100 ms and the grid began at
    // 0, a call at 250 ms would give 2 + 1 ticks, hence 300 ms.
    const auto ticks = now < grid ? 0 : (now - grid) / kPacketLossPeriod + 1;
    m_packetLossTimer->expires_at(grid + ticks * kPacketLossPeriod);
}

void RtcpController::wake_packet_loss_timer_for_report() {
    std::lock_guard lock(m_packetLossTimerMutex);
    // Before Start or after Stop the report simply stays in the queue.
    if (!m_packetLossTimer) {
        return;
    }
    const auto due = loss_report_due(EngineClock::now());
    if (m_packetLossTimerIdle.exchange(false)) {
        // An armed timer may be waiting for a later tick; it is brought forward to the due time,
        // but not pushed back.
        m_packetLossTimer->expires_at(due);
    } else if (m_packetLossTimer->is_started() && m_packetLossTimer->get_expiration_time() > due) {
        m_packetLossTimer->expires_at(due);
    }
    // Otherwise a tick is running: its re-arm sees the report.
}

// --- loss-report queue ---

RtcpController::loss_node* RtcpController::take_free_node() {
    // Detaches the whole list instead of popping one node. A single pop would have to read next
    // from a node that another thread may take and reuse at the same moment. A caller finding the
    // list empty meanwhile allocates a new node.
    loss_node* list = m_free.exchange(nullptr, std::memory_order_acquire);
    if (list == nullptr) {
        return nullptr;
    }
    m_freeCount.fetch_sub(1, std::memory_order_relaxed);
    loss_node* rest = list->next;
    // Returns the remainder node by node: from A, B, C the caller gets A, and the free list
    // becomes C, B. A failed exchange writes the current head into node->next, so the loop needs
    // no body.
    while (rest != nullptr) {
        loss_node* node = rest;
        rest = rest->next;
        node->next = m_free.load(std::memory_order_relaxed);
        while (!m_free.compare_exchange_weak(node->next, node, std::memory_order_release,
                                             std::memory_order_relaxed)) {
        }
    }
    list->next = nullptr;
    return list;
}

void RtcpController::release_node(loss_node* node) {
    // The count is kept apart from the list, so the limit is a guide for how many nodes to keep,
    // not an exact bound.
    if (m_freeCount.load(std::memory_order_relaxed) >= static_cast<int>(kMaxFreeNodes)) {
        delete node;
        return;
    }
    // Counted before it is linked, so a taker's decrement cannot come ahead of this increment.
    m_freeCount.fetch_add(1, std::memory_order_relaxed);
    node->next = m_free.load(std::memory_order_relaxed);
    while (!m_free.compare_exchange_weak(node->next, node, std::memory_order_release,
                                         std::memory_order_relaxed)) {
    }
}

void RtcpController::free_list(loss_node* node) {
    // Uses plain reads, so the list must already be out of reach of other threads, as the
    // destructor ensures by exchanging the heads.
    while (node != nullptr) {
        loss_node* next = node->next;
        delete node;
        node = next;
    }
}

void RtcpController::report_packet_loss(unsigned ssrc, std::uint8_t, PayloadClass cls,
                                        std::uint64_t mask) {
    // Makes no sequence check, as it touches only the lock-free lists and the mutex-guarded timer.
    // The unnamed argument is ignored.
    loss_node* node = take_free_node();
    if (node == nullptr) {
        node = new loss_node;
    }
    node->ssrc = ssrc;
    node->payload_class = static_cast<std::uint8_t>(cls);
    node->mask = mask;
    node->next = m_pending.load(std::memory_order_relaxed);
    // The release publishes the fields written above. After this succeeds the dispatcher may
    // already have recycled the node, so it must not be used again.
    while (!m_pending.compare_exchange_weak(node->next, node, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
    // Counts before waking: a re-arm that takes the mutex after the wake call then sees the
    // report.
    m_pendingCount.fetch_add(1);
    wake_packet_loss_timer_for_report();
}

void RtcpController::on_updated_input_statistics(bool new_stream, unsigned received, unsigned lost,
                                                 unsigned capacity, unsigned spot_bitrate,
                                                 double delay_diff) {
    // The RTP input's packet path, which the graphs run on their dispatcher.
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Without an adapter the statistics are dropped, not stored for a later one.
    if (m_adapter) {
        m_adapter->on_updated_input_statistics(new_stream, received, lost, capacity, spot_bitrate,
                                               delay_diff);
    }
}

// --- NACKs ---

void RtcpController::connect_to_incoming_nack_notification(nack_notification_slot slot,
                                                           bool connect) {
    using slots = std::vector<nack_notification_slot>;
    // Disconnecting removes all slots, whichever one is passed. A notification in progress still
    // finishes with the list it loaded.
    if (!connect) {
        m_nackSlots.store(std::make_shared<const slots>());
        return;
    }
    // Copy on write: a slot may run on the dispatcher meanwhile.
    auto current = m_nackSlots.load();
    std::shared_ptr<const slots> next;
    // If another thread changed the list meanwhile, current is reloaded and the copy built anew,
    // so neither thread's slot is lost.
    do {
        auto grown = std::make_shared<slots>(*current);
        grown->push_back(slot);
        next = std::move(grown);
    } while (!m_nackSlots.compare_exchange_weak(current, next));
}

void RtcpController::on_incoming_nack_notification(const GenericNACKPacket* packet) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Trace("on_incoming_nack_notification: SSRC 0x%08X, %u lost packets",
                     packet->second_ssrc, static_cast<unsigned>(packet->lost_packets.size()));
    // Counts incoming NACKs for foreign streams as well; the filter comes after it.
    ++m_counters.nack_in;
    if (!is_our_ssrc(packet->second_ssrc)) {
        return;
    }
    // The loaded pointer keeps this list alive and unchanged while slots run, even if one of them
    // connects or disconnects.
    const auto slots = m_nackSlots.load();
    const std::vector<std::uint16_t> lost = packet->lost_packets;
    for (const nack_notification_slot& slot : *slots) {
        slot(packet->second_ssrc, lost);
    }
    if (m_feedback != nullptr) {
        m_feedback->OnNackRequest(static_cast<unsigned>(lost.size()));
    }
}

void RtcpController::on_nack_feedback(std::uint32_t ssrc, const std::vector<std::uint16_t>& lost) {
    create_and_send_generic_nack(ssrc, lost);
}

void RtcpController::create_and_send_generic_nack(std::uint32_t ssrc,
                                                  const std::vector<std::uint16_t>& lost) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Trace("create_and_send_generic_nack: SSRC = 0x%08X, %zu lost packets", ssrc,
                     lost.size());
    // The output check also ensures that create_report returns a report, which is appended below
    // without a test.
    if (lost.empty() || !m_output) {
        return;
    }
    // Built before the report on purpose of order: create_report replaces the stored reception
    // counters, and giving up after it would lose that interval's loss from the next report.
    std::unique_ptr<SDESPacket> sdes = create_source_descriptor();
    if (!sdes) {
        return;  // the NACK compound needs the CNAME
    }
    std::vector<std::unique_ptr<RRPacket>> extra;
    // Asks for an RR, so a NACK neither uses up an SR nor fills a place in the SR history. The
    // regular report time is left alone too.
    std::unique_ptr<ReceiversPacket> report = create_report(false, extra);
    CompoundPacket compound(m_packetCategory, 0);
    compound.Append(std::move(report));
    for (auto& rr : extra) {
        compound.Append(std::move(rr));
    }
    // RFC 4585 places feedback after the report and the SDES, hence this order.
    compound.Append(std::move(sdes));
    auto nack = std::make_unique<GenericNACKPacket>(m_output->get_active_ssrc(), ssrc);
    nack->SetLostPackets(lost);
    compound.Append(std::move(nack));
    send_rtcp_packet(compound);
    // Counts each NACK handed to send_rtcp_packet, even if no transceiver was set or sending
    // failed.
    ++m_counters.nack_out;
}

}  // namespace zor::medialib
