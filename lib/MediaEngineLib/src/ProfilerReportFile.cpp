#include "MediaEngineLib/ProfilerReportFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zor/platform/FileDescriptor.h"

namespace {

using zor::platform::UniqueFd;
using zor::platform::WriteAll;

std::string Reason(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

std::string WriteProfilerReportFile(const std::string& path, const std::string& text) {
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        return "no file name";
    }
    // The folder is checked through the descriptor the file is made in, so a
    // path swapped after the check cannot redirect the file.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return Reason("folder cannot be opened", errno);
    }
    struct stat info {};
    if (::fstat(dir.get(), &info) != 0) {
        return Reason("folder cannot be read", errno);
    }
    if (info.st_uid != ::geteuid()) {
        return "folder belongs to another user";
    }
    // Not truncated before the checks: a file of someone else stays whole.
    // Non-blocking so that a FIFO without a reader fails instead of waiting.
    UniqueFd file(::openat(dir.get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        return Reason("file cannot be made", errno);
    }
    if (::fstat(file.get(), &info) != 0) {
        return Reason("file cannot be read", errno);
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        return "file is not this user's regular file";
    }
    if ((info.st_mode & 07777) != 0600 && ::fchmod(file.get(), 0600) != 0) {
        return Reason("file mode cannot be set", errno);
    }
    if (::ftruncate(file.get(), 0) != 0) {
        return Reason("file cannot be truncated", errno);
    }
    if (!WriteAll(file.get(), text.data(), text.size()) || !WriteAll(file.get(), "\n", 1)) {
        return Reason("file cannot be written", errno);
    }
    return {};
}
