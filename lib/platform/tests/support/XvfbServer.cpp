/*
 * Starts Xvfb as a child process and learns its display number through a pipe. The constructor
 * forks, then waits for a complete line from the child before setting m_display; on failure it
 * leaves that empty instead of throwing. The destructor stops and reaps the child.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace zor::platform::test {

XvfbServer::XvfbServer(const std::string& screen) {
    int fds[2];
    // Close-on-exec drops both original ends in the child at exec; the dup2 copy does not inherit
    // the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        // Child: the write end stays open across exec for -displayfd.
        ::dup2(fds[1], 3);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-noreset",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (m_pid < 0) {
        ::close(fds[0]);
        return;
    }
    // Xvfb writes the display number and a line feed once it accepts clients.
    std::string number;
    // One deadline covers all the reads, so a number arriving in pieces does not extend the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            break;
        }
        char buffer[32];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // Zero means the write end is closed, so a child that exits early, as when exec fails,
        // ends the wait at once.
        if (n <= 0) {
            break;
        }
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    // Only a complete line counts: "99\n" becomes ":99".
    if (auto eol = number.find('\n'); eol != std::string::npos && eol > 0) {
        m_display = ":" + number.substr(0, eol);
    }
}

XvfbServer::~XvfbServer() {
    // The guard matters: kill with -1 would signal every process this user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

}  // namespace zor::platform::test
