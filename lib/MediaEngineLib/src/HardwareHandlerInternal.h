#pragma once

// Helpers the handler's source files share: the stream kind of a channel
// class and the holder's channel of a kind at index 0.

#include <memory>
#include <type_traits>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/PresentationChannel.h"
#include "FilterGraphs/TextChannel.h"
#include "FilterGraphs/VideoChannel.h"
#include "zor/medialib/MediaStreamType.h"

namespace hwhandler {

template <class C>
constexpr zor::medialib::MediaStreamType KindOf() {
    if constexpr (std::is_same_v<C, FilterGraphs::AudioChannel>) {
        return zor::medialib::MEDIA_STREAM_AUDIO;
    } else if constexpr (std::is_same_v<C, FilterGraphs::VideoChannel>) {
        return zor::medialib::MEDIA_STREAM_VIDEO;
    } else if constexpr (std::is_same_v<C, FilterGraphs::PresentationChannel>) {
        return zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
    } else if constexpr (std::is_same_v<C, FilterGraphs::FECCChannel>) {
        return zor::medialib::MEDIA_STREAM_FECC;
    } else {
        static_assert(std::is_same_v<C, FilterGraphs::TextChannel>);
        return zor::medialib::MEDIA_STREAM_TEXT;
    }
}

template <class T>
inline std::shared_ptr<T> ChannelOf(const std::shared_ptr<FilterGraphs::MediaChannelHolder>& holder,
                                    zor::medialib::MediaStreamType type) {
    if (!holder) {
        return {};
    }
    return std::dynamic_pointer_cast<T>(holder->GetMediaChannel(type, 0));
}

}  // namespace hwhandler
