// The four Lync conference machines on the simulated clock, their steps
// replaced by fakes that keep the steps' contract with their state (Update
// when done, one OnStepError form when failed): the order the setup states
// run their steps in, the way to Active with the roster, the roster merged
// while active, and every failure finishing the conference with the stored
// reason and code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FsmTestSupport.h"
#include "conference/ConferenceInfo.h"
#include "conference/fsm/ConfProvisionStep.h"
#include "conference/fsm/State.h"
#include "conference/fsm/lync/ActiveState.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/fsm/lync/StateMachines.h"
#include "conference/lync/ConferenceInfoUtilities.h"
#include "conference/lync/User.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::fsm::lync::test {
namespace {

using conference::fsm::test::Journal;
using conference::fsm::test::StateName;
using conference::lync::ConferenceInfoUtilities;

// These names end up in the journal and must match the step lists in Ways(), from which the
// expected "execute" and "release" lines are built.
const char* Name(StepKind kind) {
    switch (kind) {
    case StepKind::InviteAccept: return "InviteAccept";
    case StepKind::ProvisioningSubscription: return "Provisioning";
    case StepKind::CreateConference: return "CreateConference";
    case StepKind::AddSelf: return "AddSelf";
    case StepKind::ConfInfoSubscription: return "ConfInfo";
    case StepKind::CanStartAddingParticipants: return "CanStartAdding";
    case StepKind::MakeCall: return "MakeCall";
    case StepKind::CallAnswer: return "CallAnswer";
    case StepKind::StartAddingParticipants: return "StartAdding";
    }
    // Reached just for a value outside the enum. The switch has no default, so compilers that
    // check enum switches can point out a new kind without a name.
    return "?";
}

// Build gives the context this same URI. A roster whose entity differs counts as another
// conference's and changes nothing, as a row further down shows.
const char kEntity[] = "sip:focus@192.0.2.2;gruu;opaque=app:conf:focus:id:K7Q2";

// The arguments go into the text unescaped, so `users` has to be well-formed XML already, or empty
// for a document that names nobody.
std::string Roster(const std::string& version, const std::string& state,
                   const std::string& users) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
                       "entity=\"") +
           kEntity + "\" version=\"" + version + "\" state=\"" + state + "\"><users>" + users +
           "</users></conference-info>\n";
}

// This `state` is the user's own, such as "deleted", and is separate from the "full" or "partial"
// of the document around it.
std::string UserXml(const std::string& entity, const std::string& state,
                    const std::string& display) {
    return "<user entity=\"" + entity + "\" state=\"" + state + "\"><display-text>" + display +
           "</display-text></user>";
}

// The first document the subscription step reads: Alice and Bob.
std::string FirstRoster() {
    // Version 1 is the starting point for the roster tests: a partial document numbered 2 follows
    // on directly, while one numbered 3 leaves a gap.
    return Roster("1", "full",
                  UserXml("sip:alice@192.0.2.1", "full", "Alice") +
                      UserXml("sip:bob@192.0.2.3", "full", "Bob"));
}

// The three Fail values each pick another OnStepError overload: a plain code, a SIP status or a
// participant reason. Wait leaves the step unfinished, so that a test can act while the setup
// state is still current.
enum class Act { Finish, Wait, FailCode, FailStatus, FailParticipant };

// The defaults describe a step that finishes at once. The tables fill this by position, so the
// field order matters: a participant failure has to spell out the two unused fields before its own
// reason.
struct Behaviour {
    Act act = Act::Finish;
    KDConferenceConnectionReasonCode reason = KDCCRC_Success;
    long code = 0;
    KDParticipantReasonCode participantReason = KDPRC_Success;
};

// Keeps a step's contract with its state; the subscription step's success
// also leaves the first roster in the context, as the real one does.
class ContractStep : public ConfProvisionStep {
public:
    ContractStep(State* state, const std::shared_ptr<StateContextBase>& context, StepKind kind,
                 Behaviour behaviour, Journal& journal)
        : ConfProvisionStep(state, context), m_kind(kind), m_behaviour(behaviour),
          m_journal(journal) {}

    void Execute() override {
        ConfProvisionStep::Execute();
        m_journal.push_back(std::string("execute ") + Name(m_kind));
        // The outcome is reported from inside Execute, so the state has to take Update or
        // OnStepError while its own call to the step is still running.
        switch (m_behaviour.act) {
        case Act::Wait:
            return;
        case Act::Finish:
            if (m_kind == StepKind::ConfInfoSubscription) {
                // The cast relies on Build, which makes just ConferenceStateContext objects and
                // ones derived from it.
                auto* context = dynamic_cast<ConferenceStateContext*>(GetContext().get());
                // The roster must be in the context before Update, since that call lets the setup
                // go on to Active, which reports these users. StartRecord also gets the roster
                // mark, against which later documents are compared.
                context->SetConfInfoUsers(ConferenceInfoUtilities::StartRecord(
                    *ConferenceInfoUtilities::ReadRoster(FirstRoster()),
                    context->GetRosterMark()));
            }
            GetState()->Update();
            return;
        case Act::FailCode:
            GetState()->OnStepError(this, m_behaviour.reason, m_behaviour.code);
            return;
        case Act::FailStatus:
            // The SipStatusCode type selects the overload that takes a status. The table keeps
            // each code as a long, hence the cast.
            GetState()->OnStepError(this, m_behaviour.reason,
                                    SipStatusCode(static_cast<int>(m_behaviour.code)));
            return;
        case Act::FailParticipant:
            // Code 0 goes along with the participant reason; the machine is expected to turn this
            // into its own reason, KDCCRC_Err_AddUserFailed.
            GetState()->OnStepError(this, m_behaviour.participantReason, 0L);
            return;
        }
    }
    void Release() override {
        // Release can come more than once. Just the first call is journaled, so the expected
        // journal has one release line for each step, while the base class sees each call.
        if (!m_released) {
            m_released = true;
            m_journal.push_back(std::string("release ") + Name(m_kind));
        }
        ConfProvisionStep::Release();
    }

private:
    StepKind m_kind;
    Behaviour m_behaviour;
    Journal& m_journal;
    bool m_released = false;
};

