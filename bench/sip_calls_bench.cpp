// Calls through the SIP core over UDP on loopback, against SIPp (package
// sip-tester). Each call is INVITE, 200, ACK, a short talk, BYE, 200. One
// iteration is one run of calls at a steady rate; a run with any failed call
// is reported as an error, not as a result. Set-up latencies are read in
// microseconds from a capture of the loopback device (kernel time stamps,
// see WireTap.h), the same way for us and for SIPp; SIPp's own figures come
// from its clock in whole milliseconds.
//
// BM_CallsAtRate: SIPp calls the engine's answering side (a fresh core, a
// standalone server with an INVITE service, and a point call per INVITE
// that answers at once with a fixed PCMU session).
//   calls_per_s   calls completed per second (calls / wall time of the run)
//   answer_us_p50/p99 our INVITE received to our 200 sent, on the wire
//   sipp_ms_p50/p99 INVITE sent to 200 received as SIPp measured it (its
//                 response-time trace, one sample per call)
//   cpu_us_per_call CPU time of this process per call, in microseconds
//   retransmissions what SIPp had to send again
//   deletable_after_s how long after SIPp's end until every ended call
//                 could be deleted (a call that never can fails the run)
//
// BM_SippUasAtRate: the same calls answered by SIPp's own UAS (sipp -sn
// uas), for the reference: its answer on the wire and SIPp's figures.
//
// BM_PlaceCallsAtRate: our point calls call SIPp's UAS at the rate, each
// hanging up after the talk.
//   invite_us_p50/p99 our INVITE sent to the 200 received, on the wire
//   setup_us_p50/p99 Invite() called to the call established, as our
//                 caller sees it
//   loop_cpu_us_per_call CPU time of the core's dispatcher thread per call
//
// BM_IdleCallMemory places N calls that stay established, waits until
// every one is idle on our side (its INVITE transactions have ended), and
// reports the growth of the resident set per call; then we hang them all up.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RatioReporter.h"
#include "SippBench.h"
#include "WireTap.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/inet_address.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipURL.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace zor::sip;
using namespace zor::bench;

