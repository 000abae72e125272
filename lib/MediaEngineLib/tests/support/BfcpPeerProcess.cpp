/*
 * Runs a BFCP peer program as a child under timeout(1) and turns its output into a growing list of
 * lines that a test can wait on. The constructor spawns the child and starts a reader thread,
 * which appends to m_lines under m_mutex and signals m_changed, where WaitFor sleeps. Commands go
 * the other way through Send. Lines are never removed, so an index from WaitFor stays valid for
 * Line and can start the next search. Finish closes the input and reaps the child; the destructor
 * joins the reader after that.
 */
#include "BfcpPeerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

extern char** environ;

namespace zor::mediaengine::test {

std::string BfcpPeerProcess::DefaultPath() {
#ifdef BFCP_PEER_PATH
    return BFCP_PEER_PATH;
#else
    return "bfcp_peer";
#endif
}

// With timeoutSeconds 60 the peer gets "--timeout 60", while timeout(1) steps in at 70 seconds and
// kills 5 seconds later if that did not help. A failed set-up step returns early with m_pid still
// -1, so Started() is false.
BfcpPeerProcess::BfcpPeerProcess(const BfcpPeerOptions& o, const std::string& path) {
    // timeout(1) ends the peer some seconds after its own time-out, in case
    // its loop hangs.
    std::vector<std::string> argv = {"timeout",
                                     "-k",
                                     "5",
                                     std::to_string(o.timeoutSeconds + 10),
                                     path,
                                     "--role",
                                     o.role,
                                     "--transport",
                                     o.transport,
                                     "--address",
                                     o.address,
                                     "--port",
                                     std::to_string(o.port),
                                     "--conf",
                                     std::to_string(o.conference),
                                     "--user",
                                     std::to_string(o.user),
                                     "--floor",
                                     std::to_string(o.floor),
                                     "--timeout",
                                     std::to_string(o.timeoutSeconds)};
    if (!o.remote.empty()) {
        argv.push_back("--remote");
        argv.push_back(o.remote);
    }
    argv.insert(argv.end(), o.extra.begin(), o.extra.end());

    // Its input is a socket, so a write after it ended fails with EPIPE
    // instead of raising SIGPIPE here.
    int in[2];
    int out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The descriptors were made close-on-exec, but the copies dup2 makes are not, so the child
    // keeps just these two as its input and output.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new process group numbered like its pid, so Finish
    // can signal timeout and the peer together through -m_pid.
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args;
    // The pointers refer to the strings inside argv, which must stay unchanged until the spawn.
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "timeout", &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed in this process by now. If out[1] stayed open here, the reader
    // would never see the end of the output.
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return;
    }
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
    // Started last, because Read uses m_out without a lock.
    m_reader = std::thread([this] { Read(); });
}

BfcpPeerProcess::~BfcpPeerProcess() {
    if (m_pid > 0) {
        Finish();
    }
    // Needed even when a test has already called Finish. m_out is closed after the join, so the
    // reader never reads a closed or reused descriptor.
    if (m_reader.joinable()) {
        m_reader.join();
    }
    if (m_out >= 0) {
        ::close(m_out);
    }
}

void BfcpPeerProcess::Read() {
    // Holds the unfinished line between reads: "ready po" followed by "rt=5004\n" gives the one
    // line "ready port=5004".
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t r = ::read(m_out, buf, sizeof buf);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        pending.append(buf, static_cast<std::size_t>(r));
        std::size_t nl;
        std::vector<std::string> got;
        while ((nl = pending.find('\n')) != std::string::npos) {
            got.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
        if (!got.empty()) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.insert(m_lines.end(), got.begin(), got.end());
            m_changed.notify_all();
        }
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Output that ends without a newline still counts as a line. It is added under the same lock
    // as m_closed, so a waiter sees both together.
    if (!pending.empty()) {
        m_lines.push_back(pending);
    }
    m_closed = true;
    m_changed.notify_all();
}

