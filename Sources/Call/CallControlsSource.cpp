/*
 * Passes the questions and commands of the call controls on to the session controller or the media
 * controls, and gives a fixed answer when the one it needs is null. The engine session is looked
 * up anew at each question, so answers follow it as it comes and goes. Device names take another
 * path: a lister runs at construction and on two engine notifications, and its result is stored
 * under a mutex, from which a worker can copy it.
 */
#include "Call/CallControlsSource.h"

#include <algorithm>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/ZVDevice.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVMediaControls.h"
#include "Call/CallSessionController.h"
#include "Call/HVNCallStatisticInfo.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

CallControlsSource::CallControlsSource(std::shared_ptr<CallSessionController> session,
                                       ZVMediaControls* mediaControls, DeviceLister lister)
    : session_(std::move(session)), mediaControls_(mediaControls), lister_(std::move(lister)) {
    ORVO_DCHECK_GUI_THREAD();
    // A lister passed in wins over the media controls. The default one captures the bare pointer,
    // so the controls must live as long as this object can still refresh.
    if (!lister_ && mediaControls_) {
        lister_ = [controls = mediaControls_] {
            QStringList names;
            for (const auto& device : controls->allAvailableDevices()) {
                if (device) {
                    names.push_back(device->name());
                }
            }
            return names;
        };
    }
    refreshDeviceNames();
    // Made before the view model observes: the copy is fresh when it lists.
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name :
         {ZVEngineDeviceListChangedNotification, ZVEngineDeviceSelectionChangedNotification}) {
        center.observe(QString::fromLatin1(name), this,
                       [this](const Notification&) { refreshDeviceNames(); });
    }
}

void CallControlsSource::refreshDeviceNames() {
    ORVO_DCHECK_GUI_THREAD();
    // Listed before the lock is taken: a slow device query then never holds up a worker waiting in
    // enumerateAllAvailableDeviceNames, which waits for a move at most.
    QStringList names = lister_ ? lister_() : QStringList();
    const std::lock_guard lock(mutex_);
    deviceNames_ = std::move(names);
}

QStringList CallControlsSource::enumerateAllAvailableDeviceNames() {
    const std::lock_guard lock(mutex_);
    return deviceNames_;
}

bool CallControlsSource::isConferenceActive() const {
    return session_ && session_->isConferenceActive();
}

bool CallControlsSource::canStartOutgoingPresentation() const {
    return session_ && session_->canStartOutgoingPresentation();
}

bool CallControlsSource::isSendingVideo() const {
    return session_ && session_->isSendingVideo();
}

void CallControlsSource::escalateToVideoCall(bool escalate) {
    if (session_) {
        session_->escalateToVideoCall(escalate);
    }
}

void CallControlsSource::setAudioOutputMuted(bool muted) {
    if (session_) {
        session_->setAudioOutputMuted(muted);
    }
}

int CallControlsSource::participantCount() const {
    const ZVCallSessionPtr session = session_ ? session_->session() : nullptr;
    return session ? static_cast<int>(session->participants().size()) : 0;
}

QSet<int> CallControlsSource::availableLayoutStates() const {
    QSet<int> states;
    const ZVCallSessionPtr session = session_ ? session_->session() : nullptr;
    if (!session) {
        return states;
    }
    const std::vector<std::string> supported = session->supportedVideoLayouts();
    // Counts through the enum, so the states from Auto to Grid must stay contiguous. A session
    // that names only the grid layout gives {Grid, Auto}; names that match no state are ignored.
    for (int state = LayoutStateAuto; state <= LayoutStateGrid; ++state) {
        const std::string name = CallViewModel::layoutNameFromLayoutState(state)->toStdString();
        if (std::find(supported.begin(), supported.end(), name) != supported.end()) {
            states.insert(state);
        }
    }
    // Auto is offered even when the session does not name it, but never alone: with no match the
    // set stays empty.
    if (!states.isEmpty()) {
        states.insert(LayoutStateAuto);
    }
    return states;
}

std::optional<PacketLostFractionData> CallControlsSource::packetLostFractionData() const {
    const ZVCallSessionPtr session = session_ ? session_->session() : nullptr;
    // The controller, its session and the call may each be missing. The local shared pointers keep
    // session and call alive while the statistics are read.
    const std::shared_ptr<ZVCall> call = session ? session->call() : nullptr;
    return call ? HVNCallStatisticInfo::getPacketLostFractionData(call->proxyObject())
                : std::nullopt;
}

bool CallControlsSource::enableAudioInputLevel() const {
    return mediaControls_ && mediaControls_->enableAudioInputLevel();
}

int CallControlsSource::audioInputLevel() const {
    // Without media controls the level reads -100, not 0.
    return mediaControls_ ? static_cast<int>(mediaControls_->audioInputLevel()) : -100;
}

bool CallControlsSource::isMicrophoneAuthorized() const {
    // A static query, so it answers even when mediaControls_ is null.
    return ZVMediaControls::isMicrophoneAuthorized();
}

void CallControlsSource::requestAccessForCamera(std::function<void(bool granted)> completion) {
    ZVMediaControls::requestAccessForCameraCompletion(completion);
}

void CallControlsSource::microphoneAccessDenied() {
    ORVO_APP_LOG(6, QStringLiteral("Microphone access denied"));
}

void CallControlsSource::cameraAccessDenied() {
    ORVO_APP_LOG(6, QStringLiteral("Camera access denied"));
}

}  // namespace orvo
