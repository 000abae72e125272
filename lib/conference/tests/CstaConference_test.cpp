// The CSTA conference over its CSTA context: the actions a privilege allows,
// the user-state reports, the layout mode switch with its rules and answers,
// and each internal report with the public event it raises.

#include "conference/csta/CSTAConference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ControlFakes.h"
#include "RootCapture.h"
#include "FsmTestSupport.h"
#include "conference/ConferenceControlOperationManager.h"
#include "conference/ConferenceEventHandler.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceInfo.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/CustomVideoLayout.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/csta/User.h"
#include "conference/fsm/csta/ConferenceStateContext.h"

namespace conference::test {
namespace {

using fsm::test::Journal;
using fsm::test::TestActiveState;
using fsm::test::TestMachine;
using ParticipantPtr = std::shared_ptr<Participant>;
using csta::UserPrivilege;

// Default namespace of the layout document below, so its unprefixed elements belong to it.
const std::string k2016 = "http://www.zelvane.com/conference/csta-ext/2016/namespace";

// A complete answer to a switch into custom mode. The layout test reads two of its values back:
// the logical width 1280 from the parsed layout, and the conference ID conf-1 from what that
// layout later sends.
std::string EngineLayout() {
    return "<SetLayout xmlns=\"" + k2016 +
           "\"><ConferenceId>conf-1</ConferenceId><CallId>call-9</CallId>"
           "<LogicalWidth>1280</LogicalWidth><LogicalHeight>720</LogicalHeight></SetLayout>";
}

// The three casts let a test use a bare reason number, named or not. The journal prints reasons as
// numbers too, so PR(25) is expected as "25" at the end of a line.
constexpr KDParticipantReasonCode PR(int code) { return static_cast<KDParticipantReasonCode>(code); }
constexpr KDConferenceControlReasonCode CR(int code) {
    return static_cast<KDConferenceControlReasonCode>(code);
}
constexpr KDRSSReasonCode RR(int code) { return static_cast<KDRSSReasonCode>(code); }

// A null participant prints as "-", which keeps "no speaker" visible: "speaker - bob" means that
// bob spoke before and nobody does now. The name is read at the time of the call, so a rename
// applied just before the announcement already shows.
std::string Name(const ParticipantPtr& p) { return p ? p->GetUser().displayName : "-"; }

// Writes the announcements as lines.
class Announcements : public ConferenceEventHandlerDefaultImpl {
public:
    // Holds a reference, so the journal has to outlive this object and be constructed before it.
    explicit Announcements(Journal& journal) : m_journal(journal) {}
    void OnPendingUserAction(const std::shared_ptr<Conference>&) override { Add("pending"); }
    void OnUserActionComplete(const std::shared_ptr<Conference>&,
                              KDConferenceControlReasonCode reason,
                              const std::string& text) override {
        // Enums and booleans go through std::to_string as integers, so expected lines hold digits:
        // CR(4) with the text "12" gives "action done 4 12", and a true flag gives "1".
        Add("action done " + std::to_string(reason) + " " + text);
    }
    void OnParticipantStateChanged(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                                   KDParticipantState state,
                                   KDParticipantReasonCode reason) override {
        Add("participant " + Name(p) + " " + std::to_string(state) + " " +
            std::to_string(reason));
    }
    void OnParticipantLeaveConference(const std::shared_ptr<Conference>&,
                                      const ParticipantPtr& p) override {
        Add("leave " + Name(p));
    }
    void OnConferenceLockChanged(const std::shared_ptr<Conference>&, bool locked,
                                 KDConferenceControlReasonCode reason) override {
        Add("lock " + std::to_string(locked) + " " + std::to_string(reason));
    }
    void OnActiveSpeakerChanged(const std::shared_ptr<Conference>&, const ParticipantPtr& speaker,
                                const ParticipantPtr& previous) override {
        Add("speaker " + Name(speaker) + " " + Name(previous));
    }
    void OnParticipantVideoLayoutChanged(const std::shared_ptr<Conference>&,
                                         const ParticipantPtr& p, const std::string& layout,
                                         KDParticipantReasonCode reason) override {
        Add("video layout " + Name(p) + " " + layout + " " + std::to_string(reason));
    }
    void OnParticipantVideoBroadcastStateChanged(const std::shared_ptr<Conference>&,
                                                 const ParticipantPtr& p,
                                                 KDParticipantVideoBroadcastState state,
                                                 KDParticipantReasonCode reason) override {
        Add("broadcast " + Name(p) + " " + std::to_string(state) + " " + std::to_string(reason));
    }
    void OnParticipantSelfVideoVisibilityChanged(const std::shared_ptr<Conference>&,
                                                 const ParticipantPtr& p,
                                                 KDParticipantSelfVideoVisibility visibility,
                                                 KDParticipantReasonCode reason) override {
        Add("self video " + Name(p) + " " + std::to_string(visibility) + " " +
            std::to_string(reason));
    }
    void OnParticipantTaggingSettingChanged(const std::shared_ptr<Conference>&,
                                            const ParticipantPtr& p, bool enabled,
                                            KDParticipantReasonCode reason) override {
        Add("tagging " + Name(p) + " " + std::to_string(enabled) + " " + std::to_string(reason));
    }
    void OnActiveSpeakerHighlightingSettingChanged(const std::shared_ptr<Conference>&,
                                                   const ParticipantPtr& p, bool enabled,
                                                   KDParticipantReasonCode reason) override {
        Add("highlighting " + Name(p) + " " + std::to_string(enabled) + " " +
            std::to_string(reason));
    }
    void OnCustomVideoLayoutChanged(const std::shared_ptr<Conference>&,
                                    KDConferenceControlReasonCode reason) override {
        Add("custom layout " + std::to_string(reason));
    }
    // Only the presence of a layout is written, not its content. "mode 0 6 layout" therefore
    // reads: a switch to mode 0 was answered with reason 6 while a custom layout was still held.
    void OnVideoLayoutModeChanged(const std::shared_ptr<Conference>&,
                                  const std::shared_ptr<CustomVideoLayout>& layout,
                                  KDConferenceVideoLayoutMode mode,
                                  KDConferenceControlReasonCode reason) override {
        Add("mode " + std::to_string(mode) + " " + std::to_string(reason) +
            (layout ? " layout" : " none"));
    }
    void OnVideoLayoutsUpdated(const std::shared_ptr<Conference>&) override { Add("layouts"); }
    void OnPartiallyInService(const std::shared_ptr<Conference>&) override { Add("partially"); }
    void OnBackInService(const std::shared_ptr<Conference>&) override { Add("back"); }
    // The three flags are left out of the line, so it does not tell which way the mute went. A
    // test that cares has to ask the participant, as the mute-all test does with IsAudioMuted().
    void OnMuteParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& p, bool,
                           bool, bool, KDParticipantReasonCode reason) override {
        Add("mute " + Name(p) + " " + std::to_string(reason));
    }
    void OnParticipantAudioMuteNotificationComplete(const std::shared_ptr<Conference>&,
                                                    const ParticipantPtr& p, bool muted,
                                                    KDParticipantReasonCode reason) override {
        Add("audio notice " + Name(p) + " " + std::to_string(muted) + " " +
            std::to_string(reason));
    }
    void OnParticipantVideoMuteNotificationComplete(const std::shared_ptr<Conference>&,
                                                    const ParticipantPtr& p, bool muted,
                                                    KDParticipantReasonCode reason) override {
        Add("video notice " + Name(p) + " " + std::to_string(muted) + " " +
            std::to_string(reason));
    }
    void OnParticipantLocalRecordingNotificationComplete(const std::shared_ptr<Conference>&,
                                                         const ParticipantPtr& p, bool active,
                                                         KDParticipantReasonCode reason) override {
        Add("recording notice " + Name(p) + " " + std::to_string(active) + " " +
            std::to_string(reason));
    }
    void OnParticipantClickComplete(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                                    long x, long y, long w, long h,
                                    KDParticipantReasonCode reason) override {
        Add("click " + Name(p) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
            std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(reason));
    }
    void OnSetParticipantLanguageComplete(const std::shared_ptr<Conference>&,
                                          const ParticipantPtr& p,
                                          KDParticipantReasonCode reason) override {
        Add("language done " + Name(p) + " " + std::to_string(reason));
    }
    // The languages are quoted so that an unset one stays visible as '' in "translation bob ''
    // 'fr'".
    void OnParticipantSpeakingLanguageChanged(const std::shared_ptr<Conference>&,
                                              const ParticipantPtr& p, const std::string& from,
                                              const std::string& to) override {
        Add("speaking " + Name(p) + " '" + from + "' '" + to + "'");
    }
    void OnParticipantTranslationLanguageChanged(const std::shared_ptr<Conference>&,
                                                 const ParticipantPtr& p, const std::string& from,
                                                 const std::string& to) override {
        Add("translation " + Name(p) + " '" + from + "' '" + to + "'");
    }
    void OnParticipantTranscriptionLanguageChanged(const std::shared_ptr<Conference>&,
                                                   const ParticipantPtr& p,
                                                   const std::string& from,
                                                   const std::string& to) override {
        Add("transcription " + Name(p) + " '" + from + "' '" + to + "'");
    }
    // A null participant stands for the conference's own recording, which then reads "recording -
    // ...", while a participant's recording carries the name.
    void OnRecordingStateChanged(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                                 KDRecordingSessionState state, KDRSSReasonCode reason) override {
        Add("recording " + Name(p) + " " + std::to_string(state) + " " + std::to_string(reason));
    }

private:
    // Lines are appended in call order, so comparing a whole journal checks the order and the
    // number of the announcements as well as their content.
    void Add(const std::string& line) { m_journal.push_back(line); }
    Journal& m_journal;
};

// The recording agents' view of the conference's recording news.
class ViewRecorder : public recording::ConferenceViewEventHandler {
public:
    // The reason is dropped. What counts here is whether the news reached this handler at all, and
    // whether it came with a participant or for the conference as a whole.
    void OnRecordingStateChanged(const std::shared_ptr<recording::ConferenceView>&,
                                 const std::shared_ptr<recording::ParticipantView>& participant,
                                 KDRecordingSessionState state, KDRSSReasonCode) override {
        lines.push_back(std::string(participant ? "participant " : "conference ") +
                        std::to_string(state));
    }
    Journal lines;
};

// Four booleans in a row are easy to mix up: the order is clear, hold, make call, retrieve.
// Privilege(false, true, false, true) thus permits hold and retrieve.
std::shared_ptr<UserPrivilege> Privilege(bool clear, bool hold, bool makeCall, bool retrieve) {
    return std::make_shared<UserPrivilege>(clear, hold, makeCall, retrieve);
}

// A user-state report of one user known by URI and call ID.
User Reported(const std::string& uri, const std::string& callId, KDParticipantState state,
              const std::shared_ptr<UserPrivilege>& privilege, const std::string& name = "") {
    // Both trailing marks are off, so tests of the maintenance and high-priority marks call the
    // builder directly or report the marks separately. With the default empty name a known
    // participant keeps its name: "Bob B" is still bob's name after later reports without one.
    return csta::UserBuilder::BuildUser(uri, name, state, privilege, callId, {}, false, false);
}

// Holds one conference with its context, state machine and fake control manager. A test calls
// Build() inside On(), feeds reports through Report() or operations through Run(), and then
// compares the journal, the manager's started list and the participants. Build() has to come
// first, as the pointers are null until then.
class CstaConferenceTest : public ControlServiceFixture {
protected:
    CstaConferenceTest() : ControlServiceFixture("csta-conf") {}
    ~CstaConferenceTest() override {
        // The objects are released through On(), like everything else done with them, and before
        // the members and the base fixture are destroyed.
        On([this] { Drop(); });
    }

