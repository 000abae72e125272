/*
 * Runs a python3 HTTP server as a child process and lets tests wait for what it reports. The child
 * prints one line per event; a reader thread splits its output into lines kept under a mutex, and
 * the waiting calls sleep on a condition variable until enough lines are there or the output ends.
 * The constructor returns only once the port line has arrived. The scripted wrapper steers the
 * same child through files (routes, bodies, a hold marker) and learns its progress from the "held"
 * and "saved" lines.
 */
#include "TestHttpServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child
// inherits the environment as it is at that moment.
extern char** environ;

namespace zor::webapi::test {

namespace {

// Run with python3 -c, so the script's sys.argv[1] to [4] are certificate, key, routes file and
// folder. In scripted mode the order of steps matters: a request takes its number under a lock,
// its head and body are written, then any hold is waited out, and only then are the routes read.
// So a held request can be inspected, and a route changed during the hold applies to it. The
// "saved" line follows the reply.
constexpr const char* kServerScript = R"PY(
import ctypes, json, os, socket, ssl, sys, threading, time, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Killed with the test process, even when that one aborts (PR_SET_PDEATHSIG).
ctypes.CDLL(None).prctl(1, 9)

last_sni = ['']
# Scripted mode: a routes file (JSON: path -> [status, body file]) read at
# every request, and a folder where each request is kept as N.head, N.body.
routes_file = sys.argv[3] if len(sys.argv) > 4 else ''
saved_dir = sys.argv[4] if len(sys.argv) > 4 else ''
saved_count = [0]
saved_lock = threading.Lock()
out_lock = threading.Lock()

# One whole line per write: print() writes the text and its newline apart, so
# lines from handler threads could merge and a "saved" line would be lost.
def emit(line):
    with out_lock:
        sys.stdout.write(line + '\n')
        sys.stdout.flush()

# Issues a certificate for the PKCS #10 request of a GetAndPublishCert body
# with the CA given; returns its Base64 lines ('' when there is no request).
def issue(body, base, ca, ca_key):
    text = body.decode('utf-8', 'replace')
    start = text.find('<wsse:BinarySecurityToken')
    start = text.find('>', start) + 1 if start >= 0 else -1
    end = text.find('</wsse:BinarySecurityToken>', start)
    if start <= 0 or end < 0:
        return b''
    with open(base + '.csr', 'w') as f:
        f.write(text[start:end])
    import subprocess
    done = subprocess.run(['openssl', 'x509', '-req', '-in', base + '.csr', '-CA', ca,
                           '-CAkey', ca_key, '-set_serial', '7', '-days', '1',
                           '-out', base + '.crt'], capture_output=True)
    if done.returncode != 0:
        return b''
    with open(base + '.crt', 'rb') as f:
        lines = f.read().splitlines()
    return b'\n'.join(line for line in lines if not line.startswith(b'-----'))

class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def reply(self, code, body=b'', fields=()):
        self.send_response(code)
        self.send_header('Content-Type', 'text/plain')
        for name, value in fields:
            self.send_header(name, value)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Connection', 'close')
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)
        self.close_connection = True

    def cut(self):
        self.wfile.flush()
        self.connection.shutdown(socket.SHUT_RDWR)
        self.close_connection = True

