#include "App/Bridge/ZVCallCenter.h"

#include <QPointer>

#include <ZVME/ZVMECallInfo.h>

#include <algorithm>
#include <exception>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/StringUtils.h"
#include "App/Bridge/WrapperGuards.h"
#include "App/Bridge/ZVAddressFormatter.h"
#include "App/Bridge/ZVConference.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVSIPService.h"
#include "App/Bridge/ZVSipAddress.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"
#include "Core/WebService/RemoteDialServiceImpl.h"

namespace orvo {

namespace {

constexpr int kSipBusyHere = 486;
constexpr int kSipForbidden = 403;
constexpr int kSipDecline = 603;
constexpr int kWebRTCPresentation = 4;

QString networkIsDownText() {
    //% "Network is down"
    return qtTrId("Network is down");
}

QString meetingRoomNumberIncorrectText() {
    //% "Meeting room number is incorrect."
    return qtTrId("Meeting room number is incorrect.");
}

// The address as a log line may show it: a PIN after the room's colon as
// "***".
QString withMaskedPin(const QString& address) {
    const qsizetype start = address.startsWith(kSipScheme) ? kSipScheme.size() : 0;
    qsizetype end = address.indexOf(u'@', start);
    if (end < 0) {
        end = address.size();
    }
    const qsizetype colon = address.indexOf(u':', start);
    if (colon < 0 || colon + 1 >= end) {
        return address;
    }
    QString shown = address;
    shown.replace(colon + 1, end - colon - 1, QStringLiteral("***"));
    return shown;
}

}  // namespace

// ---- answer

ZVCallCenterAnswer::ZVCallCenterAnswer(QString callID, QString confID,
                                       std::shared_ptr<ZVSimpleContact> from, bool presentationOnly,
                                       std::weak_ptr<ZVCallCenterAnswerDelegate> delegate)
    : delegate_(std::move(delegate)),
      presentationOnly_(presentationOnly),
      callID_(std::move(callID)),
      confID_(std::move(confID)),
      from_(std::move(from)) {}

void ZVCallCenterAnswer::setAnswer(int code) {
    code_ = code;
    if (const auto delegate = delegate_.lock()) {
        delegate->callCenterAnswerDidAnswer(this);
    }
}

QString ZVCallCenterAnswer::calleeIdentifier() const {
    if (!from_) {
        return QString();
    }
    const QString name = from_->displayName();
    if (!name.isNull()) {
        return name;
    }
    const auto address = ZVSipAddress::parseSipAddress(from_->url());
    return address ? address->address() : QString();
}

// ---- the handler the endpoint, calls, sessions and answers hold

class ZVCallCenter::Hub final : public ZVMEEndpointEvents,
                                public ZVCallDelegate,
                                public ZVCallSessionDelegate,
                                public ZVCallCenterAnswerDelegate {
public:
    explicit Hub(ZVCallCenter* owner) : owner_(owner) {}

    void OnIncomingCall(const std::shared_ptr<ZVMECall>& call,
                        const std::shared_ptr<ZVMEConference>& conference) override {
        if (owner_) {
            owner_->onIncomingCall(call, conference);
        }
    }
    void OnCalledIntoConference(const std::shared_ptr<ZVMEConference>& conference,
                                const std::shared_ptr<ZVMECall>& call) override {
        if (owner_) {
            owner_->onCalledIntoConference(conference, call);
        }
    }
    void callDidChangeStatus(ZVCall* call, int status, int, qint64, const QVariantMap&) override {
        if (owner_) {
            owner_->cachedCallDidChangeStatus(call, status);
        }
    }
    void callTransferedToCall(ZVCall*, const std::shared_ptr<ZVCall>&) override {}
    void callSessionCallStateChanged(ZVCallSession*, int, int) override {}
    void callSessionDidFinish(ZVCallSession* session) override {
        if (owner_) {
            owner_->callSessionDidFinish(session);
        }
    }
    void callCenterAnswerDidAnswer(ZVCallCenterAnswer* answer) override {
        if (owner_) {
            owner_->callCenterAnswerDidAnswer(answer);
        }
    }

private:
    QPointer<ZVCallCenter> owner_;
};

// ---- life

ZVCallCenter::ZVCallCenter(std::shared_ptr<ZVMEEndpoint> endpoint, ZVSIPService*, AppClock& clock,
                           QObject* parent)
    : QObject(parent),
      endpoint_(std::move(endpoint)),
      clock_(clock),
      hub_(std::make_shared<Hub>(this)) {
    ORVO_DCHECK_GUI_THREAD();
    if (endpoint_) {
        endpoint_->addEventHandler(hub_);
        logged(this, [&] {
            const auto calls = endpoint_->calls();
            newCallAllowedState_ = calls && calls->isNewCallAllowed() ? 2 : 1;
            if (const auto csta = endpoint_->CSTASessions()) {
                throwIfRefused(csta->setCSTASettings(true));
            }
        });
    }
    isNewSessionAllowed_ = isNewCallAllowed();
    auto& center = NotificationCenter::defaultCenter();
    tokens_ = {
        center.observe(QString::fromLatin1(ZVEngineNetworkinglStateChangedNotification), this,
                       [this](const Notification& n) { onNetworkingState(n.userInfo); }),
        center.observe(QString::fromLatin1(ZVEngineNewCallAllowedStateChangedNotification), this,
                       [this](const Notification& n) { onNewCallAllowedState(n.userInfo); }),
        center.observe(QString::fromLatin1(kZVSIPServiceRegistrationStateNotification), this,
                       [this](const Notification& n) { onRegistrationState(n.userInfo); }),
    };
}

ZVCallCenter::~ZVCallCenter() {
    stopNetworkReadyTimer();
    shutdown();
}

void ZVCallCenter::shutdown() {
    ORVO_DCHECK_GUI_THREAD();
    for (const auto& token : tokens_) {
        NotificationCenter::defaultCenter().removeObserver(token);
    }
    tokens_.clear();
    if (endpoint_) {
        logged(this, [&] { endpoint_->removeEventHandler(hub_); });
        endpoint_.reset();
    }
    const std::vector<ZVCallSessionPtr> sessions = std::move(sessions_);
    sessions_.clear();
    for (const auto& session : sessions) {
        try {
            session->setDelegate({});
            // At once: the session and its call go right after, and a
            // deferred hang-up would go with them.
            session->hangupNow();
        } catch (...) {
            const ZVException exception = asZVException(std::current_exception());
            ORVO_APP_LOG(
                6, QStringLiteral("ERROR: Can't close session. Exception:") + exception.reason());
            dump(exception, this);
        }
    }
    for (const auto& [id, call] : callsCache_) {
        call->setDelegate({});
    }
    callsCache_.clear();
    answerRequests_.clear();
}

bool ZVCallCenter::isNetworkConnectionAvailable() const {
    return networkingState_ == 1 || networkingState_ == 2;
}

int ZVCallCenter::SIPRegistrationState() const {
    if (!endpoint_) {
        return 0;
    }
    return guarded(this, 0, [&] {
        const auto registration = endpoint_->SIPRegistration();
        return registration ? int{registration->state()} : 0;
    });
}

// ---- placing calls

void ZVCallCenter::call(std::shared_ptr<ZVSimpleContact> contact, int mode, bool audioOnly,
                        bool videoMuted) {
    ORVO_DCHECK_GUI_THREAD();
    const bool allowed = isNewCallAllowed();
    ZVCallParameters parameters{std::move(contact), mode == 1 ? 2 : 0, audioOnly, videoMuted};
    if (allowed && SIPRegistrationState() != 2) {
        if (!isNetworkConnectionAvailable()) {
            throw ZVException(QString::fromLatin1(kZVCallCenterException), networkIsDownText());
        }
        makeCall(parameters);
        return;
    }
    ORVO_APP_LOG(6, QStringLiteral("Call deferred until the network is ready"));
    pendingCallParameters_ = std::move(parameters);
    stopNetworkReadyTimer();
    networkReadyTimer_ =
        clock_.singleShot(kNetworkReadyWait, this, [this] { networkDownTimerCallback(); });
}

void ZVCallCenter::stopNetworkReadyTimer() {
    if (networkReadyTimer_ != 0) {
        clock_.cancel(networkReadyTimer_);
        networkReadyTimer_ = 0;
    }
}

void ZVCallCenter::networkDownTimerCallback() {
    networkReadyTimer_ = 0;
    pendingCallParameters_.reset();
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kZVCallCenterNetworkReadyTimerExpiredNotification));
}

