#pragma once

#include "FilterGraphs/IOGraph.h"
#include "zor/medialib/IFECCInput.h"
#include "zor/medialib/IFECCOutput.h"

namespace FilterGraphs {

class FECCCodecGraph;

// Device side of a far-end camera control stream; also answers the far
// camera's capability queries and sends the user's commands.
class FECCIOGraph : public IOGraph,
                    public zor::medialib::IFECCInput,
                    public zor::medialib::IFECCOutput {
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
