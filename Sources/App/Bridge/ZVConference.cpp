/*
 * Wraps one engine conference for the GUI, answering queries, sending commands and turning engine
 * callbacks into delegate calls and notifications. The constructor registers an Events object with
 * the conference and its participant list; Events forwards each callback to the method of the same
 * name here. Call, connection and participant changes go to the delegate, while media, mute, lock,
 * layout and speaker changes are posted with the conference as sender. All of it depends on
 * conference_, which shutdown() clears: from then on queries that read it return fallback values
 * and commands to it are skipped. Everything is expected on the GUI thread.
 */
#include "App/Bridge/ZVConference.h"

#include <QPointer>

#include <exception>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/WrapperGuards.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// A value of connectionState(), whereas kConnected below is compared with a participant's
// status(). The two scales are separate, so the constants cannot stand in for each other.
constexpr int kActive = 6;
constexpr int kConnected = 2;

// fromStdString reads the bytes as UTF-8, so names with non-ASCII letters come through intact.
QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Makes a new wrapper on each call, so two wrappers of one participant are different pointers and
// must be compared by ID(). The result is never a null pointer, even for a null participant; test
// the argument if that matters.
ZVParticipantPtr wrap(const std::shared_ptr<ZVMEParticipant>& participant) {
    return std::make_shared<ZVParticipant>(participant);
}

// The conference is the sender: with two calls an observer tells its own.
void post(const char* name, QObject* sender, const QVariantMap& userInfo = {}) {
    // The names are char constants and are decoded as Latin-1, so they must stay ASCII to match
    // what observers register for.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), sender, userInfo);
}

// Stores the value as uint, so a negative code wraps: 6 stays 6, but -1 becomes 4294967295. An
// observer that expects negative codes has to convert back to a signed int.
QVariant unsignedNumber(qint64 value) {
    return QVariant::fromValue(static_cast<uint>(value));
}

QString flag(bool value) {
    return QString::number(value ? 1 : 0);
}

}  // namespace

