// The endpoint's recording notices on a whole conference against the SIPp
// conference engine, in a network namespace of the test's own (veth pair,
// SIP on 127.0.0.1): the endpoint has the conference collection and our
// RecordEvent codec installed and runs the notification service over a real
// recording manager. A local recording under way when our own participant
// joins, and its end, reach the engine as local-recording notices; the
// engine's Record events come back as the conference's and a participant's
// recording reports; no log line holds the focus PIN.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ConferenceTestEndpoint.h"
#include "FakeRecordable.h"
#include "IsolatedNetwork.h"
#include "RootCapture.h"
#include "SecretFreeLog.h"
#include "SipCorePeer.h"
#include "SippConferenceEngine.h"
#include "SippPeer.h"
#include "SippPeerFixture.h"
#include "StateEventJournal.h"
#include "UaFixture.h"
#include "conference/Conference.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/csta/ccevents/RecordEventCodec.h"
#include "endpoint/EndpointCSTASessions.h"
#include "recording/Manager.h"
#include "recording/NotificationService.h"
#include "recording/Session.h"
#include "zor/base/SettingsIO.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

constexpr const char* kPin = "90417263";
constexpr const char* kNamespace2016 = "http://www.zelvane.com/conference/csta-ext/2016/namespace";

std::string Ev(const std::string& root, const std::string& inner) {
    return EventDocument(root, inner, kMonitorCrossRefId);
}

// The service's reports, with the call ID of a reported participant.
class Reports : public recording::NotificationServiceEventHandler {
public:
    void OnLocalRecordingStateChanged(const std::shared_ptr<recording::Session>&,
                                      KDRecordingSessionState state, KDRSSReasonCode) override {
        seen.push_back("local " + std::to_string(state));
    }
    void OnRemoteEndpointRecordingStateChanged(const std::shared_ptr<recording::CallView>& call,
                                               KDRecordingSessionState state,
                                               KDRSSReasonCode) override {
        seen.push_back("remote " + (call ? call->GetCallId() : std::string("-")) + " " +
                       std::to_string(state));
    }
    void OnConferenceRecordingStateChanged(
        const std::shared_ptr<recording::ConferenceView>& view, KDRecordingSessionState state,
        KDRSSReasonCode reason) override {
        seen.push_back(std::string(view == conference ? "conference " : "other conference ") +
                       std::to_string(state) + " " + std::to_string(reason));
    }
    void OnParticipantRecordingStateChanged(
        const std::shared_ptr<recording::ParticipantView>& view, KDRecordingSessionState state,
        KDRSSReasonCode reason) override {
        std::string who = "-";
        const auto& participants = conference->GetParticipants();
        for (unsigned i = 0; participants && i < participants->GetCount(); ++i) {
            std::shared_ptr<Participant> p;
            participants->GetItem(i, p);
            if (p && p->AsView() == view) {
                who = p->GetCallID();
            }
        }
        seen.push_back("participant " + who + " " + std::to_string(state) + " " +
                       std::to_string(reason));
    }

    std::shared_ptr<Conference> conference;
    Strings seen;
};

// Gives each CSTA-only session the local user's address and contact (the
// test endpoint has no identity of its own).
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

