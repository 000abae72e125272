// CPU of a whole call, per process: two processes of ours (this program run
// with --side, one side each) against two baresip instances calling each
// other, both on 127.0.0.1 with the same media, SDES-SRTP
// (AES_CM_128_HMAC_SHA1_80, rtcp-mux). Two kinds of call:
//
// Video: Opus and 720p30 H.264 both ways (a pattern source, a sink that
// drops), video at 1.5 Mbit/s. Ours with the libx264 platform layer is set
// against baresip's avcodec libx264; ours with the codec kit (openh264) is
// reported without a target. baresip's camera is an FFmpeg filter graph: one
// like our line-and-box pattern (the comparison with the target), and the
// detailed testsrc2 (without one).
//
// Audio: Opus 48 kHz (opus/48000/2 on the wire) and PCMU, 20 ms packets,
// neither side with a sound device: both send the same recorded speech
// (our test device graph, which reads the file at 16 kHz and records what
// plays on the ticks of one 20 ms clock; baresip's aufile at the codec's
// rate, and aubridge). Speech,
// not a tone: on a tone libopus picks CELT for baresip (application audio)
// and the hybrid mode for us (signal voice), three times the coding work. The
// figure is the callee's (side b, baresip's "bob") CPU per call-second,
// target <= 1.0x baresip's; ours also with ten calls at once between the same
// two processes, target <= 10.5x one call. Each audio run prints the callee's
// CPU and wake-ups per second by thread, and our C++ allocations per packet.
//
// Each process's utime + stime over the measured window comes from
// /proc/<pid>/stat: the codec time apart from it comes from the timer library
// every process preloads (thread CPU inside the libx264, libavcodec and
// libopus calls, plus the coders' own worker threads; the codec kit's
// openh264 through its bound entry points).
//
// --call_seconds=N sets the measured window (default 30); --perf_record=DIR
// samples the callee with `perf record -g` over each window and prints the
// profile's top entries.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "BenchSpeech.h"
#include "CallCpuShared.h"
#include "CountingNew.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/UdpVideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "LoopbackNetworking.h"
#include "LoopbackSockets.h"
#include "RatioReporter.h"
#include "SdesKeys.h"
#include "SippBench.h"
#include "TestAudioIOGraph.h"
#include "TestVideoIOGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/log/ConsoleSTAppender.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/WatchdogManager.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace std::chrono_literals;
using zor::bench::CallCpuShared;
using zor::medialib::Codec;
using zor::medialib::Error;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr std::uint32_t kFps = 30;
constexpr std::uint32_t kVideoBitrate = 1500000;
constexpr std::uint8_t kOpusPt = 111;
constexpr std::uint8_t kPcmuPt = 0;
// Audio packets per second and direction of one call (20 ms).
constexpr int kAudioPacketsPerSecond = 50;
constexpr std::uint8_t kH264Pt = 109;
constexpr std::uint32_t kVideoFeedback =
    zor::sip::SdpMediaChannel::SDP_FB_NACK | zor::sip::SdpMediaChannel::SDP_FB_NACK_PLI;
// Media must run this long before the window opens: encoders settle.
constexpr auto kWarmUp = 3s;

int g_callSeconds = 30;
// --perf_record=DIR: the callee sampled by `perf record -g` over each
// window, DIR/<call>.data, and the top entries printed.
std::string g_perfDir;
// The call being run (its key in g_calls).
std::string g_current;

// ---- shared counters -------------------------------------------------------

// A mapped CallCpuShared in a file of its own, inherited through the
// environment by the processes of one call side.
class SharedFile {
public:
    explicit SharedFile(const std::string& path) : m_path(path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, sizeof(CallCpuShared)) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            return;
        }
        void* p = ::mmap(nullptr, sizeof(CallCpuShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p != MAP_FAILED) {
            m_shared = new (p) CallCpuShared();
        }
    }
    ~SharedFile() {
        if (m_shared != nullptr) {
            ::munmap(m_shared, sizeof(CallCpuShared));
        }
    }
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    CallCpuShared* get() const { return m_shared; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    CallCpuShared* m_shared = nullptr;
};

CallCpuShared* MapExisting(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    void* p = ::mmap(nullptr, sizeof(CallCpuShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<CallCpuShared*>(p);
}

// ---- one side of our call (the child process) -----------------------------

class CountingErrorListener : public zor::medialib::ErrorListener {
public:
    void OnMediaLibError(const Error&) override { ++count; }
    std::atomic<std::uint32_t> count{0};
};

std::atomic<bool> g_stop{false};

void OnStopSignal(int) {
    g_stop = true;
}

// The bench's request to publish the counts (blocked in every thread, taken
// by the main thread's wait).
const sigset_t& SnapshotSignal() {
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGUSR1);
        return s;
    }();
    return set;
}

Codec AudioCodec(zor::medialib::PayloadClass payloadClass, std::uint32_t rate,
                 std::uint32_t bitrate, std::uint8_t payloadType) {
    Codec codec;
    codec.payload_class = payloadClass;
    codec.clock_rate = rate;
    codec.bitrate = bitrate;
    codec.payload_type = payloadType;
    return codec;
}

Codec OpusCodec() {
    return AudioCodec(zor::medialib::PayloadClass::OPUS, 48000, 32000, kOpusPt);
}

Codec PcmuCodec() {
    return AudioCodec(zor::medialib::PayloadClass::PCMU, 8000, 64000, kPcmuPt);
}

Codec H264Codec() {
    Codec codec;
    codec.payload_class = zor::medialib::PayloadClass::H264;
    codec.clock_rate = 90000;
    codec.bitrate = kVideoBitrate;
    codec.payload_type = kH264Pt;
    // Generic NACK (and PLI) negotiated: without NACK or X-ART the encoder
    // runs in legacy mode, which never takes the platform layer.
    codec.flags = kVideoFeedback;
    auto option = std::make_shared<zor::medialib::H264Option>();
    option->parameters.set_level(zor::sip::SdpH264Parameters::LEVEL_3_1);
    option->parameters.set_packetization_mode(1);
    codec.options = option;
    return codec;
}

// What a call carries.
enum class Media { Video, Opus, Pcmu };

Media MediaOf(const std::string& name) {
    return name == "opus" ? Media::Opus : name == "pcmu" ? Media::Pcmu : Media::Video;
}

