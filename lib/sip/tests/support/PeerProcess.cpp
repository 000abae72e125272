/*
 * Finds free loopback ports, runs a peer program under timeout(1), and tells from /proc whether
 * that program has bound its port. A caller takes a port from FreeSipPort, starts a PeerProcess
 * that uses it and then calls WaitListening, which matches the sockets bound to the port against
 * the descriptors held by the process tree. When that fails, EndedOnTakenPort tells a lost race
 * for the port from other failures. Wait and Stop share m_status, which is filled once when the
 * child is collected.
 */
#include "PeerProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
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

namespace {

// Test processes running alongside pick from the same range: each port handed
// out is claimed by an abstract Unix socket named after it, held by this
// process, so no other test process hands it out while its peer has yet to
// bind it. The last claims are kept (a test uses a few ports; older ones
// belong to tests already over), the oldest are let go.
class PortClaims {
public:
    bool Claim(std::uint16_t port) {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return true;  // nothing to claim with: the probe alone decides
        }
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string name = "velmora-test-port-" + std::to_string(port);
        // The leading zero byte of sun_path makes the name abstract: no file is left behind, and
        // the kernel frees the name when the descriptor closes, even if the test crashes.
        std::memcpy(a.sun_path + 1, name.data(), name.size());
        // All bytes within the length count as part of an abstract name, so it must end right
        // after the text.
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        // The bind fails when another process holds the name, and equally when this one claimed
        // the port earlier and still keeps it.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0) {
            ::close(fd);
            return false;
        }
        m_fds.push_back(fd);
        while (m_fds.size() > kKept) {
            ::close(m_fds.front());
            m_fds.pop_front();
        }
        return true;
    }

private:
    // A pick with span 5 claims six ports, so the last ten such picks stay reserved.
    static constexpr std::size_t kKept = 64;
    std::deque<int> m_fds;
};

}  // namespace

// Returns a port for which it and the `span` ports after it are free for both UDP and TCP, or 0
// after 200 failed draws. Callers must check for 0.
std::uint16_t FreeSipPort(int span) {
    // Below Linux's ephemeral range (32768 up): sockets bound to port 0 by
    // tests running alongside cannot take the port between probe and bind.
    constexpr int kFirst = 20000;
    constexpr int kEnd = 32768;
    static std::mutex mutex;
    static std::mt19937 random(std::random_device{}());
    static PortClaims claims;
    // The generator and the claims are shared by the threads of the process.
    const std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < 200; ++i) {
        // Subtracting `span` keeps the last port below kEnd: with span 5 the highest start is
        // 32762 and the range ends at 32767.
        const auto port = static_cast<std::uint16_t>(
            kFirst + random() % static_cast<unsigned>(kEnd - kFirst - span));
        bool free = true;
        for (int k = 0; k <= span && free; ++k) {
            const auto p = static_cast<std::uint16_t>(port + k);
            free = LoopbackPortFree(SOCK_DGRAM, p) && LoopbackPortFree(SOCK_STREAM, p);
        }
        // Claims come after the whole range passed the probe, so a range with a taken port uses up
        // none of the kept claims.
        for (int k = 0; k <= span && free; ++k) {
            free = claims.Claim(static_cast<std::uint16_t>(port + k));
        }
        if (free) {
            return port;
        }
    }
    return 0;
}

// Waits until a bind to the port fails, whoever holds it. Where it matters that the peer itself is
// the holder, WaitListening is the one to use.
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

namespace {

// The sockets ("socket:[inode]") of `type` bound to `port` on loopback or any
// address.
std::vector<std::string> BoundSocketInodes(int type, std::uint16_t port) {
    std::ifstream table(type == SOCK_DGRAM ? "/proc/net/udp" : "/proc/net/tcp");
    char hexPort[8];
    // The table gives ports as four upper-case hex digits: 5070 becomes ":13CE".
    std::snprintf(hexPort, sizeof hexPort, ":%04X", static_cast<unsigned>(port));
    std::vector<std::string> inodes;
    std::string line;
    std::getline(table, line);  // the column titles
    while (std::getline(table, line)) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        std::istringstream fields(line);
        std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode)) {
            continue;
        }
        if (inode != "0" && (local == std::string("0100007F") + hexPort ||
                             local == std::string("00000000") + hexPort)) {
            inodes.push_back("socket:[" + inode + "]");
        }
    }
    return inodes;
}

// `pid` and every process below it.
void AddProcessTree(pid_t pid, std::vector<pid_t>& out) {
    out.push_back(pid);
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    pid_t child = 0;
    while (children >> child) {
        AddProcessTree(child, out);
    }
}