    // A listed conference, Active or pending initialization, with the own
    // participant "me" and the others "bob" and "eve". On the dispatcher.
    void Build(bool active = true) {
        // Tests with a case table call Build() once per case, so whatever the last case left has
        // to go first. On the first call there is nothing to release and the resets do nothing.
        Drop();
        endpoint->conferences = std::make_shared<Conferences>(endpoint.get());
        context = std::make_shared<fsm::csta::ConferenceStateContext>(endpoint.get(),
                                                                      "sip:engine@e.example.com");
        context->SetConfInfoUsers(std::make_shared<ConferenceInfo>());
        machine = std::make_shared<TestMachine>(context);
        // The empty address and the ID "c1" show up in the constructor's log line, which the log
        // test expects word for word.
        conference = std::make_shared<CSTAConference>(endpoint.get(), service, SipAddress(), "c1",
                                                      "conv-1");
        // Read after the conference has been constructed with the service, and before anything
        // else could ask the service for a manager. Tests steer and inspect the conference's
        // operations through it.
        manager = service->lastManager;
        Attach(conference, context, machine, &announcements);
        // The flag selects the state the machine starts in, and one of the added states gets true.
        // For Build(false) that is the pending one, as the active state is then added with false.
        machine->AddState(std::make_shared<fsm::FinishedState>(machine.get(), context), false);
        machine->AddState(std::make_shared<TestActiveState>(machine.get(), context, machineJournal),
                          active);
        if (!active) {
            machine->AddState(
                std::make_shared<fsm::InitializationPendingState>(machine.get(), context), true);
        }
        auto& participants = *conference->GetParticipants();
        // The fourth argument is true for this participant alone and makes it the conference's own
        // one. bob and eve differ from it in that flag besides their URI and name.
        me = participants.AddParticipant("sip:me@example.org", "me", false, true, false, false);
        bob = participants.AddParticipant("sip:bob@example.org", "bob", false, false, false, false);
        eve = participants.AddParticipant("sip:eve@example.org", "eve", false, false, false, false);
        // Setting up may already have written lines, so the journal is emptied here and tests can
        // compare it as a whole.
        journal.clear();
    }
    // Takes the conference off the fixture before the test's own references go. It can run twice
    // in a row, because resetting an empty pointer has no effect; the destructor relies on that
    // after tests that have already dropped.
    void Drop() {
        DropConferences();
        me.reset();
        bob.reset();
        eve.reset();
        conference.reset();
        machine.reset();
        context.reset();
        manager.reset();
    }
    // The entrance for internal reports, as opposed to the operations an application calls on the
    // conference itself. It dereferences both pointers, so a conference has to be built.
    internal::events::ConferenceStateEventHandler& Report() {
        return *conference->GetStateEventHandler();
    }
    static std::string CallId(const ParticipantPtr& p) {
        const auto identity = std::dynamic_pointer_cast<csta::UserIdentity>(p->GetUser().identity);
        return identity ? identity->GetCallId() : "<none>";
    }
    // The code the operation threw, 0 when it returned.
    long Run(const std::function<void()>& operation) {
        return RunRecorded(*conference, operation);
    }

