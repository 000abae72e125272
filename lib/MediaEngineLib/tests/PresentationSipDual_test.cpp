/*
 * Drives the SIP dual-video presentation control against fakes and checks the states, token
 * messages, call actions and signals that come out. A Rig joins a fake call holding one scripted
 * stream to a SipDual whose token control records what is sent, and Play turns a Step into a call
 * on the control or a raised token event. The table covers single transitions from forced states;
 * later tests walk whole sequences, bandwidth limits, allowed media modes and construction. Where
 * Rig::Set is used, it must precede the step under test, because it wipes the recordings made
 * while forcing the states.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingAppender.h"
#include "presentation/SipDualPresentationMediaControl.h"
#include "presentation/SipDualTokenControl.h"
#include "support/CallFakes.h"
#include "support/PresentationRecorders.h"
#include "zor/log/Category.h"

using presentation::PresentationMediaControlType;
using presentation::SipDualPresentationMediaControl;
using presentation::TokenControl;
using zor::mediaengine::test::FakePresentationCallControl;
using zor::mediaengine::test::RecordingTokenControl;
using Strings = std::vector<std::string>;

namespace {

// The SIP dual-video control over a recording token control.
class SipDual : public SipDualPresentationMediaControl {
public:
    using SipDualPresentationMediaControl::ChangeIncomingPresentationState;
    using SipDualPresentationMediaControl::ChangeOutgoingPresentationState;

    explicit SipDual(FakePresentationCallControl& call)
        : SipDualPresentationMediaControl(call, nullptr) {}

    // The cast is unchecked and relies on create_token_control below having built the object. A
    // base constructor cannot reach that override, so the token control must be created after
    // construction; the Rig calls init() before anything uses Token().
    RecordingTokenControl& Token() const {
        return static_cast<RecordingTokenControl&>(*GetTokenControl());
    }
    // The qualified call bypasses virtual dispatch, so it returns the production token control
    // instead of the recorder.
    std::shared_ptr<TokenControl> RealTokenControl() {
        return SipDualPresentationMediaControl::create_token_control();
    }

protected:
    std::shared_ptr<TokenControl> create_token_control() override {
        return std::make_shared<RecordingTokenControl>();
    }
};

using Signal = zor::mediaengine::test::PresentationSignal;

// A control on a session with one scripted presentation stream, its
// signals recorded.
struct Rig : zor::mediaengine::test::FakeCallWithPresentation {
    // Signals are recorded from after init() on, so none raised during init() reach the list. The
    // token control's "start" does stay in its sent list until Clear() runs.
    Rig() {
        control = std::make_shared<SipDual>(call);
        control->init();
        zor::mediaengine::test::RecordSignals(*control, signals);
    }
    // The destructor body runs before the members are destroyed, so deinit() still finds the
    // signals list alive.
    ~Rig() { control->deinit(); }
    // Forces both states through the control's own change methods, so the allowed media modes
    // follow as well, then drops the signals and calls this caused.
    void Set(KDPresentationState out, KDPresentationState in) {
        control->ChangeOutgoingPresentationState(out, KDPR_Success);
        control->ChangeIncomingPresentationState(in, KDPR_Success);
        Clear();
    }
    // Empties the three lists but leaves the fake call's counters and allowedMode alone. Tests
    // that call Set() twice therefore see counts such as reinvites add up.
    void Clear() {
        signals.clear();
        call.calls.clear();
        control->Token().sent.clear();
    }
    KDPresentationState Out() const { return control->GetOutgoingPresentationState(); }
    KDPresentationState In() const { return control->GetIncomingPresentationState(); }

    std::shared_ptr<SipDual> control;
    std::vector<Signal> signals;
};

// Start, Stop and Reject steps are local requests, Got steps are token messages arriving from the
// peer, and the rest report how a re-INVITE ended or that the session changed.
enum class Step {
    StartOut,
    StopOut,
    StopBeforeHold,
    StartIn,
    RejectIn,
    GotRequest,
    GotRelease,
    GotGranted,
    GotRejected,
    GotReleased,
    GotOwner,
    GotOwnerResponse,
    ReinviteOk,
    ReinviteFailed,
    ReinviteTimeout,
    SessionUpdated,
};

// Only StopOut uses rc; the other steps ignore it. Return values are dropped, since the table
// judges a step by what the Rig recorded.
void Play(Rig& rig, Step step, KDPresentationReasonCode rc) {
    auto& c = *rig.control;
    auto& t = c.Token();
    switch (step) {
        case Step::StartOut:
            c.StartOutgouingPresentation();
            break;
        case Step::StopOut:
            c.StopOutgoingPresentation(rc);
            break;
        case Step::StopBeforeHold:
            c.StopPresentationBeforeLocalHold();
            break;
        case Step::StartIn:
            c.StartIncomingPresentation();
            break;
        case Step::RejectIn:
            c.RejectIncomingPresentation();
            break;
        case Step::GotRequest:
            t.RiseOnReceiveTokenControlRequest();
            break;
        case Step::GotRelease:
            t.RiseOnReceiveTokenControlRelease();
            break;
        case Step::GotGranted:
            t.RiseOnReceiveTokenControlGranted();
            break;
        case Step::GotRejected:
            t.RiseOnReceiveTokenControlRejected();
            break;
        case Step::GotReleased:
            t.RiseOnReceiveTokenControlReleased();
            break;
        case Step::GotOwner:
            t.RiseOnReceiveTokenControlOwner();
            break;
        case Step::GotOwnerResponse:
            t.RiseOnReceiveTokenControlOwnerResponse();
            break;
        case Step::ReinviteOk:
            c.OnReinviteSucceeded();
            break;
        case Step::ReinviteFailed:
            c.onReinviteFailed();
            break;
        case Step::ReinviteTimeout:
            c.onReinviteTimeout();
            break;
        case Step::SessionUpdated:
            c.OnSessionUpdated();
            break;
    }
}

// One transition: states before, what the stream reports, the step with its reason, then the
// expected states and recordings. The lists are compared whole, so order matters and an extra
// entry fails. In a signal, 'o' is an outgoing and 'i' an incoming state change, with state and
// reason; 'q' is a peer request and 'r' a peer release, both with zeros.
struct Row {
    const char* name;
    KDPresentationState out0;
    KDPresentationState in0;
    bool sending;
    bool receiving;
    Step step;
    KDPresentationReasonCode rc;
    KDPresentationState out1;
    KDPresentationState in1;
    Strings sent;
    Strings calls;
    std::vector<Signal> signals;
};

// For the local side, the stream decides how a stop ends. While sending, StopOut sends "release"
// and stays STOPPING until a re-INVITE closes the stream; when not sending, it goes through
// STOPPING to INACTIVE at once, both signals carrying the caller's reason. A rejected token or
// failed re-INVITE supplies its own reason, whatever the row's rc. A failed re-INVITE sends
// "release" from STARTING but not from STOPPING.
TEST(PresentationSipDual, TransitionTable) {
    const auto I = KDPS_INACTIVE, P = KDPS_STOPPING, S = KDPS_STARTING, A = KDPS_ACTIVE;
    const auto OK = KDPR_Success, REJ = KDPR_TokenRequestRejected;
    // For the remote side, accepting sends "grant" and stays STARTING until media is received and
    // the owner message comes, or goes straight to ACTIVE if the stream already receives. It also
    // moves a local ACTIVE presentation to STOPPING without sending "release". A session update
    // spares STARTING states: it ends a local ACTIVE one when receiving, and an incoming ACTIVE
    // one when not receiving.
    const std::vector<Row> rows = {
        // Local presentation.
        {"start sends a request",
         I,
         I,
         false,
         false,
         Step::StartOut,
         OK,
         S,
         I,
         {"request"},
         {},
         {{'o', S, OK}}},
        {"grant: offer, accept, re-INVITE",
         S,
         I,
         false,
         false,
         Step::GotGranted,
         OK,
         S,
         I,
         {},
         {"offer:1", "accept:1", "reinvite"},
         {}},
        {"reject ends the start",
         S,
         I,
         false,
         false,
         Step::GotRejected,
         OK,
         I,
         I,
         {},
         {},
         {{'o', P, REJ}, {'o', I, REJ}}},
        {"re-INVITE done, sending: owner",
         S,
         A,
         true,
         false,
         Step::ReinviteOk,
         OK,
         S,
         I,
         {"owner"},
         {},
         {{'i', I, OK}}},
        {"re-INVITE done, not sending, starting",
         S,
         I,
         false,
         false,
         Step::ReinviteOk,
         OK,
         S,
         I,
         {},
         {},
         {}},
        {"re-INVITE done, not sending, stopping",
         P,
         I,
         false,
         false,
         Step::ReinviteOk,
         OK,
         I,
         I,
         {},
         {},
         {{'o', I, OK}}},
        {"re-INVITE failed ends the start",
         S,
         I,
         false,
         false,
         Step::ReinviteFailed,
         OK,
         I,
         I,
         {"release"},
         {},
         {{'o', P, KDPR_ReinviteFailed}, {'o', I, KDPR_ReinviteFailed}}},
        {"re-INVITE timed out ends the start",
         S,
         I,
         false,
         false,
         Step::ReinviteTimeout,
         OK,
         I,
         I,
         {"release"},
         {},
         {{'o', P, KDPR_ReinviteTimedOut}, {'o', I, KDPR_ReinviteTimedOut}}},
        {"re-INVITE failed while stopping",
         P,
         I,
         true,
         false,
         Step::ReinviteFailed,
         OK,
         I,
         I,
         {},
         {},
         {{'o', I, KDPR_ReinviteFailed}}},
        {"re-INVITE failed with nothing out",
         I,
         I,
         false,
         false,
         Step::ReinviteFailed,
         OK,
         I,
         I,
         {},
         {},
         {}},
        {"owner answered: active",
         S,
         I,
         true,
         false,
         Step::GotOwnerResponse,
         OK,
         A,
         I,
         {},
         {},
         {{'o', A, OK}}},
        {"owner answered while stopping",
         P,
         I,
         true,
         false,
         Step::GotOwnerResponse,
         OK,
         P,
         I,
         {},
         {},
         {}},
        {"stop, sending: stays stopping",
         A,
         I,
         true,
         false,
         Step::StopOut,
         OK,
         P,
         I,
         {"release"},
         {},
         {{'o', P, OK}}},
        {"stop, not sending: inactive at once with rc",
         S,
         I,
         false,
         false,
         Step::StopOut,
         KDPR_Timeout,
         I,
         I,
         {"release"},
         {},
         {{'o', P, KDPR_Timeout}, {'o', I, KDPR_Timeout}}},
        {"release answered: re-INVITE",
         P,
         I,
         true,
         false,
         Step::GotReleased,
         OK,
         P,
         I,
         {},
         {"reinvite"},
         {}},
        {"release answered while active: ignored",
         A,
         I,
         true,
         false,
         Step::GotReleased,
         OK,
         A,
         I,
         {},
         {},
         {}},
        // Remote presentation.
        {"peer request shown",
         I,
         I,
         false,
         false,
         Step::GotRequest,
         OK,
         I,
         I,
         {},
         {},
         {{'q', 0, 0}}},
        {"peer request while starting: rejected",
         S,
         I,
         false,
         false,
         Step::GotRequest,
         OK,
         S,
         I,
         {"reject"},
         {},
         {}},
        {"accept, not receiving yet",
         I,
         I,
         false,
         false,
         Step::StartIn,
         OK,
         I,
         S,
         {"grant"},
         {},
         {{'i', S, OK}}},
        {"accept, already receiving",
         I,
         I,
         false,
         true,
         Step::StartIn,
         OK,
         I,
         A,
         {"grant"},
         {},
         {{'i', S, OK}, {'i', A, OK}}},
        {"accept stops a local active one",
         A,
         I,
         true,
         false,
         Step::StartIn,
         OK,
         P,
         S,
         {"grant"},
         {},
         {{'i', S, OK}, {'o', P, OK}}},
        {"refuse sends a reject", I, I, false, false, Step::RejectIn, OK, I, I, {"reject"}, {}, {}},
        {"owner: active", I, S, false, true, Step::GotOwner, OK, I, A, {}, {}, {{'i', A, OK}}},
        {"owner while inactive: nothing", I, I, false, true, Step::GotOwner, OK, I, I, {}, {}, {}},
        {"release: inactive at once",
         I,
         A,
         false,
         true,
         Step::GotRelease,
         OK,
         I,
         I,
         {},
         {},
         {{'r', 0, 0}, {'i', I, OK}}},
        {"session: receiving ends the local one",
         A,
         I,
         true,
         true,
         Step::SessionUpdated,
         OK,
         I,
         I,
         {},
         {},
         {{'o', I, OK}}},
        {"session: receiving keeps a local start",
         S,
         S,
         false,
         true,
         Step::SessionUpdated,
         OK,
         S,
         S,
         {},
         {},
         {}},
        {"session: not receiving ends the incoming one",
         I,
         A,
         false,
         false,
         Step::SessionUpdated,
         OK,
         I,
         I,
         {},
         {},
         {{'i', I, OK}}},
        {"session: not receiving keeps an incoming start",
         I,
         S,
         false,
         false,
         Step::SessionUpdated,
         OK,
         I,
         S,
         {},
         {},
         {}},
    };
    // A new Rig for each row keeps states and recordings from leaking into the next one.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig;
        rig.stream->sending = r.sending;
        rig.stream->receiving = r.receiving;
        rig.Set(r.out0, r.in0);
        Play(rig, r.step, r.rc);
        EXPECT_EQ(rig.Out(), r.out1);
        EXPECT_EQ(rig.In(), r.in1);
        EXPECT_EQ(rig.control->Token().sent, r.sent);
        EXPECT_EQ(rig.call.calls, r.calls);
        EXPECT_EQ(rig.signals, r.signals);
    }
}

// An incoming start needs at least 220 in receiveKbps: 219 ends it and answers with "offer:0" and
// "accept:0", while 220 keeps it STARTING. With presentation over main video the limit does not
// apply, so even 0 keeps the start.
TEST(PresentationSipDual, ReceiveBandwidthDecidesAnIncomingStart) {
    const struct {
        unsigned kbps;
        bool overMain;
        KDPresentationState in;
        Strings calls;
    } cases[] = {
        {219, false, KDPS_INACTIVE, {"offer:0", "accept:0"}},
        {220, false, KDPS_STARTING, {}},
        {0, true, KDPS_STARTING, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kbps);
        Rig rig;
        rig.stream->receiving = true;
        rig.call.receiveKbps = c.kbps;
        rig.call.session->SetPresentationOverMainVideo(c.overMain);
        // Set() leaves the call list empty, so the expected offer and accept come from
        // OnSessionUpdated() alone.
        rig.Set(KDPS_INACTIVE, KDPS_STARTING);
        rig.control->OnSessionUpdated();
        EXPECT_EQ(rig.In(), c.in);
        EXPECT_EQ(rig.call.calls, c.calls);
    }
}

// Walks request, grant, re-INVITE, owner and owner response to ACTIVE, then release, its answer
// and a second re-INVITE back to INACTIVE. No Set() is used, so each state here is reached by the
// control itself.
TEST(PresentationSipDual, LocalPresentationFromStartToEnd) {
    Rig rig;
    auto& c = *rig.control;
    auto& t = c.Token();
    const auto I = KDPS_INACTIVE, P = KDPS_STOPPING, S = KDPS_STARTING, A = KDPS_ACTIVE;
    ASSERT_TRUE(c.is_enough_resources());
    ASSERT_TRUE(c.StartOutgouingPresentation());
    EXPECT_EQ(rig.call.allowedMode, KDMM_INACTIVE | KDMM_SENDONLY);
    t.RiseOnReceiveTokenControlGranted();
    // OnReinviteSucceeded() looks at the stream to tell an opened presentation from a closed one,
    // so the flag must change before the call. Here true leads to "owner"; below, false while
    // STOPPING leads to INACTIVE.
    rig.stream->sending = true;
    c.OnReinviteSucceeded();
    t.RiseOnReceiveTokenControlOwnerResponse();
    EXPECT_EQ(rig.Out(), A);
    ASSERT_TRUE(c.StopOutgoingPresentation(KDPR_Success));
    EXPECT_EQ(rig.Out(), P);
    // Stopping no longer allows sending.
    EXPECT_EQ(rig.call.allowedMode, KDMM_INACTIVE);
    t.RiseOnReceiveTokenControlReleased();
    rig.stream->sending = false;
    c.OnReinviteSucceeded();
    EXPECT_EQ(rig.Out(), I);
    // The leading "start" comes from setting up the Rig, as nothing has cleared the list since.
    EXPECT_EQ(t.sent, (Strings{"start", "request", "owner", "release"}));
    EXPECT_EQ(rig.call.calls, (Strings{"offer:1", "accept:1", "reinvite", "reinvite"}));
    EXPECT_EQ(rig.signals, (std::vector<Signal>{{'o', S, KDPR_Success},
                                                {'o', A, KDPR_Success},
                                                {'o', P, KDPR_Success},
                                                {'o', I, KDPR_Success}}));
}

// The usual answer to a release starts a re-INVITE and leaves the state STOPPING. After a stop
// before local hold, the same answer goes straight to INACTIVE and notifies the call once through
// stoppedBeforeHold.
TEST(PresentationSipDual, StopBeforeLocalHoldEndsWithoutReinvite) {
    Rig rig;
    rig.stream->sending = true;
    rig.Set(KDPS_ACTIVE, KDPS_INACTIVE);
    auto& c = *rig.control;
    EXPECT_TRUE(c.StopPresentationBeforeLocalHold());
    EXPECT_EQ(c.Token().sent, (Strings{"release"}));
    EXPECT_EQ(rig.Out(), KDPS_STOPPING);
    c.Token().RiseOnReceiveTokenControlReleased();
    EXPECT_EQ(rig.Out(), KDPS_INACTIVE);
    EXPECT_EQ(rig.call.stoppedBeforeHold, 1);
    EXPECT_EQ(rig.call.reinvites, 0);

    // The flag is clear afterwards: the next stop closes by re-INVITE.
    rig.Set(KDPS_ACTIVE, KDPS_INACTIVE);
    c.StopOutgoingPresentation(KDPR_Success);
    c.Token().RiseOnReceiveTokenControlReleased();
    // Both counters survive Set(), so 1 here is the first re-INVITE of the test and the hold count
    // has not moved.
    EXPECT_EQ(rig.call.reinvites, 1);
    EXPECT_EQ(rig.call.stoppedBeforeHold, 1);
}

// Each direction is allowed while its state is STARTING or ACTIVE: outgoing adds SENDONLY,
// incoming adds RECVONLY, and INACTIVE is present in all cases. ACTIVE out with STARTING in gives
// all three bits; STOPPING out with ACTIVE in loses SENDONLY.
TEST(PresentationSipDual, AllowedModeFromStartingAndActiveStates) {
    Rig rig;
    const struct {
        KDPresentationState out, in;
        KDMediaMode allowed;
    } cases[] = {
        {KDPS_STARTING, KDPS_INACTIVE, KDMM_INACTIVE | KDMM_SENDONLY},
        {KDPS_ACTIVE, KDPS_STARTING, KDMM_INACTIVE | KDMM_SENDONLY | KDMM_RECVONLY},
        {KDPS_STOPPING, KDPS_ACTIVE, KDMM_INACTIVE | KDMM_RECVONLY},
        {KDPS_INACTIVE, KDPS_STOPPING, KDMM_INACTIVE},
    };
    // The cases share one Rig, so they also show that a bit granted by one case is withdrawn by
    // the next.
    for (const auto& c : cases) {
        rig.Set(c.out, c.in);
        EXPECT_EQ(rig.call.allowedMode, c.allowed) << c.out << "/" << c.in;
    }
    // The stream follows the states too.
    rig.Set(KDPS_STARTING, KDPS_INACTIVE);
    EXPECT_EQ(rig.stream->GetAllowedModes(), KDMM_SENDONLY | KDMM_INACTIVE);
}

// The device check comes first and ends the decision: when it fails, the transmit bandwidth is not
// read at all, even at 15360. When it passes, one read decides, with 219 too little and 220
// enough.
TEST(PresentationSipDual, EnoughResources) {
    const struct {
        bool devices;
        unsigned kbps;
        bool enough;
        int bandwidthReads;
    } cases[] = {
        {true, 219, false, 1},
        {true, 220, true, 1},
        {false, 220, false, 0},
        {false, 15360, false, 0},
    };
    for (const auto& c : cases) {
        FakePresentationCallControl call;
        call.enoughResources = c.devices;
        call.transmitKbps = c.kbps;
        SipDual control(call);
        EXPECT_EQ(control.is_enough_resources(), c.enough) << c.devices << " " << c.kbps;
        EXPECT_EQ(call.transmitBandwidthReads, c.bandwidthReads);
    }
}

// The constructor alone lifts both pauses; init() is not called. The assertion up front proves
// that both were set, without which the later checks would show nothing.
TEST(PresentationSipDual, ConstructionReleasesThePausedDirections) {
    zor::mediaengine::test::FakeCallWithPresentation fake;
    ASSERT_TRUE(fake.stream->IsReceivingPaused() && fake.stream->IsSendingPaused());
    SipDual control(fake.call);
    EXPECT_EQ(control.GetType(), PresentationMediaControlType::SIP_DUAL);
    EXPECT_FALSE(fake.stream->IsReceivingPaused());
    EXPECT_FALSE(fake.stream->IsSendingPaused());
}

// From ACTIVE the call returns false and leaves the state and the call untouched; a presentation
// has to be STOPPING before it can be deactivated.
TEST(PresentationSipDual, DeactivateOnlyWhileStopping) {
    Rig rig;
    rig.Set(KDPS_ACTIVE, KDPS_INACTIVE);
    EXPECT_FALSE(rig.control->DeactivateOutgoingPresentation());
    EXPECT_EQ(rig.Out(), KDPS_ACTIVE);
    EXPECT_TRUE(rig.call.calls.empty());
}

// The control needs no init() here, because RealTokenControl() builds the token control directly.
// A wrong type would make the cast null and stop the test before the first use.
TEST(PresentationSipDual, TheRealTokenControlIsSipDualWithoutCallItSendsNothing) {
    FakePresentationCallControl call;
    SipDual control(call);
    auto token =
        std::dynamic_pointer_cast<presentation::SipDualTokenControl>(control.RealTokenControl());
    ASSERT_TRUE(token);
    EXPECT_EQ(token->GetType(), presentation::TokenControlType::SIP_DUAL);
    token->Start();
    token->SendRequestTokenControl();
    EXPECT_EQ(token->GetLastSentMessage(), presentation::TokenMessage::Request);
    token->Stop();
}

}  // namespace
