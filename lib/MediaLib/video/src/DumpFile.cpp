#include "zor/medialib/DumpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zor::medialib {

DumpFolder::~DumpFolder() {
    close();
}

void DumpFolder::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

DumpFolder::Status DumpFolder::open(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return Status::Missing;
    }
    // A folder others can write to would let them plant or swap files.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return Status::NotPrivate;
    }
    m_fd = fd;
    return Status::Ok;
}

int DumpFolder::create(const std::string& name) const {
    if (m_fd < 0) {
        return -1;
    }
    return ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int CreateDumpFile(const std::string& folder, const std::string& name) {
    DumpFolder checked;
    if (checked.open(folder) != DumpFolder::Status::Ok) {
        return -1;
    }
    return checked.create(name);
}

}  // namespace zor::medialib
