#include "zor/webapi/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/version.hpp>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Descriptors.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "TestHttpServer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/webapi/http_client_manager.h"
#include "zor/webapi/http_error.h"

namespace zor::webapi {
namespace {

using namespace std::chrono_literals;
using zor::net::IOChannelDispatcher;
using zor::webapi::test::TestHttpServer;
using zor::webapi::test::TestPki;

struct Outcome {
    bool success = false;
    int code = -1;
    std::string body;
    std::string contentType;
    std::string error;
};

// Records what the callbacks see, read on the owner's dispatcher thread.
class Recorder : public http_client_callback {
public:
    void on_success(http_client* client) override { Record(true, client); }
    void on_failure(http_client* client) override { Record(false, client); }

    // The next outcome; nothing after `limit`.
    std::optional<Outcome> Next(std::chrono::seconds limit = 30s) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [this] { return !m_outcomes.empty(); })) {
            return std::nullopt;
        }
        Outcome outcome = m_outcomes.front();
        m_outcomes.erase(m_outcomes.begin());
        return outcome;
    }

private:
    void Record(bool success, http_client* client) {
        EXPECT_NE(IOChannelDispatcher::GetCurrentDispatcher(), nullptr);
        Outcome outcome;
        outcome.success = success;
        outcome.code = client->get_response_code();
        outcome.body = client->get_received_string();
        client->get_response_content_type(outcome.contentType);
        client->get_error_string(outcome.error);
        std::lock_guard lock(m_mutex);
        m_outcomes.push_back(outcome);
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Outcome> m_outcomes;
};

std::string PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) != 0) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The request lines the echo route returned, without the request line.
std::vector<std::string> EchoedFields(const std::string& body) {
    std::vector<std::string> fields;
    std::size_t start = body.find('\n') + 1;
    for (;;) {
        const std::size_t end = body.find('\n', start);
        if (end == std::string::npos || end == start) {
            return fields;
        }
        fields.push_back(body.substr(start, end - start));
        start = end + 1;
    }
}

std::string EchoedBody(const std::string& body) {
    const std::size_t split = body.find("\n\n");
    return split == std::string::npos ? "" : body.substr(split + 2);
}

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pki = new TestPki();
        s_pki->TrustOnlyCa();
    }
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }

    static std::unique_ptr<TestHttpServer> HttpsServer(const std::string& name) {
        return std::make_unique<TestHttpServer>(s_pki->File(name + ".pem"),
                                                s_pki->File(name + ".key"));
    }

    std::shared_ptr<http_client> NewClient(const std::string& url,
                                           http_client::method m = http_client::GET) {
        auto client = m_manager->CreateHttpClient(&m_recorder);
        client->set_url(url);
        client->set_method(m);
        return client;
    }

    bool Execute(const std::shared_ptr<http_client>& client) {
        return m_owner->SyncCall([&] { return client->execute(true); });
    }

    // Runs one exchange and returns its outcome.
    Outcome Run(const std::shared_ptr<http_client>& client) {
        EXPECT_TRUE(Execute(client));
        std::optional<Outcome> outcome = m_recorder.Next();
        if (!outcome) {
            ADD_FAILURE() << "no callback";
            return {};
        }
        return *outcome;
    }

    static TestPki* s_pki;
    Recorder m_recorder;
    std::unique_ptr<IOChannelDispatcher> m_owner =
        IOChannelDispatcher::Create("owner", zor::base::Thread::Normal);
    std::unique_ptr<http_client_manager> m_manager = std::make_unique<http_client_manager>();
};

TestPki* HttpClientTest::s_pki = nullptr;

