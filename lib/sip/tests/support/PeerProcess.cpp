#include "PeerProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace zor::sip::test {

bool LoopbackPortFree(int type, std::uint16_t port) {
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

std::uint16_t FreeSipPort(int span) {
    // Below Linux's ephemeral range (32768 up): sockets bound to port 0 by
    // tests running alongside cannot take the port between probe and bind.
    constexpr int kFirst = 20000;
    constexpr int kEnd = 32768;
    static std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 200; ++i) {
        const auto port = static_cast<std::uint16_t>(
            kFirst + random() % static_cast<unsigned>(kEnd - kFirst - span));
        bool free = true;
        for (int k = 0; k <= span && free; ++k) {
            const auto p = static_cast<std::uint16_t>(port + k);
            free = LoopbackPortFree(SOCK_DGRAM, p) && LoopbackPortFree(SOCK_STREAM, p);
        }
        if (free) {
            return port;
        }
    }
    return 0;
}

bool WaitBound(int type, std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (LoopbackPortFree(type, port)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool HaveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return ::access(program.c_str(), X_OK) == 0;
    }
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, int seconds,
                         const std::string& outPath, const std::string& errPath) {
    std::vector<std::string> words = {"timeout", "-k", "5", std::to_string(seconds)};
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (auto& w : words) {
        args.push_back(w.data());
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.empty() ? "/dev/null" : outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.empty() ? "/dev/null" : errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&m_pid, "timeout", &actions, nullptr, args.data(), environ) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

PeerProcess::~PeerProcess() {
    Stop();
}

int PeerProcess::Wait(std::chrono::milliseconds limit) {
    if (m_pid <= 0) {
        return 127;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (m_status < 0) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (std::chrono::steady_clock::now() >= end) {
            return -1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return m_status;
}

int PeerProcess::Stop() {
    if (m_pid > 0 && m_status < 0) {
        // timeout passes each signal on to the peer and, on the first, arms
        // its own SIGKILL 5 s later. Some peers (baresip) only wind down on
        // the first SIGTERM and quit at once on the second.
        ::kill(m_pid, SIGTERM);
        if (Wait(std::chrono::seconds(1)) < 0) {
            ::kill(m_pid, SIGTERM);
            if (Wait(std::chrono::seconds(7)) < 0) {
                ::kill(m_pid, SIGKILL);
                Wait(std::chrono::seconds(5));
            }
        }
    }
    return m_status;
}

}  // namespace zor::sip::test
