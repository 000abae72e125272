// The CSTA conference-control operations against a fake session: the request
// each sends, the event and end each answer gives, which notices belong to
// which operation, and what an operation does when its request cannot go
// out, when cancelled, and with the self connection known or not.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommandFakes.h"
#include "ConferenceFakes.h"
#include "ControlOperationJournal.h"
#include "conference/Participants.h"
#include "conference/csta/CSTACustomVideoLayout.h"
#include "conference/csta/ConferenceControlOperations.h"
#include "conference/csta/User.h"
#include "conference/csta/requests/ControlRequests.h"
#include "conference/csta/requests/NotificationRequests.h"
#include "conference/csta/requests/ParticipantRequests.h"

namespace conference::test {
namespace {

using namespace conference::control::csta;
namespace rq = conference::csta::requests;
using S = fsm::AsyncOperationState;

const std::string kEd5 = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
const std::string k2016 = "http://www.zelvane.com/conference/csta-ext/2016/namespace";
// Used to build the expected requests, so it must equal the address the operations take from the
// fixture's context.
const std::string kFocus = "sip:conf-1@engine.example.com";

// With the defaults, Doc("SetDisplayResponse") gives an empty root element in the ed5 namespace;
// layout documents pass k2016 as the third argument.
std::string Doc(const std::string& root, const std::string& body = "",
                const std::string& ns = kEd5) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"" + ns + "\">" + body +
           "</" + root + ">";
}

// Lock, mute-all, custom and auto operations report this error as 402, while the set-layout
// operation reports it as 2.
const std::string kInvalidCallId = Doc("CSTAErrorCode", "<operation>invalidCallID</operation>");
// The answer to GetLayout is itself a SetLayout document, which the custom mode operation passes
// on whole as its frame.
const std::string kEngineLayout =
    Doc("SetLayout", "<ConferenceId>conf-1</ConferenceId><CallId>self-call-7</CallId>", k2016);
// The empty item between the two commas is deliberate: the list must come out as four names, "a",
// "b", "" and "d".
const std::string kDisplayList =
    Doc("GetDisplayResponse",
        "<displayList><displayListItem><displayID>a,b,,d</displayID><logicalColumns>0</"
        "logicalColumns></displayListItem></displayList>");

using Journal = ControlOperationJournal;

// A conference whose own participant's connection has the call ID
// "self-call-7" once added.
class SelfConference : public FakeConference {
public:
    SelfConference() : FakeConference(nullptr, nullptr, "conference-1") {}
    // Ignores the other two arguments and gives whichever user is built the fixed call ID that the
    // expected requests name.
    User BuildUser(const std::string&, const std::string& uri, const std::string&) override {
        User user;
        user.identity = std::make_shared<conference::csta::UserIdentity>(uri, "self-call-7");
        return user;
    }
    using FakeConference::ForceAddSelf;
};

// One conference, its context and a journal per test. Operations keep the journal's address, so a
// test must declare them after the fixture, as the tests here do, to have them destroyed first.
struct Fixture {
    Fixture() {
        // The qualified name calls Conference's own version without virtual dispatch and hands it
        // the shared pointer to the conference.
        conference->Conference::OnAddToCollection(conference);
        context->SetConference(conference.get());
    }
    // The context was given a raw pointer, so it is cleared before the conference member goes; an
    // operation or layout may share the context.
    ~Fixture() { context->SetConference(nullptr); }
    // Kept out of the constructor so that a test can create operations before the self connection
    // is known.
    void AddSelf() { ASSERT_TRUE(conference->ForceAddSelf()); }

    // Registers the journal, runs the operation and returns its request.
    template <class Op>
    const FakeCommandSession::Sent& Run(Op& op) {
        // Registering comes first so that an end reached within Execute is still recorded.
        op.AddHandler(&journal);
        op.Begin();
        op.Execute();
        // Needs a session and at least one sent request, otherwise back() has nothing to refer to.
        // The result is a reference into the session's list, so callers that send more requests or
        // answer later take a copy.
        return session().sent.back();
    }
    FakeCommandSession& session() { return *context->session; }

