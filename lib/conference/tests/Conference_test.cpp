// The conference object over the generic machine on the test clock: which
// rule each operation checks in each state, how the operations move the
// machine, the lifetimes of service and endpoint, the correlated call, and
// which internal events become public announcements.

#include "conference/Conference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "ConferenceTestEndpoint.h"
#include "ControlFakes.h"
#include "FsmTestSupport.h"
#include "ParticipantFakes.h"
#include "RootCapture.h"
#include "conference/ConferenceControlOperationManager.h"
#include "conference/ConferenceEventHandler.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceInfo.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/Participant.h"
#include "conference/User.h"

namespace conference::test {
namespace {

using fsm::test::RecordingCall;
using fsm::test::ScriptedSetupState;
using fsm::test::StepAction;
using fsm::test::TestActiveState;
using fsm::test::TestContext;
using fsm::test::TestMachine;

// Opens two hooks for direct calls and replaces what the flavours decide: rights are plain flags,
// users are built from a URI, and state updates are journalled without being applied.
class TestConference : public Conference {
public:
    using Conference::ApplyPresenter;
    using Conference::ParticipantState_Applied;
    TestConference(IConferenceEndpoint* endpoint, const std::shared_ptr<ConferenceService>& service,
                   const std::string& id, const std::string& conversationId)
        : Conference(endpoint, service, SipAddress(), id, conversationId) {}
    // Both rights are granted unless a test takes them away, so a refused mute in the state table
    // comes from the state and not from the right.
    bool GetCanMuteAll() override { return canMuteAll; }
    bool GetCanUnmuteAll() override { return canUnmuteAll; }
    // The lock permission is a field of the conference and not a virtual answer like the two
    // above, so it has to be set again after Build makes a new object.
    void SetCanModifyLock(bool can) { m_canModifyLock = can; }
    // Users known by their URI, as the flavours make them.
    User BuildUser(const std::string& id, const std::string& uri,
                   const std::string& displayName) override {
        User user;
        // Identity is held by shared pointer, so copies of the returned user refer to the same
        // identity object. A user without one is skipped when users are reported.
        user.identity = std::make_shared<HostConference::UriIdentity>();
        user.identity->SetUri(uri);
        user.identity->SetId(id);
        user.displayName = displayName;
        return user;
    }
    // Writes the field directly, so a test can start with a speaker and no "speaker" line in its
    // journal.
    void SetActiveSpeaker(const ParticipantPtr& speaker) { m_activeSpeaker = speaker; }
    // Lists every user it is handed, and journals each update.
    ParticipantPtr AddParticipant(const User& user) override {
        // The second of the four flags marks the local participant, as the test of finishing uses
        // it for "me"; users added here are remote ones.
        return GetParticipants()->AddParticipant(user.identity->GetUri(), user.displayName, false,
                                                 false, false, false);
    }
    void ParticipantState_Update(const ParticipantPtr& participant, const User&,
                                 KDParticipantState state, KDParticipantReasonCode) override {
        // The base is not called, so the participant keeps its old state. The line holds the name
        // and the state's number, as in "bob 1" for KDPS_Connecting.
        updates.push_back(participant->GetUser().displayName + " " + std::to_string(state));
    }
    Journal updates;
    bool canMuteAll = true;
    bool canUnmuteAll = true;
};

// Made directly, such a participant belongs to a conference without being entered in its
// collection. Tests that need it found by its user go through AddParticipant on the collection
// instead.
class TestParticipant : public Participant {
public:
    TestParticipant(const std::shared_ptr<Conference>& conference, const std::string& name)
        : Participant(conference, "sip:" + name + "@example.org", name, false, false, false) {}
};

// Writes the announcements as lines.
class Announcements : public ConferenceEventHandlerDefaultImpl {
    using ParticipantPtr = std::shared_ptr<Participant>;

public:
    explicit Announcements(Journal& journal) : m_journal(journal) {}
    // The number after the state is the reason code: "state KDCCS_Finished 0" is an ending without
    // an error.
    void OnNewConferenceConnectionState(const std::shared_ptr<Conference>&,
                                        KDConferenceConnectionState state,
                                        KDConferenceConnectionReasonCode reason) override {
        Add("state " + fsm::test::StateName(state) + " " + std::to_string(reason));
    }
    void OnMuteAllChanged(const std::shared_ptr<Conference>&, bool mute,
                          KDConferenceControlReasonCode reason) override {
        Add("mute all " + std::to_string(mute) + " " + std::to_string(reason));
    }
    void OnConferenceLockChanged(const std::shared_ptr<Conference>&, bool locked,
                                 KDConferenceControlReasonCode reason) override {
        Add("lock " + std::to_string(locked) + " " + std::to_string(reason));
    }
    // Names the new presenter first and the previous one second; "presenter - bob" means that bob
    // stopped and nobody followed. Speaker lines are built the same way.
    void OnPresenterChanged(const std::shared_ptr<Conference>&, const ParticipantPtr& presenter,
                            const ParticipantPtr& previous) override {
        Add("presenter " + Name(presenter) + " " + Name(previous));
    }
    void OnActiveSpeakerChanged(const std::shared_ptr<Conference>&, const ParticipantPtr& speaker,
                                const ParticipantPtr& previous) override {
        Add("speaker " + Name(speaker) + " " + Name(previous));
    }
    void OnParticipantLeaveConference(const std::shared_ptr<Conference>&,
                                      const ParticipantPtr& participant) override {
        Add("leave " + Name(participant));
    }
    void OnParticipantStateChanged(const std::shared_ptr<Conference>&,
                                   const ParticipantPtr& participant, KDParticipantState state,
                                   KDParticipantReasonCode reason) override {
        Add("participant " + Name(participant) + " " + std::to_string(state) + " " +
            std::to_string(reason));
    }

    void OnConferenceEnded(const std::shared_ptr<Conference>&) override { Add("ended"); }
    // Mode lines end in the mode's number and leave the reason out, whereas the mute, hold and
    // participant lines end in the reason: "audio ann 1" tells a mode, "mute ann 0" a success.
    void OnParticipantAudioModeChanged(const std::shared_ptr<Conference>&,
                                       const ParticipantPtr& participant, KDMediaMode mode,
                                       KDParticipantReasonCode) override {
        Add("audio " + Name(participant) + " " + std::to_string(mode));
    }
    void OnParticipantVideoModeChanged(const std::shared_ptr<Conference>&,
                                       const ParticipantPtr& participant, KDMediaMode mode,
                                       KDParticipantReasonCode) override {
        Add("video " + Name(participant) + " " + std::to_string(mode));
    }
    void OnParticipantTextModeChanged(const std::shared_ptr<Conference>&,
                                      const ParticipantPtr& participant, KDMediaMode mode,
                                      KDParticipantReasonCode) override {
        Add("text " + Name(participant) + " " + std::to_string(mode));
    }
    void OnUnmuteParticipantMicrophone(const std::shared_ptr<Conference>&,
                                       const ParticipantPtr& participant) override {
        Add("unmute request " + Name(participant));
    }
    void OnParticipantPresentationModeChanged(const std::shared_ptr<Conference>&,
                                              const ParticipantPtr& participant, KDMediaMode mode,
                                              KDParticipantReasonCode) override {
        Add("presentation " + Name(participant) + " " + std::to_string(mode));
    }
    // The three flags are dropped, so the journal cannot tell different kinds of mute apart.
    void OnMuteParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& participant,
                           bool, bool, bool, KDParticipantReasonCode reason) override {
        Add("mute " + Name(participant) + " " + std::to_string(reason));
    }
    void OnUnmuteParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& participant,
                             KDParticipantReasonCode reason) override {
        Add("unmute " + Name(participant) + " " + std::to_string(reason));
    }
    void OnHoldParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& participant,
                           KDParticipantReasonCode reason) override {
        Add("hold " + Name(participant) + " " + std::to_string(reason));
    }
    void OnResumeParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& participant,
                             KDParticipantReasonCode reason) override {
        Add("resume " + Name(participant) + " " + std::to_string(reason));
    }

