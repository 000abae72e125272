#include "zor/medialib/history_storage.h"

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/net/EngineClock.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

namespace zor::medialib {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kNackSubkey = "NACK";
const std::string kNetworkingSubkey = "Networking";

constexpr milliseconds kDefaultLifetime{10000};
constexpr seconds kInactivityTimeout{10};
constexpr seconds kCleanupPeriod{1};
constexpr seconds kBudgetWindow{1};
constexpr milliseconds kMinInterval{15};
constexpr milliseconds kMaxInterval{200};

unsigned ToMs(std::chrono::nanoseconds d) {
    return static_cast<unsigned>(std::chrono::duration_cast<milliseconds>(d).count());
}

}  // namespace

// The ring of one sending source. Slot index = sequence number mod slots.
class history_storage::source_packet_storage {
public:
    source_packet_storage(const std::shared_ptr<Packet>& first, std::size_t capacity,
                          duration lifetime, zor::log::Category& log);

    void on_packet(const std::shared_ptr<Packet>& packet);
    Error retransmit_packet(packet_output_pin& out, const zor::net::ConnectionDesc& desc,
                            const std::vector<std::uint16_t>& sequence_numbers,
                            const duration& min_interval, burst_limits& limits);

    time_point last_activity() const { return m_lastActivity; }

private:
    struct slot {
        std::shared_ptr<Packet> packet;
        time_point stored_at{};
        time_point retransmitted_at{};  // epoch: never
    };

    slot& slot_of(std::uint16_t sequence) { return m_slots[sequence % m_slots.size()]; }
    void log_statistics(std::uint16_t sequence, time_point now);
    // Forgets re-sends older than the budget window.
    void expire_resent(time_point now);

    std::uint32_t m_ssrc;
    std::vector<slot> m_slots;
    time_point m_lastActivity;
    duration m_lifetime;
    std::uint16_t m_oldest;
    std::uint32_t m_countThisSecond = 0;
    std::uint32_t m_maxPerSecond = 1;
    time_point m_lastStatistics{};
    zor::log::Category& m_category;
    // Re-sends of the last second (time, bytes) for the byte budget.
    std::deque<std::pair<time_point, std::uint32_t>> m_resent;
    std::uint64_t m_resentBytes = 0;
};

history_storage::source_packet_storage::source_packet_storage(const std::shared_ptr<Packet>& first,
                                                              std::size_t capacity,
                                                              duration lifetime,
                                                              zor::log::Category& log)
    : m_ssrc(first->ssrc),
      m_slots(capacity),
      m_lastActivity(zor::net::SteadyNow()),
      m_lifetime(lifetime),
      m_oldest(first->sequence_number),
      m_category(log) {}

void history_storage::source_packet_storage::on_packet(const std::shared_ptr<Packet>& packet) {
    const std::uint16_t s = packet->sequence_number;
    const time_point now = zor::net::SteadyNow();
    slot& target = slot_of(s);
    target.retransmitted_at = time_point{};
    target.stored_at = now;
    target.packet = packet;
    m_lastActivity = now;

    // The walk starts at most twice the ring behind, so one store does
    // bounded work even after a jump.
    const int span = static_cast<int>(std::min<std::size_t>(2 * m_slots.size(), 0x7FFF));
    const std::int16_t d = static_cast<std::int16_t>(s - m_oldest);
    if (d < 0) {
        m_oldest = s;
    } else if (d > span) {
        m_oldest = static_cast<std::uint16_t>(s - span);
    }
    while (m_oldest != s) {
        slot& old = slot_of(m_oldest);
        if (old.packet && old.packet->sequence_number == m_oldest) {
            if (now - old.stored_at < m_lifetime) {
                break;
            }
            m_category.Trace("remove timed out packet: ssrc:%u, seq:%u", m_ssrc,
                             static_cast<unsigned>(m_oldest));
            old.packet.reset();
            old.stored_at = time_point{};
            old.retransmitted_at = time_point{};
        }
        ++m_oldest;
    }

    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        log_statistics(s, now);
    }
}

void history_storage::source_packet_storage::log_statistics(std::uint16_t s, time_point now) {
    const Packet& packet = *slot_of(s).packet;
    m_category.Trace("packet seq=%u, stamp:%u stored to ssrc:%u", static_cast<unsigned>(s),
                     packet.timestamp, m_ssrc);
    if (now - m_lastStatistics >= seconds(1)) {
        if (m_countThisSecond > m_maxPerSecond) {
            m_maxPerSecond = m_countThisSecond;
            m_category.Trace("new maximum packets per second: %u", m_countThisSecond);
        } else {
            m_category.Trace("packets per second: %u", m_countThisSecond);
        }
        m_countThisSecond = 0;
        m_lastStatistics = now;
        const std::int16_t stored = static_cast<std::int16_t>(s - m_oldest);
        const slot& oldest = slot_of(m_oldest);
        if (stored >= 1 && oldest.packet) {
            const auto age = std::chrono::duration_cast<milliseconds>(now - oldest.stored_at);
            m_category.Trace("stored interval %u.%03u seconds, %u packets",
                             static_cast<unsigned>(age.count() / 1000),
                             static_cast<unsigned>(age.count() % 1000),
                             static_cast<unsigned>(stored));
        }
    }
    ++m_countThisSecond;
}

