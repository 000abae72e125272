#include "FilterGraphs/DtlsChannelHolderView.h"

#include <gtest/gtest.h>

#include <memory>

#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/UdpRtpGraph.h"

namespace FilterGraphs {
namespace {

using zor::medialib::Error;
using zor::medialib::MediaStreamType;

class IdleChannel : public MediaChannel {
public:
    IdleChannel(MediaStreamType type, int index)
        : MediaChannel(new UdpRtpGraph("udp.dtls", type, index)) {}
    void OnTransmitSRTPProfileChanged(RTPGraph*) override {}
    Error StartReceiving() override { return Error::Success; }
    Error StartTransmitting() override { return Error::Success; }
    void StopReceiving() override {}
    void StopTransmitting() override {}
    bool set_encoding_bitrate(std::uint32_t) override { return false; }
};

std::shared_ptr<MediaChannel> Channel(MediaStreamType type, int index) {
    return std::make_shared<IdleChannel>(type, index);
}

zor::dtls::DtlsGraph* GraphOf(MediaChannel& channel) {
    return channel.GetRTPGraph();
}

// The DTLS handlers keep only weak references to what the holder gives:
// it must stay alive while the slot keeps the channel.
TEST(DtlsChannelHolderViewTest, TheViewOfAHeldChannelOutlivesTheCallAndGivesItsGraph) {
    MediaChannelHolder holder;
    DtlsChannelHolderView view(holder);
    EXPECT_EQ(view.GetMediaChannel(zor::medialib::MEDIA_STREAM_VIDEO, 0), nullptr);

    auto video = Channel(zor::medialib::MEDIA_STREAM_VIDEO, 0);
    ASSERT_TRUE(holder.AddMediaChannel(video));
    std::weak_ptr<zor::dtls::DtlsMediaChannel> held =
        view.GetMediaChannel(zor::medialib::MEDIA_STREAM_VIDEO, 0);
    ASSERT_FALSE(held.expired());
    EXPECT_EQ(held.lock()->GetRTPGraph().get(), GraphOf(*video));
    EXPECT_EQ(view.GetMediaChannel(zor::medialib::MEDIA_STREAM_VIDEO, 0), held.lock());
    // Another kind or index is another slot.
    EXPECT_EQ(view.GetMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 0), nullptr);
    EXPECT_EQ(view.GetMediaChannel(zor::medialib::MEDIA_STREAM_VIDEO, 1), nullptr);

    // The graph a handler takes keeps the channel alive while it is used.
    std::weak_ptr<MediaChannel> first = video;
    std::shared_ptr<zor::dtls::DtlsGraph> inUse = held.lock()->GetRTPGraph();
    video.reset();
    ASSERT_TRUE(holder.AddMediaChannel(Channel(zor::medialib::MEDIA_STREAM_VIDEO, 0)));
    EXPECT_FALSE(first.expired());
    inUse.reset();
    EXPECT_TRUE(first.expired());

    // The replaced channel's view gives no graph; the slot gets a new view.
    ASSERT_FALSE(held.expired());
    EXPECT_EQ(held.lock()->GetRTPGraph(), nullptr);
    auto second = view.GetMediaChannel(zor::medialib::MEDIA_STREAM_VIDEO, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, held.lock());
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(second->GetRTPGraph().get(),
              GraphOf(*holder.GetMediaChannel(zor::medialib::MEDIA_STREAM_VIDEO, 0)));
}

}  // namespace
}  // namespace FilterGraphs
