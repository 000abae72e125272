#pragma once

// The bfcp_peer program (a libre BFCP floor server or client) as a child of
// the test: commands go to its standard input, its output lines are
// collected and waited for. Every wait is bounded, and the child ends on its
// own after its time-out even when the test dies.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zor::mediaengine::test {

struct BfcpPeerOptions {
    std::string role = "server";        // server | client
    std::string transport = "udp";      // udp | tcp
    std::string address = "127.0.0.1";  // the local IPv4 address it binds
    std::uint16_t port = 0;             // 0: a free port, reported by Port()
    std::string remote;                 // "127.0.0.1:<port>", empty: learnt or set later
    std::uint32_t conference = 1;
    std::uint16_t user = 1;
    std::uint16_t floor = 1;
    int timeoutSeconds = 60;
    std::vector<std::string> extra;  // further options, such as "--answer", "granted"
};

class BfcpPeerProcess {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The path of the bfcp_peer program the build made.
    static std::string DefaultPath();

    explicit BfcpPeerProcess(const BfcpPeerOptions& options,
                             const std::string& path = DefaultPath());
    ~BfcpPeerProcess();
    BfcpPeerProcess(const BfcpPeerProcess&) = delete;
    BfcpPeerProcess& operator=(const BfcpPeerProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // The port of the "ready" line (waited for); 0 when none came, and for
    // an active TCP side (its "tcp-connected" line gives local=).
    std::uint16_t Port(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Writes one command line; false when the peer no longer reads.
    bool Send(const std::string& command);

    // The index of the first line at `from` or later that satisfies `match`,
    // waiting up to `timeout` for it; npos when none came.
    std::size_t WaitFor(const std::function<bool(const std::string&)>& match, std::size_t from = 0,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // WaitFor a line starting with `head` (e.g. "recv") whose fields hold
    // every `key=value` of `fields`.
    std::size_t WaitFor(const std::string& head, const std::vector<std::string>& fields,
                        std::size_t from = 0,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string Line(std::size_t index) const;
    std::vector<std::string> Lines() const;
    // Every line so far, for failure messages.
    std::string Transcript() const;

    // Closes its input, so it ends; then the exit status (-1 when it had to
    // be killed).
    int Finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The value of `key=` in an output line, if present.
    static std::optional<std::string> Field(const std::string& line, const std::string& key);
    // Whether the line starts with `head` and holds every `key=value`.
    static bool Matches(const std::string& line, const std::string& head,
                        const std::vector<std::string>& fields);

private:
    void Read();

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_status = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_closed = false;
};

}  // namespace zor::mediaengine::test
