// Internal conference events over the state machine's kind of event source:
// trace and error lines, delivery past a throwing handler, handlers leaving
// during a raise, and no text built with trace off.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "conference/ConferenceStateEvents.h"
#include "zor/base/EventSource.h"

namespace conference::internal::events::test {
namespace {

using zor::log::Priority;
using Strings = std::vector<std::string>;
using Source = ::events::GenericEventsSource::EventsHandlerAdapter<ConferenceStateEventHandler*>;

// Logger category that the tests capture and whose priority they change. The expected lines arrive
// only if the events log under this same name, so the two have to change together.
constexpr const char* kCategory = "conference.internal.events";

// Counts how often its text is built.
class CountingIdentity : public User::Identity {
public:
    // Mutable because ToString() is const and still has to count its calls.
    mutable int texts = 0;
    std::string ToString() const override {
        ++texts;
        return "bob";
    }
    // Equality and emptiness play no part in the counting test, so fixed answers are enough; only
    // ToString() matters there.
    bool IsEqual(const std::shared_ptr<Identity>&) const override { return false; }
    bool IsEmpty() const override { return false; }
};

// Records the reports it receives; throws from them when told to.
class Recorder : public ConferenceStateEventHandlerDefaultImpl {
public:
    // The journal is held by reference, so several recorders can write to one list. The name
    // prefix then shows who received a report, and the position in the list shows in what order.
    explicit Recorder(std::string name, Strings& journal)
        : m_name(std::move(name)), m_journal(journal) {}

    bool throws = false;
    // Optional hook run inside the delivery, after the journal entry is written. It lets a test
    // change the source's handlers while a raise is still in progress.
    std::function<void()> onReport;

    // Both enums are written as their numeric values, so KDCCS_Finished with
    // KDCCRC_Err_MonitorStartFailed and 481 becomes "state 7/15/481". Renumbering either enum
    // changes the expected journal text.
    void OnConnectionStateChanged(KDConferenceConnectionState state,
                                  KDConferenceConnectionReasonCode reason, long sip) override {
        Report("state " + std::to_string(state) + "/" + std::to_string(reason) + "/" +
               std::to_string(sip));
    }
    void OnConferenceURIChanged(const std::string& uri) override { Report("uri " + uri); }
    void on_participant_unmute(const User& user, KDParticipantReasonCode) override {
        Report("unmute " + user.displayName);
    }
    // Accepts a null participant and records it as "nobody", because the tests raise this event
    // with nullptr.
    void OnParticipantTaggingSettingChangesOperationCompleted(
        const std::shared_ptr<Participant>& participant, bool enabled, KDParticipantReasonCode,
        long) override {
        Report(std::string("tagging ") + (participant ? "someone" : "nobody") +
               (enabled ? " on" : " off"));
    }
    // The three flags follow the name as 1 or 0 without separators: Bob with audio true, video
    // false and text true gives "mute Bob101".
    void on_participant_mute(const User& user, bool audio, bool video, bool text,
                             KDParticipantReasonCode) override {
        Report("mute " + user.displayName + std::to_string(audio) + std::to_string(video) +
               std::to_string(text));
    }

private:
    // The order matters: the entry is written first, so a report that then throws still counts as
    // delivered. The hook runs before the throw, so a recorder with both set would do both.
    void Report(const std::string& what) {
        m_journal.push_back(m_name + ": " + what);
        if (onReport) {
            onReport();
        }
        if (throws) {
            throw std::runtime_error("handler failed");
        }
    }