// Resident set of this process in bytes (/proc/self/statm, second field).
double RssBytes() {
    std::ifstream in("/proc/self/statm");
    long size = 0;
    long resident = 0;
    in >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// ---- the answering side

class BenchEndpointInfo : public IEndpointInfo {
public:
    int get_sip_ip_address_family() const override { return 1; }
};

std::string PcmuSdp(const char* direction) {
    return std::string(
               "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
               "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=") +
           direction + "\r\n";
}

// A point call that answers at once with a fixed PCMU session and whose
// media "starts" at once.
class BenchCall : public PointCall {
public:
    using PointCall::PointCall;

    PayloadPtr createHeldSession(bool remoteHeld) override {
        return Sdp(remoteHeld ? "inactive" : "sendonly");
    }
    PayloadPtr createActiveSession(bool) override { return Sdp("sendrecv"); }
    PayloadPtr resumeActiveSession() override { return Sdp("sendrecv"); }
    PayloadPtr createEmptySession() override {
        return PayloadPtr(MakeSdpPayload(
            "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n",
            SipMediaType::SUBTYPE_SDP));
    }
    bool isHeldSession(const PayloadPtr& payload, bool) const override {
        return payload && (payload->GetData().find("a=sendonly") != std::string::npos ||
                           payload->GetData().find("a=inactive") != std::string::npos);
    }
    bool isActiveSession(const PayloadPtr& payload) const override {
        return payload && payload->GetData().find("m=audio") != std::string::npos;
    }
    bool hasEmptySDP(const PayloadPtr& payload) const override {
        return payload && payload->GetData().find("m=") == std::string::npos;
    }
    bool readyForActiveState() override { return true; }
    bool prepareActiveState(PrepareActiveStateReason, bool) override { return true; }
    bool updateActiveState(UpdateActiveStateReason, const PayloadPtr&, bool) override {
        return true;
    }
    void startActiveState() override { onActiveStateSuccess(); }
    void stopActiveState() override {}
    void cleanupActiveState() override {}
    void onNewState() override {
        if (state == ESTABLISHED && establishedAt == Clock::time_point()) {
            establishedAt = Clock::now();
        }
    }
    void onError(Error) override { ++errors; }
    void onInvite(const PayloadPtr&) override { Answer(); }
    void onReinvite() override {}
    void onReinviteAccept() override { ReinviteAccept(); }
    void onReinviteCancel() override {}
    void onMarkAsDeletable() override {}
    void onTransferOffered() override { RejectTransfer(); }
    void onUpdatedContext() override {}
    void onSipTransportSelected(SipInviteClient*, const Hop&) override {}
    void onSipLocalAddressSelected(SipInviteClient*, const Hop&) override {}
    bool retryOnIncompatibleTransportProtocol() override { return false; }

    // Of an outgoing call: when Invite() was called.
    Clock::time_point invitedAt;
    Clock::time_point establishedAt;
    bool hungUp = false;
    int errors = 0;

private:
    static PayloadPtr Sdp(const char* direction) {
        return PayloadPtr(MakeSdpPayload(PcmuSdp(direction), SipMediaType::SUBTYPE_SDP));
    }
};

// One BenchCall per INVITE; calls that have ended are dropped as new ones
// come.
class BenchInviteService : public SipInviteService {
public:
    BenchInviteService(SipStandaloneServer& server, const IEndpointInfo* endpoint)
        : SipInviteService(server), m_endpoint(endpoint) {}
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(200);
    }
    std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop&, const std::shared_ptr<SipRequest>&) override {
        if (++m_made % 64 == 0) {
            Sweep();
        }
        calls.push_back(std::make_unique<BenchCall>(*this, m_endpoint, SIP_STANDARD));
        return calls.back()->getInviteRequestAcceptorPtr();
    }
    void Sweep() {
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const std::unique_ptr<BenchCall>& call) {
                                       return call->state == FINISHED && call->isDeletable(false);
                                   }),
                    calls.end());
    }
    std::size_t Count(KDCallState state) const {
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(),
            [state](const std::unique_ptr<BenchCall>& call) { return call->state == state; }));
    }

    std::vector<std::unique_ptr<BenchCall>> calls;

private:
    const IEndpointInfo* m_endpoint;
    std::size_t m_made = 0;
};

