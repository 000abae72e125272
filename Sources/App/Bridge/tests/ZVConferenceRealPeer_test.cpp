// The conference wrapper over a real engine's CSTA conference, with SIPp as
// the conference engine inside the test's network namespace: the conference
// goes active for the delegate, a participant joins and is listed, its mute
// comes back as the media-state notification, it leaves and is taken off
// the list, and our leaving ends both dialogs.
// The engine's test documents first: its internal headers name a member
// "slots", which Qt defines away.
#include "SippConferenceEngine.h"
#include "StateEventJournal.h"

#include <gtest/gtest.h>

#include <QObject>

#include <ZVME/ZVME.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "App/Bridge/ZVConference.h"
#include "BridgeTestEngine.h"
#include "Core/Base/NotificationCenter.h"
#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using orvo::ZVConference;
using orvo::ZVParticipantPtr;
using orvo::test::waitUntil;

struct Delegate : orvo::ZVConferenceDelegate {
    void conferenceDidChangeStatus(ZVConference*, int state, int) override {
        states.push_back(state);
    }
    void conferenceDidUpdateCall(ZVConference*, const std::shared_ptr<orvo::ZVCall>& c) override {
        calls.push_back(c);
    }
    void conferenceParticipantInfoChanged(ZVConference*, const ZVParticipantPtr& p) override {
        participants.push_back(p->url().toStdString());
    }
    void conferenceParticipantDidLeave(ZVConference*, const ZVParticipantPtr&) override {}
    bool heard(const std::string& url) const {
        return std::find(participants.begin(), participants.end(), url) != participants.end();
    }
    std::vector<int> states;
    std::vector<std::shared_ptr<orvo::ZVCall>> calls;
    std::vector<std::string> participants;
};

std::string EngineEv(const std::string& root, const std::string& inner) {
    return conference::test::EventDocument(root, inner, conference::test::kMonitorCrossRefId);
}

// The engine's Originated and Established events of connection `callId`:
// ours (no participant ID: we called the focus) or another's, which the
// focus called.
std::vector<conference::test::EngineEvent> Joins(const std::string& callId,
                                                 const std::string& device,
                                                 const std::string& participantId) {
    using namespace conference::test;
    const std::string connected = "<localConnectionInfo>connected</localConnectionInfo>";
    const std::string originated =
        participantId.empty()
            ? Dev("callingDevice", device) + Dev("calledDevice", FocusUriTemplate()) + connected +
                  "<cause>conference</cause>"
            : Dev("calledDevice", device) + connected +
                  "<correlatorData><private xmlns=\"\"><ParticipantID>" + participantId +
                  "</ParticipantID></private></correlatorData><cause>newCall</cause>";
    return {
        EngineEv("OriginatedEvent", Conn("originatedConnection", callId) + originated),
        EngineEv("EstablishedEvent",
                 Conn("establishedConnection", callId) + Dev("callingDevice", FocusUriTemplate()) +
                     Dev("calledDevice", device) + connected + "<cause>normal</cause>")};
}

// The local-recording notices the conference engine received; a
// retransmission (same Call-ID and CSeq) counts once.
std::size_t notices(const conference::test::SippConferenceEngine& peer) {
    std::set<std::string> seen;
    for (const auto& entry : peer.Trace()) {
        if (entry.received && entry.text.find("<LocalRecordingNotification") != std::string::npos) {
            const auto line = [&](const std::string& name) {
                const std::size_t at = entry.text.find("\n" + name);
                return at == std::string::npos
                           ? std::string()
                           : entry.text.substr(at, entry.text.find('\n', at + 1) - at);
            };
            seen.insert(line("Call-ID:") + line("CSeq:"));
        }
    }
    return seen.size();
}

