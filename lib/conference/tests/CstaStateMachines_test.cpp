// The four CSTA conference machines set up through their steps against the
// fake SIP core on the simulated clock: a test conference stands for the
// conference and its participant operations, the engine's answers are
// hand-made SIP responses.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CstaTestEngine.h"
#include "FsmTestSupport.h"
#include "ScriptedSessions.h"
#include "TestEndpoint.h"
#include "TestPointCall.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/ConferenceTypes.h"
#include "conference/fsm/CallStep.h"
#include "conference/fsm/FinishedState.h"
#include "conference/fsm/InitializationPendingState.h"
#include "conference/fsm/InitializingState.h"
#include "conference/fsm/State.h"
#include "conference/fsm/csta/ActiveState.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "conference/fsm/csta/StateMachines.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/CSTACall.h"

namespace conference::fsm::csta::test {
namespace {

using namespace zor::sip;
using namespace zor::sip::test;
using Journal = std::vector<std::string>;

// Stands for the conference: journals the machine's reports and, when the
// machine asks for the participants to be added, has its operation manager
// report at once that it has nothing left to run.
class TestConference : public conference::internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    TestConference(StateMachine& machine, Journal& journal)
        : m_machine(machine), m_journal(journal) {}
    void OnConnectionStateChanged(KDConferenceConnectionState state,
                                  KDConferenceConnectionReasonCode reason, long code) override {
        m_journal.push_back(std::string(ConnectionState::ToString(state)) + " " +
                            std::to_string(reason) + " " + std::to_string(code));
    }
    void OnCanStartAddingParticipants() override { m_journal.push_back("can start adding"); }
    void on_pending_user_action() override { m_journal.push_back("pending user action"); }
    void OnStartAddingParticipants() override {
        m_journal.push_back("start adding");
        if (m_machine.GetCurrentStateValue() != KDCCS_Active) {
            zor::net::IOChannelDispatcher::GetCurrentDispatcher()->Post([this] {
                m_machine.RaiseEvent(conference::internal::events::
                                         ParaticipantsOperationManagerFreedResourcesEvent());
            });
        }
    }

private:
    StateMachine& m_machine;
    Journal& m_journal;
};

enum class Kind { New, Join, CalledInto, ReceivedCall };

class CstaStateMachinesTest : public CstaEngineFixture {
protected:
    void SetUp() override { CstaEngineFixture::SetUp(); }
    void TearDown() override {
        FinishTransactions();
        OnLoop([&] {
            if (machine) {
                machine->RemoveHandler(conference.get());
                machine->Release();
            }
            machine.reset();
            conference.reset();
            context.reset();
            ep->SetHardwareHandler(nullptr);
            DestroyEndpoint();
            hardware.reset();
        });
        CstaEngineFixture::TearDown();
    }