void history_storage::source_packet_storage::expire_resent(time_point now) {
    while (!m_resent.empty() && now - m_resent.front().first >= kBudgetWindow) {
        m_resentBytes -= m_resent.front().second;
        m_resent.pop_front();
    }
}

Error history_storage::source_packet_storage::retransmit_packet(
    packet_output_pin& out, const zor::net::ConnectionDesc& desc,
    const std::vector<std::uint16_t>& sequence_numbers, const duration& min_interval,
    burst_limits& limits) {
    const time_point now = zor::net::SteadyNow();
    expire_resent(now);
    Error result = Error::Success;
    const auto soften = [&result] {
        if (result == Error::Success) {
            result = Error::NotPassedOn;
        }
    };
    for (std::uint16_t q : sequence_numbers) {
        slot& entry = slot_of(q);
        if (!entry.packet || entry.packet->sequence_number != q) {
            m_category.Trace("packet (seq=%u) was not found in ssrc:%u", static_cast<unsigned>(q),
                             m_ssrc);
            soften();
            continue;
        }
        if (entry.retransmitted_at != time_point{} && now - entry.retransmitted_at < min_interval) {
            m_category.Trace(
                "packet (seq=%d) requested too fast, sent %u ms ago, retransmit interval %u ms, ",
                static_cast<int>(q), ToMs(now - entry.retransmitted_at), ToMs(min_interval));
            soften();
            continue;
        }
        const std::uint32_t bytes = entry.packet->UdpLength();
        if (limits.packets_left == 0 || m_resentBytes + bytes >= limits.budget_bytes) {
            m_category.Trace("packet (seq=%d) over the retransmission limit, ssrc:%u",
                             static_cast<int>(q), m_ssrc);
            soften();
            continue;
        }
        --limits.packets_left;
        m_resent.emplace_back(now, bytes);
        m_resentBytes += bytes;
        entry.retransmitted_at = zor::net::SteadyNow();
        // The slot keeps its reference; a copy keeps the packet alive should
        // the chain below re-enter and overwrite the slot.
        const std::shared_ptr<Packet> packet = entry.packet;
        const Error sent = out.on_packet(packet, desc, nullptr);
        if (IsDelivered(sent)) {
            m_category.Trace("packet (seq=%d) was retransmitted ", static_cast<int>(q));
            continue;
        }
        if (result == Error::Success || result == Error::NotPassedOn) {
            result = sent;
        }
        if (sent != Error::DatagramDropped) {
            break;
        }
        m_category.Trace("packet (seq=%d) was dropped by the socket", static_cast<int>(q));
    }
    m_lastActivity = zor::net::SteadyNow();
    return result;
}

history_storage::history_storage(MediaStreamType type, const std::string& name)
    : m_type(type),
      m_lifetime(std::chrono::nanoseconds(kDefaultLifetime).count()),
      m_inactivityTimeout(kInactivityTimeout),
      m_lastCleanup(zor::net::SteadyNow()),
      m_category(zor::log::Category::GetInstance(
          zor::log::Category::concat("medialib.nack.storage", name))) {
    this->name = name;
}

history_storage::~history_storage() = default;

void history_storage::on_roundtrip_time(duration rtt, duration average_rtt) {
    m_rtt.store(std::min(rtt, average_rtt).count(), std::memory_order_relaxed);
}

void history_storage::load_knowledge(const zor::base::SettingsIO& io) {
    const zor::base::SettingsIO nack = io.CreateSubkeySettingsIO(kNackSubkey);
    m_overheadLevel.store(nack.ReadInt(settingkeys::NACK_OVERHEAD_LEVEL, 0, 3, 0),
                          std::memory_order_relaxed);

    const std::string* sizeKey = &settingkeys::SENT_PACKET_STORAGE_SIZE;
    const std::string* lifetimeKey = &settingkeys::SENT_PACKET_STORAGE_LIFETIME;
    int defaultSize = 1000;
    if (m_type == MEDIA_STREAM_AUDIO) {
        sizeKey = &settingkeys::SENT_AUDIO_PACKET_STORAGE_SIZE;
        lifetimeKey = &settingkeys::SENT_AUDIO_PACKET_STORAGE_LIFETIME;
        defaultSize = 200;
    } else if (m_type == MEDIA_STREAM_SECONDARY_VIDEO) {
        sizeKey = &settingkeys::SENT_PRESENTATION_PACKET_STORAGE_SIZE;
        lifetimeKey = &settingkeys::SENT_PRESENTATION_PACKET_STORAGE_LIFETIME;
        defaultSize = 3000;
    }
    const zor::base::SettingsIO networking = io.CreateSubkeySettingsIO(kNetworkingSubkey);
    m_capacity.store(static_cast<std::size_t>(networking.ReadInt(*sizeKey, 0, 5000, defaultSize)),
                     std::memory_order_relaxed);
    const int lifetimeMs =
        networking.ReadInt(*lifetimeKey, 0, 30000, static_cast<int>(kDefaultLifetime.count()));
    m_lifetime.store(std::chrono::nanoseconds(milliseconds(lifetimeMs)).count(),
                     std::memory_order_relaxed);
}

