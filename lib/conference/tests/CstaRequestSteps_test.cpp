// The CSTA setup steps and the CSTA context over the landed CSTA session of
// a test endpoint, against the fake SIP core on the simulated clock: the
// engine's answers are hand-made SIP responses.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "CstaTestEngine.h"
#include "RecordingAppender.h"
#include "SipFramingHelpers.h"
#include "TestEndpoint.h"
#include "TestPointCall.h"
#include "conference/ConferenceTypes.h"
#include "conference/fsm/CallStep.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateMachine.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "conference/fsm/csta/RequestResponseStep.h"
#include "conference/fsm/csta/SwitchSessionStep.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/KDTError.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/log/Priority.h"
#include "zor/sip/CSTACall.h"

namespace conference::fsm::csta::test {
namespace {

using namespace zor::sip;
using namespace zor::sip::test;
using Journal = std::vector<std::string>;

// Stands for the state that owns the steps: journals their reports.
class ReportState : public State {
public:
    // The journal is the fixture's and is held by reference, so it has to outlive the state. The
    // machine is a plain pointer and must do the same.
    ReportState(StateMachine* machine, std::shared_ptr<StateContextBase> context, Journal& journal)
        : State(machine, KDCCS_Initializing, std::move(context)), m_journal(journal) {}
    // A step that succeeds reports through Update, which carries no step name. A test that must
    // know which of several steps succeeded has to answer them one at a time.
    void Update() override { m_journal.push_back("update"); }
    void Exit(State*) override {}
    // Written as the word error, the step's name, the reason as a number and the code. A
    // MakeConnectionStep added as "connection" and refused with 486 gives "error connection 14
    // 486".
    void OnStepError(ConfProvisionStep* step, KDConferenceConnectionReasonCode reason,
                     long code) override {
        m_journal.push_back("error " + Name(step) + " " + std::to_string(reason) + " " +
                            std::to_string(code));
    }
    using State::OnStepError;
    // A step that was not entered in names shows as "?", so a report from an unexpected step fails
    // the comparison instead of crashing.
    std::string Name(const ConfProvisionStep* step) const {
        const auto found = names.find(step);
        return found != names.end() ? found->second : "?";
    }
    // Keyed by the address of the step. The fixture keeps its steps alive until TearDown, so an
    // address is not reused for a second step within a test.
    std::map<const ConfProvisionStep*, std::string> names;

private:
    Journal& m_journal;
};

// Runs a step against the scripted engine. A test adds a step, executes it on the loop, picks up
// the request with LastSent, delivers a hand-made response and compares the journal. The context,
// the states and the journal belong to the loop, so test code reaches them through OnLoop.
class CstaRequestStepsTest : public CstaEngineFixture {
protected:
    // The base comes first because it makes the endpoint the context points to. The machine then
    // needs the context, and the state needs both.
    void SetUp() override {
        CstaEngineFixture::SetUp();
        OnLoop([&] {
            context = std::make_shared<ConferenceStateContext>(ep.get(), kService);
            context->SetLocalUserAddress("sip:alice@192.0.2.1");
            machine = std::make_shared<StateMachine>(context);
            state = std::make_shared<ReportState>(machine.get(), context, journal);
        });
    }
    // Releases in the reverse order of SetUp, since the links back are plain pointers: steps point
    // to their state, the state to the machine and the context to the endpoint. Open transactions
    // are finished before any of that goes.
    void TearDown() override {
        FinishTransactions();
        OnLoop([&] {
            steps.clear();
            retired.clear();
            state.reset();
            machine.reset();
            context.reset();
            DestroyEndpoint();
        });
        CallFixture::TearDown();
    }

