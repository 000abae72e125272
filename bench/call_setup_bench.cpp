// Call set-up and callee CPU per call-second: baresip A calls our endpoint
// and, as the reference, baresip B, alternately, in the same run. Our side
// is the endpoint's own call over the real SIP core and socket pool, with the
// desktop handler on a private PulseAudio daemon (its microphone a null
// sink's monitor fed by pacat). Every party sends the same recorded speech
// (a tone where the prompt is missing) as opus/48000/2; the measured
// callees code it alike: ours at 32 kbit/s mono, baresip B set to the same
// (32 kbit/s, mono source and coder). PCMU with --codec=pcmu; ICE is off. Measured at A: dial ->
// CALL_ESTABLISHED (ctrl_tcp event) and dial -> first RTP packet arriving at
// A's RTP ports (a packet socket on lo, where all media of the namespace
// goes). CPU from /proc: our process without the bench's own threads, and
// baresip B's process. The program runs itself again under `unshare -rn`
// and sets up the veth pair of the call tests (198.18.0.1/24 <-> .2/24).
//
// Targets: set-up p50 <= 1.5x baresip's; CPU per call-second <= 1.2x.
// Allocations: this process's C++ allocations per call-second, over our
// calls and, as the bench's own share, over baresip's.
// Flags: --calls=N (20), --seconds=S (5), --codec=opus|pcmu; CALL_SETUP_TRACE=1 in
// the environment prints each call, CALL_SETUP_LOG=1 logs every category at
// trace level on stderr. The rows: --codec=opus and --codec=pcmu, each with
// the defaults and with --seconds=60 --calls=3 (long calls, where set-up does
// not dominate).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BaresipPeer.h"
#include "BenchSpeech.h"
#include "CountingNew.h"
#include "FakeEndpointInfo.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "NamespaceReexec.h"
#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"
#include "ToneWav.h"
#include "VethPair.h"
#include "endpoint/CallNetworkIO.h"
#include "endpoint/CallNetworkIODispatcherPool.h"
#include "support/TestEndpoint.h"
#include "zor/base/SettingsIO.h"
#include "zor/fwt/IceConfiguration.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/log/Category.h"
#include "zor/log/ConsoleSTAppender.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/AudioUnitPlatform.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/net/HostUtils.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using endpoint::test::WriteToneWav;
using zor::sip::test::BaresipOptions;
using zor::sip::test::BaresipPeer;

constexpr const char* kChildFlag = "CALL_SETUP_BENCH_CHILD";
constexpr const char* kOurAddress = "198.18.0.1";

struct Flags {
    int calls = 20;
    int seconds = 5;
    std::string codec = "opus";
};
Flags g_flags;

pid_t Tid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// utime + stime in clock ticks of /proc/<path>/stat.
long long Ticks(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // Fields from 3 (state) on; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::atoll(field.c_str());
        } else if (i == 15) {
            stime = std::atoll(field.c_str());
        }
    }
    return utime + stime;
}

// Context switches (voluntary + involuntary) of /proc/<path>/status.
long long Switches(const std::string& path) {
    std::ifstream in(path);
    long long total = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            total += std::atoll(line.c_str() + line.find(':') + 1);
        }
    }
    return total;
}

