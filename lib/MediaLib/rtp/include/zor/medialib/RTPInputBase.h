#pragma once

#include "zor/base/SequenceGuard.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/MediaClock.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/PayloadClass.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/ReceptionReportSink.h"
#include "zor/medialib/object_pool_mem_block.h"
#include "zor/medialib/published_table.h"
#include "zor/medialib/reception_stats.h"
#include "zor/medialib/roundtrip_time_listener.h"
#include "zor/medialib/rtp_packet_queue.h"

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zor::base {
class SettingsIO;
}  // namespace zor::base

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

class CompressedMedia;
class Frame;

// The common base of the filters that turn received RTP packets into coded
// frames. Packets arrive on the transport's thread through the packet input
// pin and are handed to the media clock's thread through a bounded lock-free
// queue; derived inputs process the queue on each tick and hand complete
// frames, as block chains, to the decoder chain. Every received packet is
// also copied unchanged to the broadcast output. The clock thread's methods
// check in debug builds that they run on the clock's dispatcher (bound at
// enable).
class RTPInputBase : public Filter,
                     public packet_pin_owner,
                     public media_clock_listener,
                     public roundtrip_time_listener {
public:
    using ptype_set = std::bitset<128>;
    using media_ptr = std::shared_ptr<const CompressedMedia>;
    using media_table = std::array<media_ptr, 128>;
    using ssrc_set = std::set<std::uint32_t>;
    using time_point = std::chrono::steady_clock::time_point;

    // Reception record of one source (RFC 3550 A.1, A.8).
    struct ReceptionStatistics {
        ReceptionStatistics();

        // Restarts the record; last_non_retransmitted_arrival stays.
        void clear();
        // Starts counting at `packet`; counters stay.
        void reset(const Packet& packet);
        // RFC 3550 A.8 interarrival jitter with the packet's clock rate
        // `clockRate`, then takes the packet's arrival and timestamp.
        void update_jitter(const Packet& packet, std::uint32_t clockRate);
        // cycles in the high half, highest_sequence in the low half.
        std::uint32_t extended_highest_sequence() const {
            return (static_cast<std::uint32_t>(cycles) << 16) | highest_sequence;
        }

        std::uint32_t received = 0;
        std::uint32_t lost = 0;
        std::uint16_t highest_sequence = 0;
        std::uint16_t cycles = 0;
        std::int32_t jitter = 0;  // timestamp units x 16
        std::uint32_t last_timestamp = 0;
        time_point last_arrival{};
        time_point last_non_retransmitted_arrival{};
        bool reset_pending = true;
    };

    RTPInputBase(MediaStreamType streamType, const std::string& name);
    ~RTPInputBase() override;

    // --- configuration (graph thread, before enable) ---

    virtual void loadKnowledge(const zor::base::SettingsIO& settings);
    // Registers the description's payload type as supported.
    virtual void add_media_properties(const CompressedMedia& media);
    virtual void clear_media_properties();
    virtual std::map<std::uint8_t, PayloadClass> get_media_ptypes() const;
    virtual void enable();
    virtual void disable();
    // Graph thread: the clock thread takes the packets handed over and not
    // yet taken by a tick (the caller waits), so that statistics read next
    // count every packet received so far. Nothing while disabled or without
    // a clock dispatcher.
    void take_handed_over();
    virtual void set_sfu_mode(bool on);
    virtual ssrc_set get_active_ssrc_set(bool all) const = 0;
    virtual void query_reception_statistics(
        std::map<std::uint32_t, reception_stats>& out) const = 0;
    void on_roundtrip_time(std::chrono::nanoseconds rtt,
                           std::chrono::nanoseconds average_rtt) override;
    virtual bool is_new_stream(const Packet& packet) const;
    virtual bool is_ssrc_set_empty() const;
    virtual bool has_ssrc(std::uint32_t ssrc) const;
    virtual ssrc_set get_ssrc_set() const = 0;
    virtual void update_reception_statistics(const Packet& packet) = 0;
    virtual void send_on_stop();
    // Receiving thread: queues the packet and forwards it on the broadcast
    // output. Always Success.
    Error on_packet(packet_pin* pin, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override;

    // Makes the payload type's description the active media; false when it
    // has none, has bit 7 set or is already active.
    bool set_active_media_properties(std::uint8_t payloadType);
    // Clock rate of the payload type's description; 48000 (audio) or 90000
    // without one.
    std::uint32_t get_media_clock_rate(std::uint8_t payloadType) const;
    bool is_supported_stream(std::uint8_t payloadType) const;
    bool is_ssrc_in_range(std::uint32_t ssrc) const {
        const auto range = get_ssrc_range();
        return range.first <= ssrc && ssrc <= range.second;
    }
    // The session's SSRC range [first, second]: set by the control thread
    // while the clock thread checks packets against it, so both bounds go in
    // one atomic word.
    void ssrc_range(std::pair<std::uint32_t, std::uint32_t> range) {
        m_ssrcRange.store((std::uint64_t{range.first} << 32) | range.second,
                          std::memory_order_relaxed);
    }
    std::pair<std::uint32_t, std::uint32_t> get_ssrc_range() const {
        const std::uint64_t range = m_ssrcRange.load(std::memory_order_relaxed);
        return {static_cast<std::uint32_t>(range >> 32), static_cast<std::uint32_t>(range)};
    }
    // The frame's packets as a chain of pooled blocks sharing the payloads;
    // null when no packet has payload bytes.
    std::shared_ptr<shared_mem_block_with_shared_data> extract_coded(Frame& frame) const;
    // Publishes exactly these payload types as the NACK set.
    void nack_ptypes(const std::set<std::uint8_t>& payloadTypes);

    bool is_enabled() const { return enabled; }
    bool is_started() const { return started; }
    MediaStreamType get_stream_type() const { return stream_type; }
    const media_ptr& get_active_media() const { return active_media; }
    // Class * 256 + payload type of the active media, 0x00FF while none: one
    // word, read on any thread.
    std::uint16_t get_active_codec() const { return active_codec.load(std::memory_order_relaxed); }
    const std::vector<media_ptr>& get_registered_media() const { return registered_media; }
    // The current tables (reader side: one thread at a time).
    const media_table& get_media_by_ptype() const { return media_by_ptype.read(); }
    const media_table& get_broadcast_media_by_ptype() const {
        return broadcast_media_by_ptype.read();
    }
    const ptype_set& get_nack_ptypes() const { return nack_ptype_set.read(); }
    // Packets waiting for the clock thread (a snapshot).
    std::size_t queued_packets() const { return packet_queue.size(); }

    // Set by the graph before enabling.
    bool sfu_mode = false;
    ptype_set cn_ptypes;
    ptype_set dtmf_ptypes;
    ptype_set fec_ptypes;
    std::shared_ptr<MediaClock> media_clock;
    ReceptionReportSink* rtcp_controller = nullptr;

protected:
    // Clock thread: the source being played. While one is set, packets of
    // other sources are refused once the hand-over queue is three quarters
    // full, so they cannot displace the live source's packets.
    void set_live_source(std::uint32_t ssrc) {
        m_liveSource.store((std::uint64_t{1} << 32) | ssrc, std::memory_order_relaxed);
    }
    void clear_live_source() { m_liveSource.store(0, std::memory_order_relaxed); }
    bool is_live_source(std::uint32_t ssrc) const {
        return m_liveSource.load(std::memory_order_relaxed) == ((std::uint64_t{1} << 32) | ssrc);
    }

    // Clock thread: takes up to `most` packets off the hand-over queue.
    virtual void take_packets(unsigned most);

    // Clock thread: reports the packets the full hand-over queue refused
    // since the last call with OnDroppedPackets; returns that count.
    std::uint32_t report_handover_drops();

    zor::log::Category& category;
    // Written on the graph thread (enabled) or the clock thread (started);
    // read on those and on the receiving thread.
    std::atomic<bool> enabled{false};
    std::atomic<bool> started{false};
    MediaStreamType stream_type;
    media_ptr active_media;
    std::atomic<std::uint16_t> active_codec{0x00FF};
    std::vector<media_ptr> registered_media;
    published_table<media_table> media_by_ptype;
    std::map<std::uint8_t, PayloadClass> media_ptypes;
    published_table<ptype_set> nack_ptype_set;

    packet_filter_pin input_pin;
    PutBufferOutputPin output_pin;
    StatisticsOutputPin statistics_pin;
    packet_output_pin broadcast_pin;

    published_table<media_table> broadcast_media_by_ptype;
    rtp_packet_queue packet_queue;
    // 1 << 32 | SSRC of the live source, 0 while none.
    std::atomic<std::uint64_t> m_liveSource{0};
    mutable object_pool_mem_block_with_shared_data block_pool;
    packet_object_pool packet_pool;
    // The media clock's dispatcher, or the first thread to tick.
    zor::base::SequenceGuard clock_sequence;

private:
    void publish_tables();
    void drain_on_clock_thread();

    // First bound in the high word, last in the low one.
    std::atomic<std::uint64_t> m_ssrcRange{(std::uint64_t{1} << 32) | 0xFFFFFFFFu};
};

}  // namespace zor::medialib
