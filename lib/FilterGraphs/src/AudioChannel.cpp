#include "FilterGraphs/AudioChannel.h"

#include "FilterGraphs/AudioIOGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/AudioBitrateEventListener.h"

namespace FilterGraphs {

namespace {

constexpr unsigned kMinimumAudioBandwidth = 4000;

using zor::log::FlfTrace;

}  // namespace

AudioChannel::AudioChannel(UdpRtpGraph* graph) : MediaChannel(graph), m_udpGraph(graph) {
    m_codecGraph.ConnectWith(*m_udpGraph);
    m_udpGraph->set_bandwidth_feedback_handler(this);
}

AudioChannel::~AudioChannel() {
    StopTransmitting();
    StopReceiving();
    if (m_ioGraph) {
        SetAudioIOGraph(nullptr);
    }
    // RTCP runs on the graph's dispatcher until its channels are gone: only
    // then may the feedback handler go.
    m_udpGraph->DisconnectChannels();
    m_udpGraph->set_bandwidth_feedback_handler(nullptr);
    audio_bitrate_listener = nullptr;
}

void AudioChannel::OnTransmitSRTPProfileChanged(RTPGraph*) {}

RTPGraph* AudioChannel::GetRTPGraph() {
    return m_udpGraph;
}

const RTPGraph* AudioChannel::GetRTPGraph() const {
    return m_udpGraph;
}

void AudioChannel::UseSettingsIO(zor::base::SettingsIO* io) {
    MediaChannel::UseSettingsIO(io);
    m_codecGraph.UseSettingsIO(io);
    if (m_ioGraph) {
        m_ioGraph->UseSettingsIO(io);
    }
}

void AudioChannel::SetErrorListener(zor::medialib::ErrorListener* listener) {
    MediaChannel::SetErrorListener(listener);
    if (m_ioGraph) {
        m_ioGraph->SetErrorListener(listener);
    }
}

zor::medialib::Error AudioChannel::StartReceiving() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(Log(), "StartReceiving");
    if (m_udpGraph->IsReceiving()) {
        return zor::medialib::Error::Success;
    }
    if (!m_ioGraph) {
        return zor::medialib::Error::NoDeviceGraph;
    }
    m_ioGraph->ConfigureReceiving(static_cast<RTPGraph&>(*m_udpGraph));
    m_ioGraph->ConfigureReceiving(m_codecGraph);
    m_codecGraph.ConfigureDecoding(*m_udpGraph);
    if (const auto& watchdogs = GetWatchdogManager()) {
        m_udpGraph->RegisterWatchdogs(watchdogs.get());
    }
    if (auto e = m_ioGraph->StartReceiving(); e != zor::medialib::Error::Success) {
        return e;
    }
    if (auto e = m_udpGraph->StartReceiving(); e != zor::medialib::Error::Success) {
        StopReceiving();
        return e;
    }
    return zor::medialib::Error::Success;
}

zor::medialib::Error AudioChannel::StartTransmitting() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(Log(), "StartTransmitting");
    if (m_udpGraph->IsTransmitting()) {
        return zor::medialib::Error::Success;
    }
    if (!m_ioGraph) {
        return zor::medialib::Error::NoDeviceGraph;
    }
    m_codecGraph.ConfigureEncoding();
    if (auto e = m_udpGraph->StartTransmitting(); e != zor::medialib::Error::Success) {
        return e;
    }
    if (auto e = m_ioGraph->StartTransmitting(); e != zor::medialib::Error::Success) {
        StopTransmitting();
        return e;
    }
    return zor::medialib::Error::Success;
}

void AudioChannel::StopReceiving() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(Log(), "StopReceiving");
    if (!m_udpGraph->IsReceiving()) {
        return;
    }
    m_udpGraph->StopReceiving();
    if (m_ioGraph) {
        m_ioGraph->StopReceiving();
    }
    if (const auto& watchdogs = GetWatchdogManager()) {
        m_udpGraph->UnregisterWatchdogs(watchdogs.get());
    }
    if (m_ioGraph) {
        m_ioGraph->UnconfigureReceiving(static_cast<RTPGraph&>(*m_udpGraph));
    }
    m_codecGraph.UnconfigureDecoding();
    // The bitrate listener stays: a call that restarts reception keeps
    // hearing bandwidth reports (cleared only at release).
}

void AudioChannel::StopTransmitting() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(Log(), "StopTransmitting");
    if (!m_udpGraph->IsTransmitting()) {
        return;
    }
    if (m_ioGraph) {
        m_ioGraph->StopTransmitting();
    }
    m_udpGraph->StopTransmitting();
}

void AudioChannel::set_sfu_mode(bool enabled) {
    m_codecGraph.set_sfu_mode(enabled);
    MediaChannel::set_sfu_mode(enabled);
}

void AudioChannel::OnFractionLost(double) {}

void AudioChannel::OnNackRequest(unsigned) {}

void AudioChannel::OnTmmbrRequest(const zor::medialib::BitrateInfo&) {}

void AudioChannel::OnEstimatedBandwidth(const zor::medialib::BitrateInfo&) {}

void AudioChannel::on_roundtrip_time(std::chrono::nanoseconds rtt,
                                     std::chrono::nanoseconds average_rtt) {
    m_udpGraph->on_roundtrip_time(rtt, average_rtt);
}

void AudioChannel::OnNewMaximumTransmitBandwidth(unsigned bps) {
    if (bps < kMinimumAudioBandwidth) {
        return;
    }
    if (auto* listener = audio_bitrate_listener.load()) {
        listener->OnNewMaximumAudioTransmitBitrate(bps);
    }
}

void AudioChannel::SetAudioIOGraph(const std::shared_ptr<AudioIOGraph>& graph) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(Log(), "SetAudioIOGraph");
    if (m_ioGraph) {
        m_ioGraph->DisconnectFrom(static_cast<RTPGraph&>(*m_udpGraph));
        m_ioGraph->DisconnectFrom(m_codecGraph);
    }
    m_ioGraph = graph;
    if (m_ioGraph) {
        m_ioGraph->ConnectWith(static_cast<RTPGraph&>(*m_udpGraph));
        m_ioGraph->ConnectWith(m_codecGraph);
    }
}

}  // namespace FilterGraphs
