/*
 * Carries call and conference events up to the screens and user commands down to the engine's
 * call. A call or conference reports to its room, the room to its session, and the session to its
 * delegate and the notification center. Commands go the other way: the session asks its room for
 * the current call each time, because a transfer or a move into a conference can replace that call
 * while the session lives on. Rooms and sessions are built through create(), which hooks up the
 * delegates once a shared pointer owns the object. Upward links are weak, so each one is locked
 * before use, and handlers that may cost the object its last owner first hold themselves alive.
 */
#include "App/Bridge/ZVCallSession.h"

#include <exception>
#include <utility>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/WrapperGuards.h"
#include "App/Bridge/ZVAddressFormatter.h"
#include "App/Bridge/ZVTextManager.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// Hexadecimal form of a pointer, 255 giving "0xff", so that the init and dealloc log lines of one
// object can be paired.
QString address(const void* object) {
    return QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(object), 0, 16);
}

// The sender may be null, as for the missing-number notification of a failed transfer; observers
// then have only the user info to go by.
void post(const char* name, QObject* sender, const QVariantMap& userInfo = {}) {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), sender, userInfo);
}

// A value the engine did not supply becomes 0, so observers find a number under the key and need
// not test for a missing one.
QVariant numberOr0(const QVariant& value) {
    return value.isValid() ? value : QVariant(0);
}

}  // namespace

// ---- point-to-point room

std::shared_ptr<ZVP2PCallRoom> ZVP2PCallRoom::create(std::shared_ptr<ZVCall> call) {
    std::shared_ptr<ZVP2PCallRoom> room(new ZVP2PCallRoom(std::move(call)));
    if (room->call_) {
        // Done here and not in the constructor: a weak link to the room exists only once the
        // shared pointer owns it.
        room->call_->setDelegate(room);
    }
    return room;
}

ZVP2PCallRoom::ZVP2PCallRoom(std::shared_ptr<ZVCall> call) : call_(std::move(call)) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("ZVP2PCallRoom: init [") + address(this) + QLatin1Char(']'));
}

ZVP2PCallRoom::~ZVP2PCallRoom() {
    ORVO_APP_LOG(6, QStringLiteral("ZVP2PCallRoom: dealloc [") + address(this) + QLatin1Char(']'));
    delegate_.reset();
    transferedCall_.reset();
    call_.reset();
}

// An incoming call that still rings does not count, which is what lets ZVCallSession::open answer
// it. An outgoing call being set up and a held call both count, so opening them again is refused.
bool ZVP2PCallRoom::inCall() const {
    if (!call_) {
        return false;
    }
    const int status = call_->status();
    return status != ZVCallStatusIdle && status != ZVCallStatusNone &&
           status != ZVCallStatusIncoming && status != ZVCallStatusFinished;
}

