// The conference and participant wrappers over a real engine's conference
// (a CSTA conference that is made but never reaches its server): the
// participant state map, the event table, the call adoption and the local
// participant.
#include <gtest/gtest.h>

#include <QObject>

#include <ZVME/ZVME.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVConference.h"
#include "App/Bridge/ZVParticipant.h"
#include "BridgeEngineSuite.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ZVException.h"

namespace {

using orvo::ZVConference;
using orvo::ZVParticipant;
using orvo::ZVParticipantPtr;

// Engine states 0 and 1 both become 4, and 3 and 4 both become 3, so an engine state cannot be
// read back from the wrapper's. State 5 gives 0, and so do -1 and 99: a number the mapping does
// not list must end up as 0 and not be passed through.
TEST(ZVParticipantTest, StateOfEngineState) {
    const struct {
        int engine, state;
    } rows[] = {{0, 4}, {1, 4}, {2, 2}, {3, 3}, {4, 3}, {5, 0}, {-1, 0}, {99, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(ZVParticipant::stateWithKDParticipantState(row.engine), row.state)
            << "engine state " << row.engine;
    }
}

// Without a facade participant every query answers nothing and no request
// reaches anything.
TEST(ZVParticipantTest, NoParticipantAnswersNothing) {
    ZVParticipant none(nullptr);
    EXPECT_TRUE(none.ID().isNull());
    EXPECT_FALSE(none.isSelf());
    EXPECT_EQ(none.state(), orvo::ZVParticipantStateUnknown);
    // An empty wrapper still answers 3 here, so a media mode of 0 cannot serve as the sign that
    // there is no participant.
    EXPECT_EQ(none.mediaMode(), 3);
    EXPECT_FALSE(none.isMuted());
    EXPECT_FALSE(none.canBeMuted());
    EXPECT_NO_THROW(none.hangup());
    EXPECT_NO_THROW(none.click(1, 2, 3, 4));
    EXPECT_EQ(none.hash(), 0);
}

// Writes each callback as one line of text, so that a single vector comparison checks which
// callbacks came, in what order and with which arguments. State 6 with reason 3, for example,
// becomes "status 6 3".
struct Delegate : orvo::ZVConferenceDelegate {
    void conferenceDidChangeStatus(ZVConference*, int state, int reason) override {
        seen.push_back("status " + std::to_string(state) + " " + std::to_string(reason));
    }
    void conferenceDidUpdateCall(ZVConference*,
                                 const std::shared_ptr<orvo::ZVCall>& call) override {
        seen.push_back("call " + call->uniqueId().toStdString());
    }
    void conferenceParticipantInfoChanged(ZVConference*, const ZVParticipantPtr& p) override {
        seen.push_back("participant " + p->ID().toStdString());
    }
    void conferenceParticipantDidLeave(ZVConference*, const ZVParticipantPtr& p) override {
        seen.push_back("left " + p->ID().toStdString());
    }
    // Grows until a test clears it. The event test empties it before each delegate row, while the
    // call adoption test lets it run on, so that a repeated call would show up as an extra entry.
    std::vector<std::string> seen;
};

// The conference notifications while it lives, each sent by the conference:
// name and user info with a participant written as its ID.
struct Notifications {
    // The handlers capture this object's address, so it has to stay where it was built; the
    // QObject member already rules out copying it. The sender is only compared as a pointer.
    explicit Notifications(const QObject* sender) {
        for (const char* name :
             {orvo::kZVConferenceActiveSpeakerDidStateChangedNotification,
              orvo::kZVConferenceEndNotification, orvo::kZVConferenceLockChangedNotification,
              orvo::kZVConferenceMuteAllChangedNotification,
              orvo::kZVConferenceParticipantAudioInputMuteChangedNotification,
              orvo::kZVConferenceParticipantMediaStateChangedNotification,
              orvo::kZVConferenceParticipantVideoLayoutChangedNotification,
              orvo::kZVConferencePendingUserActionNotification,
              orvo::kZVConferenceUserActionCompleteNotification,
              orvo::kZVConferenceVideoLayoutsUpdatedNotification}) {
            orvo::NotificationCenter::defaultCenter().observe(
                name, &context, [this, sender](const orvo::Notification& n) {
                    EXPECT_EQ(n.sender, sender) << n.name.toStdString();
                    // The notification is const, so the map is copied before it is changed. The
                    // wrapper in it is one the test does not hold, and replacing it by its ID lets
                    // whole maps be compared with ==.
                    QVariantMap info = n.userInfo;
                    const QString key = orvo::kZVConferenceParticipantKey;
                    if (info.contains(key)) {
                        // The entry has to hold exactly a ZVParticipantPtr. For another type
                        // QVariant::value gives a default-made pointer, which is null, and ID()
                        // would be called on it.
                        info[key] = info[key].value<ZVParticipantPtr>()->ID();
                    }
                    posted.push_back({n.name, info});
                });
        }
    }
    QObject context;
    std::vector<std::pair<QString, QVariantMap>> posted;
};

class ZVConferenceEngineTest : public orvo::test::BridgeEngineSuite<"OrvoConference"> {
protected:
    void SetUp() override {
        BridgeEngineSuite::SetUp();
        // A fatal failure in the base SetUp only returns from that function, not from this one.
        // Without this check the lines below would go on to use an endpoint that may not have been
        // set up.
        if (HasFatalFailure()) {
            return;
        }
        // Engine calls of this kind hand back an error object, so null means success. The same
        // holds for addSelf in the tests below.
        ASSERT_EQ(endpoint->CSTASessions()->setCSTASettings(true), nullptr);
        endpoint->conferenceServices()->setEnabled(true);
        ZVMEErrorPtr error;
        service =
            endpoint->conferenceServices()->add(std::string("sip:conf@127.0.0.1:9"), 0, &error);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // service without checking it again.
        ASSERT_NE(service, nullptr);
    }
    // ASSERT macros need a function that returns void, so a failure here is only recorded and null
    // is still returned. That is why each test asserts on the result again before using it.
    // Conferences made in one test share the fixture's service.
    std::shared_ptr<ZVMEConference> newConference() {
        ZVMEErrorPtr error;
        auto conference = endpoint->conferences()->createNewConference(service, &error);
        EXPECT_NE(conference, nullptr);
        return conference;
    }
    std::shared_ptr<ZVMEConferenceService> service;
};

// Every handled event: what it posts (or tells the delegate) for this
// conference, another one, the local participant and no participant.
TEST_F(ZVConferenceEngineTest, EventTable) {
    // Two conferences on the same service: the wrapper is built over the first, and the second is
    // passed to handlers to show which of them compare the conference and which do not.
    const auto ours = newConference();
    const auto other = newConference();
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(ours->participants()->addSelf(), nullptr);
    const auto all = ours->participants()->allObjects();
    ASSERT_EQ(all.size(), 1u);
    const std::shared_ptr<ZVMEParticipant> self = all.front();
    ASSERT_TRUE(self->isSelf());
    const QString selfId = QString::fromStdString(self->ID());
    // A null participant stands for "not the local one" in the rows below: an unmute request or a
    // layout change that carries it must post nothing.
    const std::shared_ptr<ZVMEParticipant> none;

    ZVConference conference(ours);
    auto delegate = std::make_shared<Delegate>();
    conference.setDelegate(delegate);
    // Needs the address of the wrapper as the expected sender, so it is made after the conference
    // and before the first event is fired.
    Notifications seen(&conference);

    const QString media = orvo::kZVConferenceParticipantMediaStateChangedNotification;
    const QString muted = orvo::kZVConferenceParticipantNewAudioInputMuted;
    const QString byHost = orvo::kZVConferenceParticipantAudioInputPushedByHost;
    const QString who = orvo::kZVConferenceParticipantKey;
    const QString mode = orvo::kZVConferenceParticipantNewMediaModeKey;
    const QString reason = orvo::kZVConferenceParticipantReasonCodeKey;
    // Builds the expected user info of a media state change: participant, mode and reason, added
    // to whatever extra entries the row gives. mediaInfo(15, 6, {{muted, true}, {byHost, 0}})
    // therefore has five entries. Mode and reason are uint on purpose, since the loop below also
    // compares the types.
    const auto mediaInfo = [&](uint m, uint r, QVariantMap extra = {}) {
        extra.insert(who, selfId);
        extra.insert(mode, m);
        extra.insert(reason, r);
        return extra;
    };
    using Fire = std::function<void(ZVConference&)>;
    // Mute, unmute, hold and resume report mode 15, while the audio, video, presentation and text
    // events pass on the mode they were given (4, 1, 2 and 8). Of the three mute rows for this
    // conference only the one with flags true, false, false sets byHost to 1; true, true, false
    // and false, false, true both give 0, though all three report muted as true.
    const struct Row {
        const char* what;
        // Calls a handler of the wrapper directly, in place of the engine. The result is checked
        // as soon as the call returns, so a handler has to post before returning and not queue the
        // work for later.
        Fire fire;
        // Not every event from another conference is dropped. The rows for updated layouts, a
        // completed user action and the end of a conference fire with `other` and still expect a
        // notification, so adding a conference check to those handlers would break them.
        QString name;  // empty: nothing posted
        // Left empty on a row with a name, it means that the notification must carry no user info
        // at all, as with mute all and lock.
        QVariantMap userInfo;
    } rows[] = {
        {"mute via focus",
         [&](ZVConference& c) { c.OnMuteParticipant(ours, self, true, false, false, 5); }, media,
         mediaInfo(15, 5, {{muted, true}, {byHost, 1}})},
        {"self mute via focus",
         [&](ZVConference& c) { c.OnMuteParticipant(ours, self, true, true, false, 5); }, media,
         mediaInfo(15, 5, {{muted, true}, {byHost, 0}})},
        {"remote mute",
         [&](ZVConference& c) { c.OnMuteParticipant(ours, self, false, false, true, 6); }, media,
         mediaInfo(15, 6, {{muted, true}, {byHost, 0}})},
        {"mute, other conference",
         [&](ZVConference& c) { c.OnMuteParticipant(other, self, true, false, false, 5); },
         {},
         {}},
        {"unmute", [&](ZVConference& c) { c.OnUnmuteParticipant(ours, self, 3); }, media,
         mediaInfo(15, 3, {{muted, false}})},
        {"unmute, other conference",
         [&](ZVConference& c) { c.OnUnmuteParticipant(other, self, 3); },
         {},
         {}},
        {"hold", [&](ZVConference& c) { c.OnHoldParticipant(ours, self, 1); }, media,
         mediaInfo(15, 1)},
        {"hold, other conference",
         [&](ZVConference& c) { c.OnHoldParticipant(other, self, 1); },
         {},
         {}},
        {"resume", [&](ZVConference& c) { c.OnResumeParticipant(ours, self, 2); }, media,
         mediaInfo(15, 2)},
        {"resume, other conference",
         [&](ZVConference& c) { c.OnResumeParticipant(other, self, 2); },
         {},
         {}},
        {"audio mode", [&](ZVConference& c) { c.OnParticipantAudioModeChanged(ours, self, 4, 0); },
         media, mediaInfo(4, 0)},
        {"video mode", [&](ZVConference& c) { c.OnParticipantVideoModeChanged(ours, self, 1, 7); },
         media, mediaInfo(1, 7)},
        {"presentation mode",
         [&](ZVConference& c) { c.OnParticipantPresentationModeChanged(ours, self, 2, 0); }, media,
         mediaInfo(2, 0)},
        {"text mode", [&](ZVConference& c) { c.OnParticipantTextModeChanged(ours, self, 8, 0); },
         media, mediaInfo(8, 0)},
        {"video mode, other conference",
         [&](ZVConference& c) { c.OnParticipantVideoModeChanged(other, self, 1, 7); },
         {},
         {}},
        {"unmute asked of us",
         [&](ZVConference& c) { c.OnUnmuteParticipantMicrophone(ours, self); },
         orvo::kZVConferenceParticipantAudioInputMuteChangedNotification,
         {{who, selfId},
          {muted, false},
          {orvo::kZVConferenceParticipantAskAudioInputUnmute, true}}},
        {"unmute asked of another",
         [&](ZVConference& c) { c.OnUnmuteParticipantMicrophone(ours, none); },
         {},
         {}},
        {"mute all",
         [&](ZVConference& c) { c.OnMuteAllChanged(ours, true, 0); },
         orvo::kZVConferenceMuteAllChangedNotification,
         {}},
        {"mute all, other conference",
         [&](ZVConference& c) { c.OnMuteAllChanged(other, true, 0); },
         {},
         {}},
        {"lock",
         [&](ZVConference& c) { c.OnConferenceLockChanged(ours, true, 0); },
         orvo::kZVConferenceLockChangedNotification,
         {}},
        {"lock, other conference",
         [&](ZVConference& c) { c.OnConferenceLockChanged(other, true, 0); },
         {},
         {}},
        {"layouts",
         [&](ZVConference& c) { c.OnVideoLayoutsUpdated(other); },
         orvo::kZVConferenceVideoLayoutsUpdatedNotification,
         {}},
        {"our layout",
         [&](ZVConference& c) { c.OnParticipantVideoLayoutChanged(ours, self, "2x2", 0); },
         orvo::kZVConferenceParticipantVideoLayoutChangedNotification,
         {{orvo::kZVConferenceParticipantNewVideoLayoutKey, QString("2x2")}}},
        {"our empty layout",
         [&](ZVConference& c) { c.OnParticipantVideoLayoutChanged(ours, self, "", 0); },
         {},
         {}},
        {"another's layout",
         [&](ZVConference& c) { c.OnParticipantVideoLayoutChanged(ours, none, "2x2", 0); },
         {},
         {}},
        {"active speaker",
         [&](ZVConference& c) { c.OnActiveSpeakerChanged(ours, self, none); },
         orvo::kZVConferenceActiveSpeakerDidStateChangedNotification,
         {{who, selfId}}},
        {"pending action",
         [&](ZVConference& c) { c.OnPendingUserAction(ours); },
         orvo::kZVConferencePendingUserActionNotification,
         {{"remotePeerType", 0u}}},
        {"action complete",
         [&](ZVConference& c) { c.OnUserActionComplete(other, 7, "done"); },
         orvo::kZVConferenceUserActionCompleteNotification,
         {{"code", 7u}, {"data", QString("done")}}},
        {"ended",
         [&](ZVConference& c) { c.OnConferenceEnded(other); },
         orvo::kZVConferenceEndNotification,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Emptied for each row, so that a size of one below means one notification from this event
        // and none left over from the row before.
        seen.posted.clear();
        row.fire(conference);
        if (row.name.isEmpty()) {
            EXPECT_TRUE(seen.posted.empty());
            continue;
        }
        // Has to be fatal, because front() on an empty vector is undefined. It also catches a
        // handler that posts twice.
        ASSERT_EQ(seen.posted.size(), 1u);
        EXPECT_EQ(seen.posted.front().first, row.name);
        const QVariantMap& info = seen.posted.front().second;
        EXPECT_EQ(info, row.userInfo);
        // QVariant's == converts between number types, so an int 5 would equal a uint 5 in the
        // comparison above. Code that reads these maps may depend on the stored type, so each
        // entry's type is checked as well: byHost is an int, while mode and reason are uint.
        for (auto it = row.userInfo.begin(); it != row.userInfo.end(); ++it) {
            EXPECT_EQ(info.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
        }
    }
    // The delegate's list was not cleared inside the loop, so this one check covers all rows of
    // the table: an event that posts a notification does not also tell the delegate.
    EXPECT_TRUE(delegate->seen.empty());

    // The events for the delegate.
    const std::string id = selfId.toStdString();
    // A connection state is passed on even when it comes from the other conference. Creation, a
    // state change and removal of the local participant all arrive as the same "participant"
    // callback; removal does not come as "left".
    const struct {
        Fire fire;
        std::string told;
    } told[] = {
        {[&](ZVConference& c) { c.OnNewConferenceConnectionState(other, 6, 3); }, "status 6 3"},
        {[&](ZVConference& c) { c.OnParticipantCreated(ours, self, 0, 0); }, "participant " + id},
        {[&](ZVConference& c) { c.OnParticipantStateChanged(ours, self, 2, 0); },
         "participant " + id},
        {[&](ZVConference& c) { c.OnParticipantRemoved(ours, self); }, "participant " + id},
    };
    for (const auto& row : told) {
        delegate->seen.clear();
        seen.posted.clear();
        row.fire(conference);
        // Comparing with a vector of one element demands exactly one callback, and the next line
        // that the event is not posted as a notification too.
        EXPECT_EQ(delegate->seen, std::vector<std::string>{row.told});
        EXPECT_TRUE(seen.posted.empty());
    }

    // The local participant leaving is not removed.
    conference.OnParticipantLeaveConference(ours, self);
    EXPECT_EQ(conference.participants().size(), 1);
    // The test still holds `ours`, so the engine's conference is alive after this. The null ID and
    // the empty list show that the wrapper stops answering from it once shut down.
    conference.shutdown();
    EXPECT_TRUE(conference.uniqueId().isNull());
    EXPECT_TRUE(conference.participants().isEmpty());
}

// The local participant is searched for until it exists, then kept; two
// wrappers of it are equal with one hash; hold, resume and the recording
// notice of a participant not connected do nothing.
TEST_F(ZVConferenceEngineTest, LocalParticipant) {
    const auto facade = newConference();
    ASSERT_NE(facade, nullptr);
    ZVConference conference(facade);
    EXPECT_EQ(conference.uniqueId().toStdString(), facade->ID());
    // This miss must not be remembered: the same query has to succeed after addSelf below.
    EXPECT_EQ(conference.selfParticipant(), nullptr);
    EXPECT_EQ(conference.findParticipantWithID("0"), nullptr);
    ASSERT_EQ(facade->participants()->addSelf(), nullptr);
    const ZVParticipantPtr self = conference.selfParticipant();
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(self->isSelf());
    // Compares the shared pointers themselves, so the second query must return the very same
    // wrapper and not just an equal one.
    EXPECT_EQ(conference.selfParticipant(), self);  // kept
    const ZVParticipantPtr again = conference.findParticipantWithID(self->ID());
    ASSERT_NE(again, nullptr);
    // The engine objects behind the two wrappers differ although the participant is the same.
    // Equality and hash therefore cannot rest on the proxy's address, and must agree with each
    // other for wrappers to work as keys.
    EXPECT_NE(again->proxyObject(), self->proxyObject());
    EXPECT_TRUE(*again == *self);
    EXPECT_EQ(again->hash(), self->hash());
    EXPECT_TRUE(again->isEqualToContact(self.get()));
    EXPECT_EQ(self->state(), orvo::ZVParticipantStatePending);
    EXPECT_FALSE(self->isMuted());
    EXPECT_NO_THROW(self->hold());
    EXPECT_NO_THROW(self->resume());
    EXPECT_NO_THROW(conference.setLocalRecording(true));
    EXPECT_TRUE(conference.localRecording());
    // With no active speaker the answer is a wrapper around nothing, not a null pointer, so a
    // caller has to look at proxyObject() to tell.
    EXPECT_EQ(conference.activeSpeaker()->proxyObject(), nullptr);
    EXPECT_TRUE(conference.isSupportMutualHold());
    EXPECT_FALSE(conference.isNewUserAllowed());
}

// The conference adopts its call once per call identifier and tells the
// delegate each time it changes.
TEST_F(ZVConferenceEngineTest, CallAdoption) {
    const auto facade = newConference();
    ASSERT_NE(facade, nullptr);
    ZVConference conference(facade);
    auto delegate = std::make_shared<Delegate>();
    conference.setDelegate(delegate);
    const auto first = std::make_shared<orvo::ZVCall>(newCall());
    const auto second = newCall();
    ASSERT_NE(first->proxyObject(), nullptr);
    ASSERT_NE(second, nullptr);
    conference.initializeWithCall(first);
    // A new wrapper over the same engine call carries the same call identifier, so it must not
    // count as a change. Comparing wrapper pointers would report it a second time.
    conference.setConferenceZVCall(std::make_shared<orvo::ZVCall>(first->proxyObject()));
    conference.setConferenceCall(first->proxyObject());
    conference.setConferenceCall(second);
    conference.setConferenceCall(second);
    // Five calls are handed over, but only two entries come out: one for the first call, given
    // three times in different forms, and one for the second, given twice.
    EXPECT_EQ(delegate->seen, (std::vector<std::string>{"call " + first->uniqueId().toStdString(),
                                                        "call " + second->callID()}));
    EXPECT_EQ(conference.conferenceCall()->uniqueId().toStdString(), second->callID());
    // A second start is refused by the engine and reaches the caller.
    EXPECT_THROW(conference.initializeWithCall(first), orvo::ZVException);
}

}  // namespace
