/*
 * Checks how ProxyInfo builds target URLs and which proxies it reports for them under given
 * environment variables and PAC files. For the table rows an independent tool answers the same
 * question first: libproxy's command line, and pacparser for PAC scripts. This shows that a row's
 * expectation rests on what the settings really mean and not only on ProxyInfo's own reading. The
 * fixture keeps the process environment under control, since ProxyInfo and the tool runs both
 * depend on it. PAC scripts are served over loopback HTTP by a child process that lives as long as
 * its PacServer object.
 */
#include "zor/net/ProxyInfo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "TcpPeer.h"
#include "TestFiles.h"

extern char** environ;

namespace zor::net {
namespace {

using namespace std::chrono_literals;

TEST(ProxyInfoTest, TargetUrlText) {
    struct Case {
        ProxyInfo::Type kind;
        const char* host;
        std::int32_t port;
        const char* url;
    };
    // Port 0 means that no port is written, a kind of 0 writes no scheme, and an IPv6 literal gets
    // brackets so that its colons cannot be confused with the one before the port.
    const Case cases[] = {
        {ProxyInfo::HTTPS, "relay.example", 443, "https://relay.example:443"},
        {ProxyInfo::HTTPS, "relay.example", 0, "https://relay.example"},
        {ProxyInfo::HTTP, "relay.example", 3478, "http://relay.example:3478"},
        {static_cast<ProxyInfo::Type>(0), "relay.example", 0, "relay.example"},
        {ProxyInfo::HTTP, "2001:db8::1", 80, "http://[2001:db8::1]:80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProxyInfo::make_url(c.kind, c.host, c.port), c.url);
    }
}

constexpr const char* kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "no_proxy",   "NO_PROXY"};

// Each test starts without proxy variables and sets its own; the process's
// values come back afterwards.
class SystemProxiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kProxyVariables) {
            if (const char* value = std::getenv(name)) {
                // Only variables that exist are saved, so one that was unset stays unset after
                // TearDown, which is different from being set to empty text.
                m_saved[name] = value;
            }
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name : kProxyVariables) {
            ::unsetenv(name);
        }
        for (const auto& [name, value] : m_saved) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    void Set(const std::map<std::string, std::string>& variables) {
        // All six names are cleared first, so nothing from the previous table row leaks into the
        // next one.
        for (const char* name : kProxyVariables) {
            ::unsetenv(name);
        }
        for (const auto& [name, value] : variables) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    // libproxy's "proxy" tool under the same variables: its answer for a
    // URL, space separated.
    static std::string Libproxy(const std::string& url) {
        // The tool starts from an empty environment and gets just the proxy variables that are set
        // now, so other settings of the calling process cannot change its answer.
        std::string command = "env -i";
        for (const char* name : kProxyVariables) {
            if (const char* value = std::getenv(name)) {
                command += " " + zor::test::ShellQuote(std::string(name) + "=" + value);
            }
        }
        // The tool sometimes crashes on its way out, after its answer, when
        // its PAC runner is unloaded under JavaScriptCore's threads: its
        // output is line buffered so that the answer is out by then.
        command += " stdbuf -oL proxy " + zor::test::ShellQuote(url);
        const auto result = zor::test::RunTool(command, 30);
        // A shell reports death by a signal as 128 plus its number, so SIGSEGV (11) appears as
        // 139. It is accepted only when an answer was printed before the crash.
        EXPECT_TRUE(result.status == 0 ||
                    (result.status == 128 + SIGSEGV && !result.output.empty()))
            << command << ": " << result.status;
        std::string answer = result.output;
        // Only the end is trimmed; spaces between several answers stay and are part of the
        // expected text.
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) {
            answer.pop_back();
        }
        return answer;
    }

    // A null list becomes an empty vector, so a row that expects no proxies accepts both a null
    // and an empty list.
    static std::vector<ProxyInfo> Records(const ProxyInfo::ListPtr& list) {
        return list ? *list : std::vector<ProxyInfo>{};
    }

private:
    std::map<std::string, std::string> m_saved;
};