TEST(ZVConferenceRealPeer, AMeetingGoesActiveAndItsParticipantsMuteReachesTheScreens) {
    using namespace conference::test;
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    zor::platform::test::PulseAudioServer pulse;
    ASSERT_FALSE(pulse.Server().empty()) << pulse.Log();
    zor::test::TempDir dir;
    orvo::test::BridgeTestEngine engine("OrvoConferencePeer");
    ASSERT_EQ(engine.error(), nullptr);
    const auto endpoint = engine.root()->endpoint();
    ASSERT_TRUE(waitUntil([&] { return endpoint->calls()->isNewCallAllowed(); }, 30000));

    EngineOptions options;
    options.dialogs = 2;
    // Our local-recording notices are answered; our own mute is answered
    // and reported.
    options.answers.insert(
        options.answers.begin(),
        {{"LocalRecordingNotification", 200,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><LocalRecordingNotificationResponse "
          "xmlns=\"http://www.zelvane.com/conference/csta-ext/2016/namespace\"/>"},
         {"SetSpeakerMute",
          200,
          CstaDocument("SetSpeakerMuteResponse"),
          {EngineEv("SpeakerMuteEvent",
                    "<auditoryApparatus>c-self</auditoryApparatus>"
                    "<speakerMuteOn>true</speakerMuteOn>")},
          "c-self"}});
    // Bob's mute is answered, then reported by the engine as the focus's;
    // then bob's connection ends.
    options.answers.insert(
        options.answers.end() - static_cast<long>(EngineOptions::DefaultAnswers().size()),
        {"SetSpeakerMute",
         200,
         CstaDocument("SetSpeakerMuteResponse"),
         {EngineEv("SpeakerMuteEvent",
                   "<auditoryApparatus>c-2</auditoryApparatus><speakerMuteOn>true</speakerMuteOn>" +
                       Ext("<AudioMuteType><mutedViaFocus>true</mutedViaFocus><selfMute>false"
                           "</selfMute><remoteMute>true</remoteMute></AudioMuteType>")),
          EngineEv("ConnectionClearedEvent",
                   Conn("droppedConnection", "c-2") + "<cause>normal</cause>")}});
    options.events = Joins("c-self", endpoint->networking()->contactURL(), "");
    const auto bob = Joins("c-2", "sip:bob@127.0.0.1", "p-2");
    options.events.insert(options.events.end(), bob.begin(), bob.end());
    SippConferenceEngine peer(dir, options);
    ASSERT_TRUE(peer.Started()) << peer.Failure();

    ASSERT_EQ(endpoint->CSTASessions()->setCSTASettings(true), nullptr);
    endpoint->conferenceServices()->setEnabled(true);
    ZVMEErrorPtr error;
    const auto service = endpoint->conferenceServices()->add(peer.Uri(), 0, &error);
    ASSERT_NE(service, nullptr);
    const auto facade = endpoint->conferences()->createNewConference(service, &error);
    ASSERT_NE(facade, nullptr);

    auto conference = std::make_unique<ZVConference>(facade);
    auto delegate = std::make_shared<Delegate>();
    conference->setDelegate(delegate);
    QObject context;
    std::vector<QVariantMap> media;
    std::vector<bool> mutedWhenPosted;
    orvo::NotificationCenter::defaultCenter().observe(
        orvo::kZVConferenceParticipantMediaStateChangedNotification, &context,
        [&](const orvo::Notification& n) {
            media.push_back(n.userInfo);
            if (n.userInfo.contains(orvo::kZVConferenceParticipantNewAudioInputMuted)) {
                mutedWhenPosted.push_back(n.userInfo.value(orvo::kZVConferenceParticipantKey)
                                              .value<ZVParticipantPtr>()
                                              ->isMuted());
            }
        });

    conference->initializeWithCall(nullptr);
    conference->setConferenceCall(facade->call());
    ASSERT_EQ(delegate->calls.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return conference->isNewUserAllowed(); }, 30000))
        << testing::PrintToString(delegate->states) << peer.Failure();
    EXPECT_EQ(delegate->states.back(), 6);
    ASSERT_TRUE(waitUntil([&] { return delegate->heard("sip:bob@127.0.0.1"); }, 20000))
        << testing::PrintToString(delegate->participants) << peer.Failure();

    ZVParticipantPtr found;
    for (const ZVParticipantPtr& p : conference->participants()) {
        if (p->url() == "sip:bob@127.0.0.1") {
            found = conference->findParticipantWithID(p->ID());
        }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->isSelf());
    ASSERT_TRUE(
        waitUntil([&] { return found->state() == orvo::ZVParticipantStateConnected; }, 20000));
    ASSERT_NE(conference->selfParticipant(), nullptr);
    EXPECT_NE(*conference->selfParticipant(), *found);

    // Mode changes of the joins came before; the mute is the one that says
    // muted.
    const auto mutes = [&] {
        std::vector<QVariantMap> found;
        for (const QVariantMap& info : media) {
            if (info.contains(orvo::kZVConferenceParticipantNewAudioInputMuted)) {
                found.push_back(info);
            }
        }
        return found;
    };
    found->mute();
    ASSERT_TRUE(waitUntil([&] { return !mutes().empty(); }, 20000)) << peer.Failure();
    ASSERT_EQ(mutes().size(), 1u);
    const QVariantMap info = mutes().front();
    EXPECT_EQ(info.value(orvo::kZVConferenceParticipantKey).value<ZVParticipantPtr>()->ID(),
              found->ID());
    EXPECT_EQ(info.value(orvo::kZVConferenceParticipantNewMediaModeKey), 15u);
    EXPECT_EQ(info.value(orvo::kZVConferenceParticipantNewAudioInputMuted), true);
    EXPECT_EQ(info.value(orvo::kZVConferenceParticipantAudioInputPushedByHost), 1);

    // With local recording on, a media event of ours tells the conference
    // again that we record, before the screens hear of it.
    const ZVParticipantPtr self = conference->selfParticipant();
    ASSERT_NE(self, nullptr);
    ASSERT_EQ(self->state(), orvo::ZVParticipantStateConnected);
    conference->setLocalRecording(true);
    ASSERT_TRUE(waitUntil([&] { return notices(peer) == 1; }, 20000)) << peer.Failure();
    self->mute();
    ASSERT_TRUE(waitUntil([&] { return mutes().size() == 2; }, 20000)) << peer.Failure();
    EXPECT_EQ(
        mutes().back().value(orvo::kZVConferenceParticipantKey).value<ZVParticipantPtr>()->ID(),
        self->ID());
    EXPECT_TRUE(waitUntil([&] { return notices(peer) == 2; }, 20000)) << notices(peer);
    // We read as muted when the screens heard of it.
    EXPECT_TRUE(mutedWhenPosted.back());

    // Bob left: the wrapper takes him out of the engine's list.
    const QString bobId = found->ID();
    ASSERT_TRUE(
        waitUntil([&] { return conference->findParticipantWithID(bobId) == nullptr; }, 20000))
        << "state " << found->status() << peer.Failure();
    EXPECT_NE(conference->selfParticipant(), nullptr);

    EXPECT_EQ(facade->leave(), nullptr);
    EXPECT_EQ(peer.Wait(20s), 0) << peer.Failure();
    conference.reset();
}

}  // namespace
