// The CSTA participant commands against a fake session: the request each
// sends, the reason and SIP status each answer gives, which notices belong
// to which command, and what a command does without a session, once
// released, or with nothing to send.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandFakes.h"
#include "RecordingAppender.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/csta/ParticipantCommands.h"
#include "zor/log/Category.h"

namespace conference::test {
namespace {

using namespace conference::participant::csta;
using S = fsm::AsyncOperationState;

// The namespace of the standard CSTA documents and Doc's default. It has to stay above
// kInvalidCallId, which is built from it during static initialization; within one file that runs
// in order of definition.
const std::string kEd5 = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
// The namespace in which the tests answer the private requests, such as the mute notices and the
// video commands.
const std::string kExt = "http://www.zelvane.com/conference/csta-ext/2015/namespace";

// Wraps the body in one root element after an XML declaration. The root is used for both the
// opening and the closing tag, so it must be a bare name without attributes, and the body goes in
// unescaped.
std::string Doc(const std::string& root, const std::string& body = "",
                const std::string& ns = kEd5) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"" + ns + "\">" + body +
           "</" + root + ">";
}

// A well-formed answer that reports an error. The commands turn it into reason 405, while the SIP
// status stays that of the response that carried it.
const std::string kInvalidCallId = Doc("CSTAErrorCode", "<operation>invalidCallID</operation>");
// Two elements are opened and neither is closed, so there is a body but it cannot be parsed. This
// is a different case from an answer with no body.
const std::string kMalformed = "<HoldCallResponse><x>";

// Shows an absent value as "-", so that it differs from an empty string: speaking "de", no
// translation and transcription "en" become "de,-,en".
std::string Opt(const std::optional<std::string>& v) {
    return v ? *v : "-";
}

// Writes each completion as "<what> <values> <reason> <status>".
class Journal : public internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    using P = std::shared_ptr<Participant>;
    void OnParticipantStateChangesOperationCompleted(const P& p, KDParticipantState state,
                                                     KDParticipantReasonCode reason,
                                                     long sip) override {
        Add("state", p, std::to_string(state), reason, sip);
    }
    void on_participant_hold_operation_completed(const P& p, KDParticipantReasonCode reason,
                                                 long sip) override {
        Add("hold", p, "", reason, sip);
    }
    void on_participant_resume_operation_completed(const P& p, KDParticipantReasonCode reason,
                                                   long sip) override {
        Add("resume", p, "", reason, sip);
    }
    void on_participant_mute_operation_completed(const P& p, KDParticipantReasonCode reason,
                                                 long sip) override {
        Add("mute", p, "", reason, sip);
    }
    void on_participant_unmute_operation_completed(const P& p, KDParticipantReasonCode reason,
                                                   long sip) override {
        Add("unmute", p, "", reason, sip);
    }
    // The audio and the video notice have separate callbacks. A command that carries both values
    // is expected to raise only this one.
    void on_participant_audio_mute_notification_operation_completed(const P& p, bool muted,
                                                                    KDParticipantReasonCode reason,
                                                                    long sip) override {
        Add("audio-notice", p, muted ? "1" : "0", reason, sip);
    }
    void on_participant_video_mutenotification_operation_completed(const P& p, bool muted,
                                                                   KDParticipantReasonCode reason,
                                                                   long sip) override {
        Add("video-notice", p, muted ? "1" : "0", reason, sip);
    }
    void on_participant_local_recording_notification_operation_completed(
        const P& p, bool active, KDParticipantReasonCode reason, long sip) override {
        Add("recording", p, active ? "1" : "0", reason, sip);
    }
    void OnParticipantTaggingSettingChangesOperationCompleted(const P& p, bool on,
                                                              KDParticipantReasonCode reason,
                                                              long sip) override {
        Add("tagging", p, on ? "1" : "0", reason, sip);
    }
    void OnSpeakerHighlightingSettingChangesOperationCompleted(const P& p, bool on,
                                                               KDParticipantReasonCode reason,
                                                               long sip) override {
        Add("highlighting", p, on ? "1" : "0", reason, sip);
    }
    void on_participant_click_operation_completed(const P& p, long x, long y, long w, long h,
                                                  KDParticipantReasonCode reason,
                                                  long sip) override {
        // The click's position and the size it refers to are joined into one value, as in
        // "5,6,640,480", so a swapped argument would show.
        Add("click", p,
            std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                std::to_string(h),
            reason, sip);
    }
    void on_participant_set_language_operation_completed(
        const P& p, const std::optional<std::string>& speaking,
        const std::optional<std::string>& translation,
        const std::optional<std::string>& transcription, KDParticipantReasonCode reason,
        long sip) override {
        Add("language", p, Opt(speaking) + "," + Opt(translation) + "," + Opt(transcription),
            reason, sip);
    }

