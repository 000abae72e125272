// The CSTA add-participant operations: the engine's MakeCall against a fake
// session, and the call transfers against a test call on the dispatcher
// thread with a simulated clock: where each sends the call, which call
// notices end it and how, the posted hang-up, the H.323 delay, and the
// WebRTC wait for the media hardware.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommandFakes.h"
#include "FsmTestSupport.h"
#include "LetGoOnCompletion.h"
#include "RecordingAppender.h"
#include "ScriptedSessions.h"
#include "TestCall.h"
#include "conference/ConferenceInfo.h"
#include "conference/Participant.h"
#include "conference/csta/AddParticipantOperations.h"
#include "conference/csta/requests/ErrorCodeResponse.h"
#include "conference/csta/requests/ParticipantRequests.h"
#include "conference/fsm/ParticipantOperationEventHandler.h"
#include "endpoint/EndpointCallEvents.h"

namespace conference::test {
namespace {

using namespace conference::participants::csta;
using S = fsm::AsyncOperationState;
using zor::sip::KDCallMode;
using zor::sip::KDCallState;

// Namespace put on the root of each answer that Doc builds.
const std::string kEd5 = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
// The make-call tests expect this focus in the request without setting it, so it has to equal the
// focus FakeCommandContext has by itself. The transfer tests set it on their context.
const std::string kFocus = "sip:conf-1@engine.example.com";
// Differs from kFocus only by the pin parameter, so a recorded action shows which of the two
// addresses was used.
const std::string kPrivateFocus = "sip:conf-1;pin=1234@engine.example.com";

// Wraps `body` in an XML document with the given root. The body goes in as it is, without
// escaping, so it has to be well-formed XML already; left empty, it gives an element without
// content.
std::string Doc(const std::string& root, const std::string& body = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"" + kEd5 + "\">" +
           body + "</" + root + ">";
}

// Each completion as "<participant URI> <reason>".
class Completions : public fsm::events::ParticipantOperationEventHandlerDefaultImpl {
public:
    void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>&, const std::string&,
                              const std::shared_ptr<Participant>& participant,
                              KDParticipantReasonCode reason) override {
        // A missing participant is written as "-", so a completion without one shows up as a wrong
        // line and not as a crash.
        lines.push_back((participant ? participant->GetURI() : "-") + " " + std::to_string(reason));
    }
    std::vector<std::string> lines;
};

// The expected form of a completion. Its format has to stay the same as in Completions and in the
// fixture's Shown, since their lines are compared as plain strings.
std::string Line(const std::string& uri, KDParticipantReasonCode reason) {
    return uri + " " + std::to_string(reason);
}

// ---- make call

TEST(CstaAddParticipantByMakeCall, TheEngineIsAskedToCallTheParticipantByNameAndAddress) {
    struct Row {
        const char* name;
        std::string uri;
        std::string displayName;
        std::string target;
    };
    // The display name is joined to the address only for a SIP URI: "Bob Smith" gives a quoted
    // name followed by the bracketed address. A tel URI goes out bare and its name is left out.
    const std::vector<Row> rows = {
        {"bare", "sip:bob@example.com", "", "sip:bob@example.com"},
        {"named", "sip:bob@example.com", "Bob Smith", "\"Bob Smith\" <sip:bob@example.com>"},
        {"named, no SIP URL", "tel:+15550100", "Bob", "tel:+15550100"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto context = std::make_shared<FakeCommandContext>();
        // The request names the caller too, so the local user has to be set before the operation
        // runs.
        context->SetLocalUserURI("sip:alice@example.com");
        auto participant = std::make_shared<CstaParticipant>(row.uri, "");
        participant->SetDisplayName(row.displayName);
        AddParticipantByMakeCallAsync op(context, participant);
        EXPECT_EQ(op.GetTarget(), row.target);
        EXPECT_FALSE(op.IsCallTransfer());
        EXPECT_EQ(op.GetTransferredCall(), nullptr);
        // A make-call add carries no call of ours and no choice of invite method; the transfer
        // operations further down answer these same questions differently.
        EXPECT_EQ(op.GetInviteMethod(), fsm::AddParticipantOperation::NotChosen);
        op.Begin();
        op.Execute();
        // Exactly one request, asserted because the next check reads element 0.
        ASSERT_EQ(context->session->sent.size(), 1u);
        // The whole XML is compared with a request built from the expected parts, so the order
        // focus, target, caller and participant id is checked as well.
        EXPECT_EQ(context->session->sent[0].xml,
                  conference::csta::requests::MakeCallRequest(
                      kFocus, row.target, "sip:alice@example.com", participant->GetID())
                      .ToString());
    }
}

TEST(CstaAddParticipantByMakeCall, ThePasswordOfTheParticipantsURIIsSentButNeverLogged) {
    zor::log::Category& category = zor::log::Category::GetInstance("conference.asyncoperation");
    auto recorder = std::make_unique<zor::log::test::RecordingAppender>();
    // Taken before the pointer is moved into the category, which owns the appender from then on.
    // The reference is good only until the appenders are removed.
    auto& log = *recorder;
    category.AddAppender(std::move(recorder));
    // The lowest level, so that a password in a trace message would be caught too.
    category.SetPriority(zor::log::Priority::Trace);
    // The two names give the two forms of the target, the bare address and the name with the
    // address. Both have to reach the engine whole and the log without the password.
    for (const std::string name : {"", "Bob"}) {
        SCOPED_TRACE(name);
        auto context = std::make_shared<FakeCommandContext>();
        auto participant = std::make_shared<CstaParticipant>("sip:bob:s3cret@example.com", "");
        participant->SetDisplayName(name);
        AddParticipantByMakeCallAsync op(context, participant);
        op.Begin();
        op.Execute();
        ASSERT_EQ(context->session->sent.size(), 1u);
        EXPECT_NE(context->session->sent[0].xml.find("s3cret"), std::string::npos);
    }
    // A copy, made before the next line destroys the appender and its messages with it.
    const auto messages = log.Messages();
    category.remove_all_appenders();
    // The category is shared by the whole process, so its priority is put back for the tests that
    // follow.
    category.SetPriority(zor::log::Priority::NotSet);
    std::size_t targets = 0;
    for (const std::string& message : messages) {
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
        // Counts the messages that begin with this text. The expected 2, one for each name, proves
        // that the target was logged at all; without it an empty log would pass the check for the
        // password.
        targets += message.find("AddParticipantByMakeCallAsync URI = ") == 0 ? 1 : 0;
    }
    EXPECT_EQ(targets, 2u);
}

TEST(CstaAddParticipantByMakeCall, TheAnswerOrFailureOfItsRequestEndsTheAdd) {
    struct Row {
        const char* name;
        // Runs before the operation is built, to break the context or the session. An empty
        // function leaves them working.
        std::function<void(FakeCommandContext&)> arrange;
        // Given the request sent, if any.
        std::function<void(FakeCommandSession&, const FakeCommandSession::Sent&)> answer;
        // For the CSTA error row this is computed by ErrorCodeResponse from the same document the
        // session answers with. The row therefore checks that the operation passes the converted
        // reason on, not which reason it is.
        KDParticipantReasonCode reason;
        S end;
    };
    using Sent = FakeCommandSession::Sent;
    const std::vector<Row> rows = {
        {"accepted",
         {},
         [](FakeCommandSession& s, const Sent& r) { s.Answer(r, Doc("MakeCallResponse")); },
         KDPRC_Success,
         S::Succeeded},
        {"CSTA error",
         {},
         [](FakeCommandSession& s, const Sent& r) {
             s.Answer(r, Doc("CSTAErrorCode", "<operation>invalidCallID</operation>"));
         },
         conference::csta::requests::ErrorCodeResponse::ToKDPRC(
             Doc("CSTAErrorCode", "<operation>invalidCallID</operation>")),
         S::Failed},
        {"INFO failed",
         {},
         [](FakeCommandSession& s, const Sent& r) { s.Fail(r, 481); },
         KDPRC_Err_ParticipantInvitationFailed,
         S::Failed},
        {"refused by the session",
         [](FakeCommandContext& c) { c.session->refuse = true; },
         {},
         KDPRC_Err_ParticipantInvitationFailed,
         S::Failed},
        {"no session", [](FakeCommandContext& c) { c.session.reset(); }, {}, KDPRC_Err, S::Failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto context = std::make_shared<FakeCommandContext>();
        // Kept apart from the context, because one row takes the session out of it and the last
        // check still needs it.
        auto session = context->session;
        if (row.arrange) {
            row.arrange(*context);
        }
        auto participant = std::make_shared<CstaParticipant>("sip:bob@example.com", "");
        Completions completions;
        AddParticipantByMakeCallAsync op(context, participant);
        op.fsm::ParticipantOperation::AddHandler(&completions);
        op.Begin();
        op.Execute();
        // Rows without an answer have to end inside Execute, either because the session refuses
        // the request or because there is none. The two cases have different reasons.
        if (row.answer) {
            ASSERT_EQ(session->sent.size(), 1u);
            // Another request's answer under the same CSeq is not taken.
            session->Answer({"<other/>", session->sent[0].cseq}, Doc("MakeCallResponse"));
            // The stray answer has the right CSeq but belongs to another request body, so matching
            // by CSeq alone would end the add too early.
            EXPECT_TRUE(completions.lines.empty());
            row.answer(*session, session->sent[0]);
        }
        // One line and no more: the operation completes once, whichever way it ends.
        EXPECT_EQ(completions.lines,
                  std::vector<std::string>{Line("sip:bob@example.com", row.reason)});
        EXPECT_EQ(op.GetState(), row.end);
        // However the add ends, it has taken its handler off the session, so a later answer cannot
        // reach an operation that is gone.
        EXPECT_TRUE(session->handlers.empty());
    }
}

// An owner that lets the add go when it hears the completion ends its life
// there: nothing of the add is touched afterwards.
TEST(CstaAddParticipantByMakeCall, AnOwnerThatLetsTheAddGoWhenItCompletesEndsItsLife) {
    // Without a session the completion comes while Execute is still on the stack; with one it
    // comes out of the session's answer. In both cases the handler destroys the operation in the
    // middle of its own call.
    for (const bool withSession : {false, true}) {
        SCOPED_TRACE(withSession ? "answered" : "no session");
        auto context = std::make_shared<FakeCommandContext>();
        auto session = context->session;
        if (!withSession) {
            context->session.reset();
        }
        std::shared_ptr<AddParticipantByMakeCallAsync> owned;
        // Holds `owned` by reference, and the reset in it drops the only strong pointer to the
        // add.
        LetGoOnCompletion letGo([&] { owned.reset(); });
        // Its own allocation: the add's memory goes with it, whatever the
        // weak pointer keeps.
        owned.reset(new AddParticipantByMakeCallAsync(
            context, std::make_shared<CstaParticipant>("sip:bob@example.com", "")));
        const std::weak_ptr<AddParticipantByMakeCallAsync> weak = owned;
        // A raw pointer adds no owner, so the reset in the handler really ends the object. It may
        // dangle once Execute returns and is not used after that.
        AddParticipantByMakeCallAsync* op = owned.get();
        op->fsm::ParticipantOperation::AddHandler(&letGo);
        op->Begin();
        op->Execute();
        if (withSession) {
            ASSERT_EQ(session->sent.size(), 1u);
            session->Answer(session->sent[0], Doc("MakeCallResponse"));
        }
        // Expired shows that neither the session nor the operation itself kept a strong reference
        // past the completion.
        EXPECT_TRUE(weak.expired());
    }
}

// ---- transfers

// A call whose transfer, redirect and hang-up are recorded.
class TransferCall : public endpoint::test::TestCall {
public:
    using TestCall::TestCall;
    // Records the request and answers with `accepts`, so a test can play a call that refuses the
    // transfer. The display name is appended only when there is one.
    bool Transfer(const std::string& target, const std::string& displayName) override {
        actions.push_back("transfer " + target + (displayName.empty() ? "" : " " + displayName));
        return accepts;
    }
    bool Redirect(const std::string& target, bool permanent) override {
        // The suffix stands for the kind of redirect, 301 for permanent and 302 for temporary.
        actions.push_back("redirect " + target + (permanent ? " 301" : " 302"));
        return accepts;
    }
    // Succeeds whatever `accepts` says; that flag is for the transfer and the redirect only.
    bool Hangup() override {
        actions.push_back("hangup");
        return true;
    }
    // Answers from the field and not from the real call, so a test can present an established or a
    // ringing call without any signalling.
    KDCallState GetState() const override { return state; }

    // Tells the call's handlers of a state.
    void Notice(KDCallState s, KDCallMode mode, long sip = 200) {
        // The state travels in the event only and `state` stays as it was, so what handlers are
        // told and what GetState says are set separately.
        CallEvents::RaiseEvent(endpointcall::events::CallStateChangedEvent(), Self(), s, mode, mode,
                               KDCallReasonCode{}, sip);
    }
    void Declined() {
        CallEvents::RaiseEvent(endpointcall::events::TransferNegativeResponseEvent(), Self());
    }
    // Null until the fixture has filled `self`, which cannot be done in the constructor because no
    // shared pointer to the call exists yet.
    std::shared_ptr<EndpointCall> Self() { return self.lock(); }

    // Weak, since a strong pointer to itself would keep the call alive for good.
    std::weak_ptr<EndpointCall> self;
    bool accepts = true;
    KDCallState state = zor::sip::ESTABLISHED;
    std::vector<std::string> actions;
};

// Selects the transfer class that Make builds.
enum class Kind { Plain, H323, WebRtc };

class CstaAddParticipantByTransfer : public fsm::test::FsmFixture {
protected:
    CstaAddParticipantByTransfer() {
        // On runs its function on the dispatcher thread and hands back the result. Calls, contexts
        // and operations are touched there and not from the test's own thread.
        On([this] {
            transferred = std::make_shared<TransferCall>(*endpoint, "bob-call@192.0.2.20",
                                                         zor::sip::SIP_STANDARD);
            transferred->self = transferred;
            cstaContext = std::make_shared<CstaCommandsContext>(endpoint.get(), "sip:engine@e");
            cstaContext->focus = kFocus;
            participant = std::make_shared<CstaParticipant>("sip:bob@example.com", "");
        });
    }
    // The operation goes first, as it was given the context, the participant and the call. The
    // endpoint has to forget the hardware handler before the handler itself is destroyed, and all
    // of it happens on the dispatcher thread.
    ~CstaAddParticipantByTransfer() override {
        On([this] {
            op.reset();
            if (hardware) {
                endpoint->SetHardwareHandler(nullptr);
            }
            cstaContext.reset();
            participant.reset();
            transferred.reset();
            hardware.reset();
        });
    }

    // Builds the operation, hooks up the completions and starts it in one turn of the dispatcher,
    // so a failure during Execute is recorded too. Begin comes before Execute.
    void Make(Kind kind) {
        On([&] {
            switch (kind) {
                case Kind::Plain:
                    op = std::make_shared<AddParticipantByCallTransferAsync>(
                        cstaContext, participant, transferred);
                    break;
                case Kind::H323:
                    op = std::make_shared<AddParticipantByH323CallTransferAsync>(
                        cstaContext, participant, transferred);
                    break;
                case Kind::WebRtc:
                    op = std::make_shared<AddParticipantByWebRtcCallTransferAsync>(
                        cstaContext, participant, transferred);
                    break;
            }
            op->fsm::ParticipantOperation::AddHandler(&completions);
            op->Begin();
            op->Execute();
        });
    }
    S State() {
        return On([this] { return op->GetState(); });
    }
    // Gives back a copy made on the dispatcher thread, so the test can compare it without racing
    // the call.
    std::vector<std::string> Actions() {
        return On([this] { return transferred->actions; });
    }
    // The users the failures showed in the conference, as "<uri> <reason>".
    std::vector<std::string> Shown() {
        return On([this] {
            std::vector<std::string> shown;
            // Without conference info there are no users to show and the result is empty, the same
            // as when nothing failed.
            if (const auto& info = cstaContext->GetConfInfo()) {
                for (const User& user : info->users) {
                    // Same format as a completion line, which lets the tests compare the users
                    // shown directly with the completions expected.
                    shown.push_back((user.identity ? user.identity->GetUri() : "-") + " " +
                                    std::to_string(user.reasonCode));
                }
            }
            return shown;
        });
    }

    std::shared_ptr<TransferCall> transferred;
    std::shared_ptr<CstaCommandsContext> cstaContext;
    std::shared_ptr<Participant> participant;
    // The base type is enough for all kinds, since the H.323 and WebRTC transfers derive from it.
    std::shared_ptr<AddParticipantByCallTransferAsync> op;
    std::unique_ptr<zor::mediaengine::test::ScriptedSessionHandler> hardware;
    Completions completions;
};

TEST_F(CstaAddParticipantByTransfer, TheCallsNoticesEndThePlainAndWebRtcTransfer) {
    const std::string bob = "sip:bob@example.com";
    struct Row {
        const char* name;
        std::function<void(TransferCall&)> notice;
        std::vector<std::string> completions;
        S end;
        // Only a call that still stands is hung up: one that came back or whose transfer was
        // declined. A call already finished needs no hang-up, even when the add failed.
        bool hungUp;
    };
    // The mode decides what an end means. Finished while on local hold tells that the other side
    // took the call over, so the add succeeds; finished while active is a lost call and a failed
    // transfer. Established again, in either mode, means that the transfer did not happen.
    const std::vector<Row> rows = {
        {"taken away while held",
         [](TransferCall& c) { c.Notice(zor::sip::FINISHED, zor::sip::KDCallMode_LocalHold); },
         {Line(bob, KDPRC_Success)},
         S::Succeeded,
         false},
        {"back while held",
         [](TransferCall& c) { c.Notice(zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold); },
         {Line(bob, KDPRC_Err_CallTransferFailed)},
         S::Failed,
         true},
        {"back active",
         [](TransferCall& c) { c.Notice(zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active); },
         {Line(bob, KDPRC_Err_CallTransferFailed)},
         S::Failed,
         true},
        {"ended unheld",
         [](TransferCall& c) { c.Notice(zor::sip::FINISHED, zor::sip::KDCallMode_Active); },
         {Line(bob, KDPRC_Err_CallTransferFailed)},
         S::Failed,
         false},
        {"declined",
         [](TransferCall& c) { c.Declined(); },
         {Line(bob, KDPRC_Err_Declined)},
         S::Failed,
         true},
        {"other states wait",
         [](TransferCall& c) {
             // States on the way, neither an end nor a return: the add keeps executing and
             // completes nothing.
             c.Notice(zor::sip::TRANSFER_IN_PROGRESS, zor::sip::KDCallMode_LocalHold);
             c.Notice(zor::sip::MODE_OFFERING, zor::sip::KDCallMode_LocalHold);
         },
         {},
         S::Executing,
         false},
    };
    // H.323 is left out, because its success comes only after a delay and has its own test. No
    // hardware handler is set here, so the WebRTC transfer is requested at once like the plain
    // one.
    for (const Kind kind : {Kind::Plain, Kind::WebRtc}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kind == Kind::Plain ? "plain " : "webrtc ") + row.name);
            On([&] {
                completions.lines.clear();
                transferred->actions.clear();
                // A fresh context for each row, or the user shown by one failure would still be in
                // the conference info of the next.
                cstaContext = std::make_shared<CstaCommandsContext>(endpoint.get(), "sip:engine@e");
                cstaContext->focus = kFocus;
            });
            Make(kind);
            EXPECT_EQ(Actions(), std::vector<std::string>{"transfer " + kFocus});
            // The hang-up is posted: not done inside the notice.
            const auto during = On([&] {
                row.notice(*transferred);
                return transferred->actions.size();
            });
            // Still only the transfer. Hanging up inside the notice would act on the call while it
            // is telling its handlers.
            EXPECT_EQ(during, 1u);
            // Lets the posted work run; after it the hang-up is there as the second action, if the
            // row expects one.
            Settle();
            EXPECT_EQ(completions.lines, row.completions);
            EXPECT_EQ(State(), row.end);
            EXPECT_EQ(Actions().size(), row.hungUp ? 2u : 1u);
            if (row.end == S::Failed) {
                // A failure is both announced to the handlers and shown as a user with the same
                // reason.
                EXPECT_EQ(Shown(), row.completions);
            } else {
                EXPECT_TRUE(Shown().empty());
            }
            if (row.end != S::Executing) {
                // Ended: later notices change nothing.
                On([&] {
                    transferred->Notice(zor::sip::FINISHED, zor::sip::KDCallMode_LocalHold);
                });
                Settle();
                EXPECT_EQ(completions.lines, row.completions);
            }
            // Frees the add on the dispatcher thread before the next row replaces the context and
            // reuses the call.
            On([&] { op.reset(); });
        }
    }
}

