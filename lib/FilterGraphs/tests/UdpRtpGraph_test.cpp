#include "FilterGraphs/UdpRtpGraph.h"

#include <gtest/gtest.h>

namespace FilterGraphs {
namespace {

// Every link the graph lays is checked by ShouldAlwaysSucceed, which throws:
// construction succeeding means every chain connected.
TEST(UdpRtpGraphTest, BuildsEveryChainForEachStreamType) {
    for (const MediaStreamType type :
         {zor::medialib::MEDIA_STREAM_AUDIO, zor::medialib::MEDIA_STREAM_VIDEO,
          zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO}) {
        SCOPED_TRACE(static_cast<int>(type));
        EXPECT_NO_THROW(UdpRtpGraph("udp.test", type, 0));
    }
}

}  // namespace
}  // namespace FilterGraphs