    void OnParticipantSelfVideoVisibilityChangesOperationCompleted(
        const P& p, KDParticipantSelfVideoVisibility visibility, KDParticipantReasonCode reason,
        long sip) override {
        Add("self-video", p, std::to_string(visibility), reason, sip);
    }
    void OnParticipantVideoBroadcastStateChangesOperationCompleted(
        const P& p, KDParticipantVideoBroadcastState state, KDParticipantReasonCode reason,
        long sip) override {
        Add("broadcast", p, std::to_string(state), reason, sip);
    }
    void OnParticipantVideoLayoutChangesOperationCompleted(const P& p, const std::string& layout,
                                                           KDParticipantReasonCode reason,
                                                           long sip) override {
        Add("layout", p, layout, reason, sip);
    }
    void OnParticipantVideoLayoutPaneChangesOperationCompleted(const P& p, unsigned long pane,
                                                               const std::string& layout,
                                                               KDParticipantReasonCode reason,
                                                               long sip) override {
        Add("pane", p, std::to_string(pane) + "," + layout, reason, sip);
    }
    // Names no participant, reason or status, so it is a bare line. Its place in the vector shows
    // whether it came before or after the completion.
    void OnVideoLayoutsOutdated() override { lines.push_back("layouts outdated"); }

    // The journal outlives the contexts and commands of a table-driven test, so those loops clear
    // it before each row.
    std::vector<std::string> lines;

private:
    void Add(const std::string& what, const P& p, const std::string& values,
             KDParticipantReasonCode reason, long sip) {
        lines.push_back(what + " " + (p ? p->GetURI() : "?") + (values.empty() ? "" : " ") +
                        values + " " + std::to_string(reason) + " " + std::to_string(sip));
    }
};

using Make = std::function<std::shared_ptr<ParticipantCommandBaseAsync>(
    std::shared_ptr<fsm::StateContextBase>, std::shared_ptr<Participant>)>;

// Declared early because CheckAnswers names it in the fixture below. A reference to a vector of it
// does not need the full definition, which comes with the notices.
struct Notice;

// Runs commands against a fake session with no loop and no network. A test starts a command, reads
// the request from the session's sent list and plays the answer itself, so a completion is in the
// journal as soon as the call that causes it returns.
class ParticipantCommandsTest : public ::testing::Test {
protected:
    // Uses whatever context is set at the time, so a test that wants a fresh one, or a session
    // that refuses, must arrange that first. The caller has to keep the returned pointer, because
    // a command that is let go leaves the session and takes no answer.
    std::shared_ptr<ParticipantCommandBaseAsync> Start(const Make& make) {
        auto command = make(context, participant);
        command->AddHandler(&journal);
        command->Begin();
        command->Execute();
        return command;
    }
    // Looks the session up through the current context on each call, so it follows a replaced
    // context. It must not be used once a test has reset the session.
    FakeCommandSession& Session() { return *context->session; }
    void CheckAnswers(const std::vector<Notice>& commands);

    // Replaced for each row in the table-driven tests, so that the sent list and the handlers
    // start out empty.
    std::shared_ptr<FakeCommandContext> context = std::make_shared<FakeCommandContext>();
    // "call-7" is the call ID the tests look for in the requests and in GetTarget().
    std::shared_ptr<Participant> participant =
        std::make_shared<CstaParticipant>("sip:bob@example.com", "call-7");
    Journal journal;
};

// Makes a factory for a command that needs nothing but the context and the participant; With does
// the same for commands that take further values.
template <class C>
Make Plain() {
    return [](auto context, auto participant) {
        return std::make_shared<C>(std::move(context), std::move(participant));
    };
}

struct CallCommand {
    const char* name;
    Make make;
    std::string root;    // of the document it sends
    std::string answer;  // the root of the expected answer
    std::string event;   // the journal line's head
    // The command's own reason code, used whenever there is no readable document: a malformed
    // body, a failed request or a refused send.
    int failure;
};