    // Declared before announcements, which binds a reference to it: members are initialized in the
    // order of declaration.
    Journal journal;
    // Goes to the active test state. It is separate from the journal above so that the machine's
    // entries do not mix with the announcements.
    Journal machineJournal;
    Announcements announcements{journal};
    std::shared_ptr<fsm::csta::ConferenceStateContext> context;
    std::shared_ptr<TestMachine> machine;
    std::shared_ptr<CSTAConference> conference;
    std::shared_ptr<TestControlManager> manager;
    ParticipantPtr me, bob, eve;
};

// The expected numbers are bit sets, and the cases show the bits: hold alone gives 1, hold,
// retrieve and the mute feature give 11 = 1 + 2 + 8, and clear with both features gives 28 = 4 + 8
// + 16. So retrieve is 2, clear 4, mute 8 and unmute 16. For the own participant 8 and 16 are set
// even with both features off, and high priority yields the full 31.
TEST_F(CstaConferenceTest, UserStateReportsSetTheActionsThePrivilegeAndFeaturesAllow) {
    struct Case {
        const char* name;
        // Decides whose privilege counts. For the own participant it is the one in the report, for
        // another participant it is the one the own participant holds.
        bool other;              // the report is about bob, else about the own participant
        bool ownHighPriority;    // the own participant's user is marked high priority
        // Null leaves the own participant without a privilege. A report about somebody else then
        // has nothing to compute from and leaves the set as it was, 3 in the case above all others
        // of that kind.
        std::shared_ptr<UserPrivilege> ownPrivilege;  // held by the own participant first
        // For a report about bob this is ignored: in the last case bob's report permits
        // everything, yet he gets 1, from the own participant's hold permission.
        std::shared_ptr<UserPrivilege> reported;      // carried by the report
        bool muteFeature, unmuteFeature;
        // A start value other than 0 shows whether the set was kept or replaced. 5 stays 5 without
        // a privilege, while 2 becomes 31 under high priority.
        std::uint64_t before, actions;
        // Follows the make-call flag of a privilege reported for the own participant, even under
        // high priority. It stays true when that report has no privilege or is about bob.
        bool makeCall;  // the context's make-call permission afterwards
    };
    const auto none = std::shared_ptr<UserPrivilege>();
    const Case cases[] = {
        {"own without a privilege keeps its set", false, false, none, none, true, true, 5, 5,
         true},
        {"own permitted only to clear", false, false, none, Privilege(true, false, false, false),
         false, false, 0, 28, false},
        {"own permitted to make calls", false, false, none, Privilege(false, false, true, false),
         false, false, 0, 24, true},
        {"own high priority", false, true, none, Privilege(true, false, false, false), false,
         false, 0, 31, false},
        {"own high priority without a privilege", false, true, none, none, false, false, 2, 31,
         true},
        {"other while the own has no privilege", true, false, none, none, true, true, 3, 3, true},
        {"other with hold, retrieve and only the mute feature", true, false,
         Privilege(false, true, false, true), none, true, false, 0, 11, true},
        {"other with clear and both features", true, false, Privilege(true, false, false, false),
         none, true, true, 0, 28, true},
        {"other with every privilege and no feature", true, false,
         Privilege(true, true, true, true), none, false, false, 0, 7, true},
        {"other's own privilege is not used", true, false, Privilege(false, true, false, false),
         Privilege(true, true, true, true), false, false, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            // A fresh context per case matters for the make-call permission, which one case turns
            // off and the next may expect to be on.
            Build();
            me->SetHighPriority(c.ownHighPriority);
            // Set before the report, because the sets for other participants are computed from the
            // privilege held at that moment.
            me->SetPrivilege(c.ownPrivilege);
            context->GetSupportedFeatures().muteParticipant = c.muteFeature;
            context->GetSupportedFeatures().unmuteParticipant = c.unmuteFeature;
            const ParticipantPtr target = c.other ? bob : me;
            target->SetAllowedActions(c.before);
            // No call ID is given, so the participant has to be found by its URI.
            Report().OnUsersStateChanged({Reported(target->GetURI(), "", KDPS_Connected,
                                                   c.reported)});
            EXPECT_EQ(target->GetAllowedActions(), c.actions);
            EXPECT_EQ(context->IsMakeCallAllowed(), c.makeCall);
        });
    }
}

