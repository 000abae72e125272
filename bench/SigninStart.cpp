// Program start -> registered, as the user sees it: the program Orvo on a
// private desktop (Xvfb with openbox) with an account stored in its profile
// registers at kamailio over UDP, TCP or TLS (the registrar's certificate
// issued by a test root the program trusts through SSL_CERT_FILE), with the
// networking's and the registration's own delays kept. Fresh: the first
// start on a newly made profile; warm: the next start on the same one.
// The time runs from the process's start to the main model's report of
// the registered state (the GUI event that turns the mark to registered),
// read from the program's time-stamped log; its parts come from the same
// log and the engine's (millisecond time stamps, the engine's read once
// the program has ended):
//   bring-up   start -> the networking up as the program hears it (the
//              listeners bound after the networking's delayed reset of
//              2-5 s; the engine's own start within it is printed),
//   delay      networking up -> the registration's start timer expiring
//              (2 s),
//   connect    TCP: the socket's connect -> connected; TLS: -> the
//              handshake done (UDP: none),
//   exchange   first REGISTER out -> its final 200 in (the digest
//              challenge included),
//   shown      200 in -> the registered state reported.
// Beside it, in the same run, baresip started afresh registers the same
// account at the same kamailio over the same transport: its start ->
// REGISTER_OK. No target: the delays are the design's.
// Flags: --register-start-runs=N (3) starts per transport and profile kind.
// SIGNIN_BENCH_LOG=1 prints each start's program log and the engine's
// connection and transport lines.

#include <signal.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BaresipPeer.h"
#include "Core/Base/GuiExecutor.h"
#include "DesktopSession.h"
#include "KamailioCallConfig.h"
#include "KamailioPeer.h"
#include "KamailioRegistrar.h"
#include "PeerProcess.h"
#include "TestFiles.h"
#include "TlsPeers.h"
#include "ZVME/ZVMEMediaEngine.h"

namespace {

using orvo::test::DesktopSession;
using orvo::test::KamailioRegistrar;

constexpr const char* kProfileChild = "SIGNIN_BENCH_PROFILE_CHILD";
constexpr const char* kUser = "alice";
// baresip's account (its account line would cut alice's password).
constexpr const char* kPeerUser = "bob";
constexpr int kLimitMs = 40000;
constexpr int kKamailioSeconds = 900;

struct Transport {
    const char* name;  // as the registrar URI's transport parameter
    bool tls;
};
constexpr Transport kTransports[] = {{"udp", false}, {"tcp", false}, {"tls", true}};

// One start's figures in milliseconds; a part is negative when its line
// was not found.
struct Start {
    double total = -1;
    double engine = -1;  // start -> the engine started, within bring-up
    double bringUp = -1;
    double delay = -1;
    double connect = -1;
    double exchange = -1;
    double shown = -1;
};

// A log line's time stamp ("[2027-01-04 23:35:20.123] ", local time) in ms
// since the epoch.
std::optional<qint64> StampOf(const QString& line) {
    static const QRegularExpression stamp(
        QStringLiteral("^\\[(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})\\.(\\d{3})\\] "));
    const QRegularExpressionMatch m = stamp.match(line);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDateTime when =
        QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid()) {
        return std::nullopt;
    }
    return when.toMSecsSinceEpoch() + m.captured(2).toInt();
}

// An engine log line's time stamp ("Jan 04 23:35:20.123 ", local time, the
// current year) in ms since the epoch.
std::optional<qint64> EngineStampOf(const QString& line) {
    static const QRegularExpression stamp(
        QStringLiteral("^([A-Z][a-z]{2} \\d{2} \\d{2}:\\d{2}:\\d{2})\\.(\\d{3}) "));
    const QRegularExpressionMatch m = stamp.match(line);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDateTime when = QLocale::c().toDateTime(
        QString::number(QDate::currentDate().year()) + QLatin1Char(' ') + m.captured(1),
        QStringLiteral("yyyy MMM dd HH:mm:ss"));
    if (!when.isValid()) {
        return std::nullopt;
    }
    return when.toMSecsSinceEpoch() + m.captured(2).toInt();
}

// The engine's log lines of every file under `folder`, each with its time,
// from `from` on, in time order.
std::vector<std::pair<qint64, QString>> EngineLines(const QString& folder, qint64 from) {
    std::vector<std::pair<qint64, QString>> lines;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (const auto at = EngineStampOf(line); at && *at >= from) {
                lines.emplace_back(*at, line);
            }
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return lines;
}