// Two calls report here: the room's current call and, during a transfer, the target that may
// replace it. They are told apart by pointer, and events of any other call are dropped.
void ZVP2PCallRoom::callDidChangeStatus(ZVCall* call, int status, int reason, qint64 sipResultCode,
                                        const QVariantMap& userInfo) {
    ORVO_DCHECK_GUI_THREAD();
    // The delegate may drop the room while it is told.
    const auto self = shared_from_this();
    if (call_ && call == call_.get()) {
        // A copy of its own, so the call stays valid through all the delegate calls below even if
        // the room lets go of it meanwhile.
        const std::shared_ptr<ZVCall> current = call_;
        ORVO_APP_LOG(6, QStringLiteral("ActiveCall changed: %1, remoteDisplayName: %2")
                            .arg(status)
                            .arg(current->remoteDisplayName()));
        if (status == ZVCallStatusFinished && transferedCall_) {
            // A transfer is under way: the room ends only when its new call
            // does not take over.
            finishedCall_ = {status, reason, userInfo};
            return;
        }
        // The state change goes out before the finish or the activation. The finish may make the
        // delegate drop the session, so it has to be the last thing told.
        if (const auto delegate = delegate_.lock()) {
            delegate->callRoomCallStateChanged(this, status, current->mode(), reason, userInfo);
            if (status == ZVCallStatusFinished) {
                delegate->callRoomCallDidFinish(this, current.get());
            } else if (status == ZVCallStatusActive) {
                delegate->callRoomCallIsActivated(this, current.get());
            }
        }
        return;
    }
    if (!transferedCall_ || call != transferedCall_.get()) {
        return;
    }
    ORVO_APP_LOG(6, QStringLiteral("Tranfered Call changed: %1").arg(status));
    // Either status lets the target take over. Until one of them comes, the old call stays the
    // room's call, and other statuses except Finished are only logged.
    if (status == ZVCallStatusActive || status == ZVCallStatusRemoteHeld) {
        // The target moves into the current slot and the stored end of the old call is thrown
        // away, so a finish that came during the transfer never reaches the session. The session
        // is not told of a state change here; it meets the new call the next time it asks the room
        // for its call.
        const std::shared_ptr<ZVCall> replaced = std::move(call_);
        call_ = std::move(transferedCall_);
        transferedCall_.reset();
        transferedCallHungUp_ = false;
        finishedCall_.reset();
        if (replaced) {
            // The old call ends on its own; its events no longer concern us.
            replaced->setDelegate({});
        }
        post(kZVIncomingPresentationNotification, this);
    } else if (status == ZVCallStatusFinished) {
        // Taken out of the slot first, with a local owner, so the room is ready for another
        // transfer while the ended call is still being read.
        const std::shared_ptr<ZVCall> ended = std::move(transferedCall_);
        transferedCall_.reset();
        // Reads the flag and clears it in one step, so that a hang-up of this target does not
        // colour the next transfer.
        const bool hungUpHere = std::exchange(transferedCallHungUp_, false);
        // Only an end without a SIP result that was not asked for here is reported as a missing
        // number. A target ending with 404 posts nothing, nor does one ending with 0 after
        // hangUpTransferedCall; ending with 0 by itself posts the notification, with the remote
        // URL when there is one.
        if (sipResultCode == 0 && !hungUpHere) {
            QVariantMap info;
            const QString remote = ended->remoteURL();
            if (!remote.isEmpty()) {
                info.insert(QString::fromLatin1(kZVPRemoteURLStringKey), remote);
            }
            post(kZVP2PCallRoomVideoNumberDoesNotExistNotification, nullptr, info);
        }
        ended->setDelegate({});
        // The old call had already ended while the target was being set up, and now nothing is
        // left to take over, so its stored end is delivered late. If it ended with reason 5, the
        // delegate now gets that status with reason 5, then the finish. Without a stored end the
        // old call simply stays current. call_ is not null here, since an end is stored only for a
        // current call.
        if (finishedCall_) {
            // Copied before the slot is cleared, because the delegate calls below still need its
            // values.
            const FinishedCall finished = *finishedCall_;
            finishedCall_.reset();
            if (const auto delegate = delegate_.lock()) {
                delegate->callRoomCallStateChanged(this, finished.status, call_->mode(),
                                                   finished.reason, finished.userInfo);
                delegate->callRoomCallDidFinish(this, call_.get());
            }
        }
    }
}

// Notes the target without giving up the current call; callDidChangeStatus decides later which of
// the two stays. A null target is ignored.
void ZVP2PCallRoom::callTransferedToCall(ZVCall*, const std::shared_ptr<ZVCall>& newCall) {
    ORVO_DCHECK_GUI_THREAD();
    if (!newCall) {
        return;
    }
    // The newest target wins. The earlier one loses its delegate, so its end can no longer be
    // taken for the end of this transfer.
    if (transferedCall_) {
        transferedCall_->setDelegate({});
    }
    transferedCall_ = newCall;
    transferedCallHungUp_ = false;
    // A weak link, as the room already owns the call and an owning link back would keep both alive
    // for good.
    transferedCall_->setDelegate(weak_from_this());
}

void ZVP2PCallRoom::hangUpTransferedCall(bool now) {
    ORVO_DCHECK_GUI_THREAD();
    if (!transferedCall_) {
        return;
    }
    // Set before the hang-up is made: the end may arrive during that call, and without the flag it
    // could be posted as a number that does not exist.
    transferedCallHungUp_ = true;
    // The call may end, and leave the slot, while it is told.
    const std::shared_ptr<ZVCall> pending = transferedCall_;
    now ? pending->hangupNow() : pending->hangup();
}

// ---- conference room

std::shared_ptr<ZVConferenceCallRoom> ZVConferenceCallRoom::create(
    std::shared_ptr<ZVConference> conference) {
    std::shared_ptr<ZVConferenceCallRoom> room(new ZVConferenceCallRoom(std::move(conference)));
    if (room->conference_) {
        // The conference and its call both report to the room. A conference that has no call yet
        // gets its call hooked up later, in conferenceDidUpdateCall.
        room->conference_->setDelegate(room);
        if (const auto call = room->conference_->conferenceCall()) {
            call->setDelegate(room);
        }
    }
    return room;
}

ZVConferenceCallRoom::ZVConferenceCallRoom(std::shared_ptr<ZVConference> conference)
    : conference_(std::move(conference)) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6,
                 QStringLiteral("ZVConferenceCallRoom: init [") + address(this) + QLatin1Char(']'));
}

ZVConferenceCallRoom::~ZVConferenceCallRoom() {
    ORVO_APP_LOG(
        6, QStringLiteral("ZVConferenceCallRoom: dealloc [") + address(this) + QLatin1Char(']'));
    delegate_.reset();
    conference_.reset();
}

