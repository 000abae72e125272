#pragma once

// A capture on the loopback interface for the real-peer tests that read
// what went over the wire with tshark: dumpcap on lo (when this user may
// capture), restricted to UDP on the given ports; else a tap that relays
// each stream between its two ends and writes what it relayed as a capture.

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PeerProcess.h"
#include "TestFiles.h"
#include "UdpPeer.h"
#include "zor/base/Thread.h"

namespace FilterGraphs::test {

// tshark starts slowly on a loaded machine; the limit only bounds a hang.
inline constexpr int kTsharkSeconds = 120;

// The calling thread in the round-robin class above the engine's threads
// (where the system allows it) while it lives, so that a process it spawns
// meanwhile inherits that class; its own scheduling again after it.
class TimeCriticalSpawns {
public:
    TimeCriticalSpawns() {
        m_saved = ::pthread_getschedparam(::pthread_self(), &m_policy, &m_parameters) == 0 &&
                  zor::base::Thread::ScheduleCallingThread(zor::base::Thread::TimeCritical);
    }
    ~TimeCriticalSpawns() {
        if (m_saved) {
            ::pthread_setschedparam(::pthread_self(), m_policy, &m_parameters);
        }
    }
    TimeCriticalSpawns(const TimeCriticalSpawns&) = delete;
    TimeCriticalSpawns& operator=(const TimeCriticalSpawns&) = delete;

private:
    int m_policy = SCHED_OTHER;
    sched_param m_parameters{};
    bool m_saved = false;
};

class LoopbackCapture {
public:
    // Starts dumpcap into `dir`/capture.pcap; Started() tells whether it
    // captures (no tools, or no capture permission: false).
    LoopbackCapture(const zor::test::TempDir& dir, const std::vector<std::uint16_t>& ports)
        : m_path(dir.Path("capture.pcap")) {
        if (!zor::sip::test::HaveProgram("dumpcap") || !zor::sip::test::HaveProgram("tshark")) {
            return;
        }
        std::string filter = "udp and (";
        for (std::size_t i = 0; i < ports.size(); ++i) {
            filter += (i == 0 ? "port " : " or port ") + std::to_string(ports[i]);
        }
        filter += ")";
        {
            // dumpcap reads lo ahead of the peers' threads and of load in
            // their class: with every CPU busy it neither drops datagrams nor
            // lags, which would leave the last ones unread at its stop.
            const TimeCriticalSpawns scheduling;
            m_process = std::make_unique<zor::sip::test::PeerProcess>(
                std::vector<std::string>{"dumpcap", "-q", "-P", "-i", "lo", "-f", filter, "-w",
                                         m_path},
                90, dir.Path("dumpcap.out"), dir.Path("dumpcap.err"));
        }
        // dumpcap writes the file header once it captures.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_process->Running() && std::chrono::steady_clock::now() < end) {
            if (zor::test::ReadWholeFile(m_path).size() >= 24) {
                m_started = true;
                m_complete = std::chrono::system_clock::now();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_process->Stop();
    }

    bool Started() const { return m_started; }
    // From when the capture misses nothing, on the wall clock of its packet
    // times: dumpcap writes its file header once its filter is set, and
    // libpcap drops what comes while it swaps a reject-all filter for that
    // one, just after the first packets it kept.
    std::chrono::system_clock::time_point CompleteSince() const { return m_complete; }

    // Ends the capture (after a moment for the last datagrams) and gives the
    // file's path.
    const std::string& Stop() {
        if (m_process && m_started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            m_process->Stop();
            m_started = false;
        }
        return m_path;
    }

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::unique_ptr<zor::sip::test::PeerProcess> m_process;
    bool m_started = false;
    std::chrono::system_clock::time_point m_complete{};
};

// Relays the datagrams between two loopback ports through a port of its
// own, per pair, and keeps them as if they had gone straight between the
// pair's ports: the two ends are pointed at RelayPort(i) instead of each
// other.
class LoopbackTap {
public:
    explicit LoopbackTap(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& pairs)
        : m_pairs(pairs) {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            auto loopback = zor::net::inet_address::from_string("127.0.0.1");
            loopback.port(0);
            m_relays.push_back(std::make_unique<zor::net::test::UdpPeer>(loopback));
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~LoopbackTap() { Stop(); }
    LoopbackTap(const LoopbackTap&) = delete;
    LoopbackTap& operator=(const LoopbackTap&) = delete;

    std::uint16_t RelayPort(std::size_t i) const { return m_relays[i]->Address().port(); }

    // Ends relaying and writes what went through as a pcap of IPv4 packets
    // (link type 228) between the pairs' ports; returns `path`.
    std::string Write(const std::string& path) {
        Stop();
        std::string file;
        Put32(file, 0xa1b2c3d4u);
        Put16(file, 2);
        Put16(file, 4);
        Put32(file, 0);
        Put32(file, 0);
        Put32(file, 65535);
        Put32(file, 228);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Record& r : m_records) {
            const std::size_t length = 20 + 8 + r.bytes.size();
            const auto micros =
                std::chrono::duration_cast<std::chrono::microseconds>(r.time.time_since_epoch())
                    .count();
            Put32(file, static_cast<std::uint32_t>(micros / 1000000));
            Put32(file, static_cast<std::uint32_t>(micros % 1000000));
            Put32(file, static_cast<std::uint32_t>(length));
            Put32(file, static_cast<std::uint32_t>(length));
            std::string ip = {'\x45', 0, 0,   0, 0, 0, 0,   0, 64, 17,
                              0,      0, 127, 0, 0, 1, 127, 0, 0,  1};
            ip[2] = static_cast<char>(length >> 8);
            ip[3] = static_cast<char>(length);
            std::uint32_t sum = 0;
            for (std::size_t k = 0; k < ip.size(); k += 2) {
                sum += (static_cast<unsigned char>(ip[k]) << 8) |
                       static_cast<unsigned char>(ip[k + 1]);
            }
            sum = (sum & 0xffff) + (sum >> 16);
            sum = ~((sum & 0xffff) + (sum >> 16)) & 0xffff;
            ip[10] = static_cast<char>(sum >> 8);
            ip[11] = static_cast<char>(sum);
            file += ip;
            PutBig16(file, r.from);
            PutBig16(file, r.to);
            PutBig16(file, static_cast<std::uint16_t>(8 + r.bytes.size()));
            PutBig16(file, 0);  // no checksum
            file += r.bytes;
        }
        std::ofstream(path, std::ios::binary) << file;
        return path;
    }

private:
    struct Record {
        std::chrono::system_clock::time_point time;
        std::uint16_t from;
        std::uint16_t to;
        std::string bytes;
    };

