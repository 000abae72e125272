#pragma once

#include "FilterGraphs/PresentationChannel.h"
#include "zor/medialib/BandwidthFeedbackHandler.h"
#include "zor/medialib/video_quality_notification.h"

namespace FilterGraphs {

class UdpRtpGraph;

// The presentation channel over UDP ("udp.presentation"). It reports loss
// only to its own presentation-only estimator: with the main video's, the
// main-video channel reports it.
class UdpPresentationChannel : public PresentationChannel,
                               public zor::medialib::video_quality_notification,
                               public zor::medialib::BandwidthFeedbackHandler {
public:
    explicit UdpPresentationChannel(UdpRtpGraph* graph);
    ~UdpPresentationChannel() override;

    void OnConfigureDecoding() override;
    void OnUnconfigureDecoding() override;

    void on_iframe_requested(unsigned id) override { transmit_iframe(id); }
    void set_fec_level(unsigned level) override;
    void on_roundtrip_time(std::chrono::nanoseconds rtt,
                           std::chrono::nanoseconds average_rtt) override;
    void OnFractionLost(double fraction) override;
    void OnNackRequest(unsigned) override {}
    void OnTmmbrRequest(const zor::medialib::BitrateInfo&) override {}
    void OnEstimatedBandwidth(const zor::medialib::BitrateInfo&) override {}
    void OnNewMaximumTransmitBandwidth(unsigned) override {}

protected:
    UdpRtpGraph* m_udpGraph;
};

}  // namespace FilterGraphs