// Mute and unmute share the request root, the answer root and failure code 9; only their
// completion callbacks tell them apart. The hangup's event already includes its state, 3, so the
// tests can append reason and status to each head in the same way.
std::vector<CallCommand> CallCommands() {
    return {
        {"hangup", Plain<HangupParticipantAsync>(), "ClearConnection", "ClearConnectionResponse",
         "state sip:bob@example.com 3", 6},
        {"hold", Plain<HoldParticipantAsync>(), "HoldCall", "HoldCallResponse",
         "hold sip:bob@example.com", 7},
        {"resume", Plain<ResumeParticipantAsync>(), "RetrieveCall", "RetrieveCallResponse",
         "resume sip:bob@example.com", 8},
        {"mute", Plain<MuteParticipantAsync>(), "SetSpeakerMute", "SetSpeakerMuteResponse",
         "mute sip:bob@example.com", 9},
        {"unmute", Plain<UnmuteParticipantAsync>(), "SetSpeakerMute", "SetSpeakerMuteResponse",
         "unmute sip:bob@example.com", 9},
    };
}

// What happens to a sent command: an answer with its SIP status, or a
// failure of the request with its status.
struct Outcome {
    // The reason is a function of the command, because some outcomes give the same code for all of
    // them and others give each command's own failure code.
    const char* name;
    std::function<std::string(const CallCommand&)> answer;  // empty: the request fails
    int status;
    std::function<int(const CallCommand&)> reason;
};

TEST_F(ParticipantCommandsTest, CallCommandsSendTheirRequestForTheParticipantsConnection) {
    for (const CallCommand& c : CallCommands()) {
        SCOPED_TRACE(c.name);
        // With a fresh session, the sent list holds this command's request and nothing else.
        context = std::make_shared<FakeCommandContext>();
        auto command = Start(c.make);
        ASSERT_EQ(Session().sent.size(), 1u);
        const std::string& xml = Session().sent[0].xml;
        // Looks for the opening bracket and the root name without the closing bracket, since the
        // namespace attribute follows the name.
        EXPECT_NE(xml.find("<" + c.root), std::string::npos) << xml;
        EXPECT_NE(xml.find("call-7"), std::string::npos) << xml;
        EXPECT_EQ(command->GetTarget(), "call-7");
        EXPECT_EQ(command->GetState(), S::Executing);
        // Sending alone completes nothing; the command stays in Executing until an answer or a
        // failure comes.
        EXPECT_TRUE(journal.lines.empty());
    }
}

TEST_F(ParticipantCommandsTest, CallCommandsCompleteWithTheReasonAndStatusOfTheirAnswer) {
    // A document decides the reason if it can be read: 0 for the expected root, 405 for the
    // invalid call ID, 3 for any other root used here. Where nothing can be read, the command's
    // failure code is used, even when the SIP status is 200.
    const Outcome outcomes[] = {
        {"expected answer", [](const CallCommand& c) { return Doc(c.answer); }, 200,
         [](const CallCommand&) { return 0; }},
        {"invalid call ID", [](const CallCommand&) { return kInvalidCallId; }, 200,
         [](const CallCommand&) { return 405; }},
        {"another document", [](const CallCommand&) { return Doc("MonitorStartResponse"); }, 200,
         [](const CallCommand&) { return 3; }},
        {"malformed", [](const CallCommand&) { return kMalformed; }, 200,
         [](const CallCommand& c) { return c.failure; }},
        {"body-less 404", nullptr, 404, [](const CallCommand& c) { return c.failure; }},
        {"INFO refused 481", nullptr, 481, [](const CallCommand& c) { return c.failure; }},
        {"no response 408", nullptr, 408, [](const CallCommand& c) { return c.failure; }},
    };
    for (const CallCommand& c : CallCommands()) {
        for (const Outcome& o : outcomes) {
            SCOPED_TRACE(std::string(c.name) + ": " + o.name);
            context = std::make_shared<FakeCommandContext>();
            journal.lines.clear();
            auto command = Start(c.make);
            ASSERT_EQ(Session().sent.size(), 1u);
            // A row with nullptr leaves the function empty, which tests as false and sends it down
            // the failure path.
            if (o.answer) {
                Session().Answer(Session().sent[0], o.answer(c), o.status);
            } else {
                Session().Fail(Session().sent[0], o.status);
            }
            EXPECT_EQ(journal.lines,
                      std::vector<std::string>{c.event + " " + std::to_string(o.reason(c)) + " " +
                                               std::to_string(o.status)});
            // Succeeded means that the operation ran to its completion, even if the answer was an
            // error. Whether the participant was really held or muted is told by the reason alone.
            EXPECT_EQ(command->GetState(), S::Succeeded);
            // A completed command must have taken its handler out of the session, or later notices
            // would still reach it.
            EXPECT_TRUE(Session().handlers.empty());
        }
    }
}

