// A whole conference through our classes against the SIPp conference engine,
// in a network namespace of the test's own (veth pair, SIP on 127.0.0.1):
// the conference collections with the CSTA flavour make the conference for
// the engine's URI; `Initialize` runs the machine's steps on the wire to
// Active; the engine's events reach the participants and the public events;
// our hold, resume, mute, unmute, add, lock, mute-all and leave reach the
// engine and come back as the participants' and the conference's states.
// The loopback capture shows the documents where they belong, and no log
// line shows the focus password.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "ConferenceTestEndpoint.h"
#include "IsolatedNetwork.h"
#include "RootCapture.h"
#include "SipCorePeer.h"
#include "SippConferenceEngine.h"
#include "SippPeer.h"
#include "SippPeerFixture.h"
#include "StateEventJournal.h"
#include "UaFixture.h"
#include "WireCapture.h"
#include "conference/Conference.h"
#include "conference/ConferenceEventHandler.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/ParticipantsEventHandler.h"
#include "endpoint/EndpointCSTASessions.h"
#include "zor/base/SettingsIO.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using ParticipantPtr = std::shared_ptr<Participant>;

std::string Ev(const std::string& root, const std::string& inner) {
    return EventDocument(root, inner, kMonitorCrossRefId);
}

// Runs a facade call; a refusal it throws becomes the test's failure.
template <class F>
bool Refused(F&& f) {
    try {
        return !f();
    } catch (const zor::base::Exception& e) {
        ADD_FAILURE() << e.GetDescription();
        return true;
    }
}

std::string Who(const ParticipantPtr& participant) {
    return participant ? participant->GetCallID() : std::string("-");
}

// The public events of the conference and its participants, in order.
class PublicEvents : public ConferenceEventHandlerDefaultImpl, public ParticipantsEventHandler {
public:
    void OnNewConferenceConnectionState(const std::shared_ptr<Conference>&,
                                        KDConferenceConnectionState state,
                                        KDConferenceConnectionReasonCode reason) override {
        seen.push_back("state " + std::to_string(state) + " " + std::to_string(reason));
    }
    void OnParticipantStateChanged(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                                   KDParticipantState state, KDParticipantReasonCode) override {
        seen.push_back("participant " + Who(p) + " " + std::to_string(state));
    }
    void OnConferenceLockChanged(const std::shared_ptr<Conference>&, bool locked,
                                 KDConferenceControlReasonCode reason) override {
        seen.push_back("lock " + std::to_string(locked) + " " + std::to_string(reason));
    }
    void OnMuteAllChanged(const std::shared_ptr<Conference>&, bool mute,
                          KDConferenceControlReasonCode reason) override {
        seen.push_back("mute-all " + std::to_string(mute) + " " + std::to_string(reason));
    }
    void OnMuteParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& p, bool a,
                           bool b, bool c, KDParticipantReasonCode reason) override {
        seen.push_back("mute " + Who(p) + " " + std::to_string(a) + std::to_string(b) +
                       std::to_string(c) + " " + std::to_string(reason));
    }
    void OnUnmuteParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                             KDParticipantReasonCode reason) override {
        seen.push_back("unmute " + Who(p) + " " + std::to_string(reason));
    }
    void OnHoldParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                           KDParticipantReasonCode reason) override {
        seen.push_back("hold " + Who(p) + " " + std::to_string(reason));
    }
    void OnResumeParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                             KDParticipantReasonCode reason) override {
        seen.push_back("resume " + Who(p) + " " + std::to_string(reason));
    }
    void OnParticipantLeaveConference(const std::shared_ptr<Conference>&,
                                      const ParticipantPtr& p) override {
        seen.push_back("left " + Who(p));
    }
    void OnConferenceEnded(const std::shared_ptr<Conference>&) override { seen.push_back("ended"); }
    void OnParticipantCreated(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                              KDParticipantState state, KDParticipantReasonCode) override {
        seen.push_back("created " + Who(p) + " " + std::to_string(state));
    }
    void OnParticipantRemoved(const std::shared_ptr<Conference>&,
                              const ParticipantPtr& p) override {
        seen.push_back("removed " + Who(p));
    }
    bool Has(const std::string& line) const {
        return std::find(seen.begin(), seen.end(), line) != seen.end();
    }

    Strings seen;
};

