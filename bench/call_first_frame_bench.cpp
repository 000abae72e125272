// First remote frame of a call: the program Orvo on a private desktop (Xvfb
// with openbox) dials SIPp, which answers with a send-only H.264 video line;
// ffmpeg then sends testsrc (640x360, 24 fps, a keyframe every 12 frames:
// 0.5 s) as RTP to the call's video port. Beside it, in the same run and
// alternately, ffplay plays the same ffmpeg stream from an SDP file on the
// same desktop, set for its lowest latency (no input buffer, low_delay, the
// smallest probe and no analysis time). Both are timed by polling the screen: a window shows the
// frame once 10 % of its pixels hold the pattern's saturated colours.
//   window opened -> first frame shown (Orvo, started afresh for each call
//   with the launch URL, its "Join this meeting?" answered through the
//   accessibility bus as a screen reader does: its main window's title
//   names the call once the call screen comes; ffplay: its window maps),
//   first RTP packet -> first frame shown (the packets pass a relay of this
//   program, which notes the first).
// Targets: first packet -> shown p50 of 20 runs <= 400 ms and <= 1.2x
// ffplay's (ffplay maps its window with its first frame, so the window's
// row has no ratio). The program runs itself again under `unshare -rn` with
// loopback for SIP and a veth pair (198.18.0.1 ours, .2 the far end's
// media), and a private PulseAudio daemon for the call's audio.
// Second, the UI thread under 720p30 video: SIPp answers with a two-way
// H.264 line (so the self view shows the camera's picture beside the far
// end's) and ffmpeg sends testsrc at 1280x720, 30 fps, a keyframe every 15
// frames. Orvo runs with the probe UiThreadProbe.cpp preloaded, which posts
// a job to its UI thread every 2 ms and reads the video surfaces' picture
// counts and the UI thread's CPU time every 100 ms. For 10 s with Orvo idle
// on its main window (no call, no ffplay) and for 10 s of the call, once
// its first frame shows:
//   the probe's delay, p99 and worst (targets <= 16 ms and <= 50 ms, the
//   idle pass the baseline),
//   the share of the decoded frames of the far end's video that are drawn
//   (target >= 95 %),
//   the UI thread's CPU time per drawn frame, and Orvo's process CPU time
//   per frame beside ffplay's (ffplay playing the same stream for 10 s,
//   its process CPU time over the frames it showed: sent less dropped).
// Flags: --runs=N (20). ORVO_DESKTOP_SHOTS=<folder> keeps the first shown
// frames.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QThread>

#include <PixelRules.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DesktopSession.h"
#include "NamespaceReexec.h"
#include "PulseAudioServer.h"
#include "RatioReporter.h"
#include "SippBench.h"
#include "VethPair.h"

namespace {

using orvo::test::DesktopSession;
using Clock = std::chrono::steady_clock;

constexpr char kChildFlag[] = "CALL_FIRST_FRAME_CHILD";
constexpr char kOurAddress[] = "198.18.0.1";
constexpr char kFarAddress[] = "198.18.0.2";
constexpr unsigned short kFarVideoPort = 40002;  // in SIPp's answer: the relay sends from it
constexpr double kShownShare = 0.10;
constexpr double kPacketTargetMs = 400;
constexpr double kRatioTarget = 1.2;
constexpr int kStreamSeconds = 6;
constexpr double kProbeP99TargetMs = 16;
constexpr double kProbeWorstTargetMs = 50;
constexpr double kDrawnShareTarget = 0.95;
constexpr int kMeasuredSeconds = 10;
int g_runs = 20;

// What ffmpeg sends.
struct Stream {
    const char* size;
    int rate;
    int keyframeEvery;  // frames
    int seconds;
};
constexpr Stream kFirstFrameStream{"640x360", 24, 12, kStreamSeconds - 1};
// Settling, the measured seconds and a margin.
constexpr Stream kVideoStream{"1280x720", 30, 15, kMeasuredSeconds + 6};
// Orvo's main window for it.
constexpr QSize kVideoWindow{1280, 990};

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// ffmpeg sends to In(); each packet goes on from the far end's video port to
// the target set last; the time of the first packet after Arm() is kept.
class Relay {
public:
    Relay() {
        in_ = bound(0);
        out_ = bound(kFarVideoPort);
        if (in_ >= 0 && out_ >= 0) {
            thread_ = std::thread([this] { loop(); });
        }
    }
    ~Relay() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(in_);
        ::close(out_);
    }
    bool ok() const { return thread_.joinable(); }
    unsigned short In() const { return portOf(in_); }
    void Arm(const std::string& address, unsigned short port) {
        target_.sin_family = AF_INET;
        target_.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &target_.sin_addr);
        first_ = Clock::time_point{};
        armed_ = true;
    }
    std::optional<Clock::time_point> First() const {
        return forwarded_ ? std::optional(first_.load()) : std::nullopt;
    }
    void Disarm() {
        armed_ = false;
        forwarded_ = false;
    }