    void Run() {
        std::vector<pollfd> fds;
        for (const auto& relay : m_relays) {
            fds.push_back({relay->Fd(), POLLIN, 0});
        }
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 20) <= 0) {
                continue;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & POLLIN) == 0) {
                    continue;
                }
                auto datagram = m_relays[i]->Receive(0);
                if (!datagram) {
                    continue;
                }
                const auto [a, b] = m_pairs[i];
                const std::uint16_t from = datagram->from.port();
                if (from != a && from != b) {
                    continue;
                }
                const std::uint16_t to = from == a ? b : a;
                auto destination = zor::net::inet_address::from_string("127.0.0.1");
                destination.port(to);
                m_relays[i]->SendTo(destination, datagram->bytes);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_records.push_back(
                    {std::chrono::system_clock::now(), from, to, std::move(datagram->bytes)});
            }
        }
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    static void Put16(std::string& out, std::uint16_t v) {
        out += static_cast<char>(v);
        out += static_cast<char>(v >> 8);
    }
    static void Put32(std::string& out, std::uint32_t v) {
        Put16(out, static_cast<std::uint16_t>(v));
        Put16(out, static_cast<std::uint16_t>(v >> 16));
    }
    static void PutBig16(std::string& out, std::uint16_t v) {
        out += static_cast<char>(v >> 8);
        out += static_cast<char>(v);
    }

    const std::vector<std::pair<std::uint16_t, std::uint16_t>> m_pairs;
    std::vector<std::unique_ptr<zor::net::test::UdpPeer>> m_relays;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Record> m_records;
    std::thread m_thread;
};

// Records a test's streams, each a pair of loopback ports: with dumpcap on
// lo, or through a LoopbackTap (which needs no capture permission; the ends
// must then send to Toward()).
class PacketRecorder {
public:
    PacketRecorder(const zor::test::TempDir& dir, bool tap,
                   const std::vector<std::pair<std::uint16_t, std::uint16_t>>& pairs)
        : m_dir(dir), m_pairs(pairs) {
        if (tap) {
            m_tap = std::make_unique<LoopbackTap>(pairs);
            return;
        }
        std::vector<std::uint16_t> ports;
        for (const auto& [a, b] : pairs) {
            ports.push_back(a);
            ports.push_back(b);
        }
        m_capture = std::make_unique<LoopbackCapture>(dir, ports);
    }

    bool Tapped() const { return m_tap != nullptr; }
    // Whether it records: the tap always does, dumpcap when it may capture.
    bool Ready() const { return m_tap || m_capture->Started(); }
    // Why it does not.
    std::string Failure() const { return zor::test::ReadWholeFile(m_dir.Path("dumpcap.err")); }
    // Where an end of pair `i` sends to reach the other end.
    std::uint16_t Toward(std::size_t i, std::uint16_t far) const {
        return m_tap ? m_tap->RelayPort(i) : far;
    }
    // Ends recording; the capture's path.
    std::string Finish() {
        return m_tap ? m_tap->Write(m_dir.Path("tap.pcap")) : m_capture->Stop();
    }

private:
    const zor::test::TempDir& m_dir;
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> m_pairs;
    std::unique_ptr<LoopbackTap> m_tap;
    std::unique_ptr<LoopbackCapture> m_capture;
};

// tshark's fields of the capture's packets that pass `filter` (with the
// decode-as rules `decodes`), one line per packet, fields split by tabs.
inline zor::test::ToolResult TsharkFields(const std::string& pcap, const std::string& decodes,
                                          const std::string& filter,
                                          const std::vector<std::string>& fields) {
    std::string command = "tshark -n -r " + zor::test::ShellQuote(pcap) + " " + decodes + " -Y " +
                          zor::test::ShellQuote(filter) + " -T fields -E separator=/t";
    for (const auto& field : fields) {
        command += " -e " + field;
    }
    const auto start = std::chrono::steady_clock::now();
    zor::test::ToolResult result = zor::test::RunTool(command + " 2>&1", kTsharkSeconds);
    if (result.status == 124) {
        // For the study of a tshark that did not finish: what it was given,
        // how long it had and how loaded the machine was.
        const auto took = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - start);
        result.output += "\ntshark timed out after " + std::to_string(took.count()) + " s on " +
                         std::to_string(zor::test::ReadWholeFile(pcap).size()) +
                         " bytes of capture; load " + zor::test::ReadWholeFile("/proc/loadavg");
    }
    // Its warning when run as root is no packet.
    const std::string warning = "Running as user \"root\"";
    if (result.output.compare(0, warning.size(), warning) == 0) {
        const auto end = result.output.find('\n');
        result.output.erase(0, end == std::string::npos ? result.output.size() : end + 1);
    }
    return result;
}

}  // namespace FilterGraphs::test