void history_storage::set_size(std::size_t packets) {
    m_capacity.store(packets, std::memory_order_relaxed);
}

void history_storage::set_bitrate_source(std::function<std::uint32_t()> source) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_bitrateSource = std::move(source);
}

void history_storage::enable(const std::set<std::uint8_t>& payload_types) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (payload_types.empty()) {
        m_enabled.store(false, std::memory_order_relaxed);
        m_storages.clear();
        m_payloadTypes.reset();
        m_category.Info("Disabled");
        return;
    }
    m_category.Info("Enable. Size = %u (packets)", static_cast<unsigned>(get_size()));
    m_payloadTypes.reset();
    for (std::uint8_t pt : payload_types) {
        m_payloadTypes.set(pt);
    }
    m_enabled.store(true, std::memory_order_relaxed);
}

Error history_storage::on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                                 const zor::net::ConnectionDesc& connection,
                                 const std::shared_ptr<const CompressedMedia>& media) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (is_enabled() && packet) {
        m_lastConnection = connection;
        store(packet);
        clean_old_data(zor::net::SteadyNow());
    }
    return out_pin.on_packet(packet, connection, media);
}

void history_storage::on_packet(const std::shared_ptr<Packet>& packet) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (packet) {
        store(packet);
    }
}

void history_storage::store(const std::shared_ptr<Packet>& packet) {
    auto it = m_storages.find(packet->ssrc);
    if (it == m_storages.end()) {
        const std::size_t capacity = get_size();
        // A capacity of 0 turns storing off: the slot index would need a
        // modulus of 0.
        if (capacity == 0 || !m_payloadTypes.test(packet->payload_type)) {
            return;
        }
        m_category.Debug("create storage for new ssrc:%u, size: %u (packets)", packet->ssrc,
                         static_cast<unsigned>(capacity));
        it = m_storages
                 .emplace(packet->ssrc, std::make_unique<source_packet_storage>(
                                            packet, capacity, get_lifetime(), m_category))
                 .first;
    }
    it->second->on_packet(packet);
}

void history_storage::clean_old_data() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    clean_old_data(zor::net::SteadyNow());
}

void history_storage::clean_old_data(time_point now) {
    if (now - m_lastCleanup < kCleanupPeriod) {
        return;
    }
    std::erase_if(m_storages, [&](const auto& entry) {
        return now - entry.second->last_activity() > m_inactivityTimeout;
    });
    m_lastCleanup = now;
}

history_storage::duration history_storage::retransmit_interval() const {
    const duration rtt = get_roundtrip_time();
    if (rtt == duration::zero()) {
        return kMinInterval;
    }
    const int level = std::max(get_overhead_level(), 0);
    const double seconds = std::chrono::duration<double>(rtt).count();
    const duration interval(static_cast<std::int64_t>(seconds * 0.9 / (level + 1) * 1e9));
    return std::clamp<duration>(interval, kMinInterval, kMaxInterval);
}

Error history_storage::retransmit_packet(std::uint32_t ssrc,
                                         const std::vector<std::uint16_t>& sequence_numbers) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!is_enabled()) {
        return Error::NotPassedOn;
    }
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        std::string line =
            "received NACK request for retransmission (ssrc:" + std::to_string(ssrc) + "): [ ";
        for (std::uint16_t q : sequence_numbers) {
            line += std::to_string(q) + " ";
        }
        line += "]";
        m_category.LogText(zor::log::Priority::Trace, std::move(line));
    }
    auto it = m_storages.find(ssrc);
    if (it == m_storages.end()) {
        m_category.Trace("ssrc %u not found", ssrc);
        return Error::NotPassedOn;
    }
    // Half of what the output sends per second: bit/s / 8 / 2.
    const std::uint32_t bitrate = m_bitrateSource ? m_bitrateSource() : 0;
    burst_limits limits{kMaxBurstPackets, std::max<std::uint64_t>(kMinResendBudget, bitrate / 16)};
    return it->second->retransmit_packet(out_pin,
                                         m_lastConnection.value_or(zor::net::ConnectionDesc{}),
                                         sequence_numbers, retransmit_interval(), limits);
}

}  // namespace zor::medialib