struct SideArguments {
    int side = 0;
    Media media = Media::Video;
    // [side]: per call its audio port, and for a video call then its video port.
    std::vector<std::uint16_t> ports[2];
    bool kit = false;          // the codec kit (openh264) instead of libx264
    int seconds = 60;          // the bound on the process's life
    std::string settingsFile;  // the side's settings store (a JSON file)
    std::string speech;        // audio calls: the sound file the source loops
};

// One party as the media session controller sets it up (the harness's
// calling order, for one side): graph, channel, watchdogs, settings, error
// listener, device graph, codecs; then sockets, the far side's addresses and
// SDES keys; then both directions and RTCP.
// The calls of one process share its socket thread, as the endpoint's
// calls share the pool's; `slot` is the call's first port in the lists.
struct Party {
    Party(const SideArguments& a, std::shared_ptr<zor::net::IOChannelDispatcher> net, int slot)
        : args(a),
          slot(slot),
          name(std::string(a.side == 0 ? "a" : "b") + (slot == 0 ? "" : std::to_string(slot))),
          dispatcher(std::move(net)),
          estimators(std::make_shared<zor::medialib::bandwidth_estimator_holder>()),
          watchdogs(std::make_shared<zor::medialib::WatchdogManager>()),
          settings(zor::base::SettingsIO::CreateFileSettingsIO(a.settingsFile + "." +
                                                               std::to_string(slot))) {
        long error = 0;
        // The platform layer (libx264, libavcodec) or the codec kit.
        settings.WriteBoolean(settingkeys::ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING, !a.kit,
                              error);
        settings.WriteBoolean(settingkeys::ENABLE_HARDWARE_ACCELERATED_DECODING, !a.kit, error);
    }

    // The far side sends with the keys of its seed, this side with its own.
    bool Connect(FilterGraphs::RTPGraph& graph, int stream, const Codec& codec) {
        const int far = 1 - args.side;
        const auto port = [&](int side) { return args.ports[side].at(slot + stream); };
        auto pair = FilterGraphs::test::BindLoopbackRtpPair(
            dispatcher, name + "." + graph.GetName(), true, port(args.side));
        sockets.push_back(pair);
        if (graph.ConnectChannels(pair.rtp, pair.rtcp, dispatcher) != Error::Success) {
            return false;
        }
        graph.nack_ptypes({codec});
        const auto farAddress = FilterGraphs::test::LoopbackAddress(port(far));
        dispatcher->SyncCall([&] {
            graph.SetTransportAddresses(pair.RtpAddress(), pair.RtcpAddress(), farAddress,
                                        farAddress);
        });
        const auto own = FilterGraphs::test::MakeSdesProfiles(Seed(args.side, slot + stream));
        const auto theirs = FilterGraphs::test::MakeSdesProfiles(Seed(far, slot + stream));
        return graph.SetTransmitSRTPProfile(own) == Error::Success &&
               graph.SetReceiveSRTPProfile(theirs) == Error::Success;
    }

    // The feedback negotiated (video: NACK and PLI), no header extensions.
    static void Negotiate(FilterGraphs::MediaChannel& channel, std::uint32_t feedback) {
        channel.rtcp_feedback_type(
            static_cast<zor::sip::SdpMediaChannel::SdpFeedbackType>(feedback));
        channel.rtp_header_extensions(
            std::make_unique<FilterGraphs::MediaChannel::HeaderExtensionMap>());
    }

    static unsigned Seed(int side, int port) {
        return 11u + 1000u * unsigned(side) + unsigned(port);
    }

    bool AddAudio() {
        const Codec codec = args.media == Media::Pcmu ? PcmuCodec() : OpusCodec();
        auto graph = std::make_unique<FilterGraphs::UdpRtpGraph>(
            "udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0);
        graph->set_bandwidth_estimator_holder(estimators);
        FilterGraphs::UdpRtpGraph* g = graph.get();
        audio = std::make_shared<FilterGraphs::AudioChannel>(graph.release());
        channels.AddMediaChannel(audio);
        audio->SetWatchdogManager(watchdogs);
        audio->UseSettingsIO(&settings);
        audio->SetErrorListener(&errors);
        audioIo = args.speech.empty() ? std::make_shared<FilterGraphs::test::TestAudioIOGraph>(
                                            args.side == 0 ? 440 : 660, name + ".audio.io")
                                      : std::make_shared<FilterGraphs::test::TestAudioIOGraph>(
                                            args.speech, name + ".audio.io");
        audio->SetAudioIOGraph(audioIo);
        FilterGraphs::AudioCodecGraph& codecs = audio->GetCodecGraph();
        codecs.set_decoder_codecs({codec});
        codecs.set_dtmf_codecs({});
        if (codecs.set_encoder_codec(codec) != Error::Success) {
            return false;
        }
        codecs.set_audio_ptime(20);
        g->set_encoder_codec(codec);
        Negotiate(*audio, 0);
        if (!Connect(*g, 0, codec)) {
            return false;
        }
        if (audio->StartReceiving() != Error::Success ||
            audio->StartTransmitting() != Error::Success) {
            return false;
        }
        g->EnableRtcp();
        return true;
    }

    bool AddVideo() {
        const Codec codec = H264Codec();
        auto graph = std::make_unique<FilterGraphs::UdpRtpGraph>(
            "udp.video", zor::medialib::MEDIA_STREAM_VIDEO, 0);
        graph->set_bandwidth_estimator_holder(estimators);
        FilterGraphs::UdpRtpGraph* g = graph.get();
        video = std::make_shared<FilterGraphs::UdpVideoChannel>(graph.release(), false);
        channels.AddMediaChannel(video);
        video->SetWatchdogManager(watchdogs);
        video->UseSettingsIO(&settings);
        video->SetErrorListener(&errors);
        videoIo = std::make_shared<FilterGraphs::test::TestVideoIOGraph>(
            zor::mediadescription::VideoResolution{kWidth, kHeight}, name + ".video.io");
        video->SetVideoIOGraph(videoIo);
        g->SetReceiveBitrate(kVideoBitrate / 1000);
        video->GetCodecGraph().SetDecoderCodecs({codec});
        video->SetEncoderCodec(codec);
        video->rtp_payload_max_size(1400);
        video->set_maximum_transmit_resolution({kWidth, kHeight});
        video->SetMaximumFrameRate(kFps);
        video->SetNegotiatedBitRate(kVideoBitrate);
        Negotiate(*video, kVideoFeedback);
        if (!Connect(*g, 1, codec)) {
            return false;
        }
        if (video->StartReceiving() != Error::Success ||
            video->StartTransmitting() != Error::Success) {
            return false;
        }
        g->EnableRtcp();
        return true;
    }

    const SideArguments& args;
    const int slot;
    const std::string name;
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    std::shared_ptr<zor::medialib::bandwidth_estimator_holder> estimators;
    std::shared_ptr<zor::medialib::WatchdogManager> watchdogs;
    zor::base::SettingsIO settings;
    CountingErrorListener errors;
    std::vector<FilterGraphs::test::LoopbackRtpPair> sockets;
    FilterGraphs::MediaChannelHolder channels;
    // Released before the holder, the sockets and the dispatcher.
    std::shared_ptr<FilterGraphs::AudioChannel> audio;
    std::shared_ptr<FilterGraphs::test::TestAudioIOGraph> audioIo;
    std::shared_ptr<FilterGraphs::UdpVideoChannel> video;
    std::shared_ptr<FilterGraphs::test::TestVideoIOGraph> videoIo;
};

std::uint64_t ThreadCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
}

