#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zor::platform {

// One DMI value of <sysRoot>/class/dmi/id ("bios_version", "product_name",
// "product_serial", ...) without its trailing line feed. None when the machine
// has no DMI tables or the value is readable by root only.
std::optional<std::string> ReadDmiValue(const std::string& sysRoot, const std::string& name);

// One entry of <sysRoot>/class/power_supply, as the kernel describes it.
struct PowerSupply {
    std::string name;                         // directory name: "BAT0", "AC", ...
    std::string type;                         // "Battery", "Mains", "UPS", "USB", ...
    std::optional<std::string> scope;         // "System" or "Device" (peripheral batteries)
    std::optional<std::string> status;        // "Charging", "Discharging", "Full", ...
    std::optional<bool> online;               // mains and USB supplies
    std::optional<bool> present;              // batteries
    std::optional<std::string> serialNumber;  // as written, blanks included
};

// Every supply, sorted by name; empty when there is none or no sysfs.
std::vector<PowerSupply> ReadPowerSupplies(const std::string& sysRoot);

// The host name (gethostname); none on failure.
std::optional<std::string> ReadHostName();

// The kernel's name as uname reports it ("Linux"); none on failure.
std::optional<std::string> ReadKernelName();

// The kernel's build string, <procRoot>/sys/kernel/version ("#1 SMP ..."),
// at most 1,023 bytes.
std::optional<std::string> ReadKernelVersion(const std::string& procRoot);

}  // namespace zor::platform
