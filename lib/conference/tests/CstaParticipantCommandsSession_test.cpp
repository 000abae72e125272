// The participant commands over the endpoint's CSTA session on an
// established conference call: identical pending mutes, their INFOs sent
// one after the other, each take the answer of their own INFO.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CommandFakes.h"
#include "CstaTestEngine.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/Participant.h"
#include "conference/csta/ParticipantCommands.h"
#include "conference/csta/SessionHelper.h"
#include "conference/csta/User.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCall.h"

namespace conference::fsm::csta::test {
namespace {

using namespace zor::sip;
using namespace zor::sip::test;
using conference::participant::csta::MuteParticipantAsync;
using conference::participant::csta::ParticipantCommandBaseAsync;

using CommandsContext = conference::test::CstaCommandsContext;

// Records mute completions only. Both participants of the test have an empty URI here, so the
// lines begin with a space and the two mutes can be told apart only by reason and status.
class Mutes : public internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    void on_participant_mute_operation_completed(const std::shared_ptr<Participant>& p,
                                                 KDParticipantReasonCode reason,
                                                 long sip) override {
        lines.push_back(p->GetURI() + " " + std::to_string(reason) + " " + std::to_string(sip));
    }
    std::vector<std::string> lines;
};

class CstaParticipantCommandsSessionTest : public CstaEngineFixture {
protected:
    // Starts from CallFixture directly and builds its own endpoint on the loop. Create() has to
    // run before parts->sessions is looked at, and CSTA is switched on before any call is placed.
    void SetUp() override {
        CallFixture::SetUp();
        OnLoop([&] {
            parts = std::make_shared<CstaParts>();
            ep = std::make_shared<endpoint::test::TestEndpoint>(
                "conf", zor::base::SettingsIO::CreateDummySettingsIO("conf"), parts);
            ep->Create();
            ASSERT_TRUE(parts->sessions);
            EXPECT_TRUE(parts->sessions->SetCSTASettings(true));
            context = std::make_shared<CommandsContext>(ep.get(), kService);
            context->focus = "sip:focus@192.0.2.2";
        });
    }
    // The order matters: the commands share the context, and the context was built from the
    // endpoint's plain pointer, so both must be gone before the endpoint is destroyed. CallFixture
    // comes down last, since OnLoop is still needed until then.
    void TearDown() override {
        FinishTransactions();
        OnLoop([&] {
            commands.clear();
            context.reset();
            ep->Destroy();
            ep.reset();
            parts.reset();
        });
        CallFixture::TearDown();
    }
    // Brings the call to ESTABLISHED by hand: place it, report the active state, feed a 200 with
    // SDP to the INVITE that went out, and only then create the CSTA session on it. The commands
    // find that session through the context.
    void EstablishCallSession() {
        std::shared_ptr<EndpointCall> call = OnLoop([&] {
            auto placed = ep->CreateCall("sip:focus@192.0.2.2", SIP_STANDARD);
            placed->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
            placed->localContact = MakeContact("sip:alice@192.0.2.1:5070");
            EXPECT_TRUE(placed->Invite());
            placed->onActiveStateSuccess();
            context->SetCall(placed);
            return placed;
        });
        ASSERT_TRUE(DeliverResponse(Reply(LastSent("INVITE"), 200, "f1", PcmuSdp("sendrecv"))));
        OnLoop([&] {
            ASSERT_EQ(call->GetState(), ESTABLISHED);
            context->SetCSTASession(context->CreateSessionForCall(call));
        });
    }
    // Starts a mute the way the other tests do, with the handler added before Execute. The fixture
    // keeps one reference so that the command lives until TearDown, and the caller gets another to
    // follow its state.
    std::shared_ptr<ParticipantCommandBaseAsync> Mute(const std::string& uri) {
        return OnLoop([&] {
            auto participant = std::make_shared<Participant>(std::shared_ptr<Conference>(), uri, "", false, false, false);
            std::shared_ptr<ParticipantCommandBaseAsync> command =
                std::make_shared<MuteParticipantAsync>(context, participant);
            command->AddHandler(&mutes);
            command->Begin();
            command->Execute();
            commands.push_back(command);
            return command;
        });
    }

    std::shared_ptr<CstaParts> parts;
    std::shared_ptr<endpoint::test::TestEndpoint> ep;
    std::shared_ptr<CommandsContext> context;
    std::vector<std::shared_ptr<ParticipantCommandBaseAsync>> commands;
    Mutes mutes;
};

TEST_F(CstaParticipantCommandsSessionTest, IdenticalPendingMutesEachTakeTheAnswerOfTheirOwnInfo) {
    EstablishCallSession();
    // Counted after the session is set up, so that any INFO sent while establishing it does not
    // disturb the sums below.
    const std::size_t infosBefore = Sent("INFO");
    // Participants without a CSTA identity: both documents name the same
    // (empty) connection and are identical.
    auto first = Mute("sip:bob@example.com");
    auto second = Mute("sip:carol@example.com");
    // Both commands have been executed, yet only one INFO is out: the second waits until the first
    // has its answer.
    ASSERT_EQ(Sent("INFO"), infosBefore + 1);
    // Kept because LastSent will name the second INFO later, and the two bodies are compared then.
    auto info = LastSent("INFO");
    ASSERT_TRUE(DeliverResponse(Answer(info, 200, kInvalidCallId)));
    OnLoop([&] {
        // The error document completes the first mute with 405. The second has the same document
        // pending and must stay Executing, since this was not the answer to its INFO.
        EXPECT_EQ(mutes.lines, std::vector<std::string>{" 405 200"});
        EXPECT_EQ(first->GetState(), AsyncOperationState::Succeeded);
        EXPECT_EQ(second->GetState(), AsyncOperationState::Executing);
    });
    // Gives the loop time to send the INFO that was waiting.
    RunForMs(100);
    ASSERT_EQ(Sent("INFO"), infosBefore + 2);
    // Equal bodies prove that the document alone cannot tell which command an answer belongs to.
    EXPECT_EQ(Body(LastSent("INFO")), Body(info));
    ASSERT_TRUE(DeliverResponse(Answer(LastSent("INFO"), 481)));
    OnLoop([&] {
        // The 481 brings no document, so the second mute ends with the mute's own failure code, 9.
        // It still counts as Succeeded, because the command did get its answer.
        EXPECT_EQ(mutes.lines, (std::vector<std::string>{" 405 200", " 9 481"}));
        EXPECT_EQ(second->GetState(), AsyncOperationState::Succeeded);
    });
}

}  // namespace
}  // namespace conference::fsm::csta::test
