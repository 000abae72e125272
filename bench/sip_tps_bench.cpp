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
// The same load against kamailio (one UDP worker, a stateful tm 404) gives
// the comparison printed after the table: CPU time per transaction, ours
// against kamailio's (all its processes), at the rates both ran.

#include <benchmark/benchmark.h>
#include <dirent.h>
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
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RatioReporter.h"
#include "SippBench.h"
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
using namespace zor::bench;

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

// A load: the scenario file, SIPp's statistics file and the results.
struct Load {
    int rate = 0;
    int calls = 0;
    double wall = 0;  // seconds
    double cpu = 0;   // seconds, of the server under test
    std::size_t peak = 0;
    Counts counts;
    int exit = -1;
};

// Runs SIPp against 127.0.0.1:port at `rate` for `seconds`, expecting
// `status`; `cpu` reads the CPU seconds of the server, `live` its live
// server transactions (sampled every 10 ms).
template <class Cpu, class Live>
Load RunLoad(const std::string& dir, unsigned short port, int rate, int seconds, int status,
             Cpu cpu, Live live) {
    const std::string scenario = dir + "/options.xml";
    const std::string stats = dir + "/stats.csv";
    std::ofstream(scenario) << Scenario(status);
    std::remove(stats.c_str());
    Load load;
    load.rate = rate;
    load.calls = rate * seconds;
    const double cpuStart = cpu();
    const auto start = Clock::now();
    Sipp sipp(UacArguments(port, scenario, rate, load.calls, stats, 0), seconds * 3 + 30);
    while ((load.exit = sipp.Poll()) < 0) {
        std::this_thread::sleep_for(10ms);
        load.peak = std::max(load.peak, live());
    }
    load.wall = std::chrono::duration<double>(Clock::now() - start).count();
    load.cpu = cpu() - cpuStart;
    load.counts = FinalCounts(stats);
    std::remove(scenario.c_str());
    std::remove(stats.c_str());
    return load;
}

// Sets the time and counters of a run from its load; false (the run
// reported as an error) when any call failed.
bool Report(benchmark::State& state, const Load& load, bool hasLive) {
    state.SetIterationTime(load.wall);
    if (load.exit != 0 || load.counts.failed != 0 || load.counts.successful != load.calls) {
        state.SkipWithError(("sipp reported failed calls (exit status " +
                             std::to_string(load.exit) + ", " + std::to_string(load.counts.failed) +
                             " failed, " + std::to_string(load.counts.successful) + " of " +
                             std::to_string(load.calls) + " successful)")
                                .c_str());
        return false;
    }
    state.counters["tps"] = load.calls / load.wall;
    state.counters["cpu_us_per_tx"] = load.cpu / load.calls * 1e6;
    if (hasLive) {
        state.counters["peak_server_tx"] = static_cast<double>(load.peak);
    }
    state.counters["calls"] = load.calls;
    state.counters["retransmissions"] = static_cast<double>(load.counts.retransmissions);
    return true;
}

// CPU microseconds per transaction of each side, by rate, for the summary.
std::map<int, double> g_ourCpu;
std::map<int, double> g_kamailioCpu;

