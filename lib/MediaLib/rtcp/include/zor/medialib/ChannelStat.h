#pragma once

#include "zor/base/NtpTime.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/MediaStreamType.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace zor::medialib {

// The counters of one direction over one span of time. Delays and jitter are
// seconds; sizes octets.
class Stat {
public:
    explicit Stat(bool incoming);

    // Clears all but the direction; the lost base takes the cumulative lost.
    void Reset();

    // A running span for readers that time it themselves; the statistics
    // filter sets durations directly.
    void Start(const zor::base::NtpTime& now);
    void Stop(const zor::base::NtpTime& now);
    // The duration, plus the time since Start while one is recorded.
    zor::base::NtpTime Duration(const zor::base::NtpTime& now) const;
    // The same against the process clock's now.
    zor::base::NtpTime Duration() const;

    void OnFrame();
    void OnPacket(std::uint32_t size, std::uint32_t networkSize, bool retransmitted,
                  std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter);
    void OnLostPackets(std::uint32_t count);
    // A packet counted lost arrived after all.
    void OnLatePacket();
    void OnDroppedPackets(std::uint32_t count);
    // Undecryptable packets count as packets too.
    void OnDroppedEncryptedPackets(std::uint32_t count);
    void OnDroppedFrame();
    void OnSkippedFrames(std::uint32_t count);
    // The peer's report on what this side sends: counted, with its loss,
    // jitter and round-trip time (0: none measured, which keeps the last one);
    // the fraction lost is not kept.
    void OnReceiverReport(double fractionLost, std::uint32_t cumulativeLost,
                          std::chrono::nanoseconds jitter, std::uint32_t roundTripMs);
    void OnProtectedData(std::uint32_t octets);

    bool incoming;
    zor::base::NtpTime duration;
    zor::base::NtpTime start_time;  // zero unless started
    std::uint32_t frames = 0;
    std::uint32_t packets = 0;
    std::uint64_t octets = 0;          // RTP header and payload
    std::uint64_t network_octets = 0;  // plus Ethernet, IP and UDP headers
    std::uint64_t protected_octets = 0;
    double delay_sum = 0;
    double last_jitter = 0;
    double jitter_sum = 0;
    double min_jitter = -1.0;  // none seen yet
    double max_jitter = 0;
    std::uint32_t cumulative_lost = 0;
    std::uint32_t period_lost = 0;
    std::uint32_t late_packets = 0;
    std::uint32_t retransmitted_packets = 0;
    std::uint32_t dropped_packets = 0;
    std::uint32_t dropped_frames = 0;
    std::uint32_t skipped_frames = 0;
    std::uint32_t dropped_encrypted_packets = 0;
    std::uint32_t receiver_reports = 0;
    // Milliseconds, the last one a report gave; 0 until one was measured.
    std::uint32_t round_trip_ms = 0;
    // Bits per second; written into a send entry's total set by the call's
    // bandwidth statistics when statistics are collected, 0 otherwise.
    std::uint32_t estimated_bandwidth = 0;
    std::uint32_t min_estimated_bandwidth = 0;
    std::uint32_t max_estimated_bandwidth = 0;
    std::uint32_t mean_estimated_bandwidth = 0;
    std::uint32_t estimated_bandwidth_deviation = 0;
    // Cumulative lost at the last reset (kept over spans without loss or
    // reports): receiver reports count period loss from it.
    std::uint32_t lost_base = 0;

private:
    bool m_reported = false;  // a receiver report since the last reset
};

// The statistics of one direction of one stream: everything since the last
// reset (total), the last closed period (current) and the running period.
class ChannelStat {
public:
    ChannelStat(bool incoming, MediaStreamType type, int index);

    // Resets the three sets, the bitrates and the resolution; names and
    // payload type stay.
    void Reset();

    // Closes the running period of length `interval` into the current set.
    // A period of no length has no bitrate: the current bitrate is then 0.
    void RefreshCurrentStatistics(const zor::base::NtpTime& interval);

    // Each counts in the total and the running period.
    void OnFrame();
    void OnPacket(std::uint32_t size, std::uint32_t networkSize, bool retransmitted,
                  std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter);
    void OnLostPackets(std::uint32_t count);
    void OnLatePacket();
    void OnDroppedPackets(std::uint32_t count);
    void OnDroppedEncryptedPackets(std::uint32_t count);
    void OnDroppedFrame();
    void OnSkippedFrames(std::uint32_t count);
    void OnReceiverReport(double fractionLost, std::uint32_t cumulativeLost,
                          std::chrono::nanoseconds jitter, std::uint32_t roundTripMs);
    void OnProtectedData(std::uint32_t octets);

    bool incoming;
    MediaStreamType stream_type;
    std::int32_t stream_index;
    Stat total;
    Stat current;
    Stat period;
    std::string codec_display_name;
    std::string codec_encoding_name;
    std::uint8_t payload_type = 0;
    double current_bitrate = 0;  // bits per second
    double max_bitrate = 0;
    zor::mediadescription::VideoResolution resolution = zor::mediadescription::EMPTY_RESOLUTION;
};

}  // namespace zor::medialib
