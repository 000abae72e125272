// A participant's rule checks, the operations it hands to its manager and
// the values the conference applies to it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FsmTestSupport.h"
#include "ParticipantFakes.h"
#include "conference/ConferenceException.h"
#include "conference/Participant.h"

namespace conference::test {
namespace {

using fsm::test::FsmFixture;

// Fixture for a single participant that belongs to an Active host conference. Participants and the
// host are touched only inside On. A test builds a participant with Make, brings it into a state
// and mask, calls an operation and compares the code CodeOf returns with what the host's fakes
// wrote into the journal. The journal holds what was handed to a manager, so an empty journal
// shows that a rule refused the operation before any manager saw it.
class ParticipantTest : public FsmFixture {
protected:
    // The host is Active, so a refusal seen in these tests comes from the participant's own rules
    // and not from the conference state. List comes before any use of host->participants, which
    // the removal test relies on.
    ParticipantTest() {
        On([this] {
            host = std::make_shared<HostConference>(context, endpoint.get(), calls);
            host->state = KDCCS_Active;
            host->List();
        });
    }
    // A derived destructor runs before the base's, so the host goes on the dispatcher while the
    // fixture behind On still exists. A test may have reset the host already; resetting an empty
    // pointer does nothing.
    ~ParticipantTest() override {
        On([this] { host.reset(); });
    }
    // On the dispatcher.
    std::shared_ptr<Participant> Make(bool isSelf = false,
                                      const std::string& uri = "sip:bob@example.com",
                                      const std::string& name = "Bob") {
        // The participant is built directly and is not put into host->participants. A test that
        // needs it in the collection, such as the one for Remove, adds it there instead.
        return std::make_shared<Participant>(std::shared_ptr<ParticipantsHost>(host), uri, name,
                                             isSelf, false, false);
    }
    // The code an operation throws, 0 when it started.
    static long CodeOf(const std::function<bool()>& operation) {
        // An operation that returns false fails the expectation here and still yields 0, so it
        // cannot pass for a refusal. Exceptions outside the zor::base::Exception family are not
        // caught and end the test.
        try {
            EXPECT_TRUE(operation());
            return 0;
        } catch (const zor::base::Exception& e) {
            return static_cast<long>(e.GetCode());
        }
    }