    // A step of `Step` for the state, known in the journal as `name`.
    template <class Step>
    Step* Add(const std::string& name) {
        // The step is tied to the state and the context that are current at this moment, so steps
        // added after a test has replaced them belong to the replacements. The fixture owns the
        // step; the returned pointer is valid until TearDown clears the list.
        return OnLoop([&] {
            auto step = std::make_shared<Step>(state.get(), context);
            // Entered before the caller can execute the step, so even its first report has a name.
            state->names[step.get()] = name;
            steps.push_back(step);
            return step.get();
        });
    }
    // The conference's own session towards the service, as the endpoint's
    // networking would address it.
    std::shared_ptr<EndpointCSTASession> OwnSession() {
        // The checks here are EXPECTs because gtest allows ASSERT only in functions that return
        // void, and this lambda returns the session.
        return OnLoop([&] {
            auto session = context->CreateSession();
            EXPECT_TRUE(session);
            session->GetCSTACall()->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
            session->GetCSTACall()->localContact = MakeContact("sip:alice@192.0.2.1:5070");
            // The steps take their session from the context. Without this line the first step
            // would make another session, without the addresses set above.
            context->SetCSTASession(session);
            return session;
        });
    }
    // The own session with its INVITE answered: later requests go in INFO.
    std::shared_ptr<EndpointCSTASession> EstablishedSession() {
        // A new session has no dialog yet, so the first request travels in the body of its INVITE.
        // Answering that one normally establishes the session and leaves a single update in the
        // journal.
        auto session = OwnSession();
        auto* first = Add<SystemStatusStep>("opening");
        OnLoop([&] { first->Execute(); });
        EXPECT_TRUE(DeliverResponse(Answer(LastSent("INVITE"), 200, kNormal)));
        OnLoop([&] {
            // The opening step's report is checked and then removed, so the test that called this
            // starts with an empty journal.
            EXPECT_EQ(journal, Journal{"update"});
            journal.clear();
        });
        return session;
    }
    // A session on the conference call's dialog, the call established.
    std::shared_ptr<EndpointCSTASession> CallSession() {
        // Here the dialog is the one of the conference call. The 200 with an SDP answer must
        // arrive before the session is made on the call, which the state check inside the lambda
        // confirms.
        std::shared_ptr<EndpointCall> call = PlacedCall();
        EXPECT_TRUE(DeliverResponse(Reply(LastSent("INVITE"), 200, "f1", PcmuSdp("sendrecv"))));
        return OnLoop([&] {
            EXPECT_EQ(call->GetState(), ESTABLISHED);
            auto session = context->CreateSessionForCall(call);
            EXPECT_TRUE(session);
            context->SetCSTASession(session);
            return session;
        });
    }
    // The conference call, invited and not yet answered.
    std::shared_ptr<EndpointCall> PlacedCall() {
        std::shared_ptr<EndpointCall> call = NewCall("sip:focus@192.0.2.2");
        OnLoop([&] {
            EXPECT_TRUE(call->Invite());
            // The callback is invoked by hand directly after Invite, in the same turn of the loop,
            // so the INVITE is there for the caller to answer.
            call->onActiveStateSuccess();
            // SwitchSessionStep and CallAnswerStep are given just a state and a context, so this
            // is how they get to know the call.
            context->SetCall(call);
        });
        return call;
    }
    // Hands out the reports since the last call and leaves the journal empty. Comparing the result
    // with a journal of one entry therefore also shows that the step did not report twice.
    Journal Take() {
        return OnLoop([&] { return std::exchange(journal, {}); });
    }