private:
    static int bound(unsigned short port) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, kFarAddress, &a.sin_addr);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            return -1;
        }
        return fd;
    }
    static unsigned short portOf(int fd) {
        sockaddr_in a{};
        socklen_t size = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        return ntohs(a.sin_port);
    }
    void loop() {
        char packet[65536];
        while (!stop_) {
            pollfd p{in_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = ::recv(in_, packet, sizeof packet, 0);
            if (n <= 0 || !armed_) {
                continue;
            }
            if (!forwarded_) {
                first_ = Clock::now();
                forwarded_ = true;
            }
            const sockaddr_in to = target_;
            ::sendto(out_, packet, static_cast<size_t>(n), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    }

    int in_ = -1;
    int out_ = -1;
    sockaddr_in target_{};
    std::atomic<bool> armed_{false};
    std::atomic<bool> forwarded_{false};
    std::atomic<Clock::time_point> first_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// SIPp's answer: PCMU audio (send and receive, so no hold) that never comes, the offer's baseline
// H.264 payload type in `videoDirection` (sendonly, sendrecv), the other lines refused. The video
// port and payload type of the offer go to `offer` once the 200 is sent.
std::string Scenario(const std::string& offer, const std::string& videoDirection) {
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="first frame">
  <recv request="INVITE" crlf="true">
    <action>
      <ereg regexp="m=video ([0-9]+) " search_in="body" check_it="true" assign_to="v,vport"/>
      <ereg regexp="a=fmtp:([0-9]+) profile-level-id=42[0-9a-f]*; packetization-mode=1"
            search_in="body" check_it="true" assign_to="f,pt"/>
    </action>
  </recv>
  <send>
    <![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:far@[local_ip]:[local_port];transport=[transport]>
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 1 1 IN IP4 )" +
           std::string(kFarAddress) +
           R"(
s=-
c=IN IP4 )" +
           kFarAddress +
           R"(
t=0 0
m=audio 40000 RTP/AVP 0
a=rtpmap:0 PCMU/8000
a=sendrecv
m=video )" +
           std::to_string(kFarVideoPort) +
           R"( RTP/AVP [$pt]
a=rtpmap:[$pt] H264/90000
a=fmtp:[$pt] profile-level-id=42c01f; packetization-mode=1
a=)" + videoDirection +
           R"(
m=application 0 UDP/BFCP *
m=application 0 RTP/AVP 98
m=text 0 RTP/AVP 98
]]>
  </send>
  <nop>
    <action>
      <exec command="true '[$v]' '[$f]'"/>
      <exec command="echo [$vport] [$pt] > )" +
           offer + R"(.part; mv )" + offer + R"(.part )" + offer + R"("/>
    </action>
  </nop>
  <recv request="ACK"/>
  <recv request="BYE"/>
  <send>
    <![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]>
  </send>
</scenario>
)";
}

// testsrc as H.264 RTP into the relay.
std::unique_ptr<QProcess> startSender(DesktopSession& session, unsigned short relay, int pt,
                                      const Stream& stream) {
    const QStringList arguments{
        "-hide_banner",
        "-loglevel",
        "error",
        "-re",
        "-f",
        "lavfi",
        "-i",
        QStringLiteral("testsrc=size=%1:rate=%2").arg(QLatin1String(stream.size)).arg(stream.rate),
        "-t",
        QString::number(stream.seconds),
        "-c:v",
        "libx264",
        "-profile:v",
        "baseline",
        "-tune",
        "zerolatency",
        "-preset",
        "veryfast",
        "-pix_fmt",
        "yuv420p",
        "-g",
        QString::number(stream.keyframeEvery),
        "-keyint_min",
        QString::number(stream.keyframeEvery),
        "-payload_type",
        QString::number(pt),
        "-f",
        "rtp",
        QStringLiteral("rtp://%1:%2?pkt_size=1200").arg(QLatin1String(kFarAddress)).arg(relay)};
    return session.start(QStringLiteral("ffmpeg"), arguments);
}

struct Sample {
    double openMs = 0;    // window opened -> shown
    double packetMs = 0;  // first packet -> shown
};

// Polls `window` until it shows the pattern; the time of the first grab
// that does.
std::optional<Clock::time_point> waitShown(const DesktopSession& session, unsigned long window,
                                           int ms, const QString& shot) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        const auto at = Clock::now();
        const QImage grab = session.capture(window);
        if (!grab.isNull() && zvcontrols::test::saturatedShare(grab) >= kShownShare) {
            session.keepCapture(window, shot);
            return at;
        }
    }
    return std::nullopt;
}

