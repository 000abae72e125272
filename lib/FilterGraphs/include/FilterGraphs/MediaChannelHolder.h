#pragma once

#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/media_stream_item_container.h"

#include <memory>

namespace FilterGraphs {

class MediaChannel;

// The channels of one call by stream type (0 to 8) and stream index, shared
// by the call and its media session controller. Not synchronised: the
// controller's thread uses it.
class MediaChannelHolder {
public:
    // Stored under its RTP graph's stream type and index, replacing what
    // was there. A channel of a type above 8 or a negative index is refused
    // (false).
    bool AddMediaChannel(const std::shared_ptr<MediaChannel>& channel);
    bool HasMediaChannel(zor::medialib::MediaStreamType type, int index) const;
    // Empty when the slot is outside the list or empty.
    std::shared_ptr<MediaChannel> GetMediaChannel(zor::medialib::MediaStreamType type,
                                                  int index) const;

private:
    zor::medialib::media_stream_item_container<zor::medialib::media_stream_by_ptr<MediaChannel>>
        m_channels;
};

}  // namespace FilterGraphs