void ZVCallCenter::makePendingCall() {
    stopNetworkReadyTimer();
    if (!pendingCallParameters_) {
        return;
    }
    const ZVCallParameters parameters = std::move(*pendingCallParameters_);
    pendingCallParameters_.reset();
    makeCall(parameters);
}

void ZVCallCenter::makeCall(const ZVCallParameters& parameters) {
    try {
        const auto address = parameters.contact
                                 ? ZVAddressFormatter::addressStringWithContact(*parameters.contact)
                                 : std::nullopt;
        if (!address) {
            throw validationExceptionWithReason(meetingRoomNumberIncorrectText());
        }
        const QString name = parameters.contact->displayName();
        // One line, whatever the contact's texts hold.
        ORVO_APP_LOG(6,
                     QStringLiteral("call to:%1 name:%2")
                         .arg(web::RemoteDialServiceImpl::withoutControls(withMaskedPin(*address)),
                              web::RemoteDialServiceImpl::withoutControls(name)));
        const auto contact = ZVContact::contactWithName(name, *address);
        if (!contact) {
            throw validationExceptionWithReason(meetingRoomNumberIncorrectText());
        }
        // Only the display name changes.
        if (const auto networking = endpoint_ ? endpoint_->networking() : nullptr) {
            throwIfRefused(networking->setSIPSettings(contact->name().toStdString(),
                                                      networking->preferredSIPPort(),
                                                      std::int64_t{networking->SIPTransport()},
                                                      networking->maximumSIPRequestSizeForUDP()));
        }
        const ZVCallRoomPtr room = createCallRoom(*contact);
        if (!room) {
            throw validationExceptionWithReason(meetingRoomNumberIncorrectText());
        }
        const ZVCallSessionPtr session = ZVCallSession::create(this, room);
        session->setCompatibilityMode(parameters.compatibilityMode);
        openSession(session, parameters.audioOnly, parameters.videoMuted, false);
    } catch (...) {
        const ZVException exception = asZVException(std::current_exception());
        ORVO_APP_LOG(2, QStringLiteral("Call not placed: ") + exception.reason());
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kZVCallCenterVideoNumberIncorrectNotification), nullptr,
            {{QString::fromLatin1(kZVCallCenterExceptionNameKey), exception.name()},
             {QString::fromLatin1(kZVCallCenterExceptionReasonKey), exception.reason()}});
    }
}

