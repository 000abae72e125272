/*
 * Finds the folder of the loaded file that contains a given address, with symbolic links resolved,
 * or an empty string on failure.
 */
#include "zor/platform/LoadedObject.h"

#include <dlfcn.h>

#include <cstdlib>

namespace zor::platform {

std::string FolderOfLoadedObject(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    char* real = ::realpath(info.dli_fname, nullptr);
    if (real == nullptr) {
        return std::string();
    }
    std::string path(real);
    std::free(real);
    const std::size_t slash = path.rfind('/');
    // With the only slash at index 0, substr would yield an empty string, the failure value.
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace zor::platform