TEST_F(CstaConferenceTest, UserStateReportsApplyCallIdNameMuteAllAndState) {
    On([&] {
        Build();
        // The first real call ID wins; "0" counts as none.
        Report().OnUsersStateChanged({Reported("sip:bob@example.org", "0", KDPS_Connecting,
                                               nullptr, "Bob B")});
        // "" and not "0": the placeholder has not been stored, which leaves room for the real ID
        // in the next report.
        EXPECT_EQ(CallId(bob), "");
        // One report changes the name and the state and is announced twice, first under the new
        // name with state 0, then with state 1 for connecting.
        EXPECT_EQ(journal, (Journal{"participant Bob B 0 0", "participant Bob B 1 0"}));
        journal.clear();
        Report().OnUsersStateChanged({Reported("sip:bob@example.org", "c-bob", KDPS_Connected,
                                               nullptr, "Bob B")});
        EXPECT_EQ(CallId(bob), "c-bob");
        // The name is the same as before, so only the step to connected is announced.
        EXPECT_EQ(journal, Journal{"participant Bob B 2 0"});
        Report().OnUsersStateChanged({Reported("sip:bob@example.org", "c-other", KDPS_Connected,
                                               nullptr)});
        // A different ID in a later report does not replace the stored one.
        EXPECT_EQ(CallId(bob), "c-bob");

        // While everybody is muted, a report mutes its user unless the
        // mute-all list names the user's call ID.
        Report().OnUsersStateChanged({Reported("sip:eve@example.org", "c-eve", KDPS_Connected,
                                               nullptr)});
        // Set only now, after both participants have their call IDs and are connected, so the next
        // report can cause nothing but the muting.
        context->GetConfInfo()->muteAllState = 1;
        context->GetConfInfo()->muteAllList = {"c-eve"};
        journal.clear();
        // Neither report carries a call ID, so the list is matched against the stored ones.
        // "c-eve" is on it and eve stays unmuted; "c-bob" is not, so bob is muted.
        Report().OnUsersStateChanged({Reported("sip:bob@example.org", "", KDPS_Connected, nullptr),
                                      Reported("sip:eve@example.org", "", KDPS_Connected,
                                               nullptr)});
        EXPECT_TRUE(bob->IsAudioMuted());
        EXPECT_FALSE(eve->IsAudioMuted());
        // A single line: eve is skipped, and neither state has changed, so there is no state
        // announcement either.
        EXPECT_EQ(journal, Journal{"mute Bob B 0"});
    });
}

TEST_F(CstaConferenceTest, UsersWithoutUriAreNotAddedAndNewOnesKeepTheirMarks) {
    On([&] {
        Build();
        // Three participants after Build(). Positions start at zero, so this count is also the
        // position of the next participant to be added.
        const unsigned before = conference->GetParticipants()->GetCount();
        // This form of the builder takes a call ID and a state but no URI, and such a user does
        // not become a participant.
        Report().OnUsersStateChanged({csta::UserBuilder::BuildUser("c-anon", KDPS_Connected)});
        EXPECT_EQ(conference->GetParticipants()->GetCount(), before);
        Report().OnUsersStateChanged({csta::UserBuilder::BuildUser(
            "sip:max@example.org", "max", KDPS_Connected, nullptr, "c-max", {}, true, true)});
        // An assertion and not an expectation, since the item fetched below exists only if the
        // user was added.
        ASSERT_EQ(conference->GetParticipants()->GetCount(), before + 1);
        ParticipantPtr max;
        conference->GetParticipants()->GetItem(before, max);
        EXPECT_FALSE(max->IsSelf());
        EXPECT_TRUE(max->GetUser().isMaintainance);
        EXPECT_TRUE(max->GetUser().isHighPriority);
        EXPECT_EQ(CallId(max), "c-max");
        EXPECT_EQ(max->GetState(), KDPS_Connected);
    });
}

// The steps run on one conference, so each starts from what the last one stored. "0" and "" count
// as no ID, "c-me" is taken, and "c-later" comes too late to replace it.
TEST_F(CstaConferenceTest, OwnConnectionCallIdIsStoredOnceAndTheGuestPinFollowsThePassword) {
    On([&] {
        Build();
        context->SetConferencePassword("4711");
        const std::vector<std::pair<std::string, std::string>> steps = {
            {"0", ""}, {"", ""}, {"c-me", "c-me"}, {"c-later", "c-me"}};
        for (const auto& [reported, stored] : steps) {
            SCOPED_TRACE(reported);
            Report().OnNewValueOfParticipantSelfConnectionCallID(reported);
            EXPECT_EQ(CallId(me), stored);
        }
        // The guest PIN is the password held by the context, set here before any report arrived.
        EXPECT_EQ(conference->GetGuestPin(), "4711");
    });
}

TEST_F(CstaConferenceTest, LogLinesNameTheConferenceAndNewParticipantsButNeverThePin) {
    // Created before Build(), as the constructor's line is among those expected.
    zor::log::test::RootCapture capture("csta-conference");
    On([&] {
        Build();
        // An unusual number, so finding it in a line can only mean that the PIN was logged.
        context->SetConferencePassword("93517");
        Report().OnNewValueOfParticipantSelfConnectionCallID("c-me");
        Report().OnUsersStateChanged({csta::UserBuilder::BuildUser(
            "sip:max@example.org", "Max", KDPS_Connected, nullptr, "c-max", {}, false, false)});
        // The running mute-all makes the conference refuse the layout switch below with code 2,
        // and that refusal is what produces the exception line.
        manager->StartMuteAllAsync(context, true);
        EXPECT_EQ(Run([&] { conference->SetVideoLayoutMode(KDCVLM_Custom); }), 2);
        // Dropped inside the capture, because the destructor's line has to be there when the
        // messages are read.
        Drop();
    });
    const auto lines = capture.Messages();
    // Compares whole lines, so extra text at either end of a line counts as a mismatch.
    const auto has = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    // Nothing follows "URI = " because the conference was built with an empty address.
    EXPECT_TRUE(has("New CSTA conference constructed. Id = c1. URI = "));
    EXPECT_TRUE(has("The participant added. URI = sip:max@example.org, DisplayName = Max, "
                    "State = " + std::string(participant::State::ToString(KDPS_Connected))));
    EXPECT_TRUE(has("~CSTAConference"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // rfind() with position 0 can match only at the start of the line, so this tests the
        // prefix and leaves the description open.
        return line.rfind("Exception: Error code = 2. Error description = ", 0) == 0;
    }));
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("93517"), std::string::npos) << line;
    }
}

