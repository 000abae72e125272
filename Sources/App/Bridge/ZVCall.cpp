/*
 * Wraps one facade call for the GUI thread: it answers queries, sends commands and turns the
 * facade's events into notifications and delegate calls. Events arrive through a small handler
 * object that the facade shares and that refers to the wrapper weakly. Most queries fall back to a
 * default on failure, while commands throw. Presentation events keep two flags that decide whether
 * later presentation commands reach the facade. After shutdown() the wrapper is still usable, but
 * it holds no call, so queries give their defaults and commands do nothing.
 */
#include "App/Bridge/ZVCall.h"

#include <QDateTime>
#include <QPointer>

#include <ZVME/ZVMECallInfo.h>
#include <ZVME/ZVMEIncomingPresentation.h>
#include <ZVME/ZVMEOutgoingPresentation.h>

#include <cmath>
#include <exception>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/WrapperGuards.h"
#include "App/Bridge/ZVLaunchParameters.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// The first two are call states, the last two video modes; they are compared with different facade
// values and must not be mixed.
constexpr int kEstablished = 10;
constexpr int kRecvRinging = 7;
constexpr int kInactive = 8;
constexpr int kReceiveOnlyOrInactive = 9;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Surrounding spaces and letter case are ignored, so " SIPS:bob@host" passes. A target without a
// scheme, such as "bob@host", fails just as "tel:100" does.
bool isSipTarget(const std::string& url) {
    const QString target = text(url).trimmed();
    return target.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive) ||
           target.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive);
}

}  // namespace

// The handler the facade holds: it passes each event on while the wrapper
// lives.
class ZVCall::Events final : public ZVMECallEvents {
public:
    explicit Events(ZVCall* owner) : owner_(owner) {}

    void OnCallState(const std::shared_ptr<ZVMECall>& call, std::int32_t state, std::int32_t mode,
                     std::int32_t nextMode, std::int32_t reason, std::int64_t sip) override {
        if (owner_) {
            owner_->OnCallState(call, state, mode, nextMode, reason, sip);
        }
    }
    void OnTransferOffered(const std::shared_ptr<ZVMECall>& call, const std::string& url,
                           const std::string& name) override {
        if (owner_) {
            owner_->OnTransferOffered(call, url, name);
        }
    }
    void OnIncomingPresentationState(const std::shared_ptr<ZVMECall>& call, std::int32_t state,
                                     std::int32_t reason) override {
        if (owner_) {
            owner_->OnIncomingPresentationState(call, state, reason);
        }
    }
    void OnOutgoingPresentationState(const std::shared_ptr<ZVMECall>& call, std::int32_t state,
                                     std::int32_t reason) override {
        if (owner_) {
            owner_->OnOutgoingPresentationState(call, state, reason);
        }
    }

private:
    // Becomes null when the wrapper is destroyed, so an event that reaches a handler the facade
    // still shares is dropped instead of touching a dead object.
    QPointer<ZVCall> owner_;
};

// A null call is accepted: no handler is registered and the wrapper behaves as it does after
// shutdown(). The handler is registered in the body, once the members it leads to are built.
ZVCall::ZVCall(std::shared_ptr<ZVMECall> callProxy, QObject* parent)
    : QObject(parent), call_(std::move(callProxy)), events_(std::make_shared<Events>(this)) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(
        6, QStringLiteral("ZVCall: init [0x%1]").arg(reinterpret_cast<quintptr>(this), 0, 16));
    if (call_) {
        call_->addEventHandler(events_);
    }
}

ZVCall::~ZVCall() {
    shutdown();
}

// May be called more than once; the destructor calls it again. The delegate is dropped first, so
// it hears nothing of what the teardown sets off.
void ZVCall::shutdown() {
    ORVO_DCHECK_GUI_THREAD();
    delegate_.reset();
    if (!call_) {
        return;
    }
    // The call moves to a local before the facade is touched. Should one of the calls below lead
    // back into this object, call_ is already empty and the event handlers and shutdown() return
    // at once, while the local keeps the call alive to the end.
    const std::shared_ptr<ZVMECall> call = std::move(call_);
    call_.reset();
    // Runs from the destructor too, so a facade exception is logged here and must not escape. If
    // removing the handler throws, the video window is not cleared.
    logged(this, [&] {
        call->removeEventHandler(events_);
        call->setVideoWindowHandle(nullptr);
    });
    events_.reset();
}