private:
    // A null participant is a normal value here, for nobody presenting or speaking, and is written
    // as "-".
    static std::string Name(const ParticipantPtr& p) { return p ? p->GetUser().displayName : "-"; }
    void Add(const std::string& line) { m_journal.push_back(line); }
    Journal& m_journal;
};

// Records the hold and answer its correlated-call role asks of it.
class CorrelatedCall : public RecordingCall {
public:
    using RecordingCall::RecordingCall;
    // Journals the state asked for and leaves the call's own state and mode as they were.
    // holdResult decides whether the caller may go on to Answer.
    bool Hold(zor::sip::KDCallState next) override {
        journal.push_back("hold " + std::to_string(next));
        return holdResult;
    }
    bool Answer() override {
        journal.push_back("answer");
        return true;
    }
    bool holdResult = true;
    Journal journal;
};

// The conference, its context and its machine are built, used and dropped on the dispatcher.
// Operations such as Accept and Leave queue their transition there, so a test ends its On block
// and calls Settle before it reads the outcome.
class ConferenceTest : public ControlServiceFixture {
protected:
    // An empty task run synchronously: once it returns, the dispatcher has come past the
    // transitions queued before it.
    void Settle() { dispatcher->SyncCall([] {}); }

    ConferenceTest() : ControlServiceFixture("conf") {}
    ~ConferenceTest() override {
        // Dropped explicitly while the fixture is still whole; left to the member destructors, the
        // conference would end outside the dispatcher.
        On([this] { Drop(); });
    }

    // A listed conference whose machine is in `state`, with a fresh
    // collection. On the dispatcher.
    void Build(KDConferenceConnectionState state, const std::string& conversationId = "conv-1") {
        // Rows call Build again and again, so the old conference is let go before the endpoint
        // gets its new collection.
        Drop();
        endpoint->conferences = std::make_shared<Conferences>(endpoint.get());
        context = std::make_shared<TestContext>(endpoint.get());
        // The info also holds the list of users excepted from mute all, which a test reads back
        // through the context.
        context->SetConfInfoUsers(std::make_shared<ConferenceInfo>());
        machine = std::make_shared<TestMachine>(context);
        conference = std::make_shared<TestConference>(endpoint.get(), service, "c1", conversationId);
        // The fake service remembers the manager made last, so it is fetched right after the
        // conference, before another one on the same service can replace it.
        manager = service->lastManager;
        Attach(conference, context, machine, &announcements);
        // The last argument says whether the added state becomes the current one, and one call in
        // Build passes true. For KDCCS_Finished that is the pending state added further down, from
        // which a transition leads on.
        machine->AddState(std::make_shared<fsm::FinishedState>(machine.get(), context), false);
        machine->AddState(std::make_shared<TestActiveState>(machine.get(), context, machineJournal),
                          state == KDCCS_Active);
        // A waiting step keeps the set-up state from moving on to Active by itself, so the machine
        // rests in KDCCS_Initializing or KDCCS_Accepting while an operation is tried.
        machine->AddState(std::make_shared<ScriptedSetupState<fsm::InitializingState>>(
                              machine.get(), context, fsm::test::Script{StepAction::Wait},
                              machineJournal),
                          state == KDCCS_Initializing);
        machine->AddState(std::make_shared<ScriptedSetupState<fsm::AcceptingState>>(
                              machine.get(), context, fsm::test::Script{StepAction::Wait},
                              machineJournal),
                          state == KDCCS_Accepting);
        if (state == KDCCS_InitializationPending) {
            machine->AddState(
                std::make_shared<fsm::InitializationPendingState>(machine.get(), context), true);
        } else if (state == KDCCS_AcceptPending) {
            machine->AddState(std::make_shared<fsm::AcceptPendingState>(machine.get(), context),
                              true);
        } else if (state == KDCCS_Finished) {
            machine->TransitionTo(KDCCS_Active);  // no current state yet: refused
            // Finished is entered from a pending state and not set as the current one, so the
            // conference hears the transition and releases itself, as it does after Leave.
            machine->AddState(std::make_shared<fsm::InitializationPendingState>(machine.get(),
                                                                                context),
                              true);
            machine->TransitionTo(KDCCS_Finished);
        }
        // Drops what the build announced, such as the KDCCS_Finished line of the last case.
        journal.clear();
    }
    // The conference goes while machine and context are still held, because its destruction moves
    // the machine to KDCCS_Finished and hangs up the context's call. Before the first Build the
    // pointers are null and reset does nothing.
    void Drop() {
        DropConferences();
        conference.reset();
        machine.reset();
        context.reset();
        manager.reset();
    }
    // The code the operation threw, 0 when it returned.
    long Run(const std::function<void()>& operation) {
        return RunRecorded(*conference, operation);
    }
    KDConferenceConnectionState Current() {
        return On([this] { return conference->GetConnectionState(); });
    }

    Journal journal;
    // Lines of the scripted states and steps go here, apart from journal, so that comparisons of
    // journal see public announcements and nothing else.
    Journal machineJournal;
    // Declared after the journal it writes to and before the conference it listens to, so members
    // are destroyed in the order these links need.
    Announcements announcements{journal};
    std::shared_ptr<TestContext> context;
    std::shared_ptr<TestMachine> machine;
    std::shared_ptr<TestConference> conference;
    std::shared_ptr<TestControlManager> manager;
};

// The order ties three things together: kOpNames and the rows of the state table are indexed by
// these values, and the test of that table loops from Initialize to Layout.
enum Op { Initialize, Accept, Reject, Leave, Remove, CreateCall, MuteAll, UnmuteAll, Lock, Layout };
const char* const kOpNames[] = {"Initialize", "Accept",  "Reject",    "Leave", "Remove",
                                "CreateCall", "MuteAll", "UnmuteAll", "Lock",  "Layout"};

// Results are discarded and exceptions let through, so that Run can turn a refusal into its code.
void Invoke(Conference& c, Op op) {
    switch (op) {
        case Initialize: c.Initialize(); break;
        case Accept: c.Accept(); break;
        case Reject: c.Reject(); break;
        case Leave: c.Leave(); break;
        case Remove: c.Remove(); break;
        case CreateCall: c.CreateCall(); break;
        case MuteAll: c.MuteAll(); break;
        case UnmuteAll: c.UnmuteAll(); break;
        case Lock: c.ModifyLock(true); break;
        case Layout: c.SetVideoLayoutMode(KDCVLM_Auto); break;
    }
}

