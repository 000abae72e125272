// A baresip whose SDP names 127.0.0.1 while its RTP leaves from the veth
// address, as peers behind NAT or on several interfaces do: the call stays
// up with audio both ways until we hang up.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "BaresipPeer.h"
#include "DesktopCallFixture.h"
#include "IsolatedNetwork.h"

namespace mediaengine::test {
namespace {

using namespace std::chrono_literals;

class EndpointMediaSourceRealPeer : public DesktopCallFixture {};

// Our call to it, which baresip answers.
TEST_F(EndpointMediaSourceRealPeer, MediaFromAnotherAddressThanSignalledKeepsTheCall) {
    if (!HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    zor::sip::test::BaresipOptions options = PeerOptions();
    options.mediaAddress = "127.0.0.1";
    ASSERT_NO_FATAL_FAILURE(StartPeer(options));

    const std::shared_ptr<EndpointCall> call = EstablishOutgoing();
    ASSERT_NE(call, nullptr);
    EXPECT_FALSE(WaitOnDispatcher([&] { return call->IsFinished(); }, 12s))
        << "the call ended in " << State(call) << "\n"
        << PeerLog();
    EXPECT_EQ(State(call), zor::sip::ESTABLISHED);
    const auto packets = [&](bool receiving) {
        return OnDispatcher([&] {
            const auto totals = call->GetChannelTotalInfo(zor::medialib::MEDIA_STREAM_AUDIO);
            return (receiving ? totals->totalReceiving : totals->totalSending)->packets;
        });
    };
    // Some ten seconds of 20 ms packets each way.
    EXPECT_GT(packets(true), 250u) << PeerLog();
    EXPECT_GT(packets(false), 250u);
    EXPECT_FALSE(m_peer->WaitEvent("CALL_RTPESTAB", 1s).type.empty()) << "baresip heard nothing\n"
                                                                      << PeerLog();
    ASSERT_NO_FATAL_FAILURE(HangUpBoth(call));
}

}  // namespace
}  // namespace mediaengine::test