TEST_F(ParticipantCommandsTest, ARefusedSendCompletesWithTheFailureAndTheLastFailedStatus) {
    // The last failed status is passed on as it stands, so a session that reports 0 gives a
    // completion with status 0.
    for (int lastFailed : {0, 486}) {
        for (const CallCommand& c : CallCommands()) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(lastFailed));
            context = std::make_shared<FakeCommandContext>();
            // Set before Start, because the request is sent inside Execute and the refusal comes
            // back there. The completion is therefore already in the journal when Start returns.
            Session().refuse = true;
            Session().failedRequestStatus = lastFailed;
            journal.lines.clear();
            auto command = Start(c.make);
            EXPECT_EQ(journal.lines,
                      std::vector<std::string>{c.event + " " + std::to_string(c.failure) + " " +
                                               std::to_string(lastFailed)});
            EXPECT_EQ(command->GetState(), S::Succeeded);
            EXPECT_TRUE(Session().handlers.empty());
        }
    }
}

TEST_F(ParticipantCommandsTest, OnlyTheNoticesOfTheCommandsOwnRequestCount) {
    auto command = Start(Plain<HoldParticipantAsync>());
    // A copy of the request with its document and CSeq; a notice must match in both to count for
    // the command.
    const auto sent = Session().sent.at(0);
    const std::string answer = Doc("HoldCallResponse");
    // Another document under the same CSeq, the same document under another.
    Session().Answer({Doc("HoldCall", "<x/>"), sent.cseq}, answer);
    Session().Answer({sent.xml, sent.cseq + 1}, answer);
    // Failures are filtered just like answers: a 481 for another request must not end this hold.
    Session().Fail({sent.xml, sent.cseq + 1}, 481);
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_EQ(command->GetState(), S::Executing);
    Session().Answer(sent, answer);
    EXPECT_EQ(journal.lines, std::vector<std::string>{"hold sip:bob@example.com 0 200"});
    // A second answer to a finished command is not taken.
    Session().Answer(sent, kInvalidCallId);
    // Had the second answer been taken, there would be another line with reason 405.
    EXPECT_EQ(journal.lines.size(), 1u);
}

TEST_F(ParticipantCommandsTest, TwoIdenticalPendingMutesEachTakeTheirOwnAnswer) {
    auto first = Start(Plain<MuteParticipantAsync>());
    auto second = Start(Plain<MuteParticipantAsync>());
    ASSERT_EQ(Session().sent.size(), 2u);
    // The premise of the test: with equal documents, only the CSeq can tell the two requests
    // apart.
    ASSERT_EQ(Session().sent[0].xml, Session().sent[1].xml);
    // Answered in reverse order on purpose. A command that simply took the first answer to come,
    // or matched on the document alone, would complete the first mute here.
    Session().Answer(Session().sent[1], kInvalidCallId, 200);
    EXPECT_EQ(first->GetState(), S::Executing);
    EXPECT_EQ(second->GetState(), S::Succeeded);
    EXPECT_EQ(journal.lines, std::vector<std::string>{"mute sip:bob@example.com 405 200"});
    Session().Answer(Session().sent[0], Doc("SetSpeakerMuteResponse"), 200);
    EXPECT_EQ(first->GetState(), S::Succeeded);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"mute sip:bob@example.com 405 200",
                                                       "mute sip:bob@example.com 0 200"}));
}

TEST_F(ParticipantCommandsTest, AnAnswerBeforeTheCommandKnowsItsCSeqIsNotTaken) {
    // The second mute's INFO waits behind the first: the first's answer,
    // identical document and all, is not the second's.
    Session().holdCSeq = true;
    auto first = Start(Plain<MuteParticipantAsync>());
    auto second = Start(Plain<MuteParticipantAsync>());
    // While the session holds back the CSeqs, it keeps one entry per request: the number and the
    // callback that is waiting for it.
    ASSERT_EQ(Session().untold.size(), 2u);
    // The first entry is taken out of the list before it is called, so that TellCSeqs() below
    // reaches only the second mute.
    auto tellFirst = std::move(Session().untold[0]);
    Session().untold.erase(Session().untold.begin());
    tellFirst.second(tellFirst.first);
    // The document fits the second mute as well, but that command does not know its CSeq yet and
    // so must ignore the notice instead of guessing.
    Session().Answer(Session().sent[0], Doc("SetSpeakerMuteResponse"));
    EXPECT_EQ(first->GetState(), S::Succeeded);
    EXPECT_EQ(second->GetState(), S::Executing);
    // Now the second mute learns its number, and the answer to its own request completes it with
    // 405.
    Session().TellCSeqs();
    Session().Answer(Session().sent[1], kInvalidCallId);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"mute sip:bob@example.com 0 200",
                                                       "mute sip:bob@example.com 405 200"}));
}

