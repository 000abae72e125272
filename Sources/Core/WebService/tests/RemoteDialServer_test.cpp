#include <gtest/gtest.h>

#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "Core/WebService/HttpServer.h"
#include "Core/WebService/RemoteDialServiceImpl.h"
#include "Descriptors.h"
#include "PortSockets.h"
#include "RawHttpClient.h"

namespace orvo::web {
namespace {

using test::rawExchange;

class RemoteDialServerTest : public ::testing::Test {
protected:
    void startServer(HttpServerOptions options = {}) {
        options.port = 0;
        server_ = std::make_unique<HttpServer>(options, [this] {
            return std::make_unique<RemoteDialServiceImpl>(QStringList{"http://127.0.0.2:8000"},
                                                           [this](const RemoteDialValues& values) {
                                                               std::lock_guard lock(mutex_);
                                                               dialed_.push_back(values);
                                                           });
        });
        std::string error;
        ASSERT_TRUE(server_->start(error)) << error;
        port_ = server_->port();
    }
    void SetUp() override { startServer(); }

    std::vector<RemoteDialValues> dialed() {
        std::lock_guard lock(mutex_);
        return dialed_;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    std::unique_ptr<HttpServer> server_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<RemoteDialValues> dialed_;
};

std::string post(const std::string& target, const std::string& body,
                 const std::string& extra = {}) {
    return "POST " + target + " HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n" + extra +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}
std::string request(const std::string& method, const std::string& target,
                    const std::string& extra = {}) {
    return method + " " + target + " HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n" + extra +
           "\r\n";
}
std::string chunked(const std::vector<std::string>& pieces) {
    std::string text =
        "POST /Zelvane/Orvo/RemoteDial/Dial HTTP/1.1\r\nHost: {host}\r\n"
        "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const auto& piece : pieces) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        text += std::string(size) + "\r\n" + piece + "\r\n";
    }
    return text + "0\r\n\r\n";
}

constexpr char kDial[] = "/Zelvane/Orvo/RemoteDial/Dial";
constexpr char kOpen[] = "/Zelvane/Orvo/RemoteDial/Open";
const char kResult[] = "{\n  \"DialResult\": \"OK\"\n}";

// Every kind of request: its status, its answer's headers and body, and
// what it dials.
TEST_F(RemoteDialServerTest, RequestTable) {
    const std::string big(65536 - 14, ' ');
    using Headers = std::map<std::string, std::string>;
    const struct {
        const char* name;
        std::string bytes;
        int status;
        std::optional<RemoteDialValues> dial;
        Headers headers;  // "" asks for absence
        std::optional<std::string> body;
    } cases[] = {
        {"post",
         post(kDial, R"({"room":"1","host":"h.example"})"),
         200,
         RemoteDialValues{"", "1", "", "", "h.example"},
         {{"content-type", "application/json; charset=utf-8"},
          {"server", "Cocoa HTTPAPI/1.0"},
          {"accept-ranges", "bytes"},
          {"access-control-allow-origin", ""}},
         std::string(kResult)},
        {"post all five",
         post(kDial, R"({"fromuser":"Ann","room":"1","pin":"42","mode":"audioonly","host":"h"})"),
         200,
         RemoteDialValues{"Ann", "1", "42", "audioonly", "h"},
         {},
         std::string(kResult)},
        {"post room as number",
         post(kDial, R"({"room":1234,"pin":true})"),
         200,
         RemoteDialValues{"", "1234", "1", "", ""},
         {},
         {}},
        {"post odd values",
         post(kDial, R"({"room":null,"host":[1],"mode":{"a":1},"pin":false})"),
         200,
         RemoteDialValues{"", "", "0", "", ""},
         {},
         {}},
        {"post control characters",
         post(kDial, R"({"room":"1\r\n2\u0007","host":"h\u0000"})"),
         200,
         RemoteDialValues{"", "12", "", "", "h"},
         {},
         {}},
        {"post allowed origin",
         post(kDial, R"({"room":"1"})", "Origin: http://127.0.0.2:8000\r\n"),
         200,
         RemoteDialValues{"", "1", "", "", ""},
         {{"access-control-allow-origin", "http://127.0.0.2:8000"}},
         {}},
        {"post foreign origin",
         post(kDial, R"({"room":"1"})", "Origin: http://127.0.0.3:8000\r\n"),
         403,
         {},
         {},
         ""},
        {"post not json", post(kDial, "room=1"), 404, {}, {}, ""},
        {"post json array", post(kDial, R"(["room"])"), 404, {}, {}, ""},
        {"post json string", post(kDial, R"("room")"), 404, {}, {}, ""},
        {"post empty", post(kDial, ""), 404, {}, {}, ""},
        {"post chunked",
         chunked({R"({"ro)", R"(om":"7",)", R"("host":"h"})"}),
         200,
         RemoteDialValues{"", "7", "", "", "h"},
         {},
         std::string(kResult)},
        {"post expecting continue",
         post(kDial, R"({"room":"c"})", "Expect: 100-continue\r\n"),
         200,
         RemoteDialValues{"", "c", "", "", ""},
         {},
         std::string(kResult)},
        {"post expecting continue over 64 KiB",
         "POST /Zelvane/Orvo/RemoteDial/Dial HTTP/1.1\r\nHost: {host}\r\nExpect: 100-continue\r\n"
         "Content-Length: 65537\r\n\r\n",
         413,
         {},
         {},
         ""},
        {"post no length",
         "POST /Zelvane/Orvo/RemoteDial/Dial HTTP/1.1\r\nHost: {host}\r\n\r\n{}",
         400,
         {},
         {{"connection", "close"}},
         ""},
        {"post 64 KiB",
         post(kDial, R"({"room":"1"})" + std::string(65536 - 12, ' ')),
         200,
         RemoteDialValues{"", "1", "", "", ""},
         {},
         {}},
        {"post 64 KiB + 1",
         post(kDial, R"({"room":"1"})" + std::string(65536 - 11, ' ')),
         413,
         {},
         {{"connection", "close"}},
         ""},
        {"post chunked 64 KiB + 1",
         chunked({R"({"room":"1"})", std::string(65536 - 11, ' ')}),
         413,
         {},
         {},
         ""},
        {"post with query",
         post(std::string(kDial) + "?q", "{}"),
         405,
         {},
         {{"connection", "close"}},
         ""},
        {"post with slash", post(std::string(kDial) + "/", "{}"), 405, {}, {}, ""},
        {"post elsewhere", post("/", "{}"), 405, {}, {}, ""},
        {"put",
         "PUT /Zelvane/Orvo/RemoteDial/Dial HTTP/1.1\r\nHost: {host}\r\nContent-Length: "
         "2\r\n\r\n{}",
         405,
         {},
         {},
         ""},
        {"delete", request("DELETE", kDial), 405, {}, {{"connection", "close"}}, ""},
        {"options",
         request("OPTIONS", kDial, "Origin: http://127.0.0.2:8000\r\n"),
         200,
         {},
         {{"access-control-allow-methods", "POST, OPTIONS, GET"},
          {"access-control-allow-headers", "Content-Type, Accept, Authorization, x-requested-with"},
          {"access-control-allow-origin", "http://127.0.0.2:8000"},
          {"content-length", "0"}},
         ""},
        {"options foreign origin",
         request("OPTIONS", kDial, "Origin: http://evil.test\r\n"),
         403,
         {},
         {},
         ""},
        {"options elsewhere", request("OPTIONS", "/"), 405, {}, {}, ""},
        {"get root", request("GET", "/"), 404, {}, {{"content-length", "0"}}, ""},
        {"head open", request("HEAD", kOpen), 404, {}, {}, ""},
        {"get open",
         request("GET", std::string(kOpen) + "?room=5&host=h&fromuser=A%20B&mode=audioonly&room=6"),
         200,
         RemoteDialValues{"A B", "6", "", "audioonly", "h"},
         {{"content-type", "image/jpeg; charset=utf-8"}},
         {}},
        {"get open bare", request("GET", kOpen), 200, RemoteDialValues{}, {}, {}},
        {"get open foreign referer",
         request("GET", kOpen, "Referer: http://127.0.0.3:8000/x.html\r\n"),
         403,
         {},
         {},
         ""},
        {"get open cross-site",
         request("GET", kOpen, "Sec-Fetch-Site: cross-site\r\n"),
         403,
         {},
         {},
         ""},
        {"host localhost",
         "GET /Zelvane/Orvo/RemoteDial/Open HTTP/1.1\r\nHost: localhost:{port}\r\nConnection: "
         "close\r\n\r\n",
         200,
         RemoteDialValues{},
         {},
         {}},
        {"host foreign",
         "GET /Zelvane/Orvo/RemoteDial/Open HTTP/1.1\r\nHost: evil.test:{port}\r\n\r\n",
         403,
         {},
         {{"connection", "close"}},
         ""},
        {"host without port",
         "GET /Zelvane/Orvo/RemoteDial/Open HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         403,
         {},
         {},
         ""},
        {"host missing", "GET /Zelvane/Orvo/RemoteDial/Open HTTP/1.0\r\n\r\n", 403, {}, {}, ""},
        {"host twice",
         "GET /Zelvane/Orvo/RemoteDial/Open HTTP/1.1\r\nHost: {host}\r\nHost: {host}\r\n\r\n",
         400,
         {},
         {{"connection", "close"}},
         ""},
        {"host twice, the second foreign",
         "GET /Zelvane/Orvo/RemoteDial/Open HTTP/1.1\r\nHost: {host}\r\nHost: "
         "evil.test:{port}\r\n\r\n",
         400,
         {},
         {},
         ""},
        {"head over 8 KiB",
         request("GET", kOpen, "X-Pad: " + std::string(8200, 'a') + "\r\n"),
         431,
         {},
         {},
         ""},
        {"garbage", "HELLO\r\n\r\n", 400, {}, {}, ""},
        {"bad chunk",
         "POST /Zelvane/Orvo/RemoteDial/Dial HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: "
         "chunked\r\n\r\nzz\r\n",
         400,
         {},
         {},
         ""},
    };
    for (const auto& c : cases) {
        std::string bytes = c.bytes;
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{host}", host()},
                                         {"{port}", std::to_string(port_)}}) {
            for (std::size_t at; (at = bytes.find(key)) != std::string::npos;) {
                bytes.replace(at, key.size(), value);
            }
        }
        const std::size_t before = dialed().size();
        auto response = rawExchange(port_, bytes);
        EXPECT_EQ(response.status, c.status) << c.name << "\n" << response.raw.substr(0, 300);
        EXPECT_TRUE(response.headers.count("date")) << c.name;
        EXPECT_EQ(response.headers["content-length"], std::to_string(response.body.size()))
            << c.name;
        for (const auto& [field, value] : c.headers) {
            if (value.empty()) {
                EXPECT_EQ(response.headers.count(field), 0u) << c.name << " " << field;
            } else {
                EXPECT_EQ(response.headers[field], value) << c.name << " " << field;
            }
        }
        if (c.body) {
            EXPECT_EQ(response.body, *c.body) << c.name;
        }
        // "100 Continue" only where a body is awaited.
        EXPECT_EQ(response.raw.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0) == 0,
                  std::string(c.name) == "post expecting continue")
            << c.name;
        const auto after = dialed();
        if (c.dial) {
            ASSERT_EQ(after.size(), before + 1) << c.name;
            EXPECT_EQ(after.back(), *c.dial) << c.name;
        } else {
            EXPECT_EQ(after.size(), before) << c.name;
        }
    }
}

