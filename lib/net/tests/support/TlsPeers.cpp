/*
 * Builds a small certificate hierarchy with the openssl tool and runs openssl commands as child
 * processes that a test can talk to. TestPki does its work in the constructor, where each signing
 * step needs the files of the one before; Issue can add leaves later. OpenSslProcess connects the
 * child to two pipes: the test writes to one, and a reader thread collects the other into
 * m_output. That text and m_ended are shared under m_mutex, and m_changed wakes the waiting
 * methods. Ending the child is what lets the reader thread finish.
 */
#include "TlsPeers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace zor::net::test {
namespace {

// Standard error is merged into the output so that the exception carries openssl's own message.
void Run(const std::string& command) {
    const zor::test::ToolResult result = zor::test::RunTool(command + " 2>&1", 60);
    if (result.status != 0) {
        throw std::runtime_error("failed: " + command + "\n" + result.output);
    }
}

// Builds the command only; the caller passes it to Run.
std::string NewKey(const std::string& path) {
    return "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
           zor::test::ShellQuote(path);
}

}  // namespace

std::string Slurp(const std::string& path) {
    return zor::test::ReadWholeFile(path);
}

// The order matters: the root must exist before it signs the intermediate and the "server" leaf,
// and the intermediate before it signs the "chain" leaf.
TestPki::TestPki() {
    const std::string d = m_dir.Path() + "/";
    m_dir.MakeDirectory("empty");
    m_dir.Write("ca.ext",
                "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n");
    Run(NewKey(d + "root.key"));
    Run("openssl req -x509 -new -key " + d + "root.key -out " + d +
        "root.pem -days 3 -subj /CN=Velmora\\ Test\\ Root -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    Run(NewKey(d + "inter.key"));
    Run("openssl req -new -key " + d + "inter.key -out " + d +
        "inter.csr -subj /CN=Velmora\\ Test\\ Intermediate");
    // Without ca.ext the intermediate would not be marked as a CA, and verification of chain.pem
    // through it would fail.
    Run("openssl x509 -req -in " + d + "inter.csr -CA " + d + "root.pem -CAkey " + d +
        "root.key -set_serial 2 -days 3 -out " + d + "inter.pem -extfile " + d + "ca.ext");
    Issue("server", "/CN=localhost", "subjectAltName=DNS:localhost\n");
    // The leaf under the intermediate.
    m_dir.Write("chain.ext", "subjectAltName=DNS:chain.test\nbasicConstraints=CA:FALSE\n");
    Run(NewKey(d + "chain.key"));
    Run("openssl req -new -key " + d + "chain.key -out " + d + "chain.csr -subj /CN=chain.test");
    Run("openssl x509 -req -in " + d + "chain.csr -CA " + d + "inter.pem -CAkey " + d +
        "inter.key -set_serial 3 -days 3 -out " + d + "chain.pem -extfile " + d + "chain.ext");
    // It carries the same name as server.pem, so a host name check on "localhost" passes and only
    // the missing trust can reject it.
    Run(NewKey(d + "untrusted.key"));
    Run("openssl req -x509 -new -key " + d + "untrusted.key -out " + d +
        "untrusted.pem -days 3 -subj /CN=localhost -addext subjectAltName=DNS:localhost");
}

std::string TestPki::Issue(const std::string& name, const std::string& subject,
                           const std::string& extensions, bool byIntermediate) const {
    const std::string issuer = byIntermediate ? "inter" : "root";
    const std::string base = m_dir.Path(name);
    // CA:FALSE is already written here, so `extensions` should not set basicConstraints again. The
    // caller's lines need their own line breaks between them.
    m_dir.Write(name + ".ext", "basicConstraints=CA:FALSE\n" + extensions);
    Run(NewKey(base + ".key"));
    Run("openssl req -new -key " + base + ".key -out " + base + ".csr -subj " +
        zor::test::ShellQuote(subject));
    // The serial's decimal digits are read as hexadecimal: "server" has six letters, so 100 + 6
    // becomes 0x106, which is 262.
    Run("openssl x509 -req -in " + base + ".csr -CA " + m_dir.Path(issuer + ".pem") + " -CAkey " +
        m_dir.Path(issuer + ".key") + " -set_serial 0x" + std::to_string(100 + name.size()) +
        " -days 3 -out " + base + ".pem -extfile " + base + ".ext");
    return base + ".pem";
}

// Changes the environment of the whole process and leaves it so. Call it before a context loads
// its default paths, and while no other thread uses the environment.
void TestPki::Trust() const {
    ::setenv("SSL_CERT_FILE", RootCert().c_str(), 1);
    ::setenv("SSL_CERT_DIR", m_dir.Path("empty").c_str(), 1);
}

OpenSslProcess::OpenSslProcess(const std::vector<std::string>& arguments, int seconds) {
    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's pipe ends out of child processes. A child holding the write
    // end of its own input would never see it end after CloseInput. The dup2 actions below give
    // the child copies without that flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    std::vector<std::string> words = {"timeout", std::to_string(seconds), "openssl"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `words`, which must stay unchanged until the spawn
    // has returned.
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // The child gets this process's environment, including what Trust() has set. Success means
    // only that timeout(1) was started; if it cannot find openssl, that shows as exit status 127
    // from Wait.
    const int rc = posix_spawnp(&m_pid, "timeout", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_input = in[1];
    m_outputFd = out[0];
    // The destructor does not run when a constructor throws, so the parent's ends are closed here.
    // The reader thread has not started yet.
    if (rc != 0) {
        ::close(m_input);
        ::close(m_outputFd);
        throw std::runtime_error("cannot start openssl");
    }
    m_reader = std::thread([this] {
        char buffer[4096];
        for (;;) {
            // The read happens without the lock, so Output and WaitFor are not held up while the
            // child is silent. Zero means that every write end is closed.
            const ssize_t n = ::read(m_outputFd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            std::lock_guard lock(m_mutex);
            m_output.append(buffer, static_cast<std::size_t>(n));
            m_changed.notify_all();
        }
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    });
}

// The child is ended before the join, because the reader leaves its loop only when the pipe ends.
// The descriptor is closed last, since the thread reads from it until then. A child already reaped
// by Wait is not signalled, as its pid may belong to another process.
OpenSslProcess::~OpenSslProcess() {
    CloseInput();
    if (!m_reaped) {
        // timeout(1) hands SIGTERM on to openssl and exits with it.
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
    ::close(m_outputFd);
}

void OpenSslProcess::Send(const std::string& text) {
    // A pipe may take only part of the text, so writing resumes after the bytes already accepted.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_input, text.data() + done, text.size() - done);
        if (n <= 0) {
            throw std::runtime_error("write to openssl failed");
        }
        done += static_cast<std::size_t>(n);
    }
}

void OpenSslProcess::CloseInput() {
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
}

// Searches everything collected so far without consuming it, so text that arrived before the call,
// or matched an earlier one, succeeds at once.
bool OpenSslProcess::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout,
                              [&] { return m_output.find(text) != std::string::npos; });
}

std::string OpenSslProcess::Output() const {
    std::lock_guard lock(m_mutex);
    return m_output;
}

std::uint16_t OpenSslProcess::AcceptPort(std::chrono::milliseconds timeout) {
    // "ACCEPT 127.0.0.1:41234" on a line of its own.
    auto port = [this]() -> int {
        const std::size_t at = m_output.find("ACCEPT ");
        const std::size_t end = at == std::string::npos ? at : m_output.find('\n', at);
        if (end == std::string::npos) {
            return -1;
        }
        const std::size_t colon = m_output.rfind(':', end);
        return colon == std::string::npos || colon < at ? -1
                                                        : std::atoi(m_output.c_str() + colon + 1);
    };
    std::unique_lock lock(m_mutex);
    // The end of the output also stops the wait, so a command that fails at once is reported
    // without using up the timeout.
    m_changed.wait_for(lock, timeout, [&] { return m_ended || port() >= 0; });
    if (port() <= 0) {
        throw std::runtime_error("openssl did not listen:\n" + m_output);
    }
    return static_cast<std::uint16_t>(port());
}

// Polls every 10 ms, and at least once even with a zero timeout. The status is kept, so later
// calls return it again; -1 stands both for a child still running and for one ended by a signal.
int OpenSslProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_reaped) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_reaped = true;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return m_status;
}

}  // namespace zor::net::test