// Every 50 ms, the CPU ticks and context switches of each thread of this
// process, so that threads which end with their call are still counted;
// summed by thread name (without a "[tid]" suffix) at the end.
class ThreadSampler {
public:
    ThreadSampler() {
        m_thread = std::thread([this] {
            m_tid = Tid();
            while (!m_stop) {
                Sample();
                std::this_thread::sleep_for(50ms);
            }
        });
        while (m_tid == 0) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ~ThreadSampler() { Stop(); }
    pid_t ThreadId() const { return m_tid.load(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    // Ticks, switches and thread count by name, skipping the given threads.
    void Print(const std::set<pid_t>& skip, double callSeconds) {
        Stop();
        Sample();
        struct Sum {
            long long ticks = 0, switches = 0;
            int threads = 0;
        };
        std::map<std::string, Sum> sums;
        for (const auto& [tid, last] : m_last) {
            if (skip.count(tid) != 0) {
                continue;
            }
            Sum& sum = sums[last.name];
            sum.ticks += last.ticks;
            sum.switches += last.switches;
            ++sum.threads;
        }
        const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
        std::fprintf(stderr, "%-28s %8s %12s %8s\n", "thread", "threads", "ms/call-s", "sw/call-s");
        for (const auto& [name, sum] : sums) {
            std::fprintf(stderr, "%-28s %8d %12.2f %8.1f\n", name.c_str(), sum.threads,
                         1000.0 * static_cast<double>(sum.ticks) / tick / callSeconds,
                         static_cast<double>(sum.switches) / callSeconds);
        }
    }

private:
    struct Last {
        std::string name;
        long long ticks = 0, switches = 0;
    };
    void Sample() {
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
            const pid_t tid = std::atoi(task.path().filename().c_str());
            std::ifstream in(task.path() / "comm");
            std::string comm;
            std::getline(in, comm);
            const long long ticks = Ticks((task.path() / "stat").string());
            if (comm.empty() || ticks < 0) {
                continue;  // ended meanwhile
            }
            Last& last = m_last[tid];
            last.name = comm.substr(0, comm.find('['));
            last.ticks = ticks;
            last.switches = Switches((task.path() / "status").string());
        }
    }
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<pid_t> m_tid{0};
    std::map<pid_t, Last> m_last;
};

// The baresip process started with `-f dir`.
pid_t BaresipPid(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) {
            continue;
        }
        std::ifstream in(entry.path() / "cmdline");
        std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        for (std::size_t at = 0; at < cmd.size();) {
            const auto end = cmd.find('\0', at);
            args.push_back(cmd.substr(at, end - at));
            at = end == std::string::npos ? cmd.size() : end + 1;
        }
        if (!args.empty() && std::filesystem::path(args[0]).filename() == "baresip") {
            for (std::size_t i = 0; i + 1 < args.size(); ++i) {
                if (args[i] == "-f" && args[i + 1] == dir) {
                    return static_cast<pid_t>(std::atoi(name.c_str()));
                }
            }
        }
    }
    return -1;
}

// Arrival times on lo of the first UDP packet that looks like RTP (not RTCP)
// to each port, and of the first 200 to an INVITE to a SIP port.
class RtpWatch {
public:
    RtpWatch() {
        m_fd = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
        if (m_fd < 0) {
            return;
        }
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_IP);
        at.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~RtpWatch() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool Ok() const { return m_fd >= 0; }
    pid_t ThreadId() const { return m_tid.load(); }

    // Forgets what came and watches SIP port `sip`.
    void Arm(std::uint16_t sip) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sip = sip;
        m_first.clear();
        m_ok.reset();
    }
    std::optional<Clock::time_point> First(std::uint16_t port) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_first.find(port);
        return it == m_first.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<Clock::time_point> Ok200() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ok;
    }

private:
    void Run() {
        m_tid = Tid();
        std::vector<unsigned char> storage(65536);
        unsigned char* buffer = storage.data();
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, storage.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            const auto now = Clock::now();
            if (n < 28 || from.sll_pkttype == PACKET_OUTGOING) {
                continue;
            }
            const auto* ip = reinterpret_cast<const iphdr*>(buffer);
            const std::size_t ipLength = ip->ihl * 4u;
            if (ip->protocol != IPPROTO_UDP || n < static_cast<ssize_t>(ipLength + 8 + 12)) {
                continue;
            }
            const auto* udp = reinterpret_cast<const udphdr*>(buffer + ipLength);
            const unsigned char* rtp = buffer + ipLength + 8;
            const unsigned type = rtp[1] & 0x7f;
            const bool isRtp = (rtp[0] >> 6) == 2 && (type < 64 || type >= 96);
            const std::uint16_t port = ntohs(udp->dest);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (isRtp) {
                m_first.emplace(port, now);
            }
            if (!m_ok && port == m_sip) {
                const std::string text(reinterpret_cast<const char*>(rtp),
                                       static_cast<std::size_t>(n) - ipLength - 8);
                const auto cseq = text.find("\nCSeq:");
                if (text.rfind("SIP/2.0 200", 0) == 0 && cseq != std::string::npos &&
                    text.find("INVITE", cseq) < text.find('\n', cseq + 1)) {
                    m_ok = now;
                }
            }
        }
    }

    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<pid_t> m_tid{0};
    std::mutex m_mutex;
    std::uint16_t m_sip = 0;
    std::map<std::uint16_t, Clock::time_point> m_first;
    std::optional<Clock::time_point> m_ok;
};