// Translates the facade's state and mode to the application's status. The mode matters only for
// states 10 to 13: state 10 with mode 3 is held, with mode 2 active, while state 7 is incoming
// whatever the mode. Unlisted pairs give ZVCallStatusNone.
ZVCallStatus ZVCall::callStatusWithKDCallState(int state, int mode) {
    switch (state) {
        case 1:
            return ZVCallStatusIdle;
        case 3:
            return ZVCallStatusPreparing;
        case 4:
            return ZVCallStatusInviting;
        case 5:
            return ZVCallStatusRinging;
        case 7:
            return ZVCallStatusIncoming;
        case 10:
        case 11:
        case 12:
        case 13:
            switch (mode) {
                case 2:
                    return ZVCallStatusActive;
                case 3:
                    return ZVCallStatusHeld;
                case 4:
                    return ZVCallStatusRemoteHeld;
                default:
                    return ZVCallStatusNone;
            }
        case 14:
        case 15:
            return ZVCallStatusTransferring;
        case 17:
            return ZVCallStatusFinished;
        default:
            return ZVCallStatusNone;
    }
}

// Reasons 2, 3 and 4 are renumbered in a circle because the two numberings order them differently:
// 2 gives 3, 3 gives 4 and 4 gives 2. Others from 0 to 24 pass unchanged, so 7 stays 7, while 30
// and -1 both give 24.
ZVCallReasonCode ZVCall::reasonCodeWithKDCallReasonCode(int reason) {
    switch (reason) {
        case 2:
            return 3;
        case 3:
            return 4;
        case 4:
            return 2;
        default:
            // Values outside the engine's range show nothing, as 25-33 do.
            return reason < 0 || reason > 24 ? 24 : reason;
    }
}

// Queries run through here: without a call the fallback is returned straight away, and an
// exception from the facade is logged and answered with the same fallback.
template <typename T, typename Query>
T ZVCall::guarded(T fallback, Query&& query) const {
    if (!call_) {
        return fallback;
    }
    // The qualified name is needed, as this member hides the free function of the same name.
    return orvo::guarded(this, std::move(fallback), [&] { return query(*call_); });
}

// Commands run through here. `run` returns the facade's error, null meaning accepted. Without a
// call the command is silently skipped; a caller that has to know must check beforehand.
template <typename Command>
void ZVCall::command(Command&& run) {
    ORVO_DCHECK_GUI_THREAD();
    if (!call_) {
        return;
    }
    // The refusal is thrown inside raised(), so it is dumped and passed on in the same way as an
    // exception the facade itself throws.
    raised(this, [&] { throwIfRefused(run(*call_)); });
}

QString ZVCall::uniqueId() const {
    return call_ ? text(call_->callID()) : QString();
}

// The test of call_ matters for an empty `callId`: without a call uniqueId() is empty too, and the
// two would compare equal.
bool ZVCall::isEqualToUniqueId(const QString& callId) const {
    return call_ && uniqueId() == callId;
}

bool ZVCall::hasVideo() const {
    return call_ && call_->hasVideo();
}
bool ZVCall::isChatEnabled() const {
    return call_ && call_->isChatEnabled();
}
// For this and the following mode getters 0 also stands for having no call.
int ZVCall::mode() const {
    return call_ ? call_->mode() : 0;
}
int ZVCall::videoMode() const {
    return call_ ? call_->videoMode() : 0;
}
int ZVCall::audioMode() const {
    return call_ ? call_->audioMode() : 0;
}
int ZVCall::textMode() const {
    return call_ ? call_->textMode() : 0;
}
int ZVCall::subType() const {
    return call_ ? call_->subType() : 0;
}

ZVCallStatus ZVCall::status() const {
    return call_ ? callStatusWithKDCallState(call_->state(), call_->mode()) : ZVCallStatusNone;
}

// True in every state but received ringing (7), thus also for a finished call; false without a
// call.
bool ZVCall::isNewCall() const {
    return call_ && call_->state() != kRecvRinging;
}

bool ZVCall::canStartOutgoingPresentation() const {
    // Only state 10 qualifies; 11 to 13 do not, although callStatusWithKDCallState() treats them
    // like 10.
    if (!call_ || call_->state() != kEstablished) {
        return false;
    }
    // In states 1 and 2 a presentation is between stopped (0) and running (3); a new one has to
    // wait until both directions have settled.
    const auto changing = [](int state) { return state == 1 || state == 2; };
    return !changing(incomingPresentationState()) && !changing(outgoingPresentationState());
}

