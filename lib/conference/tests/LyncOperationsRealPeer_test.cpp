// The Lync participant and lock operations against SIPp playing the focus:
// each request leaves in an INFO of the user session once the addUser
// INVITE opened the dialog; media operations take the focus's C3P answer
// from an INFO it sends (and answer that INFO), hang-up and lock the SIP
// response to their own INFO. Answers carry no link to their request: every
// pending operation takes the first answer of its kind. Once ended, an
// operation hears the session no more.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LyncFocusPeerFixture.h"
#include "RootCapture.h"
#include "SimulatedClock.h"
#include "XmlLint.h"
#include "conference/ConferenceInfo.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/Participant.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/ConferenceControlOperations.h"
#include "conference/lync/ParticipantOperations.h"
#include "conference/lync/User.h"
#include "conference/lync/requests/C3PRequest.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using namespace conference::participant::lync;
using control::lync::ModifyConferenceLockAsync;
using fsm::AsyncOperation;
using fsm::AsyncOperationState;

// Open() stores this under AudioVideoConfKey and Media() expects it back as the mcuUri of a media
// request, so both sides of the comparison use the one constant.
const char* const kMcu = "sip:focus@127.0.0.1;gruu;opaque=app:conf:audio-video:id:K7Q2";

class Completions : public internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    using P = std::shared_ptr<Participant>;
    void OnParticipantStateChangesOperationCompleted(const P& p, KDParticipantState state,
                                                     KDParticipantReasonCode reason,
                                                     long value) override {
        Add("hangup " + p->GetURI() + " " + std::to_string(state), reason, value);
    }
    void on_participant_hold_operation_completed(const P& p, KDParticipantReasonCode reason,
                                                 long value) override {
        Add("hold " + p->GetURI(), reason, value);
    }
    void on_participant_resume_operation_completed(const P& p, KDParticipantReasonCode reason,
                                                   long value) override {
        Add("resume " + p->GetURI(), reason, value);
    }
    void on_participant_mute_operation_completed(const P& p, KDParticipantReasonCode reason,
                                                 long value) override {
        Add("mute " + p->GetURI(), reason, value);
    }
    void on_participant_unmute_operation_completed(const P& p, KDParticipantReasonCode reason,
                                                   long value) override {
        Add("unmute " + p->GetURI(), reason, value);
    }
    // A lock concerns no participant and its callback carries no value, so the line has just the
    // lock as 1 or 0 and the reason: "lock 0 3" is an unlock that ended with reason 3.
    void OnConferenceLockChangesOperationCompleted(bool lock,
                                                   KDConferenceControlReasonCode reason) override {
        lines.push_back("lock " + std::to_string(lock ? 1 : 0) + " " + std::to_string(reason));
    }
    std::vector<std::string> lines;

private:
    void Add(const std::string& what, long reason, long value) {
        lines.push_back(what + " " + std::to_string(reason) + " " + std::to_string(value));
    }
};

// A roster participant of the focus with its audio-video endpoint.
std::shared_ptr<Participant> Roster(const std::string& name) {
    const std::string uri = "sip:" + name + "@example.com";
    // The conference pointer is empty: what the operations need of the conference comes from the
    // context that Run() passes them.
    auto participant =
        std::make_shared<Participant>(std::shared_ptr<Conference>(), uri, "", false, false, false);
    auto identity = std::make_shared<lync::UserIdentity>(uri);
    identity->avSessionGuid = "guid-" + name;
    identity->audioMediaId = "1";
    identity->videoMediaId = "2";
    participant->SetIdentity(identity);
    return participant;
}

const std::string kSuccess = C3PResponse("code=\"success\"");
const std::string kUnauthorized = C3PResponse("code=\"failure\" reason=\"unauthorized\"");

