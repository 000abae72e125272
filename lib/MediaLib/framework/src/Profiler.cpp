#include "zor/medialib/Profiler.h"

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/MediaUtils.h"
#include "zor/medialib/SettingKeys.h"

#include <fstream>
#include <sstream>

namespace zor::medialib {

using zor::base::NtpTime;

Profiler::Job::Job(unsigned id_, const std::string& name_) : id(id_), name(name_) {}

void Profiler::Job::Start() {
    if (warm_up_runs > 0) {
        return;
    }
    if (depth++ == 0) {
        start = NtpTime::HighResolutionNow();
    }
}

void Profiler::Job::Stop() {
    if (warm_up_runs > 0) {
        --warm_up_runs;
        return;
    }
    if (--depth == 0) {
        last = NtpTime::HighResolutionNow() - start;
        total += last;
        ++count;
        if (history.size() >= kHistory) {
            history.pop_front();
        }
        history.push_back(last);
    }
    if (depth < 0) {
        depth = 0;
    }
}

void Profiler::Job::Cancel() {
    if (warm_up_runs > 0) {
        return;
    }
    depth = depth > 0 ? depth - 1 : 0;
}

void Profiler::Job::Reset() {
    count = 0;
    depth = 0;
    total = last = start = NtpTime::ZERO_TIME;
    history.clear();
}

unsigned Profiler::CreateJob(const std::string& name) {
    if (!IsEnabled()) {
        return kNoJob;
    }
    std::lock_guard lock(m_lock);
    std::size_t index = 0;
    while (index < m_jobs.size() && m_jobs[index]) {
        ++index;
    }
    auto job = std::make_shared<Job>(static_cast<unsigned>(index), name);
    if (index == m_jobs.size()) {
        m_jobs.push_back(std::move(job));
    } else {
        m_jobs[index] = std::move(job);
    }
    return static_cast<unsigned>(index);
}

void Profiler::DeleteJob(unsigned id) {
    std::lock_guard lock(m_lock);
    if (id < m_jobs.size()) {
        m_jobs[id].reset();
    }
}

template <class F>
void Profiler::WithJob(unsigned id, F f) {
    if (!IsEnabled()) {
        return;
    }
    std::lock_guard lock(m_lock);
    if (id < m_jobs.size() && m_jobs[id]) {
        f(*m_jobs[id]);
    }
}

void Profiler::StartJob(unsigned id) {
    WithJob(id, [](Job& j) { j.Start(); });
}

void Profiler::EndJob(unsigned id) {
    WithJob(id, [](Job& j) { j.Stop(); });
}

void Profiler::CancelJob(unsigned id) {
    WithJob(id, [](Job& j) { j.Cancel(); });
}

void Profiler::ResetJob(unsigned id) {
    WithJob(id, [](Job& j) { j.Reset(); });
}

void Profiler::Reset() {
    std::lock_guard lock(m_lock);
    m_jobs.clear();
}

std::vector<std::shared_ptr<Profiler::Job>> Profiler::GetJobs() const {
    std::lock_guard lock(m_lock);
    std::vector<std::shared_ptr<Job>> jobs;
    for (const auto& job : m_jobs) {
        if (job) {
            jobs.push_back(job);
        }
    }
    return jobs;
}

std::vector<Profiler::Job> Profiler::CopyJobs() const {
    std::lock_guard lock(m_lock);
    std::vector<Job> jobs;
    for (const auto& job : m_jobs) {
        if (job) {
            jobs.push_back(*job);
        }
    }
    return jobs;
}

std::optional<Profiler::Job> Profiler::GetJob(unsigned id) const {
    std::lock_guard lock(m_lock);
    if (id < m_jobs.size() && m_jobs[id]) {
        return *m_jobs[id];
    }
    return std::nullopt;
}

namespace {

std::mutex& GlobalLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<Profiler>& GlobalProfiler() {
    static std::shared_ptr<Profiler> profiler;
    return profiler;
}

double Seconds(const NtpTime& d) {
    return d.TotalSeconds();
}

std::ostringstream ReportStream() {
    std::ostringstream out;
    out.precision(3);
    return out;
}

}  // namespace

std::shared_ptr<Profiler> GetGlobalProfiler() {
    std::lock_guard lock(GlobalLock());
    auto& profiler = GlobalProfiler();
    if (!profiler) {
        profiler = std::make_shared<Profiler>();
    }
    return profiler;
}

void ClearGlobalProfiler() {
    std::lock_guard lock(GlobalLock());
    GlobalProfiler().reset();
}

std::string GetFormattedJobTotals(const Profiler& profiler) {
    std::ostringstream out = ReportStream();
    for (const Profiler::Job& job : profiler.CopyJobs()) {
        const double average = job.count == 0 ? 0.0 : Seconds(job.total) / job.count;
        out << "Task " << job.name << " (#" << job.id << "):\n"
            << "    Num captures:           " << job.count << "\n"
            << "    Total QPC count:        " << Seconds(job.total) << "\n"
            << "    Avg QPC time:           " << average << "\n"
            << "    Last QPC delta:         " << Seconds(job.last) << "\n"
            << "    Avg time per instance:  " << average << "\n"
            << "    Last time:              " << Seconds(job.last) << "\n";
    }
    return out.str();
}

std::string GetCSVFormattedJobTotals(const Profiler& profiler) {
    const std::vector<Profiler::Job> jobs = profiler.CopyJobs();
    if (jobs.empty()) {
        return {};
    }
    std::ostringstream out = ReportStream();
    out << "Task name,Count,Last QPC time,Total QPC time\n";
    for (const Profiler::Job& job : jobs) {
        out << job.name << "," << job.count << "," << Seconds(job.last) << "," << Seconds(job.total)
            << ",\n";
    }
    return out.str();
}

std::string ProfilerReportPath(std::string_view folder, std::string_view timestamp) {
    constexpr std::string_view kBlanks = " \t\n\f\r";
    const auto first = folder.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    folder = folder.substr(first, folder.find_last_not_of(kBlanks) - first + 1);
    std::string path(folder);
    if (path.back() != '/') {
        path += '/';
    }
    path += "Profiler-";
    path += timestamp;
    path += ".csv";
    return path;
}

void LoadProfilerSettings(Profiler& profiler, const zor::base::SettingsIO& settings) {
    profiler.SetEnabled(settings.ReadBoolean(settingkeys::ENABLE_PROFILER, false));
}

void DumpProfiler(Profiler& profiler, const zor::base::SettingsIO& settings) {
    if (!profiler.IsEnabled()) {
        return;
    }
    profiler.SetEnabled(false);
    zor::log::Category& log = zor::log::Category::GetInstance("medialib.profiler");
    if (log.IsEnabledFor(zor::log::Priority::Debug)) {
        log.LogText(zor::log::Priority::Debug, "Dumping profiling statistics");
        log.LogText(zor::log::Priority::Debug, GetFormattedJobTotals(profiler));
    }
    const std::string path =
        ProfilerReportPath(settings.ReadString(settingkeys::PROFILER_PATH, ""), GetTimestamp());
    if (!path.empty()) {
        const std::string csv = GetCSVFormattedJobTotals(profiler);
        if (!csv.empty()) {
            std::ofstream file(path, std::ios::out | std::ios::trunc);
            if (file) {
                file << csv << "\n";
            }
        }
    }
    profiler.SetEnabled(true);
}

}  // namespace zor::medialib
