#pragma once

#include <string>

namespace zor::platform {

// Where the system readers look for the kernel's and the distribution's files.
// Tests point these at a fixture tree; everything else uses the defaults.
struct SystemPaths {
    std::string proc = "/proc";
    std::string sys = "/sys";
    std::string etc = "/etc";
};

}  // namespace zor::platform
