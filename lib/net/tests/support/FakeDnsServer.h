#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zor::net::test {

// A DNS server on 127.0.0.1:53 (UDP) for tests in an isolated network:
// answers A queries for the names it was given (RFC 1035 section 4.1), with
// a CNAME first when the canonical name differs, NXDOMAIN for other names
// and an empty answer for other query types.
class FakeDnsServer {
public:
    struct Entry {
        std::string canonicalName;           // empty: the name itself
        std::vector<std::string> addresses;  // dotted IPv4
        // Runs on the server thread before the answer goes out (a test
        // moves its simulated clock here).
        std::function<void()> beforeAnswer;
    };

    FakeDnsServer();
    ~FakeDnsServer();
    FakeDnsServer(const FakeDnsServer&) = delete;
    FakeDnsServer& operator=(const FakeDnsServer&) = delete;

    // False when port 53 could not be bound.
    bool Started() const { return m_socket >= 0; }
    void Add(const std::string& name, Entry entry);
    // The query names seen so far, in order.
    std::vector<std::string> Queries() const;

private:
    void Serve();
    std::string Answer(const unsigned char* query, std::size_t length);

    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
    std::vector<std::string> m_queries;
    std::thread m_thread;
};

}  // namespace zor::net::test