TEST_F(ParticipantCommandsTest, ACSeqToldAfterTheCommandWentReachesNothing) {
    Session().holdCSeq = true;
    // The command is destroyed while the session still holds its CSeq callback. Its destruction
    // has to remove the handler, as the next check shows.
    Start(Plain<HoldParticipantAsync>()).reset();
    EXPECT_TRUE(Session().handlers.empty());
    // Calls the callback of a command that no longer exists. It must not touch the command, nor
    // bring it back to take the answer that follows.
    Session().TellCSeqs();
    Session().Answer(Session().sent.at(0), Doc("HoldCallResponse"));
    EXPECT_TRUE(journal.lines.empty());
}

TEST_F(ParticipantCommandsTest, ACommandWithoutSessionOrContextEndsFailedWithoutCompletion) {
    // Without a session there is nothing to send through, so the command ends Failed and raises no
    // event. A refused send differs: there the session exists, and the command completes with a
    // reason and ends Succeeded.
    context->session.reset();
    auto noSession = Start(Plain<HangupParticipantAsync>());
    EXPECT_EQ(noSession->GetState(), S::Failed);

    // Built by hand because Start would execute the command before Release() could be called.
    auto released = std::make_shared<HoldParticipantAsync>(context, participant);
    released->AddHandler(&journal);
    released->Release();
    released->Execute();
    EXPECT_EQ(released->GetState(), S::Failed);
    EXPECT_TRUE(journal.lines.empty());
}

TEST_F(ParticipantCommandsTest, CancelledOrTerminatedCommandsRaiseNothingAndLeaveTheSession) {
    // Both ways of ending a command from outside must have the same effect: state Failed, no
    // handler left in the session and no completion.
    const std::function<void(ParticipantCommandBaseAsync&)> ends[] = {
        [](ParticipantCommandBaseAsync& c) { c.Cancel(); },
        [](ParticipantCommandBaseAsync& c) { c.OnTerminate(); },
    };
    for (const auto& end : ends) {
        context = std::make_shared<FakeCommandContext>();
        auto command = Start(Plain<ResumeParticipantAsync>());
        end(*command);
        EXPECT_EQ(command->GetState(), S::Failed);
        EXPECT_TRUE(Session().handlers.empty());
        // The answer that was still under way arrives after the end; with the handler gone, it
        // must not produce a completion.
        Session().Answer(Session().sent.at(0), Doc("RetrieveCallResponse"));
        EXPECT_TRUE(journal.lines.empty());
    }
}

TEST_F(ParticipantCommandsTest, ACompletionAfterTheParticipantWasDroppedRaisesNothing) {
    auto command = std::make_shared<HoldParticipantAsync>(context, participant);
    command->AddHandler(&journal);
    // Release() drops the participant, so OnComplete has nobody to report on. The state still
    // moves to Succeeded, but no event is raised.
    command->Release();
    command->OnComplete(KDPRC_Success, 200);
    EXPECT_EQ(command->GetState(), S::Succeeded);
    EXPECT_TRUE(journal.lines.empty());
}

// ---- the private notices

struct Notice {
    const char* name;
    Make make;
    // CheckAnswers searches for this as plain text, so a row may give any telling piece of the
    // document, such as the hideSelf value, and not only a root name.
    std::string root;    // of the document it sends
    std::string answer;  // the root of the expected answer
    std::string event;   // the journal line's head, with its values
    // The reason for a failed request or a refused send. It is kept apart from the next field
    // because some commands differ: tagging gives 21 here but 1 for a malformed answer.
    int failure;
    int malformed;  // the reason a malformed answer gives
};

// The values are captured by copy and copied again for each command, so one factory can be used
// for many; CheckAnswers calls it once for every row of answers.
template <class C, class... A>
Make With(A... args) {
    return [=](auto context, auto participant) {
        return std::make_shared<C>(std::move(context), std::move(participant), args...);
    };
}