// Sixty pairs of operation and state. Leave is accepted in the six states, KDCCS_Finished
// included; CreateCall needs a pending one and Remove a finished one. Layout answers 7 even in
// KDCCS_Finished, so missing support outranks the state rule.
TEST_F(ConferenceTest, EachOperationChecksItsRuleInEachState) {
    constexpr long ok = 0, kIllegal = 2, kUnsupported = 7;
    // Not in the order of their numbers: KDCCS_AcceptPending is 3 and KDCCS_Initializing 2. A new
    // state needs a column in the table and a higher bound in the inner loop.
    const KDConferenceConnectionState states[] = {KDCCS_InitializationPending, KDCCS_AcceptPending,
                                                  KDCCS_Initializing,          KDCCS_Accepting,
                                                  KDCCS_Active,                KDCCS_Finished};
    // Columns in the order of `states`.
    const long expected[][6] = {
        /* Initialize */ {ok, kIllegal, kIllegal, kIllegal, kIllegal, kIllegal},
        /* Accept     */ {kIllegal, ok, kIllegal, kIllegal, kIllegal, kIllegal},
        /* Reject     */ {kIllegal, ok, kIllegal, kIllegal, kIllegal, kIllegal},
        /* Leave      */ {ok, ok, ok, ok, ok, ok},
        /* Remove     */ {kIllegal, kIllegal, kIllegal, kIllegal, kIllegal, ok},
        /* CreateCall */ {ok, ok, kIllegal, kIllegal, kIllegal, kIllegal},
        /* MuteAll    */ {kIllegal, kIllegal, kIllegal, kIllegal, ok, kIllegal},
        /* UnmuteAll  */ {kIllegal, kIllegal, kIllegal, kIllegal, ok, kIllegal},
        /* Lock       */ {kIllegal, kIllegal, kIllegal, kIllegal, ok, kIllegal},
        /* Layout     */ {kUnsupported, kUnsupported, kUnsupported, kUnsupported, kUnsupported,
                          kUnsupported},
    };
    for (int op = Initialize; op <= Layout; ++op) {
        for (int s = 0; s < 6; ++s) {
            SCOPED_TRACE(std::string(kOpNames[op]) + " in " + fsm::test::StateName(states[s]));
            const long code = On([&] {
                // Built anew for the pair, because an accepted operation may queue a transition,
                // make a call or remove the conference, and would spoil the state for the next
                // one.
                Build(states[s]);
                // Without it the Lock row would show the missing permission, code 10, in
                // KDCCS_Active instead of success.
                conference->SetCanModifyLock(true);
                return Run([&] { Invoke(*conference, static_cast<Op>(op)); });
            });
            EXPECT_EQ(code, expected[op][s]);
        }
    }
}

// The refused rows spoil one condition at a time. A missing right to mute gives 7, a missing lock
// permission 10, an operation still running 2, and a manager that makes nothing 1. The refused
// operation does not appear in started.
TEST_F(ConferenceTest, ControlNeedsTheRightAnIdleQueueAndAnOperation) {
    // right stands for the three permissions together, pending for a lock already under way, and
    // makes for a manager that is able to create the operation.
    struct Case {
        const char* name;
        Op op;
        bool right;
        bool pending;
        bool makes;
        long code;
        Journal started;
    };
    const Case cases[] = {
        {"mute all", MuteAll, true, false, true, 0, {"mute all"}},
        {"unmute all", UnmuteAll, true, false, true, 0, {"unmute all"}},
        {"lock", Lock, true, false, true, 0, {"lock"}},
        {"mute all without the right", MuteAll, false, false, true, 7, {}},
        {"unmute all without the right", UnmuteAll, false, false, true, 7, {}},
        {"lock without the permission", Lock, false, false, true, 10, {}},
        {"mute all while a lock runs", MuteAll, true, true, true, 2, {"lock"}},
        {"lock while a lock runs", Lock, true, true, true, 2, {"lock"}},
        {"mute all the flavour cannot do", MuteAll, true, false, false, 1, {}},
        {"lock the flavour cannot do", Lock, true, false, false, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            Build(KDCCS_Active);
            conference->canMuteAll = conference->canUnmuteAll = c.right;
            conference->SetCanModifyLock(c.right);
            if (c.pending) {
                // Started before makes is set, and permitted because the pending rows have the
                // right as well. It accounts for the one "lock" in started; a second entry would
                // mean that the refused request had been begun too.
                conference->ModifyLock(true);
            }
            manager->makes = c.makes;
            EXPECT_EQ(Run([&] { Invoke(*conference, c.op); }), c.code);
            EXPECT_EQ(manager->started, c.started);
            // The result arrives later: nothing is stored now.
            EXPECT_FALSE(conference->GetIsMuteAll());
            EXPECT_FALSE(conference->GetIsLocked());
        });
    }
    On([&] {
        Build(KDCCS_Active);
        conference->SetCanModifyLock(true);
        conference->ModifyLock(true);
        // Completing the lock frees the queue, so the MuteAll that gave 2 while a lock ran now
        // gives 0.
        manager->GetOperations().back()->OnSucceeded();
        EXPECT_EQ(Run([&] { conference->MuteAll(); }), 0);
    });
}

// An operation returns at once and leaves the move to the dispatcher, so its caller still finds
// the old state afterwards. Leaving a finished conference is accepted and announces nothing.
TEST_F(ConferenceTest, OperationsMoveTheMachineFromTheLoop) {
    struct Case {
        const char* name;
        KDConferenceConnectionState from;
        Op op;
        KDConferenceConnectionState to;
        Journal announced;
    };
    const Case cases[] = {
        {"initialize", KDCCS_InitializationPending, Initialize, KDCCS_Initializing,
         {"state KDCCS_Initializing 0"}},
        {"accept", KDCCS_AcceptPending, Accept, KDCCS_Accepting, {"state KDCCS_Accepting 0"}},
        {"reject", KDCCS_AcceptPending, Reject, KDCCS_Finished, {"state KDCCS_Finished 0"}},
        {"leave", KDCCS_Active, Leave, KDCCS_Finished, {"state KDCCS_Finished 0"}},
        {"leave when finished", KDCCS_Finished, Leave, KDCCS_Finished, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            Build(c.from);
            Invoke(*conference, c.op);
            // The transition waits until this block has ended. In "leave when finished" the old
            // and the new state are the same, so there the empty journal carries the check.
            EXPECT_EQ(conference->GetConnectionState(), c.from);
        });
        Settle();
        EXPECT_EQ(Current(), c.to);
        EXPECT_EQ(journal, c.announced);
        // Finished releases: the conference counts as terminated.
        EXPECT_EQ(On([&] { return conference->GetService() == nullptr; }), c.to == KDCCS_Finished);
    }
}

// CreateCall hands back the existing call when there is one. The context holds the same object, so
// the states act on the very call the caller was given.
TEST_F(ConferenceTest, TheConferenceCallIsMadeOnceWithARandomIdentifier) {
    On([&] {
        Build(KDCCS_AcceptPending);
        const auto first = conference->CreateCall();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(conference->CreateCall(), first);
        EXPECT_EQ(conference->GetCall(), first);
        EXPECT_EQ(context->GetCall(), first);
    });
}

