#include "zor/platform/SystemProxies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "TestFiles.h"

namespace zor::platform {
namespace {

using namespace std::chrono_literals;

struct UrlCase {
    const char* text;
    bool valid;
    const char* scheme = "";
    const char* host = "";
    int port = 0;
};

TEST(ParseProxyUrl, AcceptsOnlyHttpAndHttpsAuthorities) {
    const UrlCase cases[] = {
        {"http://proxy.example:3128", true, "http", "proxy.example", 3128},
        {"https://proxy.example", true, "https", "proxy.example", 0},
        {"HTTP://P_1.example:8080/", true, "http", "P_1.example", 8080},
        {"http://user:secret@10.0.0.1:99/", true, "http", "10.0.0.1", 99},
        {"http://a@b@host:1", true, "http", "host", 1},
        {"http://[::1]:81", true, "http", "::1", 81},
        {"https://[2001:db8::7]", true, "https", "2001:db8::7", 0},
        {"http://host:0", true, "http", "host", 0},
        {"http://host:00080", true, "http", "host", 80},
        {"http://host:65535", true, "http", "host", 65535},
        {"http://host:65536", false},
        {"http://host:123456", false},
        {"http://host:", false},
        {"http://host:8a", false},
        {"http://host:-1", false},
        {"http://:80", false},
        {"http://", false},
        {"http:///", false},
        {"http://host/path", false},
        {"http://host/?q", false},
        {"http://host?q", false},
        {"http://ho st", false},
        {"http://host\r", false},
        {"http://[::1", false},
        {"http://[zz]:1", false},
        {"http://[::1]x", false},
        {"http://host:80:81", false},
        {"socks://host:1080", false},
        {"direct://", false},
        {"pac+http://host/x.pac", false},
        {"host:3128", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = ParseProxyUrl(c.text);
        ASSERT_EQ(url.has_value(), c.valid);
        if (!c.valid) {
            continue;
        }
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        // The canonical text reads back as the same value.
        EXPECT_EQ(ParseProxyUrl(url->ToString()), url);
    }
    EXPECT_FALSE(ParseProxyUrl(std::string("http://") + std::string(2048, 'a')));
    EXPECT_FALSE(ParseProxyUrl(std::string_view("http://a\0b", 10)));
}

TEST(ParseProxyHelperOutput, RefusesAnythingButWholeCleanLines) {
    struct Case {
        std::string output;
        std::vector<std::string> lines;  // empty: refused
    };
    const Case cases[] = {
        {"http://p:1\ndirect://\n", {"http://p:1", "direct://"}},
        {"socks://s:1080\n", {"socks://s:1080"}},
        {"", {}},
        {"http://p:1", {}},             // cut off
        {"http://p:1\n\n", {}},         // empty line
        {"http://p:1\r\n", {}},         // carriage return
        {"http://p :1\n", {}},          // space
        {"http://p:1\ndirect://", {}},  // last line cut off
        {std::string("a\0b\n", 4), {}},
        {"\xc3\xa9\n", {}},
        {std::string(kMaxProxyUrlLength, 'a') + "\n", {std::string(kMaxProxyUrlLength, 'a')}},
        {std::string(kMaxProxyUrlLength + 1, 'a') + "\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const auto lines = ParseProxyHelperOutput(c.output);
        if (c.lines.empty()) {
            EXPECT_FALSE(lines);
        } else {
            ASSERT_TRUE(lines);
            EXPECT_EQ(*lines, c.lines);
        }
    }
    std::string many;
    for (std::size_t i = 0; i < kMaxHelperLines; ++i) {
        many += "direct://\n";
    }
    EXPECT_TRUE(ParseProxyHelperOutput(many));
    EXPECT_FALSE(ParseProxyHelperOutput(many + "direct://\n"));
}

using Environment = std::map<std::string, std::string>;

EnvironmentReader ReaderOf(const Environment& environment) {
    return [environment](const char* name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        if (it == environment.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

// libproxy's own command-line tool under the same environment, and nothing
// else of ours: its answer for one URL ("direct://" when it names none).
std::string LibproxyAnswer(const Environment& environment, const std::string& url) {
    std::string command = "env -i";
    for (const auto& [name, value] : environment) {
        command += " " + test::ShellQuote(name + "=" + value);
    }
    // Line buffered: the tool may crash on its way out, after its answer
    // (its PAC runner is unloaded under JavaScriptCore's threads).
    command += " stdbuf -oL proxy " + test::ShellQuote(url);
    const auto result = test::RunTool(command, 20);
    EXPECT_TRUE(result.status == 0 || (result.status == 128 + SIGSEGV && !result.output.empty()))
        << command << ": " << result.status;
    std::string answer = result.output;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) {
        answer.pop_back();
    }
    return answer;
}

struct SettingsCase {
    Environment environment;
    const char* target;
    const char* configured;  // nullptr: nothing
};

// Cases in which our reading of the variables and libproxy's agree; the
// oracle's "direct://" stands for nothing configured.
TEST(ConfiguredProxiesForUrl, ReadsTheVariablesAsLibproxyDoes) {
    const SettingsCase cases[] = {
        {{}, "http://a.example", nullptr},
        {{{"http_proxy", "http://p:1"}}, "http://a.example", "http://p:1"},
        {{{"http_proxy", "http://p:1"}}, "https://a.example:443", "http://p:1"},
        {{{"https_proxy", "http://s:2"}}, "http://a.example", nullptr},
        {{{"https_proxy", "http://s:2"}, {"http_proxy", "http://p:1"}},
         "https://a.example:443",
         "http://s:2"},
        {{{"HTTPS_PROXY", "http://s:2"}, {"http_proxy", "http://p:1"}},
         "https://a.example",
         "http://s:2"},
        {{{"HTTP_PROXY", "http://q:2"}}, "http://a.example", "http://q:2"},
        {{{"http_proxy", "http://p:1"}, {"HTTP_PROXY", "http://q:2"}},
         "http://a.example",
         "http://p:1"},
        {{{"https_proxy", ""}, {"http_proxy", "http://p:1"}}, "https://a.example", nullptr},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "example.com"}},
         "http://example.com",
         nullptr},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "example.com"}},
         "http://a.example.com",
         "http://p:1"},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", ".example.com"}},
         "http://a.example.com",
         nullptr},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", ".example.com"}},
         "http://example.com",
         "http://p:1"},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "*.example.com"}},
         "http://b.example.com",
         nullptr},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "*.example.com"}},
         "http://xexample.com",
         "http://p:1"},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "b.example.com:80"}},
         "http://b.example.com",
         nullptr},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "b.example.com:81"}},
         "http://b.example.com",
         "http://p:1"},
        {{{"http_proxy", "http://p:1"}, {"NO_PROXY", "a.example"}}, "http://a.example", nullptr},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "other, a.example"}},
         "http://a.example",
         nullptr},
    };
    for (const auto& c : cases) {
        std::ostringstream trace;
        for (const auto& [name, value] : c.environment) {
            trace << name << "=" << value << " ";
        }
        trace << c.target;
        SCOPED_TRACE(trace.str());
        const auto target = ParseProxyUrl(c.target);
        ASSERT_TRUE(target);
        const auto configured = ConfiguredProxiesForUrl(*target, ReaderOf(c.environment));
        const std::vector<std::string> expected =
            c.configured ? std::vector<std::string>{c.configured} : std::vector<std::string>{};
        EXPECT_EQ(configured, expected);
        EXPECT_EQ(LibproxyAnswer(c.environment, c.target),
                  c.configured ? c.configured : "direct://");
    }
}