TEST_F(CstaConferenceTest, PermissionsFollowTheAnnouncedFeatures) {
    On([&] {
        Build();
        auto& features = context->GetSupportedFeatures();
        features = {};
        // The four answers are joined with "or", so a single true one fails the expectation.
        EXPECT_FALSE(conference->GetCanMuteAll() || conference->GetCanUnmuteAll() ||
                     conference->GetCanMuteOtherParticipant() ||
                     conference->GetCanUnmuteOtherParticipant());
        // One feature is taken from each pair, mute for all and unmute for one participant. If a
        // permission read its neighbour's flag, one of the four checks below would fail.
        features.muteAll = true;
        features.unmuteParticipant = true;
        EXPECT_TRUE(conference->GetCanMuteAll());
        EXPECT_FALSE(conference->GetCanUnmuteAll());
        EXPECT_FALSE(conference->GetCanMuteOtherParticipant());
        EXPECT_TRUE(conference->GetCanUnmuteOtherParticipant());
        EXPECT_EQ(conference->GetOrganizerURI(), "");
        EXPECT_EQ(conference->GetOrganizerDisplayName(), "");
        // Without a CSTA context nothing is permitted.
        conference->AssocStateContext(std::make_shared<fsm::test::TestContext>(endpoint.get()));
        // The two features are still on in the CSTA context, so these permissions are lost only
        // because the conference now holds a context of another kind.
        EXPECT_FALSE(conference->GetCanMuteAll());
        EXPECT_FALSE(conference->GetCanUnmuteOtherParticipant());
        // Puts the CSTA context back, so the fixture drops the conference in the state in which it
        // was built.
        conference->AssocStateContext(context);
    });
}

// The two flags of the report are the maintenance mark and the high-priority mark, in this order.
// Raising has to be reversible: the features and the actions must come back exactly as they were
// before.
TEST_F(CstaConferenceTest, HighPriorityRaisesTheModeratorRightsUntilAReportClearsIt) {
    On([&] {
        Build();
        me->SetPrivilege(Privilege(false, false, false, false));
        me->SetAllowedActions(24);
        context->GetSupportedFeatures() = {};
        // The one feature that is on beforehand. It makes the later comparison stricter, since
        // simply turning all features off would not restore this set.
        context->GetSupportedFeatures().holdCall = true;
        // A copy, as auto drops the reference. The reference taken below follows the context
        // instead, so the two can be compared after each change.
        const auto announced = context->GetSupportedFeatures();
        const User self = Reported("sip:me@example.org", "", KDPS_Connected, nullptr);

        Report().on_participant_call_characteristics_changed(self, false, true);
        EXPECT_TRUE(conference->GetCanModifyConferenceLock());
        const auto& raised = context->GetSupportedFeatures();
        EXPECT_TRUE(raised.muteParticipant && raised.unmuteParticipant && raised.muteAll &&
                    raised.unmuteAll && raised.monitorStop && raised.conferenceLock);
        // The set grows from 24 to 31, that is by 1 + 2 + 4 for hold, retrieve and clear, although
        // the privilege permits none of them.
        EXPECT_EQ(me->GetAllowedActions(), 31u);
        EXPECT_TRUE(me->GetUser().isHighPriority);

        Report().on_participant_call_characteristics_changed(self, true, false);
        EXPECT_FALSE(conference->GetCanModifyConferenceLock());
        // Equal as a whole, so the raised features are off again and the hold feature is still on.
        EXPECT_EQ(context->GetSupportedFeatures(), announced);
        // Back to 8 + 16, which is also what the own participant gets from a privilege without the
        // clear permission.
        EXPECT_EQ(me->GetAllowedActions(), 24u);
        EXPECT_TRUE(me->GetUser().isMaintainance);

        // Another participant's marks are stored and raise nothing.
        Report().on_participant_call_characteristics_changed(
            Reported("sip:bob@example.org", "", KDPS_Connected, nullptr), true, true);
        // Both marks are stored on bob, but the rights of this client depend on its own
        // participant's mark only, so lock and features stay as they were.
        EXPECT_TRUE(bob->GetUser().isHighPriority && bob->GetUser().isMaintainance);
        EXPECT_FALSE(conference->GetCanModifyConferenceLock());
        EXPECT_EQ(context->GetSupportedFeatures(), announced);
        // An unknown user changes nothing.
        Report().on_participant_call_characteristics_changed(
            csta::UserBuilder::BuildUser("c-unknown", KDPS_Connected), true, true);
        EXPECT_FALSE(conference->GetCanModifyConferenceLock());
        // Covers the whole test: neither raising nor clearing the rights is announced.
        EXPECT_EQ(journal, Journal{});
    });
}

// Two checks have a visible order. Asking for the current mode is fine and sends nothing, but the
// same request during a mute-all is refused, so the running operation is looked at before the
// modes are compared.
TEST_F(CstaConferenceTest, LayoutModeSwitchChecksItsRules) {
    // The codes carried by the thrown exception; 0 is what Run() returns when nothing was thrown.
    constexpr long ok = 0, kIncompatible = 1, kIllegal = 2;
    struct Case {
        const char* name;
        bool active;
        bool pending;  // a mute-all still runs
        // False makes the fake manager return no operation, which the conference reports as
        // incompatible.
        bool makes;
        KDConferenceVideoLayoutMode current, requested;
        long code;
        // What the manager has started by the end of the case, including the mute-all that the
        // test itself starts. A refused switch adds nothing to it.
        Journal started;
    };
    const Case cases[] = {
        {"to custom", true, false, true, KDCVLM_Auto, KDCVLM_Custom, ok, {"custom"}},
        {"to auto", true, false, true, KDCVLM_Custom, KDCVLM_Auto, ok, {"auto"}},
        {"the current mode sends nothing", true, false, true, KDCVLM_Auto, KDCVLM_Auto, ok, {}},
        {"while a mute-all runs", true, true, true, KDCVLM_Auto, KDCVLM_Custom, kIllegal,
         {"mute all"}},
        {"the current mode while a mute-all runs", true, true, true, KDCVLM_Custom,
         KDCVLM_Custom, kIllegal, {"mute all"}},
        {"not active", false, false, true, KDCVLM_Auto, KDCVLM_Custom, kIllegal, {}},
        {"no operation made", true, false, false, KDCVLM_Auto, KDCVLM_Custom, kIncompatible, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            Build(c.active);
            // The mode changes through a successful answer, not through the request, so this is
            // how a case gets into custom mode. Auto is the mode after Build().
            if (c.current == KDCVLM_Custom) {
                Report().OnSwitchToCustomVideoLayoutModeCompleted(KDCCLRC_Success, EngineLayout());
            }
            // Comes before the manager is told whether to make operations, so that setting applies
            // to the layout switch alone.
            if (c.pending) {
                manager->StartMuteAllAsync(context, true);
            }
            manager->makes = c.makes;
            journal.clear();
            EXPECT_EQ(Run([&] { conference->SetVideoLayoutMode(c.requested); }), c.code);
            EXPECT_EQ(manager->started, c.started);
            // Still the old mode even for an accepted request, because no answer has been
            // delivered. For the same reason nothing has been announced.
            EXPECT_EQ(conference->GetVideoLayoutMode(), c.current);
            EXPECT_EQ(journal, Journal{});
        });
    }
}