    // The machine of `kind` over a context with the conference call (placed
    // by the engine to us for a received call, else ours, not placed yet).
    void Build(Kind kind) {
        OnLoop([&] {
            context = std::make_shared<ConferenceStateContext>(ep.get(), kService);
            context->SetLocalUserAddress("sip:alice@192.0.2.1");
            if (kind == Kind::Join) {
                context->SetConferenceURI("sip:focus@192.0.2.2");
            }
            if (kind == Kind::New) {
                // The conference's own session, addressed as the endpoint's
                // networking would (the test endpoint's sets no address).
                auto session = context->CreateSession();
                session->GetCSTACall()->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
                session->GetCSTACall()->localContact = MakeContact("sip:alice@192.0.2.1:5070");
                context->SetCSTASession(session);
            }
        });
        if (kind == Kind::ReceivedCall || kind == Kind::CalledInto) {
            call = EstablishedCall();
        } else {
            call = NewCall("sip:focus@192.0.2.2");
        }
        OnLoop([&] {
            context->SetCall(call);
            switch (kind) {
            case Kind::New:
                machine = std::make_shared<NewConferenceStateMachine>(context);
                break;
            case Kind::Join:
                machine = std::make_shared<OnJoinToConferenceStateMachine>(context);
                break;
            case Kind::CalledInto:
                machine = std::make_shared<OnCalledIntoConferenceStateMachine>(context);
                break;
            case Kind::ReceivedCall:
                machine = std::make_shared<OnReceivedCallFromConferenceStateMachine>(context);
                break;
            }
            conference = std::make_shared<TestConference>(*machine, journal);
            machine->AddHandler(conference.get());
        });
    }
    std::shared_ptr<EndpointCall> EstablishedCall() {
        std::shared_ptr<EndpointCall> placed = NewCall("sip:focus@192.0.2.2");
        OnLoop([&] {
            EXPECT_TRUE(placed->Invite());
            placed->onActiveStateSuccess();
        });
        EXPECT_TRUE(DeliverResponse(Reply(LastSent("INVITE"), 200, "f1", PcmuSdp("sendrecv"))));
        return placed;
    }
    void Move(KDConferenceConnectionState target) {
        OnLoop([&] { machine->DelayTransitionTo(target); });
        RunForMs(100);
    }
    // Answers the last request that carried `root` (INFO, else INVITE).
    void AnswerRequest(const char* root, int code, const std::string& body) {
        std::shared_ptr<SipRequest> request;
        for (const char* method : {"INFO", "INVITE"}) {
            auto sent = LastSent(method);
            if (!request && sent && Body(sent).find(root) != std::string::npos) {
                request = sent;
            }
        }
        ASSERT_TRUE(request) << root;
        ASSERT_TRUE(DeliverResponse(Answer(request, code, body)));
        RunForMs(100);
    }
    static long CSeqOf(const std::shared_ptr<SipRequest>& r) {
        return EndpointCSTASession::GetCSeq(*r);
    }
    Journal Take() {
        return OnLoop([&] { return std::exchange(journal, {}); });
    }
    KDConferenceConnectionState Current() {
        return OnLoop([&] { return machine->GetCurrentStateValue(); });
    }

    // On the loop: the machine over `context` with the conference as its
    // handler, pending first, its set-up steps scripted into `steps`.
    void BuildMachine(Journal& steps) {
        machine = std::make_shared<StateMachine>(context);
        conference = std::make_shared<TestConference>(*machine, journal);
        machine->AddHandler(conference.get());
        machine->AddState(std::make_shared<FinishedState>(machine.get(), context), false);
        machine->AddState(std::make_shared<ActiveState>(machine.get(), context), false);
        machine->AddState(
            std::make_shared<
                conference::fsm::test::ScriptedSetupState<conference::fsm::InitializingState>>(
                machine.get(), context, conference::fsm::test::Script{}, steps),
            false);
        machine->AddState(std::make_shared<InitializationPendingState>(machine.get(), context),
                          true);
    }

