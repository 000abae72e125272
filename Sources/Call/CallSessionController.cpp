/*
 * Stands between one engine call session and the application: engine notifications come in, are
 * matched to the own call, and go out to observers, while user actions go the other way to the
 * session, the media controls or the recording manager. Observers are told through tell(), which
 * queues the call, so they run on a later turn of the event loop. Local recording has its own
 * path, where each state report waits for a short delay and then runs a one-time handler set by
 * the last start or stop. Engine exceptions are mostly caught and logged where the call is made.
 * To end a call, hangup() comes first and shutdown() after it, because shutdown() looks at whether
 * a hang-up was asked for.
 */
#include "Call/CallSessionController.h"

#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/LocalizationManager.h"
#include "App/Bridge/WrapperGuards.h"
#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVConference.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVRecordingManager.h"
#include "App/Bridge/ZVSipAddress.h"
#include "Call/CallCenterController.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/StringHelpers.h"

namespace orvo {

namespace {

constexpr int kInfo = 6;
constexpr int kDebug = 7;
constexpr int kPresentationActive = 3;
constexpr int kPresentationOnly = 2;
constexpr int kStatusActive = 1;
constexpr int kStatusFinished = 8;
constexpr int kRecording = 1;
constexpr int kRecordingPaused = 2;
constexpr int kRecordingStopped = 3;
// Continues the tone numbers after the digits, which stand for themselves as 0 to 9.
constexpr int kToneStar = 10;
constexpr int kToneHash = 11;
// Time between a recording state report and its handling; it applies to each report separately.
constexpr std::chrono::milliseconds kRecordingStateDelay{500};

QString pointerText(const void* pointer) {
    return QString::asprintf("%p", pointer);
}

AppError recordingError(qint64 code, const QString& caption) {
    return AppError{QString::fromLatin1(kCallSessionRecordingErrorDomain),
                    code,
                    {{QString::fromLatin1(kLocalizedDescriptionKey), caption},
                     {QStringLiteral("NSLocalizedFailureReason"), QString()}}};
}

// Tells "no value" apart from false, which a plain toBool() cannot. Text is refused although Qt
// would convert it, since Qt reads nearly any non-empty string as true: "no" would come out as
// true.
std::optional<bool> optionalBool(const QVariant& value) {
    if (!value.isValid() || !value.canConvert<bool>()) {
        return std::nullopt;
    }
    const auto type = value.metaType().id();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value.toBool();
}

// Gives null both for a missing key and for a value of another type, so callers need a single
// check.
ZVParticipantPtr participantIn(const QVariantMap& info, const char* key) {
    const QVariant value = info.value(QString::fromLatin1(key));
    return value.canConvert<ZVParticipantPtr>() ? value.value<ZVParticipantPtr>() : nullptr;
}

}  // namespace

QString remoteURLDisplayAddress(const QString& remoteURL) {
    const auto parsed = ZVSipAddress::parseSipAddress(remoteURL);
    // An address the parser refuses is still shown, never with its PIN.
    QString address = removeSecurityPin(parsed ? parsed->address() : removeSipPrefix(remoteURL));
    // The cut is made at the first semicolon, not at the confid parameter, so other parameters
    // before it go as well: "room;a=1;confid=2" becomes "room". An address without confid keeps
    // its parameters.
    if (address.contains(QLatin1String(";confid="))) {
        address.truncate(address.indexOf(QLatin1Char(';')));
    }
    return address;
}

// Joins room and PIN with a colon, or uses the room alone when the PIN is blank. Room 101 with PIN
// 2345 gives "101:2345", in base64 "MTAxOjIzNDU=", and finally "MTAxOjIzNDU%3D". The percent
// encoding matters because base64 may contain "/", "+" and "=", which have meanings of their own
// in a link.
QString inviteLinkToken(const QString& room, const QString& guestPin) {
    QString text = room;
    if (!IsBlankString(guestPin)) {
        text += QLatin1Char(':') + guestPin;
    }
    const QByteArray base64 = text.toUtf8().toBase64();
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(base64)));
}

// Returns a null string when there is no base address or the remote address yields no room, so
// callers can test for an empty result. Trailing slashes are removed first to leave exactly one
// before the token.
QString conferenceInviteLink(const QString& baseAddress, const QString& remoteURL,
                             const QString& guestPin) {
    const auto parsed = ZVSipAddress::parseSipAddress(remoteURL);
    const QString room = parsed ? parsed->room() : QString();
    if (IsBlankString(baseAddress) || room.isEmpty()) {
        return {};
    }
    QString base = baseAddress;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + QLatin1Char('/') + inviteLinkToken(room, guestPin);
}

