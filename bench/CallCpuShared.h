// What the call CPU bench's processes share with the bench through one
// mapped file: codec time summed by the timer library every process of a run
// preloads (libcall_cpu_codec_timer.so), the coders' worker threads, and for
// our side processes their state and what they received.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace zor::bench {

struct CallCpuShared {
    static constexpr int kMaxWorkers = 64;
    // The environment variable naming the mapped file.
    static constexpr const char* kFileVariable = "VELMORA_CALL_CPU_FILE";

    // Thread CPU nanoseconds spent inside the coders' calls, by the thread
    // that called them (nested calls count once, on the outer one).
    std::atomic<std::uint64_t> videoEncodeNs{0};
    std::atomic<std::uint64_t> videoDecodeNs{0};
    std::atomic<std::uint64_t> audioNs{0};
    std::atomic<std::uint64_t> calls{0};
    // What libx264 handed out, in bytes: the video bitrate actually coded.
    std::atomic<std::uint64_t> x264Bytes{0};
    // Threads a coder started while it opened (x264's slice or frame
    // threads, libavcodec's frame threads): all of their time is codec time.
    std::atomic<std::uint32_t> workerCount{0};
    std::atomic<std::int32_t> workers[kMaxWorkers]{};
    // Our side processes: 1 once media runs, -1 when the set-up failed.
    std::atomic<std::int32_t> state{0};
    std::atomic<std::uint64_t> videoFramesReceived{0};
    std::atomic<std::uint64_t> audioFramesReceived{0};
    std::atomic<std::uint32_t> errors{0};
    // C++ allocations of our side process so far.
    std::atomic<std::uint64_t> allocations{0};
    // Our side processes publish the four counts above when asked (SIGUSR1
    // after snapshotAsked went up) and then set snapshotDone to it, so no
    // thread of theirs wakes to publish them meanwhile.
    std::atomic<std::uint32_t> snapshotAsked{0};
    std::atomic<std::uint32_t> snapshotDone{0};
};

// The name of a thread of this process; empty once it is gone.
inline std::string Comm(const std::string& task) {
    char name[64] = {};
    const int fd = ::open(("/proc/self/task/" + task + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t n = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        if (n > 0) {
            name[n] = '\0';
        }
    }
    return name;
}

// The thread ids of this process.
inline std::set<std::string> Tasks() {
    std::set<std::string> tasks;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') {
                tasks.insert(e->d_name);
            }
        }
        ::closedir(d);
    }
    return tasks;
}

// Files the threads started since `before` as coder workers. A coder's
// threads carry the opener's name; threads others started meanwhile name
// themselves and are left out.
inline void FileNewWorkers(CallCpuShared& s, const std::set<std::string>& before) {
    const std::string own = Comm(std::to_string(::gettid()));
    for (const std::string& task : Tasks()) {
        if (before.count(task) != 0 || Comm(task) != own) {
            continue;
        }
        const std::int32_t tid = std::atoi(task.c_str());
        const std::uint32_t n = s.workerCount.load();
        bool known = false;
        for (std::uint32_t i = 0; i < n && i < CallCpuShared::kMaxWorkers; ++i) {
            known = known || s.workers[i].load() == tid;
        }
        if (!known && n < CallCpuShared::kMaxWorkers) {
            s.workers[n] = tid;
            s.workerCount = n + 1;
        }
    }
}

}  // namespace zor::bench
