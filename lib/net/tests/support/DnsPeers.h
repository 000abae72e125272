#pragma once

// Real DNS peers on the loopback network for lookup tests: dnsmasq, a
// responder that answers with fixed records in a fixed order, and a silent
// server. Each listens on its own random 127.x.y.z address so that tests run
// in parallel processes do not meet.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zor::net::test {

// A random address in 127.0.0.0/8 (never 127.0.0.1 or 127.0.0.53).
std::string RandomLoopbackAddress();

// One resource record of an answer.
struct DnsRecord {
    std::uint16_t type = 1;  // 1 A, 28 AAAA, 33 SRV
    std::string address;     // A, AAAA
    std::uint16_t priority = 0, weight = 0, port = 0;
    std::string target;  // SRV

    static DnsRecord A(std::string address);
    static DnsRecord AAAA(std::string address);
    static DnsRecord SRV(std::uint16_t priority, std::uint16_t weight, std::uint16_t port,
                         std::string target);
};

// A UDP DNS server on loopback run by a thread of its own. `answer` gets the
// query name (dotted, as asked) and type and returns the answer records, or
// nothing to stay silent. A name without records is answered with NXDOMAIN.
class LoopbackDnsResponder {
public:
    using Answer =
        std::function<std::optional<std::vector<DnsRecord>>(const std::string&, std::uint16_t)>;

    // Port 0 takes a free port.
    explicit LoopbackDnsResponder(Answer answer, std::string address = RandomLoopbackAddress(),
                                  std::uint16_t port = 0);
    ~LoopbackDnsResponder();
    LoopbackDnsResponder(const LoopbackDnsResponder&) = delete;
    LoopbackDnsResponder& operator=(const LoopbackDnsResponder&) = delete;

    // Reads every query and never answers.
    static Answer Silent();
    // The same records for the one name, in this order; NXDOMAIN otherwise.
    static Answer Fixed(std::string name, std::uint16_t type, std::vector<DnsRecord> records);

    const std::string& Address() const { return m_address; }
    std::uint16_t Port() const { return m_port; }
    // "127.x.y.z:port", as a server entry.
    std::string Entry() const;
    int Queries() const { return m_queries.load(); }

private:
    void Serve();

    Answer m_answer;
    std::string m_address;
    std::uint16_t m_port = 0;
    int m_socket = -1;
    int m_stopFd = -1;
    std::atomic<int> m_queries{0};
    std::thread m_thread;
};

// dnsmasq answering for example.test from its own records only.
class Dnsmasq {
public:
    // `records`: further options such as "--host-record=a.example.test,192.0.2.1".
    explicit Dnsmasq(std::vector<std::string> records,
                     std::string address = RandomLoopbackAddress());
    ~Dnsmasq();
    Dnsmasq(const Dnsmasq&) = delete;
    Dnsmasq& operator=(const Dnsmasq&) = delete;

    bool Running() const { return m_pid > 0; }
    const std::string& Address() const { return m_address; }
    std::uint16_t Port() const { return m_port; }
    std::string Entry() const;

private:
    bool Launch(const std::vector<std::string>& records);
    void Stop();

    std::string m_address;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
};

// A loopback address and port where nothing listens: queries are refused at
// once (ICMP port unreachable).
std::string ClosedEntry();

}  // namespace zor::net::test