// The C3P request of an INFO as xmllint reads it: the operation's element
// and what it names, one text.
std::string Describe(const std::string& body) {
    // The body is judged by its parsed content, so attribute order and white space between tags do
    // not matter to the comparison.
    const XmlLint lint(body);
    const auto x = [&](const std::string& path) { return lint.XPath(path); };
    const std::string name = x("local-name(/*/*)");
    std::string text =
        x("local-name(/*)") + " from=" + x("/*/@from") + " to=" + x("/*/@to") + " " + name;
    // These three elements get their details added; another element leaves just its name in the
    // text.
    if (name == "modifyEndpointMedia") {
        // Matched by local-name() because a plain name in an XPath 1.0 path finds only elements
        // that are in no namespace.
        const std::string keys = "/*/*/*[local-name()='mediaKeys']";
        const std::string media = "/*/*/*[local-name()='media']";
        // A missing attribute reads as empty text, so a request that names no MCU gives "mcu="
        // followed directly by the user. Media() writes its fields in this same order.
        text += " mcu=" + x("/*/*/@*[local-name()='mcuUri']") +
                " user=" + x(keys + "/@userEntity") + " endpoint=" + x(keys + "/@endpointEntity") +
                " media=" + x(keys + "/@mediaId") + " " + x(media + "/*[local-name()='type']") +
                " " + x(media + "/*[local-name()='status']") + " " +
                x(media + "/*[local-name()='media-ingress-filter']");
    } else if (name == "deleteUser") {
        text += " user=" + x("/*/*/*[local-name()='userKeys']/@userEntity");
    } else if (name == "modifyConferenceLock") {
        text += " locked=" + x("/*/*/*[local-name()='locked']");
    }
    return text;
}