void stopProcess(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

// A process's CPU time (user and system) from /proc/<pid>/stat; -1 when
// it is gone.
double processCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis: state is the 3rd
    // field, utime and stime the 14th and 15th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    return (fields[11].toDouble() + fields[12].toDouble()) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::int64_t monotonicNs(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// The probe's lines (UiThreadProbe.cpp) of one file.
struct ProbeLog {
    struct Reading {
        std::int64_t at = 0;
        std::int64_t cpu = 0;
        // Per surface: picture size and counts.
        struct Surface {
            QString picture;
            std::uint64_t decoded = 0;
            std::uint64_t given = 0;
            std::uint64_t drawn = 0;
            bool visible = false;
        };
        std::map<int, Surface> surfaces;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> samples;  // posted, delay
    std::vector<Reading> readings;

    static ProbeLog read(const QString& path) {
        ProbeLog log;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return log;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 3 && f[0] == "p") {
                log.samples.emplace_back(f[1].toLongLong(), f[2].toLongLong());
            } else if (f.size() >= 4 && f[0] == "c") {
                const std::int64_t at = f[1].toLongLong();
                if (log.readings.empty() || log.readings.back().at != at) {
                    log.readings.push_back({at, f[2].toLongLong(), {}});
                }
                if (f.size() == 10) {
                    log.readings.back().surfaces[f[3].toInt()] = {
                        QString::fromLatin1(f[4]), f[6].toULongLong(), f[7].toULongLong(),
                        f[8].toULongLong(), f[9] == "1"};
                }
            }
        }
        return log;
    }

    // Delays (ms) of the jobs posted within [from, to].
    std::vector<double> delaysMs(std::int64_t from, std::int64_t to) const {
        std::vector<double> out;
        for (const auto& [posted, delay] : samples) {
            if (posted >= from && posted <= to) {
                out.push_back(static_cast<double>(delay) / 1e6);
            }
        }
        return out;
    }
    // The first reading at or after `at`, the last at or before it.
    const Reading* after(std::int64_t at) const {
        for (const Reading& r : readings) {
            if (r.at >= at) {
                return &r;
            }
        }
        return nullptr;
    }
    const Reading* before(std::int64_t at) const {
        const Reading* found = nullptr;
        for (const Reading& r : readings) {
            if (r.at <= at) {
                found = &r;
            }
        }
        return found;
    }
};

// ffplay's status line: the frames it dropped so far ("fd=   3"), the last
// in `text`; -1 when there is none.
int droppedFrames(const QString& text) {
    static const QRegularExpression status(QStringLiteral("fd=\\s*(\\d+)"));
    int dropped = -1;
    for (auto it = status.globalMatch(text); it.hasNext();) {
        dropped = it.next().captured(1).toInt();
    }
    return dropped;
}

struct VideoFigures {
    std::vector<double> idleDelaysMs;
    std::vector<double> callDelaysMs;
    double seconds = 0;         // the call's measured time
    std::uint64_t decoded = 0;  // far end's video
    std::uint64_t given = 0;
    std::uint64_t drawn = 0;
    QString picture;        // its size
    QString selfView;       // the other surfaces: size and drawn frames
    double uiCpuIdleS = 0;  // over the idle pass
    double uiCpuCallS = 0;  // over the call's measured time
    double orvoCpuS = 0;    // the process, the same time
    double ffplayCpuS = 0;
    double ffplaySeconds = 0;
    int ffplayFrames = 0;  // shown: sent less dropped
};

class Bench {
public:
    std::string setUp(const std::string& videoDirection = "sendonly") {
        if (!session_.ok()) {
            return session_.why().toStdString();
        }
        if (pulse_.Server().empty()) {
            return "no PulseAudio: " + pulse_.Log();
        }
        if (!relay_.ok()) {
            return "the relay's sockets could not be bound";
        }
        // A launch URL asks "Join this meeting?" first; the bench answers it
        // as a screen reader does, so the bus comes before the program.
        if (const QString why = session_.startAccessibility(); !why.isEmpty()) {
            return why.toStdString();
        }
        offer_ = session_.home() + QStringLiteral("/offer");
        const QString scenario = session_.home() + QStringLiteral("/first_frame.xml");
        QFile file(scenario);
        if (!file.open(QIODevice::WriteOnly)) {
            return "no scenario file";
        }
        file.write(Scenario(offer_.toStdString(), videoDirection).c_str());
        file.close();
        sipp_ = session_.start(
            QStringLiteral("sipp"),
            {"-sf", scenario, "-i", "127.0.0.1", "-p", "5060", "-m", QString::number(10 * g_runs),
             "-nostdin", "-timeout", "600s", "-trace_msg", "-message_file",
             session_.home() + QStringLiteral("/sipp.msg")});
        QThread::msleep(300);
        if (sipp_->state() != QProcess::Running) {
            return "SIPp did not start: " + session_.log(QStringLiteral("sipp")).toStdString();
        }
        return {};
    }

    ~Bench() {
        if (orvo_) {
            stopProcess(*orvo_);
        }
        if (sipp_) {
            stopProcess(*sipp_);
        }
    }

