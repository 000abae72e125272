// Adding a Lync participant by transferring our established call with
// baresip, through the manager in an active conference, with SIPp as the
// focus: a call to a telephone address takes the dial-out, baresip sees our
// hold, the focus gets the addUser dial-out for baresip's address, and
// after success our held call is hung up, or kept while the conference is
// not active yet and hung up when it becomes active. An any-way add of
// baresip's plain address invites baresip itself, which refuses.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "EndpointCallBaresipFixture.h"
#include "FsmTestSupport.h"
#include "LyncFocusPeerFixture.h"
#include "ParticipantFakes.h"
#include "ParticipantLines.h"
#include "SippPeer.h"
#include "XmlLint.h"
#include "conference/Participant.h"
#include "conference/fsm/lync/ActiveState.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/AddParticipantByCallTransfer.h"
#include "conference/lync/AddParticipantOperationManager.h"
#include "conference/lync/User.h"
#include "conference/lync/UserSession.h"
#include "conference/lync/requests/C3PRequest.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using namespace conference::participants::lync;
using fsm::AsyncOperationState;

class LyncService : public FakeConferenceService {
public:
    LyncService() : FakeConferenceService("sip:focus@example.com", KDCST_Lync, nullptr) {}
    std::shared_ptr<participants::OperationFactory> GetParticipantsOperationFactory()
        const override {
        return factory;
    }
    std::shared_ptr<participants::OperationFactory> factory = std::make_shared<OperationFactory>();
};

// The completions, and the participant's state reports (as lines).
class AddCompletions : public ParticipantLines {
public:
    void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>&, const std::string&,
                              const P&, KDParticipantReasonCode reason) override {
        reasons.push_back(reason);
    }
    std::vector<int> reasons;
};

class LyncAddByTransferBaresipRealPeer : public endpoint::test::EndpointCallBaresipFixture {
protected:
    void TearDown() override {
        if (m_ep) {
            OnLoop([&] {
                m_manager.reset();
                m_operation.reset();
                if (m_context) {
                    m_context->SetConference(nullptr);
                    m_context->SetCurrentState(nullptr);
                    m_context->SetUserSession(nullptr);
                }
                if (m_session) {
                    m_session->RemoveHandler(&m_noted);
                }
                m_session.reset();
                m_conference.reset();
                m_active.reset();
                m_machine.reset();
                m_context.reset();
                m_service.reset();
            });
        }
        EndpointCallBaresipFixture::TearDown();
    }

    // SIPp as the focus: the addUser INVITE opens the dialog, then `steps`.
    void StartFocus(const std::string& steps) {
        m_focusPort = zor::sip::test::FreeSipPort();
        ASSERT_NE(m_focusPort, 0);
        const std::string path = m_dir.Path("focus.xml");
        zor::test::WriteWholeFile(
            path, zor::sip::test::SippScenario(
                      FocusDialogOpen(C3PResponse("code=\"success\"")) + steps + FocusDialogEnd(),
                      "focus"));
        m_focus = zor::sip::test::StartSippFile(path, m_focusPort, m_dir.Path("focus.log"), 60);
        ASSERT_TRUE(m_focus->Started()) << m_focus->Failure();
    }
    std::string FocusUri() const { return "sip:focus@127.0.0.1:" + std::to_string(m_focusPort); }

