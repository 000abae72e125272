/*
 * Works out and creates the settings and log directories of a profile, and finds the folder that
 * holds a library. app_profile_normalize checks a profile name and joins its parts with
 * backslashes; profile_directory splits it again and appends the parts to a base directory. That
 * base comes from an XDG variable, else from the home directory, else from the temporary
 * directory. The library search starts at the folder of the module containing this code, unless an
 * override has been set, which a mutex guards.
 */
#include "MediaEngine/OsUtils.h"

#include <dlfcn.h>
#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "zor/platform/LoadedObject.h"

namespace {

constexpr const char* kBadCharacters[] = {"\"", ":", "?", "*", "|", "<", ">"};

// Function-local statics are created on first use, so the lock and the folder below also work when
// called during the start-up of other static objects.
std::mutex& FolderOverrideLock() {
    static std::mutex lock;
    return lock;
}

std::string& FolderOverride() {
    static std::string folder;  // guarded by FolderOverrideLock
    return folder;
}

// An absolute value of the variable, else empty (relative values are ignored).
std::string AbsoluteEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::string();
    }
    return value;
}

std::string HomeDirectory() {
    std::string home = AbsoluteEnvironment("HOME");
    if (!home.empty()) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // The strings of the entry lie in the local buffer, so the path is copied into the returned
    // string before the buffer goes. A user without an entry gives return value 0 with a null
    // result, hence the separate test.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    return std::string();
}

std::string TemporaryDirectory() {
    std::string tmp = AbsoluteEnvironment("TMPDIR");
    return tmp.empty() ? std::string("/tmp") : tmp;
}

// mkdir -p with mode 0700 for what it creates; errors are ignored.
void MakeDirectories(const std::string& path) {
    // Starts at 1 so that the leading slash does not count as a directory: "/a/b" creates "/a" and
    // then "/a/b". An empty path creates nothing.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            ::mkdir(path.substr(0, i).c_str(), 0700);
        }
    }
}

// Splits at both kinds of slash and drops empty parts, so "a//b\c" gives a, b and c.
std::vector<std::string> SplitParts(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) {
                parts.push_back(std::move(part));
            }
            // A string that has been moved from holds an unspecified value, so it is cleared
            // before the next part is collected.
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) {
        parts.push_back(std::move(part));
    }
    return parts;
}

// stat follows symbolic links, so a link to a regular file counts as a file.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Returns npos and rewrites the profile on success; otherwise it returns the offset of the problem
// and leaves the text unchanged. Text without a single part, such as "" or "//", gives 0.
std::size_t MediaEngine::OsUtils::app_profile_normalize(std::string& profile) {
    // Dots are looked for first, so "a:b.c" returns 3 and not 1. As no dot gets through, a part
    // cannot be "..", which would lead out of the base directory.
    std::size_t dot = profile.find('.');
    if (dot != std::string::npos) {
        return dot;
    }
    // Goes by the order of the table, not by position in the text: for "a?b:c" the colon at 3 is
    // returned, before the question mark is tried.
    for (const char* bad : kBadCharacters) {
        std::size_t at = profile.find(bad);
        if (at != std::string::npos) {
            return at;
        }
    }
    std::vector<std::string> parts = SplitParts(profile);
    if (parts.empty()) {
        return 0;
    }
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) {
            joined += '\\';
        }
        joined += part;
    }
    profile = std::move(joined);
    return npos;
}

void MediaEngine::OsUtils::string_normalize(std::string& text) {
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
}

// The base "/home/u/.local/share" and the profile "Vendor\App" give
// "/home/u/.local/share/Vendor/App"; an empty profile gives the base itself.
std::string MediaEngine::OsUtils::profile_directory(const std::string& base,
                                                    const std::string& profile) {
    std::string directory = base;
    for (const std::string& part : SplitParts(profile)) {
        directory += '/';
        directory += part;
    }
    return directory;
}

std::string MediaEngine::OsUtils::settings_base_directory() {
    std::string data = AbsoluteEnvironment("XDG_DATA_HOME");
    if (!data.empty()) {
        return data;
    }
    std::string home = HomeDirectory();
    return home.empty() ? TemporaryDirectory() : home + "/.local/share";
}

std::string MediaEngine::OsUtils::logs_base_directory() {
    std::string state = AbsoluteEnvironment("XDG_STATE_HOME");
    if (!state.empty()) {
        return state + "/Logs";
    }
    std::string home = HomeDirectory();
    // The temporary directory gets no Logs folder of its own, so a profile's logs then lie in the
    // same directory as settings that also fell back to it.
    return home.empty() ? TemporaryDirectory() : home + "/.local/state/Logs";
}

void MediaEngine::OsUtils::app_local_settings_path_create_osx(const std::string& profile,
                                                              std::string& directory) {
    directory = profile_directory(settings_base_directory(), profile);
    MakeDirectories(directory);
}

void MediaEngine::OsUtils::app_local_settings_file_path_get_osx(const std::string& directory,
                                                                std::string& file) {
    file = directory + "/settings.conf";
}

void MediaEngine::OsUtils::custom_logging_path_create_osx(const std::string& profile,
                                                          std::string& directory) {
    directory = profile_directory(logs_base_directory(), profile);
    MakeDirectories(directory);
}

std::string MediaEngine::OsUtils::engine_library_folder() {
    {
        // The inner block releases the lock before the module lookup, which does not need it; the
        // override is copied out while the lock is held.
        std::lock_guard lock(FolderOverrideLock());
        if (!FolderOverride().empty()) {
            return FolderOverride();
        }
    }
    // The function's own address identifies the module that contains this code, which may be a
    // shared library and not the executable.
    return zor::platform::FolderOfLoadedObject(
        reinterpret_cast<const void*>(&MediaEngine::OsUtils::engine_library_folder));
}

std::string MediaEngine::OsUtils::engine_module_name() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&MediaEngine::OsUtils::engine_module_name), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::string();
    }
    std::string name(info.dli_fname);
    std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    // Cuts at the first ".so" instead of testing the ending, so a version suffix goes too:
    // "/opt/app/libengine.so.1" gives "libengine".
    std::size_t so = name.find(".so");
    if (so != std::string::npos) {
        name.erase(so);
    }
    return name;
}

// An empty folder removes the override, because engine_library_folder ignores an empty value.
void MediaEngine::OsUtils::set_engine_library_folder_for_test(const std::string& folder) {
    std::lock_guard lock(FolderOverrideLock());
    FolderOverride() = folder;
}

// For the name "x" it looks for "libx.so" and returns the subfolder that has it, without the file
// name. The first subfolder in the list wins, and an empty result means that the file is in
// neither.
std::string MediaEngine::OsUtils::dylib_path_find_osx(const std::string& name) {
    const std::string folder = engine_library_folder();
    if (folder.empty()) {
        return std::string();
    }
    const std::string file = "lib" + name + ".so";
    for (const char* sub : {"velmora", "codecs"}) {
        std::string candidate = folder + "/" + sub;
        if (IsFile(candidate + "/" + file)) {
            return candidate;
        }
    }
    return std::string();
}