// The time of the first engine line at or after `from` that contains every
// one of `texts`.
std::optional<qint64> FirstEngineLine(const std::vector<std::pair<qint64, QString>>& lines,
                                      const QStringList& texts, qint64 from) {
    for (const auto& [at, line] : lines) {
        if (at >= from && std::all_of(texts.begin(), texts.end(),
                                      [&](const QString& t) { return line.contains(t); })) {
            return at;
        }
    }
    return std::nullopt;
}

// The time of the first of the program's `lines` that contains every one
// of `texts`.
std::optional<qint64> FirstLine(const QStringList& lines, const QStringList& texts) {
    for (const QString& line : lines) {
        if (std::all_of(texts.begin(), texts.end(),
                        [&](const QString& t) { return line.contains(t); })) {
            return StampOf(line);
        }
    }
    return std::nullopt;
}

double Ms(std::optional<qint64> from, std::optional<qint64> to) {
    return from && to && *to >= *from ? static_cast<double>(*to - *from) : -1;
}

// Stores the account (over `transport` at `registrar`) in the profile under
// XDG_DATA_HOME, as the program keeps it; run in a process of its own.
int PrepareProfile() {
    int argc = 1;
    char name[] = "signin_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const std::string registrar = std::getenv("SIGNIN_BENCH_REGISTRAR");
    auto executor = std::make_shared<orvo::GuiExecutor>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(executor);
    if (!root || root->initialize("Zelvane/Orvo")) {
        std::fprintf(stderr, "the profile's engine did not start\n");
        return 1;
    }
    const auto registration = root->endpoint()->SIPRegistration();
    const bool stored =
        registration->setSIPRegistration(
            "sip:" + KamailioRegistrar::addressOfRecord(kUser), "sip:" + registrar, kUser,
            KamailioRegistrar::password(kUser), std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, true, std::nullopt, std::nullopt) == nullptr &&
        registration->enable() == nullptr;
    return root->terminate() == nullptr && stored ? 0 : 1;
}

std::string Median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
                 values.end());
    if (values.empty()) {
        return "-";
    }
    std::sort(values.begin(), values.end());
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", values[values.size() / 2]);
    return text;
}

std::string List(const std::vector<double>& values) {
    std::string text;
    for (double v : values) {
        char one[32];
        std::snprintf(one, sizeof one, "%.0f", v);
        text += (text.empty() ? "" : ", ") + std::string(one);
    }
    return text;
}

