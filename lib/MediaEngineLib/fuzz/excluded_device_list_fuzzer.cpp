// Stored excluded-device lists as the settings may hold them: four texts
// split at "\n" (id list, name list, the device's id and name). Membership
// must follow adding and removing, entries must round-trip through their
// escaping, and adding then removing a device that no list held must give
// back the lists unchanged.
#include <cstdint>
#include <memory>
#include <string>

#include "MediaEngineLib/MediaDeviceHelper.h"
#include "zor/medialib/ZvMediaDevice.h"

namespace {
// Leaves pos one past the end after the last field, so an exhausted input can be told from a
// trailing empty field. For "a\nb" the calls give "a" with pos 2, then "b" with pos 4, and each
// later call gives an empty text.
std::string nextField(const std::string& input, std::size_t& pos) {
    if (pos > input.size())
        return {};
    const auto end = input.find('\n', pos);
    std::string field = input.substr(pos, end == std::string::npos ? end : end - pos);
    pos = end == std::string::npos ? input.size() + 1 : end + 1;
    return field;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using H = MediaDeviceHelper;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t pos = 0;
    const std::string ids = nextField(input, pos);
    const std::string names = nextField(input, pos);
    const std::string id = nextField(input, pos);
    const std::string name = nextField(input, pos);

    auto device =
        std::make_shared<ZvMediaDevice>(ZvDevice::AUDIO_RENDER, ZvMediaDevice::SOURCE_DEVICE);
    device->SetUniqueId(id);
    device->SetName(name);

    if (H::UnescapeEntry(H::EscapeEntry(id)) != id)
        __builtin_trap();
    if (H::EscapeEntry(id).find(H::DELIMITER) != std::string::npos)
        __builtin_trap();

    const bool byId = H::IsDeviceInIDsAndOrNames(device, ids, names, H::FIND_BY_ID);
    const bool byName = H::IsDeviceInIDsAndOrNames(device, ids, names, H::FIND_BY_NAME);
    // The combined searches must agree with the two single ones, whatever the stored lists hold.
    if (H::IsDeviceInIDsAndOrNames(device, ids, names, H::FIND_BY_ID_AND_NAME) != (byId && byName))
        __builtin_trap();
    if (H::IsDeviceInIDsAndOrNames(device, ids, names, H::FIND_BY_ID_OR_NAME) != (byId || byName))
        __builtin_trap();

    // Adding works on copies, because the untouched ids and names are the baseline for the removal
    // and the final comparison.
    std::string addIds = ids, addNames = names;
    const bool added = H::AddDeviceToIDsAndNames(device, addIds, addNames);
    // Adding reports false only when both lists already held the device. With the id listed and
    // the name not, it must report true.
    if (added == (byId && byName))
        __builtin_trap();
    if (!id.empty() && !name.empty() &&
        !H::IsDeviceInIDsAndOrNames(device, addIds, addNames, H::FIND_BY_ID_AND_NAME))
        __builtin_trap();

    // Removal starts again from the stored lists rather than the extended ones, so its result can
    // be compared with byId and byName.
    std::string removeIds = ids, removeNames = names;
    const bool removed = H::RemoveDeviceFromIDsOrNames(device, removeIds, removeNames);
    if (removed != (byId || byName))
        __builtin_trap();
    if (H::IsDeviceInIDsAndOrNames(device, removeIds, removeNames, H::FIND_BY_ID_OR_NAME))
        __builtin_trap();
    if (removeIds.size() > ids.size() || removeNames.size() > names.size())
        __builtin_trap();

    // Limited to devices that neither list held, since removal would otherwise also take out an
    // entry present before the add and the lists could not match.
    if (!byId && !byName && !id.empty() && !name.empty()) {
        if (!H::RemoveDeviceFromIDsOrNames(device, addIds, addNames))
            __builtin_trap();
        if (addIds != ids || addNames != names)
            __builtin_trap();
    }
    return 0;
}
