// The call session's state machine and the two rooms' event tables, driven
// through their delegate entries with call wrappers over no engine call (the
// rooms compare calls by wrapper) or over engine calls that are made but
// never invited.
#include <gtest/gtest.h>

#include <QObject>

#include <ZVME/ZVME.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVConference.h"
#include "BridgeEngineSuite.h"
#include "EglPbufferView.h"
#include "Core/Base/NotificationCenter.h"

namespace {

using orvo::ZVCall;
using orvo::ZVCallRoom;
using orvo::ZVCallSession;

// What rooms and sessions tell their delegates, one line each.
struct Heard : orvo::ZVCallRoomDelegate, orvo::ZVCallSessionDelegate {
    void callRoomCallIsActivated(ZVCallRoom*, ZVCall*) override { seen.push_back("activated"); }
    void callRoomCallDidFinish(ZVCallRoom*, ZVCall*) override { seen.push_back("finished"); }
    void callRoomCallStateChanged(ZVCallRoom*, int status, int, int, const QVariantMap&) override {
        seen.push_back("state " + std::to_string(status));
    }
    void callRoomCallParticipantStateChanged(ZVCallRoom*, const orvo::ZVParticipantPtr&) override {
        seen.push_back("participant");
    }
    void callRoomConferenceDidBecomeActive(ZVCallRoom*) override { seen.push_back("active"); }
    void callSessionCallStateChanged(ZVCallSession*, int status, int prev) override {
        seen.push_back("session " + std::to_string(status) + " after " + std::to_string(prev));
    }
    void callSessionDidFinish(ZVCallSession*) override { seen.push_back("session finished"); }
    std::vector<std::string> seen;
};

// The posted notifications of the session and the rooms, by name.
struct Posted {
    Posted() {
        for (const char* name :
             {orvo::kZVCallSessionDidOpenNotification, orvo::kZVCallSessionDidCloseNotification,
              orvo::kZVCallSessionDidChangeStateNotification,
              orvo::kZVCallSessionDidChangeParticipantStateNotification,
              orvo::kZVCallSessionConferenceDidBecomeActiveNotification,
              orvo::kZVP2PCallRoomVideoNumberDoesNotExistNotification,
              orvo::kZVIncomingPresentationNotification}) {
            orvo::NotificationCenter::defaultCenter().observe(
                name, &context, [this](const orvo::Notification& n) {
                    names.push_back(n.name.toStdString());
                    infos.push_back(n.userInfo);
                });
        }
    }
    QObject context;
    std::vector<std::string> names;
    std::vector<QVariantMap> infos;
};

// A room whose call and in-call answer the test sets.
struct TestRoom : ZVCallRoom {
    std::shared_ptr<ZVCall> call() const override { return call_; }
    std::shared_ptr<orvo::ZVConference> conference() const override { return nullptr; }
    bool inCall() const override { return inCall_; }
    void setDelegate(std::weak_ptr<orvo::ZVCallRoomDelegate> d) override { delegate_ = d; }
    std::shared_ptr<orvo::ZVCallRoomDelegate> delegate() const override { return delegate_.lock(); }
    std::shared_ptr<ZVCall> call_ = std::make_shared<ZVCall>(nullptr);
    bool inCall_ = false;
    std::weak_ptr<orvo::ZVCallRoomDelegate> delegate_;
};

using Strings = std::vector<std::string>;
const std::string kState = orvo::kZVCallSessionDidChangeStateNotification;
const std::string kClose = orvo::kZVCallSessionDidCloseNotification;
const std::string kOpen = orvo::kZVCallSessionDidOpenNotification;

TEST(ZVCallSessionTest, NoRoomNoSession) {
    EXPECT_EQ(ZVCallSession::create(nullptr, nullptr), nullptr);
}

// A state event of the room's call, with and without a local hang-up under
// way: what is posted, what the call center hears, and the previous status.
TEST(ZVCallSessionTest, StateMachine) {
    const struct Row {
        bool hungUp;
        int status;
        Strings posted;  // after the hang-up's own close notification
        Strings told;
        bool hangupAfter;
    } rows[] = {
        {false, 3, {kState}, {"session 3 after 0"}, false},
        {false, 1, {kState}, {"session 1 after 0"}, false},
        {false, 8, {kState}, {"session 8 after 0"}, false},
        {true, 8, {kState}, {}, false},
        // The far end picked up after our hang-up: hung up again.
        {true, 1, {kClose}, {}, true},
        {true, 3, {}, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.hungUp) + " " + std::to_string(row.status));
        auto room = std::make_shared<TestRoom>();
        auto session = ZVCallSession::create(nullptr, room);
        ASSERT_NE(session, nullptr);
        auto heard = std::make_shared<Heard>();
        session->setDelegate(heard);
        Posted posted;
        if (row.hungUp) {
            session->hangup();
            ASSERT_EQ(posted.names, Strings{kClose});
            posted.names.clear();
            posted.infos.clear();
        }
        room->delegate()->callRoomCallStateChanged(
            room.get(), row.status, 2, 4,
            {{orvo::kCallStateKey, 10}, {orvo::kSIPInviteWarningMessageKey, "w"}});
        EXPECT_EQ(posted.names, row.posted);
        EXPECT_EQ(heard->seen, row.told);
        EXPECT_EQ(session->prevStatus(), row.status);
        EXPECT_EQ(session->isCallHangup(), row.hangupAfter);
        if (!row.hungUp) {
            ASSERT_EQ(posted.infos.size(), 1u);
            const QVariantMap expected{
                {orvo::kZVCallSessionCallStatusKey, row.status},
                {orvo::kZVCallSessionCallModeKey, 2},
                {orvo::kZVCallSessionCallReasonCodeKey, 4},
                {orvo::kZVCallSessionCallStateKey, 10},
                {orvo::kZVCallSessionSipResultCodeKey, 0},
                {orvo::kZVCallSessionSipInviteWarningCodeKey, 0},
                {orvo::kZVCallSessionSipInviteWarningMessageKey, "w"},
            };
            EXPECT_EQ(posted.infos.front(), expected);
        }
    }
}