TEST_F(ConferenceTest, InitializeTakesTheOfferFromTheContextOrGivesItTheCallsOne) {
    On([&] {
        Build(KDCCS_InitializationPending);
        // With a media offer in the context, Initialize copies the context's flags into the call:
        // audio on, video off. The context's conversation id replaces "conv-1" as well.
        context->SetMediaOffer(true);
        context->SetOfferAudio(true);
        context->SetOfferVideo(false);
        context->SetConversationId("conv-from-context");
        const auto call = conference->Initialize();
        EXPECT_TRUE(call->IsOfferAudio());
        EXPECT_FALSE(call->IsOfferVideo());
        EXPECT_EQ(conference->GetConversationID(), "conv-from-context");

        Build(KDCCS_InitializationPending);
        // No media offer is set on this fresh context, so the copy runs the other way, from the
        // call to the context. The flip takes the flag away from its starting value, so the
        // equality below is not that of two untouched defaults.
        context->SetOfferAudio(!context->IsOfferAudio());
        const auto second = conference->Initialize();
        EXPECT_EQ(context->IsOfferAudio(), second->IsOfferAudio());
        EXPECT_EQ(context->IsOfferVideo(), second->IsOfferVideo());
        // This context was given no conversation id, so the conference keeps the one it was built
        // with.
        EXPECT_EQ(conference->GetConversationID(), "conv-1");
    });
}

// The conference does not keep its service alive and needs both service and endpoint to make a
// call. With either one missing, Initialize and CreateCall give 2 although the pending state would
// allow them.
TEST_F(ConferenceTest, ACallAfterTheServiceOrEndpointWentIsAnIllegalState) {
    struct Case {
        const char* name;
        bool onlyTheEndpoint;
    };
    // The row that ends the service comes last, so the replacement made after it, which has its
    // endpoint, is what the fixture is left with.
    const Case cases[] = {{"endpoint forgotten", true}, {"service gone", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            if (service == nullptr) {
                service = std::make_shared<ControlService>("sip:engine@e.example.com",
                                                           KDCST_CSTA, endpoint.get());
            }
            Build(KDCCS_InitializationPending);
            if (c.onlyTheEndpoint) {
                // The service object stays but no longer leads to the endpoint, which is a case of
                // its own beside a service that is gone.
                service->ForgetEndpoint();
            } else {
                // The fixture holds the owning reference; the conference's link to the service
                // does not keep it alive.
                service.reset();
            }
            for (Op op : {Initialize, CreateCall}) {
                EXPECT_EQ(Run([&] { Invoke(*conference, op); }), 2) << kOpNames[op];
            }
            // The refusal comes before a call is stored, so the context is not left with one that
            // nobody asked for.
            EXPECT_EQ(context->GetCall(), nullptr);
            conference.reset();
            if (service == nullptr) {
                service = std::make_shared<ControlService>("sip:engine@e.example.com",
                                                           KDCST_CSTA, endpoint.get());
            }
        });
    }
}

// A context with no conference has no service to give. Once the fixture lets go of the service, a
// living conference yields null too, which shows that neither of them owns it.
TEST_F(ConferenceTest, TheContextGivesItsConferencesServiceWhileTheServiceLives) {
    On([&] {
        TestContext lone(endpoint.get());
        EXPECT_EQ(lone.GetConferenceService(), nullptr);
        Build(KDCCS_Active);
        EXPECT_EQ(context->GetConferenceService(), service);
        service.reset();
        EXPECT_EQ(context->GetConferenceService(), nullptr);
        service = std::make_shared<ControlService>("sip:engine@e.example.com", KDCST_CSTA,
                                                   endpoint.get());
    });
}

// Two refusals that the state alone would not give, as the conference is in KDCCS_AcceptPending
// both times: 6 when another conference is already being accepted, 4 when this one is missing from
// the endpoint's collection.
TEST_F(ConferenceTest, AnotherActiveConferenceOrAnUnlistedOneRefusesAccept) {
    On([&] {
        Build(KDCCS_AcceptPending);
        auto other = std::make_shared<FakeConference>(endpoint.get(), service, "other");
        // KDCCS_Accepting already counts as active, before the other conference has reached
        // KDCCS_Active.
        other->state = KDCCS_Accepting;
        endpoint->conferences->AddConference(other, true);
        EXPECT_EQ(Run([&] { conference->Accept(); }), 6);
        // The other conference is checked before the call is made, so a refused Accept leaves the
        // context without one.
        EXPECT_EQ(context->GetCall(), nullptr);

        Build(KDCCS_AcceptPending);
        // Build made a new collection, so the other conference is no longer in it and the missing
        // entry is the sole reason for the refusal.
        endpoint->conferences->RemoveConference("c1");
        for (Op op : {Accept, Reject}) {
            EXPECT_EQ(Run([&] { Invoke(*conference, op); }), 4) << kOpNames[op];
        }
    });
}

// The machine reaches KDCCS_Finished and the call is hung up once, yet no state line is announced:
// a conference under destruction can no longer be handed to its handlers as a shared pointer.
TEST_F(ConferenceTest, DestroyingAConferenceAnnouncesNothingAndEndsItsCall) {
    On([&] {
        Build(KDCCS_Active);
        auto call = std::make_shared<RecordingCall>(*endpoint, "conf-call@192.0.2.10",
                                                    zor::sip::SIP_STANDARD);
        context->SetCall(call);
        // The collection shares ownership with the fixture. It is emptied and dropped so that the
        // reset below releases the last reference.
        endpoint->conferences->Terminate();
        endpoint->conferences.reset();
        std::weak_ptr<Conference> gone = conference;
        std::vector<std::string> lines;
        {
            zor::log::test::RootCapture capture("conference-destroyed");
            conference.reset();
            lines = capture.Messages();
        }
        // Guards the premise: with an owner left over, the destructor would not have run and the
        // checks below would be about nothing.
        EXPECT_TRUE(gone.expired());
        // The ending is still logged, and nothing failed on the way.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "~Conference"), lines.end());
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
        }
        EXPECT_EQ(journal, Journal{});
        EXPECT_EQ(call->hangups, 1);
        EXPECT_EQ(machine->GetCurrentStateValue(), KDCCS_Finished);
    });
}

// Error 11 finishes a conference that is not initialized yet and leaves KDCCS_Active and
// KDCCS_AcceptPending alone; error 0 finishes the two states tried with it. released is read from
// the service pointer, which turns null on release.
TEST_F(ConferenceTest, TerminateFinishesAndReleasesByItsError) {
    struct Case {
        KDConferenceConnectionState from;
        KDConferenceError error;
        KDConferenceConnectionState to;
        bool released;
    };
    // Reaching Finished releases the conference through its connection
    // event, whatever the error.
    const Case cases[] = {
        {KDCCS_InitializationPending, 11, KDCCS_Finished, true},
        {KDCCS_Active, 11, KDCCS_Active, false},
        {KDCCS_AcceptPending, 11, KDCCS_AcceptPending, false},
        {KDCCS_Active, 0, KDCCS_Finished, true},
        {KDCCS_InitializationPending, 0, KDCCS_Finished, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fsm::test::StateName(c.from) + " " + std::to_string(c.error));
        On([&] {
            Build(c.from);
            const auto kept = machine;
            conference->Terminate(c.error);
            // Read without Settle: Terminate has moved the machine by the time it returns, unlike
            // Leave, which queues the transition.
            EXPECT_EQ(kept->GetCurrentStateValue(), c.to);
            EXPECT_EQ(conference->GetService() == nullptr, c.released);
        });
    }
}