// Asked of the conference each time, so nothing here has to be updated when the conference gets
// its call. Null until then.
std::shared_ptr<ZVCall> ZVConferenceCallRoom::call() const {
    return conference_ ? conference_->conferenceCall() : nullptr;
}

// Either half is enough: an active call, or a conference in connection state 6, the same state
// that conferenceDidChangeStatus announces as active.
bool ZVConferenceCallRoom::inCall() const {
    const auto current = call();
    return (current && current->status() == ZVCallStatusActive) ||
           (conference_ && conference_->connectionState() == 6);
}

// The room has ended only when both its call and its conference have. The two ends may come in
// either order: if the call finishes first, its flag is set and this returns; when state 7
// follows, the delegate is told. The call handed over may be null.
void ZVConferenceCallRoom::checkFinishedState() {
    if (!isCallFinished_ || !isConferenceFinished_) {
        return;
    }
    if (const auto delegate = delegate_.lock()) {
        const auto current = call();
        delegate->callRoomCallDidFinish(this, current.get());
    }
}

void ZVConferenceCallRoom::callDidChangeStatus(ZVCall* call, int status, int reason, qint64,
                                               const QVariantMap& userInfo) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral(">>> status=%1, reason=%2").arg(status).arg(reason));
    const auto current = this->call();
    // Events of a call that the conference no longer holds as its own are dropped.
    if (!current || call != current.get()) {
        return;
    }
    // The delegate may release the room during the first callback, and members are still used
    // after it.
    const auto self = shared_from_this();
    if (const auto delegate = delegate_.lock()) {
        delegate->callRoomCallStateChanged(this, status, current->mode(), reason, userInfo);
    }
    if (status == ZVCallStatusFinished) {
        // Not yet the end of the room, which also waits for the conference to reach state 7.
        isCallFinished_ = true;
        checkFinishedState();
    } else if (status == ZVCallStatusActive) {
        if (const auto delegate = delegate_.lock()) {
            delegate->callRoomCallIsActivated(this, current.get());
        }
    }
}

// Only two states matter here: 7 is the conference's half of the end, and 6 means it has become
// active. The others are passed over.
void ZVConferenceCallRoom::conferenceDidChangeStatus(ZVConference*, int state, int) {
    ORVO_DCHECK_GUI_THREAD();
    const auto self = shared_from_this();
    if (state == 7) {
        isConferenceFinished_ = true;
        checkFinishedState();
    } else if (state == 6) {
        if (const auto delegate = delegate_.lock()) {
            delegate->callRoomConferenceDidBecomeActive(this);
        }
    }
}

// A call that joins the conference after the room was built starts reporting to the room here;
// create() could hook up only a call that was already there.
void ZVConferenceCallRoom::conferenceDidUpdateCall(ZVConference*,
                                                   const std::shared_ptr<ZVCall>& call) {
    if (call) {
        call->setDelegate(weak_from_this());
    }
}

void ZVConferenceCallRoom::conferenceParticipantInfoChanged(ZVConference*,
                                                            const ZVParticipantPtr& participant) {
    if (const auto delegate = delegate_.lock()) {
        delegate->callRoomCallParticipantStateChanged(this, participant);
    }
}

// Goes out through the same callback as a change, so a listener must look at the participant
// itself to tell a leave from an update.
void ZVConferenceCallRoom::conferenceParticipantDidLeave(ZVConference*,
                                                         const ZVParticipantPtr& participant) {
    if (const auto delegate = delegate_.lock()) {
        delegate->callRoomCallParticipantStateChanged(this, participant);
    }
}

// ---- session

std::shared_ptr<ZVCallSession> ZVCallSession::create(QObject* callCenter, ZVCallRoomPtr room) {
    // No session exists without a room. open, isOpened and resolveRoomForConference rely on this
    // and use the room without testing it.
    if (!room) {
        return nullptr;
    }
    std::shared_ptr<ZVCallSession> session(new ZVCallSession(callCenter, std::move(room)));
    session->room_->setDelegate(session);
    return session;
}

ZVCallSession::ZVCallSession(QObject* callCenter, ZVCallRoomPtr room)
    : room_(std::move(room)), callCenter_(callCenter) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("ZVCallSession: init [") + address(this) + QLatin1Char(']'));
}

