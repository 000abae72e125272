// Transactions per second through the SIP core over UDP on loopback: SIPp
// (package sip-tester) sends OPTIONS at a steady rate to a fresh core, which
// answers each in a non-INVITE server transaction, either with the core's
// own 404 (no handler takes the request) or with a 200 from a minimal server
// handler. SIPp retransmits an unanswered OPTIONS from 500 ms on, as a UDP
// client does (RFC 3261 17.1.2.2).
//
// BM_OptionsCapacity searches for the capacity: the highest offered rate at
// which a run of kStepSeconds has no failed transaction and no
// retransmission, and SIPp keeps the pace (a run that SIPp itself cannot
// offer in time says nothing of the server). The rate doubles from
// kFirstRate until a run fails, then the gap is halved until it is within
// 5 %; a run stops as soon as SIPp's statistics show a failure or a
// retransmission. Counters:
//   capacity_tps    the highest rate that passed
//   p50_us/p99_us   OPTIONS on the wire to its answer on the wire at that
//                   rate (loopback capture, kernel time stamps)
//   light_p50_us/light_p99_us the same at kFirstRate
//   cpu_us_per_tx   CPU time of the server per transaction at that rate
//   allocs_per_tx   C++ allocations of this process per transaction at that
//                   rate (ours only; the capture's own, one or two per
//                   message, included)
//   steps           runs the search took
//   sipp_bound      1 when the first failing run failed only because SIPp
//                   could not keep the pace (the capacity is then a lower
//                   bound)
// BM_KamailioOptionsCapacity does the same against kamailio (one UDP worker,
// a stateful tm 404).
//
// BM_OptionsAtPeerCapacity offers kamailio's capacity found in the same run
// (kPeerRate when that search did not run) to both, kPeerRuns runs of
// kStepSeconds each, alternately, each answering with a 404; counters
// p50_us/p99_us on the wire per side (the median run's). Target: our p99
// <= kPeerP99Ratio x kamailio's.
//
// BM_OptionsOverUdp runs fixed rates, reported as an error when any call
// failed:
//   answered_per_s  OPTIONS answered per second (calls / wall time; at a
//                   rate the server sustains this is the offered rate)
//   cpu_us_per_tx   CPU time of this process (core and its dispatcher) per
//                   transaction, in microseconds
//   allocs_per_tx   C++ allocations of this process per transaction (ours;
//                   the capture's included)
//   peak_server_tx  most server transactions alive at once (each lingers
//                   4 s after its answer to absorb retransmissions, so the
//                   count levels off at four seconds' worth of calls)
//   calls           transactions in the run
//   retransmissions OPTIONS SIPp had to send again
// The same fixed load against kamailio gives the CPU comparison printed
// after the table, at the rates both ran.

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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CountingNew.h"
#include "RatioReporter.h"
#include "SippBench.h"
#include "WireTap.h"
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

constexpr int kFirstRate = 1000;
constexpr int kMaxRate = 256000;
constexpr int kStepSeconds = 3;
constexpr int kSippSocketBuffer = 1 << 20;
constexpr int kPeerRate = 14000;
constexpr int kPeerRuns = 3;
constexpr double kPeerP99Ratio = 2.0;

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

// A server under load on a loopback port, for one run.
class Server {
public:
    virtual ~Server() = default;
    virtual bool Ready() const = 0;
    // CPU seconds the server has used so far.
    virtual double Cpu() = 0;
    // Its live server transactions, where it can tell.
    virtual std::size_t Live() { return 0; }
    virtual bool CountsLive() const { return false; }
    // Runs in this process, whose CPU time then includes the capture's.
    virtual bool InProcess() const { return false; }
};

