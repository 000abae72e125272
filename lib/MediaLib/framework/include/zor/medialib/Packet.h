#pragma once

#include <boost/container/small_vector.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

class mem_block;

namespace zor::medialib {

class packet_object_pool;

// Kinds of the one-byte header-extension elements (RFC 5285) this packet
// format reads and writes; the keys of every extension map.
enum rtp_extension_kind : std::uint8_t {
    RTP_EXT_TRANSMISSION_OFFSET = 1,  // 3 bytes, 24-bit two's complement
    RTP_EXT_AUDIO_LEVEL = 2,          // 1 byte, voice-activity bit 7, level 0-127
    RTP_EXT_FRAME_INFO = 3,           // 4 bytes, two 13-bit fields
    RTP_EXT_ACTIVE_SPEAKER = 4,       // 1 byte
};

// The negotiated element kind -> identifier map as handed to the parser and
// to Packet::Create; an identifier of 0 means not negotiated.
using rtp_extension_mapping = std::map<std::uint8_t, std::uint8_t>;

// Value of the frame-information element: two 13-bit fields in bits 0-12
// and 13-25.
struct rtp_frame_info_ext {
    std::uint32_t value = 0;

    constexpr rtp_frame_info_ext() = default;
    constexpr explicit rtp_frame_info_ext(std::uint32_t v) : value(v) {}

    constexpr std::uint16_t low_field() const { return value & 0x1FFF; }
    constexpr std::uint16_t high_field() const { return (value >> 13) & 0x1FFF; }
    constexpr bool operator==(const rtp_frame_info_ext&) const = default;
};

// Ordered map element kind -> identifier for the kinds 1 to 4, in fixed
// storage so that packets carry it without allocating. Iterates in kind
// order as (kind, identifier) pairs.
class rtp_extension_map {
public:
    static constexpr std::uint8_t kMaxKind = 4;
    using value_type = std::pair<std::uint8_t, std::uint8_t>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = rtp_extension_map::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        const_iterator() = default;
        value_type operator*() const { return {m_kind, m_map->m_ids[m_kind]}; }
        const_iterator& operator++() {
            m_kind = m_map->next_kind(m_kind);
            return *this;
        }
        const_iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const { return m_kind == o.m_kind; }

    private:
        friend class rtp_extension_map;
        const_iterator(const rtp_extension_map* map, std::uint8_t kind)
            : m_map(map), m_kind(kind) {}
        const rtp_extension_map* m_map = nullptr;
        std::uint8_t m_kind = kMaxKind + 1;
    };

    rtp_extension_map() = default;
    // Takes the entries of kinds 1 to 4; others are dropped.
    explicit rtp_extension_map(const rtp_extension_mapping& mapping);

    bool empty() const { return m_present == 0; }
    std::size_t size() const { return static_cast<std::size_t>(__builtin_popcount(m_present)); }
    bool contains(std::uint8_t kind) const {
        return kind >= 1 && kind <= kMaxKind && (m_present & (1u << kind)) != 0;
    }
    std::size_t count(std::uint8_t kind) const { return contains(kind) ? 1 : 0; }
    // The identifier of the kind, 0 when absent.
    std::uint8_t at(std::uint8_t kind) const { return contains(kind) ? m_ids[kind] : 0; }
    // Adds or replaces an entry; false (nothing stored) for a kind outside 1 to 4.
    bool set(std::uint8_t kind, std::uint8_t id) {
        if (kind < 1 || kind > kMaxKind) {
            return false;
        }
        m_ids[kind] = id;
        m_present = static_cast<std::uint8_t>(m_present | (1u << kind));
        return true;
    }
    // Adds an entry only when the kind is absent; true when added.
    bool insert(std::uint8_t kind, std::uint8_t id) { return !contains(kind) && set(kind, id); }
    void erase(std::uint8_t kind) {
        if (contains(kind)) {
            m_present = static_cast<std::uint8_t>(m_present & ~(1u << kind));
            m_ids[kind] = 0;
        }
    }
    void clear() { *this = rtp_extension_map(); }

    const_iterator begin() const { return {this, next_kind(0)}; }
    const_iterator end() const { return {this, kMaxKind + 1}; }

    bool operator==(const rtp_extension_map&) const = default;

private:
    std::uint8_t next_kind(std::uint8_t kind) const {
        for (++kind; kind <= kMaxKind; ++kind) {
            if ((m_present & (1u << kind)) != 0) {
                break;
            }
        }
        return kind;
    }

    std::uint8_t m_present = 0;  // bit k set: kind k present
    std::uint8_t m_ids[kMaxKind + 1] = {};
};

// Element kind of each one-byte wire identifier under a kind -> identifier
// map, built once per map: the first kind (in kind order) naming an
// identifier wins; identifiers 0 (padding) and 15 (reserved) name none.
class rtp_extension_ids {
public:
    rtp_extension_ids() = default;
    explicit rtp_extension_ids(const rtp_extension_mapping& mapping);

    // The kind (1 to 4) the identifier (0 to 15) names; 0 for none.
    std::uint8_t kind_of(std::uint8_t id) const { return m_kinds[id & 0x0F]; }

    bool operator==(const rtp_extension_ids&) const = default;

private:
    std::uint8_t m_kinds[16] = {};
};

// Contributing sources in header order; 16 fit without allocating (the
// header carries at most 15).
using csrc_list = boost::container::small_vector<std::uint32_t, 16>;

// One RTP packet (RFC 3550 fixed header, CSRCs, RFC 5285 one-byte header
// extension elements, padding). Held by shared reference; the payload
// buffer is shared too, so clones and blocks made from a packet share bytes.
class Packet {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // Every field zero or empty; arrival_time is now (the process clock).
    Packet();
    // Every field zero or empty but arrival_time.
    explicit Packet(time_point arrivalTime) : arrival_time(arrivalTime) {}