TEST_F(ConferenceTest, AcceptHoldsTheFirstOtherCallOfTheConversation) {
    using zor::sip::ESTABLISHED;
    using zor::sip::RECV_RINGING;
    // The fields describe the first other call in the list, and journal is what Accept asks of it.
    // A ringing call is held and, if that succeeds, answered; an established active one is held;
    // one already on hold is left alone.
    struct Case {
        const char* name;
        std::string conversation;
        zor::sip::KDCallState state;
        zor::sip::KDCallMode mode;
        bool holds;
        Journal journal;
    };
    const Case cases[] = {
        {"ringing", "conv-1", RECV_RINGING, zor::sip::KDCallMode_Idle, true, {"hold 12", "answer"}},
        {"ringing, hold refused", "conv-1", RECV_RINGING, zor::sip::KDCallMode_Idle, false,
         {"hold 12"}},
        {"established", "conv-1", ESTABLISHED, zor::sip::KDCallMode_Active, true, {"hold 12"}},
        {"established on hold", "conv-1", ESTABLISHED, zor::sip::KDCallMode_LocalHold, true, {}},
        {"other conversation", "conv-2", ESTABLISHED, zor::sip::KDCallMode_Active, true, {}},
        {"no conversation", "", ESTABLISHED, zor::sip::KDCallMode_Active, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            // The conference takes the row's conversation, except in "other conversation", where
            // it keeps conv-1 and the calls carry conv-2. In "no conversation" both sides are
            // empty, and two empty ids must not count as a match.
            Build(KDCCS_AcceptPending, c.conversation == "conv-2" ? "conv-1" : c.conversation);
            // Casting to a reference throws std::bad_cast if the endpoint holds another kind of
            // collection, so a changed fixture fails here and not through a null pointer.
            auto& calls = dynamic_cast<endpoint::test::TestCalls&>(*endpoint->GetCalls());
            calls.calls.clear();
            // The conference's own call carries the conversation too.
            auto own = std::make_shared<CorrelatedCall>(*endpoint, "own@192.0.2.10",
                                                        zor::sip::SIP_STANDARD);
            own->conversationId = conference->GetConversationID();
            own->state = ESTABLISHED;
            own->mode = zor::sip::KDCallMode_Active;
            // This call matches by conversation, state and mode and stands first in the list.
            // Being the context's call sets it apart; holding it would put the accepted conference
            // itself on hold.
            context->SetCall(own);
            auto correlated = std::make_shared<CorrelatedCall>(*endpoint, "first@192.0.2.11",
                                                               zor::sip::SIP_STANDARD);
            correlated->conversationId = c.conversation;
            correlated->state = c.state;
            correlated->mode = c.mode;
            correlated->holdResult = c.holds;
            auto second = std::make_shared<CorrelatedCall>(*endpoint, "second@192.0.2.12",
                                                           zor::sip::SIP_STANDARD);
            // Matches wherever the first one does, and is established and active. It stays
            // untouched even when the first is on hold already or refuses the hold, so the search
            // ends at the first match.
            second->conversationId = c.conversation;
            second->state = ESTABLISHED;
            second->mode = zor::sip::KDCallMode_Active;
            calls.calls = {own, correlated, second};
            conference->Accept();
            // No Settle is needed, as Accept holds and answers the other call before it returns.
            EXPECT_EQ(correlated->journal, c.journal);
            EXPECT_EQ(own->journal, Journal{});
            EXPECT_EQ(second->journal, Journal{});
            // The list belongs to the endpoint, which outlives the row and would otherwise keep
            // these calls alive.
            calls.calls.clear();
        });
    }
}

// Whether a success is announced depends on the flag alone. In "the same value with a new list"
// the second report leaves mute at true, so one line is journalled, but the kept list goes from a
// to b and c.
TEST_F(ConferenceTest, MuteAllIsAnnouncedOnlyOnAChangeAndANewListIsKept) {
    using List = std::vector<std::string>;
    struct Report {
        bool mute;
        List excepted;
        KDConferenceControlReasonCode reason;
    };
    struct Case {
        const char* name;
        std::vector<Report> reports;
        Journal announced;
        bool muteAll;
        List kept;
        KDConferenceControlReasonCode lastReason;
    };
    const auto failure = static_cast<KDConferenceControlReasonCode>(3);
    const Case cases[] = {
        {"a new value", {{true, {"a"}, KDCCLRC_Success}}, {"mute all 1 0"}, true, {"a"},
         KDCCLRC_Success},
        {"the same value twice", {{true, {"a"}, KDCCLRC_Success}, {true, {"a"}, KDCCLRC_Success}},
         {"mute all 1 0"}, true, {"a"}, KDCCLRC_Success},
        {"the same value with a new list",
         {{true, {"a"}, KDCCLRC_Success}, {true, {"b", "c"}, KDCCLRC_Success}},
         {"mute all 1 0"}, true, {"b", "c"}, KDCCLRC_Success},
        {"a failure stores only its reason", {{true, {"a"}, failure}}, {}, false, {}, failure},
        {"on and off", {{true, {}, KDCCLRC_Success}, {false, {}, KDCCLRC_Success}},
         {"mute all 1 0", "mute all 0 0"}, false, {}, KDCCLRC_Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            Build(KDCCS_Active);
            for (const Report& r : c.reports) {
                conference->OnConferenceMuteAllChanged(r.mute, r.excepted, r.reason);
            }
            EXPECT_EQ(journal, c.announced);
            EXPECT_EQ(conference->GetIsMuteAll(), c.muteAll);
            // The list is kept in the context's conference info and not in the conference, so a
            // new Build starts with an empty one.
            EXPECT_EQ(context->GetConfInfo()->muteAllList, c.kept);
            EXPECT_EQ(conference->GetControlReasonCode(), c.lastReason);
        });
    }
}

// A lock that succeeded is silent here, and its value is not stored either: GetIsLocked is false
// at the end although the first completion said true. In "lock 0 3" the 0 is the lock value and
// the 3 the reason.
TEST_F(ConferenceTest, OnlyAFailedLockIsAnnouncedFromItsCompletion) {
    const auto failure = static_cast<KDConferenceControlReasonCode>(3);
    On([&] {
        Build(KDCCS_Active);
        conference->OnConferenceLockChangesOperationCompleted(true, KDCCLRC_Success);
        EXPECT_EQ(journal, Journal{});
        conference->OnConferenceLockChangesOperationCompleted(false, failure);
        EXPECT_EQ(journal, Journal{"lock 0 3"});
        EXPECT_EQ(conference->GetControlReasonCode(), failure);
        EXPECT_FALSE(conference->GetIsLocked());
    });
}