// Opening: a room already in a call gives the error and posts nothing;
// hang-ups post once.
TEST(ZVCallSessionTest, OpenAndHangUp) {
    const struct Row {
        bool inCall;
        bool incoming;
        bool error;
        Strings posted;
    } rows[] = {
        {false, true, false, {kOpen}},
        {false, false, false, {kOpen}},
        {true, true, true, {}},
        {true, false, true, {}},
    };
    for (const Row& row : rows) {
        auto room = std::make_shared<TestRoom>();
        room->inCall_ = row.inCall;
        auto session = ZVCallSession::create(nullptr, room);
        Posted posted;
        const auto error = row.incoming ? session->answer() : session->invite();
        EXPECT_EQ(error.has_value(), row.error);
        if (error) {
            EXPECT_EQ(error->userInfo.value(orvo::kZVEngineMessageKey), "Session already opened");
        }
        EXPECT_EQ(posted.names, row.posted);
    }
    auto room = std::make_shared<TestRoom>();
    auto session = ZVCallSession::create(nullptr, room);
    Posted posted;
    session->hangup();
    session->hangup();
    session->hangupNow();
    EXPECT_EQ(posted.names, Strings{kClose});
    auto other = ZVCallSession::create(nullptr, std::make_shared<TestRoom>());
    other->hangupNow();
    EXPECT_TRUE(other->isCallHangup());
    EXPECT_EQ(posted.names, Strings{kClose});
}

// A point-to-point session answers the meeting questions with nothing.
TEST(ZVCallSessionTest, PointToPointHasNoMeeting) {
    auto session = ZVCallSession::create(nullptr, orvo::ZVP2PCallRoom::create(nullptr));
    EXPECT_TRUE(session->participants().isEmpty());
    EXPECT_EQ(session->videoLayout(), "");
    EXPECT_FALSE(session->videoLayout().isNull());
    EXPECT_EQ(session->conferenceGuestPin(), "");
    EXPECT_FALSE(session->isMuteAll());
    EXPECT_FALSE(session->isConferenceActive());
    EXPECT_FALSE(session->canLockRoom());
    EXPECT_EQ(session->conference(), nullptr);
    EXPECT_EQ(session->textManager(), nullptr);
    EXPECT_EQ(session->speechToTextInterface(), nullptr);
    EXPECT_NO_THROW(session->muteAll());
    EXPECT_NO_THROW(session->muteParticipantWithID("1"));
    EXPECT_FALSE(session->isOpened());
}