    // Presses Join on the launch URL's question once it shows.
    bool joinTheLaunchRequest() const {
        const QString join = QStringLiteral("Join the linked meeting");
        const QString invoked = QStringLiteral("invoked %1 Press").arg(join);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < DesktopSession::kPatienceMs) {
            const DesktopSession::Reading reading = session_.readAccessible(
                QStringLiteral("Orvo"), {join + QStringLiteral(":push button:Press")});
            if (reading.lines.contains(invoked)) {
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }

    // One call of Orvo's, a fresh start of the program dialling its launch
    // URL once its question is answered: its main window, then the call
    // screen in it, titled by the call (the window opened).
    std::optional<Sample> orvo(int run, std::string& why) {
        QFile::remove(offer_);
        const QString url = QStringLiteral("sip:far@127.0.0.1:5060");
        const auto dial = Clock::now();
        // CALL_FIRST_FRAME_TIMELINE: the probe reads the surfaces every 2 ms.
        const bool timeline = std::getenv("CALL_FIRST_FRAME_TIMELINE") != nullptr;
        const QString probe = session_.home() + QStringLiteral("/first-frame-probe.txt");
        QProcessEnvironment preload;
        if (timeline) {
            QFile::remove(probe);
            preload.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ORVO_UI_PROBE));
            preload.insert(QStringLiteral("ORVO_UI_PROBE_OUT"), probe);
            preload.insert(QStringLiteral("ORVO_UI_PROBE_READING_EVERY"), QStringLiteral("1"));
        }
        orvo_ = session_.start(QStringLiteral(ORVO_PROGRAM), {url}, preload);
        const unsigned long main = session_.waitForWindow(QStringLiteral("Orvo"));
        if (main != 0 && !joinTheLaunchRequest()) {
            why = "the launch question was not answered; windows: " +
                  session_.describeWindows().toStdString();
            return std::nullopt;
        }
        // The call screen comes into that window, which its title names.
        const bool call =
            main != 0 && session_
                             .waitForTitle(main,
                                           [](const QString& title) {
                                               return title.startsWith(QLatin1String("Orvo - "));
                                           })
                             .has_value();
        const unsigned long window = call ? main : 0;
        if (window == 0) {
            why = "no call screen; windows: " + session_.describeWindows().toStdString() +
                  "; SIP: " + sipLog();
            return std::nullopt;
        }
        const auto opened = Clock::now();
        // SIPp's 200 sent: the offer's port and payload type.
        const std::optional<int> payloadType = armTowardTheOffer(dial, why);
        if (!payloadType) {
            return std::nullopt;
        }
        auto sender = startSender(session_, relay_.In(), *payloadType, kFirstFrameStream);
        const auto shown = waitShown(session_, window, 5000, QStringLiteral("orvo-%1").arg(run));
        if (!shown) {
            session_.keepCapture(window, QStringLiteral("orvo-%1-none").arg(run));
            QFile::copy(session_.home() + QStringLiteral("/Orvo.log"),
                        qEnvironmentVariable("ORVO_DESKTOP_SHOTS") + QStringLiteral("/orvo.log"));
        }
        const auto first = relay_.First();
        relay_.Disarm();
        stopProcess(*sender);
        stopProcess(*orvo_);
        if (timeline && shown && first) {
            printTimeline(run, ProbeLog::read(probe), opened, *first, *shown);
        }
        if (!shown || !first) {
            why = shown ? "no packet passed the relay" : "Orvo showed no frame";
            why += first ? " (packets passed)" : " (no packet passed)";
            why += "; SIP: " + sipLog();
            return std::nullopt;
        }
        return Sample{msBetween(opened, *shown), msBetween(*first, *shown)};
    }

    std::optional<Sample> ffplay(int run, std::string& why) {
        const unsigned short port = zor::bench::FreePort();
        const QString sdp = writeStreamSdp(QStringLiteral("stream.sdp"), port);
        auto player = session_.start(QStringLiteral("ffplay"), {"-hide_banner",
                                                                "-loglevel",
                                                                "error",
                                                                "-protocol_whitelist",
                                                                "file,udp,rtp",
                                                                "-fflags",
                                                                "nobuffer",
                                                                "-flags",
                                                                "low_delay",
                                                                "-probesize",
                                                                "32",
                                                                "-analyzeduration",
                                                                "0",
                                                                "-framedrop",
                                                                "-window_title",
                                                                "ffplay-bench",
                                                                "-x",
                                                                "640",
                                                                "-y",
                                                                "360",
                                                                "-i",
                                                                sdp});
        // Its socket bound before the stream starts.
        QThread::msleep(500);
        relay_.Arm(kOurAddress, port);
        auto sender = startSender(session_, relay_.In(), 96, kFirstFrameStream);
        const unsigned long window = session_.waitForWindow(QStringLiteral("ffplay-bench"), 10000);
        const auto opened = Clock::now();
        std::optional<Clock::time_point> shown;
        if (window != 0) {
            shown = waitShown(session_, window, 5000, QStringLiteral("ffplay-%1").arg(run));
        }
        const auto first = relay_.First();
        relay_.Disarm();
        stopProcess(*sender);
        stopProcess(*player);
        if (!shown || !first) {
            why = "ffplay showed no frame: " +
                  session_.log(QStringLiteral("ffplay")).right(2000).toStdString();
            return std::nullopt;
        }
        return Sample{msBetween(opened, *shown), msBetween(*first, *shown)};
    }

    // The UI thread of Orvo idle on its main window, then in a call showing
    // the 720p30 stream; then ffplay on the same stream.
    std::optional<VideoFigures> video(std::string& why) {
        VideoFigures figures;
        const QString probe = session_.home() + QStringLiteral("/ui-probe.txt");
        QProcessEnvironment preload;
        preload.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ORVO_UI_PROBE));
        preload.insert(QStringLiteral("ORVO_UI_PROBE_OUT"), probe);
        QFile::remove(offer_);
        // The camera on at the call's start (the self view), no muted-state popup over the video.
        const QString folder = session_.xdgFolder("XDG_CONFIG_HOME") + QStringLiteral("/Zelvane");
        QDir().mkpath(folder);
        QFile settings(folder + QStringLiteral("/Orvo.conf"));
        if (!settings.open(QIODevice::WriteOnly)) {
            why = "no settings file";
            return std::nullopt;
        }
        settings.write("[General]\nIsJoinVideoMutedDisabled=true\nIsSkipMediaMutedWarning=true\n");
        settings.close();
        orvo_ = session_.start(QStringLiteral(ORVO_PROGRAM), {}, preload);
        const unsigned long main = session_.waitForWindow(QStringLiteral("Orvo"));
        if (main == 0 || !session_.waitForContent(main)) {
            why = "Orvo's main window did not show: " + session_.describeWindows().toStdString();
            return std::nullopt;
        }
        QThread::msleep(1000);
        const auto idleFrom = Clock::now();
        QThread::msleep(kMeasuredSeconds * 1000);
        const auto idleTo = Clock::now();
        // The running program takes the launch URL of a second start.
        auto second = session_.start(QStringLiteral(ORVO_PROGRAM),
                                     {QStringLiteral("sip:far@127.0.0.1:5060")});
        second->waitForFinished(DesktopSession::kPatienceMs);
        if (!joinTheLaunchRequest()) {
            why = "the launch question was not answered; windows: " +
                  session_.describeWindows().toStdString();
            return std::nullopt;
        }
        if (!session_.waitForTitle(main, [](const QString& title) {
                return title.startsWith(QLatin1String("Orvo - "));
            })) {
            why = "no call screen; SIP: " + sipLog();
            return std::nullopt;
        }
        // Room for the far end's 1280x720 picture (the join view's window is of
        // a fixed size).
        session_
            .start(QStringLiteral("xdotool"),
                   {QStringLiteral("windowsize"), QString::number(main),
                    QString::number(kVideoWindow.width()), QString::number(kVideoWindow.height())})
            ->waitForFinished(DesktopSession::kPatienceMs);
        if (!session_.waitForGeometry(main, [](const DesktopSession::Geometry& g) {
                return g.width == kVideoWindow.width() && g.height == kVideoWindow.height();
            })) {
            const auto g = session_.geometry(main);
            const auto hints = session_.sizeHints(main);
            why = "Orvo's main window did not take the size " +
                  std::to_string(kVideoWindow.width()) + "x" +
                  std::to_string(kVideoWindow.height()) + ": " +
                  (g ? std::to_string(g->width) + "x" + std::to_string(g->height) : "none") +
                  (hints ? ", at most " + std::to_string(hints->maxWidth) + "x" +
                               std::to_string(hints->maxHeight)
                         : "");
            return std::nullopt;
        }
        const std::optional<int> payloadType = armTowardTheOffer(Clock::now(), why);
        if (!payloadType) {
            return std::nullopt;
        }
        auto sender = startSender(session_, relay_.In(), *payloadType, kVideoStream);
        const bool shown =
            waitShown(session_, main, 10000, QStringLiteral("orvo-720p")).has_value();
        if (!shown) {
            const QImage grab = session_.capture(main);
            why = "Orvo showed no frame of the 720p stream (the window's grab " +
                  std::to_string(grab.width()) + "x" + std::to_string(grab.height()) + ", " +
                  std::to_string(grab.isNull() ? 0.0 : zvcontrols::test::saturatedShare(grab)) +
                  " saturated)";
            session_.captureScreen().save(qEnvironmentVariable("ORVO_DESKTOP_SHOTS") +
                                          QStringLiteral("/screen-720p.png"));
            stopProcess(*sender);
            stopProcess(*orvo_);
            return std::nullopt;
        }
        QThread::msleep(2000);
        const auto callFrom = Clock::now();
        const double orvoCpuFrom = processCpuSeconds(orvo_->processId());
        QThread::msleep(kMeasuredSeconds * 1000);
        const auto callTo = Clock::now();
        const double orvoCpuTo = processCpuSeconds(orvo_->processId());
        // The probe's last readings reach the file within 100 ms.
        QThread::msleep(300);
        session_.keepCapture(main, QStringLiteral("orvo-720p-end"));
        relay_.Disarm();
        stopProcess(*sender);
        stopProcess(*orvo_);
        const ProbeLog log = ProbeLog::read(probe);
        figures.idleDelaysMs = log.delaysMs(monotonicNs(idleFrom), monotonicNs(idleTo));
        figures.callDelaysMs = log.delaysMs(monotonicNs(callFrom), monotonicNs(callTo));
        const ProbeLog::Reading* idleStart = log.after(monotonicNs(idleFrom));
        const ProbeLog::Reading* idleEnd = log.before(monotonicNs(idleTo));
        const ProbeLog::Reading* start = log.after(monotonicNs(callFrom));
        const ProbeLog::Reading* end = log.before(monotonicNs(callTo));
        if (figures.idleDelaysMs.empty() || figures.callDelaysMs.empty() || !idleStart ||
            !idleEnd || !start || !end || start == end) {
            why = "the probe wrote no lines for the measured times (" + probe.toStdString() + ")";
            return std::nullopt;
        }
        figures.uiCpuIdleS = static_cast<double>(idleEnd->cpu - idleStart->cpu) / 1e9;
        figures.uiCpuCallS = static_cast<double>(end->cpu - start->cpu) / 1e9;
        figures.seconds = static_cast<double>(end->at - start->at) / 1e9;
        figures.orvoCpuS = orvoCpuTo - orvoCpuFrom;
        // The far end's surface: the one that decoded the most.
        for (const auto& [index, last] : end->surfaces) {
            const auto first = start->surfaces.find(index);
            if (first == start->surfaces.end()) {
                continue;
            }
            const std::uint64_t decoded = last.decoded - first->second.decoded;
            const std::uint64_t drawn = last.drawn - first->second.drawn;
            if (decoded > figures.decoded) {
                if (!figures.picture.isEmpty()) {
                    figures.selfView += QStringLiteral("%1 %2/%3 ")
                                            .arg(figures.picture)
                                            .arg(figures.drawn)
                                            .arg(figures.decoded);
                }
                figures.decoded = decoded;
                figures.given = last.given - first->second.given;
                figures.drawn = drawn;
                figures.picture = last.picture;
            } else {
                figures.selfView +=
                    QStringLiteral("%1 %2/%3 ").arg(last.picture).arg(drawn).arg(decoded);
            }
        }
        if (figures.decoded == 0) {
            why = "no surface decoded frames in the measured time";
            return std::nullopt;
        }
        if (!ffplayVideo(figures, why)) {
            return std::nullopt;
        }
        return figures;
    }

