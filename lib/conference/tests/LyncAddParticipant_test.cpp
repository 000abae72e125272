// What a protocol result means for a Lync add operation, without a focus:
// the mapping to participant states and reasons, completion in each of the
// operation's states, delegation, and the alternate URI.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LetGoOnCompletion.h"
#include "ParticipantLines.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/Participant.h"
#include "conference/UniErrorInfo.h"
#include "conference/fsm/ParticipantOperationEventHandler.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/AddParticipantOperations.h"
#include "conference/lync/User.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURL.h"

namespace conference::test {
namespace {

using namespace conference::participants::lync;
using fsm::AsyncOperationState;

// Heard is registered with two event sources, and this class and its base write to one list, so a
// test can compare the order of manager and conference reports as well as their content. The
// "state" and "alternate" lines come from the base.
class Heard : public ParticipantLines {
public:
    void OnError(SipStatusCode::Code code) override {
        lines.push_back("error " + std::to_string(code));
    }
    // The request and the error info are left out of the line, so a line shows only that a request
    // arrived and with which reason.
    void OnRequest(KDParticipantReasonCode reason, const std::shared_ptr<SipRequest>&,
                   const conference::UniErrorInfo*) override {
        lines.push_back("request " + std::to_string(reason));
    }
    // Context and operation ID are dropped here; a test that needs the ID registers its own
    // handler. A null participant is written as "-" instead of being dereferenced.
    void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>&, const std::string&,
                              const P& p, KDParticipantReasonCode reason) override {
        lines.push_back("completed " + (p ? p->GetURI() : std::string("-")) + " " +
                        std::to_string(reason));
    }
};

// The conference pointer is empty, so the participant stands alone. Without a user it still has
// its URI but no identity, and then the operation has no target.
std::shared_ptr<Participant> Invitee(bool withUser = true) {
    const std::string uri = "sip:bob@example.com";
    auto participant =
        std::make_shared<Participant>(std::shared_ptr<Conference>(), uri, "", false, false, false);
    if (withUser) {
        participant->SetIdentity(std::make_shared<lync::UserIdentity>(uri));
    }
    return participant;
}

class LyncAddParticipant : public ::testing::Test {
protected:
    std::shared_ptr<AddParticipantDialOut> Make(bool delegated = false, bool withUser = true) {
        auto operation = std::make_shared<AddParticipantDialOut>(m_context, Invitee(withUser),
                                                                 delegated);
        // AddHandler is qualified because the operation has one for each event source, and the
        // casts pick the matching interface of Heard. Both take the address of a fixture member,
        // which outlives the operations that test bodies hold as locals.
        operation->Operations::AddHandler(
            static_cast<fsm::events::ParticipantOperationEventHandler*>(&m_heard));
        operation->Events::AddHandler(
            static_cast<internal::events::ConferenceStateEventHandler*>(&m_heard));
        return operation;
    }
    // The null argument is the endpoint. With none, Execute fails at once, so tests that feed
    // results in by hand call OnExecute instead.
    std::shared_ptr<fsm::lync::ConferenceStateContext> m_context =
        std::make_shared<fsm::lync::ConferenceStateContext>(nullptr);
    Heard m_heard;
};

// Each result while executing: what the conference and the manager hear.
TEST_F(LyncAddParticipant, ResultsMapToTheParticipantsStateAndReason) {
    using Op = AddParticipantDialOut;
    struct Case {
        const char* name;
        std::function<void(Op&)> result;
        std::vector<std::string> heard;
        AsyncOperationState end;
    };
    const std::string bob = "sip:bob@example.com";
    const auto failed = [&](const std::string& reasonValue) {
        const std::string reason = reasonValue.substr(0, reasonValue.find(' '));
        return std::vector<std::string>{"completed " + bob + " " + reason,
                                        "state " + bob + " 4 " + reasonValue};
    };
    // A C3P success expects these same lines, with 200 as the value although no SIP response came
    // with it.
    const std::vector<std::string> connected{"completed " + bob + " 0",
                                             "state " + bob + " 1 0 200"};
    // Of the SIP codes only 603 has its own reason, 205; 480 falls to the general 2. 202 and a
    // pending C3P answer are interim: nothing is reported and the operation goes on. 204 is a
    // failure although it is a 2xx code, so success means exactly 200. The C3P busy reason is not
    // passed through but becomes 2 with the value 405.
    const Case cases[] = {
        {"declined", [](Op& o) { o.DoOnError(603); }, failed("205 603"),
         AsyncOperationState::Failed},
        {"other SIP failure", [](Op& o) { o.DoOnError(480); }, failed("2 480"),
         AsyncOperationState::Failed},
        {"accepted", [](Op& o) { o.DoOnResponse(202, nullptr, nullptr); }, {},
         AsyncOperationState::Executing},
        {"ok", [](Op& o) { o.DoOnResponse(200, nullptr, nullptr); }, connected,
         AsyncOperationState::Succeeded},
        {"other final", [](Op& o) { o.DoOnResponse(204, nullptr, nullptr); }, failed("2 204"),
         AsyncOperationState::Failed},
        {"C3P success", [](Op& o) { o.DoOnRequest(KDPRC_Success, nullptr, nullptr); }, connected,
         AsyncOperationState::Succeeded},
        {"C3P pending", [](Op& o) { o.DoOnRequest(KDPRC_Pending, nullptr, nullptr); }, {},
         AsyncOperationState::Executing},
        {"C3P busy", [](Op& o) { o.DoOnRequest(KDPRC_UserBusy, nullptr, nullptr); },
         failed("2 405"), AsyncOperationState::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by all rows, so lines of the row before must go first.
        m_heard.lines.clear();
        auto operation = Make();
        // OnExecute enters the executing state without trying to send, as the "accepted" row
        // shows: nothing is heard and the state stays Executing.
        operation->OnExecute();
        c.result(*operation);
        EXPECT_EQ(m_heard.lines, c.heard);
        EXPECT_EQ(operation->GetState(), c.end);
    }
}

// Completed while only began it ends failed, even with success; created or
// ended, only the manager hears of it.
TEST_F(LyncAddParticipant, CompletionOutsideExecutionEndsOrOnlyReports) {
    // Begin without Execute. The 200 is reported just as it is while executing, so the lines alone
    // do not tell the two situations apart; only the end state does.
    auto began = Make();
    began->Begin();
    began->DoOnResponse(200, nullptr, nullptr);
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"completed sip:bob@example.com 0",
                                                       "state sip:bob@example.com 1 0 200"}));
    EXPECT_EQ(began->GetState(), AsyncOperationState::Failed);

    m_heard.lines.clear();
    auto created = Make();
    // 486 maps to the general reason 2, as 480 does while executing. There is no "state" line, and
    // the operation stays Created.
    created->DoOnError(486);
    EXPECT_EQ(m_heard.lines, std::vector<std::string>{"completed sip:bob@example.com 2"});
    EXPECT_EQ(created->GetState(), AsyncOperationState::Created);
}