// The closing hash is added whatever the input: "12" gives 1, 2, 11, an empty sequence gives just
// 11, and "12#" ends in two hashes. A single other character, even a space or a dash, empties the
// whole result, so that a partly valid sequence is never sent in pieces.
std::vector<int> dtmfTonesForSequence(const QString& sequence) {
    std::vector<int> tones;
    tones.reserve(static_cast<std::size_t>(sequence.size()) + 1);
    for (const QChar c : sequence) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') {
            tones.push_back(u - u'0');
        } else if (u == u'*') {
            tones.push_back(kToneStar);
        } else if (u == u'#') {
            tones.push_back(kToneHash);
        } else {
            return {};
        }
    }
    tones.push_back(kToneHash);
    return tones;
}

// Picks a layout name the session can take. With only "GRID" supported, a preference for "AUTO" is
// returned as it is, any other unsupported name becomes "GRID", and so does a missing preference.
// With nothing supported the answer is always "AUTO", which is never checked against the list.
// Names are compared with their case.
QString videoLayoutToSend(const std::optional<QString>& preferred,
                          const std::vector<std::string>& supported) {
    const auto isSupported = [&](const QString& name) {
        const std::string wanted = name.toStdString();
        return std::find(supported.begin(), supported.end(), wanted) != supported.end();
    };
    const QString grid = QStringLiteral("GRID");
    const QString automatic = QStringLiteral("AUTO");
    const QString fallback = isSupported(grid) ? grid : automatic;
    if (!preferred || preferred->isEmpty()) {
        return fallback;
    }
    if (*preferred == automatic) {
        return automatic;
    }
    return isSupported(*preferred) ? *preferred : fallback;
}

// Turns the engine's code into one of three recording errors: 3 becomes code 1 (no free space), 1
// and 4 become code 2 (folder), and the rest, including the -1 used when no code is known, become
// code 3.
AppError recordingCreateError(qint64 engineCode) {
    switch (engineCode) {
        case 3:
            return recordingStoppedNoFreeSpaceError();
        case 1:
        case 4:
            //% "The recording could not be saved to its folder."
            return recordingError(2, qtTrId("Recording_Filesystem_Error"));
        default:
            //% "The recording could not be started."
            return recordingError(3, qtTrId("Recording_Start_Error"));
    }
}

AppError recordingStoppedNoFreeSpaceError() {
    //% "The recording stopped: there is no free disk space left."
    return recordingError(1, qtTrId("Recording_StoppedNoFreeSpace_Error"));
}

// The recording session's delegate, held weakly by it.
class CallSessionController::RecordingHub final : public ZVRecordingSessionDelegate {
public:
    explicit RecordingHub(CallSessionController* owner) : owner_(owner) {}
    void recordingSessionDidChangeState(ZVRecordingSession* session, int state,
                                        int reasonCode) override {
        if (owner_) {
            owner_->recordingSessionDidChangeState(session, state, reasonCode);
        }
    }

private:
    // Becomes null when the controller is destroyed, so a report arriving through a hub that is
    // still held elsewhere is dropped.
    QPointer<CallSessionController> owner_;
};

CallSessionController::CallSessionController(ZVCallSessionPtr session,
                                             ZVMediaControls* mediaControls, AppClock& clock,
                                             CallCenterController* callCenter)
    : session_(std::move(session)),
      mediaControls_(mediaControls),
      callCenter_(callCenter),
      clock_(clock),
      recordingHub_(std::make_shared<RecordingHub>(this)) {
    // Without a session nothing is observed and no dial sound plays. Several notification handlers
    // use session_ unchecked and rely on being registered only past this point.
    if (!session_) {
        return;
    }
    conferenceCall_ = session_->isConference();
    observeSession();
    playDialSound();
}

// Observation ends before the recording session is released, so no notification reaches a
// half-destroyed controller. A running recording is released here without a stop request;
// stopRecording() is what asks for an orderly end.
CallSessionController::~CallSessionController() {
    auto& center = NotificationCenter::defaultCenter();
    for (const auto& token : tokens_) {
        center.removeObserver(token);
    }
    destroyRecordingSession();
}

CallCenterController* CallSessionController::callCenterController() const {
    return callCenter_.data();
}

void CallSessionController::setAppSettings(AppSettings* settings) {
    appSettings_ = settings;
}

