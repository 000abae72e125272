/*
 * Adds the video I/O graph's statistics to those of the base video channel, if there is such a
 * graph.
 */
#include "FilterGraphs/SipDualBroadcastPresentationChannel.h"

#include "FilterGraphs/VideoIOGraph.h"

namespace FilterGraphs {

void SipDualBroadcastPresentationChannel::get_statistics(
    zor::medialib::CombinedStatistics& statistics) {
    VideoChannel::get_statistics(statistics);
    if (const auto& io = GetVideoIOGraph()) {
        io->get_statistics(statistics);
    }
}

}  // namespace FilterGraphs