// A freshly loaded null sink renders its first 2 s block before it serves
// its monitor (and pacat) at their low latency: waits, at most 10 s, for
// sound to come out of the monitor, so that no call meets that block.
bool SoundHeard() {
    std::FILE* pipe = ::popen(
        "timeout 10 parec -d tone.monitor --raw --format=s16le --channels=1 --rate=48000 "
        "--latency-msec=20 2>/dev/null",
        "r");
    if (pipe == nullptr) {
        return false;
    }
    bool heard = false;
    std::int16_t samples[480];
    while (!heard && std::fread(samples, sizeof samples, 1, pipe) == 1) {
        heard = std::any_of(std::begin(samples), std::end(samples),
                            [](std::int16_t v) { return std::abs(v) > 1000; });
    }
    ::pclose(pipe);  // parec ends on the broken pipe or at the limit
    return heard;
}

SipAddress Address(const std::string& text) {
    zor::sip::SipAddressParser parser("<" + text + ">");
    return parser.GetAddress();
}

// The endpoint's call; an incoming one answers its INVITE at once.
class AnsweringCall : public EndpointCall {
public:
    using EndpointCall::EndpointCall;

    std::shared_ptr<t140::TextManager> GetTextManager() const override { return {}; }
    void onUpdatedContext() override {}
    void onInvite(const PayloadPtr& offer) override {
        EndpointCall::onInvite(offer);
        if (GetState() != zor::sip::FINISHED) {
            Answer();
        }
    }
};

class BenchEndpoint : public endpoint::test::TestEndpoint {
public:
    using TestEndpoint::TestEndpoint;

    std::uint32_t GetMediaEncryptionPolicy() const override { return 0; }
    bool IsRegistered() const override { return true; }  // no OPTIONS keep-alive
    zor::net::inet_address GetIPv4Address() const override {
        return zor::net::inet_address::from_string(kOurAddress);
    }
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   zor::sip::SIPSubType subType) override {
        return std::make_shared<AnsweringCall>(*this, id, subType);
    }
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   zor::sip::SIPSubType subType) override {
        return std::make_shared<AnsweringCall>(*this, service, subType);
    }
};

class AnsweringService : public zor::sip::SipInviteService {
public:
    AnsweringService(zor::sip::SipStandaloneServer& server, BenchEndpoint& endpoint,
                     endpoint::test::TestCalls& calls)
        : SipInviteService(server), m_endpoint(endpoint), m_calls(calls) {}
    SipStatusCode AcceptRequest(const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(100);
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        auto call = m_endpoint.CreateCallObject(*this, zor::sip::SIP_STANDARD);
        m_calls.calls.push_back(call);
        return call->getInviteRequestAcceptorPtr();
    }

private:
    BenchEndpoint& m_endpoint;
    endpoint::test::TestCalls& m_calls;
};