CallCpuShared* g_shared = nullptr;

// The codec kit's openh264 runs inside libCodecs, out of the preloaded
// timer's reach: its coding entry points are wrapped here instead (the
// kit's bound pointers, replaced after the load), with the same counters.
template <auto& Slot>
struct KitTimer {
    static inline std::remove_reference_t<decltype(Slot)> original = nullptr;

    static void Install(std::atomic<std::uint64_t> CallCpuShared::*counter) {
        static std::atomic<std::uint64_t> CallCpuShared::*s_counter = nullptr;
        s_counter = counter;
        original = Slot;
        Slot = [](auto... a) {
            const std::uint64_t start = ThreadCpuNs();
            auto result = original(a...);
            if (g_shared != nullptr) {
                (g_shared->*s_counter) += ThreadCpuNs() - start;
            }
            return result;
        };
    }
};

// The kit's encoder may start threads while it opens: all theirs is codec time.
template <auto& Slot>
struct KitOpening {
    static inline std::remove_reference_t<decltype(Slot)> original = nullptr;

    static void Install() {
        original = Slot;
        Slot = [](auto... a) {
            const auto before = zor::bench::Tasks();
            auto result = original(a...);
            if (g_shared != nullptr) {
                zor::bench::FileNewWorkers(*g_shared, before);
            }
            return result;
        };
    }
};

void InstallKitTimers() {
    using zor::medialib::Codecs;
    KitTimer<Codecs::v4e_set_vp_frame>::Install(&CallCpuShared::videoEncodeNs);
    KitTimer<Codecs::v4e_get_nal_ex>::Install(&CallCpuShared::videoEncodeNs);
    KitTimer<Codecs::v4d_feed_data>::Install(&CallCpuShared::videoDecodeNs);
    KitTimer<Codecs::v4d_get_frame>::Install(&CallCpuShared::videoDecodeNs);
    KitOpening<Codecs::v4e_open>::Install();
    KitOpening<Codecs::v4d_open>::Install();
}

// Comma-separated ports.
std::vector<std::uint16_t> Ports(const std::string& text) {
    std::vector<std::uint16_t> ports;
    std::istringstream in(text);
    for (std::string port; std::getline(in, port, ',');) {
        ports.push_back(static_cast<std::uint16_t>(std::atoi(port.c_str())));
    }
    return ports;
}

// "--side <0|1> <x264|kit|opus|pcmu> <a's ports> <b's ports> <seconds>
// <settings file> [<speech file>]": a video call's ports are its audio and
// video port, an audio side's one port per call.
int RunSide(int argc, char** argv) {
    if (argc < 8) {
        return 2;
    }
    SideArguments args;
    args.side = std::atoi(argv[2]);
    args.media = MediaOf(argv[3]);
    args.kit = std::strcmp(argv[3], "kit") == 0;
    args.ports[0] = Ports(argv[4]);
    args.ports[1] = Ports(argv[5]);
    args.seconds = std::atoi(argv[6]);
    args.settingsFile = argv[7];
    args.speech = argc > 8 ? argv[8] : "";
    const char* file = std::getenv(CallCpuShared::kFileVariable);
    CallCpuShared* shared = file != nullptr ? MapExisting(file) : nullptr;
    const std::size_t perCall = args.media == Media::Video ? 2 : 1;
    if (shared == nullptr || args.ports[0].empty() || args.ports[0].size() % perCall != 0 ||
        args.ports[0].size() != args.ports[1].size()) {
        return 3;
    }
    // VELMORA_CALL_CPU_LOG=1: the engine's log (info and up) on stderr, for a
    // side that does not set up.
    if (std::getenv("VELMORA_CALL_CPU_LOG") != nullptr) {
        auto& root = zor::log::Category::GetRoot();
        root.SetPriority(zor::log::Priority::Info);
        root.AddAppender(
            std::make_unique<zor::log::ConsoleSTAppender>(zor::log::Priority::Info, true));
    }
    ::signal(SIGTERM, OnStopSignal);
    ::signal(SIGINT, OnStopSignal);
    // Before any thread starts: they all inherit the mask.
    ::pthread_sigmask(SIG_BLOCK, &SnapshotSignal(), nullptr);
    if (!zor::medialib::Codecs::load(VELMORA_CODECS_DIR)) {
        shared->state = -1;
        return 4;
    }
    g_shared = shared;
    InstallKitTimers();
    {
        FilterGraphs::test::ScopedLoopbackNetworking networking;
        const std::shared_ptr<zor::net::IOChannelDispatcher> net =
            zor::net::IOChannelDispatcher::Create(args.side == 0 ? "a.net" : "b.net",
                                                  zor::base::Thread::Normal);
        std::vector<std::unique_ptr<Party>> parties;
        bool up = true;
        for (std::size_t slot = 0; up && slot < args.ports[0].size(); slot += perCall) {
            parties.push_back(std::make_unique<Party>(args, net, static_cast<int>(slot)));
            Party& party = *parties.back();
            if (slot == 0) {
                // As the media engine does when it is made: the process-wide
                // profiler runs only where the settings turn it on.
                zor::medialib::LoadProfilerSettings(*zor::medialib::GetGlobalProfiler(),
                                                    party.settings);
            }
            up = party.AddAudio() && (args.media != Media::Video || party.AddVideo());
        }
        // The counts go out when the bench asks (SIGUSR1), not on a timer:
        // the main thread wakes for a request, a stop or the end (at least
        // once a second, for a stop signal another thread took).
        const auto publish = [&] {
            std::uint64_t video = 0;
            std::uint64_t audio = 0;
            std::uint32_t errors = 0;
            for (const auto& party : parties) {
                video += party->videoIo ? party->videoIo->Sink().Frames() : 0;
                audio += party->audioIo->Sink().Frames();
                errors += party->errors.count.load();
            }
            shared->videoFramesReceived = video;
            shared->audioFramesReceived = audio;
            shared->errors = errors;
            shared->allocations = static_cast<std::uint64_t>(zor::bench::AllocationCount());
        };
        publish();
        shared->state = up ? 1 : -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(args.seconds);
        while (up && !g_stop && std::chrono::steady_clock::now() < end) {
            const auto left = std::min<std::chrono::steady_clock::duration>(
                end - std::chrono::steady_clock::now(), 1s);
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            const timespec wait{static_cast<time_t>(seconds.count()),
                                static_cast<long>((left - seconds).count())};
            if (::sigtimedwait(&SnapshotSignal(), nullptr, &wait) == SIGUSR1) {
                const std::uint32_t asked = shared->snapshotAsked.load();
                publish();
                shared->snapshotDone = asked;
            }
        }
        for (auto& party : parties) {
            party->audio.reset();
            party->audioIo.reset();
            party->video.reset();
            party->videoIo.reset();
        }
        parties.clear();
    }
    zor::medialib::Codecs::unload();
    return 0;
}

