#include "FilterGraphs/VideoCodecGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "zor/medialib/Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaChangeFilter.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/VideoCodecPerformanceReporter.h"
#include "zor/medialib/VideoFreezer.h"

namespace FilterGraphs {
namespace {

using namespace zor::medialib;

class OrderListener : public MediaChangeListener {
public:
    OrderListener(std::vector<const OrderListener*>& calls) : m_calls(calls) {}
    void OnMediaChanged(const Media& media) override {
        m_calls.push_back(this);
        width = static_cast<const VideoMedia&>(media).width;
    }
    std::uint32_t width = 0;

private:
    std::vector<const OrderListener*>& m_calls;
};

VideoMedia Decoded(std::uint32_t width, std::uint32_t height) {
    VideoMedia m(VideoMedia::LIVE);
    m.width = width;
    m.height = height;
    m.color_kind = VideoMedia::COLOR_YUV;
    m.pixel_format = VideoMedia::YV12;
    return m;
}

TEST(VideoCodecGraph, VideoChangesReachEveryListenerInSetOrder) {
    VideoCodecGraph graph("udp.video", MEDIA_STREAM_VIDEO, 0);
    std::vector<const OrderListener*> calls;
    // Allocated apart so the set order differs from the insertion order by chance only.
    std::vector<std::unique_ptr<OrderListener>> listeners;
    for (int i = 0; i < 4; ++i) {
        listeners.push_back(std::make_unique<OrderListener>(calls));
    }
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
        graph.AddMediaChangeListener(it->get());
    }
    graph.RemoveMediaChangeListener(listeners[2].get());

    // The tap as the decoders' frames reach it.
    Filter& tap = graph.media_change_tap();
    auto& in = *static_cast<IPutBufferPin*>(tap.find_pin(IN_PIN_NAME));
    in.OnMediaChange(Decoded(320, 180));
    in.OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE));  // not told

    std::vector<const OrderListener*> expected;
    for (MediaChangeListener* l : graph.GetMediaChangeListeners()) {
        expected.push_back(static_cast<const OrderListener*>(l));
    }
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(listeners[0]->width, 320u);
    EXPECT_EQ(listeners[2]->width, 0u);
}

TEST(VideoCodecGraph, SourceResolutionConnectionIsEmpty) {
    VideoCodecGraph graph("udp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    bool ran = false;
    auto connection =
        graph.connect([&](std::uint32_t, zor::mediadescription::VideoResolution) { ran = true; });
    EXPECT_FALSE(connection.connected());
    EXPECT_FALSE(ran);
}

TEST(VideoCodecGraph, MuteFlagAndFreezerModeFollowTheirSetters) {
    VideoCodecGraph graph("udp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    EXPECT_FALSE(graph.GetVideoMute());
    graph.SetVideoMute(true);
    EXPECT_TRUE(graph.GetVideoMute());
    graph.enable_video_freezer(true);
    EXPECT_EQ(graph.freezer_mode(), VideoFreezer::SEND_FROZEN_VIDEO);
    graph.enable_video_freezer(false);
    EXPECT_EQ(graph.freezer_mode(), VideoFreezer::PASS_THRU);
}

}  // namespace
}  // namespace FilterGraphs
