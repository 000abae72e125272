/*
 * Opens one end of a pseudo-terminal as if it were a serial port, and checks the descriptor's
 * flags, the terminal settings and the exclusive lock. PtyPair supplies the terminal and
 * FailedStep reduces an attempt to the name of the step that failed.
 */
#include "zor/platform/SerialPortOpen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace zor::platform {
namespace {

struct PtyPair {
    PtyPair() {
        char buffer[128] = {};
        if (::openpty(&master, &slave, buffer, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty");
        }
        name = buffer;
    }
    ~PtyPair() {
        ::close(master);
        ::close(slave);
    }
    // Both ends stay open for the pair's lifetime; with the master closed, a read from the other
    // end would no longer report "would block".
    int master = -1;
    int slave = -1;
    std::string name;
};

// The exception text starts with the step, so "open: No such file" yields "open". A successful
// open is closed at once and leaves the port free.
std::string FailedStep(const std::string& path) {
    try {
        const int fd = OpenSerialPortExclusive(path);
        ::close(fd);
    } catch (const std::system_error& e) {
        const std::string what = e.what();
        return what.substr(0, what.find(':'));
    }
    return "opened";
}

TEST(SerialPortOpen, OpensRawExclusiveNonBlockingWithoutControllingTerminal) {
    PtyPair pty;
    const int fd = OpenSerialPortExclusive(pty.name);
    ASSERT_GE(fd, 0);
    const int flags = ::fcntl(fd, F_GETFL);
    EXPECT_NE(flags & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    termios tio{};
    // Settings belong to the terminal, not to a descriptor, so the pair's own slave shows what was
    // set through fd.
    ASSERT_EQ(::tcgetattr(pty.slave, &tio), 0);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    // An empty non-blocking read says "would block", not end of file.
    char byte = 0;
    EXPECT_EQ(::read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    // Not made the controlling terminal of this process.
    EXPECT_NE(::tcgetsid(fd), ::getsid(0));

    // A second user is refused while the first holds the port, and may
    // open it once the first is gone.
    EXPECT_EQ(FailedStep(pty.name), "flock");
    ::close(fd);
    EXPECT_EQ(FailedStep(pty.name), "opened");
}

TEST(SerialPortOpen, FailuresNameTheirStep) {
    EXPECT_EQ(FailedStep("/nonexistent/ttyUSB0"), "open");
    // The null device can be opened and locked but is no terminal, so the first terminal request
    // fails.
    EXPECT_EQ(FailedStep("/dev/null"), "TIOCEXCL");
}

TEST(SerialPortOpen, APortLockedElsewhereIsLeftAlone) {
    PtyPair pty;
    const int other = ::open(pty.name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // flock belongs to the open file, so a second open conflicts even within one process.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    termios before{};
    ::tcgetattr(pty.slave, &before);
    EXPECT_EQ(FailedStep(pty.name), "flock");
    termios after{};
    ::tcgetattr(pty.slave, &after);
    // Raw mode would have changed these flags; equal values show that the lock is tried before the
    // settings are touched.
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    ::close(other);
}

}  // namespace
}  // namespace zor::platform