class StartBench {
public:
    StartBench() {
        leaf_ =
            pki_.Issue("registrar", std::string("/CN=") + endpoint::test::kProxyAddress,
                       std::string("subjectAltName=IP:") + endpoint::test::kProxyAddress + "\n");
        const std::string run = dir_.MakeDirectory("kamailio");
        control_ = run + "/ctl";
        port_ = zor::sip::test::FreeSipPort(2);
        const std::string config = endpoint::test::KamailioCallConfig(
            port_, control_, std::nullopt,
            endpoint::test::KamailioTls{static_cast<std::uint16_t>(port_ + 1), leaf_,
                                        leaf_.substr(0, leaf_.size() - 4) + ".key"});
        kamailio_.emplace(dir_.Write("kamailio/kamailio.cfg", config), run, kKamailioSeconds);
        for (int i = 0; i < 300; ++i) {
            if (zor::sip::test::KamailioControl(control_, "core.uptime").find("uptime") !=
                std::string::npos) {
                started_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The program and baresip trust the test root alone.
        ::setenv("SSL_CERT_FILE", pki_.RootCert().c_str(), 1);
    }

    bool started() const { return started_; }
    std::string log() const { return kamailio_ ? kamailio_->Log() : std::string(); }

    std::string registrar(const Transport& t) const {
        return std::string(endpoint::test::kProxyAddress) + ":" +
               std::to_string(t.tls ? port_ + 1 : port_) + ";transport=" + t.name;
    }

    // A fresh profile on a new desktop, then a fresh and a warm start.
    bool run(const Transport& t, Start& fresh, Start& warm, std::string& why) {
        DesktopSession session;
        if (!session.ok()) {
            why = session.why().toStdString();
            return false;
        }
        QProcess prepare;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kProfileChild), QStringLiteral("1"));
        env.insert(QStringLiteral("SIGNIN_BENCH_REGISTRAR"), QString::fromStdString(registrar(t)));
        env.insert(QStringLiteral("XDG_DATA_HOME"), session.xdgFolder("XDG_DATA_HOME"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), session.xdgFolder("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), session.xdgFolder("XDG_STATE_HOME"));
        env.insert(QStringLiteral("HOME"), session.home());
        prepare.setProcessEnvironment(env);
        prepare.setProcessChannelMode(QProcess::MergedChannels);
        prepare.start(QStringLiteral("/proc/self/exe"), {});
        if (!prepare.waitForFinished(kLimitMs) || prepare.exitCode() != 0) {
            why = "the profile was not made: " + prepare.readAll().toStdString();
            return false;
        }
        return once(session, t, fresh, why) && once(session, t, warm, why);
    }

    // baresip started afresh over `t`: its start -> REGISTER_OK.
    double baresip(const Transport& t, std::string& why) {
        zor::test::TempDir dir;
        zor::sip::test::BaresipOptions options;
        options.directory = dir.Path();
        options.user = kPeerUser;
        options.seconds = 120;
        const auto start = std::chrono::steady_clock::now();
        zor::sip::test::BaresipPeer peer(options);
        if (!peer.Ready()) {
            why = "baresip did not start: " + peer.Log();
            return -1;
        }
        const std::string aor = "sip:" + KamailioRegistrar::addressOfRecord(kPeerUser);
        const std::string account = "<" + aor + ";transport=" + t.name +
                                    ">;auth_pass=" + KamailioRegistrar::password(kPeerUser) +
                                    ";outbound=\"sip:" + registrar(t) +
                                    "\";regint=600;answermode=manual";
        if (!peer.Command("uanew", account).ok ||
            peer.WaitEvent("REGISTER_OK", std::chrono::seconds(20)).type.empty()) {
            why = "baresip did not register: " + peer.Log();
            return -1;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        peer.Command("uadel", aor);
        return ms;
    }

private:
    bool once(DesktopSession& session, const Transport& t, Start& s, std::string& why) {
        const QString program = QStringLiteral(ORVO_PROGRAM);
        const qsizetype from = session.log(program).size();
        const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
        std::unique_ptr<QProcess> orvo = session.start(program, {});
        const bool registered = session.waitForLog(
            program, QStringLiteral("RegistrationStateDidChange: state - 3"), kLimitMs, from);
        const QStringList lines =
            session.log(program).mid(from).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (std::getenv("SIGNIN_BENCH_LOG") != nullptr) {
            std::printf("---- %s\n%s\n", t.name, qPrintable(lines.join(QLatin1Char('\n'))));
        }
        const auto shown =
            FirstLine(lines, {QStringLiteral("RegistrationStateDidChange: state - 3")});
        const auto up = FirstLine(lines, {QStringLiteral("Netwroking state is: 2")});
        const auto engineUp = FirstLine(lines, {QStringLiteral("Media engine DID start")});
        ::kill(static_cast<pid_t>(orvo->processId()), SIGTERM);
        orvo->waitForFinished(DesktopSession::kPatienceMs);
        // The engine writes its log through by its exit.
        if (registered && shown) {
            const auto engine = EngineLines(
                session.xdgFolder("XDG_STATE_HOME") + QStringLiteral("/Logs"), startedAt);
            if (std::getenv("SIGNIN_BENCH_LOG") != nullptr) {
                for (const auto& [at, line] : engine) {
                    if (line.contains(QStringLiteral("onnect")) ||
                        line.contains(QStringLiteral("andshake")) ||
                        line.contains(QStringLiteral("sip.transport.in")) ||
                        line.contains(QStringLiteral("Sending SIP REGISTER"))) {
                        std::printf("  engine: %s\n", qPrintable(line.left(200)));
                    }
                }
            }
            const qint64 after = up.value_or(startedAt);
            const auto sending = FirstEngineLine(
                engine,
                {QStringLiteral("sip.RegisterSession"), QStringLiteral("Sending SIP REGISTER")},
                after);
            const qint64 sent = sending.value_or(after);
            const auto connecting =
                FirstEngineLine(engine, {QStringLiteral("connect_socket: connecting to")}, sent);
            // TCP: the socket's connect; TLS: its handshake too.
            const auto connected =
                FirstEngineLine(engine,
                                t.tls ? QStringList{QStringLiteral("SSL connection established")}
                                      : QStringList{QStringLiteral("OnConnected("),
                                                    QStringLiteral("connection establ")},
                                sent);
            const auto request = FirstEngineLine(
                engine, {QStringLiteral("sip.transport.out"), QStringLiteral("REGISTER sip:")},
                sent);
            const auto ok = FirstEngineLine(
                engine, {QStringLiteral("sip.transport.in"), QStringLiteral("SIP/2.0 200")},
                request.value_or(sent));
            s.total = static_cast<double>(*shown - startedAt);
            s.engine = Ms(startedAt, engineUp);
            s.bringUp = Ms(startedAt, up);
            s.delay = Ms(up, sending);
            s.connect = t.name == std::string("udp") ? 0 : Ms(connecting, connected);
            s.exchange = Ms(request, ok);
            s.shown = Ms(ok, shown);
        }
        if (!registered) {
            why = std::string("not registered over ") + t.name + ":\n" +
                  lines.join(QLatin1Char('\n')).right(4000).toStdString() + "\n" +
                  log().substr(log().size() > 3000 ? log().size() - 3000 : 0);
            return false;
        }
        return true;
    }

    zor::test::TempDir dir_;
    zor::net::test::TestPki pki_;
    std::string leaf_;
    std::string control_;
    std::uint16_t port_ = 0;
    std::optional<zor::sip::test::KamailioProcess> kamailio_;
    bool started_ = false;
};

int ReadStartRuns(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--register-start-runs=", 22) == 0) {
            runs = std::max(1, std::atoi(argv[i] + 22));
        }
    }
    return runs;
}

}  // namespace

