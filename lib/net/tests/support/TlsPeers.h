#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"

// Far ends for TLS tests: a small certificate authority made with the
// openssl tool, and openssl commands (s_server, s_client) as child
// processes. Setup failures throw std::runtime_error; every wait is bounded.
namespace zor::net::test {

using namespace std::chrono_literals;

// A CA with an intermediate, and leaf certificates issued by either, in a
// temporary directory (P-256 keys, quick to make).
class TestPki {
public:
    TestPki();

    // SSL_CERT_FILE names the root, SSL_CERT_DIR an empty directory: the
    // root is the only trust anchor of contexts that load the default paths.
    void Trust() const;

    const std::string& Dir() const { return m_dir.Path(); }
    std::string RootCert() const { return m_dir.Path("root.pem"); }
    std::string IntermediateCert() const { return m_dir.Path("inter.pem"); }
    // A leaf for "localhost" (CN and DNS name) issued by the root.
    std::string ServerCert() const { return m_dir.Path("server.pem"); }
    std::string ServerKey() const { return m_dir.Path("server.key"); }
    // A leaf for "chain.test" issued by the intermediate.
    std::string ChainLeafCert() const { return m_dir.Path("chain.pem"); }
    std::string ChainLeafKey() const { return m_dir.Path("chain.key"); }
    // A self-signed certificate for "localhost" that no anchor vouches for.
    std::string UntrustedCert() const { return m_dir.Path("untrusted.pem"); }
    std::string UntrustedKey() const { return m_dir.Path("untrusted.key"); }

    // Issues a leaf signed by the root (or by the intermediate):
    // `subject` ("/CN=x"), extension lines for the openssl extension file
    // ("subjectAltName=DNS:x"). Returns the certificate path; the key is
    // beside it with ".key".
    std::string Issue(const std::string& name, const std::string& subject,
                      const std::string& extensions, bool byIntermediate = false) const;

private:
    zor::test::TempDir m_dir;
};

// Whole text of a file.
std::string Slurp(const std::string& path);

// An openssl command with its standard input on a pipe and its standard
// output and error collected by a thread. Killed when the object goes, and by
// `timeout(1)` after `seconds` in any case.
class OpenSslProcess {
public:
    explicit OpenSslProcess(const std::vector<std::string>& arguments, int seconds = 60);
    ~OpenSslProcess();
    OpenSslProcess(const OpenSslProcess&) = delete;
    OpenSslProcess& operator=(const OpenSslProcess&) = delete;

    void Send(const std::string& text);
    void CloseInput();
    // True once the output holds `text`, within `timeout`.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 10s);
    std::string Output() const;
    // s_server's listening port from its "ACCEPT" line.
    std::uint16_t AcceptPort(std::chrono::milliseconds timeout = 10s);
    // The exit status once it has ended within `timeout`; -1 otherwise.
    int Wait(std::chrono::milliseconds timeout = 10s);

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_outputFd = -1;
    int m_status = -1;
    bool m_reaped = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    bool m_ended = false;
    std::thread m_reader;
};

}  // namespace zor::net::test
