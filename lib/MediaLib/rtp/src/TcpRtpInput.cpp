/*
 * Plays RTP packets to the output pin in arrival order, with no reordering and no playout
 * schedule. Each clock event pops a bounded number of packets through process, which restarts the
 * output when a new stream begins, stamps the media time and appends one frame per packet. The
 * same event then plays the queue until it is empty or the input is disabled. One SSRC is current
 * at a time. The reception statistics are guarded by statistics_mutex, while current_ssrc is
 * atomic and read without it.
 */
#include "zor/medialib/TcpRtpInput.h"

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/Frame.h"
#include "zor/medialib/Media.h"
#include "zor/net/EngineClock.h"

namespace zor::medialib {

namespace {

constexpr std::chrono::milliseconds kSlowPlayout{10};

}  // namespace

TcpRtpInput::TcpRtpInput(MediaStreamType streamType, const std::string& filterName)
    : RTPInputBase(streamType, filterName) {}

TcpRtpInput::~TcpRtpInput() {
    if (enabled) {
        disable();
    }
    empty_queue();
}

void TcpRtpInput::add_media_properties(const CompressedMedia& media) {
    RTPInputBase::add_media_properties(media);
    // The bound keeps the cast to eight bits from changing the number: 96 stays 96, whereas 300
    // would turn into 44.
    if (!active_media && media.payload_type <= 0xFF) {
        set_active_media_properties(static_cast<std::uint8_t>(media.payload_type));
    }
}

void TcpRtpInput::enable() {
    // Zero stands for no source: has_ssrc and is_ssrc_set_empty go by it until the first accepted
    // packet sets the new SSRC.
    current_ssrc = 0;
    RTPInputBase::enable();
}

void TcpRtpInput::disable() {
    RTPInputBase::disable();
    empty_queue();
}

void TcpRtpInput::empty_queue() {
    // Unlinked one by one so that a long queue cannot recurse in destructors.
    while (first_frame) {
        first_frame = std::move(first_frame->next);
    }
    // This raw pointer refers to a frame the queue no longer owns. Left set, it would make
    // EnqueuePacket link the next frame through it.
    last_frame = nullptr;
    frame_count = 0;
}

RTPInputBase::ssrc_set TcpRtpInput::get_active_ssrc_set(bool) const {
    return {current_ssrc.load(std::memory_order_relaxed)};
}

void TcpRtpInput::query_reception_statistics(std::map<std::uint32_t, reception_stats>& out) const {
    const std::uint32_t ssrc = current_ssrc.load(std::memory_order_relaxed);
    if (ssrc == 0) {
        return;
    }
    std::lock_guard lock(statistics_mutex);
    reception_stats& entry = out[ssrc];
    entry.extended_highest_sequence = statistics.extended_highest_sequence();
    entry.cumulative_lost = statistics.lost;
    entry.received_packets = statistics.received;
    entry.jitter = static_cast<std::uint32_t>(statistics.jitter / 16);
    entry.new_stream = statistics.reset_pending;
    // Clearing the flag under the same lock as the read means one reset is reported as new_stream
    // to one query.
    statistics.reset_pending = false;
}

bool TcpRtpInput::is_ssrc_set_empty() const {
    return current_ssrc.load(std::memory_order_relaxed) == 0;
}

bool TcpRtpInput::has_ssrc(std::uint32_t ssrc) const {
    return ssrc != 0 && ssrc == current_ssrc.load(std::memory_order_relaxed);
}

RTPInputBase::ssrc_set TcpRtpInput::get_ssrc_set() const {
    const std::uint32_t ssrc = current_ssrc.load(std::memory_order_relaxed);
    if (ssrc == 0) {
        return {};
    }
    return {ssrc};
}

void TcpRtpInput::update_reception_statistics(const Packet& packet) {
    std::lock_guard lock(statistics_mutex);
    ++statistics.received;
    // The difference is taken modulo 65536 and read as signed, so a wrap still counts as forward:
    // from 65530 to 10 gives 16, and since 10 is below 65530 the cycle count rises. A late or
    // repeated packet gives zero or less and leaves the highest number alone.
    const auto ahead = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(packet.sequence_number - statistics.highest_sequence));
    if (ahead > 0) {
        if (packet.sequence_number < statistics.highest_sequence) {
            ++statistics.cycles;
        }
        statistics.highest_sequence = packet.sequence_number;
    }
}

TcpRtpInput::ReceptionStatistics TcpRtpInput::get_statistics() const {
    std::lock_guard lock(statistics_mutex);
    return statistics;
}

void TcpRtpInput::take_packets(unsigned most) {
    for (unsigned i = 0; enabled && i < most; ++i) {
        std::shared_ptr<Packet> packet = packet_queue.pop();
        if (!packet) {
            break;
        }
        process(packet);
    }
}