std::uint16_t BfcpPeerProcess::Port(std::chrono::milliseconds timeout) {
    const std::size_t i =
        WaitFor([](const std::string& l) { return l.rfind("ready ", 0) == 0; }, 0, timeout);
    if (i == npos) {
        return 0;
    }
    const auto port = Field(Line(i), "port");
    return port ? static_cast<std::uint16_t>(std::stoul(*port)) : 0;
}

bool BfcpPeerProcess::Send(const std::string& command) {
    if (m_in < 0) {
        return false;
    }
    const std::string line = command + "\n";
    std::size_t off = 0;
    while (off < line.size()) {
        // The socket may take only a part of the line, so the loop goes on from off until all of
        // it is written.
        const ssize_t w = ::send(m_in, line.data() + off, line.size() - off, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        off += static_cast<std::size_t>(w);
    }
    return true;
}

// `match` runs with m_mutex held, so it must not call Line, Lines or Transcript, which take the
// same mutex.
std::size_t BfcpPeerProcess::WaitFor(const std::function<bool(const std::string&)>& match,
                                     std::size_t from, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::size_t found = npos;
    m_changed.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < m_lines.size(); ++i) {
            if (match(m_lines[i])) {
                found = i;
                return true;
            }
        }
        // Lines already checked are skipped at the next wake-up. Once the output has closed no
        // more can come, so the wait ends before its limit.
        from = std::max(from, m_lines.size());
        return m_closed;
    });
    return found;
}

std::size_t BfcpPeerProcess::WaitFor(const std::string& head,
                                     const std::vector<std::string>& fields, std::size_t from,
                                     std::chrono::milliseconds timeout) {
    return WaitFor([&](const std::string& l) { return Matches(l, head, fields); }, from, timeout);
}

std::string BfcpPeerProcess::Line(std::size_t index) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return index < m_lines.size() ? m_lines[index] : std::string();
}

std::vector<std::string> BfcpPeerProcess::Lines() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::string BfcpPeerProcess::Transcript() const {
    std::ostringstream o;
    for (const auto& l : Lines()) {
        o << "  " << l << '\n';
    }
    return o.str();
}

int BfcpPeerProcess::Finish(std::chrono::milliseconds timeout) {
    if (m_in >= 0) {
        ::close(m_in);
        m_in = -1;
    }
    if (m_pid <= 0) {
        return m_status;
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // A child ended by a signal reports 128 plus its number, as shells do: signal 9 gives
            // 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (r < 0 || std::chrono::steady_clock::now() > end) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_status = -1;
            break;
        }
        // Polling the child's end: waitpid has no time-out of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is reaped, so its pid is forgotten; a later Finish returns the stored status.
    m_pid = -1;
    return m_status;
}

std::optional<std::string> BfcpPeerProcess::Field(const std::string& line, const std::string& key) {
    std::istringstream in(line);
    std::string word;
    const std::string prefix = key + "=";
    while (in >> word) {
        // The '=' is part of the prefix, so key "port" does not find "ports=1". The first matching
        // word wins, and a value ends at white space.
        if (word.rfind(prefix, 0) == 0) {
            return word.substr(prefix.size());
        }
    }
    return std::nullopt;
}

bool BfcpPeerProcess::Matches(const std::string& line, const std::string& head,
                              const std::vector<std::string>& fields) {
    // The added space makes "recv" refuse a line starting with "recvd"; a line of the bare head
    // does not match either.
    if (line.rfind(head + " ", 0) != 0) {
        return false;
    }
    for (const auto& f : fields) {
        // An entry without '=' only asks that the key be present, whatever its value.
        const auto eq = f.find('=');
        const auto v = Field(line, f.substr(0, eq));
        if (!v || (eq != std::string::npos && *v != f.substr(eq + 1))) {
            return false;
        }
    }
    return true;
}

}  // namespace zor::mediaengine::test