std::vector<Notice> Notices() {
    const std::string p = " sip:bob@example.com ";
    using OB = std::optional<bool>;
    using OS = std::optional<std::string>;
    // Three rows are easy to misread. With both mute values given, only the audio notice is
    // reported. Tagging, highlighting and click give reason 1 for a malformed answer, not their
    // failure code. A language command with no value at all is still sent, unlike a mute notice
    // with neither value.
    return {
        {"audio notice", With<MuteNotificationAsync>(OB(true), OB()), "MuteNotification",
         "MuteNotificationResponse", "audio-notice" + p + "1", 20, 20},
        {"video notice", With<MuteNotificationAsync>(OB(), OB(false)), "MuteNotification",
         "MuteNotificationResponse", "video-notice" + p + "0", 20, 20},
        {"both values", With<MuteNotificationAsync>(OB(false), OB(true)), "MuteNotification",
         "MuteNotificationResponse", "audio-notice" + p + "0", 20, 20},
        {"recording", With<LocalRecordingNotificationAsync>(true), "LocalRecordingNotification",
         "LocalRecordingNotificationResponse", "recording" + p + "1", 24, 24},
        {"tagging", With<ParticipantTaggingAsync>(false), "ParticipantTaggingRequest",
         "ParticipantTaggingResponse", "tagging" + p + "0", 21, 1},
        {"highlighting", With<SpeakerHighlightingAsync>(true), "ActiveSpeakerHighlightRequest",
         "ActiveSpeakerHighlightResponse", "highlighting" + p + "1", 23, 1},
        {"click",
         With<ClickAsync>(std::uint64_t{5}, std::uint64_t{6}, std::uint64_t{640},
                          std::uint64_t{480}),
         "ClickRequest", "ClickResponse", "click" + p + "5,6,640,480", 23, 1},
        {"language", With<SetLanguageAsync>(OS("de"), OS(), OS("en")), "SetLanguage",
         "SetLanguageResponse", "language" + p + "de,-,en", 25, 25},
        {"no language", With<SetLanguageAsync>(OS(), OS(), OS()), "SetLanguage",
         "SetLanguageResponse", "language" + p + "-,-,-", 25, 25},
    };
}

// Each command answered each way: the reason and status of its completion.
void ParticipantCommandsTest::CheckAnswers(const std::vector<Notice>& commands) {
    struct Row {
        const char* name;
        std::function<std::string(const Notice&)> answer;  // empty: the request fails
        int status;
        std::function<int(const Notice&)> reason;
    };
    // A 202 with the expected document is as good as a 200: the reason is 0 and the status is
    // passed on unchanged. The private answers use the extension namespace, while the error and
    // the wrong document use the standard one.
    const Row rows[] = {
        {"expected answer", [](const Notice& n) { return Doc(n.answer, "", kExt); }, 200,
         [](const Notice&) { return 0; }},
        {"expected answer, 202", [](const Notice& n) { return Doc(n.answer, "", kExt); }, 202,
         [](const Notice&) { return 0; }},
        {"invalid call ID", [](const Notice&) { return kInvalidCallId; }, 200,
         [](const Notice&) { return 405; }},
        {"another document", [](const Notice&) { return Doc("HoldCallResponse"); }, 200,
         [](const Notice&) { return 3; }},
        {"malformed", [](const Notice&) { return std::string("<Response><x>"); }, 200,
         [](const Notice& n) { return n.malformed; }},
        {"body-less 404", nullptr, 404, [](const Notice& n) { return n.failure; }},
        {"INFO refused 481", nullptr, 481, [](const Notice& n) { return n.failure; }},
    };
    for (const Notice& n : commands) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(n.name) + ": " + r.name);
            context = std::make_shared<FakeCommandContext>();
            // The journal also serves as the conference's own handler, so an event raised there,
            // such as outdated layouts, would appear as an extra line and fail the comparison.
            context->conference = &journal;
            journal.lines.clear();
            auto command = Start(n.make);
            ASSERT_EQ(Session().sent.size(), 1u);
            // Besides this text, the connection's call ID must be in the document, except for the
            // row called "stop". That name is compared as a string, so renaming the row in
            // VideoCommands() breaks the check.
            EXPECT_NE(Session().sent[0].xml.find(n.root), std::string::npos)
                << Session().sent[0].xml;
            // The participant's connection, for all but the conference-wide stop.
            EXPECT_EQ(Session().sent[0].xml.find(">call-7<") != std::string::npos,
                      std::string(n.name) != "stop");
            if (r.answer) {
                Session().Answer(Session().sent[0], r.answer(n), r.status);
            } else {
                Session().Fail(Session().sent[0], r.status);
            }
            EXPECT_EQ(journal.lines,
                      std::vector<std::string>{n.event + " " + std::to_string(r.reason(n)) + " " +
                                               std::to_string(r.status)});
            EXPECT_EQ(command->GetState(), S::Succeeded);
            EXPECT_TRUE(Session().handlers.empty());
        }
    }
}

// Declared here because the refused-send test uses these rows before their definition further
// down.
std::vector<Notice> VideoCommands();

