// The capture's probes show whatever protocol tshark takes their port for.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "IsolatedNetwork.h"
#include "TestFiles.h"
#include "WireCapture.h"

namespace {

using endpoint::test::WireCapture;

TEST(WireCaptureRealPeer, ProbesShowWhateverTsharkDecodesTheirPortAs) {
    VELMORA_NET_ISOLATED();
    if (!WireCapture::Available()) {
        GTEST_SKIP() << "tshark or dumpcap missing";
    }
    const struct {
        std::uint16_t port;
        const char* decodedAs;
    } cases[] = {
        {0, "a free port"},  {27960, "Quake III"}, {26000, "Quake"},
        {25826, "collectd"}, {24576, "MINT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decodedAs);
        zor::test::TempDir dir;
        WireCapture wire(dir, "", c.port);
        ASSERT_TRUE(wire.Seen(1));
        ASSERT_TRUE(wire.Seen(2));
    }
}

}  // namespace
