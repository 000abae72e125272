// Cold start of the program Orvo beside linphone-desktop 4.4 in the same run,
// each start on a private desktop of its own (Xvfb with openbox, the
// whole-program tests' DesktopSession, HOME and XDG folders of its own):
//   exec -> first paint (its window mapped and painted by the content rule),
//   exec -> engine up (Orvo: "Media engine DID start" in its output;
//           linphone: its main window painted),
// on a fresh profile (empty folders) and warm (a second start on the folders
// the first left); then idle, on a fresh profile, warm, and warm signed in
// (an account on kamailio, registered; Orvo alice, linphone bob): the
// resident memory after 10 s (its private part, and the threads), at 30 s
// and 40 s, its peak between, and the CPU time over 10-40 s, children
// included. Runs itself in a network namespace of its own (kamailio on
// 127.0.0.2, the programs' SIP ports).
// Targets: first paint (warm) <= 0.5 s and <= 1/3 of linphone's; engine
// <= 1.5 s (fresh <= 2.5 s); RSS at 30 s idle <= 150 MB and <= 0.6 x
// linphone's, fresh and signed in; idle CPU <= 1 %.
// ORVO_BENCH_PROGRAM names another build of the program to measure (a
// before-and-after comparison in the same run conditions).

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesktopSession.h"
#include "KamailioRegistrar.h"
#include "NamespaceReexec.h"
#include "RatioReporter.h"
#include "RegisteredProfile.h"

namespace {

using orvo::test::DesktopSession;
using orvo::test::KamailioRegistrar;

constexpr const char* kChildFlag = "ORVO_COLD_START_BENCH_CHILD";

struct Program {
    const char* name;  // in the benchmarks' names
    QString path;
    QString title;       // of its main window
    QString engineLine;  // empty: the main window stands for it
};

QString orvoProgram() {
    const QString other = qEnvironmentVariable("ORVO_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(ORVO_PROGRAM) : other;
}

const Program kOrvo{"orvo", orvoProgram(), QStringLiteral("Orvo"),
                    QStringLiteral("Media engine DID start")};
const Program kLinphone{"linphone", QStringLiteral("linphone"), QStringLiteral("Linphone"), {}};

// The process and its descendants now.
std::vector<pid_t> processTree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0) {
                continue;
            }
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray text = stat.readAll();
            // "pid (comm) state ppid ...": comm may hold spaces.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1) {
                children[static_cast<pid_t>(fields[1].toInt())].push_back(pid);
            }
        }
        ::closedir(proc);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (pid_t child : children[tree[i]]) {
            tree.push_back(child);
        }
    }
    return tree;
}

// VmRSS of the tree in bytes.
double residentBytes(pid_t root) {
    double bytes = 0;
    for (pid_t pid : processTree(root)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                bytes += line.mid(6).trimmed().split(' ').front().toDouble() * 1024;
            }
        }
    }
    return bytes;
}

// Private_Clean + Private_Dirty of the tree in bytes, and its threads.
struct Footprint {
    double privateBytes = 0;
    int threads = 0;
};
Footprint footprint(pid_t root) {
    Footprint sum;
    for (pid_t pid : processTree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (rollup.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : rollup.readAll().split('\n')) {
                if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:")) {
                    sum.privateBytes +=
                        line.mid(line.indexOf(':') + 1).trimmed().split(' ').front().toDouble() *
                        1024;
                }
            }
        }
        if (DIR* tasks = ::opendir(QStringLiteral("/proc/%1/task").arg(pid).toLocal8Bit())) {
            while (const dirent* entry = ::readdir(tasks)) {
                sum.threads += entry->d_name[0] != '.';
            }
            ::closedir(tasks);
        }
    }
    return sum;
}

// With ORVO_BENCH_SMAPS naming a folder, each process of the tree leaves
// its command line and /proc/<pid>/smaps there as <pid>.smaps at the 10 s
// sample: to see what holds the memory.
void keepSmaps(pid_t root) {
    const QString folder = qEnvironmentVariable("ORVO_BENCH_SMAPS");
    if (folder.isEmpty()) {
        return;
    }
    for (pid_t pid : processTree(root)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
        QFile copy(folder + QStringLiteral("/%1.smaps").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && smaps.open(QIODevice::ReadOnly) &&
            copy.open(QIODevice::WriteOnly)) {
            copy.write(cmdline.readAll().replace('\0', ' ') + "\n");
            copy.write(smaps.readAll());
        }
    }
}

