/*
 * Decides whether the next media frame may enter the send path, from packet backlog and measured
 * bitrate. The sending side reports bytes, queued packets and sent packets; these update atomics
 * that the admission check reads without taking the mutex. The mutex covers the bitrate measurer
 * and changes of the limit. The filter at the end asks its controller before each frame and, on a
 * yes, has it record the backlog that must drain before the following frame.
 */
#include "zor/medialib/transport/MediaFlowController.h"

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/EngineClock.h"

#include <algorithm>

namespace zor::medialib {

namespace {

std::int64_t NowNs() {
    return zor::base::MonotonicNow().count();
}

// Both 0 and kNoLimit mean no limit, so callers that return early on this never divide by zero.
bool Unlimited(std::uint32_t limit) {
    return limit == 0 || limit == MediaFlowController::kNoLimit;
}

}  // namespace

MediaFlowController::MediaFlowController(std::uint32_t maxTxBitrate, int minQueueSize,
                                         int maxQueueSize)
    : m_minQueueSize(minQueueSize),
      m_maxQueueSize(maxQueueSize),
      m_category(zor::log::Category::GetInstance("medialib.flowcontroller")),
      m_defaultMaxTxBitrate(maxTxBitrate),
      m_maxTxBitrate(maxTxBitrate) {}

MediaFlowController::~MediaFlowController() = default;

// The pause is proportional to the overshoot: 1,500,000 measured against 1,000,000 gives 500 ms,
// then capped at kMaxDelay. The 64-bit product matters, as an excess above about 4.29 million
// times 1000 would overflow 32 bits.
std::chrono::milliseconds MediaFlowController::Delay(std::uint32_t measured, std::uint32_t limit) {
    if (Unlimited(limit) || measured <= limit) {
        return std::chrono::milliseconds(0);
    }
    const std::uint64_t ms = (std::uint64_t{measured} - limit) * 1000 / limit;
    return std::chrono::milliseconds(std::min<std::uint64_t>(ms, kMaxDelay.count()));
}

MediaFlowController::time_point MediaFlowController::blocked_until() const {
    return time_point(std::chrono::duration_cast<time_point::duration>(
        std::chrono::nanoseconds(m_blockedUntil.load())));
}

void MediaFlowController::maxTxBitrate(std::uint32_t bitsPerSecond) {
    std::lock_guard lock(m_mutex);
    // Setting the same limit again keeps the running measurement and any current block.
    if (bitsPerSecond == m_maxTxBitrate.load()) {
        return;
    }
    m_blockedUntil.store(0);
    m_maxTxBitrate.exchange(bitsPerSecond);
    m_measurer.clear();
    m_category.Info("max tx bitrate: %u Kbps", bitsPerSecond / 1000);
}

void MediaFlowController::clear() {
    maxTxBitrate(m_defaultMaxTxBitrate);
    m_packetsBeforeNextFrame.store(0);
    m_queuedPackets.store(0);
}

// Returns false on every path, so callers can return its result directly. Without trace logging,
// at most about one refusal per kBlockLogInterval is logged; with it, each one is.
template <class... Args>
bool MediaFlowController::Refuse(const char* format, Args... args) {
    const std::int64_t now = NowNs();
    const bool tracing = m_category.IsEnabledFor(zor::log::Priority::Trace);
    if (!tracing &&
        now - m_lastBlockLog.load() <= std::chrono::nanoseconds(kBlockLogInterval).count()) {
        return false;
    }
    if (m_category.IsEnabledFor(zor::log::Priority::Warn)) {
        m_category.LogFormat(zor::log::Priority::Warn, format, args...);
    }
    m_lastBlockLog.store(now);
    return false;
}

bool MediaFlowController::is_flow_allowed() {
    const int before = m_packetsBeforeNextFrame.load();
    const int queued = m_queuedPackets.load();
    // Zero or below means the older backlog has drained; the counter may go negative between
    // frames.
    if (before > 0) {
        return Refuse(
            "flow is blocked: packets to process before next frame=%d, total queued packets: %d",
            before, queued);
    }
    const int maxQueue = m_maxQueueSize.load();
    // A maximum of 0 turns this check off. With 250, a queue of 250 still passes and 251 is
    // refused.
    if (maxQueue > 0 && queued > maxQueue) {
        return Refuse("flow is blocked: queue size=%d", queued);
    }
    const std::int64_t until = m_blockedUntil.load();
    if (until == 0 || NowNs() > until) {
        return true;
    }
    return Refuse("flow is blocked: bitrate=%u Kbps (queue size=%d)",
                  m_measuredBitrate.load() / 1000, queued);
}

void MediaFlowController::on_data_penging(unsigned bytes) {
    if (Unlimited(m_maxTxBitrate.load())) {
        return;
    }
    std::lock_guard lock(m_mutex);
    const std::uint32_t limit = m_maxTxBitrate.load();
    // Checked again under the lock, since maxTxBitrate may have changed the limit after the
    // unlocked test.
    if (Unlimited(limit)) {
        return;
    }
    const std::int64_t now = NowNs();
    m_measurer.register_data(zor::net::SteadyNow(), bytes);
    const std::uint32_t measured = m_measurer.value();
    m_measuredBitrate.store(measured);
    const std::chrono::milliseconds delay = Delay(measured, limit);
    if (measured > limit) {
        m_blockedUntil.store(now + std::chrono::nanoseconds(delay).count());
    } else {
        // Falling back to the limit lifts a block at once, even before its deadline.
        m_blockedUntil.store(0);
    }
}

void MediaFlowController::on_new_frame_processing() {
    const int queued = m_queuedPackets.load();
    // With 12 packets queued, 12 on_packet_sent calls must follow before the next frame is
    // admitted.
    m_packetsBeforeNextFrame.store(queued);
    m_category.Trace("New frame processing (packets in queue: %d)", queued);
}

void MediaFlowController::on_packet_pending(unsigned count) {
    const int now = m_queuedPackets.fetch_add(static_cast<int>(count)) + static_cast<int>(count);
    m_category.Trace("Pending packets: %d", now);
}

void MediaFlowController::on_packet_sent() {
    // fetch_sub returns the old value, so a report on an empty queue is undone and the count
    // returns to 0.
    if (m_queuedPackets.fetch_sub(1) <= 0) {
        m_queuedPackets.fetch_add(1);
    }
    const bool tracing = m_category.IsEnabledFor(zor::log::Priority::Trace);
    if (tracing) {
        m_category.Trace("Remained packets: %d", m_queuedPackets.load());
    }
    if (m_packetsBeforeNextFrame.fetch_sub(1) - 1 == 0 && tracing) {
        m_category.Trace("All packets before next frame was processed");
    }
}

void TCPMediaFlowController::use_settings_io(const zor::base::SettingsIO* settings) {
    if (settings == nullptr) {
        return;
    }
    const int maxQueue = settings->ReadInt("TCPTxMaxQueueSize", 0, 65535, 250);
    m_maxQueueSize.store(maxQueue);
    // The maximum is read first because it bounds the minimum: a maximum of 20 makes the last
    // argument 20, not 30.
    m_minQueueSize.store(
        settings->ReadInt("TCPTxMinQueueSize", 0, maxQueue, std::min(maxQueue, 30)));
}

void UDPMediaFlowController::use_settings_io(const zor::base::SettingsIO* settings) {
    if (settings == nullptr) {
        return;
    }
    const int size = settings->ReadInt("UDPTxQueueSize", 0, 65535, 250);
    m_maxQueueSize.store(size);
    m_minQueueSize.store(size);
}

// --- frame gate ---

FlowControlFilter::FlowControlFilter() = default;

FlowControlFilter::~FlowControlFilter() = default;

void FlowControlFilter::set_flow_controller(
    const std::shared_ptr<zor::net::flow_control_interface>& controller) {
    m_controller.store(controller);
}

Error FlowControlFilter::OnFrame(IPutBufferPin*, mem_block* frame) {
    // One local copy keeps the controller alive and makes the check and the snapshot use the same
    // one, even if it is replaced meanwhile.
    const std::shared_ptr<zor::net::flow_control_interface> controller = m_controller.load();
    if (controller) {
        if (!controller->is_flow_allowed()) {
            return Error::NotPassedOn;
        }
        // Must follow the check, or the frame would be refused by its own snapshot, and precede
        // the push, so packets queued during it are not counted.
        controller->on_new_frame_processing();
    }
    return out_pin.OnFrame(frame);
}

}  // namespace zor::medialib
