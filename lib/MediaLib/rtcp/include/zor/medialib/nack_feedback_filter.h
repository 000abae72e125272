#pragma once

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/roundtrip_time_listener.h"

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zor::base {
class SettingsIO;
class Timer;
}  // namespace zor::base

namespace zor::net {
class IOChannelDispatcher;
}  // namespace zor::net

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// The fields of an RTP fixed header the NACK filter reads (network order).
struct rtp_packet_header {
    std::uint8_t payload_type = 0;  // byte 1 & 0x7f
    std::uint16_t sequence_number = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;

    // False for fewer than the 12 bytes of the fixed header.
    static bool read(const void* data, std::size_t length, rtp_packet_header& out);
};

// Receive side of packet repair. Watches every incoming RTP datagram before
// SRTP decryption, tracks per SSRC which sequence numbers arrived, and asks
// for the missing ones through the NACK signal (SSRC, ascending sequence
// numbers, at most 16 generic NACK items per request). Measures the
// round-trip time with a probe request when RTCP gives none.
//
// On plain RTP it drops the copies it recognises and packets whose frame
// the playout has passed. On a stream protected by SRTP (set_srtp_protected)
// it only tracks and marks: every datagram goes on, since an unauthenticated
// datagram must not make the real one be dropped; the SRTP replay check and
// the jitter queue discard the copies.
//
// Threads: datagrams, the request timer, enable_sync and all handler state
// belong to the dispatcher given to set_dispatcher (checked at each entry).
// Round-trip times, settings and the receiving and SRTP flags are atomics;
// frames released by the playout queue arrive on its thread through a
// lock-free stack.
class nack_feedback_filter
    : public filter_with_in_out_pins<ReceivedDataPin, IReceivedDataPinOwner, ReceivedDataOutputPin>,
      public IRtpInputQueuePinOwner,
      public roundtrip_time_listener {
public:
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::steady_clock::time_point;
    // Receives (SSRC, sequence numbers) on the dispatcher; the RTP graph
    // connects the RTCP controller, which sends a generic NACK.
    using nack_slot = std::function<void(std::uint32_t ssrc, const std::vector<std::uint16_t>&)>;

    static const std::string RTP_QUEUE_PIN_NAME;  // "rtp_queue"
    // A handler keeps at most this many lost entries, dropping the oldest.
    static constexpr std::size_t kMaxLostEntries = 3000;
    // A forward jump by more restarts the handler at the new packet.
    static constexpr int kMaxForwardJump = 3000;
    // Requests for one lost packet at most.
    static constexpr unsigned kMaxRequests = 10;
    // Sources tracked at once; packets of further ones pass untracked.
    static constexpr std::size_t kMaxSources = 64;

    explicit nack_feedback_filter(const std::string& name);
    ~nack_feedback_filter() override;

    const char* GetFilterName() const override { return "nack_feedback_filter"; }

    // Keeps the larger of the two; taken by the next datagram.
    void on_roundtrip_time(duration rtt, duration average_rtt) override;
    void on_start_receiving();
    void on_stop_receiving();
    // The overhead level (0..3) from subkey "NACK".
    virtual void load_knowledge(const zor::base::SettingsIO& io);
    // Error::NotPassedOn for a datagram it drops; else the output's result.
    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;
    // Any thread (the playout's): queues the report and returns.
    void on_frame_dequeued(IRtpInputQueuePin* pin, std::uint8_t payload_type, std::uint32_t ssrc,
                           std::uint32_t timestamp, std::uint16_t first_sequence,
                           std::uint16_t last_sequence) override;

    // The thread of all handler work; makes the request timer on it.
    void set_dispatcher(std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher);
    // Runs enable_sync on the dispatcher and waits.
    void enable(const std::set<std::uint8_t>& payload_types);
    // Payload types for which a handler may be made; empty disables.
    void enable_sync(const std::set<std::uint8_t>& payload_types);
    // Told by the RTP graph whether SRTP protects the stream.
    void set_srtp_protected(bool on) { m_srtp.store(on, std::memory_order_relaxed); }
    // true adds the slot; false deletes the timer and every slot (teardown).
    // Runs on the dispatcher when one is set.
    void signal_connect(nack_slot slot, bool connect);
    // The request pass: the timer's work, also run after every datagram.
    void send_nack_request();

    // SSRCs with a handler, ascending.
    void get_ssrc_info(std::vector<std::uint32_t>& out) const;
    // Appends the lost entries of the SSRC in serial order.
    void get_ssrc_lost(std::uint32_t ssrc, std::vector<std::uint16_t>& out) const;
    // Played-frame records not yet taken in (a snapshot).
    std::size_t pending_processed_frames() const {
        return m_pendingProcessed.load(std::memory_order_relaxed);
    }

    bool is_enabled() const { return m_enabled.load(std::memory_order_relaxed); }

    struct processed_frame_info {
        std::uint32_t ssrc = 0;
        std::uint32_t timestamp = 0;
        std::uint16_t sequence_number = 0;
        processed_frame_info* next = nullptr;
    };

    class source_packet_handler;

private:
    void drain_processed_frames();
    void free_processed_frames();
    void emit(std::uint32_t ssrc, const std::vector<std::uint16_t>& sequence_numbers);
    void apply_pending_rtt(time_point now);
    void end_timer();

    std::shared_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    RtpInputQueuePin m_queuePin;
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_receiving{false};
    std::atomic<bool> m_srtp{false};
    std::bitset<128> m_payloadTypes;
    std::map<std::uint32_t, std::unique_ptr<source_packet_handler>> m_handlers;
    std::vector<nack_slot> m_slots;
    std::unique_ptr<zor::base::Timer> m_timer;
    // A timer deleted by signal_connect, kept until teardown: the call may
    // come from a slot inside the timer's own expiry.
    std::unique_ptr<zor::base::Timer> m_retiredTimer;
    std::atomic<int> m_overheadLevel{0};
    std::atomic<std::int64_t> m_pendingRtt{0};  // ns, 0 = none
    duration m_currentRtt{0};
    // Pushed by the playout thread, taken whole by the dispatcher.
    std::atomic<processed_frame_info*> m_processed{nullptr};
    std::atomic<processed_frame_info*> m_spare{nullptr};
    std::atomic<std::size_t> m_pendingProcessed{0};
    zor::log::Category& m_category;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::medialib
