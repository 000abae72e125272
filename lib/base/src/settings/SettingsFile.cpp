#include "settings/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace zor::base::settings {

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

std::string RealPath(const std::string& path) {
    std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
    return resolved ? std::string(resolved.get()) : std::string();
}

// Directory part and name part of a path; "a" gives (".", "a"), "/a" gives ("/", "a").
std::pair<std::string, std::string> SplitDirectory(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string Describe(const char* step, const std::string& path, int err) {
    return std::string(step) + " " + path + ": " + std::strerror(err);
}

bool WriteAll(std::FILE* file, std::string_view content) {
    return content.empty() ||
           std::fwrite(content.data(), 1, content.size(), file) == content.size();
}

bool SyncDirectory(const std::string& directory, std::string& error) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = Describe("open directory", directory, errno);
        return false;
    }
    // Some file systems cannot sync a directory; the rename itself is done then.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        error = Describe("fsync directory", directory, errno);
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

std::string CanonicalSettingsPath(const std::string& path) {
    if (std::string real = RealPath(path); !real.empty()) {
        return real;
    }
    auto [directory, name] = SplitDirectory(path);
    std::string real = RealPath(directory);
    if (real.empty() || name.empty()) {
        return path;
    }
    if (real.back() != '/') {
        real += '/';
    }
    return real + name;
}

bool ReplaceFileContent(const std::string& path, std::string_view content, std::string& error) {
    const std::string directory = SplitDirectory(path).first;
    std::string temporary = path + ".tmp-XXXXXX";
    // mkostemp creates the file with mode 0600: settings may hold secrets.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = Describe("create temporary file for", path, errno);
        return false;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        error = Describe("open", temporary, errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    bool ok = WriteAll(file, content) && std::fflush(file) == 0;
    if (!ok) {
        error = Describe("write", temporary, errno);
    } else if (::fsync(fd) != 0) {
        error = Describe("fsync", temporary, errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        error = Describe("close", temporary, errno);
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = Describe("rename to", path, errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    return SyncDirectory(directory, error);
}

std::string MoveAsideUnreadable(const std::string& path, std::string& error) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "00000000000000";
    if (::localtime_r(&now, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    }
    const std::string base = path + ".bad-" + stamp;
    std::string target = base;
    struct stat st {};
    for (int n = 2; ::lstat(target.c_str(), &st) == 0; ++n) {
        target = base + "-" + std::to_string(n);
    }
    if (::rename(path.c_str(), target.c_str()) != 0) {
        error = Describe("rename", path, errno);
        return {};
    }
    SyncDirectory(SplitDirectory(path).first, error);
    return target;
}

PathKind KindOfPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? PathKind::Missing : PathKind::Other;
    }
    return S_ISREG(st.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

}  // namespace zor::base::settings