// The handler the facade holds: it passes each event on while the wrapper
// lives.
class ZVConference::Events final : public ZVMEConferenceEvents, public ZVMEParticipantsEvents {
public:
    // The owner passes `this` while it is still being constructed. That works because its QObject
    // base is complete by then, which is all the guarded pointer needs.
    explicit Events(ZVConference* owner) : owner_(owner) {}

// `params` and `args` come in their own parentheses so that their commas don't split the macro's
// arguments. For example, the OnConferenceEnded line becomes an override that calls
// owner_->OnConferenceEnded(c) if the owner still exists and otherwise drops the event.
#define ORVO_FORWARD(method, params, args) \
    void method params override {          \
        if (owner_) {                      \
            owner_->method args;           \
        }                                  \
    }
    // A further engine event needs a line here and a method of the same name and arguments in
    // ZVConference. The `override` in the macro makes the compiler reject a signature that differs
    // from the engine's interface.
    ORVO_FORWARD(OnNewConferenceConnectionState,
                 (const Conference& c, std::int32_t s, std::int32_t r), (c, s, r))
    ORVO_FORWARD(OnPendingUserAction, (const Conference& c), (c))
    ORVO_FORWARD(OnUserActionComplete,
                 (const Conference& c, std::int32_t code, const std::string& data), (c, code, data))
    ORVO_FORWARD(OnParticipantStateChanged,
                 (const Conference& c, const Participant& p, std::int32_t s, std::int32_t r),
                 (c, p, s, r))
    ORVO_FORWARD(OnParticipantLeaveConference, (const Conference& c, const Participant& p), (c, p))
    ORVO_FORWARD(OnConferenceLockChanged, (const Conference& c, bool v, std::int32_t r), (c, v, r))
    ORVO_FORWARD(OnActiveSpeakerChanged,
                 (const Conference& c, const Participant& a, const Participant& p), (c, a, p))
    ORVO_FORWARD(OnMuteAllChanged, (const Conference& c, bool v, std::int32_t r), (c, v, r))
    ORVO_FORWARD(OnParticipantVideoLayoutChanged,
                 (const Conference& c, const Participant& p, const std::string& l, std::int32_t r),
                 (c, p, l, r))
    ORVO_FORWARD(OnVideoLayoutsUpdated, (const Conference& c), (c))
    ORVO_FORWARD(OnMuteParticipant,
                 (const Conference& c, const Participant& p, bool f, bool s, bool m,
                  std::int32_t r),
                 (c, p, f, s, m, r))
    ORVO_FORWARD(OnUnmuteParticipant, (const Conference& c, const Participant& p, std::int32_t r),
                 (c, p, r))
    ORVO_FORWARD(OnUnmuteParticipantMicrophone, (const Conference& c, const Participant& p), (c, p))
    ORVO_FORWARD(OnHoldParticipant, (const Conference& c, const Participant& p, std::int32_t r),
                 (c, p, r))
    ORVO_FORWARD(OnResumeParticipant, (const Conference& c, const Participant& p, std::int32_t r),
                 (c, p, r))
    ORVO_FORWARD(OnParticipantAudioModeChanged,
                 (const Conference& c, const Participant& p, std::int32_t m, std::int32_t r),
                 (c, p, m, r))
    ORVO_FORWARD(OnParticipantVideoModeChanged,
                 (const Conference& c, const Participant& p, std::int32_t m, std::int32_t r),
                 (c, p, m, r))
    ORVO_FORWARD(OnParticipantPresentationModeChanged,
                 (const Conference& c, const Participant& p, std::int32_t m, std::int32_t r),
                 (c, p, m, r))
    ORVO_FORWARD(OnParticipantTextModeChanged,
                 (const Conference& c, const Participant& p, std::int32_t m, std::int32_t r),
                 (c, p, m, r))
    ORVO_FORWARD(OnConferenceEnded, (const Conference& c), (c))
    ORVO_FORWARD(OnParticipantCreated,
                 (std::shared_ptr<ZVMEConference> c, std::shared_ptr<ZVMEParticipant> p,
                  std::int32_t s, std::int32_t r),
                 (c, p, s, r))
    ORVO_FORWARD(OnParticipantRemoved,
                 (std::shared_ptr<ZVMEConference> c, std::shared_ptr<ZVMEParticipant> p), (c, p))
#undef ORVO_FORWARD

private:
    // The engine shares ownership of this handler, so it can outlive the wrapper; a plain pointer
    // would then dangle. The guarded pointer clears itself when the owner's QObject part is
    // destroyed.
    QPointer<ZVConference> owner_;
};

// A null proxy is accepted and gives an inert object: nothing is registered, and queries of the
// conference return their fallbacks.
ZVConference::ZVConference(std::shared_ptr<ZVMEConference> conferenceProxy, QObject* parent)
    : QObject(parent),
      conference_(std::move(conferenceProxy)),
      events_(std::make_shared<Events>(this)) {
    ORVO_DCHECK_GUI_THREAD();
    if (!conference_) {
        return;
    }
    // One handler object serves both interfaces but is registered twice, here and with the
    // participant list below, so shutdown() has to remove it twice.
    conference_->addEventHandler(events_);
    // Kept in a member so that shutdown() removes the handler from the very list it was added to.
    // The list may be null, hence the test.
    participantList_ = conference_->participants();
    if (participantList_) {
        participantList_->addEventHandler(events_);
    }
}

// The owner may already have called shutdown(); the second run finds the pointers null and does
// nothing.
ZVConference::~ZVConference() {
    shutdown();
}

void ZVConference::shutdown() {
    ORVO_DCHECK_GUI_THREAD();
    // Both removals need events_ to name the handler, so they come before it is reset. Resetting
    // it first would leave the engine holding a handler that can no longer be removed.
    if (participantList_) {
        participantList_->removeEventHandler(events_);
        participantList_.reset();
    }
    if (conference_) {
        conference_->removeEventHandler(events_);
        conference_.reset();
    }
    // Callbacks already posted hold the handler weakly: they are dropped.
    events_.reset();
    // Lets go of the call without telling the delegate: conferenceDidUpdateCall reports a new
    // call, never the loss of one.
    conferenceCall_.reset();
}