// Gives each CSTA-only session the local user's address and contact, as
// the client's identity does (the test endpoint has none).
class LocalIdentity : public EndpointCSTASessionsEventHandlerDefaultImpl {
public:
    void OnCSTASessionCreated(const EndpointCSTASessionPtr& session) override {
        if (session->GetEndpointCall() != nullptr) {
            return;
        }
        zor::sip::CSTACall* call = session->GetCSTACall().get();
        call->setLocalAddress(zor::sip::test::MakeAddress(local));
        call->localContact = zor::sip::test::MakeContact(local);
    }
    std::string local;
};

class CstaConferenceRealPeer : public SippPeerFixture<ConferenceTestEndpoint, ConferenceTestParts> {
protected:
    void Drop() override {
        if (m_conference) {
            m_conference->Events::RemoveHandler(&m_public);
            if (m_conference->GetParticipants()) {
                m_conference->GetParticipants()->ParticipantsEvents::RemoveHandler(&m_public);
            }
            m_conference.reset();
        }
        m_parts->cstaSessions->SessionsEvents::RemoveHandler(&m_identity);
        m_conferences->Terminate();
        m_services->Terminate();
        m_ep->conferences.reset();
        m_ep->services.reset();
    }
    void AfterDestroy() override {
        m_conferences.reset();
        m_services.reset();
    }
    void Begin() {
        StartEndpoint([&](const zor::base::SettingsIO& settings) {
            m_services = std::make_shared<ConferenceServices>(
                settings.CreateSubkeySettingsIO(ConferenceServices::SETTINGS_KEY), m_ep.get());
            m_ep->services = m_services;
            m_conferences = std::make_shared<Conferences>(m_ep.get());
            m_ep->conferences = m_conferences;
            ASSERT_TRUE(m_parts->cstaSessions->SetCSTASettings(true));
            m_identity.local = "sip:alice@" + Me();
            m_parts->cstaSessions->SessionsEvents::AddHandler(&m_identity);
        });
    }
    // Whether the engine sent `count` answers naming `root`, in time.
    bool Answered(const SippConferenceEngine& engine, const std::string& root, int count) {
        return WaitFor([&] {
            int sent = 0;
            for (const auto& entry : engine.Trace()) {
                sent += !entry.received && entry.text.find("<" + root) != std::string::npos;
            }
            return sent >= count;
        });
    }
    ParticipantPtr ByCall(const std::string& callId) {
        const auto& participants = m_conference->GetParticipants();
        for (unsigned i = 0; i < participants->GetCount(); ++i) {
            ParticipantPtr p;
            participants->GetItem(i, p);
            if (p && p->GetCallID() == callId) {
                return p;
            }
        }
        return nullptr;
    }
    ::testing::AssertionResult Seen(const std::string& line) {
        if (WaitFor([&] { return OnLoop([&] { return m_public.Has(line); }); })) {
            return ::testing::AssertionSuccess();
        }
        std::string seen;
        OnLoop([&] {
            for (const std::string& s : m_public.seen) {
                seen += "\n  " + s;
            }
        });
        return ::testing::AssertionFailure() << "no \"" << line << "\" among" << seen;
    }

    std::shared_ptr<ConferenceServices> m_services;
    std::shared_ptr<Conferences> m_conferences;
    std::shared_ptr<Conference> m_conference;
    PublicEvents m_public;
    LocalIdentity m_identity;
};