TEST_F(CstaAddParticipantByTransfer, TheTransferGoesToThePrivateFocusWhenKnownAndARefusalFails) {
    struct Row {
        Kind kind;
        std::string privateFocus;
        KDCallState state;
        bool accepts;
        std::string action;
        S end;
    };
    // The private focus wins when it is known, otherwise the public one is used. An H.323 call
    // that is still ringing cannot be transferred, so it is redirected with 302; once established
    // it is transferred like the others.
    const std::vector<Row> rows = {
        {Kind::Plain, kPrivateFocus, zor::sip::ESTABLISHED, true, "transfer " + kPrivateFocus,
         S::Executing},
        {Kind::Plain, "", zor::sip::ESTABLISHED, false, "transfer " + kFocus, S::Failed},
        {Kind::H323, "", zor::sip::ESTABLISHED, true, "transfer " + kFocus, S::Executing},
        {Kind::H323, kPrivateFocus, zor::sip::RECV_RINGING, true,
         "redirect " + kPrivateFocus + " 302", S::Executing},
        {Kind::H323, "", zor::sip::RECV_RINGING, false, "redirect " + kFocus + " 302", S::Failed},
        {Kind::WebRtc, "", zor::sip::ESTABLISHED, false, "transfer " + kFocus, S::Failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        On([&] {
            completions.lines.clear();
            transferred->actions.clear();
            transferred->state = row.state;
            transferred->accepts = row.accepts;
            cstaContext = std::make_shared<CstaCommandsContext>(endpoint.get(), "sip:engine@e");
            cstaContext->focus = kFocus;
            // An empty string stands for a private focus that is not known.
            cstaContext->SetPrivateFocusURI(row.privateFocus);
        });
        Make(row.kind);
        EXPECT_EQ(Actions(), std::vector<std::string>{row.action});
        // A refusal by the call is final at once: the operation has failed when Make returns,
        // without any notice, while an accepted request stays executing.
        EXPECT_EQ(State(), row.end);
        EXPECT_EQ(On([&] { return op->GetTarget(); }),
                  row.privateFocus.empty() ? kFocus : row.privateFocus);
        // The failed rows have completed already, with the reason for a failed transfer; the
        // accepted ones have reported nothing yet.
        EXPECT_EQ(completions.lines, row.end == S::Failed
                                         ? std::vector<std::string>{Line(
                                               "sip:bob@example.com", KDPRC_Err_CallTransferFailed)}
                                         : std::vector<std::string>{});
        EXPECT_TRUE(On([&] { return op->IsCallTransfer() && op->GetInviteMethod() == 4; }));
        On([&] { op.reset(); });
    }
}

TEST_F(CstaAddParticipantByTransfer,
       TheH323TransferSucceedsTwoSecondsAfterItStartedUnlessTheCallCameBack) {
    const std::string bob = "sip:bob@example.com";
    struct Row {
        const char* name;
        // Run 1000 ms after the first notice.
        std::function<void(TransferCall&)> later;
        std::vector<std::string> atTwoSeconds;
        S end;
    };
    // Each later notice comes halfway through the delay. A failure cuts the wait short, while the
    // finished call neither ends it early nor starts it again.
    const std::vector<Row> rows = {
        {"finished later",
         [](TransferCall& c) { c.Notice(zor::sip::FINISHED, zor::sip::KDCallMode_LocalHold); },
         {Line(bob, KDPRC_Success)},
         S::Succeeded},
        {"came back",
         [](TransferCall& c) { c.Notice(zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active); },
         {Line(bob, KDPRC_Err_CallTransferFailed)},
         S::Failed},
        {"declined",
         [](TransferCall& c) { c.Declined(); },
         {Line(bob, KDPRC_Err_Declined)},
         S::Failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        On([&] {
            completions.lines.clear();
            transferred->actions.clear();
            // The call is shared by the rows, so state and acceptance are set again together with
            // the records.
            transferred->state = zor::sip::ESTABLISHED;
            transferred->accepts = true;
        });
        Make(Kind::H323);
        // Established notices before the transfer started are not acted on.
        On([&] { transferred->Notice(zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold); });
        // This notice starts the two seconds. The one before it was sent while the transfer had
        // not begun, so it could not count as the call coming back.
        On([&] {
            transferred->Notice(zor::sip::TRANSFER_IN_PROGRESS, zor::sip::KDCallMode_LocalHold);
        });
        Advance(std::chrono::milliseconds(1000));
        On([&] { row.later(*transferred); });
        // The clock now stands at 1999 ms from the start. The failures were reported at 1000 ms
        // and are complete, whereas the success has still to be missing.
        Advance(std::chrono::milliseconds(999));
        const bool success = row.end == S::Succeeded;
        EXPECT_EQ(completions.lines, success ? std::vector<std::string>{} : row.atTwoSeconds);
        // At 2000 ms the success appears. Had the finished notice restarted the delay, it would
        // come only at 3000 ms and this step would fail.
        Advance(std::chrono::milliseconds(1));
        EXPECT_EQ(completions.lines, row.atTwoSeconds);
        EXPECT_EQ(State(), row.end);
        // Nothing more once the delay would have run out again.
        Advance(std::chrono::milliseconds(5000));
        EXPECT_EQ(completions.lines, row.atTwoSeconds);
        On([&] { op.reset(); });
    }
}

TEST_F(CstaAddParticipantByTransfer, TheWebRtcTransferWaitsForTheHardwareAndIsRequestedOnce) {
    On([&] {
        hardware = std::make_unique<zor::mediaengine::test::ScriptedSessionHandler>("hw");
        ASSERT_TRUE(endpoint->SetHardwareHandler(hardware.get()));
        // Set before the operation is made, so that Execute finds hardware that is not ready yet
        // and has to wait.
        hardware->SetState(HardwareHandler::State::HardwareInitializing);
    });
    Make(Kind::WebRtc);
    // Nothing was asked of the call, yet the operation is executing: waiting for the hardware is
    // neither a failure nor a completion.
    EXPECT_TRUE(Actions().empty());
    EXPECT_EQ(State(), S::Executing);
    On([&] { hardware->SetState(HardwareHandler::State::HardwareReady); });
    // The request is checked only after the dispatcher has settled, so it need not be made inside
    // the state change itself.
    Settle();
    EXPECT_EQ(Actions(), std::vector<std::string>{"transfer " + kFocus});
    On([&] {
        // A second round to ready, as when the hardware is set up anew. The transfer was already
        // requested, so the action list has to stay at one entry.
        hardware->SetState(HardwareHandler::State::MediaCleanup);
        hardware->SetState(HardwareHandler::State::HardwareReady);
    });
    Settle();
    EXPECT_EQ(Actions(), std::vector<std::string>{"transfer " + kFocus});
    // From here on the usual rule holds: finished while on hold is the success of the add.
    On([&] { transferred->Notice(zor::sip::FINISHED, zor::sip::KDCallMode_LocalHold); });
    EXPECT_EQ(completions.lines,
              std::vector<std::string>{Line("sip:bob@example.com", KDPRC_Success)});
}

TEST_F(CstaAddParticipantByTransfer, CancelReleasesTheTransferAndFailsItWithoutACompletion) {
    for (const Kind kind : {Kind::Plain, Kind::H323, Kind::WebRtc}) {
        On([&] {
            completions.lines.clear();
            transferred->actions.clear();
        });
        Make(kind);
        On([&] {
            // For H.323 this starts the two-second delay, so Cancel has a running timer to stop;
            // the other kinds merely keep waiting.
            transferred->Notice(zor::sip::TRANSFER_IN_PROGRESS, zor::sip::KDCallMode_LocalHold);
            op->Cancel();
        });
        EXPECT_EQ(State(), S::Failed);
        // Cancel lets go of the call right away, not only when the operation is destroyed.
        EXPECT_EQ(On([&] { return op->GetTransferredCall(); }), nullptr);
        // Longer than the H.323 delay of 2000 ms, so a timer left running would have reported
        // success by now.
        Advance(std::chrono::milliseconds(3000));
        // The notice that would have meant success goes unheard. Whoever cancels has to read the
        // outcome from the state, since no handler is told.
        On([&] { transferred->Notice(zor::sip::FINISHED, zor::sip::KDCallMode_LocalHold); });
        EXPECT_TRUE(completions.lines.empty());
        On([&] { op.reset(); });
    }
}

}  // namespace
}  // namespace conference::test