// Common path for queries that need a fallback. The fallback also fixes the return type, so
// whatever the query returns must convert to it. After shutdown(), uniqueId() for instance gets
// back the empty QString it passed in.
template <typename T, typename Query>
T ZVConference::guarded(T fallback, Query&& query) const {
    ORVO_DCHECK_GUI_THREAD();
    if (!conference_) {
        return fallback;
    }
    // The orvo:: prefix is required: a plain guarded() here would find this member function
    // instead of the helper of the same name.
    return orvo::guarded(this, std::move(fallback), [&] { return query(*conference_); });
}

void ZVConference::initializeWithCall(const std::shared_ptr<ZVCall>& call) {
    ORVO_DCHECK_GUI_THREAD();
    if (!conference_) {
        return;
    }
    raised(this, [&] {
        // initialize() hands back an engine call through this argument. It is dropped, because the
        // caller already supplies the wrapper that is stored below.
        std::shared_ptr<ZVMECall> unused;
        throwIfRefused(conference_->initialize(&unused));
    });
    // Comes after initialize(), as this step tells the delegate about the call. A null call is
    // ignored here, although the conference has been initialized all the same.
    setConferenceZVCall(call);
}

void ZVConference::setConferenceZVCall(const std::shared_ptr<ZVCall>& call) {
    ORVO_DCHECK_GUI_THREAD();
    // No call is no replacement.
    if (!call || (conferenceCall_ && conferenceCall_->uniqueId() == call->uniqueId())) {
        return;
    }
    // Stored before the delegate is told, so a delegate that asks the conference back from within
    // the callback already sees the new call.
    conferenceCall_ = call;
    if (const auto delegate = delegate_.lock()) {
        delegate->conferenceDidUpdateCall(this, call);
    }
}

// The engine-side twin of setConferenceZVCall. It compares ids before wrapping, so when the engine
// reports the same call twice, the first report creates a wrapper and the second returns early,
// leaving that wrapper and whatever is attached to it in place.
void ZVConference::setConferenceCall(const std::shared_ptr<ZVMECall>& call) {
    ORVO_DCHECK_GUI_THREAD();
    if (!call || (conferenceCall_ && conferenceCall_->uniqueId() == text(call->callID()))) {
        return;
    }
    conferenceCall_ = std::make_shared<ZVCall>(call);
    if (const auto delegate = delegate_.lock()) {
        delegate->conferenceDidUpdateCall(this, conferenceCall_);
    }
}

QString ZVConference::uniqueId() const {
    ORVO_DCHECK_GUI_THREAD();
    return guarded(QString(), [](ZVMEConference& c) { return text(c.ID()); });
}

QString ZVConference::URI() const {
    ORVO_DCHECK_GUI_THREAD();
    return guarded(QString(), [](ZVMEConference& c) { return text(c.URI()); });
}

std::optional<ZVContact> ZVConference::invitationContact() const {
    ORVO_DCHECK_GUI_THREAD();
    return guarded(std::optional<ZVContact>(), [](ZVMEConference& c) {
        return ZVContact::contactWithName(text(c.invitationFromDisplayName()),
                                          text(c.invitationFromURI()));
    });
}

// Without a conference the answer is 0, which is not kActive, so isNewUserAllowed() is then false
// as well.
int ZVConference::connectionState() const {
    ORVO_DCHECK_GUI_THREAD();
    return conference_ ? conference_->connectionState() : 0;
}
bool ZVConference::isNewUserAllowed() const {
    ORVO_DCHECK_GUI_THREAD();
    return connectionState() == kActive;
}

// Defines a getter that asks the engine method of the same name. False means either "no" or "no
// conference", so it cannot be used to tell whether the conference still exists.
#define ORVO_CONFERENCE_FLAG(name)                 \
    bool ZVConference::name() const {              \
        return conference_ && conference_->name(); \
    }
ORVO_CONFERENCE_FLAG(canModifyConferenceLock)
ORVO_CONFERENCE_FLAG(canMuteAll)
ORVO_CONFERENCE_FLAG(canUnmuteAll)
ORVO_CONFERENCE_FLAG(canMuteOtherParticipant)
ORVO_CONFERENCE_FLAG(canUnmuteOtherParticipant)
ORVO_CONFERENCE_FLAG(isMuteAll)
ORVO_CONFERENCE_FLAG(isLocked)
ORVO_CONFERENCE_FLAG(isSTTEnabled)
#undef ORVO_CONFERENCE_FLAG

