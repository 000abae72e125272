// System sleep (logind's PrepareForSleep on a private system bus) while a
// call with baresip is up or ringing: the engine's power-down ends it with
// signalling, so baresip sees it closed, before the networking goes down.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "DesktopCallFixture.h"
#include "IsolatedNetwork.h"
#include "MockLogind.h"
#include "endpoint/NetworkingImpl.h"

namespace mediaengine::test {
namespace {

using namespace std::chrono_literals;

// Takes one call through a suspend and resume announced by a mock logind, with baresip at the far
// end. Each test picks only how the call comes about; Run does the rest in a fixed order: mock
// bus, endpoint, peer, call, sleep, wake. After the sleep signal the peer must report the call
// closed, our side must reach FINISHED and networking must go down; after the wake signal
// networking must come up again.
class EndpointSleepRealPeer : public DesktopCallFixture {
protected:
    void TearDown() override {
        DesktopCallFixture::TearDown();
        m_logind.reset();
    }

    std::shared_ptr<EndpointCall> Established() { return EstablishOutgoing(); }
    std::shared_ptr<EndpointCall> RingingThere() {
        auto call = PlaceCall(m_peer->Uri());
        // An empty type means no event came within the 30 seconds. The failure is only recorded,
        // so the call is still returned and Run carries on with it.
        if (call != nullptr && m_peer->WaitEvent("CALL_INCOMING", 30s).type.empty()) {
            ADD_FAILURE() << PeerLog();
        }
        return call;
    }
    std::shared_ptr<EndpointCall> RingingHere() { return ReceiveCall(); }

    void Run(const std::function<std::shared_ptr<EndpointCall>()>& make) {
        if (!HaveBaresip()) {
            // Skipping returns from Run alone, so a test should have nothing after Run that counts
            // on a call.
            GTEST_SKIP() << zor::sip::test::kBaresipMissing;
        }
        m_logind = std::make_unique<zor::test::MockLogind>();
        if (!m_logind->Problem().empty()) {
            GTEST_SKIP() << m_logind->Problem();
        }
        // A fatal assertion inside a helper leaves only that helper; this wrapper makes Run stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(StartEndpoint());
        ASSERT_NO_FATAL_FAILURE(StartPeer());
        // Sleep is announced only once the inhibitor is held; a signal sent earlier could find the
        // engine not yet taking part.
        ASSERT_TRUE(m_logind->WaitForInhibitor("Velmora", true)) << m_logind->Inhibitors();
        const auto call = make();
        ASSERT_NE(call, nullptr);

        ASSERT_TRUE(m_logind->PrepareForSleep(true));
        EXPECT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 15s).type.empty()) << PeerLog();
        EXPECT_TRUE(WaitState(call, zor::sip::FINISHED)) << State(call);
        EXPECT_TRUE(WaitOnDispatcher(
            [] { return endpoint::NetworkingImpl::getInstancePtr()->GetState() == KDNS_Down; }));

        ASSERT_TRUE(m_logind->PrepareForSleep(false));
        EXPECT_TRUE(WaitOnDispatcher(
            [] { return endpoint::NetworkingImpl::getInstancePtr()->GetState() == KDNS_Up; }));
    }

    std::unique_ptr<zor::test::MockLogind> m_logind;
};

TEST_F(EndpointSleepRealPeer, AnEstablishedCallGetsItsByeBeforeTheNetworkGoesDown) {
    VELMORA_NET_ISOLATED(.veth = true);
    // Passed as a function because the call can be made only after Run has started the endpoint
    // and the peer.
    Run([this] { return Established(); });
}

TEST_F(EndpointSleepRealPeer, OurRingingCallIsCancelledBeforeTheNetworkGoesDown) {
    VELMORA_NET_ISOLATED(.veth = true);
    Run([this] { return RingingThere(); });
}

TEST_F(EndpointSleepRealPeer, ACallRingingHereIsRejectedBeforeTheNetworkGoesDown) {
    VELMORA_NET_ISOLATED(.veth = true);
    Run([this] { return RingingHere(); });
}

}  // namespace
}  // namespace mediaengine::test