// A fresh core on 127.0.0.1:port with the answering side, and the calls it
// places; everything is torn down on the dispatcher by the destructor.
class OurSide {
public:
    explicit OurSide(unsigned short port, unsigned t1 = 0) : m_port(port) {
        const std::string me = "127.0.0.1:" + std::to_string(port);
        m_ready = port != 0 && m_dispatcher->SyncCall([&] {
            SipCore::Init(m_dispatcher.get(), "Velmora", "bench", nullptr, nullptr);
            SipCore::g_pCore->m_nTransports = 2;  // UDP only
            if (t1 != 0) {
                SipCore::g_pCore->m_defaultTimeout.T1 = t1;
            }
            const auto local = zor::net::inet_address::from_string(me);
            if (!SipCore::g_pCore->addChannels(SipHost(), SipPort(), SipPort(), local, local,
                                               true)) {
                return false;
            }
            SipURL url;
            if (!url.FromString("sip:bench@" + me)) {
                return false;
            }
            m_server = std::make_unique<SipStandaloneServer>(&m_endpoint,
                                                             SipContact(SipAddress(url)), false);
            m_server->AddIdentity(SipAddress(url));
            // Owned by the server.
            m_service = new BenchInviteService(*m_server, &m_endpoint);
            return true;
        });
    }
    ~OurSide() {
        m_dispatcher->SyncCall([&] {
            outgoing.clear();
            if (m_service != nullptr) {
                m_service->calls.clear();
            }
            m_server.reset();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
    }
    OurSide(const OurSide&) = delete;
    OurSide& operator=(const OurSide&) = delete;

    bool Ready() const { return m_ready; }
    unsigned short Port() const { return m_port; }
    template <class F>
    auto OnLoop(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }
    BenchInviteService& Service() { return *m_service; }

    // On the loop: a call to `target` ("sip:user@host:port"), invited now.
    bool Place(const std::string& target) {
        auto call = std::make_unique<BenchCall>(SipCore::g_pCore->GenerateCallID(), &m_endpoint,
                                                SIP_STANDARD);
        const std::string me = "sip:bench@127.0.0.1:" + std::to_string(m_port);
        if (!call->setLocalAddress(me) || !call->setRemoteAddress(target, "")) {
            return false;
        }
        SipURL url;
        url.FromString(me);
        call->localContact = SipContact(SipAddress(url));
        call->invitedAt = Clock::now();
        if (!call->Invite()) {
            return false;
        }
        outgoing.push_back(std::move(call));
        return true;
    }

    // The calls placed that are not yet deleted (the loop's).
    std::vector<std::unique_ptr<BenchCall>> outgoing;

private:
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("sip", zor::base::Thread::Normal);
    unsigned short m_port;
    bool m_ready = false;
    BenchEndpointInfo m_endpoint;
    std::unique_ptr<SipStandaloneServer> m_server;
    BenchInviteService* m_service = nullptr;
};

// ---- SIPp

// The caller: INVITE with a PCMU offer (its response time measured up to
// the 200), ACK, then either a short talk and its own BYE, or it waits for
// ours.
std::string CallerScenario(bool waitsForBye, int talkMs) {
    std::string text = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="calls">
  <send retrans="500" start_rtd="1"><![CDATA[
INVITE sip:bench@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]
To: <sip:bench@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:sipp@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 1 1 IN IP4 127.0.0.1
s=-
c=IN IP4 127.0.0.1
t=0 0
m=audio 6000 RTP/AVP 0
a=rtpmap:0 PCMU/8000
a=sendrecv
]]></send>
  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="200" rtd="1" rrs="true"/>
  <send><![CDATA[
ACK [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]
To: <sip:bench@[remote_ip]:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)";
    if (waitsForBye) {
        text += R"(  <recv request="BYE" timeout="120000"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
)";
    } else {
        text += "  <pause milliseconds=\"" + std::to_string(talkMs) + R"("/>
  <send retrans="500"><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]
To: <sip:bench@[remote_ip]:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 2 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
)";
    }
    return text + "</scenario>\n";
}

// The cumulative counters of the last line of SIPp's statistics file
// (-trace_stat: a header line of column names, then one line per dump, ';'
// between fields); -1 for a counter not found.
// The response times (ms) of SIPp's -trace_rtt file: "date_ms;rtt_ms;rtd_no"
// per line after a header.
std::vector<double> ResponseTimes(const std::string& path) {
    std::ifstream in(path);
    std::vector<double> times;
    std::string line;
    while (std::getline(in, line)) {
        const auto fields = SplitFields(line);
        if (fields.size() >= 2 && !fields[1].empty() &&
            (std::isdigit(static_cast<unsigned char>(fields[1][0])) != 0)) {
            times.push_back(std::strtod(fields[1].c_str(), nullptr));
        }
    }
    return times;
}

// What one run of the caller gave.
struct Run {
    double wall = 0;  // seconds
    double cpu = 0;   // seconds of this process
    Counts counts;
    std::vector<double> rtt;     // ms per call, SIPp's
    std::vector<double> wireUs;  // INVITE to 200 on the wire; empty when not captured
    int exit = -1;
};

