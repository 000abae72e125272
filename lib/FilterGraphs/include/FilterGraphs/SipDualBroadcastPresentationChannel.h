#pragma once

#include "FilterGraphs/UdpPresentationChannel.h"

namespace FilterGraphs {

// A UDP presentation channel whose statistics also come from its device graph.
class SipDualBroadcastPresentationChannel : public UdpPresentationChannel {
public:
    using UdpPresentationChannel::UdpPresentationChannel;

    void get_statistics(zor::medialib::CombinedStatistics& statistics) override;
};

}  // namespace FilterGraphs
