// The Lync dial-out add operations against SIPp playing the focus: the
// addUser dial-out request leaves in an INFO of the user session once the
// local user's addUser INVITE opened the dialog; the SIP answer to that
// INFO or the focus's C3P answer in an INFO of its own ends the operation,
// which tells the conference (internal events) and its manager
// (OperationCompletedEvent).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LyncFocusPeerFixture.h"
#include "ParticipantLines.h"
#include "RootCapture.h"
#include "SimulatedClock.h"
#include "XmlLint.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/Participant.h"
#include "conference/fsm/ParticipantOperationEventHandler.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/AddParticipantOperations.h"
#include "conference/lync/User.h"
#include "conference/lync/requests/C3PRequest.h"
#include "zor/msproto/ConfInviteSession.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using namespace conference::participants::lync;
using fsm::AsyncOperationState;

// What the conference hears in `lines`, what the manager hears in
// `manager`, one line each.
class Heard : public ParticipantLines {
public:
    // The id goes into its own list and the line holds just the URI, so expected lines can be
    // written out literally; DialOut() later compares the id with the one on the wire.
    void OnNewValueOfParticipantEndpointID(const P& p, const std::string& id) override {
        endpointIds.push_back(id);
        lines.push_back("endpoint " + p->GetURI());
    }
    // Null context and null participant are both recorded, as "none" and "-". The first word shows
    // whether the operation still held its context while reporting, which ExpectReleased() cannot
    // tell because it looks once the context is dropped.
    void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>& context,
                              const std::string& id, const P& p,
                              KDParticipantReasonCode reason) override {
        manager.push_back(std::string(context ? "context " : "none ") + id + " " +
                          (p ? p->GetURI() : "-") + " " + std::to_string(reason));
    }
    std::vector<std::string> manager;
    // DialOut() reads the first entry, so a test that loops over cases has to empty this list
    // between them.
    std::vector<std::string> endpointIds;
};

std::shared_ptr<Participant> Invitee(const std::string& name) {
    const std::string uri = "sip:" + name + "@example.com";
    auto participant =
        std::make_shared<Participant>(std::shared_ptr<Conference>(), uri, "", false, false, false);
    participant->SetIdentity(std::make_shared<lync::UserIdentity>(uri));
    return participant;
}

// `attributes` and `inner` are inserted as they are, so callers pass finished XML with the quotes
// in place. C3P("code=\"success\"") ends in C3PVersion="1" code="success"></response>. The
// requestId is 9 in every answer built here.
std::string C3P(const std::string& attributes, const std::string& inner = "") {
    return "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" requestId=\"9\" C3PVersion=\"1\" " +
           attributes + ">" + inner + "</response>";
}
// Open() also waits for exactly this text as the answer to the opening INVITE, so changing it
// affects each test that opens the dialog.
const std::string kSuccess = C3P("code=\"success\"");
// An addUser answer naming the user, whose entity the operation takes as
// the participant's alternate URI (normalized) on success.
std::string UserElement(const std::string& reason = "") {
    return "<addUser" + (reason.empty() ? std::string() : " reason=\"" + reason + "\"") +
           "><user xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
           "entity=\"sip:bob@example.com;ms-opaque=9\"><display-text>Bob</display-text>"
           "</user></addUser>";
}
// The reason sits on the inner addUser element here, while the response element itself just says
// failure. The "unauthorized" case puts its reason on the response instead, so both places are
// covered.
std::string AddUserFailure(const std::string& reason) {
    return C3P("code=\"failure\"", UserElement(reason));
}