// A delegated operation passes results up and does not act on them; a
// request without a body reaches nothing.
TEST_F(LyncAddParticipant, DelegatedOperationOnlyPassesResultsUp) {
    auto operation = Make(true);
    operation->OnExecute();
    // Had the operation acted on it, 603 would have given reason 205 and a failed state. Instead
    // the raw code goes to the handler, and whoever delegated has to map it.
    operation->OnError(SipStatusCode(603));
    SipURL focus;
    ASSERT_TRUE(focus.FromString("sip:focus@127.0.0.1"));
    operation->OnRequest(std::make_shared<SipRequest>(SipMethod(SipMethod::INFO), &focus));
    // Empty pointers, for a request or a response, must be tolerated: they add no line and leave
    // the state alone.
    operation->OnRequest(nullptr);
    operation->OnResponse(std::shared_ptr<SipResponse>());
    EXPECT_EQ(m_heard.lines, std::vector<std::string>{"error 603"});
    EXPECT_EQ(operation->GetState(), AsyncOperationState::Executing);
}

// Without a user session the dial-out cannot go out and fails at once.
TEST_F(LyncAddParticipant, DialOutWithoutUserSessionFails) {
    auto operation = Make();
    operation->Begin();
    // Unlike OnExecute, Execute tries to send. The failure is reported before it returns, and the
    // value is 0 because there was no SIP answer to take a code from.
    operation->Execute();
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"completed sip:bob@example.com 2",
                                                       "state sip:bob@example.com 4 2 0"}));
    EXPECT_EQ(operation->GetState(), AsyncOperationState::Failed);
}

TEST_F(LyncAddParticipant, AlternateAddressOnlyFromASipUrl) {
    auto operation = Make();
    // Text that is no SIP URL gives an empty result and no event, so the one "alternate" line
    // checked below comes from the valid URL.
    EXPECT_EQ(operation->TrySetParticipantAlternateAddress(std::string("request-9")), "");
    EXPECT_EQ(operation->TrySetParticipantAlternateAddress(std::string()), "");
    // Everything from the first semicolon on is cut. The remainder equals the participant's own
    // URI and is still reported as an alternate.
    EXPECT_EQ(operation->TrySetParticipantAlternateAddress(
                  std::string("sip:bob@example.com;opaque=user:epid:AbC")),
              "sip:bob@example.com");
    EXPECT_EQ(operation->TrySetParticipantAlternateAddress(static_cast<zor::sip::Call*>(nullptr)),
              "");
    EXPECT_EQ(m_heard.lines,
              std::vector<std::string>{"alternate sip:bob@example.com sip:bob@example.com"});
    // The participant has a URI here too, but without an identity the target stays empty.
    EXPECT_EQ(Make(false, false)->GetTarget(), "");
    EXPECT_EQ(operation->GetTarget(), "sip:bob@example.com");
    EXPECT_EQ(operation->GetInviteMethod(), fsm::AddParticipantOperation::DialOut);
}

