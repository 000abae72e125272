#pragma once

#include "zor/base/NtpTime.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace zor::medialib {

// Timing of the numbered processing jobs of the filters of one graph.
class Profiler {
public:
    static constexpr std::size_t kRecentRuns = 129;

    struct Job {
        std::uint64_t completed = 0;
        std::deque<zor::base::NtpTime> recent;  // durations, newest last
    };

    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    // Records one completed run of `job` that took `duration`.
    void AddRun(unsigned job, zor::base::NtpTime duration);
    // A copy of the job's record (empty when it never ran).
    Job GetJob(unsigned job) const;

private:
    mutable std::mutex m_mutex;
    bool m_enabled = false;
    std::map<unsigned, Job> m_jobs;
};

// The process-wide profiler for filters that are given none.
std::shared_ptr<Profiler> GetGlobalProfiler();

}  // namespace zor::medialib
