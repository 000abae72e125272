#pragma once

#include "FilterGraphs/FECCCodecGraph.h"
#include "FilterGraphs/MediaChannel.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/IFECCInput.h"
#include "zor/medialib/IFECCOutput.h"
#include "zor/medialib/MediaStreamType.h"

#include <memory>

namespace FilterGraphs {

class FECCIOGraph;

// The media channel of a far-end camera control stream: the RTP graph, the
// H.224 codec graph and the device-side camera-control graph, wired and
// started by the channel protocol. Queries and sends go to the device graph;
// without one the queries answer 0, false or empty and Send drops.
class FECCChannel : public MediaChannel,
                    public zor::medialib::IFECCInput,
                    public zor::medialib::IFECCOutput {
public:
    static constexpr zor::medialib::MediaStreamType MEDIA_TYPE = zor::medialib::MEDIA_STREAM_FECC;

    // Takes ownership of `graph` and connects the codec graph to it.
    explicit FECCChannel(RTPGraph* graph);
    ~FECCChannel() override;

    void OnTransmitSRTPProfileChanged(RTPGraph* graph) override;

    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopReceiving() override;
    void StopTransmitting() override;

    // Attaches (or, empty, detaches) the device-side graph.
    void SetFECCIOGraph(const std::shared_ptr<FECCIOGraph>& graph);
    const std::shared_ptr<FECCIOGraph>& GetFECCIOGraph() const { return m_ioGraph; }
    FECCCodecGraph& GetCodecGraph() { return m_codecGraph; }

    zor::medialib::Error Send(FECCMemBlock& block) override;

    std::uint8_t GetPresetsCount() override;
    std::uint8_t GetDefaultVideoSourceID() override;
    bool IsDirectionSupported(std::uint8_t source, std::uint8_t directionMask) override;
    bool IsVideoQualitySupported(std::uint8_t source,
                                 zor::medialib::FECCVideoQuality quality) override;
    bool IsVideoSourceSupported(std::uint8_t source) override;
    std::vector<std::uint8_t> GetVideoSourceIDs() override;
    std::string GetVideoSourceName(std::uint8_t source) override;

private:
    FECCCodecGraph m_codecGraph;
    std::shared_ptr<FECCIOGraph> m_ioGraph;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace FilterGraphs
