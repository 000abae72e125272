// What the call CPU bench's processes share with the bench through one
// mapped file: codec time summed by the timer library every process of a run
// preloads (libcall_cpu_codec_timer.so), the coders' worker threads, and for
// our side processes their state and what they received.
#pragma once

#include <atomic>
#include <cstdint>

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
    // Threads a coder started while it opened (x264's slice or frame
    // threads, libavcodec's frame threads): all of their time is codec time.
    std::atomic<std::uint32_t> workerCount{0};
    std::atomic<std::int32_t> workers[kMaxWorkers]{};
    // Our side processes: 1 once media runs, -1 when the set-up failed.
    std::atomic<std::int32_t> state{0};
    std::atomic<std::uint64_t> videoFramesReceived{0};
    std::atomic<std::uint64_t> audioFramesReceived{0};
    std::atomic<std::uint32_t> errors{0};
};

}  // namespace zor::bench
