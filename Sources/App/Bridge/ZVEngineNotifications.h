// The endpoint events the engine bridge passes on as notifications (nil
// sender): networking state, new-call permission, device list and selection,
// microphone volume and mute, speaker volume. The bridge registers one with
// the endpoint while the engine is up. Events arrive on the GUI thread.
#pragma once

#include <ZVME/ZVMEEndpointEvents.h>

#include <cstdint>
#include <string>

namespace orvo {

inline constexpr const char* ZVEngineNetworkinglStateChangedNotification =
    "ZVEngineNetworkinglStateChangedNotification";
inline constexpr const char* ZVEngineNewCallAllowedStateChangedNotification =
    "ZVEngineNewCallAllowedStateChangedNotification";
inline constexpr const char* ZVEngineDeviceListChangedNotification =
    "ZVEngineDeviceListChangedNotification";
inline constexpr const char* ZVEngineDeviceSelectionChangedNotification =
    "ZVEngineDeviceSelectionChangedNotification";
inline constexpr const char* ZVEngineAudioInputVolumeChangedNotification =
    "ZVEngineAudioInputVolumeChangedNotification";
inline constexpr const char* ZVEngineAudioInputMuteStateChangedNotification =
    "ZVEngineAudioInputMuteStateChangedNotification";
inline constexpr const char* ZVEngineAudioOutputVolumeChangedNotification =
    "ZVEngineAudioOutputVolumeChangedNotification";

inline constexpr const char* kZVNetworkingStateKey = "ZVNetworkingState";
inline constexpr const char* kZVNetworkingReasonKey = "ZVNetworkingReason";
inline constexpr const char* kZVAudioInputVolumeKey = "ZVAudioInputVolume";
inline constexpr const char* kZVAudioInputMuteKey = "ZVAudioInputMute";
inline constexpr const char* kZVAudioOutputVolumeKey = "ZVAudioOutputVolume";

class ZVEngineNotifications : public ZVMEEndpointEvents {
public:
    // The URLs, proxy and port are not passed on.
    void OnNetworkingState(std::int32_t newState, std::int32_t newReasonCode,
                           const std::string& contactURL, const std::string& secureContactURL,
                           const std::string& currentSIPProxy, const std::string& h323ContactURL,
                           std::int64_t h323RASPort) override;
    void OnNewCallAllowedState(bool allowed, std::int32_t reasonCode) override;
    void OnDeviceAvailabilityChanged() override;
    void OnDeviceSelectionChanged() override;
    void OnAudioInputVolumeChanged(std::int64_t volume) override;
    void OnAudioInputMute(bool muted) override;
    void OnAudioOutputVolumeChanged(std::int64_t volume) override;
};

}  // namespace orvo
