/*
 * Reports on the running process: its executable, its name and the objects loaded into it. It also
 * has helpers for file times and for finding shared libraries by name in a folder. Most lookups
 * return an empty optional when the system call fails.
 */
#include "zor/platform/Process.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "FileRead.h"

namespace zor::platform {

std::optional<std::string> ReadExecutablePath(const std::string& procRoot) {
    const std::string link = procRoot + "/self/exe";
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
        if (n < 0) {
            return std::nullopt;
        }
        // readlink doesn't say when it cut the target, so a completely filled buffer counts as
        // cut. A path of 256 bytes is read again with 512; the search gives up once 65536 bytes
        // are filled.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        if (target.size() >= 64 * 1024) {
            return std::nullopt;
        }
        target.resize(target.size() * 2);  // may have been cut: try again larger
    }
}

std::optional<std::string> ReadProcessName(const std::string& procRoot) {
    return detail::ReadValue(procRoot + "/self/comm");
}

std::optional<std::time_t> ReadModificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st.st_mtime;
}

std::string FormatLocalTime(std::time_t time, const char* format) {
    std::tm local{};
    if (!::localtime_r(&time, &local)) {
        return {};
    }
    char buffer[256];
    // strftime returns 0 when the text doesn't fit in the 256 bytes, so the result is then empty
    // rather than cut.
    std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

namespace {

int CollectObject(dl_phdr_info* info, size_t, void* data) {
    auto* paths = static_cast<std::vector<std::string>*>(data);
    // The main program is usually reported with an empty name and is left out.
    if (info->dlpi_name && info->dlpi_name[0] != '\0') {
        paths->emplace_back(info->dlpi_name);
    }
    // Any value other than zero would end the walk before the remaining objects were seen.
    return 0;
}

}  // namespace

std::vector<std::string> ListLoadedObjects() {
    std::vector<std::string> paths;
    ::dl_iterate_phdr(CollectObject, &paths);
    return paths;
}

std::optional<std::string> ObjectPathOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || info.dli_fname[0] == '\0') {
        return std::nullopt;
    }
    return std::string(info.dli_fname);
}

namespace {

// One or more "." followed by digits: ".1", ".1.2.3".
bool IsVersionSuffix(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '.') {
            return false;
        }
        std::size_t digits = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
        }
        // Each dot needs at least one digit after it, so ".1." and "." are refused.
        if (i == digits) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsSharedObjectName(const std::string& fileName) {
    std::string_view name = fileName;
    // Position 0 would be a hidden file named ".so...", not a library.
    for (auto pos = name.find(".so", 1); pos != std::string_view::npos;
         pos = name.find(".so", pos + 1)) {
        // A failed match moves on to the next ".so": in "a.sock.so" the first leaves "ck.so", the
        // second leaves nothing and succeeds. "libx.so.bak" matches nowhere.
        auto rest = name.substr(pos + 3);
        if (rest.empty() || IsVersionSuffix(rest)) {
            return true;
        }
    }
    return false;
}

std::optional<std::vector<std::string>> ListSharedObjectFiles(const std::string& directory) {
    DIR* d = ::opendir(directory.c_str());
    if (!d) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        // Symbolic links pass this test, as do entries whose type the file system doesn't report.
        // Names are returned in readdir order, unsorted.
        if (entry->d_type != DT_DIR && IsSharedObjectName(name)) {
            names.push_back(std::move(name));
        }
    }
    ::closedir(d);
    return names;
}

}  // namespace zor::platform