// Ends a call that is still running, so dropping the last owner of a session also hangs up. The
// session can no longer be locked as a delegate at this point, so events caused by the hang-up do
// not come back into it.
ZVCallSession::~ZVCallSession() {
    ORVO_APP_LOG(6, QStringLiteral("ZVCallSession: dealloc [") + address(this) + QLatin1Char(']'));
    textManager_.reset();
    delegate_.reset();
    callCenter_.clear();
    const auto current = call();
    if (current && current->proxyObject() && current->status() != ZVCallStatusFinished) {
        // At once: the room and its call go next, and a deferred hang-up
        // would go with them.
        try {
            // Nothing may leave this block: an exception escaping a destructor terminates the
            // program.
            current->hangupNow();
        } catch (...) {
            // hangupNow dumped it.
        }
    }
    // Released only now, because the call above was reached through the room.
    room_.reset();
}

// Do not keep the result across events: a transfer or resolveRoomForConference can put another
// call in its place.
std::shared_ptr<ZVCall> ZVCallSession::call() const {
    ORVO_DCHECK_GUI_THREAD();
    return room_ ? room_->call() : nullptr;
}

std::shared_ptr<ZVConference> ZVCallSession::conference() const {
    ORVO_DCHECK_GUI_THREAD();
    return room_ ? room_->conference() : nullptr;
}

// Answers or invites and reports failure as a returned error, never as an engine exception; an
// empty result means success. A call already under way is refused before anything is sent, while a
// ringing incoming call passes the test. With no call in the room nothing is sent, but the opening
// is still announced.
std::optional<AppError> ZVCallSession::open(bool incoming) {
    ORVO_DCHECK_GUI_THREAD();
    if (room_->inCall()) {
        const QString text = QStringLiteral("Session already opened");
        ORVO_APP_LOG(2, text);
        return engineErrorWithMessage(text);
    }
    try {
        ORVO_APP_LOG(
            6, incoming ? QStringLiteral("Answer incoming call") : QStringLiteral("Invite send"));
        const auto current = call();
        if (current) {
            incoming ? current->answer() : current->invite();
        }
        post(kZVCallSessionDidOpenNotification, this);
        return std::nullopt;
    } catch (...) {
        const ZVException exception = asZVException(std::current_exception());
        dump(exception, this);
        return errorWithReasonMessage(exception);
    }
}

std::optional<AppError> ZVCallSession::answer() {
    ORVO_DCHECK_GUI_THREAD();
    return open(true);
}

std::optional<AppError> ZVCallSession::invite() {
    ORVO_DCHECK_GUI_THREAD();
    return open(false);
}

// Runs once per call, with one exception: an immediate hang-up may follow a deferred one. So false
// then true acts twice, while false then false, or true then anything, returns at the first test.
// A failure is thrown to the caller.
void ZVCallSession::hangUp(bool now) {
    ORVO_DCHECK_GUI_THREAD();
    // A deferred hang-up still queued is overtaken by one at once: the
    // engine may go before the queued one runs (a quit during a call).
    if (isCallHangup_ && !(now && isHangupDeferred_)) {
        return;
    }
    if (now) {
        ORVO_APP_LOG(6, QString());
    }
    // Both flags are set before the engine is told, because callRoomCallStateChanged reads
    // isCallHangup_ and events may arrive while the hang-up is being made.
    isCallHangup_ = true;
    isHangupDeferred_ = !now;
    try {
        const auto current = call();
        ORVO_APP_LOG(6, QStringLiteral("Hangup call with id ") +
                            (current ? current->uniqueId() : QString()));
        if (current) {
            now ? current->hangupNow() : current->hangup();
        }
        // A transfer target still setting up is the call the user waits
        // for: it ends with the hang-up too.
        if (const auto p2p = std::dynamic_pointer_cast<ZVP2PCallRoom>(room_)) {
            // The comparison matters when the hang-up above changed the room: a target that is the
            // same call as the one just ended is not hung up twice.
            if (const auto pending = p2p->transferedCall(); pending && pending != current) {
                p2p->hangUpTransferedCall(now);
            }
        }
        // Only the deferred form announces the closing; an immediate hang-up posts nothing here.
        if (!now) {
            post(kZVCallSessionDidCloseNotification, this);
        }
    } catch (...) {
        // Cleared so the user can try again; left set, it would turn a later hang-up away and keep
        // state changes from the delegate.
        isCallHangup_ = false;
        const ZVException exception = asZVException(std::current_exception());
        dump(exception, this);
        throw exception;
    }
}

void ZVCallSession::hangup() {
    ORVO_DCHECK_GUI_THREAD();
    hangUp(false);
}

void ZVCallSession::hangupNow() {
    ORVO_DCHECK_GUI_THREAD();
    hangUp(true);
}

void ZVCallSession::shutdown() {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto current = call()) {
        current->shutdown();
    }
}

// Looks only at our own hold. A call held by the far end has a different status and can still be
// put on hold from here.
void ZVCallSession::hold() {
    ORVO_DCHECK_GUI_THREAD();
    // The request is made; its outcome comes as a state event.
    if (const auto current = call(); current && !onHold()) {
        current->hold();
    }
}

