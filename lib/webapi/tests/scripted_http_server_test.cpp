// The scripted test HTTP server under concurrent requests: every answered
// request is noted once, by its own number, however many arrive at once.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TestHttpServer.h"

namespace zor::webapi::test {
namespace {

// One HTTP/1.0 GET on its own connection to 127.0.0.1:`port`; the answer
// as read until the server closes ("" when the connection failed).
std::string Get(int port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char chunk[4096];
            ssize_t n;
            while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
                answer.append(chunk, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    return answer;
}

TEST(ScriptedHttpServer, CountsEveryOneOfManyConcurrentRequests) {
    constexpr int kThreads = 16;
    constexpr int kEach = 25;
    constexpr std::size_t kTotal = kThreads * kEach;
    ScriptedHttpServer server("", "");
    server.Route("/note", 200, "noted");

    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string answer =
                    Get(server.Port(), "/note?from=" + std::to_string(t) + "-" + std::to_string(i));
                if (answer.starts_with("HTTP/1.1 200") && answer.ends_with("noted")) {
                    ++answered;
                }
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    ASSERT_EQ(answered.load(), static_cast<int>(kTotal));

    EXPECT_EQ(server.WaitForSaved(kTotal), kTotal);
    // Each number once, each with its path: no two notes merged into one line.
    std::string unnoted;
    for (std::size_t n = 0; n < kTotal; ++n) {
        if (server.PathOf(n) != "/note") {
            unnoted += " " + std::to_string(n);
        }
    }
    EXPECT_EQ(unnoted, "");
    EXPECT_EQ(server.Saved(), kTotal);
}

}  // namespace
}  // namespace zor::webapi::test