// The INVITE-to-200 times on the wire of a capture of the answerer's port,
// which ends it.
std::vector<double> InviteAnswerTimes(WireTap& tap, unsigned short answerer) {
    if (!tap.Ok()) {
        return {};
    }
    const auto& messages = tap.Stop();
    return tap.Dropped() == 0 ? AnswerTimes(messages, answerer, "INVITE") : std::vector<double>{};
}

// SIPp calls 127.0.0.1:port `calls` times at `rate` per second (at most
// `limit` at once), each call ending with its own BYE after `talkMs`.
Run CallAtRate(const std::string& dir, unsigned short port, int rate, int calls, int talkMs) {
    const std::string scenario = dir + "/calls.xml";
    const std::string stats = dir + "/stats.csv";
    std::ofstream(scenario) << CallerScenario(false, talkMs);
    Run run;
    WireTap tap(port);
    const double cpuStart = CpuSeconds();
    const auto start = Clock::now();
    {
        Sipp sipp(UacArguments(port, scenario, rate, calls, stats, calls,
                               {"-trace_rtt", "-rtt_freq", "1"}),
                  calls / rate * 4 + 60, dir);
        run.exit = sipp.Wait(std::chrono::seconds(calls / rate * 4 + 70));
    }
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.wireUs = InviteAnswerTimes(tap, port);
    run.cpu = CpuSeconds() - cpuStart - tap.CpuSeconds();
    run.counts = FinalCounts(stats);
    // calls_<pid>_rtt.csv beside the scenario, read and removed so the next
    // run in this folder starts without them.
    std::vector<std::filesystem::path> traces;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("calls_", 0) == 0 && name.size() > 8 &&
            name.compare(name.size() - 8, 8, "_rtt.csv") == 0) {
            traces.push_back(entry.path());
        }
    }
    for (const auto& trace : traces) {
        const auto times = ResponseTimes(trace.string());
        run.rtt.insert(run.rtt.end(), times.begin(), times.end());
        std::filesystem::remove(trace);
    }
    std::remove(stats.c_str());
    return run;
}

bool ReportFailure(benchmark::State& state, const Run& run, int calls) {
    if (run.exit == 0 && run.counts.failed == 0 && run.counts.successful == calls &&
        static_cast<int>(run.rtt.size()) == calls) {
        return false;
    }
    state.SkipWithError(("sipp reported failed calls (exit status " + std::to_string(run.exit) +
                         ", " + std::to_string(run.counts.failed) + " failed, " +
                         std::to_string(run.counts.successful) + " of " + std::to_string(calls) +
                         " successful, " + std::to_string(run.rtt.size()) + " response times)")
                            .c_str());
    return true;
}

// The samples by rate, for the summary.
struct Answered {
    std::vector<double> wireUs;  // INVITE to 200 on the wire
    std::vector<double> sippMs;  // SIPp's INVITE to 200
};
std::map<int, Answered> g_ours;
std::map<int, Answered> g_sipp;
struct Placed {
    std::vector<double> wireUs;   // our INVITE to the 200, on the wire
    std::vector<double> setupUs;  // Invite() to established
};
std::map<int, Placed> g_placed;

void SetAnswerCounters(benchmark::State& state, const Run& run, int calls) {
    state.counters["calls_per_s"] = calls / run.wall;
    state.counters["answer_us_p50"] = Percentile(run.wireUs, 0.50);
    state.counters["answer_us_p99"] = Percentile(run.wireUs, 0.99);
    state.counters["sipp_ms_p50"] = Percentile(run.rtt, 0.50);
    state.counters["sipp_ms_p99"] = Percentile(run.rtt, 0.99);
}

// Every ended call becomes deletable once its last transaction is over;
// waits for that (at most 40 s). The calls left and the seconds it took.
std::pair<std::size_t, double> WaitDeletable(OurSide& side) {
    const auto start = Clock::now();
    std::size_t kept;
    while ((kept = side.OnLoop([&] {
               side.Service().Sweep();
               std::erase_if(side.outgoing, [](const std::unique_ptr<BenchCall>& call) {
                   return call->state == FINISHED && call->isDeletable(false);
               });
               return side.Service().calls.size() + side.outgoing.size();
           })) != 0 &&
           Clock::now() - start < 40s) {
        std::this_thread::sleep_for(100ms);
    }
    return {kept, std::chrono::duration<double>(Clock::now() - start).count()};
}

