#pragma once

namespace FilterGraphs {

class RTPGraph;

// How an RTP graph calls back the channel that owns it; called on the
// thread that changed the graph's transmit SRTP profile.
class RTPGraphEvents {
public:
    // The graph's transmit SRTP profile changed (its padding may differ).
    virtual void OnTransmitSRTPProfileChanged(RTPGraph* graph) = 0;
    virtual ~RTPGraphEvents() = default;
};

}  // namespace FilterGraphs