TEST_F(HttpClientTest, EachMethodSendsItsRequest) {
    TestHttpServer server;
    struct Case {
        http_client::method method;
        const char* name;
        const char* body;
    };
    for (const Case& c :
         {Case{http_client::GET, "GET", ""}, Case{http_client::POST, "POST", "a=1"},
          Case{http_client::PUT, "PUT", ""}, Case{http_client::DELETE, "DELETE", ""}}) {
        auto client = NewClient(server.Base() + "/echo/" + c.name + "?x=1", c.method);
        client->set_data_to_send(c.body);
        client->set_header("X-One", "1");
        client->set_header("x-one", "2");  // replaces, spelled as given
        const Outcome outcome = Run(client);
        ASSERT_TRUE(outcome.success) << outcome.error;
        EXPECT_EQ(outcome.code, 200);
        EXPECT_EQ(outcome.contentType, "text/plain");
        EXPECT_EQ(outcome.error, "HTTP 200 OK");
        EXPECT_EQ(outcome.body.substr(0, outcome.body.find('\n')),
                  std::string(c.name) + " /echo/" + c.name + "?x=1");
        std::vector<std::string> expected = {
            "Host: 127.0.0.1", std::string("User-Agent: ") + BOOST_BEAST_VERSION_STRING,
            "x-one: 2"};
        const bool hasBody = c.method == http_client::POST || c.method == http_client::PUT;
        if (hasBody) {
            expected.push_back("Content-Length: " + std::to_string(std::string(c.body).size()));
        }
        EXPECT_EQ(EchoedFields(outcome.body), expected) << c.name;
        EXPECT_EQ(EchoedBody(outcome.body), c.body);
        m_manager->RemoveHttpClient(client.get());
    }
}

TEST_F(HttpClientTest, CallerFieldsMergeWithTheDefaults) {
    TestHttpServer server;
    auto client = NewClient(server.Base() + "/echo");
    client->set_header("Host", "elsewhere");
    client->set_header("User-Agent", BOOST_BEAST_VERSION_STRING);
    const Outcome outcome = Run(client);
    ASSERT_TRUE(outcome.success) << outcome.error;
    const std::vector<std::string> expected = {
        "Host: 127.0.0.1", "Host: elsewhere",
        std::string("User-Agent: ") + BOOST_BEAST_VERSION_STRING};
    EXPECT_EQ(EchoedFields(outcome.body), expected);
}

TEST_F(HttpClientTest, StatusIsAResultNotAFailure) {
    TestHttpServer server;
    struct Case {
        const char* path;
        int code;
        const char* error;
    };
    for (const Case& c : {Case{"/status/404", 404, "HTTP 404 Not Found"},
                          Case{"/status/503", 503, "HTTP 503 Service Unavailable"},
                          Case{"/status/418", 0, "HTTP 0 <unknown-status>"},
                          // Redirects are not followed.
                          Case{"/redirect/301", 301, "HTTP 301 Moved Permanently"},
                          Case{"/redirect/302", 302, "HTTP 302 Found"}}) {
        const Outcome outcome = Run(NewClient(server.Base() + c.path));
        EXPECT_TRUE(outcome.success) << c.path;
        EXPECT_EQ(outcome.code, c.code) << c.path;
        EXPECT_EQ(outcome.error, c.error) << c.path;
    }
    const std::vector<std::string> expected = {
        "request GET /status/404", "request GET /status/503", "request GET /status/418",
        "request GET /redirect/301", "request GET /redirect/302"};
    EXPECT_EQ(server.WaitForRequests(expected.size()), expected);
}

TEST_F(HttpClientTest, BasicCredentialsOverHttps) {
    auto server = HttpsServer("localhost");
    auto client = NewClient(server->Base() + "/echo");
    client->set_credentials("user", "");
    client->set_credentials("Aladdin", "open sesame");  // replaces the first
    const Outcome outcome = Run(client);
    ASSERT_TRUE(outcome.success) << outcome.error;
    const auto fields = EchoedFields(outcome.body);
    EXPECT_EQ(std::count(fields.begin(), fields.end(),
                         "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="),
              1);
    EXPECT_EQ(fields.size(), 3u);
}