// Arguments: rate (calls per second), seconds of load, status (404 from the
// core, 200 from OkServer).
void BM_OptionsOverUdp(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int seconds = static_cast<int>(state.range(1));
    const int status = static_cast<int>(state.range(2));
    TempDir dir("sip_tps_bench");
    if (dir.path.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    for (auto _ : state) {
        auto dispatcher = zor::net::IOChannelDispatcher::Create("sip", zor::base::Thread::Normal);
        const unsigned short port = FreePort();
        std::unique_ptr<OkServer> server;
        const bool ready = port != 0 && dispatcher->SyncCall([&] {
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
        Load load;
        if (ready) {
            load = RunLoad(dir.path, port, rate, seconds, status, CpuSeconds, [&] {
                return dispatcher->SyncCall(
                    [] { return SipCore::g_pCore->GetServerTransactionCount(); });
            });
        }
        dispatcher->SyncCall([&] {
            if (server) {
                SipCore::g_pCore->RemoveServer(server.get());
            }
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
            server.reset();
        });
        if (!ready) {
            state.SkipWithError("the core cannot listen on loopback");
            break;
        }
        if (!Report(state, load, true)) {
            break;
        }
        if (status == 404 && seconds == 5) {
            g_ourCpu[rate] = load.cpu / load.calls * 1e6;
        }
    }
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

// CPU seconds of every process in a process group (/proc/<pid>/stat: the
// fields after the command's closing parenthesis start with the state; the
// group is the third of them, user and system time the twelfth and
// thirteenth).
double GroupCpuSeconds(pid_t group) {
    static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double total = 0;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        std::getline(in, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::vector<std::string> fields;
        std::size_t start = close + 2;
        for (std::size_t end; (end = text.find(' ', start)) != std::string::npos; start = end + 1) {
            fields.push_back(text.substr(start, end - start));
        }
        if (fields.size() > 12 && std::atol(fields[2].c_str()) == group) {
            total += static_cast<double>(std::atoll(fields[11].c_str()) +
                                         std::atoll(fields[12].c_str())) /
                     ticks;
        }
    }
    ::closedir(proc);
    return total;
}

// kamailio with one UDP worker answering every OPTIONS with a 404 from a tm
// transaction (stateful, as the core's answer is): the same load, for
// comparison. Its processes form one group, whose CPU time is read. Its
// transactions wait 5 s after the answer: the default 64 MB of shared
// memory runs out at 2000/s, so it gets 512 MB.
void BM_KamailioOptionsOverUdp(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int seconds = static_cast<int>(state.range(1));
    if (::access("/usr/sbin/kamailio", X_OK) != 0) {
        state.SkipWithError("kamailio is not installed");
        return;
    }
    TempDir dir("sip_tps_bench");
    const unsigned short port = FreePort();
    if (dir.path.empty() || port == 0) {
        state.SkipWithError("no temporary directory or port");
        return;
    }
    const std::string config = dir.path + "/kamailio.cfg";
    std::ofstream(config) << "#!KAMAILIO\ndebug=0\nlog_stderror=yes\nchildren=1\n"
                             "disable_tcp=yes\ndisable_sctp=yes\ndns=no\nrev_dns=no\n"
                             "listen=udp:127.0.0.1:"
                          << port
                          << "\nmpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
                             "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\n"
                             "request_route {\n"
                             "    if (method == \"ACK\") {\n        exit;\n    }\n"
                             "    if (!t_newtran()) {\n        sl_reply_error();\n"
                             "        exit;\n    }\n"
                             "    t_reply(\"404\", \"Not Found\");\n}\n";
    for (auto _ : state) {
        // timeout(1) leads the group; kamailio and its workers join it.
        const pid_t leader = ::fork();
        if (leader == 0) {
            ::setpgid(0, 0);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string limit = std::to_string(seconds * 3 + 40);
            ::execlp("timeout", "timeout", limit.c_str(), "/usr/sbin/kamailio", "-f",
                     config.c_str(), "-DD", "-E", "-Y", dir.path.c_str(), "-m", "512", nullptr);
            ::_exit(127);
        }
        ::setpgid(leader, leader);
        for (int i = 0; i < 500 && PortFree(SOCK_DGRAM, port); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(300ms);  // its workers start after the bind
        const Load load = RunLoad(
            dir.path, port, rate, seconds, 404, [leader] { return GroupCpuSeconds(leader); },
            [] { return std::size_t{0}; });
        ::kill(leader, SIGTERM);
        ::waitpid(leader, nullptr, 0);
        if (!Report(state, load, false)) {
            break;
        }
        g_kamailioCpu[rate] = load.cpu / load.calls * 1e6;
    }
}

BENCHMARK(BM_KamailioOptionsOverUdp)
    ->ArgNames({"rate", "s"})
    ->Args({2000, 5})
    ->Args({6000, 5})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "kamailio");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    // The wall time of a run is fixed by the rate; the comparison is the CPU
    // time each server spends per transaction.
    for (const auto& [rate, ours] : g_ourCpu) {
        if (auto theirs = g_kamailioCpu.find(rate); theirs != g_kamailioCpu.end()) {
            reporter.PrintNote(
                "cpu per OPTIONS transaction at %d/s: velmora %.1f us, kamailio %.1f us, ratio "
                "%.2f (below 1: velmora spends less)\n",
                rate, ours, theirs->second, ours / theirs->second);
        }
    }
    return 0;
}
