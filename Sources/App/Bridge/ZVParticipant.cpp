/*
 * Presents one engine participant to the screens and forwards their requests to it. Each call goes
 * straight to the held participant and no answer is cached, so two reads in a row may differ.
 * Three private templates set the failure policy: guarded answers a fallback, raising dumps the
 * failure and throws it, and logged only dumps a returned error. The video layout, self video and
 * broadcast requests write refusals to the application log through logRefusal instead. A null
 * participant is accepted throughout and turns requests into no-ops.
 */
#include "App/Bridge/ZVParticipant.h"

#include <exception>
#include <limits>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/WrapperGuards.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr const char* kReporter = "ZVParticipant";
// A raw engine state, to be compared with p.state() and not with a ZVParticipantState. It must
// agree with the case in stateWithKDParticipantState() that yields Connected.
constexpr int kConnected = 2;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Keeps nullopt apart from an empty string: nullopt leaves a language unchanged, while an empty
// QString is passed on as a value.
std::optional<std::string> given(const std::optional<QString>& value) {
    return value ? std::optional<std::string>(value->toStdString()) : std::nullopt;
}

}  // namespace

ZVParticipant::ZVParticipant(std::shared_ptr<ZVMEParticipant> participant)
    : participant_(std::move(participant)) {}

// Engine numbers and enum values do not line up, so a cast cannot replace this switch. Engine
// state 4 becomes Disconnected, whose value is 3, while the value 4 is Pending, which comes from
// engine states 0 and 1.
ZVParticipantState ZVParticipant::stateWithKDParticipantState(int state) {
    switch (state) {
        case 0:
        case 1:
            return ZVParticipantStatePending;
        case 2:
            return ZVParticipantStateConnected;
        case 3:
        case 4:
            return ZVParticipantStateDisconnected;
        default:
            return ZVParticipantStateUnknown;
    }
}

// A null participant gives the fallback silently, whereas an exception from the query is dumped
// first. Callers therefore cannot tell a fallback from a real answer of the same value.
template <typename T, typename Query>
T ZVParticipant::guarded(T fallback, Query&& query) const {
    ORVO_DCHECK_GUI_THREAD();
    if (!participant_) {
        return fallback;
    }
    try {
        return query(*participant_);
    } catch (...) {
        dump(asZVException(std::current_exception()), kReporter);
    }
    return fallback;
}

// Brings two kinds of failure together: an error returned by the request, which throwIfRefused
// turns into an exception, and an exception thrown by the request itself. Both are dumped and
// leave as a ZVException, so callers have one type to catch. Without a participant nothing is
// requested and nothing is thrown.
template <typename Request>
void ZVParticipant::raising(Request&& request) {
    ORVO_DCHECK_GUI_THREAD();
    if (!participant_) {
        return;
    }
    try {
        throwIfRefused(request(*participant_));
    } catch (...) {
        const ZVException exception = asZVException(std::current_exception());
        dump(exception, kReporter);
        throw exception;
    }
}

// Handles a returned error only. There is no try block here, so an exception thrown by the request
// would pass through to the caller.
template <typename Request>
void ZVParticipant::logged(Request&& request) const {
    ORVO_DCHECK_GUI_THREAD();
    if (!participant_) {
        return;
    }
    if (const ZVMEErrorPtr error = request(*participant_)) {
        dump(appErrorFromFacade(*error), kReporter);
    }
}

