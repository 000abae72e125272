/*
 * Opens files for the owner alone, and makes missing parent folders only after a creating open has
 * failed with ENOENT.
 */
#include "PrivateFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace zor::log::detail {

namespace {

void MakeMissingFolders(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return;
    }
    std::string folder = path.substr(0, slash);
    // For "/a/b/x.log" this makes "/a", then "/a/b"; starting at 1 skips the leading slash, which
    // would give an empty name.
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/') {
            std::string part = folder.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return;
            }
        }
    }
}

}  // namespace

int OpenPrivateFile(const std::string& path, int flags) {
    flags |= O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == ENOENT && (flags & O_CREAT) != 0) {
        MakeMissingFolders(path);
        fd = ::open(path.c_str(), flags, 0600);
    }
    return fd;
}

}  // namespace zor::log::detail