// Failures reach the conference as machine events about a participant and are passed on with their
// reason, 5 in these rows. A success is silent on this path; the change itself is announced
// through reports such as on_participant_mute.
TEST_F(ConferenceTest, AFailedParticipantOperationIsAnnouncedFromTheMachine) {
    using Handler = internal::events::ConferenceStateEventHandler;
    using Report = void (Handler::*)(const std::shared_ptr<Participant>&, KDParticipantReasonCode,
                                     long);
    // report points to the handler method to raise, which lets one loop drive the four kinds of
    // completion.
    struct Case {
        const char* name;
        Report report;
        KDParticipantReasonCode reason;
        Journal announced;
    };
    const auto failed = static_cast<KDParticipantReasonCode>(5);
    const Case cases[] = {
        {"mute failed", &Handler::on_participant_mute_operation_completed, failed, {"mute ann 5"}},
        {"unmute failed", &Handler::on_participant_unmute_operation_completed, failed,
         {"unmute ann 5"}},
        {"hold failed", &Handler::on_participant_hold_operation_completed, failed, {"hold ann 5"}},
        {"resume failed", &Handler::on_participant_resume_operation_completed, failed,
         {"resume ann 5"}},
        {"mute succeeded", &Handler::on_participant_mute_operation_completed, KDPRC_Success, {}},
        {"hold succeeded", &Handler::on_participant_hold_operation_completed, KDPRC_Success, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            Build(KDCCS_Active);
            // Typed as the base pointer that the handler methods take. ann is not in the
            // collection, and her failures are announced all the same.
            const std::shared_ptr<Participant> ann =
                std::make_shared<TestParticipant>(conference, "ann");
            // Raised on the machine and not by a direct call, so the conference's registration as
            // its handler is tested along with its reaction.
            machine->fsm::StateMachine::Events::RaiseEvent(
                [&](Handler* handler) { (handler->*c.report)(ann, c.reason, 0); });
            EXPECT_EQ(journal, c.announced);
        });
    }
}

// The steps run against one participant and build on each other, so their order matters: an unmute
// request is dropped while ann is unmuted and passed on after "mute". A repeated report changes
// nothing and stays silent.
TEST_F(ConferenceTest, ReportsAboutAUserAreAnnouncedOncePerChange) {
    using Handler = internal::events::ConferenceStateEventHandler;
    using Raise = std::function<void(Handler&, const User&)>;
    struct Step {
        const char* name;
        bool known;
        Raise raise;
        Journal announced;
    };
    const auto mute = [](Handler& h, const User& u) {
        h.on_participant_mute(u, true, false, true, KDPRC_Success);
    };
    const auto unmute = [](Handler& h, const User& u) {
        h.on_participant_unmute(u, KDPRC_Success);
    };
    const auto hold = [](Handler& h, const User& u) { h.on_participant_hold(u, KDPRC_Success); };
    const auto resume = [](Handler& h, const User& u) {
        h.on_participant_resume(u, KDPRC_Success);
    };
    // Sending only is what makes a presenter: the first report gives two lines, the mode and then
    // the new presenter.
    const auto presenting = [](Handler& h, const User& u) {
        h.on_participant_presentation_mode_changed(u, KDMM_SENDONLY, KDPRC_Success);
    };
    const auto unmuteRequest = [](Handler& h, const User& u) {
        h.on_participant_unmute_microphone_request(u);
    };
    const auto audio = [](Handler& h, const User& u) {
        h.on_participant_audio_mode_changed(u, KDMM_RECVONLY, KDPRC_Success);
    };
    const auto video = [](Handler& h, const User& u) {
        h.on_participant_video_mode_changed(u, KDMM_INACTIVE, KDPRC_Success);
    };
    const auto text = [](Handler& h, const User& u) {
        h.on_participant_text_mode_changed(u, KDMM_SENDRECV, KDPRC_Success);
    };
    // In the mode lines the last number is the mode: 2 for KDMM_SENDONLY, 1 for KDMM_RECVONLY, 8
    // for KDMM_INACTIVE and 4 for KDMM_SENDRECV.
    const Step steps[] = {
        {"unmute request while unmuted", true, unmuteRequest, {}},
        {"mute", true, mute, {"mute ann 0"}},
        {"unmute request while muted", true, unmuteRequest, {"unmute request ann"}},
        {"mute again", true, mute, {}},
        {"unmute", true, unmute, {"unmute ann 0"}},
        {"hold", true, hold, {"hold ann 0"}},
        {"hold again", true, hold, {}},
        {"resume", true, resume, {"resume ann 0"}},
        {"presenting", true, presenting, {"presentation ann 2", "presenter ann -"}},
        {"presenting again", true, presenting, {}},
        {"audio mode", true, audio, {"audio ann 1"}},
        {"audio mode again", true, audio, {}},
        {"video mode", true, video, {"video ann 8"}},
        {"text mode", true, text, {"text ann 4"}},
        {"mute of a stranger", false, mute, {}},
    };
    On([&] {
        Build(KDCCS_Active);
        // Entered in the collection, because a report carries a User and the conference has to
        // find the participant that belongs to it.
        const auto ann =
            conference->GetParticipants()->AddParticipant("sip:ann@example.org", "ann", false,
                                                          false, false, false);
        // A complete user with an identity, but not in the collection; the mute reported for it is
        // not announced.
        User stranger = conference->BuildUser("x", "sip:nobody@example.org", "nobody");
        for (const Step& s : steps) {
            // Clears the lines and not the participant, who carries the state of the earlier steps
            // on.
            journal.clear();
            const User& user = s.known ? ann->GetUser() : stranger;
            machine->fsm::StateMachine::Events::RaiseEvent(
                [&](Handler* handler) { s.raise(*handler, user); });
            EXPECT_EQ(journal, s.announced) << s.name;
        }
        EXPECT_TRUE(ann->IsOnHold() == false && ann->IsAudioMuted() == false);
    });
}

// "leave me" has to stand before the KDCCS_Finished line: a handler that lets the conference go
// when it hears of the ending would otherwise miss it.
TEST_F(ConferenceTest, FinishingMovesTheLocalParticipantOfflineBeforeItIsAnnounced) {
    On([&] {
        Build(KDCCS_Active);
        conference->GetParticipants()->AddParticipant("sip:me@example.org", "me", false, true,
                                                      false, false);
        const auto other = conference->GetParticipants()->AddParticipant(
            "sip:ann@example.org", "ann", false, false, false, false);
        // Connects ann as a completed operation would. She is still connected when the local
        // participant leaves, and no "ended" line follows.
        conference->OnParticipantStateChangesOperationCompleted(other, KDPS_Connected,
                                                                KDPRC_Success, 0);
        journal.clear();
        conference->Leave();
    });
    Settle();
    EXPECT_EQ(journal, (Journal{"leave me", "state KDCCS_Finished 0"}));
    On([&] {
        std::shared_ptr<Participant> self;
        conference->GetParticipants()->FindParticipantSelf(self);
        ASSERT_NE(self, nullptr);
        EXPECT_EQ(self->GetState(), KDPS_Disconnected);
        // The reason is a forced disconnect even though the local side called Leave and the
        // conference finished with 0.
        EXPECT_EQ(self->GetReasonCode(), KDPRC_Err_ForceDisconnect);
    });
}

