/*
 * Accumulates media counters for one direction of one stream. Every counting call on a ChannelStat
 * updates two accumulators, one for the whole span and one for the period in progress.
 * RefreshCurrentStatistics closes the period by copying it into current, deriving the bitrate from
 * it and starting an empty one. Nothing here locks, so callers that count and query from different
 * threads have to serialize the calls themselves.
 */
#include "zor/medialib/ChannelStat.h"

#include "zor/base/Clock.h"

namespace zor::medialib {

using zor::base::NtpTime;

namespace {

double ToSeconds(std::chrono::nanoseconds value) {
    return static_cast<double>(value.count()) / 1e9;
}

NtpTime SteadyNtpNow() {
    NtpTime now;
    now.set_time(zor::base::MonotonicNow());
    return now;
}

}  // namespace

// --- Stat ---

Stat::Stat(bool incoming_) : incoming(incoming_) {}

// A span that last heard a cumulative loss of 12 hands on 12, so a following report of 15 yields a
// period loss of 3; a silent span hands on the base it was given.
void Stat::Reset() {
    // A span that neither counted loss nor heard a report keeps its
    // reference: the next report's period loss then counts from the last
    // report, not from 0.
    const std::uint32_t base = m_reported || cumulative_lost != 0 ? cumulative_lost : lost_base;
    *this = Stat(incoming);
    // This has to follow the assignment above, which replaces the whole object and would wipe the
    // base.
    lost_base = base;
}

void Stat::Start(const NtpTime& now) {
    start_time = now;
}

// A zero start_time marks a stopped clock, so a second Stop in a row adds nothing to the duration.
void Stat::Stop(const NtpTime& now) {
    if (start_time == NtpTime::ZERO_TIME) {
        return;
    }
    duration += now - start_time;
    start_time = NtpTime::ZERO_TIME;
}

NtpTime Stat::Duration(const NtpTime& now) const {
    if (start_time == NtpTime::ZERO_TIME) {
        return duration;
    }
    return duration + (now - start_time);
}

NtpTime Stat::Duration() const {
    return start_time == NtpTime::ZERO_TIME ? duration : Duration(SteadyNtpNow());
}

void Stat::OnFrame() {
    ++frames;
}

void Stat::OnPacket(std::uint32_t size, std::uint32_t networkSize, bool retransmitted,
                    std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) {
    ++packets;
    if (retransmitted) {
        ++retransmitted_packets;
    }
    octets += size;
    network_octets += networkSize;
    delay_sum += ToSeconds(delay);
    const double seconds = ToSeconds(jitter);
    last_jitter = seconds;
    jitter_sum += seconds;
    // The value -1.0 stands for no sample yet; without that test a jitter of 0 or more could never
    // fall below it and the minimum would stay at -1.
    if (min_jitter == -1.0 || seconds < min_jitter) {
        min_jitter = seconds;
    }
    if (seconds > max_jitter) {
        max_jitter = seconds;
    }
}

void Stat::OnLostPackets(std::uint32_t count) {
    cumulative_lost += count;
    period_lost += count;
}

// Takes one earlier loss back. The checks keep the unsigned counters from wrapping when the loss
// was counted in a period already closed: the open period then stays at 0 while the total drops by
// one.
void Stat::OnLatePacket() {
    ++late_packets;
    if (period_lost > 0) {
        --period_lost;
    }
    if (cumulative_lost > 0) {
        --cumulative_lost;
    }
}

void Stat::OnDroppedPackets(std::uint32_t count) {
    dropped_packets += count;
}

void Stat::OnDroppedEncryptedPackets(std::uint32_t count) {
    dropped_encrypted_packets += count;
    // Packets dropped while encrypted also raise the packet count, unlike those given to
    // OnDroppedPackets.
    packets += count;
}

void Stat::OnDroppedFrame() {
    ++dropped_frames;
}

void Stat::OnSkippedFrames(std::uint32_t count) {
    skipped_frames += count;
}

void Stat::OnReceiverReport(double, std::uint32_t cumulativeLost, std::chrono::nanoseconds jitter,
                            std::uint32_t roundTripMs) {
    m_reported = true;
    ++receiver_reports;
    // A round trip of 0 leaves the last known value in place.
    if (roundTripMs != 0) {
        round_trip_ms = roundTripMs;
    }
    // The report carries a running count, so it replaces the stored loss rather than adding to it.
    // Comparing first avoids unsigned wrap: with a base of 12, a report of 10 gives 0.
    period_lost = cumulativeLost > lost_base ? cumulativeLost - lost_base : 0;
    cumulative_lost = cumulativeLost;
    last_jitter = ToSeconds(jitter);
}

void Stat::OnProtectedData(std::uint32_t count) {
    protected_octets += count;
}

// --- ChannelStat ---

ChannelStat::ChannelStat(bool incoming_, MediaStreamType type, int index)
    : incoming(incoming_),
      stream_type(type),
      stream_index(index),
      total(incoming_),
      current(incoming_),
      period(incoming_) {}

void ChannelStat::Reset() {
    total.Reset();
    current.Reset();
    period.Reset();
    current_bitrate = 0;
    max_bitrate = 0;
    resolution = zor::mediadescription::EMPTY_RESOLUTION;
}

void ChannelStat::RefreshCurrentStatistics(const NtpTime& interval) {
    total.duration += interval;
    // The period must be copied before it is reset below. The counting calls do not maintain its
    // duration, so the interval is filled in on the copy.
    current = period;
    current.duration = interval;
    // Two queries within one clock tick close a period of no length, which
    // has no meaningful rate.
    const double seconds = interval.TotalSeconds();
    // For example, 250000 octets over 2 s give 1000000 bit/s.
    current_bitrate = seconds > 0 ? static_cast<double>(current.octets) * 8.0 / seconds : 0.0;
    if (current_bitrate > max_bitrate) {
        max_bitrate = current_bitrate;
    }
    period.Reset();
}

void ChannelStat::OnFrame() {
    total.OnFrame();
    period.OnFrame();
}

void ChannelStat::OnPacket(std::uint32_t size, std::uint32_t networkSize, bool retransmitted,
                           std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) {
    total.OnPacket(size, networkSize, retransmitted, delay, jitter);
    period.OnPacket(size, networkSize, retransmitted, delay, jitter);
}

void ChannelStat::OnLostPackets(std::uint32_t count) {
    total.OnLostPackets(count);
    period.OnLostPackets(count);
}

void ChannelStat::OnLatePacket() {
    total.OnLatePacket();
    period.OnLatePacket();
}

void ChannelStat::OnDroppedPackets(std::uint32_t count) {
    total.OnDroppedPackets(count);
    period.OnDroppedPackets(count);
}

void ChannelStat::OnDroppedEncryptedPackets(std::uint32_t count) {
    total.OnDroppedEncryptedPackets(count);
    period.OnDroppedEncryptedPackets(count);
}

void ChannelStat::OnDroppedFrame() {
    total.OnDroppedFrame();
    period.OnDroppedFrame();
}

void ChannelStat::OnSkippedFrames(std::uint32_t count) {
    total.OnSkippedFrames(count);
    period.OnSkippedFrames(count);
}

void ChannelStat::OnReceiverReport(double fractionLost, std::uint32_t cumulativeLost,
                                   std::chrono::nanoseconds jitter, std::uint32_t roundTripMs) {
    total.OnReceiverReport(fractionLost, cumulativeLost, jitter, roundTripMs);
    period.OnReceiverReport(fractionLost, cumulativeLost, jitter, roundTripMs);
}

void ChannelStat::OnProtectedData(std::uint32_t count) {
    total.OnProtectedData(count);
    period.OnProtectedData(count);
}

}  // namespace zor::medialib