    // We call baresip at `uri`; the call is established on both sides.
    void CallBaresip(const std::string& uri) {
        Dial(uri, false);
        ASSERT_FALSE(m_peer->WaitEvent("CALL_INCOMING", 30s).type.empty()) << m_peer->Log();
        ASSERT_TRUE(m_peer->Accept().ok) << m_peer->Log();
        ASSERT_FALSE(m_peer->WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << m_peer->Log();
        ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::ESTABLISHED; }, 30s))
            << m_peer->Log();
    }

    // The conference, active or still initializing, with its user session's
    // dialog to the focus.
    void OpenConference(bool active = true) {
        OnLoop([&] {
            m_service = std::make_shared<LyncService>();
            m_context = std::make_shared<fsm::lync::ConferenceStateContext>(m_ep.get());
            m_machine = std::make_unique<fsm::test::TestMachine>(m_context);
            m_active = std::make_shared<FixedState>(
                m_machine.get(), active ? KDCCS_Active : KDCCS_Initializing, m_context);
            m_context->SetCurrentState(m_active.get());
            m_conference = std::make_shared<FakeConference>(nullptr, m_service, "c1");
            m_context->SetConference(m_conference.get());
            m_session = std::make_shared<lync::UserSession>(m_ep.get());
            m_noted.session = m_session.get();
            m_session->AddHandler(&m_noted);
            const std::string alice = "sip:alice@" + Me();
            // The registration's identity, as a registered endpoint gives it.
            m_session->GetC3PSession()->setLocalAddress(zor::sip::test::MakeAddress(alice));
            m_session->GetC3PSession()->localContact = zor::sip::test::MakeContact(alice);
            m_context->SetLocalUserURI(alice);
            m_context->SetConferenceURI(FocusUri());
            m_context->SetUserSession(m_session);
            lync::requests::AddPresenterRequest addUser("ep-1", alice, FocusUri(), alice);
            m_session->SendRequest(addUser, SipMethod::INVITE);
            m_manager = std::make_unique<OperationManager>();
            m_manager->SetStateContext(m_context);
        });
        const std::string opened = "response 200 " + C3PResponse("code=\"success\"");
        ASSERT_TRUE(WaitFor(
            [&] {
                return OnLoop([&] {
                    return std::find(m_noted.events.begin(), m_noted.events.end(), opened) !=
                           m_noted.events.end();
                });
            },
            20s))
            << zor::test::ReadWholeFile(m_dir.Path("focus.log"));
    }

    // The add of baresip as `uri` by our only call, the method left open.
    void AddByTransfer(const std::string& uri) {
        OnLoop([&] {
            auto participant = std::make_shared<Participant>(std::shared_ptr<Conference>(), uri,
                                                             "", false, false, false);
            participant->SetIdentity(std::make_shared<lync::UserIdentity>(uri));
            m_operation = m_manager->StartAddByTransferAsync(
                m_context, participant, m_ep->GetCall(std::size_t{0}), false,
                fsm::AddParticipantOperation::NotChosen);
            ASSERT_NE(m_operation, nullptr);
            m_operation->fsm::ParticipantOperation::AddHandler(&m_heard);
            // Begun at once only in an active conference.
            EXPECT_EQ(m_operation->GetState(), m_active->GetStateValue() == KDCCS_Active
                                                   ? AsyncOperationState::Began
                                                   : AsyncOperationState::Created);
        });
    }
    // The add of baresip as `uri` without any call, the method left open.
    void AddPlain(const std::string& uri) {
        OnLoop([&] {
            auto participant = std::make_shared<Participant>(std::shared_ptr<Conference>(), uri,
                                                             "", false, false, false);
            participant->SetIdentity(std::make_shared<lync::UserIdentity>(uri));
            m_operation = m_manager->StartAddParticipantAsync(
                m_context, participant, false, fsm::AddParticipantOperation::NotChosen);
            ASSERT_NE(m_operation, nullptr);
            m_operation->fsm::ParticipantOperation::AddHandler(&m_heard);
            auto* add = dynamic_cast<AddParticipantAsync*>(m_operation.get());
            ASSERT_NE(add, nullptr);
            add->Events::AddHandler(
                static_cast<internal::events::ConferenceStateEventHandler*>(&m_heard));
        });
    }
    bool Completed() {
        return WaitFor([&] { return OnLoop([&] { return !m_heard.reasons.empty(); }); }, 40s);
    }
    // Whether baresip received a re-INVITE putting it on hold.
    bool BaresipSawHold() {
        for (const auto& message : zor::sip::test::ParseBaresipTrace(m_peer->Log())) {
            if (message.text.rfind("INVITE ", 0) == 0 &&
                message.text.find("a=sendonly") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::uint16_t m_focusPort = 0;
    std::unique_ptr<zor::sip::test::SippPeer> m_focus;
    std::shared_ptr<LyncService> m_service;
    std::shared_ptr<fsm::lync::ConferenceStateContext> m_context;
    std::unique_ptr<fsm::test::TestMachine> m_machine;
    std::shared_ptr<FixedState> m_active;
    std::shared_ptr<FakeConference> m_conference;
    std::shared_ptr<lync::UserSession> m_session;
    NotingHandler m_noted;
    std::unique_ptr<OperationManager> m_manager;
    participants::OperationManager::OperationPtr m_operation;
    AddCompletions m_heard;
};

TEST_F(LyncAddByTransferBaresipRealPeer, TelephoneAddressIsDialledOutAndTheHeldCallHungUp) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or " << zor::sip::test::kSippMissing;
    }
    ASSERT_NO_FATAL_FAILURE(StartFocus(InfoReply("200 OK")));
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    const std::string number = m_peer->Uri() + ";user=phone";
    ASSERT_NO_FATAL_FAILURE(CallBaresip(number));
    ASSERT_NO_FATAL_FAILURE(OpenConference());

    AddByTransfer(number);
    ASSERT_TRUE(Completed()) << zor::test::ReadWholeFile(m_dir.Path("focus.log"))
                             << m_peer->Log();
    OnLoop([&] {
        EXPECT_EQ(m_heard.reasons, std::vector<int>{KDPRC_Success});
        EXPECT_EQ(m_operation->GetState(), AsyncOperationState::Succeeded);
    });
    EXPECT_TRUE(BaresipSawHold()) << m_peer->Log();
    EXPECT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 30s).type.empty()) << m_peer->Log();
    EXPECT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
    EXPECT_EQ(m_focus->Wait(30s), 0) << m_focus->Failure();
    std::vector<std::string> infos;
    for (const auto& entry : zor::sip::test::ReadSippTrace(m_dir.Path("focus.log"))) {
        if (entry.received && entry.startLine.rfind("INFO ", 0) == 0) {
            std::string::size_type at = entry.text.find("\r\n\r\n");
            at = at == std::string::npos ? entry.text.find("\n\n") + 2 : at + 4;
            const XmlLint lint(entry.text.substr(at));
            infos.push_back(lint.XPath("string(//*[local-name()='user']/@entity)") + " " +
                            lint.XPath("string(//*[local-name()='joining-method'])"));
        }
    }
    EXPECT_EQ(infos, std::vector<std::string>{number + " dialed-out"});
}

