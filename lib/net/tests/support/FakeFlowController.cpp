#include "FakeFlowController.h"

#include <algorithm>

#include "zor/base/Clock.h"

namespace zor::net::test {

bool FakeFlowController::is_flow_allowed() {
    if (m_pending.load() > kMaxQueuedPackets) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    return base::MonotonicNow() >= m_holdUntil;
}

void FakeFlowController::on_data_penging(unsigned bytes) {
    std::lock_guard lock(m_mutex);
    m_bytes += bytes;
    if (m_rate == 0) {
        return;
    }
    const std::chrono::nanoseconds now = base::MonotonicNow();
    if (now - m_windowStart >= std::chrono::seconds(1)) {
        m_windowStart = now;
        m_windowBytes = 0;
    }
    m_windowBytes += bytes;
    if (m_windowBytes * 8 > m_rate) {
        const std::chrono::nanoseconds windowEnd = m_windowStart + std::chrono::seconds(1);
        m_holdUntil = std::min<std::chrono::nanoseconds>(windowEnd, now + kMaxHold);
    }
}

void FakeFlowController::on_packet_sent() {
    ++m_sentCalls;
    int current = m_pending.load();
    do {
        if (current <= 0) {
            ++m_underflows;
            return;
        }
    } while (!m_pending.compare_exchange_weak(current, current - 1));
}

std::uint64_t FakeFlowController::bytes() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

}  // namespace zor::net::test
