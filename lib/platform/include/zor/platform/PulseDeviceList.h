#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "zor/platform/PulseConnection.h"

namespace zor::platform {

// One sink or source as the server lists it.
struct PulseDeviceInfo {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    // The "device.product.id" property, empty when the server has none.
    std::string productId;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    // Sources only: a sink's monitor rather than a capture device.
    bool monitor = false;
};

// The server's sinks (playback true) or sources; false with the reason when
// the query fails or takes longer than `timeout`. Not for the main loop
// thread.
bool ListPulseDevices(PulseConnection& connection, bool playback,
                      std::vector<PulseDeviceInfo>& devices, std::string& error,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace zor::platform