class CstaConferenceRecordingRealPeer
    : public SippPeerFixture<ConferenceTestEndpoint, ConferenceTestParts> {
protected:
    void Drop() override {
        if (m_notices) {
            m_notices->RemoveHandler(&m_reports);
            m_notices.reset();
        }
        m_session.reset();
        m_reports.conference.reset();
        m_conference.reset();
        m_parts->cstaSessions->SessionsEvents::RemoveHandler(&m_identity);
        m_conferences->Terminate();
        m_services->Terminate();
        m_ep->SetConferences(nullptr);
        m_ep->SetRecordingManager(nullptr);
        m_ep->conferences.reset();
        m_ep->services.reset();
    }
    void AfterDestroy() override {
        m_conferences.reset();
        m_services.reset();
    }
    // The endpoint with its conferences, our codec, a recording manager
    // over a storage root of the test's and the notification service.
    void Begin() {
        const std::string root = m_dir.MakeDirectory("recordings");
        StartEndpoint([&](const zor::base::SettingsIO& settings) {
            m_services = std::make_shared<ConferenceServices>(
                settings.CreateSubkeySettingsIO(ConferenceServices::SETTINGS_KEY), m_ep.get());
            m_ep->services = m_services;
            m_conferences = std::make_shared<Conferences>(m_ep.get());
            m_ep->conferences = m_conferences;
            m_ep->SetConferences(m_conferences);
            m_ep->SetRecordEventCodec(std::make_shared<csta::ccevents::RecordEventCodec>());
            auto recordings =
                zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path() + "/recording");
            long error = 0;
            ASSERT_TRUE(recordings.WriteString(recording::Manager::kRecordingFolderKey, root, error));
            m_ep->SetRecordingManager(
                std::make_shared<recording::Manager>(m_media, "conf", recordings));
            ASSERT_EQ(m_ep->GetRecordingManager()->GetStorageRoot(), root);
            ASSERT_TRUE(m_parts->cstaSessions->SetCSTASettings(true));
            m_identity.local = "sip:alice@" + Me();
            m_parts->cstaSessions->SessionsEvents::AddHandler(&m_identity);
            m_notices = std::make_unique<recording::NotificationService>(m_ep);
            m_notices->AddHandler(&m_reports);
            ASSERT_TRUE(m_notices->Start());
        });
    }
    // The local-recording notices the engine received, as
    // "<conferenceId> <callId> <active>".
    static Strings Notices(const SippConferenceEngine& engine) {
        static const std::regex notice(
            "<LocalRecordingNotification[^>]*>.*<conferenceId[^>]*>([^<]*)</conferenceId>.*"
            "<callId[^>]*>([^<]*)</callId>.*<active[^>]*>([^<]*)</active>");
        Strings found;
        for (const auto& entry : engine.Trace()) {
            std::string text = entry.text;
            std::replace(text.begin(), text.end(), '\n', ' ');
            std::smatch m;
            if (entry.received && std::regex_search(text, m, notice)) {
                found.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
            }
        }
        return found;
    }
    // Whether the engine received any request holding `text`.
    static bool Received(const SippConferenceEngine& engine, const std::string& text) {
        for (const auto& entry : engine.Trace()) {
            if (entry.received && entry.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    recording::test::FakeRecordable m_media;
    std::shared_ptr<ConferenceServices> m_services;
    std::shared_ptr<Conferences> m_conferences;
    std::shared_ptr<Conference> m_conference;
    std::unique_ptr<recording::NotificationService> m_notices;
    std::shared_ptr<recording::Session> m_session;
    Reports m_reports;
    LocalIdentity m_identity;
};

TEST_F(CstaConferenceRecordingRealPeer,
       LocalRecordingReachesTheEngineAndTheEnginesRecordEventsComeBackAsReports) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    const std::string local = "sip:alice@" + Me();
    const std::string withPin = std::string("sip:conf-1:") + kPin + "@[local_ip]:[local_port]";
    EngineOptions options;
    options.dialogs = 2;
    options.answers.insert(
        options.answers.begin(),
        {"LocalRecordingNotification", 200,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><LocalRecordingNotificationResponse xmlns=\"" +
             std::string(kNamespace2016) + "\"/>"});
    options.events = {
        Ev("OriginatedEvent", Conn("originatedConnection", "c-self") + Dev("callingDevice", local) +
                                  Dev("calledDevice", withPin) +
                                  "<localConnectionInfo>connected</localConnectionInfo>"
                                  "<cause>conference</cause>"),
        // Our own connection's call: the conference takes the PIN as its guest PIN.
        Ev("CallInformationEvent", Conn("connection", "c-self")),
        Ev("EstablishedEvent", Conn("establishedConnection", "c-self") +
                                   Dev("callingDevice", FocusUriTemplate()) +
                                   Dev("calledDevice", local) +
                                   "<localConnectionInfo>connected</localConnectionInfo>"
                                   "<cause>normal</cause>"),
        Ev("OriginatedEvent",
           Conn("originatedConnection", "c-2") + Dev("calledDevice", "sip:bob@127.0.0.1") +
               "<localConnectionInfo>connected</localConnectionInfo><correlatorData>"
               "<private xmlns=\"\"><ParticipantID>p-2</ParticipantID></private>"
               "</correlatorData><cause>newCall</cause>"),
        Ev("EstablishedEvent", Conn("establishedConnection", "c-2") +
                                   Dev("callingDevice", FocusUriTemplate()) +
                                   Dev("calledDevice", "sip:bob@127.0.0.1") +
                                   "<localConnectionInfo>connected</localConnectionInfo>"
                                   "<cause>normal</cause>"),
        Ev("RecordEvent", Conn("connection", "0") + "<cause>activation</cause>"),
        Ev("RecordEvent", Conn("connection", "c-2") + "<cause>activation</cause>"),
        Ev("RecordEvent", Conn("connection", "c-2") + "<cause>earlyStop</cause>"),
    };
    SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    // The notices name the conference by its public focus.
    const std::string focus = FocusUri(engine.Port());

    zor::log::test::RootCapture capture("csta-recording-peer");
    // A recording under way before the conference.
    OnLoop([&] {
        m_session = m_ep->GetRecordingManager()->CreateSession(KDRST_LocalFiles);
        ASSERT_TRUE(m_session);
        EXPECT_TRUE(m_session->Start());
    });
    std::shared_ptr<EndpointCall> call;
    OnLoop([&] {
        try {
            ASSERT_TRUE(m_services->Add(engine.Uri(), KDCST_CSTA));
            m_conference = m_conferences->CreateNewConference(engine.Uri());
            ASSERT_TRUE(m_conference);
            m_reports.conference = m_conference;
            call = m_conference->Initialize();
            ASSERT_TRUE(call);
            call->setLocalAddress(zor::sip::test::MakeAddress(local));
            call->localContact = zor::sip::test::MakeContact(local);
        } catch (const zor::base::Exception& e) {
            FAIL() << e.GetDescription();
        }
    });
    ASSERT_TRUE(call);
    // No media hardware: the call's media is ready once it is prepared.
    ASSERT_TRUE(WaitFor([&] {
        return OnLoop([&] { return call->GetState() == zor::sip::CALL_PREPARING; });
    })) << engine.Failure();
    OnLoop([&] { call->onActiveStateSuccess(); });

    const Strings started = {"local 1", "conference 1 0", "participant c-2 1 0",
                             "participant c-2 3 0"};
    const bool reported =
        WaitFor([&] { return OnLoop([&] { return m_reports.seen == started; }); });
    const bool told =
        WaitFor([&] { return Notices(engine) == Strings{focus + " c-self true"}; });
    OnLoop([&] { EXPECT_EQ(m_reports.seen, started); });
    ASSERT_TRUE(reported) << engine.Failure();
    // Our participant joined while we recorded: the engine learnt it.
    ASSERT_TRUE(told) << engine.Failure();
    OnLoop([&] {
        EXPECT_EQ(m_conference->GetConnectionState(), KDCCS_Active);
        EXPECT_EQ(m_conference->GetURI(), focus);
        // The PIN went through our classes: the conference keeps it.
        EXPECT_EQ(m_conference->GetGuestPin(), kPin);
        EXPECT_EQ(m_conference->GetRecordingState(), KDRSS_Recording);
        const auto& participants = m_conference->GetParticipants();
        Strings recorded;
        for (unsigned i = 0; i < participants->GetCount(); ++i) {
            std::shared_ptr<Participant> p;
            participants->GetItem(i, p);
            recorded.push_back(p->GetCallID() + " " + std::to_string(p->GetRecordingState()));
        }
        EXPECT_EQ(recorded, (Strings{"c-self 0", "c-2 3"}));
        EXPECT_TRUE(m_session->Stop());
    });
    ASSERT_TRUE(WaitFor([&] { return Notices(engine).size() == 2; })) << engine.Failure();
    EXPECT_EQ(Notices(engine), (Strings{focus + " c-self true", focus + " c-self false"}));
    OnLoop([&] {
        EXPECT_EQ(m_reports.seen.back(), "local 3");
        EXPECT_TRUE(m_conference->Leave());
    });
    ASSERT_TRUE(WaitFor([&] {
        return OnLoop([&] { return m_conference->GetConnectionState() == KDCCS_Finished; });
    }));
    ASSERT_EQ(engine.Wait(20s), 0) << engine.Failure();
    OnLoop([&] { call.reset(); });
    // The notices went to the engine; no RecordEvent of ours did.
    EXPECT_FALSE(Received(engine, "<RecordEvent"));
    EXPECT_TRUE(NoSecretLogged(capture.Events(), {kPin}));
}

}  // namespace
}  // namespace conference::test