class ContractSteps : public StepFactory {
public:
    explicit ContractSteps(Journal& journal) : m_journal(journal) {}
    std::shared_ptr<ConfProvisionStep> NewStep(
        StepKind kind, State* state, const std::shared_ptr<StateContextBase>& context) const override {
        // The lookup happens when a step is made, so `behaviours` must be set before the step
        // exists; the tests set it before Build. A kind without an entry gets the default and
        // finishes at once.
        const auto it = behaviours.find(kind);
        return std::make_shared<ContractStep>(state, context, kind,
                                              it == behaviours.end() ? Behaviour{} : it->second,
                                              m_journal);
    }
    std::map<StepKind, Behaviour> behaviours;

private:
    Journal& m_journal;
};

enum class Way { Invitation, FocusCall, Join, New };

// Journals the refreshes of its subscription instead of sending them.
class RefreshJournalContext : public ConferenceStateContext {
public:
    RefreshJournalContext(EndpointBase* endpoint, Journal& journal)
        : ConferenceStateContext(endpoint), m_journal(journal) {}
    // Answers true without sending anything, so the active state goes on as if the refresh were
    // under way, and the tests can count the attempts in the journal.
    bool RefreshConfInfoSubscription() override {
        m_journal.push_back("refresh");
        return true;
    }

private:
    Journal& m_journal;
};

class LyncStateMachinesTest : public conference::fsm::test::FsmFixture {
protected:
    ~LyncStateMachinesTest() override {
        On([this] {
            // The machine is released and destroyed before the context it works on. The check
            // covers a test that ended before it built a machine.
            if (lyncMachine) {
                lyncMachine->Release();
            }
            lyncMachine.reset();
            lyncContext.reset();
        });
    }

    // The machine of `way` over its kind of context holding the test call;
    // the events journal listens from construction on. On the dispatcher.
    void Build(Way way) {
        // Tests with a table call Build once for each row. The old machine goes before the journal
        // is cleared, so its last events can't show up in the next row, and the counters of the
        // shared call start from zero.
        if (lyncMachine) {
            lyncMachine->Release();
        }
        lyncMachine.reset();
        journal.clear();
        call->hangups = 0;
        call->refusals.clear();
        switch (way) {
        case Way::Invitation:
            lyncContext = std::make_shared<IncomingConferenceStateContext>(endpoint.get());
            break;
        case Way::New:
            lyncContext = std::make_shared<OutgoingConferenceStateContext>(endpoint.get());
            break;
        default:
            // FocusCall and Join both come here. Just these two can show "refresh" in the journal,
            // which is why the tests about version gaps use Join.
            lyncContext = std::make_shared<RefreshJournalContext>(endpoint.get(), journal);
            break;
        }
        // The URI and the call are put in place before the machine is built over the context.
        lyncContext->SetConferenceURI(kEntity);
        // The same call serves each row and an earlier test step may have changed its state, so it
        // is set to established again. A test that needs a ringing call sets that after Build.
        call->internalSetState(zor::sip::ESTABLISHED);
        lyncContext->SetCall(call);
        switch (way) {
        case Way::Invitation:
            lyncMachine =
                std::make_unique<OnIncomingInvitationToConferenceStateMachine>(lyncContext, steps);
            break;
        case Way::FocusCall:
            lyncMachine =
                std::make_unique<OnReceivedCallFromConferenceStateMachine>(lyncContext, steps);
            break;
        case Way::Join:
            lyncMachine = std::make_unique<OnJoinToConferenceStateMachine>(lyncContext, steps);
            break;
        case Way::New:
            lyncMachine = std::make_unique<NewConferenceStateMachine>(lyncContext, steps);
            break;
        }
        // Added once the constructor has returned, so entering the pending state isn't journaled
        // and the first line is the one for the setup state.
        lyncMachine->StateMachine::Events::AddHandler(&events);
    }
    // The first step of the way's setup: Initialize or Accept.
    void Start(Way way) {
        // Invitation and FocusCall are set up through Accepting, Join and New through
        // Initializing. The other one is refused by the machine, as the test on pending machines
        // shows.
        const bool accepting = way == Way::Invitation || way == Way::FocusCall;
        On([&] { lyncMachine->DelayTransitionTo(accepting ? KDCCS_Accepting : KDCCS_Initializing); });
        // The transition is merely queued, so the state can't be checked until this has run. The
        // fake steps finish inside Execute, so one call takes the machine to Active or Finished,
        // unless a step is told to wait.
        Settle();
    }
    KDConferenceConnectionState State() {
        return On([this] { return lyncMachine->GetCurrentStateValue(); });
    }
    // Null unless the machine is in ActiveState. The pointer comes from that state, so it has to
    // be fetched again after each Build.
    ActiveState::ConferenceInfoConsumer* Consumer() {
        return On([this] {
            auto* active = dynamic_cast<ActiveState*>(lyncMachine->GetState().get());
            return active ? active->GetConferenceInfoConsumer() : nullptr;
        });
    }
    std::vector<std::string> HeldUsers() {
        return On([this] {
            std::vector<std::string> names;
            // The context must hold a roster here: GetConfInfo is null once the conference has
            // finished. The names come in the order of the record.
            for (const User& user : lyncContext->GetConfInfo()->users) {
                names.push_back(user.displayName);
            }
            return names;
        });
    }
    // Has to match, word for word, the line that the events journal writes for a state change.
    static std::string StateLine(KDConferenceConnectionState state,
                                 KDConferenceConnectionReasonCode reason, long code) {
        return "state " + StateName(state) + " " + std::to_string(reason) + " " +
               std::to_string(code);
    }

