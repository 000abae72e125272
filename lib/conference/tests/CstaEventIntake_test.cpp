// The CSTA event intake of an active conference on the fake SIP core: the
// engine's INFO requests on the conference's CSTA-only session, our answers
// to them, and the internal events the machine raises, journalled by a test
// conference.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CstaTestEngine.h"
#include "FsmTestSupport.h"
#include "RootCapture.h"
#include "StateEventJournal.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/ConferenceTypes.h"
#include "conference/csta/User.h"
#include "conference/csta/requests/ErrorCodeResponse.h"
#include "conference/fsm/FinishedState.h"
#include "conference/fsm/InitializationPendingState.h"
#include "conference/fsm/InitializingState.h"
#include "conference/fsm/csta/ActiveState.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "conference/fsm/csta/RequestResponseStep.h"
#include "endpoint/EndpointCSTASession.h"
#include "zor/sip/CSTACall.h"

namespace conference::fsm::csta::test {
namespace {

using namespace zor::sip;
using namespace zor::sip::test;
using Journal = std::vector<std::string>;
using Consumer = ActiveState::ConferenceInfoConsumer;
using conference::test::Conn;
using conference::test::Dev;
using conference::test::EventDocument;
using conference::test::Ext;
using conference::test::Journaling;

// The focus the context starts with. A device naming it counts as the conference's side of a
// connection, even with parameters such as ;transport=udp added.
inline constexpr const char* kFocusUri = "sip:focus@192.0.2.2";
// Compared with the initiator of a failed invitation to tell our own from another's.
inline constexpr const char* kLocalAddress = "sip:alice@192.0.2.1";
// The form in which the local user is reported: a participant found at the endpoint's own contact
// is journalled with this URI, not with the contact.
inline constexpr const char* kLocalUri = "sip:alice@example.com";

// An event of monitor `monitor` (m1 unless told).
std::string Ev(const std::string& root, const std::string& inner,
               const std::string& monitor = "m1") {
    return EventDocument(root, inner, monitor);
}
std::string Cause(const std::string& cause) {
    return "<cause>" + cause + "</cause>";
}
// The value decides what becomes of an event. An established connection that is "alerting" here
// raises nothing, and an originated one in "fail" or "null" ends the conference.
std::string Local(const std::string& state) {
    return "<localConnectionInfo>" + state + "</localConnectionInfo>";
}
std::string Failed(const std::string& cause, const std::string& initiator,
                   const std::string& action) {
    return Ev("FailedEvent", Dev("failingDevice", "sip:dave@192.0.2.7;user=phone") +
                                 Conn("failedConnection", "c-7") + Cause(cause) +
                                 "<correlatorData><private xmlns=\"\">"
                                 "<ConferenceEngineActionInitiator>" +
                                 initiator +
                                 "</ConferenceEngineActionInitiator><ConferenceEngineAction>" +
                                 action + "</ConferenceEngineAction></private></correlatorData>");
}
// The connection is c-self and the caller is our address in each such event. `rest` goes between
// the connection state and the cause, and holds the correlator data or the permitted services of
// the rows that need them.
std::string Originated(const std::string& cause, const std::string& state,
                       const std::string& called, const std::string& rest = "") {
    return Ev("OriginatedEvent",
              Conn("originatedConnection", "c-self") + Dev("callingDevice", kLocalAddress) +
                  Dev("calledDevice", called) + Local(state) + rest + Cause(cause));
}
// Characteristics and media are fixed, so the rows differ only in who is on which side.
// Maintenance true and high priority false give the m and the 10 in the journal; voice true and
// image false give audio sendrecv and video inactive.
std::string EstablishedEvent(const std::string& calling, const std::string& called,
                             const std::string& state = "connected",
                             const std::string& cause = "normal") {
    return Ev("EstablishedEvent",
              Conn("establishedConnection", "c-5") + Dev("callingDevice", calling) +
                  Dev("calledDevice", called) + Local(state) + Cause(cause) +
                  "<callCharacteristics><maintainanceCall>true</maintainanceCall>"
                  "<highPriorityCall>false</highPriorityCall></callCharacteristics>"
                  "<mediaCallCharacteristics><mediaClass><voice>true</voice><image>false</image>"
                  "</mediaClass></mediaCallCharacteristics>");
}
std::string Dtmf(const std::string& digits) {
    return Ev("DtmfDetectedEvent", Conn("overConnection", "c-self") + Cause("normal") +
                                       "<dtmfChar>" + digits + "</dtmfChar>");
}
std::string CallInformation(const std::string& callId) {
    return Ev("CallInformationEvent", Conn("connection", callId));
}
// This is a request, not an event, so it is made with Doc and carries no monitor identifier. It is
// accepted all the same.
std::string Microphone(const std::string& apparatus, bool on) {
    return Doc("SetMicrophoneMute", "<device>sip:alice@192.0.2.1</device><auditoryApparatus>" +
                                        apparatus + "</auditoryApparatus><microphoneMuteOn>" +
                                        (on ? "true" : "false") + "</microphoneMuteOn>");
}
const std::string k2010 = "http://www.zelvane.com/conference/csta-ext/2010/namespace";
// Kept apart from its PrivateEvent wrapper because one test also sends it bare, where it must be
// refused. It is built from k2010, which is initialised first because it is defined earlier in the
// same file.
const std::string kSpeakerReport = "<ActiveSpeakerEvent xmlns=\"" + k2010 +
                                   "\"><conferenceID>conf-1</conferenceID><activeSpeaker>c-2"
                                   "</activeSpeaker><previousActiveSpeakerId>c-1"
                                   "</previousActiveSpeakerId></ActiveSpeakerEvent>";

// Who listens on the session: the active state's own intake, after the
// engine answered its monitor start with m1; or an intake of the test's, on
// a session the context is given once the state is active.
enum class Listener { State, Own };

// A test calls Activate() first, then Send() for each engine request, and reads what the machine
// raised with Take(). Anything touching the endpoint, the session or the machine is run through
// OnLoop.
class CstaEventIntakeTest : public CstaEngineFixture {
protected:
    // The conference goes first, while the endpoint its context points to still exists; the
    // endpoint follows on its loop, and the base fixture comes last.
    void TearDown() override {
        Close();
        OnLoop([&] { DestroyEndpoint(); });
        CstaEngineFixture::TearDown();
    }
    // Lets go of the conference and its session.
    void Close() {
        // Open transactions are finished while the session and its handlers are still there to be
        // told.
        FinishTransactions();
        OnLoop([&] {
            // The session holds the intake as a raw pointer, so it is removed before it is
            // destroyed. With Listener::State there is no intake and nothing to remove.
            if (session && intake) {
                session->RemoveHandler(intake.get());
            }
            // After an earlier Close() the machine is null, so a test may close by itself and
            // TearDown() can still call this again.
            if (machine) {
                machine->RemoveHandler(conference.get());
                machine->Release();
            }
            // The intake was given raw pointers to the active state and the context, so it is let
            // go before either of them.
            intake.reset();
            machine.reset();
            active.reset();
            conference.reset();
            session.reset();
            context.reset();
            // A test may activate a second time; the next conference then starts with an empty
            // journal.
            journal.clear();
        });
    }