TEST_F(HttpClientTest, BasicCredentialsOverPlainHttpOnlyWhenAllowed) {
    TestHttpServer server;
    auto client = NewClient(server.Base() + "/echo");
    client->set_credentials("user", "");
    Outcome outcome = Run(client);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.error, "credentials refused over plain HTTP");
    EXPECT_TRUE(server.Requests().empty());

    client->set_allow_plain_credentials(true);
    outcome = Run(client);
    ASSERT_TRUE(outcome.success) << outcome.error;
    const auto fields = EchoedFields(outcome.body);
    EXPECT_NE(std::find(fields.begin(), fields.end(), "Authorization: Basic dXNlcjo="),
              fields.end());
    EXPECT_EQ(server.WaitForRequests(1).size(), 1u);
}

TEST_F(HttpClientTest, CookiesFollowDomainPathAndSecurity) {
    TestHttpServer server;
    const std::string setter = server.Base() + "/cookies/set?c=" + PercentEncode("a=1; Path=/") +
                               "&c=" + PercentEncode("b=2; Path=/echo/deep; HttpOnly") +
                               "&c=" + PercentEncode("s=3; Secure") +
                               "&c=" + PercentEncode("gone=x; Max-Age=0") +
                               "&c=" + PercentEncode("far=1; Domain=other.test");
    auto client = NewClient(setter);
    ASSERT_TRUE(Run(client).success);

    auto fieldsOf = [&](const std::string& url) {
        client->set_url(url);
        return EchoedFields(Run(client).body);
    };
    auto cookieLine = [](const std::vector<std::string>& fields) {
        for (const std::string& field : fields) {
            if (field.starts_with("Cookie:")) {
                return field;
            }
        }
        return std::string();
    };
    EXPECT_EQ(cookieLine(fieldsOf(server.Base() + "/echo")), "Cookie: a=1");
    EXPECT_EQ(cookieLine(fieldsOf(server.Base() + "/echo/deep/x")), "Cookie: b=2; a=1");

    // A new value replaces the cookie of the same name, domain and path.
    client->set_url(server.Base() + "/cookies/set?c=" + PercentEncode("a=9; Path=/"));
    ASSERT_TRUE(Run(client).success);
    EXPECT_EQ(cookieLine(fieldsOf(server.Base() + "/echo")), "Cookie: a=9");

    // Cookies belong to the manager: another manager's client sends none.
    http_client_manager other;
    auto stranger = other.CreateHttpClient(&m_recorder);
    stranger->set_url(server.Base() + "/echo");
    const Outcome outcome = Run(stranger);
    EXPECT_EQ(cookieLine(EchoedFields(outcome.body)), "");
}

TEST_F(HttpClientTest, TruncatedBodyFails) {
    TestHttpServer server;
    for (const char* path : {"/truncated-length", "/truncated-chunked"}) {
        auto client = NewClient(server.Base() + path);
        const Outcome outcome = Run(client);
        EXPECT_FALSE(outcome.success) << path;
        EXPECT_EQ(outcome.code, 0) << path;
        EXPECT_EQ(outcome.body, "") << path;
        EXPECT_EQ(outcome.contentType, "") << path;
        EXPECT_EQ(client->get_error(), boost::beast::http::error::partial_message) << path;
        EXPECT_EQ(outcome.error, client->get_error().message()) << path;
    }
}

TEST_F(HttpClientTest, LimitsAreEnforcedAtTheHeader) {
    TestHttpServer server;
    auto client = NewClient(server.Base() + "/huge-length");
    Outcome outcome = Run(client);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(client->get_error(), boost::beast::http::error::body_limit);

    client->set_url(server.Base() + "/big-header");
    outcome = Run(client);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(client->get_error(), boost::beast::http::error::header_limit);
    EXPECT_EQ(outcome.code, 0);
}

TEST_F(HttpClientTest, FailureAfterSuccessClearsTheResult) {
    TestHttpServer server;
    auto client = NewClient(server.Base() + "/echo");
    ASSERT_TRUE(Run(client).success);
    client->set_url(server.Base() + "/truncated-length");
    const Outcome outcome = Run(client);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.body, "");
    EXPECT_EQ(outcome.contentType, "");
    EXPECT_EQ(outcome.code, 0);
}