// The addUser dial-out of an INFO as xmllint reads it.
std::string Describe(const std::string& body) {
    const XmlLint lint(body);
    const auto x = [&](const std::string& path) { return lint.XPath(path); };
    // The elements live in default XML namespaces, which an unprefixed XPath name does not match,
    // hence local-name() throughout.
    const std::string add = "/*/*[local-name()='addUser']";
    const std::string user = add + "/*[local-name()='user']";
    const std::string endpoint = user + "/*[local-name()='endpoint']";
    // DialOut() builds the same string by hand, so fields, order and separators must change in
    // both places. Fields are parted by single spaces, which lets a test search for " mcu=... "
    // and match a whole field.
    return x("local-name(/*)") + " from=" + x("/*/@from") + " to=" + x("/*/@to") + " " +
           x("local-name(" + add + ")") + " mcu=" + x(add + "/@*[local-name()='mcuUri']") +
           " conf=" + x(add + "/*[local-name()='conferenceKeys']/@confEntity") +
           " user=" + x(user + "/@entity") + " role=" + x(user + "//*[local-name()='entry']") +
           " uri=" + x(endpoint + "/*[local-name()='endpoint-uri']") +
           " joining=" + x(endpoint + "/*[local-name()='joining-method']") +
           " media=" + x(endpoint + "/*[local-name()='media']/@id") + "/" +
           x(endpoint + "/*[local-name()='media']/*[local-name()='status']") +
           " entity=" + x(endpoint + "/@entity");
}

// A dial-out test starts SIPp with Start(), opens the user session's dialog with Open(), begins
// the operation with Run(), waits in Completed(), then checks Sent() and m_heard and finishes with
// ExpectReleased(). Session, context and operations are touched on the loop through OnLoop(). The
// invitation tests build their context and operation themselves, as they need no user session.
class LyncAddParticipantRealPeer : public LyncDialogPeerFixture<AddParticipantAsync> {
protected:
    // The focus has to be running already, because the INVITE leaves as soon as the session and
    // its context are set up.
    void Open() {
        // The record starts empty so that the wait at the end is for this dialog's answer and not
        // for one seen in an earlier pass.
        m_handler.events.clear();
        MakeSession();
        OnLoop([&] {
            m_context = std::make_shared<fsm::lync::ConferenceStateContext>(m_ep.get());
            m_context->SetLocalUserURI(Alice());
            m_context->SetConferenceURI(FocusUri());
            m_context->SetUserSession(m_session);
            lync::requests::AddPresenterRequest addUser("ep-1", Alice(), FocusUri(), Alice());
            m_session->SendRequest(addUser, SipMethod::INVITE);
        });
        // An INFO can be sent only inside a dialog, so no operation may start before the focus has
        // accepted the INVITE.
        ASSERT_TRUE(Saw("response 200 " + kSuccess));
    }
    // Creates the operation for the named user, listens to it, starts it and remembers it for
    // ExpectReleased(). All of it happens in one turn of the loop, so no event can slip by before
    // the handlers are attached.
    template <class Op>
    std::shared_ptr<Op> Run(const std::string& name) {
        return OnLoop([&] {
            auto operation = std::make_shared<Op>(m_context, Invitee(name), false);
            // The operation has two handler lists under the same method name, one for the
            // manager's events and one for the conference's. The qualified call picks the list and
            // the cast picks the matching interface of Heard.
            operation->Operations::AddHandler(
                static_cast<fsm::events::ParticipantOperationEventHandler*>(&m_heard));
            operation->Events::AddHandler(
                static_cast<internal::events::ConferenceStateEventHandler*>(&m_heard));
            operation->Begin();
            operation->Execute();
            // The focus's answer is handled on this same loop, so it cannot have ended the
            // operation yet.
            EXPECT_EQ(operation->GetState(), AsyncOperationState::Executing);
            EXPECT_TRUE(m_session->HasHandler(operation->SessionHandler()));
            m_operations.push_back(operation);
            m_ids.push_back(operation->GetOperationID());
            return operation;
        });
    }
    // Waits until at least `count` completions were heard. Extra ones do not fail here, so the
    // tests compare the list or its size afterwards. On a time-out the conference's lines and
    // SIPp's log go into the failure message, and the false result lets the caller stop with
    // ASSERT_TRUE.
    bool Completed(std::size_t count) {
        const bool done = WaitFor([&] { return m_heard.manager.size() >= count; }, 20s);
        if (!done) {
            ADD_FAILURE() << ::testing::PrintToString(OnLoop([&] { return m_heard.lines; }))
                          << "\n"
                          << zor::test::ReadWholeFile(m_dir.Path("focus.log"));
        }
        return done;
    }
    // The C3P requests the focus received in INFOs, described.
    std::vector<std::string> Sent() { return DescribedInfos(Describe); }
    // Ended, off the session, context dropped: later reports reach nobody.
    void ExpectReleased() {
        OnLoop([&] {
            // Both lists are counted together, so a late event of either kind shows up as a
            // difference after the error below.
            const std::size_t before = m_heard.manager.size() + m_heard.lines.size();
            for (const auto& operation : m_operations) {
                EXPECT_TRUE(operation->IsFinished());
                EXPECT_FALSE(m_session->HasHandler(operation->SessionHandler()));
                EXPECT_EQ(operation->GetContext(), nullptr);
            }
            // An error is reported to the session by hand. An operation still registered there
            // would react to it and add a line.
            m_session->onError(KDTError::FailConnect);
            EXPECT_EQ(m_heard.manager.size() + m_heard.lines.size(), before);
        });
    }
    // The line Describe() should give for a dial-out of `name`, with the focus's URI written as
    // <focus>. The entity is the first endpoint id the conference heard, which ties the event to
    // the request on the wire; at(0) throws if no id was reported yet.
    std::string DialOut(const std::string& name, const char* media = "audio") {
        const std::string uri = "sip:" + name + "@example.com";
        return "request from=" + Alice() + " to=<focus> addUser mcu=<focus> conf=<focus> user=" +
               uri + " role=attendee uri=" + uri + " joining=dialed-out media=" + media +
               "/sendrecv entity=" + OnLoop([&] { return m_heard.endpointIds.at(0); });
    }