ZVCallRoomPtr ZVCallCenter::createCallRoom(const ZVContact& contact) {
    try {
        const auto calls = endpoint_ ? endpoint_->calls() : nullptr;
        if (!calls) {
            return nullptr;
        }
        // The contact's name is the caller's own (the From's): the callee is
        // named by its answer, never by us.
        ZVMEErrorPtr error;
        auto proxy = calls->createNewCall(contact.url().toStdString(), std::nullopt, &error);
        if (!proxy || error) {
            const QString text = error ? localizedDescription(appErrorFromFacade(*error))
                                       : QStringLiteral("no call");
            ORVO_APP_LOG(2,
                         QStringLiteral("ERROR: Can't create call: '") + text + QLatin1Char('\''));
            return nullptr;
        }
        return ZVP2PCallRoom::create(std::make_shared<ZVCall>(std::move(proxy)));
    } catch (...) {
        dump(asZVException(std::current_exception()), this);
        return nullptr;
    }
}

void ZVCallCenter::openSession(const ZVCallSessionPtr& session, bool audioOnly, bool muteVideo,
                               bool isIncomingCall) {
    if (!session) {
        throw ZVException(QString::fromLatin1(kZVCallCenterException),
                          QStringLiteral("Could not create call"));
    }
    if (std::find(sessions_.begin(), sessions_.end(), session) != sessions_.end()) {
        throw ZVException(QString::fromLatin1(kZVCallCenterException),
                          QStringLiteral("Session already opened"));
    }
    if (const auto call = session->call()) {
        call->setOfferVideo(!audioOnly);
        call->setAcceptVideo(!audioOnly || !isIncomingCall);
        if (audioOnly) {
            call->setAllowedVideoMode(8);
        } else if (muteVideo) {
            call->setAllowedVideoMode(9);
        } else {
            call->setAllowedAudioMode(15);
        }
    }
    // One session at a time.
    for (const auto& other : std::vector<ZVCallSessionPtr>(sessions_)) {
        try {
            other->hangupNow();
        } catch (...) {
            ORVO_APP_LOG(
                6, QStringLiteral("ERROR: ") + asZVException(std::current_exception()).reason());
        }
    }
    const auto delegate = delegate_.lock();
    if (delegate) {
        delegate->callCenterWillOpenSession(session);
    }
    const std::optional<AppError> error = isIncomingCall ? session->answer() : session->invite();
    if (error) {
        if (const auto current = delegate_.lock()) {
            current->callCenterSessionFailed(session, *error);
        }
        return;
    }
    session->setDelegate(hub_);
    addSession(session);
    if (const auto current = delegate_.lock()) {
        current->callCenterDidOpenSession(session);
    }
}