    def handle_any(self):
        emit('request %s %s' % (self.command, self.path))
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        path, _, query = self.path.partition('?')
        if routes_file:
            with saved_lock:
                n = saved_count[0]
                saved_count[0] += 1
            base = os.path.join(saved_dir, '%d' % n)
            with open(base + '.head', 'w', encoding='latin-1') as f:
                f.write(''.join('%s: %s\n' % (k, v) for k, v in self.headers.items()))
            with open(base + '.body', 'wb') as f:
                f.write(body)
            # While the hold file is there the answer waits (a minute at most).
            if os.path.exists(routes_file + '.hold'):
                emit('held %d %s' % (n, path))
                deadline = time.monotonic() + 60
                while os.path.exists(routes_file + '.hold') and time.monotonic() < deadline:
                    time.sleep(0.02)
            with open(routes_file) as f:
                routes = json.load(f)
            if path in routes:
                status, body_file = routes[path][0], routes[path][1]
                with open(body_file, 'rb') as f:
                    text = f.read()
                if len(routes[path]) > 2:
                    text = text.replace(b'{CERT}', issue(body, base, *routes[path][2:]))
                self.reply(status, text, [('X-Saved', str(n))])
            else:
                self.reply(404, b'no route')
            emit('saved %d %s' % (n, path))
            return
        if path.startswith('/status/'):
            self.reply(int(path[8:]), b'status')
        elif path.startswith('/redirect/'):
            self.reply(int(path[10:]), b'moved', [('Location', '/echo')])
        elif path == '/cookies/set':
            values = urllib.parse.parse_qs(query).get('c', [])
            self.reply(200, b'cookies', [('Set-Cookie', v) for v in values])
        elif path == '/truncated-length':
            self.send_response(200)
            self.send_header('Content-Length', '100')
            self.end_headers()
            self.wfile.write(b'x' * 10)
            self.cut()
        elif path == '/truncated-chunked':
            self.send_response(200)
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            self.wfile.write(b'64\r\n' + b'x' * 10)
            self.cut()
        elif path == '/silent':
            emit('silent')
            time.sleep(600)
        elif path == '/huge-length':
            self.send_response(200)
            self.send_header('Content-Length', '536870913')
            self.end_headers()
            self.wfile.write(b'x' * 10)
            self.cut()
        elif path == '/big-header':
            self.reply(200, b'big', [('X-Filler', 'y' * 9000)])
        elif path == '/sni':
            self.reply(200, last_sni[0].encode())
        elif path.startswith('/reply/'):
            emit('authorization %s' % (self.headers.get('Authorization') or ''))
            text = urllib.parse.parse_qs(query).get('body', [''])[0]
            self.reply(int(path[7:]), text.encode())
        else:
            text = '%s %s\n' % (self.command, self.path)
            text += ''.join('%s: %s\n' % (k, v) for k, v in self.headers.items())
            self.reply(200, text.encode('latin-1') + b'\n' + body)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any

server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
if len(sys.argv) > 2 and sys.argv[1]:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    def note_sni(sock, name, ctx):
        last_sni[0] = name or ''
    context.sni_callback = note_sni
    server.socket = context.wrap_socket(server.socket, server_side=True)
emit('port %d' % server.server_address[1])
server.serve_forever()
)PY";

// The 2>&1 puts the tool's error messages into the output, so the exception shows why a command
// failed.
void Run(const std::string& command) {
    const zor::test::ToolResult result = zor::test::RunTool(command + " 2>&1", 60);
    if (result.status != 0) {
        throw std::runtime_error("failed: " + command + "\n" + result.output);
    }
}

}  // namespace

// The order is fixed: leaf.ext is read by each makeLeaf, and a CA's key and certificate must exist
// before it signs a leaf. A failing command throws and ends the construction.
TestPki::TestPki() {
    const std::string d = zor::test::ShellQuote(m_dir.Path());
    m_dir.MakeDirectory("empty");
    m_dir.Write("leaf.ext",
                "basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n");
    // With -nodes the private keys are written unencrypted, so neither the signing commands nor
    // the server's load_cert_chain needs a passphrase.
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    auto makeCa = [&](const std::string& name) {
        Run("openssl req -x509 " + key + " -keyout " + d + "/" + name + ".key -out " + d + "/" +
            name + ".pem -days 2 -subj '/CN=" + name + " test CA'" +
            " -addext basicConstraints=critical,CA:TRUE" +
            " -addext keyUsage=critical,keyCertSign,cRLSign");
    };
    // Makes a key with a request, then has the CA sign it. The extensions are given at signing
    // through -extfile, because the request itself carries none of them.
    auto makeLeaf = [&](const std::string& name, const std::string& ca, const std::string& cn,
                        const std::string& san) {
        // For "other" this gives the three shared lines followed by
        // "subjectAltName=DNS:other.example".
        m_dir.Write(name + ".ext", zor::test::ReadWholeFile(m_dir.Path("leaf.ext")) +
                                       "subjectAltName=" + san + "\n");
        Run("openssl req " + key + " -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
            ".csr -subj '/CN=" + cn + "'");
        Run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/" + ca +
            ".pem -CAkey " + d + "/" + ca + ".key -CAcreateserial -days 2 -out " + d + "/" + name +
            ".pem -extfile " + d + "/" + name + ".ext");
    };
    makeCa("ca");
    makeCa("unknown");
    makeLeaf("localhost", "ca", "localhost", "DNS:localhost,IP:127.0.0.1");
    makeLeaf("other", "ca", "other.example", "DNS:other.example");
    // Has the same names as the "localhost" leaf, so a client trusting only "ca.pem" refuses it
    // for its issuer and not for a name mismatch.
    makeLeaf("stranger", "unknown", "localhost", "DNS:localhost,IP:127.0.0.1");
}

// Changes the environment of the whole process, replacing earlier values. Call it before the TLS
// client loads its default trust store and before other threads use the environment; the paths lie
// in this object's directory.
void TestPki::TrustOnlyCa() const {
    ::setenv("SSL_CERT_FILE", File("ca.pem").c_str(), 1);
    ::setenv("SSL_CERT_DIR", EmptyDirectory().c_str(), 1);
}

