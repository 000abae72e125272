#pragma once

#include "FilterGraphs/IOGraph.h"

namespace FilterGraphs {

class FECCCodecGraph;

// Device side of a far-end camera control stream.
class FECCIOGraph : public IOGraph {
public:
    using IOGraph::ConfigureReceiving;
    using IOGraph::ConnectWith;
    using IOGraph::DisconnectFrom;
    using IOGraph::IOGraph;

    virtual void ConnectWith(FECCCodecGraph& graph) = 0;
    virtual void DisconnectFrom(FECCCodecGraph& graph) = 0;
    virtual void ConfigureReceiving(FECCCodecGraph& graph) = 0;
};

}  // namespace FilterGraphs
