// The participant commands against the SIPp conference engine over our
// CSTA-only session, in a network namespace of the test's own: each
// command's answer (the expected response, a CSTA error, a body-less 404,
// an INFO refused 481) becomes its completion's reason and SIP status.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CstaSessionPeerFixture.h"
#include "IsolatedNetwork.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/Participant.h"
#include "conference/csta/ParticipantCommands.h"
#include "conference/csta/SessionHelper.h"
#include "conference/csta/User.h"
#include "conference/fsm/csta/ConferenceStateContext.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using namespace conference::participant::csta;

// Turns each completion into one text line, so a single vector comparison checks count, order,
// reason and SIP status together. The numbers are the enum values in decimal: a hold that the
// engine answers with an invalid call ID becomes "hold 405 200".
class Completions : public internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    using P = std::shared_ptr<Participant>;
    void OnParticipantStateChangesOperationCompleted(const P&, KDParticipantState state,
                                                     KDParticipantReasonCode reason,
                                                     long sip) override {
        // A hangup reports through the general state callback, so its line carries the state too:
        // "hangup 3 6 481" is state 3, reason 6, status 481.
        Add("hangup " + std::to_string(state), reason, sip);
    }
    void on_participant_hold_operation_completed(const P&, KDParticipantReasonCode reason,
                                                 long sip) override {
        Add("hold", reason, sip);
    }
    void on_participant_resume_operation_completed(const P&, KDParticipantReasonCode reason,
                                                   long sip) override {
        Add("resume", reason, sip);
    }
    void on_participant_mute_operation_completed(const P&, KDParticipantReasonCode reason,
                                                 long sip) override {
        Add("mute", reason, sip);
    }
    void on_participant_unmute_operation_completed(const P&, KDParticipantReasonCode reason,
                                                   long sip) override {
        Add("unmute", reason, sip);
    }
    std::vector<std::string> lines;

private:
    void Add(const std::string& what, KDParticipantReasonCode reason, long sip) {
        lines.push_back(what + " " + std::to_string(reason) + " " + std::to_string(sip));
    }
};

class CstaParticipantCommandsRealPeer : public CstaSessionPeerFixture {
protected:
    // The commands hold m_context and a plain pointer to m_completions, so they are let go here,
    // ahead of both.
    void DropMade() override { m_commands.clear(); }
    template <class C>
    void Run(const std::string& callId) {
        OnLoop([&] {
            auto participant = std::make_shared<CstaParticipant>("sip:bob@example.com", callId);
            std::shared_ptr<ParticipantCommandBaseAsync> command =
                std::make_shared<C>(m_context, participant);
            // The handler goes in before Execute, because a send that is refused completes inside
            // Execute and would otherwise report to nobody.
            command->AddHandler(&m_completions);
            command->Begin();
            command->Execute();
            // The answer arrives long after Run has returned. Without this reference the command
            // would be destroyed at once and its completion would never come.
            m_commands.push_back(command);
        });
    }

    std::vector<std::shared_ptr<ParticipantCommandBaseAsync>> m_commands;
    Completions m_completions;
};

TEST_F(CstaParticipantCommandsRealPeer, EachAnswerOfTheEngineBecomesItsCommandsReasonAndStatus) {
    VELMORA_NET_ISOLATED(.veth = true);
    EngineOptions options;
    // These rows go in front of the answers the options already hold. The one SetSpeakerMute row
    // serves both mute and unmute, which send the same request.
    options.answers.insert(
        options.answers.begin(),
        {{"HoldCall", 200, CstaDocument("CSTAErrorCode", "<operation>invalidCallID</operation>")},
         {"RetrieveCall", 404, ""},
         {"ClearConnection", 481, ""},
         {"SetSpeakerMute", 200, CstaDocument("SetSpeakerMuteResponse")}});
    SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    Begin(engine.Uri(), engine.Port());
    // The INVITE opens the dialog; the commands go in INFO requests.
    ASSERT_TRUE(OpenDialog()) << engine.Failure();
    Run<HoldParticipantAsync>("c-1");
    Run<ResumeParticipantAsync>("c-1");
    Run<HangupParticipantAsync>("c-1");
    Run<MuteParticipantAsync>("c-1");
    Run<UnmuteParticipantAsync>("c-1");
    // The vector is read on the loop, where the commands are run. A completion that never comes
    // shows up here as a timeout with the engine's own report, before the contents are compared.
    ASSERT_TRUE(WaitFor([&] { return OnLoop([&] { return m_completions.lines.size() == 5; }); }))
        << engine.Failure();
    OnLoop([&] {
        // A 200 carrying an error document gives the error's reason, 405. The 404 and 481 have no
        // document to read, so resume and hangup fall back to their own failure codes, 8 and 6.
        // The order must be the order in which the commands were started.
        EXPECT_EQ(m_completions.lines,
                  (std::vector<std::string>{"hold 405 200", "resume 8 404", "hangup 3 6 481",
                                            "mute 0 200", "unmute 0 200"}));
        EXPECT_TRUE(m_context->GetCSTASession()->Hangup());
    });
    EXPECT_EQ(engine.Wait(20s), 0) << engine.Failure();
}

}  // namespace
}  // namespace conference::test
