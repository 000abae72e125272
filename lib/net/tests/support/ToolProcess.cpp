/*
 * Runs a command under timeout(1) with its input and output on pipes, without a helper thread.
 * Output moves into m_collected only while WaitFor, Output or Wait calls Pump, so a tool that
 * writes much can stall until one of them runs. Running reaps the child and records its status;
 * m_ended then keeps the other methods from signalling or waiting for that pid again. The object
 * has no locking and belongs to one thread.
 */
#include "ToolProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zor::net::test {

ToolProcess::ToolProcess(const std::vector<std::string>& argv, int timeoutSeconds) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe");
    }
    std::vector<std::string> args = {"timeout", "-s", "KILL", std::to_string(timeoutSeconds)};
    args.insert(args.end(), argv.begin(), argv.end());
    // The pointers refer to the strings in `args`, so that vector must not change before the
    // spawn.
    std::vector<char*> raw;
    for (std::string& a : args) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that killing it also ends what it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes the child's pid its group id, which is why -m_pid addresses the whole group in
    // the destructor and in Wait.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int result = posix_spawnp(&m_pid, "timeout", &actions, &attributes, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    m_input = in[1];
    m_output = out[0];
    if (result != 0) {
        ::close(m_input);
        ::close(m_output);
        throw std::runtime_error("cannot start " + argv.front());
    }
    // A program that stops reading its input must not block the test.
    ::fcntl(m_input, F_SETFL, ::fcntl(m_input, F_GETFL) | O_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);
}

ToolProcess::~ToolProcess() {
    if (m_input >= 0) {
        ::close(m_input);
    }
    if (!m_ended && m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) {
        ::close(m_output);
    }
}

// Does at most one read. False means that the output is closed; true may also mean that nothing
// arrived, so a caller that needs progress has to compare sizes.
bool ToolProcess::Pump(int waitMs) {
    if (m_output < 0) {
        return false;
    }
    pollfd p{m_output, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) {
        return true;
    }
    char buffer[8192];
    const ssize_t n = ::read(m_output, buffer, sizeof buffer);
    if (n > 0) {
        m_collected.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    ::close(m_output);
    m_output = -1;
    return false;
}

bool ToolProcess::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_collected.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // One poll lasts 100 ms at most: with 250 ms left it waits up to 100, with 40 left up to
        // 40. Text already collected is found even with a zero timeout.
        if (left.count() <= 0 || !Pump(static_cast<int>(std::min<long>(left.count(), 100)))) {
            return m_collected.find(text) != std::string::npos;
        }
    }
    return true;
}

// Takes what is waiting without blocking, up to 8192 bytes a read, and stops at the first Pump
// that adds nothing. The returned reference is to the live buffer, which later calls extend.
const std::string& ToolProcess::Output() {
    while (m_output >= 0) {
        const std::size_t before = m_collected.size();
        if (!Pump(0) || m_collected.size() == before) {
            break;
        }
    }
    return m_collected;
}

void ToolProcess::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && m_input >= 0) {
        const ssize_t n = ::write(m_input, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            // Since the pipe is non-blocking, a full one gives EAGAIN and the write is retried
            // after 5 ms. EINTR matches no branch and retries at once. With SIGPIPE ignored, a
            // tool that has closed its input shows up as the exception. After CloseInput nothing
            // is sent.
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (n < 0 && errno != EINTR) {
            throw std::runtime_error("writing to the tool failed");
        }
    }
}

void ToolProcess::CloseInput() {
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
}

bool ToolProcess::Running() {
    if (m_ended) {
        return false;
    }
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_ended = true;
        // An exit with 3 is stored as 3; death by a signal has no exit code and is stored as -1.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

int ToolProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_ended = true;
            m_status = -1;
            break;
        }
        // Draining while waiting lets a tool blocked on a full output pipe carry on and exit.
        Pump(20);
    }
    // Picks up what the tool wrote just before it ended, so that it is in m_collected when the
    // status is returned.
    Output();
    return m_status;
}

}  // namespace zor::net::test
