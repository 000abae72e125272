// A shared 1920x1080 monitor at 5 and 15 frames a second, 20 s each: the
// engine's presentation path (the monitor capture filter's capture and
// delivery threads, its RGB to I420 conversion, the presentation codec
// graph's encoder chain with libx264 at the presentation bit rate, High
// profile, packetization mode 1) beside
//   ffmpeg -f x11grab -framerate N -video_size 1920x1080 -i :D -c:v libx264
//          -preset veryfast -tune zerolatency -b:v 1500k -f null -
// on the same private Xvfb at the same time. A child of this program
// (--mover) keeps part of the screen changing: a scrolling text area and a
// moving box, so every frame differs from the last.
//
// Each side's utime + stime (/proc/<pid>/stat: the whole process) over the
// same window after a warm-up, per frame coded in the window: ours <= 1.5x
// ffmpeg's; and at least 95 % of the asked frames coded. Each rate also
// prints both processes' threads with their CPU over the window. The
// presentation bit rate is the encoder chain's for the picture and rate
// (1.5 Mbit/s negotiated, no bandwidth estimator: its ceiling), below
// ffmpeg's 1500k. A second pass, without a target, gives ffmpeg's libx264
// as many threads as the platform layer gives ours (ffmpeg's own choice on
// many cores is dozens).
//
// --window_seconds=N sets the window (default 20).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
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
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FilterGraphs/VideoCodecGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "RatioReporter.h"
#include "XvfbServer.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SdpH264Parameters.h"
#include "zor/sip/SdpMediaChannel.h"

namespace {

namespace ml = zor::medialib;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::uint32_t kNegotiatedBitrate = 1500000;
constexpr std::uint8_t kH264Pt = 96;
// Both sides run this long before the window opens: coders settle.
constexpr auto kWarmUp = 3s;
int g_windowSeconds = 20;

// Draws moving content on a display until killed (at the end of the file,
// with Xlib).
int RunMover(const char* displayName);

// ---- /proc -------------------------------------------------------------------

// utime + stime of a process in seconds (/proc/<pid>/stat: after the
// command's closing parenthesis come the state and then fields 4 on; utime
// and stime are fields 14 and 15). Threads gone count too.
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
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    if (fields.size() < 13) {
        return -1;
    }
    return static_cast<double>(std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str())) /
           ticks;
}

// Run time in seconds per thread (/proc/<pid>/task/<tid>/schedstat) with its name.
std::map<int, std::pair<std::string, double>> ThreadTimes(pid_t pid) {
    std::map<int, std::pair<std::string, double>> threads;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string name;
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, name);
        unsigned long long ns = 0;
        std::ifstream schedstat(task.path() / "schedstat");
        schedstat >> ns;
        threads[std::atoi(task.path().filename().c_str())] = {name, double(ns) / 1e9};
    }
    return threads;
}

// Each thread's seconds over a window, most first.
std::vector<std::pair<std::string, double>> ThreadsOverWindow(
    const std::map<int, std::pair<std::string, double>>& before,
    const std::map<int, std::pair<std::string, double>>& after) {
    std::vector<std::pair<std::string, double>> threads;
    for (const auto& [tid, use] : after) {
        const auto it = before.find(tid);
        const double start = it != before.end() ? it->second.second : 0.0;
        // Our threads' names may end in "[n]".
        threads.emplace_back(use.first.substr(0, use.first.find('[')) + "/" + std::to_string(tid),
                             use.second - start);
    }
    std::sort(threads.begin(), threads.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    return threads;
}

// ---- ffmpeg ------------------------------------------------------------------

// ffmpeg x11grab with libx264 under the bench's scheduling class; its frame
// count from the -progress lines on a pipe, read without a thread of ours.
class FfmpegGrab {
public:
    // `threads` 0: libx264's own choice, as the command above has it.
    FfmpegGrab(const std::string& display, int fps, int threads) {
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        std::vector<std::string> args = {"ffmpeg",
                                         "-nostdin",
                                         "-hide_banner",
                                         "-loglevel",
                                         "error",
                                         "-progress",
                                         "pipe:1",
                                         "-stats_period",
                                         "0.1",
                                         "-f",
                                         "x11grab",
                                         "-framerate",
                                         std::to_string(fps),
                                         "-video_size",
                                         size,
                                         "-i",
                                         display,
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "veryfast",
                                         "-tune",
                                         "zerolatency",
                                         "-b:v",
                                         "1500k",
                                         "-f",
                                         "null",
                                         "-"};
        if (threads > 0) {
            args.insert(args.end() - 3, {"-threads", std::to_string(threads)});
        }
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // Gone with the bench, whatever way it ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            zor::bench::ApplySchedulingInChild();
            ::dup2(fds[1], 1);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        if (m_pid < 0) {
            ::close(fds[0]);
            return;
        }
        m_out = fds[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~FfmpegGrab() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGINT);
            // Bounded: ffmpeg ends at SIGINT within a frame or two.
            for (int i = 0; i < 100 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(50ms);
            }
            if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_out >= 0) {
            ::close(m_out);
        }
    }

    pid_t pid() const { return m_pid; }
    bool Running() const { return m_pid > 0 && ::kill(m_pid, 0) == 0 && !m_ended; }

    // Reads the progress lines until `until`; the newest "frame=" value stays.
    void ReadUntil(Clock::time_point until) {
        for (;;) {
            Drain();
            const auto left = until - Clock::now();
            if (left <= 0s || m_ended) {
                return;
            }
            pollfd p{m_out, POLLIN, 0};
            ::poll(&p, 1,
                   int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
        }
    }
    long Frames() {
        Drain();
        return m_frames;
    }

private:
    void Drain() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n == 0) {
                m_ended = true;
                return;
            }
            if (n < 0) {
                return;
            }
            m_text.append(buffer, std::size_t(n));
            for (std::size_t end; (end = m_text.find('\n')) != std::string::npos;) {
                const std::string line = m_text.substr(0, end);
                m_text.erase(0, end + 1);
                if (line.rfind("frame=", 0) == 0) {
                    m_frames = std::atol(line.c_str() + 6);
                }
            }
        }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
    long m_frames = 0;
    bool m_ended = false;
};

