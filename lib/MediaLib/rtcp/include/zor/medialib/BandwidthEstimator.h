#pragma once

#include "zor/base/SequenceGuard.h"
#include "zor/medialib/FecType.h"
#include "zor/medialib/knowledge_consumer.h"
#include "zor/medialib/roundtrip_time_listener.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

class bandwidth_estimator_listener;

// The send-bitrate estimator of one call: turns the RTCP feedback that the
// video channel forwards (round-trip time, fraction lost, NACK counts, the
// receiver's TMMBR maximum and bandwidth estimate, video source requests)
// into the video and presentation encoder bitrates. Interfaces take bit/s;
// the estimators keep kbit/s as double inside.
//
// Threads: the feedback entries and the recalculation run on one sequence
// (the media thread handling the call's RTCP), checked at each entry; the
// first checked call binds it, and detach_sequence hands it over. The
// presentation start and stop (and the ART loss adapter switch) come from
// the call's control thread; they and the feedback share the plain state
// under m_stateMutex. The configured maximum, the encoders' own bitrates and
// the capture and presentation caps may be written, and the computed
// bitrates read, from any thread: those are atomics. So are the settings
// that load_knowledge takes, which may come from any thread.
class BandwidthEstimator : public roundtrip_time_listener, public knowledge_consumer {
public:
    using duration = std::chrono::nanoseconds;

    // Fixed figures shared by every estimator, bit/s.
    static constexpr std::uint32_t kStreamFloor = 320000;  // per video or presentation stream
    static constexpr std::uint32_t kAudioBitrate = 90000;
    static constexpr std::uint32_t kRtcpBitrate = 20000;
    // Between a dual (video plus presentation) bitrate and its wire share.
    static constexpr double kDualFactor = 0.94;

    BandwidthEstimator(std::uint32_t config_min, std::uint32_t start, std::uint32_t config_max,
                       FecType fec_type, std::uint32_t protected_frame_percent,
                       const std::string& prefix, const std::string& context);
    ~BandwidthEstimator() override;
    BandwidthEstimator(const BandwidthEstimator&) = delete;
    BandwidthEstimator& operator=(const BandwidthEstimator&) = delete;

    // Feedback entries; the base ignores them.
    void on_roundtrip_time(duration rtt, duration average_rtt) override;
    void load_knowledge(const zor::base::SettingsIO& settings) override;
    // True when the bitrates changed.
    virtual bool on_fraction_lost(double fraction);
    virtual void on_nack_request(std::uint32_t lost_packets);
    // The receiver's TMMBR maximum.
    virtual void set_receiver_max_bitrate(std::uint32_t bps);
    // The receiver's own bandwidth estimate; the base only tells the
    // listeners.
    virtual void set_receiver_estimation(std::uint32_t bps);
    // A Microsoft video source request: its minimum and maximum bitrate and
    // the bitrate the requested resolution needs.
    virtual void set_ms_vsr_bitrate(std::uint32_t min_bps, std::uint32_t max_bps,
                                    std::uint32_t resolution_bps);

    // True when the estimate reached a local maximum since last asked.
    virtual bool is_local_maximum() = 0;
    // What is left of the estimate for encoded payload, bit/s.
    virtual std::uint32_t get_payload_estimation() const = 0;
    virtual bool is_art_estimator() const { return false; }
    // Takes over a configured maximum set by set_config_max_bitrate; true
    // when there was a new one.
    virtual bool apply_config_max_bitrate();
    virtual std::uint32_t get_bitrate_estimation() const = 0;
    virtual void calc_bitrates() = 0;

    // From the call's control thread; applied by the next event that runs
    // apply_config_max_bitrate.
    void set_config_max_bitrate(std::uint32_t bps);
    void set_max_presentation_bitrate(std::uint32_t bps);
    // Stores at least 5.
    void set_frame_rate(std::uint32_t fps);
    // Row 0 to 7 of the FEC table.
    void set_fec_level(std::uint32_t level);
    void set_capture_resolution_bitrate(std::uint32_t bps);
    // What the encoders run at, written by their owners.
    void set_video_encoding_bitrate(std::uint32_t bps);
    void set_presentation_encoding_bitrate(std::uint32_t bps);
    void start_presentation(std::uint32_t max_bps);
    void stop_presentation();

    // The video share; the configured maximum until one was computed.
    std::uint32_t get_video_bitrate() const;
    // 0 without a presentation; the presentation cap until a share was
    // computed.
    std::uint32_t get_presentation_bitrate() const;

    void subscribe(bandwidth_estimator_listener* listener);
    void unsubscribe(bandwidth_estimator_listener* listener);
    // Takes a copy of the other estimator's listeners (the holder, when one
    // estimator replaces another).
    void copy_listeners_from(const BandwidthEstimator& other);

