/*
 * Keeps a jitter queue per SSRC and plays its frames to the output pin. The clock event does the
 * main work: it pops packets through can_process and process, which sort them by timestamp into
 * frames, flushes queues that have grown too long, then dequeues and plays what the chosen stream
 * releases. Loss found at playout is counted, asks for a key frame, or is left to FEC. The source
 * records are shared under statistics_mutex. Removing a stream raises streams_generation, so code
 * that holds a stream pointer across a call to the output can tell that it has died.
 */
#include "zor/medialib/UdpRtpInput.h"

#include "rtp_stream_helpers.h"
#include "zor/base/Clock.h"
#include "zor/base/NtpTime.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Frame.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/media_stream_synchronizer.h"
#include "zor/medialib/rtp_stream.h"
#include "zor/net/EngineClock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

namespace zor::medialib {

namespace {

using namespace rtp_stream_helpers;

constexpr milliseconds kSlowStep{33};

// Logs "%s took too long (%u ms)" at notice when the scope ran over 33 ms.
class step_timer {
public:
    // The text is kept as a bare pointer, so it must outlive the timer; the callers here pass
    // string literals.
    step_timer(zor::log::Category& category, const char* what)
        : m_category(category), m_what(what), m_begin(zor::base::MonotonicNow()) {}
    ~step_timer() {
        const auto took = zor::base::MonotonicNow() - m_begin;
        if (took > kSlowStep && m_category.IsEnabledFor(Priority::Notice)) {
            m_category.Notice("%s took too long (%u ms)", m_what,
                              static_cast<unsigned>(to_ms(took)));
        }
    }
    step_timer(const step_timer&) = delete;
    step_timer& operator=(const step_timer&) = delete;

private:
    zor::log::Category& m_category;
    const char* m_what;
    zor::base::Clock::duration m_begin;
};

std::string encoding_of(const RTPInputBase::media_ptr& media) {
    return media ? get_encoding_name(media->payload_class) : std::string();
}

// Whether a packet shows its H.264 picture is a key frame: the payloader's
// key-frame mark in its frame information, or a sequence parameter set or
// IDR slice (RFC 6184) as a single unit, in an aggregate or in fragments.
bool shows_h264_key_frame(const Packet& packet) {
    constexpr std::uint32_t kKeyFrameMark = 1u << 26;
    if (packet.has_frame_info() && (packet.get_frame_info().value & kKeyFrameMark) != 0) {
        return true;
    }
    constexpr std::uint8_t kIdr = 5;
    constexpr std::uint8_t kSps = 7;
    constexpr std::uint8_t kStapA = 24;
    constexpr std::uint8_t kFuA = 28;
    const auto is_key = [](std::uint8_t header) {
        const std::uint8_t type = header & 0x1F;
        return type == kIdr || type == kSps;
    };
    const std::uint8_t* p = packet.payload.get();
    const std::uint32_t n = packet.payload_length;
    if (p == nullptr || n == 0) {
        return false;
    }
    const std::uint8_t type = p[0] & 0x1F;
    // The first byte of a fragment says only that it is one. The type of the unit that was split
    // is in the low five bits of the second byte, which each fragment repeats, so any fragment of
    // a key slice is enough. A payload of one byte has no such byte and shows nothing.
    if (type == kFuA) {
        return n > 1 && is_key(p[1]);
    }
    if (type == kStapA) {
        // Each unit is a two-byte big-endian size followed by that many bytes. The bound keeps
        // both size bytes and the unit's header inside the payload: with n = 20 and a size of 10
        // at offset 1, the header is read at 3 and the next size at 13. A size that runs past the
        // end simply ends the loop.
        for (std::uint32_t at = 1; at + 2 < n;) {
            const std::uint32_t size = (std::uint32_t{p[at]} << 8) | p[at + 1];
            // A unit of size zero has no header byte, so what follows it can't be read as one.
            if (size == 0) {
                return false;
            }
            if (is_key(p[at + 2])) {
                return true;
            }
            at += 2 + size;
        }
        return false;
    }
    return is_key(p[0]);
}

}  // namespace

// --- input_cumulative_statistics, loss_window ---

void UdpRtpInput::input_cumulative_statistics::clear() {
    received = 0;
    lost = 0;
    delay_trend = 0;
}

void UdpRtpInput::loss_window::add(std::uint32_t lostCount, std::uint32_t countedCount,
                                   time_point now) {
    // Samples older than four seconds leave from the front and their shares come off the running
    // sums, so the sums match the samples held. With samples at 0 s and 3 s, adding one at 5 s
    // removes the first. The scan stops at the first sample young enough, which relies on calls
    // arriving in time order.
    while (!m_samples.empty() && now - m_samples.front().time > seconds(4)) {
        m_lost -= m_samples.front().lost;
        m_counted -= m_samples.front().counted;
        m_samples.pop_front();
    }
    m_samples.push_back({lostCount, countedCount, now});
    m_lost += lostCount;
    m_counted += countedCount;
}

void UdpRtpInput::loss_window::clear() {
    m_samples.clear();
    m_lost = 0;
    m_counted = 0;
}

// --- UdpRtpInput ---

UdpRtpInput::UdpRtpInput(MediaStreamType streamType, const std::string& filterName)
    : RTPInputBase(streamType, filterName), skip_pin(this), event_pin(this), queue_pin(this) {
    AddPin("skip", &skip_pin);
    // This pin is registered under the encoding name of telephone events rather than a fixed word,
    // so a lookup has to use that same name.
    AddPin(get_encoding_name(PayloadClass::TELEPHONE_EVENT), &event_pin);
    AddPin("queue", &queue_pin);
}

UdpRtpInput::~UdpRtpInput() {
    // Disabling leads to reset, which reports the queued frames to queue_pin. That has to happen
    // in this body, while the pin members still exist.
    if (enabled) {
        disable();
    }
    destroy_streams();
}

void UdpRtpInput::loadKnowledge(const zor::base::SettingsIO& settings) {
    // Both are in seconds. calculate_delay_and_jitter divides the packet spacing by them, so
    // neither may be zero; the larger the value, the slower its average follows a change in delay.
    delay_time_constant = settings.ReadDouble(settingkeys::DELAY_TIME_CONST, 0.3);
    delay_long_time_constant = settings.ReadDouble(settingkeys::DELAY_LR_TIME_CONST, 5.0);
}

void UdpRtpInput::add_media_properties(const CompressedMedia& media) {
    RTPInputBase::add_media_properties(media);
    // The range test comes first so that the two sets are asked about types below 128 only. DTMF
    // and comfort noise are passed over, which leaves the first ordinary type as the active media.
    if (!active_media && media.payload_type < 128 && !dtmf_ptypes.test(media.payload_type) &&
        !cn_ptypes.test(media.payload_type)) {
        set_active_media_properties(static_cast<std::uint8_t>(media.payload_type));
    }
    // Adding a media type to a running input therefore discards its streams, queued frames and
    // statistics.
    reset();
}

void UdpRtpInput::enable() {
    destroy_streams();
    last_cn_frame.reset();
    RTPInputBase::enable();
}

void UdpRtpInput::disable() {
    RTPInputBase::disable();
    reset();
}

// Every stream pointer, reference and iterator is dead after this call. The raised generation is
// how playout and on_media_clock_event notice it.
void UdpRtpInput::destroy_streams() {
    clear_live_source();
    streams.clear();
    ++streams_generation;
}

void UdpRtpInput::reset() {
    last_cn_frame.reset();
    {
        std::lock_guard lock(statistics_mutex);
        source_statistics.clear();
    }
    cumulative.clear();
    for (const auto& [ssrc, stream] : streams) {
        // No frame here is played, but the listener on queue_pin still has to hear that each one
        // left the queue; destroy_streams alone would drop them without a word.
        for (const Frame* f = stream->first_frame.get(); f != nullptr; f = f->next.get()) {
            queue_pin.on_frame_dequeued(f->payload_type, f->ssrc, f->timestamp,
                                        f->first_sequence_number, f->last_sequence_number);
        }
    }
    destroy_streams();
}

void UdpRtpInput::send_on_stop() {
    RTPInputBase::send_on_stop();
    if (event_pin.is_connected()) {
        event_pin.OnStop();
    }
}

// How long after its last packet a source still counts as active. The same window decides which
// sources are reported, whether another source is playing, which one may be displaced and when a
// queue is stale.
duration UdpRtpInput::activity_window() const {
    return stream_type == MEDIA_STREAM_SECONDARY_VIDEO ? duration(milliseconds(1500))
                                                       : duration(milliseconds(500));
}

void UdpRtpInput::on_roundtrip_time(duration rtt, duration average_rtt) {
    round_trip_time = average_rtt.count();
    if (synchronizer) {
        synchronizer->on_roundtrip_time(stream_type, rtt, average_rtt);
    }
}

RTPInputBase::ssrc_set UdpRtpInput::get_ssrc_set() const {
    ssrc_set out;
    for (const auto& entry : streams) {
        out.insert(entry.first);
    }
    return out;
}

bool UdpRtpInput::has_ssrc(std::uint32_t ssrc) const {
    return streams.count(ssrc) != 0;
}

bool UdpRtpInput::is_ssrc_set_empty() const {
    return streams.empty();
}

RTPInputBase::ssrc_set UdpRtpInput::get_active_ssrc_set(bool all) const {
    const time_point now = zor::net::SteadyNow();
    ssrc_set active;
    ssrc_set every;
    std::lock_guard lock(statistics_mutex);
    for (const auto& [ssrc, record] : source_statistics) {
        every.insert(ssrc);
        // Retransmitted packets do not move this time, so a source that sends nothing else goes
        // inactive.
        if (now - record.last_non_retransmitted_arrival <= activity_window()) {
            active.insert(ssrc);
        }
    }
    // With all set, an empty answer is replaced by every known source. request_iframe relies on
    // this to find a target after a pause longer than the window.
    if (active.empty() && all) {
        return every;
    }
    return active;
}

void UdpRtpInput::query_reception_statistics(std::map<std::uint32_t, reception_stats>& out) const {
    const time_point now = zor::net::SteadyNow();
    std::lock_guard lock(statistics_mutex);
    for (const auto& [ssrc, constRecord] : source_statistics) {
        // An inactive source is left out with its reset_pending untouched, so the flag is still
        // reported once the source is heard again.
        if (now - constRecord.last_non_retransmitted_arrival > activity_window()) {
            continue;
        }
        auto& record = const_cast<ReceptionStatistics&>(constRecord);
        reception_stats& entry = out[ssrc];
        entry.extended_highest_sequence = record.extended_highest_sequence();
        entry.cumulative_lost = record.lost;
        entry.received_packets = record.received;
        // The record holds the jitter at 16 times its value: a stored 320 is reported as 20.
        entry.jitter = static_cast<std::uint32_t>(record.jitter / 16);
        entry.new_stream = record.reset_pending;
        // Cleared under the lock that covered the read, so one query reports a given reset. The
        // const_cast is needed because the query is const and the map is seen as const here.
        record.reset_pending = false;
    }
}

RTPInputBase::ReceptionStatistics UdpRtpInput::get_source_statistics(std::uint32_t ssrc) const {
    std::lock_guard lock(statistics_mutex);
    auto it = source_statistics.find(ssrc);
    // An unknown SSRC gives a default record. Using find rather than the index operator keeps a
    // mere question from adding a source.
    return it == source_statistics.end() ? ReceptionStatistics() : it->second;
}

const UdpRtpInput::rtp_stream* UdpRtpInput::find_stream(std::uint32_t ssrc) const {
    auto it = streams.find(ssrc);
    return it == streams.end() ? nullptr : it->second.get();
}

void UdpRtpInput::update_reception_statistics(const Packet& packet) {
    const std::uint32_t rate = get_media_clock_rate(packet.payload_type);
    std::lock_guard lock(statistics_mutex);
    ReceptionStatistics& record = source_statistics[packet.ssrc];
    ++record.received;
    // From 65535 to 2 is a step of 3, and 2 is below 65535, so the number has wrapped and cycles
    // rises. A late packet still counts as received but does not move the highest number.
    if (seq_diff(packet.sequence_number, record.highest_sequence) > 0) {
        if (packet.sequence_number < record.highest_sequence) {
            ++record.cycles;
        }
        record.highest_sequence = packet.sequence_number;
    }
    // A retransmitted packet counts twice, once as received and once as lost, the loss being that
    // of its first sending.
    if (packet.retransmitted()) {
        ++record.lost;
    }
    record.update_jitter(packet, rate);
}

Error UdpRtpInput::on_packet(packet_pin* pin, const std::shared_ptr<Packet>& packet,
                             const zor::net::ConnectionDesc& connection,
                             const std::shared_ptr<const CompressedMedia>& media) {
    // The base call comes first and its result is returned whatever follows; the rest only updates
    // totals, and is left out for a null packet or a disabled input.
    const Error result = RTPInputBase::on_packet(pin, packet, connection, media);
    if (!enabled || !packet) {
        return result;
    }
    // fetch_add gives the count before this packet, so zero marks the first one since the totals
    // were cleared. The controller is told so below.
    const std::uint32_t before = cumulative.received.fetch_add(1);
    if (packet->retransmitted()) {
        ++cumulative.lost;
    }
    zor::base::NtpTime arrival;
    arrival.set_time(packet->arrival_time.time_since_epoch());
    bitrate_measurer.register_data(arrival, packet->Length() + 42);
    const std::uint32_t spot = bitrate_measurer.get_bitrate();
    spot_bitrate.store(spot);
    if (rtcp_controller != nullptr) {
        rtcp_controller->on_updated_input_statistics(before == 0, cumulative.received.load(),
                                                     cumulative.lost.load(), capacity_kbps.load(),
                                                     spot, cumulative.delay_trend.load());
    }
    return result;
}

const char* UdpRtpInput::media_kind() const {
    switch (stream_type) {
        case MEDIA_STREAM_AUDIO:
            return "audio";
        case MEDIA_STREAM_VIDEO:
        case MEDIA_STREAM_SECONDARY_VIDEO:
            return "video";
        case MEDIA_STREAM_FECC:
            return "application";
        default:
            return "unknown";
    }
}

// Decides whether a popped packet may go on to process. A refusal is logged but touches no stream
// and no statistics.
bool UdpRtpInput::can_process(const Packet& packet) {
    const std::uint8_t pt = packet.payload_type;
    if (!is_supported_stream(pt)) {
        category.Warn("Received packet with unrecognized ptype %u", unsigned{pt});
        return false;
    }
    // The range binds H264UC alone. A packet of another codec, or of a type with no media, passes
    // this test with any SSRC.
    if (!is_ssrc_in_range(packet.ssrc)) {
        const media_ptr& media = get_media_by_ptype()[pt & 0x7F];
        if (media && media->payload_class == PayloadClass::H264UC) {
            const auto range = get_ssrc_range();
            category.Warn("packet's SSRC (%u) is outside SSRC range [%u, %u]", packet.ssrc,
                          range.first, range.second);
            return false;
        }
    }
    if (stream_type == MEDIA_STREAM_AUDIO) {
        if (dtmf_ptypes.test(pt & 0x7F) && !started) {
            category.Warn("DTMF packet is skipped because rtp input is not started");
            return false;
        }
        // Comfort noise may continue a stream but not open one: it needs a started output and a
        // stream with the same SSRC. Each packet that fails this is dropped; the two log times
        // limit only how often that is written down.
        if (is_cn(pt) && !(started && has_ssrc(packet.ssrc))) {
            const time_point now = zor::net::SteadyNow();
            if (!started) {
                if (cn_skip_log_time == time_point{} || now - cn_skip_log_time >= kLogInterval) {
                    cn_skip_log_time = now;
                    category.Warn(
                        "Comfort noise packet is skipped because rtp input is not started");
                }
            } else if (cn_first_log_time == time_point{} ||
                       now - cn_first_log_time >= kLogInterval) {
                cn_first_log_time = now;
                category.Warn(
                    "Comfort noise packet is skipped because it is first packet in the new stream");
            }
            return false;
        }
        if (sfu_mode && is_fec(pt)) {
            category.Trace("ignore fec in sfu mode");
            return false;
        }
    } else if (is_fec(pt) && !started) {
        // Outside audio, an FEC packet does not restart the output (see handle_new_stream), so a
        // media packet has to come first and start it.
        category.Warn("FEC packet is skipped because rtp input is not started");
        return false;
    }
    // A timestamp of 0 is a valid RTP timestamp and is accepted.
    return true;
}

// Takes one accepted packet to its stream. It finds or creates the stream, weeds out what is late,
// treats a jump in time as a new start, then stamps the media time, updates delay and statistics,
// and queues the packet.
void UdpRtpInput::process(const std::shared_ptr<Packet>& packetPtr) {
    Packet& packet = *packetPtr;
    const std::uint8_t pt = packet.payload_type;
    // Telephone events bypass the jitter queue. The packet is wrapped in a frame on the stack and
    // handed over at once, so it creates no stream and enters no source record.
    if (stream_type == MEDIA_STREAM_AUDIO && dtmf_ptypes.test(pt & 0x7F)) {
        statistics_pin.OnPacket(packet.Length(), packet.UdpLength(), packet.retransmitted(),
                                duration(0), duration(0));
        if (event_pin.is_connected()) {
            Frame frame(packetPtr, is_fec(pt), packet.arrival_time);
            auto chain = extract_coded(frame);
            event_pin.OnFrame(chain.get());
        } else if (category.IsEnabledFor(Priority::Debug)) {
            std::uint32_t event = 0;
            // The four bytes are joined with the first on top, which makes the top byte the digit:
            // 05 0a 03 20 is logged as event 050a0320, digit 5.
            if (packet.payload_length == 4 && packet.payload) {
                const std::uint8_t* b = packet.payload.get();
                event = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                        (std::uint32_t{b[2]} << 8) | b[3];
            }
            category.Debug("Skip DTMF event %08x, digit: %i", event, static_cast<int>(event >> 24));
        }
        return;
    }
    bool newStream = is_new_stream(packet);
    auto it = streams.find(packet.ssrc);
    // A known stream keeps the mark it has. A new SSRC is made to wait if another source is
    // playing at this moment.
    const bool waiting = it == streams.end() ? newStream && another_source_plays(packet)
                                             : it->second->waiting_source;
    // A waiting source may fill its queue only with the payload type already active, so it can
    // take over without a media change. Other types are dropped until find_first_stream sees the
    // playing source go quiet and lifts the mark.
    if (waiting && !(active_media && packet.payload_type == active_media->payload_type)) {
        category.Debug("ignoring ssrc[%u] ptype[%hhu]: another source is playing", packet.ssrc,
                       static_cast<unsigned char>(pt));
        statistics_pin.OnDroppedPackets(1);
        return;
    }
    const time_point heard = zor::net::SteadyNow();
    // The limit is checked before a stream is created. Making room may erase another stream, but
    // the iterator is end() here, and erasing from a map leaves end() valid.
    if (it == streams.end() && streams.size() >= kMaxSources && !make_room_for_source(heard)) {
        statistics_pin.OnDroppedPackets(1);
        return;
    }
    if (it == streams.end()) {
        category.Info(
            "receiving a new stream ptype[%hhu], ssrc[%u], seq[%u], ts[%u], creation packet queue",
            static_cast<unsigned char>(pt), packet.ssrc, unsigned{packet.sequence_number},
            packet.timestamp);
        it = streams.emplace(packet.ssrc, std::make_unique<rtp_stream>(*this, category)).first;
        it->second->ssrc = packet.ssrc;
        it->second->waiting_source = waiting;
    }
    // A waiting source must not restart the output under the one that is playing. It takes the
    // ordinary path below, where reset_on_first_packet sets up its timing.
    newStream = newStream && !waiting;
    rtp_stream& stream = *it->second;
    stream.heard = heard;
    // The count stops at its maximum. If it wrapped to zero, make_room_for_source would take a
    // long-lived source for one not heard again.
    if (stream.heard_count != UINT32_MAX) {
        ++stream.heard_count;
    }
    if (stream_type == MEDIA_STREAM_AUDIO && is_cn(pt) && pt != stream.payload_type) {
        category.Debug(
            "receiving a new stream ptype[%hhu] (Comfort Noise), ssrc[%u], seq[%u], ts[%u], "
            "creation packet queue",
            static_cast<unsigned char>(pt), packet.ssrc, unsigned{packet.sequence_number},
            packet.timestamp);
    }
    const time_point now = heard;
    // For two seconds after a queue was dropped, packets from the dropped stretch are ignored, or
    // they would start the queue again with old media. If the drop ended at seq 100 and timestamp
    // 9000, then seq 101 at 9000 belongs to the same dropped frame and goes too, while seq 101 at
    // 12000 passes.
    if (stream.drop_time != time_point{} && now - stream.drop_time <= seconds(2)) {
        const int seqDelta = seq_diff(packet.sequence_number, stream.drop_sequence);
        const int tsDelta = ts_diff(packet.timestamp, stream.drop_timestamp);
        if (seqDelta < 0 || tsDelta <= 0) {
            category.Trace(
                "Ignore %s packet w/ timestamp %u and seq %u (sequence delta %d, timestamp "
                "delta %d)",
                media_kind(), packet.timestamp, unsigned{packet.sequence_number}, seqDelta,
                tsDelta);
            statistics_pin.OnLatePacket();
            return;
        }
    }
    const std::uint32_t rate = get_media_clock_rate(pt);
    if (!newStream) {
        if (!reset_on_first_packet(stream, packet)) {
            // The distance is unsigned, so a packet behind the last played one wraps to a huge
            // value and also enters the branch below. At 90000 Hz the limit is 900000 ticks; a
            // packet 3000 ticks behind gives 4294964296.
            const std::uint32_t d = packet.timestamp - stream.last_played_timestamp;
            bool late = false;
            if (std::uint64_t{d} > std::uint64_t{10} * rate) {
                // The sequence number tells a straggler from a jump. Behind the last number, the
                // packet is merely late; level or ahead with such a timestamp, the sender has
                // moved to another time base and the stream must start over.
                if (seq_diff(packet.sequence_number, stream.last_sequence) < 0) {
                    late = true;
                } else if (!is_fec(pt)) {
                    if (rate != 0) {
                        category.Debug(
                            "Packet with seq=%u and timestamp=%u is more than 5 seconds in the "
                            "past or in the future: %4.2f ms, last processed frame cseq=%u and "
                            "timestamp=%u",
                            unsigned{packet.sequence_number}, packet.timestamp,
                            static_cast<double>(d) * 1000.0 / rate,
                            unsigned{stream.last_played_sequence}, stream.last_played_timestamp);
                    }
                    // With the output already running, only the stream is started over and the
                    // output is left alone. On false the streams may have been destroyed, so the
                    // reference must not be used again.
                    if (!handle_new_stream(stream, packet, !started)) {
                        return;
                    }
                } else if (stream_type == MEDIA_STREAM_AUDIO) {
                    // Audio FEC across a jump restarts the stream's timing and statistics without
                    // changing the active media.
                    reset_playout_stream(stream, packet);
                }
            } else if (!stream.first_frame_pending &&
                       (static_cast<std::int32_t>(d) <= 0 ||
                        seq_diff(packet.sequence_number, stream.last_played_sequence) < 0)) {
                // Once a frame has been played, a packet at its timestamp or numbered before it
                // has come too late. While first_frame_pending is set, an earlier packet may still
                // be queued ahead of the rest.
                late = true;
            }
            if (late) {
                const int seqDelta = seq_diff(packet.sequence_number, stream.last_played_sequence);
                const int tsDelta = ts_diff(packet.timestamp, stream.last_played_timestamp);
                if (static_cast<std::int32_t>(d) <= 0) {
                    category.Debug(
                        "Discarding a late %s packet w/ timestamp %u and seq %u (sequence delta "
                        "%d, timestamp delta %d)",
                        media_kind(), packet.timestamp, unsigned{packet.sequence_number}, seqDelta,
                        tsDelta);
                } else {
                    category.Trace(
                        "Discarding a late %s packet w/ timestamp %u and seq %u (sequence delta "
                        "%d, timestamp delta %d)",
                        media_kind(), packet.timestamp, unsigned{packet.sequence_number}, seqDelta,
                        tsDelta);
                }
                statistics_pin.OnLatePacket();
                return;
            }
        }
    } else if (!handle_new_stream(stream, packet, true)) {
        // A failed start can end in reset, which destroys the stream behind this reference, so
        // nothing below may run.
        return;
    }
    // The signed step from the previous timestamp is turned into nanoseconds: 1800 ticks at 90000
    // Hz add 20 ms. A rate of zero falls back to 90000 so that the division holds. For a first
    // packet the base lies five seconds back, so the media time moves on by five seconds.
    packet.media_time = stream.last_media_time +
                        static_cast<std::int64_t>(
                            static_cast<double>(ts_diff(packet.timestamp, stream.last_timestamp)) *
                            1e9 / (rate != 0 ? rate : 90000));
    // This works from the arrival time and timestamp of the previous packet, so it has to come
    // before the stream moves on to this one.
    calculate_delay_and_jitter(stream, packet);
    update_reception_statistics(packet);
    statistics_pin.OnPacket(packet.Length(), packet.UdpLength(), packet.retransmitted(),
                            stream.jitter_estimator->get_average_delay(),
                            stream.jitter_estimator->get_average_jitter());
    // A null frame means the packet was refused. It has been counted as received by now, but the
    // stream's state after queueing is not updated for it.
    if (Frame* frame = enqueue(stream, packetPtr)) {
        stream.on_packet_enqued(*frame, packet);
        stream.report_loss_beyond_fec(*frame);
    } else if (stream.first_packet_pending) {
        category.Debug("%s: Could not enqueue first packet of source", "process");
    }
}

bool UdpRtpInput::reset_on_first_packet(rtp_stream& stream, const Packet& packet) {
    // False tells process to go on to its checks for late packets and jumps, which need a position
    // already set.
    if (!stream.first_packet_pending) {
        return false;
    }
    const std::uint32_t rate = get_media_clock_rate(packet.payload_type);
    time_point start = packet.arrival_time;
    if (synchronizer) {
        // In sfu mode the packet's CSRC picks the timing to use; otherwise all packets share key
        // 0.
        const std::uint64_t key = sfu_mode ? packet.get_short_csrc() : 0;
        stream.frame_delay = synchronizer->get_current_frame_delay(key);
        start = synchronizer->get_initial_playback_time(key, stream_type, packet, rate);
    }
    // Sets up an imagined frame played five seconds before this one. At 90000 Hz, a packet stamped
    // 900000 gives a last timestamp of 450000, paired with a playout time five seconds before
    // start plus frame delay. Time and timestamp must move back by the same amount, or the frames
    // that follow would be scheduled off. Five seconds also stays under the ten-second limit that
    // process applies to the next packets.
    stream.last_playout_time = start + stream.frame_delay - seconds(5);
    stream.last_timestamp = stream.last_played_timestamp = packet.timestamp - 5 * rate;
    // Lies well behind the packet, so that neighbours which overtook each other on the way are not
    // taken for older than the last played frame. The cast wraps: seq 24 gives 64536.
    stream.last_played_sequence = static_cast<std::uint16_t>(packet.sequence_number - 1024);
    category.Debug("[ssrc: %u] stamp: %u, initial time delay: %d ms, frame delay: %d ms",
                   packet.ssrc, packet.timestamp, to_ms(start - zor::net::SteadyNow()),
                   to_ms(stream.frame_delay));
    stream.last_schedule_log = stream.last_delay_log = time_point{};
    return true;
}

// Makes the packet's type the active media, starts the stream over and, if asked, takes the output
// through a restart. After a false result the caller must leave the stream alone, as it may no
// longer exist.
bool UdpRtpInput::handle_new_stream(rtp_stream& stream, const Packet& packet, bool propagate) {
    step_timer timer(category, "handle_new_stream");
    last_cn_frame.reset();
    // The old media is held here because the next line replaces active_media, and the H.264 test
    // below compares the two.
    const media_ptr previous = active_media;
    set_active_media_properties(packet.payload_type);
    if (!active_media) {
        return false;
    }
    category.Debug(
        "Receiving a new source (ptype: %u, encoding: %s) starting with seq: %u,timestamp: %u, "
        "ssrc: %u",
        unsigned{active_media->payload_type}, encoding_of(active_media).c_str(),
        unsigned{packet.sequence_number}, packet.timestamp, packet.ssrc);
    reset_playout_stream(stream, packet);
    // Outside audio, an FEC type is not a medium the output can be changed to, so the stream is
    // reset and the output stays as it is.
    if (!propagate || (stream_type != MEDIA_STREAM_AUDIO && is_fec(packet.payload_type))) {
        return true;
    }
    media_chain_restart marker(started);
    Error result = Error::Success;
    if (started) {
        const auto isH264 = [](const media_ptr& m) {
            return m && (m->payload_class == PayloadClass::H264 ||
                         m->payload_class == PayloadClass::H264_SVC);
        };
        // A running output is not restarted in sfu mode, nor for a move between the two H.264
        // classes.
        if (sfu_mode || (isH264(previous) && isH264(active_media))) {
            return true;
        }
        {
            step_timer stopTimer(category, "New stream - Stop");
            output_pin.OnStop();
        }
        // Cleared before the media change, so that after a failure the next attempt sends no Stop
        // to an output that is already stopped.
        started = false;
    }
    {
        step_timer changeTimer(category, "New stream - Media Change");
        result = output_pin.OnMediaChange(*active_media);
    }
    if (result != Error::Success) {
        category.Warn("Received error code %d from OnMediaChange", static_cast<int>(result));
    } else {
        step_timer startTimer(category, "New stream - Start");
        result = output_pin.OnStart();
        if (result == Error::Success) {
            started = true;
        }
    }
    if (result != Error::Success) {
        category.Error("OnStop/OnMediaChange/OnStart failed with err: %d, resetting",
                       static_cast<int>(result));
        // This destroys all streams, including the one passed in, hence the false below.
        reset();
        return false;
    }
    return true;
}

void UdpRtpInput::reset_playout_stream(rtp_stream& stream, const Packet& packet) {
    // The reset comes first because reset_on_first_packet acts only while first_packet_pending is
    // set, and because the old queue must be reported as dropped before the new timing applies.
    reset_stream(stream);
    reset_on_first_packet(stream, packet);
    std::lock_guard lock(statistics_mutex);
    // The records of all sources are cleared, not just this one's. This source is then seeded from
    // the packet, so the sequence count starts at its number.
    source_statistics.clear();
    cumulative.clear();
    source_statistics[packet.ssrc].reset(packet);
}

// Places a packet by timestamp, either in an existing frame or in a new one, and returns that
// frame, or null if the packet was refused. The queue must rise in timestamp and in sequence
// number alike, so a packet whose number does not fit between its neighbours is dropped.
Frame* UdpRtpInput::enqueue(rtp_stream& stream, const std::shared_ptr<Packet>& packetPtr) {
    const Packet& packet = *packetPtr;
    const std::uint16_t seq = packet.sequence_number;
    const std::uint32_t ts = packet.timestamp;
    const bool fec = is_fec(packet.payload_type);
    Frame* prev = nullptr;  // P
    Frame* cur = nullptr;   // F
    for (Frame* f = stream.first_frame.get(); f != nullptr; f = f->next.get()) {
        // The walk ends at the first later frame. That leaves cur as the last frame not later than
        // the packet, or null if the packet belongs at the front.
        if (ts_diff(f->timestamp, ts) > 0) {
            break;
        }
        prev = cur;
        cur = f;
    }
    Frame* next = cur != nullptr ? cur->next.get() : stream.first_frame.get();  // N
    const auto dropped = [&] { statistics_pin.OnDroppedPackets(1); };
    const auto drop_next = [&](const char* text) {
        category.Debug(
            "incoming packet has invalid sequence numbers, dropping it(%s), next stamp: %u, "
            "packet stamp: %u, next frame first cseq: %u, packet cseq: %u",
            text, next->timestamp, ts, unsigned{next->first_sequence_number}, unsigned{seq});
        dropped();
    };
    if (cur == nullptr) {
        // At the front there is only a following frame to check: if that one starts at seq 50, the
        // packet must be numbered below 50.
        if (next != nullptr && seq_diff(seq, next->first_sequence_number) >= 0) {
            drop_next("2");
            return nullptr;
        }
    } else if (cur->timestamp != ts) {
        // The packet needs a frame of its own between cur and next. If cur ends at 20 and next
        // starts at 25, numbers 21 to 24 fit.
        if (seq_diff(seq, cur->last_sequence_number) <= 0) {
            category.Debug(
                "incoming packet has invalid sequence numbers, dropping it(2), cur stamp: %u, "
                "packet stamp: %u, cur frame last cseq: %u, packet cseq: %u",
                cur->timestamp, ts, unsigned{cur->last_sequence_number}, unsigned{seq});
            dropped();
            return nullptr;
        }
        if (next != nullptr && seq_diff(seq, next->first_sequence_number) >= 0) {
            drop_next("2");
            return nullptr;
        }
    } else {
        // The packet belongs to cur, so the neighbours on both sides set the limits. Its order
        // within the frame is left to Insert.
        if (prev != nullptr && seq_diff(seq, prev->last_sequence_number) <= 0) {
            category.Debug(
                "incoming packet has invalid sequence numbers, dropping it(1), prev stamp: %u, "
                "packet stamp: %u, prev frame last cseq: %u, packet cseq: %u",
                prev->timestamp, ts, unsigned{prev->last_sequence_number}, unsigned{seq});
            dropped();
            return nullptr;
        }
        if (next != nullptr && seq_diff(seq, next->first_sequence_number) >= 0) {
            drop_next("1");
            return nullptr;
        }
        if (cur->Insert(packetPtr, fec)) {
            category.Trace("new packet: ssrc:%u, stamp:%u, seq: %u, ptype: %u", packet.ssrc, ts,
                           unsigned{seq}, unsigned{packet.payload_type});
            return cur;
        }
        // No drop is reported here. The frame's rejected and duplicate counts are reported when it
        // is played or dropped, and counting now would do so twice.
        category.Warn("%s: failed to insert packet, seq %u, %smarker, discarded %u, duplicated %u",
                      "enqueue", unsigned{seq}, packet.marker ? "" : "not a ", cur->rejected_count,
                      cur->duplicate_count);
        return nullptr;
    }
    category.Trace("new packet: ssrc:%u, stamp:%u, seq: %u, ptype: %u", packet.ssrc, ts,
                   unsigned{seq}, unsigned{packet.payload_type});
    auto frame =
        std::make_shared<Frame>(packetPtr, fec, stream.calculate_scheduled_playout_time(packet));
    Frame* raw = frame.get();
    if (cur == nullptr) {
        frame->next = std::move(stream.first_frame);
        stream.first_frame = std::move(frame);
    } else {
        // The rest of the queue is moved behind the new frame first; linking the new frame first
        // would release it.
        frame->next = std::move(cur->next);
        cur->next = std::move(frame);
    }
    ++stream.frame_count;
    return raw;
}

void UdpRtpInput::calculate_delay_and_jitter(rtp_stream& stream, const Packet& packet) {
    if (stream.first_packet_pending) {
        category.Debug("resetting delay estimation parameters on receiving new stream");
        // The first packet sets the origin: its arrival is time zero and its timestamp is tick
        // zero, so later transit values are relative to it.
        stream.arrival_clock = duration(0);
        stream.delay_base_timestamp = packet.timestamp;
        stream.fast_average_delay = stream.slow_average_delay = stream.delay_trend = 0;
        return;
    }
    stream.jitter_estimator->estimate_jitter(packet, stream.last_packet_arrival,
                                             time_point(duration(stream.last_media_time)));
    const duration dt = packet.arrival_time - stream.last_packet_arrival;
    stream.arrival_clock += dt;
    // Packets of one frame share a timestamp, and their spread shows the sender's pacing rather
    // than network delay. They advance the arrival clock above but give no delay sample.
    if (packet.timestamp == stream.last_timestamp) {
        return;
    }
    const std::uint32_t rate = get_media_clock_rate(packet.payload_type);
    stream.transmission_offset = packet.transmission_offset();
    const double mediaTicks = static_cast<double>(
        static_cast<std::int64_t>(stream.transmission_offset) +
        static_cast<std::int64_t>(packet.timestamp - stream.delay_base_timestamp));
    // Transit is how much longer the packet took than the first one. If it is stamped 3000 ticks
    // later at 90000 Hz (33.3 ms), has no transmission offset and arrives 40 ms later, transit is
    // 6.7 ms.
    stream.transit = stream.arrival_clock - ticks_to_time(mediaTicks, rate != 0 ? rate : 90000);
    const double dts = std::chrono::duration<double>(dt).count();
    // The weight grows with the time since the last packet, so the averages follow time and not
    // packet count. With the default constants, a 20 ms gap gives about 0.067 for the fast average
    // and 0.004 for the slow one. The cap at 1 lets a long gap replace the average instead of
    // overshooting.
    const double a1 = std::min(1.0, dts / delay_time_constant);
    const double a2 = std::min(1.0, dts / delay_long_time_constant);
    const double x = std::chrono::duration<double>(stream.transit).count();
    stream.fast_average_delay = stream.fast_average_delay * (1 - a1) + x * a1;
    stream.slow_average_delay = stream.slow_average_delay * (1 - a2) + x * a2;
    stream.delay_deviation =
        stream.delay_deviation * (1 - a1) + std::fabs(x - stream.fast_average_delay) * a1;
    // Positive while delay is growing, since the fast average climbs first; near zero when delay
    // is steady. on_packet passes the copy in cumulative to the controller.
    stream.delay_trend = stream.fast_average_delay - stream.slow_average_delay;
    cumulative.delay_trend = stream.delay_trend;
}

// --- media-chain requests ---

void UdpRtpInput::process(const MediaChainProcessor::request& what) {
    const auto& [mask, payloadType] = what;
    // The bits are only collected here. playout takes them when a refused frame calls for a key
    // frame. A request with a mask ends here even if it also names a payload type.
    if (mask) {
        iframe_request_mask.fetch_or(*mask);
        return;
    }
    if (!payloadType) {
        return;
    }
    const media_ptr media = get_media_by_ptype()[*payloadType & 0x7F];
    if (!media) {
        return;
    }
    // The output is stopped before its media changes, and started is set again only once the new
    // start has succeeded. If the media change fails, the input stays stopped but keeps its
    // streams; if the start fails, they are reset as well.
    output_pin.OnStop();
    started = false;
    active_media = media;
    Error result = output_pin.OnMediaChange(*active_media);
    if (result != Error::Success) {
        category.Warn("Received error code 0x%x from OnMediaChange", static_cast<unsigned>(result));
        return;
    }
    result = output_pin.OnStart();
    if (result != Error::Success) {
        category.Error("OnStop/OnMediaChange/OnStart failed with err: %x, resetting",
                       static_cast<unsigned>(result));
        reset();
        return;
    }
    started = true;
}

void UdpRtpInput::request_iframe(std::uint32_t ssrc, std::uint64_t mask) {
    if (stream_type == MEDIA_STREAM_AUDIO) {
        return;
    }
    // active_codec holds the payload class above the low eight bits and the payload type within
    // them; both are unpacked again for the loss report below.
    const bool layered = (active_codec >> 8) == static_cast<unsigned>(PayloadClass::H264UC);
    if (ssrc == 0 || layered) {
        const ssrc_set active = get_active_ssrc_set(true);
        if (active.empty()) {
            category.Trace("cannot request iframe: there is no streams");
            return;
        }
        ssrc = *active.begin();
    }
    // A given mask is passed on. Without one, a layered stream asks for all layers with every bit
    // set, and other codecs send 0.
    const std::uint64_t value = mask != 0 ? mask : (layered ? ~std::uint64_t{0} : 0);
    // The loss report is preferred because it carries the mask; the handler is told the SSRC alone
    // and needs active media.
    if (rtcp_controller != nullptr && rtcp_controller->takes_loss_reports()) {
        rtcp_controller->report_packet_loss(ssrc, static_cast<std::uint8_t>(active_codec & 0xFF),
                                            static_cast<PayloadClass>(active_codec >> 8), value);
    } else if (active_media && iframe_handler != nullptr) {
        iframe_handler->on_iframe_requested(ssrc);
    }
}

// --- the tick ---

void UdpRtpInput::take_packets(unsigned most) {
    // enabled is read again each round, so the loop stops if the input is turned off while a
    // packet is being processed.
    for (unsigned i = 0; enabled && i < most; ++i) {
        std::shared_ptr<Packet> packet = packet_queue.pop();
        if (!packet) {
            break;
        }
        if (can_process(*packet)) {
            process(packet);
        }
    }
}

// One tick: packets are taken in first, so that they can still complete frames played in this same
// tick. Overlong queues are flushed next, then frames are played until no more are released, and
// stale queues and idle sources are cleared last, when no stream pointer from the loop is in use.
void UdpRtpInput::on_media_clock_event(media_clock_time_point) {
    const time_point tick = zor::net::SteadyNow();
    category.Trace("new packets in queue: %u", static_cast<unsigned>(packet_queue.size()));
    report_handover_drops();
    take_packets(kPacketsPerTick);
    if (enabled) {
        check_congestion();
    }
    unsigned played = 0;
    while (enabled) {
        auto [stream, frame] = dequeue(played);
        if (!frame) {
            if (played == 0) {
                category.Trace("no frames to playout");
                // With nothing to play, the last comfort noise frame is played again so the pause
                // stays filled. The count check matters twice: the SSRC may have been removed, and
                // indexing the map would then create an empty entry.
                if (last_cn_frame && streams.count(last_cn_frame->ssrc) != 0) {
                    playout(streams[last_cn_frame->ssrc].get(), last_cn_frame);
                }
            }
            break;
        }
        ++played;
        // make_room_for_source reads this time to spare a source that is playing.
        stream->played = tick;
        set_live_source(stream->ssrc);
        const std::uint32_t covered = update_playout_statistics(*stream, *frame);
        // playout can lead to a reset that destroys the stream. The number taken here is compared
        // afterwards, before the pointer is used again.
        const std::uint64_t generation = streams_generation;
        const Error result = playout(stream, frame);
        if (covered != 0 && static_cast<int>(result) > 2 && generation == streams_generation) {
            // FEC did not rebuild the frame: its loss counts after all (the
            // refusal asked for a key frame).
            count_lost_packets(*stream, frame->ssrc, covered, 0);
        }
        if (stream_type == MEDIA_STREAM_AUDIO && is_cn(frame->payload_type)) {
            last_cn_frame = frame;
        } else {
            last_cn_frame.reset();
        }
    }
    if (played > 1) {
        category.Trace("%u frames was played out", played);
    }
    reset_inactive_streams();
    forget_idle_sources(tick);
    // Set at the very end, so while frames are played last_tick still holds the time of the
    // previous tick; playout measures lateness against that.
    last_tick = tick;
}

// Removes one source with all that refers to it. The order counts: reset_stream still needs the
// stream in order to report its queue, and the SSRC is copied first because the erase destroys the
// key. The iterator passed in is invalid afterwards.
void UdpRtpInput::forget_source(std::map<std::uint32_t, std::unique_ptr<rtp_stream>>::iterator it) {
    const std::uint32_t ssrc = it->first;
    if (is_live_source(ssrc)) {
        clear_live_source();
    }
    reset_stream(*it->second);
    if (last_cn_frame && last_cn_frame->ssrc == ssrc) {
        last_cn_frame.reset();
    }
    streams.erase(it);
    ++streams_generation;
    std::lock_guard lock(statistics_mutex);
    source_statistics.erase(ssrc);
}

void UdpRtpInput::forget_idle_sources(time_point now) {
    // A sole source is kept however long it has been quiet.
    if (streams.size() < 2) {
        return;
    }
    auto latest = streams.begin();
    for (auto it = streams.begin(); it != streams.end(); ++it) {
        if (it->second->heard > latest->second->heard) {
            latest = it;
        }
    }
    for (auto it = streams.begin(); it != streams.end();) {
        // The next position is taken before forget_source erases the current one; erasing from a
        // map leaves the other iterators valid.
        const auto next = std::next(it);
        // The source heard last is spared even when all have been quiet past the limit, so at
        // least one stream remains.
        if (it != latest && now - it->second->heard >= kSourceIdle) {
            category.Debug("%s: %u", "forget_idle_sources", it->first);
            forget_source(it);
        }
        it = next;
    }
}

bool UdpRtpInput::make_room_for_source(time_point now) {
    auto oldest = streams.end();
    for (auto it = streams.begin(); it != streams.end(); ++it) {
        const rtp_stream& s = *it->second;
        // A source playing, or one heard again and lately, keeps its place.
        if ((s.played != time_point{} && now - s.played <= activity_window()) ||
            (s.heard_count > 1 && now - s.heard <= activity_window())) {
            continue;
        }
        // Among the sources that may go, the one heard longest ago goes. A source heard just once
        // gets no protection from being recent, so a burst of single stray packets displaces
        // itself and not a live source.
        if (oldest == streams.end() || s.heard < oldest->second->heard) {
            oldest = it;
        }
    }
    // All places are held by live sources; process then drops the newcomer's packet.
    if (oldest == streams.end()) {
        return false;
    }
    forget_source(oldest);
    return true;
}

// Tells process whether a new SSRC must wait. In sfu mode and for H264UC several sources may run
// side by side, so there none waits.
bool UdpRtpInput::another_source_plays(const Packet& packet) const {
    if (sfu_mode) {
        return false;
    }
    const media_ptr& media = media_by_ptype.read()[packet.payload_type & 0x7F];
    if (media && media->payload_class == PayloadClass::H264UC) {
        return false;
    }
    const time_point now = zor::net::SteadyNow();
    const duration window = activity_window();
    for (const auto& [ssrc, s] : streams) {
        // SSRC and SSRC + 1 are the two layers of one sender.
        if (s->waiting_source || ssrc - packet.ssrc == 1 || packet.ssrc - ssrc == 1) {
            continue;
        }
        // Waiting sources were passed over above, so two newcomers cannot hold each other back. An
        // unset first_arrival means that the stream has no arrival to judge by.
        if (s->first_arrival != time_point{} && now - s->last_arrival <= window) {
            return true;
        }
    }
    return false;
}

// Picks the stream to play from next, or null. It also ends the wait of newcomers, so it has to
// run on each dequeue even when nothing is ready.
UdpRtpInput::rtp_stream* UdpRtpInput::find_first_stream(time_point now) {
    rtp_stream* chosen = nullptr;
    const duration window = activity_window();
    bool playing = false;
    for (const auto& [ssrc, s] : streams) {
        playing = playing || (!s->waiting_source && s->first_arrival != time_point{} &&
                              now - s->last_arrival <= window);
    }
    // All marks are lifted together, and the rules below then choose among the former waiters.
    if (!playing) {
        for (const auto& [ssrc, s] : streams) {
            s->waiting_source = false;  // the playing source went quiet
        }
    }
    const auto excluded = [](const std::unique_ptr<rtp_stream>& s) { return s->waiting_source; };
    // Main video narrows the ready streams to two candidates, favouring earlier first arrivals,
    // since a sender may use two SSRCs.
    if (stream_type == MEDIA_STREAM_VIDEO) {
        rtp_stream* a = nullptr;
        rtp_stream* b = nullptr;
        for (const auto& [ssrc, s] : streams) {
            if (excluded(s) || !s->first_frame || now - s->last_arrival > milliseconds(500) ||
                s->first_arrival == time_point{}) {
                continue;
            }
            if (a == nullptr) {
                a = s.get();
            } else if (b == nullptr) {
                b = s.get();
            } else if (s->first_arrival < a->first_arrival) {
                a = s.get();
            } else if (s->first_arrival < b->first_arrival) {
                b = s.get();
            }
        }
        if (b == nullptr) {
            chosen = a;
        } else if (a->ssrc - b->ssrc == 1 || b->ssrc - a->ssrc == 1) {
            // Neighbouring SSRCs are two layers of one picture stream, so they are interleaved by
            // timestamp: with heads at 9000 and 12000, the one at 9000 goes first.
            chosen = a->first_frame->timestamp < b->first_frame->timestamp ? a : b;
        } else {
            // Unrelated sources do not take turns; the one that arrived first keeps playing.
            chosen = a->first_arrival < b->first_arrival ? a : b;
        }
    } else if (stream_type == MEDIA_STREAM_SECONDARY_VIDEO) {
        for (const auto& [ssrc, s] : streams) {
            if (excluded(s) || !s->first_frame || now - s->last_arrival > milliseconds(1500) ||
                s->first_arrival == time_point{}) {
                continue;
            }
            // For secondary video the rule is reversed: the source that appeared last wins.
            if (chosen == nullptr || s->first_arrival > chosen->first_arrival) {
                chosen = s.get();
            }
        }
    } else {
        for (const auto& [ssrc, s] : streams) {
            if (excluded(s) || !s->first_frame || now - s->last_arrival > milliseconds(500)) {
                continue;
            }
            // The remaining types, audio among them, take the frame with the lowest timestamp at
            // the head of its queue.
            if (chosen == nullptr || s->first_frame->timestamp < chosen->first_frame->timestamp) {
                chosen = s.get();
            }
        }
    }
    if (chosen != nullptr && chosen->ssrc == 0) {
        return nullptr;
    }
    return chosen;
}

std::pair<UdpRtpInput::rtp_stream*, std::shared_ptr<Frame>> UdpRtpInput::dequeue(unsigned played) {
    const time_point now = zor::net::SteadyNow();
    rtp_stream* stream = find_first_stream(now);
    // played lets the stream weigh how many frames this tick has already released. An empty pair
    // ends the loop in on_media_clock_event.
    if (stream == nullptr || !stream->can_dequeue(zor::net::SteadyNow(), played)) {
        return {nullptr, nullptr};
    }
    std::shared_ptr<Frame> frame = stream->dequeue();
    capacity_measurer.register_frame(frame.get(), get_media_clock_rate(frame->payload_type));
    capacity_kbps = capacity_measurer.get_capacity_kbps();
    return {stream, frame};
}

// Counts what is missing in and before a dequeued frame. The return value is the loss left to the
// FEC decoder, or 0 if it has been settled here; the caller counts it later if the frame is
// refused.
std::uint32_t UdpRtpInput::update_playout_statistics(rtp_stream& stream, const Frame& frame) {
    std::uint32_t counted = frame.packet_count;
    std::uint32_t lost = missing_inside(frame);
    // The first frame has no predecessor, so the numbers before it are no gap.
    if (stream.first_frame_pending) {
        stream.first_frame_pending = false;
    } else {
        // The cast makes the gap right across a wrap: after 65534, a frame starting at 2 misses
        // 65535, 0 and 1, which gives 3.
        const auto gap = static_cast<std::uint16_t>(frame.first_sequence_number -
                                                    stream.previous_played_sequence - 1);
        lost += gap;
        counted += gap;
    }
    const std::uint32_t refused = frame.rejected_count + frame.duplicate_count;
    if (refused != 0) {
        statistics_pin.OnDroppedPackets(refused);
    }
    // The FEC decoder rebuilds what the frame's FEC packets cover: that loss
    // is the decoder's to report (count_lost_packets) if the frame fails.
    if (lost != 0 && is_video_like() && frame.fec_whole) {
        // The packets enter the loss window now with no loss. That is why the later call to
        // count_lost_packets passes 0 as its counted value.
        stream.loss_history.add(0, counted, zor::net::SteadyNow());
        return lost;
    }
    // loss_reported means a key frame was requested when the gap was first seen, so no second
    // request is sent.
    if (lost != 0 && is_video_like() && !frame.loss_reported) {
        request_iframe(frame.ssrc, 0);
    }
    count_lost_packets(stream, frame.ssrc, lost, counted);
    return 0;
}

void UdpRtpInput::count_lost_packets(rtp_stream& stream, std::uint32_t ssrc, std::uint32_t lost,
                                     std::uint32_t counted) {
    const time_point now = zor::net::SteadyNow();
    // Even without loss the packets must enter the window, as they are what a loss rate is
    // measured against.
    if (lost == 0) {
        stream.loss_history.add(0, counted, now);
        return;
    }
    {
        std::lock_guard lock(statistics_mutex);
        source_statistics[ssrc].lost += lost;
    }
    cumulative.lost += lost;
    statistics_pin.OnLostPackets(lost);
    stream.loss_history.add(lost, counted, now);
}

// Sends one frame to the output and acts on the answer. Code 0 is success, 1 counts a skipped
// frame, 2 marks the next queued frame to be skipped, and anything else is a refusal that may drop
// queued frames and ask for a key frame. stream may be null.
Error UdpRtpInput::playout(rtp_stream* stream, const std::shared_ptr<Frame>& framePtr) {
    step_timer timer(category, "playout");
    Frame& frame = *framePtr;
    auto chain = extract_coded(frame);
    if (!chain) {
        return Error::InvalidInput;
    }
    statistics_pin.OnFrame();
    queue_pin.on_frame_dequeued(frame.payload_type, frame.ssrc, frame.timestamp,
                                frame.first_sequence_number, frame.last_sequence_number);
    const bool skip = frame.skip;
    // Skipping is switched on for this one frame and must be switched off after OnFrame, or later
    // frames would be treated the same way.
    if (skip) {
        skip_pin.SetSkipping(true);
    }
    const time_point now = zor::net::SteadyNow();
    if (stream != nullptr && category.IsEnabledFor(Priority::Debug) &&
        log_due(category, stream->last_playout_log, now)) {
        if (frame.packet_count < 2) {
            category.Debug(
                "playout: ssrc:%u, stamp:%u, seq %hu, playout delay: %d ms, stream queue size: %u",
                frame.ssrc, frame.timestamp, frame.first_sequence_number, to_ms(now - frame.time),
                stream->frame_count);
        } else {
            category.Debug(
                "playout: ssrc:%u, stamp:%u, seq (%hu-%hu), packets: %u, playout delay: %d ms, "
                "stream queue size: %u",
                frame.ssrc, frame.timestamp, frame.first_sequence_number,
                frame.last_sequence_number, frame.packet_count, to_ms(now - frame.time),
                stream->frame_count);
        }
    }
    Error result;
    {
        const auto begin = zor::base::MonotonicNow();
        result = output_pin.OnFrame(chain.get());
        const auto took = zor::base::MonotonicNow() - begin;
        if (took > kSlowStep && category.IsEnabledFor(Priority::Trace)) {
            category.Trace("%s took too long (%u ms)", "Individual frame in UdpRtpInput::playout()",
                           static_cast<unsigned>(to_ms(took)));
        }
    }
    if (skip) {
        skip_pin.SetSkipping(false);
    }
    const int code = static_cast<int>(result);
    if (code == 0) {
        // exchange clears the flag and tests it in one step: the first video frame to succeed ends
        // the wait for a key frame, and the next refusal starts a new one.
        if (is_video_like() && intra_frame_missing.exchange(false)) {
            category.Debug("successfully decoded frame ts:%u seq(%u-%u), ptype:%d", frame.timestamp,
                           unsigned{frame.first_sequence_number},
                           unsigned{frame.last_sequence_number}, int{frame.payload_type});
        }
    } else if (code == 1) {
        statistics_pin.OnSkippedFrames(1);
    } else if (code == 2) {
        if (stream != nullptr && stream->first_frame) {
            // The mark travels with the next frame, so skipping continues from frame to frame for
            // as long as the output answers 2.
            stream->first_frame->skip = true;
        }
        if (skip) {
            statistics_pin.OnSkippedFrames(1);
        }
    } else {
        bool retried = false;
        const std::uint64_t generation = streams_generation;
        // A block's callback that returns 1 asks for another try. The whole chain is then sent
        // again once, and the search ends there.
        for (mem_block* b = chain.get(); b != nullptr; b = b->next) {
            if (b->callback && b->callback(this) == 1) {
                result = output_pin.OnFrame(chain.get());
                retried = true;
                break;
            }
        }
        // A callback's chain restart may have reset the input and its streams.
        if (generation != streams_generation) {
            stream = nullptr;
        }
        if (retried && result == Error::Success) {
            return result;
        }
        const int reason = static_cast<int>(result);
        const media_ptr& media = get_media_by_ptype()[frame.payload_type & 0x7F];
        category.Info("%u(%s) frame dropped ts:%u seq(%u-%u), reason:%d",
                      unsigned{frame.payload_type}, encoding_of(media).c_str(), frame.timestamp,
                      unsigned{frame.first_sequence_number}, unsigned{frame.last_sequence_number},
                      reason);
        std::shared_ptr<Frame> lastDropped;
        static constexpr int kIntraCodes[] = {53, 54, 55, 56, 57, 64, 66, 82, 83, 85, 86};
        if (is_video_like() && std::find(std::begin(kIntraCodes), std::end(kIntraCodes), reason) !=
                                   std::end(kIntraCodes)) {
            const bool layered = (active_codec >> 8) == static_cast<unsigned>(PayloadClass::H264UC);
            bool keyFrameQueued = false;
            // Only the first refusal since the last success clears the queue. Further ones while
            // the key frame is awaited leave it alone, or they could throw away the very frame
            // being waited for.
            if (!intra_frame_missing.exchange(true)) {
                last_iframe_reset = now;
                // If a complete key frame is already queued, playback jumps to it and no request
                // is needed; otherwise the queue is useless without one and is dropped.
                keyFrameQueued = stream != nullptr && drop_to_queued_key_frame(*stream);
                if (stream != nullptr && !keyFrameQueued) {
                    category.Debug("%s: reset stream since we requested idr %u", "playout",
                                   frame.ssrc);
                    reset_stream(*stream, &lastDropped);
                }
            } else {
                const duration limit =
                    layered ? duration(seconds(5))
                            : std::min(stream != nullptr ? stream->frame_delay : duration(0),
                                       duration(seconds(1)));
                if (now - last_iframe_reset > limit) {
                    last_iframe_reset = now;
                }
            }
            // A frame whose loss was found as it came had its key frame (every
            // layer) asked for then: its refusal is that loss, not another.
            if (!keyFrameQueued && !(layered && iframe_request_mask.load() == 0)) {
                // exchange takes the collected layer bits and empties the mask, so each is asked
                // for once. A layered stream with no bits collected is kept out by the condition
                // above.
                const std::uint64_t mask = iframe_request_mask.exchange(0);
                if (!frame.loss_reported) {
                    request_iframe(lastDropped ? lastDropped->ssrc : frame.ssrc, mask);
                }
            }
        }
        if (!lastDropped) {
            statistics_pin.OnDroppedPackets(frame.packet_count);
            statistics_pin.OnDroppedFrame();
        }
    }
    if (stream != nullptr && !frame.skip) {
        const duration d = last_tick - frame.time;
        duration& avg = stream->average_lateness;
        // A frame that was on time pulls the average towards zero, and a late one pulls it towards
        // its own lateness. With a gain of 1/16, an average of 16 ms and a frame 32 ms late give
        // 17 ms. The clamp keeps one extreme value from running off with it.
        if (d <= duration(0) || frame.late_by_adjustment) {
            avg = avg - stream->lateness_gain_numerator * avg / stream->lateness_gain_denominator;
        } else {
            avg = avg +
                  stream->lateness_gain_numerator * (d - avg) / stream->lateness_gain_denominator;
        }
        avg = std::clamp(avg, stream->lateness_min, stream->lateness_max);
    }
    return result;
}

void UdpRtpInput::check_congestion() {
    for (auto& [ssrc, stream] : streams) {
        check_congestion(ssrc, *stream);
    }
}

void UdpRtpInput::check_congestion(std::uint32_t ssrc, rtp_stream& stream) {
    const auto delayMs = std::chrono::duration_cast<milliseconds>(stream.frame_delay).count();
    std::uint32_t limit;
    switch (stream_type) {
        case MEDIA_STREAM_SECONDARY_VIDEO:
            limit = 150;
            break;
        case MEDIA_STREAM_AUDIO:
            // The limit is in frames and grows with the playout delay, since a longer delay
            // rightly holds more. Audio with a delay of 200 ms may queue 10 + 100 = 110 frames;
            // video with 330 ms may queue 10 + 40 = 50.
            limit = static_cast<std::uint32_t>(delayMs / 20 + 100);
            break;
        case MEDIA_STREAM_VIDEO:
            limit = static_cast<std::uint32_t>(delayMs / 33 + 40);
            break;
        default:
            // Other stream types have no limit and are not flushed.
            return;
    }
    if (stream.frame_count <= limit) {
        return;
    }
    const time_point now = zor::net::SteadyNow();
    category.Warn(
        "%s stream processing has fallen too far behind, flushing the jitter queue in response. "
        "Playout delay: %d ms, rtt: %u ms, current queue: %u, max queue: %u",
        stream_type == MEDIA_STREAM_AUDIO ? "Audio" : "Video", to_ms(stream.frame_delay),
        static_cast<unsigned>(to_ms(get_round_trip_time())), stream.frame_count, limit);
    // Head time and packet count are read before the reset, which empties the queue they come
    // from; the log below needs them.
    const time_point headTime = stream.first_frame ? stream.first_frame->time : now;
    std::uint32_t packets = 0;
    for (const Frame* f = stream.first_frame.get(); f != nullptr; f = f->next.get()) {
        packets += f->packet_count;
    }
    std::shared_ptr<Frame> lastDropped;
    reset_stream(stream, &lastDropped);
    // The frames after the flush refer to pictures that were thrown away, so video needs a new key
    // frame. An empty lastDropped means that nothing was removed.
    if (is_video_like() && lastDropped) {
        request_iframe(lastDropped->ssrc, 0);
    }
    category.Warn(
        "removed: %u packets, ssrc: %u, first frame delay (was): %d ms, last frame delay (was): "
        "%d ms",
        packets, ssrc, to_ms(headTime - now),
        to_ms(lastDropped ? lastDropped->time - now : duration(0)));
}

// Drops a stream's whole queue and resets its state, but keeps the stream itself in the map.
// Returns the number of frames dropped; lastDropped, if given, receives the last of them, or null
// if the queue was empty.
std::uint32_t UdpRtpInput::reset_stream(rtp_stream& stream, std::shared_ptr<Frame>* lastDropped) {
    const time_point now = zor::net::SteadyNow();
    std::uint32_t frames = 0;
    std::uint32_t packets = 0;
    const std::uint32_t headSsrc = stream.first_frame ? stream.first_frame->ssrc : 0;
    std::shared_ptr<Frame> last;
    for (std::shared_ptr<Frame> f = stream.first_frame; f; f = f->next) {
        count_dropped_frame(*f, now);
        // The last turn of the loop leaves the end of the dropped stretch here. process compares
        // new packets with it for two seconds.
        stream.drop_sequence = f->last_sequence_number;
        stream.drop_timestamp = f->timestamp;
        stream.drop_time = now;
        ++frames;
        packets += f->packet_count;
        last = f;
    }
    if (last) {
        last->next.reset();
    }
    if (frames != 0) {
        category.Debug("%s: Drop all %u frames (%u packets) of %u", "reset_stream", frames, packets,
                       headSsrc);
    }
    if (lastDropped != nullptr) {
        *lastDropped = std::move(last);
    }
    stream.reset();
    return frames;
}

void UdpRtpInput::count_dropped_frame(const Frame& f, time_point now) {
    queue_pin.on_frame_dequeued(f.payload_type, f.ssrc, f.timestamp, f.first_sequence_number,
                                f.last_sequence_number);
    // Gaps count as loss only if the frame was already due. In a frame still ahead of its time,
    // the missing packets might yet have come.
    if (f.time <= now) {
        const std::uint32_t missing = missing_inside(f);
        if (missing != 0) {
            statistics_pin.OnLostPackets(missing);
        }
    }
    statistics_pin.OnDroppedPackets(f.packet_count + f.rejected_count + f.duplicate_count);
    statistics_pin.OnDroppedFrame();
}

// Looks for the first queued H.264 frame that shows a key frame and is whole, and drops everything
// before it. If there is none, the queue is left untouched and false lets the caller reset the
// stream.
bool UdpRtpInput::drop_to_queued_key_frame(rtp_stream& stream) {
    Frame* key = nullptr;
    std::uint16_t keyStart = 0;  // its first number, which FEC may rebuild
    for (Frame* f = stream.first_frame.get(); f != nullptr && key == nullptr; f = f->next.get()) {
        const media_ptr& media = get_media_by_ptype()[f->payload_type & 0x7F];
        if (!media || media->payload_class != PayloadClass::H264) {
            continue;
        }
        bool shown = false;
        for (const Packet* p = f->first_packet.get(); p != nullptr && !shown; p = p->next.get()) {
            // FEC packets are passed over, because their payload is not an H.264 unit and its
            // first byte would be misread.
            shown = !is_fec(p->payload_type) && shows_h264_key_frame(*p);
        }
        if (!shown) {
            continue;
        }
        const Frame::fec_judgement& judged = stream.judge_fec(*f, std::nullopt, {});
        if (judged.whole) {
            key = f;
            keyStart = judged.first;
        }
    }
    if (key == nullptr) {
        return false;
    }
    const time_point now = zor::net::SteadyNow();
    std::uint32_t frames = 0;
    while (stream.first_frame.get() != key) {
        std::shared_ptr<Frame> f = std::move(stream.first_frame);
        // The rest of the queue is moved out before the frame is released. The loop is sure to
        // end, since key was found in this same list.
        stream.first_frame = std::move(f->next);
        --stream.frame_count;
        count_dropped_frame(*f, now);
        ++frames;
    }
    // The key frame follows what was played: no gap before it.
    stream.last_played_sequence = static_cast<std::uint16_t>(keyStart - 1);
    // The subtraction above wraps, so a key frame starting at 0 makes 65535 the last number
    // played. The end and tail must agree with it, or the jump would look like a gap.
    stream.last_played_end = stream.last_played_sequence;
    stream.last_played_tail = {};
    category.Debug("%s: %u frame(s) dropped up to the key frame ts:%u seq %hu of %u", "playout",
                   frames, key->timestamp, key->first_sequence_number, key->ssrc);
    return true;
}

void UdpRtpInput::reset_inactive_streams() {
    // With a single stream there is nothing for its leftover frames to hold up, so they stay and
    // may still be played.
    if (streams.size() < 2) {
        return;
    }
    const time_point now = zor::net::SteadyNow();
    for (auto& [ssrc, stream] : streams) {
        // find_first_stream passes over a stream this quiet, so its frames would sit in the queue
        // unplayed. Only the queue goes; forget_idle_sources removes the stream itself later, so
        // this loop's iterators stay valid.
        if (stream->first_frame && now - stream->last_arrival > activity_window()) {
            category.Debug("%s: %u", "reset_inactive_streams", ssrc);
            reset_stream(*stream);
        }
    }
}

}  // namespace zor::medialib
