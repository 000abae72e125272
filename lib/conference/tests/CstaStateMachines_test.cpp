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
#include "ScriptedSessions.h"
#include "TestEndpoint.h"
#include "TestPointCall.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/ConferenceTypes.h"
#include "conference/fsm/CallStep.h"
#include "conference/fsm/State.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "conference/fsm/csta/StateMachines.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCall.h"
#include "zor/sip/CSTACall.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"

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
    TestConference(StateMachine& machine, Journal& journal) : m_machine(machine), m_journal(journal) {}
    void OnConnectionStateChanged(KDConferenceConnectionState state,
                                  KDConferenceConnectionReasonCode reason, long code) override {
        m_journal.push_back(std::string(ConnectionState::ToString(state)) + " " +
                            std::to_string(reason) + " " + std::to_string(code));
    }
    void OnCanStartAddingParticipants() override { m_journal.push_back("can start adding"); }
    void OnStartAddingParticipants() override {
        m_journal.push_back("start adding");
        if (m_machine.GetCurrentStateValue() != KDCCS_Active) {
            zor::net::IOChannelDispatcher::GetCurrentDispatcher()->Post([this] {
                m_machine.RaiseEvent(
                    conference::internal::events::ParaticipantsOperationManagerFreedResourcesEvent());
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
    void SetUp() override {
        CstaEngineFixture::SetUp();
        OnLoop([&] {
            parts = std::make_shared<CstaParts>();
            ep = std::make_shared<endpoint::test::TestEndpoint>(
                "conf", zor::base::SettingsIO::CreateDummySettingsIO("conf"), parts);
            ep->Create();
            EXPECT_TRUE(parts->sessions->SetCSTASettings(true));
        });
    }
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
            ep->Destroy();
            ep.reset();
            parts.reset();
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
            call = kind == Kind::ReceivedCall ? RingingCall() : EstablishedCall();
        } else {
            call = OnLoop([&] {
                std::shared_ptr<EndpointCall> c =
                    ep->CreateCall("sip:focus@192.0.2.2", SIP_STANDARD);
                c->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
                c->localContact = MakeContact("sip:alice@192.0.2.1:5070");
                return c;
            });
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
        auto c = OnLoop([&] {
            std::shared_ptr<EndpointCall> placed =
                ep->CreateCall("sip:focus@192.0.2.2", SIP_STANDARD);
            placed->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
            placed->localContact = MakeContact("sip:alice@192.0.2.1:5070");
            EXPECT_TRUE(placed->Invite());
            placed->onActiveStateSuccess();
            return placed;
        });
        EXPECT_TRUE(DeliverResponse(Reply(LastSent("INVITE"), 200, "f1", PcmuSdp("sendrecv"))));
        return c;
    }
    // The engine's call to us, ringing.
    std::shared_ptr<EndpointCall> RingingCall() {
        OnLoop([&] {
            if (!server) {
                server = std::make_shared<SipStandaloneServer>(
                    &endpoint, MakeContact("sip:alice@192.0.2.1:5070"), false);
                server->AddIdentity(MakeAddress("sip:alice@192.0.2.1"));
            }
        });
        return nullptr;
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
        ASSERT_TRUE(request) << root << " " << Journal2(Take());
        ASSERT_TRUE(DeliverResponse(Answer(request, code, body)));
        RunForMs(100);
    }
    static std::string Journal2(const Journal& j) {
        std::string out;
        for (const auto& l : j) out += "[" + l + "]";
        return out;
    }
    static long CSeqOf(const std::shared_ptr<SipRequest>& r) { return EndpointCSTASession::GetCSeq(*r); }
    Journal Take() {
        return OnLoop([&] { return std::exchange(journal, {}); });
    }
    KDConferenceConnectionState Current() {
        return OnLoop([&] { return machine->GetCurrentStateValue(); });
    }

    std::shared_ptr<CstaParts> parts;
    std::shared_ptr<endpoint::test::TestEndpoint> ep;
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

}  // namespace
}  // namespace conference::fsm::csta::test
