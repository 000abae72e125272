// The scheduling class both sides of a bench run under. By default the
// engine's threads and the peer's (Asio loops, spdlog's pool, reader
// threads, SIPp and kamailio as child processes) all run SCHED_OTHER.
// `--sched=rr` (or VELMORA_BENCH_SCHED=rr) asks for a real-time pass: every
// thread and child runs SCHED_RR at the engine's Normal-class priority, or,
// where the system refuses that, the pass runs SCHED_OTHER and says so.
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zor/base/Thread.h"

namespace zor::bench {

struct SchedulingClass {
    int policy = SCHED_OTHER;
    int priority = 0;
    // "scheduling: ...", printed before the table and atop the summary.
    std::string line;
};

// Set once by SetUpScheduling, before the benches make any thread.
inline SchedulingClass g_scheduling;

// Threads of this process so far.
inline int ThreadCount() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(tasks);
    }
    return count;
}

// Takes "--sched=normal|rr" out of the arguments (else reads
// VELMORA_BENCH_SCHED) and puts the calling thread, whose class every
// thread and child made later inherits, and the engine's threads under it.
// False for an unknown value.
inline bool SetUpScheduling(int& argc, char** argv) {
    static constexpr char kFlag[] = "--sched=";
    std::string wanted;
    if (const char* value = std::getenv("VELMORA_BENCH_SCHED")) {
        wanted = value;
    }
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
            wanted = argv[i] + sizeof kFlag - 1;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (wanted.empty()) {
        wanted = "normal";
    }
    if (wanted != "normal" && wanted != "rr") {
        std::fprintf(stderr, "--sched takes normal or rr, not \"%s\"\n", wanted.c_str());
        return false;
    }
    if (ThreadCount() > 1) {
        std::fprintf(stderr, "warning: threads started before the scheduling class was set\n");
    }
    SchedulingClass& chosen = g_scheduling;
    std::string refused;
    if (wanted == "rr") {
        sched_param parameters{};
        parameters.sched_priority = base::Thread::SchedulingPriority(
            base::Thread::Normal, ::sched_get_priority_min(SCHED_RR),
            ::sched_get_priority_max(SCHED_RR));
        const int error = ::pthread_setschedparam(::pthread_self(), SCHED_RR, &parameters);
        if (error == 0) {
            chosen.policy = SCHED_RR;
            chosen.priority = parameters.sched_priority;
            // Every engine thread at the Normal class too, as the peer's are.
            ::setenv("ZELVANE_ALL_THREADS_ARE_NORMAL", "1", 1);
        } else {
            refused = std::string("SCHED_RR refused (") + std::strerror(error) + "), so ";
        }
    }
    if (chosen.policy == SCHED_OTHER) {
        const sched_param parameters{};
        ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &parameters);
    }
    base::Thread::SetRealtimeAllowed(chosen.policy == SCHED_RR);
    chosen.line =
        "scheduling: " + refused + "engine and peer threads and processes all " +
        (chosen.policy == SCHED_RR
             ? "SCHED_RR priority " + std::to_string(chosen.priority) + " (real-time pass)"
             : std::string("SCHED_OTHER (normal class; --sched=rr for a real-time "
                           "pass)"));
    std::printf("%s\n", chosen.line.c_str());
    return true;
}

// Puts a child process under the bench's class between fork and exec
// (inherited already when the forking thread has it; this holds either way).
inline void ApplySchedulingInChild() {
    sched_param parameters{};
    parameters.sched_priority = g_scheduling.priority;
    ::sched_setscheduler(0, g_scheduling.policy, &parameters);
}

}  // namespace zor::bench