// Seconds with a fraction, from the wall clock: a start at 990 read at 1000.5 gives 10.5. A call
// without a start time gives 0, and a change of the system clock shifts the result.
double ZVCall::duration() const {
    return guarded(0.0, [](ZVMECall& call) {
        const auto info = call.callInfo();
        const auto start = info ? info->startTime() : std::nullopt;
        if (!start) {
            return 0.0;
        }
        return QDateTime::currentMSecsSinceEpoch() / 1000.0 -
               static_cast<double>(start->time_since_epoch().count());
    });
}

double ZVCall::startTime() const {
    // Read once, so that a failed query and a call that has not started answer the same moment.
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    return guarded(now, [now](ZVMECall& call) {
        const auto info = call.callInfo();
        const auto start = info ? info->startTime() : std::nullopt;
        return start ? static_cast<double>(start->time_since_epoch().count()) : now;
    });
}

// Defines one text getter. `name` is both the wrapper's method and the call info's method, so the
// two must be spelled alike. Missing call info gives an empty string.
#define ORVO_CALL_INFO_TEXT(name)                         \
    QString ZVCall::name() const {                        \
        return guarded(QString(), [](ZVMECall& call) {    \
            const auto info = call.callInfo();            \
            return info ? text(info->name()) : QString(); \
        });                                               \
    }
ORVO_CALL_INFO_TEXT(localDisplayName)
ORVO_CALL_INFO_TEXT(localURL)
ORVO_CALL_INFO_TEXT(remoteDisplayName)
ORVO_CALL_INFO_TEXT(remoteURL)
ORVO_CALL_INFO_TEXT(remoteContact)
#undef ORVO_CALL_INFO_TEXT

int ZVCall::callType() const {
    return guarded(0, [](ZVMECall& call) {
        const auto info = call.callInfo();
        return info ? info->type() : 0;
    });
}

bool ZVCall::isSecured() const {
    return guarded(false, [](ZVMECall& call) {
        const auto info = call.callInfo();
        return info && info->secured();
    });
}

qint64 ZVCall::SIPResultCode() const {
    return guarded(qint64{0}, [](ZVMECall& call) { return qint64{call.SIPResultCode()}; });
}

int ZVCall::allowedAudioMode() const {
    return guarded(0, [](ZVMECall& call) { return int{call.allowedAudioMode()}; });
}
int ZVCall::allowedVideoMode() const {
    return guarded(0, [](ZVMECall& call) { return int{call.allowedVideoMode()}; });
}
bool ZVCall::offerVideo() const {
    return guarded(false, [](ZVMECall& call) { return call.offerVideo(); });
}
bool ZVCall::acceptVideo() const {
    return guarded(false, [](ZVMECall& call) { return call.acceptVideo(); });
}

std::shared_ptr<zor::medialib::VideoView> ZVCall::view() const {
    return guarded(std::shared_ptr<zor::medialib::VideoView>(),
                   [](ZVMECall& call) { return call.videoWindowHandle(); });
}

// Null when there is no incoming presentation, as well as when the query fails.
std::shared_ptr<zor::medialib::VideoView> ZVCall::presentationView() const {
    return guarded(std::shared_ptr<zor::medialib::VideoView>(), [](ZVMECall& call) {
        const auto presentation = call.incomingPresentation();
        return presentation ? presentation->videoWindowHandle()
                            : std::shared_ptr<zor::medialib::VideoView>();
    });
}

// 0 also covers a missing call or presentation, so callers can't tell those from a stopped one.
int ZVCall::outgoingPresentationState() const {
    return guarded(0, [](ZVMECall& call) {
        const auto presentation = call.outgoingPresentation();
        return presentation ? int{presentation->presentationState()} : 0;
    });
}

int ZVCall::incomingPresentationState() const {
    return guarded(0, [](ZVMECall& call) {
        const auto presentation = call.incomingPresentation();
        return presentation ? int{presentation->presentationState()} : 0;
    });
}