// Lets the conference go when it hears that it finished, as an application
// that forgets ended conferences does.
class Forgetter : public ConferenceEventHandlerDefaultImpl {
public:
    // The action is run in the middle of the conference's own announcement, so it must not count
    // on the conference after giving it up.
    explicit Forgetter(std::function<void()> forget) : m_forget(std::move(forget)) {}
    void OnNewConferenceConnectionState(const std::shared_ptr<Conference>&,
                                        KDConferenceConnectionState state,
                                        KDConferenceConnectionReasonCode) override {
        if (state == KDCCS_Finished) {
            m_forget();
        }
    }

private:
    std::function<void()> m_forget;
};

// The handler gives up the collection's and the fixture's references while the conference is still
// raising the event. The conference has to stay alive until that call has unwound and then really
// end, with no hidden reference keeping it.
TEST_F(ConferenceTest, AHandlerThatLetsTheFinishedConferenceGoEndsItsLife) {
    std::weak_ptr<Conference> weak;
    Forgetter forgetter([&] {
        endpoint->conferences->RemoveConference("c1");
        conference.reset();
    });
    On([&] {
        Build(KDCCS_Active);
        weak = conference;
        // Not taken off again: the conference is gone before the handler leaves scope.
        conference->Conference::Events::AddHandler(&forgetter);
        conference->Leave();
    });
    Settle();
    On([&] { EXPECT_TRUE(weak.expired()); });
}

TEST_F(ConferenceTest, ReportedUsersUpdateTheirParticipantsAndNewOnesAreAdded) {
    zor::log::test::RootCapture capture("conference-users");
    On([&] {
        Build(KDCCS_Active);
        const auto ann = conference->GetParticipants()->AddParticipant(
            "sip:ann@example.org", "ann", false, false, false, false);
        // A copy, so the new state lives in the report, and the participant is unchanged until the
        // conference acts on it.
        User known = ann->GetUser();
        known.state = KDPS_Connected;
        // No identity is set, so there is nothing to find or add a participant by. The conference
        // logs this user and goes on with the one after it.
        User nameless;
        nameless.displayName = "nameless";
        User fresh = conference->BuildUser("b", "sip:bob@example.org", "bob");
        fresh.state = KDPS_Connecting;
        const unsigned before = conference->GetParticipants()->GetCount();
        // ann is found and updated; bob is unknown, so he is added and then updated like her. That
        // gives two updates, but a count that is just one higher.
        conference->OnUsersStateChanged({known, nameless, fresh});
        EXPECT_EQ(conference->updates, (Journal{"ann 2", "bob 1"}));
        EXPECT_EQ(conference->GetParticipants()->GetCount(), before + 1);
    });
    const auto lines = capture.Messages();
    // rfind with position 0 matches at the start of a line. One such line is expected, as ann and
    // bob have an identity.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.rfind("operator(). Participant with empty identity "
                                                  "value. User Info = DisplayName: nameless",
                                                  0) == 0;
                            }),
              1);
}

// Operations are judged by their own state and not by their place: the first has succeeded and
// keeps that, while the second and third, still open, turn to failed.
TEST_F(ConferenceTest, CancellingAddsEndsOnlyTheUnfinishedOnesFromTheFirst) {
    using S = fsm::AsyncOperationState;
    On([&] {
        Build(KDCCS_Active);
        // The manager for adding participants is there as soon as Build has made the conference;
        // the assertion stops the block before a null one is used.
        const auto& manager = service->lastAddManager;
        ASSERT_NE(manager, nullptr);
        const auto first = manager->Add(context, "sip:a@example.org", nullptr, false);
        const auto second = manager->Add(context, "sip:b@example.org", nullptr, false);
        const auto third = manager->Add(context, "sip:c@example.org", nullptr, false);
        first->OnSucceeded();
        machine->fsm::StateMachine::Events::RaiseEvent(
            [](internal::events::ConferenceStateEventHandler* handler) {
                handler->OnCancelAddingParticipants();
            });
        EXPECT_EQ(first->GetState(), S::Succeeded);
        EXPECT_EQ(second->GetState(), S::Failed);
        EXPECT_EQ(third->GetState(), S::Failed);
    });
}

// The recording agents' view of one conference.
class ViewRecorder : public recording::ConferenceViewEventHandler {
public:
    // The third number is what the view itself reports during the event. "state 4 0 4" thus shows
    // that the view has the new state by the time its handler hears of it.
    void OnNewConferenceConnectionState(const std::shared_ptr<recording::ConferenceView>& view,
                                        int state, int reason) override {
        lines.push_back("state " + std::to_string(state) + " " + std::to_string(reason) + " " +
                        std::to_string(view->GetConnectionState()));
    }
    void Release() override { lines.push_back("let go"); }
    Journal lines;
};

// Recording handlers get plain integers, 4 for KDCCS_Accepting and 7 for KDCCS_Finished. "let go"
// has to come last, since no state may follow once the handler is released.
TEST_F(ConferenceTest, TheRecordingViewHearsTheConnectionStatesUntilTheEnd) {
    ViewRecorder view;
    On([&] {
        Build(KDCCS_AcceptPending);
        conference->AddConferenceHandler(&view);
        conference->Accept();
    });
    // Lets the machine reach KDCCS_Accepting before Leave is called, so the view hears the two
    // states one after the other.
    Settle();
    On([&] { conference->Leave(); });
    Settle();
    EXPECT_EQ(view.lines, (Journal{"state 4 0 4", "state 7 0 7", "let go"}));
}

// The recording agents learn each change of a participant's state (a self
// participant joining while the endpoint records is told of the recording).
class ParticipantViewRecorder : public recording::ConferenceViewEventHandler {
public:
    // Compares the views by pointer with the ones set in advance; a different conference or
    // participant would put "other " into the line and fail the comparison.
    void OnParticipantStateChanged(const std::shared_ptr<recording::ConferenceView>& view,
                                   const std::shared_ptr<recording::ParticipantView>& participant,
                                   int state, int reason) override {
        lines.push_back(std::string(view == conference ? "" : "other ") +
                        (participant == ann ? "ann " : "other ") + std::to_string(state) + " " +
                        std::to_string(reason));
    }
    std::shared_ptr<recording::ConferenceView> conference;
    std::shared_ptr<recording::ParticipantView> ann;
    Journal lines;
};

