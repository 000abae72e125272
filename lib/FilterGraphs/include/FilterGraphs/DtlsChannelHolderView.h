#pragma once

// A call's channel holder as the DTLS manager sees it: each channel through
// an RtpGraphChannelView, which the DTLS handlers hold weakly.

#include <map>
#include <memory>
#include <utility>

#include "zor/base/SequenceGuard.h"
#include "zor/dtls/DtlsManager.h"

namespace FilterGraphs {

class MediaChannel;
class MediaChannelHolder;
class RtpGraphChannelView;

// Keeps the view it handed out for a slot while that slot holds the same
// channel, so the handlers' weak references stay valid for the channel's
// life; a replaced or missing channel gets a new view or none. Used on the
// thread of the call (the holder is not synchronised).
class DtlsChannelHolderView : public zor::dtls::DtlsMediaChannelHolder {
public:
    // `holder` outlives the view.
    explicit DtlsChannelHolderView(const MediaChannelHolder& holder);
    ~DtlsChannelHolderView() override;

    std::shared_ptr<zor::dtls::DtlsMediaChannel> GetMediaChannel(
        zor::medialib::MediaStreamType kind, int index) override;

private:
    struct Slot {
        std::weak_ptr<MediaChannel> channel;
        std::shared_ptr<RtpGraphChannelView> view;
    };

    const MediaChannelHolder& m_holder;
    std::map<std::pair<int, int>, Slot> m_slots;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace FilterGraphs