QString ZVConference::guestPin() const {
    ORVO_DCHECK_GUI_THREAD();
    return conference_ ? text(conference_->guestPin()) : QString();
}

std::vector<std::string> ZVConference::videoLayouts() const {
    ORVO_DCHECK_GUI_THREAD();
    return conference_ ? conference_->videoLayouts() : std::vector<std::string>();
}

QList<ZVParticipantPtr> ZVConference::participants() const {
    ORVO_DCHECK_GUI_THREAD();
    QList<ZVParticipantPtr> list;
    // A missing conference and a missing list both lead to an empty result, so callers can loop
    // without a test.
    if (const auto all = conference_ ? conference_->participants() : nullptr) {
        for (const auto& participant : all->allObjects()) {
            list << wrap(participant);
        }
    }
    return list;
}

// The loop runs to the end, so with repeated ids the last match wins: looking for "a" among "a",
// "b", "a" returns the third. Null when no id matches.
ZVParticipantPtr ZVConference::findParticipantWithID(const QString& participantId) const {
    ORVO_DCHECK_GUI_THREAD();
    ZVParticipantPtr found;
    for (const ZVParticipantPtr& participant : participants()) {
        if (participant->ID() == participantId) {
            found = participant;
        }
    }
    return found;
}

ZVParticipantPtr ZVConference::selfParticipant() {
    ORVO_DCHECK_GUI_THREAD();
    // Only a hit is remembered. If the local user is not in the list yet, the answer is null and
    // the next call searches again. Filling this cache is why the method is not const.
    if (!selfParticipant_) {
        for (const ZVParticipantPtr& participant : participants()) {
            if (participant->isSelf()) {
                selfParticipant_ = participant;
                break;
            }
        }
    }
    return selfParticipant_;
}

// The pointer is never null, even with no conference or no speaker: the wrapper then holds no
// participant. Testing the returned pointer therefore doesn't tell whether someone is speaking.
ZVParticipantPtr ZVConference::activeSpeaker() const {
    ORVO_DCHECK_GUI_THREAD();
    return wrap(guarded(std::shared_ptr<ZVMEParticipant>(),
                        [](ZVMEConference& c) { return c.activeSpeaker(); }));
}

void ZVConference::muteAll() {
    ORVO_DCHECK_GUI_THREAD();
    if (conference_) {
        // A null error means the engine took the request. A refusal is only dumped, so the caller
        // learns nothing from the return; the change itself shows up through OnMuteAllChanged.
        if (const ZVMEErrorPtr error = conference_->muteAll()) {
            dump(appErrorFromFacade(*error), this);
        }
    }
}

void ZVConference::unmuteAll() {
    ORVO_DCHECK_GUI_THREAD();
    if (conference_) {
        if (const ZVMEErrorPtr error = conference_->unmuteAll()) {
            dump(appErrorFromFacade(*error), this);
        }
    }
}

void ZVConference::modifyLock(bool lock) {
    ORVO_DCHECK_GUI_THREAD();
    if (conference_) {
        // Serves both locking and unlocking. As with muteAll(), a refusal is dumped and not
        // returned, and OnConferenceLockChanged reports the outcome.
        if (const ZVMEErrorPtr error = conference_->modifyLock(lock)) {
            dump(appErrorFromFacade(*error), this);
        }
    }
}

void ZVConference::setLocalRecording(bool recording) {
    ORVO_DCHECK_GUI_THREAD();
    // Remembered even when there is no self participant to notify yet. If recording starts before
    // the local user is in the list, postMediaState() sends the notice at that user's first media
    // event once connected.
    localRecording_ = recording;
    if (const ZVParticipantPtr self = selfParticipant()) {
        self->localRecordingNotification(recording);
    }
}

// Compares ids and not pointers, so another proxy of the same conference still matches. A null
// argument never matches, nor does anything after shutdown().
bool ZVConference::matches(const Conference& conference) const {
    return conference && conference_ && conference->ID() == conference_->ID();
}