// The setters go through guarded(), not command(): a failure is logged and the caller isn't told.
// The comma expression supplies the int that guarded() has to return, since the facade setter's
// own result is not used.
void ZVCall::setAllowedAudioMode(int mode) {
    guarded(0, [mode](ZVMECall& call) { return call.setAllowedAudioMode(mode), 0; });
}
void ZVCall::setAllowedVideoMode(int mode) {
    guarded(0, [mode](ZVMECall& call) { return call.setAllowedVideoMode(mode), 0; });
}
void ZVCall::setOfferVideo(bool offer) {
    guarded(0, [offer](ZVMECall& call) { return call.setOfferVideo(offer), 0; });
}
void ZVCall::setAcceptVideo(bool accept) {
    guarded(0, [accept](ZVMECall& call) { return call.setAcceptVideo(accept), 0; });
}

void ZVCall::invite() {
    command([](ZVMECall& call) { return call.invite(); });
}
void ZVCall::reinvite() {
    command([](ZVMECall& call) { return call.reinvite(); });
}
void ZVCall::answer() {
    command([](ZVMECall& call) { return call.answer(); });
}
void ZVCall::refuse(qint64 sipStatusCode) {
    command([sipStatusCode](ZVMECall& call) { return call.refuse(sipStatusCode); });
}
void ZVCall::performHangup() {
    command([](ZVMECall& call) { return call.hangup(); });
}
void ZVCall::hold() {
    command([](ZVMECall& call) { return call.hold(); });
}
void ZVCall::resume() {
    command([](ZVMECall& call) { return call.resume(); });
}
void ZVCall::transfer(const QString& address, const QString& displayName) {
    command([&](ZVMECall& call) {
        return call.transfer(address.toStdString(), displayName.toStdString());
    });
}

void ZVCall::setView(std::shared_ptr<zor::medialib::VideoView> view) {
    command([&](ZVMECall& call) -> ZVMEErrorPtr {
        // Setting the view already in place is skipped, so the facade isn't asked to attach the
        // same window again. The null returned below means no refusal.
        if (call.videoWindowHandle() != view) {
            call.setVideoWindowHandle(std::move(view));
        }
        return nullptr;
    });
}

void ZVCall::setPresentationView(std::shared_ptr<zor::medialib::VideoView> view) {
    command([&](ZVMECall& call) -> ZVMEErrorPtr {
        const auto presentation = call.incomingPresentation();
        // The flag is set when the incoming presentation reports state 3, so a view handed over
        // earlier is not kept; it has to be set again after that event.
        if (!presentation || !isIncomingPresentation_) {
            ORVO_APP_LOG(6, QStringLiteral("WARNING: incoming presentation is not started"));
            return nullptr;
        }
        if (presentation->videoWindowHandle() != view) {
            presentation->setVideoWindowHandle(std::move(view));
        }
        return nullptr;
    });
}

namespace {

// The rectangle as the engine's whole pixels, truncated toward zero.
struct Area {
    // Each value is cut on its own: -3.7 becomes -3, and x 10.6 with width 5.6 becomes 10 and 5,
    // which moves the right edge from 16.2 to 15.
    explicit Area(const QRectF& area)
        : x(std::trunc(area.x())),
          y(std::trunc(area.y())),
          width(std::trunc(area.width())),
          height(std::trunc(area.height())) {}
    std::int64_t x, y, width, height;
};

}  // namespace

// The three start methods do nothing while a presentation runs or when the facade offers none;
// neither case is reported as an error. The running flag changes only with the state event, not
// here.
void ZVCall::startOutgoingMonitorPresentation(qint64 monitor) {
    command([&](ZVMECall& call) -> ZVMEErrorPtr {
        const auto presentation = call.outgoingPresentation();
        return presentation && !isOutgoingPresentation_
                   ? presentation->startMonitorPresentation(monitor)
                   : nullptr;
    });
}

void ZVCall::startOutgoingWindowPresentation(quint64 window) {
    command([&](ZVMECall& call) -> ZVMEErrorPtr {
        const auto presentation = call.outgoingPresentation();
        return presentation && !isOutgoingPresentation_
                   ? presentation->startWindowPresentation(static_cast<std::int64_t>(window))
                   : nullptr;
    });
}

void ZVCall::startOutgoingAreaPresentation(const QRectF& rect) {
    command([&](ZVMECall& call) -> ZVMEErrorPtr {
        const auto presentation = call.outgoingPresentation();
        const Area area(rect);
        return presentation && !isOutgoingPresentation_
                   ? presentation->startAreaPresentation(0, area.x, area.y, area.width, area.height)
                   : nullptr;
    });
}

