#pragma once

#include "FilterGraphs/IOGraph.h"

namespace zor::medialib {
class AudioSessionEventListener;
}

namespace FilterGraphs {

class AudioCodecGraph;

// Device side of an audio stream: plays the codec graph's decoder output
// and feeds captured audio into its encoder side.
class AudioIOGraph : public IOGraph {
public:
    using IOGraph::ConfigureReceiving;
    using IOGraph::ConnectWith;
    using IOGraph::DisconnectFrom;
    using IOGraph::IOGraph;

    virtual void ConnectWith(AudioCodecGraph& graph) = 0;
    virtual void DisconnectFrom(AudioCodecGraph& graph) = 0;
    virtual void ConfigureReceiving(AudioCodecGraph& graph) = 0;
    virtual void SetEventListener(zor::medialib::AudioSessionEventListener* listener) = 0;
};

}  // namespace FilterGraphs