// The tokens collected here are what the destructor uses to unregister, so a new notification
// should be added through the same helper. Handlers differ in what they compare the sender with:
// call notifications name the session, conference ones name its conference object.
void CallSessionController::observeSession() {
    auto& center = NotificationCenter::defaultCenter();
    const auto on = [&](const char* name, auto handler) {
        tokens_.push_back(center.observe(QString::fromLatin1(name), this, handler));
    };
    on(kZVCallSessionDidCloseNotification, [this](const Notification& n) { onClosed(n); });
    on(kZVCallSessionDidChangeStateNotification,
       [this](const Notification& n) { onStateChanged(n); });
    on(kZVCallSessionDidChangeParticipantStateNotification,
       [this](const Notification& n) { onParticipantState(n); });
    on(kZVConferenceParticipantMediaStateChangedNotification,
       [this](const Notification& n) { onParticipantMediaState(n); });
    on(kZVConferenceMuteAllChangedNotification, [this](const Notification& n) {
        if (!fromOwnConference(n)) {
            return;
        }
        tell([](CallSessionObserver& o, CallSessionController& c) {
            o.callSessionControllerDidChangeConferenceMuteAllState(c);
        });
    });
    on(kZVConferenceLockChangedNotification, [this](const Notification& n) {
        if (!fromOwnConference(n)) {
            return;
        }
        tell([](CallSessionObserver& o, CallSessionController& c) {
            o.callSessionControllerDidChangeConferenceLockState(c);
        });
    });
    on(kZVIncomingPresentationNotification, [this](const Notification&) {
        // Read from the own session rather than from the notification, and captured now, so the
        // queued call reports the state as it was at this moment even if it changes before
        // delivery.
        const bool started = session_->isIncomingPresentation();
        tell([started](CallSessionObserver& o, CallSessionController& c) {
            if (started) {
                o.callSessionControllerDidStartIncomingPresentation(c);
            } else {
                o.callSessionControllerDidStopIncomingPresentation(c);
            }
        });
    });
    on(kZVOutgoingPresentationNotification, [this](const Notification&) {
        const bool started = session_->isOutgoingPresentation();
        tell([started](CallSessionObserver& o, CallSessionController& c) {
            if (started) {
                o.callSessionControllerDidStartOutgoingPresentation(c);
            } else {
                o.callSessionControllerDidStopOutgoingPresentation(c);
            }
        });
    });
    for (const char* name : {kZVIncomingPresentationStateChangedNotification,
                             kZVOutgoingPresentationStateChangedNotification}) {
        on(name, [this](const Notification&) {
            tell([](CallSessionObserver& o, CallSessionController& c) {
                o.callSessionControllerDidChangePresentationState(c);
            });
        });
    }
    on(kCallCenterDidCallIntoConferenceNotification, [this](const Notification& n) {
        // The call center names the moved call's session: another call stays as it is.
        if (n.sender != session_.get()) {
            return;
        }
        conferenceCall_ = true;
        tell([](CallSessionObserver& o, CallSessionController& c) {
            o.callSessionControllerDidCallIntoConference(c);
        });
    });
    on(kZVCallSessionConferenceDidBecomeActiveNotification, [this](const Notification& n) {
        if (n.sender != session_.get()) {
            return;
        }
        tell([](CallSessionObserver& o, CallSessionController& c) {
            o.callSessionControllerConferenceDidBecomeActive(c);
        });
    });
    on(kZVConferenceParticipantAudioInputMuteChangedNotification,
       [this](const Notification& n) { onHostMuteRequest(n); });
    on(ZVEngineAudioInputMuteStateChangedNotification,
       [this](const Notification&) { onAudioInputMuteChanged(); });
}

// Queues one pass over the observers. The handler that calls this has finished before any observer
// runs, so an observer may call back into the controller without re-entering it halfway. Passes
// arrive in the order they were queued, and Qt drops those still waiting when the controller is
// destroyed. The callable is copied, so it must capture values, not references to a notification.
template <typename Call>
void CallSessionController::tell(Call call) {
    QMetaObject::invokeMethod(
        this, [this, call] { observers_.forEach([&](CallSessionObserver& o) { call(o, *this); }); },
        Qt::QueuedConnection);
}

void CallSessionController::addObserver(const std::shared_ptr<CallSessionObserver>& observer) {
    ORVO_DCHECK_GUI_THREAD();
    observers_.add(observer);
}

void CallSessionController::removeObserver(const CallSessionObserver* observer) {
    ORVO_DCHECK_GUI_THREAD();
    observers_.remove(observer);
}

void CallSessionController::onStateChanged(const Notification& n) {
    if (n.sender != session_.get()) {
        ORVO_APP_LOG(kInfo,
                     QStringLiteral("The Session [%1] is not active").arg(pointerText(n.sender)));
        return;
    }
    const int status = n.userInfo.value(QString::fromLatin1(kZVCallSessionCallStatusKey)).toInt();
    const int state = n.userInfo.value(QString::fromLatin1(kZVCallSessionCallStateKey)).toInt();
    const int mode = n.userInfo.value(QString::fromLatin1(kZVCallSessionCallModeKey)).toInt();
    // The end of a call closes the recording and the dial sound before the call center is
    // involved. Standard mode is restored ahead of accepting a waiting call, so the new call does
    // not start in the mode of the old one. The flag is cleared before the call center is called,
    // which makes the acceptance happen once per local hang-up.
    if (status == kStatusFinished) {
        stopRecording();
        stopDialSound();
        if (callCenter_) {
            callCenter_->restoreStandardMode();
        }
        if (hangUpByLocalUser_) {
            hangUpByLocalUser_ = false;
            if (callCenter_) {
                callCenter_->acceptPendingIncomingCallAfterPreviousHangup();
            }
        }
    } else if (status == kStatusActive) {
        // The sound begun in the constructor ends when the call becomes active; other statuses in
        // between leave it playing.
        stopDialSound();
    }
    // Copied because the notification is only a reference and may be gone by the time the queued
    // call runs.
    const QVariantMap info = n.userInfo;
    tell([=](CallSessionObserver& o, CallSessionController& c) {
        o.callSessionControllerDidChangeCallStatus(c, status, state, mode, info);
    });
}