TEST_F(CstaConferenceTest, LayoutModeAnswersChangeTheModeOnlyOnSuccessAndAreAlwaysAnnounced) {
    On([&] {
        Build();
        // The failed answer comes with a complete layout on purpose: the reason alone decides, and
        // the document is not used.
        Report().OnSwitchToCustomVideoLayoutModeCompleted(CR(5), EngineLayout());
        EXPECT_EQ(conference->GetVideoLayoutMode(), KDCVLM_Auto);
        EXPECT_EQ(conference->GetCustomVideoLayout(), nullptr);

        Report().OnSwitchToCustomVideoLayoutModeCompleted(KDCCLRC_Success, EngineLayout());
        EXPECT_EQ(conference->GetVideoLayoutMode(), KDCVLM_Custom);
        const auto layout = conference->GetCustomVideoLayout();
        ASSERT_NE(layout, nullptr);
        // The width from EngineLayout(), so the layout was read from the answer and is not a
        // default one.
        EXPECT_EQ(layout->GetLogicalWidth(), 1280u);
        // The layout sends through the conference's control manager.
        EXPECT_TRUE(layout->Apply());
        // The answer to a layout that was sent. It is announced with its reason and leaves the
        // mode alone.
        Report().OnSetVideoLayoutOperationCompleted(CR(3));

        // A failed switch back keeps both the custom mode and the very same layout object, so a
        // caller's pointer still refers to the current layout.
        Report().OnSwitchToAutoVideoLayoutModeCompleted(CR(6));
        EXPECT_EQ(conference->GetVideoLayoutMode(), KDCVLM_Custom);
        EXPECT_EQ(conference->GetCustomVideoLayout(), layout);
        Report().OnSwitchToAutoVideoLayoutModeCompleted(KDCCLRC_Success);
        EXPECT_EQ(conference->GetVideoLayoutMode(), KDCVLM_Auto);
        EXPECT_EQ(conference->GetCustomVideoLayout(), nullptr);

        // Only Apply() has started something; the answers themselves send nothing.
        EXPECT_EQ(manager->started, Journal{"set layout"});
        ASSERT_EQ(manager->layouts.size(), 1u);
        // The search starts at the colon, so the namespace prefix may be any, and it shows that
        // the ID from the answer went into the request.
        EXPECT_NE(manager->layouts[0].find(":ConferenceId>conf-1</"),
                  std::string::npos);
        // The first number is the mode asked for, not the one in force. "mode 1 5 none" is the
        // failed switch to custom while the conference stays in auto, and "mode 0 6 layout" is the
        // failed switch back. The last word tells what layout is held after the answer.
        EXPECT_EQ(journal, (Journal{"mode 1 5 none", "mode 1 0 layout", "custom layout 3",
                                    "mode 0 6 layout", "mode 0 0 none"}));
    });
}

TEST_F(CstaConferenceTest, OutdatedLayoutsAreRefreshedIntoTheConferencesList) {
    On([&] {
        Build();
        // Filled beforehand to show that the call replaces the caller's list and does not append
        // to it, even when the conference has no layouts.
        std::vector<std::string> layouts{"stale"};
        conference->GetVideoLayouts(layouts);
        EXPECT_EQ(layouts, std::vector<std::string>{});
        Report().OnVideoLayoutsOutdated();
        EXPECT_EQ(manager->started, Journal{"refresh"});
        // The manager was handed the conference's own list. Writing to it here plays the part of
        // the refresh, and the report that follows only has to announce it.
        ASSERT_NE(manager->refreshList, nullptr);
        *manager->refreshList = {"1x1", "2x2"};
        Report().OnVideoLayoutsUpdated();
        conference->GetVideoLayouts(layouts);
        EXPECT_EQ(layouts, (std::vector<std::string>{"1x1", "2x2"}));
        EXPECT_EQ(journal, Journal{"layouts"});
    });
}