    std::shared_ptr<SelfConference> conference = std::make_shared<SelfConference>();
    std::shared_ptr<FakeCommandContext> context = std::make_shared<FakeCommandContext>();
    Journal journal;
};

using Make = std::function<std::shared_ptr<ConferenceControlAsync>(
    const std::shared_ptr<fsm::StateContextBase>&)>;

// Each row gives an operation, the exact request it must send, one answer, and the journal line
// and end state that must follow. A new operation is covered by adding rows for success, refusal
// and an answer of the wrong kind.
TEST(CstaConferenceControlOperations, EachOperationSendsItsRequestAndEndsByItsAnswer) {
    struct Row {
        const char* name;
        Make make;
        std::function<std::string()> request;
        std::string answer;
        std::string line;
        S end;
    };
    // Sent as it is: the set-layout operation's request must equal the text it was created with.
    const std::string layout = Doc("SetLayout", "<Panes/>", k2016);
    // The last number in a lock, mute-all, auto or set-layout line is the result: 0 for the
    // expected answer, 402 for invalidCallID, 2 for unreadable text or another kind of answer. For
    // example, "lock 0 402" is a refused unlock. A custom line has the frame after the result, so
    // a failed one ends in a space. The set-layout row with the name inside another root shows
    // that the root element decides, not a text match.
    const std::vector<Row> rows = {
        {"lock", [](auto c) { return std::make_shared<ModifyConferenceLockAsync>(c, true); },
         [] { return rq::SetDoNotDisturbRequest(kFocus, true).ToString(); },
         Doc("SetDoNotDisturbResponse"), "lock 1 0", S::Succeeded},
        {"unlock refused",
         [](auto c) { return std::make_shared<ModifyConferenceLockAsync>(c, false); },
         [] { return rq::SetDoNotDisturbRequest(kFocus, false).ToString(); }, kInvalidCallId,
         "lock 0 402", S::Failed},
        {"lock answered by another kind",
         [](auto c) { return std::make_shared<ModifyConferenceLockAsync>(c, true); },
         [] { return rq::SetDoNotDisturbRequest(kFocus, true).ToString(); },
         Doc("SetSpeakerMuteResponse"), "lock 1 2", S::Failed},
        {"lock answered by no XML",
         [](auto c) { return std::make_shared<ModifyConferenceLockAsync>(c, true); },
         [] { return rq::SetDoNotDisturbRequest(kFocus, true).ToString(); },
         "<SetDoNotDisturbResponse><x>", "lock 1 2", S::Failed},
        {"mute all", [](auto c) { return std::make_shared<MuteAllAsync>(c, true); },
         [] { return rq::SetSpeakerMuteRequest(kFocus, "0", true).ToString(); },
         Doc("SetSpeakerMuteResponse"), "mute-all 1 0", S::Succeeded},
        {"unmute all answered by another kind",
         [](auto c) { return std::make_shared<MuteAllAsync>(c, false); },
         [] { return rq::SetSpeakerMuteRequest(kFocus, "0", false).ToString(); },
         Doc("SetDoNotDisturbResponse"), "mute-all 0 2", S::Failed},
        {"unmute all refused", [](auto c) { return std::make_shared<MuteAllAsync>(c, false); },
         [] { return rq::SetSpeakerMuteRequest(kFocus, "0", false).ToString(); }, kInvalidCallId,
         "mute-all 0 402", S::Failed},
        {"refresh",
         [](auto c) {
             // The "layouts" line carries no result, so the end state alone tells a good refresh
             // from a failed one.
             return std::make_shared<RefreshVideoLayoutsAsync>(
                 c, std::make_shared<std::vector<std::string>>());
         },
         [] { return rq::GetDisplayRequest(kFocus).ToString(); }, kDisplayList, "layouts",
         S::Succeeded},
        {"refresh answered by another kind",
         [](auto c) {
             return std::make_shared<RefreshVideoLayoutsAsync>(
                 c, std::make_shared<std::vector<std::string>>());
         },
         [] { return rq::GetDisplayRequest(kFocus).ToString(); }, Doc("SetDisplayResponse"),
         "layouts", S::Failed},
        {"custom mode",
         [](auto c) { return std::make_shared<SwitchToCustomVideoLayoutModeAsync>(c); },
         [] { return rq::GetLayoutRequest(kFocus, "self-call-7", true).ToString(); }, kEngineLayout,
         "custom 0 " + kEngineLayout, S::Succeeded},
        {"custom mode refused",
         [](auto c) { return std::make_shared<SwitchToCustomVideoLayoutModeAsync>(c); },
         [] { return rq::GetLayoutRequest(kFocus, "self-call-7", true).ToString(); },
         kInvalidCallId, "custom 402 ", S::Failed},
        {"custom mode answered empty",
         [](auto c) { return std::make_shared<SwitchToCustomVideoLayoutModeAsync>(c); },
         [] { return rq::GetLayoutRequest(kFocus, "self-call-7", true).ToString(); }, "",
         "custom 2 ", S::Failed},
        {"custom mode answered by another kind",
         [](auto c) { return std::make_shared<SwitchToCustomVideoLayoutModeAsync>(c); },
         [] { return rq::GetLayoutRequest(kFocus, "self-call-7", true).ToString(); },
         Doc("SetDisplayResponse"), "custom 2 ", S::Failed},
        {"auto mode", [](auto c) { return std::make_shared<SwitchToAutoVideoLayoutModeAsync>(c); },
         [] { return rq::SetDisplayRequest(kFocus, "self-call-7", "AUTO").ToString(); },
         Doc("SetDisplayResponse"), "auto 0", S::Succeeded},
        {"auto mode refused",
         [](auto c) { return std::make_shared<SwitchToAutoVideoLayoutModeAsync>(c); },
         [] { return rq::SetDisplayRequest(kFocus, "self-call-7", "AUTO").ToString(); },
         kInvalidCallId, "auto 402", S::Failed},
        {"set layout", [layout](auto c) { return std::make_shared<SetLayoutAsync>(c, layout); },
         [layout] { return layout; }, Doc("SetLayoutResponse", "", k2016), "set-layout 0",
         S::Succeeded},
        {"set layout answered with the name inside another root",
         [layout](auto c) { return std::make_shared<SetLayoutAsync>(c, layout); },
         [layout] { return layout; }, Doc("SetDisplayResponse", "<x>SetLayoutResponse</x>"),
         "set-layout 2", S::Failed},
        {"set layout refused",
         [layout](auto c) { return std::make_shared<SetLayoutAsync>(c, layout); },
         [layout] { return layout; }, kInvalidCallId, "set-layout 2", S::Failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture per row keeps one row's journal and session handlers out of the next.
        Fixture f;
        // Must come before the operation is made, since the custom and auto operations take the
        // self call ID when they are created.
        f.AddSelf();
        auto op = row.make(f.context);
        // Copied because the same request is answered twice below.
        const auto request = f.Run(*op);
        EXPECT_EQ(request.xml, row.request());
        // Sending does not end the operation: it waits with one handler on the session until the
        // answer arrives.
        EXPECT_EQ(op->GetState(), S::Executing);
        EXPECT_EQ(f.session().handlers.size(), 1u);
        f.session().Answer(request, row.answer);
        EXPECT_EQ(f.journal.lines, std::vector<std::string>{row.line});
        EXPECT_EQ(op->GetState(), row.end);
        // Ending lets go of the journal exactly once and takes the handler off the session, so
        // nothing is left to react to later notices.
        EXPECT_EQ(f.journal.released, 1);
        EXPECT_TRUE(f.session().handlers.empty());
        // Ended: a repeated answer changes nothing.
        f.session().Answer(request, row.answer);
        EXPECT_EQ(f.journal.lines.size(), 1u);
    }
}

// An answer belongs to an operation when both the request text and the CSeq match. Two equal
// mute-all requests and a lock run at once to check each half of that rule.
TEST(CstaConferenceControlOperations, AnOperationTakesOnlyTheAnswersAndFailuresOfItsOwnRequest) {
    Fixture f;
    auto first = std::make_shared<MuteAllAsync>(f.context, true);
    auto second = std::make_shared<MuteAllAsync>(f.context, true);
    auto lock = std::make_shared<ModifyConferenceLockAsync>(f.context, true);
    const auto a = f.Run(*first);
    const auto b = f.Run(*second);
    const auto c = f.Run(*lock);
    // Precondition for the rest: with equal texts, the CSeq is all that tells the first mute-all
    // from the second.
    ASSERT_EQ(a.xml, b.xml);

    // Another request's text under this CSeq, and this text under another.
    f.session().Answer({c.xml, b.cseq}, Doc("SetSpeakerMuteResponse"));
    f.session().Answer({b.xml, c.cseq + 1}, Doc("SetSpeakerMuteResponse"));
    EXPECT_TRUE(f.journal.lines.empty());

    // Ends the second operation although the first sent the same text earlier and is still
    // waiting.
    f.session().Answer(b, Doc("SetSpeakerMuteResponse"));
    EXPECT_EQ(f.journal.lines, std::vector<std::string>{"mute-all 1 0"});
    EXPECT_EQ(first->GetState(), S::Executing);
    EXPECT_EQ(second->GetState(), S::Succeeded);

    // Different SIP failures, 408 and 481, both reach the journal as result 1; the status itself
    // is not passed on. Each ends the operation that sent the request.
    f.session().Fail(a, 408);
    f.session().Fail(c, 481);
    EXPECT_EQ(f.journal.lines,
              (std::vector<std::string>{"mute-all 1 0", "mute-all 1 1", "lock 1 1"}));
    EXPECT_EQ(first->GetState(), S::Failed);
    EXPECT_EQ(lock->GetState(), S::Failed);
    EXPECT_TRUE(f.session().handlers.empty());
}

// Until the session tells the CSeq, an operation cannot know an answer as its own. It must neither
// take the early one nor end because of it.
TEST(CstaConferenceControlOperations, AnAnswerBeforeTheCSeqIsKnownIsNotTaken) {
    Fixture f;
    f.session().holdCSeq = true;
    auto op = std::make_shared<ModifyConferenceLockAsync>(f.context, true);
    const auto sent = f.Run(*op);
    f.session().Answer(sent, Doc("SetDoNotDisturbResponse"));
    EXPECT_TRUE(f.journal.lines.empty());
    // Once the CSeq is told, the very same answer is accepted, which shows that the operation was
    // still waiting.
    f.session().TellCSeqs();
    f.session().Answer(sent, Doc("SetDoNotDisturbResponse"));
    EXPECT_EQ(f.journal.lines, std::vector<std::string>{"lock 1 0"});
}

TEST(CstaConferenceControlOperations, ARequestThatCannotGoOutEndsTheOperationFailed) {
    struct Row {
        const char* name;
        std::function<void(Fixture&)> arrange;
        std::vector<std::string> lines;
    };
    // A refusal by the session is reported with result 1, whatever the status, here 503. With no
    // session the operation ends Failed and the journal stays empty, so a caller cannot count on
    // an event in that case.
    const std::vector<Row> rows = {
        {"refused by the session",
         [](Fixture& f) {
             f.session().refuse = true;
             f.session().failedRequestStatus = 503;
         },
         {"lock 1 1"}},
        {"no session", [](Fixture& f) { f.context->session.reset(); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        // Keeps the session reachable for the handler check at the end, after the second row has
        // reset the context's own pointer.
        auto session = f.context->session;
        row.arrange(f);
        auto op = std::make_shared<ModifyConferenceLockAsync>(f.context, true);
        // Written out instead of using Run, which reads the sent list through the context's
        // session and would dereference null in the second row.
        op->AddHandler(&f.journal);
        op->Begin();
        op->Execute();
        EXPECT_EQ(f.journal.lines, row.lines);
        EXPECT_EQ(op->GetState(), S::Failed);
        // A failed start must also let go of the context, not just set the state.
        EXPECT_EQ(op->GetContext(), nullptr);
        EXPECT_TRUE(session->handlers.empty());
    }
}

// Both ways of stopping take the handler off the session and leave the journal empty, so code that
// stops an operation has to read its state to learn the end.
TEST(CstaConferenceControlOperations, CancelAndTerminateEndTheOperationFailedWithoutAnEvent) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "terminate");
        Fixture f;
        auto op = std::make_shared<SetLayoutAsync>(f.context, Doc("SetLayout", "", k2016));
        const auto sent = f.Run(*op);
        cancel ? op->Cancel() : op->OnTerminate();
        EXPECT_EQ(op->GetState(), S::Failed);
        EXPECT_TRUE(f.session().handlers.empty());
        // The answer arrives after the stop. It would have meant success, yet it must neither add
        // a line nor change the Failed state.
        f.session().Answer(sent, Doc("SetLayoutResponse", "", k2016));
        EXPECT_TRUE(f.journal.lines.empty());
        EXPECT_EQ(op->GetState(), S::Failed);
    }
}

// The call ID is read once, in the constructor. An operation made too early keeps the empty ID
// even when the self participant joins before it runs.
TEST(CstaConferenceControlOperations, TheSelfConnectionCallIDIsTheOneKnownAtCreation) {
    Fixture f;
    auto before = std::make_shared<SwitchToAutoVideoLayoutModeAsync>(f.context);
    auto customBefore = std::make_shared<SwitchToCustomVideoLayoutModeAsync>(f.context);
    f.AddSelf();
    auto after = std::make_shared<SwitchToAutoVideoLayoutModeAsync>(f.context);
    EXPECT_EQ(before->GetSelfCallID(), "");
    EXPECT_EQ(customBefore->GetSelfCallID(), "");
    EXPECT_EQ(after->GetSelfCallID(), "self-call-7");
    // Self is known by now, but the request still goes out with the empty ID taken at creation.
    EXPECT_EQ(f.Run(*before).xml, rq::SetDisplayRequest(kFocus, "", "AUTO").ToString());
    EXPECT_EQ(f.Run(*customBefore).xml, rq::GetLayoutRequest(kFocus, "", true).ToString());
    // The helper looks the ID up at the time of the call. It gives an empty string for a null
    // context and for a context on which no conference was set.
    EXPECT_EQ(CSTAConferenceUtils::FetchSelfParticipantCallID(f.context), "self-call-7");
    EXPECT_EQ(CSTAConferenceUtils::FetchSelfParticipantCallID(nullptr), "");
    EXPECT_EQ(
        CSTAConferenceUtils::FetchSelfParticipantCallID(std::make_shared<FakeCommandContext>()),
        "");
}

// The operation shares ownership of the list, so the answer has somewhere to go even if the caller
// has dropped its pointer.
TEST(CstaConferenceControlOperations, TheRefreshFillsItsListEvenWhenTheCallerLetItGo) {
    struct Row {
        const char* name;
        std::string answer;
        std::vector<std::string> list;
        S end;
    };
    // Success replaces the old content: "old" is gone and "a,b,,d" becomes four entries, the empty
    // one included.
    const std::vector<Row> rows = {
        {"answered", kDisplayList, {"a", "b", "", "d"}, S::Succeeded},
        // A failed refresh leaves what the answer left: here, the old list.
        {"refused", kInvalidCallId, {"old"}, S::Failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        auto list = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"old"});
        // Watches the list without keeping it alive, so the last check can tell whether the
        // operation was its sole owner.
        std::weak_ptr<std::vector<std::string>> watch = list;
        // Moving the pointer in leaves the test without a share of its own.
        auto op = std::make_shared<RefreshVideoLayoutsAsync>(f.context, std::move(list));
        const auto sent = f.Run(*op);
        f.session().Answer(sent, row.answer);
        EXPECT_EQ(f.journal.lines, std::vector<std::string>{"layouts"});
        EXPECT_EQ(op->GetState(), row.end);
        EXPECT_EQ(*op->GetLayouts(), row.list);
        // Dropping the operation must free the list, which proves that neither the session nor the
        // context still holds either of them.
        op.reset();
        EXPECT_TRUE(watch.expired());
    }
}