    std::shared_ptr<ConferenceStateContext> context;
    std::shared_ptr<StateMachine> machine;
    std::shared_ptr<ReportState> state;
    // Owns the steps made by Add. A step that has reported stays here too, so late events would
    // still find it alive and show up in the journal.
    std::vector<std::shared_ptr<ConfProvisionStep>> steps;
    // States replaced while their steps may still report.
    std::vector<std::shared_ptr<ReportState>> retired;
    // Declared last and therefore destroyed first, while the states refer to it. TearDown has to
    // release the current and the retired states before the members go.
    Journal journal;
};

TEST_F(CstaRequestStepsTest, EachStepReadsItsAnswerIntoTheContext) {
    OwnSession();
    auto* status = Add<SystemStatusStep>("status");
    OnLoop([&] { status->Execute(); });
    // The session is new, so the request is found in an INVITE. After the 200 below, the requests
    // in the loop go out as INFO.
    auto invite = LastSent("INVITE");
    ASSERT_TRUE(invite);
    EXPECT_NE(Body(invite).find("RequestSystemStatus"), std::string::npos);
    ASSERT_TRUE(DeliverResponse(Answer(invite, 200, kNormal)));
    EXPECT_EQ(Take(), Journal{"update"});

    auto* features = Add<GetCSTAFeaturesStep>("features");
    auto* connection = Add<MakeConnectionStep>("connection");
    auto* monitor = Add<MonitorStartStep>("monitor");
    // The order of the rows matters: the monitor is started on the focus that the answer to
    // MakeConnection has put in the context.
    const struct {
        ConfProvisionStep* step;
        const char* root;
        std::string answer;
    } rows[] = {{features, "GetCSTAFeatures", kFeatures},
                {connection, "MakeConnection", kFocus},
                {monitor, "MonitorStart", kMonitor}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.root);
        OnLoop([&] { row.step->Execute(); });
        auto info = LastSent("INFO");
        ASSERT_TRUE(info);
        EXPECT_NE(Body(info).find(row.root), std::string::npos);
        ASSERT_TRUE(DeliverResponse(Answer(info, 200, row.answer)));
        EXPECT_EQ(Take(), Journal{"update"});
    }
    OnLoop([&] {
        const auto& f = context->GetSupportedFeatures();
        EXPECT_TRUE(f.holdCall);
        EXPECT_TRUE(f.makeCall);
        EXPECT_TRUE(f.videoLayout);
        // One feature is checked as absent, so a reader that simply switched everything on would
        // not pass.
        EXPECT_FALSE(f.retrieveCall);
        // The monitor was started on the focus the connection answered.
        EXPECT_EQ(context->GetConferenceURI(), "sip:focus@192.0.2.2");
        // MonitorStart was the last row, so the last INFO is still its request, and the focus must
        // appear in its body.
        EXPECT_NE(Body(LastSent("INFO")).find("sip:focus@192.0.2.2"), std::string::npos);
        EXPECT_EQ(context->GetMonitorCrossRefID(), "m1");
        EXPECT_FALSE(context->IsFailureResponse());
    });
}

// An expected line such as "error s 12 481" has the reason 12 and the SIP status 481. When the
// answer itself is read, the code is 0 and the reason is derived from the content: 404 on the call
// gives 23, 403 gives 24, and an empty 500 gives 19, the same as an empty 200.
TEST_F(CstaRequestStepsTest, FailedAnswersGiveTheStepsReasonAndCode) {
    // On the conference call's dialog a refused INFO is an answer without a
    // body; on the own session's dialog it is a failure of the request.
    const struct {
        const char* name;
        bool onCall;
        int code;
        std::string body;
        const char* expected;
    } rows[] = {
        {"status overload", false, 200, kOverload, "error s 405 0"},
        {"connection csta error", false, 200, kInvalidCallId, "error c 411 0"},
        {"status empty 200", false, 200, "", "error s 19 0"},
        {"status refused 481", false, 481, "", "error s 12 481"},
        {"status empty 404 on the call", true, 404, "", "error s 23 0"},
        {"connection empty 403 on the call", true, 403, "", "error c 24 0"},
        {"status empty 500 on the call", true, 500, "", "error s 19 0"},
    };
    // The rows are gone through twice, once per kind of session, so the session is set up once for
    // all rows that share it. The second pass replaces the context's session by the one on the
    // call.
    for (const bool onCall : {false, true}) {
        if (onCall) {
            CallSession();
        } else {
            EstablishedSession();
        }
        for (const auto& row : rows) {
            if (row.onCall != onCall) {
                continue;
            }
            SCOPED_TRACE(row.name);
            // The row before has left the flag set. Without clearing it, the check at the end of
            // the loop would pass even if this step did not set it.
            OnLoop([&] { context->SetFailureResponse(false); });
            // The text "error " takes the positions 0 to 5, so position 6 is the step's letter: s
            // makes a SystemStatusStep, the other rows a MakeConnectionStep. The cast gives both
            // branches of the conditional a common type.
            ConfProvisionStep* step =
                row.expected[6] == 's' ? static_cast<ConfProvisionStep*>(Add<SystemStatusStep>("s"))
                                       : Add<MakeConnectionStep>("c");
            OnLoop([&] { step->Execute(); });
            auto info = LastSent("INFO");
            ASSERT_TRUE(info);
            ASSERT_TRUE(DeliverResponse(Answer(info, row.code, row.body)));
            EXPECT_EQ(Take(), Journal{row.expected});
            OnLoop([&] { EXPECT_TRUE(context->IsFailureResponse()); });
        }
    }
}

// The same refusal is given to four different steps, so the code stays 486 while the reason tells
// the steps apart. The session remains usable after a refused INFO, which the following rows
// depend on.
TEST_F(CstaRequestStepsTest, EachFailureReasonIsTheStepsOwn) {
    auto session = EstablishedSession();
    auto* features = Add<GetCSTAFeaturesStep>("features");
    auto* connection = Add<MakeConnectionStep>("connection");
    auto* monitor = Add<MonitorStartStep>("monitor");
    auto* stop = Add<MonitorStopStep>("stop");
    const struct {
        ConfProvisionStep* step;
        const char* expected;
    } rows[] = {{features, "error features 13 486"},
                {connection, "error connection 14 486"},
                {monitor, "error monitor 15 486"},
                {stop, "error stop 16 486"}};
    for (const auto& row : rows) {
        OnLoop([&] { row.step->Execute(); });
        ASSERT_TRUE(DeliverResponse(Answer(LastSent("INFO"), 486)));
        EXPECT_EQ(Take(), Journal{row.expected});
    }
}

// Several requests are open on one session, and a step must recognise its own answer. The text
// alone is not enough when two steps send the same request, so the CSeq has to match as well.
TEST_F(CstaRequestStepsTest, AnAnswerIsTakenOnlyForTheSameTextAndCSeq) {
    auto session = EstablishedSession();
    // Sent directly through the session, with no step behind it, so its answer has no taker among
    // the steps.
    OnLoop([&] { EXPECT_TRUE(session->SendRequest("<Other/>")); });
    auto other = LastSent("INFO");
    auto* first = Add<SystemStatusStep>("first");
    auto* second = Add<SystemStatusStep>("second");
    // Both steps execute in one turn, but their requests leave one after the other: the second
    // INFO appears once the first has been answered. That is why LastSent is asked again after
    // each answer.
    OnLoop([&] {
        first->Execute();
        second->Execute();
    });
    // The other request's answer is nobody's here.
    ASSERT_TRUE(DeliverResponse(Answer(other, 200, kOverload)));
    // Lets the simulated clock run, so a report that was merely delayed would be in the journal
    // before it is checked for being empty.
    RunForMs(100);
    EXPECT_EQ(Take(), Journal{});
    // Two identical pending requests: each answer goes to its own step.
    auto firstInfo = LastSent("INFO");
    // Makes sure that a new INFO was sent after the foreign one, so the answer below is not
    // delivered to the old request again.
    ASSERT_NE(firstInfo, other);
    ASSERT_TRUE(DeliverResponse(Answer(firstInfo, 200, kNormal)));
    RunForMs(100);
    EXPECT_EQ(Take(), Journal{"update"});
    auto secondInfo = LastSent("INFO");
    ASSERT_NE(secondInfo, firstInfo);
    EXPECT_EQ(Body(secondInfo), Body(firstInfo));
    // The second answer is made an error on purpose. An update would not say which step it came
    // from, whereas the error line names the second one.
    ASSERT_TRUE(DeliverResponse(Answer(secondInfo, 200, kOverload)));
    EXPECT_EQ(Take(), Journal{"error second 405 0"});
}

TEST_F(CstaRequestStepsTest, ARequestThatCannotGoOutFailsAfterExecuteReturned) {
    // While the own session's INVITE is pending nothing else can go out,
    // which the session also reports as an error.
    auto session = OwnSession();
    // Takes up the session's INVITE, which stays unanswered, so the step's request has nothing to
    // travel in.
    OnLoop([&] { EXPECT_TRUE(session->SendRequest("<Opening/>")); });
    auto* step = Add<MakeConnectionStep>("connection");
    // The journal is checked in the same turn as Execute. A failure reported from inside Execute
    // would reach the state while it is still starting the step, so the report has to wait for a
    // later turn.
    OnLoop([&] {
        step->Execute();
        EXPECT_EQ(journal, Journal{});
    });
    // Runs what is queued on the loop without moving the clock forward: the report is deferred by
    // a turn, not by a timer.
    RunForMs(0);
    // The reason here is 1 and the code is the local error WrongState, unlike a refusal by the
    // engine, which gives this step 14 and the SIP status.
    EXPECT_EQ(Take(), Journal{"error connection 1 " +
                              std::to_string(static_cast<long>(KDTError::WrongState))});
    // Released: the session's later reports are not the step's.
    ASSERT_TRUE(DeliverResponse(Answer(LastSent("INVITE"), 486)));
    RunForMs(100);
    EXPECT_EQ(Take(), Journal{});
}

// No session is set up beforehand, so the step has to create one through the context.
TEST_F(CstaRequestStepsTest, TheFirstStepMakesTheSessionAndNoSessionFailsTheStep) {
    auto* status = Add<SystemStatusStep>("status");
    OnLoop([&] {
        // ASSERT inside the lambda leaves just the lambda; the test itself goes on after OnLoop.
        ASSERT_FALSE(context->GetCSTASession());
        status->Execute();
        ASSERT_TRUE(context->GetCSTASession());
        EXPECT_EQ(parts->sessions->GetCount(), 1u);
    });
    // A service that is no SIP URI makes no session: the step fails alone.
    OnLoop([&] {
        context = std::make_shared<ConferenceStateContext>(ep.get(), "not a uri");
        // The first step still points to the old state and its request is unanswered, so that
        // state has to stay alive after the fixture has moved on to a new one.
        retired.push_back(state);
        state = std::make_shared<ReportState>(machine.get(), context, journal);
    });
    auto* lonely = Add<GetCSTAFeaturesStep>("lonely");
    // With no session to send on, Execute still returns before the failure is reported. The line
    // that follows has the reason 13 of this step and the code 0, as there was no SIP response.
    OnLoop([&] {
        lonely->Execute();
        EXPECT_FALSE(context->GetCSTASession());
        EXPECT_EQ(journal, Journal{});
    });
    RunForMs(0);
    EXPECT_EQ(Take(), Journal{"error lonely 13 0"});
}

TEST_F(CstaRequestStepsTest, TheSessionEndingFailsTheWaitingStep) {
    auto session = OwnSession();
    auto* step = Add<SystemStatusStep>("status");
    OnLoop([&] { step->Execute(); });
    // The engine refuses the session's INVITE: its failure is the step's
    // answer (12 with the status); nothing more follows.
    ASSERT_TRUE(DeliverResponse(Answer(LastSent("INVITE"), 503)));
    RunForMs(100);
    EXPECT_EQ(Take(), Journal{"error status 12 503"});
}

TEST_F(CstaRequestStepsTest, TheSessionMovesOntoTheCallOnceItIsEstablished) {
    auto own = EstablishedSession();
    // Counts how often a session lets this handler go. The object lives on the test's stack, so
    // the session has to release it before the test ends.
    struct Released : EndpointCSTASessionEventHandlerDefaultImpl {
        void Release() override { ++count; }
        int count = 0;
    } handler;
    // Registered while the own session is current, so the handler sits on the session that is
    // about to be replaced.
    OnLoop([&] { context->AddSessionEventHandler(&handler); });
    std::shared_ptr<EndpointCall> call = PlacedCall();
    auto* step = Add<SwitchSessionStep>("switch");
    OnLoop([&] { step->Execute(); });
    // A provisional response leaves the call unestablished, and the step must neither fail nor
    // switch yet.
    ASSERT_TRUE(DeliverResponse(Reply(LastSent("INVITE"), 180, "f1")));
    RunForMs(100);
    // Ringing: it waits.
    EXPECT_EQ(Take(), Journal{});
    // Taken before the call is established, so the comparison at the end counts just the BYEs
    // caused by the switch.
    const std::size_t byes = Sent("BYE");
    ASSERT_TRUE(DeliverResponse(Reply(LastSent("INVITE"), 200, "f1", PcmuSdp("sendrecv"))));
    RunForMs(100);
    EXPECT_EQ(Take(), Journal{"update"});
    OnLoop([&] {
        const auto& session = context->GetCSTASession();
        ASSERT_TRUE(session);
        EXPECT_NE(session, own);
        EXPECT_EQ(session->GetEndpointCall(), call);
        // The old session let its handlers go, was ended and left the list.
        EXPECT_EQ(handler.count, 1);
        EXPECT_EQ(own->GetState(), CSTASessionState_Finished);
        // Two sessions existed for a moment. A count of 1 together with the check above means that
        // the new one is listed and the old one is gone.
        EXPECT_EQ(parts->sessions->GetCount(), 1u);
    });
    // Exactly one BYE: it ends the old session's dialog, while the call that now carries the
    // session goes on.
    EXPECT_EQ(Sent("BYE"), byes + 1);
    // The test holds a reference to the old session, so it is given up on the loop instead of by
    // the test's own thread of control at the end of the function.
    OnLoop([&] { own.reset(); });
}

TEST_F(CstaRequestStepsTest, TheSwitchFailsOnACallThatCannotCarryASession) {
    // No call at all, and a call that ends while the step waits.
    auto* without = Add<SwitchSessionStep>("without");
    OnLoop([&] { without->Execute(); });
    EXPECT_EQ(Take(), Journal{"error without 22 0"});
    PlacedCall();
    auto* step = Add<SwitchSessionStep>("switch");
    OnLoop([&] { step->Execute(); });
    // The call is refused with 486, but the step reports the code 0, the same as with no call: its
    // reason 22 concerns the call as a carrier, not the SIP status.
    ASSERT_TRUE(DeliverResponse(Reply(LastSent("INVITE"), 486, "f1")));
    RunForMs(100);
    EXPECT_EQ(Take(), Journal{"error switch 22 0"});
}

TEST_F(CstaRequestStepsTest, TheConferenceCallEndingFailsTheWaitingStep) {
    CallSession();
    auto* step = Add<SystemStatusStep>("status");
    // Both calls are made in one turn, so the request is still unanswered when the call is hung
    // up.
    OnLoop([&] {
        step->Execute();
        context->GetCall()->Hangup();
    });
    RunForMs(100);
    const Journal got = Take();
    ASSERT_FALSE(got.empty());
    // Searching with rfind from position 0 matches only at the start, so this is a test for a
    // prefix. It fixes the reason 22 and leaves the code open, and the size check below rules out
    // a second report.
    EXPECT_EQ(got.front().rfind("error status 22 ", 0), 0u) << got.front();
    EXPECT_EQ(got.size(), 1u);
}

// The answer step on a call that is not ringing: it answers nothing itself.
TEST_F(CstaRequestStepsTest, TheAnswerStepFollowsACallAnsweredByOtherMeans) {
    const struct {
        const char* name;
        int code;  // the engine's final answer to the call; 0: no call
        const char* expected;
    } rows[] = {{"no call", 0, "error answer 18 0"},
                {"established", 200, "update"},
                {"refused", 486, "error answer 18 486"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* step = Add<CallAnswerStep>("answer");
        // Code 0 stands for no call in the context, where the step fails as soon as it is
        // executed. The other rows place a call, execute the step while the call is unanswered and
        // check that it waits.
        if (row.code == 0) {
            OnLoop([&] { step->Execute(); });
        } else {
            PlacedCall();
            OnLoop([&] { step->Execute(); });
            RunForMs(100);
            EXPECT_EQ(Take(), Journal{});
            // The SDP goes with the 200 alone. A refusal passes its status on, so 486 gives "error
            // answer 18 486", whereas the row without a call has the code 0.
            ASSERT_TRUE(DeliverResponse(Reply(LastSent("INVITE"), row.code, "f1",
                                              row.code == 200 ? PcmuSdp("sendrecv") : "")));
            RunForMs(100);
        }
        EXPECT_EQ(Take(), Journal{row.expected});
        // Takes the call out of the context, so the next row begins without the one that was just
        // answered or refused.
        OnLoop([&] { context->SetCall(nullptr); });
    }
}

// ---- the context

TEST_F(CstaRequestStepsTest, HangupEndsTheSessionUnlessAFailedSetupKeepsItsCall) {
    // The session is kept alive in just one of the four combinations, when the setup failed and
    // failures are being ignored. Either flag alone still ends it.
    const struct {
        const char* name;
        bool ignore, failed;
        bool hungUp;
    } rows[] = {{"plain", false, false, true},
                {"failed only", false, true, true},
                {"ignored only", true, false, true},
                {"failed and ignored", true, true, false}};
    zor::log::Category& category = zor::log::Category::GetInstance("conference.statecontext");
    auto owned = std::make_unique<zor::log::test::RecordingAppender>();
    // The category takes over the appender, so this reference stays valid until the appenders are
    // removed at the end of the test.
    zor::log::test::RecordingAppender& log = *owned;
    category.AddAppender(std::move(owned));
    category.SetPriority(zor::log::Priority::Trace);
    const std::string notice =
        "Hangup. Conference initialization failed and Call hangup is suppressed. We are not "
        "hangup a csta session because it's hangup a call";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = EstablishedSession();
        const std::size_t byes = Sent("BYE");
        // The appender collects the lines of all rows, so the size at this point marks where the
        // lines of this row begin.
        const std::size_t lines = log.Messages().size();
        OnLoop([&] {
            context->SetIgnoreFailureResponses(row.ignore);
            context->SetFailureResponse(row.failed);
            const std::size_t before = parts->sessions->GetCount();
            // In all four rows the context gives up its session and the list gets shorter by one,
            // also when the session is not ended. The test's own pointer keeps the session alive,
            // so its state can be read afterwards.
            context->Hangup();
            EXPECT_FALSE(context->GetCSTASession());
            EXPECT_EQ(parts->sessions->GetCount(), before - 1);
            EXPECT_EQ(session->GetState() == CSTASessionState_Finished, row.hungUp);
        });
        // The BYE, the final state and the notice must agree: an ended session sends one BYE and
        // logs no notice, a kept one sends none and logs the notice once.
        EXPECT_EQ(Sent("BYE") - byes, row.hungUp ? 1u : 0u);
        const std::vector<std::string> messages = log.Messages();
        EXPECT_EQ(std::count(messages.begin() + lines, messages.end(), notice), row.hungUp ? 0 : 1);
        // Closes this row's transactions before the next row sets up its session.
        FinishTransactions();
    }
    // Categories are looked up by name and shared by the whole process, so the appender and the
    // Trace level must not stay behind for other tests. The reference to the appender is not used
    // after this.
    category.remove_all_appenders();
    category.SetPriority(zor::log::Priority::NotSet);
}

TEST_F(CstaRequestStepsTest, WithoutASessionTheContextRegistersNothing) {
    struct Counter : EndpointCSTASessionEventHandlerDefaultImpl {
        void OnIncomingRequest(const EndpointCSTASessionPtr&, long, const std::string&) override {
            ++requests;
        }
        int requests = 0;
    } counter;
    OnLoop([&] {
        EXPECT_EQ(context->GetConferenceURIForCall(), "");
        // Without a session there is nothing to attach the handler to, and both calls must simply
        // return. The counter is checked at the end, after the hang-up.
        context->AddSessionEventHandler(&counter);
        context->RemoveSessionEventHandler(&counter);
        // Only the base hang-up: nothing to end.
        context->Hangup();
        EXPECT_EQ(parts->sessions->GetCount(), 0u);
        const auto& f = context->GetSupportedFeatures();
        // All twelve feature flags must start as false, so a feature counts as offered only after
        // an answer has said so.
        EXPECT_FALSE(f.holdCall || f.retrieveCall || f.clearConnection || f.muteParticipant ||
                     f.unmuteParticipant || f.muteAll || f.unmuteAll || f.monitorStop ||
                     f.conferenceLock || f.makeCall || f.videoLayout || f.videoLayoutPane);
        context->SetConferenceURI("sip:focus@192.0.2.2");
        // The address for calls follows the conference URI as soon as that is known, with no
        // session needed.
        EXPECT_EQ(context->GetConferenceURIForCall(), "sip:focus@192.0.2.2");
    });
    EXPECT_EQ(counter.requests, 0);
}

// The participant commands reach the conference's session and focus through
// the context, and no session gives them none.
TEST_F(CstaRequestStepsTest, TheContextOffersTheCommandsItsSessionAndFocus) {
    OnLoop([&] {
        EXPECT_EQ(context->GetCommandSession(), nullptr);
        EXPECT_EQ(context->GetConferenceStateHandler(), nullptr);
        context->SetConferenceURI("sip:focus@192.0.2.2");
        EXPECT_EQ(context->GetFocusURI(), "sip:focus@192.0.2.2");
    });
    OwnSession();
    OnLoop([&] { EXPECT_NE(context->GetCommandSession(), nullptr); });
}

}  // namespace
}  // namespace conference::fsm::csta::test