TEST_F(CstaConferenceRealPeer,
       ConferenceGoesActiveTakesTheEnginesEventsAndItsRequestsReachTheEngine) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!endpoint::test::WireCapture::Available()) {
        GTEST_SKIP() << "tshark or dumpcap missing";
    }
    endpoint::test::WireCapture wire(m_dir);
    ASSERT_TRUE(wire.Seen(1)) << "the capture did not start";
    Begin();
    const std::string local = "sip:alice@" + Me();
    const std::string withPin = "sip:conf-1:4321@[local_ip]:[local_port]";
    EngineOptions options;
    options.dialogs = 2;
    options.answers.insert(
        options.answers.begin(),
        {{"HoldCall",
          200,
          CstaDocument("HoldCallResponse"),
          {Ev("HeldEvent", Conn("heldConnection", "c-3"))}},
         {"RetrieveCall",
          200,
          CstaDocument("RetrieveCallResponse"),
          {Ev("RetrievedEvent", Conn("retrievedConnection", "c-3"))}},
         {"SetSpeakerMute", 200, CstaDocument("SetSpeakerMuteResponse")},
         {"MakeCall", 200,
          CstaDocument("MakeCallResponse", "<callingDevice><callID>c-4</callID></callingDevice>")},
         {"SetDoNotDisturb",
          200,
          CstaDocument("SetDoNotDisturbResponse"),
          {Ev("DoNotDisturbEvent",
              Dev("device", FocusUriTemplate()) + "<doNotDisturbOn>true</doNotDisturbOn>")}},
         {"GetDisplay", 200,
          CstaDocument("GetDisplayResponse",
                       "<displayList><displayListItem><displayID>1x1,2x2</displayID>"
                       "<logicalColumns>0</logicalColumns></displayListItem></displayList>")}});
    options.events = {
        Ev("OriginatedEvent", Conn("originatedConnection", "c-self") + Dev("callingDevice", local) +
                                  Dev("calledDevice", withPin) +
                                  "<localConnectionInfo>connected</localConnectionInfo>"
                                  "<cause>conference</cause>"),
        // Our own connection, marked high priority: we may lock.
        Ev("EstablishedEvent", Conn("establishedConnection", "c-self") +
                                   Dev("callingDevice", FocusUriTemplate()) +
                                   Dev("calledDevice", local) +
                                   "<localConnectionInfo>connected</localConnectionInfo>"
                                   "<cause>normal</cause><callCharacteristics>"
                                   "<highPriorityCall>true</highPriorityCall>"
                                   "</callCharacteristics>"),
        Ev("OriginatedEvent",
           Conn("originatedConnection", "c-2") + Dev("calledDevice", "sip:bob@127.0.0.1") +
               "<localConnectionInfo>connected</localConnectionInfo><correlatorData>"
               "<private xmlns=\"\"><ParticipantID>p-2</ParticipantID></private>"
               "</correlatorData><cause>newCall</cause>"),
        Ev("EstablishedEvent", Conn("establishedConnection", "c-2") +
                                   Dev("callingDevice", FocusUriTemplate()) +
                                   Dev("calledDevice", "\"Bob\" &lt;sip:bob@127.0.0.1&gt;") +
                                   "<localConnectionInfo>connected</localConnectionInfo>"
                                   "<cause>normal</cause>"),
        Ev("OriginatedEvent",
           Conn("originatedConnection", "c-3") + Dev("calledDevice", "sip:carol@127.0.0.1") +
               "<localConnectionInfo>connected</localConnectionInfo><correlatorData>"
               "<private xmlns=\"\"><ParticipantID>p-3</ParticipantID></private>"
               "</correlatorData><cause>newCall</cause>"),
        Ev("EstablishedEvent", Conn("establishedConnection", "c-3") +
                                   Dev("callingDevice", FocusUriTemplate()) +
                                   Dev("calledDevice", "sip:carol@127.0.0.1") +
                                   "<localConnectionInfo>connected</localConnectionInfo>"
                                   "<cause>normal</cause>"),
        Ev("SpeakerMuteEvent",
           "<auditoryApparatus>c-2</auditoryApparatus><speakerMuteOn>true</speakerMuteOn>" +
               Ext("<AudioMuteType><mutedViaFocus>false</mutedViaFocus><selfMute>true"
                   "</selfMute><remoteMute>false</remoteMute></AudioMuteType>")),
        Ev("HeldEvent", Conn("heldConnection", "c-2")),
        Ev("RetrievedEvent", Conn("retrievedConnection", "c-2")),
        Ev("ConnectionClearedEvent", Conn("droppedConnection", "c-2") + "<cause>normal</cause>"),
    };
    SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    const std::string focus = FocusUri(engine.Port());

    zor::log::test::RootCapture capture("csta-conference-peer");
    std::shared_ptr<EndpointCall> call;
    OnLoop([&] {
        try {
            ASSERT_TRUE(m_services->Add(engine.Uri(), KDCST_CSTA));
            m_conference = m_conferences->CreateNewConference(engine.Uri());
            ASSERT_TRUE(m_conference);
            m_conference->Events::AddHandler(&m_public);
            ASSERT_TRUE(m_conference->GetParticipants());
            m_conference->GetParticipants()->ParticipantsEvents::AddHandler(&m_public);
            call = m_conference->Initialize();
            ASSERT_TRUE(call);
            // The test endpoint has no identity of its own to send.
            call->setLocalAddress(zor::sip::test::MakeAddress(local));
            call->localContact = zor::sip::test::MakeContact(local);
        } catch (const zor::base::Exception& e) {
            FAIL() << e.GetDescription();
        }
        ASSERT_TRUE(call);
    });
    // The test endpoint has no media hardware: the call's media is ready
    // once it is prepared, as the desktop handler reports.
    ASSERT_TRUE(WaitFor([&] {
        return OnLoop([&] { return call->GetState() == zor::sip::CALL_PREPARING; });
    })) << engine.Failure();
    OnLoop([&] { call->onActiveStateSuccess(); });
    const auto lines = [&capture] {
        std::string text;
        for (const zor::log::EventPtr& event : capture.Events()) {
            if (event->GetCategoryName().rfind("sip", 0) != 0 &&
                event->GetCategoryName().rfind("net", 0) != 0) {
                text += event->GetCategoryName() + ": " +
                        std::string(event->data(), event->size()) + "\n";
            }
        }
        return text;
    };
    const bool active = WaitFor(
        [&] { return OnLoop([&] { return m_conference->GetConnectionState() == KDCCS_Active; }); });
    if (!active) {
        std::string lines;
        for (const zor::log::EventPtr& event : capture.Events()) {
            lines +=
                event->GetCategoryName() + ": " + std::string(event->data(), event->size()) + "\n";
        }
        FAIL() << lines << engine.Failure();
    }
    // The engine's last event took Bob out; Carol stays connected.
    ASSERT_TRUE(Seen("left c-2")) << lines();
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        EXPECT_EQ(m_conference->GetCall(), call);
        // The engine named its focus with a PIN: the conference shows the
        // public form.
        EXPECT_EQ(m_conference->GetURI(), focus);
        const ParticipantPtr bob = ByCall("c-2");
        ASSERT_TRUE(bob);
        EXPECT_EQ(bob->GetState(), KDPS_Disconnected);
        EXPECT_FALSE(bob->IsOnHold());
        const ParticipantPtr carol = ByCall("c-3");
        ASSERT_TRUE(carol);
        EXPECT_EQ(carol->GetState(), KDPS_Connected);
        EXPECT_EQ(m_public.seen,
                  (Strings{"created  0", "state 2 0", "state 6 0", "participant c-self 1",
                           "participant c-self 2", "created  0", "participant c-2 2", "created  0",
                           "participant c-3 2", "mute c-2 010 0", "hold c-2 0", "resume c-2 0",
                           "left c-2"}));
        EXPECT_FALSE(Refused([&] { return carol->Hold(); }));
    });
    // Each request's answer, then the engine's event, reach the participant.
    ASSERT_TRUE(Seen("hold c-3 0")) << lines();
    OnLoop([&] {
        EXPECT_TRUE(ByCall("c-3")->IsOnHold());
        EXPECT_FALSE(Refused([&] { return ByCall("c-3")->Resume(); }));
    });
    ASSERT_TRUE(Seen("resume c-3 0")) << lines();
    OnLoop([&] {
        EXPECT_FALSE(ByCall("c-3")->IsOnHold());
        EXPECT_FALSE(Refused([&] { return ByCall("c-3")->Mute(); }));
    });
    ASSERT_TRUE(Answered(engine, "SetSpeakerMuteResponse", 1)) << engine.Failure();
    OnLoop([&] { EXPECT_FALSE(Refused([&] { return m_conference->ModifyLock(true); })); });
    ASSERT_TRUE(Seen("lock 1 0")) << lines();
    OnLoop([&] {
        EXPECT_TRUE(m_conference->GetIsLocked());
        EXPECT_FALSE(Refused([&] { return ByCall("c-3")->Unmute(); }));
    });
    ASSERT_TRUE(Answered(engine, "SetSpeakerMuteResponse", 2)) << engine.Failure();
    OnLoop([&] {
        EXPECT_FALSE(Refused([&] {
            return m_conference->GetParticipants()->AddParticipant("sip:dave@127.0.0.1",
                                                                   std::string("Dave"));
        }));
    });
    ASSERT_TRUE(Answered(engine, "MakeCallResponse", 1)) << engine.Failure();
    OnLoop([&] { EXPECT_FALSE(Refused([&] { return m_conference->MuteAll(); })); });
    ASSERT_TRUE(Answered(engine, "SetSpeakerMuteResponse", 3)) << engine.Failure();
    OnLoop([&] { EXPECT_TRUE(m_conference->Leave()); });
    ASSERT_TRUE(WaitFor([&] {
        return OnLoop([&] { return m_conference->GetConnectionState() == KDCCS_Finished; });
    }));
    ASSERT_EQ(engine.Wait(20s), 0) << engine.Failure();
    OnLoop([&] { call.reset(); });

    // The focus password stays out of every conference log line of the run
    // (the SIP transport's trace shows the engine's message as it came);
    // the private focus is logged masked.
    std::size_t masked = 0;
    for (const zor::log::EventPtr& event : capture.Events()) {
        const std::string line(event->data(), event->size());
        if (event->GetCategoryName().rfind("conference", 0) == 0) {
            EXPECT_EQ(line.find("4321"), std::string::npos) << line;
            masked += line.find("private focus URI to sip:conf-1:********@") != std::string::npos;
        }
    }
    EXPECT_EQ(masked, 1u);

    // The wire: the status request opens the CSTA-only dialog; every later
    // document rides an INFO; our answers to the events are empty 200s.
    ASSERT_TRUE(wire.Seen(2)) << "the capture did not catch up";
    wire.Stop();
    const std::vector<WireMessage> messages = CstaWireMessages(wire);
    Strings requests;
    std::size_t emptyAnswers = 0;
    bool firstInvite = true;
    for (const WireMessage& m : messages) {
        if (m.method == "INVITE" && firstInvite) {
            firstInvite = false;
            EXPECT_EQ(m.contentType, "application/csta+xml");
            ASSERT_FALSE(m.tags.empty());
            EXPECT_EQ(m.tags.front(), "RequestSystemStatus");
        } else if (m.method == "INFO" && !m.tags.empty()) {
            EXPECT_EQ(m.contentType, "application/csta+xml") << m.cseq;
            requests.push_back(m.tags.front());
            if (m.tags.front() == "MakeCall") {
                ASSERT_GE(m.tags.size(), 2u);
                EXPECT_EQ(m.tags[1], "correlatorData");
            }
        } else if (m.status == 200 && m.cseq.find(" INFO") != std::string::npos &&
                   m.length == "0") {
            ++emptyAnswers;
        }
    }
    EXPECT_FALSE(firstInvite);
    for (const char* root :
         {"GetCSTAFeatures", "MakeConnection", "RequestSystemStatus", "MonitorStart", "HoldCall",
          "RetrieveCall", "SetSpeakerMute", "MakeCall", "SetDoNotDisturb"}) {
        EXPECT_NE(std::find(requests.begin(), requests.end(), root), requests.end()) << root;
    }
    std::size_t engineEvents = options.events.size();
    for (const EngineAnswer& answer : options.answers) {
        engineEvents += answer.then.size();
    }
    EXPECT_EQ(emptyAnswers, engineEvents);
    EXPECT_EQ(MalformedOrExpert(wire), "");
}

}  // namespace
}  // namespace conference::test
