#include "FilterGraphs/MediaChannelHolder.h"

#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/RTPGraph.h"

namespace FilterGraphs {

namespace {

constexpr unsigned kStreamTypeCount = 9;

bool InModel(zor::medialib::MediaStreamType type, int index) {
    return static_cast<unsigned>(type) < kStreamTypeCount && index >= 0;
}

}  // namespace

bool MediaChannelHolder::AddMediaChannel(const std::shared_ptr<MediaChannel>& channel) {
    if (!channel) {
        return false;
    }
    const RTPGraph* graph = static_cast<const MediaChannel&>(*channel).GetRTPGraph();
    if (graph == nullptr || !InModel(graph->stream_type(), graph->stream_index())) {
        return false;
    }
    m_channels.set(graph->stream_type(), graph->stream_index(), channel);
    return true;
}

bool MediaChannelHolder::HasMediaChannel(zor::medialib::MediaStreamType type, int index) const {
    return m_channels.find(type, index) != nullptr;
}

std::shared_ptr<MediaChannel> MediaChannelHolder::GetMediaChannel(
    zor::medialib::MediaStreamType type, int index) const {
    return m_channels.find(type, index);
}

}  // namespace FilterGraphs
