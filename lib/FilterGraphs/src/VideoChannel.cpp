#include "FilterGraphs/VideoChannel.h"

#include <algorithm>

#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "FilterGraphs/VideoIOGraph.h"
#include "zor/log/Category.h"
#include "zor/medialib/MSVideoSourceInfo.h"
#include "zor/medialib/Media.h"

namespace FilterGraphs {

using zor::medialib::Error;

VideoChannel::VideoChannel(RTPGraph* graph, bool flag)
    : MediaChannel(graph),
      m_codecGraph(std::make_unique<VideoCodecGraph>(graph->GetName(), graph->stream_type(),
                                                     graph->stream_index())) {
    ApplyPayloadSize();
    if (!flag) {
        // The codec graph raises no such event; the forwarder stays for when one does.
        m_codecGraph->connect([graph](std::uint32_t source, VideoResolution resolution) {
            zor::medialib::MSVideoSourceInfo info;
            info.source_id = static_cast<std::int32_t>(source);
            info.size = resolution;
            graph->set_video_source_info(info);
        });
    }
}

VideoChannel::~VideoChannel() {
    // The derived channel is gone: stop without its decoding unconfiguration,
    // which the codec graph would ignore anyway.
    RTPGraph* graph = GetRTPGraph();
    if (graph->IsTransmitting()) {
        if (m_ioGraph) {
            m_ioGraph->StopTransmitting();
        }
        graph->StopTransmitting();
    }
    if (graph->IsReceiving()) {
        graph->StopReceiving();
        if (m_ioGraph) {
            m_ioGraph->StopReceiving();
        }
        if (GetWatchdogManager()) {
            graph->UnregisterWatchdogs(GetWatchdogManager().get());
        }
        if (m_ioGraph) {
            m_ioGraph->UnconfigureReceiving(*graph);
        }
    }
    SetVideoIOGraph({});
    m_codecGraph.reset();
}

void VideoChannel::OnTransmitSRTPProfileChanged(RTPGraph* graph) {
    ApplyPayloadSize();
    // Keys now: whatever the encoder made while they were pending (DTLS
    // unfinished) never left, so the far decoder would start without its
    // key frame.
    if (graph != nullptr && graph->transmit_rtp_context()) {
        transmit_iframe(0);
    }
}

void VideoChannel::UseSettingsIO(zor::base::SettingsIO* io) {
    MediaChannel::UseSettingsIO(io);
    m_codecGraph->UseSettingsIO(io);
    if (m_ioGraph) {
        m_ioGraph->UseSettingsIO(io);
    }
}

void VideoChannel::SetErrorListener(zor::medialib::ErrorListener* listener) {
    MediaChannel::SetErrorListener(listener);
    if (m_ioGraph) {
        m_ioGraph->SetErrorListener(listener);
    }
}

void VideoChannel::SetNegotiatedBitRate(std::uint32_t bps) {
    Log().Debug("set negotiated bitrate: %u kbps", bps / 1000);
    // The base stores it and would apply it as the current bitrate; a video
    // channel waits for its estimator instead.
    m_storingNegotiated = std::this_thread::get_id();
    MediaChannel::SetNegotiatedBitRate(bps);
    m_storingNegotiated = std::thread::id{};
    m_codecGraph->SetNegotiatedBitRate(bps);
}

bool VideoChannel::StoringNegotiated() const {
    return m_storingNegotiated.load() == std::this_thread::get_id();
}

void VideoChannel::set_current_bitrate(std::uint32_t bps, bool force) {
    if (!StoringNegotiated()) {
        MediaChannel::set_current_bitrate(bps, force);
    }
}

void VideoChannel::SetVideoIOGraph(const std::shared_ptr<VideoIOGraph>& graph) {
    Log().Trace("%s(%p)", "SetVideoIOGraph", static_cast<const void*>(graph.get()));
    if (m_ioGraph) {
        m_ioGraph->DisconnectFrom(*GetRTPGraph());
        m_ioGraph->DisconnectFrom(*m_codecGraph);
    }
    m_ioGraph = graph;
    if (m_ioGraph) {
        m_ioGraph->ConnectWith(*GetRTPGraph());
        m_ioGraph->ConnectWith(*m_codecGraph);
    }
}

Error VideoChannel::StartReceiving() {
    RTPGraph& graph = *GetRTPGraph();
    if (graph.IsReceiving()) {
        return Error::Success;
    }
    if (!m_ioGraph) {
        return Error::NoDeviceGraph;
    }
    m_ioGraph->ConfigureReceiving(graph);
    m_ioGraph->ConfigureReceiving(*m_codecGraph);
    OnConfigureDecoding();
    if (GetWatchdogManager()) {
        graph.RegisterWatchdogs(GetWatchdogManager().get());
    }
    if (const Error e = m_ioGraph->StartReceiving(); e != Error::Success) {
        return e;
    }
    if (const Error e = graph.StartReceiving(); e != Error::Success) {
        StopReceiving();
        return e;
    }
    return Error::Success;
}

Error VideoChannel::StartTransmitting() {
    if (GetRTPGraph()->IsTransmitting()) {
        return Error::Success;
    }
    return StartTransmittingMedia();
}

Error VideoChannel::StartTransmittingMedia() {
    if (!m_ioGraph) {
        return Error::NoDeviceGraph;
    }
    m_codecGraph->ConfigureEncoding();
    if (const Error e = GetRTPGraph()->StartTransmitting(); e != Error::Success) {
        return e;
    }
    if (const Error e = m_ioGraph->StartTransmitting(); e != Error::Success) {
        Log().Error("Unable to start transmitting");
        StopTransmitting();
        return e;
    }
    return Error::Success;
}

void VideoChannel::StopReceiving() {
    RTPGraph& graph = *GetRTPGraph();
    if (!graph.IsReceiving()) {
        return;
    }
    graph.StopReceiving();
    if (m_ioGraph) {
        m_ioGraph->StopReceiving();
    }
    OnUnconfigureDecoding();
    if (GetWatchdogManager()) {
        graph.UnregisterWatchdogs(GetWatchdogManager().get());
    }
    if (m_ioGraph) {
        m_ioGraph->UnconfigureReceiving(graph);
    }
}

void VideoChannel::StopTransmitting() {
    RTPGraph& graph = *GetRTPGraph();
    if (!graph.IsTransmitting()) {
        return;
    }
    if (m_ioGraph) {
        m_ioGraph->StopTransmitting();
    }
    graph.StopTransmitting();
}

void VideoChannel::get_statistics(zor::medialib::CombinedStatistics& statistics) {
    MediaChannel::get_statistics(statistics);
    m_codecGraph->get_statistics(statistics);
}

void VideoChannel::BlackFrameOff() {
    m_codecGraph->enable_black_frame_upon_stop(false);
}

void VideoChannel::BlackFrameOn() {
    m_codecGraph->enable_black_frame_upon_stop(true);
}

bool VideoChannel::set_encoding_bitrate(std::uint32_t bps) {
    if (bps == 0 || bps > GetNegotiatedBitRate()) {
        return false;
    }
    BlackFrameOff();
    m_codecGraph->set_encoding_bitrate(static_cast<int>(std::min<std::uint32_t>(bps, 0x7FFFFFFF)));
    if (m_ioGraph) {
        m_ioGraph->SetBitRate(bps);
    }
    BlackFrameOn();
    return true;
}

void VideoChannel::SetEncoderCodec(const zor::medialib::Codec& codec) {
    m_codecGraph->SetEncoderCodec(codec);
    if (m_ioGraph) {
        m_ioGraph->SetEncoderCodec(codec);
    }
}

void VideoChannel::SetMaximumFrameRate(std::uint32_t fps) {
    Log().Trace("%s(%u)", "SetMaximumFrameRate", fps);
    BlackFrameOff();
    m_codecGraph->set_maximum_frame_rate(fps);
    if (m_ioGraph) {
        m_ioGraph->SetMaximumFrameRate(fps);
    }
    BlackFrameOn();
}

void VideoChannel::SetMute(bool mute) {
    m_codecGraph->SetVideoMute(mute);
}

void VideoChannel::UpdateMaximumPayloadSize() {
    ApplyPayloadSize();
}

void VideoChannel::rtp_payload_max_size(std::uint32_t bytes) {
    m_payloadSize = bytes;
    ApplyPayloadSize();
}

void VideoChannel::ApplyPayloadSize() {
    const std::uint32_t p = adjust_payload_size(m_payloadSize);
    m_codecGraph->SetMaximumPayloadSize(p);
    if (m_ioGraph) {
        m_ioGraph->SetMaximumPayloadSize(p);
    }
}

void VideoChannel::set_minimum_transmit_resolution(const VideoResolution& r) {
    Log().Debug("%s(%ux%u)", "set_minimum_transmit_resolution", r.width, r.height);
    m_codecGraph->set_minimum_transmit_resolution(r);
}

void VideoChannel::set_maximum_transmit_resolution(const VideoResolution& r) {
    Log().Trace("%s(%ux%u)", "set_maximum_transmit_resolution", r.width, r.height);
    BlackFrameOff();
    m_codecGraph->set_maximum_transmit_resolution(r);
    if (m_ioGraph) {
        m_ioGraph->set_maximum_transmit_resolution(r);
    }
    BlackFrameOn();
}

void VideoChannel::set_presentation_max_fs(std::uint32_t macroblocks) {
    m_codecGraph->set_presentation_max_fs(macroblocks);
}

void VideoChannel::transmit_iframe(std::uint32_t id) {
    if (!GetRTPGraph()->IsTransmitting()) {
        return;
    }
    m_codecGraph->transmit_iframe(id);
    if (m_ioGraph) {
        m_ioGraph->transmit_iframe(id);
    }
}

VideoChannel::VideoResolution VideoChannel::GetTransmitResolution() const {
    return m_codecGraph->GetTransmitResolution();
}

void VideoChannel::fec_type(zor::medialib::FecType type) {
    m_fecType = type;
    m_codecGraph->set_fec_type(type);
    if (m_ioGraph) {
        m_ioGraph->set_fec_type(type);
    }
}

void VideoChannel::fec_ptype(std::uint8_t payload_type) {
    m_codecGraph->SetPTypeFEC(payload_type);
    if (m_ioGraph) {
        m_ioGraph->set_fec_ptype(payload_type);
    }
}

void VideoChannel::resend_vsr() {
    zor::medialib::MSVideoSourceInfo info;
    info.force = true;
    GetRTPGraph()->set_video_source_info(info);
}

void VideoChannel::on_rendering_resolution_changed(std::uint32_t width, std::uint32_t height) {
    zor::medialib::MSVideoSourceInfo info;
    info.source_id = zor::medialib::MSVideoSourceInfo::kRenderer;
    info.size = VideoResolution{width, height};
    GetRTPGraph()->set_video_source_info(info);
    m_codecGraph->on_rendering_resolution_changed(VideoResolution{width, height});
}

std::uint32_t VideoChannel::transmit_ceiling() const {
    const std::uint32_t negotiated = GetNegotiatedBitRate();
    if (m_maxTransmitBandwidth == 0) {
        return negotiated;
    }
    return std::min(m_maxTransmitBandwidth, negotiated);
}

}  // namespace FilterGraphs