TestHttpServer::TestHttpServer(const std::string& certFile, const std::string& keyFile)
    : TestHttpServer(certFile, keyFile, "", "") {}

TestHttpServer::TestHttpServer(const std::string& certFile, const std::string& keyFile,
                               const std::string& routesFile, const std::string& savedDir)
    : m_tls(!certFile.empty()) {
    // Both ends are close-on-exec, so an unrelated child does not keep the write end open and
    // delay the end of file. The copy that dup2 makes on the server's stdout does not carry the
    // flag and survives the exec.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> args = {"/usr/bin/python3", "-c", kServerScript};
    // Scripted mode without TLS still passes the two certificate arguments, as empty strings, to
    // keep the positions: the script looks for the routes file at index 3 and the folder at index
    // 4, and takes an empty index 1 as plain HTTP.
    if (m_tls || !routesFile.empty()) {
        args.push_back(certFile);
        args.push_back(keyFile);
    }
    if (!routesFile.empty()) {
        args.push_back(routesFile);
        args.push_back(savedDir);
    }
    // These pointers refer to the strings in args, which must stay unchanged until the spawn has
    // returned.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // Returns the error number itself instead of setting errno, and takes argv[0] as a path
    // without searching PATH.
    const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start python3");
    }
    // The thread now owns the read end and closes it. As the parent's write end is closed already,
    // the read ends once the child is gone.
    m_reader = std::thread([this, fd = fds[0]] { ReadOutput(fd); });

    std::unique_lock lock(m_mutex);
    // The m_closed test ends the wait at once when the child exits early, for example over a
    // certificate it cannot load, instead of using up the 30 seconds.
    const bool started = m_changed.wait_for(lock, std::chrono::seconds(30), [this] {
        return m_closed || (!m_lines.empty() && m_lines.front().starts_with("port "));
    });
    if (!started || m_lines.empty()) {
        // Stop() joins the reader, which needs this mutex to finish, so holding it here would
        // deadlock. The destructor does not run when a constructor throws, hence the explicit
        // call.
        lock.unlock();
        Stop();
        throw std::runtime_error("test HTTP server did not start");
    }
    // "port 40123" gives 40123: the prefix with its space is five characters long.
    m_port = std::stoi(m_lines.front().substr(5));
}

TestHttpServer::~TestHttpServer() {
    Stop();
}

// The kill must come before the join, because the reader leaves its loop only when the pipe ends.
// waitpid reaps the child, and the reset of m_pid together with the joinable test lets a second
// call do nothing.
void TestHttpServer::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

std::string TestHttpServer::Base() const {
    return (m_tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(m_port);
}

// A read may end in the middle of a line, so the rest waits in pending: "port 40" followed by
// "123\n" yields the single line "port 40123". Text without a newline at the end of the output is
// not kept.
void TestHttpServer::ReadOutput(int fd) {
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            m_changed.notify_all();
        }
    }
    ::close(fd);
    // Set under the mutex so that a waiter cannot test the flag, miss this notification and then
    // sleep until its limit.
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

// Lines printed before the call count too, so an earlier equal line satisfies it at once. It also
// gives false as soon as the output ends without the line.
bool TestHttpServer::WaitForLine(const std::string& line, std::chrono::seconds limit) {
    std::unique_lock lock(m_mutex);
    bool seen = false;
    m_changed.wait_for(lock, limit, [&] {
        for (const std::string& text : m_lines) {
            seen = seen || text == line;
        }
        return seen || m_closed;
    });
    return seen;
}

// Returns a copy, since the reader may grow the vector at any moment.
std::vector<std::string> TestHttpServer::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> TestHttpServer::Requests() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> requests;
    for (const std::string& line : m_lines) {
        if (line.starts_with("request ")) {
            requests.push_back(line);
        }
    }
    return requests;
}

// The result can exceed count, or fall short of it when the limit passes or the server's output
// ends.
std::size_t TestHttpServer::WaitForLinesStartingWith(const std::string& prefix,
                                                     std::size_t count,
                                                     std::chrono::seconds limit) {
    std::unique_lock lock(m_mutex);
    std::size_t n = 0;
    m_changed.wait_for(lock, limit, [&] {
        // The predicate runs again at every wake-up and counts from the start, so the old total
        // must go.
        n = 0;
        for (const std::string& text : m_lines) {
            n += text.starts_with(prefix) ? 1 : 0;
        }
        return n >= count || m_closed;
    });
    return n;
}

std::vector<std::string> TestHttpServer::WaitForRequests(std::size_t count,
                                                         std::chrono::seconds limit) {
    WaitForLinesStartingWith("request ", count, limit);
    return Requests();
}

