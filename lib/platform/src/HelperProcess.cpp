#include "HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "zor/platform/FileDescriptor.h"
#include "zor/platform/Process.h"

namespace zor::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

class FileActions {
public:
    FileActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~FileActions() {
        if (m_ok) {
            ::posix_spawn_file_actions_destroy(&m_actions);
        }
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ok = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_ok = ::posix_spawnattr_init(&m_attributes) == 0; }
    ~SpawnAttributes() {
        if (m_ok) {
            ::posix_spawnattr_destroy(&m_attributes);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return m_ok; }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes{};
    bool m_ok = false;
};

int MillisecondsLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60 * 60 * 1000));
}

// The input in an anonymous memory file, read from its start.
UniqueFd InputFile(const std::string& input) {
    UniqueFd fd(::memfd_create("velmora-helper-input", MFD_CLOEXEC));
    if (!fd || !WriteAll(fd.get(), input.data(), input.size()) ||
        ::lseek(fd.get(), 0, SEEK_SET) != 0) {
        return UniqueFd();
    }
    return fd;
}

pid_t Spawn(const HelperCommand& command, int inputFd, int& readEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    UniqueFd readFd(fds[0]);
    UniqueFd writeFd(fds[1]);
    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) {
        return -1;
    }
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    const int inputAction =
        inputFd >= 0
            ? ::posix_spawn_file_actions_adddup2(actions.get(), inputFd, STDIN_FILENO)
            : ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null",
                                                 O_RDONLY, 0);
    if (inputAction != 0 ||
        ::posix_spawn_file_actions_adddup2(actions.get(), writeFd.get(), STDOUT_FILENO) != 0 ||
        ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY,
                                           0) != 0 ||
        // Descriptors the engine opened without close-on-exec stay ours.
        ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0 ||
        ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP |
                                                         POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETSIGDEF) != 0 ||
        ::posix_spawnattr_setpgroup(attributes.get(), 0) != 0 ||
        ::posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
        ::posix_spawnattr_setsigdefault(attributes.get(), &all) != 0) {
        return -1;
    }
    std::vector<std::string> texts;
    texts.reserve(command.arguments.size() + 1);
    texts.push_back(command.path);
    texts.insert(texts.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = command.environment;
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, command.path.c_str(), actions.get(), attributes.get(), argv.data(),
                      envp.data()) != 0) {
        return -1;
    }
    readEnd = readFd.release();
    return pid;
}

// Collects the output until the helper closes its end or the deadline, the
// size cap or a read error; false unless it closed its end in time.
bool ReadUntilClosed(int fd, SteadyClock::time_point deadline, std::size_t cap,
                     std::string& output) {
    char buffer[4096];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (ready == 0) {
            return false;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        output.append(buffer, static_cast<std::size_t>(n));
        if (output.size() > cap) {
            return false;
        }
    }
}

// Waits until the helper has exited, leaving it unreaped so that its process
// group id cannot be taken by another process yet; false at the deadline.
// The process's descriptor turns readable once it has exited.
bool WaitForExit(pid_t pid, SteadyClock::time_point deadline) {
    // glibc 2.36 declares pidfd_open without C linkage: the system call.
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process) {
        return false;
    }
    for (;;) {
        pollfd entry{process.get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Kills what is left of the helper's process group (the helper itself being
// a zombie or alive, the group id is still its own) and reaps the helper.
int KillAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

}  // namespace

HelperResult RunHelperProcess(const HelperCommand& command, SteadyClock::time_point deadline) {
    HelperResult result;
    if (command.path.empty()) {
        return result;
    }
    UniqueFd input;
    if (command.input) {
        input = InputFile(*command.input);
        if (!input) {
            return result;
        }
    }
    int readEnd = -1;
    const pid_t pid = Spawn(command, input ? input.get() : -1, readEnd);
    input.reset();
    if (pid < 0) {
        return result;
    }
    UniqueFd output(readEnd);
    const bool closed = ReadUntilClosed(output.get(), deadline, command.maxOutput, result.output);
    output.reset();
    // Too slow, too talkative or unreadable: the helper and anything it
    // started go. After a clean exit, so does anything it left behind.
    const bool exited = closed && WaitForExit(pid, deadline);
    const int status = KillAndReap(pid);
    result.finished = exited && status >= 0 && WIFEXITED(status);
    result.exitCode = result.finished ? WEXITSTATUS(status) : -1;
    return result;
}

std::string FindHelperProgram(const char* name, const char* overrideVariable,
                              const char* buildPath) {
    if (const char* overridden = std::getenv(overrideVariable); overridden && *overridden) {
        return overridden;
    }
    // Installed next to the library that holds this code.
    if (const auto library = ObjectPathOf(reinterpret_cast<const void*>(&FindHelperProgram))) {
        const auto slash = library->rfind('/');
        if (slash != std::string::npos) {
            std::string beside = library->substr(0, slash + 1) + name;
            if (::access(beside.c_str(), X_OK) == 0) {
                return beside;
            }
        }
    }
    return buildPath;
}

}  // namespace zor::platform
