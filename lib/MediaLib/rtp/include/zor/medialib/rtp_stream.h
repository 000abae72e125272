#pragma once

#include "zor/medialib/UdpRtpInput.h"
#include "zor/medialib/UlpFecGroups.h"
#include "zor/medialib/jitter_algorithm.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zor::medialib {

// The jitter queue and playout schedule of one SSRC.
struct UdpRtpInput::rtp_stream {
    rtp_stream(UdpRtpInput& owner, zor::log::Category& category);
    ~rtp_stream();
    rtp_stream(const rtp_stream&) = delete;
    rtp_stream& operator=(const rtp_stream&) = delete;

    time_point calculate_scheduled_playout_time(const Packet& packet);
    void on_packet_enqued(Frame& frame, const Packet& packet);
    void adjust_playout_delay(duration delta, time_point now);
    bool can_dequeue(time_point now, unsigned played);
    // What the FEC decoder will make of the frame after a frame that ended
    // at `previousEnd` with `previousTail` (none: the frame's numbers from its
    // first known on): whether it finds every number there, rebuilt or
    // stood in for, up to the frame's end, which must be known; and that end:
    // its marked packet, come or announced by a FEC header. Judged again only
    // when the frame's packets, its neighbours' ends or the FEC payload types
    // changed (Frame::fec_judgements).
    const Frame::fec_judgement& judge_fec(const Frame& frame,
                                          std::optional<std::uint16_t> previousEnd,
                                          const Frame::fec_tail& previousTail) const;
    // Whether the decoder finds a queued frame whole after the end of the one
    // before it, or of the played one for the first.
    bool fec_covers(const Frame& frame) const;
    // Without NACK nothing fills a gap: asks for a key frame once for the
    // frame, the one before it and the one after it, each as soon as its end
    // is known and its loss is beyond FEC.
    void report_loss_beyond_fec(Frame& frame);
    std::shared_ptr<Frame> dequeue();
    void reset();
    // The last queued frame, or null.
    Frame* last_frame() const;

    std::shared_ptr<Frame> first_frame;
    std::uint32_t frame_count = 0;
    bool first_frame_pending = true;
    bool first_packet_pending = true;
    // A second source heard while another one plays: queued, but it takes
    // the stream only once the playing source has gone quiet.
    bool waiting_source = false;
    std::uint32_t last_timestamp = 0;
    std::int32_t timestamp_delta = 0;
    time_point first_arrival{};
    time_point last_arrival{};
    time_point last_packet_arrival{};
    std::int64_t last_media_time = 0;  // ns, the packets' media_time scale
    std::uint16_t previous_played_sequence = 0;
    std::uint16_t last_played_sequence = 0;
    std::uint16_t last_sequence = 0;
    // Where the played frame ends for the FEC decoder (judge_fec).
    std::uint16_t last_played_end = 0;
    Frame::fec_tail last_played_tail;
    std::uint16_t highest_sequence = 0;
    std::uint8_t payload_type = 255;
    std::uint32_t last_played_timestamp = 0;
    time_point last_playout_time{};
    std::uint16_t drop_sequence = 0;
    std::uint32_t drop_timestamp = 0;
    time_point drop_time{};
    std::uint32_t delay_base_timestamp = 0;
    duration arrival_clock{0};
    duration transit{0};
    double fast_average_delay = 0;
    double slow_average_delay = 0;
    double delay_deviation = 0;
    double delay_trend = 0;
    std::int32_t transmission_offset = 0;
    duration frame_delay{std::chrono::milliseconds(60)};
    std::int64_t lateness_gain_numerator = 5;
    std::int64_t lateness_gain_denominator = 100;
    duration lateness_min{0};
    duration lateness_max{std::chrono::seconds(5)};
    duration average_lateness{0};
    std::unique_ptr<jitter_algorithm> jitter_estimator;
    loss_window loss_history;
    time_point last_schedule_log{};
    time_point last_delay_log{};
    time_point last_playout_log{};
    // When a packet of the source last reached the input, and when one of
    // its frames was last played out.
    time_point heard{};
    time_point played{};
    // Packets of the source that reached the input (saturates).
    std::uint32_t heard_count = 0;
    // What the FEC judgement reuses from call to call.
    mutable std::vector<ulpfec::queued_packet> fec_packets;
    mutable ulpfec::judge_workspace fec_workspace;
    UdpRtpInput& owner;
    zor::log::Category& category;
    std::uint32_t ssrc = 0;
};

}  // namespace zor::medialib
