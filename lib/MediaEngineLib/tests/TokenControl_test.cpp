/*
 * Checks the token control base class and the presentation control that is driven by it. A
 * recording token control stands in for the transport: it notes what is sent, and its Rise methods
 * play the messages of the peer. These go to the registered listener, which is the presentation
 * control itself once init has run. The tests then compare sent messages, state signals,
 * activations and log lines with the expected ones. A table runs one step per row on a new
 * control.
 */
#include "presentation/TokenControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingAppender.h"
#include "presentation/TokenPresentationMediaControl.h"
#include "support/CallFakes.h"
#include "support/PresentationRecorders.h"
#include "zor/log/Category.h"

using presentation::PresentationMediaControlType;
using presentation::TokenControl;
using presentation::TokenControlListener;
using presentation::TokenControlType;
using presentation::TokenPresentationMediaControl;
using zor::log::Priority;
using zor::log::test::RecordingAppender;
using zor::mediaengine::test::FakePresentationCallControl;

namespace {

// Records what one log category writes during its lifetime. The category outlives this object, so
// the destructor has to undo the changes; it removes all of the category's appenders and sets the
// priority to NotSet, whatever was there before.
class LogCapture {
public:
    explicit LogCapture(const char* name) : m_category(zor::log::Category::GetInstance(name)) {
        auto appender = std::make_unique<RecordingAppender>();
        // The plain pointer is kept because ownership moves to the category two lines down. It is
        // good until the destructor removes the appenders.
        m_appender = appender.get();
        // Lets the low-priority lines through too, as some tests expect lines of level 7.
        m_category.SetPriority(Priority::Debug);
        m_category.AddAppender(std::move(appender));
    }
    ~LogCapture() {
        m_category.remove_all_appenders();
        m_category.SetPriority(Priority::NotSet);
    }
    // "<priority>|<message>" for every line.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const auto& e : m_appender->Events()) {
            out.push_back(std::to_string(e->GetPriority().GetLevel()) + "|" +
                          std::string(e->data(), e->size()));
        }
        return out;
    }

private:
    zor::log::Category& m_category;
    RecordingAppender* m_appender;
};

using FakeTokenControl = zor::mediaengine::test::RecordingTokenControl;

using RecordingListener = zor::mediaengine::test::RecordingTokenListener;

TEST(TokenControl, StartAndStopRunTheirHooksOncePerTransition) {
    FakeTokenControl t;
    // A stop before any start is no transition, so the record begins with "start".
    t.Stop();
    t.Start();
    t.Start();
    EXPECT_TRUE(t.IsStarted());
    t.Stop();
    t.Stop();
    EXPECT_FALSE(t.IsStarted());
    EXPECT_EQ(t.sent, (std::vector<std::string>{"start", "stop"}));
}

TEST(TokenControl, SendsOnlyWhileStarted) {
    LogCapture log("presentation.tokencontrol");
    FakeTokenControl t;
    // A send before the start is dropped with one log line and does not reach the transport hook.
    t.SendGrantTokenControl();
    EXPECT_TRUE(t.sent.empty());
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"4|SendGrantTokenControl: Token control is not started!"}));

    t.Start();
    t.SendRequestTokenControl();
    t.SendReleaseTokenControl();
    t.SendGrantTokenControl();
    t.SendRejectTokenControl();
    t.SendOwnerTokenControl();
    t.Stop();
    // Dropped again after the stop, so "owner" appears once in the record, before "stop".
    t.SendOwnerTokenControl();
    EXPECT_EQ(t.sent, (std::vector<std::string>{"start", "request", "release", "grant", "reject",
                                                "owner", "stop"}));
}

TEST(TokenControl, RaisesGoToTheListenerWhateverTheStartedFlag) {
    // Never started in this test: the flag limits sending, while receiving depends only on a
    // listener being set.
    FakeTokenControl t;
    t.RiseOnReceiveTokenControlRequest();  // no listener: dropped
    RecordingListener l;
    t.SetTokenControlListener(&l);
    t.RiseOnReceiveTokenControlRequest();
    t.RiseOnReceiveTokenControlRelease();
    t.RiseOnReceiveTokenControlGranted();
    t.RiseOnReceiveTokenControlReleased();
    t.RiseOnReceiveTokenControlRejected();
    t.RiseOnReceiveTokenControlOwner();
    t.RiseOnReceiveTokenControlOwnerResponse();
    // Null detaches the listener, so the raise after it adds no second "owner".
    t.SetTokenControlListener(nullptr);
    t.RiseOnReceiveTokenControlOwner();
    EXPECT_EQ(l.got, (std::vector<std::string>{"request", "release", "granted", "released",
                                               "rejected", "owner", "ownerResponse"}));
}

