/*
 * Joins an RTP graph, a codec graph and a replaceable device graph into one channel for camera
 * control commands. The codec graph is connected to RTP once, in the constructor, while
 * SetFECCIOGraph can swap the device graph later. Receiving and transmitting start and stop
 * independently, and the RTP graph's own state decides whether a direction counts as running.
 * Neither direction can newly start without a device graph, which also answers the capability
 * queries.
 */
#include "FilterGraphs/FECCChannel.h"

#include "FilterGraphs/FECCIOGraph.h"
#include "FilterGraphs/RTPGraph.h"
#include "zor/log/Category.h"
#include "zor/medialib/FECCMemBlock.h"

namespace FilterGraphs {

using zor::medialib::Error;

FECCChannel::FECCChannel(RTPGraph* graph) : MediaChannel(graph) {
    m_codecGraph.ConnectWith(*GetRTPGraph());
}

FECCChannel::~FECCChannel() {
    // Both directions stop before the device graph is detached, because stopping still calls into
    // it. This has to happen here, while the base class still owns the RTP graph.
    StopTransmitting();
    StopReceiving();
    if (m_ioGraph) {
        SetFECCIOGraph(nullptr);
    }
}

void FECCChannel::OnTransmitSRTPProfileChanged(RTPGraph*) {}

void FECCChannel::SetFECCIOGraph(const std::shared_ptr<FECCIOGraph>& graph) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RTPGraph& rtp = *GetRTPGraph();
    // The old graph is unhooked from RTP and the codec graph before the new one is joined to them.
    // Passing null only detaches.
    if (m_ioGraph) {
        m_ioGraph->DisconnectFrom(rtp);
        m_ioGraph->DisconnectFrom(m_codecGraph);
    }
    m_ioGraph = graph;
    if (m_ioGraph) {
        m_ioGraph->ConnectWith(rtp);
        m_ioGraph->ConnectWith(m_codecGraph);
    }
}

Error FECCChannel::StartReceiving() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RTPGraph& rtp = *GetRTPGraph();
    if (rtp.IsReceiving()) {
        return Error::Success;
    }
    if (!m_ioGraph) {
        return Error::NoDeviceGraph;
    }
    m_ioGraph->ConfigureReceiving(rtp);
    m_ioGraph->ConfigureReceiving(m_codecGraph);
    m_codecGraph.ConfigureDecoding(rtp);
    // The receiving side of the device graph starts before RTP, so it is already running when
    // packets begin to arrive. All configuration is done before either start.
    if (const Error e = m_ioGraph->StartReceiving(); e != Error::Success) {
        return e;
    }
    if (const Error e = rtp.StartReceiving(); e != Error::Success) {
        StopReceiving();
        return e;
    }
    return Error::Success;
}

Error FECCChannel::StartTransmitting() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RTPGraph& rtp = *GetRTPGraph();
    if (rtp.IsTransmitting()) {
        return Error::Success;
    }
    if (!m_ioGraph) {
        return Error::NoDeviceGraph;
    }
    m_codecGraph.ConfigureEncoding();
    // The order is the reverse of receiving: RTP must be ready before the device graph starts to
    // produce data.
    if (const Error e = rtp.StartTransmitting(); e != Error::Success) {
        return e;
    }
    if (const Error e = m_ioGraph->StartTransmitting(); e != Error::Success) {
        // RTP is already transmitting at this point, so StopTransmitting gets past its guard and
        // undoes that start.
        StopTransmitting();
        return e;
    }
    return Error::Success;
}

void FECCChannel::StopReceiving() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RTPGraph& rtp = *GetRTPGraph();
    if (!rtp.IsReceiving()) {
        return;
    }
    // The source of the data stops first, then the device graph that consumes it.
    rtp.StopReceiving();
    if (m_ioGraph) {
        m_ioGraph->StopReceiving();
        m_ioGraph->UnconfigureReceiving(rtp);
    }
}

void FECCChannel::StopTransmitting() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RTPGraph& rtp = *GetRTPGraph();
    if (!rtp.IsTransmitting()) {
        return;
    }
    // Here the device graph is the source, so it stops before RTP does.
    if (m_ioGraph) {
        m_ioGraph->StopTransmitting();
    }
    rtp.StopTransmitting();
}

Error FECCChannel::Send(FECCMemBlock& block) {
    if (!m_ioGraph) {
        Log().Warn("no camera control device graph: command %d dropped",
                   static_cast<int>(block.action));
        return Error::NoDeviceGraph;
    }
    return m_ioGraph->Send(block);
}

std::uint8_t FECCChannel::GetPresetsCount() {
    // Like the queries below, this falls back to an empty answer without a device graph, so 0 can
    // mean either no presets or no graph.
    return m_ioGraph ? m_ioGraph->GetPresetsCount() : 0;
}

std::uint8_t FECCChannel::GetDefaultVideoSourceID() {
    return m_ioGraph ? m_ioGraph->GetDefaultVideoSourceID() : 0;
}

bool FECCChannel::IsDirectionSupported(std::uint8_t source, std::uint8_t directionMask) {
    return m_ioGraph && m_ioGraph->IsDirectionSupported(source, directionMask);
}

bool FECCChannel::IsVideoQualitySupported(std::uint8_t source,
                                          zor::medialib::FECCVideoQuality quality) {
    return m_ioGraph && m_ioGraph->IsVideoQualitySupported(source, quality);
}

bool FECCChannel::IsVideoSourceSupported(std::uint8_t source) {
    return m_ioGraph && m_ioGraph->IsVideoSourceSupported(source);
}

std::vector<std::uint8_t> FECCChannel::GetVideoSourceIDs() {
    return m_ioGraph ? m_ioGraph->GetVideoSourceIDs() : std::vector<std::uint8_t>{};
}

std::string FECCChannel::GetVideoSourceName(std::uint8_t source) {
    return m_ioGraph ? m_ioGraph->GetVideoSourceName(source) : std::string{};
}

}  // namespace FilterGraphs
