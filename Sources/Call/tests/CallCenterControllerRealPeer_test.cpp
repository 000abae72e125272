// The call-center controller over a real engine called by baresip: a ringing
// call told to the observers, declined; one accepted, its session's
// controller kept until the far end hangs up; and one accepted while a call
// is open, which is hung up first.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVCallCenter.h"
#include "BridgeBaresipFixture.h"
#include "Call/CallCenterController.h"
#include "Call/CallSessionController.h"
#include "Core/Base/AppClock.h"

namespace orvo {
namespace {

using test::waitUntil;

// Keeps what the controller tells its observer: event names in order, and the caller details of
// each ringing. rings() empties the names, while the details are never emptied, so the last of
// them belongs to the latest caller.
struct Heard final : CallCenterObserver {
    void callCenterDidStartWaitingForIncomingCallAnswer(CallCenterController&,
                                                        const IncomingCallInfo& info) override {
        events.push_back("ringing");
        infos.push_back(info);
    }
    void callCenterDidFailWaitingForIncomingCallAnswer(CallCenterController&) override {
        events.push_back("ringing ended");
    }
    void callCenterWillOpenSession(CallCenterController&) override { events.push_back("open"); }
    bool heard(const std::string& event) const {
        return std::count(events.begin(), events.end(), event) > 0;
    }
    std::vector<std::string> events;
    std::vector<IncomingCallInfo> infos;
};

class CallCenterControllerBaresipRealPeer : public test::BridgeBaresipFixture {
protected:
    // Until the controller has a call waiting, told to the observers.
    bool rings() {
        // Old names go first so that an earlier call's ringing cannot end this wait. The dial has
        // to come just before: a ringing told ahead of this line is wiped, and the wait runs out.
        heard->events.clear();
        return waitUntil([&] { return controller->isHasIncomingCall() && heard->heard("ringing"); },
                         kWaitMs);
    }
    bool activeSession() {
        return waitUntil(
            [&] {
                // Read afresh on each poll, since it is null before a session opens and becomes
                // another object when calls are switched.
                const auto session = controller->callSessionController();
                return session && session->isCallActive();
            },
            kWaitMs);
    }

    // Members are destroyed from the last up, so the controller goes before the center it was
    // given by plain pointer, and the clock outlives both.
    ManualAppClock clock;
    std::unique_ptr<ZVCallCenter> center;
    std::unique_ptr<CallCenterController> controller;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
};

TEST_F(CallCenterControllerBaresipRealPeer, IncomingCallsDeclinedAcceptedAndSwitched) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startPeers("OrvoCallCenterIn"));
    center = std::make_unique<ZVCallCenter>(endpoint, nullptr, clock);
    controller = std::make_unique<CallCenterController>(clock);
    controller->setupWithCallCenter(center.get(), nullptr);
    controller->addObserver(heard);

    // Declined.
    ASSERT_TRUE(peer->Dial(ourUri()).ok) << logs();
    ASSERT_TRUE(rings()) << logs();
    ASSERT_EQ(heard->infos.size(), 1u);
    // The caller is told without the scheme: bob@ and the host, not sip:bob@ and the host.
    EXPECT_FALSE(heard->infos[0].sipIdentifier.startsWith(QStringLiteral("sip:")));
    EXPECT_TRUE(heard->infos[0].sipIdentifier.startsWith(QStringLiteral("bob@")))
        << heard->infos[0].sipIdentifier.toStdString();
    EXPECT_FALSE(heard->infos[0].calleeIdentifier.isEmpty());
    controller->rejectIncomingCall();
    EXPECT_FALSE(controller->isHasIncomingCall());
    const auto declined = peerEvent("CALL_CLOSED");
    // 603 is SIP's Decline, so bob's side learns of a refusal, not of a busy line or a timeout.
    EXPECT_NE(declined.param.find("603"), std::string::npos) << declined.param;
    EXPECT_EQ(controller->callSessionController(), nullptr);

    // Accepted: a session opens and its controller goes when bob hangs up.
    ASSERT_TRUE(peer->Dial(ourUri()).ok) << logs();
    ASSERT_TRUE(rings()) << logs();
    controller->acceptIncomingCallWithAudioOnly(true);
    EXPECT_FALSE(controller->isHasIncomingCall());
    peerEvent("CALL_ESTABLISHED");
    ASSERT_TRUE(activeSession()) << logs();
    // rings() emptied the names, so this "open" belongs to the call just accepted.
    EXPECT_TRUE(waitUntil([&] { return heard->heard("open"); }, kWaitMs));
    ASSERT_TRUE(peer->Hangup().ok) << logs();
    peerEvent("CALL_CLOSED");
    EXPECT_TRUE(waitUntil([&] { return controller->callSessionController() == nullptr; }, kWaitMs));

    // Accepted while bob's call is open: bob's call ends, carol's starts.
    ASSERT_TRUE(peer->Dial(ourUri()).ok) << logs();
    ASSERT_TRUE(rings()) << logs();
    controller->acceptIncomingCallWithAudioOnly(false);
    peerEvent("CALL_ESTABLISHED");
    ASSERT_TRUE(activeSession()) << logs();
    // Holding the old controller lets its session be read after the switch. It also keeps its
    // address from being reused, so comparing it with the new one is sound.
    const auto first = controller->callSessionController();
    auto& carol = addPeer("carol");
    ASSERT_TRUE(carol.Dial(ourUri()).ok) << logs();
    ASSERT_TRUE(rings()) << logs();
    EXPECT_TRUE(heard->infos.back().sipIdentifier.startsWith(QStringLiteral("carol@")));
    controller->acceptIncomingCallWithAudioOnly(true);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Bob's call may still be active at the first polls, so an active session is not
            // enough: it must belong to another controller than before.
            const auto session = controller->callSessionController();
            return session && session != first && session->isCallActive();
        },
        kWaitMs))
        << logs();
    EXPECT_TRUE(first->session()->isCallFinished());
    peerEvent("CALL_CLOSED");
    EXPECT_FALSE(controller->isHasIncomingCall());

    // The controller goes first, as it was set up with a pointer to the center. Both go here
    // because a fixture's members are destroyed after its TearDown has run.
    controller.reset();
    center.reset();
}

}  // namespace
}  // namespace orvo