void CallSessionController::onClosed(const Notification& n) {
    // Only the own session's close is this controller's.
    if (n.sender != session_.get()) {
        return;
    }
    ORVO_APP_LOG(kInfo, QStringLiteral("The Session [%1] is closed").arg(pointerText(n.sender)));
    // A waiting incoming call is handed on here only after a one-to-one call that is not marked as
    // hung up locally; the marked case is served in onStateChanged.
    if (!session_->isConference() && !hangUpByLocalUser_ && callCenter_) {
        callCenter_->handlePendingIncomingCallAfterSessionFinished();
    }
    tell([](CallSessionObserver& o, CallSessionController& c) {
        o.callSessionControllerDidCloseSession(c);
    });
}

// The null test on the sender is needed: a session without a conference gives a null pointer too,
// and a notification without a sender would then count as its own.
bool CallSessionController::fromOwnConference(const Notification& n) const {
    return n.sender && session_ && n.sender == session_->conference().get();
}

void CallSessionController::onParticipantState(const Notification& n) {
    if (!session_ || n.sender != session_.get()) {
        return;
    }
    const ZVParticipantPtr participant =
        participantIn(n.userInfo, kZVCallSessionCallParticipantKey);
    // The local participant's settings can be sent only once it is connected. They go out on each
    // such report, not just the first, while observers are told about changes of other
    // participants too.
    if (participant && participant->isSelf() &&
        participant->state() == ZVParticipantStateConnected) {
        sendSelfParticipantParametersWhenConnected(participant);
    }
    tell([](CallSessionObserver& o, CallSessionController& c) {
        o.callSessionControllerDidChangeParticipantState(c);
    });
}

// Brings the conference in line with choices made locally before joining. Only mutes are sent, as
// nothing needs saying for a microphone or camera that is on. Each block catches its own
// exception, so a failed audio notice does not hold back the video notice, the language or the
// layout.
void CallSessionController::sendSelfParticipantParametersWhenConnected(
    const ZVParticipantPtr& participant) {
    if (mediaControls_ && mediaControls_->audioInputMute()) {
        try {
            participant->muteNotificationWithAudioMute(true);
        } catch (...) {
            ORVO_APP_LOG(kInfo, QStringLiteral("ERROR: Can't send mute notification %1")
                                    .arg(asZVException(std::current_exception()).reason()));
        }
    }
    if (mediaControls_ && mediaControls_->videoMute()) {
        try {
            participant->muteNotificationWithVideoMute(true);
            // Shares the try block with the notice above, so it is skipped if that notice throws.
            session_->escalateToVideoCall(false);
        } catch (...) {
            ORVO_APP_LOG(kInfo, QStringLiteral("ERROR: Can't send video mute notification %1")
                                    .arg(asZVException(std::current_exception()).reason()));
        }
    }
    // The settings say "disabled" and the session wants "enabled", hence the negations. Without
    // any settings object both features are turned on.
    const bool highlightOff = appSettings_ && appSettings_->isHighlightActiveSpeakerDisabled();
    const bool taggingOff = appSettings_ && appSettings_->isTagUsersDisabled();
    session_->enableActiveSpeakerHighlighting(!highlightOff);
    session_->enableParticipantTagging(!taggingOff);
    std::optional<QString> language;
    if (localizationManager_) {
        language = localizationManager_->currentTranslationLanguage();
        // The interface language is used only when no translation language is set. The one result
        // then serves as both the spoken and the translation language, and transcription is left
        // unset.
        if (!language) {
            language = localizationManager_->currentLanguage();
        }
    }
    session_->setLanguageSpeaking(language, language, std::nullopt);
    const std::optional<QString> preferred =
        appSettings_ ? appSettings_->preferredVideoLayout() : std::nullopt;
    participant->modifyVideoLayout(videoLayoutToSend(preferred, session_->supportedVideoLayouts()));
}

