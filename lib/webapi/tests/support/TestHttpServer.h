#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"

namespace zor::webapi::test {

// A CA and server certificates made with the openssl command-line tool:
// "localhost.pem" (DNS:localhost, IP:127.0.0.1), "other.pem" (DNS:other.example)
// signed by "ca.pem", and "stranger.pem" (DNS:localhost) signed by a CA that
// nobody trusts. Each certificate has its key beside it (".key").
class TestPki {
public:
    TestPki();
    const std::string& Directory() const { return m_dir.Path(); }
    std::string File(const std::string& name) const { return m_dir.Path(name); }
    // An empty directory, for SSL_CERT_DIR.
    std::string EmptyDirectory() const { return m_dir.Path("empty"); }
    // Makes "ca.pem" the process's only trust anchor (SSL_CERT_FILE, and the
    // empty directory as SSL_CERT_DIR).
    void TrustOnlyCa() const;

private:
    zor::test::TempDir m_dir;
};

// An http.server of python3 on 127.0.0.1 (TLS when a certificate is given),
// run as a child process for the lifetime of the object. Its routes:
//   /echo...              200, the request as seen: "METHOD target", the
//                         fields as "Name: value" lines, an empty line, the body
//   /status/N             status N
//   /redirect/N           status N with "Location: /echo"
//   /cookies/set          Set-Cookie fields given by the query: each
//                         "c=<value>" parameter (percent-encoded) one field
//   /truncated-length     declares 100 bytes, sends 10 and closes
//   /truncated-chunked    a chunk of 100 bytes cut after 10, then closes
//   /silent               reads the request and never answers
//   /huge-length          declares 536870913 bytes, sends 10 and closes
//   /big-header           a 9,000-byte field
//   /sni                  the server name the TLS client sent (empty if none)
//   /reply/N?body=B       status N with the body B (percent-encoded); prints
//                         "authorization <its Authorization field>" first
// HEAD is answered as GET, without the body.
// The server prints "request METHOD target" for every request it reads and
// "silent" when /silent has been reached.
//
// Scripted mode (ScriptedHttpServer below) replaces the routes: each request
// is kept as "<N>.head" (its fields as "Name: value" lines) and "<N>.body"
// in a folder, N counting from 0, and answered from the routes file read at
// that moment; afterwards the server prints "saved N <path>".
class TestHttpServer {
public:
    explicit TestHttpServer(const std::string& certFile = "", const std::string& keyFile = "");
    // Scripted mode: `routesFile` holds a JSON object from path (without
    // query) to [status, body file]; other paths get 404.
    TestHttpServer(const std::string& certFile, const std::string& keyFile,
                   const std::string& routesFile, const std::string& savedDir);
    ~TestHttpServer();

    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://localhost:<port>".
    std::string Base() const;

    // Waits until the server has printed `line`; false after `limit`.
    bool WaitForLine(const std::string& line,
                     std::chrono::seconds limit = std::chrono::seconds(20));
    // Every line printed so far.
    std::vector<std::string> Lines() const;
    // The lines printed so far that begin with "request ".
    std::vector<std::string> Requests() const;
    // How many printed lines begin with `prefix`, once at least `count` do,
    // or after `limit`.
    std::size_t WaitForLinesStartingWith(const std::string& prefix, std::size_t count,
                                         std::chrono::seconds limit);
    // Requests() once it holds at least `count` lines (the server prints its
    // line after answering), or as it is after `limit`.
    std::vector<std::string> WaitForRequests(std::size_t count,
                                             std::chrono::seconds limit = std::chrono::seconds(20));

private:
    void ReadOutput(int fd);
    void Stop();

    bool m_tls;
    pid_t m_pid = -1;
    int m_port = 0;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_closed = false;
};

// A scripted TestHttpServer with its own folder: routes set per path, each
// request kept and read back by its number.
class ScriptedHttpServer {
public:
    ScriptedHttpServer(const std::string& certFile, const std::string& keyFile);

    int Port() const { return m_server->Port(); }
    std::string Base() const { return m_server->Base(); }
    // Answers `path` with `status` and `body` from the next request on.
    void Route(const std::string& path, int status, const std::string& body);
    // The same, with "{CERT}" in `body` replaced by the Base64 lines of a
    // certificate that the CA (`caFile`, `caKeyFile`) issues with openssl
    // x509 -req for the PKCS #10 request in the request's
    // wsse:BinarySecurityToken (nothing when there is none); the request is
    // kept as "<N>.csr", the certificate as "<N>.crt".
    void RouteIssuing(const std::string& path, int status, const std::string& body,
                      const std::string& caFile, const std::string& caKeyFile);
    // While held, each request is kept (its head and body readable) and its
    // answer waits until the hold ends (a minute at most).
    void Hold(bool hold);
    // Waits until `count` requests have been held; the number held.
    std::size_t WaitForHeld(std::size_t count,
                            std::chrono::seconds limit = std::chrono::seconds(20));
    // Waits until `count` requests have been answered; the number answered.
    // The server notes a request just after its answer, so a client that has
    // its answer waits here before counting.
    std::size_t WaitForSaved(std::size_t count,
                             std::chrono::seconds limit = std::chrono::seconds(20));
    // Requests answered so far.
    std::size_t Saved() const;
    // The fields ("Name: value" lines) and body of request `n`.
    std::string Head(std::size_t n) const;
    std::string Body(std::size_t n) const;
    // The path of request `n` ("" when not answered yet).
    std::string PathOf(std::size_t n) const;
    // A file the server kept for request `n` ("<n>.csr", "<n>.crt").
    std::string SavedFile(std::size_t n, const std::string& extension) const;

private:
    zor::test::TempDir m_dir;
    struct Answer {
        int status;
        std::string bodyFile;
        std::string caFile;
        std::string caKeyFile;
    };
    void WriteRoutes();
    std::map<std::string, Answer> m_routes;
    int m_files = 0;
    std::unique_ptr<TestHttpServer> m_server;
};

}  // namespace zor::webapi::test