// Has an effect only on a call that is held from this side; in other states it does nothing.
void ZVCallSession::resume() {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto current = call(); current && onHold()) {
        current->resume();
    }
}

// Turns our video on or off by renegotiating the call. In the mode bits, 1 is receiving only, 2
// sending only and 4 both ways, as isReceivingVideo and isSendingVideo read them.
void ZVCallSession::escalateToVideoCall(bool start) {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    if (!current) {
        return;
    }
    const int video = current->videoMode();
    if (start && !(video == 0 || (video & 8) || (video & 1))) {
        // Already sending video: starting it changes nothing.
        return;
    }
    current->setOfferVideo(true);
    current->setAcceptVideo(true);
    // Starting allows all four bits, 15. Stopping while video runs both ways (4) gives 9, which
    // keeps bit 1 for receiving and drops 2 and 4; stopping while only sending (2) gives 8, with
    // no receiving to keep.
    int allowed = 0;
    if (start) {
        allowed = 15;
    } else if (video & 4) {
        allowed = 9;
    } else if (video & 2) {
        allowed = 8;
    }
    current->setAllowedVideoMode(allowed);
    // Last, so that the new offer is made with the settings above already in place.
    current->reinvite();
}

void ZVCallSession::sendDTMFTone(int tone) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto current = call()) {
        current->sendDTMFTone(tone);
    }
}

// Only a point-to-point call can be transferred, and only to a contact that yields an address;
// otherwise nothing happens. The new call comes back through the room's callTransferedToCall.
void ZVCallSession::transferCallToContact(const ZVSimpleContact& contact) {
    ORVO_DCHECK_GUI_THREAD();
    if (!std::dynamic_pointer_cast<ZVP2PCallRoom>(room_)) {
        return;
    }
    const auto current = call();
    const auto target = ZVAddressFormatter::addressStringWithContact(contact);
    if (current && target) {
        current->transfer(*target, contact.displayName());
    }
}

// Turns a point-to-point session into a conference in place, so the screens keep the session they
// hold. A null conference, or a session that already has a conference room, is left alone.
void ZVCallSession::resolveRoomForConference(std::shared_ptr<ZVConference> conference) {
    ORVO_DCHECK_GUI_THREAD();
    if (!conference || std::dynamic_pointer_cast<ZVConferenceCallRoom>(room_)) {
        return;
    }
    // Built before the conference receives the call, so that the events raised on the way, such as
    // the conference getting its call, already find a room to report to.
    const auto next = ZVConferenceCallRoom::create(conference);
    // Raises on refusal, before anything of the session changed.
    conference->initializeWithCall(call());
    // The old room is silenced before it is replaced, so a late event from it cannot be taken for
    // one of the conference.
    room_->setDelegate({});
    room_ = next;
    room_->setDelegate(weak_from_this());
    isConferenceCall_ = true;
}

// The same test by which open() refuses a second opening.
bool ZVCallSession::isOpened() const {
    ORVO_DCHECK_GUI_THREAD();
    return room_->inCall();
}

// True for our own hold only; being held by the far end is a separate status.
bool ZVCallSession::onHold() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return current && current->status() == ZVCallStatusHeld;
}

// Also false when there is no call, so a false result does not prove that a call is running.
bool ZVCallSession::isCallFinished() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return current && current->status() == ZVCallStatusFinished;
}

bool ZVCallSession::isCallActive() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return current && current->status() == ZVCallStatusActive;
}

QString ZVCallSession::remoteURL() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return current ? current->remoteURL() : QString();
}

QString ZVCallSession::remoteDisplayName() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return current ? current->remoteDisplayName() : QString();
}

int ZVCallSession::callType() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return current ? current->callType() : 0;
}

bool ZVCallSession::hasVideo() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return current && current->hasVideo();
}

// Bit 1 is receiving only and bit 4 is both ways. Mode 2 therefore gives false here and true in
// isSendingVideo; mode 4 gives true in both.
bool ZVCallSession::isReceivingVideo() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return current && (current->videoMode() & (4 | 1));
}

bool ZVCallSession::isSendingVideo() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return current && (current->videoMode() & (4 | 2));
}

// True without a call as well, so a session starts out as audio only until its call shows a video
// mode.
bool ZVCallSession::isAudioOnly() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return !current || current->videoMode() == 0;
}

void ZVCallSession::setCallView(std::shared_ptr<zor::medialib::VideoView> view) {
    ORVO_DCHECK_GUI_THREAD();
    // A presentation-only session (mode 2) gets no camera view, and setting the view already in
    // use changes nothing.
    const auto current = call();
    // A new view takes the video over: the call window moves it between
    // its surfaces as the layout changes.
    if (!current || compatibilityMode_ == 2 || current->view() == view) {
        return;
    }
    current->setView(std::move(view));
}

