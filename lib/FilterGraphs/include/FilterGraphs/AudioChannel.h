#pragma once

#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/MediaChannel.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/BandwidthFeedbackHandler.h"
#include "zor/medialib/MediaStreamType.h"

#include <atomic>
#include <memory>

namespace zor::medialib {
class AudioBitrateEventListener;
}

namespace FilterGraphs {

class AudioIOGraph;
class UdpRtpGraph;

// The media channel of a call's audio stream over a UDP RTP graph, with its
// own audio codec graph and the device-side audio graph the controller
// attaches. RTCP bandwidth feedback reaches it on the graph's RTCP thread.
class AudioChannel : public MediaChannel, public zor::medialib::BandwidthFeedbackHandler {
public:
    static constexpr zor::medialib::MediaStreamType MEDIA_TYPE = zor::medialib::MEDIA_STREAM_AUDIO;

    explicit AudioChannel(UdpRtpGraph* graph);
    // Stops transmitting, then receiving, then detaches the device graph.
    ~AudioChannel() override;

    void OnTransmitSRTPProfileChanged(RTPGraph* graph) override;
    RTPGraph* GetRTPGraph() override;
    const RTPGraph* GetRTPGraph() const override;
    UdpRtpGraph* GetUdpRtpGraph() const { return m_udpGraph; }
    void UseSettingsIO(zor::base::SettingsIO* io) override;
    void SetErrorListener(zor::medialib::ErrorListener* listener) override;
    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopReceiving() override;
    void StopTransmitting() override;
    void set_sfu_mode(bool enabled) override;

    void OnFractionLost(double fraction) override;
    void OnNackRequest(unsigned count) override;
    void OnTmmbrRequest(const zor::medialib::BitrateInfo& info) override;
    void OnEstimatedBandwidth(const zor::medialib::BitrateInfo& info) override;
    void on_roundtrip_time(std::chrono::nanoseconds rtt,
                           std::chrono::nanoseconds average_rtt) override;
    // Below 4000 bit/s ignored; else told to the audio bitrate listener.
    void OnNewMaximumTransmitBandwidth(unsigned bps) override;

    // Attaches (or, empty, detaches) the device-side graph.
    void SetAudioIOGraph(const std::shared_ptr<AudioIOGraph>& graph);
    const std::shared_ptr<AudioIOGraph>& GetAudioIOGraph() const { return m_ioGraph; }

    AudioCodecGraph& GetCodecGraph() { return m_codecGraph; }

    // Set by the controller after creation; called on the RTCP thread.
    // Cleared only when the channel is released.
    std::atomic<zor::medialib::AudioBitrateEventListener*> audio_bitrate_listener{nullptr};

private:
    UdpRtpGraph* m_udpGraph;
    AudioCodecGraph m_codecGraph;
    std::shared_ptr<AudioIOGraph> m_ioGraph;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace FilterGraphs
