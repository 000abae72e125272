#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "zor/net/flow_control_interface.h"

namespace zor::net::test {

// A flow controller that keeps the contract of the media one and lets a test
// read what it was told: a packet count that never goes below 0 (an attempt
// is counted as an underflow), and a rate check over windows of one second
// on the engine's clock that holds the flow back for at most 333 ms.
class FakeFlowController : public flow_control_interface {
public:
    static constexpr int kMaxQueuedPackets = 250;
    static constexpr std::chrono::milliseconds kMaxHold{333};

    // `bitsPerSecond` 0: no rate limit.
    explicit FakeFlowController(std::uint64_t bitsPerSecond = 0) : m_rate(bitsPerSecond) {}

    bool is_flow_allowed() override;
    void on_data_penging(unsigned bytes) override;
    void on_new_frame_processing() override { ++m_frames; }
    void on_packet_pending(unsigned packets) override { m_pending += static_cast<int>(packets); }
    void on_packet_sent() override;
    void use_settings_io(const base::SettingsIO*) override {}

    int pending() const { return m_pending.load(); }
    std::uint64_t sent_calls() const { return m_sentCalls.load(); }
    std::uint64_t underflows() const { return m_underflows.load(); }
    std::uint64_t bytes() const;
    std::uint64_t frames() const { return m_frames.load(); }

private:
    const std::uint64_t m_rate;
    std::atomic<int> m_pending{0};
    std::atomic<std::uint64_t> m_sentCalls{0};
    std::atomic<std::uint64_t> m_underflows{0};
    std::atomic<std::uint64_t> m_frames{0};

    mutable std::mutex m_mutex;
    std::uint64_t m_bytes = 0;        // all bytes announced
    std::uint64_t m_windowBytes = 0;  // bytes in the current window
    std::chrono::nanoseconds m_windowStart{0};
    std::chrono::nanoseconds m_holdUntil{0};
};

}  // namespace zor::net::test