private:
    // Waits from `dial` for SIPp's answer (offer_: "<port> <payload type>"
    // of the program's offer) and arms the relay toward that port; the
    // payload type, or none with `why`.
    // The SDP file `name` in the session's home that has ffplay take H.264
    // on `port` of our address; its path.
    QString writeStreamSdp(const QString& name, unsigned short port) {
        const QString sdp = session_.home() + QLatin1Char('/') + name;
        QFile file(sdp);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("v=0\no=- 0 0 IN IP4 %1\ns=bench\nc=IN IP4 %1\nt=0 0\n"
                                  "m=video %2 RTP/AVP 96\na=rtpmap:96 H264/90000\n"
                                  "a=fmtp:96 packetization-mode=1\n")
                       .arg(QLatin1String(kOurAddress))
                       .arg(port)
                       .toUtf8());
        file.close();
        return sdp;
    }
    std::optional<int> armTowardTheOffer(Clock::time_point dial, std::string& why) {
        QFile offer(offer_);
        while (!offer.exists()) {
            if (msBetween(dial, Clock::now()) > DesktopSession::kPatienceMs) {
                why = "no answer from SIPp: " +
                      session_.log(QStringLiteral("sipp")).right(2000).toStdString();
                return std::nullopt;
            }
            QThread::msleep(2);
        }
        offer.open(QIODevice::ReadOnly);
        const QList<QByteArray> fields = offer.readAll().trimmed().split(' ');
        if (fields.size() != 2) {
            why = "an unreadable offer";
            return std::nullopt;
        }
        relay_.Arm(kOurAddress, static_cast<unsigned short>(fields[0].toUInt()));
        return fields[1].toInt();
    }
    // When the far end's surface (the first to take a picture) was first
    // visible, took a picture at the UI thread and drew it, from the first
    // packet; the probe reads every 2 ms.
    static void printTimeline(int run, const ProbeLog& log, Clock::time_point opened,
                              Clock::time_point packet, Clock::time_point shown) {
        const std::int64_t origin = monotonicNs(packet);
        const auto ms = [origin](std::int64_t at) {
            return static_cast<double>(at - origin) / 1e6;
        };
        int surface = -1;
        std::optional<double> visible, given, drawn;
        std::uint64_t before = 0;  // frames the renderer took before its first picture
        for (const ProbeLog::Reading& r : log.readings) {
            for (const auto& [index, s] : r.surfaces) {
                if (surface < 0 && s.given > 0) {
                    surface = index;
                }
            }
            const auto it = r.surfaces.find(surface);
            if (it == r.surfaces.end()) {
                continue;
            }
            if (!visible && it->second.visible) {
                visible = ms(r.at);
            }
            if (!given && it->second.given > 0) {
                given = ms(r.at);
                before = it->second.decoded - 1;
            }
            if (!drawn && it->second.drawn > 0) {
                drawn = ms(r.at);
            }
        }
        std::printf(
            "run %d timeline (ms from the first packet): call screen %.0f, surface "
            "visible %.0f, first picture at the UI thread %.0f (%llu frames decoded "
            "before it), drawn %.0f, on the screen %.0f\n",
            run, msBetween(packet, opened), visible.value_or(-1), given.value_or(-1),
            static_cast<unsigned long long>(before), drawn.value_or(-1), msBetween(packet, shown));
        std::fflush(stdout);
    }

    // ffplay on the 720p stream: its process CPU time over 10 s once its
    // first frame shows, and the frames it showed then.
    bool ffplayVideo(VideoFigures& figures, std::string& why) {
        const unsigned short port = zor::bench::FreePort();
        const QString sdp = writeStreamSdp(QStringLiteral("stream720.sdp"), port);
        const qsizetype logFrom = session_.log(QStringLiteral("ffplay")).size();
        auto player = session_.start(
            QStringLiteral("ffplay"),
            {"-hide_banner", "-loglevel", "error", "-stats", "-protocol_whitelist", "file,udp,rtp",
             "-fflags", "nobuffer", "-flags", "low_delay", "-probesize", "32", "-analyzeduration",
             "0", "-framedrop", "-window_title", "ffplay-720p", "-i", sdp});
        QThread::msleep(500);
        relay_.Arm(kOurAddress, port);
        auto sender = startSender(session_, relay_.In(), 96, kVideoStream);
        const unsigned long window = session_.waitForWindow(QStringLiteral("ffplay-720p"), 10000);
        const bool shown =
            window != 0 && waitShown(session_, window, 10000, QStringLiteral("ffplay-720p"));
        QThread::msleep(2000);
        const auto from = Clock::now();
        const double cpuFrom = processCpuSeconds(player->processId());
        const int droppedFrom = droppedFrames(session_.log(QStringLiteral("ffplay")).mid(logFrom));
        QThread::msleep(kMeasuredSeconds * 1000);
        const double cpuTo = processCpuSeconds(player->processId());
        const auto to = Clock::now();
        const int droppedTo = droppedFrames(session_.log(QStringLiteral("ffplay")).mid(logFrom));
        relay_.Disarm();
        stopProcess(*sender);
        stopProcess(*player);
        if (!shown || cpuFrom < 0 || cpuTo < 0 || droppedTo < 0) {
            why = std::string(window == 0 ? "no ffplay window"
                              : !shown    ? "ffplay showed no frame of the 720p stream"
                                          : "ffplay's CPU time or status went missing") +
                  ": " + session_.log(QStringLiteral("ffplay")).right(300).toStdString();
            return false;
        }
        figures.ffplaySeconds = msBetween(from, to) / 1e3;
        figures.ffplayCpuS = cpuTo - cpuFrom;
        figures.ffplayFrames = static_cast<int>(figures.ffplaySeconds * kVideoStream.rate) -
                               (droppedTo - std::max(droppedFrom, 0));
        return true;
    }

    // SIPp's messages and its own log, the end of each.
    std::string sipLog() const {
        QFile messages(session_.home() + QStringLiteral("/sipp.msg"));
        messages.open(QIODevice::ReadOnly);
        return messages.readAll().right(6000).toStdString() + "\n" +
               session_.log(QStringLiteral("sipp")).right(1500).toStdString();
    }

    DesktopSession session_;
    zor::platform::test::PulseAudioServer pulse_;
    Relay relay_;
    QString offer_;
    std::unique_ptr<QProcess> sipp_;
    std::unique_ptr<QProcess> orvo_;
};

