#include "IdleClock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/base/Thread.h"

namespace zor::base::test {

namespace {

// The text of a small /proc file; empty when it cannot be read.
std::string ReadSmall(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The state letter of a "stat" line: "tid (name) S ..."; the name may hold
// blanks and parentheses. 0 when unreadable.
char StateOf(const std::string& stat) {
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 ? stat[close + 2] : 0;
}

std::vector<std::string> Entries(const char* directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory)) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A /proc file kept open and read again from its start; the files of an
// ended thread read nothing.
class ProcFile {
public:
    explicit ProcFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ProcFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    ProcFile(const ProcFile&) = delete;
    ProcFile& operator=(const ProcFile&) = delete;

    std::string Read() const {
        if (m_fd < 0) {
            return {};
        }
        char buffer[512];
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    const int m_fd;
};

// One thread's "stat" (its state) and "schedstat" (time on a CPU, time
// waiting for one, times put on one: any run changes it).
struct Task {
    explicit Task(const std::string& base) : stat(base + "/stat"), schedstat(base + "/schedstat") {}
    ProcFile stat;
    ProcFile schedstat;
};

// The CPUs' softirq threads ("ksoftirqd/N"), found once.
const std::vector<std::unique_ptr<ProcFile>>& SoftirqThreads() {
    static const auto* threads = [] {
        auto* found = new std::vector<std::unique_ptr<ProcFile>>;
        for (const std::string& pid : Entries("/proc")) {
            if (pid.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            if (ReadSmall("/proc/" + pid + "/comm").rfind("ksoftirqd/", 0) == 0) {
                found->push_back(std::make_unique<ProcFile>("/proc/" + pid + "/stat"));
            }
        }
        return found;
    }();
    return *threads;
}

bool Sleeps(char state) {
    // Z and X: a thread that ended and waits to be joined; 0: gone.
    return state == 'S' || state == 'Z' || state == 'X' || state == 0;
}

bool SoftirqsIdle() {
    for (const auto& thread : SoftirqThreads()) {
        const char state = StateOf(thread->Read());
        if (state != 0 && state != 'S' && state != 'I') {
            return false;
        }
    }
    return true;
}

// This process's threads but the calling one, by id; kept across calls.
std::map<std::string, std::unique_ptr<Task>>& Tasks(const std::string& self) {
    static std::map<std::string, std::unique_ptr<Task>> tasks;
    const std::vector<std::string> ids = Entries("/proc/self/task");
    std::map<std::string, std::unique_ptr<Task>> now;
    for (const std::string& id : ids) {
        if (id == self) {
            continue;
        }
        auto it = tasks.find(id);
        now[id] = it != tasks.end() ? std::move(it->second)
                                    : std::make_unique<Task>("/proc/self/task/" + id);
    }
    tasks.swap(now);
    return tasks;
}

std::atomic<std::uint64_t> g_softirqBusy{0};
std::atomic<std::uint64_t> g_threadBusy{0};
std::atomic<std::uint64_t> g_threadNew{0};

}  // namespace

std::string IdleClock::Refusals() {
    return "softirq " + std::to_string(g_softirqBusy.load()) + ", thread " +
           std::to_string(g_threadBusy.load()) + ", new thread " +
           std::to_string(g_threadNew.load());
}

bool IdleClock::ProcessIsIdle() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::string self = std::to_string(::gettid());
    // The threads' scheduling counts, then whether the CPUs' softirq work
    // is done, then each thread's state and counts again. A thread asleep
    // in the second look with the counts of the first did not run between
    // its two readings, and was not woken in it either (it would show as
    // runnable, or as run): the stretch between the end of the first look
    // and the start of the second lies inside every thread's two readings,
    // so the whole process slept through it.
    auto& tasks = Tasks(self);
    std::vector<std::string> first;
    first.reserve(tasks.size());
    for (const auto& [id, task] : tasks) {
        first.push_back(task->schedstat.Read());
    }
    if (!SoftirqsIdle()) {
        ++g_softirqBusy;
        return false;
    }
    std::size_t i = 0;
    for (const auto& [id, task] : tasks) {
        if (!Sleeps(StateOf(task->stat.Read())) || task->schedstat.Read() != first[i++]) {
            ++g_threadBusy;
            return false;
        }
    }
    // A thread that began meanwhile was made by one that ran.
    if (Entries("/proc/self/task").size() != tasks.size() + 1) {
        ++g_threadNew;
        return false;
    }
    return true;
}

IdleClock::IdleClock(std::chrono::nanoseconds step) : m_step(step), m_thread([this] { Run(); }) {}

IdleClock::~IdleClock() {
    m_stop.store(true);
    m_thread.join();
}

void IdleClock::Run() {
    // Below every engine thread, above the machine's ordinary load: its
    // looks come at once however busy the CPUs are.
    Thread::ScheduleCallingThread(Thread::Idle);
    while (!m_stop.load()) {
        if (ProcessIsIdle()) {
            m_clock.Advance(m_step);
        } else {
            // Leave the CPUs to whoever has work.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
}

}  // namespace zor::base::test