    // The steps write into the base fixture's journal, which is built before this member, so their
    // lines and the machine's events share one order.
    std::shared_ptr<ContractSteps> steps = std::make_shared<ContractSteps>(journal);
    std::shared_ptr<ConferenceStateContext> lyncContext;
    std::unique_ptr<StateMachine> lyncMachine;
};

// `pending` is the state right after Build, `setup` the one that Start enters, and `steps` the
// order expected in it.
struct WayCase {
    Way way;
    KDConferenceConnectionState pending;
    KDConferenceConnectionState setup;
    std::vector<std::string> steps;
};

const std::vector<WayCase>& Ways() {
    // The shared part is AddSelf, ConfInfo, CanStartAdding, then the media call, then StartAdding.
    // Invitation puts InviteAccept in front, New puts Provisioning and CreateConference there, and
    // FocusCall answers the call it already has instead of making one.
    static const std::vector<WayCase> ways = {
        {Way::Invitation, KDCCS_AcceptPending, KDCCS_Accepting,
         {"InviteAccept", "AddSelf", "ConfInfo", "CanStartAdding", "MakeCall", "StartAdding"}},
        {Way::FocusCall, KDCCS_AcceptPending, KDCCS_Accepting,
         {"AddSelf", "ConfInfo", "CanStartAdding", "CallAnswer", "StartAdding"}},
        {Way::Join, KDCCS_InitializationPending, KDCCS_Initializing,
         {"AddSelf", "ConfInfo", "CanStartAdding", "MakeCall", "StartAdding"}},
        {Way::New, KDCCS_InitializationPending, KDCCS_Initializing,
         {"Provisioning", "CreateConference", "AddSelf", "ConfInfo", "CanStartAdding", "MakeCall",
          "StartAdding"}},
    };
    return ways;
}

// Each machine runs its setup steps in order, reaches Active with the
// roster the subscription gathered, and finishes on Terminate hanging up.
TEST_F(LyncStateMachinesTest, EachWayRunsItsStepsToActiveWithTheRosterAndFinishes) {
    for (const WayCase& way : Ways()) {
        SCOPED_TRACE(static_cast<int>(way.way));
        On([&] { Build(way.way); });
        EXPECT_EQ(State(), way.pending);
        Start(way.way);
        ASSERT_EQ(State(), KDCCS_Active);
        Journal expected = {StateLine(way.setup, KDCCRC_Success, 200)};
        for (const std::string& step : way.steps) {
            expected.push_back("execute " + step);
        }
        // The steps are released as one block in the order they ran, after the last has executed
        // and before Active is reported. For Join that gives five execute lines, then five release
        // lines.
        for (const std::string& step : way.steps) {
            expected.push_back("release " + step);
        }
        expected.push_back(std::string("uri ") + kEntity);
        expected.push_back(StateLine(KDCCS_Active, KDCCRC_Success, 200));
        // The count is that of the first roster, Alice and Bob, and it is reported after the
        // change to Active, not before.
        expected.push_back("users 2");
        EXPECT_EQ(journal, expected);
        // The roster stays held for the documents to come.
        EXPECT_EQ(HeldUsers(), (std::vector<std::string>{"Alice", "Bob"}));
        ASSERT_NE(Consumer(), nullptr);

        journal.clear();
        // TransitionTo works at once, so there is no Settle before the checks. The journal then
        // holds the Finished line alone: the steps were released earlier and don't appear again.
        On([&] { lyncMachine->TransitionTo(KDCCS_Finished); });
        EXPECT_EQ(State(), KDCCS_Finished);
        EXPECT_EQ(journal, (Journal{StateLine(KDCCS_Finished, KDCCRC_Success, 200)}));
        EXPECT_EQ(On([&] { return call->hangups; }), 1);
        EXPECT_EQ(On([&] { return lyncContext->GetConfInfo(); }), nullptr);
    }
}

// The reason and code expected at the end stand apart from those the step reports, because a
// participant failure is translated on the way.
struct FailureCase {
    const char* name;
    Way way;
    StepKind step;
    Behaviour behaviour;
    KDConferenceConnectionReasonCode reason;
    long code;
    std::vector<std::string> extraEvents;
};

