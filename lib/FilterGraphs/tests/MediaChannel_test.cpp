/*
 * Exercises a media channel's bitrate bound, payload size and SRTP notification, and the holder
 * that files channels by stream type and index. A recording subclass stands in for the encoder: it
 * notes each bitrate the base class asks for and accepts or refuses it, so a test can compare what
 * was asked with what the channel then reports as current. The holder tests use the same subclass
 * only as something to store, and look at identity and lifetime rather than at media.
 */
#include "FilterGraphs/MediaChannel.h"

#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/UdpRtpGraph.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace FilterGraphs {
namespace {

using zor::medialib::Error;
using zor::medialib::MediaStreamType;

// A channel whose encoder takes or refuses every bitrate and records what
// it was asked for.
class BitrateRecordingChannel : public MediaChannel {
public:
    // The answer given here stays the same for the channel's life, so a test picks at construction
    // whether every bitrate is accepted or every one is refused.
    BitrateRecordingChannel(MediaStreamType type, int index, bool accepts)
        : MediaChannel(new UdpRtpGraph("udp.test", type, index)), m_accepts(accepts) {}

    // Keeps the pointer it was called with, so a test can check both how often the notice came and
    // which graph it was about.
    void OnTransmitSRTPProfileChanged(RTPGraph* graph) override { profileChanges.push_back(graph); }
    Error StartReceiving() override { return Error::Success; }
    Error StartTransmitting() override { return Error::Success; }
    void StopReceiving() override {}
    void StopTransmitting() override {}
    // Records the request before answering, so a refused bitrate still shows up in the list.
    bool set_encoding_bitrate(std::uint32_t bps) override {
        asked.push_back(bps);
        return m_accepts;
    }