TEST_F(HttpClientTest, HttpsVerifiesChainAndHost) {
    auto good = HttpsServer("localhost");
    auto other = HttpsServer("other");
    auto stranger = HttpsServer("stranger");
    struct Case {
        const char* what;
        const TestHttpServer& server;
        bool verifyCert;
        bool verifyHost;
        bool success;
    };
    const Case cases[] = {
        {"trusted", *good, true, true, true},
        {"other host", *other, true, true, false},
        {"other host, host check off", *other, true, false, true},
        {"unknown CA", *stranger, true, true, false},
        {"unknown CA, host check off", *stranger, true, false, false},
        {"unknown CA, chain check off", *stranger, false, true, true},
    };
    zor::net::test::LogCapture log("webapi.http", zor::log::Priority::Warn);
    for (const Case& c : cases) {
        auto client = NewClient(c.server.Base() + "/status/202");
        client->set_verify_cert(c.verifyCert);
        client->set_verify_host(c.verifyHost);
        const Outcome outcome = Run(client);
        EXPECT_EQ(outcome.success, c.success) << c.what << ": " << outcome.error;
        EXPECT_EQ(outcome.code, c.success ? 202 : 0) << c.what;
        if (!c.success) {
            EXPECT_EQ(client->get_error().category(), boost::asio::error::get_ssl_category())
                << c.what;
            EXPECT_NE(outcome.error.find("certificate verify failed"), std::string::npos)
                << c.what << ": " << outcome.error;
        }
        m_manager->RemoveHttpClient(client.get());
    }
    const auto warnings = log.Messages(zor::log::Priority::Warn);
    EXPECT_EQ(warnings.size(), 3u);
}

// The extra CA file is trusted beside the default locations: a server whose
// CA is only in that file is taken, one whose CA is in neither is refused,
// and a file that cannot be read adds nothing and is logged.
TEST_F(HttpClientTest, HttpsTrustsTheExtraCaFileBesideTheDefaults) {
    auto good = HttpsServer("localhost");
    auto stranger = HttpsServer("stranger");
    struct Case {
        const char* what;
        std::string extraCaFile;
        const TestHttpServer& server;
        bool success;
        std::size_t warnings;
    };
    const Case cases[] = {
        {"no extra file", "", *stranger, false, 0},
        {"its CA in the extra file", s_pki->File("unknown.pem"), *stranger, true, 0},
        {"another CA in the extra file", s_pki->File("ca.pem"), *stranger, false, 0},
        {"missing extra file", s_pki->File("absent.pem"), *stranger, false, 1},
        {"defaults still trusted", s_pki->File("unknown.pem"), *good, true, 0},
    };
    struct Reset {
        ~Reset() { http_client::set_extra_ca_file(""); }
    } reset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zor::net::test::LogCapture log("webapi.http", zor::log::Priority::Warn);
        http_client::set_extra_ca_file(c.extraCaFile);
        EXPECT_EQ(http_client::get_extra_ca_file(), c.extraCaFile);
        auto client = NewClient(c.server.Base() + "/status/202");
        const Outcome outcome = Run(client);
        EXPECT_EQ(outcome.success, c.success) << outcome.error;
        EXPECT_EQ(outcome.code, c.success ? 202 : 0);
        if (!c.success) {
            EXPECT_NE(outcome.error.find("certificate verify failed"), std::string::npos)
                << outcome.error;
        }
        EXPECT_EQ(log.Messages(zor::log::Priority::Warn).size(), c.warnings);
        m_manager->RemoveHttpClient(client.get());
    }
}

TEST_F(HttpClientTest, HttpsSendsServerName) {
    auto server = HttpsServer("localhost");
    Outcome outcome = Run(NewClient(server->Base() + "/sni"));
    ASSERT_TRUE(outcome.success) << outcome.error;
    EXPECT_EQ(outcome.body, "localhost");
    // No address literal in the server name (RFC 6066 section 3).
    auto fresh = HttpsServer("localhost");
    outcome = Run(NewClient("https://127.0.0.1:" + std::to_string(fresh->Port()) + "/sni"));
    ASSERT_TRUE(outcome.success) << outcome.error;
    EXPECT_EQ(outcome.body, "");
}

