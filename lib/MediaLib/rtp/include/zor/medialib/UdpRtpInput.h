#pragma once

#include "zor/medialib/BitrateCapacityMeasurer.h"
#include "zor/medialib/BitrateMeasurerSpot.h"
#include "zor/medialib/MediaChainProcessor.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/iframe_request_handler.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zor::medialib {

class Frame;
class media_stream_synchronizer;

// The RTP input for an unreliable, reordering transport (UDP): one jitter
// queue per received SSRC in which packets are assembled into frames by RTP
// timestamp in sequence order, acceptance rules that drop packets which can
// no longer be played, a restart of the decoder chain when a new source
// begins, per-source reception statistics for RTCP and, on every tick of the
// media clock, playout of the frames that are due.
class UdpRtpInput : public RTPInputBase, public MediaChainProcessor, public iframe_requestor {
public:
    using duration = std::chrono::nanoseconds;

    // Packets taken from the hand-over queue per tick.
    static constexpr unsigned kPacketsPerTick = 1000;
    // Sources (SSRCs) held at once, with their jitter queues and statistics;
    // packets of further sources are dropped until one has gone quiet.
    static constexpr std::size_t kMaxSources = 64;
    // A source silent this long is forgotten, unless it is the one heard last.
    static constexpr std::chrono::seconds kSourceIdle{10};
    // The least playout delay of a stream without a synchronizer.
    static constexpr std::chrono::milliseconds kMinFrameDelay{60};
    // How long past its playout time an incomplete video frame waits for
    // its missing packets when they are not NACKed.
    static constexpr std::chrono::milliseconds kIncompleteVideoWait{60};

    // Input-wide counters since the last reset. The counters are written on
    // the receiving thread, the trend on the clock thread.
    struct input_cumulative_statistics {
        std::atomic<std::uint32_t> received{0};
        std::atomic<std::uint32_t> lost{0};
        std::atomic<double> delay_trend{0};
        void clear();
    };

    // (lost, counted) samples of the last 4 s with running sums.
    class loss_window {
    public:
        void add(std::uint32_t lost, std::uint32_t counted, time_point now);
        void clear();
        bool loss_seen() const { return m_lost != 0 && m_counted != 0; }
        std::uint64_t lost() const { return m_lost; }
        std::uint64_t counted() const { return m_counted; }

    private:
        struct sample {
            std::uint32_t lost;
            std::uint32_t counted;
            time_point time;
        };
        std::deque<sample> m_samples;
        std::uint64_t m_lost = 0;
        std::uint64_t m_counted = 0;
    };

    // The jitter queue and playout schedule of one SSRC, defined in
    // zor/medialib/rtp_stream.h.
    struct rtp_stream;

    UdpRtpInput(MediaStreamType streamType, const std::string& name);
    ~UdpRtpInput() override;