// A fresh core answering with its own 404 or, for 200, through OkServer.
class OurServer : public Server {
public:
    OurServer(unsigned short port, int status) {
        m_ready = port != 0 && m_dispatcher->SyncCall([&] {
            SipCore::Init(m_dispatcher.get(), "Velmora", "bench", nullptr, nullptr);
            SipCore::g_pCore->m_nTransports = 2;  // UDP only
            const auto local =
                zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(port));
            if (!SipCore::g_pCore->addChannels(SipHost(), SipPort(), SipPort(), local, local,
                                               true)) {
                return false;
            }
            if (status == 200) {
                m_handler = std::make_unique<OkServer>();
                SipCore::g_pCore->AddServer(m_handler.get());
            }
            return true;
        });
    }
    ~OurServer() override {
        m_dispatcher->SyncCall([&] {
            if (m_handler) {
                SipCore::g_pCore->RemoveServer(m_handler.get());
            }
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
            m_handler.reset();
        });
    }
    bool Ready() const override { return m_ready; }
    double Cpu() override { return CpuSeconds(); }
    std::size_t Live() override {
        return m_dispatcher->SyncCall([] { return SipCore::g_pCore->GetServerTransactionCount(); });
    }
    bool CountsLive() const override { return true; }
    bool InProcess() const override { return true; }

