// Transactions per second through the SIP core over UDP on loopback: SIPp
// (package sip-tester) sends OPTIONS at a steady rate to a fresh core, which
// answers each in a non-INVITE server transaction, either with the core's
// own 404 (no handler takes the request) or with a 200 from a minimal server
// handler. SIPp retransmits an unanswered OPTIONS from 500 ms on, as a UDP
// client does (RFC 3261 17.1.2.2). One iteration is one SIPp run; a run with
// any failed call (no answer after SIPp's retransmissions, or a wrong one) is
// reported as an error, not as a result.
//
// Counters per run:
//   tps             OPTIONS answered per second (calls / wall time of the run)
//   cpu_us_per_tx   CPU time of this process (core and its dispatcher) per
//                   transaction, in microseconds
//   peak_server_tx  most server transactions alive at once (each lingers
//                   4 s after its answer to absorb retransmissions, so the
//                   count levels off at four seconds' worth of calls)
//   calls           transactions in the run
//   retransmissions OPTIONS SIPp had to send again (a datagram dropped on
//                   a busy machine costs one; a slow core costs many)
//
// No other SIP stack runs in-process here, so there is no ratio to print.

#include <benchmark/benchmark.h>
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
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipCoreHandler.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipServerTransactions.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool PortFree(int type, unsigned short port) {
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

// A free UDP port away from 5060/5061.
unsigned short FreePort() {
    static std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 200; ++i) {
        const auto port = static_cast<unsigned short>(20000 + random() % 30000);
        if (PortFree(SOCK_DGRAM, port)) {
            return port;
        }
    }
    return 0;
}

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string Scenario(int status) {
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="options">
  <send retrans="500"><![CDATA[
OPTIONS sip:bench@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]
To: <sip:bench@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 OPTIONS
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response=")" +
           std::to_string(status) + R"("/>
</scenario>
)";
}

// The cumulative counters of the last line of SIPp's statistics file
// (-trace_stat: a header line of column names, then one line per dump, ';'
// between fields); -1 for a counter not found.
struct Counts {
    long successful = -1;
    long failed = -1;
    long retransmissions = -1;
};

Counts FinalCounts(const std::string& path) {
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
    auto split = [](const std::string& text) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find(';', start)) != std::string::npos; start = end + 1) {
            fields.push_back(text.substr(start, end - start));
        }
        fields.push_back(text.substr(start));
        return fields;
    };
    const auto names = split(header);
    const auto values = split(last);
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

// One SIPp run as a child, ended by timeout(1) at the latest.
class Sipp {
public:
    Sipp(const std::vector<std::string>& arguments, int seconds) {
        std::vector<std::string> words = {"timeout", std::to_string(seconds), "sipp"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        m_pid = ::fork();
        if (m_pid == 0) {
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
    ~Sipp() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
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

private:
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = -1;
};

// Answers every OPTIONS with a 200 in its own server transaction.
class OkServer : public SipRequestHandler {
public:
    zor::sip::Hop getHop() const override { return zor::sip::Hop(); }
    void setHop(const zor::sip::Hop&) override {}
    bool MatchRequest(const std::shared_ptr<SipRequest>& request) override {
        return request->GetMethod().GetMethod() == SipMethod::OPTIONS;
    }
    void OnRequest(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request) override {
        const std::string tag = SipCore::GenerateRandom();
        auto* transaction = new SipServerGenericTransaction(request, hop, tag, nullptr, nullptr);
        transaction->Start();
        transaction->TransmitFinalResponse(
            std::make_shared<SipResponse>(SipStatusCode(200), request, SipToken(tag)));
    }
};

// Arguments: rate (calls per second), seconds of load, status (404 from the
// core, 200 from OkServer).
void BM_OptionsOverUdp(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int seconds = static_cast<int>(state.range(1));
    const int status = static_cast<int>(state.range(2));
    const int calls = rate * seconds;
    char dir[] = "/tmp/sip_tps_benchXXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string scenario = std::string(dir) + "/options.xml";
    const std::string stats = std::string(dir) + "/stats.csv";
    std::ofstream(scenario) << Scenario(status);

    double tps = 0;
    double cpuPerTx = 0;
    std::size_t peak = 0;
    double retransmissions = 0;
    for (auto _ : state) {
        auto dispatcher = zor::net::IOChannelDispatcher::Create("sip", zor::base::Thread::Normal);
        const unsigned short port = FreePort();
        const unsigned short sippPort = FreePort();
        std::unique_ptr<OkServer> server;
        const bool ready = dispatcher->SyncCall([&] {
            SipCore::Init(dispatcher.get(), "Velmora", "bench", nullptr, nullptr);
            SipCore::g_pCore->m_nTransports = 2;  // UDP only
            const auto local =
                zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(port));
            if (!SipCore::g_pCore->addChannels(SipHost(), SipPort(), SipPort(), local, local,
                                               true)) {
                return false;
            }
            if (status == 200) {
                server = std::make_unique<OkServer>();
                SipCore::g_pCore->AddServer(server.get());
            }
            return true;
        });
        if (!ready || port == 0 || sippPort == 0) {
            state.SkipWithError("the core cannot listen on loopback");
            break;
        }

        const double cpuStart = CpuSeconds();
        const auto start = Clock::now();
        Sipp sipp({"127.0.0.1:" + std::to_string(port), "-sf", scenario, "-i", "127.0.0.1", "-p",
                   std::to_string(sippPort), "-t", "u1", "-r", std::to_string(rate), "-m",
                   std::to_string(calls), "-nostdin", "-trace_stat", "-stf", stats, "-fd", "1"},
                  seconds * 3 + 30);
        int exit = -1;
        while ((exit = sipp.Poll()) < 0) {
            std::this_thread::sleep_for(10ms);
            peak = std::max(peak, dispatcher->SyncCall([] {
                return SipCore::g_pCore->GetServerTransactionCount();
            }));
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuStart;
        state.SetIterationTime(wall);

        dispatcher->SyncCall([&] {
            if (server) {
                SipCore::g_pCore->RemoveServer(server.get());
            }
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
            server.reset();
        });
        const Counts counts = FinalCounts(stats);
        retransmissions = static_cast<double>(counts.retransmissions);
        if (exit != 0 || counts.failed != 0 || counts.successful != calls) {
            state.SkipWithError(("sipp reported failed calls (exit status " + std::to_string(exit) +
                                 ", " + std::to_string(counts.failed) + " failed, " +
                                 std::to_string(counts.successful) + " of " +
                                 std::to_string(calls) + " successful)")
                                    .c_str());
            break;
        }
        tps = calls / wall;
        cpuPerTx = cpu / calls * 1e6;
    }
    std::remove(scenario.c_str());
    std::remove(stats.c_str());
    ::rmdir(dir);
    state.counters["tps"] = tps;
    state.counters["cpu_us_per_tx"] = cpuPerTx;
    state.counters["peak_server_tx"] = static_cast<double>(peak);
    state.counters["calls"] = calls;
    state.counters["retransmissions"] = retransmissions;
}

BENCHMARK(BM_OptionsOverUdp)
    ->ArgNames({"rate", "s", "status"})
    ->Args({1000, 5, 404})
    ->Args({2000, 5, 404})
    ->Args({4000, 5, 404})
    ->Args({6000, 5, 404})
    ->Args({8000, 5, 404})
    ->Args({2000, 5, 200})
    ->Args({6000, 5, 200})
    // Past the linger: the live count levels off at rate x 4 s.
    ->Args({4000, 10, 404})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