void ZVCallCenter::addSession(const ZVCallSessionPtr& session) {
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) {
        sessions_.push_back(session);
    }
}

void ZVCallCenter::removeSession(ZVCallSession* session) {
    // The session may be released here: keep it until the erase is done.
    ZVCallSessionPtr kept;
    const auto found = std::find_if(sessions_.begin(), sessions_.end(),
                                    [&](const ZVCallSessionPtr& s) { return s.get() == session; });
    if (found != sessions_.end()) {
        kept = *found;
        sessions_.erase(found);
    }
}

void ZVCallCenter::callSessionDidFinish(ZVCallSession* session) {
    ORVO_DCHECK_GUI_THREAD();
    removeSession(session);
}

// ---- incoming calls

void ZVCallCenter::refuse(ZVCall& call, int sipCode) {
    contained(this, [&] { call.refuse(sipCode); });
}

void ZVCallCenter::onIncomingCall(const std::shared_ptr<ZVMECall>& proxy,
                                  const std::shared_ptr<ZVMEConference>& conference) {
    ORVO_DCHECK_GUI_THREAD();
    if (!proxy) {
        return;
    }
    const auto call = std::make_shared<ZVCall>(proxy);
    if (!callsCache_.empty()) {
        const auto ringing = callFromCacheByID(lastCallIDInCache());
        if (ringing && ringing->status() == ZVCallStatusIncoming) {
            refuse(*call, kSipBusyHere);
            return;
        }
    }
    if (call->status() == ZVCallStatusFinished) {
        return;
    }
    if (call->subType() == kWebRTCPresentation) {
        ORVO_APP_LOG(6, QStringLiteral("An incoming call with WebRTC Presentation is not "
                                       "supported and will be rejected"));
        refuse(*call, kSipForbidden);
        return;
    }
    const QString callID = call->uniqueId();
    if (!cacheCall(call, callID)) {
        return;
    }
    const auto caller = ZVContact::contactWithName(call->remoteDisplayName(), call->remoteURL());
    call->setDelegate(hub_);
    QString confID;
    if (conference) {
        logged(this, [&] { confID = QString::fromStdString(conference->ID()); });
    }
    performUserAnswer(callID, caller ? std::make_shared<ZVContact>(*caller) : nullptr,
                      !call->hasVideo(), confID);
}

void ZVCallCenter::performUserAnswer(const QString& callID, std::shared_ptr<ZVSimpleContact> from,
                                     bool isPresentationOnlyCall, const QString& confID) {
    ZVCallCenterAnswerPtr answer;
    for (const auto& [id, request] : answerRequests_) {
        if (id == callID) {
            answer = request;
        }
    }
    if (!answer) {
        answer = std::make_shared<ZVCallCenterAnswer>(callID, confID, std::move(from),
                                                      isPresentationOnlyCall, hub_);
        answerRequests_.emplace_back(callID, answer);
    }
    if (const auto delegate = delegate_.lock()) {
        delegate->callCenterWaitAnswer(answer);
    }
}