// ---- the bench's side ------------------------------------------------------

// utime + stime of a process in seconds (/proc/<pid>/stat: after the command's
// closing parenthesis come the state and then fields 4 on; utime and stime
// are fields 14 and 15).
double ProcessCpuSeconds(pid_t pid) {
    static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) {
        fields.push_back(field);
    }
    if (fields.size() < 13) {
        return -1;
    }
    return static_cast<double>(std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str())) /
           ticks;
}

// A thread's run time in seconds (/proc/<pid>/task/<tid>/schedstat, first
// field, nanoseconds); 0 once it is gone.
double ThreadCpuSeconds(pid_t pid, std::int32_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                     "/schedstat");
    unsigned long long ns = 0;
    return (in >> ns) ? static_cast<double>(ns) / 1e9 : 0.0;
}

// One thread's name, run time and voluntary context switches (each a wake-up
// after a sleep) so far.
struct ThreadUse {
    std::string name;
    double seconds = 0;
    long long wakeUps = 0;
};

std::map<std::int32_t, ThreadUse> Threads(pid_t pid) {
    std::map<std::int32_t, ThreadUse> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(dir, ec)) {
        const std::int32_t tid = std::atoi(task.path().filename().c_str());
        ThreadUse use;
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, use.name);
        // Our threads' names may end in "[n]".
        use.name = use.name.substr(0, use.name.find('['));
        use.seconds = ThreadCpuSeconds(pid, tid);
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                use.wakeUps = std::atoll(line.c_str() + line.find(':') + 1);
            }
        }
        if (!use.name.empty()) {
            threads[tid] = use;
        }
    }
    return threads;
}

// What one process used so far: its CPU and the codec part of it.
struct Sample {
    double cpu = 0;
    double encode = 0;
    double decode = 0;
    double audio = 0;
    double x264Bytes = 0;
    std::uint64_t allocations = 0;
    std::map<std::int32_t, double> workers;
    std::map<std::int32_t, ThreadUse> threads;
};