// Where we read no_proxy more plainly than libproxy: names without regard to
// case, and a name without a port for any port.
TEST(ConfiguredProxiesForUrl, NoProxyNamesMatchAnyCaseAndPort) {
    const Environment environment{{"http_proxy", "http://p:1"},
                                  {"no_proxy", " Intranet.Example ,[::1]:8080,"}};
    const auto reader = ReaderOf(environment);
    EXPECT_TRUE(
        ConfiguredProxiesForUrl(*ParseProxyUrl("http://intranet.example:8443"), reader).empty());
    EXPECT_TRUE(ConfiguredProxiesForUrl(*ParseProxyUrl("http://[::1]:8080"), reader).empty());
    EXPECT_EQ(ConfiguredProxiesForUrl(*ParseProxyUrl("http://[::1]:8081"), reader).size(), 1u);
    EXPECT_EQ(ConfiguredProxiesForUrl(*ParseProxyUrl("http://intranet.example.org"), reader).size(),
              1u);
}

// Fake helpers: shell scripts standing in for the real one.
class PacHelperTest : public ::testing::Test {
protected:
    test::TempDir m_dir;

    std::string Helper(const std::string& body) {
        const std::string path = m_dir.Write("helper.sh", "#!/bin/sh\n" + body);
        if (::chmod(path.c_str(), 0755) != 0) {
            throw std::runtime_error("chmod");
        }
        return path;
    }
};

