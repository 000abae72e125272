#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "FilterGraphs/VideoChannel.h"
#include "zor/medialib/BandwidthFeedbackHandler.h"
#include "zor/medialib/PayloadClass.h"
#include "zor/medialib/video_constraints_listener.h"
#include "zor/medialib/video_quality_notification.h"

namespace zor::medialib {
class BandwidthEstimator;
}  // namespace zor::medialib

namespace FilterGraphs {

class UdpRtpGraph;

// The maximum bitrate a video source request entry allows: its minimum plus
// k levels, in 64 bits and saturated at 0xFFFFFFFF.
std::uint32_t vsr_maximum_bitrate(std::uint32_t minimum, std::uint32_t k, std::uint32_t per_level);

// The main-video channel of a call over UDP. It creates the call's send-bitrate
// estimator when transmission starts (owning it; the call's holder refers to
// it weakly), feeds it the receiver feedback the RTP graph delivers and turns
// each new estimate into the encoder's bitrate. Feedback comes on the graph's
// RTCP thread, control from the media session controller; the estimator and
// the holder synchronise themselves.
class UdpVideoChannel : public VideoChannel,
                        public zor::medialib::video_quality_notification,
                        public zor::medialib::BandwidthFeedbackHandler,
                        public zor::medialib::video_constraints_listener {
public:
    UdpVideoChannel(UdpRtpGraph* graph, bool flag);
    ~UdpVideoChannel() override;

    RTPGraph* GetRTPGraph() override;
    const RTPGraph* GetRTPGraph() const override;
    void SetNegotiatedBitRate(std::uint32_t bps) override;
    void set_current_bitrate(std::uint32_t bps, bool force) override;
    zor::medialib::Error StartTransmitting() override;
    bool set_encoding_bitrate(std::uint32_t bps) override;
    void SetEncoderCodec(const zor::medialib::Codec& codec) override;
    void SetMaximumFrameRate(std::uint32_t fps) override;
    void SetBitrateChangeListener(zor::medialib::VideoBitrateChangeListener* listener) override {
        m_bitrateListener = listener;
    }
    void SetConstraintsListener(zor::medialib::video_constraints_listener* listener) override {
        m_constraintsListener = listener;
    }
    void SetMute(bool mute) override;
    void OnConfigureDecoding() override;
    void OnUnconfigureDecoding() override;

    // video_quality_notification
    void on_iframe_requested(unsigned id) override { transmit_iframe(id); }
    void set_fec_level(unsigned level) override;
    // BandwidthFeedbackHandler
    void on_roundtrip_time(std::chrono::nanoseconds rtt,
                           std::chrono::nanoseconds average_rtt) override;
    void OnFractionLost(double fraction) override;
    void OnNackRequest(unsigned count) override;
    void OnTmmbrRequest(const zor::medialib::BitrateInfo& info) override;
    void OnEstimatedBandwidth(const zor::medialib::BitrateInfo& info) override;
    void OnNewMaximumTransmitBandwidth(unsigned bitrate) override;
    // video_constraints_listener
    void on_video_source_request(const zor::medialib::MSVideoSourceRequest& request) override;

    // Creates (enable) or withdraws (disable) the call's estimator; with
    // `apply_start` also applies its start bitrate (or the ceiling). True
    // when the channel holds an estimator after enabling, none after disabling.
    bool enable_bandwidth_estimation(bool enable, bool apply_start);
    void update_bitrate(bool force);
    bool is_art_enabled() const;
    bool is_remb_enabled() const;
    bool is_dba_enabled() const { return true; }

    const std::shared_ptr<zor::medialib::BandwidthEstimator>& bandwidth_estimator() const {
        return m_estimator;
    }
    std::uint32_t receiver_estimation() const { return m_receiverEstimation; }
    std::uint32_t fec_share() const { return m_fecShare; }

private:
    // Sets the estimator on the graph's dispatcher, where RTCP feedback reads it.
    void SetEstimator(std::shared_ptr<zor::medialib::BandwidthEstimator> estimator);

    UdpRtpGraph* m_udpGraph;
    std::shared_ptr<zor::medialib::BandwidthEstimator> m_estimator;
    std::uint32_t m_receiverEstimation = 0;
    std::uint8_t m_encoderPayloadType = 255;
    zor::medialib::PayloadClass m_encoderPayloadClass{};
    // Set by the application, read by loss reports on the dispatcher.
    std::atomic<std::uint32_t> m_maximumFrameRate{30};
    std::uint32_t m_fecLevel = 0;
    std::uint32_t m_fecShare = 100;
    zor::medialib::video_constraints_listener* m_constraintsListener = nullptr;
    zor::medialib::VideoBitrateChangeListener* m_bitrateListener = nullptr;
};

}  // namespace FilterGraphs