TEST_F(SystemProxiesTest, ManualProxiesTakeTheKindAskedForAndDefaultPorts) {
    // The listener is a temporary that ends with this statement. Only its port number is kept, to
    // build the proxy address that the rows compare.
    const std::uint16_t port = test::TestListener().port();
    const std::string local = "http://127.0.0.1:" + std::to_string(port);
    struct Case {
        std::map<std::string, std::string> variables;
        ProxyInfo::Type kind;
        const char* host;
        std::int32_t port;
        std::string libproxy;  // the oracle's answer
        std::vector<ProxyInfo> expected;
    };
    const Case cases[] = {
        {{}, ProxyInfo::HTTPS, "relay.example", 443, "direct://", {}},
        {{{"https_proxy", local}},
         ProxyInfo::HTTPS,
         "relay.example",
         443,
         local,
         {{ProxyInfo::HTTPS, "127.0.0.1", port}}},
        {{{"https_proxy", "http://proxy.example"}},
         ProxyInfo::HTTPS,
         "relay.example",
         0,
         "http://proxy.example",
         {{ProxyInfo::HTTPS, "proxy.example", 443}}},
        {{{"https_proxy", "https://proxy.example:8443/"}},
         ProxyInfo::HTTPS,
         "relay.example",
         443,
         "https://proxy.example:8443/",
         {{ProxyInfo::HTTPS, "proxy.example", 8443}}},
        {{{"http_proxy", "http://proxy.example:0"}},
         ProxyInfo::HTTP,
         "relay.example",
         80,
         "http://proxy.example:0",
         {{ProxyInfo::HTTP, "proxy.example", 80}}},
        {{{"http_proxy", "http://user:pw@proxy.example:3128"}},
         ProxyInfo::HTTPS,
         "relay.example",
         443,
         "http://user:pw@proxy.example:3128",
         {{ProxyInfo::HTTPS, "proxy.example", 3128}}},
        {{{"https_proxy", "socks://s.example:1080"}},
         ProxyInfo::HTTPS,
         "relay.example",
         443,
         "socks://s.example:1080",
         {}},
        {{{"http_proxy", "direct://"}}, ProxyInfo::HTTP, "relay.example", 80, "direct://", {}},
        {{{"https_proxy", local}, {"no_proxy", ".example"}},
         ProxyInfo::HTTPS,
         "relay.example",
         0,
         "direct://",
         {}},
    };
    for (const auto& c : cases) {
        Set(c.variables);
        const std::string url = ProxyInfo::make_url(c.kind, c.host, c.port);
        SCOPED_TRACE(url + " with " + c.libproxy);
        // The oracle is asked first; if it disagrees, the row's expectation is in doubt and not
        // just the code under test.
        EXPECT_EQ(Libproxy(url), c.libproxy);
        EXPECT_EQ(Records(ProxyInfo::get_system_proxies_for_url(c.kind, c.host, c.port)),
                  c.expected);
    }
    // No discovery: a setting that asks for WPAD names no PAC file.
    Set({{"http_proxy", "wpad://"}});
    EXPECT_FALSE(ProxyInfo::get_system_proxies_for_url(ProxyInfo::HTTP, "relay.example", 80));
    // Only an http or https URL is asked about.
    Set({{"http_proxy", local}, {"https_proxy", local}});
    // Both variables hold a usable proxy here, so the missing result must come from the kind, or
    // from the space in the host below, and not from the settings.
    EXPECT_FALSE(ProxyInfo::get_system_proxies_for_url(static_cast<ProxyInfo::Type>(0),
                                                       "relay.example", 443));
    EXPECT_FALSE(ProxyInfo::get_system_proxies_for_url(ProxyInfo::HTTPS, "bad host", 443));
}

