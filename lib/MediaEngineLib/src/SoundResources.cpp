#include "MediaEngineLib/SoundResources.h"

#include <sys/stat.h>

#include "zor/platform/LoadedObject.h"

#ifndef VELMORA_SOUNDS_FROM_LIBDIR
#define VELMORA_SOUNDS_FROM_LIBDIR "../share/velmora/sounds"
#endif

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string FindSoundResource(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return std::string();
    }
    const std::string folder =
        zor::platform::FolderOfLoadedObject(reinterpret_cast<const void*>(&FindSoundResource));
    if (folder.empty()) {
        return std::string();
    }
    for (const char* sub : {VELMORA_SOUNDS_FROM_LIBDIR, "sounds"}) {
        const std::string candidate = folder + "/" + sub + "/" + name;
        if (IsRegularFile(candidate)) {
            return candidate;
        }
    }
    return std::string();
}