TEST(TokenControl, TypeNames) {
    EXPECT_STREQ(presentation::to_string(TokenControlType::SIP_DUAL), "SIP_DUAL");
    EXPECT_STREQ(presentation::to_string(TokenControlType::BFCP), "BFCP");
    EXPECT_STREQ(presentation::to_string(TokenControlType::H323), "H323");
    // A value without a name of its own must still give a printable string and not a null pointer.
    EXPECT_STREQ(presentation::to_string(static_cast<TokenControlType>(3)), "UNKNOWN");
}

// The token-driven control with a fake transport; a grant records the
// activation and leaves the state to the test.
class TokenDriven : public TokenPresentationMediaControl {
public:
    using TokenPresentationMediaControl::ChangeIncomingPresentationState;
    using TokenPresentationMediaControl::ChangeOutgoingPresentationState;
    using TokenPresentationMediaControl::TokenPresentationMediaControl;

    PresentationMediaControlType GetType() const override {
        return PresentationMediaControlType::H323;
    }
    // Fixed to true so that no start in these tests is turned down for lack of resources.
    bool is_enough_resources() override { return true; }

    // The cast is unchecked and relies on create_token_control below making this very type. The
    // result is null without a token, and is valid only while the token is alive.
    FakeTokenControl* Token() const {
        return static_cast<FakeTokenControl*>(GetTokenControl().get());
    }

    int created = 0;
    int activations = 0;
    bool makeToken = true;

protected:
    std::shared_ptr<TokenControl> create_token_control() override {
        // Counted even when null is returned, so a test can tell how often the control asked for a
        // token.
        ++created;
        return makeToken ? std::make_shared<FakeTokenControl>() : nullptr;
    }
    // Reports success without changing any state, which is why the outgoing state stays at
    // STARTING after a grant in the table below.
    bool OnActivateOutgouingPresentation() override {
        ++activations;
        return true;
    }
};

using Signal = zor::mediaengine::test::PresentationSignal;

class TokenPresentationTest : public ::testing::Test {
protected:
    TokenPresentationTest() {
        control = std::make_shared<TokenDriven>(call);
        zor::mediaengine::test::RecordSignals(*control, signals);
    }

    // Declared before the control that is built on it, so it is destroyed after it.
    FakePresentationCallControl call;
    std::shared_ptr<TokenDriven> control;
    std::vector<Signal> signals;
};

TEST_F(TokenPresentationTest, InitOnceDeinitOnce) {
    // Without an init before it, this must do nothing.
    control->deinit();
    control->init();
    // This reference keeps the token alive after deinit has dropped it, so its listener and record
    // can still be read.
    auto token = control->GetTokenControl();
    control->init();
    // The second init neither asks for another token nor replaces the first.
    EXPECT_EQ(control->created, 1);
    EXPECT_EQ(control->GetTokenControl(), token);
    auto* fake = control->Token();
    EXPECT_EQ(fake->GetTokenControlListener(), control.get());
    control->deinit();
    EXPECT_EQ(control->GetTokenControl(), nullptr);
    // The listener is a plain pointer to the control, so deinit must clear it for whoever still
    // holds the token.
    EXPECT_EQ(token->GetTokenControlListener(), nullptr);
    EXPECT_EQ(static_cast<FakeTokenControl&>(*token).sent,
              (std::vector<std::string>{"start", "stop"}));
    control->deinit();
}