    std::shared_ptr<ConferenceStateContext> context;
    std::shared_ptr<EndpointCall> call;
    std::shared_ptr<StateMachine> machine;
    std::shared_ptr<TestConference> conference;
    std::unique_ptr<zor::mediaengine::test::ScriptedSessionHandler> hardware;
    Journal journal;
};

TEST_F(CstaStateMachinesTest, ANewConferenceRunsItsEightStepsToActiveAndFinished) {
    Build(Kind::New);
    EXPECT_EQ(Current(), KDCCS_InitializationPending);
    Move(KDCCS_Initializing);
    EXPECT_EQ(Take(), (Journal{"KDCCS_Initializing 0 200"}));
    // The status, on the conference's own session to the service.
    auto invite = LastSent("INVITE");
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->GetRequestURI()->ToString(), kService);
    AnswerRequest("RequestSystemStatus", 200, kNormal);
    AnswerRequest("GetCSTAFeatures", 200, kFeatures);
    AnswerRequest("MakeConnection", 200, kFocus);
    // Both participant steps; then the call goes to the focus.
    EXPECT_EQ(Take(), (Journal{"can start adding", "start adding"}));
    // The call's media come up as the media engine would bring them.
    OnLoop([&] { call->onActiveStateSuccess(); });
    auto placed = LastSent("INVITE");
    ASSERT_NE(placed, invite);
    EXPECT_EQ(placed->GetRequestURI()->ToString(), "sip:focus@192.0.2.2");
    const std::size_t byes = Sent("BYE");
    ASSERT_TRUE(DeliverResponse(Reply(placed, 200, "f1", PcmuSdp("sendrecv"))));
    RunForMs(100);
    // The session moved onto the call: the own one ended.
    EXPECT_EQ(Sent("BYE"), byes + 1);
    OnLoop([&] { EXPECT_EQ(context->GetCSTASession()->GetEndpointCall(), call); });
    AnswerRequest("RequestSystemStatus", 200, kNormal);
    EXPECT_EQ(Current(), KDCCS_Active);
    // Active opens the monitor on the focus.
    EXPECT_EQ(Take(), (Journal{"KDCCS_Active 0 200", "can start adding"}));
    EXPECT_NE(Body(LastSent("INFO")).find("sip:focus@192.0.2.2"), std::string::npos);
    AnswerRequest("MonitorStart", 200, kMonitor);
    EXPECT_EQ(Take(), (Journal{"start adding"}));
    OnLoop([&] { EXPECT_EQ(context->GetMonitorCrossRefID(), "m1"); });
    // The conference call ending disconnects the conference.
    OnLoop([&] { call->Hangup(); });
    RunForMs(1000);
    EXPECT_EQ(Current(), KDCCS_Finished);
    const Journal end = Take();
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.back().rfind("KDCCS_Finished 21 ", 0), 0u) << end.back();
}

// The join, called-into and received-call machines: their steps in order
// after the conference call is up, then Active with its monitor.
TEST_F(CstaStateMachinesTest, TheOtherMachinesRunTheirStepsToActiveAndFinished) {
    const struct {
        const char* name;
        Kind kind;
        KDConferenceConnectionState pending, setup;
    } rows[] = {
        {"join", Kind::Join, KDCCS_InitializationPending, KDCCS_Initializing},
        {"called into", Kind::CalledInto, KDCCS_InitializationPending, KDCCS_Initializing},
        // Stands for the engine's call once it is answered: the answer step
        // moves on at once for an established call.
        {"received call", Kind::ReceivedCall, KDCCS_AcceptPending, KDCCS_Accepting},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Build(row.kind);
        EXPECT_EQ(Current(), row.pending);
        Move(row.setup);
        if (row.kind == Kind::Join) {
            OnLoop([&] { call->onActiveStateSuccess(); });
            auto placed = LastSent("INVITE");
            ASSERT_TRUE(placed);
            EXPECT_EQ(placed->GetRequestURI()->ToString(), "sip:focus@192.0.2.2");
            ASSERT_TRUE(DeliverResponse(Reply(placed, 200, "f1", PcmuSdp("sendrecv"))));
            RunForMs(100);
        }
        // The session is the call's from the first request on.
        OnLoop([&] {
            ASSERT_TRUE(context->GetCSTASession());
            EXPECT_EQ(context->GetCSTASession()->GetEndpointCall(), call);
        });
        AnswerRequest("RequestSystemStatus", 200, kNormal);
        EXPECT_EQ(Current(), row.setup);
        AnswerRequest("GetCSTAFeatures", 200, kFeatures);
        EXPECT_EQ(Current(), KDCCS_Active);
        EXPECT_EQ(Take(), (Journal{std::string(ConnectionState::ToString(row.setup)) + " 0 200",
                                   "KDCCS_Active 0 200", "can start adding"}));
        AnswerRequest("MonitorStart", 200, kMonitor);
        EXPECT_EQ(Take(), (Journal{"start adding"}));
        OnLoop([&] { call->Hangup(); });
        RunForMs(1000);
        EXPECT_EQ(Current(), KDCCS_Finished);
        const Journal end = Take();
        ASSERT_FALSE(end.empty());
        EXPECT_EQ(end.back().rfind("KDCCS_Finished 21 ", 0), 0u) << end.back();
        FinishTransactions();
        OnLoop([&] {
            machine->RemoveHandler(conference.get());
            machine->Release();
            machine.reset();
        });
    }
}