TEST_F(PacHelperTest, PassesBothUrlsAsArgumentsAndReadsTheAnswer) {
    const std::string args = m_dir.Path("args");
    const std::string marker = m_dir.Path("marker");
    const std::string fds = m_dir.Path("fds");
    const std::string helper = Helper("ls /proc/self/fd > " + test::ShellQuote(fds) +
                                      "\nprintf '%s\\n' \"$@\" > " + test::ShellQuote(args) +
                                      "\n"
                                      "printf 'http://p.example:3128\\ndirect://\\n'\n");
    // Shell syntax in the PAC URL stays text.
    const std::string pacUrl = "http://127.0.0.1:1/x.pac?$(touch${IFS}" + marker + ");`id`";
    const auto answer = EvaluatePacFile(pacUrl, "https://relay.example:443", 5s, helper);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (std::vector<std::string>{"http://p.example:3128", "direct://"}));
    EXPECT_EQ(test::ReadWholeFile(args), pacUrl + "\nhttps://relay.example:443\n");
    EXPECT_EQ(test::ModeOf(marker), -1);
    // Only the standard descriptors reach the helper (ls adds its own
    // directory descriptor, 3).
    const int open = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    ASSERT_TRUE(EvaluatePacFile(pacUrl, "https://relay.example:443", 5s, helper));
    ::close(open);
    EXPECT_EQ(test::ReadWholeFile(fds), "0\n1\n2\n3\n");
}

TEST_F(PacHelperTest, FailedOrMalformedAnswersGiveNothing) {
    const char* bodies[] = {
        "printf 'http://p:1\\n'; exit 1\n",
        "printf 'http://p:1'\n",
        "printf 'http://p:1\\r\\n'\n",
        "kill -9 $$\n",
        "exit 0\n",
        "head -c 20000 /dev/zero | tr '\\0' 'a'; echo\n",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(EvaluatePacFile("http://h/x.pac", "http://t", 5s, Helper(body)));
    }
    EXPECT_FALSE(EvaluatePacFile("http://h/x.pac", "http://t", 5s, m_dir.Path("missing")));
    // Nothing is started for texts that are no URLs.
    const std::string marker = m_dir.Path("ran");
    const std::string helper = Helper("touch " + test::ShellQuote(marker) + "\necho direct://\n");
    EXPECT_FALSE(EvaluatePacFile("http://h/x y.pac", "http://t", 5s, helper));
    EXPECT_FALSE(EvaluatePacFile("", "http://t", 5s, helper));
    EXPECT_FALSE(EvaluatePacFile("http://h/x.pac", "ftp://t", 5s, helper));
    EXPECT_EQ(test::ModeOf(marker), -1);
}

bool Gone(pid_t pid) {
    const std::string stat = test::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close, 4, ") Z ") == 0);
}

// A helper that hangs, with a child of its own holding the pipe: both are
// killed at the limit.
TEST_F(PacHelperTest, HangingHelperAndItsChildrenAreKilledAtTheLimit) {
    const std::string pidFile = m_dir.Path("child");
    const std::string helper =
        Helper("sleep 60 &\necho $! > " + test::ShellQuote(pidFile) + "\nexec sleep 60\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(EvaluatePacFile("http://h/x.pac", "http://t", 300ms, helper));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    const pid_t child = std::stoi(test::ReadWholeFile(pidFile));
    for (int i = 0; i < 200 && !Gone(child); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(Gone(child));
}

TEST(ProxyHelperPath, TheOverrideSettingWins) {
    ::setenv("VELMORA_PROXY_HELPER", "/opt/x/helper", 1);
    EXPECT_EQ(ProxyHelperPath(), "/opt/x/helper");
    ::unsetenv("VELMORA_PROXY_HELPER");
    const std::string path = ProxyHelperPath();
    EXPECT_NE(path, "/opt/x/helper");
    EXPECT_EQ(::access(path.c_str(), X_OK), 0) << path;
}

}  // namespace
}  // namespace zor::platform