// Our endpoint on its own SIP dispatcher thread, with the desktop handler.
class OurSide {
public:
    bool Start(const std::string& dir, int seconds, std::string& reason) {
        const auto sink = zor::test::RunTool(
            "pactl load-module module-null-sink sink_name=tone rate=48000 channels=1 2>&1");
        if (sink.status != 0) {
            reason = "null sink: " + sink.output;
            return false;
        }
        // The speech the peers send too, else a 1 kHz tone.
        std::string tone = zor::bench::SpeechWav(dir, 48000, 1, seconds + 30);
        if (tone.empty()) {
            tone = dir + "/our.wav";
            WriteToneWav(tone, 1000, 48000, 1, seconds);
        }
        // The null sink stands in for a microphone: it renders at the
        // finest latency any of its streams asks for, so pacat asks for more
        // than our capture's 21 ms fragment, and a standing record stream
        // at that fragment keeps it there between calls, as a device at our
        // fragment would run.
        m_tone = std::make_unique<zor::sip::test::PeerProcess>(
            std::vector<std::string>{"pacat", "--file-format=wav", "-d", "tone",
                                     "--latency-msec=100", tone},
            seconds + 30, "", dir + "/pacat.err");
        m_monitor = std::make_unique<zor::sip::test::PeerProcess>(
            std::vector<std::string>{"parec", "-d", "tone.monitor", "--raw", "--latency-msec=21"},
            seconds + 30, "", dir + "/parec.err");
        if (!SoundHeard()) {
            reason = "no sound from the null sink's monitor";
            return false;
        }
        endpoint::CallNetworkIODispatcherPool::InitializeCallNetworkIOPool(1, 1);
        m_port = zor::sip::test::FreeSipPort();
        const bool core = m_port != 0 && m_loop->SyncCall([&] {
            SipCore::Init(m_loop.get(), "Velmora", "bench", nullptr, nullptr);
            SipCore& c = *SipCore::g_pCore;
            c.m_nTransports = 2;  // UDP
            const auto local = zor::net::inet_address::from_string(Me());
            return c.addChannels(SipHost(), SipPort(), SipPort(), local, local, true);
        });
        if (!core) {
            reason = "SIP core did not start";
            return false;
        }
        m_units = std::make_unique<zor::medialib::AudioUnitController>(
            zor::medialib::AudioUnitPlatform::MakePulseAudio());
        m_units->set_voice_processing_sync(false, false);
        zor::medialib::AudioDeviceFactory::SetInstance(
            std::make_shared<zor::medialib::AudioUnitDeviceFactory>(m_units.get()));
        const bool ready = m_loop->SyncCall([&] {
            m_ep = std::make_unique<BenchEndpoint>(
                "desk", zor::base::SettingsIO::CreateDummySettingsIO("desk"), m_parts);
            m_ep->Create();
            auto relays = std::make_shared<zor::fwt::MediaRelayInfoList>();
            zor::fwt::MediaRelayInfo relay;
            relay.hostName = kOurAddress;
            relay.addresses = zor::net::ResolveInetAddresses(kOurAddress);
            relays->push_back(relay);
            m_ep->GetIceFirewallTraversal()->ApplyIETFMediaRelays(
                std::make_shared<zor::fwt::IceConfiguration>());
            m_ep->GetIceFirewallTraversal()->SetMediaRelays(relays);
            m_handler = std::make_unique<DesktopSWEPHandler>(
                DesktopSWEPHandler::kName, zor::base::SettingsIO::CreateDummySettingsIO("hw"));
            m_handler->set_media_device(
                KDDeviceType_AudioCapture,
                std::make_shared<ZvMediaDevice>("tone.monitor", "microphone"));
            m_handler->set_media_device(
                KDDeviceType_AudioRender,
                std::make_shared<ZvMediaDevice>(zor::platform::test::PulseAudioServer::kSink,
                                                "speaker"));
            m_ep->SetHardwareHandler(m_handler.get());
            m_server = std::make_unique<zor::sip::SipStandaloneServer>(
                &m_info, SipContact(Address("sip:alice@" + Me())), false);
            m_server->AddIdentity(Address("sip:alice@" + Me()));
            new AnsweringService(*m_server, *m_ep, *m_parts->calls);
            return m_handler->GetState() == HardwareHandler::State::HardwareReady;
        });
        if (!ready) {
            reason = "the hardware handler is not ready";
        }
        return ready;
    }