    // The host writes into this very object, which is why clearing it between cases works. It is
    // declared before host and so is destroyed after it.
    Journal calls;
    // Held by a shared pointer so that a test can drop the conference while a participant lives
    // on.
    std::shared_ptr<HostConference> host;
};

TEST_F(ParticipantTest, NewParticipantHasItsDefaults) {
    On([this] {
        auto p = Make();
        // A new participant is Pending with a success reason and an empty action mask, so hold,
        // resume and hang-up are refused until a state and a mask have been applied.
        EXPECT_EQ(p->GetState(), KDPS_Pending);
        EXPECT_EQ(p->GetReasonCode(), KDPRC_Success);
        EXPECT_TRUE(p->IsTaggingEnabled());
        EXPECT_TRUE(p->IsSpeakerHighlightingEnabled());
        EXPECT_EQ(p->GetSelfVideoVisibility(), KDPSVV_Visible);
        EXPECT_EQ(p->GetVideoBroadcastState(), KDPVBS_Stopped);
        EXPECT_EQ(p->GetAllowedActions(), 0u);
        EXPECT_EQ(p->GetID().size(), 16u);
        // The ID is generated and not derived from the address: the second participant has the
        // same URI and name and still gets a different one.
        EXPECT_NE(p->GetID(), Make()->GetID());
        EXPECT_EQ(p->GetURI(), "sip:bob@example.com");
        // Make passes no call ID; the expected one is formed from the URI behind a fixed prefix.
        EXPECT_EQ(p->GetCallID(), "call-of-sip:bob@example.com");
        // Comparing with null gives false and does not throw.
        EXPECT_FALSE(p->IsEqualByID(nullptr));
        EXPECT_TRUE(p->IsEqualByID(p));
    });
}

// Each control needs a Connected participant and its own bit in the mask. The state is checked
// first: the rows for other states carry the full mask 31 and still give 5, while a missing bit in
// the Connected state gives 7.
TEST_F(ParticipantTest, ControlRulesFollowStateMaskAndSelf) {
    using Action = std::function<bool(Participant&)>;
    const Action hold = [](Participant& p) { return p.Hold(); };
    const Action resume = [](Participant& p) { return p.Resume(); };
    const Action hangup = [](Participant& p) { return p.Hangup(); };
    const Action mute = [](Participant& p) { return p.Mute(); };
    const Action unmute = [](Participant& p) { return p.Unmute(); };
    const Action hide = [](Participant& p) { return p.HideSelfVideo(); };
    struct Case {
        const char* name;
        KDParticipantState state;
        std::uint64_t mask;
        bool isSelf;
        Action action;
        long code;
    };
    // The bits are 1 hold, 2 resume, 4 hang up, 8 mute and 16 unmute, together 31. The "without"
    // rows take just the one bit away: 31 - 1 = 30, 31 - 2 = 29, 31 - 4 = 27, 31 - 8 = 23 and 31 -
    // 16 = 15. The "with" rows set that bit alone, so no other bit can be what lets the operation
    // through. Self may mute and unmute with mask 0 but still needs bit 1 to hold.
    const Case cases[] = {
        {"hold while pending", KDPS_Pending, 31, false, hold, 5},
        {"hold while connecting", KDPS_Connecting, 31, false, hold, 5},
        {"hide while disconnected", KDPS_Disconnected, 31, false, hide, 5},
        {"hold without bit 1", KDPS_Connected, 30, false, hold, 7},
        {"hold with bit 1", KDPS_Connected, 1, false, hold, 0},
        {"resume without bit 2", KDPS_Connected, 29, false, resume, 7},
        {"resume with bit 2", KDPS_Connected, 2, false, resume, 0},
        {"hang up without bit 4", KDPS_Connected, 27, false, hangup, 7},
        {"hang up with bit 4", KDPS_Connected, 4, false, hangup, 0},
        {"mute without bit 8", KDPS_Connected, 23, false, mute, 7},
        {"mute with bit 8", KDPS_Connected, 8, false, mute, 0},
        {"unmute without bit 16", KDPS_Connected, 15, false, unmute, 7},
        {"unmute with bit 16", KDPS_Connected, 16, false, unmute, 0},
        {"self mutes with no bits", KDPS_Connected, 0, true, mute, 0},
        {"self unmutes with no bits", KDPS_Connected, 0, true, unmute, 0},
        {"self holds only with bit 1", KDPS_Connected, 0, true, hold, 7},
        {"hide needs no bit", KDPS_Connected, 0, false, hide, 0},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto p = Make(c.isSelf);
            // A new participant is already Pending, and applying the state it already has is
            // reported as not applied, so the step is left out for those rows.
            if (c.state != KDPS_Pending) {
                p->ApplyNewValueOfState(c.state, KDPRC_Success, 0);
            }
            // The mask has to follow the state, because becoming Disconnected sets the mask to 0.
            // The other way round, the disconnected row would run with mask 0 instead of 31.
            p->SetAllowedActions(c.mask);
            calls.clear();
            EXPECT_EQ(CodeOf([&] { return c.action(*p); }), c.code);
            // The participant keeps the code it threw, and a started operation leaves 0 there, so
            // the stored error matches the outcome in both directions.
            EXPECT_EQ(p->GetError().code, c.code);
            // A refused operation must not reach the manager: code 0 leaves one journal entry, 5
            // and 7 leave none.
            EXPECT_EQ(calls.size(), c.code == 0 ? 1u : 0u);
        }
    });
}