// Unlike the start methods, the continue methods don't look at the running flag; the request goes
// to the facade whenever it has an outgoing presentation.
void ZVCall::continueOutgoingMonitorPresentation(qint64 monitor) {
    command([&](ZVMECall& call) -> ZVMEErrorPtr {
        const auto presentation = call.outgoingPresentation();
        return presentation ? presentation->continueMonitorPresentation(monitor) : nullptr;
    });
}

void ZVCall::continueOutgoingWindowPresentation(quint64 window) {
    command([&](ZVMECall& call) -> ZVMEErrorPtr {
        const auto presentation = call.outgoingPresentation();
        return presentation
                   ? presentation->continueWindowPresentation(static_cast<std::int64_t>(window))
                   : nullptr;
    });
}

void ZVCall::continueOutgoingAreaPresentation(const QRectF& rect) {
    command([&](ZVMECall& call) -> ZVMEErrorPtr {
        const auto presentation = call.outgoingPresentation();
        const Area area(rect);
        return presentation ? presentation->continueAreaPresentation(0, area.x, area.y, area.width,
                                                                     area.height)
                            : nullptr;
    });
}

void ZVCall::stopOutgoingPresentation() {
    command([&](ZVMECall& call) -> ZVMEErrorPtr {
        const auto presentation = call.outgoingPresentation();
        // The flag turns true only at state 3, so a presentation still starting is not stopped
        // here. A successful stop leaves the flag as it is until the event with state 0 arrives.
        if (!presentation || !isOutgoingPresentation_) {
            ORVO_APP_LOG(6, QStringLiteral("WARNING: outgoing presentation is not started"));
            return nullptr;
        }
        return presentation->stopPresentation();
    });
}

// Returns before anything is sent, so the caller's stack unwinds first and facade failures don't
// reach it. Use hangupNow() where the request has to go out at once.
void ZVCall::hangup() {
    ORVO_DCHECK_GUI_THREAD();
    if (!call_) {
        return;
    }
    // Queued with the wrapper as context: dropped once it is gone.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested when the queued call runs, not when it is queued: a hangupNow() in between
            // has already done the work.
            if (isHungUp_) {
                return;
            }
            try {
                performHangup();
            } catch (...) {
                // performHangup dumped it; nothing may leave the event loop.
            }
        },
        Qt::QueuedConnection);
}

void ZVCall::hangupNow() {
    if (call_) {
        // Set before the request, so a hangup() still in the queue does nothing even if this one
        // throws. The exception goes on to the caller.
        isHungUp_ = true;
        performHangup();
    }
}

// The facade's result is discarded, and an exception is logged, not thrown.
void ZVCall::sendDTMFTone(int tone) {
    guarded(0, [tone](ZVMECall& call) { return static_cast<void>(call.sendDTMFTone(tone)), 0; });
}

void ZVCall::OnCallState(const std::shared_ptr<ZVMECall>& call, std::int32_t nState,
                         std::int32_t nMode, std::int32_t nNextMode, std::int32_t reasonCode,
                         std::int64_t sipResultCode) {
    ORVO_DCHECK_GUI_THREAD();
    // Calls are matched by ID, not by pointer, so another facade object for the same call is
    // accepted. After shutdown() call_ is empty and late events end here.
    if (!call_ || !call || call->callID() != call_->callID()) {
        return;
    }
    const QPointer<ZVCall> self(this);
    qint64 warningCode = 0;
    QString warningMessage;
    // A failure in this block skips the rest of it only. The notification and the delegate call
    // still go out, with the warning at 0 and empty if it had not been read.
    logged(this, [&] {
        if (nState == kEstablished) {
            // A call without active video gets its allowed video mode narrowed to 9 once
            // established. Video is then offered only if the call has it, but accepted in any
            // case, so the far end can still add it.
            if (!call_->hasVideo() || call_->videoMode() == kInactive) {
                call_->setAllowedVideoMode(kReceiveOnlyOrInactive);
            }
            call_->setOfferVideo(call_->hasVideo());
            call_->setAcceptVideo(true);
        }
        if (const auto info = call_->callInfo()) {
            if (const auto signaling = info->signalingInfo()) {
                warningCode = signaling->SIPInviteWarningCode();
                warningMessage = text(signaling->SIPInviteWarningMessage());
            }
        }
    });
    // The dictionary carries the facade's raw numbers; the delegate below also gets the translated
    // status and reason.
    const QVariantMap userInfo =
        dictionaryWithCall(QVariant::fromValue(call), nState, nMode, nNextMode, reasonCode,
                           QVariant::fromValue(qint64{sipResultCode}),
                           QVariant::fromValue(warningCode), warningMessage);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZVCallStateChangedNotification),
                                             this, userInfo);
    // An observer may have shut the wrapper down or released it.
    if (!self) {
        return;
    }
    // If an observer called shutdown(), the delegate was reset and the lock fails, so nothing is
    // reported for a wrapper that was shut down.
    if (const auto delegate = delegate_.lock()) {
        delegate->callDidChangeStatus(this, callStatusWithKDCallState(nState, nMode),
                                      reasonCodeWithKDCallReasonCode(reasonCode), sipResultCode,
                                      userInfo);
    }
}