bool InProfileChild() {
    return std::getenv(kProfileChild) != nullptr;
}

int RunProfileChild() {
    return PrepareProfile();
}

int RunStartBench(int argc, char** argv) {
    const int runs = ReadStartRuns(argc, argv);
    if (!KamailioRegistrar::available() || !zor::sip::test::HaveKamailioTls() ||
        !zor::sip::test::HaveBaresip()) {
        std::printf("start bench skipped: kamailio, its tls module or baresip is missing\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    StartBench bench;
    if (!bench.started()) {
        std::fprintf(stderr, "kamailio did not start:\n%s\n", bench.log().c_str());
        return 1;
    }
    int result = 0;
    for (const Transport& t : kTransports) {
        std::vector<Start> fresh, warm;
        std::vector<double> peer;
        for (int run = 0; run < runs; ++run) {
            Start f, w;
            std::string why;
            if (!bench.run(t, f, w, why)) {
                std::fprintf(stderr, "%s run %d: %s\n", t.name, run, why.c_str());
                result = 1;
                break;
            }
            fresh.push_back(f);
            warm.push_back(w);
            const double theirs = bench.baresip(t, why);
            if (theirs < 0) {
                std::fprintf(stderr, "%s run %d: %s\n", t.name, run, why.c_str());
            }
            peer.push_back(theirs);
        }
        for (const auto& [kind, starts] :
             {std::pair<const char*, const std::vector<Start>*>{"fresh", &fresh},
              std::pair<const char*, const std::vector<Start>*>{"warm", &warm}}) {
            std::vector<double> total, engine, up, delay, connect, exchange, shown;
            for (const Start& s : *starts) {
                total.push_back(s.total);
                engine.push_back(s.engine);
                up.push_back(s.bringUp);
                delay.push_back(s.delay);
                connect.push_back(s.connect);
                exchange.push_back(s.exchange);
                shown.push_back(s.shown);
            }
            std::printf(
                "start -> registered shown, %s, %s profile, median of %zu: %s ms (runs %s); "
                "parts: bring-up %s ms (the engine started at %s ms), registration delay %s ms, "
                "connect %s ms, REGISTER -> 200 %s ms, 200 -> shown %s ms\n",
                t.name, kind, starts->size(), Median(total).c_str(), List(total).c_str(),
                Median(up).c_str(), Median(engine).c_str(), Median(delay).c_str(),
                Median(connect).c_str(), Median(exchange).c_str(), Median(shown).c_str());
        }
        std::printf("  baresip start -> REGISTER_OK, %s, median %s ms (runs %s)\n", t.name,
                    Median(peer).c_str(), List(peer).c_str());
        std::fflush(stdout);
    }
    return result;
}
