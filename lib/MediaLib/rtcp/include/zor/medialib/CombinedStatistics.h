#pragma once

#include "zor/medialib/ChannelStat.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/media_stream_item_container.h"

namespace zor::medialib {

struct StreamSupportPolicy;

// Both directions of one stream of a call, receive first.
struct BidirectionalChannelStat {
    BidirectionalChannelStat(MediaStreamType type, int index)
        : receive(true, type, index), send(false, type, index) {}

    ChannelStat receive;
    ChannelStat send;
};

// The statistics of one call by media stream type and stream index, as the
// media session controller collects them from every RTP graph. Not locked:
// one thread builds, fills and reads it during one collection. Copies hold
// copies of the entries.
class CombinedStatistics
    : public media_stream_item_container<media_stream_by_value<BidirectionalChannelStat>> {
public:
    using BidirectionalChannelStat = zor::medialib::BidirectionalChannelStat;

    // Entries at index 0 for the single stream kinds the policy supports, and
    // indexes 0 to n - 1 of both multistream video kinds.
    explicit CombinedStatistics(const StreamSupportPolicy& policy);

    // That direction of the entry, or null when there is no entry.
    ChannelStat* getChannelStat(bool incoming, MediaStreamType type, int index);
    const ChannelStat* getChannelStat(bool incoming, MediaStreamType type, int index) const;

    // Replaces the entry's statistics of the same direction with a copy of
    // `stat`; nothing when the table has no entry for its stream.
    void apply(const ChannelStat& stat);
};

}  // namespace zor::medialib