// Common end of the created, removed and state-changed events. It passes no hint of which one it
// was; the delegate has to look at the participant.
void ZVConference::participantInfoChanged(const Participant& participant) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto delegate = delegate_.lock()) {
        delegate->conferenceParticipantInfoChanged(this, wrap(participant));
    }
}

// Common path for mute, unmute, hold, resume and the four media mode events. They all end in one
// notification and differ only in the mode and in the extra entries.
void ZVConference::postMediaState(const Conference& conference, const Participant& participant,
                                  int mode, int reasonCode, const QVariantMap& extra) {
    // Keeps events of another conference from being posted under this sender.
    if (!matches(conference)) {
        return;
    }
    const ZVParticipantPtr wrapped = wrap(participant);
    if (wrapped->isSelf() && wrapped->status() == kConnected && localRecording_) {
        // The conference hears again that the local user records.
        try {
            // An exception is caught here so that a failed recording notice does not keep the
            // media change below from being posted.
            wrapped->localRecordingNotification(true);
        } catch (const ZVException& error) {
            dump(error, this);
        }
    }
    QVariantMap userInfo{{kZVConferenceParticipantKey, QVariant::fromValue(wrapped)},
                         {kZVConferenceParticipantNewMediaModeKey, unsignedNumber(mode)},
                         {kZVConferenceParticipantReasonCodeKey, unsignedNumber(reasonCode)}};
    // Inserted after the three standard entries, so an extra with the same key would replace one
    // of them. A mute adds two keys of its own and thus posts five entries.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        userInfo.insert(it.key(), it.value());
    }
    post(kZVConferenceParticipantMediaStateChangedNotification, this, userInfo);
}

void ZVConference::OnParticipantCreated(std::shared_ptr<ZVMEConference>,
                                        std::shared_ptr<ZVMEParticipant> participant, std::int32_t,
                                        std::int32_t) {
    ORVO_DCHECK_GUI_THREAD();
    // The null test is for the log line, which would otherwise dereference a missing participant.
    ORVO_APP_LOG(6, QStringLiteral(">>> OnParticipantCreated: ") +
                        (participant ? text(participant->displayName()) : QString()));
    participantInfoChanged(participant);
}

void ZVConference::OnParticipantRemoved(std::shared_ptr<ZVMEConference>,
                                        std::shared_ptr<ZVMEParticipant> participant) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral(">>> OnParticipantRemoved: ") +
                        (participant ? text(participant->displayName()) : QString()));
    participantInfoChanged(participant);
}

void ZVConference::OnParticipantStateChanged(const Conference&, const Participant& participant,
                                             std::int32_t, std::int32_t) {
    ORVO_DCHECK_GUI_THREAD();
    participantInfoChanged(participant);
}

// The numbers go to the delegate untouched and no notification is posted, so a screen learns of
// connection changes only through what the delegate does with them.
void ZVConference::OnNewConferenceConnectionState(const Conference&, std::int32_t newState,
                                                  std::int32_t reasonCode) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto delegate = delegate_.lock()) {
        delegate->conferenceDidChangeStatus(this, newState, reasonCode);
    }
}

void ZVConference::OnParticipantLeaveConference(const Conference&, const Participant& participant) {
    ORVO_DCHECK_GUI_THREAD();
    ZVParticipant left(participant);
    // Only other participants are removed; the local user's own leaving is not handled here.
    if (left.isSelf()) {
        return;
    }
    // This runs inside an engine callback, so a ZVException from remove() is logged and dumped
    // here instead of being thrown back through the caller.
    try {
        left.remove();
    } catch (const ZVException& error) {
        ORVO_APP_LOG(6, QStringLiteral("ERROR:") + error.reason());
        dump(error, this);
    }
}

