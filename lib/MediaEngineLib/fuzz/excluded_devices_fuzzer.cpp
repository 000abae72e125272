// Excluded-device lists: arbitrary stored lists and a device identity (four
// parts split at newlines). Escaping round-trips; a device just added is
// found by id and name; a device just removed is found by neither.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "MediaEngineLib/MediaDeviceHelper.h"

namespace {

std::string Next(const std::string& text, std::size_t& at) {
    if (at > text.size()) {
        return {};
    }
    const std::size_t end = text.find('\n', at);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    std::string part = text.substr(at, stop - at);
    at = stop + 1;
    return part;
}

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    std::string ids = Next(text, at);
    std::string names = Next(text, at);
    const std::string id = Next(text, at);
    const std::string name = Next(text, at);

    Check(MediaDeviceHelper::UnescapeEntry(MediaDeviceHelper::EscapeEntry(id)) == id);
    Check(MediaDeviceHelper::EscapeEntry(name).find(';') == std::string::npos);

    auto device = std::make_shared<ZvDevice>(ZvDevice::AUDIO_RENDER);
    device->SetUniqueId(id);
    device->SetName(name);
    for (int d = 0; d <= 3; ++d) {
        (void)MediaDeviceHelper::IsDeviceInIDsAndOrNames(
            device, ids, names, static_cast<MediaDeviceHelper::DEVICE_NAME_ID_FIND_DISPOSITION>(d));
    }
    (void)MediaDeviceHelper::AddDeviceToIDsAndNames(device, ids, names);
    // strcasecmp stops at a NUL, so only texts without one are compared whole.
    const bool plain = !id.empty() && !name.empty() && id.find('\0') == std::string::npos &&
                       name.find('\0') == std::string::npos;
    if (plain) {
        Check(MediaDeviceHelper::IsDeviceInIDsAndOrNames(device, ids, names,
                                                         MediaDeviceHelper::FIND_BY_ID_AND_NAME));
    }
    (void)MediaDeviceHelper::RemoveDeviceFromIDsOrNames(device, ids, names);
    Check(!MediaDeviceHelper::IsDeviceInIDsAndOrNames(device, ids, names,
                                                      MediaDeviceHelper::FIND_BY_ID_OR_NAME));
    return 0;
}