class LyncOperationsRealPeer : public LyncDialogPeerFixture<AsyncOperation> {
protected:
    // The context of a conference at the focus, its user session's dialog
    // opened by the local user's addUser.
    void Open(bool audio, bool video, bool mcu = true) {
        // The table test opens one dialog after another in the same fixture, so events of the
        // dialog before must not count for the wait at the end of this function.
        m_handler.events.clear();
        MakeSession();
        // The context is built and the INVITE sent on the loop, where the session and the
        // operations run as well; the wait for the answer has to stay outside, on the test's
        // thread.
        OnLoop([&] {
            m_context = std::make_shared<fsm::lync::ConferenceStateContext>(m_ep.get());
            m_context->SetLocalUserURI(Alice());
            m_context->SetConferenceURI(FocusUri());
            // The offered media decide what a hold or resume sends: with both on offer a hold
            // sends one INFO for audio and one for video, with video alone a resume sends just the
            // video one.
            m_context->SetOfferAudio(audio);
            m_context->SetOfferVideo(video);
            auto info = std::make_shared<ConferenceInfo>();
            if (mcu) {
                info->conferenceURIs[ConferenceInfo::AudioVideoConfKey] = kMcu;
            }
            m_context->SetConfInfoUsers(info);
            m_context->SetUserSession(m_session);
            lync::requests::AddPresenterRequest addUser("ep-1", Alice(), FocusUri(), Alice());
            m_session->SendRequest(addUser, SipMethod::INVITE);
        });
        ASSERT_TRUE(Saw("response 200 " + kSuccess));
    }

public:
    // Public because the table's lambdas call it through a LyncOperationsRealPeer reference. They
    // belong to the class TEST_F derives, and C++ grants such a class protected access only
    // through objects of its own type.
    template <class Op, class... Args>
    std::shared_ptr<Op> Run(Args&&... args) {
        return OnLoop([&] {
            auto operation = std::make_shared<Op>(m_context, std::forward<Args>(args)...);
            // Attached before Execute(), because an operation that has nothing to send completes
            // inside that call and the report would otherwise go unheard.
            operation->AddHandler(&m_completions);
            operation->Begin();
            operation->Execute();
            // Execute() only sends the request. The operation must now be waiting, with its
            // handler registered at the session, or no later answer could reach it.
            EXPECT_EQ(operation->GetState(), AsyncOperationState::Executing);
            EXPECT_TRUE(m_session->HasHandler(operation->SessionHandler()));
            // Keeps the operation alive when the test ignores the returned pointer. An operation
            // whose last reference goes leaves the session, so without this the focus's answer
            // would find nobody. ExpectReleased() later walks the same list.
            m_operations.push_back(operation);
            return operation;
        });
    }

protected:
    // Waits for at least this many lines, so a surplus completion shows only when the test
    // compares the lines themselves. On a time-out it reports the lines so far and the focus's
    // log; the result lets the caller stop with ASSERT_TRUE.
    bool Completed(std::size_t count) {
        const bool done = WaitFor([&] { return m_completions.lines.size() >= count; }, 20s);
        if (!done) {
            ADD_FAILURE() << ::testing::PrintToString(Lines()) << "\n"
                          << zor::test::ReadWholeFile(m_dir.Path("focus.log"));
        }
        return done;
    }
    std::vector<std::string> Lines() {
        // Copied on the loop, so the test's thread compares a snapshot and not a vector that a
        // completion may be extending.
        return OnLoop([&] { return m_completions.lines; });
    }
    // The same in sorted order: the session's handlers hear an event in no
    // fixed order.
    std::vector<std::string> SortedLines() {
        std::vector<std::string> lines = Lines();
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // The C3P requests the focus received in INFOs, described.
    std::vector<std::string> Sent() { return DescribedInfos(Describe); }
    // Every operation has ended and let go of the session: its later
    // reports reach nobody.
    void ExpectReleased() {
        OnLoop([&] {
            // Every operation is finished before the session error below. One that still listened
            // would report that error and make the count grow.
            const std::size_t before = m_completions.lines.size();
            for (const auto& operation : m_operations) {
                EXPECT_TRUE(operation->IsFinished());
                // A cast to a reference throws if an operation in the list is no SessionOperation,
                // so a wrong entry cannot pass unnoticed.
                EXPECT_FALSE(m_session->HasHandler(
                    dynamic_cast<lync::SessionOperation&>(*operation).SessionHandler()));
                EXPECT_EQ(operation->GetContext(), nullptr);
            }
            m_session->onError(KDTError::FailConnect);
            EXPECT_EQ(m_completions.lines.size(), before);
        });
    }
    // The text Describe() must yield for a media request. The argument what holds media type,
    // status and ingress filter in that order, such as "audio inactive block" for a hold of the
    // audio.
    std::string Media(const std::string& name, const char* id, const char* what,
                      const char* mcu = kMcu) {
        return "request from=" + Alice() + " to=<focus> modifyEndpointMedia mcu=" + mcu +
               " user=sip:" + name + "@example.com endpoint=guid-" + name + " media=" + id + " " +
               what;
    }

    Completions m_completions;
};

// Each operation's request on the wire and how the focus's answers end it.
TEST_F(LyncOperationsRealPeer, EachOperationSendsItsRequestAndEndsByTheFocussAnswer) {
    // One row runs one operation against one scenario. The flags audio and video are the media on
    // offer, steps is what the focus plays after the dialog opens, and log lists the complete
    // output of the operations' log category, not a selection.
    struct Case {
        const char* name;
        bool audio;
        bool video;
        std::function<void(LyncOperationsRealPeer&)> run;
        std::string steps;
        std::vector<std::string> sent;  // filled with Media() and the like below
        std::string completion;
        bool succeeded;
        std::vector<std::string> log;
    };
    // A hold sends its media one after the other. The second INFO leaves after the C3P success for
    // the first, so a refusal of audio ends the hold with reason 5 and the video request is never
    // sent.
    const auto hold = [](LyncOperationsRealPeer& t) { t.Run<HoldParticipantAsync>(Roster("bob")); };
    const auto resume = [](LyncOperationsRealPeer& t) {
        t.Run<ResumeParticipantAsync>(Roster("bob"));
    };
    // For a mute the SIP 200 only confirms delivery, and a C3P "pending" does not end it either;
    // it waits for the next C3P answer. A SIP refusal does end it, with reason 207 and the status
    // as value: "207 403".
    const auto mute = [](LyncOperationsRealPeer& t) { t.Run<MuteParticipantAsync>(Roster("bob")); };
    const auto unmute = [](LyncOperationsRealPeer& t) {
        t.Run<UnmuteParticipantAsync>(Roster("bob"));
    };
    // A hang-up succeeds only by a 200 that carries a C3P success. A 200 without a body gives "207
    // 207", and a 202 fails with "207 202" even when its body says success.
    const auto hangup = [](LyncOperationsRealPeer& t) {
        t.Run<HangupParticipantAsync>(Roster("bob"));
    };
    // Unlike the hang-up, a lock counts a 202 without a body as done. A 200 is judged by its body:
    // success gives reason 0, unauthorized gives 3, no body gives 1. The value is captured by
    // copy, since the returned function runs long after this call.
    const auto lock = [](bool value) {
        return [value](LyncOperationsRealPeer& t) { t.Run<ModifyConferenceLockAsync>(value); };
    };
    // Hold and mute both block the ingress and differ in the status: a hold sets it to inactive, a
    // mute leaves sendrecv. Resume and unmute both send "sendrecv unblock".
    const std::string holdAudio = Media("bob", "1", "audio inactive block");
    const std::string holdVideo = Media("bob", "2", "video inactive block");
    const std::string resumeVideo = Media("bob", "2", "video sendrecv unblock");
    const std::string muteAudio = Media("bob", "1", "audio sendrecv block");
    const std::string unmuteAudio = Media("bob", "1", "audio sendrecv unblock");
    const std::string deleteBob =
        "request from=" + Alice() + " to=<focus> deleteUser user=sip:bob@example.com";
    // The request spells the flag as "true" or "false", while the completion line prints it as 1
    // or 0.
    const auto locked = [&](const char* value) {
        return "request from=" + Alice() + " to=<focus> modifyConferenceLock locked=" + value;
    };
    const std::string sendingHold =
        "ExecuteForMedia. Sending a hold request. User URI = "
        "sip:bob@example.com. Media = ";
    const Case cases[] = {
        {"hold audio and video",
         true,
         true,
         hold,
         InfoReply("200 OK") + FocusInfoRequest(1, kSuccess) + InfoReply("200 OK") + FocusInfoRequest(2, kSuccess),
         {holdAudio, holdVideo},
         "hold sip:bob@example.com 0 0",
         true,
         {sendingHold + "audio", sendingHold + "video"}},
        {"hold refused for audio",
         true,
         true,
         hold,
         InfoReply("200 OK") + FocusInfoRequest(1, kUnauthorized),
         {holdAudio},
         "hold sip:bob@example.com 5 0",
         false,
         {sendingHold + "audio"}},
        {"resume video only",
         false,
         true,
         resume,
         InfoReply("200 OK") + FocusInfoRequest(1, kSuccess),
         {resumeVideo},
         "resume sip:bob@example.com 0 0",
         true,
         {"ExecuteForMedia. Sending a resume request. User URI = sip:bob@example.com. Media = "
          "video"}},
        {"mute pending, then done",
         true,
         false,
         mute,
         InfoReply("200 OK") + FocusInfoRequest(1, C3PResponse("code=\"pending\"")) +
             FocusInfoRequest(2, kSuccess),
         {muteAudio},
         "mute sip:bob@example.com 0 0",
         true,
         {"Execute. Sending a mute request. User URI = sip:bob@example.com"}},
        {"unmute of a user gone",
         true,
         true,
         unmute,
         InfoReply("200 OK") + FocusInfoRequest(1, C3PResponse("code=\"failure\"",
                                           "<addEndpointMedia reason=\"userDoesntExist\"/>")),
         {unmuteAudio},
         "unmute sip:bob@example.com 202 0",
         false,
         {"Execute. Sending a unmute request. User URI = sip:bob@example.com"}},
        {"mute refused by SIP",
         true,
         false,
         mute,
         InfoReply("403 Forbidden"),
         {muteAudio},
         "mute sip:bob@example.com 207 403",
         false,
         {"Execute. Sending a mute request. User URI = sip:bob@example.com"}},
        {"hang up",
         true,
         false,
         hangup,
         InfoReply("200 OK", kSuccess),
         {deleteBob},
         "hangup sip:bob@example.com 3 0 200",
         true,
         {"Execute. Sending a hangup participant request. User URI = sip:bob@example.com"}},
        {"hang up answered without a body",
         true,
         false,
         hangup,
         InfoReply("200 OK"),
         {deleteBob},
         "hangup sip:bob@example.com 3 207 207",
         false,
         {"Execute. Sending a hangup participant request. User URI = sip:bob@example.com"}},
        {"hang up refused",
         true,
         false,
         hangup,
         InfoReply("403 Forbidden"),
         {deleteBob},
         "hangup sip:bob@example.com 3 207 403",
         false,
         {"Execute. Sending a hangup participant request. User URI = sip:bob@example.com"}},
        {"hang up accepted only",
         true,
         false,
         hangup,
         InfoReply("202 Accepted", kSuccess),
         {deleteBob},
         "hangup sip:bob@example.com 3 207 202",
         false,
         {"Execute. Sending a hangup participant request. User URI = sip:bob@example.com"}},
        {"lock",
         true,
         false,
         lock(true),
         InfoReply("200 OK", kSuccess),
         {locked("true")},
         "lock 1 0",
         true,
         {"Execute. Sending a modify conference lock. Lock value = 1"}},
        {"lock accepted",
         true,
         false,
         lock(true),
         InfoReply("202 Accepted"),
         {locked("true")},
         "lock 1 0",
         true,
         {"Execute. Sending a modify conference lock. Lock value = 1"}},
        {"unlock unauthorized",
         true,
         false,
         lock(false),
         InfoReply("200 OK", kUnauthorized),
         {locked("false")},
         "lock 0 3",
         false,
         {"Execute. Sending a modify conference lock. Lock value = 0"}},
        {"lock answered without a body",
         true,
         false,
         lock(true),
         InfoReply("200 OK"),
         {locked("true")},
         "lock 1 1",
         false,
         {"Execute. Sending a modify conference lock. Lock value = 1"}},
        {"lock timed out at the focus",
         true,
         false,
         lock(true),
         InfoReply("408 Request Timeout"),
         {locked("true")},
         "lock 1 1",
         false,
         {"Execute. Sending a modify conference lock. Lock value = 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created ahead of the operation, so that the line logged on sending its request is
        // captured too.
        zor::log::test::RootCapture capture("operations");
        // The focus has to be listening before Open() sends its INVITE.
        auto focus = Start(c.steps);
        Open(c.audio, c.video);
        c.run(*this);
        // Exit code 0 means SIPp played the scenario to its end, so the focus got each message it
        // expected, the answers to its own INFOs included.
        EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
        ASSERT_TRUE(Completed(1));
        // An equality with one element, so an operation that reports twice fails here although
        // Completed(1) was content.
        EXPECT_EQ(Lines(), std::vector<std::string>{c.completion});
        EXPECT_EQ(Sent(), c.sent);
        OnLoop([&] {
            // Each row runs one operation, so index 0 is the right one as long as the row before
            // left nothing in the list.
            EXPECT_EQ(m_operations[0]->GetState(),
                      c.succeeded ? AsyncOperationState::Succeeded : AsyncOperationState::Failed);
        });
        ExpectReleased();
        // Compared after ExpectReleased(), so a line that an ended operation logged on the extra
        // session error would fail the row as well.
        EXPECT_EQ(CategoryLines(capture, "conference.asyncoperation"), c.log);
        OnLoop([&] {
            // A line left here would satisfy Completed(1) of the next row before its operation had
            // ended.
            m_completions.lines.clear();
            Drop();
        });
    }
}

// Without an audio-video MCU in the conference information the media
// requests name none.
TEST_F(LyncOperationsRealPeer, WithoutAnMcuTheMediaRequestNamesNone) {
    auto focus = Start(InfoReply("200 OK") + FocusInfoRequest(1, kSuccess));
    // The last argument leaves the conference information without the audio-video key.
    Open(true, false, false);
    Run<MuteParticipantAsync>(Roster("bob"));
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    ASSERT_TRUE(Completed(1));
    EXPECT_EQ(Sent(), std::vector<std::string>{Media("bob", "1", "audio sendrecv block", "")});
}

// Two mutes and a hang-up pending at once: each SIP answer reaches the
// operation whose INFO it answers, and each C3P answer the one whose request
// carried its requestId, though the focus answers the mutes in reverse
// order; an answer to no request of ours changes nothing. Every INFO of the
// focus is answered.
TEST_F(LyncOperationsRealPeer, EachAnswerReachesTheOperationWhoseRequestItAnswers) {
    std::string unknown = kSuccess;
    // The 13 is the length of requestId="9" with its quotes. If C3PResponse() ever wrote another
    // id, find() would return npos and replace() would throw, so the test cannot go on with an
    // unaltered answer.
    unknown.replace(unknown.find("requestId=\"9\""), 13, "requestId=\"no-such-id\"");
    // The name given to InfoReply() ties a received INFO to the later FocusInfoRequest() with the
    // same name. The session sends its INFOs in the order the operations ran, so bob, carol and
    // dave match the three runs below.
    auto focus = Start(InfoReply("200 OK", "", "bob") + InfoReply("200 OK", "", "carol") +
                       InfoReply("200 OK", "", "dave") + FocusInfoRequest(1, unknown) +
                       FocusInfoRequest(2, kUnauthorized, "carol") +
                       FocusInfoRequest(3, kSuccess, "bob"));
    Open(true, false);
    Run<MuteParticipantAsync>(Roster("bob"));
    Run<MuteParticipantAsync>(Roster("carol"));
    Run<HangupParticipantAsync>(Roster("dave"));
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    ASSERT_TRUE(Completed(3));
    // The order is part of the check. Dave's hang-up ends by its own 200 without a body, while the
    // mutes wait on; then carol's refusal comes before bob's success. The answer with the unknown
    // id adds no line.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"hangup sip:dave@example.com 3 207 207",
                                                 "mute sip:carol@example.com 5 0",
                                                 "mute sip:bob@example.com 0 0"}));
    EXPECT_EQ(Sent().size(), 3u);
    ExpectReleased();
}

