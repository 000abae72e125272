#include "Call/CallCenterController.h"

#include <QMetaObject>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/CustomURLHandlingController.h"
#include "App/Bridge/RemoteDialServiceController.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVSIPService.h"
#include "Call/CallSessionController.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

// The delegate and observer objects the engine side holds weakly.
class CallCenterController::Hub final : public ZVCallCenterDelegate,
                                        public CustomURLHandlingObserver,
                                        public RemoteDialServiceObserver {
public:
    explicit Hub(CallCenterController* owner) : owner_(owner) {}

    void callCenterWaitAnswer(const ZVCallCenterAnswerPtr& answer) override {
        if (owner_) {
            owner_->waitAnswer(answer);
        }
    }
    void callCenterWaitAnswerFailed(const ZVCallCenterAnswerPtr& answer, double) override {
        if (owner_) {
            owner_->waitAnswerFailed(answer);
        }
    }
    void callCenterWillOpenSession(const ZVCallSessionPtr&) override {
        if (owner_) {
            owner_->willOpenSession();
        }
    }
    void callCenterDidOpenSession(const ZVCallSessionPtr& session) override {
        if (owner_) {
            owner_->didOpenSession(session);
        }
    }
    void callCenterSessionFailed(const ZVCallSessionPtr&, const AppError& error) override {
        if (owner_) {
            owner_->sessionFailed(error);
        }
    }
    void callCenterFailedWithError(const AppError& error) override {
        if (owner_) {
            owner_->sessionFailed(error);
        }
    }
    void customURLHandlingDidReceiveURL(CustomURLHandlingController& controller,
                                        const ZVLaunchParametersPtr&) override {
        if (owner_) {
            owner_->handleLaunchingParameters(controller.launchParameters());
        }
    }
    void remoteDialServiceDidReceiveInputParameters(RemoteDialServiceController& controller,
                                                    const ZVLaunchParametersPtr&) override {
        if (owner_) {
            owner_->handleLaunchingParameters(controller.launchParameters());
        }
    }

private:
    QPointer<CallCenterController> owner_;
};

CallCenterController::CallCenterController(QObject* parent)
    : QObject(parent), hub_(std::make_shared<Hub>(this)) {}

CallCenterController::~CallCenterController() {
    if (urlController_) {
        urlController_->removeObserver(hub_.get());
    }
    if (remoteDialController_) {
        remoteDialController_->removeObserver(hub_.get());
    }
}

void CallCenterController::setAppSettings(AppSettings* settings) {
    appSettings_ = settings;
}

void CallCenterController::setCustomURLHandlingController(CustomURLHandlingController* controller) {
    urlController_ = controller;
}

void CallCenterController::setRemoteDialServiceController(RemoteDialServiceController* controller) {
    remoteDialController_ = controller;
}

void CallCenterController::setupWithEngine(ZVEngine* engine) {
    setupWithCallCenter(engine ? engine->callCenter() : nullptr,
                        engine ? engine->mediaControls() : nullptr);
}

void CallCenterController::setupWithCallCenter(ZVCallCenter* callCenter,
                                               ZVMediaControls* mediaControls) {
    ORVO_DCHECK_GUI_THREAD();
    mediaControls_ = mediaControls;
    if (callCenter) {
        callCenter->setDelegate(hub_);
    }
    auto& center = NotificationCenter::defaultCenter();
    for (const auto& token : tokens_) {
        center.removeObserver(token);
    }
    tokens_ = {
        center.observe(
            QString::fromLatin1(ZVEngineNetworkinglStateChangedNotification), this,
            [this](const Notification& n) {
                // The engine's networking state: 0 up, 1 down.
                const bool up =
                    n.userInfo.value(QString::fromLatin1(kZVNetworkingStateKey)).toInt() == 0;
                setNetworkStatus(up ? 1 : 2);
            }),
        center.observe(QString::fromLatin1(ZVEngineNewCallAllowedStateChangedNotification), this,
                       [this](const Notification&) {
                           tell([](CallCenterObserver& o, CallCenterController& c) {
                               o.callCenterDidChangeNewCallAllowedState(c);
                           });
                       }),
        center.observe(
            QString::fromLatin1(kZVSIPServiceRegistrationStateNotification), this,
            [this](const Notification& n) {
                const int state =
                    n.userInfo.value(QString::fromLatin1(kZVSIPServiceStateKey)).toInt();
                const int reason =
                    n.userInfo.value(QString::fromLatin1(kZVSIPServiceReasonCodeKey)).toInt();
                const long response =
                    n.userInfo.value(QString::fromLatin1(kZVSIPServiceResponseCodeKey))
                        .toLongLong();
                tell([=](CallCenterObserver& o, CallCenterController& c) {
                    o.callCenterSipRegistrationStateDidChange(c, state, reason, response);
                });
            }),
        center.observe(QString::fromLatin1(kZVCallSessionDidCloseNotification), this,
                       [this](const Notification& n) { sessionDidChange(n.sender, true); }),
        center.observe(QString::fromLatin1(kZVCallSessionDidChangeStateNotification), this,
                       [this](const Notification& n) { sessionDidChange(n.sender, false); }),
    };
    if (remoteDialController_) {
        remoteDialController_->removeObserver(hub_.get());
        remoteDialController_->addObserver(hub_);
    }
    if (urlController_) {
        urlController_->removeObserver(hub_.get());
        urlController_->addObserver(hub_);
        if (urlController_->launchParameters()) {
            handleLaunchingParameters(urlController_->launchParameters());
        }
    }
}