TEST_F(RemoteDialServerTest, JpegIsTenByTenAndServedWhole) {
    const auto response = rawExchange(
        port_, request("GET", kOpen).replace(request("GET", kOpen).find("{host}"), 6, host()));
    ASSERT_EQ(response.status, 200);
    ASSERT_GT(response.body.size(), 100u);
    EXPECT_EQ(response.body.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(response.body.substr(response.body.size() - 2), "\xFF\xD9");
    EXPECT_EQ(QByteArray::fromStdString(response.body), RemoteDialServiceImpl::jpegImage());
}

TEST_F(RemoteDialServerTest, KeepAliveAnswersPipelinedRequestsInOrder) {
    const std::string get = "GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    const std::string last =
        "GET /Zelvane/Orvo/RemoteDial/Open?room=9 HTTP/1.1\r\nHost: " + host() +
        "\r\nConnection: close\r\n\r\n";
    const auto response = rawExchange(port_, get + get + last);
    EXPECT_EQ(response.status, 404);
    std::size_t statuses = 0;
    for (std::size_t at = 0; (at = response.raw.find("HTTP/1.1 ", at)) != std::string::npos; ++at) {
        ++statuses;
    }
    EXPECT_EQ(statuses, 3u);
    EXPECT_NE(response.raw.rfind("HTTP/1.1 200 OK"), std::string::npos);
    ASSERT_EQ(dialed().size(), 1u);
    EXPECT_EQ(dialed()[0].room, "9");
}

// Sixteen connections in the middle of a request: the seventeenth waits
// until one of them closes.
TEST_F(RemoteDialServerTest, TheLimitHoldsTheSeventeenthWhileSixteenAreBusy) {
    server_.reset();
    HttpServerOptions options;
    // No idle connection ends during the test, however slow the machine.
    options.idleTimeout = std::chrono::hours(1);
    startServer(options);
    ASSERT_EQ(options.maxConnections, 16u);
    // A whole head and part of the body: no longer waiting for a head.
    const std::string partial = "POST /Zelvane/Orvo/RemoteDial/Dial HTTP/1.1\r\nHost: " + host() +
                                "\r\nContent-Length: 100\r\n\r\n{";
    std::vector<int> open;
    for (int i = 0; i < 16; ++i) {
        open.push_back(test::connectLoopback(port_));
        ASSERT_GE(open.back(), 0);
        ASSERT_EQ(::send(open.back(), partial.data(), partial.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(partial.size()));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_->openConnections() == 16; }, 10000));
    const std::string get = "GET / HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n";
    // The seventeenth is not taken while sixteen are busy.
    EXPECT_EQ(test::rawExchange(port_, get, 300).status, 0);
    EXPECT_EQ(server_->openConnections(), 16u);
    // One closed by its client frees a place.
    ::close(open[0]);
    EXPECT_EQ(test::rawExchange(port_, get, 10000).status, 404);
    for (std::size_t i = 1; i < open.size(); ++i) {
        ::close(open[i]);
    }
}

