// The call-session controller without an engine: the layout sent to the
// local participant, DTMF sequences, the display address and invitation
// link, the recording errors, and which session's notifications it takes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QTemporaryDir>

#include <ZVME/ZVMEParticipant.h>
#include <ZVME/ZVMERecordingManager.h>
#include <ZVME/ZVMERecordingSession.h>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVConference.h"
#include "App/Bridge/ZVParticipant.h"
#include "App/Bridge/ZVRecordingManager.h"
#include "BridgeEngineSuite.h"
#include "BridgeTestEngine.h"
#include "Call/CallSessionController.h"
#include "Call/CallViewModel.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "FakeEngineMeeting.h"

namespace orvo {
namespace {

using test::drainPosted;
using Strings = std::vector<std::string>;

// The rows spell out an order of choice. "AUTO" is sent as it stands, another preferred name is
// sent when the conference lists it, then "GRID" if that is listed, and "AUTO" when nothing else
// fits. So SPEAKER against {GRID} falls to GRID, and SPEAKER against {AUTO} falls to AUTO.
TEST(CallSessionHelpers, LayoutSentForThePreferredOne) {
    using Layouts = std::vector<std::string>;
    // An unset preference and an empty one are separate rows because both can reach the helper,
    // and both must behave as no preference. With {"AUTO", "GRID"} listed and nothing preferred,
    // GRID wins over AUTO.
    const struct Row {
        std::optional<QString> preferred;
        Layouts supported;
        const char* sent;
    } rows[] = {
        {std::nullopt, {"AUTO", "GRID"}, "GRID"},
        {QString(""), {"GRID"}, "GRID"},
        {QString(""), {"SPEAKER"}, "AUTO"},
        {std::nullopt, {}, "AUTO"},
        // Sent even when the conference does not list it.
        {QString("AUTO"), {"GRID"}, "AUTO"},
        {QString("AUTO"), {}, "AUTO"},
        {QString("SPEAKER"), {"GRID", "SPEAKER"}, "SPEAKER"},
        {QString("SPEAKER"), {"GRID"}, "GRID"},
        {QString("SPEAKER"), {"AUTO"}, "AUTO"},
        {QString("grid"), {"GRID"}, "GRID"},
    };
    for (const Row& row : rows) {
        // The trace shows "(none)" for an unset preference, while an empty string shows as an
        // empty trace, so a failing row of either kind can be told apart.
        SCOPED_TRACE(row.preferred.value_or("(none)").toStdString());
        EXPECT_EQ(videoLayoutToSend(row.preferred, row.supported), row.sent);
    }
}

// One tone per character, then "#"; any other character sends nothing.
TEST(CallSessionHelpers, DtmfSequences) {
    using Tones = std::vector<int>;
    // Digits stand for their own value, "*" is 10 and "#" is 11. "*0#9" gives 10, 0, 11, 9 and
    // then the closing 11, so a "#" typed by the user does not replace the closing one. An empty
    // sequence still gives that closing tone. One bad character empties the whole result: "1a"
    // gives nothing, not the tone of its valid "1".
    const struct Row {
        QString sequence;
        Tones tones;
    } rows[] = {
        {"12", {1, 2, 11}},
        {"", {11}},
        {"*0#9", {10, 0, 11, 9, 11}},
        {"0123456789", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}},
        {"1a", {}},
        {" 1", {}},
        {"1-2", {}},
        // Digits of other scripts are no keypad keys.
        {QString::fromUtf8("\u0661"), {}},
        {QString::fromUtf8("\uFF11"), {}},
        {QString::fromUtf8("1\u00B2"), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sequence.toStdString());
        EXPECT_EQ(dtmfTonesForSequence(row.sequence), row.tones);
    }
}

TEST(CallSessionHelpers, DisplayAddressDropsThePin) {
    const struct Row {
        const char* url;
        const char* shown;
    } rows[] = {
        {"sip:1234@h.example", "1234@h.example"},
        {"sip:1234:5678@h.example", "1234@h.example"},
        {"sip:bob;confid=77@h.example", "bob"},
        {"1234:5678@h.example", "1234@h.example"},
        {"sip:99:1@[", "99@["},
        {"", ""},
    };
    for (const Row& row : rows) {
        // The raw URL names the row in a failure message, as several rows share the same expected
        // address.
        SCOPED_TRACE(row.url);
        EXPECT_EQ(remoteURLDisplayAddress(QString::fromUtf8(row.url)), row.shown);
    }
}

// The join page's Base64 of room[:guest PIN], percent-encoded, one line.
TEST(CallSessionHelpers, InvitationLink) {
    const struct Row {
        const char* room;
        const char* pin;
        const char* token;
    } rows[] = {
        {"1234", "", "MTIzNA%3D%3D"},
        {"1234", "99", "MTIzNDo5OQ%3D%3D"},
        {"1234", "  ", "MTIzNA%3D%3D"},
        {"~~~", "", "fn5%2B"},
        {"???", "", "Pz8%2F"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "",
         "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.room);
        EXPECT_EQ(inviteLinkToken(row.room, row.pin), row.token);
    }
    // The room is the user part of the remote URL. Its own PIN, 5678, must not get into the link;
    // the guest PIN passed as the third argument, 99, is the one encoded. The text is therefore
    // "1234:99", giving the same token as the second row above.
    EXPECT_EQ(conferenceInviteLink("https://join.example/m/", "sip:1234:5678@h.example", "99"),
              "https://join.example/m/MTIzNDo5OQ%3D%3D");
    // No base address or no room: no link.
    EXPECT_EQ(conferenceInviteLink("", "sip:1234@h.example", ""), "");
    // The base address is present here and the remote URL is empty, the other half of the rule:
    // either one missing gives an empty link, not a link without a token.
    EXPECT_EQ(conferenceInviteLink("https://join.example", "", ""), "");
}

// Code 3 is told as lack of space, 1 and 4 as a file system error, and the other values tried, 0
// and -1 among them, fall to the start error. The default matters: a code the table does not know
// must still give the user a message.
TEST(CallSessionHelpers, RecordingErrors) {
    const struct Row {
        qint64 engineCode;
        qint64 code;
        const char* caption;
    } rows[] = {
        {3, 1, "Recording_StoppedNoFreeSpace_Error"},
        {1, 2, "Recording_Filesystem_Error"},
        {4, 2, "Recording_Filesystem_Error"},
        {0, 3, "Recording_Start_Error"},
        {2, 3, "Recording_Start_Error"},
        {5, 3, "Recording_Start_Error"},
        {-1, 3, "Recording_Start_Error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.engineCode);
        // No translation catalog is installed in this test, so the captions are compared by their
        // text ids and not by English wording.
        const AppError e = recordingCreateError(row.engineCode);
        EXPECT_EQ(e.domain, "CallSessionRecordingErrorDomain");
        EXPECT_EQ(e.code, row.code);
        EXPECT_EQ(e.userInfo.value("NSLocalizedDescription"), row.caption);
        EXPECT_EQ(e.userInfo.value("NSLocalizedFailureReason"), "");
    }
}

// A call room, a meeting's when given its conference.
struct Room final : ZVCallRoom {
    // Without an argument the room has no conference and stands for a call between two. Given one,
    // it stands for a meeting, and the test keeps its own pointer to that conference so that it
    // can post as its sender.
    explicit Room(std::shared_ptr<ZVConference> conference = nullptr)
        : conference_(std::move(conference)) {}
    std::shared_ptr<ZVCall> call() const override { return call_; }
    std::shared_ptr<ZVConference> conference() const override { return conference_; }
    bool inCall() const override { return true; }
    // The delegate is held weakly, so the room does not keep it alive, and delegate() gives null
    // once its owner has let it go.
    void setDelegate(std::weak_ptr<ZVCallRoomDelegate> d) override { delegate_ = std::move(d); }
    std::shared_ptr<ZVCallRoomDelegate> delegate() const override { return delegate_.lock(); }
    // The default call has no engine call behind it, which is enough for tests that post
    // notifications. Tests that need a real one replace this field before they create the session
    // from the room.
    std::shared_ptr<ZVCall> call_ = std::make_shared<ZVCall>(nullptr);
    std::weak_ptr<ZVCallRoomDelegate> delegate_;
    std::shared_ptr<ZVConference> conference_;
};

// A facade participant that answers who it is and keeps the layouts asked.
struct FakeParticipant final : ZVMEParticipant {
    // The two arguments are what the tests vary: whether this is the local participant, and its
    // state. State 2 is used for a connected participant and state 1 for one not yet connected.
    FakeParticipant(bool self, std::int32_t state) : self_(self), state_(state) {}
    std::string description() const override { return "FakeParticipant"; }
    bool isImplementedBy(const void*) const override { return false; }
    // The ID follows the self flag, so two fakes with the same flag share an ID. Tests here use at
    // most one of each kind in a meeting.
    std::string ID() const override { return self_ ? "self" : "other"; }
    std::string URI() const override { return {}; }
    std::string callID() const override { return {}; }
    std::string displayName() const override { return {}; }
    bool isSelf() const override { return self_; }
    std::int32_t state() const override { return state_; }
    std::int32_t reasonCode() const override { return 0; }
    std::int64_t SIPResultCode() const override { return 0; }
    std::int64_t allowedActions() const override { return 0; }
    std::int32_t selfVideoVisibility() const override { return 0; }
    std::int32_t videoBroadcastState() const override { return 0; }
    std::string videoLayout() const override { return {}; }
    bool isMaintenance() const override { return false; }
    bool isHighPriority() const override { return false; }
    bool isTaggingEnabled() const override { return false; }
    bool isActiveSpeakerHighlightingEnabled() const override { return false; }
    bool isOnHold() const override { return false; }
    bool isAudioMute() const override { return false; }
    std::int32_t audioMode() const override { return 0; }
    std::int32_t videoMode() const override { return 0; }
    std::int32_t presentationMode() const override { return 0; }
    std::int32_t textMode() const override { return 0; }
    std::string speakingLanguage() const override { return {}; }
    std::string translationLanguage() const override { return {}; }
    std::string transcriptionLanguage() const override { return {}; }
    std::int32_t recordingState() const override { return 0; }
    // A null error means the request was taken, so the controller sees these actions succeed
    // although nothing happens.
    ZVMEErrorPtr hold() override { return nullptr; }
    ZVMEErrorPtr resume() override { return nullptr; }
    ZVMEErrorPtr hangup() override { return nullptr; }
    ZVMEErrorPtr mute() override { return nullptr; }
    ZVMEErrorPtr unmute() override { return nullptr; }
    ZVMEErrorPtr remove() override { return nullptr; }
    ZVMEErrorPtr hideSelfVideo() override { return nullptr; }
    ZVMEErrorPtr showSelfVideo() override { return nullptr; }
    ZVMEErrorPtr startVideoBroadcast() override { return nullptr; }
    ZVMEErrorPtr stopVideoBroadcast() override { return nullptr; }
    // Layouts are kept in the order asked, duplicates included, so a test can tell a layout sent
    // once from one sent twice, or not sent.
    ZVMEErrorPtr modifyVideoLayout(const std::string& layout) override {
        layouts.push_back(layout);
        return nullptr;
    }
    ZVMEErrorPtr modifyVideoLayoutPane(std::int64_t, const std::string&) override {
        return nullptr;
    }
    ZVMEErrorPtr enableTagging(bool) override { return nullptr; }
    ZVMEErrorPtr enableActiveSpeakerHighlighting(bool) override { return nullptr; }
    ZVMEErrorPtr click(std::int64_t, std::int64_t, std::int64_t, std::int64_t) override {
        return nullptr;
    }
    ZVMEErrorPtr audioMuteNotification(bool) override { return nullptr; }
    ZVMEErrorPtr videoMuteNotification(bool) override { return nullptr; }
    ZVMEErrorPtr localRecordingNotification(bool) override { return nullptr; }
    ZVMEErrorPtr setLanguage(const std::optional<std::string>&, const std::optional<std::string>&,
                             const std::optional<std::string>&) override {
        return nullptr;
    }
    // The answer is a plain refusal and the error pointer is left untouched, so a caller must not
    // read an error out of it.
    bool isActionAllowed(std::int32_t, ZVMEErrorPtr*) const override { return false; }

    bool self_;
    std::int32_t state_;
    std::vector<std::string> layouts;
};

// A facade recording that keeps what it was asked and its event handler.
struct FakeRecording final : ZVMERecordingSession {
    std::string description() const override { return "FakeRecording"; }
    bool isImplementedBy(const void*) const override { return false; }
    ZVMEErrorPtr open() override { return nullptr; }
    ZVMEErrorPtr play() override { return nullptr; }
    // Asking is only noted and the state stays as it was. The engine's answer comes separately
    // through tell(), which lets a test place the time between the request and its confirmation.
    ZVMEErrorPtr start() override {
        asked.push_back("start");
        return nullptr;
    }
    ZVMEErrorPtr pause() override {
        asked.push_back("pause");
        return nullptr;
    }
    ZVMEErrorPtr stop() override {
        asked.push_back("stop");
        return nullptr;
    }
    // State 1 is the recording state here, and isActive() must agree with state(), as the code
    // under test may read either.
    ZVMEErrorPtr isActive(bool* active) const override {
        *active = state_ == 1;
        return nullptr;
    }
    ZVMEErrorPtr sessionType(std::int32_t* type) const override {
        *type = 0;
        return nullptr;
    }
    ZVMEErrorPtr key(std::string* key) const override {
        *key = "k";
        return nullptr;
    }
    std::int32_t state() const override { return state_; }
    // A single weak handler is kept: a second one would replace the first, and the recording does
    // not prolong the life of its listener. The method is const in the interface, hence the
    // mutable field.
    void addEventHandler(std::shared_ptr<ZVMERecordingSessionEvents> h) const override {
        handler = h;
    }
    // The argument is not compared, since there is just one handler to drop.
    void removeEventHandler(const std::shared_ptr<ZVMERecordingSessionEvents>&) const override {
        handler.reset();
    }
    // What the engine tells.
    void tell(std::int32_t state, std::int32_t reason) {
        // The state is stored before the handler is called, so a handler that reads state() back
        // during the call sees the new value and not the old one.
        state_ = state;
        // With no handler registered, or one whose owner is gone, the event is dropped. That lets
        // a test send a state after the controller has let the recording go.
        if (const auto h = handler.lock()) {
            h->OnStateChanged(state, reason);
        }
    }
    std::int32_t state_ = 0;
    mutable std::weak_ptr<ZVMERecordingSessionEvents> handler;
    Strings asked;
};

// Makes the recording, or refuses with the engine's code.
struct FakeRecordings final : ZVMERecordingManager {
    std::string description() const override { return "FakeRecordings"; }
    bool isImplementedBy(const void*) const override { return false; }
    ZVMEErrorPtr getDefaultStorageRoot(std::string*) const override { return nullptr; }
    ZVMEErrorPtr getStorageRoot(std::string*) const override { return nullptr; }
    ZVMEErrorPtr setStorageRoot(const std::optional<std::string>&) override { return nullptr; }
    // On refusal the error carries the code in refusal and the result is null. Otherwise the same
    // recording is handed out each time, so a test can reach through the facade to the very object
    // the controller uses.
    std::shared_ptr<ZVMERecordingSession> createSession(std::int32_t,
                                                        ZVMEErrorPtr* error) override {
        if (refusal != 0) {
            *error = std::make_shared<ZVMEError>(0, nullptr, refusal, "refused");
            return nullptr;
        }
        return recording;
    }
    ZVMEErrorPtr deleteSession(const std::shared_ptr<ZVMERecordingSession>&) override {
        return nullptr;
    }
    std::optional<std::vector<std::shared_ptr<ZVMERecordingSession>>> recordingSessions()
        const override {
        return std::nullopt;
    }
    // Zero means the recording is made. An engine code of 0 can therefore not be acted out as a
    // refusal with this fake; the helper's own table covers that code.
    std::int64_t refusal = 0;
    std::shared_ptr<FakeRecording> recording = std::make_shared<FakeRecording>();
};

// A QVariant remembers the exact type put into it, so the facade participant is wrapped in a
// shared ZVParticipant first. A bare FakeParticipant pointer would not be found by code that asks
// the variant for a ZVParticipant.
QVariant participantValue(const std::shared_ptr<FakeParticipant>& p) {
    return QVariant::fromValue(std::make_shared<ZVParticipant>(p));
}

// Each callback becomes one line of text, so a single comparison checks which callbacks came, with
// what values, in what order, and that no other overridden one came in between.
struct Heard final : CallSessionObserver {
    void callSessionControllerDidChangeCallStatus(CallSessionController&, int status, int state,
                                                  int mode, const QVariantMap&) override {
        seen.push_back("status " + std::to_string(status) + " " + std::to_string(state) + " " +
                       std::to_string(mode));
    }
    void callSessionControllerDidChangeConferenceParticipant(CallSessionController&,
                                                             const ZVParticipantPtr& p, int mode,
                                                             int reason) override {
        // A missing participant gives "nobody", which keeps an event without one apart from an
        // event that names one. The mode and the reason follow in that order.
        seen.push_back(std::string(p ? "participant " : "nobody ") + std::to_string(mode) + " " +
                       std::to_string(reason));
    }
    void callSessionControllerDidChangeAudioMuteStateByHost(CallSessionController&,
                                                            bool muted) override {
        // A bool is written as a number, so the lines read "by host 1" for muted and "by host 0"
        // for unmuted.
        seen.push_back("by host " + std::to_string(muted));
    }
    void callSessionControllerDidAskChangeAudioMuteStateByHost(CallSessionController&,
                                                               bool muted) override {
        seen.push_back("host asks " + std::to_string(muted));
    }
    void callSessionControllerDidChangeParticipantState(CallSessionController&) override {
        seen.push_back("participant state");
    }
    void callSessionControllerDidChangeConferenceMuteAllState(CallSessionController&) override {
        seen.push_back("mute all");
    }
    void callSessionControllerDidChangeConferenceLockState(CallSessionController&) override {
        seen.push_back("lock");
    }
    void callSessionControllerDidCloseSession(CallSessionController&) override {
        seen.push_back("closed");
    }
    void callSessionControllerConferenceDidBecomeActive(CallSessionController&) override {
        seen.push_back("conference active");
    }
    void callSessionControllerDidCallIntoConference(CallSessionController& c) override {
        // The flag is read inside the callback. This checks an order: the controller must already
        // count the call as a conference when it tells its observers, as they may ask it at once.
        seen.push_back(c.isConferenceCall() ? "into conference" : "into conference, flag unset");
    }
    void callSessionControllerDidChangeRecordingState(
        CallSessionController&, const std::optional<AppError>& error) override {
        // No error gives "recording ok", and an error gives its caption. "ok" thus means a state
        // change without an error, be it a start or a stop.
        seen.push_back(
            "recording " +
            (error ? error->userInfo.value("NSLocalizedDescription").toString().toStdString()
                   : std::string("ok")));
    }
    Strings seen;
};

// The sender is a parameter of its own because the controllers are expected to pick their
// notifications by it; the same name and info from another sender must have no effect.
void post(const char* name, QObject* sender, const QVariantMap& info = {}) {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), sender, info);
}

// State, close, conference-active and moved-into-conference notifications
// count only from the own session.
TEST(CallSessionControllerNotifications, OnlyTheOwnSessionsStateAndClose) {
    const auto own = ZVCallSession::create(nullptr, std::make_shared<Room>());
    const auto other = ZVCallSession::create(nullptr, std::make_shared<Room>());
    // The same info goes with each row, though just the state notification shows it: status 3,
    // state 4 and mode 2 come back as "status 3 4 2". The three values differ so that a swap would
    // be noticed.
    const QVariantMap status{{QString::fromLatin1(kZVCallSessionCallStatusKey), 3},
                             {QString::fromLatin1(kZVCallSessionCallStateKey), 4},
                             {QString::fromLatin1(kZVCallSessionCallModeKey), 2}};
    // Each name comes twice, from the own session and from the other. The second row is what
    // proves the filter; the first shows that the silence is not due to a notification nobody
    // listens to.
    const struct Row {
        const char* name;
        bool fromOwn;
        Strings seen;
    } rows[] = {
        {kZVCallSessionDidChangeStateNotification, true, {"status 3 4 2"}},
        {kZVCallSessionDidChangeStateNotification, false, {}},
        {kZVCallSessionDidCloseNotification, true, {"closed"}},
        {kZVCallSessionDidCloseNotification, false, {}},
        {kZVCallSessionConferenceDidBecomeActiveNotification, true, {"conference active"}},
        {kZVCallSessionConferenceDidBecomeActiveNotification, false, {}},
        {kCallCenterDidCallIntoConferenceNotification, true, {"into conference"}},
        {kCallCenterDidCallIntoConferenceNotification, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.fromOwn ? " own" : " other"));
        ManualAppClock clock;
        auto controller = std::make_shared<CallSessionController>(own, nullptr, clock);
        auto heard = std::make_shared<Heard>();
        controller->addObserver(heard);
        post(row.name, row.fromOwn ? own.get() : other.get(), status);
        // Told on a later turn, not inside the post.
        EXPECT_TRUE(heard->seen.empty());
        // This runs what the post left for later. Without it the comparison below would find an
        // empty list in the rows that expect a line.
        drainPosted();
        EXPECT_EQ(heard->seen, row.seen);
    }
}