struct Results {
    std::vector<double> orvoOpen, orvoPacket, ffplayOpen, ffplayPacket;
};
Results g_results;

void BM_FirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench;
        if (const std::string why = bench.setUp(); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        for (int run = 0; run < g_runs; ++run) {
            std::string why;
            if (const auto s = bench.orvo(run, why)) {
                g_results.orvoOpen.push_back(s->openMs);
                g_results.orvoPacket.push_back(s->packetMs);
            } else {
                state.SkipWithError(why.c_str());
                return;
            }
            if (const auto s = bench.ffplay(run, why)) {
                g_results.ffplayOpen.push_back(s->openMs);
                g_results.ffplayPacket.push_back(s->packetMs);
            } else {
                state.SkipWithError(why.c_str());
                return;
            }
            if (std::getenv("CALL_FIRST_FRAME_TRACE") != nullptr) {
                std::printf("run %d: orvo %.0f / %.0f ms, ffplay %.0f / %.0f ms\n", run,
                            g_results.orvoOpen.back(), g_results.orvoPacket.back(),
                            g_results.ffplayOpen.back(), g_results.ffplayPacket.back());
                std::fflush(stdout);
            }
        }
        state.SetIterationTime(zor::bench::Percentile(g_results.orvoPacket, 0.5) / 1e3);
        state.counters["orvo_packet_p50_ms"] = zor::bench::Percentile(g_results.orvoPacket, 0.5);
        state.counters["ffplay_packet_p50_ms"] =
            zor::bench::Percentile(g_results.ffplayPacket, 0.5);
    }
}