// A focus that answers nothing: when the INFO's transaction gives up on
// the test clock, every pending operation ends failed with the time-out.
// The session sends its INFOs one at a time; the later ones, which nobody
// waits for any more, are dropped unsent (the focus fails on any).
TEST_F(LyncOperationsRealPeer, AnUnansweredInfoEndsThePendingOperationsWithATimeOut) {
    // Set up before the session exists, so that the transaction's timers are started on this
    // clock.
    zor::base::test::SimulatedClock clock;
    // Takes one INFO, never answers it and stays for two seconds, in which a second INFO would be
    // unexpected and make SIPp fail.
    auto focus = Start("  <recv request=\"INFO\"/>\n  <pause milliseconds=\"2000\"/>\n");
    Open(true, false);
    Run<MuteParticipantAsync>(Roster("bob"));
    Run<ModifyConferenceLockAsync>(true);
    Run<HangupParticipantAsync>(Roster("dave"));
    // Time may move only once the INFO has arrived; otherwise the transaction could expire before
    // the focus has received anything.
    ASSERT_TRUE(WaitFor([&] { return !Sent().empty(); }, 20s));
    // Up to 70 steps of 500 ms make 35 simulated seconds, more than the 32 (64 times 500 ms) that
    // SIP by default gives a non-INVITE transaction. Small steps let a timer that was set by an
    // earlier one fire in its turn.
    for (int i = 0; i < 70 && Lines().size() < 3; ++i) {
        clock.Advance(500ms);
        // An empty call that returns once the loop has run it, so the work queued before it is
        // done when the clock moves again.
        OnLoop([] {});
    }
    // One time-out ends all three, though two of them never had their INFO sent. The mute and the
    // hang-up carry the 408 as value; the lock has only its reason.
    EXPECT_EQ(SortedLines(),
              (std::vector<std::string>{"hangup sip:dave@example.com 3 207 408", "lock 1 1",
                                        "mute sip:bob@example.com 207 408"}));
    ExpectReleased();
    // Checked last, since the focus finishes only after its pause has passed without another INFO.
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
}

