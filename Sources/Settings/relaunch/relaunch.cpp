// relaunch [--timeout-ms N] <program> <pid> [argument...]
//
// Waits until process <pid> has ended (pidfd_open and poll; 30 s at most,
// or N ms), then replaces itself with <program> and the arguments. When the
// process is still running at the bound nothing is started: a second
// instance would only hand over to the running one. Exit status: 1 for the
// bound, 2 for bad arguments, 127 when <program> cannot be started.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr long long kDefaultTimeoutMs = 30000;

long long nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A positive decimal number without sign or trailing text; -1 otherwise.
long long parsePositive(const char* text) {
    if (!text || !*text) {
        return -1;
    }
    long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return -1;
        }
        value = value * 10 + (*p - '0');
        if (value > 0x7fffffffLL) {
            return -1;
        }
    }
    return value > 0 ? value : -1;
}

// True once the process has ended, false at the bound.
bool waitForExit(pid_t pid, long long timeoutMs) {
    const long long deadline = nowMs() + timeoutMs;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        if (errno == ESRCH) {
            return true;
        }
        // No pidfd on this kernel: ask every 50 ms.
        while (::kill(pid, 0) == 0 || errno == EPERM) {
            if (nowMs() >= deadline) {
                return false;
            }
            ::usleep(50000);
        }
        return true;
    }
    for (;;) {
        const long long left = deadline - nowMs();
        if (left <= 0) {
            ::close(fd);
            return false;
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) {
            ::close(fd);
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            std::perror("relaunch: poll");
            ::close(fd);
            return false;
        }
    }
}

int usage() {
    std::fputs("usage: relaunch [--timeout-ms N] <program> <pid> [argument...]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int next = 1;
    long long timeoutMs = kDefaultTimeoutMs;
    if (next < argc && std::strcmp(argv[next], "--timeout-ms") == 0) {
        if (next + 1 >= argc || (timeoutMs = parsePositive(argv[next + 1])) < 0) {
            return usage();
        }
        next += 2;
    }
    if (argc - next < 2) {
        return usage();
    }
    const char* program = argv[next];
    const long long pid = parsePositive(argv[next + 1]);
    if (!*program || pid < 0) {
        return usage();
    }
    if (!waitForExit(static_cast<pid_t>(pid), timeoutMs)) {
        std::fprintf(stderr, "relaunch: process %lld did not end within %lld ms\n", pid, timeoutMs);
        return 1;
    }
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>(program));
    for (int i = next + 2; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    arguments.push_back(nullptr);
    ::execv(program, arguments.data());
    std::fprintf(stderr, "relaunch: cannot start %s: %s\n", program, std::strerror(errno));
    return 127;
}