// Each participant call becomes exactly one request to the manager with its arguments in order.
// The trailing 0 of each entry is the deferred start the test's name speaks of.
TEST_F(ParticipantTest, EachOperationStartsItsManagerOperationDeferred) {
    struct Case {
        std::function<bool(Participant&)> action;
        const char* started;
    };
    // A value the caller did not give is written as "-" and stays apart from false, written as 0.
    // Muting audio gives "1 -" because nothing was said about video; unmuting video gives "- 0".
    // In the same way the language entry "de - en" keeps the middle argument unset.
    const Case cases[] = {
        {[](Participant& p) { return p.Hold(); }, "hold 0"},
        {[](Participant& p) { return p.Resume(); }, "resume 0"},
        {[](Participant& p) { return p.Hangup(); }, "hangup 0"},
        {[](Participant& p) { return p.Mute(); }, "mute 0"},
        {[](Participant& p) { return p.Unmute(); }, "unmute 0"},
        {[](Participant& p) { return p.AudioMuteNotification(true); }, "mute-notice 1 - 0"},
        {[](Participant& p) { return p.VideoMuteNotification(false); }, "mute-notice - 0 0"},
        {[](Participant& p) { return p.LocalRecordingNotification(true); }, "recording 1 0"},
        {[](Participant& p) { return p.EnableTagging(false); }, "tagging 0 0"},
        {[](Participant& p) { return p.EnableActiveSpeakerHighlighting(true); },
         "highlighting 1 0"},
        {[](Participant& p) { return p.Click(10, 20, 640, 480); }, "click 10 20 640 480 0"},
        {[](Participant& p) { return p.HideSelfVideo(); }, "hide 0"},
        {[](Participant& p) { return p.ShowSelfVideo(); }, "show 0"},
        {[](Participant& p) { return p.StartVideoBroadcast(); }, "broadcast-start 0"},
        {[](Participant& p) { return p.StopVideoBroadcast(); }, "broadcast-stop 0"},
        {[](Participant& p) { return p.ModifyVideoLayout("2x2"); }, "layout 2x2 0"},
        {[](Participant& p) { return p.ModifyVideoLayoutPane(3, "1x1"); }, "pane 3 1x1 0"},
        {[](Participant& p) { return p.SetLanguage("de", std::nullopt, "en"); },
         "language de - en 0"},
    };
    On([&] {
        auto p = Make();
        // Connected with mask 31 satisfies the rules of every row. One participant serves the
        // whole table: starting an operation changes neither state nor mask, so the rows after the
        // hang-up still start.
        p->ApplyNewValueOfState(KDPS_Connected, KDPRC_Success, 0);
        p->SetAllowedActions(31);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.started);
            calls.clear();
            EXPECT_TRUE(c.action(*p));
            // Comparing the whole journal also catches a second request or one sent to a different
            // operation.
            EXPECT_EQ(calls, Journal{c.started});
        }
    });
}

TEST_F(ParticipantTest, OperationTheFlavourCannotStartIsRecordedAndThrown) {
    On([this] {
        // The fake manager now notes the request but makes no operation, standing for a conference
        // type that does not support it.
        host->participantManagerMakes = false;
        auto p = Make();
        p->ApplyNewValueOfState(KDPS_Connected, KDPRC_Success, 0);
        p->SetAllowedActions(31);
        EXPECT_THROW(p->Hold(), IncompatibleConferenceServiceTypeException);
        // The failure is stored on the participant before or while it is thrown, so a caller can
        // read code and description afterwards.
        EXPECT_EQ(p->GetError().code, 1);
        EXPECT_EQ(p->GetError().description, "Incompatible conference service type");
        // The entry shows that state and mask had passed and the manager was asked; the exception
        // comes from its empty answer, not from a rule.
        EXPECT_EQ(calls, Journal{"hold 0"});
    });
}

// Whether the state changes and whether the reason is stored are separate matters: reason and last
// result are taken over even when the state is not.
TEST_F(ParticipantTest, StateAppliesByItsRules) {
    struct Case {
        const char* name;
        KDParticipantState from;
        KDParticipantState to;
        KDParticipantReasonCode reason;
        bool applied;
        KDParticipantState after;
    };
    // A failing reason blocks a change unless the new state is Disconnected. Pending to Connecting
    // with KDPRC_Err therefore returns false and stays Pending, while Connected to Disconnected
    // with KDPRC_Err_Declined is applied. The unset state and the current state are not applied
    // either. No order of states is enforced, as the step from Disconnected back to Connecting
    // shows.
    const Case cases[] = {
        {"pending to connecting", KDPS_Pending, KDPS_Connecting, KDPRC_Success, true,
         KDPS_Connecting},
        {"failed change that does not disconnect", KDPS_Pending, KDPS_Connecting, KDPRC_Err, false,
         KDPS_Pending},
        {"failed change that disconnects", KDPS_Connected, KDPS_Disconnected, KDPRC_Err_Declined,
         true, KDPS_Disconnected},
        {"the unset state", KDPS_Connected, kParticipantStateNotSet, KDPRC_Success, false,
         KDPS_Connected},
        {"the same state", KDPS_Connected, KDPS_Connected, KDPRC_Success, false, KDPS_Connected},
        {"any order", KDPS_Disconnected, KDPS_Connecting, KDPRC_Success, true, KDPS_Connecting},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto p = Make();
            if (c.from != KDPS_Pending) {
                // A starting state that was not reached would make the row meaningless, so this
                // stops the test instead of just noting a failure.
                ASSERT_TRUE(p->ApplyNewValueOfState(c.from, KDPRC_Success, 0));
            }
            // 603 is an arbitrary result here. It must be found in GetLastResult for each row,
            // also where false is returned.
            EXPECT_EQ(p->ApplyNewValueOfState(c.to, c.reason, 603), c.applied);
            EXPECT_EQ(p->GetState(), c.after);
            EXPECT_EQ(p->GetReasonCode(), c.reason);
            EXPECT_EQ(p->GetLastResult(), 603);
        }
    });
}

