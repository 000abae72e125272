#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zor/platform/PulseConnection.h"

namespace zor::platform {

// What a sink or source is plugged into, from its "device.bus" and
// "device.form_factor" properties.
enum class PulseTransport { Other, BuiltIn, Usb, Bluetooth };
PulseTransport PulseTransportOf(const std::string& bus, const std::string& formFactor);

inline constexpr std::uint32_t kPulseNoIndex = 0xFFFFFFFFu;

// One sink or source with what the device model reads of it.
struct PulseDeviceDetails {
    bool playback = false;  // a sink
    std::uint32_t index = kPulseNoIndex;
    std::string name;
    std::string description;
    // The description of the active port; empty without ports.
    std::string activePortDescription;
    std::uint32_t card = kPulseNoIndex;
    // Sources only: the sink it monitors, kPulseNoIndex for a capture device.
    std::uint32_t monitorOf = kPulseNoIndex;
    std::string bus;         // "device.bus"
    std::string formFactor;  // "device.form_factor"
    std::string sysfsPath;   // "sysfs.path" (of the card, for ALSA devices)
    std::string productId;   // "device.product.id"
    std::string vendorId;    // "device.vendor.id"
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    // Channel volumes in PulseAudio units (0x10000 is 100 %).
    std::vector<std::uint32_t> volumes;
    bool mute = false;
    // The device's volume steps are in dB (hardware or software dB volume).
    bool decibelVolume = false;

    bool IsMonitor() const { return monitorOf != kPulseNoIndex; }
    // The largest channel volume: the device's main volume.
    std::uint32_t MainVolume() const;
};

// One number for a sink or source, never 0: index + 1, and sinks and
// sources have index spaces of their own, so a source's id carries the top
// bit.
inline constexpr std::uint32_t kPulseSourceIdBit = 0x80000000u;
inline std::uint32_t PulseMixerControlId(bool playback, std::uint32_t index) {
    return playback ? index + 1 : ((index + 1) | kPulseSourceIdBit);
}

// The volume as a scalar (1.0 is PulseAudio's 100 %) and back.
double PulseVolumeToScalar(std::uint32_t volume);
std::uint32_t PulseScalarToVolume(double scalar);
// The percent pactl shows for a volume (rounded to the nearest).
long PulseVolumePercent(std::uint32_t volume);
// PulseAudio's software dB scale.
double PulseVolumeToDecibel(std::uint32_t volume);
std::uint32_t PulseDecibelToVolume(double decibel);

// The sinks (playback) or sources, monitors included, in the server's order.
// False with the reason when the query fails or times out. Not for the main
// loop thread (nor are the calls below).
bool ListPulseDeviceDetails(PulseConnection& connection, bool playback,
                            std::vector<PulseDeviceDetails>& devices, std::string& error,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));
// One sink or source by name; false when there is none.
bool GetPulseDeviceDetails(PulseConnection& connection, bool playback, const std::string& name,
                           PulseDeviceDetails& device, std::string& error,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Scales every channel so that the main volume becomes `volume` (the
// balance is kept).
bool SetPulseDeviceVolume(PulseConnection& connection, bool playback, const std::string& name,
                          std::uint32_t volume, std::string& error,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
bool SetPulseDeviceMute(PulseConnection& connection, bool playback, const std::string& name,
                        bool mute, std::string& error,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Server events. The context has one subscription callback; every
// PulseSubscription of a connection shares it, so the inventory's monitor
// and the mixer monitor can listen at once.
enum class PulseFacility { Sink, Source, Card, Server, Other };
enum class PulseEventType { New, Change, Remove };

class PulseSubscription {
public:
    // Runs on the main loop thread with its lock held; must not block.
    using Handler = std::function<void(PulseFacility, PulseEventType, std::uint32_t index)>;

    PulseSubscription();
    ~PulseSubscription();
    PulseSubscription(const PulseSubscription&) = delete;
    PulseSubscription& operator=(const PulseSubscription&) = delete;

    // Listens to sinks, sources, cards and the server (default devices).
    // False with the reason when the connection is not ready or the server
    // refuses. Not for the main loop thread.
    bool Open(std::shared_ptr<PulseConnection> connection, Handler handler, std::string& error,
              std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Once it returns, the handler is not running and will not run again.
    // Harmless when not open; not for the main loop thread.
    void Close();
    bool IsOpen() const { return m_connection != nullptr; }

private:
    struct Hub;
    std::shared_ptr<PulseConnection> m_connection;
    std::shared_ptr<Hub> m_hub;
    int m_id = 0;
};

}  // namespace zor::platform