TEST_F(TokenPresentationTest, WithoutTokenControlMessagesAreDroppedWithTheirLines) {
    LogCapture log("presentation.TokenPresentationMediaControl");
    control->makeToken = false;
    control->init();
    EXPECT_EQ(control->GetTokenControl(), nullptr);
    // The start succeeds and the state moves to STARTING although the request had nowhere to go;
    // only the log shows that it was dropped.
    EXPECT_TRUE(control->StartOutgouingPresentation());
    control->RejectIncomingPresentation();
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "7|send_token_request: Token Control is not defined. Skipped.",
                               "4|send_token_rejected: Token Control is not defined. Skipped."}));
    EXPECT_EQ(control->GetOutgoingPresentationState(), KDPS_STARTING);
}

// The first four steps are calls from the local side; the Got steps are messages from the peer,
// raised through the token control.
enum class Step {
    StartOut,
    StopOut,
    StartIn,
    RejectIn,
    GotRequest,
    GotRelease,
    GotGranted,
    GotRejected,
    GotReleased,
    GotOwner,
    GotOwnerResponse
};

// One row: the states before (out0, in0), a step, and what must follow from it. Fields ending in 1
// are the states afterwards; sent, signals and activations cover the step alone, without the
// setup.
struct TokenCase {
    const char* name;
    KDPresentationState out0;
    KDPresentationState in0;
    Step step;
    KDPresentationReasonCode rc;
    KDPresentationState out1;
    KDPresentationState in1;
    std::vector<std::string> sent;
    std::vector<Signal> signals;
    int activations;
};

// Needs a control with a token, so init must have run: the Got steps go through it unchecked. The
// reason code matters to StopOut alone.
void Play(TokenDriven& c, Step step, KDPresentationReasonCode rc) {
    auto* t = c.Token();
    switch (step) {
        case Step::StartOut:
            c.StartOutgouingPresentation();
            break;
        case Step::StopOut:
            c.StopOutgoingPresentation(rc);
            break;
        case Step::StartIn:
            c.StartIncomingPresentation();
            break;
        case Step::RejectIn:
            c.RejectIncomingPresentation();
            break;
        case Step::GotRequest:
            t->RiseOnReceiveTokenControlRequest();
            break;
        case Step::GotRelease:
            t->RiseOnReceiveTokenControlRelease();
            break;
        case Step::GotGranted:
            t->RiseOnReceiveTokenControlGranted();
            break;
        case Step::GotRejected:
            t->RiseOnReceiveTokenControlRejected();
            break;
        case Step::GotReleased:
            t->RiseOnReceiveTokenControlReleased();
            break;
        case Step::GotOwner:
            t->RiseOnReceiveTokenControlOwner();
            break;
        case Step::GotOwnerResponse:
            t->RiseOnReceiveTokenControlOwnerResponse();
            break;
    }
}