// ---- the engine's side -------------------------------------------------------

// Counts the coded pictures leaving the codec graph (one chain of payloads
// per picture) and their bytes.
class CodedPictures : public ml::filter_with_in_pin<ml::PutBufferPin, ml::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "CodedPictures"; }
    ml::Error OnMediaChange(ml::IMediaPin*, const ml::Media&) override {
        return ml::Error::Success;
    }
    ml::Error OnStart(ml::IMediaPin*) override { return ml::Error::Success; }
    void OnStop(ml::IMediaPin*) override {}
    ml::Error OnFrame(ml::IPutBufferPin*, mem_block* block) override {
        std::uint64_t bytes = 0;
        for (const mem_block* b = block; b != nullptr; b = b->next) {
            bytes += b->length;
        }
        m_bytes.fetch_add(bytes);
        m_pictures.fetch_add(1);
        return ml::Error::Success;
    }
    std::uint64_t pictures() const { return m_pictures.load(); }
    std::uint64_t bytes() const { return m_bytes.load(); }

private:
    std::atomic<std::uint64_t> m_pictures{0};
    std::atomic<std::uint64_t> m_bytes{0};
};

// The codec a presentation channel hands its codec graph: H.264 High,
// packetization mode 1, generic NACK and PLI negotiated (without them the
// encoder runs in legacy mode).
ml::Codec PresentationCodec() {
    ml::Codec codec;
    codec.payload_class = ml::PayloadClass::H264;
    codec.clock_rate = 90000;
    codec.bitrate = kNegotiatedBitrate;
    codec.payload_type = kH264Pt;
    codec.flags =
        zor::sip::SdpMediaChannel::SDP_FB_NACK | zor::sip::SdpMediaChannel::SDP_FB_NACK_PLI;
    auto option = std::make_shared<ml::H264Option>();
    option->parameters.set_profile(zor::sip::SdpH264Parameters::PROFILE_HIGH);
    option->parameters.set_level(zor::sip::SdpH264Parameters::LEVEL_4);
    option->parameters.set_packetization_mode(1);
    codec.options = option;
    return codec;
}

