/*
 * Holds a receive and a send statistic per stream, created up front from the support policy and
 * overwritten later by apply. Looking up a stream without an entry gives null, and apply then
 * drops the statistic, so it never adds a stream.
 */
#include "zor/medialib/CombinedStatistics.h"

#include "zor/medialib/StreamSupportPolicy.h"

#include <memory>

namespace zor::medialib {

CombinedStatistics::CombinedStatistics(const StreamSupportPolicy& policy) {
    const auto add = [this](MediaStreamType type, int index) {
        set(type, index, std::make_shared<BidirectionalChannelStat>(type, index));
    };
    const std::pair<bool, MediaStreamType> singles[] = {
        {policy.audio, MEDIA_STREAM_AUDIO},
        {policy.video, MEDIA_STREAM_VIDEO},
        {policy.presentation, MEDIA_STREAM_SECONDARY_VIDEO},
        {policy.fecc, MEDIA_STREAM_FECC},
    };
    for (const auto& [supported, type] : singles) {
        if (supported) {
            add(type, 0);
        }
    }
    // Multistream entries are indexed from 0: a count of 3 creates indexes 0, 1 and 2, and a count
    // of 0 creates none.
    for (std::uint32_t i = 0; i < policy.multistream_incoming_video; ++i) {
        add(MEDIA_STREAM_MULTISTREAM_VIDEO, static_cast<int>(i));
    }
    for (std::uint32_t i = 0; i < policy.multistream_outgoing_video; ++i) {
        add(MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, static_cast<int>(i));
    }
}

ChannelStat* CombinedStatistics::getChannelStat(bool incoming, MediaStreamType type, int index) {
    const auto entry = find(type, index);
    if (!entry) {
        return nullptr;
    }
    return incoming ? &entry->receive : &entry->send;
}

const ChannelStat* CombinedStatistics::getChannelStat(bool incoming, MediaStreamType type,
                                                      int index) const {
    // Casting const away reuses the lookup above; the caller still gets a pointer to const.
    return const_cast<CombinedStatistics*>(this)->getChannelStat(incoming, type, index);
}

void CombinedStatistics::apply(const ChannelStat& stat) {
    if (ChannelStat* entry = getChannelStat(stat.incoming, stat.stream_type, stat.stream_index)) {
        *entry = stat;
    }
}

}  // namespace zor::medialib
