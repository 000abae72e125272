#pragma once

// A media channel as the ICE candidate handlers and the DTLS handlers see
// it: they hold it weakly and reach the channel's RTP graph through it.

#include <functional>
#include <memory>

#include "zor/dtls/DtlsHandshakingHandlers.h"
#include "zor/fwt/IceRtpGraph.h"

namespace FilterGraphs {

class RTPGraph;

// Keeps no graph of its own: every access locks the owner (the channel
// that owns the graph) and asks it for the graph, so a channel that is gone
// gives none. Whoever builds the call's handlers keeps the view as long as
// the handlers may use it (they hold it weakly). Used on the thread that
// owns the channel.
class RtpGraphChannelView : public zor::fwt::IceMediaChannel, public zor::dtls::DtlsMediaChannel {
public:
    using GraphOf = std::function<RTPGraph*()>;

    // `graph` is called only while `owner` is locked.
    RtpGraphChannelView(std::weak_ptr<void> owner, GraphOf graph);
    ~RtpGraphChannelView() override;

    // A view of any channel that gives its graph through GetRTPGraph().
    template <class Channel>
    static std::shared_ptr<RtpGraphChannelView> Of(const std::shared_ptr<Channel>& channel) {
        Channel* raw = channel.get();
        return std::make_shared<RtpGraphChannelView>(
            std::weak_ptr<void>(std::shared_ptr<void>(channel, raw)),
            [raw]() -> RTPGraph* { return raw->GetRTPGraph(); });
    }

    // zor::fwt::IceMediaChannel: null once the owner or its graph is gone.
    zor::fwt::IceRtpGraph* GetIceRtpGraph() override;
    // zor::dtls::DtlsMediaChannel: shares the owner's lifetime while held.
    std::shared_ptr<zor::dtls::DtlsGraph> GetRTPGraph() override;

private:
    std::weak_ptr<void> m_owner;
    GraphOf m_graph;
};

}  // namespace FilterGraphs
