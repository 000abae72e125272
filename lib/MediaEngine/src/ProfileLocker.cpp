#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "MediaEngine/MediaEngine.h"

const char* const MediaEngine::ProfileLocker::LOCK_FILE_NAME = "Profile.lck";

namespace {

constexpr std::uint32_t kLockFailed = 80001;

// The digits at the start of the file (the holder's process id), or empty.
std::string ReadHolder(int fd) {
    char buffer[32];
    ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    std::string holder;
    for (ssize_t i = 0; i < n && std::isdigit(static_cast<unsigned char>(buffer[i])); ++i) {
        holder += buffer[i];
    }
    return holder;
}

// Private to the user like the profile's other files; a file of ours that an
// older version made readable by others is narrowed.
void MakePrivate(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0) {
        (void)!::fchmod(fd, st.st_mode & 0700);
    }
}

void WriteHolder(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        (void)!::pwrite(fd, text.data(), text.size(), 0);
    }
}

}  // namespace

MediaEngine::ProfileLocker::~ProfileLocker() {
    Unlock();
}

std::uint32_t MediaEngine::ProfileLocker::Lock(const std::string& directory) {
    Unlock();
    m_path = directory + "/" + LOCK_FILE_NAME;
    m_holder.clear();
    m_held = false;
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd == -1) {
        return kLockFailed;
    }
    MakePrivate(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_held = true;
        m_holder = ReadHolder(fd);
        ::close(fd);
        return kLockFailed;
    }
    WriteHolder(fd);
    m_fd = fd;
    return 0;
}

void MediaEngine::ProfileLocker::Unlock() {
    if (m_fd == -1) {
        return;
    }
    // The file stays: a locker that opened it meanwhile must lock this inode.
    (void)!::ftruncate(m_fd, 0);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}