void CallCenterController::handleLaunchingParameters(const ZVLaunchParametersPtr& parameters) {
    ORVO_DCHECK_GUI_THREAD();
    tell([parameters](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterDidReceiveLaunchingParameters(c, parameters);
    });
}

void CallCenterController::rejectIncomingCall() {
    ORVO_DCHECK_GUI_THREAD();
    forgetPendingAnswer();
    if (const auto answer = std::exchange(incomingAnswer_, nullptr)) {
        answer->setAnswer(1);
    }
}

void CallCenterController::forgetPendingAnswer() {
    answerPending_ = false;
    closingForAnswer_.reset();
}

void CallCenterController::acceptIncomingCallWithAudioOnly(bool audioOnly) {
    ORVO_DCHECK_GUI_THREAD();
    if (!incomingAnswer_ || answerPending_) {
        return;
    }
    // Joined muted unless the settings turn it off.
    const bool audioMuted = !appSettings_ || !appSettings_->isJoinAudioMutedDisabled();
    const bool videoMuted = !appSettings_ || !appSettings_->isJoinVideoMutedDisabled();
    if (mediaControls_) {
        mediaControls_->setAudioInputMute(audioMuted);
        mediaControls_->setVideoMute(videoMuted);
    }
    incomingAnswer_->setAudioOnly(audioOnly);
    incomingAnswer_->setVideoMuted(videoMuted);
    if (callSessionController_ && callSessionController_->session()) {
        const auto session = callSessionController_->session();
        answerPending_ = true;
        closingForAnswer_ = session;
        try {
            session->hangup();
        } catch (...) {
            ORVO_APP_LOG(3, QStringLiteral("Hangup before answering failed"));
            // Not waited for: the next accept tries again.
            forgetPendingAnswer();
            return;
        }
        sessionDidChange(session.get(), false);
        return;
    }
    answerIncomingCall();
}

void CallCenterController::answerIncomingCall() {
    if (const auto answer = std::exchange(incomingAnswer_, nullptr)) {
        answer->setAnswer(0);
    }
}

void CallCenterController::addObserver(const std::shared_ptr<CallCenterObserver>& observer) {
    observers_.add(observer);
}

void CallCenterController::removeObserver(const CallCenterObserver* observer) {
    observers_.remove(observer);
}

template <typename Call>
void CallCenterController::tell(Call call) {
    QMetaObject::invokeMethod(
        this, [this, call] { observers_.forEach([&](CallCenterObserver& o) { call(o, *this); }); },
        Qt::QueuedConnection);
}

void CallCenterController::waitAnswer(const ZVCallCenterAnswerPtr& answer) {
    if (!answer) {
        return;
    }
    // A wait for an earlier answer's old call ends with that answer.
    forgetPendingAnswer();
    incomingAnswer_ = answer;
    IncomingCallInfo info;
    info.calleeIdentifier = answer->calleeIdentifier();
    QString address = answer->from() ? answer->from()->url() : QString();
    if (address.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)) {
        address.remove(0, 4);
    }
    info.sipIdentifier = address;
    info.audioOnly = answer->isAudioOnly();
    tell([info](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterDidStartWaitingForIncomingCallAnswer(c, info);
    });
}

void CallCenterController::waitAnswerFailed(const ZVCallCenterAnswerPtr& answer) {
    if (answer && answer != incomingAnswer_) {
        return;
    }
    forgetPendingAnswer();
    incomingAnswer_.reset();
    tell([](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterDidFailWaitingForIncomingCallAnswer(c);
    });
}

void CallCenterController::willOpenSession() {
    tell([](CallCenterObserver& o, CallCenterController& c) { o.callCenterWillOpenSession(c); });
}

void CallCenterController::didOpenSession(const ZVCallSessionPtr& session) {
    callSessionController_ =
        std::make_shared<CallSessionController>(session, mediaControls_.data());
}

void CallCenterController::sessionFailed(const AppError& error) {
    if (ignoreNotifications_) {
        return;
    }
    tell([error](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterDidReceiveError(c, error);
    });
}

void CallCenterController::sessionDidChange(QObject* sender, bool closed) {
    if (callSessionController_ && callSessionController_->session().get() == sender &&
        (closed || callSessionController_->session()->isCallFinished())) {
        callSessionController_.reset();
    }
    if (!answerPending_) {
        return;
    }
    const auto closing = closingForAnswer_.lock();
    if (closing && !closing->isCallFinished()) {
        return;
    }
    answerPending_ = false;
    closingForAnswer_.reset();
    // After the call center has let the finished session go; only to the
    // caller still waiting then (not one who rang after a give-up).
    QMetaObject::invokeMethod(
        this,
        [this, accepted = incomingAnswer_] {
            if (accepted && accepted == incomingAnswer_) {
                answerIncomingCall();
            }
        },
        Qt::QueuedConnection);
}

void CallCenterController::setNetworkStatus(int status) {
    if (status == networkStatus_) {
        return;
    }
    networkStatus_ = status;
    if (ignoreNotifications_) {
        return;
    }
    tell([status](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterDidChangeNetworkStatus(c, status);
    });
}

}  // namespace orvo