// The folder and a valid routes file must exist before the server gets its first request. With
// "{}" each path is answered 404 until a route is set. m_server is declared last and so destroyed
// first, which stops the child before m_dir goes.
ScriptedHttpServer::ScriptedHttpServer(const std::string& certFile, const std::string& keyFile) {
    m_dir.MakeDirectory("saved");
    m_dir.Write("routes.json", "{}");
    m_server = std::make_unique<TestHttpServer>(certFile, keyFile, m_dir.Path("routes.json"),
                                                m_dir.Path("saved"));
}

void ScriptedHttpServer::Route(const std::string& path, int status, const std::string& body) {
    // Each call writes a new body file ("body-0", "body-1" and so on), so a request that has just
    // read the old routes still finds the old body whole. The empty CA names keep the JSON entry
    // at two elements, which means no certificate is issued.
    m_routes[path] = {status, m_dir.Write("body-" + std::to_string(m_files++), body), "", ""};
    WriteRoutes();
}

void ScriptedHttpServer::RouteIssuing(const std::string& path, int status, const std::string& body,
                                      const std::string& caFile, const std::string& caKeyFile) {
    m_routes[path] = {status, m_dir.Write("body-" + std::to_string(m_files++), body), caFile,
                      caKeyFile};
    WriteRoutes();
}

// Writes the whole map anew, for example {"/note": [200, "<folder>/body-0"]}; a CA adds two more
// elements. Strings go in unescaped, so paths and file names must hold no quote or backslash.
void ScriptedHttpServer::WriteRoutes() {
    std::string json = "{";
    for (const auto& [route, answer] : m_routes) {
        // Only the opening brace is there before the first entry, so a size above 1 means a comma
        // is due.
        json += (json.size() > 1 ? ", \"" : "\"") + route + "\": [" +
                std::to_string(answer.status) + ", \"" + answer.bodyFile + "\"";
        if (!answer.caFile.empty()) {
            json += ", \"" + answer.caFile + "\", \"" + answer.caKeyFile + "\"";
        }
        json += "]";
    }
    json += "}";
    // Replaced in one step, so a request never reads half a file.
    const std::string temporary = m_dir.Write("routes.json.new", json);
    if (::rename(temporary.c_str(), m_dir.Path("routes.json").c_str()) != 0) {
        throw std::runtime_error("cannot replace the routes file");
    }
}

// The script looks for the routes file's name plus ".hold" and polls for its removal every 20 ms.
// Ending a hold that was never set is no error.
void ScriptedHttpServer::Hold(bool hold) {
    const std::string file = m_dir.Path("routes.json.hold");
    if (hold) {
        m_dir.Write("routes.json.hold", "");
    } else if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        throw std::runtime_error("cannot remove the hold file");
    }
}

// Counts the requests held since the server started, including those released since, so a second
// hold needs a count that adds the earlier ones.
std::size_t ScriptedHttpServer::WaitForHeld(std::size_t count, std::chrono::seconds limit) {
    return m_server->WaitForLinesStartingWith("held ", count, limit);
}

std::string ScriptedHttpServer::SavedFile(std::size_t n, const std::string& extension) const {
    return m_dir.Path("saved/" + std::to_string(n) + extension);
}

std::size_t ScriptedHttpServer::Saved() const {
    std::size_t count = 0;
    for (const std::string& line : m_server->Lines()) {
        count += line.starts_with("saved ") ? 1 : 0;
    }
    return count;
}

// Polls every 10 ms and counts once more at the end, so the result may exceed count. If the server
// has ended, it still runs to the limit.
std::size_t ScriptedHttpServer::WaitForSaved(std::size_t count, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Saved() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Saved();
}

// The file is written before the answer, so it can be read once the request is reported as held or
// saved.
std::string ScriptedHttpServer::Head(std::size_t n) const {
    return zor::test::ReadWholeFile(m_dir.Path("saved/" + std::to_string(n) + ".head"));
}

std::string ScriptedHttpServer::Body(std::size_t n) const {
    return zor::test::ReadWholeFile(m_dir.Path("saved/" + std::to_string(n) + ".body"));
}

std::string ScriptedHttpServer::PathOf(std::size_t n) const {
    // The trailing space keeps request 1 from matching "saved 12 /note". The lines stand in the
    // order of answering, not of numbers, so all may have to be searched.
    const std::string prefix = "saved " + std::to_string(n) + " ";
    for (const std::string& line : m_server->Lines()) {
        if (line.starts_with(prefix)) {
            return line.substr(prefix.size());
        }
    }
    return {};
}

}  // namespace zor::webapi::test