// Every failing step finishes its machine at once with the stored reason
// and code; no later step runs and the conference is hung up.
TEST_F(LyncStateMachinesTest, EveryStepFailureFinishesWithItsReasonAndCode) {
    // The FailParticipant row is the odd one: it ends with KDCCRC_Err_AddUserFailed and code 0,
    // and the participant reason shows up in a "self failed" event. The other rows keep the
    // reported reason and code and expect "cancel adding".
    const std::vector<FailureCase> cases = {
        {"invite accept, code", Way::Invitation, StepKind::InviteAccept,
         {Act::FailCode, KDCCRC_Err_IncomingInviteAcceptFailed, 10003},
         KDCCRC_Err_IncomingInviteAcceptFailed, 10003, {"cancel adding"}},
        {"invite accept, status", Way::Invitation, StepKind::InviteAccept,
         {Act::FailStatus, KDCCRC_Err_IncomingInviteAcceptFailed, 481},
         KDCCRC_Err_IncomingInviteAcceptFailed, 481, {"cancel adding"}},
        {"provisioning", Way::New, StepKind::ProvisioningSubscription,
         {Act::FailStatus, KDCCRC_Err_ObtainingConferenceProvisioningDataFailed, 503},
         KDCCRC_Err_ObtainingConferenceProvisioningDataFailed, 503, {"cancel adding"}},
        {"add conference refused", Way::New, StepKind::CreateConference,
         {Act::FailStatus, KDCCRC_PstnBridgeNotEnabled, 200}, KDCCRC_PstnBridgeNotEnabled, 200,
         {"cancel adding"}},
        {"add conference error", Way::New, StepKind::CreateConference,
         {Act::FailCode, KDCCRC_OtherFailure, 10003}, KDCCRC_OtherFailure, 10003,
         {"cancel adding"}},
        {"add self, participant reason", Way::Join, StepKind::AddSelf,
         {Act::FailParticipant, KDCCRC_Success, 0, KDPRC_Err_UnexpectedResponse},
         KDCCRC_Err_AddUserFailed, 0,
         {"self failed " + std::to_string(KDPRC_Err_UnexpectedResponse)}},
        {"add self, status", Way::New, StepKind::AddSelf,
         {Act::FailStatus, KDCCRC_Err_AddUserFailed, 486}, KDCCRC_Err_AddUserFailed, 486,
         {"cancel adding"}},
        {"subscription, status", Way::Join, StepKind::ConfInfoSubscription,
         {Act::FailStatus, KDCCRC_Err_ConferenceInfoSubscriptionFailed, 481},
         KDCCRC_Err_ConferenceInfoSubscriptionFailed, 481, {"cancel adding"}},
        {"subscription, code", Way::FocusCall, StepKind::ConfInfoSubscription,
         {Act::FailCode, KDCCRC_Err_ConferenceInfoSubscriptionFailed, 10003},
         KDCCRC_Err_ConferenceInfoSubscriptionFailed, 10003, {"cancel adding"}},
        {"media call", Way::Join, StepKind::MakeCall,
         {Act::FailCode, KDCCRC_Err_OutgoingCallFailed, 486}, KDCCRC_Err_OutgoingCallFailed, 486,
         {"cancel adding"}},
        {"answer", Way::FocusCall, StepKind::CallAnswer,
         {Act::FailCode, KDCCRC_Err_CallAnswerFailed, 487}, KDCCRC_Err_CallAnswerFailed, 487,
         {"cancel adding"}},
    };
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Replaces the whole map, so the step that failed in the previous row works again in this
        // one.
        steps->behaviours = {{row.step, row.behaviour}};
        On([&] { Build(row.way); });
        Start(row.way);
        EXPECT_EQ(State(), KDCCS_Finished);
        const Journal seen = journal;
        // The failing step is the last one executed.
        std::string lastExecuted;
        // Release lines and events follow the last execute line, so the journal is searched by
        // prefix instead of looking at its end.
        for (const std::string& line : seen) {
            if (line.rfind("execute ", 0) == 0) {
                lastExecuted = line;
            }
        }
        EXPECT_EQ(lastExecuted, std::string("execute ") + Name(row.step));
        for (const std::string& event : row.extraEvents) {
            EXPECT_NE(std::find(seen.begin(), seen.end(), event), seen.end()) << event;
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), StateLine(KDCCS_Finished, row.reason, row.code));
        // Finished has to be the last line and also appear once; a second report of the same
        // failure would raise this count.
        EXPECT_EQ(std::count(seen.begin(), seen.end(),
                             StateLine(KDCCS_Finished, row.reason, row.code)),
                  1);
        EXPECT_EQ(On([&] { return call->hangups; }), 1);
    }
    steps->behaviours.clear();
}

// A failure reported again after the first, by the same or another step,
// changes nothing.
TEST_F(LyncStateMachinesTest, OnlyTheFirstFailureOfASetupStateCounts) {
    // With AddSelf waiting the machine stays in Initializing, and the test can report to the state
    // in the step's place.
    steps->behaviours = {{StepKind::AddSelf, {Act::Wait}}};
    On([&] { Build(Way::Join); });
    Start(Way::Join);
    On([&] {
        conference::fsm::State* setup = lyncMachine->GetState().get();
        // The first report settles the result as KDCCRC_Err_AddUserFailed with 403. The second
        // error must not replace it with 500, and the Update must not carry the setup on.
        setup->OnStepError(nullptr, KDCCRC_Err_AddUserFailed, 403L);
        setup->OnStepError(nullptr, KDCCRC_Err_OutgoingCallFailed, 500L);
        setup->Update();
    });
    EXPECT_EQ(State(), KDCCS_Finished);
    EXPECT_EQ(journal.back(), StateLine(KDCCS_Finished, KDCCRC_Err_AddUserFailed, 403));
    steps->behaviours.clear();
}

