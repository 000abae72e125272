#include "zor/medialib/RtpOutput.h"

#include "zor/base/Clock.h"
#include "zor/base/Random.h"
#include "zor/base/SequenceLock.h"
#include "zor/log/Category.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/EngineClock.h"

#include <new>

namespace zor::medialib {
namespace {

using zor::base::NtpTime;

NtpTime NtpOf(std::chrono::nanoseconds monotonic) {
    NtpTime t;
    t.set_time(monotonic);
    return t;
}

NtpTime NtpNow() {
    return NtpOf(zor::base::MonotonicNow());
}

// Half a second as an NtpTime duration.
constexpr NtpTime kActiveWindow(0, 0x80000000u);

// True when `then` lies at most 500 ms before `now`.
bool WithinActiveWindow(const NtpTime& now, const NtpTime& then) {
    const NtpTime elapsed = now - then;
    return !(kActiveWindow < elapsed);
}

std::uint16_t RandomSequence() {
    return static_cast<std::uint16_t>(zor::base::Random::strong_32() & 0x7fff);
}

}  // namespace

// --- rtp_ext_time_offset_stamp ---

void rtp_ext_time_offset_stamp::reset() {
    m_stamp = 0;
    m_clockRate = 0;
    m_time = NtpTime::ZERO_TIME;
}

void rtp_ext_time_offset_stamp::initialize(std::uint32_t stamp, NtpTime time,
                                           std::uint32_t clockRate) {
    m_stamp = stamp;
    m_time = time;
    m_clockRate = clockRate;
}

NtpTime rtp_ext_time_offset_stamp::get_nominal_time(std::uint32_t stamp) const {
    NtpTime nominal = m_time;
    if (m_clockRate != 0) {
        nominal.AddTicks(static_cast<std::int32_t>(stamp - m_stamp), m_clockRate);
    }
    return nominal;
}

std::uint32_t rtp_ext_time_offset_stamp::get_offset(std::uint32_t stamp) const {
    if (stamp < m_stamp || m_clockRate == 0) {
        return 0;
    }
    const NtpTime nominal = get_nominal_time(stamp);
    const NtpTime now = NtpNow();
    if (now < nominal) {
        return 0;
    }
    return (now - nominal).GetTicks(m_clockRate);
}

// --- RtpOutput ---

const std::string RtpOutput::DTMF_IN_PIN_NAME = "dtmfin";

RtpOutput::RtpOutput(MediaStreamType type, const std::string& filterName)
    : m_in(this),
      m_dtmfIn(this),
      m_negoIn(this),
      m_broadcastIn(this),
      m_out(this),
      m_stat(this),
      m_media(std::make_shared<CompressedMedia>(true, PayloadClass::NONE, 255, 0, 0)),
      m_streamType(type),
      m_extensions(std::make_unique<rtp_extension_mapping>()),
      m_category(
          zor::log::Category::GetInstance(zor::log::Category::concat("rtpoutput", filterName))) {
    name = filterName;
    AddPin(IN_PIN_NAME, &m_in);
    AddPin(DTMF_IN_PIN_NAME, &m_dtmfIn);
    AddPin(NEGO_IN_PIN_NAME, &m_negoIn);
    AddPin(BROADCAST_IN_PIN_NAME, &m_broadcastIn);
    AddPin(OUT_PIN_NAME, &m_out);
    AddPin(STAT_PIN_NAME, &m_stat);
    Reset();
}

RtpOutput::~RtpOutput() {
    delete m_pendingExtensions.exchange(nullptr);
}

void RtpOutput::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.sequence = RandomSequence();
    m_state.secondary_sequence = RandomSequence();
    m_state.offset_stamp.reset();
    m_stats.clear();
    m_lastLog = std::chrono::nanoseconds(0);
}

void RtpOutput::enable() {
    m_enabled.store(true);
    m_category.Debug("enabled");
}

void RtpOutput::disable() {
    m_enabled.store(false);
    m_category.Debug("disabled");
}

