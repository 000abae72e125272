// Cold start of the program Orvo beside linphone-desktop 4.4 in the same run,
// each start on a private desktop of its own (Xvfb with openbox, the
// whole-program tests' DesktopSession, HOME and XDG folders of its own):
//   exec -> first paint (its window mapped and painted by the content rule),
//   exec -> engine up (Orvo: "Media engine DID start" in its output;
//           linphone: its main window painted),
// on a fresh profile (empty folders) and warm (a second start on the folders
// the first left); then, warm, the resident memory after 10 s idle (and at
// 40 s, and its peak between) and the CPU time over the next 30 s, children
// included.
// Targets (warm): first paint <= 0.5 s and <= 1/3 of linphone's; engine
// <= 1.5 s (fresh <= 2.5 s); RSS <= 150 MB and <= 0.6 x linphone's; idle
// CPU <= 1 %.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesktopSession.h"
#include "RatioReporter.h"

namespace {

using orvo::test::DesktopSession;

struct Program {
    const char* name;  // in the benchmarks' names
    QString path;
    QString title;       // of its main window
    QString engineLine;  // empty: the main window stands for it
};

const Program kOrvo{"orvo", QStringLiteral(ORVO_PROGRAM), QStringLiteral("Orvo"),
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

// Warm: the resident memory after 10 s idle, the CPU time over 30 s more.
void BM_Idle(benchmark::State& state, const Program& program) {
    for (auto _ : state) {
        DesktopSession session;
        if (!session.ok()) {
            state.SkipWithError(session.why().toStdString().c_str());
            return;
        }
        Start first = start(session, program);
        quit(first);
        Start run = start(session, program);
        if (!first.failure.isEmpty() || !run.failure.isEmpty()) {
            quit(run);
            state.SkipWithError((first.failure + run.failure).toStdString().c_str());
            return;
        }
        const auto pid = static_cast<pid_t>(run.process->processId());
        QThread::sleep(10);
        const double rss = residentBytes(pid);
        keepSmaps(pid);
        const double cpuBefore = cpuSeconds(pid);
        // The 10 s sample can meet work the program does once at that time
        // (Orvo's environment report starts a helper): the 30 s after it
        // are sampled every 100 ms for the peak, and once more at the end.
        QElapsedTimer clock;
        clock.start();
        double peak = rss;
        while (clock.nsecsElapsed() < 30'000'000'000) {
            QThread::msleep(100);
            peak = std::max(peak, residentBytes(pid));
        }
        const double cpu = cpuSeconds(pid) - cpuBefore;
        const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double settled = residentBytes(pid);
        quit(run);
        state.SetIterationTime(wall);
        state.counters["rss_mb"] = rss / 1e6;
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
    for (const Program* program : {&kOrvo, &kLinphone}) {
        benchmark::RegisterBenchmark(
            (std::string("BM_Idle/") + program->name).c_str(),
            [program](benchmark::State& state) { BM_Idle(state, *program); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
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
    reporter.printCounter("RSS after 10 s idle, warm", "BM_Idle/orvo", "BM_Idle/linphone", "rss_mb",
                          "MB", 150, 0.6);
    reporter.printCounter("RSS after 40 s idle, warm", "BM_Idle/orvo", "BM_Idle/linphone",
                          "rss_40s_mb", "MB", 150, 0.6);
    reporter.printCounter("RSS peak over 10-40 s idle, warm", "BM_Idle/orvo", "BM_Idle/linphone",
                          "rss_peak_mb", "MB", std::nullopt, std::nullopt);
    reporter.printCounter("CPU over 30 s idle, warm", "BM_Idle/orvo", "BM_Idle/linphone", "cpu_pct",
                          "%", 1, std::nullopt);
    benchmark::Shutdown();
    return 0;
}