// The presentation device graph and codec graph, configured and started in
// the order the media session controller uses, on an engine thread.
class EnginePresentation {
public:
    explicit EnginePresentation(int fps)
        : m_settings(zor::base::SettingsIO::CreateDummySettingsIO("presentation_capture_bench")),
          m_engine(zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal)) {
        m_started = m_engine->SyncCall([&] {
            m_io =
                std::make_unique<DesktopVideoIOGraph>(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0, nullptr);
            m_codec = std::make_unique<FilterGraphs::VideoCodecGraph>(
                "presentation", ml::MEDIA_STREAM_SECONDARY_VIDEO, 0);
            m_codec->set_bandwidth_estimator_holder(
                std::make_shared<ml::bandwidth_estimator_holder>());
            m_codec->UseSettingsIO(&m_settings);
            m_io->UseSettingsIO(&m_settings);
            m_io->ConnectWith(*m_codec);
            if (ml::connect_out_to_in(m_codec->encoded_output(), OUT_PIN_NAME, IN_PIN_NAME,
                                      m_pictures) != ml::Error::Success) {
                return false;
            }
            const ml::Codec codec = PresentationCodec();
            m_codec->SetEncoderCodec(codec);
            m_io->SetEncoderCodec(codec);
            m_codec->SetMaximumPayloadSize(1200);
            m_codec->set_maximum_transmit_resolution({kWidth, kHeight});
            m_codec->SetNegotiatedBitRate(kNegotiatedBitrate);
            m_codec->set_maximum_frame_rate(unsigned(fps));
            if (m_io->SetVideoCapDevice(std::make_shared<ZvMonitorCaptureDevice>(
                    ZvDevice::VIDEO_CAPTURE, 0)) != ml::Error::Success) {
                return false;
            }
            m_io->SetPresentationTicksPerFrame(90000u / unsigned(fps));
            m_codec->ConfigureEncoding();
            if (m_io->StartTransmitting() != ml::Error::Success) {
                return false;
            }
            m_io->StartCapture();
            // The rate's data-sharing mode: 5 frames a second optimised, 15 smooth.
            m_io->SetPresentationTicksPerFrame(90000u / unsigned(fps));
            m_io->OptimizeDataSharing(fps <= 5);
            return m_io->IsCaptureStarted();
        });
    }
    ~EnginePresentation() {
        m_engine->SyncCall([&] {
            if (m_io) {
                m_io->StopCapture();
                m_io->StopTransmitting();
                m_io->DisconnectFrom(*m_codec);
            }
            m_io.reset();
            m_codec.reset();
        });
        m_engine.reset();
    }

    bool started() const { return m_started; }
    zor::mediadescription::VideoResolution coded() {
        return m_engine->SyncCall([&] { return m_codec->GetTransmitResolution(); });
    }
    const CodedPictures& pictures() const { return m_pictures; }

private:
    zor::base::SettingsIO m_settings;
    CodedPictures m_pictures;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_engine;
    std::unique_ptr<FilterGraphs::VideoCodecGraph> m_codec;
    std::unique_ptr<DesktopVideoIOGraph> m_io;
    bool m_started = false;
};

// ---- one window per rate -----------------------------------------------------

struct Side {
    double cpuSeconds = 0;
    long frames = 0;
    std::vector<std::pair<std::string, double>> threads;
};

struct Figures {
    std::string failure;
    double window = 0;  // seconds
    Side ours;
    Side ffmpeg;
    double ourKbps = 0;
    zor::mediadescription::VideoResolution coded;
};

std::string g_display;
// By rate and ffmpeg's libx264 thread count (0: its own choice).
std::map<std::pair<int, int>, Figures> g_figures;

Figures Measure(int fps, int threads) {
    Figures f;
    FfmpegGrab ffmpeg(g_display, fps, threads);
    if (ffmpeg.pid() <= 0) {
        f.failure = "ffmpeg did not start";
        return f;
    }
    EnginePresentation ours(fps);
    if (!ours.started()) {
        f.failure = "the presentation graph did not start";
        return f;
    }
    ffmpeg.ReadUntil(Clock::now() + kWarmUp);
    if (!ffmpeg.Running()) {
        f.failure = "ffmpeg ended";
        return f;
    }
    if (ours.pictures().pictures() == 0 || ffmpeg.Frames() == 0) {
        f.failure = "no frames coded in the warm-up";
        return f;
    }
    const pid_t self = ::getpid();
    const auto start = Clock::now();
    const double ourCpu0 = ProcessCpuSeconds(self);
    const double ffCpu0 = ProcessCpuSeconds(ffmpeg.pid());
    const std::uint64_t ourFrames0 = ours.pictures().pictures();
    const std::uint64_t ourBytes0 = ours.pictures().bytes();
    const long ffFrames0 = ffmpeg.Frames();
    const auto ourThreads0 = ThreadTimes(self);
    const auto ffThreads0 = ThreadTimes(ffmpeg.pid());

    ffmpeg.ReadUntil(start + std::chrono::seconds(g_windowSeconds));

    const double ourCpu1 = ProcessCpuSeconds(self);
    const double ffCpu1 = ProcessCpuSeconds(ffmpeg.pid());
    const std::uint64_t ourFrames1 = ours.pictures().pictures();
    const std::uint64_t ourBytes1 = ours.pictures().bytes();
    const long ffFrames1 = ffmpeg.Frames();
    f.ours.threads = ThreadsOverWindow(ourThreads0, ThreadTimes(self));
    f.ffmpeg.threads = ThreadsOverWindow(ffThreads0, ThreadTimes(ffmpeg.pid()));
    f.window = std::chrono::duration<double>(Clock::now() - start).count();
    f.coded = ours.coded();
    if (!ffmpeg.Running()) {
        f.failure = "ffmpeg ended in the window";
        return f;
    }
    f.ours.cpuSeconds = ourCpu1 - ourCpu0;
    f.ours.frames = long(ourFrames1 - ourFrames0);
    f.ffmpeg.cpuSeconds = ffCpu1 - ffCpu0;
    f.ffmpeg.frames = ffFrames1 - ffFrames0;
    f.ourKbps = double(ourBytes1 - ourBytes0) * 8 / 1000 / f.window;
    return f;
}

