/*
 * Turns each endpoint event it overrides into one post on the default NotificationCenter, with a
 * null sender and the event's values as QVariants in userInfo. It keeps no state of its own, so an
 * observer that comes later cannot ask it for the last value, and observers have to expect the
 * integer types chosen here.
 */
#include "App/Bridge/ZVEngineNotifications.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "Core/Base/NotificationCenter.h"

namespace orvo {

namespace {

void post(const char* name, const QVariantMap& userInfo = {}) {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), nullptr, userInfo);
}

}  // namespace

void ZVEngineNotifications::OnNetworkingState(std::int32_t newState, std::int32_t newReasonCode,
                                              const std::string&, const std::string&,
                                              const std::string&, const std::string&,
                                              std::int64_t) {
    ORVO_APP_LOG(6, QString());
    // Both codes go out as unsigned: a state of -1 would reach observers as 4294967295.
    post(ZVEngineNetworkinglStateChangedNotification,
         {{QString::fromLatin1(kZVNetworkingStateKey), QVariant(static_cast<uint>(newState))},
          {QString::fromLatin1(kZVNetworkingReasonKey),
           QVariant(static_cast<uint>(newReasonCode))}});
}

// Unlike the networking reason, this reason keeps its sign, as a 64-bit integer.
void ZVEngineNotifications::OnNewCallAllowedState(bool allowed, std::int32_t reasonCode) {
    post(ZVEngineNewCallAllowedStateChangedNotification,
         dictionaryWithNewCallAllowedState(QVariant(allowed),
                                           QVariant(static_cast<qint64>(reasonCode))));
}

// Carries no data, so an observer has to ask for the devices again.
void ZVEngineNotifications::OnDeviceAvailabilityChanged() {
    post(ZVEngineDeviceListChangedNotification);
}

void ZVEngineNotifications::OnDeviceSelectionChanged() {
    post(ZVEngineDeviceSelectionChangedNotification);
}

// The engine's volume goes out unscaled, as a 64-bit integer.
void ZVEngineNotifications::OnAudioInputVolumeChanged(std::int64_t volume) {
    post(ZVEngineAudioInputVolumeChangedNotification,
         {{QString::fromLatin1(kZVAudioInputVolumeKey), QVariant(static_cast<qint64>(volume))}});
}

void ZVEngineNotifications::OnAudioInputMute(bool muted) {
    post(ZVEngineAudioInputMuteStateChangedNotification,
         {{QString::fromLatin1(kZVAudioInputMuteKey), QVariant(muted)}});
}

void ZVEngineNotifications::OnAudioOutputVolumeChanged(std::int64_t volume) {
    post(ZVEngineAudioOutputVolumeChangedNotification,
         {{QString::fromLatin1(kZVAudioOutputVolumeKey), QVariant(static_cast<qint64>(volume))}});
}

}  // namespace orvo
