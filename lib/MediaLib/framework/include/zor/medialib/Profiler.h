#pragma once

#include "zor/base/NtpTime.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zor::base {
class SettingsIO;
}

namespace zor::medialib {

// How long the named processing jobs of media filters take. A filter makes
// its job once (CreateJob) and brackets each run with StartJob and EndJob;
// the first 8 runs of a job warm up and are not measured. Every operation
// takes the profiler's lock; a lock that cannot be taken throws
// std::system_error. Durations come from NtpTime::HighResolutionNow, i.e.
// the engine clock.
class Profiler {
public:
    static constexpr unsigned kNoJob = 0xFFFFFFFFu;
    static constexpr std::size_t kHistory = 129;
    static constexpr int kWarmUpRuns = 8;

    // One job's record; changed only under its profiler's lock.
    struct Job {
        Job(unsigned id, const std::string& name);

        void Start();
        void Stop();
        void Cancel();
        // Clears the measurements; warm-up stays where it is.
        void Reset();

        unsigned id;
        std::string name;
        int warm_up_runs = kWarmUpRuns;
        int depth = 0;  // nesting of open starts
        zor::base::NtpTime total;
        zor::base::NtpTime last;
        zor::base::NtpTime start;
        std::uint32_t count = 0;
        std::deque<zor::base::NtpTime> history;  // newest last
    };

    // While disabled, jobs are neither created nor measured. Read on the
    // media threads, set from control code.
    bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }

    // kNoJob while disabled; else the first free id.
    unsigned CreateJob(const std::string& name);
    // Works while disabled too; kNoJob and unknown ids are ignored.
    void DeleteJob(unsigned id);
    void StartJob(unsigned id);
    void EndJob(unsigned id);
    void CancelJob(unsigned id);
    void ResetJob(unsigned id);
    // Deletes every job.
    void Reset();

    // The jobs in id order. Their fields change under the lock while they run:
    // read them only with the profiler disabled, or use CopyJobs.
    std::vector<std::shared_ptr<Job>> GetJobs() const;
    // Copies of the jobs in id order, taken under the lock.
    std::vector<Job> CopyJobs() const;
    // A copy of one job, taken under the lock; none for an empty slot.
    std::optional<Job> GetJob(unsigned id) const;

private:
    template <class F>
    void WithJob(unsigned id, F f);

    std::atomic<bool> m_enabled{true};
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<Job>> m_jobs;  // by id; a deleted job leaves null
};

// The process-wide profiler, made (enabled) on the first call after start or
// after ClearGlobalProfiler.
std::shared_ptr<Profiler> GetGlobalProfiler();
// Drops the process-wide reference; holders keep theirs.
void ClearGlobalProfiler();

// Per job: name and id, runs, the total, average and last durations in
// seconds (3 significant digits). Empty for no jobs.
std::string GetFormattedJobTotals(const Profiler& profiler);
// "Task name,Count,Last QPC time,Total QPC time" and a row per job; empty for
// no jobs.
std::string GetCSVFormattedJobTotals(const Profiler& profiler);

// The CSV report's file: the configured folder (blanks trimmed) + "/" +
// "Profiler-" + timestamp + ".csv"; empty when no folder is configured.
std::string ProfilerReportPath(std::string_view folder, std::string_view timestamp);

// Sets the enabled flag from settingkeys::ENABLE_PROFILER (default false).
void LoadProfilerSettings(Profiler& profiler, const zor::base::SettingsIO& settings);

// The dump of a media clean-up, when the profiler is enabled: disables it,
// writes the text report to the debug log ("medialib.profiler") and the CSV
// report into the folder settingkeys::PROFILER_PATH names (file named from
// GetTimestamp(); skipped silently when it cannot be written), then enables it
// again.
void DumpProfiler(Profiler& profiler, const zor::base::SettingsIO& settings);

}  // namespace zor::medialib