    // The conference's CSTA-only session to the engine, its INVITE answered.
    void OpenSession() {
        OnLoop([&] {
            context = std::make_shared<ConferenceStateContext>(ep.get(), kService);
            context->SetConferenceURI(kFocusUri);
            context->SetLocalUserAddress(kLocalAddress);
            context->SetLocalUserURI(kLocalUri);
            context->SetLocalUserID("self-1");
            session = context->CreateSession();
            // Address and contact are set before SendRequest, because that call already sends the
            // INVITE.
            session->GetCSTACall()->setLocalAddress(MakeAddress(kLocalAddress));
            session->GetCSTACall()->localContact = MakeContact("sip:alice@192.0.2.1:5070");
            // The first request travels with the INVITE that opens the session, which is why the
            // next step looks for an INVITE and not for an INFO.
            EXPECT_TRUE(session->SendRequest("<Opening/>"));
        });
        ASSERT_TRUE(DeliverResponse(Answer(LastSent("INVITE"), 200, kNormal)));
    }

    // The machine active over the context, `listener` on the session.
    void Activate(Listener listener, bool userActionPending = false, bool monitorAnswered = true) {
        OpenSession();
        OnLoop([&] {
            // For the state's own intake the session must be in the context before activation, as
            // the monitor start is sent then. For the test's intake it is held back until the
            // state is active, so that only one intake listens.
            if (listener == Listener::State) {
                context->SetCSTASession(session);
            }
            machine = std::make_shared<StateMachine>(context);
            conference = std::make_shared<Journaling>(journal);
            machine->AddHandler(conference.get());
            machine->AddState(std::make_shared<FinishedState>(machine.get(), context), false);
            active = std::make_shared<ActiveState>(machine.get(), context);
            machine->AddState(active, false);
            // With an empty Script the setup passes by itself, so one requested transition takes
            // the machine all the way to active.
            machine->AddState(
                std::make_shared<
                    conference::fsm::test::ScriptedSetupState<conference::fsm::InitializingState>>(
                    machine.get(), context, conference::fsm::test::Script{}, steps),
                false);
            machine->AddState(std::make_shared<InitializationPendingState>(machine.get(), context),
                              true);
        });
        OnLoop([&] { machine->DelayTransitionTo(KDCCS_Initializing); });
        // The transition is delayed, so the loop has to run for a while before the state can be
        // checked.
        RunForMs(100);
        ASSERT_EQ(Current(), KDCCS_Active);
        if (listener == Listener::State) {
            // Left unanswered, the monitor start stays open and the context has no identifier yet;
            // the first test answers it later by itself.
            if (monitorAnswered) {
                auto info = LastSent("INFO");
                ASSERT_TRUE(info);
                // Makes sure the answer goes to the monitor start and not to some other INFO.
                ASSERT_NE(Body(info).find("MonitorStart"), std::string::npos);
                ASSERT_TRUE(DeliverResponse(Answer(info, 200, kMonitor)));
            }
        } else {
            OnLoop([&] {
                context->SetCSTASession(session);
                // The 0 stands where the last test passes RequestKey(text): this intake has no
                // monitor start of its own to match, so the identifier m1 is set by hand below.
                intake =
                    std::make_shared<Consumer>(active.get(), context.get(), 0, userActionPending);
                context->AddSessionEventHandler(intake.get());
                context->SetMonitorCrossRefID("m1");
            });
        }
        // Throws away what activation journalled, so a test sees only the results of its own
        // requests.
        Take();
    }