const Figures& FiguresOf(int fps, int threads) {
    auto it = g_figures.find({fps, threads});
    if (it == g_figures.end()) {
        it = g_figures.emplace(std::pair{fps, threads}, Measure(fps, threads)).first;
    }
    return it->second;
}

// The run's time is the side's CPU per coded frame.
void Report(benchmark::State& state, int fps, int threads, bool ours) {
    const Figures& f = FiguresOf(fps, threads);
    const Side& side = ours ? f.ours : f.ffmpeg;
    for (auto _ : state) {
        if (!f.failure.empty() || side.frames <= 0) {
            state.SkipWithError(f.failure.empty() ? "no frames" : f.failure.c_str());
            break;
        }
        state.SetIterationTime(side.cpuSeconds / double(side.frames));
    }
    state.counters["frames"] = double(side.frames);
    state.counters["asked"] = double(fps) * g_windowSeconds;
    state.counters["cpu_s"] = side.cpuSeconds;
}

void PrintRate(const zor::bench::RatioReporter& reporter, int fps, int threads) {
    const Figures& f = FiguresOf(fps, threads);
    const std::string size = threads == 0 ? std::string("1920x1080")
                                          : "1920x1080, ffmpeg's libx264 on " +
                                                std::to_string(threads) + " threads as ours,";
    if (!f.failure.empty() || f.ours.frames <= 0 || f.ffmpeg.frames <= 0) {
        reporter.PrintNote("%s at %d fps: not measured (%s)\n", size.c_str(), fps,
                           f.failure.empty() ? "no frames" : f.failure.c_str());
        return;
    }
    const double ours = 1e3 * f.ours.cpuSeconds / double(f.ours.frames);
    const double theirs = 1e3 * f.ffmpeg.cpuSeconds / double(f.ffmpeg.frames);
    const double ratio = ours / theirs;
    reporter.PrintNote(
        "CPU per frame, %s at %d fps over %.1f s: velmora %.2f ms, ffmpeg %.2f ms, ratio %.2f "
        "%s\n",
        size.c_str(), fps, f.window, ours, theirs, ratio,
        threads != 0   ? "(no target)"
        : ratio <= 1.5 ? "(target <= 1.5) met"
                       : "(target <= 1.5) MISSED");
    const double asked = double(fps) * g_windowSeconds;
    const double share = 100.0 * double(f.ours.frames) / asked;
    reporter.PrintNote(
        "frames coded at %d fps: velmora %ld of %.0f asked, %.1f %% (target >= 95 %%) %s; "
        "ffmpeg %ld, %.1f %%\n",
        fps, f.ours.frames, asked, share, share >= 95.0 ? "met" : "MISSED", f.ffmpeg.frames,
        100.0 * double(f.ffmpeg.frames) / asked);
    reporter.PrintNote("    velmora %.2f CPU s, coded %ux%u at %.0f kbit/s; ffmpeg %.2f CPU s\n",
                       f.ours.cpuSeconds, f.coded.width, f.coded.height, f.ourKbps,
                       f.ffmpeg.cpuSeconds);
    for (const auto* side : {&f.ours, &f.ffmpeg}) {
        reporter.PrintNote("    %s: %zu threads; the busiest (CPU s over the window):",
                           side == &f.ours ? "velmora" : "ffmpeg", side->threads.size());
        for (std::size_t i = 0; i < side->threads.size() && i < 8; ++i) {
            reporter.PrintNote(" %s %.2f", side->threads[i].first.c_str(), side->threads[i].second);
        }
        reporter.PrintNote("\n");
    }
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--mover") == 0) {
        return RunMover(argv[2]);
    }
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--window_seconds=", 17) == 0) {
            g_windowSeconds = std::max(1, std::atoi(argv[i] + 17));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;

    zor::platform::test::XvfbServer server("1920x1080x24");
    if (server.Display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    g_display = server.Display();
    ::setenv("DISPLAY", g_display.c_str(), 1);
    const std::string self = SelfPath();
    const pid_t mover = ::fork();
    if (mover == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execl(self.c_str(), self.c_str(), "--mover", g_display.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The mover's window up before either side looks.
    std::this_thread::sleep_for(500ms);

    // The command as given first; then ffmpeg's libx264 on as many threads
    // as the platform layer gives ours (half the cores, 1 to 4), without a
    // target.
    const int x264Threads = int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
    const std::string threadsSuffix = "_x264_" + std::to_string(x264Threads) + "_threads";
    const std::pair<int, const char*> kinds[] = {{0, ""}, {x264Threads, threadsSuffix.c_str()}};
    for (const auto& [threads, suffix] : kinds) {
        for (const int fps : {5, 15}) {
            for (const bool ours : {true, false}) {
                const std::string name = std::string("BM_PresentationCapture/") +
                                         (ours ? "velmora" : "ffmpeg") + suffix + "/" +
                                         std::to_string(fps) + "fps";
                benchmark::RegisterBenchmark(name.c_str(),
                                             [fps, threads = threads, ours](benchmark::State& s) {
                                                 Report(s, fps, threads, ours);
                                             })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    zor::bench::RatioReporter reporter("velmora", "ffmpeg");
    const bool ok = reporter.RunBenchmarks(argc, argv);
    if (ok) {
        for (const auto& [threads, suffix] : kinds) {
            for (const int fps : {5, 15}) {
                if (g_figures.count({fps, threads}) != 0) {
                    PrintRate(reporter, fps, threads);
                }
            }
        }
    }
    if (mover > 0) {
        ::kill(mover, SIGTERM);
        ::waitpid(mover, nullptr, 0);
    }
    return ok ? 0 : 1;
}

// Xlib last: it defines Success, Status, Bool and None.
#include <X11/Xlib.h>

namespace {

// ---- the moving content (this program with --mover) -------------------------

// Draws on `display` until killed: a full-screen window with colour bands,
// a text area scrolling a line every tick and a box crossing the screen,
// 25 ticks a second.
int RunMover(const char* displayName) {
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x202830;
    const Window window =
        XCreateWindow(display, root, 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    auto fill = [&](unsigned long colour, int x, int y, int w, int h) {
        XSetForeground(display, gc, colour);
        XFillRectangle(display, window, gc, x, y, unsigned(w), unsigned(h));
    };
    const unsigned long bands[] = {0x2F4F6F, 0x6F4F2F, 0x3F6F3F, 0x5F3F6F, 0x6F6F3F, 0x3F5F6F};
    for (int i = 0; i < 6; ++i) {
        fill(bands[i], i * kWidth / 6, 0, kWidth / 6, kHeight);
    }
    // The text area: 1000x600 at (100, 100); the box runs along y 800..960.
    constexpr int kTextX = 100, kTextY = 100, kTextW = 1000, kTextH = 600, kLine = 20;
    constexpr int kBoxY = 800, kBoxW = 240, kBoxH = 160;
    fill(0xF0F0F0, kTextX, kTextY, kTextW, kTextH);
    fill(0x101010, 0, kBoxY, kWidth, kBoxH);
    static const char* const kWords[] = {"presentation", "slides",     "capture", "encoder",
                                         "frame",        "annotation", "monitor", "share"};
    int boxX = 0;
    for (unsigned tick = 0;; ++tick) {
        XCopyArea(display, window, window, gc, kTextX, kTextY + kLine, kTextW, kTextH - kLine,
                  kTextX, kTextY);
        fill(0xF0F0F0, kTextX, kTextY + kTextH - kLine, kTextW, kLine);
        std::string line = "line " + std::to_string(tick) + ":";
        for (unsigned w = 0; w < 12; ++w) {
            line += ' ';
            line += kWords[(tick * 7 + w * 3) % 8];
        }
        XSetForeground(display, gc, 0x000000 + (tick % 8) * 0x100010);
        XDrawString(display, window, gc, kTextX + 8 + int(tick % 40), kTextY + kTextH - 5,
                    line.c_str(), int(line.size()));
        fill(0x101010, boxX, kBoxY, kBoxW, kBoxH);
        boxX = (boxX + 24) % (kWidth - kBoxW);
        fill(0x004080 + (tick % 64) * 0x030200, boxX, kBoxY, kBoxW, kBoxH);
        XSync(display, False);
        std::this_thread::sleep_for(40ms);
    }
}

}  // namespace