void ZVConference::OnMuteParticipant(const Conference& conference, const Participant& participant,
                                     bool mutedViaFocus, bool isSelfMute, bool isRemoteMute,
                                     std::int32_t reasonCode) {
    ORVO_DCHECK_GUI_THREAD();
    const ZVParticipant p(participant);
    ORVO_APP_LOG(6, QStringLiteral("mute participant %1 (%2) (is self participant = %3); via "
                                   "focus = %4, self mute = %5, remote mute = %6")
                        .arg(p.ID(), p.displayName(), flag(p.isSelf()), flag(mutedViaFocus),
                             flag(isSelfMute), flag(isRemoteMute)));
    // A mute has no new media mode, hence kZVConferenceNoMediaMode; the news is in the extra
    // entries. The "pushed by host" value is 1 only for a mute through the focus that is not the
    // user's own: focus true with self false gives 1, while true with true, or focus false, gives
    // 0. The remote-mute flag is only logged.
    postMediaState(conference, participant, kZVConferenceNoMediaMode, reasonCode,
                   {{kZVConferenceParticipantNewAudioInputMuted, true},
                    {kZVConferenceParticipantAudioInputPushedByHost,
                     QVariant::fromValue(mutedViaFocus && !isSelfMute ? 1 : 0)}});
}

void ZVConference::OnUnmuteParticipant(const Conference& conference, const Participant& participant,
                                       std::int32_t reasonCode) {
    ORVO_DCHECK_GUI_THREAD();
    const ZVParticipant p(participant);
    ORVO_APP_LOG(6, QStringLiteral("unmute participant %1 (%2) (is self participant = %3)")
                        .arg(p.ID(), p.displayName(), flag(p.isSelf())));
    // Carries no "pushed by host" entry, unlike a mute. Reading that key from an unmute yields an
    // invalid QVariant, which converts to 0.
    postMediaState(conference, participant, kZVConferenceNoMediaMode, reasonCode,
                   {{kZVConferenceParticipantNewAudioInputMuted, false}});
}

void ZVConference::OnUnmuteParticipantMicrophone(const Conference&,
                                                 const Participant& participant) {
    ORVO_DCHECK_GUI_THREAD();
    const ZVParticipantPtr p = wrap(participant);
    ORVO_APP_LOG(
        6, QStringLiteral("self unmute asked for participant %1 (%2) (is self participant = %3)")
               .arg(p->ID(), p->displayName(), flag(p->isSelf())));
    // This is a request to unmute, not a report that it happened. It concerns only the local user
    // and goes out under its own notification, with the "ask" entry set so that observers can tell
    // it from an actual change.
    if (p->isSelf()) {
        post(kZVConferenceParticipantAudioInputMuteChangedNotification, this,
             {{kZVConferenceParticipantKey, QVariant::fromValue(p)},
              {kZVConferenceParticipantNewAudioInputMuted, false},
              {kZVConferenceParticipantAskAudioInputUnmute, true}});
    }
}

void ZVConference::OnHoldParticipant(const Conference& conference, const Participant& participant,
                                     std::int32_t reasonCode) {
    ORVO_DCHECK_GUI_THREAD();
    // Hold and resume post the same kind of payload, without a mode, so an observer must read the
    // participant to see which of the two took place.
    postMediaState(conference, participant, kZVConferenceNoMediaMode, reasonCode);
}

void ZVConference::OnResumeParticipant(const Conference& conference, const Participant& participant,
                                       std::int32_t reasonCode) {
    ORVO_DCHECK_GUI_THREAD();
    postMediaState(conference, participant, kZVConferenceNoMediaMode, reasonCode);
}

void ZVConference::OnParticipantAudioModeChanged(const Conference& conference,
                                                 const Participant& participant,
                                                 std::int32_t newMode, std::int32_t reasonCode) {
    ORVO_DCHECK_GUI_THREAD();
    // The four mode handlers share one key for the new mode and do not say which medium it belongs
    // to. Observers that care have to look at the participant itself.
    postMediaState(conference, participant, newMode, reasonCode);
}

void ZVConference::OnParticipantVideoModeChanged(const Conference& conference,
                                                 const Participant& participant,
                                                 std::int32_t newMode, std::int32_t reasonCode) {
    ORVO_DCHECK_GUI_THREAD();
    postMediaState(conference, participant, newMode, reasonCode);
}