QString ZVParticipant::ID() const {
    return guarded(QString(), [](ZVMEParticipant& p) { return text(p.ID()); });
}
QString ZVParticipant::url() const {
    return guarded(QString(), [](ZVMEParticipant& p) { return text(p.URI()); });
}
QString ZVParticipant::displayName() const {
    return guarded(QString(), [](ZVMEParticipant& p) { return text(p.displayName()); });
}
bool ZVParticipant::isSelf() const {
    return guarded(false, [](ZVMEParticipant& p) { return p.isSelf(); });
}
bool ZVParticipant::isMaintenance() const {
    return guarded(false, [](ZVMEParticipant& p) { return p.isMaintenance(); });
}
bool ZVParticipant::isHighPriority() const {
    return guarded(false, [](ZVMEParticipant& p) { return p.isHighPriority(); });
}
bool ZVParticipant::isTaggingEnabled() const {
    return participant_ && participant_->isTaggingEnabled();
}
bool ZVParticipant::isActiveSpeakerHighlightingEnabled() const {
    return participant_ && participant_->isActiveSpeakerHighlightingEnabled();
}
int ZVParticipant::status() const {
    return participant_ ? participant_->state() : 0;
}
// Tells a missing participant from engine state 0: the first gives Unknown, the second Pending.
// status() answers 0 for both.
ZVParticipantState ZVParticipant::state() const {
    return participant_ ? stateWithKDParticipantState(participant_->state())
                        : ZVParticipantStateUnknown;
}
int ZVParticipant::mediaMode() const {
    return 3;
}
// The mute flag counts only while connected: a participant in engine state 3 reads as not muted
// even if its audio flag is still set.
bool ZVParticipant::isMuted() const {
    return guarded(false,
                   [](ZVMEParticipant& p) { return p.state() == kConnected && p.isAudioMute(); });
}
int ZVParticipant::recordingState() const {
    return participant_ ? participant_->recordingState() : 0;
}
int ZVParticipant::presentationMode() const {
    return participant_ ? participant_->presentationMode() : 0;
}
QString ZVParticipant::videoLayout() const {
    return participant_ ? text(participant_->videoLayout()) : QString();
}
QString ZVParticipant::speakingLanguage() const {
    return participant_ ? text(participant_->speakingLanguage()) : QString();
}
QString ZVParticipant::translationLanguage() const {
    return participant_ ? text(participant_->translationLanguage()) : QString();
}
QString ZVParticipant::transcriptionLanguage() const {
    return participant_ ? text(participant_->transcriptionLanguage()) : QString();
}
// Zero is the engine value for visible, so the null check has to come first; defaulting a missing
// participant to 0 would report its video as visible.
bool ZVParticipant::isSelfVideoVisible() const {
    return participant_ && participant_->selfVideoVisibility() == 0;
}
bool ZVParticipant::isVideoBroadcastStarted() const {
    ORVO_DCHECK_GUI_THREAD();
    return participant_ && participant_->videoBroadcastState() == 0;
}

// Defines a getter that tests one bit of the allowed-actions mask. With a mask of 6, a bit of 4
// gives true and a bit of 1 gives false; the comparison with 0 turns the masked number into a
// bool.
#define ORVO_PARTICIPANT_ACTION(name, bit)                                    \
    bool ZVParticipant::name() const {                                        \
        return participant_ && (participant_->allowedActions() & (bit)) != 0; \
    }
ORVO_PARTICIPANT_ACTION(isHoldSupported, ZVMEParticipantActionHold)
ORVO_PARTICIPANT_ACTION(isResumeSupported, ZVMEParticipantActionResume)
ORVO_PARTICIPANT_ACTION(isHangUpSupported, ZVMEParticipantActionHangup)
ORVO_PARTICIPANT_ACTION(isMuteSupported, ZVMEParticipantActionMute)
ORVO_PARTICIPANT_ACTION(isUnmuteSupported, ZVMEParticipantActionUnmute)
#undef ORVO_PARTICIPANT_ACTION

bool ZVParticipant::canBeMuted() const {
    // Unlike isMuteSupported(), which reads the mask, this asks the engine about the single action
    // and also receives an error explaining the answer.
    ORVO_DCHECK_GUI_THREAD();
    if (!participant_) {
        return false;
    }
    ZVMEErrorPtr error;
    const bool allowed = participant_->isActionAllowed(ZVMEParticipantActionMute, &error);
    if (error) {
        dump(appErrorFromFacade(*error), kReporter);
    }
    // The error is only dumped; the engine's answer is returned as it came, whether or not an
    // error was set.
    return allowed;
}

bool ZVParticipant::canBeUnmuted() const {
    ORVO_DCHECK_GUI_THREAD();
    if (!participant_) {
        return false;
    }
    ZVMEErrorPtr error;
    const bool allowed = participant_->isActionAllowed(ZVMEParticipantActionUnmute, &error);
    if (error) {
        dump(appErrorFromFacade(*error), kReporter);
    }
    return allowed;
}

// isSelf() answers false for a null participant or a failed query, so both cases go on to
// raising(), which ignores the null one and still sends the request in the other.
void ZVParticipant::hold() {
    ORVO_DCHECK_GUI_THREAD();
    if (!isSelf()) {
        raising([](ZVMEParticipant& p) { return p.hold(); });
    }
}
void ZVParticipant::resume() {
    ORVO_DCHECK_GUI_THREAD();
    if (!isSelf()) {
        raising([](ZVMEParticipant& p) { return p.resume(); });
    }
}
void ZVParticipant::hangup() {
    raising([](ZVMEParticipant& p) { return p.hangup(); });
}
void ZVParticipant::mute() {
    raising([](ZVMEParticipant& p) { return p.mute(); });
}
void ZVParticipant::unmute() {
    raising([](ZVMEParticipant& p) { return p.unmute(); });
}
void ZVParticipant::remove() {
    raising([](ZVMEParticipant& p) { return p.remove(); });
}
void ZVParticipant::muteNotificationWithAudioMute(bool muted) {
    raising([muted](ZVMEParticipant& p) { return p.audioMuteNotification(muted); });
}
void ZVParticipant::muteNotificationWithVideoMute(bool muted) {
    raising([muted](ZVMEParticipant& p) { return p.videoMuteNotification(muted); });
}
// state() gives Unknown for a null participant, so this check covers that case too.
void ZVParticipant::localRecordingNotification(bool active) {
    if (state() == ZVParticipantStateConnected) {
        raising([active](ZVMEParticipant& p) { return p.localRecordingNotification(active); });
    }
}