void CallSessionController::onParticipantMediaState(const Notification& n) {
    if (!fromOwnConference(n)) {
        return;
    }
    const ZVParticipantPtr participant = participantIn(n.userInfo, kZVConferenceParticipantKey);
    const QVariant modeValue =
        n.userInfo.value(QString::fromLatin1(kZVConferenceParticipantNewMediaModeKey));
    // A missing mode must be told apart from mode 0, which toInt() would give for an invalid
    // value.
    const int mode = modeValue.isValid() ? modeValue.toInt() : kZVConferenceNoMediaMode;
    const int reason =
        n.userInfo.value(QString::fromLatin1(kZVConferenceParticipantReasonCodeKey)).toInt();
    // Stays empty when the report says nothing about the microphone, so a video-only change cannot
    // be mistaken for an unmute.
    const std::optional<bool> muted = optionalBool(
        n.userInfo.value(QString::fromLatin1(kZVConferenceParticipantNewAudioInputMuted)));
    const bool pushedByHost =
        optionalBool(
            n.userInfo.value(QString::fromLatin1(kZVConferenceParticipantAudioInputPushedByHost)))
            .value_or(false);
    // The two directions are treated differently. A mute is applied to the local microphone at
    // once, and observers hear of the host only if the host pushed it. An unmute is only
    // announced, and the microphone stays muted until setAudioInputMuted(false) is called, so a
    // remote party cannot open it from here.
    if (muted && participant && participant->isSelf()) {
        if (*muted) {
            if (pushedByHost) {
                tell([](CallSessionObserver& o, CallSessionController& c) {
                    o.callSessionControllerDidChangeAudioMuteStateByHost(c, true);
                });
            }
            setAudioInputMuted(true);
        } else {
            tell([](CallSessionObserver& o, CallSessionController& c) {
                o.callSessionControllerDidChangeAudioMuteStateByHost(c, false);
            });
        }
    }
    // Sent for each participant of the own conference, including the local one and after the
    // special cases above. The participant may be null if the notification did not carry one.
    tell([=](CallSessionObserver& o, CallSessionController& c) {
        o.callSessionControllerDidChangeConferenceParticipant(c, participant, mode, reason);
    });
}

// Changes nothing locally and only tells observers. Not muted with a request to unmute becomes a
// question to the user; muted, with or without such a request, and a plain unmute are both
// reported as changes made by the host.
void CallSessionController::onHostMuteRequest(const Notification& n) {
    if (!fromOwnConference(n)) {
        return;
    }
    const ZVParticipantPtr participant = participantIn(n.userInfo, kZVConferenceParticipantKey);
    if (!participant || !participant->isSelf()) {
        return;
    }
    const bool muted =
        n.userInfo.value(QString::fromLatin1(kZVConferenceParticipantNewAudioInputMuted)).toBool();
    const bool asks =
        optionalBool(
            n.userInfo.value(QString::fromLatin1(kZVConferenceParticipantAskAudioInputUnmute)))
            .value_or(false);
    tell([muted, asks](CallSessionObserver& o, CallSessionController& c) {
        if (!muted && asks) {
            o.callSessionControllerDidAskChangeAudioMuteStateByHost(c, muted);
        } else {
            o.callSessionControllerDidChangeAudioMuteStateByHost(c, muted);
        }
    });
}

// Takes the state from the media controls, not from the notification, then passes the same value
// to the session and to the observers, so that both agree.
void CallSessionController::onAudioInputMuteChanged() {
    const bool muted = isAudioInputMuted();
    session_->sendMuteNotificationWithAudioMute(muted);
    tell([muted](CallSessionObserver& o, CallSessionController& c) {
        o.callSessionControllerDidChangeAudioMuteState(c, muted);
    });
}

// ---- queries and conference actions

#define ORVO_SESSION_QUERY(type, name, fallback)       \
    type CallSessionController::name() const {         \
        ORVO_DCHECK_GUI_THREAD();                      \
        return session_ ? session_->name() : fallback; \
    }

// Each query generated here must run on the GUI thread and forwards to the session method of the
// same name. Without a session it returns the last argument, so callers see an empty name or false
// instead of a failure.
ORVO_SESSION_QUERY(QString, remoteDisplayName, QString())
ORVO_SESSION_QUERY(QString, remoteURL, QString())
ORVO_SESSION_QUERY(bool, canStartOutgoingPresentation, false)
ORVO_SESSION_QUERY(bool, isAudioOnly, false)
ORVO_SESSION_QUERY(bool, hasVideo, false)
ORVO_SESSION_QUERY(bool, isSendingVideo, false)
ORVO_SESSION_QUERY(bool, isReceivingVideo, false)
ORVO_SESSION_QUERY(bool, isSelfParticipantMuted, false)
ORVO_SESSION_QUERY(bool, isSelfParticipantConnected, false)
ORVO_SESSION_QUERY(bool, isCallFinished, false)
ORVO_SESSION_QUERY(bool, isCallActive, false)
ORVO_SESSION_QUERY(bool, isConferenceActive, false)
ORVO_SESSION_QUERY(bool, isMuteAll, false)
ORVO_SESSION_QUERY(bool, canMuteAll, false)
ORVO_SESSION_QUERY(bool, canUnmuteAll, false)
ORVO_SESSION_QUERY(bool, canMuteOtherParticipant, false)
ORVO_SESSION_QUERY(bool, canUnmuteOtherParticipant, false)
ORVO_SESSION_QUERY(bool, canLockRoom, false)
ORVO_SESSION_QUERY(bool, isRoomLocked, false)
ORVO_SESSION_QUERY(bool, isParticipantTaggingEnabled, false)
ORVO_SESSION_QUERY(bool, isActiveSpeakerHighlightingEnabled, false)

