#include <gtest/gtest.h>

#include <memory>

#include "AudioToneFit.h"
#include "LoopbackNetworking.h"
#include "LoopbackSockets.h"
#include "PeerProcess.h"
#include "RecordingSinks.h"
#include "SdesKeys.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/sip/SRTPProfile.h"

namespace FilterGraphs::test {
namespace {

TEST(LoopbackNetworkingTest, ListsOnlyLoopbackWhileInstalledAndRestoresThePrevious) {
    auto before = endpoint::Networking::getInstancePtr();
    {
        ScopedLoopbackNetworking scoped;
        auto installed = endpoint::Networking::getInstancePtr();
        ASSERT_EQ(installed, scoped.Get());
        int addresses = 0;
        for (const auto& info : installed->GetNetworkInterfaces()) {
            for (const auto& address : info->addresses) {
                EXPECT_TRUE(address.to_address_string() == "127.0.0.1" ||
                            address.to_address_string() == "::1")
                    << address.to_string();
                ++addresses;
            }
        }
        EXPECT_EQ(addresses, 2);
        // What keep-alives are sent from.
        EXPECT_EQ(installed->get_IPv4_address().to_address_string(), "127.0.0.1");
        EXPECT_EQ(installed->get_IPv6_address().to_address_string(), "::1");
    }
    EXPECT_EQ(endpoint::Networking::getInstancePtr(), before);
}

// ICE gathers host candidates from 127.0.0.1 alone: the family of the
// chosen local address, of the loopback interface only.
TEST(LoopbackNetworkingTest, HostAddressesForIceAreTheLoopbackIPv4OneWhileInstalled) {
    auto before = endpoint::IAllowedHostAddresses::getInstancePtr();
    {
        ScopedLoopbackNetworking networking;
        ScopedLoopbackHostAddresses scoped;
        auto installed = endpoint::IAllowedHostAddresses::getInstancePtr();
        ASSERT_NE(installed, nullptr);
        std::vector<zor::net::inet_address> addresses;
        installed->query_allowed_host_addresses(addresses);
        ASSERT_EQ(addresses.size(), 1u);
        EXPECT_EQ(addresses[0].to_address_string(), "127.0.0.1");
    }
    EXPECT_EQ(endpoint::IAllowedHostAddresses::getInstancePtr(), before);
    // Without networking there is nothing to gather from.
    LoopbackHostAddresses alone;
    std::vector<zor::net::inet_address> none;
    if (!endpoint::Networking::getInstancePtr()) {
        alone.query_allowed_host_addresses(none);
        EXPECT_TRUE(none.empty());
    }
}

TEST(LoopbackSocketsTest, PairsBindOnLoopbackWithRtcpApartOrMuxed) {
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("sockets", zor::base::Thread::Normal);
    const auto fixed = zor::sip::test::FreeSipPort(1);
    ASSERT_NE(fixed, 0);
    struct Case {
        bool mux;
        std::uint16_t port;
    } const cases[] = {{false, 0}, {true, 0}, {false, fixed}};
    for (const auto& c : cases) {
        auto pair = BindLoopbackRtpPair(dispatcher, "audio", c.mux, c.port);
        const auto rtp = pair.RtpAddress();
        const auto rtcp = pair.RtcpAddress();
        EXPECT_EQ(rtp.to_address_string(), "127.0.0.1");
        EXPECT_NE(rtp.port(), 0);
        EXPECT_EQ(pair.rtcp == nullptr, c.mux);
        if (c.mux) {
            EXPECT_EQ(rtcp.port(), rtp.port());
        } else {
            EXPECT_NE(rtcp.port(), rtp.port());
        }
        if (c.port != 0) {
            EXPECT_EQ(rtp.port(), c.port);
            EXPECT_EQ(rtcp.port(), c.port + 1);
        }
    }
}

TEST(SdesKeysTest, SeedsGiveRepeatableDistinctKeys) {
    const auto a = MakeSdesProfiles(1, true);
    ASSERT_TRUE(a.first && a.first->key && a.second && a.second->key);
    EXPECT_EQ(a.first->suite, kDefaultSdesSuite);
    EXPECT_EQ(a.first->key->getKeyInBase64(), MakeSdesProfile(1)->key->getKeyInBase64());
    EXPECT_NE(a.first->key->getKeyInBase64(), a.second->key->getKeyInBase64());
    EXPECT_EQ(a.first->key->getKeyInBase64().size(), 40u);
    EXPECT_EQ(MakeSdesProfiles(2).second, nullptr);
    EXPECT_EQ(MakeKeylessProfile()->key, nullptr);
}

TEST(RecordingAudioSinkTest, KeepsPcmBlocksWhoseToneIsFound) {
    for (const double hz : {300.0, 1000.0, 2500.0}) {
        RecordingAudioSink sink;
        ASSERT_EQ(
            sink.OnMediaChange(nullptr, zor::medialib::AudioMedia(
                                            1, 16000, 320, zor::medialib::AudioMedia::PCM_S16LE)),
            zor::medialib::Error::Success);
        auto tone = zor::medialib::test::MakeTone<std::int16_t>(16000, hz, 5000, 8000);
        for (std::size_t at = 0; at < tone.size(); at += 320) {
            mem_block block;
            block.data = reinterpret_cast<std::uint8_t*>(tone.data() + at);
            block.length = 320 * sizeof(std::int16_t);
            sink.OnFrame(nullptr, &block);
        }
        EXPECT_EQ(sink.Frames(), 25u);
        EXPECT_EQ(sink.Samples(), tone);
        EXPECT_NEAR(DominantFrequency(sink.Samples(), 0, sink.Rate()), hz, 5) << hz;
    }
    EXPECT_EQ(DominantFrequency(std::vector<std::int16_t>(4000, 0), 0, 16000), 0);
}

}  // namespace
}  // namespace FilterGraphs::test