TEST_F(ParticipantTest, DisconnectingClearsMediaHoldMuteAndActions) {
    On([this] {
        auto p = Make();
        // Each value below is first moved away from what the disconnect should leave, otherwise
        // the checks would pass without any clearing. The mask, for example, goes from 31 to 0 and
        // the broadcast from Started to Stopped.
        p->ApplyNewValueOfState(KDPS_Connected, KDPRC_Success, 0);
        p->SetAllowedActions(31);
        p->apply_new_value_of_audio_mute_state(true, KDPRC_Success, 0);
        p->apply_new_value_of_hold_state(true, KDPRC_Success, 0);
        p->apply_new_value_of_audio_mode(KDMM_SENDRECV, KDPRC_Success, 0);
        p->apply_new_value_of_video_mode(KDMM_SENDONLY, KDPRC_Success, 0);
        p->apply_new_value_of_presentation_mode(KDMM_RECVONLY, KDPRC_Success, 0);
        p->apply_new_value_of_text_mode(KDMM_SENDRECV, KDPRC_Success, 0);
        p->ApplyNewValueOfVideoBroadcastState(KDPVBS_Started, KDPRC_Success, 0);

        // The reason is a failure, and the clearing happens all the same, since a failed change to
        // Disconnected is still applied.
        EXPECT_TRUE(p->ApplyNewValueOfState(KDPS_Disconnected, KDPRC_Err_Declined, 603));
        EXPECT_FALSE(p->IsAudioMuted());
        EXPECT_FALSE(p->IsOnHold());
        EXPECT_EQ(p->GetAllowedActions(), 0u);
        EXPECT_EQ(p->GetAudioMode(), KDMM_NONE);
        EXPECT_EQ(p->GetVideoMode(), KDMM_NONE);
        EXPECT_EQ(p->GetPresentationMode(), KDMM_NONE);
        EXPECT_EQ(p->GetTextMode(), KDMM_NONE);
        // Self video ends up Invisible and does not go back to the Visible that a new participant
        // starts with.
        EXPECT_EQ(p->GetSelfVideoVisibility(), KDPSVV_Invisible);
        EXPECT_EQ(p->GetVideoBroadcastState(), KDPVBS_Stopped);
    });
}

TEST_F(ParticipantTest, ValuesApplyOnlyOnSuccessfulChange) {
    On([this] {
        auto p = Make();
        std::string previous;
        // The last argument is an output: it receives the language held before the call. It is
        // filled on failure too, as the refused change to "fr" below shows by giving "de".
        ASSERT_TRUE(p->apply_new_value_of_speaking_language("en", KDPRC_Success, 0, previous));
        EXPECT_EQ(previous, "");
        EXPECT_TRUE(p->apply_new_value_of_speaking_language("de", KDPRC_Success, 0, previous));
        EXPECT_EQ(previous, "en");
        EXPECT_FALSE(p->apply_new_value_of_speaking_language("fr", KDPRC_Err, 7, previous));
        EXPECT_EQ(previous, "de");
        EXPECT_EQ(p->GetSpeakingLanguage(), "de");
        // The refused change leaves the language at "de" yet still records its reason and its
        // result 7.
        EXPECT_EQ(p->GetReasonCode(), KDPRC_Err);
        EXPECT_EQ(p->GetLastResult(), 7);
        // An empty layout is refused even with a success reason, so a reported blank cannot wipe a
        // layout.
        EXPECT_FALSE(p->ApplyNewValueOfVideoLayout("", KDPRC_Success, 0));
        EXPECT_TRUE(p->ApplyNewValueOfVideoLayout("2x2", KDPRC_Success, 0));
        EXPECT_TRUE(p->ApplyNewValueOfDisplayName("Robert", KDPRC_Success, 0));
        EXPECT_EQ(p->GetUser().displayName, "Robert");

        // Recording changes carry a reason type of their own, which is translated: a recording
        // error such as lack of disk space becomes KDPRC_Err and leaves the state Idle, while
        // KDRSSRC_None becomes KDPRC_Success with result 0.
        EXPECT_FALSE(
            p->apply_new_value_of_recording_state(KDRSS_Recording, KDRSSRC_InsufficientDiskSpace));
        EXPECT_EQ(p->GetReasonCode(), KDPRC_Err);
        EXPECT_EQ(p->GetRecordingState(), KDRSS_Idle);
        EXPECT_TRUE(p->apply_new_value_of_recording_state(KDRSS_Recording, KDRSSRC_None));
        EXPECT_EQ(p->GetReasonCode(), KDPRC_Success);
        EXPECT_EQ(p->GetLastResult(), 0);
    });
}

