// The Lync participant and control operations without a focus: how each
// SIP answer and session error becomes a reason, what an operation with
// nothing to send does, and mute-all over a participant collection.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FsmTestSupport.h"
#include "ParticipantFakes.h"
#include "RootCapture.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/ConferenceControlOperations.h"
#include "conference/lync/ParticipantOperations.h"
#include "conference/lync/User.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURL.h"

namespace conference::test {
namespace {

using fsm::AsyncOperationState;
using participant::lync::HangupParticipantAsync;
using participant::lync::HoldParticipantAsync;
using participant::lync::ResumeParticipantAsync;

// Every completion as one line.
class Completions : public internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    using P = std::shared_ptr<Participant>;
    // The participant is left out since these tests use a single one: "hangup 3 207 403" is state,
    // reason and value.
    void OnParticipantStateChangesOperationCompleted(const P&, KDParticipantState state,
                                                     KDParticipantReasonCode reason,
                                                     long value) override {
        Add("hangup " + std::to_string(state) + " " + std::to_string(reason) + " " +
            std::to_string(value));
    }
    void on_participant_hold_operation_completed(const P&, KDParticipantReasonCode reason,
                                                 long value) override {
        Add("hold " + std::to_string(reason) + " " + std::to_string(value));
    }
    void on_participant_resume_operation_completed(const P&, KDParticipantReasonCode reason,
                                                   long value) override {
        Add("resume " + std::to_string(reason) + " " + std::to_string(value));
    }
    void on_participant_mute_operation_completed(const P&, KDParticipantReasonCode reason,
                                                 long value) override {
        Add("mute " + std::to_string(reason) + " " + std::to_string(value));
    }
    void on_participant_unmute_operation_completed(const P&, KDParticipantReasonCode reason,
                                                   long value) override {
        Add("unmute " + std::to_string(reason) + " " + std::to_string(value));
    }
    void OnConferenceLockChangesOperationCompleted(bool lock,
                                                   KDConferenceControlReasonCode reason) override {
        Add("lock " + std::to_string(lock ? 1 : 0) + " " + std::to_string(reason));
    }
    // Has the same shape as a lock line: the flag as 1 or 0, then the reason, so "mute all 0 1" is
    // an unmute of all that failed with reason 1.
    void OnConferenceMuteAllChangesOperationCompleted(
        bool mute, KDConferenceControlReasonCode reason) override {
        Add("mute all " + std::to_string(mute ? 1 : 0) + " " + std::to_string(reason));
    }
    // In order of arrival, across all the operations that share this handler.
    std::vector<std::string> lines;
    // Run once, after the first completion is noted.
    std::function<void()> then;

private:
    void Add(std::string line) {
        // Noted before the callback runs, because the callback may destroy the operation that is
        // reporting.
        lines.push_back(std::move(line));
        if (then) {
            // The exchange empties the member before the call, so a completion that arrives during
            // the callback does not run it again. The function itself lives in a temporary until
            // the call has returned.
            std::exchange(then, nullptr)();
        }
    }
};

// Has no conference, endpoint or media ids; the operations in these tests end before a request
// would need them.
std::shared_ptr<Participant> Bob() {
    auto participant = std::make_shared<Participant>(
        std::shared_ptr<Conference>(), "sip:bob@example.com", "", false, false, false);
    participant->SetIdentity(std::make_shared<lync::UserIdentity>("sip:bob@example.com"));
    return participant;
}

// Builds a response as the session would hand it on, to an INFO and without a body, so that only
// the status can decide the outcome.
std::shared_ptr<SipResponse> Answer(int status) {
    // Static so that the address given to the request stays valid after this function has
    // returned.
    static SipURL focus;
    focus.FromString("sip:focus@127.0.0.1:9");
    const auto request = std::make_shared<SipRequest>(SipMethod(SipMethod::INFO), &focus);
    return std::make_shared<SipResponse>(SipStatusCode(status), request, SipToken("t"));
}

// How the session's reports end a hang-up and a lock: the first one each
// takes; an error 0 is none.
TEST(LyncOperations, EachSessionReportGivesTheHangupAndTheLockTheirReason) {
    // The report is written against the common handler interface, so one row can be fed to the
    // hang-up and to the lock alike. Empty texts mean that the report must be ignored.
    struct Case {
        const char* name;
        std::function<void(zor::msproto::ProtoEventHandler&)> report;
        std::string hangup;
        std::string lock;
    };
    // SIP failures are passed as SipStatusCode and session errors as long. The two operations part
    // at the 202, which fails the hang-up but completes the lock; a 204 fails both. The hang-up
    // succeeds only in the row with the C3P success, and there its value is 200.
    const Case cases[] = {
        {"200 without a body", [](auto& h) { h.OnResponse(Answer(200)); }, "hangup 3 207 207",
         "lock 1 1"},
        {"202", [](auto& h) { h.OnResponse(Answer(202)); }, "hangup 3 207 202", "lock 1 0"},
        {"204", [](auto& h) { h.OnResponse(Answer(204)); }, "hangup 3 207 204", "lock 1 1"},
        {"SIP failure 403", [](auto& h) { h.OnError(SipStatusCode(403)); }, "hangup 3 207 403",
         "lock 1 1"},
        {"time-out", [](auto& h) { h.OnError(SipStatusCode(408)); }, "hangup 3 207 408",
         "lock 1 1"},
        {"request without a body", [](auto& h) { h.OnError(-1L); }, "hangup 3 207 -1", "lock 1 1"},
        {"session error", [](auto& h) { h.OnError(20000L); }, "hangup 3 207 20000", "lock 1 1"},
        {"C3P success",
         [](auto& h) {
             h.OnResponse(
                 std::string("<response xmlns=\"urn:ietf:params:xml:ns:cccp\" code=\"success\"/>"));
         },
         "hangup 3 0 200", "lock 1 0"},
        {"error 0", [](auto& h) { h.OnError(0L); }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Completions completions;
        // The null argument means no endpoint, and no user session is set either. The reports are
        // handed to the operations directly, so none is needed.
        auto context = std::make_shared<fsm::lync::ConferenceStateContext>(nullptr);
        // Neither operation is begun or executed: a report alone has to bring it to its end.
        HangupParticipantAsync hangup(context, Bob());
        control::lync::ModifyConferenceLockAsync lock(context, true);
        hangup.AddHandler(&completions);
        lock.AddHandler(&completions);
        c.report(hangup);
        c.report(lock);
        // A second report finds them ended.
        hangup.OnError(SipStatusCode(500));
        // For a row with an outcome this must add nothing. For the row with error 0 it is the
        // first report that counts, and it shows that the operations were still listening.
        lock.OnError(SipStatusCode(500));
        std::vector<std::string> expected;
        if (!c.hangup.empty()) {
            expected = {c.hangup, c.lock};
            // The state is compared for the hang-up alone, where exactly one outcome is a success.
            const bool ok = c.hangup == "hangup 3 0 200";
            EXPECT_EQ(hangup.GetState(),
                      ok ? AsyncOperationState::Succeeded : AsyncOperationState::Failed);
            // An ended operation gives up its participant and its context.
            EXPECT_EQ(hangup.GetParticipant(), nullptr);
            EXPECT_EQ(hangup.GetContext(), nullptr);
            EXPECT_EQ(lock.GetContext(), nullptr);
        } else {
            // Here the 500 from the second report is the hang-up's value, since the error 0 before
            // it ended nothing.
            expected = {"hangup 3 207 500", "lock 1 1"};
        }
        EXPECT_EQ(completions.lines, expected);
    }
}

// An operation with nothing to send or nothing to send it in ends failed at
// once, and says so: a hold or resume for a conference that offers no
// medium, a mute, unmute, hang-up or lock without a user session.
TEST(LyncOperations, OperationsWithNothingToSendFailAtOnceAndSaySo) {
    Completions completions;
    auto context = std::make_shared<fsm::lync::ConferenceStateContext>(nullptr);
    std::vector<std::shared_ptr<fsm::AsyncOperation>> operations;
    // The parameter keeps the concrete type while the handler is attached; the list then holds the
    // operation by its base class. Completions come in the order of adding, because the loop below
    // runs each operation to its end before the next.
    const auto add = [&](auto operation) {
        operation->AddHandler(&completions);
        operations.push_back(operation);
    };
    add(std::make_shared<HoldParticipantAsync>(context, Bob()));
    add(std::make_shared<ResumeParticipantAsync>(context, Bob()));
    context->SetOfferAudio(true);
    // With audio on offer this hold has something to send, but the context has no user session to
    // send it in.
    add(std::make_shared<HoldParticipantAsync>(context, Bob()));
    add(std::make_shared<participant::lync::MuteParticipantAsync>(context, Bob()));
    add(std::make_shared<participant::lync::UnmuteParticipantAsync>(context, Bob()));
    add(std::make_shared<HangupParticipantAsync>(context, Bob()));
    add(std::make_shared<control::lync::ModifyConferenceLockAsync>(context, false));
    for (const auto& operation : operations) {
        operation->Begin();
        // Nothing is waited for: the failure has to be complete when Execute() returns.
        operation->Execute();
        EXPECT_EQ(operation->GetState(), AsyncOperationState::Failed);
        EXPECT_EQ(operation->GetContext(), nullptr);
    }
    // The value is 0 because no SIP status or session error was involved. The lock again has only
    // its own reason, 1.
    EXPECT_EQ(completions.lines,
              (std::vector<std::string>{"hold 207 0", "resume 207 0", "hold 207 0", "mute 207 0",
                                        "unmute 207 0", "hangup 3 207 0", "lock 0 1"}));
}

// An owner that lets an operation go when it hears the completion ends the
// operation's life there: nothing of it is touched afterwards.
TEST(LyncOperations, AnOwnerThatLetsAnOperationGoWhenItCompletesEndsItsLife) {
    using Make = std::function<std::shared_ptr<fsm::AsyncOperation>(
        const std::shared_ptr<fsm::lync::ConferenceStateContext>&, Completions&)>;
    // Each in its own allocation, apart from the count the weak pointer keeps:
    // the operation's memory goes with it.
    const auto made = [](auto* operation, Completions& completions) {
        // The pointer comes from a plain new. With make_shared the weak pointer would hold on to
        // the operation's storage, and a memory checker could not notice a late access to it. The
        // shared pointer still deletes by the concrete type it was given.
        operation->AddHandler(&completions);
        return std::shared_ptr<fsm::AsyncOperation>(operation);
    };
    const std::vector<std::pair<const char*, Make>> cases = {
        {"hold",
         [&](const auto& c, auto& h) {
             return made(new HoldParticipantAsync(c, Bob()), h);
         }},
        {"mute",
         [&](const auto& c, auto& h) {
             return made(new participant::lync::MuteParticipantAsync(c, Bob()), h);
         }},
        {"hang-up",
         [&](const auto& c, auto& h) {
             return made(new HangupParticipantAsync(c, Bob()), h);
         }},
        {"lock",
         [&](const auto& c, auto& h) {
             return made(new control::lync::ModifyConferenceLockAsync(c, true), h);
         }},
        {"mute all",
         [&](const auto& c, auto& h) {
             return made(new control::lync::MuteAllAsync(c, true), h);
         }},
    };
    // A new context for each row, with neither a user session nor a conference, makes every
    // operation fail, and so complete, inside Execute().
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        auto context = std::make_shared<fsm::lync::ConferenceStateContext>(nullptr);
        // Gives the hold a medium, so that it gets as far as looking for a session.
        context->SetOfferAudio(true);
        Completions completions;
        std::shared_ptr<fsm::AsyncOperation> owned = make(context, completions);
        const std::weak_ptr<fsm::AsyncOperation> weak = owned;
        // The calls below go through a plain pointer because the owner is emptied in the middle of
        // Execute().
        fsm::AsyncOperation* operation = owned.get();
        // Runs inside the completion and drops the only owning reference while the operation is
        // still on the call stack.
        completions.then = [&] { owned.reset(); };
        operation->Begin();
        // The operation is destroyed during this call, so its pointer must not be used afterwards;
        // only the completions and the weak pointer are looked at.
        operation->Execute();
        EXPECT_EQ(completions.lines.size(), 1u);
        // Also shows that no other owner, such as the context, still holds the operation.
        EXPECT_TRUE(weak.expired());
    }
}

// A service whose participants' managers journal what they are asked.
class JournalingService : public FakeConferenceService {
public:
    // Keeps a reference to the journal, which therefore has to outlive the service and the
    // participants' managers made by it.
    explicit JournalingService(Journal& journal)
        : FakeConferenceService("sip:focus@example.com", KDCST_Lync, nullptr), m_journal(journal) {}
    // The seam of the mute-all tests: the mute or unmute started for a participant ends up in a
    // recording manager, which notes the call in the shared journal.
    std::shared_ptr<participant::OperationManager> NewParticipantOperationManager() const override {
        return std::make_shared<RecordingParticipantManager>(m_journal);
    }

private:
    Journal& m_journal;
};

class LyncMuteAllTest : public fsm::test::FsmFixture {
protected:
    // The context holds the conference as a plain pointer, so it is cleared before the conference
    // is destroyed. Both steps run on the loop.
    ~LyncMuteAllTest() override {
        On([this] {
            context->SetConference(nullptr);
            conference.reset();
        });
    }
    // A listed conference of the context, with no participant yet.
    void List() {
        service = std::make_shared<JournalingService>(calls);
        conference = std::make_shared<FakeConference>(nullptr, service, "conference-1");
        conference->Conference::OnAddToCollection(conference);
        // Passed without ownership; the fixture's shared pointer keeps the conference alive while
        // the context points to it.
        context->SetConference(conference.get());
    }
    // A connected participant with `mode` audio and the `allowed` actions.
    void Add(const std::string& uri, bool self, KDMediaMode mode, unsigned allowed) {
        auto participant =
            conference->GetParticipants()->AddParticipant(uri, uri, false, self, false, false);
        ASSERT_NE(participant, nullptr);
        // State, audio mode and allowed actions are set directly, as if the roster had reported
        // them, since mute-all chooses by what the participant currently shows.
        participant->ApplyNewValueOfState(KDPS_Connected, KDPRC_Success, 0);
        participant->apply_new_value_of_audio_mode(mode, KDPRC_Success, 0);
        participant->SetAllowedActions(allowed);
    }

