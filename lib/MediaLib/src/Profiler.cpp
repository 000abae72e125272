#include "zor/medialib/Profiler.h"

namespace zor::medialib {

bool Profiler::IsEnabled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
}

void Profiler::SetEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled = enabled;
}

void Profiler::AddRun(unsigned job, zor::base::NtpTime duration) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Job& j = m_jobs[job];
    ++j.completed;
    j.recent.push_back(duration);
    if (j.recent.size() > kRecentRuns) {
        j.recent.pop_front();
    }
}

Profiler::Job Profiler::GetJob(unsigned job) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_jobs.find(job);
    return it == m_jobs.end() ? Job{} : it->second;
}

std::shared_ptr<Profiler> GetGlobalProfiler() {
    static const std::shared_ptr<Profiler> global = std::make_shared<Profiler>();
    return global;
}

}  // namespace zor::medialib
