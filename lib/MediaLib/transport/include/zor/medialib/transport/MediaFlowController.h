#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/bitrate_measurer.h"
#include "zor/net/flow_control_interface.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zor::log {
class Category;
}

namespace zor::medialib {

// Send flow control of one RTP graph: the socket layer reports every packet
// queued (on_data_penging, on_packet_pending) and sent (on_packet_sent), the
// frame gate asks is_flow_allowed before each frame and reports admitted
// ones (on_new_frame_processing). A frame is refused while packets queued
// before the previous frame are unsent, while more than max_queue_size
// packets are queued, or for a delay after the measured send bitrate went
// over the limit. A limit of 0 (bitrate or queue size) means no limit.
//
// Every operation is safe from any thread; is_flow_allowed takes no lock.
// Time is the engine clock (zor::net::SteadyNow).
class MediaFlowController : public zor::net::flow_control_interface {
public:
    using time_point = std::chrono::steady_clock::time_point;

    static constexpr std::uint32_t kNoLimit = 4294967295u;
    static constexpr std::chrono::milliseconds kMaxDelay{333};
    static constexpr std::chrono::seconds kBlockLogInterval{1};

    MediaFlowController(std::uint32_t maxTxBitrate, int minQueueSize, int maxQueueSize);
    ~MediaFlowController() override;

    bool is_flow_allowed() override;
    void on_data_penging(unsigned bytes) override;
    void on_new_frame_processing() override;
    void on_packet_pending(unsigned count) override;
    void on_packet_sent() override;

    // Sets the bitrate limit (kNoLimit or 0: none); a new value clears the
    // delay and restarts the measurement.
    void maxTxBitrate(std::uint32_t bitsPerSecond);
    // Back to the default limit, counters to 0.
    void clear();

    std::uint32_t max_tx_bitrate() const { return m_maxTxBitrate.load(); }
    std::uint32_t default_max_tx_bitrate() const { return m_defaultMaxTxBitrate; }
    std::uint32_t measured_bitrate() const { return m_measuredBitrate.load(); }
    int min_queue_size() const { return m_minQueueSize.load(); }
    int max_queue_size() const { return m_maxQueueSize.load(); }
    int queued_packets() const { return m_queuedPackets.load(); }
    int packets_before_next_frame() const { return m_packetsBeforeNextFrame.load(); }
    // End of the bitrate delay; the epoch when there is none.
    time_point blocked_until() const;

    // The delay after a measured bitrate over the limit (limit not 0).
    static std::chrono::milliseconds Delay(std::uint32_t measured, std::uint32_t limit);

protected:
    std::atomic<int> m_minQueueSize;
    std::atomic<int> m_maxQueueSize;

private:
    // False after the refusal text (at most once a second below trace).
    template <class... Args>
    bool Refuse(const char* format, Args... args);

    zor::log::Category& m_category;
    const std::uint32_t m_defaultMaxTxBitrate;
    std::atomic<std::uint32_t> m_maxTxBitrate;
    std::atomic<std::uint32_t> m_measuredBitrate{0};
    // Nanoseconds of the engine clock; 0: none.
    std::atomic<std::int64_t> m_blockedUntil{0};
    std::atomic<std::int64_t> m_lastBlockLog{0};
    bitrate_measurer m_measurer;
    std::atomic<int> m_packetsBeforeNextFrame{0};
    std::atomic<int> m_queuedPackets{0};
    std::mutex m_mutex;  // the measurer and limit changes
};

// The TCP graph's controller: 5 Mbit/s, queue 30..250 packets.
class TCPMediaFlowController : public MediaFlowController {
public:
    static constexpr std::uint32_t kDefaultBitrate = 5000000;
    TCPMediaFlowController() : MediaFlowController(kDefaultBitrate, 30, 250) {}
    // "TCPTxMaxQueueSize" (0..65535, 250), then "TCPTxMinQueueSize"
    // (0..max, the smaller of max and 30). A null source changes nothing.
    void use_settings_io(const zor::base::SettingsIO* settings) override;
};

// The UDP graph's controller: no bitrate limit, queue 250 packets.
class UDPMediaFlowController : public MediaFlowController {
public:
    UDPMediaFlowController() : MediaFlowController(kNoLimit, 250, 250) {}
    // "UDPTxQueueSize" (0..65535, 250) into both queue sizes.
    void use_settings_io(const zor::base::SettingsIO* settings) override;
};

// The frame gate at the entry of a video encoding chain: drops (result
// NotPassedOn) every frame its controller refuses, tells it of every other
// one and passes it on. Without a controller every frame passes.
class FlowControlFilter : public source_filter_impl<put_buffer_filter> {
public:
    FlowControlFilter();
    ~FlowControlFilter() override;

    const char* GetFilterName() const override { return "FlowControl"; }

    // Any thread; empty removes it.
    void set_flow_controller(const std::shared_ptr<zor::net::flow_control_interface>& controller);

    Error OnFrame(IPutBufferPin* pin, mem_block* frame) override;

    PutBufferPin& input() { return in_pin; }
    PutBufferOutputPin& output() { return out_pin; }

private:
    std::atomic<std::shared_ptr<zor::net::flow_control_interface>> m_controller;
};

}  // namespace zor::medialib
