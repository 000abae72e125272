// Monitor EDID blocks as the X server hands them over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zor/platform/Displays.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) {
        return 0;
    }
    auto info = zor::platform::ParseEdid(std::span(data, size));
    if (info && (info->name.size() > 13 || info->vendor > 0xFFFF || info->product > 0xFFFF ||
                 info->name.find('\n') != std::string::npos)) {
        std::abort();
    }
    return 0;
}