// An operation dropped while it waits leaves the session with it; a
// request without a body ends a waiting mute with error -1.
TEST_F(LyncOperationsRealPeer, DroppedOrEndedOperationsHearTheSessionNoMore) {
    auto focus = Start(InfoReply("200 OK") + InfoReply("200 OK"));
    Open(true, false);
    // The 200 to its INFO leaves this mute waiting for a C3P answer that the scenario does not
    // send.
    auto waiting = Run<MuteParticipantAsync>(Roster("bob"));
    // This lock ends by its 200; the operation that is dropped while it waits is the hold made
    // further down.
    auto dropped = Run<ModifyConferenceLockAsync>(false);
    ASSERT_TRUE(Completed(1));  // the lock took the 200 without a body
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    OnLoop([&] {
        // Made by hand because Run() would keep a second reference in m_operations, and the reset
        // below would then destroy nothing.
        auto unanswered = std::make_shared<HoldParticipantAsync>(m_context, Roster("carol"));
        unanswered->AddHandler(&m_completions);
        unanswered->Begin();
        unanswered->ExecuteForMedia("audio");
        EXPECT_TRUE(m_session->HasHandler(unanswered->SessionHandler()));
        // Noted before the operation goes. Afterwards the pointer serves only as a key to look up
        // and must not be dereferenced.
        auto* const address = unanswered->SessionHandler();
        unanswered.reset();
        EXPECT_FALSE(m_session->HasHandler(address));

        SipURL focusUrl;
        ASSERT_TRUE(focusUrl.FromString(FocusUri()));
        // Handed straight to the session, as the focus has already finished its scenario. The
        // request has no body, which the session reports as error -1.
        m_session->onRequest(std::make_shared<SipRequest>(SipMethod(SipMethod::INFO), &focusUrl));
        // The hold for carol adds no line: it was gone before the request came in.
        EXPECT_EQ(m_completions.lines,
                  (std::vector<std::string>{"lock 0 1", "mute sip:bob@example.com 207 -1"}));
    });
    ExpectReleased();
    OnLoop([&] {
        // Error 0 was never a failure; now nothing is listening anyway.
        m_session->onError(KDTError(0));
        EXPECT_EQ(m_completions.lines.size(), 2u);
    });
}

