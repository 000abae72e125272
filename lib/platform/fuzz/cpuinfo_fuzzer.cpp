// /proc/cpuinfo text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zor/platform/Processor.h"

// Aborts when a parsed summary counts more physical cores than logical processors or its model
// name spans lines; the cache-size parser only has to return, whatever the first 32 bytes hold.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) {
        return 0;
    }
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto summary = zor::platform::ParseCpuInfo(text);
    if (summary.physicalCores > summary.logicalProcessors ||
        summary.modelName.find('\n') != std::string::npos) {
        std::abort();
    }
    (void)zor::platform::ParseCacheSize(text.substr(0, 32));
    return 0;
}