TEST_F(LyncAddByTransferBaresipRealPeer, BeforeTheConferenceIsActiveTheHeldCallIsKept) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or " << zor::sip::test::kSippMissing;
    }
    ASSERT_NO_FATAL_FAILURE(StartFocus(InfoReply("200 OK")));
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    const std::string number = m_peer->Uri() + ";user=phone";
    ASSERT_NO_FATAL_FAILURE(CallBaresip(number));
    ASSERT_NO_FATAL_FAILURE(OpenConference(false));

    AddByTransfer(number);
    OnLoop([&] {
        m_manager->BeginQueued();
        m_manager->ExecuteAllBegan();
    });
    ASSERT_TRUE(Completed()) << zor::test::ReadWholeFile(m_dir.Path("focus.log"))
                             << m_peer->Log();
    OnLoop([&] {
        EXPECT_EQ(m_heard.reasons, std::vector<int>{KDPRC_Success});
        auto call = m_ep->GetCall(std::size_t{0});
        EXPECT_EQ(m_context->GetKeptTransferredCalls(),
                  std::vector<std::shared_ptr<EndpointCall>>{call});
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        EXPECT_EQ(call->GetMode(), zor::sip::KDCallMode_LocalHold);
    });
    EXPECT_TRUE(BaresipSawHold()) << m_peer->Log();
    EXPECT_EQ(m_focus->Wait(30s), 0) << m_focus->Failure();

    // The conference becomes active: the kept call is hung up then.
    OnLoop([&] {
        m_machine->AddState(m_active, true);
        m_machine->AddState(std::make_shared<fsm::lync::ActiveState>(m_machine.get(), m_context),
                            false);
        m_machine->TransitionTo(KDCCS_Active);
        EXPECT_EQ(m_context->GetCurrentState()->GetStateValue(), KDCCS_Active);
        EXPECT_TRUE(m_context->GetKeptTransferredCalls().empty());
    });
    EXPECT_FALSE(m_peer->WaitEvent("CALL_CLOSED", 30s).type.empty()) << m_peer->Log();
    EXPECT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
}

// The invitation goes to baresip itself, which does not take a Lync
// conferencing invitation: its 500 fails the add; only a 415 would have
// switched it to the dial-out, so the focus gets no addUser.
TEST_F(LyncAddByTransferBaresipRealPeer, AnyWayAddOfAPlainAddressFailsOnBaresipsRefusal) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or " << zor::sip::test::kSippMissing;
    }
    ASSERT_NO_FATAL_FAILURE(StartFocus(""));
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    ASSERT_NO_FATAL_FAILURE(OpenConference());

    const std::string uri = m_peer->Uri();
    AddPlain(uri);
    ASSERT_TRUE(Completed()) << m_peer->Log();
    OnLoop([&] {
        EXPECT_EQ(m_heard.reasons, std::vector<int>{KDPRC_Err_ParticipantInvitationFailed});
        EXPECT_EQ(m_heard.lines,
                  std::vector<std::string>{"state " + uri + " " + std::to_string(KDPS_Disconnected) +
                                           " " +
                                           std::to_string(KDPRC_Err_ParticipantInvitationFailed) +
                                           " 500"});
        EXPECT_EQ(m_operation->GetState(), AsyncOperationState::Failed);
        EXPECT_EQ(m_operation->GetInviteMethod(), fsm::AddParticipantOperation::ApplicationInvitation);
    });
    // baresip got our invitation, as alice, naming the focus, and refused it.
    std::vector<std::string> seen;
    for (const auto& message : zor::sip::test::ParseBaresipTrace(m_peer->Log())) {
        if (message.StartsWith("INVITE ")) {
            seen.push_back("INVITE " + message.Header("Content-Type"));
            EXPECT_NE(message.Header("From").find("sip:alice@"), std::string::npos)
                << message.text;
            EXPECT_NE(message.Body().find(FocusUri()), std::string::npos) << message.text;
        } else if (message.StartsWith("SIP/2.0 ") &&
                   message.Header("CSeq").find("INVITE") != std::string::npos &&
                   message.StartLine().compare(8, 1, "1") != 0) {
            seen.push_back(message.StartLine().substr(0, 11));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"INVITE application/ms-conf-invite+xml",
                                              "SIP/2.0 500"}))
        << m_peer->Log();
    EXPECT_EQ(m_focus->Wait(30s), 0) << m_focus->Failure();
    for (const auto& entry : zor::sip::test::ReadSippTrace(m_dir.Path("focus.log"))) {
        EXPECT_FALSE(entry.received && entry.startLine.rfind("INFO ", 0) == 0) << entry.text;
    }
}

}  // namespace
}  // namespace conference::test
