/*
 * Hands out a graph that belongs to another object without keeping that object alive: each getter
 * first locks the weak owner and calls the stored graph function only if that succeeds.
 */
#include "FilterGraphs/RtpGraphChannelView.h"

#include <utility>

#include "FilterGraphs/RTPGraph.h"

namespace FilterGraphs {

RtpGraphChannelView::RtpGraphChannelView(std::weak_ptr<void> owner, GraphOf graph)
    : m_owner(std::move(owner)), m_graph(std::move(graph)) {}

RtpGraphChannelView::~RtpGraphChannelView() = default;

zor::fwt::IceRtpGraph* RtpGraphChannelView::GetIceRtpGraph() {
    const std::shared_ptr<void> owner = m_owner.lock();
    // The lock ends with this call, so the caller has to keep the owner alive while it uses the
    // plain pointer.
    return owner && m_graph ? m_graph() : nullptr;
}

std::shared_ptr<zor::dtls::DtlsGraph> RtpGraphChannelView::GetRTPGraph() {
    std::shared_ptr<void> owner = m_owner.lock();
    RTPGraph* graph = owner && m_graph ? m_graph() : nullptr;
    if (graph == nullptr) {
        return {};
    }
    // The aliasing constructor points at the graph but shares the owner's count: holding the
    // result keeps the owner alive.
    return std::shared_ptr<zor::dtls::DtlsGraph>(std::move(owner), graph);
}

}  // namespace FilterGraphs
