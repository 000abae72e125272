/*
 * Drives the RDP presentation control against a fake call and a scripted stream, and checks the
 * states, modes and call requests that come out. Input enters through the start and stop methods
 * or through OnSessionUpdated, whose outcome depends on the stream's receiving flag, the receive
 * bandwidth and the states already held. The fixture tests log each state change as direction,
 * state and reason. The table test builds a new call and control per row, so no state carries
 * over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "presentation/RdpPresentationMediaControl.h"
#include "support/CallFakes.h"
#include "support/PresentationRecorders.h"

using presentation::PresentationMediaControlType;
using presentation::RdpPresentationMediaControl;
using zor::mediaengine::test::FakePresentationCallControl;
using zor::mediaengine::test::ScriptedPresentationStream;
using zor::mediaengine::test::SessionWith;

namespace {

using Change = zor::mediaengine::test::PresentationSignal;

// Makes the two state setters public, so a test can put the control into a chosen pair of states
// without walking the path that leads there.
class Rdp : public RdpPresentationMediaControl {
public:
    using RdpPresentationMediaControl::ChangeIncomingPresentationState;
    using RdpPresentationMediaControl::ChangeOutgoingPresentationState;
    using RdpPresentationMediaControl::RdpPresentationMediaControl;
};

// The fake call is a base class, so call and stream exist before the control member is built from
// call, and they outlive it.
class PresentationRdpTest : public ::testing::Test,
                            protected zor::mediaengine::test::FakeCallWithPresentation {
protected:
    // The body runs after the member initializers, so control and changes both exist when the
    // recorder is attached.
    PresentationRdpTest() { zor::mediaengine::test::RecordSignals(*control, changes); }

    std::shared_ptr<Rdp> control = std::make_shared<Rdp>(call);
    std::vector<Change> changes;
};

TEST_F(PresentationRdpTest, StartIsActiveAtOnceAndStopInactiveAtOnce) {
    EXPECT_EQ(control->GetType(), PresentationMediaControlType::RDP);
    EXPECT_TRUE(control->StartOutgouingPresentation());
    // One start call passes through both states, with no session update in between.
    EXPECT_EQ(changes, (std::vector<Change>{{'o', KDPS_STARTING, KDPR_Success},
                                            {'o', KDPS_ACTIVE, KDPR_Success}}));
    // The stream follows the states: send only or inactive.
    EXPECT_EQ(stream->GetAllowedModes(), KDMM_SENDONLY | KDMM_INACTIVE);
    changes.clear();
    EXPECT_TRUE(control->StopOutgoingPresentation(KDPR_Timeout));
    // The caller's reason travels with STOPPING only; the INACTIVE that follows carries Success.
    EXPECT_EQ(changes, (std::vector<Change>{{'o', KDPS_STOPPING, KDPR_Timeout},
                                            {'o', KDPS_INACTIVE, KDPR_Success}}));
    EXPECT_EQ(stream->GetAllowedModes(), KDMM_INACTIVE);
    // One entry per state change, repeats included: STARTING leaves INACTIVE, ACTIVE adds the send
    // bit, STOPPING already takes it away, and INACTIVE writes the same value again.
    EXPECT_EQ(call.allowedModes,
              (std::vector<KDMediaMode>{KDMM_INACTIVE, KDMM_INACTIVE | KDMM_SENDONLY, KDMM_INACTIVE,
                                        KDMM_INACTIVE}));
}

TEST_F(PresentationRdpTest, EnoughResourcesFromTransmitBandwidth) {
    // The limit is inclusive: 219 fails and 220 passes. This check reads the transmit rate, while
    // the session table below varies the receive rate.
    const struct {
        unsigned kbps;
        bool enough;
    } cases[] = {{0, false}, {219, false}, {220, true}, {15360, true}};
    for (const auto& c : cases) {
        call.transmitKbps = c.kbps;
        EXPECT_EQ(control->is_enough_resources(), c.enough) << c.kbps;
    }
}

// out0 and in0 are forced before the update, out1 and in1 are expected after it, and calls lists
// the requests the control must have made on the call, in order.
struct SessionCase {
    const char* name;
    bool withStream;
    bool receiving;
    bool overMain;
    unsigned rxKbps;
    KDPresentationState out0;
    KDPresentationState in0;
    KDPresentationState out1;
    KDPresentationState in1;
    std::vector<std::string> calls;
};

TEST(PresentationRdpSession, UpdateTable) {
    const auto I = KDPS_INACTIVE, P = KDPS_STOPPING, S = KDPS_STARTING, A = KDPS_ACTIVE;
    const std::vector<SessionCase> cases = {
        {"receiving ends the local presentation", true, true, false, 2048, A, I, I, A, {}},
        {"receiving keeps a pending local start", true, true, false, 2048, S, I, S, A, {}},
        {"receiving ends a local stop", true, true, false, 2048, P, I, I, A, {}},
        {"219 kbit/s switches the presentation off",
         true,
         true,
         false,
         219,
         I,
         S,
         I,
         I,
         {"offer:0", "accept:0"}},
        {"220 kbit/s is enough", true, true, false, 220, I, S, I, A, {}},
        {"over the main video any bandwidth", true, true, true, 0, I, I, I, A, {}},
        {"not receiving ends the incoming one", true, false, false, 2048, A, A, A, I, {}},
        {"not receiving keeps a pending incoming start", true, false, false, 2048, I, S, I, S, {}},
        {"no stream ends the incoming one", false, false, false, 2048, I, A, I, I, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresentationCallControl call;
        auto stream = std::make_shared<ScriptedPresentationStream>();
        // A row without a stream still has a session, which differs from having no session at all,
        // as in the last test.
        call.session = c.withStream ? SessionWith(stream) : std::make_shared<endpoint::Session>();
        call.session->SetPresentationOverMainVideo(c.overMain);
        stream->receiving = c.receiving;
        call.receiveKbps = c.rxKbps;
        Rdp control(call);
        control.ChangeOutgoingPresentationState(c.out0, KDPR_Success);
        control.ChangeIncomingPresentationState(c.in0, KDPR_Success);
        control.OnSessionUpdated();
        EXPECT_EQ(control.GetOutgoingPresentationState(), c.out1);
        EXPECT_EQ(control.GetIncomingPresentationState(), c.in1);
        // An empty list is a check too: apart from the 219 kbit/s row, no update may send an offer
        // or accept request.
        EXPECT_EQ(call.calls, c.calls);
    }
}

TEST_F(PresentationRdpTest, AllowedModeFollowsTheStatesBothWays) {
    stream->receiving = true;
    control->OnSessionUpdated();
    EXPECT_EQ(control->GetIncomingPresentationState(), KDPS_ACTIVE);
    EXPECT_EQ(call.allowedMode, KDMM_INACTIVE | KDMM_RECVONLY);
    EXPECT_EQ(stream->GetAllowedModes(), KDMM_RECVONLY | KDMM_INACTIVE);

    stream->receiving = false;
    control->OnSessionUpdated();
    EXPECT_EQ(control->GetIncomingPresentationState(), KDPS_INACTIVE);
    // The receive bit is given back with the presentation.
    EXPECT_EQ(call.allowedMode, KDMM_INACTIVE);

    // STARTING adds nothing.
    control->StartIncomingPresentation();
    EXPECT_EQ(call.allowedMode, KDMM_INACTIVE);
    // Unlike an outgoing start, an incoming one stops at STARTING; in this test ACTIVE came only
    // from an update with a receiving stream.
    EXPECT_EQ(changes, (std::vector<Change>{{'i', KDPS_ACTIVE, KDPR_Success},
                                            {'i', KDPS_INACTIVE, KDPR_Success},
                                            {'i', KDPS_STARTING, KDPR_Success}}));
}

TEST(PresentationRdpSession, WithoutSessionNothingBreaks) {
    FakePresentationCallControl call;
    Rdp control(call);
    // The call's session is left unset, yet the start still reaches ACTIVE and the call still gets
    // the send bit.
    EXPECT_TRUE(control.StartOutgouingPresentation());
    control.OnSessionUpdated();
    EXPECT_EQ(control.GetOutgoingPresentationState(), KDPS_ACTIVE);
    EXPECT_EQ(call.allowedMode, KDMM_INACTIVE | KDMM_SENDONLY);
}

}  // namespace
