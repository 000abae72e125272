/*
 * Collects facts about the machine from sysfs, procfs and system calls: DMI values, power
 * supplies, host name and kernel. Whatever can't be read comes back as an empty optional or is
 * left out of the list, never as an exception thrown for it here. The root folders are parameters,
 * so the same code can read another tree.
 */
#include "zor/platform/Machine.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "FileRead.h"

namespace zor::platform {

using detail::ReadValue;

std::optional<std::string> ReadDmiValue(const std::string& sysRoot, const std::string& name) {
    // The name must be a single plain entry; a slash or leading dot, as in "..", would lead out of
    // the DMI folder.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
        return std::nullopt;
    }
    return ReadValue(sysRoot + "/class/dmi/id/" + name);
}

namespace {

// Has three outcomes: empty when the value is missing or not a number, false for 0, true for any
// other number.
std::optional<bool> ReadFlag(const std::string& path) {
    auto text = ReadValue(path);
    if (!text) {
        return std::nullopt;
    }
    auto value = detail::ParseUnsigned(*text);
    if (!value) {
        return std::nullopt;
    }
    return *value != 0;
}

}  // namespace

std::vector<PowerSupply> ReadPowerSupplies(const std::string& sysRoot) {
    std::vector<PowerSupply> supplies;
    const std::string dir = sysRoot + "/class/power_supply";
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        return supplies;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(d)) {
        if (entry->d_name[0] != '.') {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(d);
    // readdir promises no order, so sorting by name keeps the result stable between calls.
    std::sort(names.begin(), names.end());

    for (auto& name : names) {
        const std::string base = dir + "/" + name + "/";
        auto type = ReadValue(base + "type");
        if (!type) {
            continue;  // not a supply directory
        }
        PowerSupply supply;
        supply.name = name;
        supply.type = *type;
        // Only `type` is required; the remaining attributes stay empty where a supply lacks them.
        supply.scope = ReadValue(base + "scope");
        supply.status = ReadValue(base + "status");
        supply.online = ReadFlag(base + "online");
        supply.present = ReadFlag(base + "present");
        supply.serialNumber = ReadValue(base + "serial_number");
        supplies.push_back(std::move(supply));
    }
    return supplies;
}

std::optional<std::string> ReadHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // A cut-off name may come without a terminator. Offering one byte less than the zeroed array
    // guarantees one.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return std::nullopt;
    }
    return std::string(name);
}

std::optional<std::string> ReadKernelName() {
    utsname u{};
    if (::uname(&u) != 0) {
        return std::nullopt;
    }
    return std::string(u.sysname);
}

std::optional<std::string> ReadKernelVersion(const std::string& procRoot) {
    auto text = detail::ReadFile(procRoot + "/sys/kernel/version", 1023);
    if (!text) {
        return std::nullopt;
    }
    if (!text->empty() && text->back() == '\n') {
        text->pop_back();
    }
    return text;
}

}  // namespace zor::platform