TEST(TokenPresentationMachine, TransitionTable) {
    const auto I = KDPS_INACTIVE, P = KDPS_STOPPING, S = KDPS_STARTING, A = KDPS_ACTIVE;
    const auto OK = KDPR_Success, REJ = KDPR_TokenRequestRejected;
    // The first row reads: both sides inactive, StartOut, then outgoing STARTING and incoming
    // inactive, with "request" sent, one 'o' signal and no activation. In the signals, 'o' and 'i'
    // carry a new outgoing or incoming state with its reason, 'q' is a request of the peer and 'r'
    // its release. A rejection passes through STOPPING to INACTIVE by itself, while a stop stays
    // at STOPPING. A stop with the rejection reason sends no release.
    const std::vector<TokenCase> cases = {
        {"start sends a request", I, I, Step::StartOut, OK, S, I, {"request"}, {{'o', S, OK}}, 0},
        {"second start sends nothing", S, I, Step::StartOut, OK, S, I, {}, {}, 0},
        {"grant while starting activates", S, I, Step::GotGranted, OK, S, I, {}, {}, 1},
        {"grant while inactive is ignored", I, I, Step::GotGranted, OK, I, I, {}, {}, 0},
        {"grant while active is ignored", A, I, Step::GotGranted, OK, A, I, {}, {}, 0},
        {"reject while starting ends the start",
         S,
         I,
         Step::GotRejected,
         OK,
         I,
         I,
         {},
         {{'o', P, REJ}, {'o', I, REJ}},
         0},
        {"reject while active is ignored", A, I, Step::GotRejected, OK, A, I, {}, {}, 0},
        {"stop on time-out sends a release",
         S,
         I,
         Step::StopOut,
         KDPR_Timeout,
         P,
         I,
         {"release"},
         {{'o', P, KDPR_Timeout}},
         0},
        {"stop from active sends a release",
         A,
         I,
         Step::StopOut,
         OK,
         P,
         I,
         {"release"},
         {{'o', P, OK}},
         0},
        {"stop for a rejection sends nothing",
         S,
         I,
         Step::StopOut,
         REJ,
         P,
         I,
         {},
         {{'o', P, REJ}},
         0},
        {"stop when inactive sends nothing", I, I, Step::StopOut, OK, I, I, {}, {}, 0},
        {"accept sends a grant", I, I, Step::StartIn, OK, I, S, {"grant"}, {{'i', S, OK}}, 0},
        {"refuse sends a reject", I, I, Step::RejectIn, OK, I, I, {"reject"}, {}, 0},
        {"peer request is shown", I, I, Step::GotRequest, OK, I, I, {}, {{'q'}}, 0},
        {"peer release from active",
         I,
         A,
         Step::GotRelease,
         OK,
         I,
         P,
         {},
         {{'r'}, {'i', P, OK}},
         0},
        {"peer release while stopping", I, P, Step::GotRelease, OK, I, P, {}, {{'r'}}, 0},
        {"peer release while inactive",
         I,
         I,
         Step::GotRelease,
         OK,
         I,
         P,
         {},
         {{'r'}, {'i', P, OK}},
         0},
        {"released changes nothing", P, I, Step::GotReleased, OK, P, I, {}, {}, 0},
        {"owner changes nothing", I, S, Step::GotOwner, OK, I, S, {}, {}, 0},
        {"owner response changes nothing", S, I, Step::GotOwnerResponse, OK, S, I, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresentationCallControl fake;
        // A new control for each row, so no state, signal or count carries over.
        TokenDriven control(fake);
        control.init();
        // The starting states are set directly, before the recorder is attached, so the signals of
        // this setup do not count as results.
        control.ChangeOutgoingPresentationState(c.out0, OK);
        control.ChangeIncomingPresentationState(c.in0, OK);
        std::vector<Signal> got;
        zor::mediaengine::test::RecordSignals(control, got);
        // Removes the "start" that init left in the record.
        control.Token()->sent.clear();
        Play(control, c.step, c.rc);
        EXPECT_EQ(control.GetOutgoingPresentationState(), c.out1);
        EXPECT_EQ(control.GetIncomingPresentationState(), c.in1);
        EXPECT_EQ(control.Token()->sent, c.sent);
        EXPECT_EQ(got, c.signals);
        EXPECT_EQ(control.activations, c.activations);
        control.deinit();
    }
}

TEST_F(TokenPresentationTest, WrongStateLines) {
    LogCapture log("presentation.TokenPresentationMediaControl");
    control->init();
    // Nothing has been started, so this grant and the rejection after it arrive in the wrong
    // state, and each leaves its own line.
    control->Token()->RiseOnReceiveTokenControlGranted();
    control->Token()->RiseOnReceiveTokenControlRejected();
    // Now the state is STARTING, so the same rejection is taken as a real answer and logs a
    // different line.
    control->StartOutgouingPresentation();
    control->Token()->RiseOnReceiveTokenControlRejected();
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "4|ActivateOutgouingPresentation: Presentation token granted while outgoing "
                  "presentation not in STARTING state, ignoring",
                  "7|OnReceiveTokenControlRejected: Presentation token request rejected while "
                  "outgoing presentation not in STARTING state.",
                  "7|OnReceiveTokenControlRejected: Presentation token request rejected by "
                  "remote endpoint."}));
}

TEST_F(TokenPresentationTest, DroppedWithoutDeinitLeavesNoListener) {
    control->init();
    // Holds the token past the end of its control, as another owner could.
    auto token = control->GetTokenControl();
    // Drops the control without deinit, so its destruction has to stop the token and clear the
    // listener. Otherwise the token would keep a pointer to a destroyed object, and the next raise
    // would call through it.
    control.reset();
    EXPECT_EQ(token->GetTokenControlListener(), nullptr);
    EXPECT_FALSE(token->IsStarted());
}

}  // namespace