void TcpRtpInput::on_media_clock_event(media_clock_time_point) {
    report_handover_drops();
    take_packets(kPacketsPerTick);
    while (enabled && first_frame) {
        std::shared_ptr<Frame> frame = DequeueFrame();
        const auto begin = zor::base::MonotonicNow();
        PlayoutFrame(*frame);
        const auto took = zor::base::MonotonicNow() - begin;
        if (took > kSlowPlayout) {
            category.Notice(
                "%s took too long (%u ms)", "Playout frame",
                static_cast<unsigned>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        }
    }
}

void TcpRtpInput::process(const std::shared_ptr<Packet>& packet) {
    const std::uint8_t pt = packet->payload_type;
    if (!is_supported_stream(pt) || !active_media) {
        category.Notice("Received packet with unrecognized ptype %u", unsigned{pt});
        return;
    }
    if (is_new_stream(*packet)) {
        set_active_media_properties(pt);
        category.Debug(
            "Receiving a new source (ptype: %u, encoding: %s) starting with seq: %u,timestamp: "
            "%u, ssrc: %u",
            unsigned{pt}, get_encoding_name(active_media->payload_class).c_str(),
            unsigned{packet->sequence_number}, packet->timestamp, packet->ssrc);
        {
            std::lock_guard lock(statistics_mutex);
            // This must run before current_ssrc is updated below. A changed SSRC wipes the old
            // source's totals first, while a restart under the same SSRC goes straight to reset.
            if (packet->ssrc != current_ssrc.load(std::memory_order_relaxed)) {
                statistics.clear();
            }
            statistics.reset(*packet);
        }
        current_ssrc = packet->ssrc;
        // The output gets Stop, MediaChange and Start in this order, and Stop only if an earlier
        // Start succeeded. If MediaChange or Start fails, started stays false, so the next restart
        // sends no Stop.
        if (started) {
            category.Debug("Propagating Stop notification");
            output_pin.OnStop();
            started = false;
        }
        category.Debug("Propagating MediaChange notification");
        Error result = output_pin.OnMediaChange(*active_media);
        if (result != Error::Success) {
            category.Warn("Received error code 0x%x from OnMediaChange",
                          static_cast<unsigned>(result));
        } else {
            category.Debug("Propagating OnStartNotification");
            result = output_pin.OnStart();
            if (result == Error::Success) {
                started = true;
            }
        }
        if (result != Error::Success) {
            category.Error("OnStop/OnMediaChange/OnStart failed with err: %x, resetting",
                           static_cast<unsigned>(result));
        }
    }
    const double rate = get_media_clock_rate(pt);
    // Unsigned subtraction read as signed carries across a timestamp wrap. A step of 3000 ticks at
    // 90000 Hz adds 33,333,333 ns to the media time.
    const auto elapsed = static_cast<std::int32_t>(packet->timestamp - last_timestamp);
    packet->media_time = last_media_time + static_cast<std::int64_t>(elapsed * 1e9 / rate);
    update_reception_statistics(*packet);
    statistics_pin.OnPacket(packet->Length(), packet->UdpLength(), packet->retransmitted(),
                            std::chrono::nanoseconds(0), std::chrono::nanoseconds(0));
    EnqueuePacket(packet);
    // These are the base for the next packet, so they change last. Moving last_timestamp earlier
    // would make elapsed zero.
    last_timestamp = packet->timestamp;
    last_packet_arrival = packet->arrival_time;
    last_media_time = packet->media_time;
}

void TcpRtpInput::EnqueuePacket(const std::shared_ptr<Packet>& packet) {
    auto frame = std::make_shared<Frame>(packet, fec_ptypes.test(packet->payload_type & 0x7F),
                                         zor::net::SteadyNow());
    // Taken before the move, and valid for as long as the list owns the frame. A null last_frame
    // is what marks the queue as empty here.
    Frame* raw = frame.get();
    if (last_frame == nullptr) {
        first_frame = std::move(frame);
    } else {
        last_frame->next = std::move(frame);
    }
    last_frame = raw;
    ++frame_count;
}

std::shared_ptr<Frame> TcpRtpInput::DequeueFrame() {
    std::shared_ptr<Frame> frame = std::move(first_frame);
    if (frame) {
        // Detaching next leaves the returned frame on its own, so releasing it does not release
        // the rest of the queue.
        first_frame = std::move(frame->next);
        if (!first_frame) {
            last_frame = nullptr;
        }
        --frame_count;
    }
    return frame;
}

void TcpRtpInput::PlayoutFrame(Frame& frame) {
    std::shared_ptr<shared_mem_block_with_shared_data> chain = extract_coded(frame);
    statistics_pin.OnFrame();
    const Error result = output_pin.OnFrame(chain.get());
    if (result == Error::Success) {
        return;
    }
    // A frame the output did not pass on counts as skipped; neither of the drop counters below
    // moves.
    if (result == Error::NotPassedOn) {
        statistics_pin.OnSkippedFrames(1);
        return;
    }
    category.Info("frame dropped for media %u(%s) with timestamp %u, reason %d",
                  unsigned{frame.payload_type},
                  active_media ? get_encoding_name(active_media->payload_class).c_str() : "",
                  frame.timestamp, static_cast<int>(result));
    statistics_pin.OnDroppedPackets(frame.packet_count);
    statistics_pin.OnDroppedFrame();
}

}  // namespace zor::medialib
