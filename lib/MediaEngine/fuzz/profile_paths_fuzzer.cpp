// Profile names to settings paths: an accepted name always names a directory
// strictly below the base, made of plain parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MediaEngine/OsUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string profile(reinterpret_cast<const char*>(data), size);
    const std::string given = profile;
    const std::size_t bad = MediaEngine::OsUtils::app_profile_normalize(profile);
    if (bad != MediaEngine::OsUtils::npos) {
        if (bad > given.size() || (bad == given.size() && !given.empty())) {
            std::abort();
        }
        return 0;
    }
    const std::string base = "/base";
    const std::string directory = MediaEngine::OsUtils::profile_directory(base, profile);
    if (directory.compare(0, base.size() + 1, base + "/") != 0 ||
        directory.size() <= base.size() + 1) {
        std::abort();
    }
    // Every part below the base is a plain name.
    std::size_t start = base.size() + 1;
    while (start <= directory.size()) {
        std::size_t end = directory.find('/', start);
        if (end == std::string::npos) {
            end = directory.size();
        }
        const std::string part = directory.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos) {
            std::abort();
        }
        start = end + 1;
    }
    return 0;
}