bool ZVCallCenter::hasAnswerRequest(const QString& callID) const {
    return std::any_of(answerRequests_.begin(), answerRequests_.end(),
                       [&](const auto& entry) { return entry.first == callID; });
}

void ZVCallCenter::callCenterAnswerDidAnswer(ZVCallCenterAnswer* answer) {
    ORVO_DCHECK_GUI_THREAD();
    if (!answer) {
        return;
    }
    // The answer may be the request's last owner.
    ZVCallCenterAnswerPtr kept;
    const auto found =
        std::find_if(answerRequests_.begin(), answerRequests_.end(),
                     [&](const auto& entry) { return entry.second.get() == answer; });
    if (found != answerRequests_.end()) {
        kept = found->second;
        answerRequests_.erase(found);
    }
    if (answer->code() == 0) {
        accept(answer->callID(), answer->isAudioOnly(), answer->isVideoMuted(), answer->confID());
    } else {
        reject(answer->callID());
    }
}

void ZVCallCenter::reject(const QString& callID) {
    const auto call = callFromCacheByID(callID);
    if (!call) {
        return;
    }
    call->setDelegate({});
    refuse(*call, kSipDecline);
    removeCallFromCacheWithID(callID);
}

void ZVCallCenter::accept(const QString& callID, bool audioOnly, bool videoIsMuted,
                          const QString& confID) {
    const auto call = callFromCacheByID(callID);
    if (!call) {
        // The call is gone (ended or answered elsewhere): nothing to accept.
        ORVO_APP_LOG(6, QStringLiteral("Accepted call is no longer waiting: ") + callID);
        return;
    }
    try {
        call->setDelegate({});
        const ZVCallRoomPtr room = ZVP2PCallRoom::create(call);
        removeCallFromCacheWithID(callID);
        const ZVCallSessionPtr session = ZVCallSession::create(this, room);
        session->setCompatibilityMode(0);
        openSession(session, audioOnly, videoIsMuted, true);
    } catch (...) {
        dump(asZVException(std::current_exception()), this);
        return;
    }
    if (!confID.isEmpty() && endpoint_) {
        contained(this, [&] {
            const auto conferences = endpoint_->conferences();
            ZVMEErrorPtr error;
            const auto proxy =
                conferences ? conferences->objectForKey(confID.toStdString(), &error) : nullptr;
            resolveConference(callID, proxy);
        });
    }
}

ZVCallSession* ZVCallCenter::resolveConference(const QString& callID,
                                               const std::shared_ptr<ZVMEConference>& proxy) {
    if (!proxy) {
        return nullptr;
    }
    for (const auto& session : std::vector<ZVCallSessionPtr>(sessions_)) {
        const auto call = session->call();
        if (std::dynamic_pointer_cast<ZVP2PCallRoom>(session->room()) && call &&
            call->isEqualToUniqueId(callID)) {
            session->resolveRoomForConference(std::make_shared<ZVConference>(proxy));
            return session.get();
        }
    }
    return nullptr;
}

void ZVCallCenter::cachedCallDidChangeStatus(ZVCall* call, int status) {
    ORVO_DCHECK_GUI_THREAD();
    const QString callID = call ? call->uniqueId() : QString();
    const auto cached = callFromCacheByID(callID);
    if (!cached || cached.get() != call) {
        return;
    }
    if (status == ZVCallStatusActive && hasAnswerRequest(callID)) {
        // Answered elsewhere (a headset): the session opens as it is.
        removeCallFromCacheWithID(callID);
        openSessionForActiveCall(cached);
        const auto found = std::find_if(answerRequests_.begin(), answerRequests_.end(),
                                        [&](const auto& entry) { return entry.first == callID; });
        if (found != answerRequests_.end()) {
            answerRequests_.erase(found);
        }
    } else if (status == ZVCallStatusFinished) {
        removeCallFromCacheWithID(callID);
        ZVCallCenterAnswerPtr answer;
        for (const auto& [id, request] : answerRequests_) {
            if (id == callID) {
                answer = request;
            }
        }
        if (answer) {
            if (const auto delegate = delegate_.lock()) {
                delegate->callCenterWaitAnswerFailed(answer, 0);
            }
            answer->setAnswer(1);
        }
    }
}