// A participant's media event: the local participant's microphone state
// from the host is told (a host mute first), then the media change always.
TEST(CallSessionControllerNotifications, ParticipantMediaAndHostRequests) {
    const auto meeting = std::make_shared<ZVConference>(nullptr);
    const auto session = ZVCallSession::create(nullptr, std::make_shared<Room>(meeting));
    const auto self = std::make_shared<FakeParticipant>(true, 2);
    // The other participant has the same state as the local one, so the self flag is the only
    // thing that can make its rows come out differently.
    const auto other = std::make_shared<FakeParticipant>(false, 2);
    const QString key = QString::fromLatin1(kZVConferenceParticipantKey);
    const QString mutedKey = QString::fromLatin1(kZVConferenceParticipantNewAudioInputMuted);
    const QString pushedKey = QString::fromLatin1(kZVConferenceParticipantAudioInputPushedByHost);
    const QString askKey = QString::fromLatin1(kZVConferenceParticipantAskAudioInputUnmute);
    // In a media event a mute is told as the host's only when the pushed flag is true, but an
    // unmute is told without it. The "participant" line follows either way, with mode 15 and
    // reason 0 where the info has none. The mute-changed event gives no such line. There the ask
    // flag turns an unmute into a request, "host asks 0", while a mute with the same flag is still
    // told as done, "by host 1".
    const struct Row {
        const char* name;
        const char* notification;
        QVariantMap info;
        Strings seen;
    } rows[] = {
        {"host mutes us",
         kZVConferenceParticipantMediaStateChangedNotification,
         {{key, participantValue(self)}, {mutedKey, true}, {pushedKey, true}},
         {"by host 1", "participant 15 0"}},
        {"we mute",
         kZVConferenceParticipantMediaStateChangedNotification,
         {{key, participantValue(self)}, {mutedKey, true}, {pushedKey, false}},
         {"participant 15 0"}},
        {"unmuted, by anyone",
         kZVConferenceParticipantMediaStateChangedNotification,
         {{key, participantValue(self)}, {mutedKey, false}},
         {"by host 0", "participant 15 0"}},
        {"another participant",
         kZVConferenceParticipantMediaStateChangedNotification,
         {{key, participantValue(other)}, {mutedKey, true}, {pushedKey, true}},
         {"participant 15 0"}},
        {"no microphone state",
         kZVConferenceParticipantMediaStateChangedNotification,
         {{key, participantValue(self)},
          {QString::fromLatin1(kZVConferenceParticipantNewMediaModeKey), 3u},
          {QString::fromLatin1(kZVConferenceParticipantReasonCodeKey), 7u}},
         {"participant 3 7"}},
        {"no participant",
         kZVConferenceParticipantMediaStateChangedNotification,
         {{mutedKey, true}, {pushedKey, true}},
         {"nobody 15 0"}},
        {"host asks to unmute",
         kZVConferenceParticipantAudioInputMuteChangedNotification,
         {{key, participantValue(self)}, {mutedKey, false}, {askKey, true}},
         {"host asks 0"}},
        {"host unmutes",
         kZVConferenceParticipantAudioInputMuteChangedNotification,
         {{key, participantValue(self)}, {mutedKey, false}},
         {"by host 0"}},
        {"host mutes, asking",
         kZVConferenceParticipantAudioInputMuteChangedNotification,
         {{key, participantValue(self)}, {mutedKey, true}, {askKey, true}},
         {"by host 1"}},
        {"host asks another",
         kZVConferenceParticipantAudioInputMuteChangedNotification,
         {{key, participantValue(other)}, {mutedKey, false}, {askKey, true}},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualAppClock clock;
        CallSessionController controller(session, nullptr, clock);
        auto heard = std::make_shared<Heard>();
        controller.addObserver(heard);
        // The sender is the conference and not the session: the controller has to find its meeting
        // through the session's room to take these events.
        post(row.notification, meeting.get(), row.info);
        drainPosted();
        EXPECT_EQ(heard->seen, row.seen);
    }
}

// With two meetings, each controller takes the participant, mute-all, lock
// and host events of its own: the session's, or its conference's.
TEST(CallSessionControllerNotifications, TwoMeetingsEachTakesItsOwn) {
    const auto ownMeeting = std::make_shared<ZVConference>(nullptr);
    const auto otherMeeting = std::make_shared<ZVConference>(nullptr);
    const auto own = ZVCallSession::create(nullptr, std::make_shared<Room>(ownMeeting));
    const auto other = ZVCallSession::create(nullptr, std::make_shared<Room>(otherMeeting));
    // An unmute of the local participant needs no host flag to be told, so this one map serves
    // both the media event and the mute-changed event.
    const QVariantMap selfUnmuted{
        {QString::fromLatin1(kZVConferenceParticipantKey),
         participantValue(std::make_shared<FakeParticipant>(true, 2))},
        {QString::fromLatin1(kZVConferenceParticipantNewAudioInputMuted), false}};
    // This participant is neither local nor connected, so no layout is due to it and the row looks
    // at the notification alone.
    const QVariantMap connecting{{QString::fromLatin1(kZVCallSessionCallParticipantKey),
                                  participantValue(std::make_shared<FakeParticipant>(false, 1))}};
    // There is just one list of expected lines, for the own sender. From the other meeting, or
    // from no sender, the expected list is empty.
    const struct Row {
        const char* name;
        QVariantMap info;
        Strings fromOwn;
    } rows[] = {
        {kZVCallSessionDidChangeParticipantStateNotification, connecting, {"participant state"}},
        {kZVConferenceParticipantMediaStateChangedNotification,
         selfUnmuted,
         {"by host 0", "participant 15 0"}},
        {kZVConferenceMuteAllChangedNotification, {}, {"mute all"}},
        {kZVConferenceLockChangedNotification, {}, {"lock"}},
        {kZVConferenceParticipantAudioInputMuteChangedNotification, selfUnmuted, {"by host 0"}},
    };
    for (const Row& row : rows) {
        // The comparison goes through std::string because row.name is a character pointer;
        // comparing two pointers would test addresses and not the text.
        const bool sessionSends =
            row.name == std::string(kZVCallSessionDidChangeParticipantStateNotification);
        // The session and the conference are different classes, so one branch is cast to QObject*
        // to give the conditional a common type. The participant-state event comes from the
        // session, the other four from the conference.
        QObject* const ownSender =
            sessionSends ? static_cast<QObject*>(own.get()) : ownMeeting.get();
        QObject* const otherSender =
            sessionSends ? static_cast<QObject*>(other.get()) : otherMeeting.get();
        // The null sender is a case of its own: an event that names no sender must not be taken as
        // coming from the own meeting.
        for (QObject* sender : {ownSender, otherSender, static_cast<QObject*>(nullptr)}) {
            SCOPED_TRACE(std::string(row.name) + (sender == ownSender ? " own"
                                                  : sender            ? " other"
                                                                      : " none"));
            // A new clock, controller and observer for each sender keep the lines of one case out
            // of the next; the controller goes at the end of the turn and so hears no later post.
            ManualAppClock clock;
            CallSessionController controller(own, nullptr, clock);
            auto heard = std::make_shared<Heard>();
            controller.addObserver(heard);
            post(row.name, sender, row.info);
            drainPosted();
            EXPECT_EQ(heard->seen, sender == ownSender ? row.fromOwn : Strings{});
        }
    }
}

// The local participant, once connected, is sent the layout: outside a
// conference none is listed, so the preferred one only when it is "AUTO".
TEST(CallSessionControllerNotifications, ConnectedSelfIsSentItsLayout) {
    const auto session = ZVCallSession::create(nullptr, std::make_shared<Room>());
    // The folder is declared before the settings that use a file in it, so it is removed only
    // after they are gone.
    QTemporaryDir dir;
    AppSettings settings{dir.filePath("Orvo.conf")};
    // GRID preferred with no layouts listed goes the way of the helper above: not listed, no GRID
    // to fall back on, so AUTO is sent. The last two rows each change one condition, state 1 in
    // place of 2 and another participant in place of the local one, and either alone is enough to
    // send nothing.
    const struct Row {
        std::optional<QString> preferred;
        bool self;
        std::int32_t state;
        std::vector<std::string> sent;
    } rows[] = {
        {std::nullopt, true, 2, {"AUTO"}},    {QString("AUTO"), true, 2, {"AUTO"}},
        {QString("GRID"), true, 2, {"AUTO"}}, {QString("GRID"), true, 1, {}},
        {QString("GRID"), false, 2, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.preferred.value_or("(none)").toStdString());
        // The settings object is shared by the rows, so each row writes its preference, the unset
        // one included; otherwise the value of the row before would remain.
        settings.setPreferredVideoLayout(row.preferred);
        ManualAppClock clock;
        CallSessionController controller(session, nullptr, clock);
        controller.setAppSettings(&settings);
        auto heard = std::make_shared<Heard>();
        controller.addObserver(heard);
        const auto participant = std::make_shared<FakeParticipant>(row.self, row.state);
        post(kZVCallSessionDidChangeParticipantStateNotification, session.get(),
             {{QString::fromLatin1(kZVCallSessionCallParticipantKey),
               participantValue(participant)}});
        drainPosted();
        EXPECT_EQ(participant->layouts, row.sent);
        // Observers are told of the participant's state in each row, whether or not a layout was
        // sent.
        EXPECT_EQ(heard->seen, Strings{"participant state"});
    }
}

// Without a recording manager no recording is made: told as not started.
TEST(CallSessionControllerNotifications, RecordingThatCannotBeMade) {
    // No recording manager is set on the controller, so the start fails before there is any engine
    // recording to ask.
    const auto session = ZVCallSession::create(nullptr, std::make_shared<Room>());
    ManualAppClock clock;
    CallSessionController controller(session, nullptr, clock);
    auto heard = std::make_shared<Heard>();
    controller.addObserver(heard);
    EXPECT_FALSE(controller.startRecording());
    // The control stays enabled after the failure so that the user can try again; it is disabled
    // only while an answer from the engine is awaited.
    EXPECT_TRUE(controller.isRecordingEnabled());
    EXPECT_FALSE(controller.isRecordingStarted());
    // The clock is not advanced: the failure to start is told on the next turn, without the
    // half-second delay that the engine's states go through.
    drainPosted();
    EXPECT_EQ(heard->seen, Strings{"recording Recording_Start_Error"});
}

// A recording the engine refuses is told with the error of its code.
TEST(CallSessionControllerRecording, RefusedByTheEngine) {
    const auto session = ZVCallSession::create(nullptr, std::make_shared<Room>());
    // Code 0 is left out because the fake takes it for no refusal. The captions match the table of
    // the helper test, here followed all the way from the engine's error to the observer.
    const struct Row {
        std::int64_t engineCode;
        const char* told;
    } rows[] = {
        {3, "recording Recording_StoppedNoFreeSpace_Error"},
        {1, "recording Recording_Filesystem_Error"},
        {4, "recording Recording_Filesystem_Error"},
        {2, "recording Recording_Start_Error"},
        {5, "recording Recording_Start_Error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.engineCode);
        auto facade = std::make_shared<FakeRecordings>();
        facade->refusal = row.engineCode;
        // The controller gets the manager as a plain pointer, so the manager is declared first and
        // outlives it.
        ZVRecordingManager manager(facade);
        ManualAppClock clock;
        CallSessionController controller(session, nullptr, clock);
        controller.setRecordingManager(&manager);
        auto heard = std::make_shared<Heard>();
        controller.addObserver(heard);
        EXPECT_FALSE(controller.startRecording());
        drainPosted();
        EXPECT_EQ(heard->seen, Strings{row.told});
        EXPECT_TRUE(controller.isRecordingEnabled());
    }
}

// The engine's recording states are taken 0.5 s later on the clock: the
// control is enabled once recording, a stop for lack of space is told and
// stops it, and the stopped recording is let go.
TEST(CallSessionControllerRecording, StatesHalfASecondLater) {
    const auto session = ZVCallSession::create(nullptr, std::make_shared<Room>());
    auto facade = std::make_shared<FakeRecordings>();
    ZVRecordingManager manager(facade);
    ManualAppClock clock;
    CallSessionController controller(session, nullptr, clock);
    controller.setRecordingManager(&manager);
    auto heard = std::make_shared<Heard>();
    controller.addObserver(heard);
    // The reference stays valid because the facade owns the recording for the whole test, even
    // after the controller has let go of it.
    FakeRecording& engine = *facade->recording;

    ASSERT_TRUE(controller.startRecording());
    // A second start while the first is unconfirmed is turned down without reaching the engine:
    // the list below still holds one "start".
    EXPECT_FALSE(controller.startRecording());
    EXPECT_EQ(engine.asked, Strings{"start"});
    // From the request until the engine's state has been taken the control is disabled, so the
    // user cannot ask again in between.
    EXPECT_FALSE(controller.isRecordingEnabled());
    engine.tell(1, 0);
    // At 499 ms nothing may have been told, and the one millisecond added below makes the full
    // 500. The pair pins the delay from both sides, and the manual clock makes it exact without
    // real waiting.
    clock.advance(std::chrono::milliseconds(499));
    drainPosted();
    EXPECT_TRUE(heard->seen.empty());
    EXPECT_FALSE(controller.isRecordingEnabled());
    clock.advance(std::chrono::milliseconds(1));
    drainPosted();
    EXPECT_EQ(heard->seen, Strings{"recording ok"});
    EXPECT_TRUE(controller.isRecordingEnabled());
    EXPECT_TRUE(controller.isRecordingActive());

    heard->seen.clear();
    // The state is still 1, recording, but reason 1 reports the lack of space. After the delay the
    // controller tells the error and asks the engine to stop by itself, hence "stop" in the list
    // although the test never asked for it.
    engine.tell(1, 1);
    clock.advance(std::chrono::milliseconds(500));
    drainPosted();
    EXPECT_EQ(heard->seen, Strings{"recording Recording_StoppedNoFreeSpace_Error"});
    EXPECT_EQ(engine.asked, (Strings{"start", "stop"}));
    // The stop has been asked but not confirmed, so the control is disabled again until the engine
    // reports the recording stopped.
    EXPECT_FALSE(controller.isRecordingEnabled());

    heard->seen.clear();
    // State 3 ends the recording. The control is enabled again, and isRecordingStarted() turns
    // false because the controller no longer holds a recording.
    engine.tell(3, 0);
    clock.advance(std::chrono::milliseconds(500));
    drainPosted();
    EXPECT_EQ(heard->seen, Strings{"recording ok"});
    EXPECT_TRUE(controller.isRecordingEnabled());
    EXPECT_FALSE(controller.isRecordingStarted());
    // Let go: a late state of the old recording is not taken.
    engine.tell(1, 0);
    // The list was not cleared since the stop, so the single "recording ok" still expected below
    // is the old one. A late state that was taken would add a second line after this half second.
    clock.advance(std::chrono::milliseconds(500));
    drainPosted();
    EXPECT_EQ(heard->seen, Strings{"recording ok"});
}

// Without a session the controller answers from its own state.
TEST(CallSessionControllerNotifications, NoSession) {
    // Questions get an empty or false answer, and the requests, tones and hang-up, are dropped
    // without throwing. Callers need no check for a session of their own.
    ManualAppClock clock;
    CallSessionController controller(nullptr, nullptr, clock);
    EXPECT_FALSE(controller.isConference());
    EXPECT_FALSE(controller.isCallActive());
    EXPECT_EQ(controller.remoteURLDisplayAddress(), "");
    EXPECT_EQ(controller.conferenceInviteLink(), "");
    EXPECT_NO_THROW(controller.sendDTMFToneSequence("12"));
    EXPECT_NO_THROW(controller.hangup());
}

// A presentation request the call refuses reaches the caller as the
// refusal; one the call takes answers none.
TEST(CallSessionControllerPresentation, RefusalReachesTheCaller) {
    using Request = std::optional<ZVException> (CallSessionController::*)(quint64);
    // The four presentation methods share one signature, so a row can name the method as a pointer
    // to member and one loop runs them all.
    const struct Case {
        const char* name;
        Request request;
        // The start-window value has bits above the lower 32: 500 shifted left by 32 is
        // 2147483648000, and with 42 it is 2147483648042. Seeing that number at the engine proves
        // the value is not narrowed on the way.
        quint64 value;
        const char* seen;
    } cases[] = {
        {"start monitor", &CallSessionController::startOutgoingMonitorPresentation, 1,
         "start monitor 1"},
        {"continue monitor", &CallSessionController::continueOutgoingMonitorPresentation, 0,
         "continue monitor 0"},
        {"start window", &CallSessionController::startOutgoingWindowPresentation,
         (quint64(500) << 32) | 42, "start window 2147483648042"},
        {"continue window", &CallSessionController::continueOutgoingWindowPresentation, 42,
         "continue window 42"},
    };
    for (const Case& c : cases) {
        for (const bool refuse : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (refuse ? " refused" : " taken"));
            auto call = std::make_shared<test::FakeEngineCall>();
            // The outgoing presentation is what notes the requests and refuses them, and the test
            // keeps it through the call to read both afterwards.
            call->outgoing = std::make_shared<test::FakeEngineOutgoingPresentation>();
            call->outgoing->refuse = refuse;
            const auto session =
                ZVCallSession::create(nullptr, ZVP2PCallRoom::create(std::make_shared<ZVCall>(call)));
            ManualAppClock clock;
            CallSessionController controller(session, nullptr, clock);
            // The brackets around the member access are needed, since a call binds tighter than
            // the pointer-to-member operator.
            const std::optional<ZVException> answer = (controller.*c.request)(c.value);
            EXPECT_EQ(answer.has_value(), refuse);
            // The request is noted in both cases, so a refusal is shown to come from the call
            // itself and not from the controller holding the request back.
            EXPECT_EQ(call->outgoing->requests, Strings{c.seen});
        }
    }
    // Without a session nothing is asked and nothing refused.
    ManualAppClock clock;
    // An empty answer here means the same to the caller as a request that was taken; it does not
    // prove that a presentation started.
    CallSessionController none(nullptr, nullptr, clock);
    EXPECT_FALSE(none.startOutgoingWindowPresentation(42).has_value());
}

// A forced hang-up (hang-up, then shutdown) still ends the engine's call:
// the hang-up leaves before the call is let go.
class CallSessionControllerEngine : public test::BridgeEngineSuite<"OrvoCallSessionController"> {};

TEST_F(CallSessionControllerEngine, HangupThenShutdownEndsTheCall) {
    const auto proxy = newCall();
    ASSERT_NE(proxy, nullptr);
    auto room = std::make_shared<Room>();
    // The engine's call goes into the room before the session is created from it, so the session
    // finds it from the start.
    room->call_ = std::make_shared<ZVCall>(proxy);
    const auto session = ZVCallSession::create(nullptr, room);
    {
        ManualAppClock clock;
        CallSessionController controller(session, nullptr, clock);
        // The order is the point of the test: the hang-up has to be handed to the engine before
        // shutdown() lets the call go, or the call would go on with nobody left to end it.
        controller.hangup();
        controller.shutdown();
    }
    // The controller is already destroyed, so the end must not depend on it. The proxy is the
    // test's own hold on the call, and its state is polled because the end comes some time after
    // the request.
    EXPECT_TRUE(test::waitUntil([&] { return proxy->state() == 17; }, 5000))
        << "state " << proxy->state();
}

// The call window over the controller: its title names the far end by the
// display address, never with the PIN of the remote URL.
TEST_F(CallSessionControllerEngine, WindowTitleLeavesThePinOut) {
    // Only the title is overridden, and the last one set is kept, so the test sees the title as it
    // stands after both status changes.
    struct Title final : CallViewModelViewDelegate {
        void setWindowTitle(const QString& t) override { title = t; }
        QString title;
    };
    // The far end is a loopback address with a PIN, 5678, in its user part, the piece that must
    // not turn up in the title.
    const auto proxy = newCall("sip:1234:5678@127.0.0.1:9");
    ASSERT_NE(proxy, nullptr);
    auto room = std::make_shared<Room>();
    room->call_ = std::make_shared<ZVCall>(proxy);
    const auto session = ZVCallSession::create(nullptr, room);
    // The controller and the view model share this one clock; it is declared before both and so
    // outlives them.
    ManualAppClock clock;
    auto controller = std::make_shared<CallSessionController>(session, nullptr, clock);
    CallViewModel model(makeCallViewModelSession(controller), &clock);
    const auto view = std::make_shared<Title>();
    model.setViewDelegate(view);
    // The status changes are given straight to the view model, not posted, so the title can be
    // checked at once without draining posted work.
    model.didChangeCallStatus(10, 4);
    model.didChangeCallStatus(1, 0);
    // The scheme and ":5678" are gone from the address, while the ":9" after the host stays: the
    // colon before the "@" marks the PIN, the one after it the port.
    EXPECT_EQ(view->title, "Orvo - 1234@127.0.0.1:9");
    // The call is real in this test, so it is ended through the model before the model, the
    // controller and the session go.
    model.forceHangup();
}

}  // namespace
}  // namespace orvo