// The any-way operation ends by its current sub-operation's completion,
// reported under its own ID after the sub-operation's state reached the
// conference; cancelled, it cancels every sub-operation.
TEST_F(LyncAddParticipant, AnyWayEndsByItsSubOperation) {
    std::vector<std::string> ids;
    // Heard drops the operation ID, so this second handler collects it. It keeps a reference, so
    // the list is declared before it.
    class Ids : public fsm::events::ParticipantOperationEventHandlerDefaultImpl {
    public:
        explicit Ids(std::vector<std::string>& out) : m_out(out) {}
        void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>&,
                                  const std::string& id, const std::shared_ptr<Participant>&,
                                  KDParticipantReasonCode) override {
            m_out.push_back(id);
        }
        std::vector<std::string>& m_out;
    } idsHandler(ids);
    auto operation = std::make_shared<AddParticipantAnyWay>(m_context, Invitee(), false);
    operation->Operations::AddHandler(
        static_cast<fsm::events::ParticipantOperationEventHandler*>(&m_heard));
    operation->Operations::AddHandler(&idsHandler);
    operation->Events::AddHandler(
        static_cast<internal::events::ConferenceStateEventHandler*>(&m_heard));
    // The sub-operation exists from construction on. This is an assertion because the front
    // element is read next.
    ASSERT_EQ(operation->GetOperations().size(), 1u);
    EXPECT_TRUE(operation->GetOperations().front()->IsDelegated());
    // Without an endpoint the invitation cannot go out.
    operation->Execute();
    // Two operations fail here but only one completion is heard: the delegated one does not report
    // a second time.
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"completed sip:bob@example.com 2",
                                                       "state sip:bob@example.com 4 2 0"}));
    EXPECT_EQ(ids, std::vector<std::string>{operation->GetOperationID()});
    EXPECT_EQ(operation->GetState(), AsyncOperationState::Failed);

    m_heard.lines.clear();
    auto cancelled = std::make_shared<AddParticipantAnyWay>(m_context, Invitee(), false);
    cancelled->Operations::AddHandler(
        static_cast<fsm::events::ParticipantOperationEventHandler*>(&m_heard));
    // The recorder is registered for completions only this time, so the empty list below says that
    // cancelling reports no completion; it says nothing about state events.
    cancelled->Cancel();
    EXPECT_EQ(cancelled->GetState(), AsyncOperationState::Failed);
    EXPECT_EQ(cancelled->GetOperations().front()->GetState(), AsyncOperationState::Failed);
    EXPECT_TRUE(m_heard.lines.empty());
}

// An owner that lets the operation go when it hears the completion (as a
// manager that goes with its queue does) ends its life there: nothing of
// the operation is touched afterwards.
TEST_F(LyncAddParticipant, AnOwnerThatLetsTheOperationGoWhenItCompletesEndsItsLife) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<AddParticipantAsync>()> make;
        std::function<void(AddParticipantAsync&)> complete;
    };
    // Each in its own allocation, apart from the count the weak pointer keeps:
    // the operation's memory goes with it.
    const auto dialOut = [this] {
        // With make_shared the weak pointer would keep the object's memory allocated, and a late
        // access could go unnoticed.
        return std::shared_ptr<AddParticipantAsync>(
            new AddParticipantDialOut(m_context, Invitee(), false));
    };
    const auto anyWay = [this] {
        return std::shared_ptr<AddParticipantAsync>(
            new AddParticipantAnyWay(m_context, Invitee(), false));
    };
    const Case cases[] = {
        {"dial-out answered", dialOut,
         [](AddParticipantAsync& o) {
             o.OnExecute();
             o.DoOnResponse(200, nullptr, nullptr);
         }},
        {"dial-out's session error", dialOut,
         [](AddParticipantAsync& o) {
             o.OnExecute();
             o.OnError(SipStatusCode(486));
         }},
        {"any way without an endpoint", anyWay, [](AddParticipantAsync& o) { o.Execute(); }},
        {"any way refused, then without a user session", anyWay,
         [](AddParticipantAsync& o) {
             o.OnExecute();
             // The operation has to complete inside this call, since expiry is checked right after
             // it.
             static_cast<AddParticipantAnyWay&>(o).OnError(SipStatusCode::Code(415));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<AddParticipantAsync> owned;
        // The callback captures the owner by reference, so it can be set up before the operation
        // exists. It runs in the middle of the operation's own completion and drops the last owner
        // there.
        LetGoOnCompletion letGo([&] { owned.reset(); });
        owned = c.make();
        const std::weak_ptr<AddParticipantAsync> weak = owned;
        // A raw pointer, because another shared pointer would keep the operation alive and the
        // weak one would not expire.
        AddParticipantAsync* operation = owned.get();
        operation->Operations::AddHandler(&letGo);
        c.complete(*operation);
        // This also proves that the completion was reported: without it the owner would still hold
        // the operation.
        EXPECT_TRUE(weak.expired());
    }
}

}  // namespace
}  // namespace conference::test