TEST_F(ParticipantTest, DisplayNameDropsUriParameters) {
    struct Case {
        const char* uri;
        const char* displayName;
        const char* shown;
    };
    // A name that is itself a SIP address is cut at its first ";", a plain name is shown
    // unchanged, and an empty name falls back to the URI, whose parameters are dropped too.
    const Case cases[] = {
        {"sip:bob@example.com", "sip:robert@example.com;transport=tls", "sip:robert@example.com"},
        {"sip:bob@example.com", "Bob Smith", "Bob Smith"},
        {"sip:bob@example.com;user=phone", "", "sip:bob@example.com"},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.displayName);
            EXPECT_EQ(Make(false, c.uri, c.displayName)->GetDisplayName(), c.shown);
        }
    });
}

TEST_F(ParticipantTest, OnlyADisconnectedParticipantIsRemoved) {
    On([this] {
        ParticipantsRecorder recorder;
        host->participants->AddHandler(&recorder);
        // Added through the collection and not with Make, because Remove has to take the
        // participant out of host->participants.
        auto p = host->participants->AddParticipant("sip:bob@example.com", "Bob", false, false,
                                                    false, false);
        // Drops the announcement of the add, so that the journal compared at the end holds nothing
        // but the removal.
        recorder.Take();
        p->ApplyNewValueOfState(KDPS_Connected, KDPRC_Success, 0);
        // The refused removal must leave the collection untouched, hence the count of 1 right
        // after it.
        EXPECT_THROW(p->Remove(), IllegalParticipantStateException);
        EXPECT_EQ(host->participants->GetCount(), 1u);

        p->ApplyNewValueOfState(KDPS_Disconnected, KDPRC_Success, 0);
        EXPECT_TRUE(p->Remove());
        EXPECT_EQ(host->participants->GetCount(), 0u);
        EXPECT_EQ(recorder.Take(), Journal{"removed sip:bob@example.com"});
        // The recorder is local to this block while the collection lives on in the host, so its
        // plain pointer has to be taken out before the recorder goes.
        host->participants->RemoveHandler(&recorder);
    });
}

TEST_F(ParticipantTest, TerminatedOrOrphanedParticipantRefusesEveryOperation) {
    On([this] {
        auto p = Make();
        p->ApplyNewValueOfState(KDPS_Connected, KDPRC_Success, 0);
        p->SetAllowedActions(31);
        ASSERT_TRUE(p->Hold());
        auto manager = p->GetOperationManager();
        ASSERT_EQ(manager->GetOperations().size(), 1u);
        // The copied shared pointer keeps the operation alive, so its final state can be read
        // after the participant has let go of its manager.
        auto pending = manager->GetOperations().front();

        // Terminate fails the pending hold, drops the manager and detaches the conference. The
        // next Hold is refused although the participant was Connected with mask 31.
        p->Terminate();
        EXPECT_EQ(pending->GetState(), fsm::AsyncOperationState::Failed);
        EXPECT_EQ(p->GetOperationManager(), nullptr);
        EXPECT_THROW(p->Hold(), IllegalParticipantStateException);
        EXPECT_EQ(p->GetConference(), nullptr);

        auto orphan = Make();
        orphan->ApplyNewValueOfState(KDPS_Connected, KDPRC_Success, 0);
        orphan->SetAllowedActions(31);
        // Dropping the host is enough to orphan the participant, so a participant does not keep
        // its conference alive. It still meets state and mask, and its Hold is refused with the
        // code of a wrong state, 5.
        host.reset();
        calls.clear();
        EXPECT_THROW(orphan->Hold(), IllegalParticipantStateException);
        EXPECT_EQ(orphan->GetError().code, 5);
        EXPECT_TRUE(calls.empty());
        // Disconnected is the state in which Remove is otherwise allowed, so the exception below
        // can only come from the conference that is gone.
        orphan->ApplyNewValueOfState(KDPS_Disconnected, KDPRC_Success, 0);
        EXPECT_THROW(orphan->Remove(), IllegalParticipantStateException);
    });
}

}  // namespace
}  // namespace conference::test
