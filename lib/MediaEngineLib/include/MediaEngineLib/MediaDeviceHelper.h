#pragma once

#include "MediaEngineLib/KDDeviceType.h"
#include "zor/medialib/ZvDevice.h"

#include <memory>
#include <string>

// Stateless helpers of device management: type conversions, the settings
// keys of the excluded-device lists and the operations on those lists.
//
// A list is one text of entries joined by ";"; empty entries (runs of ";",
// ";" at either end) are no entries. Inside an entry ";" is written "%3B"
// and "%" "%25"; entries are unescaped when read, so lists written before
// escaping read unchanged unless they hold "%3B" or "%25".
class MediaDeviceHelper {
public:
    enum DEVICE_NAME_ID_FIND_DISPOSITION : std::int32_t {
        FIND_BY_ID = 0,
        FIND_BY_NAME = 1,
        FIND_BY_ID_AND_NAME = 2,
        FIND_BY_ID_OR_NAME = 3,
    };
    static constexpr char DELIMITER = ';';

    static KDDeviceType ToDeviceType(std::int32_t category);
    static ZvDevice::DeviceCategory ToDeviceCategory(std::int32_t type);

    // Empty for a type outside 1-4.
    static const std::string& GetIdsExcludedDevicesRegistryKey(std::int32_t type);
    static const std::string& GetNamesExcludedDevicesRegistryKey(std::int32_t type);

    // Entries match ignoring letter case (the device's own comparisons).
    static bool IsDeviceInIDsAndOrNames(const std::shared_ptr<ZvDevice>& device,
                                        const std::string& ids, const std::string& names,
                                        DEVICE_NAME_ID_FIND_DISPOSITION disposition);
    // False (nothing changed) when both the id and the name are listed.
    static bool AddDeviceToIDsAndNames(const std::shared_ptr<ZvDevice>& device, std::string& ids,
                                       std::string& names);
    // Removes every matching entry with one separator next to it; false when
    // neither list held the device.
    static bool RemoveDeviceFromIDsOrNames(const std::shared_ptr<ZvDevice>& device,
                                           std::string& ids, std::string& names);

    // The stored form of one entry and back.
    static std::string EscapeEntry(const std::string& entry);
    static std::string UnescapeEntry(const std::string& entry);
};