void ZVConference::OnParticipantPresentationModeChanged(const Conference& conference,
                                                        const Participant& participant,
                                                        std::int32_t newMode,
                                                        std::int32_t reasonCode) {
    ORVO_DCHECK_GUI_THREAD();
    postMediaState(conference, participant, newMode, reasonCode);
}

void ZVConference::OnParticipantTextModeChanged(const Conference& conference,
                                                const Participant& participant,
                                                std::int32_t newMode, std::int32_t reasonCode) {
    ORVO_DCHECK_GUI_THREAD();
    postMediaState(conference, participant, newMode, reasonCode);
}

void ZVConference::OnMuteAllChanged(const Conference& conference, bool, std::int32_t) {
    ORVO_DCHECK_GUI_THREAD();
    if (matches(conference)) {
        // The new value is not in the notification; observers read isMuteAll() from the sender,
        // which asks the engine afresh.
        post(kZVConferenceMuteAllChangedNotification, this);
    }
}

void ZVConference::OnConferenceLockChanged(const Conference& conference, bool, std::int32_t) {
    ORVO_DCHECK_GUI_THREAD();
    if (matches(conference)) {
        // As with mute-all, the notification carries no value: isLocked() on the sender gives the
        // current one.
        post(kZVConferenceLockChangedNotification, this);
    }
}

void ZVConference::OnVideoLayoutsUpdated(const Conference&) {
    ORVO_DCHECK_GUI_THREAD();
    // Only says that the list changed; observers fetch videoLayouts() again.
    post(kZVConferenceVideoLayoutsUpdatedNotification, this);
}

void ZVConference::OnParticipantVideoLayoutChanged(const Conference&,
                                                   const Participant& participant,
                                                   const std::string& videoLayout, std::int32_t) {
    ORVO_DCHECK_GUI_THREAD();
    // The null test must come first, as isSelf() is called on the engine participant itself and
    // not on a wrapper. Layout changes of other participants are ignored.
    if (!participant || !participant->isSelf()) {
        return;
    }
    const QString layout = text(videoLayout);
    ORVO_APP_LOG(6, QStringLiteral("new layout - ") + layout);
    // An empty layout name is logged but not posted, so observers can rely on a non-empty value
    // under the key.
    if (!layout.isEmpty()) {
        post(kZVConferenceParticipantVideoLayoutChangedNotification, this,
             {{kZVConferenceParticipantNewVideoLayoutKey, layout}});
    }
}

void ZVConference::OnActiveSpeakerChanged(const Conference&, const Participant& activeSpeaker,
                                          const Participant&) {
    ORVO_DCHECK_GUI_THREAD();
    // The wrapper is posted even if the engine names no speaker, so a non-null pointer under the
    // key doesn't prove that there is one. The other participant in the event is not passed on.
    post(kZVConferenceActiveSpeakerDidStateChangedNotification, this,
         {{kZVConferenceParticipantKey, QVariant::fromValue(wrap(activeSpeaker))}});
}

void ZVConference::OnPendingUserAction(const Conference& conference) {
    ORVO_DCHECK_GUI_THREAD();
    // A locked conference posts nothing for this event. The null test also protects the call()
    // lookup below.
    if (!conference || conference->isLocked()) {
        return;
    }
    // The conference may have no call at this point; observers then get a remote peer type of 0.
    const auto call = conference->call();
    post(kZVConferencePendingUserActionNotification, this,
         {{kRemotePeerTypeKey, unsignedNumber(call ? call->remotePeerType() : 0)}});
}

void ZVConference::OnUserActionComplete(const Conference&, std::int32_t code,
                                        const std::string& data) {
    ORVO_DCHECK_GUI_THREAD();
    // The code goes through unsignedNumber(), so a negative one arrives wrapped, and the data is
    // passed on as text without being parsed.
    post(kZVConferenceUserActionCompleteNotification, this,
         {{kCodeKey, unsignedNumber(code)}, {kDataKey, text(data)}});
}

void ZVConference::OnConferenceEnded(const Conference&) {
    ORVO_DCHECK_GUI_THREAD();
    // Only announces the end. The engine conference and the handlers stay attached until
    // shutdown() or destruction, so observers can still query the sender.
    post(kZVConferenceEndNotification, this);
}

}  // namespace orvo