Error RtpOutput::OnMediaChange(IMediaPin*, const Media& media) {
    std::shared_ptr<const CompressedMedia> copy;
    if (const auto* compressed = dynamic_cast<const CompressedMedia*>(&media)) {
        copy.reset(compressed->Clone());
    } else {
        // Not coded media: keep its clock rate under an unknown payload.
        auto fallback =
            std::make_shared<CompressedMedia>(true, PayloadClass::NONE, 255, media.clock_rate, 0);
        copy = std::move(fallback);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_media = std::move(copy);
    return Error::Success;
}

Error RtpOutput::OnStart(IMediaPin*) {
    m_category.Trace("Starting RtpOutput");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.offset_stamp.reset();
        if (m_state.ssrc == 0 || m_state.policy != SSRC_KEEP) {
            if (m_state.range.first == kAnySsrcFirst && m_state.range.second == kAnySsrcLast) {
                // 0 stands for "none chosen".
                do {
                    m_state.ssrc = zor::base::Random::strong_32();
                } while (m_state.ssrc == 0);
            } else {
                m_state.ssrc = m_state.range.first;
            }
        }
        m_lastLog = std::chrono::nanoseconds(0);
    }
    m_started.store(true);
    return Error::Success;
}

void RtpOutput::OnStop(IMediaPin*) {
    m_category.Trace("Stopping RtpOutput");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state.policy != SSRC_KEEP) {
            m_state.ssrc = 0;
        }
    }
    m_started.store(false);
}

std::uint32_t RtpOutput::TimestampBase() {
    static const std::uint32_t base = zor::base::Random::strong_32();
    return base;
}

std::uint32_t RtpOutput::RtpTimestampOf(std::int64_t captureTime, std::uint32_t clockRate) {
    // Whole microseconds scaled exactly: frames a whole number of ticks apart
    // stay that far apart (the rounded NTP fraction could lose one at a tie).
    const NtpTime ntp = NtpOf(std::chrono::nanoseconds(captureTime));
    const std::uint64_t ticks90k = std::uint64_t{ntp.seconds} * 90000u +
                                   std::uint64_t{ntp.Microseconds()} * 90000u / 1000000u +
                                   TimestampBase();
    if (clockRate == 90000) {
        return static_cast<std::uint32_t>(ticks90k);
    }
    // Re-expressed from the unwrapped count: read back from 32 bits (as a
    // signed number) it would jump where the 90 kHz count crosses 2^31.
    const std::uint64_t whole = ticks90k / 90000u;
    const std::uint64_t part = ticks90k % 90000u;
    return static_cast<std::uint32_t>(whole * clockRate + part * clockRate / 90000u);
}

void RtpOutput::LogTimestamp(std::int64_t captureTime, std::uint32_t stamp,
                             std::uint32_t clockRate) {
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        // every frame
    } else if (m_category.IsEnabledFor(zor::log::Priority::Debug)) {
        const auto now = zor::base::MonotonicNow();
        if (m_lastLog.count() != 0 && now - m_lastLog < std::chrono::seconds(5)) {
            return;
        }
        m_lastLog = now;
    } else {
        return;
    }
    if (clockRate == 90000) {
        m_category.Debug("current timestamp (int64): %zu, rtp stamp: %u, audio (opus) lip sync: %u",
                         static_cast<std::size_t>(captureTime), stamp,
                         RtpTimestampOf(captureTime, 48000));
    } else {
        m_category.Debug(
            "current timestamp (int64): %zu, rtp stamp: %u (clockrate: %u), video lip sync: %u",
            static_cast<std::size_t>(captureTime), stamp, clockRate,
            RtpTimestampOf(captureTime, 90000));
    }
}