// Its session letting go of an operation is not the operation's end: one
// ended by the focus's answer is released once, and one still waiting when
// the conference hangs up (its user session goes on the next turn) keeps
// its participant and waits on until it is cancelled.
TEST_F(LyncOperationsRealPeer, LeavingTheSessionNeitherEndsNorReleasesTheOperation) {
    // Counts how often the operation is released. The inherited constructors let Run() build it
    // like a plain hold.
    class CountedHold : public HoldParticipantAsync {
    public:
        using HoldParticipantAsync::HoldParticipantAsync;
        void Release() override {
            ++releases;
            HoldParticipantAsync::Release();
        }
        int releases = 0;
    };
    // The second INFO gets its SIP 200 but no C3P answer, which keeps the hold for carol waiting.
    auto focus = Start(InfoReply("200 OK") + FocusInfoRequest(1, kSuccess) + InfoReply("200 OK"));
    Open(true, false);
    auto answered = Run<CountedHold>(Roster("bob"));
    ASSERT_TRUE(Completed(1));
    OnLoop([&] {
        EXPECT_EQ(answered->GetState(), AsyncOperationState::Succeeded);
        // Ending the operation also takes it out of the session; that second step must not release
        // it again.
        EXPECT_EQ(answered->releases, 1);
    });
    auto waiting = Run<CountedHold>(Roster("carol"));
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    std::weak_ptr<lync::UserSession> session = m_session;
    OnLoop([&] {
        // The test gives up its own handler and its reference first, so that it does not keep the
        // session alive itself.
        m_session->RemoveHandler(&m_handler);
        m_session.reset();
        m_context->Hangup();
    });
    // The session goes on a later turn of the loop, hence the polling; each look is taken on the
    // loop.
    ASSERT_TRUE(WaitFor([&] { return OnLoop([&] { return session.expired(); }); }, 20s));
    OnLoop([&] {
        EXPECT_EQ(waiting->releases, 0);
        EXPECT_EQ(waiting->GetState(), AsyncOperationState::Executing);
        EXPECT_NE(waiting->GetParticipant(), nullptr);
        EXPECT_NE(waiting->GetContext(), nullptr);
        // The cancel is what finally releases the hold, once. It ends failed without a completion,
        // so the lines below hold only bob's.
        waiting->Cancel();
        EXPECT_EQ(waiting->releases, 1);
        EXPECT_EQ(waiting->GetState(), AsyncOperationState::Failed);
    });
    EXPECT_EQ(Lines(), std::vector<std::string>{"hold sip:bob@example.com 0 0"});
}

}  // namespace
}  // namespace conference::test
