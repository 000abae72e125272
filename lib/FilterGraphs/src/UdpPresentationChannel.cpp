#include "FilterGraphs/UdpPresentationChannel.h"

#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "zor/log/Category.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/bandwidth_estimator_holder.h"

namespace FilterGraphs {

UdpPresentationChannel::UdpPresentationChannel(UdpRtpGraph* graph)
    : PresentationChannel(graph), m_udpGraph(graph) {
    graph->set_video_quality_notification_handler(this);
    GetCodecGraph().ConnectWith(*graph);
    graph->set_bandwidth_feedback_handler(this);
}

UdpPresentationChannel::~UdpPresentationChannel() {
    // As the main-video channel: RTCP stops on the graph's dispatcher before
    // the handlers it calls go.
    if (m_udpGraph->IsTransmitting()) {
        StopTransmitting();
    }
    StopReceiving();
    m_udpGraph->DisconnectChannels();
    LeaveEstimator();
    m_udpGraph->set_bandwidth_feedback_handler(nullptr);
    m_udpGraph->set_video_quality_notification_handler(nullptr);
    m_ownEstimator.reset();
}

void UdpPresentationChannel::OnConfigureDecoding() {
    GetCodecGraph().ConfigureDecoding(*m_udpGraph);
    KeepFreezerOff();
}

void UdpPresentationChannel::OnUnconfigureDecoding() {
    GetCodecGraph().UnconfigureDecoding(*m_udpGraph);
}

void UdpPresentationChannel::OnFractionLost(double fraction) {
    Log().Trace("%s: %05.2f", "OnFractionLost", static_cast<float>(fraction));
    // On the graph's dispatcher, where the own estimator is written.
    const auto estimator = get_bandwidth_estimator();
    if (estimator && estimator == m_ownEstimator && estimator->on_fraction_lost(fraction)) {
        update_bitrate(false);
    }
}

void UdpPresentationChannel::on_roundtrip_time(std::chrono::nanoseconds rtt,
                                               std::chrono::nanoseconds average_rtt) {
    m_udpGraph->on_roundtrip_time(rtt, average_rtt);
}

void UdpPresentationChannel::set_fec_level(unsigned level) {
    if (m_udpGraph->IsTransmitting()) {
        GetCodecGraph().set_fec_level(level);
    }
}

}  // namespace FilterGraphs