    // Parses a received datagram with the negotiated kind -> identifier
    // map. Null when the datagram is not a valid RTP packet. With a pool,
    // the object and payload buffer come from it.
    static std::shared_ptr<Packet> parse(const std::uint8_t* data, std::uint32_t length,
                                         const rtp_extension_mapping& extensionMap,
                                         packet_object_pool* pool);
    // The same with the identifiers resolved beforehand and the arrival time
    // given (the receive path's form: no clock read, no map walk).
    static std::shared_ptr<Packet> parse(const std::uint8_t* data, std::uint32_t length,
                                         const rtp_extension_ids& extensionIds,
                                         packet_object_pool* pool, time_point arrivalTime);

    // A packet to send from the first block of `block` (payload shared when
    // the block has shared data, else copied), with the header-extension
    // elements the map negotiates. With a pool, the object and a copied
    // payload's buffer come from it.
    static std::shared_ptr<Packet> Create(char marker, std::uint8_t payloadType,
                                          std::uint16_t sequenceNumber, std::uint32_t timestamp,
                                          std::uint32_t ssrc,
                                          const rtp_extension_mapping& extensionMap,
                                          const mem_block& block, std::int32_t transmissionOffset,
                                          packet_object_pool* pool = nullptr);

    bool has_transmission_offset() const {
        return extensions.contains(RTP_EXT_TRANSMISSION_OFFSET);
    }
    bool has_audio_level() const { return extensions.contains(RTP_EXT_AUDIO_LEVEL); }
    bool has_frame_info() const { return extensions.contains(RTP_EXT_FRAME_INFO); }
    bool has_active_speaker() const {
        return active_speaker != 0 && extensions.contains(RTP_EXT_ACTIVE_SPEAKER);
    }

    std::int32_t transmission_offset() const { return m_transmission_offset; }
    std::uint8_t get_audio_level() const { return audio_level; }
    rtp_frame_info_ext get_frame_info() const { return frame_info; }
    std::uint8_t get_active_speaker() const { return active_speaker; }

    // These set the value only; `extensions` is left alone.
    void set_transmission_offset(int value) { m_transmission_offset = value; }
    void set_audio_level(std::uint8_t value) { audio_level = value; }
    void set_frame_info(rtp_frame_info_ext value) { frame_info = value; }
    // Nonzero adds kind 4 with identifier 4 when absent; 0 removes kind 4.
    void set_active_speaker(std::uint8_t value);

    // 0 without CSRCs; the only one; else last CSRC high, first CSRC low.
    std::uint64_t get_short_csrc() const;

    bool retransmitted() const { return m_retransmitted; }
    void retransmitted(bool value) { m_retransmitted = value; }

    // Bytes of the header as Fill writes it (CSRCs capped at 15).
    std::uint32_t header_length() const;
    std::uint32_t Length() const { return header_length() + payload_length; }
    // Length() plus Ethernet, IPv4 and UDP headers.
    std::uint32_t UdpLength() const { return Length() + 42; }
    // Writes Length() bytes; the caller provides the room.
    void Fill(void* out) const;

    std::uint16_t sequence_number = 0;
    std::uint32_t ssrc = 0;
    std::uint32_t timestamp = 0;
    std::uint8_t payload_type = 0;
    bool marker = false;
    csrc_list csrcs;
    std::shared_ptr<std::uint8_t> payload;
    std::uint32_t payload_length = 0;

private:
    bool m_retransmitted = false;
    std::int32_t m_transmission_offset = 0;

public:
    // Stored form: bit 7 voice activity, bits 0-6 = wire level XOR 0x7F.
    std::uint8_t audio_level = 0;
    rtp_frame_info_ext frame_info;
    std::uint8_t active_speaker = 0;
    // Elements present (or to be written), kind -> wire identifier.
    rtp_extension_map extensions;
    time_point arrival_time;
    // The steady-clock instant (ns) the RTP timestamp maps to; set by the reception.
    std::int64_t media_time = 0;
    // Next packet of the same frame in sequence order.
    std::shared_ptr<Packet> next;
};

// Pooled packets and payload buffers for a receive path. Taking is for one
// thread, the owner's; packets and buffers come back from any thread when
// their last reference goes and are kept while the store has room, else
// freed (also when the pool is gone). A store never holds more than
// kMaxIdle idle objects; room the owner thread has set aside for its own
// returns (at most 16 places) is not free for other threads' returns.
// Shared-pointer control blocks are pooled with their objects, so a steady
// flow allocates nothing, and a round trip on the owner thread takes no
// atomic read-modify-write.
class packet_object_pool {
public:
    static constexpr std::size_t kMaxIdle = 200;
    static constexpr std::size_t kBufferSize = 1500;

    packet_object_pool();
    ~packet_object_pool();
    packet_object_pool(const packet_object_pool&) = delete;
    packet_object_pool& operator=(const packet_object_pool&) = delete;

    // A packet as made by Packet() (arrival_time now).
    std::shared_ptr<Packet> get_packet();
    // A kBufferSize aligned buffer for sizes up to kBufferSize, else one of
    // exactly `size` bytes (not pooled). Null when memory cannot be had.
    std::shared_ptr<std::uint8_t> get_buffer(std::size_t size);
    // A pooled copy of every field; `next` and the payload are shared.
    std::shared_ptr<Packet> clone(const std::shared_ptr<Packet>& packet);

    // Idle objects in each store (snapshots).
    std::size_t idle_packets() const;
    std::size_t idle_buffers() const;

    struct store;

private:
    friend class Packet;

    store* m_packets;  // shared with the objects handed out
    store* m_buffers;
};

}  // namespace zor::medialib