std::shared_ptr<zor::medialib::VideoView> ZVCallSession::callView() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return current ? current->view() : nullptr;
}

// Unlike setCallView this does not look at the compatibility mode, since a presentation-only
// session needs this view.
void ZVCallSession::setPresentationView(std::shared_ptr<zor::medialib::VideoView> view) {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    if (!current || current->presentationView() == view) {
        return;
    }
    current->setPresentationView(std::move(view));
}

std::shared_ptr<zor::medialib::VideoView> ZVCallSession::presentationView() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto current = call();
    return current ? current->presentationView() : nullptr;
}

// Defines a getter that forwards to the call's method of the same name, with the fallback returned
// while there is no call.
#define ORVO_SESSION_QUERY(type, name, fallback)       \
    type ZVCallSession::name() const {                 \
        const auto current = call();                   \
        return current ? current->name() : (fallback); \
    }
ORVO_SESSION_QUERY(int, outgoingPresentationState, 0)
ORVO_SESSION_QUERY(int, incomingPresentationState, 0)
ORVO_SESSION_QUERY(bool, isIncomingPresentation, false)
ORVO_SESSION_QUERY(bool, isOutgoingPresentation, false)
ORVO_SESSION_QUERY(bool, canStartOutgoingPresentation, false)
#undef ORVO_SESSION_QUERY

#define ORVO_SESSION_COMMAND(name, type)   \
    void ZVCallSession::name(type value) { \
        if (const auto current = call()) { \
            current->name(value);          \
        }                                  \
    }
ORVO_SESSION_COMMAND(startOutgoingMonitorPresentation, qint64)
ORVO_SESSION_COMMAND(startOutgoingWindowPresentation, quint64)
ORVO_SESSION_COMMAND(startOutgoingAreaPresentation, const QRectF&)
ORVO_SESSION_COMMAND(continueOutgoingMonitorPresentation, qint64)
ORVO_SESSION_COMMAND(continueOutgoingWindowPresentation, quint64)
ORVO_SESSION_COMMAND(continueOutgoingAreaPresentation, const QRectF&)
#undef ORVO_SESSION_COMMAND

void ZVCallSession::stopOutgoingPresentation() {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto current = call()) {
        current->stopOutgoingPresentation();
    }
}

// Made on first use and then kept. A null result is not kept, so a call whose text mode becomes 1
// or 4 later, or whose engine object appears later, gets its manager on the next request.
std::shared_ptr<ZVTextManager> ZVCallSession::textManager() {
    ORVO_DCHECK_GUI_THREAD();
    if (textManager_) {
        return textManager_;
    }
    const auto current = call();
    if (!current || !current->proxyObject()) {
        return nullptr;
    }
    const int mode = current->textMode();
    if (mode != 1 && mode != 4) {
        return nullptr;
    }
    std::shared_ptr<ZVMETextManager> proxy;
    logged(this, [&] { proxy = current->proxyObject()->textManager(); });
    if (proxy) {
        textManager_ = ZVTextManager::create(std::move(proxy));
    }
    return textManager_;
}

std::shared_ptr<ZVTextManagerInterface> ZVCallSession::chatInterface() {
    ORVO_DCHECK_GUI_THREAD();
    const auto manager = textManager();
    return manager ? manager->chatInterface() : nullptr;
}

// Needs both a conference with speech-to-text enabled and a text manager; null when either is
// lacking.
std::shared_ptr<ZVTextManagerInterface> ZVCallSession::speechToTextInterface() {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    if (!meeting || !meeting->isSTTEnabled()) {
        return nullptr;
    }
    const auto manager = textManager();
    return manager ? manager->sttInterface() : nullptr;
}

// ---- meeting operations

ZVParticipantPtr ZVCallSession::selfParticipant() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    return meeting ? meeting->selfParticipant() : nullptr;
}

// The meeting commands from here on do nothing, without an error, while the session is not a
// conference.
void ZVCallSession::muteAll() {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto meeting = conference(); meeting && isConference()) {
        meeting->muteAll();
    }
}
void ZVCallSession::unmuteAll() {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto meeting = conference(); meeting && isConference()) {
        meeting->unmuteAll();
    }
}
bool ZVCallSession::isMuteAll() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    return meeting && isConference() && meeting->isMuteAll();
}
void ZVCallSession::lockRoom() {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto meeting = conference(); meeting && isConference()) {
        meeting->lock();
    }
}
void ZVCallSession::unlockRoom() {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto meeting = conference(); meeting && isConference()) {
        meeting->unlock();
    }
}
bool ZVCallSession::isRoomLocked() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    return meeting && isConference() && meeting->isLocked();
}