// 300 connections held open without a whole request head (half send
// nothing, half part of a head), at the default limits: a request after
// them is answered at once, each new connection having taken the place of
// the longest-idle one.
TEST_F(RemoteDialServerTest, IdleConnectionsGiveWayToARequest) {
    const HttpServerOptions defaults;
    ASSERT_EQ(defaults.maxConnections, 16u);
    ASSERT_EQ(defaults.idleTimeout, std::chrono::seconds(10));
    const std::string partial = "GET / HTTP/1.1\r\nHost: " + host() + "\r\n";
    constexpr int kIdle = 300;
    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(test::connectLoopback(port_));
        ASSERT_GE(idle.back(), 0);
        if (i % 2 == 1) {
            ASSERT_EQ(::send(idle.back(), partial.data(), partial.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(partial.size()));
        }
    }
    const std::string open =
        "GET /Zelvane/Orvo/RemoteDial/Open?room=77 HTTP/1.1\r\nHost: " + host() +
        "\r\nConnection: close\r\n\r\n";
    const auto begin = std::chrono::steady_clock::now();
    const auto response = rawExchange(port_, open, 30000);
    const auto took = std::chrono::steady_clock::now() - begin;
    const std::size_t serving = server_->openConnections();
    int closed = 0;
    for (const int fd : idle) {
        char byte;
        closed += ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
        ::close(fd);
    }
    std::printf(
        "idle: %d connections held, %d closed by the server, %zu open on the server; "
        "the request was answered %d in %lld ms\n",
        kIdle, closed, serving, response.status,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(response.status, 200);
    ASSERT_EQ(dialed().size(), 1u);
    EXPECT_EQ(dialed()[0].room, "77");
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_LE(serving, defaults.maxConnections);
}

// A program the process starts while a connection is open holds neither the
// listening socket nor the connection's: one closed by the server is closed.
TEST_F(RemoteDialServerTest, StartedProgramsHoldNoneOfTheServersSockets) {
    const int open = test::connectLoopback(port_);
    ASSERT_GE(open, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_->openConnections() == 1; }, 5000));
    const auto sockets = zor::net::test::InheritedPortSockets(port_);
    EXPECT_EQ(sockets.open, 2u) << "the listener and the accepted connection";
    EXPECT_EQ(sockets.inherited, 0u);
    ::close(open);
}