// python3's http.server on a free loopback port, serving a directory.
class PacServer {
public:
    // The child binds port 0, so the system picks a free port, and prints the number to its
    // standard output, which is a pipe to this process. Returning only after that line has arrived
    // means that the server is already listening when Url is first used.
    explicit PacServer(const std::string& directory) {
        int fds[2];
        // Close-on-exec keeps both raw pipe ends out of spawned programs. The copy that the file
        // action makes on standard output does not carry the flag, so the child keeps just that
        // one.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // The flush is needed because Python buffers output to a pipe in blocks; without it the
        // port would stay in the child while serve_forever runs and the wait below would time out.
        const char* script =
            "import functools, http.server, sys\n"
            "handler = functools.partial(http.server.SimpleHTTPRequestHandler,"
            " directory=sys.argv[1])\n"
            "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)\n"
            "print(server.server_address[1], flush=True)\n"
            "server.serve_forever()\n";
        std::vector<std::string> args = {"/usr/bin/python3", "-c", script, directory};
        // These pointers lead into the strings of args, so args must stay alive and unchanged
        // until the spawn call returns. The list must end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The write end was closed above so that the child holds the last one: if it dies early,
        // read returns 0 and the loop reports it at once.
        test::Fd out(fds[0]);
        if (spawned != 0) {
            m_pid = -1;
            throw std::runtime_error("cannot start python3");
        }
        std::string line;
        // A pipe may deliver the line in parts, so reading goes on until the newline; a number
        // such as 49152 must not be used when only 49 has arrived. The 20 seconds apply to each
        // wait, not to the whole loop.
        while (line.find('\n') == std::string::npos) {
            if (!test::WaitReadable(out.get(), 20s)) {
                throw std::runtime_error("http.server did not start");
            }
            char buffer[64];
            const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
            if (n <= 0) {
                throw std::runtime_error("http.server ended");
            }
            line.append(buffer, static_cast<std::size_t>(n));
        }
        // stoi stops at the newline, so "49152\n" gives 49152.
        m_port = static_cast<std::uint16_t>(std::stoi(line));
    }
    ~PacServer() {
        // The guard matters because kill with a pid of -1 signals every process that the caller
        // may signal. Waiting afterwards reaps the child, so no zombie is left.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // A copy would kill and reap the same pid a second time, when it might already belong to
    // another process.
    PacServer(const PacServer&) = delete;
    PacServer& operator=(const PacServer&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    }

private:
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

// The first matching rule wins, so a host under .direct.example goes direct even for an https URL.
// The last rule mixes proxy kinds and leaves out one port, to show what is filtered and what is
// filled in.
constexpr const char* kPac = R"(function FindProxyForURL(url, host) {
  if (dnsDomainIs(host, ".direct.example")) return "DIRECT";
  if (shExpMatch(url, "https:*")) return "PROXY secure.example:3128; DIRECT";
  if (host == "v6.example") return "PROXY [::1]:8080; DIRECT";
  return "PROXY first.example:3128; SOCKS socks.example:1080; PROXY second.example; DIRECT";
}
)";

// pacparser's answer for a URL ("PROXY a:1; DIRECT").
std::string Pacparser(const std::string& pacFile, const std::string& url, const std::string& host) {
    // File, URL and host are passed as arguments and not pasted into the script, so they need
    // quoting for the shell but not for Python.
    const char* script =
        "import sys, pacparser\n"
        "pacparser.init()\n"
        "pacparser.parse_pac_file(sys.argv[1])\n"
        "print(pacparser.find_proxy(sys.argv[2], sys.argv[3]))\n"
        "pacparser.cleanup()\n";
    const auto result =
        zor::test::RunTool("/usr/bin/python3 -c " + zor::test::ShellQuote(script) + " " +
                               zor::test::ShellQuote(pacFile) + " " + zor::test::ShellQuote(url) +
                               " " + zor::test::ShellQuote(host),
                           30);
    EXPECT_EQ(result.status, 0);
    std::string answer = result.output;
    while (!answer.empty() && answer.back() == '\n') {
        answer.pop_back();
    }
    return answer;
}