// Defines a permission query that asks the meeting; without a meeting the answer is no, so the
// matching control stays off.
#define ORVO_MEETING_FLAG(name, query)      \
    bool ZVCallSession::name() const {      \
        const auto meeting = conference();  \
        return meeting && meeting->query(); \
    }
ORVO_MEETING_FLAG(canLockRoom, canModifyConferenceLock)
ORVO_MEETING_FLAG(canMuteAll, canMuteAll)
ORVO_MEETING_FLAG(canUnmuteAll, canUnmuteAll)
ORVO_MEETING_FLAG(canMuteOtherParticipant, canMuteOtherParticipant)
ORVO_MEETING_FLAG(canUnmuteOtherParticipant, canUnmuteOtherParticipant)
#undef ORVO_MEETING_FLAG

bool ZVCallSession::isConferenceActive() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    return meeting && isConference() && meeting->connectionState() == 6;
}

QString ZVCallSession::conferenceGuestPin() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    return meeting && isConference() ? meeting->guestPin() : QStringLiteral("");
}

QList<ZVParticipantPtr> ZVCallSession::participants() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    return meeting && isConference() ? meeting->participants() : QList<ZVParticipantPtr>();
}

std::vector<std::string> ZVCallSession::supportedVideoLayouts() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    return meeting ? meeting->videoLayouts() : std::vector<std::string>();
}

// The layout is read from the own participant, as modifyVideoLayout sets it there, so both need
// that participant to be known.
QString ZVCallSession::videoLayout() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto self = isConference() ? selfParticipant() : nullptr;
    return self ? self->videoLayout() : QStringLiteral("");
}

void ZVCallSession::modifyVideoLayout(const QString& layout) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto self = isConference() ? selfParticipant() : nullptr) {
        self->modifyVideoLayout(layout);
    }
}

bool ZVCallSession::isParticipantTaggingEnabled() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto self = isConference() ? selfParticipant() : nullptr;
    return self && self->isTaggingEnabled();
}

void ZVCallSession::enableParticipantTagging(bool enable) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto self = isConference() ? selfParticipant() : nullptr) {
        self->enableTagging(enable);
    }
}

bool ZVCallSession::isActiveSpeakerHighlightingEnabled() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto self = isConference() ? selfParticipant() : nullptr;
    return self && self->isActiveSpeakerHighlightingEnabled();
}

void ZVCallSession::enableActiveSpeakerHighlighting(bool enable) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto self = isConference() ? selfParticipant() : nullptr) {
        self->enableActiveSpeakerHighlighting(enable);
    }
}

// The position goes on unscaled, together with the size of the window it was measured in; nothing
// is clipped here.
void ZVCallSession::click(qint64 x, qint64 y, qint64 windowWidth, qint64 windowHeight) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto self = isConference() ? selfParticipant() : nullptr) {
        self->click(x, y, windowWidth, windowHeight);
    }
}

// The three languages are passed on as given, unset ones included. Ignored unless the conference
// has speech-to-text enabled.
void ZVCallSession::setLanguageSpeaking(const std::optional<QString>& speaking,
                                        const std::optional<QString>& translate,
                                        const std::optional<QString>& transcription) {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    if (!meeting || !isConference() || !meeting->isSTTEnabled()) {
        return;
    }
    if (const auto self = selfParticipant()) {
        self->setLanguageSpeaking(speaking, translate, transcription);
    }
}

bool ZVCallSession::isSelfParticipantMuted() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto self = isConference() ? selfParticipant() : nullptr;
    return self && self->isMuted();
}

// Status 2 is the connected state, which the two mute notifications below also require.
bool ZVCallSession::isSelfParticipantConnected() const {
    ORVO_DCHECK_GUI_THREAD();
    const auto self = isConference() ? selfParticipant() : nullptr;
    return self && self->status() == 2;
}

// A change made before the own participant is connected is dropped, not queued, so the caller has
// to send it again after connecting.
void ZVCallSession::sendMuteNotificationWithAudioMute(bool muted) {
    ORVO_DCHECK_GUI_THREAD();
    const auto self = isConference() ? selfParticipant() : nullptr;
    if (self && self->status() == 2) {
        logged(this, [&] { self->muteNotificationWithAudioMute(muted); });
    }
}

void ZVCallSession::sendMuteNotificationWithVideoMute(bool muted) {
    ORVO_DCHECK_GUI_THREAD();
    const auto self = isConference() ? selfParticipant() : nullptr;
    if (self && self->status() == 2) {
        logged(this, [&] { self->muteNotificationWithVideoMute(muted); });
    }
}

// An unknown ID gives false, the same as a participant who is not muted.
bool ZVCallSession::isParticipantWithIDMuted(const QString& participantId) const {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    const auto participant = meeting ? meeting->findParticipantWithID(participantId) : nullptr;
    return participant && participant->isMuted();
}