#undef ORVO_SESSION_QUERY

QString CallSessionController::remoteURLDisplayAddress() const {
    // The namespace has to be written out: inside the class the plain name finds this member,
    // which takes no argument, and hides the free function.
    return orvo::remoteURLDisplayAddress(remoteURL());
}

// Without a session the remote address is empty, so no room is found and the link comes back empty
// too.
QString CallSessionController::conferenceInviteLink() const {
    return orvo::conferenceInviteLink(invitationBaseAddress_, remoteURL(),
                                      session_ ? session_->conferenceGuestPin() : QString());
}

bool CallSessionController::isPresentationOnly() const {
    return session_ && session_->compatibilityMode() == kPresentationOnly;
}

bool CallSessionController::isOutgoingPresentationActive() const {
    ORVO_DCHECK_GUI_THREAD();
    return session_ && session_->outgoingPresentationState() == kPresentationActive;
}

bool CallSessionController::isIncomingPresentationActive() const {
    ORVO_DCHECK_GUI_THREAD();
    return session_ && session_->incomingPresentationState() == kPresentationActive;
}

bool CallSessionController::isConference() const {
    // The session's own answer wins; the stored flag counts only when there is no session.
    return session_ ? session_->isConference() : conferenceCall_;
}

void CallSessionController::escalateToVideoCall(bool start) {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        session_->escalateToVideoCall(start);
    }
}

bool CallSessionController::isParticipantWithIDMuted(const QString& participantId) const {
    return session_ && session_->isParticipantWithIDMuted(participantId);
}

void CallSessionController::muteParticipantWithID(const QString& participantId) {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        session_->muteParticipantWithID(participantId);
    }
}

void CallSessionController::unmuteParticipantWithID(const QString& participantId) {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        session_->unmuteParticipantWithID(participantId);
    }
}

void CallSessionController::setMuteAll(bool mute) {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        mute ? session_->muteAll() : session_->unmuteAll();
    }
}

void CallSessionController::setLockRoom(bool lock) {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        lock ? session_->lockRoom() : session_->unlockRoom();
    }
}

void CallSessionController::setEnableParticipantTagging(bool enable) {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        session_->enableParticipantTagging(enable);
    }
}

void CallSessionController::setEnableActiveSpeakerHighlighting(bool enable) {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        session_->enableActiveSpeakerHighlighting(enable);
    }
}

void CallSessionController::setLanguageSpeaking(const std::optional<QString>& speaking,
                                                const std::optional<QString>& translate,
                                                const std::optional<QString>& transcription) {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        session_->setLanguageSpeaking(speaking, translate, transcription);
    }
}

// ---- media

void CallSessionController::setAudioOutputMuted(bool muted) {
    ORVO_DCHECK_GUI_THREAD();
    if (mediaControls_) {
        mediaControls_->setAudioOutputMute(muted);
    }
}

bool CallSessionController::isAudioOutputMuted() const {
    // Without media controls the output reads as not muted; the two input queries below behave the
    // same way.
    return mediaControls_ && mediaControls_->audioOutputMute();
}

// Sets only the local control. The session learns of it in onAudioInputMuteChanged, when the
// engine announces the change, unlike setVideoMuted, which tells the session itself.
void CallSessionController::setAudioInputMuted(bool muted) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kDebug, QStringLiteral("audio input %1")
                             .arg(muted ? QStringLiteral("muted") : QStringLiteral("unmuted")));
    if (mediaControls_) {
        mediaControls_->setAudioInputMute(muted);
    }
}

bool CallSessionController::isAudioInputMuted() const {
    return mediaControls_ && mediaControls_->audioInputMute();
}

bool CallSessionController::isVideoMuted() const {
    ORVO_DCHECK_GUI_THREAD();
    return mediaControls_ && mediaControls_->videoMute();
}

void CallSessionController::setVideoMuted(bool muted) {
    ORVO_DCHECK_GUI_THREAD();
    if (mediaControls_) {
        mediaControls_->setVideoMute(muted);
    }
    // Independent of the check above: the session is told even when there are no media controls.
    if (session_) {
        session_->sendMuteNotificationWithVideoMute(muted);
    }
}