    std::vector<std::uint32_t> asked;
    std::vector<RTPGraph*> profileChanges;

private:
    bool m_accepts;
};

TEST(MediaChannelTest, BitrateBeforeNegotiationIsBoundedByZero) {
    BitrateRecordingChannel channel(zor::medialib::MEDIA_STREAM_VIDEO, 0, true);
    // The bound 0 equals the initial current bitrate: no effect at all.
    channel.set_current_bitrate(300000, false);
    EXPECT_TRUE(channel.asked.empty());
    // Forced, the encoder is asked for 0.
    channel.set_current_bitrate(300000, true);
    // The channel asks for the lower of request and negotiated rate: with nothing negotiated yet,
    // 300000 is cut to 0, and force sends that 0 although it is already current.
    EXPECT_EQ(channel.asked, std::vector<std::uint32_t>{0});
    EXPECT_EQ(channel.GetCurrentBitRate(), 0u);
}

TEST(MediaChannelTest, NegotiatedBitrateCapsAndForceReapplies) {
    BitrateRecordingChannel channel(zor::medialib::MEDIA_STREAM_VIDEO, 0, true);
    channel.SetNegotiatedBitRate(512000);
    // Negotiating is enough to reach the encoder: the current rate rises from 0 to the new cap
    // without a separate call.
    EXPECT_EQ(channel.asked, std::vector<std::uint32_t>{512000});
    channel.set_current_bitrate(768000, false);  // same bound: nothing
    EXPECT_EQ(channel.asked.size(), 1u);
    // Below the cap the request passes unchanged: 256000 is under 512000 and differs from the
    // current rate, so this is the second value the encoder sees.
    channel.set_current_bitrate(256000, false);
    EXPECT_EQ(channel.GetCurrentBitRate(), 256000u);
    channel.set_current_bitrate(256000, false);
    EXPECT_EQ(channel.asked.size(), 2u);
    channel.set_current_bitrate(256000, true);
    EXPECT_EQ(channel.asked, (std::vector<std::uint32_t>{512000, 256000, 256000}));
    channel.set_current_bitrate(768000, false);
    // Once more 768000 is cut to 512000, but the current rate is now 256000, so this time the
    // encoder is asked. The cap itself was not lowered by the smaller requests before it.
    EXPECT_EQ(channel.asked.back(), 512000u);
    EXPECT_EQ(channel.GetNegotiatedBitRate(), 512000u);
}

TEST(MediaChannelTest, AChannelWithoutEncoderKeepsZero) {
    BitrateRecordingChannel channel(zor::medialib::MEDIA_STREAM_VIDEO, 0, false);
    channel.SetNegotiatedBitRate(512000);
    channel.set_current_bitrate(128000, true);
    // The current rate follows what the encoder accepted, not what was requested. Both calls are
    // refused here, even the forced one, so the initial 0 stays.
    EXPECT_EQ(channel.GetCurrentBitRate(), 0u);
}

TEST(MediaChannelTest, PayloadSizeLosesHeadersAndPaddingOnlyWithSrtp) {
    BitrateRecordingChannel channel(zor::medialib::MEDIA_STREAM_VIDEO, 0, true);
    // With no SRTP profile set on the graph, 104 bytes are taken off: 1400 - 104 = 1296.
    EXPECT_EQ(channel.adjust_payload_size(1400), 1296u);
}

TEST(MediaChannelTest, PayloadSizeNeverFallsBelow64Bytes) {
    BitrateRecordingChannel channel(zor::medialib::MEDIA_STREAM_VIDEO, 0, true);
    // Derives the overhead from a size well above the floor, 1400 - 1296 = 104, so the boundary
    // sizes below follow the channel's own figure.
    const std::uint32_t overhead = 1400u - channel.adjust_payload_size(1400);
    // Sizes under the overhead matter because the arithmetic is unsigned: 103 - 104 would wrap to
    // a huge value instead of going negative. The last two sizes leave 63 and exactly 64 bytes,
    // the edge of the floor.
    for (const std::uint32_t size : {0u, 1u, 64u, 103u, overhead, overhead + 63, overhead + 64}) {
        EXPECT_EQ(channel.adjust_payload_size(size), 64u) << size;
    }
    // First size above the floor: 169 - 104 = 65, so the result grows by one byte again.
    EXPECT_EQ(channel.adjust_payload_size(overhead + 65), 65u);
}

TEST(MediaChannelTest, TransmitProfileChangesOfItsGraphReachTheChannel) {
    BitrateRecordingChannel channel(zor::medialib::MEDIA_STREAM_VIDEO, 0, true);
    // Two null profiles are a valid argument: the call succeeds and still counts as a change to
    // announce.
    ASSERT_EQ(channel.GetRTPGraph()->SetTransmitSRTPProfile({nullptr, nullptr}), Error::Success);
    // Comparing the whole list demands exactly one notice, carrying the channel's own graph.
    EXPECT_EQ(channel.profileChanges, std::vector<RTPGraph*>{channel.GetRTPGraph()});
}

std::shared_ptr<MediaChannel> Channel(MediaStreamType type, int index) {
    // The encoder's answer does not matter to the holder tests, since none of them sets a bitrate.
    return std::make_shared<BitrateRecordingChannel>(type, index, false);
}

TEST(MediaChannelHolderTest, ChannelsByStreamTypeAndIndex) {
    MediaChannelHolder holder;
    auto audio = Channel(zor::medialib::MEDIA_STREAM_AUDIO, 0);
    ASSERT_TRUE(holder.AddMediaChannel(audio));
    EXPECT_TRUE(holder.HasMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 0));
    EXPECT_EQ(holder.GetMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 0), audio);
    // Asking for an index that was not added is an ordinary miss: false from one call, null from
    // the other.
    EXPECT_FALSE(holder.HasMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 3));
    EXPECT_EQ(holder.GetMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 3), nullptr);
    EXPECT_FALSE(holder.HasMediaChannel(zor::medialib::MEDIA_STREAM_VIDEO, 0));

    auto text = Channel(zor::medialib::MEDIA_STREAM_TEXT, 2);
    ASSERT_TRUE(holder.AddMediaChannel(text));
    // Index 2 was filled without 0 and 1, so slots may have gaps, and a gap must read as absent.
    EXPECT_FALSE(holder.HasMediaChannel(zor::medialib::MEDIA_STREAM_TEXT, 0));
    EXPECT_FALSE(holder.HasMediaChannel(zor::medialib::MEDIA_STREAM_TEXT, 1));
    EXPECT_EQ(holder.GetMediaChannel(zor::medialib::MEDIA_STREAM_TEXT, 2), text);

    // The same slot again replaces and releases the first.
    std::weak_ptr<MediaChannel> first = audio;
    // Drops the test's own reference, leaving the holder's as the one that keeps the first channel
    // alive; otherwise the weak pointer could not expire below.
    audio.reset();
    auto second = Channel(zor::medialib::MEDIA_STREAM_AUDIO, 0);
    ASSERT_TRUE(holder.AddMediaChannel(second));
    EXPECT_EQ(holder.GetMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 0), second);
    EXPECT_TRUE(first.expired());
}

TEST(MediaChannelHolderTest, SlotsOutsideTheModelAreRefused) {
    MediaChannelHolder holder;
    EXPECT_FALSE(holder.AddMediaChannel(nullptr));
    // The cast builds a stream type outside the named ones; the holder must check it before using
    // it to find a slot.
    EXPECT_FALSE(holder.AddMediaChannel(Channel(static_cast<MediaStreamType>(9), 0)));
    EXPECT_FALSE(holder.AddMediaChannel(Channel(zor::medialib::MEDIA_STREAM_AUDIO, -1)));
    EXPECT_FALSE(holder.HasMediaChannel(static_cast<MediaStreamType>(9), 0));
    // Lookups need the same range checks as adding does, and answer false for the same slots.
    EXPECT_FALSE(holder.HasMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, -1));
}

}  // namespace
}  // namespace FilterGraphs