// Asks our side process `pid` to publish its counts and waits (up to 1 s)
// until it did; baresip's processes (state 0) are not asked.
void AskSnapshot(pid_t pid, CallCpuShared& shared) {
    if (shared.state.load() != 1) {
        return;
    }
    const std::uint32_t asked = shared.snapshotAsked.fetch_add(1) + 1;
    if (::kill(pid, SIGUSR1) != 0) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (shared.snapshotDone.load() != asked && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Sample Take(pid_t pid, CallCpuShared& shared) {
    AskSnapshot(pid, shared);
    Sample s;
    s.threads = Threads(pid);
    s.cpu = ProcessCpuSeconds(pid);
    s.allocations = shared.allocations.load();
    s.encode = static_cast<double>(shared.videoEncodeNs.load()) / 1e9;
    s.decode = static_cast<double>(shared.videoDecodeNs.load()) / 1e9;
    s.audio = static_cast<double>(shared.audioNs.load()) / 1e9;
    s.x264Bytes = static_cast<double>(shared.x264Bytes.load());
    const std::uint32_t n =
        std::min<std::uint32_t>(shared.workerCount.load(), CallCpuShared::kMaxWorkers);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t tid = shared.workers[i].load();
        s.workers[tid] = ThreadCpuSeconds(pid, tid);
    }
    return s;
}

// One process over the window.
struct ProcessFigures {
    double cpu = 0;        // seconds
    double encode = 0;     // in the video encoder's calls
    double decode = 0;     // in the video decoder's calls
    double audio = 0;      // in Opus's calls
    double workers = 0;    // the coders' own threads
    double x264Bytes = 0;  // coded by libx264
    std::uint64_t allocations = 0;
    // By thread name: the threads of that name, their CPU seconds and
    // wake-ups over the window.
    struct Named {
        int threads = 0;
        double seconds = 0;
        long long wakeUps = 0;
    };
    std::map<std::string, Named> threads;
    double codec() const { return encode + decode + audio + workers; }
    double rest() const { return cpu - codec(); }
};

ProcessFigures Between(const Sample& a, const Sample& b) {
    ProcessFigures f;
    f.cpu = b.cpu - a.cpu;
    f.encode = b.encode - a.encode;
    f.decode = b.decode - a.decode;
    f.audio = b.audio - a.audio;
    f.x264Bytes = b.x264Bytes - a.x264Bytes;
    f.allocations = b.allocations - a.allocations;
    for (const auto& [tid, use] : b.threads) {
        const auto it = a.threads.find(tid);
        auto& named = f.threads[use.name];
        ++named.threads;
        named.seconds += use.seconds - (it != a.threads.end() ? it->second.seconds : 0.0);
        named.wakeUps += use.wakeUps - (it != a.threads.end() ? it->second.wakeUps : 0);
    }
    for (const auto& [tid, seconds] : b.workers) {
        const auto it = a.workers.find(tid);
        f.workers += seconds - (it != a.workers.end() ? it->second : 0.0);
    }
    return f;
}

struct CallFigures {
    bool ok = false;
    int calls = 1;
    std::string failure;
    double window = 0;  // seconds
    ProcessFigures process[2];
    std::uint64_t videoFrames[2] = {};
    std::uint64_t audioFrames[2] = {};
    std::uint32_t errors[2] = {};

    double MeanCpu() const { return (process[0].cpu + process[1].cpu) / 2; }
    double MeanCodec() const { return (process[0].codec() + process[1].codec()) / 2; }
    double MeanRest() const { return (process[0].rest() + process[1].rest()) / 2; }
};

std::string SelfPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// A child with the timer library preloaded and `file` as its counters;
// stdout and stderr to `log`.
pid_t Spawn(const std::vector<std::string>& words, const std::string& file,
            const std::string& log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        zor::bench::ApplySchedulingInChild();
        // A peer that crashes leaves no core file in the bench's folder.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setenv("LD_PRELOAD", CALL_CPU_TIMER_LIBRARY, 1);
        ::setenv(CallCpuShared::kFileVariable, file.c_str(), 1);
        const int null = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        std::vector<char*> argv;
        for (const auto& w : words) {
            argv.push_back(const_cast<char*>(w.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

void StopChild(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool Alive(pid_t pid) {
    return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits the warm-up, samples both processes, waits the window, samples again.
// Speech for the audio calls, repeated to outlast any window (6 plays of
// the prompt); made once per format.
std::string SpeechWav(unsigned rate, unsigned channels) {
    static zor::bench::TempDir dir("call_cpu_speech_");
    static std::map<std::pair<unsigned, unsigned>, std::string> made;
    const auto key = std::make_pair(rate, channels);
    if (auto it = made.find(key); it != made.end()) {
        return it->second;
    }
    return made[key] = zor::bench::SpeechWav(dir.path, rate, channels, 4 * 73);
}

// perf record of the callee over the window, in the background.
pid_t StartProfile(pid_t callee) {
    if (g_perfDir.empty()) {
        return -1;
    }
    std::filesystem::create_directories(g_perfDir);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string file = g_perfDir + "/" + g_current + ".data";
        const std::string target = std::to_string(callee);
        const std::string seconds = std::to_string(g_callSeconds);
        // DWARF stacks: the release build keeps no frame pointers.
        ::execlp("perf", "perf", "record", "-q", "-e", "cpu-clock", "-F", "1999", "--call-graph",
                 "dwarf,16384", "-p", target.c_str(), "-o", file.c_str(), "--", "sleep",
                 seconds.c_str(), nullptr);
        ::_exit(127);
    }
    return pid;
}

// The profile's top entries by symbol, self time.
void FinishProfile(pid_t perf) {
    if (perf <= 0) {
        return;
    }
    ::waitpid(perf, nullptr, 0);
    const std::string file = g_perfDir + "/" + g_current + ".data";
    const std::string command = "perf report -i " + file +
                                " --stdio --no-children -g none --percent-limit 0.7 "
                                "--sort comm,dso,symbol 2>/dev/null | grep -v '^#' | "
                                "grep -v '^$' | cut -c1-150 | head -40";
    std::printf("callee profile of %s (%s):\n", g_current.c_str(), file.c_str());
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) {
        std::printf("  (perf report failed)\n");
    }
}

void Measure(const pid_t (&pids)[2], CallCpuShared* const (&shared)[2], CallFigures& figures) {
    std::this_thread::sleep_for(kWarmUp);
    Sample start[2];
    for (int i = 0; i < 2; ++i) {
        start[i] = Take(pids[i], *shared[i]);
    }
    const auto opened = std::chrono::steady_clock::now();
    const pid_t perf = StartProfile(pids[1]);
    std::this_thread::sleep_for(std::chrono::seconds(g_callSeconds));
    Sample end[2];
    for (int i = 0; i < 2; ++i) {
        end[i] = Take(pids[i], *shared[i]);
    }
    figures.window =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    for (int i = 0; i < 2; ++i) {
        if (!Alive(pids[i])) {
            figures.failure = "a process ended during the call";
            return;
        }
        figures.process[i] = Between(start[i], end[i]);
        figures.videoFrames[i] = shared[i]->videoFramesReceived.load();
        figures.audioFrames[i] = shared[i]->audioFramesReceived.load();
        figures.errors[i] = shared[i]->errors.load();
    }
    figures.ok = true;
    FinishProfile(perf);
}

// `media` as the side takes it (x264, kit, opus, pcmu); `calls` audio calls.
CallFigures RunOurCall(const std::string& media, int calls) {
    CallFigures figures;
    figures.calls = calls;
    zor::bench::TempDir dir("call_cpu_ours_");
    const bool video = MediaOf(media) == Media::Video;
    const int perSide = video ? 2 : calls;
    std::string ports[2];
    std::set<unsigned short> taken;
    for (auto& list : ports) {
        for (int i = 0; i < perSide; ++i) {
            unsigned short port = 0;
            while (port == 0 || taken.count(port) != 0) {
                port = zor::bench::FreePort();
            }
            taken.insert(port);
            list += (list.empty() ? "" : ",") + std::to_string(port);
        }
    }
    SharedFile files[2] = {SharedFile(dir.path + "/a.counters"),
                           SharedFile(dir.path + "/b.counters")};
    CallCpuShared* shared[2] = {files[0].get(), files[1].get()};
    if (shared[0] == nullptr || shared[1] == nullptr) {
        figures.failure = "no counter files";
        return figures;
    }
    const std::string self = SelfPath();
    const std::string life = std::to_string(g_callSeconds + 60);
    pid_t pids[2] = {};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> words = {
            self,
            "--side",
            std::to_string(i),
            media,
            ports[0],
            ports[1],
            life,
            dir.path + (i == 0 ? "/a.settings.json" : "/b.settings.json")};
        if (!video) {
            words.push_back(SpeechWav(16000, 1));
        }
        pids[i] = Spawn(words, files[i].path(), dir.path + (i == 0 ? "/a.log" : "/b.log"));
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((shared[0]->state == 0 || shared[1]->state == 0) &&
           std::chrono::steady_clock::now() < deadline && Alive(pids[0]) && Alive(pids[1])) {
        std::this_thread::sleep_for(20ms);
    }
    if (shared[0]->state == 1 && shared[1]->state == 1) {
        Measure(pids, shared, figures);
        const auto* frames = video ? figures.videoFrames : figures.audioFrames;
        if (figures.ok && (frames[0] == 0 || frames[1] == 0)) {
            figures.ok = false;
            figures.failure = video ? "no video arrived" : "no audio arrived";
        }
    } else {
        figures.failure =
            "a side did not set up: " + ReadFile(dir.path + "/a.log").substr(0, 2000) +
            ReadFile(dir.path + "/b.log").substr(0, 2000);
    }
    for (pid_t pid : pids) {
        StopChild(pid);
    }
    return figures;
}

bool HaveBaresip() {
    return ::access("/usr/bin/baresip", X_OK) == 0;
}

// baresip's configuration for one party: SIP and media on 127.0.0.1, a
// moving 720p30 picture from an FFmpeg filter graph through the avformat
// source (fakevideo's source is a still picture, which x264 codes as skipped
// blocks), fakevideo's display, avcodec's libx264 and h264, Opus,
// mandatory SDES-SRTP, rtcp-mux; the account answers by itself.
// An audio call (`source` empty) has no video modules; PCMU sends mono,
// Opus as opus/48000/2 from a stereo source, as our side's SDP would say.
void WriteBaresipConfig(const std::string& dir, unsigned short port, const std::string& user,
                        const std::string& source, Media media) {
    const bool video = media == Media::Video;
    const int channels = media == Media::Pcmu ? 1 : 2;
    // An audio call sends the speech our side sends, at the codec's format.
    const std::string speech =
        video ? std::string() : SpeechWav(media == Media::Pcmu ? 8000 : 48000, channels);
    std::ofstream config(dir + "/config");
    config << "poll_method\tepoll\n"
              "sip_listen\t127.0.0.1:"
           << port << "\nnet_interface\t127.0.0.1\nrtp_ports\t" << port + 2 << "-" << port + 9
           << "\nrtcp_mux\tyes\n"
              "audio_player\taubridge,nil\n"
              "audio_source\t"
           << (speech.empty() ? std::string("ausine,440") : "aufile," + speech)
           << "\n"
              "audio_alert\taubridge,nil\n"
              "audio_path\t/usr/share/baresip\n"
              "ausrc_channels\t"
           << channels << "\nauplay_channels\t" << channels
           << "\nopus_bitrate\t32000\n"
              "opus_stereo\tno\n"
              "opus_sprop_stereo\tno\n"
              "module_path\t/usr/lib/baresip/modules\n"
              "module\topus.so\n"
              "module\tg711.so\n"
              "module\tausine.so\n"
              "module\taufile.so\n"
              "module\taubridge.so\n"
              "module\tsrtp.so\n"
              "module_app\taccount.so\n"
              "module_app\tmenu.so\n";
    if (video) {
        config << "video_source\tavformat,lavfi," << source << "\n"
               << "video_display\tfakevideo,nil\n"
                  "video_size\t"
               << kWidth << "x" << kHeight << "\nvideo_bitrate\t" << kVideoBitrate
               << "\nvideo_fps\t" << kFps
               << "\navcodec_h264enc\tlibx264\n"
                  "avcodec_h264dec\th264\n"
                  "module\tavcodec.so\n"
                  "module\tfakevideo.so\n"
                  "module\tavformat.so\n";
    }
    std::ofstream(dir + "/accounts")
        << "<sip:" << user << "@127.0.0.1:" << port
        << ">;regint=0;answermode=auto;mediaenc=srtp-mand;audio_codecs="
        << (media == Media::Pcmu ? "PCMU" : "opus/48000/2")
        << (video ? ";video_codecs=H264\n" : "\n");
}

// FFmpeg filter graphs for baresip's camera (its device name holds at most
// 127 characters). The first is ours in kind: a flat background drifting in
// colour and brightness with a white stripe moving down a row per frame, as
// our line-and-box pattern; x264 codes both at a few hundred kbit/s at most.
// The second, testsrc2, is detailed and moving all over.
const std::string kLikeOurPattern =
    "color=0x4a6b50:s=hd720:r=30,hue=t*36:b=sin(t*3)*.4,drawbox=0:mod(t*30\\,720):iw:3:white:fill";
const std::string kDetailedPicture = "testsrc2=s=hd720:r=30";

CallFigures RunBaresipCall(const std::string& source, Media media) {
    CallFigures figures;
    zor::bench::TempDir dir("call_cpu_baresip_");
    const std::string folders[2] = {dir.path + "/a", dir.path + "/b"};
    unsigned short ports[2] = {};
    for (int i = 0; i < 2; ++i) {
        std::filesystem::create_directories(folders[i]);
        // The party's SIP port and the eight after it (media) must be free, for
        // UDP and TCP (baresip listens on both).
        for (int attempt = 0; attempt < 50 && ports[i] == 0; ++attempt) {
            const unsigned short p = zor::bench::FreePort();
            bool free = p != 0 && p < 65000;
            for (int k = 0; free && k < 10; ++k) {
                free = zor::bench::PortFreeUdpTcp(static_cast<unsigned short>(p + k)) &&
                       (i == 0 || p + k < ports[0] || p + k > ports[0] + 9);
            }
            ports[i] = free ? p : 0;
        }
        WriteBaresipConfig(folders[i], ports[i], i == 0 ? "alice" : "bob", source, media);
    }
    SharedFile files[2] = {SharedFile(dir.path + "/a.counters"),
                           SharedFile(dir.path + "/b.counters")};
    CallCpuShared* shared[2] = {files[0].get(), files[1].get()};
    if (shared[0] == nullptr || shared[1] == nullptr || ports[0] == 0 || ports[1] == 0) {
        figures.failure = "no counter files or ports";
        return figures;
    }
    const std::string life = std::to_string(g_callSeconds + 60);
    const std::string logs[2] = {folders[0] + "/out", folders[1] + "/out"};
    pid_t pids[2] = {};
    // The callee listens first.
    pids[1] = Spawn({"baresip", "-4", "-f", folders[1], "-t", life}, files[1].path(), logs[1]);
    for (int i = 0; i < 500 && zor::bench::PortFree(SOCK_DGRAM, ports[1]); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    pids[0] = Spawn({"baresip", "-4", "-f", folders[0], "-t", life, "-e",
                     "/dial sip:bob@127.0.0.1:" + std::to_string(ports[1])},
                    files[0].path(), logs[0]);
    // Media flows once each has seen the other's video.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool flowing = false;
    while (!flowing && std::chrono::steady_clock::now() < deadline && Alive(pids[0]) &&
           Alive(pids[1])) {
        std::this_thread::sleep_for(50ms);
        flowing = true;
        for (const auto& log : logs) {
            flowing = flowing && ReadFile(log).find(media == Media::Video
                                                        ? "incoming rtp for 'video' established"
                                                        : "incoming rtp for 'audio' established") !=
                                     std::string::npos;
        }
    }
    if (flowing) {
        Measure(pids, shared, figures);
    } else {
        figures.failure = "no call: " + ReadFile(logs[0]).substr(0, 3000);
    }
    for (pid_t pid : pids) {
        StopChild(pid);
    }
    return figures;
}

std::map<std::string, CallFigures> g_calls;

// Each call runs once; the benchmarks report its figures. Ours: "x264",
// "kit", "opus", "pcmu", and "opus10" / "pcmu10" for ten calls at once;
// baresip's: "baresip", "baresip_testsrc2", "baresip_opus", "baresip_pcmu".
const CallFigures& Call(const std::string& which) {
    auto& calls = g_calls;
    auto it = calls.find(which);
    if (it == calls.end()) {
        g_current = which;
        CallFigures figures;
        if (which == "baresip") {
            figures = RunBaresipCall(kLikeOurPattern, Media::Video);
        } else if (which == "baresip_testsrc2") {
            figures = RunBaresipCall(kDetailedPicture, Media::Video);
        } else if (which.rfind("baresip_", 0) == 0) {
            figures = RunBaresipCall("", MediaOf(which.substr(8)));
        } else if (which.size() > 2 && which.substr(which.size() - 2) == "10") {
            figures = RunOurCall(which.substr(0, which.size() - 2), 10);
        } else {
            figures = RunOurCall(which, 1);
        }
        it = calls.emplace(which, std::move(figures)).first;
    }
    return it->second;
}

// Callee: process b's CPU per call.
enum class Share { Total, Codec, Rest, Callee };

// One iteration whose time is the CPU seconds of one process (the mean of
// the two; for Callee, b's for one call) over the window.
void ReportCall(benchmark::State& state, const std::string& which, Share part) {
    if (which.rfind("baresip", 0) == 0 && !HaveBaresip()) {
        state.SkipWithError("baresip (package baresip-core) is not installed");
        return;
    }
    const CallFigures& figures = Call(which);
    if (!figures.ok) {
        state.SkipWithError(figures.failure.c_str());
        return;
    }
    const double seconds = part == Share::Total   ? figures.MeanCpu()
                           : part == Share::Codec ? figures.MeanCodec()
                           : part == Share::Rest  ? figures.MeanRest()
                                                  : figures.process[1].cpu / figures.calls;
    for (auto _ : state) {
        state.SetIterationTime(seconds);
    }
    state.counters["core_pct"] = 100.0 * seconds / figures.window;
    if (part == Share::Total) {
        state.counters["video_frames_rx"] =
            static_cast<double>(figures.videoFrames[0] + figures.videoFrames[1]) / 2;
    }
    if (part == Share::Callee) {
        state.counters["codec_ms_per_s"] =
            1000 * figures.process[1].codec() / figures.calls / figures.window;
    }
}

void PrintCall(const zor::bench::RatioReporter& reporter, const char* label,
               const std::string& which) {
    const auto it = g_calls.find(which);
    if (it == g_calls.end()) {
        return;  // not selected
    }
    const CallFigures& f = it->second;
    if (!f.ok) {
        reporter.PrintNote("%s: not measured (%s)\n", label, f.failure.c_str());
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const ProcessFigures& p = f.process[i];
        reporter.PrintNote(
            "%s process %c over %.1f s: CPU %.2f s (%.0f%% of a core); codec %.2f s (video "
            "encode %.2f, decode %.2f, coder threads %.2f, Opus %.2f), rest %.2f s",
            label, i == 0 ? 'a' : 'b', f.window, p.cpu, 100 * p.cpu / f.window, p.codec(), p.encode,
            p.decode, p.workers, p.audio, p.rest());
        if (p.x264Bytes > 0) {
            reporter.PrintNote("; libx264 coded %.0f kbit/s", p.x264Bytes * 8 / 1000 / f.window);
        }
        if (which.rfind("baresip", 0) != 0) {
            reporter.PrintNote("; received %llu pictures, %llu audio frames, %u errors",
                               static_cast<unsigned long long>(f.videoFrames[i]),
                               static_cast<unsigned long long>(f.audioFrames[i]), f.errors[i]);
        }
        reporter.PrintNote("\n");
    }
}

// The callee's threads by name over the window of an audio call: CPU per
// call-second and wake-ups per second; for ours, C++ allocations per packet
// (sent and received).
void PrintCalleeThreads(const zor::bench::RatioReporter& reporter, const char* label,
                        const std::string& which) {
    const auto it = g_calls.find(which);
    if (it == g_calls.end() || !it->second.ok) {
        return;
    }
    const CallFigures& f = it->second;
    const ProcessFigures& p = f.process[1];
    const double callSeconds = f.window * f.calls;
    reporter.PrintNote(
        "%s callee, %d call%s: %.2f ms CPU per call-second, threads (count, ms per "
        "call-second, wake-ups per second):\n",
        label, f.calls, f.calls == 1 ? "" : "s", 1000 * p.cpu / callSeconds);
    std::vector<std::pair<std::string, ProcessFigures::Named>> rows(p.threads.begin(),
                                                                    p.threads.end());
    std::sort(rows.begin(), rows.end(),
              [](const auto& x, const auto& y) { return x.second.seconds > y.second.seconds; });
    for (const auto& [name, use] : rows) {
        if (use.seconds * 1000 / callSeconds < 0.05 && use.wakeUps / f.window < 1) {
            continue;  // idle
        }
        reporter.PrintNote("    %-20s %3d %8.2f %8.1f\n", name.c_str(), use.threads,
                           1000 * use.seconds / callSeconds,
                           static_cast<double>(use.wakeUps) / f.window);
    }
    if (which.rfind("baresip", 0) != 0) {
        const double packets = 2.0 * kAudioPacketsPerSecond * callSeconds;
        reporter.PrintNote("    C++ allocations: %.2f per packet (%.0f per call-second)\n",
                           static_cast<double>(p.allocations) / packets,
                           static_cast<double>(p.allocations) / callSeconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--side") == 0) {
        return RunSide(argc, argv);
    }
    // Our own flag out of the arguments before the library reads them.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--call_seconds=", 15) == 0) {
            g_callSeconds = std::max(1, std::atoi(argv[i] + 15));
        } else if (std::strncmp(argv[i], "--perf_record=", 14) == 0) {
            g_perfDir = argv[i] + 14;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    struct Entry {
        const char* name;
        const char* which;
        Share part;
    };
    const Entry entries[] = {
        {"BM_CallCpu/velmora_x264/total", "x264", Share::Total},
        {"BM_CallCpu/velmora_x264/codec", "x264", Share::Codec},
        {"BM_CallCpu/velmora_x264/rest", "x264", Share::Rest},
        {"BM_CallCpu/baresip_x264/total", "baresip", Share::Total},
        {"BM_CallCpu/baresip_x264/codec", "baresip", Share::Codec},
        {"BM_CallCpu/baresip_x264/rest", "baresip", Share::Rest},
        {"BM_CallCpu/baresip_x264_testsrc2/total", "baresip_testsrc2", Share::Total},
        {"BM_CallCpu/baresip_x264_testsrc2/codec", "baresip_testsrc2", Share::Codec},
        {"BM_CallCpu/baresip_x264_testsrc2/rest", "baresip_testsrc2", Share::Rest},
        {"BM_CallCpu/velmora_openh264/total", "kit", Share::Total},
        {"BM_CallCpu/velmora_openh264/codec", "kit", Share::Codec},
        {"BM_CallCpu/velmora_openh264/rest", "kit", Share::Rest},
        {"BM_CallCpu/velmora_opus/callee", "opus", Share::Callee},
        {"BM_CallCpu/baresip_opus/callee", "baresip_opus", Share::Callee},
        {"BM_CallCpu/velmora_opus_10calls/callee", "opus10", Share::Callee},
        {"BM_CallCpu/velmora_pcmu/callee", "pcmu", Share::Callee},
        {"BM_CallCpu/baresip_pcmu/callee", "baresip_pcmu", Share::Callee},
        {"BM_CallCpu/velmora_pcmu_10calls/callee", "pcmu10", Share::Callee},
    };
    for (const Entry& e : entries) {
        benchmark::RegisterBenchmark(
            e.name, [e](benchmark::State& state) { ReportCall(state, e.which, e.part); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    zor::bench::RatioReporter reporter("velmora", "baresip");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    reporter.PrintNote(
        "CPU seconds of one process (mean of the two) over a %d s window of a "
        "720p30 H.264 + Opus call both ways, SDES-SRTP, 1.5 Mbit/s video; audio calls: the "
        "callee's CPU seconds per call (Opus 48 kHz or PCMU, 20 ms, SDES-SRTP, no sound "
        "device)\n",
        g_callSeconds);
    // Per second of the call: nanoseconds of CPU per second, i.e. the share
    // of a core times 1e9.
    const zor::bench::Items perSecond{static_cast<double>(g_callSeconds), "second of call"};
    reporter.PrintRatio("call CPU per process, libx264", "BM_CallCpu/velmora_x264/total",
                        "BM_CallCpu/baresip_x264/total", 1.0, perSecond);
    reporter.PrintRatio("codec CPU per process, libx264", "BM_CallCpu/velmora_x264/codec",
                        "BM_CallCpu/baresip_x264/codec", std::nullopt, perSecond);
    reporter.PrintRatio("rest (all but the coders) per process", "BM_CallCpu/velmora_x264/rest",
                        "BM_CallCpu/baresip_x264/rest", std::nullopt, perSecond);
    // baresip on a detailed picture: what its coder costs at the full bitrate.
    reporter.PrintRatio("call CPU per process, libx264, baresip on testsrc2",
                        "BM_CallCpu/velmora_x264/total", "BM_CallCpu/baresip_x264_testsrc2/total",
                        std::nullopt, perSecond);
    // The codec kit (openh264) against baresip's libx264: without a target.
    reporter.PrintRatio("call CPU per process, our openh264 kit vs baresip libx264",
                        "BM_CallCpu/velmora_openh264/total", "BM_CallCpu/baresip_x264/total",
                        std::nullopt, perSecond);
    reporter.PrintRatio("codec CPU per process, our openh264 kit vs baresip libx264",
                        "BM_CallCpu/velmora_openh264/codec", "BM_CallCpu/baresip_x264/codec",
                        std::nullopt, perSecond);
    reporter.PrintRatio("audio call, callee CPU per call, Opus 48 kHz 20 ms",
                        "BM_CallCpu/velmora_opus/callee", "BM_CallCpu/baresip_opus/callee", 1.0,
                        perSecond);
    reporter.PrintRatio("audio call, callee CPU per call, PCMU 20 ms",
                        "BM_CallCpu/velmora_pcmu/callee", "BM_CallCpu/baresip_pcmu/callee", 1.0,
                        perSecond);
    // Ten calls against one, both ours: the per-call figures times ten.
    for (const char* codec : {"opus", "pcmu"}) {
        const auto one =
            reporter.Nanoseconds(std::string("BM_CallCpu/velmora_") + codec + "/callee");
        const auto ten =
            reporter.Nanoseconds(std::string("BM_CallCpu/velmora_") + codec + "_10calls/callee");
        if (one && ten && *one > 0) {
            const double ratio = 10 * *ten / *one;
            reporter.PrintNote(
                "audio calls, %s: callee CPU of 10 calls at once %.1f ms per second, of one "
                "call %.1f ms per second, ratio %.2f (target <= 10.5) %s\n",
                codec, 10 * *ten / 1e6 / g_callSeconds, *one / 1e6 / g_callSeconds, ratio,
                ratio <= 10.5 ? "met" : "MISSED");
        }
    }
    PrintCalleeThreads(reporter, "velmora Opus", "opus");
    PrintCalleeThreads(reporter, "baresip Opus", "baresip_opus");
    PrintCalleeThreads(reporter, "velmora Opus", "opus10");
    PrintCalleeThreads(reporter, "velmora PCMU", "pcmu");
    PrintCalleeThreads(reporter, "baresip PCMU", "baresip_pcmu");
    PrintCalleeThreads(reporter, "velmora PCMU", "pcmu10");
    PrintCall(reporter, "velmora libx264", "x264");
    PrintCall(reporter, "baresip libx264", "baresip");
    PrintCall(reporter, "baresip libx264 testsrc2", "baresip_testsrc2");
    PrintCall(reporter, "velmora openh264", "kit");
    PrintCall(reporter, "velmora Opus", "opus");
    PrintCall(reporter, "baresip Opus", "baresip_opus");
    PrintCall(reporter, "velmora PCMU", "pcmu");
    PrintCall(reporter, "baresip PCMU", "baresip_pcmu");
    benchmark::Shutdown();
    return 0;
}