TEST_F(ParticipantCommandsTest, NoticesCompleteWithTheReasonAndTheStatusOfTheirAnswer) {
    CheckAnswers(Notices());
}

TEST_F(ParticipantCommandsTest, ARefusedNoticeCompletesWithItsFailureAndTheLastFailedStatus) {
    std::vector<Notice> commands = Notices();
    // The temporary vector lives as long as the loop, so its rows can be moved out of it.
    for (Notice& n : VideoCommands()) {
        commands.push_back(std::move(n));
    }
    for (const Notice& n : commands) {
        SCOPED_TRACE(n.name);
        context = std::make_shared<FakeCommandContext>();
        Session().refuse = true;
        Session().failedRequestStatus = 486;
        Session().heldResponseStatus = 200;  // an unrelated answer the session still holds
        journal.lines.clear();
        auto command = Start(n.make);
        // The status must be 486, from the request that failed last, and not the 200 the session
        // still holds for something else.
        EXPECT_EQ(journal.lines,
                  std::vector<std::string>{n.event + " " + std::to_string(n.failure) + " 486"});
        EXPECT_EQ(command->GetState(), S::Succeeded);
    }
}

TEST_F(ParticipantCommandsTest, AMuteNoticeWithNeitherValueIsRefusedWithoutSending) {
    auto command = Start(With<MuteNotificationAsync>(std::optional<bool>(), std::optional<bool>()));
    EXPECT_TRUE(Session().sent.empty());
    EXPECT_TRUE(Session().handlers.empty());
    // Nothing was sent, so there is no answer to report: the command ends Failed, without a
    // completion and without having left a handler in the session.
    EXPECT_EQ(command->GetState(), S::Failed);
    EXPECT_TRUE(journal.lines.empty());
}

// ---- self view, broadcast and layouts

std::vector<Notice> VideoCommands() {
    const std::string p = " sip:bob@example.com ";
    // Hide and show send the same request with a different value. Show therefore fails with its
    // own 15, but a malformed answer gives 14 for both. Layout and pane are alike: 19 when the
    // pane request fails, 18 when its answer is malformed. In the journal, hide is visibility 1
    // and show 0, while start is broadcast state 0 and stop 1.
    return {
        {"hide", Plain<HideSelfVideoAsync>(), ">true</hideSelf>", "HideSelfResponse",
         "self-video" + p + "1", 14, 14},
        {"show", Plain<ShowSelfVideoAsync>(), ">false</hideSelf>", "HideSelfResponse",
         "self-video" + p + "0", 15, 14},
        {"start", Plain<StartVideoBroadcastAsync>(), "StartVideoBroadcastRequest",
         "StartVideoBroadcastResponse", "broadcast" + p + "0", 16, 16},
        {"stop", Plain<StopVideoBroadcastAsync>(), "StopVideoBroadcastRequest",
         "StopVideoBroadcastResponse", "broadcast" + p + "1", 17, 17},
        {"layout", With<ModifyVideoLayoutAsync>(std::string("2x2")), ">2x2</display>",
         "SetDisplayResponse", "layout" + p + "2x2", 18, 18},
        {"pane", With<ModifyVideoLayoutPaneAsync>(std::uint64_t{0}, std::string("1x1")),
         ">0</offset>", "SetDisplayResponse", "pane" + p + "0,1x1", 19, 18},
    };
}

TEST_F(ParticipantCommandsTest, VideoCommandsCompleteWithTheirRequestedValueAndTheAnswersReason) {
    CheckAnswers(VideoCommands());
}

TEST_F(ParticipantCommandsTest, OnlyARefusedLayoutValueMarksTheLayoutListOutdated) {
    // The error for a value the engine does not accept. The commands report it as reason 409.
    const std::string refused =
        Doc("CSTAErrorCode", "<operation>invalidParameterValue</operation>");
    // The first two rows mark the list, and the mark must come before the command's own
    // completion. The last two show that both conditions are needed: a layout command with another
    // error does not mark it, and neither does this error on a command that sets no layout.
    const struct {
        Make make;
        std::string answer;
        std::vector<std::string> lines;
    } rows[] = {
        {With<ModifyVideoLayoutAsync>(std::string("2x2")),
         refused,
         {"layouts outdated", "layout sip:bob@example.com 2x2 409 200"}},
        {With<ModifyVideoLayoutPaneAsync>(std::uint64_t{3}, std::string("1x1")),
         refused,
         {"layouts outdated", "pane sip:bob@example.com 3,1x1 409 200"}},
        {With<ModifyVideoLayoutAsync>(std::string("2x2")),
         kInvalidCallId,
         {"layout sip:bob@example.com 2x2 405 200"}},
        {Plain<HideSelfVideoAsync>(), refused, {"self-video sip:bob@example.com 1 409 200"}},
    };
    for (const auto& row : rows) {
        // The conference handler has to be set on every fresh context, since that is where the
        // journal hears about outdated layouts.
        context = std::make_shared<FakeCommandContext>();
        context->conference = &journal;
        journal.lines.clear();
        auto command = Start(row.make);
        Session().Answer(Session().sent.at(0), row.answer, 200);
        EXPECT_EQ(journal.lines, row.lines);
    }
}