// utime + stime of the tree in seconds (the reaped children's too).
double cpuSeconds(pid_t root) {
    double ticks = 0;
    for (pid_t pid : processTree(root)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // After comm: state is field 3, utime 14, stime 15, cutime 16, cstime 17.
        if (fields.size() > 14) {
            for (int i = 11; i <= 14; ++i) {
                ticks += fields[i].toDouble();
            }
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Start {
    std::unique_ptr<QProcess> process;
    double paintSeconds = 0;
    double engineSeconds = 0;
    QString failure;  // empty when both came
};

// Starts the program in the session and waits for its first paint and its
// engine.
Start start(DesktopSession& session, const Program& program) {
    Start run;
    const qsizetype logged = session.log(program.path).size();
    QElapsedTimer clock;
    clock.start();
    run.process = session.start(program.path);
    const unsigned long window = session.waitForWindow(program.title);
    if (window == 0 || !session.waitForContent(window)) {
        run.failure = program.title + QStringLiteral(": no painted window; ") +
                      session.log(program.path).right(2000);
        return run;
    }
    run.paintSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (program.engineLine.isEmpty()) {
        run.engineSeconds = run.paintSeconds;
        return run;
    }
    if (!session.waitForLog(program.path, program.engineLine, DesktopSession::kPatienceMs,
                            logged)) {
        run.failure = program.title + QStringLiteral(": no \"") + program.engineLine +
                      QStringLiteral("\"; ") + session.log(program.path).right(2000);
        return run;
    }
    run.engineSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    return run;
}

void quit(Start& run) {
    if (run.process && run.process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(run.process->processId()), SIGTERM);
        if (!run.process->waitForFinished(DesktopSession::kPatienceMs)) {
            run.process->kill();
            run.process->waitForFinished(DesktopSession::kPatienceMs);
        }
    }
}

// One start per iteration on a new session; warm: after a first start and
// quit on the same folders.
void BM_Start(benchmark::State& state, const Program& program, bool warm) {
    double paint = 0;
    double engine = 0;
    for (auto _ : state) {
        DesktopSession session;
        if (!session.ok()) {
            state.SkipWithError(session.why().toStdString().c_str());
            return;
        }
        if (warm) {
            Start first = start(session, program);
            quit(first);
            if (!first.failure.isEmpty()) {
                state.SkipWithError(first.failure.toStdString().c_str());
                return;
            }
        }
        Start run = start(session, program);
        quit(run);
        if (!run.failure.isEmpty()) {
            state.SkipWithError(run.failure.toStdString().c_str());
            return;
        }
        state.SetIterationTime(run.paintSeconds);
        paint += run.paintSeconds;
        engine += run.engineSeconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["paint_ms"] = paint * 1e3 / n;
    state.counters["engine_ms"] = engine * 1e3 / n;
}

enum class Profile { Fresh, Warm, SignedIn };

constexpr const char* profileName(Profile profile) {
    return profile == Profile::Fresh ? "fresh" : profile == Profile::Warm ? "warm" : "signed_in";
}

// The account each program signs in with.
std::string accountUser(const Program& program) {
    return &program == &kOrvo ? "alice" : "bob";
}

// Writes linphone's configuration with `user`'s account on `registrar`
// before its first start.
bool prepareLinphoneAccount(const DesktopSession& session, const KamailioRegistrar& registrar,
                            const std::string& user) {
    const QString folder = session.xdgFolder("XDG_CONFIG_HOME") + QStringLiteral("/linphone");
    if (!QDir().mkpath(folder)) {
        return false;
    }
    QFile rc(folder + QStringLiteral("/linphonerc"));
    if (!rc.open(QIODevice::WriteOnly)) {
        return false;
    }
    const std::string domain = "127.0.0.2";
    const std::string text = "[sip]\ndefault_proxy=0\n\n[proxy_0]\nreg_proxy=<sip:" +
                             registrar.hostPort() + ";transport=udp>\nreg_identity=sip:" +
                             KamailioRegistrar::addressOfRecord(user) +
                             "\nreg_expires=3600\nreg_sendregister=1\npublish=0\n\n"
                             "[auth_info_0]\nusername=" +
                             user + "\npasswd=" + KamailioRegistrar::password(user) +
                             "\ndomain=" + domain + "\n";
    return rc.write(text.c_str()) == static_cast<qint64>(text.size());
}

// Idle after the start on `profile`: the resident memory (its private part,
// the threads) 10 s after the first paint, at 30 s and 40 s, its peak
// between, and the CPU time over 10-40 s.
void BM_Idle(benchmark::State& state, const Program& program, Profile profile) {
    for (auto _ : state) {
        std::optional<KamailioRegistrar> registrar;
        DesktopSession session;
        if (!session.ok()) {
            state.SkipWithError(session.why().toStdString().c_str());
            return;
        }
        const std::string user = accountUser(program);
        if (profile == Profile::SignedIn) {
            if (!KamailioRegistrar::available()) {
                state.SkipWithError("kamailio is not installed");
                return;
            }
            registrar.emplace(180);
            if (!registrar->started()) {
                state.SkipWithError(("kamailio: " + registrar->log()).c_str());
                return;
            }
            if (&program == &kOrvo) {
                orvo::test::prepareRegisteredProfile(session, *registrar, {.user = user});
            } else if (!prepareLinphoneAccount(session, *registrar, user)) {
                state.SkipWithError("linphone's configuration cannot be written");
                return;
            }
        }
        if (profile != Profile::Fresh) {
            Start first = start(session, program);
            quit(first);
            if (!first.failure.isEmpty()) {
                state.SkipWithError(first.failure.toStdString().c_str());
                return;
            }
        }
        QElapsedTimer sincePaint;
        Start run = start(session, program);
        sincePaint.start();
        if (!run.failure.isEmpty()) {
            quit(run);
            state.SkipWithError(run.failure.toStdString().c_str());
            return;
        }
        if (registrar && !registrar->waitBound(user, true, 30)) {
            quit(run);
            state.SkipWithError((program.title + QStringLiteral(": not registered; ") +
                                 session.log(program.path).right(2000))
                                    .toStdString()
                                    .c_str());
            return;
        }
        const auto pid = static_cast<pid_t>(run.process->processId());
        const auto until = [&](qint64 ms) {
            while (sincePaint.elapsed() < ms) {
                QThread::msleep(std::min<qint64>(100, ms - sincePaint.elapsed()));
            }
        };
        until(10'000);
        const double rss = residentBytes(pid);
        const Footprint held = footprint(pid);
        keepSmaps(pid);
        const double cpuBefore = cpuSeconds(pid);
        // The 10 s sample can meet work the program does once at that time
        // (Orvo's environment report starts a helper): the 30 s after it
        // are sampled every 100 ms for the peak, and once more at the end.
        QElapsedTimer clock;
        clock.start();
        double peak = rss;
        double at30 = 0;
        while (clock.nsecsElapsed() < 30'000'000'000) {
            QThread::msleep(100);
            const double now = residentBytes(pid);
            peak = std::max(peak, now);
            if (at30 == 0 && sincePaint.elapsed() >= 30'000) {
                at30 = now;
            }
        }
        const double cpu = cpuSeconds(pid) - cpuBefore;
        const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double settled = residentBytes(pid);
        quit(run);
        state.SetIterationTime(wall);
        state.counters["rss_mb"] = rss / 1e6;
        state.counters["private_mb"] = held.privateBytes / 1e6;
        state.counters["threads"] = held.threads;
        state.counters["rss_30s_mb"] = at30 / 1e6;
        state.counters["rss_40s_mb"] = settled / 1e6;
        state.counters["rss_peak_mb"] = peak / 1e6;
        state.counters["cpu_pct"] = cpu * 100 / wall;
    }
}

// The console table, and the counters of each run for the summary.
class StartReporter : public zor::bench::RatioReporter {
public:
    StartReporter() : RatioReporter(kOrvo.name, kLinphone.name) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (median || run.run_type == Run::RT_Iteration)) {
                for (const auto& [name, counter] : run.counters) {
                    auto& slot = counters_[run.run_name.function_name][name];
                    if (median || !slot) {
                        slot = counter.value;
                    }
                }
            }
        }
        RatioReporter::ReportRuns(runs);
    }

    std::optional<double> counter(const std::string& run, const std::string& name) const {
        if (auto it = counters_.find(run); it != counters_.end()) {
            if (auto value = it->second.find(name); value != it->second.end()) {
                return value->second;
            }
        }
        return std::nullopt;
    }

    // "<what>: orvo <x> <unit> (target <= <t> <unit>) met" (no target: the
    // figure alone), with linphone's
    // and the ratio when `ratioTarget` is given.
    void printCounter(const char* what, const std::string& run, const std::string& peerRun,
                      const std::string& name, const char* unit,
                      std::optional<double> target, std::optional<double> ratioTarget) const {
        const std::optional<double> ours = counter(run, name);
        const std::optional<double> theirs = counter(peerRun, name);
        if (!ours) {
            PrintNote("%s: not measured\n", what);
            return;
        }
        std::string line = std::string(what) + ": orvo " + format(*ours) + " " + unit;
        if (target) {
            line += " (target <= " + format(*target) + " " + unit + ") " +
                    (*ours <= *target ? "met" : "MISSED");
        }
        if (theirs) {
            line += ", linphone " + format(*theirs) + " " + unit;
            if (*theirs > 0) {
                const double ratio = *ours / *theirs;
                line += ", ratio " + format(ratio);
                if (ratioTarget) {
                    line += " (target <= " + format(*ratioTarget) + ") " +
                            (ratio <= *ratioTarget ? "met" : "MISSED");
                }
            }
        }
        PrintNote("%s\n", line.c_str());
    }

private:
    static std::string format(double value) {
        char text[32];
        std::snprintf(text, sizeof text, value < 10 ? "%.2f" : "%.0f", value);
        return text;
    }

    std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!bench::InNamespaceCopy(kChildFlag)) {
        return bench::ReexecInNamespaces(
            argc, argv, "-rn", kChildFlag,
            "orvo_cold_start_bench skipped: network namespaces are refused here");
    }
    // The loopback, and a link that is up as a host's network would be.
    if (std::system("ip link set lo up && ip link add velmora0 type veth peer name velmora1 && "
                    "ip addr add 10.77.0.1/24 dev velmora0 && ip link set velmora1 up && "
                    "ip link set velmora0 up") != 0) {
        std::printf("orvo_cold_start_bench skipped: the namespace's links cannot be set up\n");
        return 0;
    }
    QCoreApplication application(argc, argv);
    for (const Program* program : {&kOrvo, &kLinphone}) {
        for (const bool warm : {false, true}) {
            benchmark::RegisterBenchmark(
                (std::string("BM_Start/") + program->name + (warm ? "/warm" : "/fresh")).c_str(),
                [program, warm](benchmark::State& state) { BM_Start(state, *program, warm); })
                ->UseManualTime()
                ->Iterations(1)
                ->Repetitions(3)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const Profile profile : {Profile::Fresh, Profile::Warm, Profile::SignedIn}) {
        for (const Program* program : {&kOrvo, &kLinphone}) {
            benchmark::RegisterBenchmark(
                (std::string("BM_Idle/") + program->name + "/" + profileName(profile)).c_str(),
                [program, profile](benchmark::State& state) {
                    BM_Idle(state, *program, profile);
                })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
    StartReporter reporter;
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("first paint, warm", "BM_Start/orvo/warm", "BM_Start/linphone/warm",
                        1.0 / 3);
    reporter.PrintTarget("first paint, warm", "BM_Start/orvo/warm", 0.5e9);
    reporter.PrintRatio("first paint, fresh", "BM_Start/orvo/fresh", "BM_Start/linphone/fresh",
                        std::nullopt);
    reporter.printCounter("engine up, warm (linphone: main window)", "BM_Start/orvo/warm",
                          "BM_Start/linphone/warm", "engine_ms", "ms", 1500, std::nullopt);
    reporter.printCounter("engine up, fresh (linphone: main window)", "BM_Start/orvo/fresh",
                          "BM_Start/linphone/fresh", "engine_ms", "ms", 2500, std::nullopt);
    for (const char* profile : {"fresh", "warm", "signed_in"}) {
        const std::string ours = std::string("BM_Idle/orvo/") + profile;
        const std::string theirs = std::string("BM_Idle/linphone/") + profile;
        const auto what = [profile](const char* figure) {
            return std::string(figure) + ", " + profile;
        };
        reporter.printCounter(what("RSS after 10 s idle").c_str(), ours, theirs, "rss_mb", "MB",
                              std::nullopt, std::nullopt);
        reporter.printCounter(what("private memory after 10 s idle").c_str(), ours, theirs,
                              "private_mb", "MB", std::nullopt, std::nullopt);
        reporter.printCounter(what("threads after 10 s idle").c_str(), ours, theirs, "threads", "",
                              std::nullopt, std::nullopt);
        reporter.printCounter(what("RSS after 30 s idle").c_str(), ours, theirs, "rss_30s_mb", "MB",
                              150, 0.6);
        reporter.printCounter(what("RSS after 40 s idle").c_str(), ours, theirs, "rss_40s_mb", "MB",
                              150, 0.6);
        reporter.printCounter(what("RSS peak over 10-40 s idle").c_str(), ours, theirs,
                              "rss_peak_mb", "MB", std::nullopt, std::nullopt);
        reporter.printCounter(what("CPU over 10-40 s idle").c_str(), ours, theirs, "cpu_pct", "%", 1,
                              std::nullopt);
    }
    benchmark::Shutdown();
    return 0;
}