void ZVParticipant::click(qint64 x, qint64 y, qint64 windowWidth, qint64 windowHeight) {
    ORVO_DCHECK_GUI_THREAD();
    raising([&](ZVMEParticipant& p) { return p.click(x, y, windowWidth, windowHeight); });
    // Reached only when the click was accepted, because raising() throws on a refusal. The logged
    // layout is therefore read after the click.
    if (participant_) {
        ORVO_APP_LOG(6, QStringLiteral("videoLayout - ") + videoLayout());
    }
}

namespace {

// A refusal logged at error level with its description.
void logRefusal(const ZVMEErrorPtr& error, const QString& line = {}) {
    // A given line replaces the error's description rather than adding to it. A null error means
    // success and writes nothing.
    if (error) {
        ORVO_APP_LOG(2, line.isEmpty() ? localizedDescription(appErrorFromFacade(*error)) : line);
    }
}

}  // namespace

void ZVParticipant::modifyVideoLayout(const QString& layout) {
    ORVO_DCHECK_GUI_THREAD();
    if (participant_) {
        logRefusal(participant_->modifyVideoLayout(layout.toStdString()));
    }
}
void ZVParticipant::hideSelfVideo() {
    ORVO_DCHECK_GUI_THREAD();
    if (participant_) {
        // The request runs in its own statement so that reasonCode() is read after it. The text is
        // built even on success, and logRefusal then discards it.
        const ZVMEErrorPtr error = participant_->hideSelfVideo();
        logRefusal(error, QStringLiteral("reasonCode:%1").arg(participant_->reasonCode()));
    }
}
void ZVParticipant::showSelfVideo() {
    ORVO_DCHECK_GUI_THREAD();
    if (participant_) {
        logRefusal(participant_->showSelfVideo());
    }
}
void ZVParticipant::startVideoBroadcast() {
    ORVO_DCHECK_GUI_THREAD();
    if (participant_) {
        logRefusal(participant_->startVideoBroadcast());
    }
}
void ZVParticipant::stopVideoBroadcast() {
    ORVO_DCHECK_GUI_THREAD();
    if (participant_) {
        logRefusal(participant_->stopVideoBroadcast());
    }
}
void ZVParticipant::enableTagging(bool enable) {
    logged([enable](ZVMEParticipant& p) { return p.enableTagging(enable); });
}
void ZVParticipant::enableActiveSpeakerHighlighting(bool enable) {
    logged([enable](ZVMEParticipant& p) { return p.enableActiveSpeakerHighlighting(enable); });
}
void ZVParticipant::setLanguageSpeaking(const std::optional<QString>& speaking,
                                        const std::optional<QString>& translate,
                                        const std::optional<QString>& transcription) {
    logged([&](ZVMEParticipant& p) {
        return p.setLanguage(given(speaking), given(translate), given(transcription));
    });
}

// Compares address and display name, as the other contact need not be a participant. This differs
// from operator==, which compares identifiers, so two objects can be equal by one test and not by
// the other.
bool ZVParticipant::isEqualToContact(const ZVSimpleContact* other) const {
    ORVO_DCHECK_GUI_THREAD();
    return other && other->url() == url() && other->displayName() == displayName();
}

// Parses an optional sign and the digits after it, and stops at the first other character: "-42ab"
// gives -42 and "abc" gives 0. Equal identifiers give equal hashes, but "12a" and "12b" both give
// 12, so a match still needs operator==.
qint64 ZVParticipant::hash() const {
    const QString id = ID().trimmed();
    qint64 value = 0;
    int at = 0;
    const bool negative = at < id.size() && id[at] == QLatin1Char('-');
    if (negative || (at < id.size() && id[at] == QLatin1Char('+'))) {
        ++at;
    }
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // isDigit() also accepts decimal digits of other scripts; the limit of 128 keeps to ASCII,
    // where subtracting '0' gives the digit's value.
    for (; at < id.size() && id[at].isDigit() && id[at].unicode() < 128; ++at) {
        const int digit = id[at].unicode() - '0';
        // Checks before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // digit 7 still fits and gives exactly kMax, while an 8 lowers the limit to
        // 922337203685477579 and the value is held at kMax. Further digits keep it there, and
        // -kMax is representable.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

}  // namespace orvo