void ZVCall::OnTransferOffered(const std::shared_ptr<ZVMECall>& call, const std::string& targetURL,
                               const std::string&) {
    ORVO_DCHECK_GUI_THREAD();
    if (!call_ || !call || call->callID() != call_->callID()) {
        return;
    }
    std::shared_ptr<ZVMECall> newCall;
    // A refusal or exception is logged and ends the transfer; it must not travel back into the
    // facade that raised the event.
    logged(this, [&] {
        if (!isSipTarget(targetURL)) {
            // Only SIP targets are followed without asking the user.
            // The far end's text, its PIN masked and its control characters dropped.
            ORVO_APP_LOG(6, QStringLiteral("Transfer to a target that is not SIP refused: ") +
                                ZVLaunchParametersUtils::maskedURL(text(targetURL)));
            throwIfRefused(call_->rejectTransfer());
            return;
        }
        throwIfRefused(call_->acceptTransfer(&newCall));
    });
    // Still null when the target was rejected or the transfer gave no call, and then the delegate
    // isn't told.
    if (!newCall) {
        return;
    }
    // The new wrapper registers its own handler on the new call. This function's reference ends on
    // return, so the delegate has to keep the pointer for the wrapper to live on.
    const auto replacement = std::make_shared<ZVCall>(std::move(newCall));
    if (const auto delegate = delegate_.lock()) {
        delegate->callTransferedToCall(this, replacement);
    }
}

void ZVCall::OnIncomingPresentationState(const std::shared_ptr<ZVMECall>& call,
                                         std::int32_t presentationState, std::int32_t) {
    ORVO_DCHECK_GUI_THREAD();
    if (!call_ || !call || call->callID() != call_->callID()) {
        return;
    }
    // Only the settled states move the flag; 1 and 2 leave it as it was. It is updated before the
    // notifications, so observers already see the new value.
    if (presentationState == 0 || presentationState == 3) {
        isIncomingPresentation_ = presentationState == 3;
    }
    const QPointer<ZVCall> self(this);
    auto& center = NotificationCenter::defaultCenter();
    center.post(QString::fromLatin1(kZVIncomingPresentationStateChangedNotification), this);
    // The first post may have destroyed the wrapper, which is also the sender of the second. State
    // 3 therefore posts two notifications, state 1 just the general one.
    if (self && (presentationState == 0 || presentationState == 3)) {
        center.post(QString::fromLatin1(kZVIncomingPresentationNotification), this);
    }
}

void ZVCall::OnOutgoingPresentationState(const std::shared_ptr<ZVMECall>& call,
                                         std::int32_t presentationState, std::int32_t reasonCode) {
    ORVO_DCHECK_GUI_THREAD();
    if (!call_ || !call || call->callID() != call_->callID()) {
        return;
    }
    // This flag blocks the start methods while true and lets stopOutgoingPresentation() through;
    // state 0 reverses both.
    if (presentationState == 0 || presentationState == 3) {
        isOutgoingPresentation_ = presentationState == 3;
    }
    const QPointer<ZVCall> self(this);
    auto& center = NotificationCenter::defaultCenter();
    center.post(QString::fromLatin1(kZVOutgoingPresentationStateChangedNotification), this);
    if (self && (presentationState == 0 || presentationState == 3)) {
        // The reason code travels only with this second notification, for states 0 and 3; the
        // general one carries no details.
        center.post(QString::fromLatin1(kZVOutgoingPresentationNotification), this,
                    dictionaryWithOutgoingPresentationReasonCode(reasonCode));
    }
}

}  // namespace orvo