bool HoldsAnyOf(pid_t pid, const std::vector<std::string>& sockets) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    // The process may end meanwhile: errors end the search.
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        // A descriptor closed during the scan spoils its own link and no more; a separate error
        // code lets the search go on with the next one.
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(it->path(), linkError);
        // A socket descriptor links to text such as "socket:[12345]", the same form
        // BoundSocketInodes builds.
        if (!linkError &&
            std::find(sockets.begin(), sockets.end(), target.string()) != sockets.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace

// A name with a slash is tested as a path; others are looked up along PATH. Empty PATH entries are
// skipped.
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
                         const std::string& outPath, const std::string& errPath)
    : PeerProcess(argv, seconds, outPath, errPath, false) {}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, int seconds,
                         const std::string& outPath, const std::string& errPath, bool pipeInput)
    : m_errPath(errPath) {
    // For kamailio and 90 seconds the command begins "timeout -k 5 90 /usr/sbin/kamailio": SIGTERM
    // after 90 s, SIGKILL 5 s later. The limit holds even when the test itself dies first.
    std::vector<std::string> words = {"timeout", "-k", "5", std::to_string(seconds)};
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    // These pointers refer into `words`, which must stay unchanged until the spawn below.
    for (auto& w : words) {
        args.push_back(w.data());
    }
    args.push_back(nullptr);
    int input[2] = {-1, -1};
    if (pipeInput) {
        // A peer that ended must not end the test with SIGPIPE: Send then
        // answers false.
        ::signal(SIGPIPE, SIG_IGN);
        // Without close-on-exec the child would inherit the write end of its own input and never
        // see end of file after CloseInput. The copy dup2 makes as descriptor 0 stays open.
        if (::pipe2(input, O_CLOEXEC) != 0) {
            return;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeInput) {
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    } else {
        // The peer reads end of file at once and cannot take input meant for the test.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, outPath.empty() ? "/dev/null" : outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.empty() ? "/dev/null" : errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // This starts timeout, so a missing peer program does not fail here: timeout then exits with
    // status 127.
    if (posix_spawnp(&m_pid, "timeout", &actions, nullptr, args.data(), environ) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (pipeInput) {
        ::close(input[0]);
        if (m_pid > 0) {
            // With the read end closed above, a write after the peer has gone fails with EPIPE.
            m_input = input[1];
        } else {
            ::close(input[1]);
        }
    }
}

// Writes on until the whole line is out, since a pipe may accept just a part. On false, some of
// the line may already have been written.
bool PeerProcess::Send(const std::string& line) {
    if (m_input < 0) {
        return false;
    }
    const std::string data = line + "\n";
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(m_input, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void PeerProcess::CloseInput() {
    if (m_input >= 0) {
        ::close(m_input);
        // Makes a second call do nothing, as when Stop is called directly and again by the
        // destructor, and makes later Send calls answer false.
        m_input = -1;
    }
}

PeerProcess::~PeerProcess() {
    Stop();
}

bool PeerProcess::WaitListening(int type, std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0 && Running()) {
        const auto sockets = BoundSocketInodes(type, port);
        if (!sockets.empty()) {
            // Built anew in each round, because the peer may have forked since the last one. While
            // nothing is bound to the port the walk is spared.
            std::vector<pid_t> tree;
            AddProcessTree(m_pid, tree);
            for (const pid_t pid : tree) {
                if (HoldsAnyOf(pid, sockets)) {
                    return true;
                }
            }
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Needs an error file and an ended process; without either the answer is false. StartKamailio
// tries another port on true.
bool PeerProcess::EndedOnTakenPort() {
    if (Running() || m_errPath.empty()) {
        return false;
    }
    std::ifstream in(m_errPath);
    const std::string errors((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    return errors.find("Address already in use") != std::string::npos;
}

// Gives the exit status, 128 plus the signal number after a signal (SIGKILL, 9, reads as 137), -1
// when the limit passes, or 127 when nothing was started. waitpid can collect a child just once,
// so the status is kept for later calls.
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
    // Runs even when the process has already ended, so the descriptor is released in any case.
    CloseInput();
    if (m_pid > 0 && m_status < 0) {
        // timeout passes each signal on to the peer and, on the first, arms
        // its own SIGKILL 5 s later. Some peers (baresip) only wind down on
        // the first SIGTERM and quit at once on the second.
        ::kill(m_pid, SIGTERM);
        if (Wait(std::chrono::seconds(1)) < 0) {
            ::kill(m_pid, SIGTERM);
            // Seven seconds leave room for the SIGKILL that timeout sends 5 s after the first
            // signal. At worst Stop takes about 1 + 7 + 5 = 13 s, and it returns -1 if no status
            // could be collected.
            if (Wait(std::chrono::seconds(7)) < 0) {
                ::kill(m_pid, SIGKILL);
                Wait(std::chrono::seconds(5));
            }
        }
    }
    return m_status;
}

}  // namespace zor::sip::test
