// What the SIP benches share: free loopback ports, CPU time, SIPp as a
// child process (in the bench's scheduling class) with its statistics file,
// and a scratch folder.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Scheduling.h"

namespace zor::bench {

inline bool PortFree(int type, unsigned short port) {
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Whether `port` is free on loopback for UDP and for TCP: a SIP peer
// listens on both.
inline bool PortFreeUdpTcp(unsigned short port) {
    return PortFree(SOCK_DGRAM, port) && PortFree(SOCK_STREAM, port);
}

// A port away from 5060/5061, free for UDP and TCP.
inline unsigned short FreePort() {
    static std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 200; ++i) {
        const auto port = static_cast<unsigned short>(20000 + random() % 30000);
        if (PortFreeUdpTcp(port)) {
            return port;
        }
    }
    return 0;
}

// CPU seconds of this process so far.
inline double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The fields of a line of SIPp's statistics files (';' separated).
inline std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(';', start)) != std::string::npos; start = end + 1) {
        fields.push_back(text.substr(start, end - start));
    }
    fields.push_back(text.substr(start));
    return fields;
}

// The p-quantile (0..1) of the values, nearest rank; -1 for none.
inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// "p50 <x> <unit>, p99 <y> <unit>", or "not measured" for no values.
inline std::string QuantileText(const std::vector<double>& values, const char* unit) {
    if (values.empty()) {
        return "not measured";
    }
    char text[96];
    std::snprintf(text, sizeof text, "p50 %.0f %s, p99 %.0f %s", Percentile(values, 0.50), unit,
                  Percentile(values, 0.99), unit);
    return text;
}

// SIPp's cumulative counters; -1 where the statistics file has none.
struct Counts {
    long successful = -1;
    long failed = -1;
    long retransmissions = -1;
};

// The last line of a -trace_stat file, read by its header's names.
inline Counts FinalCounts(const std::string& path) {
    std::ifstream in(path);
    std::string header;
    std::string line;
    std::string last;
    std::getline(in, header);
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    const auto names = SplitFields(header);
    const auto values = SplitFields(last);
    auto value = [&](const char* name) {
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
            if (names[i] == name) {
                return std::strtol(values[i].c_str(), nullptr, 10);
            }
        }
        return -1L;
    };
    return {value("SuccessfulCall(C)"), value("FailedCall(C)"), value("Retransmissions(C)")};
}

// SIPp as UAC over UDP on loopback: `calls` calls at `rate` per second
// (at most `limit` at once when not 0), statistics to `stats` every second.
inline std::vector<std::string> UacArguments(unsigned short port, const std::string& scenario,
                                             int rate, int calls, const std::string& stats,
                                             int limit, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"127.0.0.1:" + std::to_string(port),
                                     "-sf",
                                     scenario,
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(FreePort()),
                                     "-t",
                                     "u1",
                                     "-r",
                                     std::to_string(rate),
                                     "-m",
                                     std::to_string(calls)};
    if (limit != 0) {
        args.insert(args.end(), {"-l", std::to_string(limit)});
    }
    args.insert(args.end(), {"-nostdin", "-trace_stat", "-stf", stats, "-fd", "1"});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// One SIPp run as a child, in `dir` when given (where it writes its trace
// files), ended by timeout(1) at the latest.
class Sipp {
public:
    Sipp(const std::vector<std::string>& arguments, int seconds, const std::string& dir = {}) {
        std::vector<std::string> words = {"timeout", "-k", "5", std::to_string(seconds), "sipp"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            ApplySchedulingInChild();
            if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
                ::_exit(126);
            }
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> argv;
            for (auto& w : words) {
                argv.push_back(w.data());
            }
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Sipp() { Stop(); }
    Sipp(const Sipp&) = delete;
    Sipp& operator=(const Sipp&) = delete;

    // The exit status once it has ended, else -1.
    int Poll() {
        if (m_done) {
            return m_status;
        }
        int status = 0;
        if (m_pid <= 0) {
            m_done = true;
            m_status = 126;
        } else if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_done = true;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        return m_done ? m_status : -1;
    }
    // Waits for the end for at most `limit`; the exit status or -1.
    int Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status;
        while ((status = Poll()) < 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status;
    }
    void Stop() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGTERM);
            if (Wait(std::chrono::seconds(3)) < 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                m_done = true;
            }
        }
    }

private:
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = -1;
};

// A scratch folder under /tmp, removed with what it holds.
struct TempDir {
    explicit TempDir(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~TempDir() {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
};

}  // namespace zor::bench