// A failing request of the new conference's setup ends it with the step's
// reason and code, the conference call never placed.
TEST_F(CstaStateMachinesTest, AFailingRequestFinishesTheNewConferenceWithItsReason) {
    const struct {
        const char* name;
        int answered;  // how many requests are answered as they should be first
        int code;
        std::string body;
        const char* finished;
    } rows[] = {
        {"status overload", 0, 200, kOverload, "KDCCS_Finished 405 0"},
        {"status refused", 0, 503, "", "KDCCS_Finished 12 503"},
        {"features refused", 1, 486, "", "KDCCS_Finished 13 486"},
        {"connection csta error", 2, 200, kInvalidCallId, "KDCCS_Finished 411 0"},
        {"connection unreadable", 2, 200, "<MakeConnectionResponse", "KDCCS_Finished 1 0"},
    };
    const char* roots[] = {"RequestSystemStatus", "GetCSTAFeatures", "MakeConnection"};
    const std::string answers[] = {kNormal, kFeatures, kFocus};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Build(Kind::New);
        Move(KDCCS_Initializing);
        for (int i = 0; i < row.answered; ++i) {
            AnswerRequest(roots[i], 200, answers[i]);
        }
        AnswerRequest(roots[row.answered], row.code, row.body);
        EXPECT_EQ(Current(), KDCCS_Finished);
        const Journal got = Take();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), row.finished);
        OnLoop([&] {
            // The own session was ended with the conference.
            EXPECT_FALSE(context->GetCSTASession());
            // Never placed, with nowhere to place it: ended.
            EXPECT_EQ(call->GetState(), FINISHED);
            machine->RemoveHandler(conference.get());
            machine->Release();
            machine.reset();
        });
        FinishTransactions();
    }
}

// The call steps wait for busy media hardware at most 30 s.
TEST_F(CstaStateMachinesTest, TheCallWaitsForTheHardwareAtMostThirtySeconds) {
    OnLoop([&] {
        hardware = std::make_unique<zor::mediaengine::test::ScriptedSessionHandler>("hw");
        EXPECT_TRUE(ep->SetHardwareHandler(hardware.get()));
    });
    for (const bool becomesReady : {false, true}) {
        SCOPED_TRACE(becomesReady ? "ready after 10 s" : "never ready");
        // Busy with another call's media.
        OnLoop([&] { hardware->SetState(HardwareHandler::State::HardwareInitializing); });
        Build(Kind::Join);
        // Placing the call takes it out of IDLE.
        const auto placed = [&] { return OnLoop([&] { return call->GetState() != IDLE; }); };
        Move(KDCCS_Initializing);
        RunForMs(10000);
        EXPECT_FALSE(placed());
        if (becomesReady) {
            OnLoop([&] { hardware->SetState(HardwareHandler::State::HardwareReady); });
            RunForMs(100);
            EXPECT_TRUE(placed());
        }
        RunForMs(20000);
        EXPECT_EQ(Current(), becomesReady ? KDCCS_Initializing : KDCCS_Finished);
        const Journal got = Take();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), becomesReady ? "KDCCS_Initializing 0 200" : "KDCCS_Finished 9 0");
        EXPECT_EQ(placed(), becomesReady);
        OnLoop([&] {
            machine->RemoveHandler(conference.get());
            machine->Release();
            machine.reset();
            call.reset();
        });
        FinishTransactions();
    }
}