    const char* GetFilterName() const override { return "UdpRtpInput"; }
    void loadKnowledge(const zor::base::SettingsIO& settings) override;
    void add_media_properties(const CompressedMedia& media) override;
    void enable() override;
    void disable() override;
    ssrc_set get_active_ssrc_set(bool all) const override;
    void query_reception_statistics(std::map<std::uint32_t, reception_stats>& out) const override;
    void on_roundtrip_time(duration rtt, duration average_rtt) override;
    bool is_ssrc_set_empty() const override;
    bool has_ssrc(std::uint32_t ssrc) const override;
    ssrc_set get_ssrc_set() const override;
    void update_reception_statistics(const Packet& packet) override;
    void send_on_stop() override;
    Error on_packet(packet_pin* pin, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override;
    void on_media_clock_event(media_clock_time_point tick) override;
    void take_packets(unsigned most) override;
    // A media block's callback: an intra-frame request mask, or a payload
    // type the decoder chain is to be restarted with.
    void process(const MediaChainProcessor::request& what) override;
    void request_iframe(std::uint32_t ssrc, std::uint64_t mask) override;

    // Drops every stream, the statistics and the counters.
    void reset();
    bool is_intra_frame_missing() const { return intra_frame_missing.load(); }

    // --- the tick's parts (clock thread) ---
    std::pair<rtp_stream*, std::shared_ptr<Frame>> dequeue(unsigned played);
    Error playout(rtp_stream* stream, const std::shared_ptr<Frame>& frame);
    // Counts the frame's lost packets but those its FEC packets cover, which
    // it returns: those count only if the frame then fails to decode.
    std::uint32_t update_playout_statistics(rtp_stream& stream, const Frame& frame);
    void count_lost_packets(rtp_stream& stream, std::uint32_t ssrc, std::uint32_t lost,
                            std::uint32_t counted);
    // Drops the frames queued ahead of the first complete H.264 key frame
    // (one FEC can complete counts), which plays next; false, dropping
    // nothing, when none is queued.
    bool drop_to_queued_key_frame(rtp_stream& stream);
    void check_congestion(std::uint32_t ssrc, rtp_stream& stream);
    void check_congestion();
    std::uint32_t reset_stream(rtp_stream& stream, std::shared_ptr<Frame>* lastDropped = nullptr);
    // A queued frame leaves unplayed: its packets and, once it was due, its
    // lost ones are counted.
    void count_dropped_frame(const Frame& frame, time_point now);
    void reset_inactive_streams();
    // Forgets the sources silent for kSourceIdle but the one heard last.
    void forget_idle_sources(time_point now);
    // Makes room for one more source when kMaxSources are held: forgets the
    // one heard least recently among those neither played out nor heard
    // more than once within the activity window. False when there is none.
    bool make_room_for_source(time_point now);
    // Another source than this packet's (not its other layer) is live.
    bool another_source_plays(const Packet& packet) const;
    rtp_stream* find_first_stream(time_point now);

    // Inspection.
    const rtp_stream* find_stream(std::uint32_t ssrc) const;
    std::size_t stream_count() const { return streams.size(); }
    std::size_t source_count() const {
        std::lock_guard lock(statistics_mutex);
        return source_statistics.size();
    }
    ReceptionStatistics get_source_statistics(std::uint32_t ssrc) const;
    const input_cumulative_statistics& get_cumulative() const { return cumulative; }
    unsigned get_bitrate() const { return spot_bitrate.load(); }
    duration get_round_trip_time() const { return duration(round_trip_time.load()); }

    // Set by the graph before enabling.
    iframe_request_handler* iframe_handler = nullptr;
    std::shared_ptr<media_stream_synchronizer> synchronizer;

protected:
    bool can_process(const Packet& packet);
    void process(const std::shared_ptr<Packet>& packet);
    bool reset_on_first_packet(rtp_stream& stream, const Packet& packet);
    bool handle_new_stream(rtp_stream& stream, const Packet& packet, bool propagate);
    void reset_playout_stream(rtp_stream& stream, const Packet& packet);
    Frame* enqueue(rtp_stream& stream, const std::shared_ptr<Packet>& packet);
    void calculate_delay_and_jitter(rtp_stream& stream, const Packet& packet);
    const char* media_kind() const;
    bool is_video_like() const {
        return stream_type == MEDIA_STREAM_VIDEO || stream_type == MEDIA_STREAM_SECONDARY_VIDEO;
    }
    bool is_fec(std::uint8_t pt) const { return fec_ptypes.test(pt & 0x7F); }
    bool is_cn(std::uint8_t pt) const { return cn_ptypes.test(pt & 0x7F); }
    duration activity_window() const;

    std::atomic<std::int64_t> round_trip_time{0};  // ns
    SkipControlOutputPin skip_pin;
    PutBufferOutputPin event_pin;
    RtpInputQueueOutputPin queue_pin;
    std::atomic<bool> intra_frame_missing{false};
    std::atomic<std::uint64_t> iframe_request_mask{0};
    time_point last_iframe_reset{};
    BitrateMeasurerSpot bitrate_measurer{1.0};
    // The spot bitrate after the latest packet, for readers on other threads.
    std::atomic<std::uint32_t> spot_bitrate{0};
    BitrateCapacityMeasurer capacity_measurer;
    std::atomic<std::uint32_t> capacity_kbps{0};
    input_cumulative_statistics cumulative;
    double delay_time_constant = 0.3;
    double delay_long_time_constant = 5.0;
    std::map<std::uint32_t, std::unique_ptr<rtp_stream>> streams;
    std::map<std::uint32_t, ReceptionStatistics> source_statistics;
    mutable std::mutex statistics_mutex;
    std::shared_ptr<Frame> last_cn_frame;
    time_point last_tick{};
    time_point cn_skip_log_time{};
    time_point cn_first_log_time{};

private:
    void destroy_streams();
    void forget_source(std::map<std::uint32_t, std::unique_ptr<rtp_stream>>::iterator it);
    // Counts destructions of all streams, so a callback that reset the input
    // is noticed by the frame being played.
    std::uint64_t streams_generation = 0;
};

}  // namespace zor::medialib