// The point-to-point room's events: from its call, and from a transferred
// call that takes over, fails or ends.
TEST(ZVP2PCallRoomTest, EventTable) {
    const std::string presentation = orvo::kZVIncomingPresentationNotification;
    const std::string noNumber = orvo::kZVP2PCallRoomVideoNumberDoesNotExistNotification;
    const struct Row {
        const char* what;
        bool transfer;  // the event is the transferred call's
        int status;
        qint64 sip;
        Strings told;
        Strings posted;
        bool replaced;  // the transferred call is the room's call now
        bool pending;   // the transferred call still waits
    } rows[] = {
        {"ringing", false, 3, 0, {"state 3"}, {}, false, false},
        {"active", false, 1, 0, {"state 1", "activated"}, {}, false, false},
        {"finished", false, 8, 0, {"state 8", "finished"}, {}, false, false},
        {"held", false, 5, 0, {"state 5"}, {}, false, false},
        {"transferred active", true, 1, 0, {}, {presentation}, true, false},
        {"transferred held there", true, 6, 0, {}, {presentation}, true, false},
        {"transferred ringing", true, 3, 0, {}, {}, false, true},
        {"transferred ends, no number", true, 8, 0, {}, {noNumber}, false, false},
        {"transferred ends, refused", true, 8, 486, {}, {}, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto first = std::make_shared<ZVCall>(nullptr);
        const auto next = std::make_shared<ZVCall>(nullptr);
        auto room = orvo::ZVP2PCallRoom::create(first);
        auto heard = std::make_shared<Heard>();
        room->setDelegate(heard);
        if (row.transfer) {
            room->callTransferedToCall(first.get(), next);
            EXPECT_EQ(next->delegate(), room);
        }
        Posted posted;
        (row.transfer ? next : first)
            ->delegate()
            ->callDidChangeStatus((row.transfer ? next : first).get(), row.status, 0, row.sip, {});
        EXPECT_EQ(heard->seen, row.told);
        EXPECT_EQ(posted.names, row.posted);
        EXPECT_EQ(room->call(), row.replaced ? next : first);
        EXPECT_EQ(room->transferedCall() != nullptr, row.pending);
    }
}

// The call ending while its transfer is pending ends the room only when the
// transferred call does not take over.
TEST(ZVP2PCallRoomTest, CallEndingDuringTransfer) {
    for (const bool takesOver : {true, false}) {
        SCOPED_TRACE(takesOver);
        const auto first = std::make_shared<ZVCall>(nullptr);
        const auto next = std::make_shared<ZVCall>(nullptr);
        auto room = orvo::ZVP2PCallRoom::create(first);
        auto heard = std::make_shared<Heard>();
        room->setDelegate(heard);
        room->callTransferedToCall(first.get(), next);
        room->callDidChangeStatus(first.get(), 8, 0, 200, {});
        EXPECT_TRUE(heard->seen.empty());
        room->callDidChangeStatus(next.get(), takesOver ? 1 : 8, 0, 486, {});
        EXPECT_EQ(heard->seen, takesOver ? Strings{} : Strings({"state 8", "finished"}));
        EXPECT_EQ(room->call(), takesOver ? next : first);
    }
}

// The conference room: state events of its call only; it finishes once the
// call and the conference both have.
TEST(ZVConferenceCallRoomTest, EventTable) {
    using Step = std::pair<const char*, int>;  // "call" or "conference", status
    const struct Row {
        std::vector<Step> steps;
        Strings told;
    } rows[] = {
        {{{"call", 1}}, {"state 1", "activated"}},
        {{{"call", 3}}, {"state 3"}},
        {{{"other", 8}}, {}},
        {{{"conference", 6}}, {"active"}},
        {{{"conference", 5}}, {}},
        {{{"call", 8}}, {"state 8"}},
        {{{"conference", 7}}, {}},
        {{{"call", 8}, {"conference", 7}}, {"state 8", "finished"}},
        {{{"conference", 7}, {"call", 8}}, {"state 8", "finished"}},
    };
    for (const Row& row : rows) {
        auto conference = std::make_shared<orvo::ZVConference>(nullptr);
        const auto call = std::make_shared<ZVCall>(nullptr);
        const auto other = std::make_shared<ZVCall>(nullptr);
        conference->setConferenceZVCall(call);
        auto room = orvo::ZVConferenceCallRoom::create(conference);
        EXPECT_EQ(call->delegate(), room);
        auto heard = std::make_shared<Heard>();
        room->setDelegate(heard);
        for (const auto& [what, status] : row.steps) {
            const std::string kind = what;
            if (kind == "conference") {
                room->conferenceDidChangeStatus(conference.get(), status, 0);
            } else {
                room->callDidChangeStatus((kind == "call" ? call : other).get(), status, 0, 0, {});
            }
        }
        EXPECT_EQ(heard->seen, row.told) << row.steps.size() << " " << row.steps[0].first;
    }
}

// Over engine calls: the transferred call's remote URL in the no-number
// notification; presentation-only mode.
class ZVCallSessionEngineTest : public orvo::test::BridgeEngineSuite<"OrvoSession"> {
protected:
    std::shared_ptr<ZVCall> newZVCall(const std::string& uri) {
        return std::make_shared<ZVCall>(newCall(uri));
    }
};

TEST_F(ZVCallSessionEngineTest, TransferredCallWithoutNumber) {
    const auto first = newZVCall("sip:bob@127.0.0.1:9");
    const auto next = newZVCall("sip:room42@127.0.0.1:9");
    auto room = orvo::ZVP2PCallRoom::create(first);
    room->callTransferedToCall(first.get(), next);
    Posted posted;
    room->callDidChangeStatus(next.get(), 8, 0, 0, {});
    ASSERT_EQ(posted.infos.size(), 1u);
    EXPECT_EQ(posted.infos.front(),
              (QVariantMap{{orvo::kZVPRemoteURLStringKey, next->remoteURL()}}));
    EXPECT_TRUE(next->remoteURL().contains("room42")) << next->remoteURL().toStdString();
}

// The session as the call center makes it: it becomes its room's delegate
// and the call's view is never set in presentation-only mode.
TEST_F(ZVCallSessionEngineTest, PresentationOnlySetsNoView) {
    auto room = orvo::ZVP2PCallRoom::create(newZVCall("sip:bob@127.0.0.1:9"));
    auto session = ZVCallSession::create(nullptr, room);
    EXPECT_EQ(room->delegate(), session);
    session->setCompatibilityMode(2);
    session->setCallView(nullptr);
    EXPECT_EQ(session->callView(), nullptr);
    EXPECT_FALSE(session->onHold());
    EXPECT_NO_THROW(session->hold());
    EXPECT_NO_THROW(session->resume());
}

// The call window moves the far end's video between its surfaces: each
// view handed in takes it over, and none takes it away.
TEST_F(ZVCallSessionEngineTest, EachNewCallViewTakesTheVideoOver) {
    auto room = orvo::ZVP2PCallRoom::create(newZVCall("sip:bob@127.0.0.1:9"));
    auto session = ZVCallSession::create(nullptr, room);
    const auto primary = std::make_shared<zor::medialib::test::EglPbufferView>(64, 48);
    const auto pip = std::make_shared<zor::medialib::test::EglPbufferView>(64, 48);
    ASSERT_TRUE(primary->ok()) << primary->error();
    const std::shared_ptr<zor::medialib::VideoView> first = primary, second = pip;
    for (const auto& view : {first, second, first, std::shared_ptr<zor::medialib::VideoView>()}) {
        session->setCallView(view);
        EXPECT_EQ(session->callView(), view);
    }
}

}  // namespace
