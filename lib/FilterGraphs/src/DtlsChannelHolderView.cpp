/*
 * Hands out one RtpGraphChannelView per stream kind and index, reusing it for as long as the
 * holder returns the same MediaChannel.
 */
#include "FilterGraphs/DtlsChannelHolderView.h"

#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/RtpGraphChannelView.h"

namespace FilterGraphs {

DtlsChannelHolderView::DtlsChannelHolderView(const MediaChannelHolder& holder) : m_holder(holder) {}

DtlsChannelHolderView::~DtlsChannelHolderView() = default;

std::shared_ptr<zor::dtls::DtlsMediaChannel> DtlsChannelHolderView::GetMediaChannel(
    zor::medialib::MediaStreamType kind, int index) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::pair<int, int> key(static_cast<int>(kind), index);
    const std::shared_ptr<MediaChannel> channel = m_holder.GetMediaChannel(kind, index);
    if (!channel) {
        m_slots.erase(key);
        return {};
    }
    Slot& slot = m_slots[key];
    // The slot refers to its channel only weakly, so a channel that was destroyed or replaced
    // under the same key fails this comparison and gets a new view.
    if (!slot.view || slot.channel.lock() != channel) {
        slot.channel = channel;
        slot.view = RtpGraphChannelView::Of(channel);
    }
    return slot.view;
}

}  // namespace FilterGraphs
