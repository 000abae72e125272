/*
 * Reduces the full records of ListPulseDeviceDetails to the smaller PulseDeviceInfo, moving the
 * strings over and storing the result of IsMonitor as a flag. The output is emptied first; if the
 * query fails, it stays empty and the reason is in error.
 */
#include "zor/platform/PulseDeviceList.h"

#include "zor/platform/PulseIntrospect.h"

namespace zor::platform {

bool ListPulseDevices(PulseConnection& connection, bool playback,
                      std::vector<PulseDeviceInfo>& devices, std::string& error,
                      std::chrono::milliseconds timeout) {
    devices.clear();
    std::vector<PulseDeviceDetails> details;
    if (!ListPulseDeviceDetails(connection, playback, details, error, timeout)) {
        return false;
    }
    devices.reserve(details.size());
    for (auto& detail : details) {
        PulseDeviceInfo device;
        device.index = detail.index;
        device.name = std::move(detail.name);
        device.description = std::move(detail.description);
        device.productId = std::move(detail.productId);
        device.rate = detail.rate;
        device.channels = detail.channels;
        device.monitor = detail.IsMonitor();
        devices.push_back(std::move(device));
    }
    return true;
}

}  // namespace zor::platform