// A tone the engine refuses is logged and goes no further, so within a sequence the following
// tones are still sent.
void CallSessionController::sendDTMFTone(int tone) {
    ORVO_DCHECK_GUI_THREAD();
    if (!session_) {
        return;
    }
    try {
        session_->sendDTMFTone(tone);
    } catch (...) {
        // The tone is left out: it may be a digit of a PIN.
        ORVO_APP_LOG(kInfo, QStringLiteral("*** exception: Invalid DTMF tone"));
        dump(asZVException(std::current_exception()), this);
    }
}

void CallSessionController::sendDTMFToneSequence(const QString& sequence) {
    ORVO_DCHECK_GUI_THREAD();
    // An invalid sequence yields an empty list here and sends nothing at all, not even the closing
    // hash.
    for (const int tone : dtmfTonesForSequence(sequence)) {
        sendDTMFTone(tone);
    }
}

// ---- presentations

template <typename Run>
std::optional<ZVException> CallSessionController::presentation(Run&& run) {
    // Common frame for the presentation calls: it turns an engine exception into a return value,
    // so callers can show it without a try block of their own. An empty result means that nothing
    // was thrown, which is also the case when there is no session; it does not prove that a
    // presentation is running.
    ORVO_DCHECK_GUI_THREAD();
    if (!session_) {
        return std::nullopt;
    }
    try {
        run(*session_);
    } catch (...) {
        const ZVException exception = asZVException(std::current_exception());
        ORVO_APP_LOG(kInfo, QStringLiteral("ERROR:%1").arg(exception.reason()));
        dump(exception, this);
        return exception;
    }
    return std::nullopt;
}

std::optional<ZVException> CallSessionController::startOutgoingMonitorPresentation(
    quint64 monitor) {
    return presentation([&](ZVCallSession& s) {
        s.startOutgoingMonitorPresentation(static_cast<qint64>(monitor));
    });
}

std::optional<ZVException> CallSessionController::continueOutgoingMonitorPresentation(
    quint64 monitor) {
    return presentation([&](ZVCallSession& s) {
        s.continueOutgoingMonitorPresentation(static_cast<qint64>(monitor));
    });
}

std::optional<ZVException> CallSessionController::startOutgoingWindowPresentation(quint64 window) {
    return presentation([&](ZVCallSession& s) { s.startOutgoingWindowPresentation(window); });
}

std::optional<ZVException> CallSessionController::continueOutgoingWindowPresentation(
    quint64 window) {
    return presentation([&](ZVCallSession& s) { s.continueOutgoingWindowPresentation(window); });
}

std::optional<ZVException> CallSessionController::startOutgoingAreaPresentation(
    const QRectF& area) {
    return presentation([&](ZVCallSession& s) { s.startOutgoingAreaPresentation(area); });
}

std::optional<ZVException> CallSessionController::continueOutgoingAreaPresentation(
    const QRectF& area) {
    return presentation([&](ZVCallSession& s) { s.continueOutgoingAreaPresentation(area); });
}

// Callers get no result; a failure is still logged inside presentation().
void CallSessionController::stopOutgoingPresentation() {
    (void)presentation([](ZVCallSession& s) { s.stopOutgoingPresentation(); });
}

// ---- local recording

bool CallSessionController::startRecording() {
    // A second start is refused while a recording session exists, and that includes one that is
    // stopping but has not yet been released. Observers get an error only when creation fails;
    // otherwise the result of the session's start is returned and its state reports follow later.
    ORVO_DCHECK_GUI_THREAD();
    if (recordingSession_) {
        return false;
    }
    std::optional<AppError> error;
    std::unique_ptr<ZVRecordingSession> created =
        recordingManager_ ? recordingManager_->createSession(&error) : nullptr;
    if (!created) {
        // The engine's refusal code travels beside the facade's own code.
        const QVariant engineCode =
            error ? error->userInfo.value(QStringLiteral("ZVMEEngineCode")) : QVariant();
        // The most specific code available is used: the engine's from the user info, then the
        // error's own, then -1. An error of code 9 that carries engine code 3 is therefore shown
        // as missing disk space, while without the engine code it would be a general start error.
        notifyRecordingState(recordingCreateError(
            engineCode.isValid() ? engineCode.toLongLong() : (error ? error->code : -1)));
        return false;
    }
    recordingSession_ = std::move(created);
    // Attached before start(), so a state change reported during the start is not lost.
    recordingSession_->setDelegate(recordingHub_);
    recordingEnabled_ = false;
    // Runs once, for the next handled state, and marks the recording as enabled only if that state
    // is "recording". Until then observers see it as started but not enabled, and the panel keeps
    // its animation still.
    recordingStateHandler_ = [this](int state) {
        if (state == kRecording) {
            recordingEnabled_ = true;
        }
    };
    return recordingSession_->start();
}

