// The SIPp conference engine's events into the CSTA event intake of our
// active conference, in a network namespace of the test's own (veth pair,
// SIP on 127.0.0.1): the monitor started by the active state, each event
// answered 200 without a body (SIPp checks), another request with the CSTA
// error, the internal events the machine raises, the focus the engine names
// with a password kept private and the password in no conference log line.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CstaTestEndpointParts.h"
#include "FsmTestSupport.h"
#include "IsolatedNetwork.h"
#include "RootCapture.h"
#include "SecretFreeLog.h"
#include "SipCorePeer.h"
#include "SippConferenceEngine.h"
#include "SippPeer.h"
#include "SippPeerFixture.h"
#include "StateEventJournal.h"
#include "UaFixture.h"
#include "conference/fsm/FinishedState.h"
#include "conference/fsm/InitializationPendingState.h"
#include "conference/fsm/InitializingState.h"
#include "conference/fsm/StateMachine.h"
#include "conference/fsm/csta/ActiveState.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"

namespace conference::test {
namespace {

// The focus PIN the engine names; long enough to match no other digits.
constexpr const char* kPin = "58203974";

using namespace std::chrono_literals;

// Without a third argument the event carries kMonitorCrossRefId, the identifier the context is
// later found to hold. Naming another monitor makes an event that is still answered but raises
// nothing, as the "another-monitor" entry in the list below does.
std::string Ev(const std::string& root, const std::string& inner,
               const std::string& monitor = kMonitorCrossRefId) {
    return EventDocument(root, inner, monitor);
}

// The conference side lives in members rather than in the test body, so that Drop() can take it
// apart even when an ASSERT ends the test halfway.
class CstaEventIntakeRealPeer
    : public SippPeerFixture<endpoint::test::TestEndpoint, endpoint::test::CstaTestEndpointParts> {
protected:
    // The machine holds its handler as a raw pointer, so the handler is removed while m_conference
    // still exists. The null check covers a test that stopped before the machine was built.
    void Drop() override {
        if (m_machine) {
            m_machine->RemoveHandler(m_conference.get());
            m_machine->Release();
        }
        // The order runs from user to used: the machine was given the conference and the context,
        // and the context was given the session.
        m_machine.reset();
        m_conference.reset();
        m_context.reset();
        m_session.reset();
    }

    // Stays null until the test's first OnLoop block has created it; the context later shares
    // ownership of it.
    std::shared_ptr<EndpointCSTASession> m_session;
    std::shared_ptr<fsm::csta::ConferenceStateContext> m_context;
    std::shared_ptr<fsm::StateMachine> m_machine;
    std::shared_ptr<Journaling> m_conference;
    // Journaling writes here and the test reads it, so it must outlive m_conference. Being
    // declared later it would be destroyed first, which is why Drop() resets the conference
    // beforehand.
    Journal m_journal;
    // Taken by the scripted setup state only. Keeping it apart leaves m_journal free of setup
    // steps, as that one is compared entry by entry.
    Journal m_steps;
};

// The engine plays a fixed list of events over a real SIP session while the active state's own
// intake listens. The test waits for the last event's trace, then compares the whole journal, the
// context and the log.
TEST_F(CstaEventIntakeRealPeer, TheEnginesEventsReachTheConferenceEachAnsweredWithAnEmpty200) {
    VELMORA_NET_ISOLATED(.veth = true);
    StartEndpoint([&](const zor::base::SettingsIO&) {
        ASSERT_TRUE(m_parts->cstaSessions->SetCSTASettings(true));
    });
    // The same text serves as the calling device, as the initiator of the failed invitation and as
    // the context's local user address. The failed invitation of c-3 is reported because its
    // initiator matches that address.
    const std::string local = "sip:alice@" + Me();
    // The engine's focus, as SIPp fills in its address and port.
    const std::string focus = FocusUriTemplate();
    const std::string withPin = std::string("sip:conf-1:") + kPin + "@[local_ip]:[local_port]";
    // Gives the journal line "speaker c-2 after c-1". The report counts only inside a PrivateEvent
    // of the monitor, so it is wrapped in privateData here.
    const std::string speaker =
        "<privateData><private><ActiveSpeakerEvent "
        "xmlns=\"http://www.zelvane.com/conference/csta-ext/2010/namespace\"><activeSpeaker>c-2"
        "</activeSpeaker><previousActiveSpeakerId>c-1</previousActiveSpeakerId>"
        "</ActiveSpeakerEvent></private></privateData>";
    EngineOptions engineOptions;
    // The order here is the order of the expected journal. Three entries leave no trace in it: the
    // detected digits, the event of "another-monitor" and the SnapshotDevice request, which
    // carries the error SIPp must receive. The closing HeldEvent for c-9 comes after them, so once
    // its line is journalled the silent ones have had their turn and an unwanted line from them
    // would show.
    engineOptions.events = {
        Ev("OriginatedEvent", Conn("originatedConnection", "c-self") + Dev("callingDevice", local) +
                                  Dev("calledDevice", withPin) +
                                  "<localConnectionInfo>connected</localConnectionInfo>"
                                  "<cause>conference</cause>"),
        Ev("OriginatedEvent",
           Conn("originatedConnection", "c-2") + Dev("calledDevice", "sip:bob@127.0.0.1") +
               "<localConnectionInfo>connected</localConnectionInfo><correlatorData>"
               "<private xmlns=\"\"><ParticipantID>p-2</ParticipantID></private>"
               "</correlatorData><cause>newCall</cause>"),
        Ev("EstablishedEvent",
           Conn("establishedConnection", "c-2") + Dev("callingDevice", focus) +
               Dev("calledDevice", "\"Bob\" &lt;sip:bob@127.0.0.1&gt;") +
               "<localConnectionInfo>connected</localConnectionInfo><cause>normal</cause>"
               "<callCharacteristics><maintainanceCall>false</maintainanceCall>"
               "<highPriorityCall>true</highPriorityCall></callCharacteristics>" +
               Ext("<MediaStreamsEx><hasVoice>true</hasVoice><hasPrimaryVideo>true"
                   "</hasPrimaryVideo></MediaStreamsEx>")),
        Ev("SpeakerMuteEvent",
           "<auditoryApparatus>c-2</auditoryApparatus><speakerMuteOn>true"
           "</speakerMuteOn>" +
               Ext("<AudioMuteType><mutedViaFocus>false</mutedViaFocus>"
                   "<selfMute>true</selfMute><remoteMute>false</remoteMute>"
                   "</AudioMuteType>")),
        Ev("SpeakerMuteEvent",
           "<auditoryApparatus>0</auditoryApparatus><speakerMuteOn>true"
           "</speakerMuteOn>" +
               Ext("<MutedExcept><callId>c-self</callId></MutedExcept>")),
        Ev("HeldEvent", Conn("heldConnection", "c-2")),
        Ev("RetrievedEvent", Conn("retrievedConnection", "c-2")),
        Ev("MediaAttachedEvent", Conn("mediaConnection", "c-2") +
                                     "<mediaCallCharacteristics><mediaClass><voice>true</voice>"
                                     "<image>true</image></mediaClass></mediaCallCharacteristics>"),
        Ev("PrivateEvent", speaker),
        Ev("DoNotDisturbEvent", Dev("device", focus) + "<doNotDisturbOn>true</doNotDisturbOn>"),
        Ev("RecordEvent", Conn("connection", "0") + "<cause>activation</cause>"),
        Ev("RecordEvent", Conn("connection", "c-2") + "<cause>earlyStop</cause>"),
        Ev("ConnectionClearedEvent", Conn("droppedConnection", "c-2") + "<cause>normal</cause>"),
        Ev("FailedEvent", Dev("failingDevice", "sip:dave@127.0.0.1") +
                              Conn("failedConnection", "c-3") +
                              "<cause>busy</cause><correlatorData><private xmlns=\"\">"
                              "<ConferenceEngineActionInitiator>" +
                              local +
                              "</ConferenceEngineActionInitiator><ConferenceEngineAction>"
                              "InviteParticipant</ConferenceEngineAction></private>"
                              "</correlatorData>"),
        Ev("CallInformationEvent", Conn("connection", "c-self")),
        Ev("DtmfDetectedEvent",
           Conn("overConnection", "c-self") + "<cause>normal</cause><dtmfChar>12#404</dtmfChar>"),
        Ev("HeldEvent", Conn("heldConnection", "c-2"), "another-monitor"),
        {CstaDocument("SnapshotDevice"), "serviceNotSupported"},
        Ev("HeldEvent", Conn("heldConnection", "c-9")),
    };
    // Started before any session exists, because its port is part of both the engine URI and the
    // focus URI used below.
    SippConferenceEngine engine(m_dir, engineOptions);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    const std::string focusUri = FocusUri(engine.Port());
    // How the journal writes the participant of the EstablishedEvent. The final h comes from
    // highPriorityCall being true; maintainanceCall is false, so the characteristics line ends in
    // 01.
    const std::string bob = "c-2 sip:bob@127.0.0.1 s2 \"Bob\" h";

    // Opened before the session is created, so the search for the PIN covers the session's setup
    // as well as the events.
    zor::log::test::RootCapture capture("csta-intake-peer");
    OnLoop([&] {
        m_session = m_parts->cstaSessions->CreateNewCSTASession(engine.Uri());
        ASSERT_TRUE(m_session);
        // The CSTA-only INVITE carries the status request.
        EXPECT_TRUE(m_session->SendRequest(CstaDocument("RequestSystemStatus")));
    });
    // The machine is built only after the INVITE has been answered, so the active state finds an
    // established session for its monitor start.
    ASSERT_TRUE(WaitFor([&] {
        return OnLoop([&] { return m_session->GetState() == CSTASessionState_Established; });
    })) << engine.Failure();
    OnLoop([&] {
        m_context = std::make_shared<fsm::csta::ConferenceStateContext>(m_ep.get(), engine.Uri());
        // This is the public form, without the PIN. The context must hold the same text after the
        // engine has named its focus with one.
        m_context->SetConferenceURI(focusUri);
        m_context->SetLocalUserAddress(local);
        m_context->SetLocalUserURI("sip:alice@example.com");
        m_context->SetLocalUserID("self-1");
        // The session has to be in the context before the machine becomes active, since the active
        // state sends its monitor start on it.
        m_context->SetCSTASession(m_session);
        m_machine = std::make_shared<fsm::StateMachine>(m_context);
        m_conference = std::make_shared<Journaling>(m_journal);
        // Registered before the first transition, otherwise the journal would miss its opening
        // lines.
        m_machine->AddHandler(m_conference.get());
        m_machine->AddState(std::make_shared<fsm::FinishedState>(m_machine.get(), m_context),
                            false);
        m_machine->AddState(std::make_shared<fsm::csta::ActiveState>(m_machine.get(), m_context),
                            false);
        // An empty Script lets this state pass straight on to active: the journal shows
        // KDCCS_Initializing followed by KDCCS_Active with nothing between them.
        m_machine->AddState(std::make_shared<fsm::test::ScriptedSetupState<fsm::InitializingState>>(
                                m_machine.get(), m_context, fsm::test::Script{}, m_steps),
                            false);
        m_machine->AddState(
            std::make_shared<fsm::InitializationPendingState>(m_machine.get(), m_context), true);
        // Requested last, when each state the machine will pass through has been added.
        m_machine->DelayTransitionTo(KDCCS_Initializing);
    });
    // The trace of the last event in the list, used both as the signal to stop waiting and as the
    // journal's final entry.
    const std::string last = "hold [c-9 s2] 0";
    ASSERT_TRUE(WaitFor([&] {
        // The empty check comes first because back() on an empty vector is undefined.
        return OnLoop([&] { return !m_journal.empty() && m_journal.back() == last; });
    })) << engine.Failure();
    OnLoop([&] {
        EXPECT_EQ(m_machine->GetCurrentStateValue(), KDCCS_Active);
        EXPECT_EQ(m_context->GetMonitorCrossRefID(), kMonitorCrossRefId);
        // Comparing the whole vector checks the order and also that nothing extra was raised.
        // "start adding" follows the engine's answer to the monitor start. Connection "0" records
        // the whole conference, giving "recording 1 0", while c-2 gives a line of its own;
        // activation is written as 1 and earlyStop as 3. The busy failure becomes reason 408.
        EXPECT_EQ(m_journal, (Journal{
                                 "KDCCS_Initializing 0 200",
                                 "KDCCS_Active 0 200",
                                 "can start adding",
                                 "start adding",
                                 "layouts outdated",
                                 "users [c-self id=self-1 s1 p1111]",
                                 "users [c-2 id=p-2 s1]",
                                 "users [" + bob + "]",
                                 "characteristics [" + bob + "] 01",
                                 "audio [" + bob + "] sendrecv",
                                 "video [" + bob + "] sendrecv",
                                 "mute [c-2 s2] 010 0",
                                 "mute all 1 [c-self] 0",
                                 "hold [c-2 s2] 0",
                                 "resume [c-2 s2] 0",
                                 "audio [c-2 s5] sendrecv",
                                 "video [c-2 s5] sendrecv",
                                 "presentation [c-2 s5] inactive",
                                 "speaker c-2 after c-1",
                                 "lock 1",
                                 "recording 1 0",
                                 "recording c-2 3 0",
                                 "users [c-2 s4]",
                                 "users [c-3 sip:dave@127.0.0.1 s4 r408]",
                                 "self call c-self",
                                 last,
                             }));
        // The engine named its focus with a PIN: the public form is the
        // conference's, the private one kept beside it.
        EXPECT_EQ(m_context->GetConferenceURI(), focusUri);
        EXPECT_TRUE(m_context->IsFocusURIPrivate());
        // Address and port are the ones SIPp filled in, so the URI is put together from the
        // running engine's port.
        EXPECT_EQ(
            m_context->GetPrivateFocusURI(),
            std::string("sip:conf-1:") + kPin + "@127.0.0.1:" + std::to_string(engine.Port()));
        EXPECT_EQ(m_context->GetConferencePassword(), kPin);
        m_machine->TransitionTo(KDCCS_Finished);
    });
    // A result of 0 also stands for the checks SIPp makes itself: the 200 answers without a body
    // and the CSTA error for SnapshotDevice.
    ASSERT_EQ(engine.Wait(20s), 0) << engine.Failure();
    // No log line holds the PIN; the conference logs its focus twice.
    EXPECT_TRUE(NoSecretLogged(capture.Events(), {kPin}));
    std::size_t focusLines = 0;
    for (const zor::log::EventPtr& event : capture.Events()) {
        // rfind with position 0 matches only at the start, so this keeps categories that begin
        // with "conference" and skips the rest without scanning them.
        if (event->GetCategoryName().rfind("conference", 0) != 0) {
            continue;
        }
        // Built from pointer and size, so it does not depend on a terminating zero in the event's
        // data.
        const std::string line(event->data(), event->size());
        // The words match the log line of the private focus as well as that of the public one.
        focusLines += line.find("focus URI to") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(focusLines, 2u);
}

}  // namespace
}  // namespace conference::test