TEST_F(SystemProxiesTest, PacFileNamedByTheSettingsIsEvaluated) {
    zor::test::TempDir dir;
    // The file is written into the directory that the server publishes, so pacparser reads from
    // disk the same script that is fetched over HTTP for the other two.
    const std::string pacFile = dir.Write("x.pac", kPac);
    PacServer server(dir.Path());
    struct Case {
        ProxyInfo::Type kind;
        const char* host;
        std::int32_t port;
        const char* pacparser;
        std::string libproxy;
        std::vector<ProxyInfo> expected;
    };
    // The order of the PAC answer is kept, while SOCKS and DIRECT entries give no record. For
    // relay.example over HTTP, four entries shrink to two: first.example with 3128, and
    // second.example, which names no port and gets 80. The brackets of [::1] are dropped in the
    // record.
    const Case cases[] = {
        {ProxyInfo::HTTPS,
         "relay.example",
         443,
         "PROXY secure.example:3128; DIRECT",
         "http://secure.example:3128 direct://",
         {{ProxyInfo::HTTPS, "secure.example", 3128}}},
        {ProxyInfo::HTTP,
         "relay.example",
         3478,
         "PROXY first.example:3128; SOCKS socks.example:1080; PROXY second.example; DIRECT",
         "http://first.example:3128 socks://socks.example:1080 http://second.example direct://",
         {{ProxyInfo::HTTP, "first.example", 3128}, {ProxyInfo::HTTP, "second.example", 80}}},
        {ProxyInfo::HTTP,
         "v6.example",
         0,
         "PROXY [::1]:8080; DIRECT",
         "http://[::1]:8080 direct://",
         {{ProxyInfo::HTTP, "::1", 8080}}},
        {ProxyInfo::HTTP, "a.direct.example", 80, "DIRECT", "direct://", {}},
    };
    // Setting http_proxy alone is enough for the HTTPS row too, since https_proxy is unset.
    Set({{"http_proxy", "pac+" + server.Url("x.pac")}});
    for (const auto& c : cases) {
        const std::string url = ProxyInfo::make_url(c.kind, c.host, c.port);
        SCOPED_TRACE(url);
        EXPECT_EQ(Pacparser(pacFile, url, c.host), c.pacparser);
        EXPECT_EQ(Libproxy(url), c.libproxy);
        EXPECT_EQ(Records(ProxyInfo::get_system_proxies_for_url(c.kind, c.host, c.port)),
                  c.expected);
    }
    // A PAC file that is not there adds nothing.
    Set({{"http_proxy", "pac+" + server.Url("missing.pac")}});
    EXPECT_FALSE(ProxyInfo::get_system_proxies_for_url(ProxyInfo::HTTP, "relay.example", 80));
}

// Real time: a PAC server that takes the request and never answers. The
// evaluation is abandoned after its 5 seconds.
TEST_F(SystemProxiesTest, MutePacServerIsGivenUpAfterTheTimeLimit) {
    // The kernel completes connections to a listening socket by itself, so the client can connect
    // and send its request but then waits for an answer that does not come.
    test::TestListener mute;  // listens, never accepts
    Set({{"http_proxy", "pac+http://127.0.0.1:" + std::to_string(mute.port()) + "/x.pac"}});
    // A steady clock is used because a change of the system time must not affect the measured
    // span.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ProxyInfo::get_system_proxies_for_url(ProxyInfo::HTTPS, "relay.example", 443));
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the limit ended the evaluation and not a quick failure such as a
    // refused connection. The upper bound leaves 20 seconds of slack for a slow machine.
    EXPECT_GE(took, ProxyInfo::kPacTimeLimit);
    EXPECT_LT(took, ProxyInfo::kPacTimeLimit + 20s);
}

}  // namespace
}  // namespace zor::net
