#pragma once

#include "zor/base/SequenceGuard.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/roundtrip_time_listener.h"
#include "zor/net/ConnectionDesc.h"

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zor::base {
class SettingsIO;
}  // namespace zor::base

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Pass-through on the send side that keeps, per SSRC, a ring of the packets
// sent lately and re-sends them unchanged when the peer reports them lost
// (RFC 4585 generic NACK).
//
// Threads: the store path (the packet pin), retransmit_packet and enable run
// on the RTP graph's dispatcher, or on any thread holding the transmit lock
// the store was bound to (bind_to), checked at each entry; so a
// retransmission burst and a normal send never enter the chain below (the
// SRTP encrypter) at the same time, and the storages need no lock of their
// own. Round-trip times, the settings and the bitrate source's value may come
// from any thread.
class history_storage
    : public filter_with_in_out_pins<packet_filter_pin, packet_pin_owner, packet_output_pin>,
      public roundtrip_time_listener {
public:
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::steady_clock::time_point;

    // Packets one retransmit_packet call re-sends at most: 16 generic NACK
    // items of 17 numbers.
    static constexpr std::size_t kMaxBurstPackets = 272;
    // Floor of the per-SSRC re-send budget per second, in bytes.
    static constexpr std::uint32_t kMinResendBudget = 64 * 1024;

    history_storage(MediaStreamType type, const std::string& name);
    ~history_storage() override;

    const char* GetFilterName() const override { return "history_storage"; }

    // Keeps the smaller of the two; 0 means unknown.
    void on_roundtrip_time(duration rtt, duration average_rtt) override;
    // Overhead level from subkey "NACK"; capacity and lifetime from
    // "Networking" by media type, for storages created afterwards.
    virtual void load_knowledge(const zor::base::SettingsIO& io);
    // Stores while enabled and forwards; the output pin's result.
    Error on_packet(packet_pin* pin, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override;

    // From now on every checked entry runs with `lock` held instead of on a
    // dispatcher; before packets flow.
    void bind_to(const zor::base::SequenceLock& lock) { m_sequence.Bind(&lock); }

    // Slots of storages created afterwards; 0 stores nothing.
    void set_size(std::size_t packets);
    // A non-empty set enables storing for SSRCs whose first packet has one of
    // these payload types; an empty one disables and drops every storage.
    void enable(const std::set<std::uint8_t>& payload_types);
    // What the RTP output sends, in bit/s (RtpOutput::get_immediate_bitrate);
    // sets the re-send budget. Without one the budget is kMinResendBudget.
    void set_bitrate_source(std::function<std::uint32_t()> source);

    // Stores only.
    void on_packet(const std::shared_ptr<Packet>& packet);
    // Drops storages unused for 10 s, at most once a second.
    void clean_old_data();

    // Success when every listed packet was re-sent; NotPassedOn when the
    // filter is disabled, the SSRC has no storage, or a packet was not found,
    // asked for too soon or over the burst or byte limit; else the first
    // failure of the output pin. A datagram the socket layer dropped
    // (Error::DatagramDropped) is skipped and the burst goes on; any other
    // failure ends it.
    Error retransmit_packet(std::uint32_t ssrc, const std::vector<std::uint16_t>& sequence_numbers);

    bool is_enabled() const { return m_enabled.load(std::memory_order_relaxed); }
    std::size_t get_size() const { return m_capacity.load(std::memory_order_relaxed); }
    duration get_lifetime() const { return duration(m_lifetime.load(std::memory_order_relaxed)); }
    int get_overhead_level() const { return m_overheadLevel.load(std::memory_order_relaxed); }
    duration get_roundtrip_time() const { return duration(m_rtt.load(std::memory_order_relaxed)); }

    class source_packet_storage;

private:
    struct burst_limits {
        std::size_t packets_left;
        std::uint64_t budget_bytes;
    };

    void store(const std::shared_ptr<Packet>& packet);
    void clean_old_data(time_point now);
    duration retransmit_interval() const;

    MediaStreamType m_type;
    std::atomic<bool> m_enabled{false};
    std::bitset<256> m_payloadTypes;
    std::optional<zor::net::ConnectionDesc> m_lastConnection;
    std::map<std::uint32_t, std::unique_ptr<source_packet_storage>> m_storages;
    std::atomic<std::size_t> m_capacity{1000};
    std::atomic<std::int64_t> m_lifetime;  // ns
    const duration m_inactivityTimeout;
    time_point m_lastCleanup;
    std::atomic<int> m_overheadLevel{0};
    std::atomic<std::int64_t> m_rtt{0};  // ns
    std::function<std::uint32_t()> m_bitrateSource;
    zor::log::Category& m_category;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::medialib
