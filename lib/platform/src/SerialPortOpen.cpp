#include "zor/platform/SerialPortOpen.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zor::platform {

namespace {

[[noreturn]] void Fail(int fd, const char* step) {
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    throw std::system_error(error, std::system_category(), step);
}

}  // namespace

int OpenSerialPortExclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fail(-1, "open");
    }
    // The lock first: a port another process holds is left exactly as it is.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Fail(fd, "flock");
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        Fail(fd, "TIOCEXCL");
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        Fail(fd, "tcgetattr");
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CREAD | CLOCAL;
    // VMIN 0 would make an empty non-blocking read return 0 (end of file)
    // instead of EAGAIN.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        Fail(fd, "tcsetattr");
    }
    return fd;
}

}  // namespace zor::platform