    // The engine's INFO with `document`; our answer to it ("-" when none).
    std::string Send(const std::string& document) {
        // Sent responses accumulate, so a new one is recognised by the count having grown. Without
        // the comparison the answer to an earlier request would be taken for this one's.
        const std::size_t before = OnLoop([&] { return SentResponses().size(); });
        auto request = OnLoop([&] {
            // The request belongs to the session's active dialog, and its CSeq is raised each time
            // because SIP requires requests within a dialog to count upwards.
            return PeerRequest("INFO", *session->GetCall()->activeDialog->GetContext(), ++m_cseq,
                               std::string("Content-Type: ") + kCstaType + "\r\n", document);
        });
        EXPECT_TRUE(DeliverRequest(PeerHop(), request));
        const auto responses = OnLoop([&] { return SentResponses(); });
        if (responses.size() == before) {
            return "-";
        }
        const auto& answer = responses.back();
        // Ties the answer to the request just sent: the first request after construction has CSeq
        // 101, and so must its answer.
        EXPECT_EQ(EndpointCSTASession::GetCSeq(*answer), m_cseq);
        // Status, a space, then the body. An empty 200 therefore reads "200 " with the space at
        // its end, which is the text the tests compare with.
        return std::to_string(answer->GetStatus().GetCode()) + " " + Body(answer);
    }

    Journal Take() {
        // Reads and empties the journal in one step on the loop, so no entry can slip in between.
        return OnLoop([&] { return std::exchange(journal, {}); });
    }
    KDConferenceConnectionState Current() {
        return OnLoop([&] { return machine->GetCurrentStateValue(); });
    }