TEST_F(RemoteDialServerTest, IdleConnectionsAreClosedByTheServer) {
    server_.reset();
    HttpServerOptions options;
    options.idleTimeout = std::chrono::milliseconds(200);
    startServer(options);
    std::vector<int> open;
    for (int i = 0; i < 16; ++i) {
        open.push_back(test::connectLoopback(port_));
        ASSERT_GE(open.back(), 0);
    }
    // The end, not a wait that times out.
    const timeval limit{10, 0};
    char byte;
    for (std::size_t i = 0; i < open.size(); ++i) {
        ::setsockopt(open[i], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        EXPECT_EQ(::recv(open[i], &byte, 1, 0), 0) << i;
        ::close(open[i]);
    }
}

// Neither the listener nor a connection reaches a program the application
// starts.
TEST_F(RemoteDialServerTest, ListenerAndConnectionsAreCloseOnExec) {
    server_.reset();
    std::set<int> ignored = zor::test::OpenDescriptors();
    startServer();
    const int open = test::connectLoopback(port_);
    ASSERT_GE(open, 0);
    ignored.insert(open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_->openConnections() == 1; }, 5000));
    const std::vector<std::string> inheritable = zor::test::OpenedWithoutCloseOnExec(ignored);
    EXPECT_TRUE(inheritable.empty()) << ::testing::PrintToString(inheritable);
    ::close(open);
}

TEST_F(RemoteDialServerTest, StopClosesConnectionsAndAStartedPortIsRefusedToAnother) {
    HttpServerOptions options;
    options.port = port_;
    HttpServer second(options, [] { return std::unique_ptr<HttpHandler>(); });
    std::string error;
    EXPECT_FALSE(second.start(error));
    EXPECT_FALSE(error.empty());
    const int open = test::connectLoopback(port_);
    ASSERT_GE(open, 0);
    // Accepted before the stop: its handlers wait in the loop the stop ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_->openConnections() == 1; }, 5000));
    server_->stop();
    // The end of the connection, not a wait that times out.
    const timeval limit{5, 0};
    ::setsockopt(open, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    EXPECT_EQ(::recv(open, &byte, 1, 0), 0);
    ::close(open);
    EXPECT_LT(test::connectLoopback(port_), 0);
}

}  // namespace
}  // namespace orvo::web