    // Shares a dual bitrate between video and presentation; `video` is also
    // read: in the 640000..959999 band with both streams a zero video value
    // gives everything to the presentation.
    void split_dual_video_bitrate(std::uint32_t total, bool has_video, bool has_presentation,
                                  std::uint32_t& video, std::uint32_t& presentation) const;

    // Rebinds the sequence check to the next caller.
    void detach_sequence() { m_sequence.Detach(); }

    // Payload left of `bitrate` after packet overhead and, for x-ulpfecuc,
    // FEC packets at `fec_level`.
    static std::uint32_t encoding_bitrate(FecType type, std::uint32_t protected_frame_percent,
                                          std::uint32_t bitrate, std::uint32_t fps,
                                          std::uint32_t fec_level);
    static std::uint32_t x_ulpfec_encoding_bitrate(std::uint32_t protected_frame_percent,
                                                   std::uint32_t bitrate, std::uint32_t fps,
                                                   std::uint32_t fec_level);
    // Packet overhead of `bitrate` at `fps`: 528 bits per 9600-bit packet.
    static std::uint32_t overhead_bitrate(std::uint32_t bitrate, std::uint32_t fps);
    static constexpr std::uint32_t get_audio_bitrate() { return kAudioBitrate; }
    static constexpr std::uint32_t get_rtcp_bitrate() { return kRtcpBitrate; }
    // The dual bitrate inside a wire total (less audio, RTCP and 6 %), and
    // back.
    static std::uint32_t dual_bitrate_from_total_bitrate(std::uint32_t total);
    static std::uint32_t total_bitrate_from_dual_bitrate(std::uint32_t dual);
    // The total of which `video` is the dual part, scaled to `percent` (> 0).
    static std::uint32_t get_bandwidth_from_video_dual_bitrate(std::uint32_t video,
                                                               std::uint32_t percent);

    // State, for the channels' logs and for tests.
    double config_min_kbps() const { return m_config_min; }
    double config_max_kbps() const { return m_config_max; }
    double start_bitrate_kbps() const { return m_start_bitrate; }
    double receiver_max_kbps() const { return m_receiver_max; }
    std::uint32_t fps() const { return m_fps; }
    std::uint32_t fec_level() const { return m_fec_level; }
    FecType fec_type() const { return m_fec_type; }
    std::uint32_t config_max_used() const { return m_config_max_used.load(kRelaxed); }
    std::uint32_t max_presentation_bitrate() const {
        return m_max_presentation_bitrate.load(kRelaxed);
    }
    bool presentation_active() const { return m_presentation_active.load(kRelaxed); }

protected:
    static constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

    // Calls every listener's on_bandwidth_updated under the listener lock;
    // never with m_stateMutex held.
    void notify_listeners();
    // calc_bitrates for the control thread's presentation start and stop,
    // m_stateMutex held; the base runs calc_bitrates.
    virtual void recalc_for_presentation() { calc_bitrates(); }

    std::uint32_t video_encoding_bitrate() const { return m_video_encoding_bitrate.load(kRelaxed); }
    std::uint32_t presentation_encoding_bitrate() const {
        return m_presentation_encoding_bitrate.load(kRelaxed);
    }
    std::uint32_t capture_resolution_bitrate() const {
        return m_capture_resolution_bitrate.load(kRelaxed);
    }
    std::uint32_t stored_presentation_bitrate() const {
        return m_presentation_bitrate.load(kRelaxed);
    }
    void store_bitrates(std::uint32_t video, std::uint32_t presentation) {
        m_video_bitrate.store(video, kRelaxed);
        m_presentation_bitrate.store(presentation, kRelaxed);
    }

    // kbit/s
    double m_config_min;
    double m_config_max;
    double m_start_bitrate;
    double m_receiver_max;
    std::uint32_t m_fps = 30;
    std::uint32_t m_fec_level = 0;
    const FecType m_fec_type;
    const std::uint32_t m_protected_frame_percent;
    zor::log::Category& m_category;
    mutable zor::base::SequenceGuard m_sequence;
    // The plain state, shared by the feedback and the control thread.
    mutable std::mutex m_stateMutex;

private:
    std::atomic<std::uint32_t> m_capture_resolution_bitrate{0};
    std::atomic<std::uint32_t> m_config_max_used;
    std::atomic<std::uint32_t> m_config_max_changed;
    std::atomic<std::uint32_t> m_video_bitrate{0};
    std::atomic<std::uint32_t> m_video_encoding_bitrate{0};
    std::atomic<bool> m_presentation_active{false};
    std::atomic<std::uint32_t> m_max_presentation_bitrate{0};
    std::atomic<std::uint32_t> m_presentation_bitrate{0};
    std::atomic<std::uint32_t> m_presentation_encoding_bitrate{0};
    std::set<bandwidth_estimator_listener*> m_listeners;
    mutable std::mutex m_listenerMutex;
};

}  // namespace zor::medialib