TEST_F(HttpClientTest, SchemeDecidesPortAndProtocol) {
    TestHttpServer server;
    const std::string port = std::to_string(server.Port());
    // Another scheme with a port goes as plain HTTP.
    Outcome outcome = Run(NewClient("Other://127.0.0.1:" + port + "/echo"));
    EXPECT_TRUE(outcome.success) << outcome.error;
    // Without a port nothing is sent and no callback follows.
    auto client = NewClient("ftp://127.0.0.1/echo");
    EXPECT_FALSE(Execute(client));
    client->set_method(static_cast<http_client::method>(7));
    client->set_url(server.Base() + "/echo");
    EXPECT_FALSE(Execute(client));
    EXPECT_FALSE(m_recorder.Next(1s).has_value());
    EXPECT_EQ(server.WaitForRequests(1).size(), 1u);
}

TEST_F(HttpClientTest, UnresolvableHostFails) {
    auto client = NewClient("http://no-such-host.invalid/x");
    const Outcome outcome = Run(client);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.error, client->get_error().message());
    EXPECT_FALSE(outcome.error.empty());
}

TEST_F(HttpClientTest, ControlCharactersAreNeverSent) {
    TestHttpServer server;
    auto client = NewClient(server.Base() + "/echo");
    client->set_header("X-Injected", "a\r\nX-Evil: 1");
    EXPECT_FALSE(Run(client).success);
    EXPECT_EQ(client->get_error(), make_error_code(http_error::invalid_request));
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, DebugLineHidesTheQuery) {
    TestHttpServer server;
    zor::net::test::LogCapture log("webapi.http", zor::log::Priority::Debug);
    auto client = NewClient(server.Base() + "/echo?ticket=secret", http_client::POST);
    client->set_data_to_send("abc");
    ASSERT_TRUE(Run(client).success);
    const auto lines = log.Messages(zor::log::Priority::Debug);
    ASSERT_FALSE(lines.empty());
    char expected[128];
    std::snprintf(expected, sizeof expected, "--> (%p) POST %s/echo size=3",
                  static_cast<void*>(client.get()), server.Base().c_str());
    EXPECT_EQ(lines.front(), expected);
    for (const std::string& line : log.Messages()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST_F(HttpClientTest, ReleasedClientGetsNoCallback) {
    TestHttpServer server;
    auto client = NewClient(server.Base() + "/echo");
    m_owner->SyncCall([&] {
        EXPECT_TRUE(client->execute(false));
        m_manager->RemoveHttpClient(client.get());
        client.reset();
    });
    ASSERT_TRUE(server.WaitForLine("request GET /echo"));
    EXPECT_FALSE(m_recorder.Next(2s).has_value());
}

TEST_F(HttpClientTest, MissingCallbackIsLoggedAndNothingStored) {
    TestHttpServer server;
    zor::net::test::LogCapture log("webapi.http", zor::log::Priority::Error);
    auto client = m_manager->CreateHttpClient(nullptr);
    client->set_url(server.Base() + "/echo");
    ASSERT_TRUE(Execute(client));
    auto waitForLines = [&](std::size_t count) {
        for (int i = 0; i < 1000 && log.Count("http callback is not set") < count; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return log.Count("http callback is not set");
    };
    EXPECT_EQ(waitForLines(1), 1u);
    EXPECT_EQ(client->get_response_code(), 0);
    EXPECT_EQ(client->get_received_size(), 0u);

    // Refused before sending: the same line, no call through a null pointer.
    client->set_credentials("u", "p");
    ASSERT_TRUE(Execute(client));
    m_owner->SyncCall([] {});
    EXPECT_EQ(waitForLines(2), 2u);
}

// Time-outs run on the engine clock: the test installs a simulated one
// before the manager's loop exists.
class HttpClientTimeoutTest : public HttpClientTest {
protected:
    void SetUp() override {
        m_manager.reset();
        m_owner.reset();
        m_clock.emplace();
        m_owner = IOChannelDispatcher::Create("owner", zor::base::Thread::Normal);
        m_manager = std::make_unique<http_client_manager>();
    }
    void TearDown() override {
        m_manager.reset();
        m_owner.reset();
    }

    std::optional<zor::base::test::SimulatedClock> m_clock;
};

TEST_F(HttpClientTimeoutTest, SilentServerTimesOut) {
    TestHttpServer server;
    auto client = NewClient(server.Base() + "/silent");
    client->set_exchange_timeout(5s);
    ASSERT_TRUE(Execute(client));
    ASSERT_TRUE(server.WaitForLine("silent"));
    m_clock->Advance(4s);
    EXPECT_FALSE(m_recorder.Next(1s).has_value());
    m_clock->Advance(1s);
    const auto outcome = m_recorder.Next();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(outcome->code, 0);
    EXPECT_EQ(client->get_error(), make_error_code(http_error::exchange_timeout));
    EXPECT_EQ(outcome->error, "exchange timed out");
}

// The connection of an exchange under way reaches no program the process
// starts.
TEST_F(HttpClientTimeoutTest, TheConnectionIsCloseOnExec) {
    TestHttpServer server;
    const std::set<int> before = zor::test::OpenDescriptors();
    auto client = NewClient(server.Base() + "/silent");
    client->set_exchange_timeout(5s);
    ASSERT_TRUE(Execute(client));
    ASSERT_TRUE(server.WaitForLine("silent"));
    const std::vector<std::string> inheritable = zor::test::OpenedWithoutCloseOnExec(before);
    EXPECT_TRUE(inheritable.empty()) << ::testing::PrintToString(inheritable);
    m_clock->Advance(5s);
    EXPECT_TRUE(m_recorder.Next().has_value());
}

TEST_F(HttpClientTimeoutTest, SilentTlsPeerTimesOutTheConnection) {
    // Accepts (through the backlog) and never answers the handshake.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    auto client = NewClient("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    client->set_connect_timeout(3s);
    ASSERT_TRUE(Execute(client));
    // The connection completes at once; the handshake waits.
    m_manager->get_io_loop().SyncCall([] {});
    m_clock->Advance(3s);
    const auto outcome = m_recorder.Next();
    ::close(listener);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(client->get_error(), make_error_code(http_error::connect_timeout));
}

TEST_F(HttpClientTimeoutTest, DestroyingTheManagerEndsExchangesWithoutCallback) {
    TestHttpServer server;
    auto client = NewClient(server.Base() + "/silent");
    ASSERT_TRUE(Execute(client));
    ASSERT_TRUE(server.WaitForLine("silent"));
    m_manager.reset();
    m_owner->SyncCall([] {});
    EXPECT_FALSE(m_recorder.Next(1s).has_value());
}

TEST(HttpClient, Defaults) {
    http_client_manager manager;
    auto client = manager.CreateHttpClient(nullptr);
    EXPECT_EQ(client->get_method(), http_client::GET);
    std::string text = "x";
    client->get_url(text);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(client->get_verify_cert());
    EXPECT_TRUE(client->get_verify_host());
    EXPECT_EQ(client->get_response_code(), 0);
    EXPECT_EQ(client->get_received_size(), 0u);
    EXPECT_FALSE(client->get_response_content_type(text));
    EXPECT_STREQ(http_client::get_method_name(7), "<unsupported HTTP method>");
    EXPECT_STREQ(http_client::get_method_name(http_client::DELETE), "DELETE");

    client->set_header("X-A", "1");
    client->set_header("X-B", "2");
    client->set_header("x-a", "3");
    const http_client::header_list expected = {{"X-B", "2"}, {"x-a", "3"}};
    EXPECT_EQ(client->get_headers(), expected);
    client->clear_headers();
    EXPECT_TRUE(client->get_headers().empty());

    // A client not held by a shared pointer cannot start.
    http_client loose(&manager, nullptr);
    EXPECT_THROW(loose.execute(false), std::bad_weak_ptr);

    manager.RemoveHttpClient(client.get());
    manager.RemoveHttpClient(client.get());  // not registered any more: ignored
    EXPECT_EQ(client.use_count(), 1);
}

}  // namespace
}  // namespace zor::webapi