    std::string m_name;
    Strings& m_journal;
};

class ConferenceStateEventsTest : public ::testing::Test {
protected:
    // Declared ahead of the recorders because they keep a reference to it; members are destroyed
    // in reverse order, so the journal goes last.
    Strings journal;
    // Outlive the source, which releases its handlers when it goes.
    Recorder first{"first", journal};
    Recorder second{"second", journal};
    ::events::GenericEventsSource generic;
    // Typed adapter over the generic source. Handlers are added and removed here, while their
    // number is read from the generic source underneath.
    Source source{generic};
};

// Each row raises one event with a single handler registered and compares the whole captured
// output, so an extra line fails the row just as a changed word does.
TEST_F(ConferenceStateEventsTest, TraceLinesNameTheReportAndItsTexts) {
    zor::net::test::LogCapture log(kCategory);
    source.AddHandler(&first);
    User user;
    user.displayName = "Bob";

    struct Row {
        // Deferred in a callable so that the log can be cleared immediately before the event is
        // raised.
        std::function<void()> raise;
        std::string trace;  // "" for a report without a trace line
    };
    const std::vector<Row> rows = {
        {[&] {
             source.RaiseEvent(ConnectionStateChangedEvent(), KDCCS_Finished,
                               KDCCRC_Err_MonitorStartFailed, 481L);
         },
         "operator(). => Try raise OnConnectionStateChanged event. State = KDCCS_Finished. Reason "
         "= "
         "KDCCRC_Err_MonitorStartFailed, Sip Result = 481"},
        {[&] {
             source.RaiseEvent(ConferenceLockChangesOperationCompletedEvent(), true,
                               KDCCLRC_InvalidCallId);
         },
         "operator(). => Try raise OnConferenceLockChangesOperationCompleted event. Lock Value = "
         "True, "
         "Reason = KDCCLRC_InvalidCallId"},
        {[&] {
             source.RaiseEvent(ConferenceMuteAllChangedEvent(), false, Strings{"x"},
                               KDCCLRC_Success);
         },
         "operator(). => Try raise OnConferenceMuteAllChanged event. Mute Value = False, Reason = "
         "KDCCLRC_Success"},
        {[&] {
             // The participant is null here, and the expected line holds only the pane, the
             // content and the reason. The row therefore also covers building the trace text
             // without a participant.
             source.RaiseEvent(ParticipantVideoLayoutPaneChangesOperationCompletedEvent(), nullptr,
                               3ul, std::string("grid"), KDPRC_Err_ModifyVideoLayoutFailed, 0L);
         },
         "operator(). => Try raise OnParticipantVideoLayoutPaneChangesOperationCompleted event. "
         "Pane: 3. "
         "Content = grid. Reason = KDPRC_Err_ModifyVideoLayoutFailed"},
        {[&] {
             source.RaiseEvent(ParticipantSelfVideoVisibilityChangesOperationCompletedEvent(),
                               nullptr, KDPSVV_Invisible, KDPRC_Success, 200L);
         },
         "operator(). => Try raise OnParticipantSelfVideoVisibilityChangesOperationCompleted "
         "event. State = "
         "KDPSVV_Invisible. Reason = KDPRC_Success"},
        {[&] {
             // The new speaker is passed first and the previous one second. The two spaces after
             // "Prev." belong to the expected text, since the comparison is exact.
             source.RaiseEvent(ConferenceActiveSpeakerChangedEvent(), std::string("s2"),
                               std::string("s1"));
         },
         "operator(). => Try raise OnConferenceActiveSpeakerChanged event. Active Speaker ID = s2. "
         "Prev.  "
         "Active Speaker ID = s1"},
        {[&] { source.RaiseEvent(ParticipantMuteEvent(), user, true, false, true, KDPRC_Success); },
         "operator(). => Try raise on_participant_mute event. Part ID = " + user.ToString() + "."},
        {[&] { source.RaiseEvent(ParticipantUnmuteMicrophoneRequest(), user); },
         "operator(). => Try raise on_participant_microphone_unmute event. Part ID = " +
             user.ToString() + "."},
        {[&] { source.RaiseEvent(ConferenceLockChangedEvent(), true); },
         "operator(). => Try raise ConferenceLockChanged event"},
        {[&] { source.RaiseEvent(UsersStateChangedEvent(), UserCollection{user}); },
         "operator(). => Try raise OnUsersStateChanged event."},
        {[&] {
             source.RaiseEvent(ParticipantTaggingSettingChangesOperationCompletedEvent(), nullptr,
                               true, KDPRC_Success, 0L);
         },
         ""},
        {[&] {
             source.RaiseEvent(ConferenceRecordingStateChangedEvent(), KDRSS_Recording,
                               KDRSSRC_None);
         },
         ""},
    };
    for (const auto& row : rows) {
        log.Clear();
        row.raise();
        // An empty trace has to become an empty list. Strings{row.trace} would instead be a list
        // with one empty string, which does not equal a log without messages.
        EXPECT_EQ(log.Messages(), row.trace.empty() ? Strings{} : Strings{row.trace});
    }
    // Of the twelve events raised, only three reach a method that Recorder overrides; the others
    // end in the default implementation and leave no entry. The microphone unmute request is among
    // those, so it must not arrive as on_participant_unmute.
    EXPECT_EQ(journal,
              (Strings{"first: state 7/15/481", "first: mute Bob101", "first: tagging nobody on"}));
}

// Both recorders throw on every report, so the second journal entry can exist only if the
// exception from the first was caught per handler and the loop went on.
TEST_F(ConferenceStateEventsTest, ThrowingHandlerGetsTheErrorLineAndTheRaiseGoesOn) {
    // Capturing from Error upwards keeps trace lines out. The connection state event has one, and
    // it would otherwise break the exact comparison below.
    zor::net::test::LogCapture log(kCategory, Priority::Error);
    first.throws = true;
    second.throws = true;
    source.AddHandler(&first);
    source.AddHandler(&second);
    User user;
    user.displayName = "Bob";

    struct Row {
        std::function<void()> raise;
        std::string failed;
    };
    const std::vector<Row> rows = {
        {[&] {
             source.RaiseEvent(ConferenceURIChangedEvent(), std::string("sip:focus@example.org"));
         },
         "Failed: Failed to raise OnConferenceURIChanged event"},
        {[&] { source.RaiseEvent(ParticipantUnmuteEvent(), user, KDPRC_Success); },
         "Failed: Failed to raise on_participant_umute event"},
        {[&] {
             source.RaiseEvent(ParticipantTaggingSettingChangesOperationCompletedEvent(), nullptr,
                               false, KDPRC_Err, 0L);
         },
         "Failed: Failed to raise OnParticipantTaggingSettingChangesOperationCompleted event"},
        {[&] {
             source.RaiseEvent(ConnectionStateChangedEvent(), KDCCS_Active, KDCCRC_Success, 0L);
         },
         "Failed: Failed to raise OnConnectionStateChanged event"},
    };
    for (const auto& row : rows) {
        log.Clear();
        // Without this the entries would add up over the rows, giving 2, then 4, and the size
        // check would fail from the second row on.
        journal.clear();
        row.raise();
        // One identical line per failing handler: two recorders throw, so the text is expected
        // twice.
        EXPECT_EQ(log.Messages(), (Strings{row.failed, row.failed}));
        ASSERT_EQ(journal.size(), 2u) << row.failed;  // both handlers, in the source's order
    }
}

// The removals are symmetric, so the result does not depend on which handler the source calls
// first. The one called records its report and removes the other, which must then be skipped
// although it was registered when the raise began. That leaves one journal entry and one handler.
TEST_F(ConferenceStateEventsTest, HandlerRemovedDuringARaiseMissesIt) {
    // Whichever comes first removes the other.
    first.onReport = [&] { source.RemoveHandler(&second); };
    second.onReport = [&] { source.RemoveHandler(&first); };
    source.AddHandler(&first);
    source.AddHandler(&second);
    source.RaiseEvent(ConferenceURIChangedEvent(), std::string("u"));
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_EQ(generic.HandlerCount(), 1u);
}

// Building a user's text calls the identity's ToString(), so the counter shows whether the trace
// message was put together at all, even when nothing is printed.
TEST_F(ConferenceStateEventsTest, TraceOffBuildsNoTextAndStillDelivers) {
    // Debug is one step too high for trace lines, so the trace branch is off during the first
    // raise.
    zor::net::test::LogCapture log(kCategory, Priority::Debug);
    source.AddHandler(&first);
    // The test keeps its own pointer to the concrete type, because the counter cannot be reached
    // through the user's identity.
    auto identity = std::make_shared<CountingIdentity>();
    User user;
    user.displayName = "Bob";
    user.identity = identity;

    source.RaiseEvent(ParticipantMuteEvent(), user, false, false, false, KDPRC_Success);
    EXPECT_EQ(identity->texts, 0);
    EXPECT_EQ(journal, Strings{"first: mute Bob000"});
    EXPECT_TRUE(log.Messages().empty());

    // Switching trace on for the same category and repeating the same raise proves that the zero
    // above came from the priority and not from an identity that is never asked. With one handler
    // the text is built exactly once.
    zor::log::Category::GetInstance(kCategory).SetPriority(Priority::Trace);
    source.RaiseEvent(ParticipantMuteEvent(), user, false, false, false, KDPRC_Success);
    EXPECT_EQ(identity->texts, 1);
}

// Captured at the same default priority that shows trace lines in the first test, so an empty log
// means that raising without handlers writes nothing.
TEST_F(ConferenceStateEventsTest, NoHandlerNoCallNoLine) {
    zor::net::test::LogCapture log(kCategory);
    source.RaiseEvent(ConferenceURIChangedEvent(), std::string("u"));
    source.RaiseEvent(ConferenceMuteAllChangesOperationCompletedEvent(), true, KDCCLRC_Success);
    EXPECT_TRUE(log.Messages().empty());
}

// Recorder overrides none of these three reports, so they run the inherited defaults. The empty
// journal shows that none lands in an overridden method, and the empty error log shows that no
// default throws, even with a null participant or a default-constructed user.
TEST_F(ConferenceStateEventsTest, ReportsWithoutImplementerReachTheDefaults) {
    zor::net::test::LogCapture log(kCategory, Priority::Error);
    source.AddHandler(&first);
    source.RaiseEvent(ConferenceMuteAllChangesOperationCompletedEvent(), true, KDCCLRC_Success);
    source.RaiseEvent(ParticipantVideoLayoutPaneChangesOperationCompletedEvent(), nullptr, 1ul,
                      std::string("c"), KDPRC_Success, 0L);
    source.RaiseEvent(ParticipantTextModeChangedEvent(), User(), KDMM_SENDRECV, KDPRC_Success);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(log.Messages().empty());
}

}  // namespace
}  // namespace conference::internal::events::test