// Arguments: rate (calls per second), calls.
void BM_CallsAtRate(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int calls = static_cast<int>(state.range(1));
    TempDir dir("sip_calls_bench");
    if (dir.path.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    for (auto _ : state) {
        Run run;
        std::size_t left = 0;
        std::pair<std::size_t, double> kept;
        {
            OurSide side(FreePort());
            if (!side.Ready()) {
                state.SkipWithError("the core cannot listen on loopback");
                break;
            }
            run = CallAtRate(dir.path, side.Port(), rate, calls, 100);
            left = side.OnLoop([&] {
                side.Service().Sweep();
                return side.Service().Count(ESTABLISHED);
            });
            kept = WaitDeletable(side);
        }
        state.SetIterationTime(run.wall);
        if (ReportFailure(state, run, calls)) {
            break;
        }
        if (left != 0) {
            state.SkipWithError((std::to_string(left) + " calls still established").c_str());
            break;
        }
        if (kept.first != 0) {
            state.SkipWithError(
                (std::to_string(kept.first) + " ended calls never became deletable").c_str());
            break;
        }
        SetAnswerCounters(state, run, calls);
        state.counters["deletable_after_s"] = kept.second;
        state.counters["cpu_us_per_call"] = run.cpu / calls * 1e6;
        state.counters["retransmissions"] = static_cast<double>(run.counts.retransmissions);
        g_ours[rate] = {run.wireUs, run.rtt};
    }
}

BENCHMARK(BM_CallsAtRate)
    ->ArgNames({"rate", "calls"})
    ->Args({50, 500})
    ->Args({100, 1000})
    ->Args({200, 2000})
    ->Args({400, 4000})
    ->Args({800, 8000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// SIPp's own UAS on `port`, once it listens.
std::unique_ptr<Sipp> StartSippUas(unsigned short port, int seconds, const std::string& dir) {
    auto uas = std::make_unique<Sipp>(
        std::vector<std::string>{"-sn", "uas", "-i", "127.0.0.1", "-p", std::to_string(port), "-t",
                                 "u1", "-nostdin"},
        seconds, dir);
    for (int i = 0; i < 500 && PortFree(SOCK_DGRAM, port); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return uas;
}

// The same calls answered by SIPp's own UAS scenario, for the reference.
void BM_SippUasAtRate(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int calls = static_cast<int>(state.range(1));
    TempDir dir("sip_calls_bench");
    const unsigned short port = FreePort();
    if (dir.path.empty() || port == 0) {
        state.SkipWithError("no temporary directory or port");
        return;
    }
    for (auto _ : state) {
        auto uas = StartSippUas(port, calls / rate * 4 + 80, dir.path);
        const Run run = CallAtRate(dir.path, port, rate, calls, 100);
        uas->Stop();
        state.SetIterationTime(run.wall);
        if (ReportFailure(state, run, calls)) {
            break;
        }
        SetAnswerCounters(state, run, calls);
        g_sipp[rate] = {run.wireUs, run.rtt};
    }
}

BENCHMARK(BM_SippUasAtRate)
    ->ArgNames({"rate", "calls"})
    ->Args({200, 2000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Arguments: rate (calls per second), calls. Our calls to SIPp's UAS, each
// hung up 100 ms after it was established.
void BM_PlaceCallsAtRate(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int calls = static_cast<int>(state.range(1));
    constexpr auto kTalk = 100ms;
    TempDir dir("sip_calls_bench");
    const unsigned short peer = FreePort();
    if (dir.path.empty() || peer == 0) {
        state.SkipWithError("no temporary directory or port");
        return;
    }
    const std::string target = "sip:service@127.0.0.1:" + std::to_string(peer);
    for (auto _ : state) {
        auto uas = StartSippUas(peer, calls / rate * 4 + 80, dir.path);
        OurSide side(FreePort());
        if (!side.Ready()) {
            state.SkipWithError("the core cannot listen on loopback");
            break;
        }
        WireTap tap(peer);
        std::vector<double> setupUs;
        int placed = 0;
        int refused = 0;
        int errors = 0;
        std::size_t open = 0;
        // The loop's own CPU time: this thread wakes every millisecond.
        auto loopCpu = [&side] {
            return side.OnLoop([] {
                timespec used{};
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
                return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
            });
        };
        const double cpuStart = loopCpu();
        const auto start = Clock::now();
        const auto deadline = start + std::chrono::seconds(calls / rate * 4 + 30);
        // Each millisecond on the loop: the calls now due are placed, those
        // established for the talk hung up and those ended counted.
        do {
            std::this_thread::sleep_for(1ms);
            const auto now = Clock::now();
            const int due = std::min<int>(
                calls,
                static_cast<int>(std::chrono::duration<double>(now - start).count() * rate) + 1);
            open = side.OnLoop([&] {
                for (; placed < due; ++placed) {
                    refused += side.Place(target) ? 0 : 1;
                }
                std::size_t live = 0;
                for (auto& call : side.outgoing) {
                    if (call->state == ESTABLISHED && !call->hungUp &&
                        Clock::now() - call->establishedAt >= kTalk) {
                        call->hungUp = true;
                        setupUs.push_back(std::chrono::duration<double, std::micro>(
                                              call->establishedAt - call->invitedAt)
                                              .count());
                        call->Hangup();
                    }
                    live += call->state == FINISHED ? 0 : 1;
                }
                return live;
            });
        } while ((placed < calls || open != 0) && Clock::now() < deadline);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = loopCpu() - cpuStart;
        const std::vector<double> wireUs = InviteAnswerTimes(tap, peer);
        const auto kept = WaitDeletable(side);
        side.OnLoop([&] {
            for (const auto& call : side.outgoing) {
                errors += call->errors;
            }
        });
        uas->Stop();
        state.SetIterationTime(wall);
        if (refused != 0 || open != 0 || errors != 0 ||
            setupUs.size() != static_cast<std::size_t>(calls)) {
            state.SkipWithError(("calls failed (" + std::to_string(refused) + " not placed, " +
                                 std::to_string(open) + " not ended, " + std::to_string(errors) +
                                 " errors, " + std::to_string(setupUs.size()) + " of " +
                                 std::to_string(calls) + " established)")
                                    .c_str());
            break;
        }
        if (kept.first != 0) {
            state.SkipWithError(
                (std::to_string(kept.first) + " ended calls never became deletable").c_str());
            break;
        }
        state.counters["calls_per_s"] = calls / wall;
        state.counters["invite_us_p50"] = Percentile(wireUs, 0.50);
        state.counters["invite_us_p99"] = Percentile(wireUs, 0.99);
        state.counters["setup_us_p50"] = Percentile(setupUs, 0.50);
        state.counters["setup_us_p99"] = Percentile(setupUs, 0.99);
        state.counters["loop_cpu_us_per_call"] = cpu / calls * 1e6;
        state.counters["deletable_after_s"] = kept.second;
        g_placed[rate] = {wireUs, setupUs};
    }
}

BENCHMARK(BM_PlaceCallsAtRate)
    ->ArgNames({"rate", "calls"})
    ->Args({50, 500})
    ->Args({100, 1000})
    ->Args({200, 2000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double g_bytesPerCall = -1;

// Arguments: calls held at once. T1 is 50 ms so that the INVITE server
// transactions (which absorb 2xx retransmissions and ACKs for 64 * T1)
// are gone 3.2 s after the last answer and the calls are idle.
void BM_IdleCallMemory(benchmark::State& state) {
    const int calls = static_cast<int>(state.range(0));
    const int rate = 200;
    TempDir dir("sip_calls_bench");
    if (dir.path.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string scenario = dir.path + "/held.xml";
    const std::string stats = dir.path + "/held.csv";
    std::ofstream(scenario) << CallerScenario(true, 0);
    for (auto _ : state) {
        OurSide side(FreePort(), 50);
        if (!side.Ready()) {
            state.SkipWithError("the core cannot listen on loopback");
            break;
        }
        ::malloc_trim(0);
        const double before = RssBytes();
        const auto start = Clock::now();
        Sipp sipp(UacArguments(side.Port(), scenario, rate, calls, stats, calls),
                  calls / rate + 150, dir.path);
        // Every call established and idle: no transaction left in the core.
        bool idle = false;
        while (Clock::now() - start < std::chrono::seconds(calls / rate + 60) && sipp.Poll() < 0) {
            idle = side.OnLoop([&] {
                return side.Service().Count(ESTABLISHED) == static_cast<std::size_t>(calls) &&
                       SipCore::g_pCore->GetServerTransactionCount() == 0 &&
                       SipCore::g_pCore->GetClientTransactionCount() == 0;
            });
            if (idle) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        ::malloc_trim(0);
        const double held = RssBytes();
        // Our BYEs end the calls; SIPp answers each and ends.
        side.OnLoop([&] {
            for (auto& call : side.Service().calls) {
                if (call->state == ESTABLISHED) {
                    call->Hangup();
                }
            }
        });
        const int exit = sipp.Wait(60s);
        const Counts counts = FinalCounts(stats);
        state.SetIterationTime(elapsed);
        if (!idle || exit != 0 || counts.failed != 0 || counts.successful != calls) {
            state.SkipWithError(("calls not all held and ended (idle " + std::to_string(idle) +
                                 ", exit status " + std::to_string(exit) + ", " +
                                 std::to_string(counts.failed) + " failed, " +
                                 std::to_string(counts.successful) + " successful)")
                                    .c_str());
            break;
        }
        g_bytesPerCall = (held - before) / calls;
        state.counters["bytes_per_call"] = g_bytesPerCall;
        state.counters["rss_before_mb"] = before / 1e6;
        state.counters["rss_held_mb"] = held / 1e6;
    }
}

BENCHMARK(BM_IdleCallMemory)
    ->ArgNames({"calls"})
    ->Arg(2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "sipp-uas");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    for (const auto& [rate, ours] : g_ours) {
        reporter.PrintNote(
            "INVITE received to 200 sent on the wire at %d calls/s, SIPp calling: "
            "velmora %s",
            rate, QuantileText(ours.wireUs, "us").c_str());
        const auto theirs = g_sipp.find(rate);
        if (theirs != g_sipp.end()) {
            reporter.PrintNote("; sipp uas %s", QuantileText(theirs->second.wireUs, "us").c_str());
        }
        reporter.PrintNote("\n  as SIPp measured it (whole ms): velmora %s",
                           QuantileText(ours.sippMs, "ms").c_str());
        if (theirs != g_sipp.end()) {
            reporter.PrintNote("; sipp uas %s", QuantileText(theirs->second.sippMs, "ms").c_str());
        }
        reporter.PrintNote("\n");
    }
    for (const auto& [rate, placed] : g_placed) {
        reporter.PrintNote(
            "velmora calling sipp uas at %d calls/s: our INVITE sent to 200 received on the wire "
            "%s; Invite() to established %s\n",
            rate, QuantileText(placed.wireUs, "us").c_str(),
            QuantileText(placed.setupUs, "us").c_str());
    }
    if (g_bytesPerCall >= 0) {
        reporter.PrintNote("memory per idle established call: %.0f bytes (%.1f KiB)\n",
                           g_bytesPerCall, g_bytesPerCall / 1024);
    }
    return 0;
}