// Each report passes the participant directly, followed by the new value, a reason and a numeric
// result. Announcements are made even when the value is the one already held, as the two
// "unchanged" cases show.
TEST_F(CstaConferenceTest, ParticipantOperationResultsAreAppliedAndAnnounced) {
    struct Case {
        const char* name;
        std::function<void(internal::events::ConferenceStateEventHandler&, const ParticipantPtr&)>
            report;
        // Checks bob after the report. Where it just returns true, the announcement is the only
        // effect tested.
        std::function<bool(const Participant&)> applied;
        Journal lines;
    };
    const Case cases[] = {
        {"video broadcast",
         [](auto& r, auto& p) {
             r.OnParticipantVideoBroadcastStateChangesOperationCompleted(p, KDPVBS_Started, PR(0),
                                                                         200);
         },
         [](const Participant& p) { return p.GetVideoBroadcastState() == KDPVBS_Started; },
         {"broadcast bob " + std::to_string(KDPVBS_Started) + " 0"}},
        {"video broadcast unchanged",
         [](auto& r, auto& p) {
             // Reports the state bob already has, with a failure reason. The state stays and the
             // reason is passed on in the line.
             r.OnParticipantVideoBroadcastStateChangesOperationCompleted(p, KDPVBS_Stopped, PR(4),
                                                                         500);
         },
         [](const Participant& p) { return p.GetVideoBroadcastState() == KDPVBS_Stopped; },
         {"broadcast bob " + std::to_string(KDPVBS_Stopped) + " 4"}},
        {"self video",
         [](auto& r, auto& p) {
             r.OnParticipantSelfVideoVisibilityChangesOperationCompleted(p, KDPSVV_Invisible, PR(0), 200);
         },
         [](const Participant& p) { return p.GetSelfVideoVisibility() == KDPSVV_Invisible; },
         {"self video bob " + std::to_string(KDPSVV_Invisible) + " 0"}},
        {"video layout",
         [](auto& r, auto& p) {
             r.OnParticipantVideoLayoutChangesOperationCompleted(p, "2x2", PR(0), 200);
         },
         [](const Participant& p) { return p.GetVideoLayout() == "2x2"; },
         {"video layout bob 2x2 0"}},
        {"tagging",
         [](auto& r, auto& p) {
             // Tagging is on after Build(), so false is the real change here and true is the
             // unchanged case below.
             r.OnParticipantTaggingSettingChangesOperationCompleted(p, false, PR(0), 200);
         },
         [](const Participant& p) { return !p.IsTaggingEnabled(); }, {"tagging bob 0 0"}},
        {"tagging unchanged",
         [](auto& r, auto& p) {
             r.OnParticipantTaggingSettingChangesOperationCompleted(p, true, PR(0), 200);
         },
         [](const Participant& p) { return p.IsTaggingEnabled(); }, {"tagging bob 1 0"}},
        {"highlighting",
         [](auto& r, auto& p) {
             r.OnSpeakerHighlightingSettingChangesOperationCompleted(p, false, PR(0), 200);
         },
         [](const Participant& p) { return !p.IsSpeakerHighlightingEnabled(); },
         {"highlighting bob 0 0"}},
        {"audio mute notice",
         [](auto& r, auto& p) {
             // A notice tells how the notification went and does not mute: the flag is true in the
             // line, yet bob is not muted afterwards.
             r.on_participant_audio_mute_notification_operation_completed(p, true, PR(20), 404);
         },
         [](const Participant& p) { return !p.IsAudioMuted(); }, {"audio notice bob 1 20"}},
        {"video mute notice",
         [](auto& r, auto& p) {
             r.on_participant_video_mutenotification_operation_completed(p, true, PR(0), 200);
         },
         [](const Participant&) { return true; }, {"video notice bob 1 0"}},
        {"local recording notice",
         [](auto& r, auto& p) {
             // Likewise for recording: the notice says active, but the participant's recording
             // state keeps its initial value.
             r.on_participant_local_recording_notification_operation_completed(p, true, PR(0), 200);
         },
         [](const Participant& p) { return p.GetRecordingState() == KDRecordingSessionState{}; },
         {"recording notice bob 1 0"}},
        {"click",
         [](auto& r, auto& p) { r.on_participant_click_operation_completed(p, 1, 2, 3, 4, PR(0), 200); },
         [](const Participant&) { return true; }, {"click bob 1 2 3 4 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            Build();
            c.report(Report(), bob);
            EXPECT_TRUE(c.applied(*bob));
            EXPECT_EQ(journal, c.lines);
        });
    }
}

// A successful answer gives the completion line first and then one line per language that differs
// from the stored one, in the order speaking, translation, transcription. A failed answer gives
// the completion line alone.
TEST_F(CstaConferenceTest, SetLanguageAnswersAnnounceEachChangedLanguage) {
    using Lang = std::optional<std::string>;
    struct Case {
        const char* name;
        // An empty optional means that the language was not part of the request, which is
        // different from a language set to an empty string.
        Lang speaking, translation, transcription;
        KDParticipantReasonCode reason;
        Journal lines;
        // The reason and the numeric result are kept on the participant for failures too: 25 and
        // 488 in the first case.
        KDParticipantReasonCode storedReason;
        std::int64_t storedResult;
    };
    const Case cases[] = {
        {"failure", "de", "fr", "it", PR(25), {"language done bob 25"}, PR(25), 488},
        {"only transcription changes", "en", std::nullopt, "it", PR(0),
         {"language done bob 0", "transcription bob 'en' 'it'"}, PR(0), 200},
        {"all three change", "de", "fr", "it", PR(0),
         {"language done bob 0", "speaking bob 'en' 'de'", "translation bob '' 'fr'",
          "transcription bob 'en' 'it'"},
         PR(0), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            Build();
            std::string previous;
            // Speaking and transcription start as "en" and translation stays unset. That is why a
            // request for "en" as speaking language gives no line, and why the first translation
            // is announced as coming from ''.
            bob->apply_new_value_of_speaking_language("en", PR(0), 0, previous);
            bob->apply_new_value_of_transcription_language("en", PR(0), 0, previous);
            journal.clear();
            Report().on_participant_set_language_operation_completed(
                bob, c.speaking, c.translation, c.transcription, c.reason,
                c.reason != 0 ? 488 : 200);
            EXPECT_EQ(journal, c.lines);
            EXPECT_EQ(bob->GetReasonCode(), c.storedReason);
            EXPECT_EQ(bob->GetLastResult(), c.storedResult);
            // After a failure the requested "de" must not have been taken over.
            if (c.reason != 0) {
                EXPECT_EQ(bob->GetSpeakingLanguage(), "en");
            }
        });
    }
}