Error RtpOutput::OnFrame(IPutBufferPin*, mem_block* block) {
    if (!m_enabled.load()) {
        m_category.Trace("ignore frame because rtp output disabled");
        return Error::Success;
    }
    if (block == nullptr) {
        return Error::Success;
    }
    std::uint32_t clockRate = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        clockRate = m_media->clock_rate;
    }
    const std::uint32_t chainStamp = RtpTimestampOf(block->time, clockRate);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        LogTimestamp(block->time, chainStamp, clockRate);
    }

    std::shared_ptr<const CompressedMedia> media;
    for (mem_block* b = block; b != nullptr; b = b->next) {
        // A map the graph handed over since the last packet.
        if (rtp_extension_mapping* pending = m_pendingExtensions.exchange(nullptr)) {
            m_extensions.reset(pending);
        }
        const bool hasOffset = m_extensions->count(RTP_EXT_TRANSMISSION_OFFSET) != 0;

        // Held from the number to the push: a refused packet gives its number
        // back before any other is drawn.
        std::unique_lock<zor::base::SequenceLock> transmit;
        if (m_transmitLock != nullptr && !m_transmitLock->HeldByCurrentThread()) {
            transmit = std::unique_lock<zor::base::SequenceLock>(*m_transmitLock);
        }
        std::uint32_t stamp = 0;
        std::uint32_t ssrc = 0;
        std::uint16_t sequence = 0;
        std::uint32_t offset = 0;
        zor::net::ConnectionDesc destination;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!media) {
                media = m_media;  // all packets of the chain use this media
            }
            if ((b->flags & MEMBLK_FLAG_OWN_TIMESTAMP) != 0) {
                stamp = b->timestamp;
            } else {
                stamp = chainStamp;
                b->timestamp = chainStamp;
            }
            if ((b->flags & MEMBLK_FLAG_SECONDARY_STREAM) != 0) {
                sequence = m_state.secondary_sequence++;
                ssrc = m_state.ssrc + 1;
            } else {
                sequence = m_state.sequence++;
                ssrc = m_state.ssrc;
            }
            if (hasOffset) {
                if (!m_state.offset_stamp.is_set()) {
                    m_state.offset_stamp.initialize(stamp, NtpOf(std::chrono::nanoseconds(b->time)),
                                                    media->clock_rate);
                }
                offset = m_state.offset_stamp.get_offset(stamp);
            }
            destination = m_destination;
            if ((b->flags & MEMBLK_FLAG_PRIORITY) != 0 || m_priority) {
                destination.unthrottled = true;
            }
        }

        std::shared_ptr<Packet> packet;
        try {
            packet = Packet::Create((b->flags & MEMBLK_FLAG_MARKER) != 0 ? 1 : 0, b->payload_type,
                                    sequence, stamp, ssrc, *m_extensions, *b,
                                    static_cast<std::int32_t>(offset), &m_packetPool);
        } catch (const std::bad_alloc&) {
            packet.reset();
        }
        if (!packet) {
            give_back(ssrc, sequence);
            return Error::ResourceFailure;
        }
        if (push(packet, destination, media) == Error::NotConnected) {
            give_back(ssrc, sequence);
            continue;
        }
        if (transmit.owns_lock()) {
            transmit.unlock();
        }
        account(*packet);
        if ((b->flags & MEMBLK_FLAG_PROTECTION) != 0) {
            m_stat.OnProtectedData(packet->Length());
        }
    }
    return Error::Success;
}

Error RtpOutput::on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                           const zor::net::ConnectionDesc&,
                           const std::shared_ptr<const CompressedMedia>& media) {
    if (!m_enabled.load()) {
        m_category.Trace("ignore frame because rtp output disabled");
        return Error::Success;
    }
    if (!packet) {
        return Error::InvalidInput;
    }
    return send_packet(packet, get_destination(), media);
}

Error RtpOutput::send_packet(const std::shared_ptr<Packet>& packet,
                             const zor::net::ConnectionDesc& connection,
                             const std::shared_ptr<const CompressedMedia>& media) {
    const Error result = push(packet, connection, media);
    if (result != Error::NotConnected) {
        account(*packet);
    }
    return result;
}

void RtpOutput::give_back(std::uint32_t ssrc, std::uint16_t sequence) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint16_t* next = nullptr;
    if (ssrc == m_state.ssrc) {
        next = &m_state.sequence;
    } else if (ssrc == m_state.ssrc + 1) {
        next = &m_state.secondary_sequence;
    }
    if (next != nullptr && static_cast<std::uint16_t>(*next - 1) == sequence) {
        *next = sequence;
    }
}