void ZVCallCenter::openSessionForActiveCall(const std::shared_ptr<ZVCall>& call) {
    call->setDelegate({});
    const ZVCallSessionPtr session = ZVCallSession::create(this, ZVP2PCallRoom::create(call));
    session->setCompatibilityMode(0);
    // The microphone follows the join setting, as a call answered here does.
    if (const auto media = endpoint_ ? endpoint_->mediaControls() : nullptr) {
        const bool joinMuted = !AppSettings::sharedInstance().isJoinAudioMutedDisabled();
        logged(this, [&] {
            throwIfRefused(media->setAudioInputMute(joinMuted));
            throwIfRefused(media->setAudioOutputMute(false));
        });
    }
    if (const auto delegate = delegate_.lock()) {
        delegate->callCenterWillOpenSession(session);
    }
    session->setDelegate(hub_);
    addSession(session);
    if (const auto delegate = delegate_.lock()) {
        delegate->callCenterDidOpenSession(session);
    }
}

void ZVCallCenter::onCalledIntoConference(const std::shared_ptr<ZVMEConference>& conference,
                                          const std::shared_ptr<ZVMECall>& call) {
    ORVO_DCHECK_GUI_THREAD();
    // The moved call's session is the sender, so only its controller takes it
    // for a conference call; null when no session holds the call.
    QPointer<ZVCallSession> moved;
    contained(this, [&] {
        const QString callID = call ? QString::fromStdString(call->callID()) : QString();
        moved = resolveConference(callID, conference);
    });
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kCallCenterDidCallIntoConferenceNotification), moved.data());
}

// ---- the calls cache

bool ZVCallCenter::cacheCall(const std::shared_ptr<ZVCall>& call, const QString& callID) {
    if (!call || callID.isNull() || callFromCacheByID(callID)) {
        return false;
    }
    callsCache_.emplace_back(callID, call);
    return true;
}

std::shared_ptr<ZVCall> ZVCallCenter::callFromCacheByID(const QString& callID) const {
    if (callID.isNull()) {
        return nullptr;
    }
    for (const auto& [id, call] : callsCache_) {
        if (id == callID) {
            return call;
        }
    }
    return nullptr;
}

void ZVCallCenter::removeCallFromCacheWithID(const QString& callID) {
    callsCache_.erase(std::remove_if(callsCache_.begin(), callsCache_.end(),
                                     [&](const auto& entry) { return entry.first == callID; }),
                      callsCache_.end());
}

QString ZVCallCenter::lastCallIDInCache() const {
    return callsCache_.empty() ? QString() : callsCache_.back().first;
}

// ---- state notifications

void ZVCallCenter::onNetworkingState(const QVariantMap& userInfo) {
    const int state =
        userInfo.value(QString::fromLatin1(kZVNetworkingStateKey)).toInt() == 0 ? 2 : 3;
    if (state != networkingState_) {
        ORVO_APP_LOG(6, QStringLiteral("Netwroking state is: %1").arg(state));
        networkingState_ = state;
    }
}

void ZVCallCenter::onNewCallAllowedState(const QVariantMap& userInfo) {
    const int state = newCallAllowedState(userInfo).toBool() ? 2 : 1;
    if (state != newCallAllowedState_) {
        ORVO_APP_LOG(6, QStringLiteral("New call allowed state is: %1").arg(state));
        newCallAllowedState_ = state;
    }
    if (isNewCallAllowed() && SIPRegistrationState() != 2 && pendingCallParameters_) {
        makePendingCall();
    }
}

void ZVCallCenter::onRegistrationState(const QVariantMap& userInfo) {
    if (userInfo.value(QString::fromLatin1(kZVSIPServiceStateKey)).toInt() == 3 &&
        isNewCallAllowed() && pendingCallParameters_) {
        makePendingCall();
    }
}

}  // namespace orvo