std::optional<VideoFigures> g_video;

void BM_Video(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench;
        if (const std::string why = bench.setUp("sendrecv"); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        std::string why;
        g_video = bench.video(why);
        if (!g_video) {
            state.SkipWithError(why.c_str());
            return;
        }
        const VideoFigures& f = *g_video;
        state.SetIterationTime(zor::bench::Percentile(f.callDelaysMs, 0.99) / 1e3);
        state.counters["probe_p99_ms"] = zor::bench::Percentile(f.callDelaysMs, 0.99);
        state.counters["idle_p99_ms"] = zor::bench::Percentile(f.idleDelaysMs, 0.99);
        state.counters["drawn_share"] =
            static_cast<double>(f.drawn) / static_cast<double>(f.decoded);
    }
}

void videoSummary() {
    if (!g_video) {
        return;
    }
    const VideoFigures& f = *g_video;
    const auto worst = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    };
    const double p99 = zor::bench::Percentile(f.callDelaysMs, 0.99);
    const double max = worst(f.callDelaysMs);
    std::printf(
        "720p30 call, %.1f s: UI-thread probe every 2 ms, %zu jobs: p50 %.2f ms, "
        "p99 %.2f ms (target <= %.0f) %s, worst %.2f ms (target <= %.0f) %s\n",
        f.seconds, f.callDelaysMs.size(), zor::bench::Percentile(f.callDelaysMs, 0.5), p99,
        kProbeP99TargetMs, p99 <= kProbeP99TargetMs ? "met" : "MISSED", max, kProbeWorstTargetMs,
        max <= kProbeWorstTargetMs ? "met" : "MISSED");
    std::printf(
        "  idle baseline (main window, no call, no ffplay), %zu jobs: p50 %.2f ms, "
        "p99 %.2f ms, worst %.2f ms\n",
        f.idleDelaysMs.size(), zor::bench::Percentile(f.idleDelaysMs, 0.5),
        zor::bench::Percentile(f.idleDelaysMs, 0.99), worst(f.idleDelaysMs));
    const double share = static_cast<double>(f.drawn) / static_cast<double>(f.decoded);
    std::printf(
        "  far end's video (%s): %llu decoded, %llu given to the surface, %llu drawn: "
        "%.1f %% drawn (target >= %.0f %%) %s\n",
        f.picture.toLatin1().constData(), static_cast<unsigned long long>(f.decoded),
        static_cast<unsigned long long>(f.given), static_cast<unsigned long long>(f.drawn),
        100 * share, 100 * kDrawnShareTarget, share >= kDrawnShareTarget ? "met" : "MISSED");
    std::printf("  other surfaces (picture drawn/decoded): %s\n",
                f.selfView.isEmpty() ? "none" : f.selfView.toLatin1().constData());
    const double frames = static_cast<double>(std::max<std::uint64_t>(f.drawn, 1));
    std::printf(
        "  UI thread CPU: %.2f ms per drawn frame (%.1f %% of a core); idle %.1f %% of "
        "a core\n",
        1e3 * f.uiCpuCallS / frames, 100 * f.uiCpuCallS / f.seconds,
        100 * f.uiCpuIdleS / kMeasuredSeconds);
    std::printf(
        "  process CPU per shown frame: orvo %.2f ms (%.1f %% of a core), ffplay %.2f ms "
        "(%d frames in %.1f s, %.1f %% of a core), ratio %.2f\n",
        1e3 * f.orvoCpuS / frames, 100 * f.orvoCpuS / f.seconds,
        1e3 * f.ffplayCpuS / std::max(f.ffplayFrames, 1), f.ffplayFrames, f.ffplaySeconds,
        100 * f.ffplayCpuS / f.ffplaySeconds,
        (f.orvoCpuS / frames) / (f.ffplayCpuS / std::max(f.ffplayFrames, 1)));
}