    void Stop() {
        if (m_ep != nullptr) {
            m_loop->SyncCall([&] {
                m_server.reset();
                for (const auto& call : m_parts->calls->calls) {
                    call->Terminate();
                }
                m_parts->calls->calls.clear();
                m_ep->SetHardwareHandler(nullptr);
                m_handler.reset();
                m_ep->Destroy();
                m_ep.reset();
                m_parts.reset();
            });
            zor::medialib::AudioDeviceFactory::SetInstance(nullptr);
            m_units.reset();
        }
        m_loop->SyncCall([] {
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
        endpoint::CallNetworkIODispatcherPool::DestroyCallNetworkIOPool();
        m_monitor.reset();
        m_tone.reset();
    }

    // The state of the newest call, INVALID before the first.
    zor::sip::KDCallState LastState() {
        return m_loop->SyncCall([&] {
            const auto& calls = m_parts->calls->calls;
            return calls.empty() ? zor::sip::INVALID : calls.back()->GetState();
        });
    }
    std::size_t Count() {
        return m_loop->SyncCall([&] { return m_parts->calls->calls.size(); });
    }

    std::string Me() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Uri() const { return "sip:alice@" + Me(); }

private:
    std::unique_ptr<zor::net::IOChannelDispatcher> m_loop =
        zor::net::IOChannelDispatcher::Create("sip", zor::base::Thread::Normal);
    std::uint16_t m_port = 0;
    zor::sip::test::FakeEndpointInfo m_info;
    std::shared_ptr<endpoint::test::TestEndpointParts> m_parts =
        std::make_shared<endpoint::test::TestEndpointParts>();
    std::unique_ptr<zor::sip::test::PeerProcess> m_tone;
    std::unique_ptr<zor::sip::test::PeerProcess> m_monitor;
    std::unique_ptr<zor::medialib::AudioUnitController> m_units;
    std::unique_ptr<BenchEndpoint> m_ep;
    std::unique_ptr<DesktopSWEPHandler> m_handler;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
};

struct Codec {
    const char* baresip;  // its name in audio_codecs
    unsigned rate;
    unsigned channels;
};

Codec ChosenCodec() {
    if (g_flags.codec == "pcmu") {
        return {"PCMU", 8000, 1};
    }
    return {"opus/48000/2", 48000, 2};
}

BaresipOptions PeerOptions(const std::string& dir, const std::string& user, int seconds,
                           const std::string& player) {
    const Codec codec = ChosenCodec();
    std::filesystem::create_directories(dir);
    // Our side's speech, else a 440 Hz tone.
    std::string source = zor::bench::SpeechWav(dir, codec.rate, codec.channels, seconds);
    if (source.empty()) {
        source = dir + "/tone.wav";
        WriteToneWav(source, 440, codec.rate, codec.channels, 60);
    }
    BaresipOptions options;
    options.directory = dir;
    options.user = user;
    options.seconds = seconds;
    options.audioSource = "aufile," + source;
    options.audioPlayer = player;
    options.mediaAddress = kOurAddress;
    options.extraConfig = "module\topus.so\nmodule\taufile.so\nmodule\talsa.so\n";
    options.accountParams = std::string(";audio_codecs=") + codec.baresip;
    return options;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    const double rank = p * static_cast<double>(v.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(rank));
    const auto high = static_cast<std::size_t>(std::ceil(rank));
    return v[low] + (v[high] - v[low]) * (rank - static_cast<double>(low));
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Series {
    std::vector<double> established;  // ms
    std::vector<double> firstRtp;     // ms
    std::vector<double> answered;     // ms, the 200 reaching A's SIP port
    double cpuSeconds = 0;
    double callSeconds = 0;
    // C++ allocations of this process during the calls; over baresip's
    // calls they are the bench's own and our idle engine's.
    long allocations = 0;
    int failed = 0;
};

void BM_CallSetup(benchmark::State& state) {
    const long tick = ::sysconf(_SC_CLK_TCK);
    zor::test::TempDir dir;
    // Both callees take every call in turn.
    const int life = 60 + 2 * g_flags.calls * (g_flags.seconds + 10);
    auto pulse = std::make_unique<zor::platform::test::PulseAudioServer>();
    if (pulse->Server().empty()) {
        state.SkipWithError(("PulseAudio: " + pulse->Log()).c_str());
        return;
    }
    zor::test::RunTool("pactl load-module module-null-sink sink_name=peer 2>&1");
    OurSide ours;
    std::string reason;
    if (!ours.Start(dir.Path(), life, reason)) {
        ours.Stop();
        state.SkipWithError(reason.c_str());
        return;
    }
    // A plays nothing: opening an ALSA device on the established call blocks
    // its main loop (about 2 s here) before the event goes out. B plays into
    // a null sink of the daemon, as our callee does.
    BaresipPeer a(PeerOptions(dir.Path() + "/a", "caller", life, "aubridge,nil"));
    // B codes Opus as our callee does: 32 kbit/s, mono.
    BaresipOptions bOptions = PeerOptions(dir.Path() + "/b", "bob", life, "alsa,pulse:DEVICE=peer");
    if (ChosenCodec().rate == 48000) {
        bOptions.extraConfig = "opus_bitrate\t32000\nopus_stereo\tno\nopus_sprop_stereo\tno\n"
                               "ausrc_channels\t1\n" +
                               bOptions.extraConfig;
        if (auto speech = zor::bench::SpeechWav(dir.Path() + "/b", 48000, 1, life); !speech.empty()) {
            bOptions.audioSource = "aufile," + speech;
        }
    }
    BaresipPeer b(std::move(bOptions));
    RtpWatch watch;
    if (!a.Ready() || !b.Ready() || !watch.Ok()) {
        ours.Stop();
        state.SkipWithError(!watch.Ok() ? "no packet socket" : "baresip did not start");
        return;
    }
    const pid_t bPid = BaresipPid(dir.Path() + "/b");
    // Only this thread drives B: it answers each call as soon as its event
    // arrives (one ctrl_tcp round trip) and counts the closed ones.
    std::atomic<bool> stop{false};
    std::atomic<pid_t> answerTid{0};
    std::atomic<int> bClosed{0};
    std::thread answerer([&] {
        answerTid = Tid();
        while (!stop) {
            if (!b.WaitEvent("CALL_INCOMING", 20ms).type.empty()) {
                b.Accept();
            }
            while (!b.WaitEvent("CALL_CLOSED", 0ms).type.empty()) {
                ++bClosed;
            }
        }
    });
    const pid_t mainTid = Tid();
    while (answerTid == 0 || watch.ThreadId() == 0) {
        std::this_thread::sleep_for(1ms);
    }
    std::unique_ptr<ThreadSampler> sampler;
    if (std::getenv("CALL_SETUP_TRACE") != nullptr) {
        sampler = std::make_unique<ThreadSampler>();
    }
    const pid_t samplerTid = sampler ? sampler->ThreadId() : 0;
    // Our process without the bench's own threads.
    auto ourTicks = [&] {
        return Ticks("/proc/self/stat") -
               Ticks("/proc/self/task/" + std::to_string(mainTid) + "/stat") -
               Ticks("/proc/self/task/" + std::to_string(answerTid.load()) + "/stat") -
               Ticks("/proc/self/task/" + std::to_string(watch.ThreadId()) + "/stat") -
               (samplerTid == 0 ? 0
                                : Ticks("/proc/self/task/" + std::to_string(samplerTid) + "/stat"));
    };
    auto bTicks = [&] { return Ticks("/proc/" + std::to_string(bPid) + "/stat"); };
    // A's RTP port: the audio line of the last INVITE it sent.
    auto aRtpPort = [&a]() -> std::uint16_t {
        std::uint16_t port = 0;
        for (const auto& m : a.Messages()) {
            const std::string body = m.StartsWith("INVITE ") ? m.Body() : std::string();
            const auto at = body.find("m=audio ");
            if (at != std::string::npos) {
                port = static_cast<std::uint16_t>(std::atoi(body.c_str() + at + 8));
            }
        }
        return port;
    };

    Series series[2];  // 0 ours, 1 baresip B
    for (auto _ : state) {
        for (int i = 0; i < 2 * g_flags.calls; ++i) {
            const int who = i % 2;
            Series& s = series[who];
            const std::size_t before = ours.Count();
            const int closedBefore = bClosed;
            const long long cpu0 = who == 0 ? ourTicks() : bTicks();
            const long allocations0 = zor::bench::AllocationCount();
            watch.Arm(a.SipPort());
            const auto dial = Clock::now();
            if (!a.Dial(who == 0 ? ours.Uri() : b.Uri()).ok) {
                ++s.failed;
                continue;
            }
            const auto dialed = Clock::now();
            const bool up = !a.WaitEvent("CALL_ESTABLISHED", 30s).type.empty();
            const auto established = Clock::now();
            if (std::getenv("CALL_SETUP_TRACE") != nullptr) {
                std::string types;
                for (const auto& t : a.EventTypes()) {
                    types += t + " ";
                }
                std::fprintf(stderr, "call %d: dial %.1f ms, established %.1f ms; %s\n", i,
                             Ms(dialed - dial), Ms(established - dial), types.c_str());
            }
            if (up) {
                s.established.push_back(Ms(established - dial));
            } else {
                ++s.failed;
            }
            std::this_thread::sleep_for(std::chrono::seconds(g_flags.seconds));
            const auto first = watch.First(aRtpPort());
            if (up && first) {
                s.firstRtp.push_back(Ms(*first - dial));
            }
            if (const auto ok = watch.Ok200(); up && ok) {
                s.answered.push_back(Ms(*ok - dial));
            }
            if (std::getenv("CALL_SETUP_TRACE") != nullptr) {
                std::fprintf(stderr, "call %d: 200 %.1f ms, first RTP %.1f ms\n", i,
                             watch.Ok200() ? Ms(*watch.Ok200() - dial) : -1.0,
                             first ? Ms(*first - dial) : -1.0);
            }
            a.Hangup();
            a.WaitEvent("CALL_CLOSED", 30s);
            if (who == 0) {
                for (const auto end = Clock::now() + 30s;
                     Clock::now() < end &&
                     (ours.Count() == before || ours.LastState() != zor::sip::FINISHED);) {
                    std::this_thread::sleep_for(5ms);
                }
            } else {
                for (const auto end = Clock::now() + 30s;
                     Clock::now() < end && bClosed == closedBefore;) {
                    std::this_thread::sleep_for(5ms);
                }
            }
            const auto ended = Clock::now();
            const long long cpu1 = who == 0 ? ourTicks() : bTicks();
            if (up) {
                s.allocations += zor::bench::AllocationCount() - allocations0;
                s.cpuSeconds += static_cast<double>(cpu1 - cpu0) / static_cast<double>(tick);
                s.callSeconds += std::chrono::duration<double>(ended - established).count();
            }
        }
    }
    stop = true;
    answerer.join();
    if (sampler) {
        // Where our process spent its CPU over the whole run, by thread name.
        sampler->Print({mainTid, answerTid.load(), watch.ThreadId(), samplerTid},
                       series[0].callSeconds);
    }

    const Codec codec = ChosenCodec();
    const char* names[2] = {"Velmora", "baresip B"};
    std::printf("\n%d calls of %d s each, %s %u Hz %u ch, ICE off, inside a namespace\n",
                g_flags.calls, g_flags.seconds, codec.baresip, codec.rate, codec.channels);
    std::printf("%-10s %9s %9s %9s %9s %9s %9s %14s %6s %14s\n", "callee", "est p50", "est p99",
                "200 p50", "200 p99", "rtp p50", "rtp p99", "CPU ms/call-s", "failed",
                "allocs/call-s");
    double p50[2];
    double cpu[2];
    for (int w = 0; w < 2; ++w) {
        const Series& s = series[w];
        p50[w] = Percentile(s.established, 0.5);
        cpu[w] = s.callSeconds > 0 ? 1000 * s.cpuSeconds / s.callSeconds : NAN;
        std::printf("%-10s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %14.1f %6d %14.0f\n", names[w],
                    p50[w], Percentile(s.established, 0.99), Percentile(s.answered, 0.5),
                    Percentile(s.answered, 0.99), Percentile(s.firstRtp, 0.5),
                    Percentile(s.firstRtp, 0.99), cpu[w], s.failed,
                    s.callSeconds > 0 ? static_cast<double>(s.allocations) / s.callSeconds : NAN);
    }
    std::printf(
        "set-up p50 ratio %.2f (target <= 1.5); CPU per call-second ratio %.2f "
        "(target <= 1.2)\n\n",
        p50[0] / p50[1], cpu[0] / cpu[1]);
    state.counters["ours_est_p50_ms"] = p50[0];
    state.counters["ours_est_p99_ms"] = Percentile(series[0].established, 0.99);
    state.counters["ours_200_p50_ms"] = Percentile(series[0].answered, 0.5);
    state.counters["bare_200_p50_ms"] = Percentile(series[1].answered, 0.5);
    state.counters["ours_rtp_p50_ms"] = Percentile(series[0].firstRtp, 0.5);
    state.counters["ours_rtp_p99_ms"] = Percentile(series[0].firstRtp, 0.99);
    state.counters["ours_cpu_ms_per_s"] = cpu[0];
    state.counters["bare_est_p50_ms"] = p50[1];
    state.counters["bare_est_p99_ms"] = Percentile(series[1].established, 0.99);
    state.counters["bare_rtp_p50_ms"] = Percentile(series[1].firstRtp, 0.5);
    state.counters["bare_rtp_p99_ms"] = Percentile(series[1].firstRtp, 0.99);
    state.counters["bare_cpu_ms_per_s"] = cpu[1];
    state.counters["setup_ratio"] = p50[0] / p50[1];
    state.counters["cpu_ratio"] = cpu[0] / cpu[1];
    for (int w = 0; w < 2; ++w) {
        state.counters[w == 0 ? "ours_allocs_per_call_s" : "bare_allocs_per_call_s"] =
            series[w].callSeconds > 0
                ? static_cast<double>(series[w].allocations) / series[w].callSeconds
                : NAN;
    }
    ours.Stop();
}
BENCHMARK(BM_CallSetup)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Takes this program's own flags out of argv.
void ReadFlags(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--calls=", 0) == 0) {
            g_flags.calls = std::max(1, std::atoi(arg.c_str() + 8));
        } else if (arg.rfind("--seconds=", 0) == 0) {
            g_flags.seconds = std::max(1, std::atoi(arg.c_str() + 10));
        } else if (arg.rfind("--codec=", 0) == 0) {
            g_flags.codec = arg.substr(8);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::InNamespaceCopy(kChildFlag)) {
        return bench::ReexecInNamespaces(
            argc, argv, "-rn", kChildFlag,
            "call_setup_bench skipped: network namespaces are refused here");
    }
    ReadFlags(argc, argv);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat")) {
        std::printf("call_setup_bench skipped: baresip or pacat is missing\n");
        return 0;
    }
    if (!bench::SetUpVethPair()) {
        std::printf("call_setup_bench skipped: the veth pair could not be set up\n");
        return 0;
    }
    if (std::getenv("CALL_SETUP_LOG") != nullptr) {
        // Every category at trace level on stderr, with thread names and ms.
        auto& root = zor::log::Category::GetRoot();
        root.AddAppender(
            std::make_unique<zor::log::ConsoleSTAppender>(zor::log::Priority::NotSet, true));
        root.SetPriority(zor::log::Priority::Trace);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