// Active over a setup without steps, on the session the row gives.
TEST_F(CstaStateMachinesTest, ActiveStartsTheMonitorAsTheSessionAllows) {
    // Left: the conference finished before the answer came.
    enum class Carrier { None, Busy, Ready, Left };
    const struct {
        const char* name;
        Carrier carrier;
        int code;
        std::string body;
        const char* last;
        KDConferenceConnectionState end;
        const char* monitor;
    } rows[] = {
        {"no session", Carrier::None, 0, "", "can start adding", KDCCS_Active, ""},
        {"cannot be sent", Carrier::Busy, 0, "", "KDCCS_Finished 15 0", KDCCS_Finished, ""},
        {"started", Carrier::Ready, 200, kMonitor, "start adding", KDCCS_Active, "m1"},
        {"csta error", Carrier::Ready, 200, kInvalidCallId, "KDCCS_Finished 411 200",
         KDCCS_Finished, ""},
        {"refused", Carrier::Ready, 481, "", "KDCCS_Finished 23 481", KDCCS_Finished, ""},
        {"answered once left", Carrier::Left, 200, kMonitor, "KDCCS_Finished 0 200", KDCCS_Finished,
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OnLoop([&] {
            context = std::make_shared<ConferenceStateContext>(ep.get(), kService);
            context->SetConferenceURI("sip:focus@192.0.2.2");
        });
        std::shared_ptr<EndpointCSTASession> session;
        if (row.carrier != Carrier::None) {
            session = OnLoop([&] {
                auto own = context->CreateSession();
                own->GetCSTACall()->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
                own->GetCSTACall()->localContact = MakeContact("sip:alice@192.0.2.1:5070");
                context->SetCSTASession(own);
                // The INVITE, answered or not, before anything else goes.
                EXPECT_TRUE(own->SendRequest("<Opening/>"));
                return own;
            });
            if (row.carrier == Carrier::Ready || row.carrier == Carrier::Left) {
                ASSERT_TRUE(DeliverResponse(Answer(LastSent("INVITE"), 200, kNormal)));
            }
        }
        Journal steps;
        OnLoop([&] {
            BuildMachine(steps);
        });
        Move(KDCCS_Initializing);
        if (row.carrier == Carrier::Left) {
            OnLoop([&] { machine->TransitionTo(KDCCS_Finished); });
        }
        if (row.carrier == Carrier::Ready || row.carrier == Carrier::Left) {
            auto info = LastSent("INFO");
            ASSERT_TRUE(info);
            EXPECT_NE(Body(info).find("MonitorStart"), std::string::npos);
            ASSERT_TRUE(DeliverResponse(Answer(info, row.code, row.body)));
            RunForMs(100);
        }
        EXPECT_EQ(Current(), row.end);
        const Journal got = Take();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), row.last);
        OnLoop([&] {
            EXPECT_EQ(context->GetMonitorCrossRefID(), row.monitor);
            machine->RemoveHandler(conference.get());
            machine->Release();
            machine.reset();
            session.reset();
        });
        FinishTransactions();
    }
}

// Active takes from the conference call what it took over from its dialog:
// a captions language turns speech to text on, a required user action is
// announced before the monitor starts.
TEST_F(CstaStateMachinesTest, ActiveTakesTheCallsCaptionsLanguageAndPendingUserAction) {
    const struct {
        const char* name;
        const char* language;
        bool userAction;
        bool speechToText;
        Journal journal;
    } rows[] = {
        {"neither", "", false, false, {"can start adding"}},
        {"captions", "en-US", false, true, {"can start adding"}},
        {"user action", "", true, false, {"can start adding", "pending user action"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<EndpointCall> placed = NewCall("sip:focus@192.0.2.2");
        Journal steps;
        OnLoop([&] {
            placed->sttLanguage = row.language;
            placed->userActionRequired = row.userAction;
            context = std::make_shared<ConferenceStateContext>(ep.get(), kService);
            context->SetConferenceURI("sip:focus@192.0.2.2");
            context->SetCall(placed);
            BuildMachine(steps);
        });
        Move(KDCCS_Initializing);
        EXPECT_EQ(Current(), KDCCS_Active);
        Journal got;
        for (const std::string& line : Take()) {
            if (line == "can start adding" || line == "pending user action") {
                got.push_back(line);
            }
        }
        EXPECT_EQ(got, row.journal);
        OnLoop([&] {
            EXPECT_EQ(context->IsSpeechToText(), row.speechToText);
            machine->RemoveHandler(conference.get());
            machine->Release();
            machine.reset();
        });
    }
}

}  // namespace
}  // namespace conference::fsm::csta::test