    // Shared by the managers of all participants, so it shows how many operations were started but
    // not for whom.
    Journal calls;
    std::shared_ptr<JournalingService> service;
    std::shared_ptr<FakeConference> conference;
};

// Each other participant with audio gets its own mute or unmute started; a
// refused one is logged and marks the run failed, the rest still go.
TEST_F(LyncMuteAllTest, StartsEachOtherAudioParticipantsOwnOperation) {
    // The number carolAllows is her set of allowed actions: 31 lets her be muted and unmuted, 0
    // refuses both. The text in started is the journal line expected once for each operation that
    // was started.
    struct Case {
        const char* name;
        bool mute;
        unsigned carolAllows;
        std::string started;
        std::string completion;
        std::vector<std::string> errors;
    };
    // One refusal turns the reason of the whole run from 0 to 1, while the others' operations are
    // started as before.
    const Case cases[] = {
        {"mute all", true, 31, "mute 0 no-context", "mute all 1 0", {}},
        {"unmute all", false, 31, "unmute 0 no-context", "mute all 0 0", {}},
        {"mute refused for one",
         true,
         0,
         "mute 0 no-context",
         "mute all 1 1",
         {"operator(). Participant Mute failed. Error = "}},
        {"unmute refused for one",
         false,
         0,
         "unmute 0 no-context",
         "mute all 0 1",
         {"operator(). Participant Unmute failed. Error = "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zor::log::test::RootCapture capture("muteall");
        On([&] {
            List();
            // Five participants cover the choice: the local user and dave, who has no audio, are
            // passed over, while erin, who only receives, is still acted on. With carol refused,
            // two of the three candidates remain.
            Add("sip:me@example.com", true, KDMM_SENDRECV, 31);
            Add("sip:bob@example.com", false, KDMM_SENDRECV, 31);
            Add("sip:carol@example.com", false, KDMM_SENDRECV, c.carolAllows);
            Add("sip:dave@example.com", false, KDMM_NONE, 31);
            Add("sip:erin@example.com", false, KDMM_RECVONLY, 31);
            // Drops whatever was noted while the participants were being set up, so that only
            // calls of this run are compared.
            calls.clear();
            Completions completions;
            control::lync::MuteAllAsync operation(context, c.mute);
            operation.AddHandler(&completions);
            operation.Begin();
            // The run completes within this call. It starts the participants' own operations and
            // does not wait for their results, which is why the operation and its handler can live
            // on the stack.
            operation.Execute();
            // Bob, Carol unless refused, and Erin; not the self, not Dave
            // without audio.
            EXPECT_EQ(calls, Journal(c.carolAllows != 0 ? 3 : 2, c.started));
            EXPECT_EQ(completions.lines, std::vector<std::string>{c.completion});
            EXPECT_EQ(operation.GetState(), c.errors.empty() ? AsyncOperationState::Succeeded
                                                             : AsyncOperationState::Failed);
            EXPECT_EQ(operation.GetContext(), nullptr);
        });
        std::vector<std::string> errors;
        for (const auto& event : capture.Events()) {
            // Built from data and size, so the text does not depend on a terminating zero.
            const std::string text(event->data(), event->size());
            if (event->GetCategoryName() == "conference.asyncoperation" &&
                text.find("failed. Error = ") != std::string::npos) {
                // Cut right after "Error = ", which is eight characters long: the error text that
                // follows is not part of the comparison, but the words before it tell a mute from
                // an unmute.
                errors.push_back(text.substr(0, text.find("Error = ") + 8));
            }
        }
        // Also checked for the runs without a refusal, where no such line may have been logged.
        EXPECT_EQ(errors, c.errors);
    }
}

// Without a conference there is nobody to act on: the run fails.
TEST_F(LyncMuteAllTest, WithoutAConferenceTheRunFails) {
    On([&] {
        context->SetConference(nullptr);
        Completions completions;
        control::lync::MuteAllAsync operation(context, true);
        operation.AddHandler(&completions);
        operation.Begin();
        operation.Execute();
        // Exactly one completion, with reason 1, though no participant was ever looked at.
        EXPECT_EQ(completions.lines, std::vector<std::string>{"mute all 1 1"});
        EXPECT_EQ(operation.GetState(), AsyncOperationState::Failed);
    });
}

}  // namespace
}  // namespace conference::test
