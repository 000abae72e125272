/*
 * Exercises the owning descriptor wrapper and the write loop on real pipes, so ownership and
 * partial writes are judged by the kernel's answers. IsOpen asks the kernel about a raw number
 * after the wrapper has let go of it. The large write needs a second thread to empty the pipe
 * while the main thread writes.
 */
#include "zor/platform/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

namespace {

using zor::platform::UniqueFd;
using zor::platform::WriteAll;

bool IsOpen(int fd) {
    // F_GETFD changes nothing and fails on a number that is not open.
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptor, UniqueFdClosesOnResetAndDestructionButNotAfterRelease) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        UniqueFd a(fds[0]);
        UniqueFd b(fds[1]);
        UniqueFd moved(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(moved.get(), fds[0]);
        moved.reset();
        EXPECT_FALSE(IsOpen(fds[0]));
        EXPECT_EQ(b.release(), fds[1]);
    }
    EXPECT_TRUE(IsOpen(fds[1]));
    ::close(fds[1]);
}

// More than a pipe holds: the writes come back partial until the reader
// has taken everything.
TEST(FileDescriptor, WriteAllDeliversEveryByteThroughPartialWrites) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd reader(fds[0]);
    UniqueFd writer(fds[1]);
    const std::string data(1 << 20, 'x');
    std::string received;
    std::thread drain([&] {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(reader.get(), chunk, sizeof chunk)) > 0) {
            received.append(chunk, static_cast<std::size_t>(n));
        }
    });
    EXPECT_TRUE(WriteAll(writer.get(), data.data(), data.size()));
    // Closing the write end gives the reader its end of file; without it read would block and join
    // would never return.
    writer.reset();
    drain.join();
    EXPECT_EQ(received.size(), data.size());
}

TEST(FileDescriptor, WriteAllFailsOnABadDescriptor) {
    errno = 0;
    EXPECT_FALSE(WriteAll(-1, "x", 1));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(WriteAll(-1, "", 0));
}

}  // namespace