// The participant's own permission is checked first; an unknown ID or a refused permission leaves
// things as they are, without an error.
void ZVCallSession::muteParticipantWithID(const QString& participantId) {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    const auto participant = meeting ? meeting->findParticipantWithID(participantId) : nullptr;
    if (participant && participant->canBeMuted()) {
        participant->mute();
    }
}

void ZVCallSession::unmuteParticipantWithID(const QString& participantId) {
    ORVO_DCHECK_GUI_THREAD();
    const auto meeting = conference();
    const auto participant = meeting ? meeting->findParticipantWithID(participantId) : nullptr;
    if (participant && participant->canBeUnmuted()) {
        participant->unmute();
    }
}

// ---- room events

void ZVCallSession::callRoomCallIsActivated(ZVCallRoom*, ZVCall*) {}

// The last step of a session. The delegate may drop the session in its callback, hence the local
// owner. The call may be null, as a conference room can end without one.
void ZVCallSession::callRoomCallDidFinish(ZVCallRoom*, ZVCall* call) {
    ORVO_DCHECK_GUI_THREAD();
    const auto self = shared_from_this();
    contained("ZVCallSession", [&] {
        if (call) {
            // The view is taken from the call before the delegate hears of the end, while the call
            // is still at hand.
            call->setView(nullptr);
        }
        if (const auto delegate = delegate_.lock()) {
            delegate->callSessionDidFinish(this);
        }
    });
}

// Passes on a state change, unless a hang-up made here is pending. During one, only Finished and
// Active have an effect. Example: hangUp(false) sets the flag; Active arrives, so it hangs up
// again; Finished then clears the flag and posts the notification.
void ZVCallSession::callRoomCallStateChanged(ZVCallRoom*, int status, int mode, int reason,
                                             const QVariantMap& userInfo) {
    ORVO_DCHECK_GUI_THREAD();
    const auto self = shared_from_this();
    // Updated for suppressed events too, and before anyone is told, so the delegate receives the
    // status that really came just before this one.
    const int previous = prevStatus_;
    prevStatus_ = status;
    QVariantMap info;
    info.insert(QString::fromLatin1(kZVCallSessionCallStatusKey), status);
    info.insert(QString::fromLatin1(kZVCallSessionCallModeKey), mode);
    info.insert(QString::fromLatin1(kZVCallSessionCallReasonCodeKey), reason);
    info.insert(QString::fromLatin1(kZVCallSessionCallStateKey), numberOr0(callState(userInfo)));
    info.insert(QString::fromLatin1(kZVCallSessionSipResultCodeKey),
                numberOr0(callSipResultCode(userInfo)));
    info.insert(QString::fromLatin1(kZVCallSessionSipInviteWarningCodeKey),
                numberOr0(sipInviteWarningCode(userInfo)));
    const QVariant message = sipInviteWarningMessage(userInfo);
    info.insert(QString::fromLatin1(kZVCallSessionSipInviteWarningMessageKey),
                message.isValid() ? message.toString() : QStringLiteral(""));
    contained("ZVCallSession", [&] {
        if (!isCallHangup_) {
            post(kZVCallSessionDidChangeStateNotification, this, info);
            if (const auto delegate = delegate_.lock()) {
                delegate->callSessionCallStateChanged(this, status, previous);
            }
        } else if (status == ZVCallStatusFinished) {
            // The delegate gets no state change in this case; it learns of the end from
            // callSessionDidFinish, which the room's finish event brings.
            isCallHangup_ = false;
            post(kZVCallSessionDidChangeStateNotification, this, info);
        } else if (status == ZVCallStatusActive) {
            // The far end picked up after our hang-up: hang up again.
            isCallHangup_ = false;
            // Works only because the flag was cleared just before: with it set, a deferred hang-up
            // returns at its first test. The call sets the flag again, so the wait for Finished
            // goes on.
            hangup();
        }
    });
}

void ZVCallSession::callRoomCallParticipantStateChanged(ZVCallRoom*,
                                                        const ZVParticipantPtr& participant) {
    ORVO_DCHECK_GUI_THREAD();
    QVariantMap info;
    // Without a participant the key is left out, so observers must allow for its absence.
    if (participant) {
        info.insert(QString::fromLatin1(kZVCallSessionCallParticipantKey),
                    QVariant::fromValue(participant));
    }
    post(kZVCallSessionDidChangeParticipantStateNotification, this, info);
}

void ZVCallSession::callRoomConferenceDidBecomeActive(ZVCallRoom*) {
    ORVO_DCHECK_GUI_THREAD();
    post(kZVCallSessionConferenceDidBecomeActiveNotification, this);
}

}  // namespace orvo