// While active, later roster documents merge into the held roster by
// version: the users they name are reported again (deleted ones as
// disconnected), old versions and other conferences change nothing.
TEST_F(LyncStateMachinesTest, ActiveMergesLaterRostersByVersionAndReportsTheirUsers) {
    On([&] { Build(Way::Join); });
    Start(Way::Join);
    ASSERT_EQ(State(), KDCCS_Active);
    ActiveState::ConferenceInfoConsumer* consumer = Consumer();
    ASSERT_NE(consumer, nullptr);

    struct Row {
        const char* name;
        std::string document;
        Journal events;
        std::vector<std::string> held;
    };
    // The rows build on one another. Version 1 is held at first; 2 follows and applies, a second 2
    // isn't newer, the 9 belongs to another entity, the broken text has no version, and 3 then
    // still follows 2 without a gap. "users N" counts the users a document names, not those held:
    // the first row reports 2 while 3 are held.
    const std::vector<Row> rows = {
        {"partial: Bob renamed, Carol joins",
         Roster("2", "partial",
                UserXml("sip:bob@192.0.2.3", "partial", "Robert") +
                    UserXml("sip:carol@192.0.2.4", "full", "Carol")),
         {"users 2"}, {"Alice", "Robert", "Carol"}},
        {"old version", Roster("2", "full", UserXml("sip:dave@192.0.2.5", "full", "Dave")), {},
         {"Alice", "Robert", "Carol"}},
        {"other conference",
         "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
         "entity=\"sip:other@192.0.2.2\" version=\"9\" state=\"full\"><users/></conference-info>",
         {}, {"Alice", "Robert", "Carol"}},
        {"unreadable", "<conference-info", {},
         {"Alice", "Robert", "Carol"}},
        {"partial: Alice deleted",
         Roster("3", "partial", UserXml("sip:alice@192.0.2.1", "deleted", "Alice")),
         {"users 1"}, {"Robert", "Carol"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        journal.clear();
        // The document is handled within this call, so the journal can be checked straight away.
        On([&] { consumer->OnResponse(row.document); });
        EXPECT_EQ(journal, row.events);
        EXPECT_EQ(HeldUsers(), row.held);
        // A document that is dropped or can't be read must not end the conference either.
        EXPECT_EQ(State(), KDCCS_Active);
    }
}

// A partial document after missed versions is dropped and the
// subscription refreshed, once while the refresh is outstanding; the next
// full document replaces the roster (whoever it no longer names is
// reported gone) and partial documents apply again. A refresh that no full
// document followed within the wait makes way for another; a refused one
// ends the conference.
TEST_F(LyncStateMachinesTest, AVersionGapRefreshesOnceAndTheFullDocumentReplacesTheRoster) {
    On([&] { Build(Way::Join); });
    Start(Way::Join);
    ASSERT_EQ(State(), KDCCS_Active);
    ActiveState::ConferenceInfoConsumer* consumer = Consumer();
    ASSERT_NE(consumer, nullptr);
    const auto user = [](std::string name, const char* host, const char* state) {
        std::string address = name;
        // The address uses the name in lower case, so "Carol" gets the user part "carol". The
        // character goes through unsigned char because tolower is undefined for negative values.
        std::transform(address.begin(), address.end(), address.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return UserXml("sip:" + address + "@" + host, state, name);
    };

    struct Row {
        const char* name;
        std::string document;
        std::chrono::seconds before;  // the clock moves first
        Journal events;
        std::vector<std::string> held;
    };
    // After version 2 applies, 5 leaves a gap and asks for a refresh. Version 6 comes one second
    // before the wait is over, so it asks for none, and the full version 1 is older than 2 and
    // doesn't end the wait. Full version 7 does, and reports 4 users: Alice and Dave whom it
    // names, Bob and Carol whom it drops. Version 10 leaves a new gap, and 11 arrives when the
    // wait has passed, so each brings a refresh.
    const std::vector<Row> rows = {
        {"v2: Carol joins", Roster("2", "partial", user("Carol", "192.0.2.4", "full")), {},
         {"users 1"}, {"Alice", "Bob", "Carol"}},
        {"v5 skips 3 and 4: dropped, refreshed",
         Roster("5", "partial", user("Dave", "192.0.2.5", "full")), {}, {"refresh"},
         {"Alice", "Bob", "Carol"}},
        {"v6 while the refresh is outstanding: dropped",
         Roster("6", "partial", user("Alice", "192.0.2.1", "deleted")),
         ActiveState::kRefreshWait - std::chrono::seconds(1), {}, {"Alice", "Bob", "Carol"}},
        {"an old full document: dropped", Roster("1", "full", user("Eve", "192.0.2.7", "full")),
         {}, {}, {"Alice", "Bob", "Carol"}},
        {"full v7: Bob and Carol gone meanwhile, Dave in",
         Roster("7", "full", user("Alice", "192.0.2.1", "full") + user("Dave", "192.0.2.5", "full")),
         {}, {"users 4"}, {"Alice", "Dave"}},
        {"v8 applies again", Roster("8", "partial", user("Erin", "192.0.2.8", "full")), {},
         {"users 1"}, {"Alice", "Dave", "Erin"}},
        {"v10 skips 9: refreshed again",
         Roster("10", "partial", user("Erin", "192.0.2.8", "deleted")), {}, {"refresh"},
         {"Alice", "Dave", "Erin"}},
        {"v11 after the wait: refreshed once more",
         Roster("11", "partial", user("Erin", "192.0.2.8", "deleted")), ActiveState::kRefreshWait,
         {"refresh"}, {"Alice", "Dave", "Erin"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The clock moves before the journal is cleared, so the row is judged just by what its
        // document causes.
        Advance(row.before);
        journal.clear();
        On([&] { consumer->OnResponse(row.document); });
        EXPECT_EQ(journal, row.events);
        EXPECT_EQ(HeldUsers(), row.held);
        EXPECT_EQ(State(), KDCCS_Active);
    }

    // The focus refuses the refresh: the subscription is lost.
    journal.clear();
    // The consumer fetched at the start still serves here, because no row has taken the machine
    // out of Active.
    On([&] { consumer->OnError(SipStatusCode(481)); });
    EXPECT_EQ(State(), KDCCS_Finished);
    EXPECT_EQ(journal, (Journal{StateLine(KDCCS_Finished, KDCCRC_ForceDisconnect, 481)}));
}

// Versions missed while the conference was set up are asked for as it
// becomes active.
TEST_F(LyncStateMachinesTest, AGapDuringTheSetupIsRefreshedOnEnteringActive) {
    // The subscription step waits, so the test can put the roster and the gap into the context by
    // hand before the setup goes on.
    steps->behaviours = {{StepKind::ConfInfoSubscription, {Act::Wait}}};
    On([&] { Build(Way::Join); });
    Start(Way::Join);
    ASSERT_EQ(State(), KDCCS_Initializing);
    On([&] {
        // Taken by reference, because StartRecord and Merge must work on the context's own mark.
        // Active reads the gap from there.
        auto& mark = lyncContext->GetRosterMark();
        lyncContext->SetConfInfoUsers(ConferenceInfoUtilities::StartRecord(
            *ConferenceInfoUtilities::ReadRoster(FirstRoster()), mark));
        // Version 3 after version 1 misses 2, so Merge refuses it and Carol isn't added. The gap
        // stays noted in the mark, though nothing is refreshed during the setup.
        EXPECT_FALSE(ConferenceInfoUtilities::Merge(
            *lyncContext->GetConfInfo(), mark,
            *ConferenceInfoUtilities::ReadRoster(
                Roster("3", "partial", UserXml("sip:carol@192.0.2.4", "full", "Carol")))));
        journal.clear();
        // Stands in for the waiting step's success. The remaining steps then run to Active, which
        // takes the Settle below.
        lyncMachine->GetState()->Update();
    });
    Settle();
    ASSERT_EQ(State(), KDCCS_Active);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "refresh"), 1);
    // The refresh comes last, after the change to Active and the report of the users already held.
    EXPECT_EQ(journal.back(), "refresh");
    EXPECT_EQ(HeldUsers(), (std::vector<std::string>{"Alice", "Bob"}));
    steps->behaviours.clear();
}

// The deleted user is reported as disconnected.
TEST_F(LyncStateMachinesTest, ADeletedUserIsReportedDisconnected) {
    class Users : public conference::internal::events::ConferenceStateEventHandlerDefaultImpl {
    public:
        // Each report replaces the one before, so the checks see just the last.
        void OnUsersStateChanged(const UserCollection& reported) override { users = reported; }
        UserCollection users;
    } users;
    On([&] { Build(Way::Join); });
    Start(Way::Join);
    On([&] {
        lyncMachine->StateMachine::Events::AddHandler(&users);
        Consumer()->OnResponse(
            Roster("2", "partial", UserXml("sip:alice@192.0.2.1", "deleted", "Alice")));
        // The machine lives until the fixture is torn down, while this handler is local to the
        // test body, so it has to be removed here.
        lyncMachine->StateMachine::Events::RemoveHandler(&users);
    });
    // Just the user named in the document is reported; Bob, still held, is not.
    ASSERT_EQ(users.users.size(), 1U);
    EXPECT_EQ(users.users[0].displayName, "Alice");
    EXPECT_EQ(users.users[0].state, KDPS_Disconnected);
}

// A partial document adds Ivan with endpoint {Z} and then gives Bob the same
// endpoint: the record holds both, and both are reported, each once.
TEST_F(LyncStateMachinesTest, AUserAddedBeforeAnotherTakesItsEndpointIsReported) {
    class Users : public conference::internal::events::ConferenceStateEventHandlerDefaultImpl {
    public:
        void OnUsersStateChanged(const UserCollection& reported) override {
            for (const User& user : reported) {
                names.push_back(user.displayName);
            }
        }
        std::vector<std::string> names;
    } users;
    On([&] { Build(Way::Join); });
    Start(Way::Join);
    ASSERT_EQ(State(), KDCCS_Active);
    // Both users get the same endpoint "{Z}", which is what the test is about: the second must not
    // take the first one's place in the record or in the report.
    const auto withEndpoint = [](const std::string& entity, const std::string& display) {
        return "<user entity=\"" + entity + "\" state=\"full\"><display-text>" + display +
               "</display-text><endpoint entity=\"{Z}\"/></user>";
    };
    On([&] {
        lyncMachine->StateMachine::Events::AddHandler(&users);
        Consumer()->OnResponse(Roster("2", "partial",
                                      withEndpoint("sip:ivan@192.0.2.6", "Ivan") +
                                          withEndpoint("sip:bob@192.0.2.3", "Bob")));
        lyncMachine->StateMachine::Events::RemoveHandler(&users);
    });
    EXPECT_EQ(HeldUsers(), (std::vector<std::string>{"Alice", "Bob", "Ivan"}));
    // The report follows the record and not the document: Bob was held before Ivan was added, so
    // he comes first although the document names him second.
    EXPECT_EQ(users.names, (std::vector<std::string>{"Bob", "Ivan"}));
}

// A later full document replaces the roster: the users it no longer names
// are reported disconnected after its own users; a document naming no
// users is reported too.
TEST_F(LyncStateMachinesTest, AFullDocumentReportsTheUsersItDroppedDisconnected) {
    class Users : public conference::internal::events::ConferenceStateEventHandlerDefaultImpl {
    public:
        // Keeps each report as a separate list, since the test checks three in a row, one of them
        // empty.
        void OnUsersStateChanged(const UserCollection& reported) override {
            std::vector<std::string> line;
            for (const User& user : reported) {
                line.push_back(user.displayName + " " + std::to_string(user.state));
            }
            reports.push_back(line);
        }
        std::vector<std::vector<std::string>> reports;
    } users;
    On([&] { Build(Way::Join); });
    Start(Way::Join);
    ASSERT_EQ(State(), KDCCS_Active);
    const std::string gone = std::to_string(KDPS_Disconnected);
    const std::string pending = std::to_string(kParticipantStateNotSet);
    On([&] {
        lyncMachine->StateMachine::Events::AddHandler(&users);
        // Version 2 names Bob and Carol, so Alice, held from version 1, is dropped and comes third
        // in the report. The empty partial version 3 drops nobody but still gives a report without
        // users. The empty full version 4 drops Bob and Carol, who make up the whole report.
        Consumer()->OnResponse(Roster("2", "full",
                                      UserXml("sip:bob@192.0.2.3", "full", "Bob") +
                                          UserXml("sip:carol@192.0.2.4", "full", "Carol")));
        Consumer()->OnResponse(Roster("3", "partial", ""));
        Consumer()->OnResponse(Roster("4", "full", ""));
        lyncMachine->StateMachine::Events::RemoveHandler(&users);
    });
    ASSERT_EQ(users.reports.size(), 3U);
    ASSERT_EQ(users.reports[0].size(), 3U);
    // Compares the name alone and leaves the number of the state after it open.
    EXPECT_EQ(users.reports[0][0].rfind("Bob ", 0), 0U);
    EXPECT_EQ(users.reports[0][1].rfind("Carol ", 0), 0U);
    EXPECT_EQ(users.reports[0][2], "Alice " + gone);
    EXPECT_TRUE(users.reports[1].empty());
    EXPECT_EQ(users.reports[2], (std::vector<std::string>{"Bob " + gone, "Carol " + gone}));
    EXPECT_TRUE(HeldUsers().empty());
}

// Entering Active never empties the roster record: a user the record
// gains while the entry reports it is kept with the others.
TEST_F(LyncStateMachinesTest, TheRosterRecordIsKeptWholeThroughTheEntry) {
    class Gainer : public conference::internal::events::ConferenceStateEventHandlerDefaultImpl {
    public:
        // Takes a reference to the pointer, because the context doesn't exist until Build runs,
        // after this handler has been made.
        explicit Gainer(ConferenceStateContext*& context) : m_context(context) {}
        void OnUsersStateChanged(const UserCollection&) override {
            // Carol is added at the first report alone; a further report would otherwise put her
            // into the record twice.
            if (!m_done) {
                m_done = true;
                User carol = conference::lync::UserBuilder::BuildUser(
                    "sip:carol@192.0.2.4", "Carol", KDPS_Connected);
                // Grows the record while its users are being reported. The entry must not be
                // walking this same vector, as push_back can invalidate its iterators, nor write
                // an older copy back afterwards.
                m_context->GetConfInfo()->users.push_back(carol);
            }
        }

    private:
        ConferenceStateContext*& m_context;
        bool m_done = false;
    };
    ConferenceStateContext* context = nullptr;
    Gainer gainer(context);
    On([&] {
        Build(Way::Join);
        context = lyncContext.get();
        // Added before Start, so that the handler hears the report made on entering Active. The
        // pointer it uses is set just above for the same reason.
        lyncMachine->StateMachine::Events::AddHandler(&gainer);
    });
    Start(Way::Join);
    ASSERT_EQ(State(), KDCCS_Active);
    On([&] { lyncMachine->StateMachine::Events::RemoveHandler(&gainer); });
    EXPECT_EQ(HeldUsers(), (std::vector<std::string>{"Alice", "Bob", "Carol"}));
}

// Errors of the subscription while active end the conference: its loss
// with ForceDisconnect, anything else with the plain error and its code.
TEST_F(LyncStateMachinesTest, SubscriptionErrorsWhileActiveFinishTheConference) {
    struct Row {
        const char* name;
        bool status;
        long code;
        KDConferenceConnectionReasonCode reason;
    };
    // The same number can mean different things by form: `status` picks the OnError overload. The
    // plain code 10003 and the refused refresh both give KDCCRC_ForceDisconnect, while the plain
    // code 5 gives KDCCRC_Err; the code itself is passed on in each row.
    const std::vector<Row> rows = {
        {"lost", false, 10003, KDCCRC_ForceDisconnect},
        {"other code", false, 5, KDCCRC_Err},
        {"refresh refused", true, 481, KDCCRC_ForceDisconnect},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        On([&] { Build(Way::Join); });
        Start(Way::Join);
        ASSERT_EQ(State(), KDCCS_Active);
        ActiveState::ConferenceInfoConsumer* consumer = Consumer();
        journal.clear();
        On([&] {
            // Code 0 must leave the state alone; if it ended the conference, the journal line
            // below would carry 0 instead of the row's code.
            consumer->OnError(0L);  // no error
            if (row.status) {
                consumer->OnError(SipStatusCode(static_cast<int>(row.code)));
            } else {
                consumer->OnError(row.code);
            }
            // A second report finds the state released.
            consumer->OnError(10003L);
        });
        EXPECT_EQ(State(), KDCCS_Finished);
        // One line in all: the zero and the report after the first error leave no trace.
        EXPECT_EQ(journal, (Journal{StateLine(KDCCS_Finished, row.reason, row.code)}));
        EXPECT_EQ(On([&] { return call->hangups; }), 1);
    }
}

// The conference call ending while active leaves the machine Active; the
// idle timer fires on the simulated clock.
TEST_F(LyncStateMachinesTest, TheCallEndingWhileActiveLeavesTheConferenceActive) {
    On([&] { Build(Way::Join); });
    Start(Way::Join);
    ASSERT_EQ(State(), KDCCS_Active);
    On([&] { call->internalSetState(zor::sip::FINISHED); });
    // Moves the clock by the full delay, so the idle timer has run out by the time the state is
    // checked again.
    Advance(std::chrono::milliseconds(ActiveState::ON_IDLE_DELAY));
    EXPECT_EQ(State(), KDCCS_Active);
}

// Calls kept from transfers that succeeded during the setup are hung up as
// the conference becomes active, one that ended meanwhile is left alone; a
// setup that fails lets them go without hanging them up.
TEST_F(LyncStateMachinesTest, TransferredCallsKeptDuringSetupAreHungUpOnActive) {
    using conference::fsm::test::RecordingCall;
    struct Row {
        const char* name;
        bool setupFails;
        int heldHangups;
    };
    // `heldHangups` is the count for the held call alone. The ended one is expected to stay at 0
    // in both rows.
    const Row rows[] = {{"setup completes", false, 1}, {"setup fails", true, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Holding back the last setup step keeps the machine in Initializing, which gives the test
        // time to hand over the two calls.
        steps->behaviours = {{StepKind::StartAddingParticipants, {Act::Wait}}};
        std::shared_ptr<RecordingCall> held;
        std::shared_ptr<RecordingCall> ended;
        On([&] {
            Build(Way::Join);
            held = std::make_shared<RecordingCall>(*endpoint, "held@192.0.2.30",
                                                   zor::sip::SIP_STANDARD);
            held->internalSetState(zor::sip::ESTABLISHED);
            // One call is established and on local hold, the other already finished. Becoming
            // active must tell them apart by their state, since both are kept in the same way.
            held->setMode(zor::sip::KDCallMode_LocalHold);
            ended = std::make_shared<RecordingCall>(*endpoint, "ended@192.0.2.31",
                                                    zor::sip::SIP_STANDARD);
            ended->internalSetState(zor::sip::FINISHED);
        });
        Start(Way::Join);
        ASSERT_EQ(State(), KDCCS_Initializing);
        On([&] {
            lyncContext->KeepTransferredCall(held);
            lyncContext->KeepTransferredCall(ended);
        });
        // Keeping a call must not end it; the hang-up belongs to the change to Active.
        EXPECT_EQ(On([&] { return held->hangups; }), 0);
        On([&] {
            conference::fsm::State* setup = lyncMachine->GetState().get();
            if (row.setupFails) {
                setup->OnStepError(nullptr, KDCCRC_Err_OutgoingCallFailed, 486L);
            } else {
                setup->Update();
            }
        });
        EXPECT_EQ(State(), row.setupFails ? KDCCS_Finished : KDCCS_Active);
        EXPECT_EQ(On([&] { return held->hangups; }), row.heldHangups);
        EXPECT_EQ(On([&] { return ended->hangups; }), 0);
        // The list is emptied in both rows, whether the calls were hung up or just let go.
        EXPECT_TRUE(On([&] { return lyncContext->GetKeptTransferredCalls().empty(); }));
        Advance(std::chrono::milliseconds(ActiveState::ON_IDLE_DELAY));
        // Checked again after the idle delay, so a late or second hang-up would be noticed.
        EXPECT_EQ(On([&] { return held->hangups; }), row.heldHangups);
        // The test's own holds are dropped through On, before the next row builds its machine.
        On([&] {
            held.reset();
            ended.reset();
        });
    }
    steps->behaviours.clear();
}

// Pending machines: refused transitions change nothing, and a conference
// finished before it started hangs up nothing; a focus's call still ringing
// is refused with 603.
TEST_F(LyncStateMachinesTest, PendingMachinesRefuseOtherSetupsAndFinishQuietly) {
    struct Row {
        Way way;
        KDConferenceConnectionState pending;
        KDConferenceConnectionState refused;
    };
    // `refused` is the setup state of the other kind of machine: Accepting for those that
    // initialize, Initializing for those that accept.
    for (const Row& row : std::vector<Row>{{Way::Join, KDCCS_InitializationPending, KDCCS_Accepting},
                                           {Way::New, KDCCS_InitializationPending, KDCCS_Accepting},
                                           {Way::Invitation, KDCCS_AcceptPending, KDCCS_Initializing},
                                           {Way::FocusCall, KDCCS_AcceptPending, KDCCS_Initializing}}) {
        SCOPED_TRACE(static_cast<int>(row.way));
        On([&] {
            Build(row.way);
            if (row.way == Way::FocusCall) {
                // Build leaves the call established, so the ringing state is set afterwards. It is
                // what makes the finish refuse the call.
                call->internalSetState(zor::sip::RECV_RINGING);
            }
        });
        On([&] { lyncMachine->TransitionTo(row.refused); });
        EXPECT_EQ(State(), row.pending);
        // A refused transition must not raise an event either, so the journal is still empty.
        EXPECT_TRUE(journal.empty());
        On([&] { lyncMachine->DelayTransitionTo(KDCCS_Finished); });
        Settle();
        EXPECT_EQ(State(), KDCCS_Finished);
        EXPECT_EQ(journal, (Journal{StateLine(KDCCS_Finished, KDCCRC_Success, 200)}));
        // Even the ways with an established call don't hang it up here, since no setup ever began.
        EXPECT_EQ(On([&] { return call->hangups; }), 0);
        EXPECT_EQ(On([&] { return call->refusals; }),
                  row.way == Way::FocusCall ? std::vector<int>{603} : std::vector<int>{});
        // Finished is final. For Join and New this is their own setup state, which would have been
        // accepted before the finish.
        On([&] { lyncMachine->TransitionTo(KDCCS_Initializing); });
        EXPECT_EQ(State(), KDCCS_Finished);
    }
}

// An invitation withdrawn while pending ends the conference with the
// session's code; a code of 0 is no error.
TEST_F(LyncStateMachinesTest, AWithdrawnInvitationFinishesWithInviteCanceled) {
    On([&] { Build(Way::Invitation); });
    On([&] {
        auto* pending = dynamic_cast<AcceptPendingState*>(lyncMachine->GetState().get());
        // Inside the lambda this ASSERT leaves just the lambda; the checks after it still run and
        // fail on the state.
        ASSERT_NE(pending, nullptr);
        pending->OnError(0L);
        // Asks the machine directly, because this code already runs within On and State() would
        // enter it a second time.
        EXPECT_EQ(lyncMachine->GetCurrentStateValue(), KDCCS_AcceptPending);
        pending->OnError(487L);
    });
    EXPECT_EQ(State(), KDCCS_Finished);
    EXPECT_EQ(journal, (Journal{StateLine(KDCCS_Finished, KDCCRC_Err_IncomingInviteCanceled, 487)}));
    EXPECT_EQ(On([&] { return call->hangups; }), 0);
}

}  // namespace
}  // namespace conference::fsm::lync::test
