// First remote frame of a call: the program Orvo on a private desktop (Xvfb
// with openbox) dials SIPp, which answers with a send-only H.264 video line;
// ffmpeg then sends testsrc (640x360, 24 fps, a keyframe every 12 frames:
// 0.5 s) as RTP to the call's video port. Beside it, in the same run and
// alternately, ffplay plays the same ffmpeg stream from an SDP file on the
// same desktop, set for its lowest latency (no input buffer, low_delay, the
// smallest probe and no analysis time). Both are timed by polling the screen: a window shows the
// frame once 10 % of its pixels hold the pattern's saturated colours.
//   window opened -> first frame shown (Orvo, started afresh for each call
//   with the launch URL: its main window's title names the call once the
//   call screen comes; ffplay: its window maps),
//   first RTP packet -> first frame shown (the packets pass a relay of this
//   program, which notes the first).
// Targets: first packet -> shown p50 of 20 runs <= 400 ms and <= 1.2x
// ffplay's (ffplay maps its window with its first frame, so the window's
// row has no ratio). The program runs itself again under `unshare -rn` with
// loopback for SIP and a veth pair (198.18.0.1 ours, .2 the far end's
// media), and a private PulseAudio daemon for the call's audio.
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
#include <QThread>

#include <PixelRules.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
int g_runs = 20;

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool SetUpNetwork() {
    const std::string a = kOurAddress;
    const std::string b = kFarAddress;
    return Run("ip link set lo up") && Run("ip link add vel0 type veth peer name vel0p") &&
           Run("ip link set dev vel0 addrgenmode none") &&
           Run("ip link set dev vel0p addrgenmode none") && Run("ip link set vel0 up") &&
           Run("ip link set vel0p up") && Run("ip addr add " + a + "/24 dev vel0") &&
           Run("ip addr add " + b + "/24 dev vel0p") &&
           Run("ip route add default via " + b + " dev vel0");
}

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
// H.264 payload type send-only, the other lines refused. The video port and payload type of the
// offer go to `offer` once the 200 is sent.
std::string Scenario(const std::string& offer) {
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
a=sendonly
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

// testsrc as H.264 RTP into the relay for `seconds`.
std::unique_ptr<QProcess> startSender(DesktopSession& session, unsigned short relay, int pt) {
    const QStringList arguments{
        "-hide_banner",
        "-loglevel",
        "error",
        "-re",
        "-f",
        "lavfi",
        "-i",
        "testsrc=size=640x360:rate=24",
        "-t",
        QString::number(kStreamSeconds - 1),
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
        "12",
        "-keyint_min",
        "12",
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

class Bench {
public:
    std::string setUp() {
        if (!session_.ok()) {
            return session_.why().toStdString();
        }
        if (pulse_.Server().empty()) {
            return "no PulseAudio: " + pulse_.Log();
        }
        if (!relay_.ok()) {
            return "the relay's sockets could not be bound";
        }
        offer_ = session_.home() + QStringLiteral("/offer");
        const QString scenario = session_.home() + QStringLiteral("/first_frame.xml");
        QFile file(scenario);
        if (!file.open(QIODevice::WriteOnly)) {
            return "no scenario file";
        }
        file.write(Scenario(offer_.toStdString()).c_str());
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

    // One call of Orvo's, a fresh start of the program dialling its launch
    // URL: its main window, then the call screen in it, titled by the call
    // (the window opened).
    std::optional<Sample> orvo(int run, std::string& why) {
        QFile::remove(offer_);
        const QString url = QStringLiteral("sip:far@127.0.0.1:5060");
        const auto dial = Clock::now();
        orvo_ = session_.start(QStringLiteral(ORVO_PROGRAM), {url});
        const unsigned long main = session_.waitForWindow(QStringLiteral("Orvo"));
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
        auto sender = startSender(session_, relay_.In(), fields[1].toInt());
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
        const QString sdp = session_.home() + QStringLiteral("/stream.sdp");
        QFile file(sdp);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("v=0\no=- 0 0 IN IP4 %1\ns=bench\nc=IN IP4 %1\nt=0 0\n"
                                  "m=video %2 RTP/AVP 96\na=rtpmap:96 H264/90000\n"
                                  "a=fmtp:96 packetization-mode=1\n")
                       .arg(QLatin1String(kOurAddress))
                       .arg(port)
                       .toUtf8());
        file.close();
        auto player = session_.start(
            QStringLiteral("ffplay"),
            {"-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp", "-fflags",
             "nobuffer", "-flags", "low_delay", "-probesize", "32", "-analyzeduration", "0", "-framedrop", "-window_title", "ffplay-bench", "-x",
             "640", "-y", "360", "-i", sdp});
        // Its socket bound before the stream starts.
        QThread::msleep(500);
        relay_.Arm(kOurAddress, port);
        auto sender = startSender(session_, relay_.In(), 96);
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

private:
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
    if (!SetUpNetwork()) {
        std::printf("call_first_frame_bench skipped: the veth pair could not be set up\n");
        return 0;
    }
    QCoreApplication application(argc, argv);
    benchmark::RegisterBenchmark("first frame", BM_FirstFrame)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    zor::bench::RatioReporter reporter("orvo", "ffplay");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    summary("first RTP packet -> first frame shown", g_results.orvoPacket, g_results.ffplayPacket,
            kPacketTargetMs, kRatioTarget);
    // ffplay maps its window with its first frame: no ratio.
    summary("window opened -> first frame shown", g_results.orvoOpen, g_results.ffplayOpen,
            std::nullopt, std::nullopt);
    benchmark::Shutdown();
    return g_results.orvoPacket.empty() ? 1 : 0;
}