// Does nothing without a recording, so hangup() and the end of the call can both call it. The
// session object must outlive this method: it is released by the handler once the stopped state
// has come in and its delay has passed. The handler replaces one still waiting from
// startRecording().
void CallSessionController::stopRecording() {
    ORVO_DCHECK_GUI_THREAD();
    if (!recordingSession_) {
        return;
    }
    recordingEnabled_ = false;
    recordingStateHandler_ = [this](int state) {
        if (state == kRecordingStopped) {
            destroyRecordingSession();
        }
        recordingEnabled_ = true;
    };
    recordingSession_->stop();
}

void CallSessionController::pauseRecording() {
    ORVO_DCHECK_GUI_THREAD();
    if (recordingSession_) {
        recordingSession_->pause();
    }
}

void CallSessionController::resumeRecording() {
    ORVO_DCHECK_GUI_THREAD();
    if (recordingSession_) {
        // start() on the existing session continues it; no new session is created and the one-time
        // handler is left alone.
        recordingSession_->start();
    }
}

bool CallSessionController::isRecordingActive() const {
    return recordingSession_ && recordingSession_->isActive();
}

// Includes a paused recording, since only the stopped state is excluded. Use isRecordingPaused()
// to tell the two apart.
bool CallSessionController::isRecordingStarted() const {
    return recordingSession_ && recordingSession_->state() != kRecordingStopped;
}

bool CallSessionController::isRecordingPaused() const {
    return recordingSession_ && recordingSession_->state() == kRecordingPaused;
}

void CallSessionController::destroyRecordingSession() {
    if (recordingSession_) {
        // Detached first so that the session cannot report to this controller while it is being
        // destroyed.
        recordingSession_->setDelegate({});
        recordingSession_.reset();
    }
}

void CallSessionController::recordingSessionDidChangeState(ZVRecordingSession* session, int state,
                                                           int reasonCode) {
    // Drops reports from a session that has been released or replaced. The check is made on
    // arrival; after the delay only the captured state and reason are used, so a report at 0 ms is
    // handled at 500 ms with the values it had at 0 ms.
    if (!session || session != recordingSession_.get()) {
        return;
    }
    clock_.singleShot(kRecordingStateDelay, this,
                      [this, state, reasonCode] { handleRecordingState(state, reasonCode); });
}

void CallSessionController::handleRecordingState(int state, int reasonCode) {
    if (const auto conference = session_ ? session_->conference() : nullptr) {
        try {
            // Only the recording state counts as recording for the conference: paused and stopped
            // both send false. An exception is kept here so that the handler and the observers
            // still get their turn.
            conference->setLocalRecording(state == kRecording);
        } catch (...) {
            dump(asZVException(std::current_exception()), this);
        }
    }
    // The handler is taken out before it runs, which makes it serve a single report. It also frees
    // the member for the stopRecording() below, whose new handler would otherwise be wiped.
    if (const auto handler = std::exchange(recordingStateHandler_, nullptr)) {
        handler(state);
    }
    std::optional<AppError> error;
    // Reason 1 means the disk is full. If the handler above has already released the session,
    // stopRecording() returns at once; otherwise it asks for a stop, whose own report leads to the
    // release. Observers receive the error either way.
    if (reasonCode == 1) {
        error = recordingStoppedNoFreeSpaceError();
        stopRecording();
    }
    notifyRecordingState(error);
}

// Called with an empty error for an ordinary change, so observers should read the new state from
// the controller rather than treat the call as a failure.
void CallSessionController::notifyRecordingState(const std::optional<AppError>& error) {
    tell([error](CallSessionObserver& o, CallSessionController& c) {
        o.callSessionControllerDidChangeRecordingState(c, error);
    });
}

// ---- dial sound and ending

void CallSessionController::playDialSound() {
    if (mediaControls_) {
        mediaControls_->ringtonePlayer().play();
    }
}

void CallSessionController::stopDialSound() {
    if (mediaControls_) {
        mediaControls_->ringtonePlayer().stop();
    }
}

void CallSessionController::hangup() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kInfo, QString());
    // Comes before the session check and the hang-up, so the recording is asked to finish while
    // the call still exists.
    stopRecording();
    if (!session_) {
        return;
    }
    // Set ahead of the call, so shutdown() tries again with hangupNow() even if hangup() throws.
    hangupRequested_ = true;
    try {
        session_->hangup();
    } catch (...) {
        dump(asZVException(std::current_exception()), this);
    }
}

void CallSessionController::shutdown() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kInfo, QString());
    if (!session_) {
        return;
    }
    // The session's hang-up waits for the event loop, and a call let go
    // before then is never ended: the hang-up asked for leaves first.
    if (hangupRequested_) {
        // A failing hang-up is caught so that the session's shutdown below still runs. If no
        // hang-up was asked for, the session is shut down without one.
        try {
            session_->hangupNow();
        } catch (...) {
            dump(asZVException(std::current_exception()), this);
        }
    }
    session_->shutdown();
}

}  // namespace orvo