// Starts the set-layout operation the way the control manager does.
class SetLayoutStarter : public SetLayoutOperationStarter {
public:
    // Keeps a reference, so the journal must outlive the starter and the operations it starts.
    explicit SetLayoutStarter(Journal& journal) : m_journal(journal) {}
    std::shared_ptr<fsm::AsyncOperation> StartSetLayoutAsync(
        const std::shared_ptr<fsm::StateContextBase>& context, const std::string& layout,
        bool) override {
        // The operation is already running when this returns, so the request is in the session's
        // sent list as soon as Apply comes back.
        auto op = std::make_shared<SetLayoutAsync>(context, layout);
        op->AddHandler(&m_journal);
        op->Begin();
        op->Execute();
        // Holds the operation until its answer arrives and lets the test check how many were
        // started and how they ended.
        started.push_back(op);
        return op;
    }
    std::vector<std::shared_ptr<SetLayoutAsync>> started;

private:
    Journal& m_journal;
};

// Follows one layout all the way: fetched by the custom mode operation, given a pane, applied
// through the starter and answered by the engine.
TEST(CstaConferenceControlOperations,
     TheEnginesLayoutIsEditedAndAppliedThroughTheSetLayoutOperation) {
    Fixture f;
    f.AddSelf();
    auto custom = std::make_shared<SwitchToCustomVideoLayoutModeAsync>(f.context);
    const std::string frame = Doc("SetLayout",
                                  "<ConferenceId>conf-1</ConferenceId><CallId>self-call-7</"
                                  "CallId><LogicalWidth>1280</LogicalWidth><LogicalHeight>720</"
                                  "LogicalHeight>",
                                  k2016);
    // The frame comes back unchanged in the journal line, and the same text then seeds the layout
    // below.
    f.session().Answer(f.Run(*custom), frame);
    ASSERT_EQ(f.journal.lines, std::vector<std::string>{"custom 0 " + frame});

    auto starter = std::make_shared<SetLayoutStarter>(f.journal);
    CSTACustomVideoLayout layout(f.context, starter, frame);
    auto bob = std::make_shared<CstaParticipant>("sip:bob@example.com", "call-2");
    // A participant video pane needs its participant, here one with a call ID different from the
    // self connection's.
    ASSERT_TRUE(layout.AddPane(KDCVLVS_ParticipantVideo, bob, 0, 0, 640, 360));
    ASSERT_TRUE(layout.Apply());
    // One Apply starts exactly one operation.
    ASSERT_EQ(starter->started.size(), 1u);
    const auto sent = f.session().sent.back();
    // What went out is the document the layout builds, so the operation adds and changes nothing
    // on the way.
    EXPECT_EQ(sent.xml, layout.BuildDocument());
    // The answer uses the 2016 namespace like the request, and it ends the operation that the
    // starter still holds.
    f.session().Answer(sent, Doc("SetLayoutResponse", "", k2016));
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"custom 0 " + frame, "set-layout 0"}));
    EXPECT_EQ(starter->started[0]->GetState(), S::Succeeded);
}

}  // namespace
}  // namespace conference::test