Error RtpOutput::push(const std::shared_ptr<Packet>& packet,
                      const zor::net::ConnectionDesc& connection,
                      const std::shared_ptr<const CompressedMedia>& media) {
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        if (packet->marker) {
            m_category.Trace("send: seq %u, marker, ssrc: %u", packet->sequence_number,
                             packet->ssrc);
        } else {
            m_category.Trace("send: seq %u, ssrc: %u", packet->sequence_number, packet->ssrc);
        }
    }
    const Error result = m_out.on_packet(packet, connection, media);
    if (result == Error::NotConnected) {
        m_category.Debug("RtpOutput: seq %u not sent, the transmit side is closed",
                         packet->sequence_number);
    } else if (result != Error::Success) {
        m_category.Error("RtpOutput::Send error code %i.", static_cast<int>(result));
    }
    return result;
}

void RtpOutput::account(const Packet& packet) {
    bool newFrame = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const NtpTime now = NtpNow();
        auto [it, created] = m_stats.try_emplace(packet.ssrc);
        TransmissionStats& record = it->second;
        if (created) {
            record.ssrc = packet.ssrc;
            record.empty = false;
        }
        ++record.packet_count;
        record.octet_count += packet.payload_length;
        if (packet.timestamp != record.rtp_timestamp) {
            const bool unset = record.ntp_timestamp == NtpTime::ZERO_TIME;
            const bool later =
                static_cast<std::int32_t>(record.rtp_timestamp - packet.timestamp) < 0;
            if (unset || !WithinActiveWindow(now, record.ntp_timestamp) || later) {
                record.rtp_timestamp = packet.timestamp;
                record.ntp_timestamp = now;
                newFrame = true;
            }
        }
        m_bitrate.register_data(zor::net::SteadyNow(), packet.UdpLength());
    }
    if (newFrame) {
        m_stat.OnFrame();
    }
    m_stat.OnPacket(packet.Length(), packet.UdpLength(), packet.retransmitted(),
                    std::chrono::nanoseconds(0), std::chrono::nanoseconds(0));
}

void RtpOutput::set_destination(const zor::net::ConnectionDesc& destination) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_destination = destination;
    m_priority = destination.unthrottled;
}

zor::net::ConnectionDesc RtpOutput::get_destination() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_destination;
}

void RtpOutput::ssrc_range(std::pair<std::uint32_t, std::uint32_t> range) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (range == m_state.range) {
        return;
    }
    m_state.range = range;
    if (!m_started.load()) {
        m_state.ssrc = 0;
    }
}

std::pair<std::uint32_t, std::uint32_t> RtpOutput::get_ssrc_range() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.range;
}

void RtpOutput::set_ssrc_changing_policy(SSRCChangingPolicy policy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.policy = policy;
}

std::uint32_t RtpOutput::get_ssrc() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.ssrc;
}

void RtpOutput::set_header_extensions(const rtp_extension_mapping& mapping) {
    delete m_pendingExtensions.exchange(new rtp_extension_mapping(mapping));
}

std::uint32_t RtpOutput::get_active_ssrc() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const NtpTime now = NtpNow();
    for (const auto& [ssrc, record] : m_stats) {
        if (record.ntp_timestamp != NtpTime::ZERO_TIME &&
            WithinActiveWindow(now, record.ntp_timestamp)) {
            return ssrc;
        }
    }
    return m_state.ssrc;
}

bool RtpOutput::is_active_ssrc(std::uint32_t ssrc) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_stats.find(ssrc);
    return it != m_stats.end() && it->second.ntp_timestamp != NtpTime::ZERO_TIME &&
           WithinActiveWindow(NtpNow(), it->second.ntp_timestamp);
}

void RtpOutput::QueryTransmissionStatistics(TransmissionStats* stats) const {
    if (stats == nullptr || !m_started.load()) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stats.empty()) {
        stats->empty = true;
        return;
    }
    const TransmissionStats* latest = nullptr;
    for (const auto& entry : m_stats) {
        if (latest == nullptr || latest->ntp_timestamp < entry.second.ntp_timestamp) {
            latest = &entry.second;
        }
    }
    *stats = *latest;
}

std::uint16_t RtpOutput::get_current_codec() const {
    if (!m_started.load()) {
        return 255;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::uint16_t>((m_media->payload_type & 0xff) |
                                      (static_cast<unsigned>(m_media->payload_class) & 0xff) << 8);
}

std::uint32_t RtpOutput::GetMediaClockRate() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_media->clock_rate;
}

std::uint8_t RtpOutput::GetPType() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::uint8_t>(m_media->payload_type);
}

}  // namespace zor::medialib