    std::shared_ptr<ConferenceStateContext> context;
    std::shared_ptr<EndpointCSTASession> session;
    std::shared_ptr<StateMachine> machine;
    std::shared_ptr<ActiveState> active;
    std::shared_ptr<Journaling> conference;
    std::shared_ptr<Consumer> intake;
    Journal steps;
    Journal journal;

private:
    // Not reset by Close(), so the numbers keep rising when a test opens a second session.
    int m_cseq = 100;
};

// The answer body of a CSTA error: the reason it maps to.
std::string ErrorReason(const std::string& answer) {
    // For "200 " the body is empty. For "-", which has no space, find gives npos and adding 1
    // wraps to 0, so the whole "-" is kept. Neither is an error document, so both come back
    // unchanged from the next check.
    const std::string body = answer.substr(answer.find(' ') + 1);
    if (!conference::csta::requests::ErrorCodeResponse::Is(body)) {
        return answer;
    }
    // The number is the reason the CSTA error maps to, not the SIP status that came with it.
    return "error " + std::to_string(conference::csta::requests::ErrorCodeResponse::ToKDCCRC(body));
}

TEST_F(CstaEventIntakeTest, EventsAndTheMicrophoneRequestGetAnEmptyAnswerAnyOtherRequestAnError) {
    // The last argument leaves the monitor start unanswered, which gives the test the time before
    // the identifier is known.
    Activate(Listener::State, false, false);
    // Sent twice, before and after the monitor's answer: the same document first raises nothing
    // and later a hold.
    const std::string held = Ev("HeldEvent", Conn("heldConnection", "c-2"));
    // Before the monitor's identifier is known every event is dropped.
    EXPECT_EQ(Send(held), "200 ");
    EXPECT_EQ(Take(), Journal{});
    auto info = LastSent("INFO");
    ASSERT_NE(Body(info).find("MonitorStart"), std::string::npos);
    ASSERT_TRUE(DeliverResponse(Answer(info, 200, kMonitor)));
    EXPECT_EQ(Take(), Journal{"start adding"});

    // The answer and the raised events are separate matters. An event of another monitor and a
    // mute request get the empty 200 but raise nothing; only the unmute request reaches the
    // conference. Whatever is neither an event nor a microphone request, including text that does
    // not parse, is refused with reason 406.
    const struct {
        const char* name;
        std::string document;
        std::string answer;
        Journal raised;
    } rows[] = {
        {"event", held, "200 ", {"hold [c-2 s2] 0"}},
        {"another monitor's event",
         Ev("HeldEvent", Conn("heldConnection", "c-2"), "m2"),
         "200 ",
         {}},
        {"unmute request", Microphone("c-4", false), "200 ", {"unmute microphone [c-4 s2]"}},
        {"mute request", Microphone("c-4", true), "200 ", {}},
        {"private event",
         Ev("PrivateEvent", "<privateData><private>" + kSpeakerReport + "</private></privateData>"),
         "200 ",
         {"speaker c-2 after c-1"}},
        // A report on its own is no event of the monitor.
        {"active speaker alone", kSpeakerReport, "error 406", {}},
        {"another request",
         Doc("SnapshotDevice", "<snapshotObject>x</snapshotObject>"),
         "error 406",
         {}},
        {"an answer", kMonitor, "error 406", {}},
        {"not XML", "<HeldEvent><monitorCrossRefID>", "error 406", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Take() after each Send() keeps the rows apart, so a late or extra event would be charged
        // to the row that caused it.
        EXPECT_EQ(ErrorReason(Send(row.document)), row.answer);
        EXPECT_EQ(Take(), row.raised);
    }
    // None of the refused requests may have ended the conference.
    EXPECT_EQ(Current(), KDCCS_Active);
}

TEST_F(CstaEventIntakeTest, EachEventOfTheMonitorBecomesItsInternalEvents) {
    Activate(Listener::Own);
    // Secondary video exists but is not owned by this participant, so the presentation is received
    // only. Voice and primary video have no owner field and become sendrecv.
    const std::string streams =
        Ext("<MediaStreamsEx><hasVoice>true</hasVoice><hasPrimaryVideo>true</hasPrimaryVideo>"
            "<hasSecondaryVideo>true</hasSecondaryVideo><ownerOfSecondaryVideo>false"
            "</ownerOfSecondaryVideo></MediaStreamsEx>");
    // Each row pairs a document with everything it may raise; an empty list means answered and
    // ignored. Causes filter events: a cleared connection counts with normal and not with busy.
    // Permitted services with clear false, hold and make true and retrieve false read p0110;
    // without the element they read p1111. Only the apparatus "0" means everyone, so "01" is a
    // participant, and its mute type true, false, true reads 101. A newCall takes its id from
    // ParticipantID, a conference from the context.
    const struct {
        const char* name;
        std::string document;
        Journal raised;
    } rows[] = {
        {"partially in service",
         Ev("PartiallyInServiceEvent", Cause("normal")),
         {"partially in service"}},
        {"partially in service, other cause", Ev("PartiallyInServiceEvent", Cause("busy")), {}},
        {"back in service", Ev("BackInServiceEvent", Cause("normal")), {"back in service"}},
        {"back in service, unnamed cause", Ev("BackInServiceEvent", Cause("callPickup")), {}},
        {"service initiated", Ev("ServiceInitiatedEvent", ""), {}},
        {"delivered", Ev("DeliveredEvent", Conn("connection", "c-3") + Cause("normal")), {}},
        {"call information", CallInformation("c-self"), {"self call c-self"}},
        {"originated new call",
         Originated(
             "newCall", "connected", "sip:bob@192.0.2.9",
             "<correlatorData><private xmlns=\"\"><ParticipantID>p-9</ParticipantID></private>"
             "</correlatorData>"),
         {"users [c-self id=p-9 s1]"}},
        {"originated new call without participant",
         Originated("newCall", "connected", "sip:bob@192.0.2.9"),
         {"users [c-self s1]"}},
        {"originated, other cause", Originated("normal", "connected", "sip:bob@192.0.2.9"), {}},
        {"originated conference",
         Originated("conference", "connected", kFocusUri,
                    "<servicesPermitted><callControlServices><clearConnection>false"
                    "</clearConnection><holdCall>true</holdCall><makeCall>true</makeCall>"
                    "<retrieveCall>false</retrieveCall></callControlServices>"
                    "</servicesPermitted>"),
         {"layouts outdated", "users [c-self id=self-1 s1 p0110]"}},
        {"originated conference, every service",
         Originated("conference", "connected", kFocusUri),
         {"layouts outdated", "users [c-self id=self-1 s1 p1111]"}},
        {"connection cleared",
         Ev("ConnectionClearedEvent", Conn("droppedConnection", "c-2") + Cause("normal")),
         {"users [c-2 s4]"}},
        {"connection cleared, other cause",
         Ev("ConnectionClearedEvent", Conn("droppedConnection", "c-2") + Cause("busy")),
         {}},
        {"held", Ev("HeldEvent", Conn("heldConnection", "c-2")), {"hold [c-2 s2] 0"}},
        {"retrieved",
         Ev("RetrievedEvent", Conn("retrievedConnection", "c-2")),
         {"resume [c-2 s2] 0"}},
        {"media attached",
         Ev("MediaAttachedEvent", Conn("mediaConnection", "c-2") + streams),
         {"audio [c-2 s5] sendrecv", "video [c-2 s5] sendrecv", "presentation [c-2 s5] recvonly"}},
        {"media detached, media class only",
         Ev("MediaDetachedEvent", Conn("mediaConnection", "c-2") +
                                      "<mediaCallCharacteristics><mediaClass><voice>true</voice>"
                                      "</mediaClass></mediaCallCharacteristics>"),
         {"audio [c-2 s5] sendrecv", "video [c-2 s5] inactive", "presentation [c-2 s5] inactive"}},
        {"mute all",
         Ev("SpeakerMuteEvent",
            "<auditoryApparatus>0</auditoryApparatus><speakerMuteOn>true"
            "</speakerMuteOn>" +
                Ext("<MutedExcept><callId>c-1</callId><callId>c-2</callId>"
                    "</MutedExcept>")),
         {"mute all 1 [c-1,c-2] 0"}},
        {"unmute all",
         Ev("SpeakerMuteEvent",
            "<auditoryApparatus>0</auditoryApparatus><speakerMuteOn>false</speakerMuteOn>"),
         {"mute all 0 [] 0"}},
        {"participant muted, apparatus starting with 0",
         Ev("SpeakerMuteEvent",
            "<auditoryApparatus>01</auditoryApparatus><speakerMuteOn>true"
            "</speakerMuteOn>" +
                Ext("<AudioMuteType><mutedViaFocus>true</mutedViaFocus>"
                    "<selfMute>false</selfMute><remoteMute>true</remoteMute>"
                    "</AudioMuteType>")),
         {"mute [01 s2] 101 0"}},
        {"participant unmuted",
         Ev("SpeakerMuteEvent",
            "<auditoryApparatus>c-2</auditoryApparatus><speakerMuteOn>false</speakerMuteOn>"),
         {"unmute [c-2 s2] 0"}},
        {"lock",
         Ev("DoNotDisturbEvent", Dev("device", kFocusUri) + "<doNotDisturbOn>true"
                                                            "</doNotDisturbOn>"),
         {"lock 1"}},
        {"unlock",
         Ev("DoNotDisturbEvent", Dev("device", kFocusUri) + "<doNotDisturbOn>false"
                                                            "</doNotDisturbOn>"),
         {"lock 0"}},
        {"active speaker",
         Ev("PrivateEvent", "<privateData><private>" + kSpeakerReport + "</private></privateData>"),
         {"speaker c-2 after c-1"}},
        {"private event without a report", Ev("PrivateEvent", "<privateData/>"), {}},
        {"our invitation failed busy",
         Failed("busy", kLocalAddress, "InviteParticipant"),
         {"users [c-7 sip:dave@192.0.2.7 s4 r408]"}},
        {"our invitation failed",
         Failed("normal", kLocalAddress, "InviteParticipant"),
         {"users [c-7 sip:dave@192.0.2.7 s4 r1]"}},
        {"our invitation failed, unnamed cause",
         Failed("callPickup", kLocalAddress, "InviteParticipant"),
         {}},
        {"another's invitation failed",
         Failed("busy", "sip:carol@192.0.2.8", "InviteParticipant"),
         {}},
        {"another action failed", Failed("busy", kLocalAddress, "HangupParticipant"), {}},
        {"recording started",
         Ev("RecordEvent", Conn("connection", "0") + Cause("activation")),
         {"recording 1 0"}},
        {"recording stopped early",
         Ev("RecordEvent", Conn("connection", "0") + Cause("earlyStop")),
         {"recording 3 0"}},
        {"participant recording",
         Ev("RecordEvent", Conn("connection", "c-3") + Cause("activation")),
         {"recording c-3 1 0"}},
        {"participant recording, other cause",
         Ev("RecordEvent", Conn("connection", "c-3") + Cause("normal")),
         {"recording c-3 3 0"}},
        {"recording, unnamed cause",
         Ev("RecordEvent", Conn("connection", "c-3") + Cause("callPickup")),
         {}},
        // No user action is pending.
        {"digits", Dtmf("12#404"), {}},
        {"another monitor's event", Ev("HeldEvent", Conn("heldConnection", "c-2"), "m2"), {}},
        {"an event without monitor", Doc("HeldEvent", Conn("heldConnection", "c-2")), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Even an event that is ignored, or that names no monitor, is answered with the empty 200.
        EXPECT_EQ(Send(row.document), "200 ");
        EXPECT_EQ(Take(), row.raised);
    }
    EXPECT_EQ(Current(), KDCCS_Active);
}

TEST_F(CstaEventIntakeTest,
       AnEstablishedConnectionGivesTheParticipantOnTheSideAwayFromTheConference) {
    // The test's own intake is used with m1 already set, so each EstablishedEvent is taken as one
    // of this monitor.
    Activate(Listener::Own);
    // The test endpoint's contact: sip:198.18.0.1:5060.
    const struct {
        const char* name;
        std::string document;
        Journal raised;
    } rows[] = {
        {"from the service",
         EstablishedEvent(kService, "\"Bob B\" &lt;sip:bob@192.0.2.9&gt;"),
         {"users [c-5 sip:bob@192.0.2.9 s2 \"Bob B\" m]",
          "characteristics [c-5 sip:bob@192.0.2.9 s2 \"Bob B\" m] 10",
          "audio [c-5 sip:bob@192.0.2.9 s2 \"Bob B\" m] sendrecv",
          "video [c-5 sip:bob@192.0.2.9 s2 \"Bob B\" m] inactive"}},
        {"from the focus with parameters",
         EstablishedEvent("sip:focus@192.0.2.2;transport=udp", "sip:bob@192.0.2.9"),
         {"users [c-5 sip:bob@192.0.2.9 s2 m]", "characteristics [c-5 sip:bob@192.0.2.9 s2 m] 10",
          "audio [c-5 sip:bob@192.0.2.9 s2 m] sendrecv",
          "video [c-5 sip:bob@192.0.2.9 s2 m] inactive"}},
        {"to the focus",
         EstablishedEvent("sip:carol@192.0.2.8", kFocusUri),
         {"users [c-5 sip:carol@192.0.2.8 s2 m]",
          "characteristics [c-5 sip:carol@192.0.2.8 s2 m] 10",
          "audio [c-5 sip:carol@192.0.2.8 s2 m] sendrecv",
          "video [c-5 sip:carol@192.0.2.8 s2 m] inactive"}},
        {"the local user at the contact",
         EstablishedEvent(kService, "sip:alice@198.18.0.1:5060"),
         {"users [c-5 sip:alice@example.com s2 m]",
          "characteristics [c-5 sip:alice@example.com s2 m] 10",
          "audio [c-5 sip:alice@example.com s2 m] sendrecv",
          "video [c-5 sip:alice@example.com s2 m] inactive"}},
        {"the local user at the contact's default port",
         EstablishedEvent(kService, "sip:alice@198.18.0.1"),
         {"users [c-5 sip:alice@example.com s2 m]",
          "characteristics [c-5 sip:alice@example.com s2 m] 10",
          "audio [c-5 sip:alice@example.com s2 m] sendrecv",
          "video [c-5 sip:alice@example.com s2 m] inactive"}},
        {"the same user at another port",
         EstablishedEvent(kService, "sip:alice@198.18.0.1:5070"),
         {"users [c-5 sip:alice@198.18.0.1:5070 s2 m]",
          "characteristics [c-5 sip:alice@198.18.0.1:5070 s2 m] 10",
          "audio [c-5 sip:alice@198.18.0.1:5070 s2 m] sendrecv",
          "video [c-5 sip:alice@198.18.0.1:5070 s2 m] inactive"}},
        {"another user at the contact",
         EstablishedEvent(kService, "sip:bob@198.18.0.1:5060"),
         {"users [c-5 sip:bob@198.18.0.1:5060 s2 m]",
          "characteristics [c-5 sip:bob@198.18.0.1:5060 s2 m] 10",
          "audio [c-5 sip:bob@198.18.0.1:5060 s2 m] sendrecv",
          "video [c-5 sip:bob@198.18.0.1:5060 s2 m] inactive"}},
        {"neither side the conference",
         EstablishedEvent("sip:carol@192.0.2.8", "sip:bob@192.0.2.9"),
         {}},
        {"not connected here", EstablishedEvent(kService, "sip:bob@192.0.2.9", "alerting"), {}},
        {"other cause",
         EstablishedEvent(kService, "sip:bob@192.0.2.9", "connected", "newCall"),
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Send(row.document), "200 ");
        // A participant gives four entries in a fixed order: users, characteristics, audio, video.
        // The last three rows give none at all.
        EXPECT_EQ(Take(), row.raised);
    }
    EXPECT_EQ(Current(), KDCCS_Active);
}

// The focus as the context holds it before and after one event.
struct Focus {
    std::string uri;
    // Kept separately from privateUri: a row may end with the flag off while the old private URI
    // is still there.
    bool isPrivate = false;
    std::string privateUri;
    // Taken from the user part of a private focus, "9876" in conf42:9876, and empty when the event
    // brings none.
    std::string password;
    // Needed by EXPECT_EQ, which compares the state after an event in one go.
    bool operator==(const Focus& other) const {
        return uri == other.uri && isPrivate == other.isPrivate && privateUri == other.privateUri &&
               password == other.password;
    }
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Focus;
// with it a failed comparison prints readable fields.
void PrintTo(const Focus& focus, std::ostream* os) {
    *os << focus.uri << " private=" << focus.isPrivate << " " << focus.privateUri
        << " pw=" << focus.password;
}

TEST_F(CstaEventIntakeTest, TheFocusFollowsTheEngineAndItsPasswordNeverReachesALogLine) {
    Activate(Listener::Own);
    // User and password stand before the @. The public form below is the same address without the
    // password and without the transport parameter.
    const std::string kPrivate = "sip:conf42:9876@192.0.2.2;transport=udp";
    const std::string kPublic = "sip:conf42@192.0.2.2";
    const std::string kMoved = "sip:focus@192.0.2.3";
    // The two spaces are part of the expected text: where the private focus is logged, the word
    // "private" stands between them.
    const std::string kFocusMoved =
        "OnNetworkCapabilitiesChangedEvent. Changed  focus URI to sip:focus@192.0.2.3";
    // The called device decides whether the focus is private; the interface used gives the new
    // public URI.
    const auto moved = [](const std::string& called, const std::string& used) {
        return Ev("NetworkCapabilitiesChangedEvent", Dev("calledDevice", called) +
                                                         Dev("networkInterfaceUsed", used) +
                                                         Local("connected") + Cause("normal"));
    };
    // An originated event takes over the password and derives the public URI itself: from
    // conf42:9876 it keeps 9876 and publishes conf42. Naming the current focus clears the flag and
    // the password but leaves the private URI. After a capabilities change the password stays
    // empty even if the called device holds one, and a public or empty called device clears the
    // flag. Log lines are expected only for a URI that changed, with eight asterisks in place of
    // the password.
    const struct {
        const char* name;
        Focus before;
        std::string document;
        Focus after;
        std::vector<std::string> lines;
    } rows[] = {
        {"originated at a private focus",
         {kFocusUri, false, "", ""},
         Originated("conference", "connected", kPrivate),
         {kPublic, true, kPrivate, "9876"},
         {"OnOriginatedEvent. Changed private focus URI to "
          "sip:conf42:********@192.0.2.2;transport=udp",
          "OnOriginatedEvent. Changed  focus URI to sip:conf42@192.0.2.2"}},
        {"originated at the same focus",
         {kFocusUri, true, kPrivate, "9876"},
         Originated("conference", "connected", kFocusUri),
         {kFocusUri, false, kPrivate, ""},
         {}},
        {"originated at a public focus",
         {kFocusUri, true, kPrivate, "9876"},
         Originated("conference", "connected", kMoved),
         {kMoved, true, kPrivate, ""},
         {"OnOriginatedEvent. Changed  focus URI to sip:focus@192.0.2.3"}},
        {"moved to a private focus",
         {kFocusUri, false, "", ""},
         moved(kPrivate, kMoved),
         {kMoved, true, kPrivate, ""},
         {"OnNetworkCapabilitiesChangedEvent. Changed private focus URI to "
          "sip:conf42:********@192.0.2.2;transport=udp",
          kFocusMoved}},
        {"moved to a public focus",
         {kFocusUri, true, kPrivate, ""},
         moved(kMoved, kMoved),
         {kMoved, false, kPrivate, ""},
         {kFocusMoved}},
        {"moved nowhere",
         {kFocusUri, true, kPrivate, ""},
         moved(kFocusUri, kFocusUri),
         {kFocusUri, false, kPrivate, ""},
         {}},
        {"moved without a called device",
         {kFocusUri, true, kPrivate, ""},
         moved("", kMoved),
         {kMoved, false, kPrivate, ""},
         {kFocusMoved}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OnLoop([&] {
            // All four values are set anew, so no row depends on what the one before it left in
            // the context.
            context->SetConferenceURI(row.before.uri);
            context->SetFocusURIPrivate(row.before.isPrivate);
            context->SetPrivateFocusURI(row.before.privateUri);
            context->SetConferencePassword(row.before.password);
        });
        std::vector<std::string> lines;
        {
            // The inner block limits the capture to this one event; the setup above it and the
            // comparisons below stay out.
            zor::log::test::RootCapture capture("csta-intake-focus");
            EXPECT_EQ(Send(row.document), "200 ");
            for (const std::string& line : capture.Messages()) {
                // Every captured line is searched, not only those about the focus.
                EXPECT_EQ(line.find("9876"), std::string::npos) << line;
                if (line.find("focus URI to") != std::string::npos) {
                    lines.push_back(line);
                }
            }
        }
        // Order counts: where both lines are expected, the private focus is logged before the
        // public one.
        EXPECT_EQ(lines, row.lines);
        const Focus after = OnLoop([&] {
            return Focus{context->GetConferenceURI(), context->IsFocusURIPrivate(),
                         context->GetPrivateFocusURI(), context->GetConferencePassword()};
        });
        EXPECT_EQ(after, row.after);
        // The internal events are not this test's subject, and are dropped so that they do not
        // pile up in the journal.
        Take();
    }
}

TEST_F(CstaEventIntakeTest, ALocalConnectionThatFailsEndsTheConference) {
    // Either state ends the conference, and a finished one cannot be used again, so each pass
    // builds a new session and machine.
    for (const char* state : {"fail", "null"}) {
        SCOPED_TRACE(state);
        Activate(Listener::Own);
        // The event that ends the conference is itself still answered with the empty 200.
        EXPECT_EQ(Send(Originated("conference", state, kFocusUri)), "200 ");
        EXPECT_EQ(Current(), KDCCS_Finished);
        const Journal got = Take();
        ASSERT_FALSE(got.empty());
        // Only the first entry is compared: the change to finished has to come before whatever
        // else the event raises.
        EXPECT_EQ(got.front(), "KDCCS_Finished 20 0");
        OnLoop([&] {
            // The intake is called directly here, past the session, to show that the event is
            // dropped by the intake itself. The same HeldEvent would raise "hold [c-2 s2] 0" on an
            // active conference.
            EXPECT_TRUE(context->IsFailureResponse());
            // Nothing more reaches the finished conference.
            intake->OnIncomingRequest(session, 1, Ev("HeldEvent", Conn("heldConnection", "c-2")));
        });
        EXPECT_EQ(Take(), Journal{});
        // Lets go of this pass's objects before the next Activate() replaces them.
        Close();
    }
}

TEST_F(CstaEventIntakeTest, DetectedDigitsAnswerAPendingUserActionUntilCallInformationCompletesIt) {
    // The second argument creates the intake with a user action already pending; otherwise
    // detected digits raise nothing.
    Activate(Listener::Own, true);
    // A text ending in #404 or #401 gives reason 410 or 411, with what stands before it as the
    // digits: "12#404" becomes 410 with '12', and "#404" alone leaves them empty. In "#4011" the
    // code is not at the end, so the whole text is kept with 411, just as for a plain "7".
    const struct {
        std::string digits;
        const char* raised;
    } rows[] = {
        {"12#404", "user action 410 '12'"}, {"#404", "user action 410 ''"},
        {"#401", "user action 411 ''"},     {"#4011", "user action 411 '#4011'"},
        {"7", "user action 411 '7'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.digits);
        EXPECT_EQ(Send(Dtmf(row.digits)), "200 ");
        EXPECT_EQ(Take(), Journal{row.raised});
        // An answer by digits does not complete the action, so the next row can be answered as
        // well.
        EXPECT_TRUE(OnLoop([&] { return intake->IsUserActionPending(); }));
    }
    EXPECT_EQ(Send(CallInformation("c-self")), "200 ");
    // The call information is reported first, then the pending action completes with reason 0 and
    // no digits.
    EXPECT_EQ(Take(), (Journal{"self call c-self", "user action 0 ''"}));
    EXPECT_FALSE(OnLoop([&] { return intake->IsUserActionPending(); }));
    // With the action completed, digits are ignored again and call information raises only its own
    // entry. Both requests are sent before the journal is read, so one comparison covers the two.
    Send(Dtmf("12#404"));
    Send(CallInformation("c-self"));
    EXPECT_EQ(Take(), Journal{"self call c-self"});
}

TEST_F(CstaEventIntakeTest, OnlyTheAnswerToTheMonitorStartItselfIsTaken) {
    Activate(Listener::Own);
    // The key given to the consumer is derived from this text, so an answer has to bring back the
    // same request text to be recognised.
    const std::string text = "<MonitorStart>m</MonitorStart>";
    const std::string started =
        Doc("MonitorStartResponse", "<monitorCrossRefID>engine-2</monitorCrossRefID>");
    OnLoop([&] {
        // This consumer is not registered on the session; its callbacks are called directly. It
        // shares context and machine with the registered intake, so its effects show in the same
        // journal.
        Consumer consumer(active.get(), context.get(), RequestKey(text), false);
        // The second half of the match: the request must have the known text and also CSeq 5.
        consumer.SetRequestCSeq(5);
        // Each entry gets one half right and the other wrong, which shows that neither the text
        // nor the CSeq is enough alone.
        const struct {
            const char* name;
            long id;
            std::string request;
        } others[] = {
            {"another request's text", 5, "<MonitorStart>n</MonitorStart>"},
            {"another CSeq", 6, text},
        };
        for (const auto& other : others) {
            SCOPED_TRACE(other.name);
            consumer.OnIncomingResponse(session, other.id, other.request, started);
            // A failure is matched in the same way: a foreign 481 must not end the conference, so
            // the journal stays empty.
            consumer.OnIncomingResponseFailure(session, other.id, other.request, 481);
            EXPECT_EQ(context->GetMonitorCrossRefID(), "m1");
            EXPECT_EQ(journal, Journal{});
        }
        // With text and CSeq both right, the identifier m1 is replaced by the engine's new one and
        // adding participants may start.
        consumer.OnIncomingResponse(session, 5, text, started);
        EXPECT_EQ(context->GetMonitorCrossRefID(), "engine-2");
        // The block already runs on the loop, so the journal is exchanged directly rather than
        // through Take(), which would call OnLoop from within it.
        EXPECT_EQ(std::exchange(journal, {}), Journal{"start adding"});
        consumer.OnIncomingResponseFailure(session, 5, text, 481);
        // The SIP status of the failure is passed on: 481 is the last number of the entry, where
        // the successful transitions of the other test file show 200.
        EXPECT_EQ(std::exchange(journal, {}), Journal{"KDCCS_Finished 23 481"});
        EXPECT_TRUE(context->IsFailureResponse());
    });
}

}  // namespace
}  // namespace conference::fsm::csta::test