TEST_F(ConferenceTest, TheRecordingViewHearsEachChangeOfAParticipantsState) {
    struct Row {
        KDParticipantState previous;
        KDParticipantState state;
        KDParticipantReasonCode reason;
        Journal heard;
    };
    const Row rows[] = {
        {KDPS_Connecting, KDPS_Connected, KDPRC_Success, {"ann 2 0"}},
        // A new display name only: no change of state.
        {KDPS_Connected, KDPS_Connected, KDPRC_Success, {}},
        {KDPS_Connected, KDPS_Disconnected, KDPRC_Err_ForceDisconnect,
         {"ann 4 " + std::to_string(KDPRC_Err_ForceDisconnect)}},
    };
    On([&] {
        Build(KDCCS_Active);
        const auto ann = std::make_shared<TestParticipant>(conference, "ann");
        ParticipantViewRecorder view;
        view.conference = conference;
        // The recording side knows participants through their view. AsView has to give the same
        // pointer as the event does, since the recorder compares the two.
        view.ann = ann->AsView();
        conference->AddConferenceHandler(&view);
        for (const Row& row : rows) {
            view.lines.clear();
            // Called directly with both states given, so a row need not follow from the one
            // before. Connected to connected is no change and stays silent.
            conference->ParticipantState_Applied(ann, row.previous, row.state, row.reason);
            EXPECT_EQ(view.lines, row.heard) << row.previous << " -> " << row.state;
        }
        // The recorder is local to this block and the conference is not, so it is removed before
        // its address goes stale.
        conference->RemoveConferenceHandler(&view);
    });
}

// Sending only takes the presentation over, even from somebody else. Inactive gives it up when it
// comes from the presenter, so bob's is ignored while ann presents and clears the presenter once
// he does.
TEST_F(ConferenceTest, ThePresenterIsAnnouncedOnlyWhenItChanges) {
    struct Step {
        int who;  // 0 ann, 1 bob
        KDMediaMode mode;
        Journal announced;
        const char* presenter;
    };
    // The presenter carries over from one step to the next. ann's change to KDMM_SENDRECV keeps
    // her as presenter; after bob takes over, her KDMM_INACTIVE no longer matters.
    const Step steps[] = {
        {0, KDMM_SENDONLY, {"presenter ann -"}, "ann"},
        {0, KDMM_SENDONLY, {}, "ann"},
        {1, KDMM_INACTIVE, {}, "ann"},
        {0, KDMM_SENDRECV, {}, "ann"},
        {1, KDMM_SENDONLY, {"presenter bob ann"}, "bob"},
        {0, KDMM_INACTIVE, {}, "bob"},
        {1, KDMM_INACTIVE, {"presenter - bob"}, "-"},
    };
    On([&] {
        Build(KDCCS_Active);
        const std::shared_ptr<Participant> people[] = {
            std::make_shared<TestParticipant>(conference, "ann"),
            std::make_shared<TestParticipant>(conference, "bob")};
        for (const Step& s : steps) {
            journal.clear();
            conference->ApplyPresenter(people[s.who], s.mode);
            EXPECT_EQ(journal, s.announced) << s.who << " " << s.mode;
            // Read beside the announcement, so a line without a stored change, or a change without
            // a line, is caught.
            const auto presenter = conference->GetPresenter();
            EXPECT_EQ(presenter ? presenter->GetUser().displayName : "-", s.presenter);
        }
    });
}

// bob coming and going leaves ann as speaker. Her own leaving clears the speaker, which is
// announced ahead of "leave ann".
TEST_F(ConferenceTest, ALeavingActiveSpeakerIsNoLongerTheActiveSpeaker) {
    On([&] {
        Build(KDCCS_Active);
        // Neither is entered in the collection, so no connected participant is found when one of
        // them leaves, and "ended" follows both times.
        const auto ann = std::make_shared<TestParticipant>(conference, "ann");
        const auto bob = std::make_shared<TestParticipant>(conference, "bob");
        conference->SetActiveSpeaker(ann);
        // A change to connected is journalled as "participant bob 2 0", while a change to
        // disconnected takes the form "leave bob".
        conference->ParticipantState_Applied(bob, KDPS_Connecting, KDPS_Connected,
                                             KDPRC_Success);
        conference->ParticipantState_Applied(bob, KDPS_Connected, KDPS_Disconnected,
                                             KDPRC_Success);
        EXPECT_EQ(conference->GetActiveSpeaker(), ann);
        conference->ParticipantState_Applied(ann, KDPS_Connected, KDPS_Disconnected,
                                             KDPRC_Err_ForceDisconnect);
        // Nobody of the (empty) collection is connected.
        EXPECT_EQ(journal, (Journal{"participant bob 2 0", "leave bob", "ended", "speaker - ann",
                                    "leave ann", "ended"}));
        EXPECT_EQ(conference->GetActiveSpeaker(), nullptr);
        // The one who left stays available as the previous speaker after the current one is
        // cleared.
        EXPECT_EQ(conference->GetPreviousActiveSpeaker(), ann);
    });
}

TEST_F(ConferenceTest, AReportedUriIsNormalizedAndTheSameTextChangesNothing) {
    On([&] {
        Build(KDCCS_Active);
        conference->OnConferenceURIChanged("sip:Focus@conf.example.org");
        const std::string normalized = conference->GetURI();
        // The expected text comes from SipURL itself, so the test fixes that the address is
        // normalized and not how.
        SipURL url;
        url.FromString("sip:Focus@conf.example.org");
        EXPECT_EQ(normalized, url.ToString());
        // Normalizing has to be stable: the stored text put in again comes out unchanged. The URI
        // is not announced to the public handlers in either case.
        conference->OnConferenceURIChanged(normalized);
        EXPECT_EQ(conference->GetURI(), normalized);
        EXPECT_EQ(journal, Journal{});
    });
}

TEST_F(ConferenceTest, RemoveTakesOutAFinishedConferenceWithOrWithoutItsMachine) {
    On([&] {
        endpoint->conferences = std::make_shared<Conferences>(endpoint.get());
        // Made without Attach, so it has no machine to ask for its state. It reads as
        // KDCCS_Finished, which is the state Remove asks for.
        const auto bare = std::make_shared<TestConference>(endpoint.get(), service, "bare", "");
        endpoint->conferences->AddConference(bare, true);
        EXPECT_EQ(bare->GetConnectionState(), KDCCS_Finished);
        EXPECT_TRUE(bare->Remove());
        EXPECT_EQ(endpoint->conferences->GetCount(), 0u);

        // A released one leaves it too.
        Build(KDCCS_Finished);
        // The service pointer is already null after the release, so Remove cannot depend on it to
        // reach the endpoint's collection.
        EXPECT_TRUE(conference->Remove());
        EXPECT_EQ(endpoint->conferences->GetCount(), 0u);
    });
}

TEST_F(ConferenceTest, FlagsOfTheContextReadFalseWithoutIt) {
    On([&] {
        Build(KDCCS_Active);
        EXPECT_TRUE(conference->SetIgnoreFailureResponses(true));
        EXPECT_TRUE(conference->GetIsFailureResponsesIgnored());
        context->SetSpeechToText(true);
        EXPECT_TRUE(conference->GetIsSTTEnabled());
        // After this the conference no longer reaches its context or machine, though the fixture
        // still holds both. The getters have to stand that: flags read false, the state
        // KDCCS_Finished and the call null.
        conference->Release();
        // The result is true without a context as well, so it does not tell whether the flag was
        // stored; the getter after it does.
        EXPECT_TRUE(conference->SetIgnoreFailureResponses(true));
        EXPECT_FALSE(conference->GetIsFailureResponsesIgnored());
        EXPECT_FALSE(conference->GetIsSTTEnabled());
        EXPECT_EQ(conference->GetConnectionState(), KDCCS_Finished);
        EXPECT_EQ(conference->GetCall(), nullptr);
    });
}

}  // namespace
}  // namespace conference::test