TEST_F(ParticipantCommandsTest, StopBroadcastNamesOnlyTheConferenceAndNeedsNoCstaIdentity) {
    // Replaces the fixture's participant by one that is not a CstaParticipant and so has no call
    // ID to offer.
    participant =
        std::make_shared<Participant>(std::shared_ptr<Conference>(), "sip:bob@example.com", "", false, false, false);
    auto command = Start(Plain<StopVideoBroadcastAsync>());
    // The empty target does not keep the command from being sent, because its request names the
    // conference and not a connection.
    EXPECT_EQ(command->GetTarget(), "");
    ASSERT_EQ(Session().sent.size(), 1u);
    EXPECT_NE(Session().sent[0].xml.find("sip:conf-1@engine.example.com"), std::string::npos);
    Session().Answer(Session().sent[0], Doc("StopVideoBroadcastResponse", "", kExt));
    // The two spaces are intended: the URI between them is empty for this participant.
    EXPECT_EQ(journal.lines, std::vector<std::string>{"broadcast  1 0 200"});
}

TEST_F(ParticipantCommandsTest, CommandsTraceTheirValuesAtConstructionAndTheirEnd) {
    using OB = std::optional<bool>;
    // Mute is built on a shared base, so it traces twice: the base first on construction and last
    // on destruction. An absent mute value is traced as empty text, which keeps it apart from
    // "off".
    const struct {
        Make make;
        std::vector<std::string> lines;
    } rows[] = {
        {Plain<HangupParticipantAsync>(),
         {"HangupParticipantAsync. Established connection call ID = call-7",
          "~HangupParticipantAsync"}},
        {Plain<MuteParticipantAsync>(),
         {"SetSpeakerMuteAsync. Established connection call ID = call-7",
          "MuteParticipantAsync. Endpoint ID(Established connection call ID) = call-7",
          "~MuteParticipantAsync", "~SetSpeakerMuteAsync"}},
        {With<MuteNotificationAsync>(OB(), OB(false)),
         {"MuteNotificationAsync. Established connection call ID = call-7, AudioMute = , "
          "VideoMute = off",
          "~MuteNotificationAsync"}},
        {With<MuteNotificationAsync>(OB(true), OB()),
         {"MuteNotificationAsync. Established connection call ID = call-7, AudioMute = on, "
          "VideoMute = ",
          "~MuteNotificationAsync"}},
        {With<LocalRecordingNotificationAsync>(false),
         {"LocalRecordingNotificationAsync. Established connection call ID = call-7, IsActive = NO",
          "~LocalRecordingNotificationAsync"}},
        {With<ClickAsync>(std::uint64_t{5}, std::uint64_t{6}, std::uint64_t{640},
                          std::uint64_t{480}),
         {"ClickAsync. Established connection call ID = call-7, x = 5, y = 6, width = 640, "
          "height = 480",
          "~ClickAsync"}},
    };
    // GetInstance returns a reference to a category that is shared with the code under test, so
    // the appender and the priority set below stay in force until they are taken back.
    zor::log::Category& category = zor::log::Category::GetInstance("conference.asyncoperation");
    for (const auto& row : rows) {
        auto recorder = std::make_unique<zor::log::test::RecordingAppender>();
        // Taken before the recorder is moved into the category, which then owns it. The reference
        // is good only until the appenders are removed, so the messages are compared before that.
        auto& lines = *recorder;
        category.AddAppender(std::move(recorder));
        category.SetPriority(zor::log::Priority::Trace);
        // The command is built and dropped without Begin or Execute, so the trace holds only the
        // lines of its construction and destruction.
        row.make(context, participant).reset();
        EXPECT_EQ(lines.Messages(), row.lines);
        category.remove_all_appenders();
    }
    // Puts the shared category back to NotSet, so that later tests in the same process do not run
    // with tracing on.
    category.SetPriority(zor::log::Priority::NotSet);
}

}  // namespace
}  // namespace conference::test