private:
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("sip", zor::base::Thread::Normal);
    std::unique_ptr<OkServer> m_handler;
    bool m_ready = false;
};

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
// transaction (stateful, as the core's answer is). Its processes form one
// group, whose CPU time is read. Its transactions wait 5 s after the
// answer: the default 64 MB of shared memory runs out at 2000/s, so it gets
// 512 MB.
class KamailioServer : public Server {
public:
    KamailioServer(const std::string& dir, unsigned short port, int seconds) {
        const std::string config = dir + "/kamailio.cfg";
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
        // timeout(1) leads the group; kamailio and its workers join it.
        m_leader = ::fork();
        if (m_leader == 0) {
            ApplySchedulingInChild();
            ::setpgid(0, 0);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string limit = std::to_string(seconds * 3 + 40);
            ::execlp("timeout", "timeout", limit.c_str(), "/usr/sbin/kamailio", "-f",
                     config.c_str(), "-DD", "-E", "-Y", dir.c_str(), "-m", "512", nullptr);
            ::_exit(127);
        }
        ::setpgid(m_leader, m_leader);
        for (int i = 0; i < 500 && PortFree(SOCK_DGRAM, port); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(300ms);  // its workers start after the bind
        m_ready = !PortFree(SOCK_DGRAM, port);
    }
    ~KamailioServer() override {
        if (m_leader > 0) {
            ::kill(m_leader, SIGTERM);
            ::waitpid(m_leader, nullptr, 0);
        }
    }
    bool Ready() const override { return m_ready; }
    double Cpu() override { return GroupCpuSeconds(m_leader); }

private:
    pid_t m_leader = -1;
    bool m_ready = false;
};

bool HaveKamailio() {
    return ::access("/usr/sbin/kamailio", X_OK) == 0;
}

// What one run gave.
struct Load {
    int rate = 0;
    int calls = 0;
    double wall = 0;       // seconds
    double cpu = 0;        // seconds, of the server under test
    long allocations = 0;  // C++ allocations of this process during the run
    std::size_t peak = 0;
    Counts counts;
    int exit = -1;
    bool stoppedEarly = false;
    std::vector<double> answerUs;  // on the wire; empty when not captured
};

// Runs SIPp against 127.0.0.1:port at `rate` for `seconds`, expecting
// `status`, sampling the server's live transactions every 10 ms. With
// `stopOnTrouble`, SIPp is stopped once its statistics show a failure or a
// retransmission. The answer times come from a capture of the port.
Load RunLoad(const std::string& dir, unsigned short port, int rate, int seconds, int status,
             Server& server, bool stopOnTrouble) {
    const std::string scenario = dir + "/options.xml";
    const std::string stats = dir + "/stats.csv";
    std::ofstream(scenario) << Scenario(status);
    std::remove(stats.c_str());
    Load load;
    load.rate = rate;
    load.calls = rate * seconds;
    WireTap tap(port);
    const double cpuStart = server.Cpu();
    const long allocationsStart = AllocationCount();
    const auto start = Clock::now();
    {
        // SIPp's own socket (64 KB by default, some 100 answers) would drop the
        // answers that arrive while SIPp waits for a CPU, and count the
        // retransmissions against the server.
        Sipp sipp(UacArguments(port, scenario, rate, load.calls, stats, 0,
                               {"-buff_size", std::to_string(kSippSocketBuffer)}),
                  seconds * 3 + 30);
        auto nextCheck = start + 200ms;
        while ((load.exit = sipp.Poll()) < 0) {
            std::this_thread::sleep_for(10ms);
            if (server.CountsLive()) {
                load.peak = std::max(load.peak, server.Live());
            }
            if (stopOnTrouble && Clock::now() >= nextCheck) {
                nextCheck += 200ms;
                const Counts now = FinalCounts(stats);
                if (now.failed > 0 || now.retransmissions > 0) {
                    load.stoppedEarly = true;
                    sipp.Stop();
                }
            }
        }
    }
    load.wall = std::chrono::duration<double>(Clock::now() - start).count();
    load.allocations = server.InProcess() ? AllocationCount() - allocationsStart : 0;
    if (tap.Ok()) {
        const auto& messages = tap.Stop();
        if (tap.Dropped() == 0) {
            load.answerUs = AnswerTimes(messages, port, "OPTIONS");
        }
    }
    load.cpu = server.Cpu() - cpuStart - (server.InProcess() ? tap.CpuSeconds() : 0);
    load.counts = FinalCounts(stats);
    std::remove(scenario.c_str());
    std::remove(stats.c_str());
    return load;
}

bool AllAnswered(const Load& load) {
    return load.exit == 0 && load.counts.failed == 0 && load.counts.successful == load.calls;
}

// SIPp offered the rate: the run took no more than a quarter longer than
// planned (plus a second for the last answers).
bool KeptPace(const Load& load, int seconds) {
    return load.wall <= seconds * 1.25 + 1;
}

// ---- the capacity search

struct Capacity {
    int rate = 0;  // 0: not even the first rate passed
    Load atRate;
    Load light;
    int steps = 0;
    bool sippBound = false;
};

// Doubling from kFirstRate, then halving the gap between the last rate that
// passed and the first that failed until it is within 5 %.
Capacity SearchCapacity(const std::string& dir, const std::string& side, int status,
                        const std::function<std::unique_ptr<Server>(unsigned short)>& make) {
    Capacity result;
    int failed = 0;
    auto attempt = [&](int rate) {
        ++result.steps;
        const unsigned short port = FreePort();
        const std::unique_ptr<Server> server = make(port);
        if (!server->Ready()) {
            return false;
        }
        Load load = RunLoad(dir, port, rate, kStepSeconds, status, *server, true);
        const bool clean = AllAnswered(load) && load.counts.retransmissions == 0;
        const bool pace = KeptPace(load, kStepSeconds);
        std::printf("  %s capacity search, %d/s: %s (%ld failed, %ld retransmissions, %.1f s)\n",
                    side.c_str(), rate,
                    clean && pace ? "passed"
                    : clean       ? "SIPp behind the pace"
                                  : "failed",
                    load.counts.failed, load.counts.retransmissions, load.wall);
        std::fflush(stdout);
        if (rate == kFirstRate) {
            result.light = load;
        }
        if (clean && pace) {
            result.rate = rate;
            result.atRate = std::move(load);
            return true;
        }
        if (failed == 0 || rate < failed) {
            result.sippBound = clean && !pace;
        }
        return false;
    };
    int rate = kFirstRate;
    while (rate <= kMaxRate && attempt(rate)) {
        rate *= 2;
    }
    failed = rate;
    if (result.rate == 0 || rate > kMaxRate) {
        return result;
    }
    while (failed - result.rate > result.rate / 20) {
        const int middle = result.rate + (failed - result.rate) / 2;
        if (!attempt(middle)) {
            failed = middle;
        }
    }
    return result;
}

void ReportCapacity(benchmark::State& state, const Capacity& found) {
    state.SetIterationTime(found.steps * kStepSeconds);
    if (found.rate == 0) {
        state.SkipWithError(
            ("no run passed, not even at " + std::to_string(kFirstRate) + "/s").c_str());
        return;
    }
    state.counters["capacity_tps"] = found.rate;
    state.counters["p50_us"] = Percentile(found.atRate.answerUs, 0.50);
    state.counters["p99_us"] = Percentile(found.atRate.answerUs, 0.99);
    state.counters["light_p50_us"] = Percentile(found.light.answerUs, 0.50);
    state.counters["light_p99_us"] = Percentile(found.light.answerUs, 0.99);
    state.counters["cpu_us_per_tx"] = found.atRate.cpu / found.atRate.calls * 1e6;
    if (found.atRate.allocations > 0) {
        state.counters["allocs_per_tx"] =
            static_cast<double>(found.atRate.allocations) / found.atRate.calls;
    }
    state.counters["steps"] = found.steps;
    state.counters["sipp_bound"] = found.sippBound ? 1 : 0;
}

// Capacities by side and status, for the summary.
std::map<std::pair<std::string, int>, Capacity> g_capacity;

// Argument: status (404 from the core, 200 from OkServer).
void BM_OptionsCapacity(benchmark::State& state) {
    const int status = static_cast<int>(state.range(0));
    TempDir dir("sip_tps_bench");
    if (dir.path.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    for (auto _ : state) {
        const Capacity found = SearchCapacity(
            dir.path, "velmora", status,
            [status](unsigned short port) { return std::make_unique<OurServer>(port, status); });
        ReportCapacity(state, found);
        g_capacity[{"velmora", status}] = found;
    }
}

BENCHMARK(BM_OptionsCapacity)
    ->ArgNames({"status"})
    ->Arg(404)
    ->Arg(200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_KamailioOptionsCapacity(benchmark::State& state) {
    if (!HaveKamailio()) {
        state.SkipWithError("kamailio is not installed");
        return;
    }
    TempDir dir("sip_tps_bench");
    if (dir.path.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    for (auto _ : state) {
        const Capacity found = SearchCapacity(dir.path, "kamailio", 404, [&](unsigned short port) {
            return std::make_unique<KamailioServer>(dir.path, port, kStepSeconds);
        });
        ReportCapacity(state, found);
        g_capacity[{"kamailio", 404}] = found;
    }
}

BENCHMARK(BM_KamailioOptionsCapacity)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- both at kamailio's capacity

// Each run's wire p99 (and p50) by side, for the summary.
struct PeerRateRuns {
    int rate = 0;
    std::vector<double> p50[2];
    std::vector<double> p99[2];
};
std::optional<PeerRateRuns> g_peerRate;
constexpr const char* kSides[2] = {"velmora", "kamailio"};

void BM_OptionsAtPeerCapacity(benchmark::State& state) {
    if (!HaveKamailio()) {
        state.SkipWithError("kamailio is not installed");
        return;
    }
    TempDir dir("sip_tps_bench");
    if (dir.path.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const auto theirs = g_capacity.find({"kamailio", 404});
    PeerRateRuns runs;
    runs.rate = theirs != g_capacity.end() && theirs->second.rate > 0 ? theirs->second.rate
                                                                       : kPeerRate;
    double wall = 0;
    for (auto _ : state) {
        for (int run = 0; run < kPeerRuns; ++run) {
            for (int side = 0; side < 2; ++side) {
                const unsigned short port = FreePort();
                std::unique_ptr<Server> server;
                if (side == 0) {
                    server = std::make_unique<OurServer>(port, 404);
                } else {
                    server = std::make_unique<KamailioServer>(dir.path, port, kStepSeconds);
                }
                if (!server->Ready()) {
                    state.SkipWithError((std::string(kSides[side]) + " did not start").c_str());
                    return;
                }
                const Load load =
                    RunLoad(dir.path, port, runs.rate, kStepSeconds, 404, *server, false);
                wall += load.wall;
                if (!AllAnswered(load) || load.answerUs.empty()) {
                    state.SkipWithError((std::string(kSides[side]) +
                                         (load.answerUs.empty() ? ": no capture"
                                                                : ": calls failed"))
                                            .c_str());
                    return;
                }
                runs.p50[side].push_back(Percentile(load.answerUs, 0.50));
                runs.p99[side].push_back(Percentile(load.answerUs, 0.99));
                std::printf("  at %d/s, run %d: %s p50 %.0f us, p99 %.0f us, %ld retransmissions\n",
                            runs.rate, run + 1, kSides[side], runs.p50[side].back(),
                            runs.p99[side].back(), load.counts.retransmissions);
                std::fflush(stdout);
            }
        }
    }
    state.SetIterationTime(wall);
    state.counters["rate"] = runs.rate;
    state.counters["p50_us"] = Percentile(runs.p50[0], 0.5);
    state.counters["p99_us"] = Percentile(runs.p99[0], 0.5);
    state.counters["kamailio_p50_us"] = Percentile(runs.p50[1], 0.5);
    state.counters["kamailio_p99_us"] = Percentile(runs.p99[1], 0.5);
    g_peerRate = std::move(runs);
}

BENCHMARK(BM_OptionsAtPeerCapacity)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- fixed rates

// Sets the time and counters of a fixed-rate run from its load; false (the
// run reported as an error) when any call failed.
bool Report(benchmark::State& state, const Load& load, bool hasLive) {
    state.SetIterationTime(load.wall);
    if (!AllAnswered(load)) {
        state.SkipWithError(("sipp reported failed calls (exit status " +
                             std::to_string(load.exit) + ", " + std::to_string(load.counts.failed) +
                             " failed, " + std::to_string(load.counts.successful) + " of " +
                             std::to_string(load.calls) + " successful)")
                                .c_str());
        return false;
    }
    state.counters["answered_per_s"] = load.calls / load.wall;
    state.counters["cpu_us_per_tx"] = load.cpu / load.calls * 1e6;
    if (hasLive) {
        state.counters["allocs_per_tx"] = static_cast<double>(load.allocations) / load.calls;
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
        const unsigned short port = FreePort();
        Load load;
        {
            OurServer server(port, status);
            if (!server.Ready()) {
                state.SkipWithError("the core cannot listen on loopback");
                break;
            }
            load = RunLoad(dir.path, port, rate, seconds, status, server, false);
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
    ->Args({2000, 5, 404})
    ->Args({6000, 5, 404})
    ->Args({2000, 5, 200})
    // Past the linger: the live count levels off at rate x 4 s.
    ->Args({4000, 10, 404})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_KamailioOptionsOverUdp(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int seconds = static_cast<int>(state.range(1));
    if (!HaveKamailio()) {
        state.SkipWithError("kamailio is not installed");
        return;
    }
    TempDir dir("sip_tps_bench");
    if (dir.path.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    for (auto _ : state) {
        const unsigned short port = FreePort();
        Load load;
        {
            KamailioServer server(dir.path, port, seconds);
            if (!server.Ready()) {
                state.SkipWithError("kamailio did not start");
                break;
            }
            load = RunLoad(dir.path, port, rate, seconds, 404, server, false);
        }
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
    for (const auto& [key, found] : g_capacity) {
        if (found.rate == 0) {
            continue;
        }
        reporter.PrintNote(
            "capacity, OPTIONS answered with %d, no failure and no retransmission in %d s: %s "
            "%d/s%s; on the wire %s (at %d/s: %s)\n",
            key.second, kStepSeconds, key.first.c_str(), found.rate,
            found.sippBound ? " (at least: SIPp could not offer more)" : "",
            QuantileText(found.atRate.answerUs, "us").c_str(), kFirstRate,
            QuantileText(found.light.answerUs, "us").c_str());
    }
    if (g_peerRate) {
        const auto list = [](const std::vector<double>& values) {
            std::string text;
            for (double v : values) {
                text += (text.empty() ? "" : ", ") + std::to_string(static_cast<int>(v));
            }
            return text;
        };
        const double ours = Percentile(g_peerRate->p99[0], 0.5);
        const double theirs = Percentile(g_peerRate->p99[1], 0.5);
        reporter.PrintNote(
            "OPTIONS at kamailio's capacity, %d/s, 404, on the wire p99 (median of %d runs): "
            "velmora %.0f us (runs %s), kamailio %.0f us (runs %s), ratio %.2f (target <= "
            "%.1f) %s\n",
            g_peerRate->rate, kPeerRuns, ours, list(g_peerRate->p99[0]).c_str(), theirs,
            list(g_peerRate->p99[1]).c_str(), ours / theirs, kPeerP99Ratio,
            ours <= kPeerP99Ratio * theirs ? "met" : "MISSED");
    }
    // At a fixed rate the wall time is fixed too; the comparison is the CPU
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
