#pragma once

// The console table as usual, then one line per comparison of our code with
// the library a user would pick instead, e.g.
//   post-to-run latency: velmora 10312 ns, asio 26400 ns, ratio 0.39 (target <= 1.5) met

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Scheduling.h"

namespace zor::bench {

// Per item of a batch: for an iteration that does `count` items, the lines
// give the time per item ("ns per <name>") and, with `bytes` per item, the
// throughput.
struct Items {
    double count = 1;
    const char* name = nullptr;
    double bytes = 0;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    enum class Clock { real, cpu };

    // `ours` and `theirs` name the two sides in the lines ("velmora",
    // "asio").
    RatioReporter(std::string ours, std::string theirs, Clock clock = Clock::real)
        : m_ours(std::move(ours)), m_theirs(std::move(theirs)), m_clock(clock) {}

    // RunBenchmarks with both sides' repetitions interleaved, so a busy spell
    // of the machine falls on both alike; a later argument may turn it off.
    bool RunInterleaved(int argc, char** argv) {
        m_args.assign(argv, argv + argc);
        m_args.insert(m_args.begin() + 1, m_interleave.data());
        int count = static_cast<int>(m_args.size());
        m_args.push_back(nullptr);
        return RunBenchmarks(count, m_args.data());
    }

    // Sets the scheduling class of both sides (--sched=, see Scheduling.h),
    // initialises the library from the command line and runs the selected
    // benchmarks through this reporter; false for an unknown argument.
    bool RunBenchmarks(int& argc, char** argv) {
        if (!SetUpScheduling(argc, argv)) {
            return false;
        }
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            return false;
        }
        benchmark::RunSpecifiedBenchmarks(this);
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const double time =
                m_clock == Clock::real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
            const double ns = time * NsPerUnit(run.time_unit);
            // With repetitions the median stands for the run.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_medianNs[NameOf(run)] = ns;
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_iterationNs[NameOf(run)] = ns;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Nanoseconds per iteration of a run named by its function and arguments
    // ("BM_Channel/1500", "BM_FileSet/caller"); nothing when it did not run
    // or failed.
    std::optional<double> Nanoseconds(const std::string& run) const {
        for (const auto* times : {&m_medianNs, &m_iterationNs}) {
            if (auto it = times->find(run); it != times->end()) {
                return it->second;
            }
        }
        return std::nullopt;
    }

    // Prints "<what>: <ours> .. ns, <theirs> .. ns, ratio .." and, with a
    // target for the ratio, whether it was met; without one, which side is
    // faster. Returns the ratio ours / theirs, or nothing when a side was
    // not measured.
    std::optional<double> PrintRatio(const std::string& what, const std::string& ours,
                                     const std::string& theirs, std::optional<double> target,
                                     const Items& items = {}) const {
        StartSummary();
        const std::optional<double> a = Nanoseconds(ours);
        const std::optional<double> b = Nanoseconds(theirs);
        if (!a || !b || *b <= 0) {
            std::printf("%s: not measured\n", what.c_str());
            return std::nullopt;
        }
        const double ratio = *a / *b;
        std::printf("%s: %s %s, %s %s, ratio %.2f ", what.c_str(), m_ours.c_str(),
                    Describe(*a, items, true).c_str(), m_theirs.c_str(),
                    Describe(*b, items, false).c_str(), ratio);
        if (target) {
            std::printf("(target <= %g) %s\n", *target, ratio <= *target ? "met" : "MISSED");
        } else {
            std::printf("(below 1: %s is faster)\n", m_ours.c_str());
        }
        return ratio;
    }

    // Prints printf-style text of its own among the comparisons.
    // "<what>: <ours> .. us (target <= .. us) met" (or MISSED) for a run with
    // a target of its own; "<what>: not measured" when it did not run.
    void PrintTarget(const char* what, const std::string& run, double targetNs) const {
        if (const std::optional<double> ns = Nanoseconds(run)) {
            PrintNote("%s: %s %.2f us (target <= %g us) %s\n", what, m_ours.c_str(), *ns / 1e3,
                      targetNs / 1e3, *ns <= targetNs ? "met" : "MISSED");
        } else {
            PrintNote("%s: not measured\n", what);
        }
    }
    __attribute__((format(printf, 2, 3))) void PrintNote(const char* format, ...) const {
        StartSummary();
        va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
    }

private:
    static std::string NameOf(const Run& run) {
        const auto& name = run.run_name;
        return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
    }

    static double NsPerUnit(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond:
                return 1e9;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kMicrosecond:
                return 1e3;
            default:
                return 1.0;
        }
    }

    // "0.44 ns", "124.2 ns", "26400 ns per write (8 MB/s)".
    static std::string Describe(double nsPerIteration, const Items& items, bool namePer) {
        const double ns = nsPerIteration / items.count;
        const int digits = ns < 10 ? 2 : ns < 1000 ? 1 : 0;
        char text[64];
        std::snprintf(text, sizeof text, "%.*f ns", digits, ns);
        std::string line = text;
        if (namePer && items.name != nullptr) {
            line += std::string(" per ") + items.name;
        }
        if (items.bytes > 0) {
            std::snprintf(text, sizeof text, " (%.0f MB/s)", items.bytes * 1e3 / ns);
            line += text;
        }
        return line;
    }

    // The lines follow the table after one empty line, the scheduling class
    // of both sides first.
    void StartSummary() const {
        if (!m_summaryStarted) {
            std::printf("\n%s\n", g_scheduling.line.c_str());
            m_summaryStarted = true;
        }
    }

    const std::string m_ours;
    const std::string m_theirs;
    const Clock m_clock;
    std::map<std::string, double> m_medianNs;
    std::map<std::string, double> m_iterationNs;
    std::string m_interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> m_args;
    mutable bool m_summaryStarted = false;
};

}  // namespace zor::bench