    // Operation ids in the order of starting. The tests read index 0 as the current operation, so
    // loops clear the list after each case.
    std::vector<std::string> m_ids;
    Heard m_heard;
};

// The dial-out on the wire and how each answer of the focus ends it.
TEST_F(LyncAddParticipantRealPeer, DialOutSendsAddUserAndEndsByTheFocussAnswer) {
    // The reason also decides the expected final state: KDPRC_Success means Succeeded, every other
    // code here means Failed.
    struct Case {
        const char* name;
        std::string steps;
        std::vector<std::string> conference;  // after "endpoint sip:bob@example.com"
        KDParticipantReasonCode reason;
    };
    const std::string bob = "sip:bob@example.com";
    // A 200 ends the operation by itself, while a 202 leaves the outcome to the focus's own INFO.
    // A plain pending keeps it waiting, but pending with diagnostics counts as failure. The last
    // number of a state line is the SIP status when the INFO itself was refused, for example 486,
    // and 405 when the failure came in C3P. 603 alone gives 205 and KDPRC_UserDeclined, and 204
    // fails although it is a 2xx.
    const Case cases[] = {
        {"200 to the INFO", InfoReply("200 OK"), {"state " + bob + " 1 0 200"},
         KDPRC_Success},
        {"202, then C3P success", InfoReply("202 Accepted") + FocusInfoRequest(1, kSuccess),
         {"state " + bob + " 1 0 200"}, KDPRC_Success},
        {"202, pending, then success",
         InfoReply("202 Accepted") + FocusInfoRequest(1, C3P("code=\"pending\"")) +
             FocusInfoRequest(2, kSuccess),
         {"state " + bob + " 1 0 200"}, KDPRC_Success},
        {"busy reported in C3P",
         InfoReply("202 Accepted") + FocusInfoRequest(1, AddUserFailure("userBusy")),
         {"state " + bob + " 4 2 405"}, KDPRC_Err_ParticipantInvitationFailed},
        {"C3P success naming the user",
         InfoReply("202 Accepted") +
             FocusInfoRequest(1, C3P("code=\"success\"", UserElement())),
         {"alternate " + bob + " " + bob, "state " + bob + " 1 0 200"}, KDPRC_Success},
        {"unauthorized in C3P",
         InfoReply("202 Accepted") +
             FocusInfoRequest(1, C3P("code=\"failure\" reason=\"unauthorized\"")),
         {"state " + bob + " 4 2 405"}, KDPRC_Err_ParticipantInvitationFailed},
        {"pending with diagnostics",
         InfoReply("202 Accepted") +
             FocusInfoRequest(1, C3P("code=\"pending\"",
                                   "<addUser xmlns:m=\"http://schemas.microsoft.com/rtc/2005/08/"
                                   "cccpextensions\" m:diagnostics-info=\"no route\"/>")),
         {"state " + bob + " 4 2 405"}, KDPRC_Err_ParticipantInvitationFailed},
        {"declined", InfoReply("603 Decline"), {"state " + bob + " 4 205 603"},
         KDPRC_UserDeclined},
        {"busy here", InfoReply("486 Busy Here"), {"state " + bob + " 4 2 486"},
         KDPRC_Err_ParticipantInvitationFailed},
        {"other 2xx", InfoReply("204 No Content"), {"state " + bob + " 4 2 204"},
         KDPRC_Err_ParticipantInvitationFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto focus = Start(c.steps);
        Open();
        Run<AddParticipantDialOut>("bob");
        // Zero means SIPp played its scenario to the end, so every answer of this case has been
        // sent before the result is awaited.
        EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
        ASSERT_TRUE(Completed(1));
        // Comparing the whole list also proves that a single request went out: neither a 202 nor a
        // pending makes the operation ask again.
        EXPECT_EQ(Sent(), std::vector<std::string>{DialOut("bob")});
        OnLoop([&] {
            std::vector<std::string> expected{"endpoint " + bob};
            expected.insert(expected.end(), c.conference.begin(), c.conference.end());
            EXPECT_EQ(m_heard.lines, expected);
            // Exactly one completion is allowed, and it must arrive while the operation still
            // holds its context.
            EXPECT_EQ(m_heard.manager, std::vector<std::string>{"context " + m_ids[0] + " " + bob +
                                                                " " + std::to_string(c.reason)});
            EXPECT_EQ(m_heard.endpointIds.at(0).size(), 16u);
            EXPECT_EQ(m_operations[0]->GetState(), c.reason == KDPRC_Success
                                                       ? AsyncOperationState::Succeeded
                                                       : AsyncOperationState::Failed);
        });
        // This must come before Drop(), since it still needs the session and the operations of
        // this case.
        ExpectReleased();
        OnLoop([&] {
            m_heard.lines.clear();
            m_heard.manager.clear();
            m_heard.endpointIds.clear();
            m_ids.clear();
            Drop();
        });
    }
}

// The chat form names the chat medium and MCU.
TEST_F(LyncAddParticipantRealPeer, ChatDialOutNamesTheChatMcu) {
    auto focus = Start(InfoReply("200 OK"));
    Open();
    // Open() set the plain focus URI, so the full form has to replace it before the operation
    // runs. The chat MCU's address follows from it by swapping one word: app:conf:focus:id:K7
    // becomes app:conf:chat:id:K7.
    OnLoop([&] { m_context->SetConferenceURI(FocusUri() + ";gruu;opaque=app:conf:focus:id:K7"); });
    Run<AddNonAVParticipant>("carol");
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    ASSERT_TRUE(Completed(1));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The spaces on both sides make this a match of the whole field, so a longer or shorter
    // address would not pass.
    EXPECT_NE(sent[0].find(" mcu=<focus>;gruu;opaque=app:conf:chat:id:K7 "), std::string::npos)
        << sent[0];
    EXPECT_NE(sent[0].find(" media=chat/sendrecv "), std::string::npos) << sent[0];
    OnLoop([&] { EXPECT_EQ(m_operations[0]->GetInviteMethod(), fsm::AddParticipantOperation::DialOut); });
    ExpectReleased();
}

// A focus that answers nothing: the INFO's transaction gives up on the test
// clock and the dial-out ends failed with the time-out.
TEST_F(LyncAddParticipantRealPeer, UnansweredDialOutEndsWithTheTimeOut) {
    // Set up before the session exists, so the INFO's transaction runs on simulated time from its
    // start.
    zor::base::test::SimulatedClock clock;
    // SIPp takes the INFO and finishes without a reply.
    auto focus = Start("  <recv request=\"INFO\"/>\n");
    Open();
    Run<AddParticipantDialOut>("dave");
    // Time may move only after the INFO has reached the focus; otherwise the transaction could
    // expire before the request was seen on the wire.
    ASSERT_TRUE(WaitFor([&] { return !Sent().empty(); }, 20s));
    // SIP gives up on an unanswered non-INVITE request after 64 times T1, which is 32 seconds with
    // the default T1 of 500 ms, or 64 steps here. The limit of 70 steps makes 35 seconds, enough
    // margin without looping forever if nothing ends.
    for (int i = 0; i < 70 && OnLoop([&] { return m_heard.manager.size(); }) < 1; ++i) {
        clock.Advance(500ms);
        // An empty call waits for a turn of the loop, so timers that have just become due are
        // handled before the clock moves again.
        OnLoop([] {});
    }
    OnLoop([&] {
        EXPECT_EQ(m_heard.lines,
                  (std::vector<std::string>{"endpoint sip:dave@example.com",
                                            "state sip:dave@example.com 4 2 408"}));
        EXPECT_EQ(m_heard.manager.size(), 1u);
    });
    ExpectReleased();
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
}

// SIPp as the invitee's client answering the invitation with `status`; a
// 2xx carries a contact of the user's own endpoint.
std::string Invited(const std::string& status) {
    // `status` is code and phrase together, such as "486 Busy Here". The tag on To completes the
    // dialog, and the Contact uses SIPp's own address so that later requests come back to it. The
    // scenario ends with the ACK, which SIP requires for a final answer of either kind.
    return "  <recv request=\"INVITE\"/>\n  <send><![CDATA[\nSIP/2.0 " + status +
           "\n[last_Via:]\n[last_From:]\n[last_To:];tag=bob1\n[last_Call-ID:]\n[last_CSeq:]\n"
           "Contact: <sip:bob@[local_ip]:[local_port];opaque=user:epid:Q1;gruu>\n"
           "Content-Length: 0\n\n]]></send>\n" +
           "  <recv request=\"ACK\"/>\n";
}

// The invitation goes to the participant's own client, names the focus and
// the conversation, and the client's final answer ends the operation.
TEST_F(LyncAddParticipantRealPeer, InvitationEndsByTheInviteesAnswer) {
    // `status` goes into SIPp's answer and also names the case in failures; `state` is the tail of
    // the expected state line.
    struct Case {
        const char* status;
        std::string state;
        bool alternate;
        KDParticipantReasonCode reason;
    };
    const Case cases[] = {
        {"200 OK", "1 0 200", true, KDPRC_Success},
        {"603 Decline", "4 205 603", false, KDPRC_UserDeclined},
        {"486 Busy Here", "4 2 486", false, KDPRC_Err_ParticipantInvitationFailed},
        {"415 Unsupported Media Type", "4 2 415", false, KDPRC_Err_ParticipantInvitationFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The fixture's focus slot plays the invitee here. No conference dialog is opened, because
        // the invitation runs in a session of its own.
        auto invitee = Focus(Invited(c.status));
        // The URI points straight at SIPp's port, so the INVITE needs no server in between.
        const std::string bob = "sip:bob@127.0.0.1:" + std::to_string(m_focusPort);
        std::shared_ptr<AddParticipantAppInvite> operation;
        OnLoop([&] {
            m_context = std::make_shared<fsm::lync::ConferenceStateContext>(m_ep.get());
            m_context->SetLocalUserURI(Alice());
            m_context->SetConferenceURI("sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7");
            m_context->SetOfferAudio(true);
            auto participant = std::make_shared<Participant>(std::shared_ptr<Conference>(), bob,
                                                             "", false, false, false);
            participant->SetIdentity(std::make_shared<lync::UserIdentity>(bob));
            operation = std::make_shared<AddParticipantAppInvite>(m_context, participant, false);
            operation->Operations::AddHandler(
                static_cast<fsm::events::ParticipantOperationEventHandler*>(&m_heard));
            operation->Events::AddHandler(
                static_cast<internal::events::ConferenceStateEventHandler*>(&m_heard));
            operation->SetConversationID("conv-7");
            operation->Execute();
            EXPECT_EQ(operation->GetState(), AsyncOperationState::Executing);
            EXPECT_EQ(operation->GetInviteMethod(), fsm::AddParticipantOperation::ApplicationInvitation);
            m_ids.push_back(operation->GetOperationID());
        });
        EXPECT_EQ(invitee->Wait(30s), 0) << invitee->Failure();
        ASSERT_TRUE(Completed(1));
        std::string body;
        // The fixture's log is named focus.log although SIPp plays the invitee. The test keeps the
        // last INVITE received; if there was none, the text stays empty and both searches below
        // fail.
        for (const auto& entry : zor::sip::test::ReadSippTrace(m_dir.Path("focus.log"))) {
            if (entry.received && entry.startLine.rfind("INVITE ", 0) == 0) {
                body = entry.text;
            }
        }
        EXPECT_NE(body.find("opaque=app:conf:focus:id:K7"), std::string::npos) << body;
        EXPECT_NE(body.find("conv-7"), std::string::npos) << body;
        OnLoop([&] {
            // The alternate URI is learnt once the state is reported.
            std::vector<std::string> expected{"state " + bob + " " + c.state};
            if (c.alternate) {
                expected.push_back("alternate " + bob + " " + bob);
            }
            EXPECT_EQ(m_heard.lines, expected);
            EXPECT_EQ(m_heard.manager, std::vector<std::string>{"context " + m_ids[0] + " " + bob +
                                                                " " + std::to_string(c.reason)});
            EXPECT_EQ(operation->GetState(), c.reason == KDPRC_Success
                                                 ? AsyncOperationState::Succeeded
                                                 : AsyncOperationState::Failed);
            EXPECT_EQ(operation->GetContext(), nullptr);
            // The invite session can still be reached through the finished operation, but it must
            // no longer report to it.
            EXPECT_FALSE(operation->GetInviteSession()->HasHandler(operation.get()));
            // The test's reference is given up on the loop, where the operation and its session
            // did their work, and the lists are emptied for the next case.
            operation.reset();
            m_heard.lines.clear();
            m_heard.manager.clear();
            m_ids.clear();
            m_context.reset();
        });
    }
}

// Cancelled while the invitee's client rings, the invitation is hung up
// (CANCEL) and the operation fails without a completion.
TEST_F(LyncAddParticipantRealPeer, CancelledInvitationIsHungUp) {
    zor::log::test::RootCapture capture("invite");
    // After the CANCEL SIPp sends two answers: 200 for the CANCEL and 487 for the INVITE. The 487
    // writes its CSeq out with the method INVITE, since the last request received was the CANCEL
    // and copying its CSeq would answer the wrong transaction. Both requests share the same
    // number.
    auto invitee = Focus(
        "  <recv request=\"INVITE\"/>\n  <send><![CDATA[\nSIP/2.0 180 Ringing\n[last_Via:]\n"
        "[last_From:]\n[last_To:];tag=bob1\n[last_Call-ID:]\n[last_CSeq:]\n"
        "Content-Length: 0\n\n]]></send>\n  <recv request=\"CANCEL\"/>\n" +
        Reply("200 OK") +
        "  <send><![CDATA[\nSIP/2.0 487 Request Terminated\n[last_Via:]\n[last_From:]\n"
        "[last_To:];tag=bob1\n[last_Call-ID:]\nCSeq: [cseq] INVITE\nContent-Length: 0\n\n]]>"
        "</send>\n  <recv request=\"ACK\"/>\n");
    const std::string bob = "sip:bob@127.0.0.1:" + std::to_string(m_focusPort);
    std::shared_ptr<AddParticipantAppInvite> operation;
    OnLoop([&] {
        m_context = std::make_shared<fsm::lync::ConferenceStateContext>(m_ep.get());
        m_context->SetConferenceURI("sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7");
        auto participant = std::make_shared<Participant>(std::shared_ptr<Conference>(), bob, "",
                                                         false, false, false);
        participant->SetIdentity(std::make_shared<lync::UserIdentity>(bob));
        operation = std::make_shared<AddParticipantAppInvite>(m_context, participant, false);
        operation->Operations::AddHandler(
            static_cast<fsm::events::ParticipantOperationEventHandler*>(&m_heard));
        operation->Execute();
    });
    // The 180 opens the early dialog: the session counts as established.
    ASSERT_TRUE(WaitFor(
        [&] {
            return operation->GetInviteSession()->GetState() ==
                   zor::msproto::ConfInviteSession::Established;
        },
        20s));
    // SIP allows a CANCEL only once a provisional answer has arrived, which is why the test waited
    // for the 180 first.
    OnLoop([&] {
        operation->Cancel();
        // The failure takes effect within Cancel() itself, without waiting for the invitee's 487.
        EXPECT_EQ(operation->GetState(), AsyncOperationState::Failed);
        EXPECT_FALSE(operation->GetInviteSession()->HasHandler(operation.get()));
    });
    // Reaching the end of the scenario proves that the CANCEL arrived and that the 487 was
    // acknowledged, even though the operation had already left the session.
    EXPECT_EQ(invitee->Wait(30s), 0) << invitee->Failure();
    OnLoop([&] {
        EXPECT_TRUE(m_heard.manager.empty());
        // As the last line of its category it also shows that the operation logged nothing more
        // when the 487 came in.
        EXPECT_EQ(CategoryLines(capture, "conference.asyncoperation").back(),
                  "Cancel. Hangup invite session. Result = 1");
        operation.reset();
        m_context.reset();
    });
}

// A target the session does not take as remote address: the operation
// ends with KDPRC_UserUnknown and Execute throws.
TEST_F(LyncAddParticipantRealPeer, InvitationToAWrongTargetThrows) {
    // No SIPp is started, because the operation has to fail before any message is sent.
    OnLoop([&] {
        m_context = std::make_shared<fsm::lync::ConferenceStateContext>(m_ep.get());
        auto participant = std::make_shared<Participant>(std::shared_ptr<Conference>(), "bob", "",
                                                         false, false, false);
        participant->SetIdentity(std::make_shared<lync::UserIdentity>("not a uri"));
        auto operation = std::make_shared<AddParticipantAppInvite>(m_context, participant, false);
        operation->Operations::AddHandler(
            static_cast<fsm::events::ParticipantOperationEventHandler*>(&m_heard));
        try {
            operation->Execute();
            ADD_FAILURE() << "no exception";
        } catch (const ConferenceException& e) {
            EXPECT_STREQ(e.GetMessage(), "Incorrect Remote Address");
            EXPECT_EQ(e.GetCode(), 206);
        }
        // The loop has had no further turn since Execute(), so the completion was reported from
        // inside that call, before the exception reached the caller.
        EXPECT_EQ(m_heard.manager.size(), 1u);
        EXPECT_EQ(operation->GetState(), AsyncOperationState::Failed);
        m_context.reset();
    });
}

// Any way: the invitee's client refuses the invitation with 415, and the
// focus is asked to dial the participant out instead; the focus's answer
// ends the operation. The conference hears the dial-out's events.
TEST_F(LyncAddParticipantRealPeer, AnyWaySwitchesToDialOutOn415) {
    // Only the focus's side varies; the invitee refuses with 415 in both cases.
    struct Case {
        const char* name;
        std::string focusSteps;
        std::string state;
        KDParticipantReasonCode reason;
    };
    // The second case shows that the switch happens once: a 415 from the focus ends the whole
    // operation and starts no third attempt.
    const Case cases[] = {
        {"dialled out", InfoReply("200 OK"), "1 0 200", KDPRC_Success},
        {"dial-out refused with 415 too", InfoReply("415 Unsupported Media Type"),
         "4 2 415", KDPRC_Err_ParticipantInvitationFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two SIPp processes run side by side, so the invitee gets its own port, scenario and log.
        // That leaves focus.log to the focus, from which the requests are checked.
        const std::uint16_t inviteePort = zor::sip::test::FreeSipPort();
        const std::string inviteeScenario = m_dir.Path("invitee.xml");
        zor::test::WriteWholeFile(inviteeScenario, zor::sip::test::SippScenario(
                                                       Invited("415 Unsupported Media Type"),
                                                       "invitee"));
        auto invitee = zor::sip::test::StartSippFile(inviteeScenario, inviteePort,
                                                     m_dir.Path("invitee.log"), 60);
        auto focus = Start(c.focusSteps);
        Open();
        const std::string bob = "sip:bob@127.0.0.1:" + std::to_string(inviteePort);
        std::shared_ptr<AddParticipantAnyWay> operation;
        OnLoop([&] {
            auto participant = std::make_shared<Participant>(std::shared_ptr<Conference>(), bob,
                                                             "", false, false, false);
            participant->SetIdentity(std::make_shared<lync::UserIdentity>(bob));
            operation = std::make_shared<AddParticipantAnyWay>(m_context, participant, false);
            operation->Operations::AddHandler(
                static_cast<fsm::events::ParticipantOperationEventHandler*>(&m_heard));
            operation->Events::AddHandler(
                static_cast<internal::events::ConferenceStateEventHandler*>(&m_heard));
            // Before the start the operation presents itself as an invitation; after the 415 the
            // same getter has to say DialOut.
            EXPECT_EQ(operation->GetInviteMethod(),
                      fsm::AddParticipantOperation::ApplicationInvitation);
            operation->SetConversationID("conv-8");
            operation->Execute();
            m_ids.push_back(operation->GetOperationID());
        });
        // The invitee comes first because its 415 is what triggers the request the focus is
        // waiting for.
        EXPECT_EQ(invitee->Wait(30s), 0) << invitee->Failure();
        EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
        ASSERT_TRUE(Completed(1));
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].find(" addUser "), std::string::npos) << sent[0];
        EXPECT_NE(sent[0].find(" user=" + bob + " "), std::string::npos) << sent[0];
        OnLoop([&] {
            EXPECT_EQ(operation->GetInviteMethod(), fsm::AddParticipantOperation::DialOut);
            // The invitation stays at the front of the list with the conversation id handed down
            // to it, and the dial-out is added behind it.
            EXPECT_EQ(operation->GetOperations().size(), 2u);
            EXPECT_EQ(operation->GetOperations().front()->GetConversationID(), "conv-8");
            // The refused invitation must leave no state line of its own. In the second case one
            // line with 415 is expected, the dial-out's; a second one would mean that the
            // invitation's failure had leaked through.
            EXPECT_EQ(m_heard.lines,
                      (std::vector<std::string>{"endpoint " + bob, "state " + bob + " " + c.state}));
            // The manager hears one completion under the outer operation's id, carrying the
            // dial-out's result.
            EXPECT_EQ(m_heard.manager, std::vector<std::string>{"context " + m_ids[0] + " " + bob +
                                                                " " + std::to_string(c.reason)});
            EXPECT_EQ(operation->GetState(), c.reason == KDPRC_Success
                                                 ? AsyncOperationState::Succeeded
                                                 : AsyncOperationState::Failed);
            EXPECT_EQ(operation->GetContext(), nullptr);
            // ExpectReleased() covers the operations started by Run(), and this one was not, so
            // its two parts are checked here by hand.
            for (const auto& sub : operation->GetOperations()) {
                EXPECT_TRUE(sub->IsFinished());
                EXPECT_FALSE(m_session->HasHandler(sub->SessionHandler()));
            }
            operation.reset();
            m_heard.lines.clear();
            m_heard.manager.clear();
            m_heard.endpointIds.clear();
            m_ids.clear();
            Drop();
        });
    }
}

}  // namespace
}  // namespace conference::test