// `ratioTarget`: none where the peer's figure is no time to compare with.
void summary(const char* what, const std::vector<double>& ours, const std::vector<double>& peer,
             std::optional<double> target, std::optional<double> ratioTarget) {
    if (ours.empty() || peer.empty()) {
        std::printf("%s: not measured\n", what);
        return;
    }
    const double p50 = zor::bench::Percentile(ours, 0.5);
    const double peerP50 = zor::bench::Percentile(peer, 0.5);
    std::printf("%s, p50 of %zu: orvo %.0f ms", what, ours.size(), p50);
    if (target) {
        std::printf(" (target <= %.0f ms) %s", *target, p50 <= *target ? "met" : "MISSED");
    }
    std::printf(", ffplay %.0f ms", peerP50);
    if (ratioTarget) {
        std::printf(", ratio %.2f (target <= %.1f) %s", p50 / peerP50, *ratioTarget,
                    p50 / peerP50 <= *ratioTarget ? "met" : "MISSED");
    }
    std::printf("\n  orvo %s; ffplay %s\n", zor::bench::QuantileText(ours, "ms").c_str(),
                zor::bench::QuantileText(peer, "ms").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::InNamespaceCopy(kChildFlag)) {
        return bench::ReexecInNamespaces(
            argc, argv, "-rn", kChildFlag,
            "call_first_frame_bench skipped: network namespaces are refused here");
    }
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            g_runs = std::max(1, std::atoi(argv[i] + 7));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (!bench::SetUpVethPair()) {
        std::printf("call_first_frame_bench skipped: the veth pair could not be set up\n");
        return 0;
    }
    QCoreApplication application(argc, argv);
    benchmark::RegisterBenchmark("first frame", BM_FirstFrame)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("720p30 video UI thread", BM_Video)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    zor::bench::RatioReporter reporter("orvo", "ffplay");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    if (!g_results.orvoPacket.empty()) {
        summary("first RTP packet -> first frame shown", g_results.orvoPacket,
                g_results.ffplayPacket, kPacketTargetMs, kRatioTarget);
        // ffplay maps its window with its first frame: no ratio.
        summary("window opened -> first frame shown", g_results.orvoOpen, g_results.ffplayOpen,
                std::nullopt, std::nullopt);
    }
    videoSummary();
    benchmark::Shutdown();
    return g_results.orvoPacket.empty() && !g_video ? 1 : 0;
}