TEST_F(CstaConferenceTest, ActiveSpeakerChangesOnlyForAKnownNewSpeaker) {
    On([&] {
        Build();
        // Speakers are reported by call ID, so bob and eve need theirs before the steps begin.
        Report().OnUsersStateChanged(
            {Reported("sip:bob@example.org", "c-bob", KDPS_Connected, nullptr),
             Reported("sip:eve@example.org", "c-eve", KDPS_Connected, nullptr)});
        journal.clear();
        struct Step {
            const char* active;
            const char* previous;
            const char* speaker;  // afterwards
            Journal lines;
        };
        // The steps run in sequence on one conference. An unknown or empty speaker changes
        // nothing, and neither does a repeated one, even with another previous speaker. In the
        // last step eve was speaking, but the report names an unknown predecessor, so the line
        // says "-": the announced predecessor comes from the report, not from the stored speaker.
        const Step steps[] = {
            {"c-unknown", "", "-", {}},
            {"", "c-bob", "-", {}},
            {"c-bob", "", "bob", {"speaker bob -"}},
            {"c-bob", "c-eve", "bob", {}},
            {"c-eve", "c-bob", "eve", {"speaker eve bob"}},
            {"c-bob", "c-unknown", "bob", {"speaker bob -"}},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.active) + " after " + s.previous);
            journal.clear();
            Report().OnConferenceActiveSpeakerChanged(s.active, s.previous);
            EXPECT_EQ(Name(conference->GetActiveSpeaker()), s.speaker);
            EXPECT_EQ(journal, s.lines);
        }
        // A leaving active speaker is no longer the active speaker.
        journal.clear();
        Report().OnUsersStateChanged(
            {Reported("sip:bob@example.org", "", KDPS_Disconnected, nullptr)});
        // Leaving clears the speaker and moves bob to the previous one. The speaker change is
        // announced before the leave, while bob can still be named.
        EXPECT_EQ(conference->GetActiveSpeaker(), nullptr);
        EXPECT_EQ(Name(conference->GetPreviousActiveSpeaker()), "bob");
        EXPECT_EQ(journal, (Journal{"speaker - bob", "leave bob"}));
    });
}

// Most news goes to the announcements only; accepted recording news also reaches the recording
// agents' view. A lock report is announced even if the lock was already in that state, but a
// repeated recording state is dropped. Recording news with a reason other than 0 reaches neither
// side.
TEST_F(CstaConferenceTest, ConferenceNewsIsAppliedAndAnnounced) {
    struct Case {
        const char* name;
        std::function<void(internal::events::ConferenceStateEventHandler&)> report;
        Journal lines;
        Journal view;
    };
    const auto active = KDRSS_Recording;
    const auto stopped = KDRSS_Stopped;
    // The expected lines are built from the enumerators, so they do not depend on their numeric
    // values.
    const std::string on = std::to_string(active), off = std::to_string(stopped);
    const Case cases[] = {
        {"lock", [](auto& r) { r.on_conference_lock_changed(true); }, {"lock 1 0"}, {}},
        {"unlock, unchanged", [](auto& r) { r.on_conference_lock_changed(false); }, {"lock 0 0"},
         {}},
        {"recording", [&](auto& r) { r.on_conference_recording_state_changed(active, RR(0)); },
         {"recording - " + on + " 0"}, {"conference " + on}},
        {"recording with a failure reason",
         [&](auto& r) { r.on_conference_recording_state_changed(active, RR(3)); }, {}, {}},
        {"recording repeated",
         [&](auto& r) {
             // Three reports and two announcements: the second report repeats the state and is
             // swallowed, the third one is a change again.
             r.on_conference_recording_state_changed(active, RR(0));
             r.on_conference_recording_state_changed(active, RR(0));
             r.on_conference_recording_state_changed(stopped, RR(0));
         },
         {"recording - " + on + " 0", "recording - " + off + " 0"},
         {"conference " + on, "conference " + off}},
        {"participant recording",
         [&](auto& r) {
             r.on_participant_recording_state_changed("c-bob", active, RR(0));
             r.on_participant_recording_state_changed("c-bob", active, RR(0));
         },
         {"recording bob " + on + " 0"}, {"participant " + on}},
        {"participant recording with a failure reason",
         [&](auto& r) { r.on_participant_recording_state_changed("c-bob", active, RR(1)); }, {},
         {}},
        {"unknown participant recording",
         [&](auto& r) {
             // Neither an unknown nor an empty call ID matches a participant, so the news is
             // dropped and not taken for conference-wide recording.
             r.on_participant_recording_state_changed("c-unknown", active, RR(0));
             r.on_participant_recording_state_changed("", active, RR(0));
         },
         {}, {}},
        {"pending user action", [](auto& r) { r.on_pending_user_action(); }, {"pending"}, {}},
        {"user action completed", [](auto& r) { r.on_user_action_completed(CR(4), "12"); },
         {"action done 4 12"}, {}},
        {"partially in service", [](auto& r) { r.OnPartiallyInService(); }, {"partially"}, {}},
        {"back in service", [](auto& r) { r.OnBackInService(); }, {"back"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            Build();
            // Gives bob the call ID by which the participant recording cases address him.
            Report().OnUsersStateChanged(
                {Reported("sip:bob@example.org", "c-bob", KDPS_Connected, nullptr)});
            ViewRecorder view;
            conference->AddConferenceHandler(&view);
            journal.clear();
            c.report(Report());
            EXPECT_EQ(journal, c.lines);
            EXPECT_EQ(view.lines, c.view);
            // The conference holds a plain pointer to this local object and lives on until the
            // next Build(), so the handler has to be removed before the scope ends.
            conference->RemoveConferenceHandler(&view);
        });
    }
    // The cases above compare announcements only; here the stored lock and recording state are
    // read back.
    On([&] {
        Build();
        Report().on_conference_lock_changed(true);
        EXPECT_TRUE(conference->GetIsLocked());
        Report().on_conference_recording_state_changed(active, RR(0));
        EXPECT_EQ(conference->GetRecordingState(), active);
    });
}

TEST_F(CstaConferenceTest, RecordingAgentsSeeTheSelfParticipant) {
    On([&] {
        Build();
        // The conference is itself the view, so this pointer shares ownership of it. It ends with
        // the lambda, before the fixture drops the conference.
        const std::shared_ptr<recording::ConferenceView> view = conference;
        const auto self = view->GetSelfParticipant();
        ASSERT_NE(self, nullptr);
        EXPECT_TRUE(self->IsSelf());
        // The view gives the state as a plain integer, hence the cast of the enumerator.
        EXPECT_EQ(self->GetState(), static_cast<int>(me->GetState()));
    });
}

TEST_F(CstaConferenceTest, ReleasingTheConferenceAnnouncesNothing) {
    On([&] {
        Build();
        // A connected participant is present, so a leave or state announcement during the release
        // would have somebody to name.
        Report().OnUsersStateChanged(
            {Reported("sip:bob@example.org", "c-bob", KDPS_Connected, nullptr)});
        journal.clear();
        Drop();
    });
    // Checked after On(), when the conference is gone, so lines written by its destruction would
    // be seen as well.
    EXPECT_EQ(journal, Journal{});
}

}  // namespace
}  // namespace conference::test
