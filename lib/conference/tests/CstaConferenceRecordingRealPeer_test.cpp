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
#include <string>
#include <utility>
#include <vector>

#include "ConferencePeerParts.h"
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
    void OnConferenceRecordingStateChanged(const std::shared_ptr<recording::ConferenceView>& view,
                                           KDRecordingSessionState state,
                                           KDRSSReasonCode reason) override {
        seen.push_back(std::string(view == conference ? "conference " : "other conference ") +
                       std::to_string(state) + " " + std::to_string(reason));
    }
    void OnParticipantRecordingStateChanged(const std::shared_ptr<recording::ParticipantView>& view,
                                            KDRecordingSessionState state,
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

class CstaConferenceRecordingRealPeer : public ConferencePeerFixture {
protected:
    void Drop() override {
        if (m_notices) {
            m_notices->RemoveHandler(&m_reports);
            m_notices.reset();
        }
        m_session.reset();
        m_reports.conference.reset();
        m_ep->SetConferences(nullptr);
        m_ep->SetRecordingManager(nullptr);
        ConferencePeerFixture::Drop();
    }
    // The endpoint with its conferences, our codec and a recording manager
    // over a storage root of the test's.
    void BeginRecording() {
        const std::string root = m_dir.MakeDirectory("recordings");
        Begin([&](const zor::base::SettingsIO&) {
            m_ep->SetConferences(m_conferences);
            m_ep->SetRecordEventCodec(std::make_shared<csta::ccevents::RecordEventCodec>());
            auto recordings =
                zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path() + "/recording");
            long error = 0;
            ASSERT_TRUE(
                recordings.WriteString(recording::Manager::kRecordingFolderKey, root, error));
            m_ep->SetRecordingManager(
                std::make_shared<recording::Manager>(m_media, "conf", recordings));
            ASSERT_EQ(m_ep->GetRecordingManager()->GetStorageRoot(), root);
        });
    }
    // On the loop.
    void StartNotices() {
        m_notices = std::make_unique<recording::NotificationService>(m_ep);
        m_notices->AddHandler(&m_reports);
        ASSERT_TRUE(m_notices->Start());
    }
    void StartRecording() {
        m_session = m_ep->GetRecordingManager()->CreateSession(KDRST_LocalFiles);
        ASSERT_TRUE(m_session);
        EXPECT_TRUE(m_session->Start());
    }
    // Our participant joins while we record (the service and the recording
    // started before the conference), or we start both in the active
    // conference. `contactParams` follow the Contact of the engine's answer
    // to our call.
    void Run(bool recordBeforeJoin, const std::string& contactParams = "");
    // The local-recording notices the engine received, as
    // "<conferenceId> <callId> <active>"; a retransmission (the same
    // dialog and CSeq) counts once.
    static Strings Notices(const SippConferenceEngine& engine) {
        Strings found;
        Strings cseqs;
        for (const auto& entry : engine.Trace()) {
            if (!entry.received ||
                entry.text.find("<LocalRecordingNotification") == std::string::npos) {
                continue;
            }
            const std::string cseq = Line(entry.text, "Call-ID:") + Line(entry.text, "CSeq:");
            if (std::find(cseqs.begin(), cseqs.end(), cseq) == cseqs.end()) {
                cseqs.push_back(cseq);
                found.push_back(Text(entry.text, "conferenceId") + " " +
                                Text(entry.text, "callId") + " " + Text(entry.text, "active"));
            }
        }
        return found;
    }
    // The first line of `message` that starts with `header`, or "".
    static std::string Line(const std::string& message, const std::string& header) {
        const std::size_t at = message.find("\n" + header);
        return at == std::string::npos ? "" : message.substr(at, message.find('\n', at + 1) - at);
    }
    // The text of the first element `name` of `xml`, or "?".
    static std::string Text(const std::string& xml, const std::string& name) {
        const std::size_t open = xml.find("<" + name);
        const std::size_t begin = open == std::string::npos ? open : xml.find('>', open);
        const std::size_t end =
            begin == std::string::npos ? begin : xml.find("</" + name + ">", begin);
        return end == std::string::npos ? "?" : xml.substr(begin + 1, end - begin - 1);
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
    std::unique_ptr<recording::NotificationService> m_notices;
    std::shared_ptr<recording::Session> m_session;
    Reports m_reports;
};

void CstaConferenceRecordingRealPeer::Run(bool recordBeforeJoin,
                                          const std::string& contactParams) {
    BeginRecording();
    const std::string local = Local();
    const std::string withPin = std::string("sip:conf-1:") + kPin + "@[local_ip]:[local_port]";
    EngineOptions options;
    options.dialogs = 2;
    options.contactParams = contactParams;
    // The engine answers each notice, then reports the recording of the
    // meeting and of Bob, who stops.
    EngineAnswer notice{"LocalRecordingNotification", 200,
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                        "<LocalRecordingNotificationResponse xmlns=\"" +
                            std::string(kNamespace2016) + "\"/>"};
    for (const auto& [callId, cause] : {std::pair<const char*, const char*>{"0", "activation"},
                                        {"c-2", "activation"},
                                        {"c-2", "earlyStop"}}) {
        notice.then.emplace_back(Ev("RecordEvent", Conn("connection", callId) + "<cause>" +
                                                       std::string(cause) + "</cause>"));
    }
    options.answers.insert(options.answers.begin(), notice);
    options.events = JoinEvents("c-self", withPin, local, "");
    // Our own connection's call: the conference takes the PIN as its guest PIN.
    options.events.emplace_back(Ev("CallInformationEvent", Conn("connection", "c-self")));
    for (const EngineEvent& event : JoinEvents("c-2", "sip:bob@127.0.0.1", local, "p-2")) {
        options.events.push_back(event);
    }
    SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    // The notices name the conference by its public focus.
    const std::string focus = FocusUri(engine.Port());

    zor::log::test::RootCapture capture("csta-recording-peer");
    if (recordBeforeJoin) {
        OnLoop([&] {
            StartNotices();
            StartRecording();
        });
        ASSERT_FALSE(HasFatalFailure());
    }
    std::shared_ptr<EndpointCall> call;
    Join(engine, call, [&] { m_reports.conference = m_conference; });
    ASSERT_FALSE(HasFatalFailure());
    if (!recordBeforeJoin) {
        ASSERT_TRUE(WaitFor([&] {
            return OnLoop([&] {
                const auto self = m_conference->GetSelfParticipant();
                return m_conference->GetConnectionState() == KDCCS_Active && self &&
                       self->GetState() == KDPS_Connected;
            });
        })) << engine.Failure();
        EXPECT_TRUE(Notices(engine).empty());
        OnLoop([&] {
            StartNotices();
            StartRecording();
        });
        ASSERT_FALSE(HasFatalFailure());
    }

    const Strings started = {"local 1", "conference 1 0", "participant c-2 1 0",
                             "participant c-2 3 0"};
    const bool reported =
        WaitFor([&] { return OnLoop([&] { return m_reports.seen == started; }); });
    const bool told = WaitFor([&] { return Notices(engine) == Strings{focus + " c-self true"}; });
    OnLoop([&] { EXPECT_EQ(m_reports.seen, started); });
    ASSERT_TRUE(reported) << engine.Failure();
    ASSERT_TRUE(told) << engine.Failure();
    OnLoop([&] {
        EXPECT_EQ(m_conference->GetConnectionState(), KDCCS_Active);
        // Our call into the conference made no conference of its own.
        EXPECT_EQ(m_conferences->GetCount(), 1u);
        EXPECT_EQ(m_conferences->GetConferenceByCallID(call->GetCallId()), m_conference);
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
    // The second notice: the meeting's recording is unchanged, Bob's comes
    // and goes again.
    Strings all = started;
    all.insert(all.end(), {"local 3", "participant c-2 1 0", "participant c-2 3 0"});
    ASSERT_TRUE(WaitFor([&] { return OnLoop([&] { return m_reports.seen == all; }); }))
        << engine.Failure();
    EXPECT_EQ(Notices(engine), (Strings{focus + " c-self true", focus + " c-self false"}));
    OnLoop([&] { EXPECT_TRUE(m_conference->Leave()); });
    ASSERT_TRUE(WaitFor([&] {
        return OnLoop([&] { return m_conference->GetConnectionState() == KDCCS_Finished; });
    }));
    ASSERT_EQ(engine.Wait(20s), 0) << engine.Failure();
    OnLoop([&] { call.reset(); });
    OnLoop([&] { EXPECT_EQ(m_reports.seen, all); });
    // The notices went to the engine; no RecordEvent of ours did.
    EXPECT_FALSE(Received(engine, "<RecordEvent"));
    // The engine names itself a conference server: the far-end recording
    // channel stays off its call and takes none of its events.
    for (const std::string& line : capture.Messages()) {
        EXPECT_EQ(line.find("Unexpected request"), std::string::npos) << line;
    }
    EXPECT_TRUE(NoSecretLogged(capture.Events(), {kPin}));
}

TEST_F(CstaConferenceRecordingRealPeer, ARecordingUnderWayWhenWeJoinReachesTheEngine) {
    VELMORA_NET_ISOLATED(.veth = true);
    Run(true);
}

TEST_F(CstaConferenceRecordingRealPeer, ARecordingStartedInTheConferenceReachesTheEngine) {
    VELMORA_NET_ISOLATED(.veth = true);
    Run(false);
}

// The engine's answer names its conference API, as a call from a
// conference engine does.
TEST_F(CstaConferenceRecordingRealPeer, AnEngineNamingItsConferenceApiKeepsOneConference) {
    VELMORA_NET_ISOLATED(.veth = true);
    Run(true, ";+com.zelvane.confapi.v1");
}

}  // namespace
}  // namespace conference::test
